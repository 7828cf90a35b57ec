// Generated statement PDFs for tests: the fixture generator runs once per test program, into
// a fresh private folder that is removed when the program ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "support/report_readers.h"

namespace kestrova::testing {

namespace fixtures_detail {

inline std::filesystem::path generator() {
    const auto bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return bin / "statement-fixtures";
}

struct FixtureDir {
    std::filesystem::path path;
    FixtureDir() {
        std::string templ =
            (std::filesystem::temp_directory_path() / "kestrova-fixtures-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr)
            throw std::runtime_error("cannot make a fixture folder");
        path = templ;
        const auto gen = generator();
        if (!std::filesystem::exists(gen)) {
            throw std::runtime_error("fixture generator missing: " + gen.string() +
                                     " (build statement-fixtures)");
        }
        const std::string cmd = "'" + gen.string() + "' --out '" + path.string() + "'";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("fixture generator failed: " + cmd);
    }
    ~FixtureDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace fixtures_detail

inline const std::filesystem::path& fixture_dir() {
    static const fixtures_detail::FixtureDir dir;
    return dir.path;
}

inline std::filesystem::path fixture(const std::string& name) {
    return fixture_dir() / (name + ".pdf");
}

inline nlohmann::ordered_json truth(const std::string& name) {
    std::ifstream in(fixture_dir() / (name + ".truth.json"));
    return nlohmann::ordered_json::parse(in);
}

// The generated statement `name` as another producer writes a protected file: AES-256 under
// the user and owner password "pw", every object that can be in an object stream, by qpdf.
// Made once per program beside the generated fixtures.
inline std::filesystem::path object_stream_fixture(const std::string& name) {
    const auto target = fixture_dir() / (name + "_objstm_aes256.pdf");
    if (std::filesystem::exists(target)) return target;
    const CommandResult r =
        run_command({"qpdf", "--encrypt", "pw", "pw", "256", "--", "--object-streams=generate",
                     fixture(name).string(), target.string()});
    if (r.status != 0) throw std::runtime_error("qpdf failed: " + r.output);
    return target;
}

// A private scratch folder for one test, removed with the object.
class ScratchDir {
  public:
    ScratchDir() {
        std::string templ =
            (std::filesystem::temp_directory_path() / "kestrova-test-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch folder");
        path_ = templ;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& name, const std::string& bytes) const {
        const auto p = path_ / name;
        std::ofstream(p, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

  private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kestrova::testing
