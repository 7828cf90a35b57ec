#pragma once
// The 20-page statement the benchmarks read (and a 100-page one), written once per run by the
// fixture generator beside the benchmark and removed when the program ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace kestrova::bench {

namespace detail {

inline const std::filesystem::path& folder() {
    namespace fs = std::filesystem;
    struct Folder {
        fs::path path =
            fs::temp_directory_path() / ("kestrova-bench-" + std::to_string(::getpid()));
        Folder() { fs::create_directories(path); }
        ~Folder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    static const Folder f;
    return f.path;
}

inline void run_generator(const std::string& args) {
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string cmd = (bin / "statement-fixtures").string() + " " + args;
    if (std::system(cmd.c_str()) != 0) {
        std::cerr << "cannot generate the statement with " << cmd << "\n";
        std::exit(1);
    }
}

}  // namespace detail

inline std::filesystem::path generated_statement() {
    static const std::filesystem::path path = [] {
        detail::run_generator("--out " + detail::folder().string() + " long_two_lane_nl");
        return detail::folder() / "long_two_lane_nl.pdf";
    }();
    return path;
}

// The same layout over 100 pages (about 3,350 transactions), to show how the cost grows.
inline std::filesystem::path generated_statement_100_pages() {
    static const std::filesystem::path path = [] {
        const auto layout = detail::folder() / "long100.json";
        std::ofstream(layout) << R"({"name": "long100_two_lane_nl", "base": "two_lane_nl",
  "rows_per_page": 34,
  "statement": {"transactions": null, "period_start": "2024-01-01", "period_end": "2033-12-31",
                "generate": {"count": 3350, "seed": 7, "start": "2024-01-01"}}})";
        detail::run_generator("--layout " + layout.string() + " --out " +
                              detail::folder().string());
        return detail::folder() / "long100_two_lane_nl.pdf";
    }();
    return path;
}

}  // namespace kestrova::bench
