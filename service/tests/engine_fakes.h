// Test helpers for the column-first engine: synthetic page layouts (word boxes in page
// fractions) and a scripted local model.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/exchange_records.h"
#include "services/ingestion/column_engine/column_detection.h"
#include "services/ingestion/column_engine/engine_words.h"
#include "services/llm/model_tasks.h"

namespace kestrova::testing {

// Words placed by their left edge or right edge; widths grow with the text.
class LayoutBuilder {
  public:
    static constexpr double kCharWidth = 0.009;
    static constexpr double kHeight = 0.0143;  // a 12-point box on an A4 page

    LayoutBuilder& page(int number) {
        PdfPageLayout p;
        p.page_number = number;
        p.width = 595.3;
        p.height = 841.9;
        pages_.push_back(p);
        return *this;
    }
    // One word per blank-separated part, each starting where the previous ended plus a gap.
    LayoutBuilder& text(double x0, double top, const std::string& s) {
        double x = x0;
        size_t start = 0;
        while (start < s.size()) {
            size_t end = s.find(' ', start);
            if (end == std::string::npos) end = s.size();
            if (end > start) {
                const std::string part = s.substr(start, end - start);
                add(part, x, top);
                x += width(part) + 0.008;
            }
            start = end + 1;
        }
        return *this;
    }
    // One word ending at x1.
    LayoutBuilder& right(double x1, double top, const std::string& s) {
        return add(s, x1 - width(s), top);
    }
    LayoutBuilder& add(const std::string& s, double x0, double top) {
        PdfWord w;
        w.text = s;
        w.x0 = x0;
        w.x1 = x0 + width(s);
        w.top = top;
        w.bottom = top + kHeight;
        pages_.back().words.push_back(w);
        return *this;
    }
    static double width(const std::string& s) { return kCharWidth * static_cast<double>(s.size()); }

    ingestion::PageLayout build() const { return pages_; }

  private:
    ingestion::PageLayout pages_;
};

// Date words taken from the layout itself (what the PDF's own words would give).
inline ingestion::DateWordSource layout_date_words() {
    return [](const ingestion::PageLayout& pages) {
        std::vector<ingestion::DateWord> out;
        for (const auto& p : pages)
            for (const auto& w : p.words)
                if (ingestion::is_date_word(w.text, false))
                    out.push_back({p.page_number, w.top, w.x0, w.x1, w.text});
        return out;
    };
}

// A model that answers from scripts and records what it was asked.
class FakeModel : public llm::ModelTasks {
  public:
    std::function<llm::PageLabels(const std::vector<llm::LayoutRow>&)> layout;
    std::optional<int> year;
    std::vector<nlohmann::ordered_json> repair;
    int layout_calls = 0;
    int year_calls = 0;
    std::vector<std::pair<std::string, double>> repair_calls;

    llm::MerchantDetails extract_merchant_details(const std::string&) override { return {}; }
    std::optional<int> extract_starting_year(const std::string&) override {
        ++year_calls;
        return year;
    }
    llm::PageLabels classify_page_layout(const std::vector<llm::LayoutRow>& rows) override {
        ++layout_calls;
        return layout ? layout(rows) : llm::PageLabels{};
    }
    std::vector<nlohmann::ordered_json> repair_transactions_forensically(
        const std::string& trash_text, double target_discrepancy) override {
        repair_calls.emplace_back(trash_text, target_discrepancy);
        return repair;
    }
    std::optional<nlohmann::ordered_json> categorise_transaction(const std::string&, const Decimal&,
                                                                 const std::string&) override {
        return std::nullopt;
    }
};

}  // namespace kestrova::testing
