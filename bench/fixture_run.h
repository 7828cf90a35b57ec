#pragma once
// Statements written for one benchmark run by the fixture generator (a built-in layout or a
// description of the benchmark's own), in a folder removed when the program ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// `what` is a built-in layout name, or a JSON description (starting with "{") named `name`.
inline std::filesystem::path fixture_for_run(const std::string& name, const std::string& what) {
    namespace fs = std::filesystem;
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    std::string cmd = (bin / "statement-fixtures").string() + " --out " + run_folder().string();
    if (!what.empty() && what[0] == '{') {
        const fs::path spec = run_folder() / (name + ".layout.json");
        std::ofstream(spec) << what;
        cmd += " --layout " + spec.string();
    } else {
        cmd += " " + what;
    }
    if (std::system(cmd.c_str()) != 0) {
        std::cerr << "cannot generate " << name << " with " << cmd << "\n";
        std::exit(1);
    }
    return run_folder() / (name + ".pdf");
}

}  // namespace kestrova::bench
