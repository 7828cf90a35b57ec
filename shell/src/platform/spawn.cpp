/*
 * Starts programs through posix_spawnp and turns the way they end into text. spawn_process
 * prepares descriptors, signals, arguments and environment, then returns a pid or an error;
 * wait_for_exit reaps that pid. run_detached joins the two on a thread of its own and hands the
 * outcome to a callback. Whoever calls spawn_process directly must reap the child and close the
 * pipe ends received.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace kestrova::platform {

namespace {

// Our environment with `extra` set on top (an entry replaces ours of the same name).
std::vector<char*> child_environment(const std::vector<std::string>& extra) {
    // Holds pointers into environ and extra, not copies, so both must stay unchanged until the
    // spawn is done.
    std::vector<char*> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        // Whole names are compared: an extra "PATH=/x" displaces our PATH but not PATHEXT.
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra)
            replaced = replaced || std::string_view(x).substr(0, x.find('=')) == name;
        if (!replaced) out.push_back(*e);
    }
    for (const auto& x : extra)
        out.push_back(const_cast<char*>(x.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

SpawnResult spawn_process(const std::vector<std::string>& argv, SpawnPipes* pipes,
                          const std::vector<std::string>& env) {
    SpawnResult result;
    if (argv.empty()) {
        result.error = "no program given";
        return result;
    }
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    // Close-on-exec keeps these ends out of programs that other threads start meanwhile.
    if (pipes && (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)) {
        // Read errno before the closes below can change it. The -1 start values show which ends
        // were opened.
        result.error = std::strerror(errno);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            if (fd >= 0) close(fd);
        }
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (pipes) {
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    }
    // The actions run in order, so this must follow the dup2 steps; earlier it would close the
    // write ends they copy.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // The child starts with default signal handling and nothing blocked, whatever ours are.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so a child would otherwise inherit that for
    // SIGPIPE and SIGCHLD.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<char*> child_env = child_environment(env);
    pid_t pid = -1;
    // The error comes back as the return value and not in errno.
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), child_env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The child has its own copies. If ours stayed open, a reader would not see end of file when
    // the child ends.
    if (pipes) {
        close(out_pipe[1]);
        close(err_pipe[1]);
    }
    if (rc != 0) {
        result.error = std::strerror(rc);
        if (pipes) {
            close(out_pipe[0]);
            close(err_pipe[0]);
        }
        return result;
    }
    if (pipes) {
        pipes->stdout_fd = out_pipe[0];
        pipes->stderr_fd = err_pipe[0];
    }
    result.pid = pid;
    return result;
}

std::optional<std::string> wait_for_exit(pid_t pid, const std::string& name) {
    int status = 0;
    pid_t r;
    // A signal handler can interrupt the wait without the child having ended, so it is repeated.
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return "failed to wait for " + name + ": " + std::strerror(errno);
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return std::nullopt;
        return name + " exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status))
        return name + " was ended by signal " + std::to_string(WTERMSIG(status));
    return name + " ended abnormally";
}

void run_detached(std::vector<std::string> argv,
                  std::function<void(std::optional<std::string> error)> done) {
    // The thread owns copies of the arguments and the callback, because the caller may return
    // before the program ends.
    std::thread([argv = std::move(argv), done = std::move(done)] {
        SpawnResult spawned = spawn_process(argv);
        if (spawned.pid < 0) {
            done("Failed to run " + argv.front() + ": " + spawned.error);
            return;
        }
        done(wait_for_exit(spawned.pid, argv.front()));
    }).detach();
}

}  // namespace kestrova::platform
