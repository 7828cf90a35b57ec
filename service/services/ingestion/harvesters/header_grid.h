// The header grid: page 1 of a statement as text up to where its transaction rows begin, with
// the opening and closing balance rows tagged by their labels, followed by the lines of every
// page that hold a summary label, a summary block or a per-table total. It is what the
// header-figure finder reads.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::ingestion {

inline constexpr std::string_view kGridTitle = "STATEMENT LAYOUT GRID (Surgical DNA)";

// The grid of the PDF at `path`; the empty text when the file cannot be read, has no pages or
// page 1 has no text. Never throws.
std::string synthesize_forensic_grid(const std::filesystem::path& path,
                                     std::string_view password = {});

// The grid from page texts (one line per visual row, page 1 first); the PDF-free core.
std::string synthesize_forensic_grid_from_pages(const std::vector<std::string>& page_texts);

// While one lives, this thread builds the grid of the same page texts once: a parse builds it
// for the header figures and again in the column engine. Scoped to one request, so its memory
// goes with it.
class GridMemo {
  public:
    GridMemo();
    ~GridMemo();
    GridMemo(const GridMemo&) = delete;
    GridMemo& operator=(const GridMemo&) = delete;
    struct Grids;

  private:
    std::unique_ptr<Grids> grids_;
    Grids* previous_;
};

// "1,890 00 €" -> "1,890.00 €" when a currency or unit (or the line end) follows; postal codes
// and references keep their digits.
std::string normalize_space_decimals(std::string_view text);
// "1.234,56" -> "1234.56" where whitespace or "€" stands on both sides.
std::string normalize_amounts_to_us(std::string_view text);
// A blank between a Latin letter and a digit (both ways); unprintable characters dropped.
std::string finalize_forensic_text(std::string_view text);
bool is_per_table_total(std::string_view line);
// A line that reads as a transaction row: a numeric day and month, an amount and more than ten
// characters of other text, and no balance word.
bool is_transaction_line(std::string_view line);

}  // namespace kestrova::ingestion
