#include "services/ingestion/harvesters/harvesters.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <utility>

#include "core/account_number.h"
#include "core/log.h"
#include "core/text.h"
#include "services/ingestion/column_engine/engine_words.h"
#include "services/ingestion/harvesters/header_grid.h"
#include "services/pdf/pdf_text.h"

namespace kestrova::ingestion {
namespace {

namespace nm = normaliser;

bool is_empty(const std::optional<std::string>& v) {
    return !v || v->empty();
}
bool is_empty(const std::optional<Decimal>& v) {
    return !v || v->is_zero();
}
bool is_empty(const std::optional<Date>& v) {
    return !v.has_value();
}

template <class T>
void merge_field(std::optional<T>& mine, const std::optional<T>& theirs) {
    if (is_empty(mine) && !is_empty(theirs)) mine = theirs;
}
template <class T>
void fill_field(std::optional<T>& mine, const std::optional<T>& theirs) {
    if (!mine && theirs) mine = theirs;
}

// Removes the code points of `set` from both ends.
std::string strip_set(std::string_view s, std::u32string_view set) {
    std::u32string u = text::to_u32(s);
    size_t b = 0, e = u.size();
    while (b < e && set.find(u[b]) != std::u32string_view::npos)
        ++b;
    while (e > b && set.find(u[e - 1]) != std::u32string_view::npos)
        --e;
    return text::to_utf8(std::u32string_view(u).substr(b, e - b));
}

// Blank, tab, hyphen, em dash, bar and the currency signs.
constexpr std::u32string_view kTrimSet = U" \t-\u2014|\u20ac$\u00a3\u00a5\u20b9";

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        start = nl + 1;
    }
    return out;
}

bool parses_as_amount(std::string_view s) {
    try {
        nm::parse_amount(s);
        return true;
    } catch (const nm::ValueError&) {
        return false;
    }
}

}  // namespace

// ---------------------------------------------------------------- meta

namespace {

// The one list of the header fields: calls `each(mine, theirs)` for every field of the two.
template <class F>
void for_each_field(StatementMeta& mine, const StatementMeta& theirs, const F& each) {
    each(mine.bank_name, theirs.bank_name);
    each(mine.bank_id, theirs.bank_id);
    each(mine.account_number, theirs.account_number);
    each(mine.account_number_masked, theirs.account_number_masked);
    each(mine.account_holder, theirs.account_holder);
    each(mine.opening_balance, theirs.opening_balance);
    each(mine.closing_balance, theirs.closing_balance);
    each(mine.total_debits, theirs.total_debits);
    each(mine.total_credits, theirs.total_credits);
    each(mine.period_start, theirs.period_start);
    each(mine.period_end, theirs.period_end);
    each(mine.currency_symbol, theirs.currency_symbol);
    each(mine.currency_position, theirs.currency_position);
    each(mine.parse_method, theirs.parse_method);
}

}  // namespace

void StatementMeta::merge_missing(const StatementMeta& o) {
    for_each_field(*this, o, [](auto& mine, const auto& theirs) { merge_field(mine, theirs); });
}

void StatementMeta::fill_unset(const StatementMeta& o) {
    for_each_field(*this, o, [](auto& mine, const auto& theirs) { fill_field(mine, theirs); });
}

// ---------------------------------------------------------------- the open statement

StatementText::StatementText(const std::filesystem::path& path)
    : doc_(pdf::shared_document(path)) {}

StatementText::StatementText(std::shared_ptr<pdf::CachedDocument> doc) : doc_(std::move(doc)) {}

StatementText::~StatementText() = default;

// ---------------------------------------------------------------- page texts

namespace {

std::string all_text_words(StatementText& doc) {
    std::string out;
    for (int i = 0; i < doc.page_count(); ++i) {
        std::vector<const pdf::Word*> words;
        for (const pdf::Word& w : doc.words(i))
            words.push_back(&w);
        // Tops rounded to a whole point, halves to even (nearbyint in the default mode).
        std::stable_sort(words.begin(), words.end(), [](const pdf::Word* a, const pdf::Word* b) {
            const double ta = std::nearbyint(a->box.y0), tb = std::nearbyint(b->box.y0);
            if (ta != tb) return ta < tb;
            return a->box.x0 < b->box.x0;
        });
        if (i > 0) out.push_back('\n');
        for (size_t k = 0; k < words.size(); ++k) {
            if (k > 0) out.push_back(' ');
            out += words[k]->text;
        }
    }
    return out;
}

}  // namespace

std::string header_grid(StatementText& doc) {
    std::vector<std::string> pages;
    for (int i = 0; i < doc.page_count(); ++i)
        pages.push_back(pdf::join_lines(doc.lines(i)));
    return synthesize_forensic_grid_from_pages(pages);
}

std::string all_text_raw(StatementText& doc) {
    try {
        return finalize_forensic_text(normalize_amounts_to_us(header_grid(doc)));
    } catch (const std::exception& e) {
        log_stderr(std::string("Forensic Context Builder failed: ") + e.what());
        return {};
    }
}

std::string all_text(StatementText& doc) {
    try {
        return nm::join_space_thousands(all_text_words(doc));
    } catch (const std::exception&) {
        return all_text_raw(doc);
    }
}

std::vector<PageText> page_texts(StatementText& doc) {
    std::vector<PageText> out;
    for (int i = 0; i < doc.page_count(); ++i)
        out.push_back(PageText{i + 1, nm::join_space_thousands(doc.plain_text(i))});
    return out;
}

namespace {

// Words of one run stand at most this many font sizes apart: a blank (up to an em wide in some
// fonts), not a column's gap.
constexpr double kRunGapSizes = 1.0;

// Whether word `b` follows word `a` in one run of text.
bool one_run(const pdf::Word& a, const pdf::Word& b) {
    return a.font == b.font && a.size == b.size &&
           b.box.x0 - a.box.x1 <= kRunGapSizes * std::max(a.size, 1.0);
}

// The page's rows as text, one a line (turned rows left out).
std::string layout_text_of(const std::vector<pdf::TextLine>& lines) {
    std::string out;
    bool first = true;
    for (const pdf::TextLine& line : lines) {
        if (!line.words.empty() && !line.words.front().upright) continue;
        if (!first) out.push_back('\n');
        out += layout_row_text(line);
        first = false;
    }
    return out;
}

}  // namespace

// A blank-grouped figure is joined only within one run of words ("12 345,00" printed as one
// figure), never across a column's gap ("Check 104" then "250.00").
std::string layout_row_text(const pdf::TextLine& line) {
    std::string row;
    for (size_t i = 0; i < line.words.size(); ++i) {
        // Two blanks between runs keep the thousands join away.
        if (i > 0) row += one_run(line.words[i - 1], line.words[i]) ? " " : "  ";
        row += line.words[i].text;
    }
    row = nm::join_space_thousands(row);
    std::string single;
    for (char c : row)
        if (c != ' ' || single.empty() || single.back() != ' ') single.push_back(c);
    return single;
}

std::vector<PageText> layout_page_texts(StatementText& doc) {
    try {
        std::vector<PageText> out;
        bool any = false;
        for (int i = 0; i < doc.page_count(); ++i) {
            std::string t = layout_text_of(doc.lines(i));
            if (!text::strip(t).empty()) any = true;
            out.push_back(PageText{i + 1, std::move(t)});
        }
        if (any) return out;
    } catch (const std::exception& e) {
        log_stderr(std::string("[sidecar] Layout text extraction failed: ") + e.what());
    }
    return page_texts(doc);
}

// ---------------------------------------------------------------- small readers

// One order wins over the other only with more than this many times its votes, so a single
// stray date cannot turn a statement's order, yet a few contrary dates cannot hide it.
constexpr int kOrderMajority = 2;

std::optional<std::string> autodetect_date_format(std::string_view text) {
    if (text.empty()) return std::nullopt;
    static const Regex year_first(R"(\b\d{4}[/\-.]\d{1,2}[/\-.]\d{1,2}\b)");
    static const Regex pair(R"(\b(\d{1,2})([/\-.])(\d{1,2})([/\-.]\d{2,4})?\b)");
    const std::string rest = year_first.replace(text, " ");
    // Each date that only one order reads votes for it: the rows' dates outvote a stray one in
    // a footer or a code ("17/03/26" under month-first rows).
    int day_first = 0, month_first = 0;
    for (const Regex::Match& m : pair.find_all(rest)) {
        // A dotted pair without a year is printed as amounts are ("15.25"): it says nothing
        // of the order.
        if (m.view(2) == "." && !m.matched(4)) continue;
        const int a = std::stoi(m.str(1)), b = std::stoi(m.str(3));
        if (a < 1 || a > 31 || b < 1 || b > 31) continue;
        if (a > 12 && b <= 12) ++day_first;
        if (b > 12 && a <= 12) ++month_first;
    }
    if (day_first > kOrderMajority * month_first) return std::string(nm::kDayFirst);
    if (month_first > kOrderMajority * day_first) return std::string(nm::kMonthFirst);
    return std::nullopt;
}

std::optional<int> detect_context_year(std::string_view text) {
    static const Regex year(R"(\b(?:19|20)\d{2}\b)");
    std::map<int, int> counts;
    for (const Regex::Match& m : year.find_all(text))
        ++counts[std::stoi(m.str())];
    std::optional<int> best;
    int best_count = 0;
    for (const auto& [y, n] : counts) {  // ascending: a tie goes to the later year
        if (n >= best_count) {
            best = y;
            best_count = n;
        }
    }
    return best;
}

PrintedSpan printed_date_span(std::string_view text, std::string_view date_format) {
    PrintedSpan span;
    auto take = [&](const Date& d) {
        if (!span.first || d < *span.first) span.first = d;
        if (!span.last || d > *span.last) span.last = d;
    };
    // Numeric dates also where punctuation holds them ("01/01/2024-31/01/2024").
    static const Regex numeric(R"(\b(?:\d{2}-\d{2}-\d{4}|\d{4}-\d{2}-\d{2}|\d{2}/\d{2}/\d{4})\b)");
    for (const Regex::Match& m : numeric.find_all(text))
        if (const auto d = nm::try_parse_date(m.view(), std::nullopt, date_format)) take(*d);
    for (const std::string& line : split_lines(text)) {
        const std::vector<std::string> words = text::split_whitespace(line);
        for (size_t i = 0; i < words.size(); ++i) {
            const size_t n = nm::date_phrase_length(words, i, {std::nullopt, date_format});
            if (n == 0) continue;
            std::string phrase = words[i];
            for (size_t k = 1; k < n; ++k)
                phrase += " " + words[i + k];
            i += n - 1;
            // A four-digit year: a short one may be a reference's digits.
            static const Regex full_year(R"(\d{4})");
            const auto r = nm::try_read_date(phrase, std::nullopt, date_format);
            if (r && r->year_printed && full_year.contains(phrase)) take(r->date);
        }
    }
    return span;
}

namespace {

// A line starting with a date (its first one to three words) that also holds an amount.
bool starts_like_a_row(const std::string& line) {
    static const Regex amount(R"(\d[.,]\d{2}(?![\d]))");
    if (!amount.contains(line)) return false;
    // A leap year, so that "29 Feb" reads; only whether it is a date matters here.
    constexpr int kAnyLeapYear = 2000;
    const std::string words = text::collapse_whitespace(text::strip(line));
    size_t end = 0;
    for (int taken = 0; taken < 3 && end != std::string::npos; ++taken) {
        end = words.find(' ', end + (taken == 0 ? 0 : 1));
        if (nm::try_parse_date(words.substr(0, end), kAnyLeapYear)) return true;
    }
    return false;
}

}  // namespace

namespace {

// Page 1's upright visual rows above its first transaction row.
std::vector<const pdf::TextLine*> header_lines(StatementText& doc) {
    std::vector<const pdf::TextLine*> out;
    if (doc.page_count() < 1) return out;
    for (const pdf::TextLine& line : doc.lines(0)) {
        if (!line.words.empty() && !line.words.front().upright) continue;
        if (is_transaction_line(line.text) || starts_like_a_row(line.text)) break;
        out.push_back(&line);
    }
    return out;
}

// Labels that name the account's holder; group 1 is the colon after one. "Name" alone and
// "Account name" are left out: the first also heads counterparties, the second is a product's
// name on some statements ("Account Name: Property Taxes Savings").
const Regex& holder_label() {
    static const Regex label(
        R"(^(?:account\s+holders?(?:'s)?(?:\s+name)?|name\s+of\s+(?:the\s+)?account\s+holders?|)"
        R"(rekeninghouders?|naam\s+rekeninghouder|ten\s+name\s+van|kontoinhaber(?:in)?|)"
        R"(titulaire(?:\s+du\s+compte)?|intestatario(?:\s+del\s+conto)?|)"
        R"(titular(?:\s+de\s+la\s+cuenta|\s+da\s+conta)?)\s*(:?)\s*)",
        Regex::kIgnoreCase);
    return label;
}

// A person's or a firm's name as printed: one to eight words of letters (with points,
// apostrophes, hyphens, a trailing comma) or "&". A digit, a colon or any other mark makes it
// something else.
bool reads_as_a_name(std::string_view value) {
    constexpr size_t kMostNameWords = 8;
    static const Regex word(R"(^(?:&|\p{L}[\p{L}.'’\-]*,?)$)");
    const std::vector<std::string> words = text::split_whitespace(value);
    if (words.empty() || words.size() > kMostNameWords) return false;
    return std::all_of(words.begin(), words.end(),
                       [](const std::string& w) { return word.contains(w); });
}

std::optional<std::string> as_name(std::string_view value) {
    if (!reads_as_a_name(value)) return std::nullopt;
    return text::collapse_whitespace(value);
}

// One run of a visual row: words set apart by a column gap are in different runs.
struct Run {
    std::string text;
    double x0 = 0;
};

std::vector<Run> row_runs(const pdf::TextLine& line) {
    std::vector<Run> runs;
    for (size_t i = 0; i < line.words.size(); ++i) {
        if (i == 0 || !one_run(line.words[i - 1], line.words[i])) {
            runs.push_back(Run{line.words[i].text, line.words[i].box.x0});
            continue;
        }
        runs.back().text += " " + line.words[i].text;
    }
    return runs;
}

// A label and the value below it start at one left edge, give or take this many points.
constexpr double kStackedLabelAlignPt = 3.0;

// The name after a holder label in one row: after its colon in the label's run or in the next
// column; or, for a label that stands alone in its run (a heading), the run that starts below
// it in the next row.
std::optional<std::string> labelled_holder(const std::vector<Run>& runs,
                                           const std::vector<Run>& next_row) {
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto m = holder_label().search(runs[i].text);
        if (!m) continue;
        const bool colon = !m->str(1).empty();
        const std::string rest = text::strip(std::string_view(runs[i].text).substr(m->end()));
        if (!rest.empty()) return colon ? as_name(rest) : std::nullopt;
        if (colon && i + 1 < runs.size()) return as_name(runs[i + 1].text);
        for (const Run& below : next_row)
            if (std::abs(below.x0 - runs[i].x0) <= kStackedLabelAlignPt) return as_name(below.text);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::string header_text(StatementText& doc) {
    std::string out;
    for (const pdf::TextLine* line : header_lines(doc)) {
        out += line->text;
        out += '\n';
    }
    return out;
}

std::optional<std::string> printed_holder(StatementText& doc) {
    const std::vector<const pdf::TextLine*> lines = header_lines(doc);
    std::optional<std::string> holder;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<Run> next =
            i + 1 < lines.size() ? row_runs(*lines[i + 1]) : std::vector<Run>{};
        const auto named = labelled_holder(row_runs(*lines[i]), next);
        if (!named) continue;
        if (holder && text::to_lower(*holder) != text::to_lower(*named)) return std::nullopt;
        if (!holder) holder = named;
    }
    return holder;
}

std::optional<std::string> holder_account_number(std::string_view header) {
    std::vector<std::string> order;
    std::map<std::string, int> counts;
    for (const Regex::Match& m : iban_pattern(IbanWriting::kGroupsOfFour).find_all(header)) {
        const std::string c = account_without_whitespace(m.view());
        if (c.size() < 15 || c.size() > 34) continue;
        if (counts[c]++ == 0) order.push_back(c);
    }
    if (!order.empty()) {
        std::string best = order.front();
        for (const std::string& c : order)
            if (counts[c] > counts[best]) best = c;
        return best;
    }
    static const Regex labelled(
        R"((?:Account\sNo|Account|Rekening|Giro|Rek|iban|rekening|account)[ \t]*(?:no|nr|number|#)?[:.]?[ \t]*([0-9][0-9 \-]{6,24}[0-9]))",
        Regex::kIgnoreCase);
    for (const Regex::Match& m : labelled.find_all(header)) {
        const std::string run = m.str(1);
        size_t digits = 0;
        for (char c : run)
            if (c >= '0' && c <= '9') ++digits;
        if (digits >= 8 && digits <= 20) return run;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- tables

// A date cell: a numeric date, or a whole cell the date reader reads with its year ("5 feb
// 2024"). A year-less cell stays out: the row's date is read again later without the
// statement's year.
bool holds_table_date(const Regex& numeric, const std::string& cell) {
    if (numeric.contains(cell)) return true;
    const auto read = nm::try_read_date(cell);
    return read && read->year_printed;
}

Harvest extract_tables(StatementText& doc) {
    static const Regex date_in_cell(R"(\d{1,2}[/\-]\d{1,2}[/\-]\d{2,4}|\d{4}-\d{2}-\d{2})");
    static const std::vector<std::string> header_words = {
        "date", "datum", "description", "amount", "bedrag", "balance", "saldo"};
    Harvest out;
    for (int p = 0; p < doc.page_count(); ++p) {
        for (const pdf::Table& table : doc.tables(p)) {
            const std::vector<std::vector<std::string>> rows = table.texts();
            if (rows.size() < 2) continue;
            size_t header = 0;
            for (size_t r = 0; r < std::min<size_t>(3, rows.size()); ++r) {
                std::string joined;
                for (size_t c = 0; c < rows[r].size(); ++c)
                    joined += (c ? " " : "") + text::to_lower(rows[r][c]);
                const bool hit = std::any_of(
                    header_words.begin(), header_words.end(),
                    [&](const std::string& w) { return joined.find(w) != std::string::npos; });
                if (hit) {
                    header = r;
                    break;
                }
            }
            std::vector<std::string> heads;
            for (const std::string& cell : rows[header])
                heads.push_back(text::to_lower(text::strip(cell)));
            auto column = [&](std::initializer_list<const char*> keys) -> std::optional<size_t> {
                for (const char* key : keys) {
                    for (size_t i = 0; i < heads.size(); ++i)
                        if (heads[i].find(key) != std::string::npos) return i;
                }
                return std::nullopt;
            };
            const auto date_col = column({"date", "datum"});
            const auto desc_col = column({"description", "omschrijving", "details", "naam"});
            const auto amount_col = column({"amount", "bedrag", "value"});
            const auto balance_col = column({"balance", "saldo"});
            if (!date_col || !desc_col) continue;

            int row_number = 0;
            for (size_t r = header + 1; r < rows.size(); ++r) {
                ++row_number;
                std::vector<std::string> cells;
                for (const std::string& cell : rows[r])
                    cells.push_back(text::strip(cell));
                if (cells.size() <= std::max(*date_col, *desc_col)) continue;
                if (!holds_table_date(date_in_cell, cells[*date_col])) continue;
                const std::string amount =
                    amount_col && *amount_col < cells.size() ? cells[*amount_col] : "";
                if (!parses_as_amount(amount)) continue;
                RawRow row;
                row.date = cells[*date_col];
                row.description = cells[*desc_col];
                row.amount = amount;
                row.sign_printed = nm::prints_sign(amount);
                row.balance = balance_col && *balance_col < cells.size() ? cells[*balance_col] : "";
                row.page_number = p + 1;
                row.row_number = row_number;
                out.rows.push_back(std::move(row));
            }
        }
    }
    out.confidence = out.rows.empty() ? 0.0 : 0.85;
    return out;
}

// ---------------------------------------------------------------- generic lines

Harvest parse_generic(StatementText& doc) {
    static const std::string num = R"(([+-]?[\d.,]{1,15}))";
    static const Regex shape1(R"((\d{4}-\d{2}-\d{2})\s+(.+?)\s+)" + num + R"(\s+)" + num +
                              R"(\s*)");
    static const Regex shape2(R"((\d{2}[/\-]\d{2}[/\-]\d{4})\s+(.+?)\s+)" + num + R"(\s+)" + num +
                              R"(\s*)");
    static const Regex shape3(
        R"((\d{2}[/\-]\d{2}[/\-]\d{4})\s+(.+?)\s+([\d.,]+)\s+([\d.,]+)\s+([\d.,]+)\s*)");
    static const Regex shape4(R"((\d{2}[/\-]\d{2}[/\-]\d{2})\s+(.+?)\s+)" + num + R"(\s*)");

    const std::vector<PageText> pages = page_texts(doc);
    Harvest out;
    if (auto acct = holder_account_number(header_text(doc))) {
        const std::string run = account_without_whitespace(*acct);
        out.meta.account_number = run;
        out.meta.account_number_masked = masked_account_number(run);
    }

    int row_number = 0;
    for (const PageText& page : pages) {
        for (const std::string& raw : split_lines(page.text)) {
            const std::string line = text::strip(raw);
            if (line.empty()) continue;
            int shape = 0;
            std::optional<Regex::Match> m;
            const Regex* shapes[] = {&shape1, &shape2, &shape3, &shape4};
            for (int s = 0; s < 4 && !m; ++s) {
                m = shapes[s]->full_match(line);
                if (m) shape = s + 1;
            }
            if (!m) continue;
            try {
                nm::parse_date(m->view(1));
                Decimal amount, balance;
                if (shape == 3) {
                    const Decimal debit = nm::parse_amount(m->view(3));
                    const Decimal credit = nm::parse_amount(m->view(4));
                    balance = nm::parse_amount(m->view(5));
                    amount = !credit.is_zero() ? credit - debit : -debit;
                } else {
                    amount = nm::parse_amount(m->view(3));
                    if (shape != 4) balance = nm::parse_amount(m->view(4));
                }
                RawRow row;
                row.date = m->str(1);
                row.description = m->str(2);
                row.amount = amount.to_string();
                // Debit and credit columns, or a sign printed with the figure.
                row.sign_printed = shape == 3 || nm::prints_sign(m->view(3));
                row.balance = balance.is_zero() ? std::string() : balance.to_string();
                row.page_number = page.page;
                row.row_number = ++row_number;
                out.rows.push_back(std::move(row));
            } catch (const std::exception&) {
                // a date or number that does not read drops the line
            }
        }
    }
    out.confidence = out.rows.empty() ? 0.0 : 0.6;
    return out;
}

// ---------------------------------------------------------------- date-anchored lines

Decimal date_anchored_sign(std::string_view line_after_date, std::string_view amount_token,
                           const Decimal& magnitude, bool* printed) {
    bool given = true;
    const std::string token = text::strip(amount_token);
    const bool marked = token.find('(') != std::string::npos ||
                        (!token.empty() && std::isalpha(static_cast<unsigned char>(token.back())));
    bool credit = false;
    std::optional<Decimal> read = marked ? nm::try_parse_amount(token) : std::nullopt;
    if (read) {
        credit = !read->is_negative();
    } else if (!token.empty() && token[0] == '-') {
        credit = false;
    } else if (!token.empty() && token[0] == '+') {
        credit = true;
    } else {
        static const Regex letters(R"(\p{L}+)");
        const std::string lowered = text::to_lower(line_after_date);
        given = false;
        for (const Regex::Match& m : letters.find_all(lowered)) {
            const std::string_view w = m.view();
            if (w == "bij" || w == "credit" || w == "cr") credit = given = true;
            if (w == "af" || w == "dr" || w == "debit") {
                credit = false;
                given = true;
            }
        }
    }
    if (printed) *printed = given;
    return credit ? magnitude.abs() : -magnitude.abs();
}

namespace {

struct OpenTxn {
    std::string date_text;
    Date date;  // with the statement's year when the text has none
    bool year_less = false;
    std::string rest;
    std::string description;
    std::vector<Decimal> amounts;
    std::vector<std::string> tokens;
    int page = 0;
    // "credit" or "debit" when the row stands under a section heading that says which
    // ("Deposits and additions", "Withdrawals and subtractions").
    std::optional<std::string> section;
};

// The year in the printed span that puts a day and month inside it, or nearest to it (the
// earlier year on a tie).
std::optional<int> year_within(const Date& d, const PrintedSpan& span) {
    if (!span.first) return std::nullopt;
    std::optional<int> best;
    int best_gap = 0;
    for (int y = span.first->year; y <= span.last->year; ++y) {
        if (!Date::valid(y, d.month, d.day)) continue;
        const Date c{y, d.month, d.day};
        const int gap = c < *span.first  ? c.days_until(*span.first)
                        : c > *span.last ? span.last->days_until(c)
                                         : 0;
        if (!best || gap < best_gap) {
            best = y;
            best_gap = gap;
        }
    }
    return best;
}

// Year-less dates run on from December into January of the next year (and back); a date
// with its year printed keeps it. The first year-less date takes the year that puts it inside
// the dates the statement prints with their years, when it prints any.
struct YearRollover {
    PrintedSpan span;
    std::optional<int> year, previous_month;

    Date place(const Date& d, bool year_less) {
        if (!year_less) {
            previous_month = d.month;
            return d;
        }
        int y = 0;
        if (const auto within = year ? std::nullopt : year_within(d, span)) {
            y = *within;
        } else {
            y = year.value_or(d.year);
            if (previous_month == 12 && d.month == 1) ++y;
            if (previous_month == 1 && d.month == 12) --y;
        }
        year = y;
        previous_month = d.month;
        return Date::valid(y, d.month, d.day) ? Date{y, d.month, d.day} : d;
    }
};

bool is_page_furniture(std::string_view line) {
    static const Regex page_word(R"(^(?:(?:page|pagina|seite|bladzijde|blz)\s+|blz\.\s*)\d+)",
                                 Regex::kIgnoreCase);
    static const Regex counter(R"(^\d+\s*(?:/|of|van|von)\s*\d+\s*$)", Regex::kIgnoreCase);
    static const Regex column_head(
        R"(^(?:(?:datum|date|boekdatum|valutadatum|omschrijving|description|bedrag|amount|saldo|balance|debit|credit)\b|af\s+bij\b|bij\s+af\b))",
        Regex::kIgnoreCase);
    return page_word.contains(line) || counter.contains(line) || column_head.contains(line);
}

// A zero printed in the other amount column beside the row's amount ("$250.00  -$0.00" before
// the balance) is no amount of that side, and its minus no sign: among the figures before the
// line's last one (its balance), the zeros go when one of them is not zero. A line printing
// two figures keeps both, since its zero may be the balance.
void drop_zeros_beside_an_amount(OpenTxn& t) {
    if (t.amounts.size() < 3) return;
    const size_t before_last = t.amounts.size() - 1;
    const auto first = t.amounts.begin(), last = first + static_cast<std::ptrdiff_t>(before_last);
    if (std::all_of(first, last, [](const Decimal& v) { return v.is_zero(); })) return;
    for (size_t k = before_last; k-- > 0;) {
        if (!t.amounts[k].is_zero()) continue;
        t.amounts.erase(t.amounts.begin() + static_cast<std::ptrdiff_t>(k));
        t.tokens.erase(t.tokens.begin() + static_cast<std::ptrdiff_t>(k));
    }
}

// A line starting with date `d` and holding amounts opens a transaction; none without amounts.
std::optional<OpenTxn> dated_line(const std::string& line, const nm::LeadingDate& d, int page,
                                  YearRollover& chronology) {
    // With the sign marks printed beside it, which the amount reader takes; a currency sign
    // between a minus and the digits ("-$20.00") keeps the minus with the figure.
    static const Regex amount_token(
        R"(\(?[+-]?(?:[$€£]\s?)?(?:\d{1,3}(?:[.,]\d{3})+|\d+)[.,]\d{2}(?![\d.,])\)?(?: ?(?:DR|CR|Dr|Cr|S|H)(?![\p{L}\d]))?)");
    static const Regex trailing_marker(R"((?:^|\s)(?:Af|Bij|CR|DR|Cr|Dr|Debit|Credit)$)");
    OpenTxn t;
    t.date_text = d.text;
    t.rest = line.substr(d.end);
    t.page = page;
    size_t first_start = std::string::npos, last_end = 0;
    for (const Regex::Match& m : amount_token.find_all(t.rest)) {
        Decimal value;
        try {
            value = nm::parse_amount(m.view());
        } catch (const nm::ValueError&) {
            continue;
        }
        if (first_start == std::string::npos) first_start = m.start();
        last_end = m.end();
        t.amounts.push_back(value);
        t.tokens.push_back(m.str());
    }
    if (t.amounts.empty()) return std::nullopt;
    drop_zeros_beside_an_amount(t);
    t.year_less = !d.read.year_printed;
    t.date = chronology.place(d.read.date, t.year_less);
    std::string desc = strip_set(t.rest.substr(0, first_start), kTrimSet);
    if (auto mk = trailing_marker.search(desc)) desc = desc.substr(0, mk->start());
    t.description = strip_set(desc, kTrimSet);
    // A description column printed after the amount columns.
    if (t.description.empty()) t.description = strip_set(t.rest.substr(last_end), kTrimSet);
    return t;
}

// A short line naming a section whose rows are credits or debits ("DEPOSITS AND ADDITIONS",
// "Withdrawals and other subtractions"); a description running on is longer or names none.
std::optional<std::string> section_heading(std::string_view line) {
    constexpr size_t kMostHeadingWords = 6;
    if (text::split_whitespace(line).size() > kMostHeadingWords) return std::nullopt;
    return section_kind(line);
}

// A line without a date under a row that has its amounts: a description and amounts after it
// are the next row of the same day (statements print the date on a day's first row only).
std::optional<OpenTxn> undated_row(const std::string& line, const OpenTxn& above,
                                   YearRollover& chronology) {
    static const Regex described(R"(^\p{L})");
    if (above.amounts.empty() || !described.contains(line)) return std::nullopt;
    nm::LeadingDate d{above.date_text, 0, {above.date, !above.year_less}};
    std::optional<OpenTxn> t = dated_line(line, d, above.page, chronology);
    if (!t || t->description.empty()) return std::nullopt;
    // A labelled figure ("Fees on account: 23.00") is a summary's; a figure with more words
    // after it ("timed 9.52 14 Feb") is a description's time or reference, not an amount.
    const std::string before =
        strip_set(t->rest.substr(0, t->rest.find(t->tokens.front())), kTrimSet);
    const std::string after = strip_set(
        t->rest.substr(t->rest.rfind(t->tokens.back()) + t->tokens.back().size()), kTrimSet);
    if (!is_row_of_the_day_above(before, after)) return std::nullopt;
    t->date = above.date;
    t->year_less = above.year_less;
    return t;
}

// The figures a card statement's summary prints: what is owed before and after the period, the
// payment asked for and its date, the card's limit and what is left of it.
constexpr const char* kCardSummaryLabel =
    R"(\b(?:(?:previous|new|statement|last\s+month['’]?s)\s+balance|minimum\s+(?:payment|amount|due)|)"
    R"(payment\s+due(?:\s+date)?|credit\s+limit|available\s+credit|total\s+amount\s+due)\b)";

// A line that closes the rows above it or restates a balance (see engine_words), or a card's
// summary figure ("Previous balance", "Minimum payment due", "Credit limit").
bool closes_or_restates(std::string_view text) {
    static const Regex card_label_first(std::string(R"(^\W*)") + kCardSummaryLabel,
                                        Regex::kIgnoreCase);
    return is_total_or_balance_line(text) || card_label_first.contains(text::strip(text));
}

// A line of labels over a card's summary figures ("Payment due date  Credit limit  Minimum
// due"): the line under it prints their figures, no transaction.
bool heads_card_summary(std::string_view line) {
    constexpr size_t kLabels = 2;
    static const Regex label(kCardSummaryLabel, Regex::kIgnoreCase);
    return label.find_all(line).size() >= kLabels;
}

// A table of cleared checks: its heading or column header names checks ("Checks Cleared",
// "Check Nbr Date Amount").
bool names_checks_table(std::string_view line) {
    constexpr size_t kMostHeadingWords = 10;
    static const Regex checks(R"(^checks?\b)", Regex::kIgnoreCase);
    return text::split_whitespace(line).size() <= kMostHeadingWords &&
           line.find_first_of("0123456789") == std::string_view::npos && checks.contains(line);
}

// The rows of a line of a checks table: one check or several side by side, each its number
// (a mark such as "*" for a skipped number after it), its date and its amount. Checks are
// money out; the row's description is "Check <number>". None when the line is not such a row.
std::vector<OpenTxn> check_rows(const std::string& line, const nm::PhraseOptions& options, int page,
                                YearRollover& chronology) {
    static const std::string group =
        R"((\d{3,7})\s*[*\x{00B7}\x{2022}]?\s+(\d{1,2}[/.\-]\d{1,2}(?:[/.\-]\d{2,4})?)\s+)"
        R"((\$?\d{1,3}(?:,\d{3})*\.\d{2}|\$?\d+\.\d{2}))";
    static const Regex one(group);
    static const Regex whole("^(?:" + group + R"(\s*)+$)");
    std::vector<OpenTxn> out;
    if (!whole.contains(line)) return out;
    for (const Regex::Match& m : one.find_all(line)) {
        const std::string row = m.str(2) + " Check " + m.str(1) + " " + m.str(3);
        const auto d = nm::leading_date(row, options);
        if (!d) return {};
        auto t = dated_line(row, *d, page, chronology);
        if (!t) return {};
        t->section = "debit";
        out.push_back(std::move(*t));
    }
    return out;
}

// The transactions of every page: each dated line with amounts, and the lines after it that
// continue its description (until a footer line).
std::vector<OpenTxn> dated_transactions(const std::vector<PageText>& pages, std::optional<int> year,
                                        std::string_view date_format, YearRollover& chronology) {
    static const Regex lone_amount(R"([+-]?(?:\d{1,3}(?:[.,]\d{3})+|\d+)[.,]\d{2})");
    static const Regex footer(
        R"(\x{00A9}|\b(?:credit institution|registered office|regulated by|authorisation|authorised|terms?\s+(?:and|&)\s+conditions|report lost|company (?:number|no)|deposit (?:insurance|guarantee)|page\s+\d+\s+of\s+\d+|synthetic sample)\b)",
        Regex::kIgnoreCase);
    static const Regex iban_line(R"(^iban\b)", Regex::kIgnoreCase);
    std::vector<OpenTxn> txns;
    bool daily_balances = false;         // inside a table of daily balances: no transactions there
    std::optional<std::string> section;  // the kind the last section heading gave
    bool checks_table = false;           // under a heading or column header naming checks
    for (const PageText& page : pages) {
        // The transaction that continuation lines join, by index (txns grows).
        constexpr size_t kNone = static_cast<size_t>(-1);
        size_t open = kNone;
        bool summary_figures = false;  // the line under a card summary's labels
        for (const std::string& raw : split_lines(page.text)) {
            const std::string line = text::strip(raw);
            if (line.empty()) continue;
            const bool labels = heads_card_summary(line);
            if (std::exchange(summary_figures, labels) || labels) {
                open = kNone;
                continue;
            }
            if (is_daily_balance_heading(line)) {
                daily_balances = true;
                checks_table = false;
                open = kNone;
                continue;
            }
            if (daily_balances && names_description_column(line)) daily_balances = false;
            if (daily_balances || is_date_balance_pairs(line)) continue;
            if (checks_table) {
                std::vector<OpenTxn> checks =
                    check_rows(line, {year, date_format, true}, page.page, chronology);
                if (!checks.empty()) {
                    for (OpenTxn& t : checks)
                        txns.push_back(std::move(t));
                    open = kNone;
                    continue;
                }
            }
            // The line starts with a date the date reader reads, over one word or several.
            if (const auto d = nm::leading_date(line, {year, date_format, true})) {
                // A dated line without amounts leaves the open transaction open; a dated total
                // or balance line is no transaction.
                auto t = dated_line(line, *d, page.page, chronology);
                if (t && closes_or_restates(t->description)) {
                    open = kNone;
                } else if (t) {
                    t->section = section;
                    txns.push_back(std::move(*t));
                    open = txns.size() - 1;
                }
                continue;
            }
            if (names_checks_table(line)) {
                checks_table = true;
                open = kNone;
                if (section_heading(line)) section = "debit";
                continue;
            }
            if (const auto kind = section_heading(line)) {
                section = kind;
                checks_table = false;
                open = kNone;
                continue;
            }
            if (closes_or_restates(line)) open = kNone;
            if (open == kNone) continue;
            std::string& desc = txns[open].description;
            if (footer.contains(line)) {
                open = kNone;  // ignored until the next date
                continue;
            }
            if (iban_line.contains(line)) {
                if (auto m = iban_pattern(IbanWriting::kGroupsOfFour).search(line)) {
                    desc += " (IBAN " + account_without_whitespace(m->view()) + ")";
                }
                continue;
            }
            if (is_page_furniture(line)) continue;
            if (lone_amount.full_match(line)) continue;
            if (auto t = undated_row(line, txns[open], chronology)) {
                t->section = section;
                txns.push_back(std::move(*t));
                open = txns.size() - 1;
                continue;
            }
            desc = strip_set(desc + " " + line, kTrimSet);
        }
    }
    return txns;
}

// Which way the running balances of the lines run, when the last two amounts of the lines are an
// amount and a running balance: at least three lines print two, and most of their balances move
// by the amount of the line below (oldest row first, down the page) or above (newest first).
enum class BalanceWalk { kNone, kDown, kUp };

BalanceWalk running_balance_walk(const std::vector<OpenTxn>& txns) {
    const Decimal cent = Decimal::from_string("0.01");
    size_t with_two = 0;
    for (const OpenTxn& t : txns)
        with_two += t.amounts.size() >= 2 ? 1 : 0;
    if (with_two < 3) return BalanceWalk::kNone;
    const OpenTxn* above = nullptr;
    int pairs = 0, down = 0, up = 0;
    auto amount_of = [](const OpenTxn& t) { return t.amounts[t.amounts.size() - 2].abs(); };
    for (const OpenTxn& t : txns) {
        if (t.amounts.size() < 2) continue;
        if (above) {
            ++pairs;
            const Decimal moved = (t.amounts.back() - above->amounts.back()).abs();
            if ((moved - amount_of(t)).abs() <= cent) ++down;
            if ((moved - amount_of(*above)).abs() <= cent) ++up;
        }
        above = &t;
    }
    const int needed = std::max(2, static_cast<int>(0.6 * pairs));
    if (down >= needed && down >= up) return BalanceWalk::kDown;
    if (up >= needed) return BalanceWalk::kUp;
    return BalanceWalk::kNone;
}

// A card statement's amount in the sense of what is owed: its mark ("(412.16)", "412.16 CR"),
// else the section it stands in, else a charge. A card marks its credits, so an unmarked
// figure is a purchase as printed.
Decimal owed_amount(const OpenTxn& t, size_t k) {
    const Decimal magnitude = t.amounts[k].abs();
    if (nm::prints_sign(t.tokens[k]))
        if (const auto v = nm::read_owed_amount(t.tokens[k])) return *v;
    if (t.section) return *t.section == "credit" ? -magnitude : magnitude;
    return magnitude;
}

// The amount of token `k` with its sign, as the page prints it; `printed` says whether it did.
Decimal marked_amount(const OpenTxn& t, size_t k, bool owed, bool& printed) {
    if (owed) {
        printed = true;
        return owed_amount(t, k);
    }
    Decimal amount = date_anchored_sign(t.rest, t.tokens[k], t.amounts[k], &printed);
    // Sections in one amount column give the sign the figure does not print.
    if (!printed && t.section) {
        amount = *t.section == "credit" ? amount.abs() : -amount.abs();
        printed = true;
    }
    return amount;
}

// One transaction as a row; `prev` is the running balance before it, when known. With `owed`
// (a card statement) amounts and balances are read in the sense of what the holder owes.
RawRow harvested_row(const OpenTxn& t, bool running_layout, bool owed,
                     std::optional<Decimal>& prev) {
    RawRow row;
    Decimal amount;
    std::string balance;
    if (running_layout && t.amounts.size() >= 2) {
        const size_t k = t.amounts.size() - 2;
        const Decimal magnitude = t.amounts[k].abs();
        const Decimal bal = t.amounts.back();
        if (prev && !nm::prints_sign(t.tokens[k])) {
            // The printed balances' movement gives the sign the figure does not print; a
            // printed sign holds, and a balance that jumps past it is a discrepancy.
            amount = bal >= *prev ? magnitude : -magnitude;
            row.sign_printed = true;
        } else {
            amount = marked_amount(t, k, owed, row.sign_printed);
        }
        balance = bal.to_string();
        prev = bal;
    } else {
        amount = marked_amount(t, t.amounts.size() - 1, owed, row.sign_printed);
    }
    const std::string clean = nm::clean_description(t.description);
    // A year-less date as read here: the normaliser would give it the current year.
    row.date = t.year_less ? t.date.to_string() : t.date_text;
    row.description = clean.empty() ? "Transaction" : clean;
    row.amount = amount.to_string();
    row.balance = balance;
    row.page_number = t.page;
    return row;
}

}  // namespace

Harvest parse_date_anchored(StatementText& doc, const std::optional<Decimal>& opening,
                            std::string_view date_format, bool owed) {
    const std::vector<PageText> pages = layout_page_texts(doc);
    std::string joined;
    for (size_t i = 0; i < pages.size(); ++i)
        joined += (i ? "\n" : "") + pages[i].text;
    const std::optional<int> year = detect_context_year(joined);
    YearRollover chronology{printed_date_span(joined, date_format)};
    const std::vector<OpenTxn> txns = dated_transactions(pages, year, date_format, chronology);

    Harvest out;
    if (txns.empty()) return out;
    const BalanceWalk walk = running_balance_walk(txns);
    const bool running_layout = walk != BalanceWalk::kNone;
    // The balances are followed in time: up the page when the newest row is printed first.
    std::vector<size_t> in_time(txns.size());
    for (size_t i = 0; i < in_time.size(); ++i)
        in_time[i] = walk == BalanceWalk::kUp ? in_time.size() - 1 - i : i;
    out.rows.resize(txns.size());
    std::optional<Decimal> prev = opening;
    for (const size_t i : in_time) {
        out.rows[i] = harvested_row(txns[i], running_layout, owed, prev);
        out.rows[i].row_number = static_cast<int>(i) + 1;
    }
    out.confidence = 0.5;
    log_stderr(fmt::format("[sidecar] DATE-ANCHORED FALLBACK: captured {} transactions ({}).",
                           out.rows.size(),
                           !running_layout            ? "no-balance layout"
                           : walk == BalanceWalk::kUp ? "running-balance layout, newest first"
                                                      : "running-balance layout"));
    return out;
}

}  // namespace kestrova::ingestion
