#pragma once
// What every benchmark run sets up: a folder of its own, removed when the program ends, and
// the statement fixture generator beside the benchmark writing into it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace kestrova::bench {

inline const std::filesystem::path& run_folder() {
    namespace fs = std::filesystem;
    struct Folder {
        fs::path path =
            fs::temp_directory_path() / ("kestrova-bench-run-" + std::to_string(::getpid()));
        Folder() { fs::create_directories(path); }
        ~Folder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

// Runs the generator with `args` (its output folder given with them); a failure names `what`
// and ends the run, as a benchmark without its statement measures nothing.
inline void run_fixture_generator(const std::string& args, const std::string& what) {
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string cmd = (bin / "statement-fixtures").string() + " " + args;
    if (std::system(cmd.c_str()) != 0) {
        std::cerr << "cannot generate " << what << " with " << cmd << "\n";
        std::exit(1);
    }
}

}  // namespace kestrova::bench
