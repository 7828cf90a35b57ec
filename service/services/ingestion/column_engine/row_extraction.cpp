#include "services/ingestion/column_engine/row_extraction.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <map>
#include <set>

#include "core/account_number.h"
#include "core/date.h"
#include "core/digest.h"
#include "core/log.h"
#include "core/regex.h"
#include "core/text.h"
#include "services/ingestion/column_engine/engine_tolerances.h"
#include "services/ingestion/column_engine/engine_words.h"
#include "services/ingestion/column_engine/page_layout.h"
#include "services/ingestion/harvesters/harvesters.h"
#include "services/ingestion/harvesters/header_grid.h"
#include "services/ingestion/harvesters/summary_figures.h"
#include "services/ingestion/normaliser/amounts.h"
#include "services/ingestion/normaliser/normaliser.h"
#include "services/llm/model_tasks.h"
#include "services/workspace/workspace_db.h"

namespace kestrova::ingestion {
namespace {

namespace nm = normaliser;

void log_line(const std::string& line) {
    log_stderr("[sidecar] " + line);
}

std::string new_row_id() {
    std::string hex;
    for (char c : uuid4())
        if (c != '-') hex.push_back(c);
    return "txn_" + hex.substr(0, 12);
}

int current_year() {
    return Date::today_local().year;
}

using normaliser::zero_cents;

bool present(const std::optional<std::string>& s) {
    return s && !text::strip(*s).empty();
}

std::string lane_text(const std::optional<Lane>& l) {
    if (!l) return "None";
    return fmt::format("({}, {})", l->x0, l->x1);
}

// Words whose tops differ by less than this (about 7 pt) are on one printed line.
constexpr double kLineStep = 0.008;

// Two words of one line that share more than this (page fraction, about 3 pt) stand over each
// other: two printed lines laid across one another, not one line. Words of one printed line
// overlap only by their boxes' margins.
constexpr double kOverprint = 0.005;
// Tops of one printed line's words differ by less than this (about 0.4 pt).
constexpr double kSameTop = 0.0005;

// Printed figures agree with the rows between them within a cent: a statement rounds each figure
// to its cents.
const Decimal kCent = Decimal::from_string("0.01");

// A printed line laid across a row (a footer's small print over the last row of a page): the
// line's words are split by their tops, and when exactly one of those printed lines holds an
// amount, the others are no part of the row. They are taken out of `line` and returned.
std::vector<const PdfWord*> take_overprinted(std::vector<const PdfWord*>& line) {
    bool over = false;
    for (size_t i = 0; i < line.size() && !over; ++i)
        for (size_t k = i + 1; k < line.size() && !over; ++k)
            over = std::min(line[i]->x1, line[k]->x1) - std::max(line[i]->x0, line[k]->x0) >
                   kOverprint;
    if (!over) return {};
    std::vector<const PdfWord*> by_top = line;
    std::stable_sort(by_top.begin(), by_top.end(),
                     [](const PdfWord* a, const PdfWord* b) { return a->top < b->top; });
    std::vector<std::vector<const PdfWord*>> printed;
    for (const PdfWord* w : by_top) {
        if (printed.empty() || w->top - printed.back().back()->top > kSameTop)
            printed.emplace_back();
        printed.back().push_back(w);
    }
    auto holds_amount = [](const std::vector<const PdfWord*>& words) {
        return std::any_of(words.begin(), words.end(),
                           [](const PdfWord* w) { return is_monetary_word(w->text); });
    };
    if (std::count_if(printed.begin(), printed.end(), holds_amount) != 1) return {};
    std::vector<const PdfWord*> rest;
    for (auto& words : printed) {
        if (holds_amount(words))
            line = words;
        else
            rest.insert(rest.end(), words.begin(), words.end());
    }
    return rest;
}

bool in_lane(const PdfWord& w, const std::optional<Lane>& l) {
    return l && w.x0 >= l->x0 - kLaneTolerance && w.x1 <= l->x1 + kLaneTolerance;
}

bool has_digit(std::string_view s) {
    return s.find_first_of("0123456789") != std::string_view::npos;
}

// One description part and where it came from.
struct Part {
    std::string text;
    int page = 0;
    double y = 0;
    bool beside_dropped_amount = false;  // its line's amount was dropped (the row had one)
};

struct OpenTxn {
    Date date;
    bool date_read = true;
    std::string raw_date;
    std::vector<Part> desc;
    std::string amount;   // amount words, each followed by a blank
    std::string balance;  // printed on the amount's line, right of the amount columns
    bool is_credit = false;
    int page = 0;
    double y = 0;
    double y_amount = 0;
    bool same_day = false;  // printed without a date, under the row that dates its day
};

// A statement prints its dates once per day when at least this many rows stand without one
// under a row of their day; a single one is an undated row the page leaves unexplained.
constexpr size_t kLeastRowsOfTheDayAbove = 2;

struct Lanes {
    std::optional<Lane> date, description, debit, credit;
    std::optional<double> amount_strict_left;
    // The descriptions stand right of the amount columns (and of a balance column there).
    bool description_after_amounts = false;

    double amount_edge() const {
        if (amount_strict_left) return *amount_strict_left;
        if (debit && credit) return std::min(debit->x0, credit->x0);
        if (debit) return debit->x0;
        if (credit) return credit->x0;
        return 1.0;
    }
};

std::optional<Lane> box_lane(const std::optional<BoundingBox>& b) {
    if (!b) return std::nullopt;
    return Lane{b->x0, b->x1};
}

// Text of the words inside a drawn box (within kEdgeMargin), joined by blanks.
std::string box_text(const PageLayout& pages, const std::optional<BoundingBox>& b) {
    if (!b) return {};
    std::vector<std::string> parts;
    for (const PdfPageLayout& p : pages) {
        if (p.page_number != b->page) continue;
        for (const PdfWord& w : p.words)
            if (w.top >= b->y0 - kEdgeMargin && w.top <= b->y1 + kEdgeMargin &&
                w.x0 >= b->x0 - kEdgeMargin && w.x1 <= b->x1 + kEdgeMargin)
                parts.push_back(w.text);
    }
    return text::strip(text::join(parts, " "));
}

// The order of numeric dates as the statement's own dates decide it, day first when they do
// not.
std::string statement_date_order(const PageLayout& pages) {
    std::string all;
    for (const PdfPageLayout& p : pages)
        for (const PdfWord& w : p.words) {
            all += w.text;
            all += ' ';
        }
    return autodetect_date_format(all).value_or(std::string(nm::kDayFirst));
}

// An amount the column proof placed, and whether it stands as a credit.
struct ProvenAmount {
    const AmountItem* item;
    bool credit;
};

// One line's words by their part in a row.
struct LineParts {
    std::vector<std::string> dates, desc;
    size_t outside_description = 0;  // words of the line that are no description word
    std::string amount;
    bool has_amount = false, credit = false;
    bool monetary = true;  // every amount word is a figure with its cents ("1,350.00")
    std::string balance;   // the figure right of the amount columns, with its "CR"/"DR"
    double y_amount = 0;
};

// The amounts (as magnitudes) and dates the pages print.
struct PrintedValues {
    std::vector<Decimal> amounts;
    std::vector<Date> dates;
};

// A recovered row's date, and whether it was read rather than filled in.
struct ProposedDate {
    Date date;
    bool read = false;
};

class Extractor {
  public:
    Extractor(const InteractiveMappingRequest& req, EngineInput input, llm::ModelTasks& model)
        : req_(req),
          model_(model),
          pages_(std::move(input.pages)),
          grid_(std::move(input.grid)),
          date_words_(std::move(input.date_words)) {}

    EngineResult run();

  private:
    void context();
    void lanes();
    void place_descriptions_after_amounts();
    void row_loop();
    void read_line(const PdfPageLayout& page, std::vector<const PdfWord*>& line);
    LineParts line_parts(const PdfPageLayout& page, const std::vector<const PdfWord*>& line,
                         double line_top);
    std::string line_date(LineParts& parts) const;
    void open_row(const LineParts& parts, const std::string& date_text,
                  const std::string& desc_text, int page_number, double line_top);
    void run_on(const LineParts& parts, const std::string& desc_text, int page_number,
                double line_top);
    void open_same_day_row(const LineParts& parts, const std::string& desc_text, int page_number,
                           double line_top);
    void settle_same_day_rows();
    bool proven_figure(const LineParts& parts, int page_number) const;
    std::string printed_balance(const std::vector<const PdfWord*>& line) const;
    void keep_printed_balances();
    void finalize(OpenTxn& t);
    int rollover(const Date& d, bool printed_year);
    // The dates printed on a page's lines, read once per page.
    const std::vector<DateSpan>& page_spans(const PdfPageLayout& page);
    void backfill();
    std::vector<ProvenAmount> unread_proven_amounts(size_t& proven_count) const;
    std::optional<Date> scavenged_date(const PdfPageLayout& page, double y, double edge,
                                       std::set<const PdfWord*>& date_words_here);
    Date recovered_date(const std::optional<Date>& scavenged, int page_no, double y) const;
    std::string recovered_description(const PdfPageLayout& page, double y, double edge,
                                      const std::set<const PdfWord*>& date_words) const;
    EngineRow recovered_row(const ProvenAmount& p, double edge);
    void merge_recovered(std::vector<EngineRow> recovered);
    void reconcile();
    void repair();
    std::string trash_text_block() const;
    PrintedValues printed_values();
    std::optional<ProposedDate> proposed_date(const std::optional<std::string>& text, int page,
                                              const PrintedValues& printed) const;
    std::optional<EngineRow> proposed_row(const Json& r, const PrintedValues& printed) const;
    std::string currency_position() const;
    bool balances_read() const { return out_.meta.opening_balance && out_.meta.closing_balance; }
    bool after_table_end(int page, double top) const {
        if (!detection_ || !detection_->table_end) return false;
        const auto [end_page, end_y] = *detection_->table_end;
        return page > end_page || (page == end_page && top >= end_y - kEdgeMargin);
    }

    const InteractiveMappingRequest& req_;
    llm::ModelTasks& model_;
    PageLayout pages_;
    std::string grid_;
    DateWordSource date_words_;
    std::string date_format_;
    int year_ = 0;
    int prev_month_ = 0;
    int cooldown_ = 0;

    EngineResult out_;
    Lanes lanes_;
    std::optional<ColumnDetection> detection_;
    std::optional<OpenTxn> open_;
    // True from the top of a following page until its first dated line: what stands there is
    // the page's letterhead, unless it is printed in the description lane alone.
    bool page_head_ = false;
    std::vector<std::vector<Part>> row_parts_;  // per row, until descriptions are final
    std::vector<size_t> same_day_rows_;         // rows that took the date of the row above
    // The left edge of the descriptions that dated lines print after their dates.
    std::optional<double> description_start_;
    std::map<int, std::vector<DateSpan>> spans_of_page_;
};

const std::vector<DateSpan>& Extractor::page_spans(const PdfPageLayout& page) {
    auto it = spans_of_page_.find(page.page_number);
    if (it == spans_of_page_.end())
        it = spans_of_page_
                 .emplace(page.page_number,
                          page_date_spans(page.words, {false, DottedPairs::kFirstWord, false}))
                 .first;
    return it->second;
}

// The statement's year is sought in (and the local model asked about) the header grid's first
// this many characters: its period and print dates stand at its top, and the model's prompt stays
// short.
constexpr size_t kYearHeaderChars = 2000;

void Extractor::context() {
    date_format_ = present(req_.date_format) ? *req_.date_format : statement_date_order(pages_);
    if (!pages_.empty()) {
        const std::string header = text::truncate(
            finalize_forensic_text(normalize_amounts_to_us(grid_)), kYearHeaderChars);
        std::string words;
        for (const PdfPageLayout& p : pages_)
            for (const PdfWord& w : p.words) {
                words += w.text;
                words += ' ';
            }
        year_ = detect_statement_year(header, model_, words);
    } else {
        year_ = current_year();
    }
    log_line(fmt::format("CONTEXT YEAR DETECTED: {}", year_));

    EngineMeta& meta = out_.meta;
    if (present(req_.currency_symbol)) {
        meta.currency_symbol = *req_.currency_symbol;
    } else {
        for (const PdfPageLayout& p : pages_) {
            // The page's words joined by blanks, built without copying each word first.
            std::string page_text;
            for (const PdfWord& w : p.words) {
                if (&w != &p.words.front()) page_text += ' ';
                page_text += w.text;
            }
            if (auto c = nm::scavenge_currency_from_text(page_text)) {
                meta.currency_symbol = *c;
                log_line("CONTEXT CURRENCY DETECTED: " + *c);
                break;
            }
        }
    }
    if (req_.v_offset != 0.0)
        for (PdfPageLayout& p : pages_)
            for (PdfWord& w : p.words) {
                w.top += req_.v_offset;
                w.bottom += req_.v_offset;
            }

    if (present(req_.bank_name)) {
        meta.bank_name = *req_.bank_name;
    } else {
        const std::string boxed = box_text(pages_, req_.bank_name_bbox);
        meta.bank_name = boxed.empty() ? "User Defined" : boxed;
    }
    std::string holder = present(req_.account_holder) ? *req_.account_holder
                                                      : box_text(pages_, req_.account_holder_bbox);
    meta.account_holder = holder.empty() ? "" : workspace::surgical_name_clean(holder);
    meta.account_number = present(req_.account_number)
                              ? account_upper_without_whitespace(*req_.account_number)
                              : account_upper_without_whitespace(box_text(pages_, req_.iban_bbox));

    // The typed text, else the drawn box's, by the one amount reader: a text that is no amount
    // leaves the balance unread rather than 0.
    auto balance = [&](const std::optional<std::string>& value,
                       const std::optional<BoundingBox>& box) -> std::optional<Decimal> {
        const std::string given = present(value) ? *value : box_text(pages_, box);
        if (given.empty()) return std::nullopt;
        return nm::try_parse_amount(given);
    };
    meta.opening_balance = balance(req_.opening_balance, req_.opening_balance_bbox);
    meta.closing_balance = balance(req_.closing_balance, req_.closing_balance_bbox);

    // A typed total is read as the balances are; one that is no amount (or not positive) stays
    // unread, and the page's own figure is sought only for a total that was not typed.
    auto total = [](const std::optional<std::string>& v) -> std::optional<Decimal> {
        if (!present(v)) return std::nullopt;
        const std::optional<Decimal> d = nm::try_parse_amount(*v);
        if (!d || !d->is_positive()) return std::nullopt;
        return d;
    };
    meta.total_debits = total(req_.total_debits);
    meta.total_credits = total(req_.total_credits);
    const bool seek_debits = !present(req_.total_debits);
    const bool seek_credits = !present(req_.total_credits);
    if (seek_debits || seek_credits) {
        try {
            const SummaryFigures f = discover_metadata(grid_);
            if (seek_debits && f.total_debits && f.total_debits->is_positive()) {
                meta.total_debits = f.total_debits;
                log_line("COLUMN-FIRST: Discovered TD via Math Brain.");
            }
            if (seek_credits && f.total_credits && f.total_credits->is_positive()) {
                meta.total_credits = f.total_credits;
                log_line("COLUMN-FIRST: Discovered TC via Math Brain.");
            }
        } catch (const std::exception& e) {
            log_line(std::string("COLUMN-FIRST: Math Brain fallback unavailable (") + e.what() +
                     "). Proceeding without printed totals.");
        }
    }
}

void Extractor::lanes() {
    out_.user_mapped = req_.date_column_bbox || req_.debit_column_bbox || req_.credit_column_bbox;
    // Detection fuses the grouped figures itself; drawn lanes read them fused as well.
    if (out_.user_mapped) merge_space_thousands_words(pages_);
    if (!out_.user_mapped) {
        detection_ = auto_detect_columns(pages_,
                                         {out_.meta.opening_balance, out_.meta.closing_balance,
                                          out_.meta.total_debits, out_.meta.total_credits},
                                         date_words_, model_);
    }
    if (detection_) {
        lanes_.date = detection_->date;
        lanes_.description = detection_->description;
        lanes_.debit = detection_->debit;
        lanes_.credit = detection_->credit;
        double least = 1.0;
        for (const auto* list : {&detection_->credit_amounts, &detection_->debit_amounts})
            for (const AmountItem& i : *list)
                least = std::min(least, i.x0);
        lanes_.amount_strict_left = least;
        out_.columns_proven = true;
        log_line("COLUMN-FIRST: Auto-detected lanes will be used for extraction.");
    } else {
        lanes_.date = box_lane(req_.date_column_bbox);
        lanes_.description = box_lane(req_.description_column_bbox);
        lanes_.debit = box_lane(req_.debit_column_bbox);
        lanes_.credit = box_lane(req_.credit_column_bbox);
        log_line("COLUMN-FIRST: Auto-detection failed. Using user-mapped lanes.");
    }
    log_line(fmt::format("LANE CONFIG: date={}, debit={}, credit={}", lane_text(lanes_.date),
                         lane_text(lanes_.debit), lane_text(lanes_.credit)));

    std::optional<std::pair<int, double>> start;
    if (detection_)
        start = {detection_->y_start_page, detection_->y_start};
    else if (req_.date_column_bbox)
        start = {req_.date_column_bbox->page, req_.date_column_bbox->y0};
    if (start) {
        // The pages before the table's first page (a summary, a letter) hold none of its rows.
        for (PdfPageLayout& p : pages_) {
            if (p.page_number < start->first) p.words.clear();
            if (p.page_number != start->first) continue;
            std::erase_if(p.words, [&](const PdfWord& w) {
                return w.top < start->second - kDrawnStartMargin;
            });
        }
    }
    if (detection_) place_descriptions_after_amounts();
}

// Rows whose descriptions print right of the amount columns (Date, Credits, Debits, Balance,
// Description): the words there, not the empty space between dates and amounts, describe them.
void Extractor::place_descriptions_after_amounts() {
    if (!lanes_.debit || !lanes_.credit) return;
    const double left = lanes_.date ? lanes_.date->x1 : 0.0;
    const double amounts_left = std::min(lanes_.debit->x0, lanes_.credit->x0);
    const double amounts_right = std::max(lanes_.debit->x1, lanes_.credit->x1);
    size_t between = 0, after = 0;
    for (const PdfPageLayout& p : pages_)
        for (const PdfWord& w : p.words) {
            // Only a word in one of the two places counts: the others are not read.
            const bool in_between = w.x0 >= left && w.x1 <= amounts_left;
            const bool in_after = w.x0 >= amounts_right;
            if (!in_between && !in_after) continue;
            if (is_monetary_word(w.text) || is_date_word(w.text, true)) continue;
            if (in_between) ++between;
            if (in_after) ++after;
        }
    // Nearly every word of the table stands after the amounts (the page's letterhead may not).
    constexpr size_t kFewerTimes = 5;
    constexpr size_t kLeastWords = 3;
    if (after < kLeastWords || between * kFewerTimes >= after) return;
    lanes_.description = Lane{amounts_right, 1.0};
    lanes_.description_after_amounts = true;
    log_line("COLUMN-FIRST: Descriptions stand right of the amount columns.");
}

// After the year turns with the months (December to January, or back in a newest-first
// statement) it does not turn again for this many rows: rows posted out of order about the turn
// ("31 Dec" after "02 Jan") would turn it back and forth.
constexpr int kRowsBetweenYearTurns = 10;

int Extractor::rollover(const Date& d, bool printed_year) {
    int year = d.year;
    if (printed_year) {
        // A printed year is the statement's own word; it anchors the years that follow.
        year_ = d.year;
    } else if (cooldown_ <= 0 && prev_month_ == 12 && d.month == 1) {
        year = ++year_;
        cooldown_ = kRowsBetweenYearTurns;
    } else if (cooldown_ <= 0 && prev_month_ == 1 && d.month == 12) {
        year = --year_;
        cooldown_ = kRowsBetweenYearTurns;
    }
    if (cooldown_ > 0) --cooldown_;
    prev_month_ = d.month;
    return year;
}

void Extractor::finalize(OpenTxn& t) {
    const std::string amount_text = text::strip(t.amount);
    Decimal value;
    try {
        if (amount_text.empty()) {
            log_line(fmt::format("DISCARD: Amount is invalid. Row at y={}", t.y));
            return;
        }
        value = nm::parse_amount(amount_text);
    } catch (const std::exception& e) {
        log_line(fmt::format("DISCARD: Error parsing an amount at y={}", t.y));
        return;
    }
    bool credit = t.is_credit;
    if (detection_ && !detection_->sign_map.empty()) {
        const double key = round_places(t.y_amount, kTopKeyPlaces);
        if (const std::optional<bool> sign =
                detection_->sign_map.nearest(t.page, key, kSignMapReach)) {
            credit = *sign;
        } else {
            log_line(fmt::format("INFO: Sign-map miss (y={}), trusting lane-based sign ({}).", key,
                                 credit ? "Credit" : "Debit"));
        }
    }
    value = value.abs();
    if (!credit) value = -value;

    EngineRow row;
    row.id = new_row_id();
    row.date = t.date.to_string();
    row.date_read = t.date_read;
    std::vector<std::string> texts;
    for (const Part& p : t.desc)
        texts.push_back(p.text);
    row.description = text::strip(text::join(texts, " "));
    row.amount = value;
    row.balance = t.balance;
    for (const char* sym : {"$", "€", "£", "¥"})
        if (t.amount.find(sym) != std::string::npos) {
            row.currency_symbol = sym;
            break;
        }
    // A bare "$" is whichever dollar the statement names ("S$", "HK$").
    const bool statement_dollar = out_.meta.currency_symbol.ends_with('$');
    if (row.currency_symbol.empty() || (row.currency_symbol == "$" && statement_dollar))
        row.currency_symbol = out_.meta.currency_symbol;
    row.page_number = t.page;
    row.row_number = static_cast<int>(out_.rows.size()) + 1;
    row.y = t.y_amount;
    // The row's date, text and amount stay out of the log: only the count is logged.
    if (t.same_day) same_day_rows_.push_back(out_.rows.size());
    out_.rows.push_back(std::move(row));
    row_parts_.push_back(t.desc);
}

// A day and month ("03.01") left of the amounts on a line that also prints a large amount is
// that amount's own figure split by extraction, not a date.
std::vector<bool> guarded_day_months(const std::vector<const PdfWord*>& line, double edge) {
    static const Regex day_month(R"(^(\d{1,2})\.(\d{1,2})$)");
    static const Regex big_amount(
        R"(^[+\-]?\d{1,3}(?:[.,]\d{3})+(?:[.,]\d{2})?$|^[+\-]?\d{3,}[.,]\d{2}$)");
    std::vector<bool> guarded(line.size(), false);
    for (size_t i = 0; i < line.size(); ++i) {
        // The pattern holds a dot: a word without one is read no further.
        if (line[i]->x0 >= edge || line[i]->text.find('.') == std::string::npos) continue;
        const std::string t = text::strip(line[i]->text);
        auto m = day_month.full_match(t);
        if (!m) continue;
        const int day = std::stoi(m->str(1)), month = std::stoi(m->str(2));
        if (day < 1 || day > 31 || month < 1 || month > 12) continue;
        for (size_t k = i + 1; k < line.size(); ++k)
            if (big_amount.contains(text::strip(line[k]->text))) {
                guarded[i] = true;
                break;
            }
    }
    return guarded;
}

// An amount word of the line; its minus or a Dutch "Af" makes the row a debit, "Bij" a credit,
// else its column does.
void add_amount_word(LineParts& parts, const PdfWord& w, bool in_credit) {
    const std::string t = text::strip(w.text);
    parts.amount += t + " ";
    parts.has_amount = true;
    parts.monetary = parts.monetary && is_monetary_word(t);
    parts.y_amount = w.top;
    const std::string lower = text::to_lower(t);
    if (t.find('-') != std::string::npos || lower.find("af") != std::string::npos)
        parts.credit = false;
    else if (lower.find("bij") != std::string::npos)
        parts.credit = true;
    else
        parts.credit = in_credit;
}

// The line's words sorted into dates, description, amount and the rest (which goes to the
// trash for the model's repair).
LineParts Extractor::line_parts(const PdfPageLayout& page, const std::vector<const PdfWord*>& line,
                                double line_top) {
    const std::vector<bool> guarded = guarded_day_months(line, lanes_.amount_edge());
    // The dates the date lane leads with, over one word or several ("03" "Jan"); a dotted
    // day and month stands there as a date.
    std::vector<const PdfWord*> lane_words;
    for (const PdfWord* w : line)
        if (in_lane(*w, lanes_.date) && !in_lane(*w, lanes_.debit) && !in_lane(*w, lanes_.credit))
            lane_words.push_back(w);
    std::map<const PdfWord*, std::string> span_start;  // first word of a date -> its text
    std::set<const PdfWord*> in_span;
    for (const DateSpan& span : date_spans(lane_words, {true, DottedPairs::kAlways, false})) {
        span_start[span.words.front()] = span.text;
        in_span.insert(span.words.begin(), span.words.end());
    }

    LineParts parts;
    parts.y_amount = line_top;
    std::vector<std::pair<const PdfWord*, bool>> zeros;  // zero amount words, whether in credits
    std::optional<double> date_right;                    // right edge of the line's date words
    double desc_left = lanes_.date ? lanes_.date->x1 : 0.0;
    double desc_right =
        std::min(lanes_.debit ? lanes_.debit->x0 : 1.0, lanes_.credit ? lanes_.credit->x0 : 1.0);
    if (lanes_.description_after_amounts) {
        desc_left = lanes_.description->x0;
        desc_right = lanes_.description->x1;
    }
    for (size_t i = 0; i < line.size(); ++i) {
        const PdfWord& w = *line[i];
        std::string t = text::strip(w.text);
        const bool in_debit = in_lane(w, lanes_.debit), in_credit = in_lane(w, lanes_.credit);
        if ((in_debit || in_credit) && !is_date_word(t, true)) {
            const bool amountish =
                is_monetary_word(t) || t.find_first_of(".,-+$") != std::string::npos ||
                t.find("€") != std::string::npos || t.find("£") != std::string::npos;
            // A description running into the lane ends before the column's amounts start: its
            // words (the last groups of an IBAN) are kept.
            if (!(amountish && has_digit(t)) && lanes_.amount_strict_left &&
                w.x1 <= *lanes_.amount_strict_left) {
                parts.desc.push_back(t);
                continue;
            }
            ++parts.outside_description;
            // A zero in the other amount column ("-$0.00" beside a credit) is no amount of
            // that side and its minus no sign; it stands only on a line printing no other.
            if (!amountish || !has_digit(t) || guarded[i]) continue;
            const std::optional<Decimal> read = nm::try_parse_amount(t);
            if (read && read->is_zero()) {
                zeros.emplace_back(&w, in_credit);
                continue;
            }
            add_amount_word(parts, w, in_credit);
            continue;
        }
        if (in_span.count(&w)) {
            if (const auto it = span_start.find(&w); it != span_start.end())
                parts.dates.push_back(it->second);
            date_right = std::max(date_right.value_or(w.x1), w.x1);
            continue;
        }
        if (in_lane(w, lanes_.date) && is_date_word(t, true)) {
            ++parts.outside_description;
            parts.dates.push_back(t);
            date_right = std::max(date_right.value_or(w.x1), w.x1);
            continue;
        }
        // On a dated line the description starts after the date itself: one printed right
        // after a short date begins inside the date lane, and its first word would be lost.
        // A line without a date (the next row of a day, a description running on) starts its
        // words where the dated lines start theirs.
        double left = desc_left;
        if (!lanes_.description_after_amounts) {
            if (date_right)
                left = std::min(desc_left, *date_right);
            else if (description_start_)
                left = std::min(desc_left, *description_start_);
        }
        // Right of the amounts a balance column may stand before the descriptions.
        const bool balance = lanes_.description_after_amounts && is_monetary_word(t);
        if (!balance && w.x0 >= left - kLaneTolerance && w.x1 <= desc_right + kLaneTolerance) {
            if (date_right && !lanes_.description_after_amounts)
                description_start_ = std::min(description_start_.value_or(w.x0), w.x0);
            parts.desc.push_back(t);
        } else {
            ++parts.outside_description;
            out_.trash.push_back({page.page_number, line_top, w.x0, t, false});
        }
    }
    // A line printing only zeros keeps them as its amount.
    if (!parts.has_amount)
        for (const auto& [w, in_credit] : zeros)
            add_amount_word(parts, *w, in_credit);
    if (detection_) parts.balance = printed_balance(line);
    return parts;
}

// The balance a proven table prints right of its amount columns on a line (a day's last row,
// a running balance), with the "CR"/"DR" after it that gives its sign; empty when none.
std::string Extractor::printed_balance(const std::vector<const PdfWord*>& line) const {
    static const Regex side(R"(^(?:CR|DR|Cr|Dr|cr|dr)$)");
    // A balance without its thousands mark ("3978.53") is still the page's figure to check.
    static const Regex ungrouped(R"(^[+\-]?[€$£¥]?\d+[.,]\d{2}$)");
    const double right = std::max(lanes_.debit->x1, lanes_.credit->x1);
    for (size_t i = 0; i < line.size(); ++i) {
        const PdfWord& w = *line[i];
        const std::string t = text::strip(w.text);
        if (in_lane(w, lanes_.debit) || in_lane(w, lanes_.credit) || w.x1 <= right ||
            !(is_monetary_word(t) || ungrouped.full_match(t)))
            continue;
        if (i + 1 < line.size() && side.full_match(text::strip(line[i + 1]->text)))
            return t + " " + text::strip(line[i + 1]->text);
        return t;
    }
    return {};
}

// The line's date: its date words, else a date its description starts with (taken out of it).
std::string Extractor::line_date(LineParts& parts) const {
    if (!parts.dates.empty()) {
        std::string date_text = text::join(parts.dates, " ");
        if (!date_text.empty()) return date_text;
    }
    // A date the description starts with may be printed in up to five pieces ("12 . 03 . 2024").
    constexpr size_t kMostLeadingDatePieces = 5;
    std::vector<std::string>& desc = parts.desc;
    for (size_t k = std::min(kMostLeadingDatePieces, desc.size()); k >= 1; --k) {
        const std::vector<std::string> head(desc.begin(), desc.begin() + static_cast<long>(k));
        const std::string spaced = text::join(head, " ");
        for (const std::string& candidate : {spaced, text::remove_whitespace(spaced)}) {
            if (nm::try_parse_date(candidate, year_, date_format_)) {
                desc.erase(desc.begin(), desc.begin() + static_cast<long>(k));
                return candidate;
            }
        }
    }
    return {};
}

// A dated line opens a row (and closes the one before).
void Extractor::open_row(const LineParts& parts, const std::string& date_text,
                         const std::string& desc_text, int page_number, double line_top) {
    if (open_) finalize(*open_);
    OpenTxn t;
    std::optional<Date> d;
    std::string shape = date_text;
    for (const std::string& candidate : {date_text, text::remove_whitespace(date_text)}) {
        if ((d = nm::try_parse_date(candidate, year_, date_format_))) {
            shape = candidate;
            break;
        }
    }
    // Two date words (a booking and a value date): the first one dates the row.
    if (!d && parts.dates.size() > 1) {
        shape = parts.dates.front();
        d = nm::try_parse_date(shape, year_, date_format_);
    }
    if (d) {
        const int year = rollover(*d, !nm::is_year_less_date(shape));
        Date rolled{year, d->month, d->day};
        t.date = Date::valid(rolled.year, rolled.month, rolled.day) ? rolled : *d;
    } else {
        t.date = Date{year_, 1, 1};
        t.date_read = false;
    }
    t.raw_date = date_text;
    if (!desc_text.empty()) t.desc.push_back({desc_text, page_number, line_top, false});
    t.amount = parts.amount;
    t.balance = parts.balance;
    t.is_credit = parts.credit;
    t.page = page_number;
    t.y = line_top;
    t.y_amount = parts.has_amount ? parts.y_amount : line_top;
    open_ = std::move(t);
    page_head_ = false;
}

// An undated line runs the open row on: its amount when the row has none yet, its words as
// the description's next part.
void Extractor::run_on(const LineParts& parts, const std::string& desc_text, int page_number,
                       double line_top) {
    bool dropped = false;
    if (parts.has_amount) {
        // The lanes place the figure: what stands right of it is another column, not words
        // after it.
        if (!text::strip(open_->amount).empty() && is_row_of_the_day_above(desc_text, {}) &&
            proven_figure(parts, page_number))
            return open_same_day_row(parts, desc_text, page_number, line_top);
        if (text::strip(open_->amount).empty()) {
            open_->amount = parts.amount;
            open_->balance = parts.balance;
            open_->is_credit = parts.credit;
            open_->y_amount = parts.y_amount;
        } else {
            dropped = true;
        }
    }
    // Above the first dated line of a following page, only a line printed wholly in the
    // description lane runs the last row on; the page's letterhead stands elsewhere. A line
    // without an amount that starts outside that lane is the page's prose ("End of
    // transactions"), no part of a description.
    const bool runs_on = parts.outside_description == 0 || (!page_head_ && parts.has_amount);
    if (desc_text.empty() || !runs_on) return;
    if (looks_like_header_line(desc_text))
        log_line("SKIP_LINE: Filtered header-like text.");
    else
        open_->desc.push_back({desc_text, page_number, line_top, dropped});
}

// The line's amount is a figure the column proof counted (with drawn lanes, a figure with its
// cents): a date's "31," or a reference in the lane is none.
bool Extractor::proven_figure(const LineParts& parts, int page_number) const {
    if (!parts.monetary) return false;
    if (!detection_ || detection_->sign_map.empty()) return true;
    return detection_->sign_map
        .nearest(page_number, round_places(parts.y_amount, kTopKeyPlaces), kSignMapReach)
        .has_value();
}

namespace {

// Figures right of the amounts are no running balance when, of at least this many pairs of
// them, none follows from the rows between them in either order (another currency, a reference
// column). One pair that follows keeps them all: an altered balance breaks only the pairs it
// stands in, and dropping the balances would hide it.
constexpr size_t kLeastPairsToJudge = 2;

struct BalanceChain {
    size_t pairs = 0, forward = 0, backward = 0;
};

// How many pairs of neighbouring printed balances follow from the rows between them, oldest
// first (the lower from the upper) and newest first (the upper from the lower).
BalanceChain balance_chain(const std::vector<EngineRow>& rows,
                           const std::vector<std::optional<Decimal>>& printed) {
    BalanceChain c;
    std::optional<size_t> upper;
    for (size_t j = 0; j < rows.size(); ++j) {
        if (!printed[j]) continue;
        if (upper) {
            Decimal down = zero_cents(), up = zero_cents();
            for (size_t k = *upper + 1; k <= j; ++k)
                down += rows[k].amount;
            for (size_t k = *upper; k < j; ++k)
                up += rows[k].amount;
            ++c.pairs;
            if ((*printed[j] - *printed[*upper] - down).abs() <= kCent) ++c.forward;
            if ((*printed[*upper] - *printed[j] - up).abs() <= kCent) ++c.backward;
        }
        upper = j;
    }
    return c;
}

// Newest first, a row without a printed balance takes the one below it plus the row's own
// amount, so a break shows at the printed balance that breaks; under the lowest printed balance
// the rows follow from the row above. (Oldest first, the normaliser fills them from the row
// above.)
void fill_newest_first(std::vector<EngineRow>& rows,
                       const std::vector<std::optional<Decimal>>& printed) {
    size_t lowest = 0;
    for (size_t k = 0; k < rows.size(); ++k)
        if (printed[k]) lowest = k;
    std::vector<std::optional<Decimal>> bal = printed;
    for (size_t k = lowest + 1; k < rows.size(); ++k)
        bal[k] = *bal[k - 1] - rows[k - 1].amount;
    for (size_t k = lowest; k-- > 0;)
        if (!bal[k]) bal[k] = *bal[k + 1] + rows[k].amount;
    for (size_t k = 0; k < rows.size(); ++k)
        if (!printed[k]) rows[k].balance = bal[k]->to_string();
}

}  // namespace

// The printed running balances stay on their rows as evidence for the verification, unless none
// of them runs with the rows (a column of other figures): then none is kept and the balances are
// synthesised as for a table without them.
void Extractor::keep_printed_balances() {
    std::vector<EngineRow>& rows = out_.rows;
    std::vector<std::optional<Decimal>> printed;
    for (EngineRow& r : rows) {
        printed.push_back(r.balance.empty() ? std::nullopt : nm::try_parse_amount(r.balance));
        if (!printed.back()) r.balance.clear();
    }
    const BalanceChain c = balance_chain(rows, printed);
    const size_t chained = std::max(c.forward, c.backward);
    if (chained == 0 && c.pairs >= kLeastPairsToJudge) {
        for (EngineRow& r : rows)
            r.balance.clear();
        if (c.pairs > 0)
            log_line("BALANCES: printed balances do not run with the rows; none kept.");
        return;
    }
    log_line(fmt::format("BALANCES: {} of {} pairs of printed balances run with the rows.", chained,
                         c.pairs));
    if (c.backward > c.forward) fill_newest_first(rows, printed);
}

// A row printed without its date under the day's first row takes that row's date.
void Extractor::open_same_day_row(const LineParts& parts, const std::string& desc_text,
                                  int page_number, double line_top) {
    OpenTxn t;
    t.date = open_->date;
    t.date_read = open_->date_read;
    t.raw_date = open_->raw_date;
    t.same_day = true;
    finalize(*open_);
    t.desc.push_back({desc_text, page_number, line_top, false});
    t.amount = parts.amount;
    t.balance = parts.balance;
    t.is_credit = parts.credit;
    t.page = page_number;
    t.y = line_top;
    t.y_amount = parts.y_amount;
    open_ = std::move(t);
    page_head_ = false;
}

// One undated row among rows that all print their dates is no day's next row: the page does
// not say its date, and the backfill gives it one it marks as filled in.
void Extractor::settle_same_day_rows() {
    if (same_day_rows_.empty() || same_day_rows_.size() >= kLeastRowsOfTheDayAbove) return;
    for (auto it = same_day_rows_.rbegin(); it != same_day_rows_.rend(); ++it) {
        out_.rows.erase(out_.rows.begin() + static_cast<long>(*it));
        row_parts_.erase(row_parts_.begin() + static_cast<long>(*it));
    }
    for (size_t i = 0; i < out_.rows.size(); ++i)
        out_.rows[i].row_number = static_cast<int>(i) + 1;
    same_day_rows_.clear();
}

void Extractor::read_line(const PdfPageLayout& page, std::vector<const PdfWord*>& line) {
    std::stable_sort(line.begin(), line.end(),
                     [](const PdfWord* a, const PdfWord* b) { return a->x0 < b->x0; });
    const double line_top = line.front()->top;
    LineParts parts = line_parts(page, line, line_top);
    const std::string date_text = line_date(parts);
    const std::string desc_text = text::strip(text::join(parts.desc, " "));
    if (!date_text.empty())
        return open_row(parts, date_text, desc_text, page.page_number, line_top);
    if (open_) return run_on(parts, desc_text, page.page_number, line_top);
    if (parts.has_amount)
        out_.trash.push_back({page.page_number, line_top, std::nullopt, parts.amount, true});
}

void Extractor::row_loop() {
    const std::set<const PdfWord*> no_row = words_of_no_row(pages_);
    for (const PdfPageLayout& page : pages_) {
        if (page.words.empty()) continue;
        page_head_ = open_.has_value();
        std::vector<const PdfWord*> words;
        for (const PdfWord& w : page.words)
            words.push_back(&w);
        std::stable_sort(words.begin(), words.end(),
                         [](const PdfWord* a, const PdfWord* b) { return a->top < b->top; });
        std::vector<std::vector<const PdfWord*>> lines;
        for (const PdfWord* w : words) {
            if (lines.empty() || w->top - lines.back().front()->top >= kLineStep)
                lines.emplace_back();
            lines.back().push_back(w);
        }
        for (auto& line : lines) {
            // Another table after the statement's own has ended holds none of its rows.
            if (after_table_end(page.page_number, line.front()->top)) break;
            // What is printed under the totals footer of the last page (a closing line, a
            // dated summary) is no transaction. A body end guessed from the last date word is
            // no footer: a sort code shaped like a date would cut off the page's rows.
            if (detection_ && detection_->footer_end && page.page_number == detection_->last_page &&
                line.front()->top > *detection_->footer_end)
                continue;
            // A totals line, a daily balance: its figures are no row's amount.
            if (std::any_of(line.begin(), line.end(),
                            [&](const PdfWord* w) { return no_row.count(w) > 0; }))
                continue;
            for (const PdfWord* w : take_overprinted(line))
                out_.trash.push_back(
                    {page.page_number, w->top, w->x0, text::strip(w->text), false});
            read_line(page, line);
        }
    }
    if (open_) finalize(*open_);
    open_.reset();
    settle_same_day_rows();
    log_line(fmt::format("PARSED: {} transaction(s) read by the row loop.", out_.rows.size()));
}

// The amounts the column proof placed that no read row holds: a proven amount is matched with
// the nearest unmatched row of its page with the same cents.
std::vector<ProvenAmount> Extractor::unread_proven_amounts(size_t& proven_count) const {
    std::vector<ProvenAmount> proven;
    for (const AmountItem& i : detection_->debit_amounts)
        proven.push_back({&i, false});
    for (const AmountItem& i : detection_->credit_amounts)
        proven.push_back({&i, true});
    proven_count = proven.size();
    auto cents = [](const Decimal& v) {
        return (v.abs() * Decimal(100)).quantize(0, Rounding::HalfEven).to_string();
    };
    std::vector<bool> matched(out_.rows.size(), false);
    // Each row's cents once, and the rows of each page in their order, so a proven amount is
    // compared with its own page's rows only.
    std::vector<std::string> row_cents;
    row_cents.reserve(out_.rows.size());
    std::map<int, std::vector<size_t>> rows_of_page;
    for (size_t r = 0; r < out_.rows.size(); ++r) {
        row_cents.push_back(cents(out_.rows[r].amount));
        rows_of_page[out_.rows[r].page_number].push_back(r);
    }
    std::vector<ProvenAmount> missing;
    for (const ProvenAmount& p : proven) {
        const std::string key = cents(p.item->value);
        const double y = round_places(p.item->y, kTopKeyPlaces);
        std::optional<size_t> best;
        const auto on_page = rows_of_page.find(p.item->page);
        const std::vector<size_t> none;
        for (const size_t r : on_page != rows_of_page.end() ? on_page->second : none) {
            const EngineRow& row = out_.rows[r];
            if (matched[r] || row_cents[r] != key) continue;
            const double gap = std::abs(row.y - y);
            if (gap > kProvenRowReach) continue;
            if (!best || gap <= std::abs(out_.rows[*best].y - y)) best = r;
        }
        if (best)
            matched[*best] = true;
        else
            missing.push_back(p);
    }
    return missing;
}

// The date printed left of the amount's line (or just above it), and the words of the dates on
// its line, which are no part of the description.
std::optional<Date> Extractor::scavenged_date(const PdfPageLayout& page, double y, double edge,
                                              std::set<const PdfWord*>& date_words_here) {
    std::vector<const DateSpan*> cands;
    const std::vector<DateSpan>& spans = page_spans(page);
    for (const DateSpan& span : spans)
        if (span.x0 < edge - kEdgeMargin && span.top >= y - kDateAboveReach &&
            span.top <= y + kDateLineReach)
            cands.push_back(&span);
    for (const DateSpan& span : spans)
        if (std::abs(span.top - y) <= kDateLineReach)
            date_words_here.insert(span.words.begin(), span.words.end());
    if (cands.empty()) return std::nullopt;
    const DateSpan* chosen =
        *std::min_element(cands.begin(), cands.end(), [&](const DateSpan* a, const DateSpan* b) {
            const double da = std::abs(a->top - y), db = std::abs(b->top - y);
            if (da != db) return da < db;
            return a->x0 < b->x0;
        });
    std::vector<const DateSpan*> near;
    for (const DateSpan* c : cands)
        if (std::abs(c->top - chosen->top) <= kDatePartsReach) near.push_back(c);
    std::stable_sort(near.begin(), near.end(),
                     [](const DateSpan* a, const DateSpan* b) { return a->x0 < b->x0; });
    std::vector<std::string> texts;
    for (const DateSpan* c : near)
        texts.push_back(c->text);
    const std::string spaced = text::join(texts, " ");
    std::optional<Date> scavenged;
    for (const std::string& c : {spaced, text::remove_whitespace(spaced), chosen->text})
        if ((scavenged = nm::try_parse_date(c, year_, date_format_))) break;
    return scavenged;
}

// The recovered row's date: the one printed beside it (in the year of the nearest read row
// when their months agree), else the nearest read row's, else the first of the year.
Date Extractor::recovered_date(const std::optional<Date>& scavenged, int page_no, double y) const {
    // The read row nearest to the amount: nearest page first, then nearest y.
    const EngineRow* nearest = nullptr;
    for (const EngineRow& r : out_.rows) {
        if (!nearest) {
            nearest = &r;
            continue;
        }
        const int dp = std::abs(r.page_number - page_no),
                  bp = std::abs(nearest->page_number - page_no);
        if (dp < bp || (dp == bp && std::abs(r.y - y) < std::abs(nearest->y - y))) nearest = &r;
    }
    Date date{year_, 1, 1};
    std::optional<Date> nearest_date = nearest ? Date::parse(nearest->date) : std::nullopt;
    if (scavenged) {
        date = *scavenged;
        if (nearest_date && nearest_date->month == date.month && nearest_date->year != date.year &&
            Date::valid(nearest_date->year, date.month, date.day))
            date.year = nearest_date->year;
    } else if (nearest_date) {
        date = *nearest_date;
    }
    return date;
}

// The words of the amount's line in the description lane, dates left out.
std::string Extractor::recovered_description(const PdfPageLayout& page, double y, double edge,
                                             const std::set<const PdfWord*>& date_words) const {
    const double left = lanes_.description ? lanes_.description->x0 : 0.0;
    const double right = lanes_.description ? lanes_.description->x1 : edge - kEdgeMargin;
    std::vector<const PdfWord*> words;
    for (const PdfWord& w : page.words)
        if (std::abs(w.top - y) <= 0.006 && w.x0 >= left - kLaneTolerance &&
            w.x1 <= right + kLaneTolerance && !is_date_word(w.text, true) && !date_words.count(&w))
            words.push_back(&w);
    std::stable_sort(words.begin(), words.end(),
                     [](const PdfWord* a, const PdfWord* b) { return a->x0 < b->x0; });
    std::vector<std::string> texts;
    for (const PdfWord* w : words)
        texts.push_back(text::strip(w->text));
    std::string description = text::strip(text::join(texts, " "));
    if (looks_like_header_line(description)) description.clear();
    return description;
}

EngineRow Extractor::recovered_row(const ProvenAmount& p, double edge) {
    const int page_no = p.item->page;
    const double y = p.item->y;
    const PdfPageLayout* page = nullptr;
    for (const PdfPageLayout& pg : pages_)
        if (pg.page_number == page_no) page = &pg;
    std::optional<Date> scavenged;
    std::set<const PdfWord*> date_words_here;
    if (page) scavenged = scavenged_date(*page, y, edge, date_words_here);
    EngineRow row;
    row.id = new_row_id();
    row.date = recovered_date(scavenged, page_no, y).to_string();
    if (page) row.description = recovered_description(*page, y, edge, date_words_here);
    row.amount = p.credit ? p.item->value : -p.item->value;
    row.currency_symbol = out_.meta.currency_symbol;
    row.page_number = page_no;
    row.y = y;
    row.is_ai_recovered = true;
    row.date_read = scavenged.has_value();

    // The recovered line's words were taken as a continuation of the row above, whose amount
    // kept the line from being read as its own; they belong to this row.
    for (auto& parts : row_parts_)
        std::erase_if(parts, [&](const Part& part) {
            return part.beside_dropped_amount && part.page == page_no &&
                   std::abs(part.y - y) < kRecoveredLineReach;
        });
    return row;
}

// The read rows' final descriptions, the recovered rows among them in page order, numbered.
void Extractor::merge_recovered(std::vector<EngineRow> recovered) {
    for (size_t r = 0; r < out_.rows.size(); ++r) {
        std::vector<std::string> texts;
        for (const Part& p : row_parts_[r])
            texts.push_back(p.text);
        out_.rows[r].description = text::strip(text::join(texts, " "));
    }
    for (EngineRow& r : recovered)
        out_.rows.push_back(std::move(r));
    std::stable_sort(out_.rows.begin(), out_.rows.end(),
                     [](const EngineRow& a, const EngineRow& b) {
                         return std::tie(a.page_number, a.y) < std::tie(b.page_number, b.y);
                     });
    for (size_t i = 0; i < out_.rows.size(); ++i)
        out_.rows[i].row_number = static_cast<int>(i) + 1;
}

void Extractor::backfill() {
    if (!detection_) return;
    try {
        size_t proven = 0;
        const std::vector<ProvenAmount> missing = unread_proven_amounts(proven);
        if (missing.empty()) {
            log_line(
                fmt::format("BACKFILL: all {} proven amounts already captured — no-op.", proven));
            return;
        }
        log_line(
            fmt::format("BACKFILL: {} of {} math-proven amounts were dropped by the "
                        "date-driven loop. Recovering...",
                        missing.size(), proven));
        const double edge =
            lanes_.amount_strict_left
                ? *lanes_.amount_strict_left
                : (lanes_.debit || lanes_.credit ? lanes_.amount_edge() : kUnplacedAmountEdge);
        std::vector<EngineRow> recovered;
        for (const ProvenAmount& p : missing)
            recovered.push_back(recovered_row(p, edge));
        merge_recovered(std::move(recovered));
        log_line(fmt::format("BACKFILL: recovered {} transaction(s); total now {}.", missing.size(),
                             out_.rows.size()));
    } catch (const std::exception& e) {
        log_line(std::string("BACKFILL: aborted (") + e.what() + "); keeping loop rows only.");
    }
}

// Where the statement prints its currency sign beside the figures, from all its words.
std::string Extractor::currency_position() const {
    std::vector<std::string> words;
    for (const PdfPageLayout& p : pages_)
        for (const PdfWord& w : p.words)
            words.push_back(w.text);
    return nm::currency_position_in(text::join(words, " "));
}

void Extractor::reconcile() {
    const EngineMeta& meta = out_.meta;
    if (out_.user_mapped) {
        if (!balances_read()) {
            log_line(fmt::format("RECONCILIATION: User-Mapped Mode. {} row(s), balances not read.",
                                 out_.rows.size()));
            return;
        }
        Decimal sum = zero_cents();
        for (const EngineRow& r : out_.rows)
            sum += r.amount;
        const Decimal discrepancy = sum - (*meta.closing_balance - *meta.opening_balance);
        out_.meta.reconciliation_discrepancy = discrepancy;
        log_line(fmt::format("RECONCILIATION: User-Mapped Mode. {} row(s), {}.", out_.rows.size(),
                             discrepancy.is_zero() ? "balanced" : "not balanced"));
        return;
    }
    if (out_.rows.empty()) return;
    std::vector<std::optional<Decimal>> values;
    for (const EngineRow& r : out_.rows)
        values.push_back(r.amount);
    SignOptions options;
    options.edition = SignEdition::kColumnFirst;
    options.sign_map_nonempty = detection_ && !detection_->sign_map.empty();
    std::vector<std::optional<Decimal>> rewritten;
    out_.signs = reconcile_amounts(values, meta.opening_balance.value_or(zero_cents()),
                                   meta.closing_balance.value_or(zero_cents()), balances_read(),
                                   options, rewritten);
    for (size_t i = 0; i < out_.rows.size(); ++i)
        if (rewritten[i]) out_.rows[i].amount = *rewritten[i];
}

// An unread word shorter than this (a stray mark, a lone digit) tells the model nothing.
constexpr size_t kShortestTrashText = 2;

// The unread words of the page, line by line with their page and height, letterhead left out:
// what the model may recover rows from.
std::string Extractor::trash_text_block() const {
    std::vector<TrashItem> trash = out_.trash;
    std::stable_sort(trash.begin(), trash.end(), [](const TrashItem& a, const TrashItem& b) {
        const double ya = round_places(a.y0, kReadingOrderPlaces),
                     yb = round_places(b.y0, kReadingOrderPlaces);
        return std::make_tuple(a.page, ya, a.x0.value_or(0.0)) <
               std::make_tuple(b.page, yb, b.x0.value_or(0.0));
    });
    // Letterhead that is never a transaction. The BIC shape is matched as a whole upper-case
    // word, so ordinary long words (most merchant names) stay.
    static const Regex iban(R"(NL\d{2}[A-Z]{4}\d{10})", Regex::kIgnoreCase);
    static const Regex bic(R"(\b[A-Z]{6}[A-Z0-9]{2,5}\b)");
    static const Regex letterhead(
        R"(Ondernemer in Privé|PERSONAL ACCOUNT|Account number|Account \(in EUR\)|Postbus 1800|1000 BV Amsterdam|\+31 20 000 0000|www\.demobank\.example)",
        Regex::kIgnoreCase);
    std::vector<std::string> lines;
    int cur_page = -1;
    double cur_y = -1;
    std::vector<std::string> cur;
    auto flush = [&] {
        if (!cur.empty())
            lines.push_back(
                fmt::format("[Page {} Y={:.3f}] {}", cur_page, cur_y, text::join(cur, " ")));
        cur.clear();
    };
    for (const TrashItem& item : trash) {
        const std::string t = text::strip(item.text);
        if (text::code_point_count(t) < kShortestTrashText) continue;
        if (iban.contains(t) || bic.contains(t) || letterhead.contains(t)) continue;
        if (item.page != cur_page || std::abs(item.y0 - cur_y) > kSameRowTolerance) {
            flush();
            cur_page = item.page;
            cur_y = item.y0;
        }
        cur.push_back(t);
    }
    flush();
    return text::join(lines, "\n");
}

// Every amount and date the pages print.
PrintedValues Extractor::printed_values() {
    PrintedValues printed;
    for (const PdfPageLayout& p : pages_) {
        for (const PdfWord& w : p.words) {
            const std::string t = text::strip(w.text);
            if (is_monetary_word(t)) printed.amounts.push_back(read_column_amount(t).abs());
        }
        for (const DateSpan& span : page_spans(p))
            if (auto d = nm::try_parse_date(span.text, year_, date_format_))
                printed.dates.push_back(*d);
    }
    return printed;
}

// The date of a row the model proposes. One it gives is read by the date reader and must be
// printed on the page. A row it leaves undated (no date, or a blank one as its prompt asks)
// takes the date of the last row read on its page (else of the rows read), marked as filled
// in. None when neither holds.
std::optional<ProposedDate> Extractor::proposed_date(const std::optional<std::string>& text,
                                                     int page, const PrintedValues& printed) const {
    if (text && !text::strip(*text).empty()) {
        const std::optional<Date> date = nm::try_parse_date(*text, year_, date_format_);
        if (!date ||
            std::find(printed.dates.begin(), printed.dates.end(), *date) == printed.dates.end()) {
            log_line("AI REPAIR: Rejected a proposed row: its date is not in the page text.");
            return std::nullopt;
        }
        return ProposedDate{*date, true};
    }
    const EngineRow* last = nullptr;
    for (const EngineRow& row : out_.rows)
        if (!row.is_ai_recovered && (row.page_number == page || !last)) last = &row;
    const std::optional<Date> date = last ? Date::parse(last->date) : std::nullopt;
    if (!date) return std::nullopt;
    return ProposedDate{*date, false};
}

// A row the model proposes, when its amount, and its date when it gives one, stand in the page
// text: the model may read the page, never add to it.
std::optional<EngineRow> Extractor::proposed_row(const Json& r,
                                                 const PrintedValues& printed) const {
    auto text_of = [](const Json& j, const char* key) -> std::optional<std::string> {
        if (!j.is_object() || !j.contains(key) || j[key].is_null()) return std::nullopt;
        if (j[key].is_string()) return j[key].get<std::string>();
        if (j[key].is_number()) return j[key].dump();
        return std::nullopt;
    };
    const auto amount_text = text_of(r, "amount");
    std::optional<Decimal> amount;
    if (amount_text) {
        try {
            amount = nm::parse_amount(*amount_text);
        } catch (const std::exception&) {
        }
    }
    const bool amount_printed = amount && !amount->is_zero() &&
                                std::any_of(printed.amounts.begin(), printed.amounts.end(),
                                            [&](const Decimal& a) { return a == amount->abs(); });
    if (!amount_printed) {
        log_line("AI REPAIR: Rejected a proposed row: its amount is not in the page text.");
        return std::nullopt;
    }
    int page = 1;
    if (r.contains("page") && r["page"].is_number_integer()) page = r["page"].get<int>();
    const std::optional<ProposedDate> date = proposed_date(text_of(r, "date"), page, printed);
    if (!date) return std::nullopt;
    EngineRow row;
    row.id = new_row_id();
    row.date = date->date.to_string();
    row.description = "[AI RECOVERED] " + text_of(r, "description").value_or("");
    row.amount = *amount;
    row.currency_symbol = out_.meta.currency_symbol;
    row.page_number = page;
    row.is_ai_recovered = true;
    row.date_read = date->read;
    row.audit_note = date->read ? "Recovered by the local model from page text no column took; "
                                  "its amount and date are printed on the statement."
                                : "Recovered by the local model from page text no column took; "
                                  "its amount is printed on the statement, its date is that of "
                                  "the row read before it.";
    return row;
}

void Extractor::repair() {
    if (!balances_read()) return;  // no balances, no gap to close
    const EngineMeta& meta = out_.meta;
    Decimal sum = zero_cents();
    for (const EngineRow& r : out_.rows)
        sum += r.amount;
    const Decimal discrepancy = (*meta.closing_balance - *meta.opening_balance) - sum;
    if (discrepancy.abs() <= kCent || out_.trash.empty()) return;
    log_line("AGNOSTIC REPAIR: Found a discrepancy. Invoking Local AI Forensic Engine...");

    const std::string text_block = trash_text_block();
    if (text_block.empty()) {
        log_line(
            "AGNOSTIC REPAIR: Discrepancy exists but trash is empty. No AI recovery possible.");
        return;
    }
    const std::vector<Json> proposed =
        model_.repair_transactions_forensically(text_block, discrepancy.to_double());
    const PrintedValues printed = printed_values();
    size_t accepted = 0;
    for (const Json& r : proposed) {
        std::optional<EngineRow> row = proposed_row(r, printed);
        if (!row) continue;
        out_.rows.push_back(std::move(*row));
        ++accepted;
    }
    if (accepted == 0) return;
    log_line(fmt::format("AI SUCCESS: Recovered {} transactions from trash buffer.", accepted));
    std::stable_sort(out_.rows.begin(), out_.rows.end(),
                     [](const EngineRow& a, const EngineRow& b) { return a.date < b.date; });
    for (size_t i = 0; i < out_.rows.size(); ++i)
        out_.rows[i].row_number = static_cast<int>(i) + 1;
}

EngineResult Extractor::run() {
    context();
    lanes();
    row_loop();
    backfill();
    out_.meta.currency_position = currency_position();
    reconcile();
    repair();
    keep_printed_balances();
    return std::move(out_);
}

}  // namespace

namespace {

// The most frequent year of the text's full numeric dates (the first met on a tie).
std::optional<int> full_date_year(std::string_view text) {
    static const Regex full_date(R"(\b\d{1,2}[-/\.]\d{1,2}[-/\.](20[0-2]\d)\b)");
    std::vector<std::pair<int, int>> counts;  // (year, count) in first-met order
    for (const auto& m : full_date.find_all(text)) {
        const int y = std::stoi(m.str(1));
        auto it =
            std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == y; });
        if (it == counts.end())
            counts.emplace_back(y, 1);
        else
            ++it->second;
    }
    if (counts.empty()) return std::nullopt;
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second) best = it;
    return best->first;
}

}  // namespace

int detect_statement_year(std::string_view header_text, llm::ModelTasks& model,
                          std::string_view page_text) {
    static const Regex any_year(R"(\b(20[0-2]\d|19\d{2})\b)");
    // Only a full date's two-digit year ("15/01/24") is a year: the second number of a
    // year-less day and month ("1/80", "Ref-24") is none.
    static const Regex short_year(R"(\b\d{1,2}[/.-]\d{1,2}[/.-](\d{2})\b)");
    // The header's full dates, else the pages' own (a fee period, a statement date below the
    // figures): a bare year of a note ("interest paid in 2021") is the last resort.
    std::optional<int> year = full_date_year(header_text);
    if (!year) year = full_date_year(page_text);
    if (year) {
        log_line(fmt::format("AI YEAR DETECTION: Anchored to Document Date year {}", *year));
        return *year;
    }
    if (auto y = model.extract_starting_year(std::string(header_text))) return *y;
    if (auto m = any_year.search(header_text)) return std::stoi(m->str(1));
    if (auto m = short_year.search(header_text)) return normaliser::full_year(std::stoi(m->str(1)));
    // No year printed: the current year stands in, and the assembly lists it as not read.
    return current_year();
}

EngineResult parse_user_defined(const InteractiveMappingRequest& request, llm::ModelTasks& model,
                                std::string_view password) {
    EngineInput input;
    input.pages = extract_pdf_layout(request.file_path, false, password);
    if (!input.pages.empty()) input.grid = synthesize_forensic_grid(request.file_path, password);
    input.date_words = pdf_date_words(request.file_path, std::string(password));
    return parse_user_defined(request, std::move(input), model);
}

EngineResult parse_user_defined(const InteractiveMappingRequest& request, EngineInput input,
                                llm::ModelTasks& model) {
    return Extractor(request, std::move(input), model).run();
}

std::vector<RawRow> to_raw_rows(const std::vector<EngineRow>& rows) {
    std::vector<RawRow> out;
    for (const EngineRow& r : rows) {
        RawRow raw;
        raw.id = r.id;
        raw.date = r.date;
        raw.description = r.description;
        raw.amount = r.amount.to_string();
        if (!r.balance.empty()) raw.balance = r.balance;
        raw.page_number = r.page_number;
        raw.row_number = r.row_number;
        if (!r.currency_symbol.empty()) raw.currency_symbol = r.currency_symbol;
        raw.audit_note = r.audit_note;
        raw.date_read = r.date_read;
        // A row's side comes from the column its amount stands in (or the user's lanes); a
        // row the model recovered has the model's sign.
        raw.sign_printed = !r.audit_note.has_value();
        out.push_back(std::move(raw));
    }
    return out;
}

StatementMeta to_statement_meta(const EngineMeta& m) {
    StatementMeta s;
    s.bank_name = m.bank_name;
    if (!m.account_holder.empty()) s.account_holder = m.account_holder;
    if (!m.account_number.empty()) s.account_number = m.account_number;
    s.opening_balance = m.opening_balance;
    s.closing_balance = m.closing_balance;
    s.total_debits = m.total_debits;
    s.total_credits = m.total_credits;
    if (!m.currency_symbol.empty()) s.currency_symbol = m.currency_symbol;
    s.currency_position = m.currency_position;
    return s;
}

ColumnEngine column_first_engine(llm::ModelTasks& model) {
    return [&model](const InteractiveMappingRequest& request) {
        EngineResult r = parse_user_defined(request, model);
        return ColumnEngineResult{to_raw_rows(r.rows), to_statement_meta(r.meta), r.confidence,
                                  r.columns_proven};
    };
}

}  // namespace kestrova::ingestion
