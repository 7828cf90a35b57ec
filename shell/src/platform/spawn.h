// Starting other programs with an argument vector (never through a shell).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::platform {

struct SpawnPipes {
    int stdout_fd = -1;  // read ends, when asked for
    int stderr_fd = -1;
};

// Starts argv[0] (searched on PATH when it holds no slash) with the remaining arguments. Standard
// input is /dev/null; standard output and error are inherited, or piped when `pipes` is given.
// No other descriptor of ours reaches the child. The child's environment is ours with `env`
// ("NAME=value" entries) set on top. Returns the pid, or the error text.
struct SpawnResult {
    pid_t pid = -1;
    std::string error;
};
SpawnResult spawn_process(const std::vector<std::string>& argv, SpawnPipes* pipes = nullptr,
                          const std::vector<std::string>& env = {});

// Waits for a child; nullopt when it exited with status 0, else a description of how it ended.
std::optional<std::string> wait_for_exit(pid_t pid, const std::string& name);

// Runs the program to completion on a thread of its own and reports the outcome there.
void run_detached(std::vector<std::string> argv,
                  std::function<void(std::optional<std::string> error)> done);

}  // namespace kestrova::platform
