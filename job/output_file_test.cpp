// The output of a job replaces the old one only when the job succeeds.
#include "job/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "job/job.h"
#include "job/messages.h"
#include "records/files/created_files.h"
#include "records/files/env_wrapper.h"
#include "testing/fault_env.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;

// Gives each test a folder of its own with a ready request from in.csv to out.csv. Listing that
// folder after a job shows whether a temporary output was left beside the real one.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "work");
    request_.input_path = (dir_ / "in.csv").string();
    request_.output_path = (dir_ / "out.csv").string();
    // Field 2 is totalled and, with the initial key table, field 1 is the key: "b,2" and "a,1"
    // come out as "a,1.000000" and "b,2.000000".
    request_.items_text = "2";
    request_.keys = initial_key_table();
    // A private work folder keeps the tests away from the system's one and lets them check that it
    // is empty afterwards.
    request_.work_dir = dir_ / "work";
  }

  TestDir dir_;
  JobRequest request_;
};

TEST_F(OutputFileTest, AFailedJobLeavesTheOldOutputAsItWas) {
  const struct {
    const char* what;
    std::string input;
    // The first input fails while records are read for the sort; the second sorts well and fails
    // when the totals are made, after the temporary output has been there for the whole sort.
    std::string reason;
  } cases[] = {
      {"sort failure", "a,1,1\nb\n", "ERROR RECORD 2 TOO SHORT"},
      {"compaction failure", "k,x,1e308\nk,x,1e308\n",
       "total of field 3 overflows at " + request_.input_path + " line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write("in.csv", c.input);
    dir_.write("out.csv", "old\r\n");
    JobRequest request = request_;
    request.keys.keycount = 2;
    // keyptr counts from 0, so this makes field 2 the second key, and field 3 is totalled. Record
    // 2, "b", has one field and is too short. The two "k,x" lines share both keys, so 1e308 is
    // added to 1e308, and 2e308 is beyond the largest double, about 1.8e308.
    request.keys.keyptr[1] = 1;
    request.items_text = "3";
    const JobOutcome outcome = run_job(request);
    EXPECT_EQ(outcome.status, JobStatus::kFailed);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(dir_.read("out.csv"), "old\r\n");
    // fs::remove returns false for a file that is not there and does not throw, so this line
    // serves both cases, whether or not the file was kept.
    fs::remove(dir_ / "work" / "KELVORIN.WK");
    // A temporary output left behind would appear here as a name starting with
    // ".out.csv.kelvorin-".
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"in.csv", "out.csv", "work"}));
  }
}

TEST_F(OutputFileTest, AStopDuringTheCompactionLeavesTheOldOutput) {
  std::string input;
  // Every key is different, so no lines merge and the compaction has 200000 records to write,
  // leaving it work to do when the stop comes.
  for (int i = 0; i < 200000; ++i) input += "k" + std::to_string(i) + ",1\n";
  dir_.write("in.csv", input);
  dir_.write("out.csv", "old\r\n");
  std::atomic<bool> stop{false};
  request_.stop = &stop;
  // The flag is raised at the first report of the compaction phase: by then the sort is over and
  // the temporary output exists, so the stop has something to clean up.
  request_.progress = [&stop](JobPhase phase, std::int64_t, std::int64_t) {
    if (phase == JobPhase::kCompacting) stop = true;
  };
  const JobOutcome outcome = run_job(request_);
  EXPECT_EQ(outcome.status, JobStatus::kInterrupted);
  EXPECT_EQ(dir_.read("out.csv"), "old\r\n");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"in.csv", "out.csv", "work"}));
  // A stopped job must leave nothing at all in its work folder.
  EXPECT_TRUE(fs::is_empty(dir_ / "work"));
}

TEST_F(OutputFileTest, ALinkKeepsPointingAtTheReplacedFileWithItsPermissions) {
  dir_.write("in.csv", "b,2\na,1\n");
  fs::create_directory(dir_ / "data");
  dir_.write("data/real.csv", "old\r\n");
  ASSERT_EQ(::chmod((dir_ / "data/real.csv").c_str(), 0640), 0);
  // The link's text is relative and is resolved from the folder that holds the link, not from the
  // current directory of the process.
  fs::create_symlink("data/real.csv", dir_ / "out.csv");
  const JobOutcome outcome = run_job(request_);
  ASSERT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
  // A rename onto out.csv itself would put a regular file in the link's place. The job renames
  // onto the file the link leads to, so the link survives.
  EXPECT_TRUE(fs::is_symlink(dir_ / "out.csv"));
  EXPECT_EQ(dir_.read("data/real.csv"), "a,1.000000\r\nb,2.000000\r\n");
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "data/real.csv").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"data", "in.csv", "out.csv", "work"}));
  // The temporary file is made beside the link's target, so a leftover would be in data and not
  // beside out.csv. One entry means that real.csv is alone there.
  EXPECT_EQ(fs::is_empty(dir_ / "data")
                ? 0
                : std::distance(fs::directory_iterator(dir_ / "data"), fs::directory_iterator()),
            1);
}

TEST_F(OutputFileTest, TheNewOutputKeepsTheOldPermissionsLessSetuidSetgidAndSticky) {
  dir_.write("in.csv", "a,1\n");
  const struct {
    mode_t old_mode;
    // The job keeps the old mode masked with 0777, so 04755 becomes 0755 and 01640 becomes 0640.
    mode_t new_mode;
  } cases[] = {{04755, 0755}, {02750, 0750}, {01640, 0640}, {06711, 0711}, {0604, 0604}};
  for (const auto& c : cases) {
    // The trace prints the mode in decimal: 04755 appears as 2541.
    SCOPED_TRACE(c.old_mode);
    dir_.write("out.csv", "old\r\n");
    // The mode is set after the write, because on Linux writing to a file can clear its setuid and
    // setgid bits.
    ASSERT_EQ(::chmod((dir_ / "out.csv").c_str(), c.old_mode), 0);
    const JobOutcome outcome = run_job(request_);
    ASSERT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
    struct stat info {};
    ASSERT_EQ(::stat((dir_ / "out.csv").c_str(), &info), 0);
    // The mask is 07777 rather than 0777, so a special bit that survived would fail the
    // comparison.
    EXPECT_EQ(info.st_mode & 07777, c.new_mode);
    EXPECT_EQ(dir_.read("out.csv"), "a,1.000000\r\n");
  }
}

// A folder or a socket cannot take the output: said before the input is
// read, not after the whole sort.
TEST_F(OutputFileTest, AFolderOrASocketAsTheOutputIsRefusedBeforeTheInputIsRead) {
  dir_.write("in.csv", "name,n\na,1\n");
  fs::create_directory(dir_ / "folder");
  // Binding is enough to make the socket's name appear in the folder; nothing listens on it or
  // connects to it.
  const int unix_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(unix_socket, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir_ / "socket").string();
  // sun_path is a fixed array. The length must be strictly less than its size, because copy() adds
  // no terminating null and the one from the zeroed address has to remain.
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(unix_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  fs::create_symlink("folder", dir_ / "to-folder");
  // A name ending in a slash has no file name and is refused before links are followed. For "new/"
  // the lookup finds nothing and the answer is still "Is a directory"; for "in.csv/" the system's
  // own "Not a directory" is passed on.
  const struct {
    const char* name;
    const char* error;
  } cases[] = {{"folder", "Is a directory"},   {"to-folder", "Is a directory"},
               {"folder/", "Is a directory"},  {"new/", "Is a directory"},
               {"in.csv/", "Not a directory"}, {"socket", "it is a socket"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request_.output_path = (dir_ / c.name).string();
    request_.header = true;
    const JobOutcome outcome = run_job(request_);
    EXPECT_EQ(outcome.status, JobStatus::kFailed);
    // The reason gives the path as the user typed it, so the link case names to-folder and not the
    // folder behind it.
    EXPECT_EQ(outcome.reason, "cannot create " + request_.output_path + ": " + c.error);
    // An assertion that ends the test, because the next line reads the first event.
    ASSERT_EQ(outcome.events.size(), 1u) << "nothing was read or sorted";
    EXPECT_EQ(outcome.events[0].kind, JobEventKind::kCompactionFailed);
  }
  ::close(unix_socket);
  EXPECT_EQ(dir_.read("in.csv"), "name,n\na,1\n");
  EXPECT_EQ(dir_.names(),
            (std::vector<std::string>{"folder", "in.csv", "socket", "to-folder", "work"}));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

// What another user puts at the output's name in a folder that every user
// may write: root's job follows a link and opens a FIFO there only as
// Linux's protected_symlinks and protected_fifos rules allow, whether the
// system has them on or not. The planted names are made by root and given
// to "nobody", as that user would have made them.
class SharedFolderTest : public OutputFileTest {
 protected:
  // The expected refusals spell this number out as "user 65534", so they must change with it.
  static constexpr uid_t kOther = 65534;

  void SetUp() override {
    // The skip returns from SetUp before anything is made, and the test body does not run then.
    // Changing a file's owner to another user needs root's privilege.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of another user";
    OutputFileTest::SetUp();
    dir_.write("in.csv", "b,2\na,1\n");
    for (const char* folder : {"shared", "others", "open", "private"}) {
      fs::create_directory(dir_ / folder);
    }
    // Sticky and writable by all, as /tmp: owned by root, and by the other user.
    ASSERT_EQ(::chmod((dir_ / "shared").c_str(), 01777), 0);
    ASSERT_EQ(::chmod((dir_ / "others").c_str(), 01777), 0);
    ASSERT_EQ(::chown((dir_ / "others").c_str(), kOther, kOther), 0);
    // Writable by all, not sticky: anyone may replace any name there anyway.
    ASSERT_EQ(::chmod((dir_ / "open").c_str(), 0777), 0);
    // Holds what the other user could not reach alone; a job of root's that followed a planted
    // link would write here on that user's behalf.
    ASSERT_EQ(::chmod((dir_ / "private").c_str(), 0700), 0);
    dir_.write("private/secret", "precious\n");
    ASSERT_EQ(::chmod((dir_ / "private/secret").c_str(), 0600), 0);
  }

  // A symbolic link at `name` to `to`, owned by `owner`.
  void link(const std::string& name, const fs::path& to, uid_t owner) const {
    fs::create_symlink(to, dir_ / name);
    // lchown changes the link itself. chown would follow it and hand root's own file to the other
    // user. A failed assertion here leaves only this helper; the test that called it goes on.
    ASSERT_EQ(::lchown((dir_ / name).c_str(), owner, owner), 0);
  }
};

TEST_F(SharedFolderTest, ALinkIsFollowedOnlyWhereItsOwnerMayPoint) {
  const std::string expected = "a,1.000000\r\nb,2.000000\r\n";
  const fs::path shared = dir_ / "shared";
  // The text names the link that was refused, which may be a folder on the way to the output, and
  // the sticky folder that holds it.
  const auto refusal = [&](const std::string& link, const fs::path& folder) {
    return "not following the link " + (dir_ / link).string() + " of user 65534 " +
           "in the world-writable sticky folder " + folder.string();
  };
  const struct {
    const char* what;
    std::string output;  // in the test's folder
    // Run just before the job of its own case; links planted by earlier cases stay in place.
    std::function<void()> plant;
    std::string error;    // empty: followed
    std::string written;  // the file that gets the output when followed
  } cases[] = {
      {"the other user's link to root's file",
       "shared/out.csv",
       [&] { link("shared/out.csv", dir_ / "private/secret", kOther); },
       refusal("shared/out.csv", shared),
       {}},
      {"the other user's dangling link into root's folder",
       "shared/new.csv",
       [&] { link("shared/new.csv", dir_ / "private/new.csv", kOther); },
       refusal("shared/new.csv", shared),
       {}},
      {"the other user's link as a folder on the way",
       "shared/sub/secret",
       [&] { link("shared/sub", dir_ / "private", kOther); },
       refusal("shared/sub", shared),
       {}},
      {"the other user's link to a device",
       "shared/loop.csv",
       [&] { link("shared/loop.csv", "/dev/null", kOther); },
       refusal("shared/loop.csv", shared),
       {}},
      {"root's own link",
       "shared/mine.csv",
       [&] { link("shared/mine.csv", dir_ / "private/mine.csv", 0); },
       {},
       "private/mine.csv"},
      {"the link of the sticky folder's owner",
       "others/theirs.csv",
       [&] { link("others/theirs.csv", "../private/theirs.csv", kOther); },
       {},
       "private/theirs.csv"},
      {"the other user's link in a folder that is not sticky",
       "open/out.csv",
       [&] { link("open/out.csv", dir_ / "private/open.csv", kOther); },
       {},
       "private/open.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    // Taken after planting, so the comparison below shows what the job itself added or removed.
    const std::vector<std::string> before = dir_.names();
    request_.output_path = (dir_ / c.output).string();
    const JobOutcome outcome = run_job(request_);
    if (c.error.empty()) {
      ASSERT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
      EXPECT_EQ(dir_.read(c.written), expected);
      EXPECT_TRUE(fs::is_symlink(dir_ / c.output));
      continue;
    }
    EXPECT_EQ(outcome.status, JobStatus::kFailed);
    EXPECT_EQ(outcome.reason, "cannot create " + request_.output_path + ": " + c.error);
    ASSERT_EQ(outcome.events.size(), 1u) << "nothing was read or sorted";
    EXPECT_EQ(dir_.names(), before);
  }
  EXPECT_EQ(dir_.read("private/secret"), "precious\n");
  EXPECT_FALSE(dir_.exists("private/new.csv"));
  // The tests run as root, which could rename a regular file over the device; this makes sure that
  // none did.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  for (const char* folder : {"shared", "others", "open"}) {
    for (const auto& entry : fs::directory_iterator(dir_ / folder)) {
      // symlink_status looks at the entry itself, while status would follow it. The planted links
      // may stay, but a temporary output is a regular file and would be caught here.
      EXPECT_TRUE(fs::is_symlink(entry.symlink_status())) << entry.path() << " was left";
    }
  }
}

TEST_F(SharedFolderTest, AFifoOfAnotherUserIsNotOpenedAndOneOfRootsIsWrittenDirectly) {
  const struct {
    const char* name;
    uid_t owner;
    // The first FIFO is refused because its folder is sticky and writable by all, and its owner is
    // neither the job's user nor the folder's owner. Each of the others breaks one of these
    // conditions: root owns the FIFO, its owner owns the folder, or the folder is not sticky.
    bool written;
  } cases[] = {{"shared/theirs.fifo", kOther, false},
               {"shared/mine.fifo", 0, true},
               {"others/owners.fifo", kOther, true},
               {"open/theirs.fifo", kOther, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path fifo = dir_ / c.name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    // mkfifo makes the FIFO as root, so the owner has to be set afterwards.
    ASSERT_EQ(::chown(fifo.c_str(), c.owner, c.owner), 0);
    // Its reader, open before the job so that a job that opens it never waits.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    request_.output_path = fifo.string();
    const JobOutcome outcome = run_job(request_);
    char buffer[256];
    // The output is two lines of 12 bytes, 24 in all. It fits in the pipe, where it waits after
    // the job has closed its end, and one read takes it whole.
    const ssize_t got = ::read(reader, buffer, sizeof(buffer));
    ::close(reader);
    // After a refusal no one has written, so read gives 0 or -1; both become an empty string
    // instead of a wrong length.
    const std::string received(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (c.written) {
      EXPECT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
      EXPECT_EQ(received, "a,1.000000\r\nb,2.000000\r\n");
    } else {
      EXPECT_EQ(outcome.status, JobStatus::kFailed);
      EXPECT_EQ(outcome.reason, "cannot create " + fifo.string() + ": not opening the FIFO " +
                                    fifo.string() + " of user 65534 in the world-writable " +
                                    "sticky folder " + fifo.parent_path().string());
      EXPECT_EQ(outcome.events.size(), 1u) << "nothing was read or sorted";
      EXPECT_EQ(received, "");
    }
    // Even a written FIFO keeps its name and type, because direct output has no temporary file and
    // no rename.
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
}

TEST_F(OutputFileTest, AnOutputThatCannotBeCreatedIsToldBeforeTheSort) {
  dir_.write("in.csv", "a,1\n");
  request_.output_path = (dir_ / "missing" / "out.csv").string();
  const JobOutcome outcome = run_job(request_);
  EXPECT_EQ(outcome.status, JobStatus::kFailed);
  EXPECT_EQ(outcome.final_text(), messages::kCompactionError);
  // The reason names the output the user asked for, not the temporary file that would have stood
  // beside it.
  EXPECT_EQ(outcome.reason,
            "cannot create " + request_.output_path + ": No such file or directory");
  ASSERT_EQ(outcome.events.size(), 1u) << "nothing was sorted";
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"in.csv", "work"}));
  EXPECT_TRUE(fs::is_empty(dir_ / "work"));
}

TEST_F(OutputFileTest, AFailedReplacementKeepsTheOldOutput) {
  dir_.write("in.csv", "a,1\n");
  dir_.write("out.csv", "old\r\n");
  // The fault strikes at the rename, when the new output is complete and closed; this is the last
  // step that can still fail the job.
  testing::FaultEnv env(testing::fault_on(testing::Operation::kRename, EXDEV));
  request_.env = &env;
  const JobOutcome outcome = run_job(request_);
  EXPECT_EQ(outcome.status, JobStatus::kFailed);
  EXPECT_EQ(outcome.final_text(), messages::kCompactionError);
  EXPECT_EQ(outcome.reason,
            "cannot replace " + request_.output_path + ": Invalid cross-device link");
  EXPECT_EQ(dir_.read("out.csv"), "old\r\n");
  // The failed commit abandons the temporary file, so its name must be gone as well.
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"in.csv", "out.csv", "work"}));
}

// Another user of the folder swaps the temporary output for a link while the
// job runs: the job writes the file it made, never the link's target, and
// leaves the name alone.
TEST_F(OutputFileTest, ATemporaryOutputSwappedForALinkIsNeverFollowed) {
  dir_.write("in.csv", "a,1\n");
  dir_.write("victim", "precious\n");
  // out.csv is written afresh in each round and the swapped link is removed at the end, so both
  // thread counts start from the same folder.
  for (const std::size_t threads : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(threads);
    dir_.write("out.csv", "old\r\n");
    std::string swapped;
    request_.threads = threads;
    request_.on_event = [&](const JobEvent& event) {
      // The temporary output is created and locked before the sort starts, so at this event its
      // name is already in the folder and the job still holds the file open.
      if (event.kind != JobEventKind::kSortStarted) return;
      for (const std::string& name : dir_.names()) {
        if (!name.starts_with(".out.csv.kelvorin-")) continue;
        swapped = name;
        // Removing the name does not touch the open file: the job goes on writing to the file it
        // made, which no longer has a name.
        fs::remove(dir_ / name);
        fs::create_symlink(dir_ / "victim", dir_ / name);
      }
    };
    const JobOutcome outcome = run_job(request_);
    // Without this check the test would say nothing if the temporary name were never found and no
    // swap took place.
    ASSERT_FALSE(swapped.empty());
    EXPECT_EQ(outcome.status, JobStatus::kFailed);
    // Before renaming, commit() looks at the name without following links and finds a symbolic
    // link where its own file was.
    EXPECT_EQ(outcome.reason, "cannot replace " + request_.output_path + ": the temporary file " +
                                  (dir_ / swapped).string() + " was replaced by another file");
    EXPECT_EQ(dir_.read("victim"), "precious\n");
    EXPECT_EQ(dir_.read("out.csv"), "old\r\n");
    // The job gives up the name instead of removing it, since what stands there is not its file.
    EXPECT_TRUE(fs::is_symlink(dir_ / swapped));
    fs::remove(dir_ / swapped);
  }
}

TEST_F(OutputFileTest, AnOutputThatIsNotARegularFileIsWrittenDirectly) {
  dir_.write("in.csv", "a,1\n");
  request_.output_path = "/dev/null";
  const JobOutcome outcome = run_job(request_);
  EXPECT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
  // This needs descriptor 1 of the test run to be something other than /dev/null, because the
  // standard output is recognised by device and inode.
  EXPECT_FALSE(outcome.output_is_standard_output);
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"in.csv", "work"}));
}

TEST_F(OutputFileTest, TheStandardOutputIsKnownByAnyName) {
  // Descriptor 1 of this process pointed at a file of the test's own.
  dir_.write("stdout.txt", "");
  // Kept so that the test's own reports can return to the real standard output. What is already
  // buffered is flushed before the switch, or it would end up in stdout.txt.
  const int saved = ::dup(STDOUT_FILENO);
  const int file = ::open((dir_ / "stdout.txt").c_str(), O_WRONLY);
  ASSERT_GE(file, 0);
  ::fflush(stdout);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  dir_.write("in.csv", "b,2\na,1\n");
  // This path has the same device and inode as descriptor 1, so the job writes through the
  // descriptor. A rename would leave descriptor 1 on a file that no longer has this name.
  request_.output_path = (dir_ / "stdout.txt").string();
  const JobOutcome by_name = run_job(request_);
  request_.output_path = "-";
  const JobOutcome by_dash = run_job(request_);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  // The checks wait until descriptor 1 is restored; a failure reported earlier would be written
  // into stdout.txt.
  EXPECT_EQ(by_name.status, JobStatus::kDone) << by_name.reason;
  EXPECT_TRUE(by_name.output_is_standard_output);
  EXPECT_EQ(by_dash.status, JobStatus::kDone) << by_dash.reason;
  EXPECT_TRUE(by_dash.output_is_standard_output);
  // Written where descriptor 1 stands: both outputs, one after the other.
  EXPECT_EQ(dir_.read("stdout.txt"), "a,1.000000\r\nb,2.000000\r\na,1.000000\r\nb,2.000000\r\n");
}

// Notes, at each write-back started, how many bytes had been appended.
class WritebackEnv final : public EnvWrapper {
 public:
  WritebackEnv() : EnvWrapper(Env::real()) {}
  IoStatus create(const std::filesystem::path& path, CreateMode mode,
                  std::unique_ptr<WritableFile>& file, mode_t permissions = 0) override {
    const IoStatus status = target().create(path, mode, file, permissions);
    // A file is wrapped only after it was really created. The wrapper keeps a reference to this
    // environment, which must therefore outlive every file it hands out.
    if (status.ok()) file = std::make_unique<Recorded>(std::move(file), *this);
    return status;
  }
  // Each entry is the total appended since the file was created, not the amount since the entry
  // before.
  std::vector<std::size_t> writebacks;
  bool synced = false;

 private:
  class Recorded final : public WritableFile {
   public:
    Recorded(std::unique_ptr<WritableFile> file, WritebackEnv& env)
        : file_(std::move(file)), env_(env) {}
    IoStatus append(std::string_view bytes) override {
      appended_ += bytes.size();
      return file_->append(bytes);
    }
    IoStatus close() override { return file_->close(); }
    IoStatus sync() override {
      env_.synced = true;
      return file_->sync();
    }
    void start_writeback() override {
      // Recorded before the call is passed on, so the entry does not depend on what the real file
      // does with it.
      env_.writebacks.push_back(appended_);
      file_->start_writeback();
    }

   private:
    std::unique_ptr<WritableFile> file_;
    WritebackEnv& env_;
    std::size_t appended_ = 0;
  };
};

TEST_F(OutputFileTest, TheTemporaryOutputGoesToTheDeviceWhileItIsWritten) {
  // Declared before the output and the file, which refer to it, so it is destroyed after them.
  WritebackEnv env;
  CreatedFiles created;
  OutputFile output(env, created);
  std::string reason;
  std::vector<std::string> notes;
  // The calls keep the order a job needs: prepare() makes the temporary file, open() hands it
  // over, its close syncs it, and only then does commit() rename it.
  ASSERT_TRUE(output.prepare(dir_ / "out.csv", reason, notes)) << reason;
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(output.open(file, reason)) << reason;
  // 3 MiB does not divide 8 MiB, so the limit is passed inside a piece: 3, 6, then 9 starts a
  // write-back and the count begins again at 0.
  const std::string piece(std::size_t{3} << 20, 'x');
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(file->append(piece).ok());
  // Starting a write-back is not a sync; the sync must wait for the close.
  EXPECT_FALSE(env.synced);
  ASSERT_TRUE(file->close().ok());
  ASSERT_TRUE(output.commit(reason, notes)) << reason;
  // 21 MiB in pieces of 3: a write-back at the first piece past 8 MiB and
  // past 8 more, the sync at the close.
  EXPECT_EQ(env.writebacks,
            (std::vector<std::size_t>{std::size_t{9} << 20, std::size_t{18} << 20}));
  EXPECT_TRUE(env.synced);
  EXPECT_EQ(fs::file_size(dir_ / "out.csv"), std::uintmax_t{21} << 20);
}

}  // namespace
}  // namespace kelvorin
