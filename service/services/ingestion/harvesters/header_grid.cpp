/*
 * Turns the text of a statement's pages into the single text block in which the finder looks for
 * balances and totals. A call by path reads one string per page from the PDF layer and hands them
 * to the page-text entry point, which asks the thread's GridMemo, if one lives, before build_grid
 * does the work. build_grid walks page 1 until transaction rows begin, then scans all pages for
 * summary lines it has not yet emitted. normalize_amounts_to_us and finalize_forensic_text are
 * separate steps that build_grid does not apply. A memo must be alive before the first build for a
 * later one to reuse its result.
 */
#include "services/ingestion/harvesters/header_grid.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "core/log.h"
#include "core/regex.h"
#include "core/text.h"
#include "services/ingestion/harvesters/summary_figures.h"
#include "services/ingestion/normaliser/normaliser.h"
#include "services/pdf/pdf_cache.h"
#include "services/pdf/pdf_text.h"

namespace kestrova::ingestion {
namespace {

const Regex& date_pattern() {
    static const Regex r(R"(\b\d{1,2}[-\./]\d{1,2}\b)");
    return r;
}
const Regex& amount_pattern() {
    static const Regex r(R"(\d+[\.,]\d{1,2}\b)");
    return r;
}

// Empty lines are kept, and a final newline yields a last empty entry: "a\n" gives "a" and "". The
// result therefore holds at least one line.
std::vector<std::string> split_at_newlines(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            break;
        }
        out.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

bool blank(std::string_view s) {
    return text::strip(s).empty();
}

bool balance_row(const std::string& line, bool has_date, bool has_amount) {
    // Matched as substrings of the lowered line, so compounds such as "Beginsaldo" are caught by
    // "saldo".
    static const char* const kKeywords[] = {"balance",  "saldo",    "solde",  "kontostand",
                                            "guthaben", "egyenleg", "stanje", "zůstatek",
                                            "znstatek", "zostatok", "sold"};
    if (!has_date && !has_amount) return false;
    const std::string lower = text::to_lower(line);
    for (const char* k : kKeywords)
        if (lower.find(k) != std::string::npos) return true;
    return false;
}

// Python's notion of printable: no "other" or separator characters except the ASCII blank.
bool printable(char32_t c) {
    // The ASCII blank must pass first, because it is itself a space separator and the switch below
    // would drop it.
    if (c == U' ') return true;
    if (text::is_other(c)) return false;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return false;
        default:
            return true;
    }
}

// Lines of a page that a summary figure may stand on: a line with a label of the finder's
// vocabulary and the line below it (where a figure may stand under its label), and every line of
// a summary block, from an opening balance's label down to the closing balance's.
std::vector<bool> labelled_lines(const std::vector<std::string>& lines) {
    std::vector<bool> keep(lines.size(), false);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!holds_figure_label(lines[i])) continue;
        // A label with an amount on its own line keeps just that line; otherwise the line below is
        // kept too, clamped when the label is on the last line.
        size_t last = amount_pattern().contains(lines[i]) ? i : std::min(i + 1, lines.size() - 1);
        if (balance_label_of(lines[i]) == BalanceLabel::kOpening) {
            for (size_t k = i + 1; k < lines.size() && k <= i + kMaxBlockLines; ++k) {
                if (balance_label_of(lines[k]) != BalanceLabel::kClosing) continue;
                last = std::max(last, k);
                break;
            }
        }
        for (size_t k = i; k <= last; ++k)
            keep[k] = true;
    }
    return keep;
}

}  // namespace

bool is_transaction_line(std::string_view line) {
    const std::string text(line);
    const bool has_date = normaliser::holds_numeric_date(text);
    const bool has_amount = amount_pattern().contains(text);
    // What remains once dates and amounts are cut out is the description: "01/10 Card payment
    // Bakery 12.50" leaves "Card payment Bakery", 19 characters, which passes the limit of ten.
    const std::string rest =
        amount_pattern().replace(date_pattern().replace(text, ""), std::string_view(""));
    const bool has_description = text::code_point_count(text::strip(rest)) > 10;
    return has_date && has_amount && has_description && !balance_row(text, has_date, has_amount);
}

bool is_per_table_total(std::string_view line) {
    static const Regex keyword(
        R"(\b(?:total|deposits?|withdrawals?|credits?|debits?|bijgeschreven|afgeschreven|crediteringen|debiteringen|gutschriften|lastschriften|eing[äa]nge|ausg[äa]nge|cr[ée]ditos?|d[ée]bitos?|abonos|cargos|retiros|ingresos|cr[ée]dits?|d[ée]bits?|accrediti|addebiti|entrate|uscite|πιστ[ωώ]σει[ςσ]|χρε[ωώ]σει[ςσ]|pist[ωóo]sei[sn]?|chre[ωóo]sei[sn]?)\b)",
        Regex::kIgnoreCase);
    if (blank(line)) return false;
    // Transaction rows use words such as "deposit" as well, so a line with a date is not taken as
    // a total.
    if (normaliser::holds_date(line)) return false;
    return keyword.contains(line) && amount_pattern().contains(line);
}

std::string normalize_space_decimals(std::string_view text) {
    // The whole part has at most three digits before its comma groups and may not start inside a
    // longer number, so "4711 00 €" stays unchanged.
    static const Regex r(
        R"((?<![\d.,])(\d{1,3}(?:,\d{3})*)\s(\d{2})(?!\d)(?=\s{0,3}(?:€|\$|£|¥|kr\b|zł|zn\b|Ft\b|RON\b|lev\b|lei\b|лв|kn\b|Kč\b|Kn\b|nn\b|nn\.|EUR|USD|GBP|PLN|HUF|SEK|NOK|DKK|CHF|BGN|HRK|CZK|\z|\n)))");
    return r.replace(text, "$1.$2");
}

std::string normalize_amounts_to_us(std::string_view text) {
    // The surrounding blanks are only looked at, not consumed, so in " 10,00 20,00 " both amounts
    // convert although they share one blank.
    static const Regex r(R"((?<=\s|€)(\d[\d.]{0,15}),(\d{2})(?=\s|€|\z))");
    return r.replace(text, [](const Regex::Match& m) {
        std::string whole;
        for (char c : m.view(1))
            if (c != '.') whole.push_back(c);
        return whole + "." + m.str(2);
    });
}

std::string finalize_forensic_text(std::string_view text) {
    static const Regex letter_digit(R"(([A-Za-z])(\d))");
    static const Regex digit_letter(R"((\d)([A-Za-z]))");
    // Two passes are needed because a match consumes both characters: "A1B" becomes "A 1B", then
    // "A 1 B".
    const std::string spaced = digit_letter.replace(letter_digit.replace(text, "$1 $2"), "$1 $2");
    std::u32string kept;
    for (char32_t c : text::to_u32(spaced))
        if (c == U'\n' || printable(c)) kept.push_back(c);
    return text::to_utf8(kept);
}

namespace {

std::string build_grid(const std::vector<std::string>& page_texts) {
    if (page_texts.empty()) return {};
    std::string every;
    for (size_t i = 0; i < page_texts.size(); ++i) {
        if (i) every += '\n';
        every += page_texts[i];
    }
    const std::string first =
        normalize_space_decimals(normaliser::join_space_thousands(page_texts.front()));
    every = normalize_space_decimals(normaliser::join_space_thousands(every));
    // A blank page 1 gives no grid at all, even when later pages have text.
    if (blank(first)) return {};

    std::vector<std::string> emitted = {std::string(kGridTitle)};
    // The later duplicate check compares against these, since a tagged copy in the grid would not
    // equal the plain line.
    std::vector<std::string> header_lines;  // as printed, without their tags
    bool opening_tagged = false, closing_tagged = false;
    int run = 0;
    for (const std::string& line : split_at_newlines(first)) {
        if (blank(line)) {
            emitted.push_back(line);
            continue;
        }
        if (is_transaction_line(line)) {
            // The third transaction line in a row ends the header and is not emitted itself; the
            // two before it already were. Blank lines do not reset the run, other lines do.
            if (++run >= 3) break;
        } else {
            run = 0;
        }
        header_lines.push_back(line);
        // Tagged by its label only: "Total account balances" or "Average balance" name no
        // balance of this account.
        const auto label = amount_pattern().contains(line) ? balance_label_of(line) : std::nullopt;
        // Only the first line of each kind is tagged; later ones are emitted plain. The finder
        // falls back on the tag when its own labels gave no figure for that balance.
        if (label == BalanceLabel::kOpening && !opening_tagged) {
            emitted.push_back("[OPENING_BALANCE] " + line);
            opening_tagged = true;
        } else if (label == BalanceLabel::kClosing && !closing_tagged) {
            emitted.push_back("[CLOSING_BALANCE] " + line);
            closing_tagged = true;
        } else {
            emitted.push_back(line);
        }
    }
    // The summary may stand on any page (an activity summary after page 1, a balance carried
    // forward below the table): every page's labelled lines and per-table totals follow.
    const std::vector<std::string> all_lines = split_at_newlines(every);
    // Computed over the joined pages, so a summary block may run across a page break.
    const std::vector<bool> labelled = labelled_lines(all_lines);
    for (size_t i = 0; i < all_lines.size(); ++i) {
        const std::string& line = all_lines[i];
        if (blank(line) || !(labelled[i] || is_per_table_total(line))) continue;
        if (std::find(header_lines.begin(), header_lines.end(), line) != header_lines.end())
            continue;
        // A line repeated on several pages enters the grid once.
        if (std::find(emitted.begin(), emitted.end(), line) != emitted.end()) continue;
        emitted.push_back(line);
    }
    std::string grid;
    for (const std::string& line : emitted) {
        grid += line;
        grid += '\n';
    }
    return grid;
}

}  // namespace

struct GridMemo::Grids {
    // The page texts each grid was built from; few (one for each view of a statement).
    std::vector<std::pair<std::vector<std::string>, std::string>> built;
};

namespace {

// Points to the innermost living memo's grids without owning them; null when this thread has none.
thread_local GridMemo::Grids* memo_grids = nullptr;

}  // namespace

// previous_ saves the outer memo before the body replaces it, so a nested memo starts empty and
// the outer one resumes afterwards.
GridMemo::GridMemo() : grids_(std::make_unique<Grids>()), previous_(memo_grids) {
    memo_grids = grids_.get();
}

// Memos must end on the thread that made them and in reverse order of creation, or the thread
// would be left pointing at freed grids.
GridMemo::~GridMemo() {
    memo_grids = previous_;
}

// The grid depends on the page texts alone: built once for them while a memo lives.
std::string synthesize_forensic_grid_from_pages(const std::vector<std::string>& page_texts) {
    if (!memo_grids) return build_grid(page_texts);
    auto& built = memo_grids->built;
    // Whole page texts are compared, so a different view of the same statement gets its own grid.
    const auto it = std::find_if(built.begin(), built.end(),
                                 [&](const auto& b) { return b.first == page_texts; });
    if (it != built.end()) return it->second;
    std::string grid = build_grid(page_texts);
    built.emplace_back(page_texts, grid);
    return grid;
}

std::string synthesize_forensic_grid(const std::filesystem::path& path, std::string_view password) {
    std::vector<std::string> pages;
    // A failure on any page discards the pages already read, so no partial grid is built.
    try {
        const std::shared_ptr<pdf::CachedDocument> doc = pdf::shared_document(path, password);
        const int count = doc->page_count();
        for (int i = 0; i < count; ++i)
            pages.push_back(pdf::join_lines(doc->lines(i)));
    } catch (const std::exception& e) {
        log_stderr(std::string("[sidecar] Header grid unavailable: ") + e.what());
        return {};
    }
    return synthesize_forensic_grid_from_pages(pages);
}

}  // namespace kestrova::ingestion
