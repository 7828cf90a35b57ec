#pragma once
// Statements written for one benchmark run by the fixture generator (a built-in layout or a
// description of the benchmark's own), in the run's folder.
#include <filesystem>
#include <fstream>
#include <string>

#include "run_folder.h"

namespace kestrova::bench {

// `what` is a built-in layout name, or a JSON description (starting with "{") named `name`.
inline std::filesystem::path fixture_for_run(const std::string& name, const std::string& what) {
    std::string args = "--out " + run_folder().string();
    if (!what.empty() && what[0] == '{') {
        const std::filesystem::path spec = run_folder() / (name + ".layout.json");
        std::ofstream(spec) << what;
        args += " --layout " + spec.string();
    } else {
        args += " " + what;
    }
    run_fixture_generator(args, name);
    return run_folder() / (name + ".pdf");
}

}  // namespace kestrova::bench
