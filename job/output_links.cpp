/*
 * Resolves a path one name at a time: `done` holds the part already walked, `names` the queue
 * still to visit. A link puts the names of its text at the front of the queue, so links in
 * folders, last names and other links' texts all go through the same loop. `target` is written
 * only on success, `error` only on failure.
 */
#include "job/output_links.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

namespace kelvorin {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinkHops = 40;

void push_front(std::deque<fs::path>& names, const fs::path& path) {
  std::deque<fs::path> parts;
  // relative_path() leaves out the root, so for an absolute path the caller must set `done` to "/"
  // itself.
  for (const fs::path& part : path.relative_path()) parts.push_back(part);
  names.insert(names.begin(), parts.begin(), parts.end());
}

fs::path joined(const fs::path& done, const fs::path& name) {
  return done.empty() ? name : done / name;
}

bool in_proc(const fs::path& path) {
  const std::string text = path.string();
  return text == "/proc" || text.starts_with("/proc/");
}

}  // namespace

bool follow_output_links(Env& env, const fs::path& output, fs::path& target, std::string& error) {
  fs::path done = output.has_root_directory() ? fs::path("/") : fs::path();
  std::deque<fs::path> names;
  push_front(names, output);
  int hops = 0;
  while (!names.empty()) {
    const fs::path name = names.front();
    names.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // `done` has no links: its parent is the physical one.
      const fs::path last = done.filename();
      // At "/" a ".." is dropped, since nothing lies above it; after an empty path or another ".."
      // it is kept, so "../../x" comes out whole.
      if (!last.empty() && last != "..") {
        done = done.parent_path();
      } else if (!done.has_root_directory()) {
        done = joined(done, name);
      }
      continue;
    }
    const fs::path next = joined(done, name);
    FileInfo info;
    const IoStatus looked = env.link_info(next, info);
    if (!looked.ok() && looked.code() != ENOENT) {
      error = looked.message();
      return false;
    }
    if (!looked.ok() || !info.symlink) {
      // A missing name still belongs in the target, but nothing below it can be looked at, so the
      // walk ends here.
      done = next;
      if (!looked.ok()) break;
      continue;
    }
    fs::path text;
    if (const IoStatus status = env.read_link(next, text); !status.ok()) {
      error = status.message();
      return false;
    }
    if (in_proc(next) && !text.is_absolute()) {
      // /proc/self, "pipe:[4711]": the system alone knows where they lead.
      done = next;
      continue;
    }
    // The 40th link is still followed, the 41st fails; links that lead in a circle end here too.
    if (++hops > kMaxLinkHops) {
      error = std::strerror(ELOOP);
      return false;
    }
    const fs::path folder = done.empty() ? fs::path(".") : done;
    FileInfo folder_info;
    if (const IoStatus status = env.stat(folder, folder_info); !status.ok()) {
      error = status.message();
      return false;
    }
    if (is_shared_sticky(folder_info) && info.owner != ::geteuid() &&
        info.owner != folder_info.owner) {
      error = "not following the link " + next.string() + " of user " + std::to_string(info.owner) +
              " in the world-writable sticky folder " + folder.string();
      return false;
    }
    // `done` is still the link's folder, not the link: with /tmp/out leading to "../data/x", the
    // walk goes from /tmp back to "/" and on to /data/x.
    push_front(names, text);
    if (text.has_root_directory()) done = "/";
  }
  for (const fs::path& rest : names) done = joined(done, rest);
  // "." or "a/..": the current folder itself.
  target = done.empty() ? fs::path(".") : done;
  return true;
}

}  // namespace kelvorin
