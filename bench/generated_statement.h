#pragma once
// The 20-page statement the benchmarks read, written once per run by the fixture generator
// beside the benchmark and removed when the program ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace kestrova::bench {

inline std::filesystem::path generated_statement() {
    namespace fs = std::filesystem;
    struct Folder {
        fs::path path =
            fs::temp_directory_path() / ("kestrova-bench-" + std::to_string(::getpid()));
        ~Folder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    static const Folder folder;
    static const fs::path path = [] {
        const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
        fs::create_directories(folder.path);
        const std::string cmd = (bin / "statement-fixtures").string() + " --out " +
                                folder.path.string() + " long_two_lane_nl";
        if (std::system(cmd.c_str()) != 0) {
            std::cerr << "cannot generate the statement with " << cmd << "\n";
            std::exit(1);
        }
        return folder.path / "long_two_lane_nl.pdf";
    }();
    return path;
}

}  // namespace kestrova::bench
