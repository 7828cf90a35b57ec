/*
 * Builds bank statement fixtures as positioned words together with the answers a reader of them
 * should find. A preset's JSON names a layout, and expand_engine_layout passes it to the matching
 * builder. The builder prints letterhead, summary and table rows onto a Sheet, adds the rows it
 * prints to a Truth, and finally joins the two in one JSON object. Amounts are signed integer
 * cents throughout, negative for a debit, and become text only when printed or exported. Because
 * words and truth are filled side by side, a change to what is printed must be matched in what is
 * recorded.
 */
#include "engine_layouts.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

namespace fixtures {
namespace {

// Type size and row distance in points. The size is used both for measuring and in the emitted
// words, which keeps right-aligned text on its edge.
constexpr double kSize = 9;
constexpr double kPitch = 16;

// Writes the form used in the truth: a dot, no grouping, a leading minus. The sign is written
// apart from the digits because -50 / 100 is 0 and would lose it; -50 gives "-0.50" and -4595
// gives "-45.95".
std::string plain(int64_t cents) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "",
                  static_cast<long long>(std::llabs(cents) / 100),
                  static_cast<long long>(std::llabs(cents) % 100));
    return buf;
}

// "1.234,56" (European) or "1,234.56" (English); a sign only when asked for.
std::string money(int64_t cents, bool english, bool signed_text = false) {
    const std::string units = std::to_string(std::llabs(cents) / 100);
    std::string grouped;
    for (size_t i = 0; i < units.size(); ++i) {
        // A separator goes before a digit when the digits left, this one included, are a multiple
        // of three. For "1100" that holds at i = 1, giving "1.100"; for "500" it holds only at i =
        // 0, which is excluded so that no number starts with a separator.
        if (i != 0 && (units.size() - i) % 3 == 0) grouped.push_back(english ? ',' : '.');
        grouped.push_back(units[i]);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "%c%02lld", english ? '.' : ',',
                  static_cast<long long>(std::llabs(cents) % 100));
    // Without signed_text the sign is dropped, so the caller has to show the direction by column
    // or heading.
    return (signed_text && cents < 0 ? "-" : "") + grouped + tail;
}

// The tables below fill the first four fields by position, so these must keep their order; the
// flags after them default to false.
struct Row {
    std::string printed_date;  // as printed ("" for none)
    std::string iso;           // the true date
    std::string description;
    int64_t cents = 0;  // signed
    // Split printing: the amount as two words ("1,100" "00"), or the date wrapped above.
    bool split_amount = false;
    // The date is cut before its last character: "20-01-202" stands 8 pt above the row's baseline
    // and "4" on it.
    bool wrapped_date = false;
    bool continuation = false;  // printed 12 pt under the previous row, without a date
};

// Collects words in the order they are printed, each with its page and baseline. It keeps
// references to the metrics and the layout description, so both must outlive it. Baselines grow
// down the page.
class Sheet {
  public:
    Sheet(const Metrics& m, const Json& d) : m_(m), d_(d) {}

    void text(double x, double baseline, const std::string& s, bool bold = false) {
        words_.push_back(Json{{"text", s},
                              {"x", x},
                              {"baseline", baseline},
                              {"page", page_},
                              {"size", kSize},
                              {"bold", bold}});
    }
    // `r` is the right edge; the start is found by subtracting the measured width. The same `bold`
    // must reach both steps, since the two fonts are measured separately.
    void right(double r, double baseline, const std::string& s, bool bold = false) {
        text(r - width(s, bold), baseline, s, bold);
    }
    double width(const std::string& s, bool bold = false) const {
        return m_.width(bold ? Font::kBold : Font::kRegular, s, kSize);
    }
    // Affects only the words added afterwards, so it must be called before the first word of the
    // new page.
    void next_page() { ++page_; }
    int page() const { return page_; }

    // Keeps the preset's name but sets the style to "words": the result is a plain list of placed
    // words that no longer depends on a layout.
    Json finish(Json truth) const {
        Json out = Json::object();
        out["name"] = d_.at("name");
        out["style"] = "words";
        out["page"] = Json{{"size", "A4"}};
        out["words"] = words_;
        out["truth"] = std::move(truth);
        return out;
    }

  private:
    const Metrics& m_;
    const Json& d_;
    Json words_ = Json::array();
    int page_ = 1;
};

// A4 in points, matching the page size that Sheet::finish writes; box() divides by these.
constexpr double kWidth = 595.28;
constexpr double kHeight = 841.89;

// Takes points and returns fractions of the page, rounded to five decimals: x = 45 becomes
// 0.07559, and a bottom edge at kHeight becomes 1.
Json box(int page, double x0, double y0, double x1, double y1) {
    auto r5 = [](double v) { return std::round(v * 100000) / 100000; };
    return Json{{"page", page},
                {"x0", r5(x0 / kWidth)},
                {"y0", r5(y0 / kHeight)},
                {"x1", r5(x1 / kWidth)},
                {"y1", r5(y1 / kHeight)}};
}

// An empty value means that the figure is not expected, and it is exported as null, which keeps it
// apart from a real zero. Order matters when filling this by position: credits come before debits
// here, while header_json takes debits first.
struct Figures {
    std::optional<int64_t> opening, closing, credits, debits;
};

Json figures_json(const Figures& f) {
    auto v = [](const std::optional<int64_t>& c) { return c ? Json(plain(*c)) : Json(); };
    return Json{{"opening_balance", v(f.opening)},
                {"closing_balance", v(f.closing)},
                {"total_credits", v(f.credits)},
                {"total_debits", v(f.debits)}};
}

// The expected result for one sheet. `rows` and `pages` run in parallel, so a builder must append
// to both for each row it prints, and `opening` must be set before json() is called.
struct Truth {
    Json header;
    Figures summary;  // what the header-figure finder reads
    std::vector<Row> rows;
    std::vector<int> pages;  // page of each row
    int64_t opening = 0;
    // Remains an empty object for the layouts that state no column boxes.
    Json columns = Json::object();

    Json json() const {
        Json t = Json::object();
        t["header"] = header;
        t["summary_figures"] = figures_json(summary);
        Json txns = Json::array();
        // Balances are not stored but summed in the order of the rows. With an opening of 100000
        // and the first two base rows, +110000 and -50000, the balances read "2100.00" and
        // "1600.00". If a row was left out of `rows`, the last balance differs from the closing
        // figure by that row's amount.
        int64_t running = opening;
        for (size_t i = 0; i < rows.size(); ++i) {
            running += rows[i].cents;
            txns.push_back(Json{{"date", rows[i].iso},
                                {"description", rows[i].description},
                                {"amount", plain(rows[i].cents)},
                                {"balance", plain(running)},
                                {"page", pages[i]}});
        }
        t["transactions"] = txns;
        t["columns"] = columns;
        return t;
    }
};

// What the header is expected to say. The opening balance is required, and the other three figures
// become null when absent. Debits come before credits, and both have the same type, so swapped
// arguments would still compile.
Json header_json(int64_t opening, std::optional<int64_t> closing, std::optional<int64_t> debits,
                 std::optional<int64_t> credits, const std::string& start, const std::string& end) {
    auto v = [](const std::optional<int64_t>& c) { return c ? Json(plain(*c)) : Json(); };
    return Json{{"bank_name", "Demo Bank N.V."},
                {"account_holder", "D. Zazad"},
                {"account_number", "NL91ABNA0417164300"},
                {"currency", "EUR"},
                {"period_start", start},
                {"period_end", end},
                {"opening_balance", plain(opening)},
                {"closing_balance", v(closing)},
                {"printed_total_debits", v(debits)},
                {"printed_total_credits", v(credits)}};
}

// Occupies baselines 60 to 110, above the summary, which starts at 140. The caller words the
// period line, as its language differs by layout.
void letterhead(Sheet& s, const std::string& period) {
    s.text(50, 60, "Demo Bank N.V.");
    s.text(50, 80, "Account holder: D. Zazad");
    s.text(50, 95, "IBAN: NL91 ABNA 0417 1643 00");
    s.text(50, 110, period);
}

// Lines are 15 pt apart from 140, so four of them end at 185, clear of the table heading at 230.
void summary(Sheet& s, const std::vector<std::pair<std::string, std::string>>& lines) {
    double y = 140;
    for (const auto& [label, value] : lines) {
        s.text(50, y, label);
        s.right(250, y, value);
        y += 15;
    }
}

// Amount words right-aligned at `r`; a split amount prints its cents 3 pt after the rest.
void amount(Sheet& s, double r, double y, int64_t cents, bool english, bool split,
            bool signed_text = false) {
    const std::string whole = money(cents, english, signed_text);
    if (!split) {
        s.right(r, y, whole);
        return;
    }
    // Cuts off the separator and the cents, then takes the cents alone: "1,100.00" gives "1,100"
    // and "00". The separator itself is not printed, so a reader has to rejoin the words by their
    // position.
    const std::string head = whole.substr(0, whole.size() - 3);
    const std::string tail = whole.substr(whole.size() - 2);
    // The cents are placed first, against the column's edge, because the head's right edge is
    // derived from their width.
    s.right(r, y, tail);
    s.right(r - s.width(tail) - 3, y, head);
}

// Shared by four layouts. Credits come to 125000 and debits to 73045, so an opening of 100000
// closes at 151955. Some code depends on positions and descriptions here: two_columns inserts at
// index 4, splits row 0 and looks for "Energy bill", and a preset leaves out "Coffee bar".
const std::vector<Row> kBase = {
    {"02-01-2024", "2024-01-02", "Salary ACME", 110000},
    {"03-01-2024", "2024-01-03", "Rent January", -50000},
    {"05-01-2024", "2024-01-05", "Albert Heijn 1234", -4595},
    {"08-01-2024", "2024-01-08", "Coffee bar", -350},
    {"15-01-2024", "2024-01-15", "Refund webshop", 15000},
    {"20-01-2024", "2024-01-20", "Energy bill", -16850},
    {"28-01-2024", "2024-01-28", "Parking garage", -1250},
};

// Two amount columns; rows of page 1 from y = 250, page 2 from y = 100 with a totals footer.
// Options: English numbers, split words, extra rows, a dated line under the footer, a row
// left out of the table while every printed figure still counts it.
Json two_columns(const Metrics& m, const Json& d) {
    const bool english = d.value("english", false);
    const bool split = d.value("split_words", false);
    const bool continuation = d.value("continuation", false);
    const bool after_footer = d.value("after_footer", false);
    const std::string missing = d.value("missing", std::string());
    const double debit_r = 420, credit_r = 510;

    std::vector<Row> rows = kBase;
    if (continuation) {
        // Index 4 lies between the rows of 8 and 15 January, so the table stays in date order. The
        // fee follows directly at index 5; it prints no date but keeps its true one for the truth.
        rows.insert(rows.begin() + 4, Row{"10-01-2024", "2024-01-10", "Cash deposit", 20000});
        Row fee{"", "2024-01-10", "ATM fee", -250};
        fee.continuation = true;
        rows.insert(rows.begin() + 5, fee);
    }
    if (split) {
        rows[0].split_amount = true;  // 1,100 00
        // Found by description because the inserted rows can shift its index. Its 168.50 is
        // printed as "168" and "50".
        for (Row& r : rows)
            if (r.description == "Energy bill") r.split_amount = r.wrapped_date = true;
    }
    // Summed over the full list, before any row is skipped in printing, so the printed totals and
    // closing balance still include a row named by `missing`.
    int64_t credits = 0, debits = 0, opening = 100000;
    for (const Row& r : rows)
        (r.cents < 0 ? debits : credits) += std::llabs(r.cents);
    const int64_t closing = opening + credits - debits;

    Sheet s(m, d);
    letterhead(s, "Period: 01-01-2024 - 31-01-2024");
    summary(s, {{"Opening balance", money(opening, english)},
                {"Total credits", money(credits, english)},
                {"Total debits", money(debits, english)},
                {"Closing balance", money(closing, english)}});
    s.text(50, 230, "Date");
    s.text(120, 230, "Description");
    s.right(debit_r, 230, "Debit");
    s.right(credit_r, 230, "Credit");

    Truth t;
    t.opening = opening;
    double y = 250;
    // Six rows with the inserted pair, so that the fee stays on page 1 right under its deposit.
    // Either way three rows of the list are left for page 2.
    const size_t first_page_rows = continuation ? 6 : 4;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        // Tested before the skip below and on the index in the full list, so leaving out a row
        // neither moves the page break nor suppresses it.
        if (i == first_page_rows) {
            s.next_page();
            s.text(50, 60, "Demo Bank N.V.");
            s.text(50, 75, "Page 2 of 2");
            y = 100;
        }
        // Skipped before y advances, so the table shows no gap, and the row goes into neither the
        // words nor the truth.
        if (r.description == missing) continue;
        // y has already moved 16 pt past the previous row; taking back 4 leaves the 12 pt
        // distance. With the deposit at 314, the fee lands at 326 instead of 330.
        if (r.continuation) y -= kPitch - 12;
        if (!r.printed_date.empty()) {
            if (r.wrapped_date) {
                s.text(50, y - 8, r.printed_date.substr(0, r.printed_date.size() - 1));
                s.text(50, y, r.printed_date.substr(r.printed_date.size() - 1));
            } else {
                s.text(50, y, r.printed_date);
            }
        }
        s.text(120, y, r.description);
        // The sign picks the column and the amount is printed without it.
        amount(s, r.cents < 0 ? debit_r : credit_r, y, std::llabs(r.cents), english,
               r.split_amount);
        t.rows.push_back(r);
        t.pages.push_back(s.page());
        y += kPitch;
    }
    // y already stands one pitch below the last row, so the footer is 28 pt under it: with rows at
    // 100, 116 and 132 it prints at 160.
    const double footer_y = y + 12;
    s.text(120, footer_y, "Total amount");
    s.right(debit_r, footer_y, money(debits, english));
    s.right(credit_r, footer_y, money(credits, english));
    // Has a date, a text and an amount in the credit column, just as a transaction does, but is
    // not added to the truth: a reader must not count it.
    if (after_footer) {
        s.text(50, footer_y + 30, "31-01-2024");
        s.text(120, footer_y + 30, "Total credited");
        s.right(credit_r, footer_y + 30, money(credits, english));
    }

    t.header = header_json(opening, closing, debits, credits, "2024-01-01", "2024-01-31");
    t.summary = {opening, closing, credits, debits};
    // The boxes are for page 1 and run from just under the heading to the bottom edge. Debit spans
    // x 360 to 425 and credit 450 to 515, each ending 5 pt past the right edge of its amounts; the
    // description stops at 350, before the debit box.
    t.columns = Json{{"date_column_bbox", box(1, 45, 236, 115, kHeight)},
                     {"description_column_bbox", box(1, 115, 236, debit_r - 70, kHeight)},
                     {"debit_column_bbox", box(1, debit_r - 60, 236, debit_r + 5, kHeight)},
                     {"credit_column_bbox", box(1, credit_r - 60, 236, credit_r + 5, kHeight)}};
    return s.finish(t.json());
}

// One "Amount" column split by "Deposits" and "Withdrawals" headings.
Json sections(const Metrics& m, const Json& d) {
    const double amount_r = 510;
    std::vector<Row> credit_rows, debit_rows;
    // Keeps date order within each group, but the table as a whole is no longer chronological: the
    // refund of 15 January comes before the rent of 3 January. The truth lists rows, and so sums
    // balances, in this printed order.
    for (const Row& r : kBase)
        (r.cents < 0 ? debit_rows : credit_rows).push_back(r);
    int64_t credits = 0, debits = 0, opening = 100000;
    for (const Row& r : kBase)
        (r.cents < 0 ? debits : credits) += std::llabs(r.cents);
    const int64_t closing = opening + credits - debits;

    Sheet s(m, d);
    letterhead(s, "Period: 01-01-2024 - 31-01-2024");
    summary(s, {{"Opening balance", money(opening, false)},
                {"Total deposits", money(credits, false)},
                {"Total withdrawals", money(debits, false)},
                {"Closing balance", money(closing, false)}});
    s.text(50, 230, "Date");
    s.text(120, 230, "Description");
    s.right(amount_r, 230, "Amount");
    Truth t;
    t.opening = opening;
    double y = 250;
    // Iterates over addresses so that the comparison below can tell which group it is in. The bold
    // heading takes a row of its own: "Deposits" at 250, its two rows at 266 and 282,
    // "Withdrawals" at 298.
    for (const auto* group : {&credit_rows, &debit_rows}) {
        s.text(50, y, group == &credit_rows ? "Deposits" : "Withdrawals", true);
        y += kPitch;
        for (const Row& r : *group) {
            s.text(50, y, r.printed_date);
            s.text(120, y, r.description);
            // Printed without a sign, so the section heading is the only thing on the page that
            // tells a deposit from a withdrawal.
            s.right(amount_r, y, money(std::llabs(r.cents), false));
            t.rows.push_back(r);
            t.pages.push_back(1);
            y += kPitch;
        }
    }
    t.header = header_json(opening, closing, debits, credits, "2024-01-01", "2024-01-31");
    t.summary = {opening, closing, credits, debits};
    return s.finish(t.json());
}

// One signed "Amount" column, printed totals in the header, no footer.
Json signed_column(const Metrics& m, const Json& d) {
    const double amount_r = 510;
    int64_t credits = 0, debits = 0, opening = 100000;
    for (const Row& r : kBase)
        (r.cents < 0 ? debits : credits) += std::llabs(r.cents);
    const int64_t closing = opening + credits - debits;
    Sheet s(m, d);
    letterhead(s, "Period: 01-01-2024 - 31-01-2024");
    summary(s, {{"Opening balance", money(opening, false)},
                {"Total credits", money(credits, false)},
                {"Total debits", money(debits, false)},
                {"Closing balance", money(closing, false)}});
    s.text(50, 230, "Date");
    s.text(120, 230, "Description");
    s.right(amount_r, 230, "Amount");
    Truth t;
    t.opening = opening;
    double y = 250;
    for (const Row& r : kBase) {
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        // The one layout that prints the sign: -4595 appears as "-45,95", while a credit such as
        // 110000 appears as "1.100,00" with no plus.
        s.right(amount_r, y, money(r.cents, false, true));
        t.rows.push_back(r);
        t.pages.push_back(1);
        y += kPitch;
    }
    t.header = header_json(opening, closing, debits, credits, "2024-01-01", "2024-01-31");
    t.summary = {opening, closing, credits, debits};
    return s.finish(t.json());
}

// Dutch: credits ("Bij") left of debits ("Af"), balances but no totals.
Json credit_left(const Metrics& m, const Json& d) {
    // The reverse of footer_totals, which has these two edges the other way round; a reader must
    // go by the headings, not by the position of the columns.
    const double bij_r = 420, af_r = 510;
    const std::vector<Row> rows = {
        {"02-01-2024", "2024-01-02", "Salary part", 3000},
        {"03-01-2024", "2024-01-03", "Supermarket", -1250},
        {"05-01-2024", "2024-01-05", "Gift", 2500},
        {"08-01-2024", "2024-01-08", "Train", -2000},
        {"12-01-2024", "2024-01-12", "Refund", 1000},
        {"15-01-2024", "2024-01-15", "Coffee", -500},
    };
    // Written out rather than computed, so it must follow any change to the rows: 6500 in credits
    // and 3750 in debits take 10000 to 12750.
    const int64_t opening = 10000, closing = 12750;
    Sheet s(m, d);
    letterhead(s, "Periode: 01-01-2024 - 31-01-2024");
    summary(s, {{"Beginsaldo", money(opening, false)}, {"Eindsaldo", money(closing, false)}});
    s.text(50, 230, "Datum");
    s.text(120, 230, "Omschrijving");
    s.right(bij_r, 230, "Bij");
    s.right(af_r, 230, "Af");
    Truth t;
    t.opening = opening;
    double y = 250;
    for (const Row& r : rows) {
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        s.right(r.cents < 0 ? af_r : bij_r, y, money(std::llabs(r.cents), false));
        t.rows.push_back(r);
        t.pages.push_back(1);
        y += kPitch;
    }
    t.header =
        header_json(opening, closing, std::nullopt, std::nullopt, "2024-01-01", "2024-01-31");
    // No totals are printed: the finder keeps the labelled balance pair.
    t.summary = {opening, closing, std::nullopt, std::nullopt};
    // The keys follow the meaning, not the position: the credit box is the left one here, at x 360
    // to 425, and the debit box lies at 450 to 515.
    t.columns = Json{{"date_column_bbox", box(1, 45, 236, 115, kHeight)},
                     {"description_column_bbox", box(1, 115, 236, bij_r - 70, kHeight)},
                     {"credit_column_bbox", box(1, bij_r - 60, 236, bij_r + 5, kHeight)},
                     {"debit_column_bbox", box(1, af_r - 60, 236, af_r + 5, kHeight)}};
    return s.finish(t.json());
}

// Dutch, one page, both totals repeated on one footer row under the table.
Json footer_totals(const Metrics& m, const Json& d) {
    const double af_r = 420, bij_r = 510;
    int64_t credits = 0, debits = 0, opening = 100000;
    for (const Row& r : kBase)
        (r.cents < 0 ? debits : credits) += std::llabs(r.cents);
    const int64_t closing = opening + credits - debits;
    Sheet s(m, d);
    letterhead(s, "Periode: 01-01-2024 - 31-01-2024");
    summary(s, {{"Beginsaldo", money(opening, false)},
                {"Totaal bijgeschreven", money(credits, false)},
                {"Totaal afgeschreven", money(debits, false)},
                {"Eindsaldo", money(closing, false)}});
    s.text(50, 230, "Datum");
    s.text(120, 230, "Omschrijving");
    s.right(af_r, 230, "Af");
    s.right(bij_r, 230, "Bij");
    Truth t;
    t.opening = opening;
    double y = 250;
    for (const Row& r : kBase) {
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        s.right(r.cents < 0 ? af_r : bij_r, y, money(std::llabs(r.cents), false));
        t.rows.push_back(r);
        t.pages.push_back(1);
        y += kPitch;
    }
    // Together with the pitch already added, this puts the totals 28 pt below the last row: 374
    // after a last row at 346.
    y += 12;
    // One label serves both totals, so only the column each amount stands in tells which is which.
    s.text(120, y, "Totaal afgeschreven en bijgeschreven");
    s.right(af_r, y, money(debits, false));
    s.right(bij_r, y, money(credits, false));
    t.header = header_json(opening, closing, debits, credits, "2024-01-01", "2024-01-31");
    t.summary = {opening, closing, credits, debits};
    return s.finish(t.json());
}

// December into January. Year-less dates ("28-12") take the header's year and roll over; with
// printed years and a later print date in the header, the printed years stand.
Json year_end(const Metrics& m, const Json& d) {
    const bool printed_years = d.value("printed_years", false);
    const double debit_r = 420, credit_r = 510;
    // Credits of 3000 and debits of 9000 take the opening 50000 to 44000. Those three results are
    // written out as constants below and must change along with the rows.
    std::vector<Row> rows = {
        {"28-12", "2023-12-28", "Groceries", -4000},
        {"30-12", "2023-12-30", "Gift", 2000},
        {"02-01", "2024-01-02", "Rent", -5000},
        {"05-01", "2024-01-05", "Refund", 1000},
    };
    // "credit_first": the first row is the credit, the debit comes second.
    if (d.value("credit_first", false)) {
        // Only texts and amounts change places; the dates stay, so the rows remain in date order
        // and the sums are unaffected.
        std::swap(rows[0].description, rows[1].description);
        std::swap(rows[0].cents, rows[1].cents);
    }
    // "unprinted_debit" (cents): a debit the printed figures count and the table does not show.
    const int64_t unprinted = d.value("unprinted_debit", int64_t{0});
    // The hidden debit lowers the closing balance: with 1250 it is 42750, while the rows shown
    // still add up to 44000.
    const int64_t opening = 50000, closing = 44000 - unprinted;
    Sheet s(m, d);
    letterhead(s, "Period 15-12-2023 - 15-01-2024");
    // Stands to the right of the bank name, on the same baseline. Its year is 2024, which is wrong
    // for the two December rows, so taking the year from here would misdate them.
    if (printed_years) s.text(300, 60, "Printed 05-02-2024");
    if (unprinted == 0) {
        summary(s, {{"Opening balance", money(opening, false)},
                    {"Closing balance", money(closing, false)}});
    } else {
        // With a hidden debit the totals are printed as well, and the debit total includes it:
        // 9000 + 1250 prints as "102,50", against the 90,00 visible in the table.
        summary(s, {{"Opening balance", money(opening, false)},
                    {"Total credits", money(3000, false)},
                    {"Total debits", money(9000 + unprinted, false)},
                    {"Closing balance", money(closing, false)}});
    }
    s.text(50, 230, "Date");
    s.text(120, 230, "Description");
    s.right(debit_r, 230, "Debit");
    s.right(credit_r, 230, "Credit");
    Truth t;
    t.opening = opening;
    double y = 250;
    // Copied on purpose, since the printed date may be extended: "28-12" becomes "28-12-2023",
    // with the year taken from the true date.
    for (Row r : rows) {
        if (printed_years) r.printed_date += "-" + r.iso.substr(0, 4);
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        s.right(r.cents < 0 ? debit_r : credit_r, y, money(std::llabs(r.cents), false));
        t.rows.push_back(r);
        t.pages.push_back(1);
        y += kPitch;
    }
    t.header = unprinted == 0 ? header_json(opening, closing, std::nullopt, std::nullopt,
                                            "2023-12-15", "2024-01-15")
                              : header_json(opening, closing, 9000 + unprinted, int64_t{3000},
                                            "2023-12-15", "2024-01-15");
    // Without printed totals the finder keeps the labelled balance pair.
    t.summary = unprinted == 0 ? Figures{opening, closing, std::nullopt, std::nullopt} : Figures{};
    return s.finish(t.json());
}

}  // namespace

// Pairs of a preset's name and its JSON text, which repeats that name. The list is built on the
// first call and returned by reference, so callers share one copy.
const std::vector<std::pair<std::string, std::string>>& engine_presets() {
    static const std::vector<std::pair<std::string, std::string>> all = {
        // Two amount columns and printed totals, repeated in the footer of page 2.
        {"cf_two_col_totals",
         R"({"name": "cf_two_col_totals", "style": "engine", "layout": "two_columns"})"},
        // English numbers; "1,100" "00" and "168" "50" split into two words; a date wrapped
        // over two lines ("20-01-202" above "4").
        {"cf_split_words", R"({"name": "cf_split_words", "style": "engine", "layout": "two_columns",
  "english": true, "split_words": true})"},
        // The same with dot thousands: "1.100" "00" must read 1100.00.
        {"cf_split_words_eu",
         R"({"name": "cf_split_words_eu", "style": "engine", "layout": "two_columns",
  "split_words": true})"},
        {"cf_sections", R"({"name": "cf_sections", "style": "engine", "layout": "sections"})"},
        {"cf_signed_column",
         R"({"name": "cf_signed_column", "style": "engine", "layout": "signed_column"})"},
        {"cf_credit_left",
         R"({"name": "cf_credit_left", "style": "engine", "layout": "credit_left"})"},
        {"cf_footer_totals",
         R"({"name": "cf_footer_totals", "style": "engine", "layout": "footer_totals"})"},
        // A row whose amount sits on the undated line under it (the row loop drops it).
        {"cf_continuation",
         R"({"name": "cf_continuation", "style": "engine", "layout": "two_columns",
  "continuation": true})"},
        {"cf_year_end", R"({"name": "cf_year_end", "style": "engine", "layout": "year_end"})"},
        // The same, with a debit that the printed figures count and the table does not show: no
        // strategy verifies it, so the import asks for a mapping.
        {"cf_year_end_unprinted",
         R"({"name": "cf_year_end_unprinted", "style": "engine", "layout": "year_end",
  "unprinted_debit": 1250})"},
        {"cf_year_end_printed",
         R"({"name": "cf_year_end_printed", "style": "engine", "layout": "year_end",
  "printed_years": true})"},
        // A dated line with an amount under the totals footer.
        {"cf_after_footer",
         R"({"name": "cf_after_footer", "style": "engine", "layout": "two_columns",
  "after_footer": true})"},
        // "Coffee bar" is missing from the table; every printed figure still counts it.
        {"cf_missing_txn", R"({"name": "cf_missing_txn", "style": "engine", "layout": "two_columns",
  "missing": "Coffee bar"})"},
    };
    return all;
}

// The value of "layout" decides the builder, and the description is passed on whole because some
// builders read further options from it. A new layout needs a branch here; a missing or unknown
// name ends in the throw.
Json expand_engine_layout(const Metrics& metrics, const Json& d) {
    const std::string layout = d.value("layout", std::string());
    if (layout == "two_columns") return two_columns(metrics, d);
    if (layout == "sections") return sections(metrics, d);
    if (layout == "signed_column") return signed_column(metrics, d);
    if (layout == "credit_left") return credit_left(metrics, d);
    if (layout == "footer_totals") return footer_totals(metrics, d);
    if (layout == "year_end") return year_end(metrics, d);
    throw std::runtime_error("unknown engine layout " + layout);
}

}  // namespace fixtures
