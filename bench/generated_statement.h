#pragma once
// The 20-page statement the benchmarks read (and a 100-page one), written once per run by the
// fixture generator into the run's folder.
#include <filesystem>
#include <fstream>
#include <string>

#include "run_folder.h"

namespace kestrova::bench {

inline std::filesystem::path generated_statement() {
    static const std::filesystem::path path = [] {
        run_fixture_generator("--out " + run_folder().string() + " long_two_lane_nl",
                              "the statement");
        return run_folder() / "long_two_lane_nl.pdf";
    }();
    return path;
}

// The same layout over 100 pages (about 3,350 transactions), to show how the cost grows.
inline std::filesystem::path generated_statement_100_pages() {
    static const std::filesystem::path path = [] {
        const auto layout = run_folder() / "long100.json";
        std::ofstream(layout) << R"({"name": "long100_two_lane_nl", "base": "two_lane_nl",
  "rows_per_page": 34,
  "statement": {"transactions": null, "period_start": "2024-01-01", "period_end": "2033-12-31",
                "generate": {"count": 3350, "seed": 7, "start": "2024-01-01"}}})";
        run_fixture_generator("--layout " + layout.string() + " --out " + run_folder().string(),
                              "the statement");
        return run_folder() / "long100_two_lane_nl.pdf";
    }();
    return path;
}

}  // namespace kestrova::bench
