/*
 * Fills closed standard descriptors with /dev/null, writes lines with a reason for failure, and
 * lets a closed pipe end the process by SIGPIPE.
 */
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace kelvorin::cli {

void hold_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself: the ones below are taken.
    const int placeholder = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (placeholder != fd && placeholder >= 0) {
      ::dup2(placeholder, fd);
      ::close(placeholder);
    }
  }
}

bool write_line(std::FILE* stream, const std::string& text, std::string& error) {
  // Cleared so an older errno is not reported; ferror catches failures of the two unchecked
  // writes.
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  if (std::fflush(stream) == 0 && !std::ferror(stream)) return true;
  error = errno != 0 ? std::strerror(errno) : "write error";
  return false;
}

bool is_broken_pipe(std::FILE* stream) {
  // poll reports POLLERR without being asked, and the zero timeout keeps it from waiting.
  pollfd output{::fileno(stream), POLLOUT, 0};
  return ::poll(&output, 1, 0) == 1 && (output.revents & POLLERR) != 0;
}

void end_as_broken_pipe() {
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
  // Reached only when raise does not kill, as with SIGPIPE blocked.
  std::_Exit(128 + SIGPIPE);
}

}  // namespace kelvorin::cli
