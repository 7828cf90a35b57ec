/*
 * Runs the kestrova-tiny-model tool once per program to write a model file into a new folder under
 * /tmp, and gives every caller the same path.
 */
#include "support/tiny_model.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace kestrova::testing {

const std::string& tiny_model_path() {
    static std::string path;
    static std::once_flag once;
    // If the lambda throws, the flag stays unset and the next call tries again with a new folder.
    std::call_once(once, [] {
        std::string dir_template = "/tmp/kestrova-tiny-model-XXXXXX";
        if (mkdtemp(dir_template.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        const std::string out = dir_template + "/tiny-qwen2.gguf";
        const std::string tool = std::string(KESTROVA_BIN_DIR) + "/kestrova-tiny-model";
        std::vector<char*> argv{const_cast<char*>(tool.c_str()), const_cast<char*>(out.c_str()),
                                nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot run " + tool);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error(tool + " failed");
        }
        path = out;
        // The folder goes when the program ends.
        static const std::string cleanup_dir = dir_template;
        // A lambda for atexit can't capture, hence the static folder name; it is built before the
        // handler is registered, so it is still alive when the handler runs.
        std::atexit([] {
            std::remove((cleanup_dir + "/tiny-qwen2.gguf").c_str());
            rmdir(cleanup_dir.c_str());
        });
    });
    return path;
}

}  // namespace kestrova::testing
