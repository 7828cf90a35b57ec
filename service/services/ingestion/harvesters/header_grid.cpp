#include "services/ingestion/harvesters/header_grid.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <exception>

#include "core/log.h"
#include "core/regex.h"
#include "core/text.h"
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

}  // namespace

bool is_transaction_line(std::string_view line) {
    const std::string text(line);
    const bool has_date = normaliser::holds_numeric_date(text);
    const bool has_amount = amount_pattern().contains(text);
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
    if (normaliser::holds_date(line)) return false;
    return keyword.contains(line) && amount_pattern().contains(line);
}

std::string normalize_space_decimals(std::string_view text) {
    static const Regex r(
        R"((?<![\d.,])(\d{1,3}(?:,\d{3})*)\s(\d{2})(?!\d)(?=\s{0,3}(?:€|\$|£|¥|kr\b|zł|zn\b|Ft\b|RON\b|lev\b|lei\b|лв|kn\b|Kč\b|Kn\b|nn\b|nn\.|EUR|USD|GBP|PLN|HUF|SEK|NOK|DKK|CHF|BGN|HRK|CZK|\z|\n)))");
    return r.replace(text, "$1.$2");
}

std::string normalize_amounts_to_us(std::string_view text) {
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
    const std::string spaced = digit_letter.replace(letter_digit.replace(text, "$1 $2"), "$1 $2");
    std::u32string kept;
    for (char32_t c : text::to_u32(spaced))
        if (c == U'\n' || printable(c)) kept.push_back(c);
    return text::to_utf8(kept);
}

std::string synthesize_forensic_grid_from_pages(const std::vector<std::string>& page_texts) {
    if (page_texts.empty()) return {};
    std::string five;
    for (size_t i = 0; i < page_texts.size() && i < 5; ++i) {
        if (i) five += '\n';
        five += page_texts[i];
    }
    const std::string first =
        normalize_space_decimals(normaliser::join_space_thousands(page_texts.front()));
    five = normalize_space_decimals(normaliser::join_space_thousands(five));
    if (blank(first)) return {};

    std::vector<std::string> emitted = {std::string(kGridTitle)};
    int balance_rows = 0;
    int run = 0;
    for (const std::string& line : split_at_newlines(first)) {
        if (blank(line)) {
            emitted.push_back(line);
            continue;
        }
        const bool has_date = normaliser::holds_date(line);
        const bool has_amount = amount_pattern().contains(line);
        const bool is_balance = balance_row(line, has_date, has_amount);
        if (is_transaction_line(line)) {
            if (++run >= 3) break;
        } else {
            run = 0;
        }
        if (is_balance && balance_rows < 2) {
            emitted.push_back((balance_rows == 0 ? "[OPENING_BALANCE] " : "[CLOSING_BALANCE] ") +
                              line);
            ++balance_rows;
        } else {
            emitted.push_back(line);
        }
    }
    for (const std::string& line : split_at_newlines(five)) {
        if (blank(line)) continue;
        if (std::find(emitted.begin(), emitted.end(), line) != emitted.end()) continue;
        if (is_per_table_total(line)) emitted.push_back(line);
    }
    std::string grid;
    for (const std::string& line : emitted) {
        grid += line;
        grid += '\n';
    }
    return grid;
}

std::string synthesize_forensic_grid(const std::filesystem::path& path, std::string_view password) {
    std::vector<std::string> pages;
    try {
        const std::shared_ptr<pdf::CachedDocument> doc = pdf::shared_document(path, password);
        const int count = doc->page_count();
        for (int i = 0; i < count && i < 5; ++i)
            pages.push_back(pdf::join_lines(doc->lines(i)));
    } catch (const std::exception& e) {
        log_stderr(std::string("[sidecar] Header grid unavailable: ") + e.what());
        return {};
    }
    return synthesize_forensic_grid_from_pages(pages);
}

}  // namespace kestrova::ingestion
