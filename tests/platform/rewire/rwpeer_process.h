// The engine library's other process in tests (the rwpeer fixture), with a
// pipe to its input and one from its output; killed when it goes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_env.h"

// Starts the peer with its input and output on pipes, so a test can exchange one line at a time
// with it and end it abruptly. The constructor leaves the pid at -1 when the start fails, which
// makes Kill do nothing.
extern char** environ;

class RwPeerProcess {
 public:
  explicit RwPeerProcess(std::vector<std::string> args) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child; the copies made onto 0 and 1
    // lose the flag and survive.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string path = tarn_test::BuildDir() + "/tests/fixtures/rewire/rwpeer";
    args.insert(args.begin(), {path, tarn_test::BuildDir() + "/bin/ReWire.dll"});
    // These pointers refer into args, which must not change until the spawn returns.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~RwPeerProcess() {
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    Kill();
  }
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(fromChild_, &c, 1) == 1 && c != '\n') line += c;
    // At end of output this returns whatever was collected, so a dead peer gives an empty or cut
    // line.
    return line;
  }
  void Say(const std::string& line) {
    std::string s = line + "\n";
    ASSERT_EQ(write(toChild_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Makes a second call harmless, such as the destructor's after an explicit kill.
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

