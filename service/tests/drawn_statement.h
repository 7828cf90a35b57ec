// Statement pages drawn line by line for reader tests: each line is one run of text at a
// given baseline, written by the fixture generator's free-text layout.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pdf_fixtures.h"

namespace kestrova::testing {

struct DrawnLine {
    int page = 1;
    double x = 50;
    std::string text;
};

// Lines of each page are drawn 15 pt apart from the top; a line may also be a run of
// pieces placed at given x positions on one baseline.
class DrawnStatement {
  public:
    DrawnStatement& line(const std::string& text, int page = 1, double x = 50) {
        lines_.push_back({page, x, text});
        pieces_.push_back({});
        return *this;
    }
    // One row of pieces: (x, text).
    DrawnStatement& row(const std::vector<std::pair<double, std::string>>& pieces, int page = 1) {
        lines_.push_back({page, 0, ""});
        pieces_.push_back(pieces);
        return *this;
    }

    // At least `n` pages: those after the last drawn line are blank, as a page whose picture
    // holds no text layer is to a reader of text.
    DrawnStatement& pages(int n) {
        pages_ = n;
        return *this;
    }

    std::filesystem::path write(const ScratchDir& dir, const std::string& name) const {
        nlohmann::ordered_json words = nlohmann::ordered_json::array();
        std::vector<double> baseline(64, 60);
        for (size_t i = 0; i < lines_.size(); ++i) {
            const DrawnLine& l = lines_[i];
            const double y = baseline.at(static_cast<size_t>(l.page));
            if (pieces_[i].empty()) {
                words.push_back({{"page", l.page}, {"text", l.text}, {"x", l.x}, {"baseline", y}});
            }
            for (const auto& [x, t] : pieces_[i])
                words.push_back({{"page", l.page}, {"text", t}, {"x", x}, {"baseline", y}});
            baseline[static_cast<size_t>(l.page)] = y + 15;
        }
        const nlohmann::ordered_json layout = {{"name", name},
                                               {"style", "words"},
                                               {"page", {{"size", "A4"}}},
                                               {"pages", pages_},
                                               {"words", words}};
        const auto layout_path = dir.write(name + ".layout.json", layout.dump());
        const auto gen = fixtures_detail::generator();
        const std::string cmd = "'" + gen.string() + "' --layout '" + layout_path.string() +
                                "' --out '" + dir.path().string() + "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("generator failed: " + cmd);
        return dir.path() / (name + ".pdf");
    }

  private:
    int pages_ = 1;
    std::vector<DrawnLine> lines_;
    std::vector<std::vector<std::pair<double, std::string>>> pieces_;
};

}  // namespace kestrova::testing
