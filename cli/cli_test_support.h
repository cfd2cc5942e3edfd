// Test helper: runs the real kelvorin-cli in a child process inside a fresh
// test directory, with its standard streams as the test sets them up.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/test_dir.h"

namespace kelvorin::testing {

struct RunResult {
  int exit_code = -1;  // 128 + the signal when a signal ended it
  std::string out;     // what it wrote to standard output (unless the test redirected it)
  std::string err;
};

struct ChildSetup {
  // Fed to standard input through a pipe; without it standard input is /dev/null.
  std::optional<std::string> input;
  // Runs in the child just before the program starts, after the standard
  // streams are set: to close or redirect one, to change user or limits.
  std::function<void()> before_exec;

  static ChildSetup fed(std::string bytes) { return {std::move(bytes), {}}; }
  static ChildSetup prepared(std::function<void()> step) { return {std::nullopt, std::move(step)}; }
};

class CliTest : public ::testing::Test {
 protected:
  CliTest() { signal(SIGPIPE, SIG_IGN); }  // a child that stops reading its input

  // Starts kelvorin-cli in the test's directory; returns its process id.
  pid_t start(const std::vector<std::string>& args, const ChildSetup& setup = {}) {
    std::vector<char*> argv;
    std::string program = KELVORIN_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string out = (dir_ / ".stdout").string();
    const std::string err = (dir_ / ".stderr").string();
    int input_pipe[2] = {-1, -1};
    if (setup.input && pipe(input_pipe) != 0) ADD_FAILURE() << "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(120);
      const int in_fd = setup.input ? input_pipe[0] : open("/dev/null", O_RDONLY);
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(121);
      dup2(in_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      for (const int fd : {in_fd, out_fd, err_fd, input_pipe[1]}) {
        if (fd > 2) close(fd);
      }
      if (setup.before_exec) setup.before_exec();
      execv(argv[0], argv.data());
      _exit(122);
    }
    if (setup.input) {
      close(input_pipe[0]);
      // A child that stops reading early leaves the rest unwritten.
      std::string_view rest = *setup.input;
      while (!rest.empty()) {
        const ssize_t written = write(input_pipe[1], rest.data(), rest.size());
        if (written <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(written));
      }
      close(input_pipe[1]);
    }
    return pid;
  }

  RunResult finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = dir_.read(".stdout");
    run.err = dir_.read(".stderr");
    std::filesystem::remove(dir_ / ".stdout");
    std::filesystem::remove(dir_ / ".stderr");
    return run;
  }

  RunResult run(const std::vector<std::string>& args, const ChildSetup& setup = {}) {
    return finish(start(args, setup));
  }

  // The names in the test's directory, sorted.
  std::vector<std::string> files() const { return dir_.names(); }

  TestDir dir_;
};

using Names = std::vector<std::string>;

}  // namespace kelvorin::testing
