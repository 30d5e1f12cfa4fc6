// Child processes for the host benchmarks: started with posix_spawn in this process's
// environment, their output discarded. Call from any one thread at a time per child.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace ondrel::bench {

// Starts argv (input from `input`, output and error discarded); the PID, -1 when it could not
// start.
inline pid_t SpawnQuiet(std::vector<std::string> argv, char const* input = "/dev/null") {
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int const rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Runs argv to its end with its output discarded (its input from `input`); false when it did
// not exit with 0.
inline bool RunQuiet(std::vector<std::string> argv, char const* input = "/dev/null") {
  pid_t const pid = SpawnQuiet(std::move(argv), input);
  if (pid < 0)
    return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ondrel::bench
