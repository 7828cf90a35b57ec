/*
 * Draws synthetic bank statements word by word, each built around a trait that makes a statement
 * hard to read back, and records the truth beside them. A layout function holds its rows as signed
 * cents, derives totals and closing balance from them, places words on a `Sheet` by coordinates
 * and hands the truth rows to the same sheet, whose `finish` turns both into one description in
 * the "words" style. The sheet stamps its current page on words and rows alike, so a row must be
 * added before the page turns. `expand_outside_layout` picks the function by the "layout" key;
 * `outside_presets` names the ready-made choices.
 */
#include "outside_layouts.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace fixtures {
namespace {

// The size `text` draws at and `width` measures at. Right alignment rests on the two being equal;
// a word drawn at another size through `sized` or `turned` is not measured by `width`.
constexpr double kSize = 9;
// The usual distance between two row baselines. Layouts add it to `y` after a row and take
// multiples of it for gaps and wrapped lines.
constexpr double kPitch = 16;

// The form the truth uses for amounts, whatever the page prints: no grouping, a dot and two
// decimals, with a leading minus. For example 123456 gives "1234.56" and -4520 gives "-45.20".
std::string plain(int64_t cents) {
    char buf[32];
    // The sign is taken from `cents` itself, because the whole units lose it for small amounts:
    // -50 has 0 units, yet must give "-0.50".
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "",
                  static_cast<long long>(std::llabs(cents) / 100),
                  static_cast<long long>(std::llabs(cents) % 100));
    return buf;
}

// The magnitude as "1.234,56" (European) or "1,234.56" (English).
std::string money(int64_t cents, bool english) {
    // The sign is dropped here, so a caller whose page shows one has to print it itself: a minus,
    // "CR", "DR", "Af" or a column of its own.
    const std::string units = std::to_string(std::llabs(cents) / 100);
    std::string grouped;
    for (size_t i = 0; i < units.size(); ++i) {
        // A separator goes before a digit when the digits still to come, this one included, are a
        // multiple of three. With "1234567" that holds at index 1 (six left) and index 4 (three
        // left), giving "1.234.567"; the test on index 0 keeps "123" from starting with a
        // separator.
        if (i != 0 && (units.size() - i) % 3 == 0) grouped.push_back(english ? ',' : '.');
        grouped.push_back(units[i]);
    }
    char tail[8];
    // The decimal mark is the opposite of the grouping mark, and the cents are padded to two
    // digits, so 5 cents give ",05" and not ",5".
    std::snprintf(tail, sizeof tail, "%c%02lld", english ? '.' : ',',
                  static_cast<long long>(std::llabs(cents) % 100));
    return grouped + tail;
}

// One transaction, as printed and as true. `printed_date` is the text on the page and may be empty
// where the page gives the row no date, while `iso` is filled in even then. Positive cents are
// money in, negative cents money out. The layouts fill rows by position, so the order of the
// fields matters.
struct Row {
    std::string printed_date;
    std::string iso;
    std::string description;
    int64_t cents = 0;  // signed
};

// Collects the words to draw and the truth rows side by side. Drawing a row and recording it are
// separate steps: a layout can draw rows that are not part of the truth, such as another
// account's, and can record a description that differs from the single word it drew.
class Sheet {
  public:
    // Both arguments are kept as references, so they must outlive the sheet. `finish` still reads
    // the name from the description at the end.
    Sheet(const Metrics& m, const Json& d) : m_(m), d_(d) {}

    // `x` is the word's left edge, and baselines grow down the page. The whole string becomes one
    // entry, blanks included; a layout that wants separate words calls this once for each.
    void text(double x, double baseline, const std::string& s) {
        words_.push_back(
            Json{{"text", s}, {"x", x}, {"baseline", baseline}, {"page", page_}, {"size", kSize}});
    }
    // Gives the left edge that makes the word end at `r`, measured with the same size `text` uses.
    // Amount columns are therefore named by their right edges (`debit_r`, `credit_r`) throughout
    // the layouts.
    void right(double r, double baseline, const std::string& s) { text(r - width(s), baseline, s); }
    // A watermark word drawn turned by `degrees`; no reader should take it into a row.
    void turned(double x, double baseline, const std::string& s, double degrees, double size) {
        // Carries an "angle" and its own size, which plain words lack. `x` is the left edge here
        // too: a caller that wants the word to end at a column must subtract its width first.
        words_.push_back(Json{{"text", s},
                              {"x", x},
                              {"baseline", baseline},
                              {"page", page_},
                              {"size", size},
                              {"angle", degrees}});
    }
    // A word in a font of its own size (a footer's small print).
    void sized(double x, double baseline, const std::string& s, double size) {
        // Same entry as `text` makes, except for the size.
        words_.push_back(
            Json{{"text", s}, {"x", x}, {"baseline", baseline}, {"page", page_}, {"size", size}});
    }
    // Measures at the regular font and `kSize`. Layouts also use it to set one word after another,
    // by measuring the first with a trailing blank.
    double width(const std::string& s) const { return m_.width(Font::kRegular, s, kSize); }
    // Moves later words and rows to the next page. There is no way back, so a page has to be
    // complete before this is called, and the caller resets its own `y`.
    void next_page() { ++page_; }
    int page() const { return page_; }

    // Records a row for the truth and draws nothing. The page is noted at the time of the call, so
    // a row that runs over a page break counts for the page it starts on when it is added before
    // `next_page`.
    void add(const Row& r) {
        rows_.push_back(r);
        pages_.push_back(page_);
    }

    // `header` is the truth's header; `figures` what the header-figure finder should read. Rows
    // listed `newest_first` run from the opening balance upwards from the last one.
    Json finish(Json header, Json figures, int64_t opening, bool newest_first = false) const {
        // Balances are worked out from the opening figure and the recorded amounts, not taken from
        // what the page prints. Altered or misprinted balances on the page therefore do not reach
        // the truth.
        std::vector<int64_t> balances(rows_.size());
        int64_t running = opening;
        for (size_t k = 0; k < rows_.size(); ++k) {
            // Walks the rows in time order while storing each balance at the row's printed place.
            // With seven rows listed newest first, step 0 handles index 6, the oldest, and step 6
            // handles index 0.
            const size_t i = newest_first ? rows_.size() - 1 - k : k;
            running += rows_[i].cents;
            balances[i] = running;
        }
        // The transactions stay in the order they were added, which is the order of the page, even
        // where that is not the order of their dates.
        Json txns = Json::array();
        for (size_t i = 0; i < rows_.size(); ++i) {
            txns.push_back(Json{{"date", rows_[i].iso},
                                {"description", rows_[i].description},
                                {"amount", plain(rows_[i].cents)},
                                {"balance", plain(balances[i])},
                                {"page", pages_[i]}});
        }
        // The result is a new description in the "words" style, with the truth included. Of the
        // incoming description only the name is carried over, and `at` throws when it has none;
        // layout options have done their work by now.
        Json out = Json::object();
        out["name"] = d_.at("name");
        out["style"] = "words";
        out["page"] = Json{{"size", "A4"}};
        out["words"] = words_;
        out["truth"] = Json{{"header", std::move(header)},
                            {"summary_figures", std::move(figures)},
                            {"transactions", std::move(txns)}};
        return out;
    }

  private:
    const Metrics& m_;
    const Json& d_;
    // Starts as an array on purpose: a default `Json` is null, and a sheet without words would
    // then give null in place of an empty list.
    Json words_ = Json::array();
    // Pages count from 1, in the words and in the truth.
    int page_ = 1;
    std::vector<Row> rows_;
    // Runs parallel to `rows_`: entry i is the page of row i. `add` is the one place that grows
    // either, which keeps them the same length.
    std::vector<int> pages_;
};

// Both sides are magnitudes, so a closing balance is opening plus credits minus debits.
struct Totals {
    int64_t credits = 0, debits = 0;
};

// Sums each side without its sign. For rows of 150000, -2375 and 2000 the credits are 152000 and
// the debits 2375; a row of zero would count as a credit and change nothing.
Totals totals_of(const std::vector<Row>& rows) {
    Totals t;
    for (const Row& r : rows)
        (r.cents < 0 ? t.debits : t.credits) += std::llabs(r.cents);
    return t;
}

// The four figures as a labelled block, then the table's first two column heads.
void summary(Sheet& s, int64_t opening, const Totals& t, int64_t closing, bool english) {
    // The pairs fix the printed order: opening, credits, debits, closing. That differs from the
    // parameter order of `figures`, which takes both balances first.
    const std::pair<const char*, int64_t> lines[] = {{"Opening balance", opening},
                                                     {"Total credits", t.credits},
                                                     {"Total debits", t.debits},
                                                     {"Closing balance", closing}};
    // Four lines at 140, 155, 170 and 185, labels starting at 50 and figures ending at 250.
    // Heading text above has to stay clear of 140.
    double y = 140;
    for (const auto& [label, cents] : lines) {
        s.text(50, y, label);
        s.right(250, y, money(cents, english));
        y += 15;
    }
    // Only the two left column heads are drawn here. The caller adds its amount heads on the same
    // baseline, 230, or the table's header line would be split; rows then start at 250.
    s.text(50, 230, "Date");
    s.text(100, 230, "Description");
}

// The four parameters share one type, so a swapped pair compiles without a word: the order is
// opening, closing, credits, debits. An empty optional means that the page prints no such figure.
Json figures(std::optional<int64_t> opening, std::optional<int64_t> closing,
             std::optional<int64_t> credits, std::optional<int64_t> debits) {
    // An absent figure becomes JSON null, which keeps "not printed" apart from a printed zero,
    // "0.00".
    auto v = [](const std::optional<int64_t>& c) { return c ? Json(plain(*c)) : Json(); };
    return Json{{"opening_balance", v(opening)},
                {"closing_balance", v(closing)},
                {"total_credits", v(credits)},
                {"total_debits", v(debits)}};
}

// `account` is the holder's account as printed in the header, without blanks; empty when the
// header prints none.
Json header(int64_t opening, std::optional<int64_t> closing, const std::string& start,
            const std::string& end, const std::string& account = {}) {
    // The opening balance is required because the running balances of the truth start from it,
    // while the closing one may be null. Period dates are ISO strings passed by the caller; they
    // are not derived from the rows.
    return Json{{"opening_balance", plain(opening)},
                {"closing_balance", closing ? Json(plain(*closing)) : Json()},
                {"period_start", start},
                {"period_end", end},
                {"account_number", account}};
}

// Dutch two-column statement whose descriptions start right after the date, as close as the
// date's own width allows.
Json description_after_date(const Metrics& m, const Json& d) {
    // The rows are the source of every figure below, so changing an amount also changes the totals
    // and the closing balance. Here the credits are 1520.00 and the debits 78.30, which takes
    // 1000.00 to 2441.70.
    const std::vector<Row> rows = {
        {"02-01-2024", "2024-01-02", "Salaris januari", 150000},
        {"03-01-2024", "2024-01-03", "Jumbo Supermarkt Utrecht", -2375},
        {"05-01-2024", "2024-01-05", "TFL TRAVEL CHARGE", -280},
        {"08-01-2024", "2024-01-08", "PRET A MANGER", -645},
        {"12-01-2024", "2024-01-12", "Albert Heijn 1021", -4530},
        {"15-01-2024", "2024-01-15", "Refund webshop", 2000},
    };
    const double debit_r = 420, credit_r = 510;
    const int64_t opening = 100000;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    // The sheet is created once the figures are known; words are placed on its first page until
    // `next_page` is called.
    Sheet s(m, d);
    s.text(50, 60, "Demo Bank N.V.");
    s.text(50, 80, "IBAN: NL91 ABNA 0417 1643 00");
    summary(s, opening, t, closing, false);
    s.right(debit_r, 230, "Debit");
    s.right(credit_r, 230, "Credit");
    double y = 250;
    for (const Row& r : rows) {
        s.text(50, y, r.printed_date);
        // The description starts four units after the measured end of the date, not at a fixed
        // column. The "Description" head drawn by `summary` stands at 100, so head and text need
        // not line up.
        s.text(50 + s.width(r.printed_date) + 4, y, r.description);
        // The column is the sole mark of the sign: the amount is printed without one, left for
        // debits and right for credits.
        s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, false));
        s.add(r);
        y += kPitch;
    }
    // The truth's account number is the printed IBAN with its blanks removed; the two literals
    // have to be changed together.
    return s.finish(header(opening, closing, "2024-01-02", "2024-01-15", "NL91ABNA0417164300"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// British, two pages: year-less dates ("02 May") and, in the top corner of every page, a sort
// code shaped like a date. No footer closes the table.
Json sort_code_like_a_date(const Metrics& m, const Json& d) {
    // Credits of 2400.00 and debits of 1160.83 take the opening 1234.56 to 2473.73.
    const std::vector<Row> rows = {
        {"02 May", "2024-05-02", "Salary ACME Ltd", 210000},
        {"03 May", "2024-05-03", "Rent May", -95000},
        {"07 May", "2024-05-07", "Coffee Corner", -450},
        {"09 May", "2024-05-09", "Grocery Mart", -6723},
        {"14 May", "2024-05-14", "Electric Company", -12011},
        {"20 May", "2024-05-20", "Transfer from savings", 30000},
        {"27 May", "2024-05-27", "Book Shop", -1899},
    };
    const double debit_r = 420, credit_r = 510;
    const int64_t opening = 123456;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    // Draws on whatever page the sheet is at, which is why it is called again after the page
    // turns. The sort code "20-00-00" has the shape of a date but belongs to no row.
    auto corner = [&] {
        s.text(380, 60, "Sort code");
        s.text(450, 60, "20-00-00");
        s.text(380, 75, "Account");
        s.text(450, 75, "41234567");
    };
    corner();
    s.text(50, 60, "Harbour Bank plc");
    s.text(50, 80, "Statement period May 2024");
    summary(s, opening, t, closing, true);
    s.right(debit_r, 230, "Paid out");
    s.right(credit_r, 230, "Paid in");
    double y = 250;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        // The fifth row, 14 May, opens page 2. The page has to turn before the row is drawn and
        // added, so that its words and its truth entry agree; `y` restarts at 130, below the
        // corner block that ends at 75.
        if (i == 4) {
            s.next_page();
            corner();
            y = 130;
        }
        // Cuts at fixed places: two characters of day, a blank, then the month. "02 May" gives
        // "02" and "May"; a day of one digit would be cut wrongly, so the dates above are written
        // with two.
        const std::string day = r.printed_date.substr(0, 2), month = r.printed_date.substr(3);
        s.text(50, y, day);
        // Day and month are two words, one blank's width apart, so they look like one date but
        // arrive as separate pieces.
        s.text(50 + s.width(day + " "), y, month);
        s.text(100, y, r.description);
        s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, true));
        s.add(r);
        y += kPitch;
    }
    return s.finish(header(opening, closing, "2024-05-02", "2024-05-27", "41234567"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// American summary whose figures look like day-month pairs ("1.81", "16.37") beside a rate
// ("0.50%") and a zero fee ("$0.00"); the ending balance comes after three such lines.
Json amounts_like_dates(const Metrics& m, const Json& d) {
    // Amounts are kept small on purpose, so that they print in the shape of a day and month:
    // opening 1.81, credits 17.37, debits 1.00 and a closing balance of 18.18.
    const std::vector<Row> rows = {
        {"05/02/2024", "2024-05-02", "Payroll deposit", 1637},
        {"05/09/2024", "2024-05-09", "Card purchase", -100},
        {"05/20/2024", "2024-05-20", "Mobile deposit", 100},
    };
    const int64_t opening = 181;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 60, "Harbor Federal Credit Union");
    s.text(50, 80, "Account 000044178812 checking, statement of May 2024");
    // Label, dollar sign and figure are one string, so the figure has no column of its own and its
    // place depends on the label's length.
    s.text(50, 120, "Beginning balance $" + money(opening, true));
    s.text(50, 135, "Deposits and additions " + money(t.credits, true) + " this period");
    // These two lines stand between the deposits and the withdrawals. Their "0.50%" and "$0.00"
    // are no part of the recorded figures.
    s.text(50, 150, "Interest rate earned 0.50% annual percentage yield");
    s.text(50, 165, "Service fees charged $0.00 for this period");
    s.text(50, 180, "Withdrawals and debits " + money(t.debits, true) + " this period");
    s.text(50, 195, "Ending balance $" + money(closing, true));
    double y = 240;
    for (const Row& r : rows) {
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        // There is one amount column, so the sign is printed: `money` drops it, and a debit gets
        // its minus here, as in "-1.00". Credits are printed bare.
        s.right(510, y, (r.cents < 0 ? "-" : "") + money(r.cents, true));
        s.add(r);
        y += kPitch;
    }
    return s.finish(header(opening, closing, "2024-05-02", "2024-05-20", "000044178812"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// Lines for the date-anchored harvester with the sign printed beside each amount: parentheses,
// a trailing "DR" or "CR", the German "S" (Soll) and "H" (Haben); an overdrawn opening balance
// with a leading minus and the printed totals.
Json signs_beside_amounts(const Metrics& m, const Json& d) {
    // Pairs a row with its amount as printed. The text is typed by hand, not formatted from the
    // cents, so a changed amount has to be changed in both places; nothing compares them.
    struct Printed {
        Row row;
        std::string amount;
    };
    // Each entry shows another way to mark a sign: -75000 is "750,00 S", -4520 is "(45,20)" and
    // 1200 is "12,00 CR". The truth gets the signed cents in every case.
    const std::vector<Printed> lines = {
        {{"02.01.2024", "2024-01-02", "Gehalt Januar", 250000}, "2.500,00 H"},
        {{"03.01.2024", "2024-01-03", "Miete Januar", -75000}, "750,00 S"},
        {{"05.01.2024", "2024-01-05", "Supermarkt Markt", -4520}, "(45,20)"},
        {{"06.01.2024", "2024-01-06", "Erstattung Kartenzahlung", 1200}, "12,00 CR"},
        {{"07.01.2024", "2024-01-07", "Kartenzahlung Tankstelle", -3000}, "30,00 DR"},
    };
    // The plain rows are copied out because `totals_of` works on rows alone.
    std::vector<Row> rows;
    for (const Printed& p : lines)
        rows.push_back(p.row);
    // The account starts overdrawn. With credits of 2512.00 and debits of 825.20, -24.73 becomes
    // 1662.07.
    const int64_t opening = -2473;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 60, "Demo Bank AG, Kontoauszug Januar 2024");
    s.text(50, 80, "Statement of account: every amount carries its own sign mark");
    // The minus is part of the literal, since `money` prints the magnitude. It has to go if the
    // opening balance is ever made positive; the closing line below likewise relies on a closing
    // balance that is not negative.
    s.text(50, 120, "Opening balance -" + money(opening, false));
    s.text(50, 135, "Total credits " + money(t.credits, false));
    s.text(50, 150, "Total debits " + money(t.debits, false));
    s.text(50, 165, "Closing balance " + money(closing, false));
    double y = 210;
    for (const Printed& p : lines) {
        // Date, description and amount form one string with single blanks, so there are no columns
        // to go by.
        s.text(50, y, p.row.printed_date + " " + p.row.description + " " + p.amount);
        s.add(p.row);
        y += kPitch;
    }
    return s.finish(header(opening, closing, "2024-01-02", "2024-01-07"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// Lines for the date-anchored harvester whose dates carry no year ("15/01", "Jan 22"); the
// statement prints its year in the heading only.
Json year_less_lines(const Metrics& m, const Json& d) {
    // Two date forms share the list, "15/01" and "Jan 22". The year is in the ISO dates and in the
    // heading, not on the rows.
    const std::vector<Row> rows = {
        {"15/01", "2023-01-15", "Coffee Corner", -350},
        {"17/01", "2023-01-17", "Salary part", 20000},
        {"Jan 22", "2023-01-22", "Book shop", -1299},
    };
    Sheet s(m, d);
    s.text(50, 60, "Statement of account for January 2023, printed by the bank");
    s.text(50, 80, "Dated lines follow; each line carries a signed amount in euro");
    double y = 130;
    for (const Row& r : rows) {
        // Both signs are printed here, so a credit reads "+200,00" and a debit "-3,50".
        const std::string sign = r.cents < 0 ? "-" : "+";
        s.text(50, y, r.printed_date + " " + r.description + " " + sign + money(r.cents, false));
        s.add(r);
        y += kPitch;
    }
    // No balance is printed, so the closing balance and all four figures are null. The running
    // balances still need a start and count from 0: -3.50, 196.50 and 183.51.
    return s.finish(header(0, std::nullopt, "2023-01-15", "2023-01-22"),
                    figures(std::nullopt, std::nullopt, std::nullopt, std::nullopt), 0);
}

// A summary whose first labels name other figures: a credit limit and a total over several
// deposit accounts, printed above the account's own figures.
Json renamed_labels(const Metrics& m, const Json& d) {
    const std::vector<Row> rows = {
        {"02-01-2024", "2024-01-02", "Salary ACME", 50000},
        {"03-01-2024", "2024-01-03", "Rent January", -15000},
        {"05-01-2024", "2024-01-05", "Groceries", -5000},
    };
    const int64_t opening = 100000;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 60, "Demo Bank N.V.");
    // These two lines share words with the real labels below them ("Total credit", "deposit"), and
    // they come first on the page. Their figures, 5,000.00 and 12,345.67, are not recorded
    // anywhere in the truth.
    s.text(50, 80, "Total credit limit " + money(500000, true));
    s.text(50, 95, "Total deposit accounts " + money(1234567, true));
    // The account's own figures: 1,000.00 plus 500.00 minus 200.00 gives 1,300.00. These are the
    // four that go into `figures`.
    s.text(50, 130, "Opening balance " + money(opening, true));
    s.text(50, 145, "Total credits " + money(t.credits, true));
    s.text(50, 160, "Total debits " + money(t.debits, true));
    s.text(50, 175, "Closing balance " + money(closing, true));
    double y = 220;
    for (const Row& r : rows) {
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        s.right(510, y, (r.cents < 0 ? "-" : "") + money(r.cents, true));
        s.add(r);
        y += kPitch;
    }
    return s.finish(header(opening, closing, "2024-01-02", "2024-01-05"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// Two amount columns under the four printed figures, the dates in another producer's form
// and each of a date's words drawn as its own word ("12th" "Feb", "03" "avr." "25").
Json dates_in_columns(const Metrics& m, const Json& d, const std::vector<Row>& rows,
                      const std::vector<std::string>& heading, bool english,
                      const std::string& start, const std::string& end) {
    // Shared by the layouts that differ in their date form alone. The caller brings rows, heading,
    // number style and period; the opening balance of 1500.00 and the column places are the same
    // for each of them.
    const double debit_r = 420, credit_r = 510;
    const int64_t opening = 150000;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    // Heading lines start at 60 and step by 15. The summary begins at 140, which leaves room for
    // five of them.
    double top = 60;
    for (const std::string& line : heading) {
        s.text(50, top, line);
        top += 15;
    }
    // Draws the "Description" head at 100, while the descriptions below start at 130: the wider
    // gap makes room for dates of three words.
    summary(s, opening, t, closing, english);
    s.right(debit_r, 230, "Debit");
    s.right(credit_r, 230, "Credit");
    double y = 250;
    for (const Row& r : rows) {
        double x = 50;
        size_t from = 0;
        // Cuts the date at its blanks and draws each piece as a word. For "03 avr. 25" the pieces
        // start at 0, 3 and 8; after the last one `from` is 11, past the length of 10, which ends
        // the loop. An empty date draws nothing.
        while (from < r.printed_date.size()) {
            size_t blank = r.printed_date.find(' ', from);
            if (blank == std::string::npos) blank = r.printed_date.size();
            const std::string word = r.printed_date.substr(from, blank - from);
            s.text(x, y, word);
            // The next piece starts where this one ends plus a blank, so the date looks unbroken
            // on the page.
            x += s.width(word + " ");
            from = blank + 1;
        }
        s.text(130, y, r.description);
        s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, english));
        s.add(r);
        y += kPitch;
    }
    // `start` and `end` go to the truth as given, so a caller can state the period of its heading
    // even when no row falls on those days.
    return s.finish(header(opening, closing, start, end),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// British ordinals: "1st Feb", "12th Feb".
Json ordinal_dates(const Metrics& m, const Json& d) {
    // The suffixes cover "st", "nd", "rd" and "th", also behind two digits ("21st", "23rd").
    // Credits of 2400.00 and debits of 1040.72 close the account at 2859.28.
    return dates_in_columns(m, d,
                            {
                                {"1st Feb", "2024-02-01", "Salary ACME Ltd", 210000},
                                {"2nd Feb", "2024-02-02", "Rent February", -95000},
                                {"3rd Feb", "2024-02-03", "Coffee Corner", -450},
                                {"12th Feb", "2024-02-12", "Grocery Mart", -6723},
                                {"21st Feb", "2024-02-21", "Transfer from savings", 30000},
                                {"23rd Feb", "2024-02-23", "Book Shop", -1899},
                            },
                            {"Harbour Bank plc", "Your statement for February 2024"}, true,
                            "2024-02-01", "2024-02-23");
}

// Dutch month words without a year: "2 okt", "16 okt".
Json dutch_month_dates(const Metrics& m, const Json& d) {
    // Days have one digit or two, so the first word's width varies, and the month's place with it.
    // The year appears in the heading alone. The closing balance is 3012.20.
    return dates_in_columns(m, d,
                            {
                                {"2 okt", "2024-10-02", "Salaris oktober", 250000},
                                {"3 okt", "2024-10-03", "Huur oktober", -95000},
                                {"9 okt", "2024-10-09", "Albert Heijn 1021", -4530},
                                {"16 okt", "2024-10-16", "NS Reizigers", -1250},
                                {"30 okt", "2024-10-30", "Teruggave webwinkel", 2000},
                            },
                            {"Demo Bank N.V.", "Rekeningoverzicht oktober 2024"}, false,
                            "2024-10-02", "2024-10-30");
}

// French abbreviated months with a dot and a two-digit year: "03 avr. 25".
Json french_dates(const Metrics& m, const Json& d) {
    // The longest date form here, three words to a row. The dot belongs to the month word, and the
    // "25" at the end is the year, not a day. The closing balance is 3404.85.
    return dates_in_columns(m, d,
                            {
                                {"03 avr. 25", "2025-04-03", "Paie avril", 320000},
                                {"07 avr. 25", "2025-04-07", "Loyer avril", -125000},
                                {"15 avr. 25", "2025-04-15", "Epicerie du coin", -6440},
                                {"28 avr. 25", "2025-04-28", "Remboursement", 1925},
                            },
                            {"Banque Demo", "Releve de compte, avril 2025"}, false, "2025-04-03",
                            "2025-04-28");
}

// A US statement: month-day dates ("02/05", "02/13") beside amounts shaped like day-month
// pairs ("15.25").
Json us_month_day(const Metrics& m, const Json& d) {
    // "02/13" settles the order of the parts, since no month has the number 13. An amount such as
    // 19.12 could pass for a day and month itself. The period is taken from the heading, so it is
    // wider than the rows, which run from 5 to 27 February.
    return dates_in_columns(m, d,
                            {
                                {"02/05", "2024-02-05", "Coffee shop", -1525},
                                {"02/09", "2024-02-09", "Payroll deposit", 180000},
                                {"02/13", "2024-02-13", "Grocery store", -2130},
                                {"02/20", "2024-02-20", "Gas station", -1912},
                                {"02/27", "2024-02-27", "Refund", 1531},
                            },
                            {"Harbor Federal", "Statement period 02/01/2024 - 02/29/2024"}, true,
                            "2024-02-01", "2024-02-29");
}

// Day-dot-month dates without a year: "02.10", printed as small amounts are.
Json day_dot_month(const Metrics& m, const Json& d) {
    // Amounts use a decimal comma here, so the date "02.10" and an amount such as "12,50" differ
    // in the mark between their digits and in their column. The closing balance is 3159.40.
    return dates_in_columns(m, d,
                            {
                                {"02.10", "2024-10-02", "Gehalt Oktober", 280000},
                                {"04.10", "2024-10-04", "Miete Oktober", -110000},
                                {"15.10", "2024-10-15", "Supermarkt", -5310},
                                {"28.10", "2024-10-28", "Erstattung", 1250},
                            },
                            {"Demo Bank AG", "Kontoauszug Oktober 2024"}, false, "2024-10-02",
                            "2024-10-28");
}

// A fee printed under a row's two continuation lines with no date of its own: the page does
// not say its day (the truth gives the day the bank booked it, the period's last).
Json undated_row(const Metrics& m, const Json& d) {
    // The fourth row has no printed date but does have an ISO date, and it stands before the row
    // of 12 January. Balances follow the printed order: 2272.30 after the fee, then 2227.00.
    const std::vector<Row> rows = {
        {"02-01-2024", "2024-01-02", "Salaris januari", 150000},
        {"03-01-2024", "2024-01-03", "Jumbo Supermarkt Utrecht", -2375},
        {"05-01-2024", "2024-01-05",
         "Overboeking spaarrekening Naar eigen rekening Kenmerk 2024-0105", -20000},
        {"", "2024-01-31", "Kosten betaalpakket", -395},
        {"12-01-2024", "2024-01-12", "Albert Heijn 1021", -4530},
    };
    const double debit_r = 420, credit_r = 510;
    const int64_t opening = 100000;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 60, "Demo Bank N.V.");
    s.text(50, 80, "IBAN: NL91 ABNA 0417 1643 00");
    summary(s, opening, t, closing, false);
    s.right(debit_r, 230, "Debit");
    s.right(credit_r, 230, "Credit");
    double y = 250;
    for (const Row& r : rows) {
        // An empty date is skipped, so the page holds no word at all where the date would stand.
        if (!r.printed_date.empty()) s.text(50, y, r.printed_date);
        // A long description runs on over two more lines.
        const bool wrapped = r.description.starts_with("Overboeking");
        // The first line shows part of the description, while the row added to the truth keeps the
        // whole text. The three literals used for the lines have to join up, with single blanks,
        // to the description in the list above.
        s.text(120, y, wrapped ? "Overboeking spaarrekening" : r.description);
        // The amount stands on the row's first line, also when the description is wrapped.
        s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, false));
        s.add(r);
        y += kPitch;
        // A wrapped row takes three lines in all. Its first line is at 282, the others at 298 and
        // 314, so the undated fee follows at 330. Without the extra step the fee would be printed
        // over the continuation lines.
        if (wrapped) {
            s.text(120, y, "Naar eigen rekening");
            s.text(120, y + kPitch, "Kenmerk 2024-0105");
            y += 2 * kPitch;
        }
    }
    return s.finish(header(opening, closing, "2024-01-02", "2024-01-31"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// British: a summary line prints "Total Money out" left of the table and "Total Money in"
// right of it, the date column has no head and the amount heads read "Money out" and "Money
// in"; dates are year-less ordinals ("12th Feb") in two words.
Json total_above_table(const Metrics& m, const Json& d) {
    const std::vector<Row> rows = {
        {"1st Feb", "2024-02-01", "Salary ACME Ltd", 150000},
        {"2nd Feb", "2024-02-02", "Rent February", -65000},
        {"5th Feb", "2024-02-05", "Tesco Stores", -4312},
        {"9th Feb", "2024-02-09", "Refund Argos", 2599},
        {"12th Feb", "2024-02-12", "Council Tax", -14200},
        {"16th Feb", "2024-02-16", "Coffee Corner", -385},
        {"20th Feb", "2024-02-20", "Transfer from savings", 40000},
        {"26th Feb", "2024-02-26", "Electric Company", -23557},
    };
    // The page has money out to the left of money in, the reverse of some other layouts, followed
    // by a running balance. The opening 2000.00 plus 1925.99 minus 1074.54 gives 2851.45.
    const double out_r = 400, in_r = 470, balance_r = 545;
    const int64_t opening = 200000;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 60, "Harbour Bank plc");
    s.text(50, 75, "Sort code 20-00-00 Account number 41234567");
    s.text(50, 90, "Your statement, February 2024");
    s.text(50, 130, "Opening balance");
    // The pound sign is part of the string that gets measured, so the whole figure still ends at
    // the column edge.
    s.right(250, 130, "\u00a3" + money(opening, true));
    s.text(50, 145, "Closing balance");
    s.right(250, 145, "\u00a3" + money(closing, true));
    // The label and its figure share the baseline 175. The minus is typed in, as the debits are
    // kept as a magnitude.
    s.text(50, 175, "Total Money out");
    s.right(300, 175, "-\u00a3" + money(t.debits, true));
    // This label stands at 160 and its figure at 175, one line lower, so the two "total" figures
    // share a line while their labels do not.
    s.text(420, 160, "Total Money in");
    s.right(545, 175, "\u00a3" + money(t.credits, true));
    // The head line starts with the description; the dates at 50 stand under nothing.
    s.text(100, 230, "Description");
    s.right(out_r, 230, "Money out");
    s.right(in_r, 230, "Money in");
    s.right(balance_r, 230, "Balance");
    double y = 250;
    int64_t running = opening;
    for (const Row& r : rows) {
        // Expects exactly one blank in the date: "12th Feb" gives "12th" and "Feb".
        const size_t blank = r.printed_date.find(' ');
        const std::string day = r.printed_date.substr(0, blank),
                          month = r.printed_date.substr(blank + 1);
        s.text(50, y, day);
        s.text(50 + s.width(day + " "), y, month);
        s.text(100, y, r.description);
        s.right(r.cents < 0 ? out_r : in_r, y, money(r.cents, true));
        // The balance is moved on before it is printed, so each row shows the balance after it,
        // the same figure `finish` works out for the truth.
        running += r.cents;
        s.right(balance_r, y, money(running, true));
        s.add(r);
        y += kPitch;
    }
    return s.finish(header(opening, closing, "2024-02-01", "2024-02-26", "41234567"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// Dutch: every row has the other party's IBAN on the line under it, one landlord twice, and the
// holder's own savings account in lower-case groups at the line's end. The holder's IBAN is
// printed once, in the header, or (with "holder": false) not at all.
Json counterparty_ibans(const Metrics& m, const Json& d) {
    // Keeps the row as printed apart from the text of the line under it, since the page shows them
    // on two lines and the truth joins them.
    struct Printed {
        Row row;
        std::string iban;
    };
    // The IBAN ending in 89 under RABO comes twice, and so does the one under INGB. The fourth
    // entry is a sentence that already has its own "IBAN:" label and writes the number in lower
    // case.
    const std::vector<Printed> lines = {
        {{"02-01-2024", "2024-01-02", "Salaris januari", 250000}, "NL20 INGB 0001 2345 67"},
        {{"03-01-2024", "2024-01-03", "Huur januari", -95000}, "NL44 RABO 0123 4567 89"},
        {{"05-01-2024", "2024-01-05", "Albert Heijn 1021", -4530}, "NL02 ABNA 0123 4567 89"},
        {{"10-01-2024", "2024-01-10", "Spaarrekening", -20000},
         "eigen rekening maandelijks IBAN: gb29 albn 2044 9153 3188 20"},
        {{"15-01-2024", "2024-01-15", "Huur correctie", -5000}, "NL44 RABO 0123 4567 89"},
        {{"20-01-2024", "2024-01-20", "Teruggave zorgverzekeraar", 12000},
         "NL20 INGB 0001 2345 67"},
    };
    // The line under a row: the IBAN after its label, or a text that ends in one.
    auto below = [](const std::string& iban) {
        // The label is added unless the text contains one, so "NL44 RABO 0123 4567 89" becomes
        // "IBAN: NL44 RABO 0123 4567 89" and the sentence stays as it is. The search is
        // case-sensitive.
        return iban.find("IBAN") == std::string::npos ? "IBAN: " + iban : iban;
    };
    // Without the option the holder's IBAN is printed.
    const bool holder = d.value("holder", true);
    std::vector<Row> rows;
    // `rows` holds the joined descriptions for the truth, such as "Huur januari IBAN: NL44 RABO
    // 0123 4567 89", while `lines` keeps the bare ones for drawing. Both have the same order,
    // which the drawing loop relies on when it uses one index for the two.
    for (const Printed& p : lines) {
        Row r = p.row;
        r.description += " " + below(p.iban);
        rows.push_back(r);
    }
    const double debit_r = 420, credit_r = 510;
    const int64_t opening = 100000;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 60, "Demo Bank N.V.");
    // Without the holder's IBAN a title takes its place, so the line is there either way, and
    // every IBAN left on the page is found under a row.
    s.text(50, 80, holder ? "IBAN: NL91 ABNA 0417 1643 00" : "Rekeningoverzicht januari 2024");
    summary(s, opening, t, closing, false);
    s.right(debit_r, 230, "Debit");
    s.right(credit_r, 230, "Credit");
    double y = 250;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Row& r = lines[i].row;
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, false));
        // The second line sits 11 below the row, and the next row 16 below that, so it is nearer
        // to the row it belongs to.
        s.text(120, y + 11, below(lines[i].iban));
        s.add(rows[i]);
        y += kPitch + 11;
    }
    // The account number in the truth is empty when the page does not print it, even though other
    // IBANs can be read from the rows.
    return s.finish(
        header(opening, closing, "2024-01-02", "2024-01-20", holder ? "NL91ABNA0417164300" : ""),
        figures(opening, closing, t.credits, t.debits), opening);
}

// French: a blank groups the thousands ("10 750,00 €") and the euro sign follows the figure.
Json space_thousands(const Metrics& m, const Json& d) {
    // Credits of 2398.50 and debits of 2294.70 take 10750.00 to 10853.80, so both balances need a
    // blank as separator, as do several rows.
    const std::vector<Row> rows = {
        {"03/03/2025", "2025-03-03", "Virement salaire", 235000},
        {"05/03/2025", "2025-03-05", "Boulangerie Paul", -1925},
        {"10/03/2025", "2025-03-10", "Loyer mars", -120045},
        {"18/03/2025", "2025-03-18", "Remboursement mutuelle", 4850},
        {"24/03/2025", "2025-03-24", "Achat mobilier", -107500},
    };
    // Reuses the European form and replaces its dots. That is sound because in this form a dot can
    // only be a thousands mark; the decimal comma is left alone. -120045 ends up as "1 200,45 €",
    // without its sign.
    auto euros = [](int64_t cents) {
        std::string grouped = money(cents, false);  // "1.200,45"
        for (char& c : grouped)
            if (c == '.') c = ' ';
        return grouped + " \u20ac";
    };
    const double debit_r = 430, credit_r = 520;
    const int64_t opening = 1075000;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 60, "Banque D\u00e9mo");
    // The printed IBAN and the one in the truth below are separate literals and must keep the same
    // digits.
    s.text(50, 75, "IBAN : FR76 3000 6000 0112 3456 7890 189");
    s.text(50, 90, "Relev\u00e9 de compte du 01/03/2025 au 31/03/2025");
    // The summary is spelled out here because the shared one has English labels and another number
    // form.
    const std::pair<const char*, int64_t> lines[] = {{"Solde initial", opening},
                                                     {"Total cr\u00e9dits", t.credits},
                                                     {"Total d\u00e9bits", t.debits},
                                                     {"Solde final", closing}};
    double y = 130;
    for (const auto& [label, cents] : lines) {
        s.text(50, y, label);
        s.right(260, y, euros(cents));
        y += 15;
    }
    s.text(50, 230, "Date");
    s.text(120, 230, "Description");
    s.right(debit_r, 230, "D\u00e9bit");
    s.right(credit_r, 230, "Cr\u00e9dit");
    // `y` is used again for the table, which starts at a fixed place whatever the height of the
    // summary.
    y = 250;
    for (const Row& r : rows) {
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        s.right(r.cents < 0 ? debit_r : credit_r, y, euros(r.cents));
        s.add(r);
        y += kPitch;
    }
    return s.finish(
        header(opening, closing, "2025-03-01", "2025-03-31", "FR7630006000011234567890189"),
        figures(opening, closing, t.credits, t.debits), opening);
}

// American transaction history whose descriptions are blank (redacted), so a month-day date
// ("1/10") stands one blank before its amount in the line's text, and a check whose number
// ends its description ("Check 104"); each row prints its day's ending balance.
Json date_beside_amount(const Metrics& m, const Json& d) {
    // Five of the six rows have an empty description, and the truth records it as empty. Credits
    // of 1462.50 and debits of 1450.00 take 12480.15 to 12492.65.
    const std::vector<Row> rows = {
        {"1/05", "2022-01-05", "", 21000},           {"1/11", "2022-01-11", "", 3550},
        {"1/18", "2022-01-18", "", -120000},         {"1/20", "2022-01-20", "", 16700},
        {"1/22", "2022-01-22", "Check 104", -25000}, {"1/27", "2022-01-27", "", 105000},
    };
    // Deposits are the left column here and withdrawals the right one, so a debit picks the
    // second.
    const double deposit_r = 400, withdrawal_r = 470, balance_r = 545;
    const int64_t opening = 1248015;
    const Totals t = totals_of(rows);
    Sheet s(m, d);
    s.text(50, 60, "Harbor Federal Savings");
    s.text(50, 75, "Statement period 01/01/2022 - 01/31/2022");
    const std::pair<const char*, int64_t> lines[] = {
        {"Opening balance", opening},
        {"Total credits", t.credits},
        {"Total debits", t.debits},
        {"Closing balance", opening + t.credits - t.debits}};
    double y = 100;
    for (const auto& [label, cents] : lines) {
        s.text(50, y, label);
        s.right(250, y, money(cents, true));
        y += 15;
    }
    s.text(50, 180, "Transaction history");
    s.text(50, 200, "Date");
    s.text(100, 200, "Description");
    s.right(deposit_r, 200, "Deposits");
    s.right(withdrawal_r, 200, "Withdrawals");
    s.right(balance_r, 200, "Balance");
    y = 220;
    // Starts at the opening balance and ends at the closing one, which is why `running` can serve
    // as the closing balance below: the same amounts are added up either way.
    int64_t running = opening;
    for (const Row& r : rows) {
        running += r.cents;
        s.text(50, y, r.printed_date);
        // A check's number ends its description: its digits are no thousands of the amount.
        if (!r.description.empty()) s.text(100, y, r.description);
        s.right(r.cents < 0 ? withdrawal_r : deposit_r, y, money(r.cents, true));
        s.right(balance_r, y, money(running, true));
        s.add(r);
        y += kPitch;
    }
    // The period comes from the heading, 1 to 31 January, and not from the first and last row.
    return s.finish(header(opening, running, "2022-01-01", "2022-01-31"),
                    figures(opening, running, t.credits, t.debits), opening);
}

// British: a long summary and a sidebar of news whose prose holds amounts ("from £5.00 to
// £4.00") fill page 1 above the middle; the table's column header stands below it.
Json header_below_sidebar(const Metrics& m, const Json& d) {
    const std::vector<Row> rows = {
        {"02/03/2024", "2024-03-02", "Salary ACME Ltd", 184000},
        {"04/03/2024", "2024-03-04", "Rent March", -82500},
        {"09/03/2024", "2024-03-09", "Grocery Mart", -5612},
        {"15/03/2024", "2024-03-15", "Electric Company", -9870},
        {"22/03/2024", "2024-03-22", "Transfer from savings", 25000},
        {"28/03/2024", "2024-03-28", "Book Shop", -1450},
    };
    // Money in stands to the left of money out, as the order of the summary lines suggests. The
    // opening 2150.35 plus 2090.00 minus 994.32 gives 3246.03.
    const double in_r = 380, out_r = 450, balance_r = 540;
    const int64_t opening = 215035;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 60, "Harbour Bank plc");
    s.text(50, 75, "Your account summary for 1st Mar 2024 to 31st Mar 2024");
    const std::pair<const char*, int64_t> lines[] = {{"Opening balance", opening},
                                                     {"Total money in", t.credits},
                                                     {"Total money out", t.debits},
                                                     {"Closing balance", closing}};
    double y = 110;
    for (const auto& [label, cents] : lines) {
        s.text(50, y, label);
        s.right(250, y, money(cents, true));
        y += 15;
    }
    // The sidebar's prose, printed where the amount columns later stand.
    const char* const news[] = {"News and information",       "From 12 April the monthly fee",
                                "falls from 5.00 to 4.00.",   "The overdraft limit moves",
                                "from 2,000.00 to 1,000.00.", "Interest paid this period 0.00"};
    // The prose begins again at the height of the summary's first line, so both share their
    // baselines: the label and figure on the left, a sentence on the right.
    y = 110;
    for (const char* line : news) {
        // Starting at 330, these lines run across the places where amounts later end (380 and
        // 450). Their "5.00" and "2,000.00" are text, and no part of the truth.
        s.text(330, y, line);
        y += 15;
    }
    // Twelve lines from 220 to 385 push the table down. Its head at 470 is past the middle of an
    // A4 page, which is about 842 points high.
    for (int i = 0; i < 12; ++i)
        s.text(50, 220 + 15 * i, "Please read the terms of your account carefully and keep them.");
    s.text(50, 470, "Date");
    s.text(120, 470, "Description");
    s.right(in_r, 470, "Money in");
    s.right(out_r, 470, "Money out");
    s.right(balance_r, 470, "Balance");
    // The rows start below the low header line, so the fixed places used by the other layouts (230
    // and 250) do not apply here.
    y = 490;
    int64_t running = opening;
    for (const Row& r : rows) {
        running += r.cents;
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        s.right(r.cents < 0 ? out_r : in_r, y, money(r.cents, true));
        s.right(balance_r, y, money(running, true));
        s.add(r);
        y += kPitch;
    }
    return s.finish(header(opening, closing, "2024-03-01", "2024-03-31"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// American: the description column stands last, after Credits, Debits and Balance; a totals
// line closes the table and a summary of daily closing balances (dates and balances only,
// three pairs a line) follows it.
Json description_last(const Metrics& m, const Json& d) {
    const std::vector<Row> rows = {
        {"03-01", "2023-03-01", "DEPOSIT", 41000},
        {"03-02", "2023-03-02", "POS DB CORNER CAFE DAYTON OH", -645},
        {"03-06", "2023-03-06", "ATM WITHDRAWAL FEE", -250},
        {"03-09", "2023-03-09", "POS CR REFUND WEBSHOP", 1999},
        {"03-14", "2023-03-14", "POS DB FUEL STOP 7 DAYTON OH", -3812},
        {"03-21", "2023-03-21", "MAINTENANCE FEE", -1195},
    };
    // The three number columns lie close together on the left, with right edges at 190, 250 and
    // 320, to leave the space from 340 on for the descriptions.
    const double credit_r = 190, debit_r = 250, balance_r = 320;
    const int64_t opening = 1520;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 60, "Riverside National Bank");
    s.text(50, 75, "Statement Period 03/01/2023 - 03/31/2023");
    const std::pair<const char*, int64_t> lines[] = {{"Opening balance", opening},
                                                     {"Total credits", t.credits},
                                                     {"Total debits", t.debits},
                                                     {"Closing balance", closing}};
    double y = 100;
    for (const auto& [label, cents] : lines) {
        s.text(50, y, label);
        s.right(250, y, money(cents, true));
        y += 15;
    }
    s.text(50, 180, "Date");
    s.right(credit_r, 180, "Credits");
    s.right(debit_r, 180, "Debits");
    s.right(balance_r, 180, "Balance");
    s.text(340, 180, "Description");
    y = 200;
    // The balance goes from 15.20 over 425.20 to 386.17 at the end.
    int64_t running = opening;
    // Collects each row's date and the balance after it for the list under the table. There is one
    // row to a day in this list; two rows on one day would enter that day twice.
    std::vector<std::pair<std::string, int64_t>> daily;
    for (const Row& r : rows) {
        running += r.cents;
        s.text(50, y, r.printed_date);
        s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, true));
        s.right(balance_r, y, money(running, true));
        s.text(340, y, r.description);
        s.add(r);
        daily.emplace_back(r.printed_date, running);
        y += kPitch;
    }
    // The totals line sits directly under the last row, at the same pitch and in the same columns,
    // but has no date. It is not added to the truth.
    s.text(50, y, "Totals");
    s.right(credit_r, y, money(t.credits, true));
    s.right(debit_r, y, money(t.debits, true));
    y += 2 * kPitch;
    s.text(50, y, "Daily Closing Balance Summary");
    y += kPitch;
    // Three date and balance pairs side by side, each 150 wide, so the dates stand at 50, 200 and
    // 350.
    for (int c = 0; c < 3; ++c) {
        s.text(50 + 150 * c, y, "Date");
        s.text(100 + 150 * c, y, "Balance");
    }
    // Steps through the list three at a time. `y` moves before a line is drawn, because it still
    // points at the heads when the loop starts. The second test of the inner loop ends a last line
    // that has fewer than three pairs; the six entries here fill two lines.
    for (size_t i = 0; i < daily.size(); i += 3) {
        y += kPitch;
        for (size_t c = 0; c < 3 && i + c < daily.size(); ++c) {
            s.text(50 + 150 * static_cast<double>(c), y, daily[i + c].first);
            // These lines look like rows with a date and an amount, but they repeat balances
            // already shown and are not added.
            s.right(150 + 150 * static_cast<double>(c), y, money(daily[i + c].second, true));
        }
    }
    return s.finish(header(opening, closing, "2023-03-01", "2023-03-31"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// American: no running balance; the rows stand in sections that give their sign ("DEPOSITS
// AND ADDITIONS", "CHECKS PAID", "ELECTRONIC WITHDRAWALS") over one unsigned amount column,
// each closed by its total.
Json sections_one_column(const Metrics& m, const Json& d) {
    // A group of rows with the texts printed above and below it. The rows carry their sign in the
    // cents; on the page the heading is what tells it.
    struct Section {
        const char* heading;
        const char* total;
        std::vector<Row> rows;
    };
    // Amounts of both sides are alike, so the balances alone cannot say which side is which.
    const std::vector<Section> sections = {
        {"ELECTRONIC WITHDRAWALS",
         "Total Electronic Withdrawals",
         {{"06/05", "2023-06-05", "Online Payment To Utility Co", -25000},
          {"06/15", "2023-06-15", "Card Purchase Grocery Mart", -12000},
          {"06/27", "2023-06-27", "Online Transfer To Savings", -50000}}},
        {"DEPOSITS AND ADDITIONS",
         "Total Deposits and Additions",
         {{"06/03", "2023-06-03", "Deposit", 25000},
          {"06/12", "2023-06-12", "Payroll ACME Corp", 50000},
          {"06/20", "2023-06-20", "Interest Payment", 12000}}},
        {"CHECKS PAID", "Total Checks Paid", {{"06/08", "2023-06-08", "Check 1043", -45000}}},
    };
    // Credits are 870.00 and debits 1320.00, made up of 870.00 withdrawn and a check of 450.00, so
    // 3184.55 becomes 2734.55.
    const int64_t opening = 318455;
    // Totals are needed for the summary before any section is drawn, so the rows are gathered
    // first.
    std::vector<Row> all;
    for (const Section& sec : sections)
        all.insert(all.end(), sec.rows.begin(), sec.rows.end());
    const Totals t = totals_of(all);
    const int64_t closing = opening + t.credits - t.debits;
    const double amount_r = 520;
    Sheet s(m, d);
    s.text(50, 60, "Lakeshore Bank N.A.");
    s.text(50, 75, "Statement period 06/01/2023 - 06/30/2023");
    const std::pair<const char*, int64_t> lines[] = {{"Opening balance", opening},
                                                     {"Total credits", t.credits},
                                                     {"Total debits", t.debits},
                                                     {"Closing balance", closing}};
    double y = 100;
    for (const auto& [label, cents] : lines) {
        s.text(50, y, label);
        s.right(250, y, money(cents, true));
        y += 15;
    }
    y = 190;
    // The sections are drawn, and their rows added, in the order of the list. Balances in the
    // truth follow that order and not the dates: the first row is of 5 June and gives 2934.55,
    // although a deposit of 3 June comes later.
    for (const Section& sec : sections) {
        s.text(50, y, sec.heading);
        y += kPitch;
        s.text(50, y, "DATE");
        s.text(100, y, "DESCRIPTION");
        s.right(amount_r, y, "AMOUNT");
        y += kPitch;
        int64_t sum = 0;
        for (const Row& r : sec.rows) {
            s.text(50, y, r.printed_date);
            s.text(100, y, r.description);
            // Printed without any sign, in one column: 250.00 occurs as a withdrawal and as a
            // deposit, and just the section tells them apart.
            s.right(amount_r, y, money(r.cents, true));
            s.add(r);
            // Sums magnitudes, so a section of withdrawals gets a positive total: 870.00, 870.00
            // and 450.00 for the three sections.
            sum += std::llabs(r.cents);
            y += kPitch;
        }
        s.text(50, y, sec.total);
        s.right(amount_r, y, money(sum, true));
        // Two pitches leave an empty line between a section's total and the next heading.
        y += 2 * kPitch;
    }
    return s.finish(header(opening, closing, "2023-06-01", "2023-06-30"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// British: the date is printed on the first row of each day only; every row prints its
// running balance.
Json date_once_per_day(const Metrics& m, const Json& d) {
    // A row without a printed date still has its day in the ISO field, the same one as the row
    // above it. Credits of 2450.00 and debits of 1016.30 take 1842.13 to 3275.83.
    const std::vector<Row> rows = {
        {"3 May", "2024-05-03", "Card payment Petrol Station", -4250},
        {"", "2024-05-03", "Direct debit Mobile Phone", -2000},
        {"7 May", "2024-05-07", "Salary ACME Ltd", 215000},
        {"", "2024-05-07", "Card payment Coffee Corner", -380},
        {"", "2024-05-07", "Transfer from savings", 30000},
        {"15 May", "2024-05-15", "Rent May", -95000},
    };
    const double out_r = 400, in_r = 470, balance_r = 545;
    const int64_t opening = 184213;
    const Totals t = totals_of(rows);
    Sheet s(m, d);
    s.text(50, 60, "Harbour Bank plc");
    s.text(50, 75, "Your statement 1 May to 31 May 2024");
    const std::pair<const char*, int64_t> lines[] = {
        {"Opening balance", opening},
        {"Total credits", t.credits},
        {"Total debits", t.debits},
        {"Closing balance", opening + t.credits - t.debits}};
    double y = 100;
    for (const auto& [label, cents] : lines) {
        s.text(50, y, label);
        s.right(250, y, money(cents, true));
        y += 15;
    }
    s.text(50, 180, "Date");
    s.text(110, 180, "Description");
    s.right(out_r, 180, "Money out");
    s.right(in_r, 180, "Money in");
    s.right(balance_r, 180, "Balance");
    y = 200;
    int64_t running = opening;
    for (const Row& r : rows) {
        running += r.cents;
        // Only the date is left out on a day's later rows; the description, amount and balance are
        // printed on each.
        if (!r.printed_date.empty()) s.text(50, y, r.printed_date);
        s.text(110, y, r.description);
        s.right(r.cents < 0 ? out_r : in_r, y, money(r.cents, true));
        s.right(balance_r, y, money(running, true));
        s.add(r);
        y += kPitch;
    }
    return s.finish(header(opening, running, "2024-05-01", "2024-05-31"),
                    figures(opening, running, t.credits, t.debits), opening);
}

// A credit card statement for the line harvester: a line of summary labels over a line of their
// figures that starts with a date, a previous balance line above the rows (or, with "previous":
// false, none printed, only what is due), year-less dates, purchases unsigned and the credits
// marked in three ways ("(412.16)", "12.00 CR", "-50.00"), a subtotal and what is due under them.
// Balances are what the holder owes; the truth holds them in the account's sense.
Json card_statement(const Metrics& m, const Json& d) {
    // By default the previous balance is printed.
    const bool previous_printed = d.value("previous", true);
    // The printed amount is a text of its own because its sign marks vary and run against the
    // truth: a purchase is printed bare and is negative in the row, a payment is marked and is
    // positive. Text and cents have to be kept in step by hand.
    struct CardRow {
        Row row;
        std::string printed;
    };
    const std::vector<CardRow> rows = {
        {{"02/07", "2023-07-02", "PAYMENT - THANK YOU", 41216}, "(412.16)"},
        {{"03/07", "2023-07-03", "HARBOUR COFFEE HOUSE", -420}, "4.20"},
        {{"10/07", "2023-07-10", "PAGES BOOK STORE", -3850}, "38.50"},
        {{"12/07", "2023-07-12", "REFUND PAGES BOOK STORE", 1200}, "12.00 CR"},
        {{"15/07", "2023-07-15", "FRESHMART SUPERMARKET", -12035}, "120.35"},
        {{"20/07", "2023-07-20", "ONLINE PAYMENT", 5000}, "-50.00"},
        {{"28/07", "2023-07-28", "SHELLWAY PETROL", -6000}, "60.00"},
    };
    // A card printing no previous balance is a new one here: nothing was owed before.
    const int64_t owed_before = previous_printed ? 41216 : 0;
    // What is owed runs against the account's sense, so the row amounts are subtracted. They sum
    // to 251.11: from 412.16 owed before, 161.05 is left; starting at nothing, the result is
    // -251.11, a card in credit.
    int64_t owed = owed_before;
    for (const CardRow& r : rows)
        owed -= r.row.cents;
    const double amount_r = 540;
    Sheet s(m, d);
    s.text(50, 50, "Harbour Card Services");
    s.text(50, 65, "PLATINUM CREDIT CARD 4111-2222-3333-4444");
    s.text(300, 65, "Statement period 01/07/2023 to 31/07/2023");
    // The figures are strings, since dates and amounts share the line. The available credit is the
    // limit of 10,000.00 less what is owed, so 9,838.95 with a previous balance of 412.16.
    const std::pair<const char*, std::string> summary[] = {
        {"STATEMENT DATE", "31/07/2023"},
        {"PAYMENT DUE DATE", "24/08/2023"},
        {"CREDIT LIMIT", "S$10,000"},
        {"AVAILABLE CREDIT", "S$" + money(1000000 - owed, true)},
        {"MINIMUM PAYMENT", "S$50.00"}};
    // Labels and figures share their left edges, 100 apart. The figure line at 115 therefore
    // starts with a date, as a row does, though it is none.
    double x = 50;
    for (const auto& [label, figure] : summary) {
        s.text(x, 100, label);
        s.text(x, 115, figure);
        x += 100;
    }
    s.text(50, 160, "DATE");
    s.text(110, 160, "DESCRIPTION");
    s.right(amount_r, 160, "AMOUNT (SGD)");
    double y = 180;
    // Without this line the first row moves up into its place, so no gap shows that something was
    // left out.
    if (previous_printed) {
        s.text(110, y, "PREVIOUS BALANCE");
        s.right(amount_r, y, money(owed_before, true));
        y += kPitch;
    }
    for (const CardRow& r : rows) {
        s.text(50, y, r.row.printed_date);
        s.text(110, y, r.row.description);
        s.right(amount_r, y, r.printed);
        s.add(r.row);
        y += kPitch;
    }
    // A card in credit (its payments past what it owed) marks the figure "CR".
    const std::string owed_text = money(owed, true) + (owed < 0 ? " CR" : "");
    // Both closing lines print the same figure, set apart from the rows and from each other by
    // empty space.
    s.text(110, y + kPitch, "SUBTOTAL");
    s.right(amount_r, y + kPitch, owed_text);
    s.text(110, y + 3 * kPitch, "TOTAL AMOUNT DUE");
    s.right(amount_r, y + 3 * kPitch, owed_text);
    const std::optional<int64_t> before =
        previous_printed ? std::optional<int64_t>(owed_before) : std::nullopt;
    // The header takes the negated amounts, -412.16 and -161.05, while `figures` holds them as the
    // page prints them, 412.16 and 161.05. The running balances start from the negated amount as
    // well, so that adding the rows leads to the header's closing balance.
    return s.finish(header(-owed_before, -owed, "2023-07-01", "2023-07-31"),
                    figures(before, owed, std::nullopt, std::nullopt), -owed_before);
}

// A current account statement whose footer advertises the bank's credit card ("pay your credit
// card's minimum payment online"): card words in a note make no card statement of it.
Json card_words_in_a_note(const Metrics& m, const Json& d) {
    // An ordinary account: 931.50 plus 2850.00 minus 1664.20 gives 2117.30, and the balance is
    // positive after every row.
    const std::vector<Row> rows = {
        {"03/04/2024", "2024-04-03", "Salary Northwind Ltd", 285000},
        {"05/04/2024", "2024-04-05", "Rent April", -110000},
        {"11/04/2024", "2024-04-11", "Groceries Freshmart", -6420},
        {"22/04/2024", "2024-04-22", "Transfer to savings", -50000},
    };
    const int64_t opening = 93150;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 50, "Harbour Bank plc, current account");
    s.text(50, 65, "Statement period 01/04/2024 - 30/04/2024");
    const std::pair<const char*, int64_t> lines[] = {{"Opening balance", opening},
                                                     {"Total credits", t.credits},
                                                     {"Total debits", t.debits},
                                                     {"Closing balance", closing}};
    double y = 90;
    for (const auto& [label, cents] : lines) {
        s.text(50, y, label);
        s.right(260, y, money(cents, true));
        y += 15;
    }
    // One amount column with a printed minus for debits, and a running balance to the right of it.
    const double amount_r = 450, balance_r = 540;
    s.text(50, 170, "Date");
    s.text(120, 170, "Description");
    s.right(amount_r, 170, "Amount");
    s.right(balance_r, 170, "Balance");
    y = 190;
    int64_t running = opening;
    for (const Row& r : rows) {
        running += r.cents;
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        s.right(amount_r, y, (r.cents < 0 ? "-" : "") + money(r.cents, true));
        s.right(balance_r, y, money(running, true));
        s.add(r);
        y += kPitch;
    }
    // The note stands well below the last row, three pitches past the next free line, and is not
    // part of any row.
    s.text(50, y + 3 * kPitch,
           "Pay your Harbour credit card's minimum payment online, free of charge.");
    return s.finish(header(opening, closing, "2024-04-01", "2024-04-30"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// A corporate export that lists the newest row first, each with the running balance after it:
// debit and credit columns, or ("columns": "signed") one signed amount column. With "doctored":
// true one row's printed amount was lowered by 100.00 after printing and the balances were left
// as they were, so the balances do not reconcile (the truth holds the row as printed). With
// "balance_altered": true one printed running balance was raised by 100.00 on its own (amounts
// and closing balance as they were); with "order": "oldest" the rows are listed oldest first.
// With "right_column": "fx" the column right of the amounts holds each amount in another
// currency, not a running balance; with "right_column": "some" only every other row prints its
// balance.
Json newest_first(const Metrics& m, const Json& d) {
    // The options change what is printed and in what order; the list of rows below is the same for
    // each combination.
    const bool signed_column = d.value("columns", std::string("two")) == "signed";
    const bool doctored = d.value("doctored", false);
    const bool balance_altered = d.value("balance_altered", false);
    const bool newest = d.value("order", std::string("newest")) == "newest";
    const std::string right_column = d.value("right_column", std::string("balance"));
    const bool fx = right_column == "fx";
    const std::vector<Row> oldest_first = {
        {"01/03/2024", "2024-03-01", "Client receipt Acme Ltd", 420000},
        {"04/03/2024", "2024-03-04", "Office rent March", -275000},
        {"08/03/2024", "2024-03-08", "Payroll run", -398050},
        {"12/03/2024", "2024-03-12", "Client receipt Borealis", 612500},
        {"19/03/2024", "2024-03-19", "Card settlement", -41216},
        {"25/03/2024", "2024-03-25", "Bank charges", -3500},
        {"29/03/2024", "2024-03-29", "Client receipt Cobalt", 105025},
    };
    // The balances after the rows run 16700.00, 13950.00, 9969.50, 16094.50, 15682.34, 15647.34
    // and 16697.59.
    const int64_t opening = 1250000;
    std::vector<int64_t> after;  // the balance after each row, oldest first
    int64_t running = opening;
    // Filled before anything is drawn and from the unaltered rows, because the page may list them
    // backwards and because the doctored row must not affect the printed balances.
    for (const Row& r : oldest_first)
        after.push_back(running += r.cents);
    Sheet s(m, d);
    s.text(50, 50, "Northwind Corporate Bank");
    s.text(50, 65, newest ? "Account activity export, newest first" : "Account activity export");
    s.text(300, 65, "Statement period 01/03/2024 - 31/03/2024");
    s.text(50, 90, "Opening balance");
    s.right(260, 90, money(opening, true));
    // The closing balance is the one from the unaltered rows, in every variant.
    s.text(50, 105, "Closing balance");
    s.right(260, 105, money(running, true));
    // The signed column ends at 440, between the places of the two separate columns, and is used
    // in their stead.
    const double debit_r = 400, credit_r = 470, amount_r = 440, balance_r = 545;
    s.text(50, 150, "Date");
    s.text(120, 150, "Description");
    if (signed_column) {
        s.right(amount_r, 150, "Amount");
    } else {
        s.right(debit_r, 150, "Debit");
        s.right(credit_r, 150, "Credit");
    }
    s.right(balance_r, 150, fx ? "In EUR" : "Balance");
    double y = 170;
    for (size_t n = 0; n < oldest_first.size(); ++n) {
        const size_t k = newest ? oldest_first.size() - 1 - n : n;
        Row r = oldest_first[k];
        // Works on a copy of the row, so `after` is left as it was. The payroll of -3980.50
        // becomes -3880.50, on the page and in the truth. From that row on the balances `finish`
        // works out are 100.00 above the printed ones.
        if (doctored && k == 2) r.cents += 10000;
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        if (signed_column)
            s.right(amount_r, y, (r.cents < 0 ? "-" : "") + money(r.cents, true));
        else
            s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, true));
        // The three cases exclude each other, with "fx" first. It prints 92 hundredths of the
        // amount, cut to whole cents: 41216 gives 37918, printed as "379.18". With "some", rows 1,
        // 3 and 5 print nothing. Otherwise the balance is printed, raised by 100.00 for row 3 when
        // asked, so "16,194.50" stands for 16,094.50.
        if (fx)
            s.right(balance_r, y, money(std::llabs(r.cents) * 92 / 100, true));
        else if (right_column == "some" && k % 2 == 1)
            ;  // no balance printed on this row
        else
            s.right(balance_r, y, money(after[k] + (balance_altered && k == 3 ? 10000 : 0), true));
        s.add(r);
        y += kPitch;
    }
    // Tells `finish` which end the account starts from. Without it, a list printed newest first
    // would get its balances added up from the wrong side. The totals are null because the page
    // prints none.
    return s.finish(header(opening, running, "2024-03-01", "2024-03-31"),
                    figures(opening, running, std::nullopt, std::nullopt), opening, newest);
}

// Dutch, two pages: the last row of page 1 runs on at the top of page 2, under the page's
// letterhead; a grey watermark ("VOORBEELD") is drawn diagonally across both tables.
Json next_page_and_watermark(const Metrics& m, const Json& d) {
    // Credits of 2520.00 and debits of 407.80 take 1000.00 to 3112.20.
    const std::vector<Row> rows = {
        {"02-01-2024", "2024-01-02", "Salaris januari", 250000},
        {"03-01-2024", "2024-01-03", "Parkeergarage Centrum", -1250},
        {"05-01-2024", "2024-01-05", "Geldautomaat Utrecht", -5000},
        {"08-01-2024", "2024-01-08", "Overboeking spaarrekening kenmerk maandelijks", -30000},
        {"12-01-2024", "2024-01-12", "Albert Heijn 1021", -4530},
        {"19-01-2024", "2024-01-19", "Teruggave webwinkel", 2000},
    };
    const double debit_r = 420, credit_r = 510;
    const int64_t opening = 100000;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 60, "Demo Bank N.V.");
    s.text(50, 80, "IBAN: NL91 ABNA 0417 1643 00");
    summary(s, opening, t, closing, false);
    s.right(debit_r, 230, "Debit");
    s.right(credit_r, 230, "Credit");
    // Placed at (170, 300) and turned by 30 degrees, close to the fourth row, whose baseline is at
    // 298.
    s.turned(170, 300, "VOORBEELD", 30, 20);
    double y = 250;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        // Marks the row whose description is split over the pages. Its date, amount and first part
        // are on page 1, where it is also added, so the truth gives page 1 for it.
        const bool runs_on = i == 3;
        // The rest of the previous row is drawn before the fifth one, at 100, with the row itself
        // following at 116. It has neither date nor amount, and the letterhead stands between it
        // and its row.
        if (i == 4) {
            s.next_page();
            s.text(50, 60, "Demo Bank N.V.");
            s.text(50, 75, "Pagina 2 van 2");
            // Together with "Overboeking spaarrekening" this has to make up the description in the
            // list.
            s.text(120, 100, "kenmerk maandelijks");
            s.turned(170, 150, "VOORBEELD", 30, 20);
            y = 116;
        }
        s.text(50, y, r.printed_date);
        s.text(120, y, runs_on ? "Overboeking spaarrekening" : r.description);
        s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, false));
        s.add(r);
        y += kPitch;
    }
    return s.finish(header(opening, closing, "2024-01-02", "2024-01-19", "NL91ABNA0417164300"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// Dutch, one amount column with "Af" or "Bij" beside each amount, altered after printing: the
// salary and the printed credit total were both lowered by 1.000,00, the closing balance was
// left as it was. A transfer of 500,00 printed as "Af" would balance it if its sign flipped.
Json doctored_credit(const Metrics& m, const Json& d) {
    // The rows before the alteration. They are kept because the closing balance is worked out from
    // them.
    const std::vector<Row> genuine = {
        {"01-05-2024", "2024-05-01", "Salaris mei", 310000},
        {"03-05-2024", "2024-05-03", "Huur mei", -95000},
        {"07-05-2024", "2024-05-07", "Overboeking spaarrekening", -50000},
        {"13-05-2024", "2024-05-13", "Jumbo Supermarkt", -6240},
        {"21-05-2024", "2024-05-21", "Teruggave belasting", 18500},
        {"28-05-2024", "2024-05-28", "Energie mei", -14210},
    };
    std::vector<Row> rows = genuine;
    // The salary goes from 3100.00 to 2100.00 in the copy that is printed and recorded.
    rows[0].cents -= 100000;
    const int64_t opening = 150000;
    // `real` serves the closing balance alone: 1500.00 plus 3285.00 minus 1654.50 gives 3130.50.
    // `printed` has credits of 2285.00, and its figures are the ones on the page.
    const Totals real = totals_of(genuine), printed = totals_of(rows);
    const int64_t closing = opening + real.credits - real.debits;
    Sheet s(m, d);
    s.text(50, 60, "Demo Bank N.V.");
    s.text(50, 80, "IBAN: NL91 ABNA 0417 1643 00");
    s.text(50, 95, "Periode 01-05-2024 t/m 31-05-2024");
    const std::pair<const char*, int64_t> lines[] = {{"Beginsaldo", opening},
                                                     {"Totaal bijgeschreven", printed.credits},
                                                     {"Totaal afgeschreven", printed.debits},
                                                     {"Eindsaldo", closing}};
    double y = 130;
    for (const auto& [label, cents] : lines) {
        s.text(50, y, label);
        s.right(280, y, money(cents, false));
        y += 15;
    }
    s.text(50, 230, "Datum");
    s.text(120, 230, "Omschrijving");
    s.right(460, 230, "Bedrag");
    s.text(480, 230, "Af/Bij");
    y = 250;
    for (const Row& r : rows) {
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        // The amount is bare; the word beside it at 480 carries the sign.
        s.right(460, y, money(r.cents, false));
        s.text(480, y, r.cents < 0 ? "Af" : "Bij");
        s.add(r);
        y += kPitch;
    }
    // The truth holds the page as it is printed, so its rows lead to 2130.50 while its closing
    // balance says 3130.50.
    Json out = s.finish(header(opening, closing, "2024-05-01", "2024-05-31", "NL91ABNA0417164300"),
                        figures(opening, closing, printed.credits, printed.debits), opening);
    // These keys are added after `finish`, because this layout alone has them. The discrepancy is
    // what the closing balance has beyond the printed figures: 3130.50 - 1500.00 - 2285.00 +
    // 1654.50 = 1000.00, twice the transfer of 500.00.
    out["truth"]["header"]["printed_total_credits"] = plain(printed.credits);
    out["truth"]["header"]["printed_total_debits"] = plain(printed.debits);
    out["truth"]["header"]["discrepancy"] =
        plain(closing - opening - printed.credits + printed.debits);
    return out;
}

// A US layout whose page 1 prints only a summary over the holder's accounts ("Total account
// balances"); the account's own activity summary stands on page 2, above its table: a beginning
// balance with its date, deposits and, on a line of its own, the interest paid, withdrawals
// printed with a minus, an ending balance with its date.
Json summary_on_page_two(const Metrics& m, const Json& d) {
    // The last row is the interest that the summary lists on a line of its own.
    const std::vector<Row> rows = {
        {"1/05", "2024-01-05", "Payroll deposit", 210000},
        {"1/09", "2024-01-09", "Rent payment", -95000},
        {"1/16", "2024-01-16", "Grocery store", -4210},
        {"1/23", "2024-01-23", "Mobile deposit", 12500},
        {"1/31", "2024-01-31", "Interest payment", 137},
    };
    const int64_t opening = 308280;
    Totals t = totals_of(rows);
    // Repeats the amount of the interest row and has to change with it. Taking it out of the
    // credits of 2226.37 leaves 2225.00 as deposits, so the two printed lines add up to the total
    // that the truth records.
    const int64_t interest = 137, deposits = t.credits - interest;
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 60, "Harbor Federal");
    s.text(300, 60, "January 1, 2024 through January 31, 2024");
    s.text(50, 80, "Summary of accounts");
    s.text(300, 80, "Beginning");
    s.text(400, 80, "Ending");
    s.text(50, 96, "Total account balances");
    // The sums cover other accounts too, hence the added amounts: 18,082.80 and 19,517.07, against
    // 3,082.80 and 4,317.07 for this account. They are not recorded in the truth.
    s.right(360, 96, money(opening + 1500000, true));
    s.right(460, 96, money(closing + 1520000, true));
    // From here on everything goes to page 2, so the rows are recorded with that page, and page 1
    // has no rows at all.
    s.next_page();
    s.text(50, 60, "Harbor Federal");
    // Figures are ready-made strings, as they differ in form: a dollar sign on the balances, a
    // minus with a blank on the withdrawals, and nothing on the others.
    const std::pair<std::string, std::string> lines[] = {
        {"Beginning balance on 1/1", "$" + money(opening, true)},
        {"Deposits/Additions", money(deposits, true)},
        {"Interest paid this period", money(interest, true)},
        {"Withdrawals/Subtractions", "- " + money(t.debits, true)},
        {"Ending balance on 1/31", "$" + money(closing, true)},
    };
    double y = 90;
    for (const auto& [label, figure] : lines) {
        s.text(50, y, label);
        s.right(300, y, figure);
        y += 15;
    }
    // Deposits are on the left and withdrawals on the right, so a debit goes to the second column.
    const double credit_r = 380, debit_r = 460, balance_r = 540;
    s.text(50, 190, "Date");
    s.text(100, 190, "Description");
    s.right(credit_r, 190, "Deposits");
    s.right(debit_r, 190, "Withdrawals");
    s.right(balance_r, 190, "Balance");
    y = 210;
    int64_t running = opening;
    for (const Row& r : rows) {
        running += r.cents;
        s.text(50, y, r.printed_date);
        s.text(100, y, r.description);
        s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, true));
        s.right(balance_r, y, money(running, true));
        s.add(r);
        y += kPitch;
    }
    return s.finish(header(opening, closing, "2024-01-01", "2024-01-31"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// Balances printed with a currency sign and a "CR" mark, and no totals anywhere: the finder
// keeps the pair.
Json balance_pair_only(const Metrics& m, const Json& d) {
    // The balance stays above zero throughout: 7500.00, 6300.00, 6236.60 and 6251.60. That matters
    // because the "CR" behind each balance is typed in and does not depend on the sign.
    const std::vector<Row> rows = {
        {"02/01/2024", "2024-01-02", "Salary", 250000},
        {"05/01/2024", "2024-01-05", "Rent", -120000},
        {"12/01/2024", "2024-01-12", "Groceries", -6340},
        {"20/01/2024", "2024-01-20", "Refund", 1500},
    };
    const int64_t opening = 500000;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 60, "Gravy Lane Bank");
    s.text(50, 90, "Opening balance:");
    // Sign and mark are measured along with the figure, so it is the "CR" that ends at 300 and the
    // digits stand further left.
    s.right(300, 90, "$" + money(opening, true) + " CR");
    s.text(50, 105, "Closing balance:");
    s.right(300, 105, "$" + money(closing, true) + " CR");
    const double debit_r = 380, credit_r = 460, balance_r = 540;
    s.text(50, 190, "Date");
    s.text(120, 190, "Description");
    s.right(debit_r, 190, "Debit");
    s.right(credit_r, 190, "Credit");
    s.right(balance_r, 190, "Balance");
    double y = 210;
    int64_t running = opening;
    for (const Row& r : rows) {
        running += r.cents;
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, true));
        s.right(balance_r, y, money(running, true) + " CR");
        s.add(r);
        y += kPitch;
    }
    // Totals are passed as absent although they are known here, since the truth's figures list
    // what the page shows.
    return s.finish(header(opening, closing, "2024-01-02", "2024-01-20"),
                    figures(opening, closing, std::nullopt, std::nullopt), opening);
}

// Australian style, two pages: the date only on a day's first row, the balance only on its
// last row with CR or DR (the day the account is overdrawn), the opening balance a pair
// without totals; after an end-of-transactions line, page 2 prints an example table under its
// own column header whose rows are none of the statement's. With "misprint", the balance of
// 5 Mar is printed with two digits turned ("6,074.10" for 6,047.10).
Json date_and_balance_once_per_day(const Metrics& m, const Json& d) {
    // An empty date means the same day as the row above. The large repair on 9 March is there to
    // push the account below zero: from 6047.10 to -952.90, which prints as "952.90 DR".
    const std::vector<Row> rows = {
        {"2 Mar", "2024-03-02", "Salary ACME Pty", 250000},
        {"", "2024-03-02", "Coffee Corner", -450},
        {"", "2024-03-02", "Rent March", -120000},
        {"5 Mar", "2024-03-05", "Card payment Grocer", -6340},
        {"", "2024-03-05", "Transfer to savings", -20000},
        {"", "2024-03-05", "Refund Book Shop", 1500},
        {"9 Mar", "2024-03-09", "Car repair", -700000},
        {"12 Mar", "2024-03-12", "Transfer from savings", 800000},
        {"", "2024-03-12", "Phone bill", -2500},
    };
    const int64_t opening = 500000;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    // Chooses the mark by the sign, unlike a fixed "CR"; zero counts as CR.
    auto balance = [](int64_t cents) { return money(cents, true) + (cents < 0 ? " DR" : " CR"); };
    Sheet s(m, d);
    s.text(50, 60, "Wattle Coast Bank");
    s.text(50, 75, "Statement Period: 1 Mar 2024 to 31 Mar 2024");
    s.text(50, 90, "Opening balance:");
    s.right(300, 90, "$" + balance(opening));
    s.text(50, 105, "Closing balance:");
    s.right(300, 105, "$" + balance(closing));
    const double debit_r = 380, credit_r = 460, balance_r = 540;
    // Used for both tables, so the example's columns stand exactly under each other with the real
    // ones. It draws on the sheet's current page.
    auto column_header = [&](double y) {
        s.text(50, y, "Date");
        s.text(120, y, "Description");
        s.right(debit_r, y, "Debit");
        s.right(credit_r, y, "Credit");
        s.right(balance_r, y, "Balance");
    };
    column_header(190);
    double y = 210;
    int64_t running = opening;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        // Runs on over every row, also where no balance is printed, so that the day's last row
        // shows the sum of all the day's amounts.
        running += r.cents;
        if (!r.printed_date.empty()) s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, true));
        // A day ends at the last row or when the next row prints a date. The test on the last row
        // comes first and keeps the index within the list. On 2 March this is the third row, with
        // 6,295.50.
        const bool day_ends = i + 1 == rows.size() || !rows[i + 1].printed_date.empty();
        // Changes the printed text alone: 604710 plus 2700 gives 607410, so "6,074.10" is printed,
        // while `running`, the later balances and the truth keep the right value.
        const bool misprinted = d.value("misprint", false) && r.iso == "2024-03-05" && day_ends;
        if (day_ends) s.right(balance_r, y, balance(misprinted ? running + 2700 : running));
        s.add(r);
        y += kPitch;
    }
    s.text(50, y + 30, "End of transactions. Thank you for banking with Wattle Coast.");
    // The closing note is drawn before this, so it stays on page 1 under the real table.
    s.next_page();
    s.text(50, 60, "How to read your statement: an example");
    column_header(90);
    const std::pair<const char*, int64_t> example[] = {
        {"Example deposit", 100000}, {"Example payment", -25000}, {"Example fee", -1000}};
    y = 110;
    // Starts from the real opening balance and runs to 6,000.00, 5,750.00 and 5,740.00. The rows
    // look like the statement's own, with a date inside its period, but are not passed to `add`.
    int64_t shown = opening;
    for (const auto& [text, cents] : example) {
        shown += cents;
        s.text(50, y, "1 Mar");
        s.text(120, y, text);
        s.right(cents < 0 ? debit_r : credit_r, y, money(cents, true));
        s.right(balance_r, y, balance(shown));
        y += kPitch;
    }
    return s.finish(header(opening, closing, "2024-03-01", "2024-03-31"),
                    figures(opening, closing, std::nullopt, std::nullopt), opening);
}

// A statement that prints no year anywhere: its period and rows are month and day only, its
// summary proves the rows. The truth holds the year the statement was for; a reader that
// fills in another one may not call it clean.
Json year_nowhere(const Metrics& m, const Json& d) {
    // The year is in the ISO dates and does not reach any word on the page.
    const std::vector<Row> rows = {
        {"1/05", "2023-01-05", "Payroll deposit", 210000},
        {"1/09", "2023-01-09", "Rent payment", -95000},
        {"1/16", "2023-01-16", "Grocery store", -4210},
        {"1/23", "2023-01-23", "Mobile deposit", 12500},
    };
    const int64_t opening = 308280;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 60, "Harbor Federal");
    // The period is given by month names and days, and the balance labels below use "1/1" and
    // "1/31", so neither adds a year.
    s.text(300, 60, "Statement period January 1 to January 31");
    const std::pair<std::string, std::string> lines[] = {
        {"Beginning balance on 1/1", money(opening, true)},
        {"Deposits and other credits", money(t.credits, true)},
        {"Withdrawals and other debits", money(t.debits, true)},
        {"Ending balance on 1/31", money(closing, true)},
    };
    // The figures agree with the rows: 3,082.80 plus 2,225.00 minus 992.10 makes 4,315.70.
    double y = 90;
    for (const auto& [label, figure] : lines) {
        s.text(50, y, label);
        s.right(300, y, figure);
        y += 15;
    }
    const double credit_r = 380, debit_r = 460, balance_r = 540;
    s.text(50, 190, "Date");
    s.text(100, 190, "Description");
    s.right(credit_r, 190, "Deposits");
    s.right(debit_r, 190, "Withdrawals");
    s.right(balance_r, 190, "Balance");
    y = 210;
    int64_t running = opening;
    for (const Row& r : rows) {
        running += r.cents;
        s.text(50, y, r.printed_date);
        s.text(100, y, r.description);
        s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, true));
        s.right(balance_r, y, money(running, true));
        s.add(r);
        y += kPitch;
    }
    return s.finish(header(opening, closing, "2023-01-01", "2023-01-31"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// One account of a combined statement. Totals and closing balance are not stored but worked out
// from the rows wherever they are needed, so they cannot drift apart.
struct Account {
    const char* name;
    const char* number;
    int64_t opening;
    std::vector<Row> rows;
};

// How a combined statement prints its accounts.
struct Combined {
    // The flags are set by position in one caller, `Combined{true, false, false}`, so a new flag
    // belongs at the end.
    bool overview = false;       // page 1 lists every account's balances and their sum
    bool totals = true;          // each summary prints its deposits and withdrawals
    bool balance_column = true;  // each table prints a running balance
};

// Page 1's list of the accounts, each with its balances, and their sum.
void accounts_overview(Sheet& s, const std::vector<Account>& accounts) {
    // The heads start at 330 and 450, while the figures end at 410 and 530, so the two do not
    // share an edge.
    s.text(50, 80, "Summary of accounts");
    s.text(330, 80, "Beginning balance");
    s.text(450, 80, "Ending balance");
    double y = 96;
    int64_t openings = 0, closings = 0;
    for (const Account& acc : accounts) {
        // Uses the same formula as `account_part`, so the list and the account's own summary
        // agree.
        const Totals t = totals_of(acc.rows);
        const int64_t closing = acc.opening + t.credits - t.debits;
        s.text(50, y, acc.name);
        s.text(200, y, acc.number);
        s.right(410, y, money(acc.opening, true));
        s.right(530, y, money(closing, true));
        openings += acc.opening;
        closings += closing;
        y += 15;
    }
    // Sums over the accounts, which match no single account: with the netting pair, 12,500.00 at
    // the start and 13,139.60 at the end.
    s.text(50, y, "Total");
    s.right(410, y, money(openings, true));
    s.right(530, y, money(closings, true));
}

// One account's part: its heading, its summary and its table from `top` down.
void account_part(Sheet& s, const Account& acc, const Combined& how, double top, bool truth) {
    // `truth` decides whether the rows are recorded; they are drawn either way. Everything is
    // placed relative to `top`, so the part can stand below an overview or at the head of a page.
    const double credit_r = 400, debit_r = 470, balance_r = 540;
    const Totals t = totals_of(acc.rows);
    const int64_t closing = acc.opening + t.credits - t.debits;
    s.text(50, top, acc.name);
    s.text(300, top, acc.number);
    // The balances frame the list, and the totals go in between when they are printed, which keeps
    // the order opening, deposits, withdrawals, closing.
    std::vector<std::pair<std::string, int64_t>> lines = {{"Beginning balance", acc.opening}};
    if (how.totals) {
        lines.emplace_back("Deposits and additions", t.credits);
        lines.emplace_back("Withdrawals and subtractions", t.debits);
    }
    lines.emplace_back("Ending balance", closing);
    double y = top + 20;
    for (const auto& [label, cents] : lines) {
        s.text(50, y, label);
        s.right(300, y, money(cents, true));
        y += 15;
    }
    // The table starts at a fixed distance, enough for all four summary lines (the last is at
    // `top` + 65). With two lines there is just more empty space.
    y = top + 110;
    s.text(50, y, "Date");
    s.text(120, y, "Description");
    s.right(credit_r, y, "Deposits");
    s.right(debit_r, y, "Withdrawals");
    if (how.balance_column) s.right(balance_r, y, "Balance");
    y += 20;
    int64_t running = acc.opening;
    for (const Row& r : acc.rows) {
        // Kept up even when no balance column is printed, where it has no effect.
        running += r.cents;
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, true));
        if (how.balance_column) s.right(balance_r, y, money(running, true));
        if (truth) s.add(r);
        y += kPitch;
    }
}

// A combined statement of several accounts, each on its own page with its own summary and
// table; the truth holds the first account's. A reader may read that one only, or refuse
// naming them; it may never mix their rows.
Json combined_statement(const Metrics& m, const Json& d, const std::vector<Account>& accounts,
                        const Combined& how) {
    Sheet s(m, d);
    // Each account after the first starts a page, and the overview can appear on page 1 alone.
    for (size_t a = 0; a < accounts.size(); ++a) {
        if (a) s.next_page();
        s.text(50, 60, "Harbor Federal  Combined statement");
        s.text(300, 60, "January 1, 2024 through January 31, 2024");
        const bool overview = how.overview && a == 0;
        if (overview) accounts_overview(s, accounts);
        // Below the overview's heading, its rows and its total.
        const double top = overview ? 80 + 15.0 * static_cast<double>(accounts.size() + 2) : 80;
        // Just the first account's rows are recorded. The sheet therefore ends up with words of
        // all accounts and the truth of one.
        account_part(s, accounts[a], how, top, a == 0);
    }
    // Needs at least one account in the list. The figures are worked out again for the truth, and
    // the totals are null when the summaries leave them out.
    const Account& first = accounts.front();
    const Totals t = totals_of(first.rows);
    const int64_t closing = first.opening + t.credits - t.debits;
    return s.finish(
        header(first.opening, closing, "2024-01-01", "2024-01-31"),
        figures(first.opening, closing, how.totals ? std::optional(t.credits) : std::nullopt,
                how.totals ? std::optional(t.debits) : std::nullopt),
        first.opening);
}

// Shared by both pairs of accounts, so their truth has the same rows: 2500.00 plus 1925.00 minus
// 1285.40 gives 3139.60.
const Account kEverydayChecking = {"Everyday Checking",
                                   "Account number: 4410-0021-1234",
                                   250000,
                                   {{"01/04/2024", "2024-01-04", "Payroll deposit", 180000},
                                    {"01/11/2024", "2024-01-11", "Rent payment", -120000},
                                    {"01/19/2024", "2024-01-19", "Grocery store", -8540},
                                    {"01/25/2024", "2024-01-25", "Mobile deposit", 12500}}};

Json two_accounts(const Metrics& m, const Json& d) {
    // The second account has its own balances, 10000.00 and 10504.12, so mixing its rows into the
    // first one's would miss that account's closing balance.
    const Account savings = {"Savings",
                             "Account number: 4410-0099-5678",
                             1000000,
                             {{"01/08/2024", "2024-01-08", "Transfer in", 50000},
                              {"01/31/2024", "2024-01-31", "Interest payment", 412}}};
    // The defaults mean no overview, printed totals and a running balance.
    return combined_statement(m, d, {kEverydayChecking, savings}, Combined{});
}

// Two accounts listed on page 1 with their sum, their summaries printing balances only and
// their tables no running balance; the second account's rows net to nothing, so mixed into
// the first account's they still reach its closing balance: only the parts tell them apart.
Json two_accounts_netting(const Metrics& m, const Json& d) {
    // The two transfers of 650.00 cancel out, so rows of both accounts added to 2500.00 still give
    // 3139.60.
    const Account savings = {"Savings",
                             "Account number: 4410-0099-5678",
                             1000000,
                             {{"01/09/2024", "2024-01-09", "Transfer from checking", 65000},
                              {"01/22/2024", "2024-01-22", "Transfer to checking", -65000}}};
    // In order: an overview on page 1, no totals in the summaries, no balance column in the
    // tables.
    return combined_statement(m, d, {kEverydayChecking, savings}, Combined{true, false, false});
}

// A summary page first (the account's balance only), the table on page 2 between a "Balance
// Brought Forward" row, its figure with a currency code right of the balance column, and a
// "Balance Carried Forward" row printing the columns' sums a little left of the columns.
Json carried_forward_rows(const Metrics& m, const Json& d) {
    // Credits of 968.31 and debits of 912.35 take 15450.75 to 15506.71. The first two rows share a
    // day, and both print it.
    const std::vector<Row> rows = {
        {"01/06/2024", "2024-06-01", "Fast received SALARY DEPOSIT", 93797},
        {"01/06/2024", "2024-06-01", "Paynow to SINGAPORE POWER", -30068},
        {"04/06/2024", "2024-06-04", "Paynow GRABFOOD", -4200},
        {"11/06/2024", "2024-06-11", "Paynow from FUNDS TRANSFER IN", 3034},
        {"17/06/2024", "2024-06-17", "Paynow qr GUARDIAN PHARMACY", -37531},
        {"22/06/2024", "2024-06-22", "Paynow qr CLOTHING STORE", -19436},
    };
    const int64_t opening = 1545075;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    const double debit_r = 350, credit_r = 430, balance_r = 525;
    Sheet s(m, d);
    s.text(90, 60, "Straits Demo Bank");
    s.text(90, 90, "Account Summary as at 30/06/2024");
    s.text(90, 120, "Account");
    s.text(220, 120, "Account No.");
    s.right(balance_r, 120, "Balance");
    s.text(90, 140, "Savings Account");
    s.text(220, 140, "1612-7771-0042");
    s.text(380, 140, "SGD");
    // Page 1 shows the closing balance as the account's balance, with its currency in a word to
    // the left.
    s.right(balance_r, 140, money(closing, true));
    // Small print under the summary naming the dollar by its sign, and a bare "$" as well.
    if (d.value("small_print", false)) {
        s.sized(90, 700, "Deposits are insured for up to S$100,000 per depositor.", 6);
        s.sized(90, 710, "A fee of $2.00 applies to each paper statement.", 6);
    }
    s.next_page();
    s.text(90, 60, "Transaction Details as at 30/06/2024");
    s.text(90, 80, "Savings Account");
    s.text(300, 80, "Account Number 1612-7771-0042");
    s.text(90, 110, "Date");
    s.text(160, 110, "Description");
    s.right(debit_r, 110, "Withdrawal (-)");
    s.right(credit_r, 110, "Deposit (+)");
    s.right(balance_r, 110, "Balance");
    s.text(160, 130, "Balance Brought Forward");
    // The figure with its currency code ends 30 to the right of the balance column. It is the
    // opening balance, and the row is not recorded as a transaction.
    s.right(balance_r + 30, 130, "SGD " + money(opening, true));
    // A turned word in size 24, placed at 260, just below the last of the six rows (230).
    s.turned(250, 260, "SPECIMEN", 35, 24);
    double y = 150;
    int64_t running = opening;
    for (const Row& r : rows) {
        running += r.cents;
        s.text(90, y, r.printed_date);
        s.text(160, y, r.description);
        s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, true));
        s.right(balance_r, y, money(running, true));
        s.add(r);
        y += kPitch;
    }
    y += 10;
    s.text(160, y, "Balance Carried Forward in SGD:");
    // The three sums end 10, 12 and 16 left of their columns, so they do not line up with the
    // amounts above, nor by one common shift. The row has no date and is not recorded.
    s.right(debit_r - 10, y, money(t.debits, true));
    s.right(credit_r - 12, y, money(t.credits, true));
    s.right(balance_r - 16, y, money(closing, true));
    // The totals count as printed here, because the row of sums shows them; the summary on page 1
    // does not.
    return s.finish(header(opening, closing, "2024-06-01", "2024-06-30", "1612-7771-0042"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// Year-less Dutch dates, the page's small-print footer printed across the last row of page 1
// (its words start where the row's date does, a little higher): the row keeps its own date.
Json footer_over_row(const Metrics& m, const Json& d) {
    // Two rows fall on 22 October, one on each side of the page break. Credits of 7712.83 and
    // debits of 1058.84 take 15320.00 to 21973.99.
    const std::vector<Row> rows = {
        {"2 okt", "2025-10-02", "Albert Heijn 1021", -1925},
        {"7 okt", "2025-10-07", "Huur oktober", -54312},
        {"16 okt", "2025-10-16", "Salaris oktober", 747082},
        {"21 okt", "2025-10-21", "Teruggave webwinkel", 24201},
        {"22 okt", "2025-10-22", "HEMA Utrecht", -2575},
        {"22 okt", "2025-10-22", "OV-chipkaart", -771},
        {"28 okt", "2025-10-28", "Energie oktober", -46301},
    };
    const double debit_r = 420, credit_r = 510;
    const int64_t opening = 1532000;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 60, "Demo Bank N.V.");
    s.text(50, 75, "Rekeningoverzicht oktober 2025");
    summary(s, opening, t, closing, false);
    s.right(debit_r, 230, "Debit");
    s.right(credit_r, 230, "Credit");
    double y = 250;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        // Runs before the sixth row, when page 1 has its five rows. The footer words must be
        // placed before the page turns, or they would land on page 2.
        if (i == 5) {
            // Drawn last on its page, after the page number, as a page's footer is.
            s.text(500, 800, "1/2");
            // `y` has already moved past the last row, so one pitch is taken off again: 330 - 16 -
            // 1.7 puts the footer at 312.3, with the row at 314. Both start at 50, so the small
            // print lies over the row's date.
            s.sized(50, y - kPitch - 1.7, "No rights can be derived from this overview.", 6.3);
            s.next_page();
            s.text(50, 60, "Demo Bank N.V.");
            y = 100;
        }
        s.text(50, y, r.printed_date);
        s.text(130, y, r.description);
        s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, false));
        s.add(r);
        y += kPitch;
    }
    return s.finish(header(opening, closing, "2025-10-02", "2025-10-28"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// Two monthly statements of one account in one file, each printing its period, its summary
// (February opens where January closed) and its table with a running balance; with
// "previous_period" February's page names January's period again. The truth holds January's;
// a reader may read them apart or refuse naming both periods, never read them as one.
Json two_periods(const Metrics& m, const Json& d) {
    // One month's statement: its period as printed and its rows. The opening balance is not held
    // here, as it follows from the month before.
    struct Month {
        const char* period;
        std::vector<Row> rows;
    };
    // January goes from 3082.80 to 4190.70, and February from there to 5465.70. The payroll and
    // rent rows have the same texts and amounts in both months, so they differ by date alone.
    const Month months[] = {
        {"January 1, 2024 to January 31, 2024",
         {{"01/05/2024", "2024-01-05", "Payroll deposit", 210000},
          {"01/12/2024", "2024-01-12", "Rent payment", -95000},
          {"01/26/2024", "2024-01-26", "Grocery store", -4210}}},
        {"February 1, 2024 to February 29, 2024",
         {{"02/05/2024", "2024-02-05", "Payroll deposit", 210000},
          {"02/12/2024", "2024-02-12", "Rent payment", -95000},
          {"02/23/2024", "2024-02-23", "Mobile deposit", 12500}}},
    };
    const double credit_r = 400, debit_r = 470, balance_r = 540;
    // Kept apart from `opening`, which moves on to February's value during the loop, while the
    // truth needs January's.
    const int64_t first_opening = 308280;
    int64_t opening = first_opening, first_closing = 0;
    Totals first_totals;
    Sheet s(m, d);
    for (size_t k = 0; k < 2; ++k) {
        // January stands on page 1 and February on page 2, at the same places.
        if (k) s.next_page();
        const Totals t = totals_of(months[k].rows);
        const int64_t closing = opening + t.credits - t.debits;
        s.text(50, 60, "Harbor Federal  Statement of account");
        s.text(300, 60, months[k].period);
        // The earlier period named again on the later statement: the parts are no one run.
        if (k == 1 && d.value("previous_period", false))
            s.text(300, 72, std::string("Previous period ") + months[0].period);
        s.text(50, 80, "Everyday Checking");
        s.text(300, 80, "Account number: 4410-0021-1234");
        const std::pair<std::string, int64_t> lines[] = {{"Beginning balance", opening},
                                                         {"Deposits and additions", t.credits},
                                                         {"Withdrawals and subtractions", t.debits},
                                                         {"Ending balance", closing}};
        double y = 100;
        for (const auto& [label, cents] : lines) {
            s.text(50, y, label);
            s.right(300, y, money(cents, true));
            y += 15;
        }
        s.text(50, 190, "Date");
        s.text(120, 190, "Description");
        s.right(credit_r, 190, "Deposits");
        s.right(debit_r, 190, "Withdrawals");
        s.right(balance_r, 190, "Balance");
        y = 210;
        int64_t running = opening;
        for (const Row& r : months[k].rows) {
            running += r.cents;
            s.text(50, y, r.printed_date);
            s.text(120, y, r.description);
            s.right(r.cents < 0 ? debit_r : credit_r, y, money(r.cents, true));
            s.right(balance_r, y, money(running, true));
            // February's rows are drawn like January's but not recorded.
            if (k == 0) s.add(r);
            y += kPitch;
        }
        // Saves January's results before the loop goes on, as `closing` and `t` belong to one
        // pass.
        if (k == 0) {
            first_closing = closing;
            first_totals = t;
        }
        // Joins the months: February's "Beginning balance" is January's "Ending balance" to the
        // cent.
        opening = closing;
    }
    return s.finish(
        header(first_opening, first_closing, "2024-01-01", "2024-01-31"),
        figures(first_opening, first_closing, first_totals.credits, first_totals.debits),
        first_opening);
}

// A business statement of two accounts that prints no opening or closing balance: a portfolio
// total on page 1, then each account's table under a heading with its number (the current
// account's again "(Continued)" on page 2), the savings account's table below the current
// account's on page 2. The truth holds the current account's rows.
Json two_accounts_by_headings(const Metrics& m, const Json& d) {
    // One stretch of a table. An account that runs over a page break has two of them, each with
    // its heading and the balance it starts from.
    struct Part {
        const char* heading;
        int page;
        double top;
        int64_t opening;
        std::vector<Row> rows;
        bool truth;
    };
    // The parts have to be listed in page order, since pages cannot be turned back. The second
    // part's opening is the first one's end: 42580.00 - 634.66 + 491.26 - 242.48 = 42194.12.
    // Changing a row of the first part means changing that number too.
    const Part parts[] = {
        {"HKD Current Account 817-890692-838",
         1,
         120,
         4258000,
         {{"2 Jul", "2025-07-02", "Faster payment", -63466},
          {"3 Jul", "2025-07-03", "Chats received", 49126},
          {"8 Jul", "2025-07-08", "Fps payment", -24248}},
         true},
        {"HKD Current Account 817-890692-838 (Continued)",
         2,
         60,
         4219412,
         {{"9 Jul", "2025-07-09", "Salary credit", 5299928},
          {"12 Jul", "2025-07-12", "Fps transfer", -104136}},
         true},
        {"HKD Savings Account 817-890692-001",
         2,
         180,
         12500000,
         {{"21 Jul", "2025-07-21", "Fps payment", -83271},
          {"26 Jul", "2025-07-26", "Fps received", 61186}},
         false},
    };
    const double deposit_r = 380, withdrawal_r = 460, balance_r = 540;
    Sheet s(m, d);
    // The year is printed in this line; the rows have day and month only.
    s.text(50, 60, "Silk Lane Banking  Business statement  31/07/2025");
    s.text(50, 80, "Portfolio summary");
    s.text(50, 96, "Total balance in HKD");
    // A fixed sum that belongs to no table on its own and is not recorded.
    s.right(540, 96, money(10000000, true));
    for (const Part& p : parts) {
        // Turns pages until the part's page is reached, so two parts on one page follow each other
        // without a turn.
        while (s.page() < p.page)
            s.next_page();
        s.text(50, p.top, p.heading);
        double y = p.top + 16;
        s.text(50, y, "Date");
        s.text(120, y, "Transaction Details");
        s.right(deposit_r, y, "Deposit");
        s.right(withdrawal_r, y, "Withdrawal");
        s.right(balance_r, y, "Balance");
        y += 18;
        // Each part's balance starts at its own opening figure. For the savings account that keeps
        // it free of the current account's rows above it.
        int64_t running = p.opening;
        for (const Row& r : p.rows) {
            running += r.cents;
            s.text(50, y, r.printed_date);
            s.text(120, y, r.description);
            s.right(r.cents < 0 ? withdrawal_r : deposit_r, y, money(r.cents, true));
            s.right(balance_r, y, money(running, true));
            if (p.truth) s.add(r);
            y += kPitch;
        }
    }
    // Repeats the second part's opening and rows as numbers, giving 94152.04; they must follow any
    // change in that part. The savings rows stay out of it.
    const int64_t opening = parts[0].opening, closing = 4219412 + 5299928 - 104136;
    // The header states the balances that the rows imply, while all four figures are null, because
    // no line on the page is labelled with them.
    return s.finish(header(opening, closing, "2025-07-02", "2025-07-12"),
                    figures(std::nullopt, std::nullopt, std::nullopt, std::nullopt), opening);
}

// A US statement whose rows stand in sections without a running balance, each closed by
// "n item(s) totaling", and whose checks are a table of two checks side by side: number (a
// skipped number marked "*"), date and amount, the description nowhere but in the heading.
Json checks_side_by_side(const Metrics& m, const Json& d) {
    // The credits form a table of their own and are the first rows of the truth.
    const std::vector<Row> credits = {
        {"06/01/2023", "2023-06-01", "Internet Transfer from SAVINGS", 1500000},
        {"06/20/2023", "2023-06-20", "INCOMING WIRE TRANSFER", 16989639},
    };
    // `number` and `mark` are printed together, as in "1004*". The row's description, "Check
    // 1004", is for the truth and is not printed in that form.
    struct Check {
        const char* number;
        const char* mark;
        Row row;
    };
    // Listed as drawn, left and right in turn: 1001 and 1004 on the first line, 1002 and 1005 on
    // the second, 1003 alone on the third. Reading down the left half gives 1001, 1002, 1003.
    const Check checks[] = {
        {"1001", "", {"06/06/2023", "2023-06-06", "Check 1001", -288438}},
        {"1004", "*", {"06/20/2023", "2023-06-20", "Check 1004", -210420}},
        {"1002", "", {"06/07/2023", "2023-06-07", "Check 1002", -305700}},
        {"1005", "", {"06/30/2023", "2023-06-30", "Check 1005", -8580}},
        {"1003", "", {"06/09/2023", "2023-06-09", "Check 1003", -4500000}},
    };
    // Credits first, then checks, the order in which they are drawn and added. Credits of
    // 184896.39 and debits of 53131.38 take 159.63 to 131924.64.
    std::vector<Row> all = credits;
    for (const Check& c : checks)
        all.push_back(c.row);
    const int64_t opening = 15963;
    const Totals t = totals_of(all);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 50, "Palmetto Demo Bank");
    s.text(300, 50, "Statement Ending 06/30/2023");
    s.text(50, 80, "Account Summary");
    // Date and label are one string with three blanks between them. The counts "2" and "5" are
    // typed in, here and in the lines that close the tables, and have to match the lists above.
    const std::pair<std::string, std::string> lines[] = {
        {"06/01/2023   Beginning Balance", "$" + money(opening, true)},
        {"2 Credit(s) This Period", "$" + money(t.credits, true)},
        {"5 Debit(s) This Period", "$" + money(t.debits, true)},
        {"06/30/2023   Ending Balance", "$" + money(closing, true)},
    };
    double y = 96;
    for (const auto& [label, figure] : lines) {
        s.text(50, y, label);
        s.right(300, y, figure);
        y += 14;
    }
    s.text(50, 170, "Electronic Credits");
    s.text(50, 186, "Date");
    s.text(120, 186, "Description");
    s.right(540, 186, "Amount");
    y = 202;
    for (const Row& r : credits) {
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        s.right(540, y, "$" + money(r.cents, true));
        s.add(r);
        y += 14;
    }
    // Text and total are one word that ends at the edge of the amount column, so the total lines
    // up with the amounts over it.
    s.right(540, y, "2 item(s) totaling $" + money(t.credits, true));
    y += 28;
    s.text(50, y, "Checks Cleared");
    y += 16;
    // The heads are drawn twice on one line, for a left half from 60 and a right half from 320.
    // Date and amount sit at the same distances, 80 and 220, in both.
    for (double x : {60.0, 320.0}) {
        s.text(x, y, "Check Nbr");
        s.text(x + 80, y, "Date");
        s.right(x + 220, y, "Amount");
    }
    y += 16;
    for (size_t i = 0; i < std::size(checks); ++i) {
        const Check& c = checks[i];
        // Even places go to the left half and odd ones to the right.
        const double x = i % 2 == 0 ? 60.0 : 320.0;
        s.text(x + 10, y, std::string(c.number) + c.mark);
        s.text(x + 80, y, c.row.printed_date);
        s.right(x + 220, y, "$" + money(c.row.cents, true));
        s.add(c.row);
        // The line moves on after its right half is filled. With five checks the last stands alone
        // on the left and leaves `y` on its own line; the step after the loop then clears it.
        if (i % 2 == 1) y += 14;
    }
    y += 14;
    s.text(50, y, "* Indicates skipped check number");
    s.right(540, y, "5 item(s) totaling $" + money(t.debits, true));
    return s.finish(header(opening, closing, "2023-06-01", "2023-06-30"),
                    figures(opening, closing, t.credits, t.debits), opening);
}

// One row's amount set at a slight tilt (three degrees), as a template's hand-placed figure
// is: it is that row's amount, unlike a watermark turned across the table.
Json tilted_figure(const Metrics& m, const Json& d) {
    // Credits of 2600.00 and debits of 74.50 take 40000.00 to 42525.50.
    const std::vector<Row> rows = {
        {"01/02/2019", "2019-02-01", "Card payment - Petrol Station", -2450},
        {"04/02/2019", "2019-02-04", "Salary", 257500},
        {"16/02/2019", "2019-02-16", "Cash Withdrawal - Randomford", -5000},
        {"24/02/2019", "2019-02-24", "Direct Deposit", 2500},
    };
    const int64_t opening = 4000000;
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    Sheet s(m, d);
    s.text(50, 60, "Your Demo Bank");
    s.text(50, 90, "Opening balance:");
    s.right(300, 90, money(opening, true));
    s.text(50, 105, "Closing balance:");
    s.right(300, 105, money(closing, true));
    const double debit_r = 380, credit_r = 460, balance_r = 540;
    s.text(50, 190, "Date");
    s.text(120, 190, "Description");
    s.right(debit_r, 190, "Money out");
    s.right(credit_r, 190, "Money in");
    s.right(balance_r, 190, "Balance");
    // A true watermark for contrast: 30 degrees and size 20, against 3 degrees and the normal size
    // for the amount below.
    s.turned(200, 300, "SPECIMEN", 30, 20);
    double y = 210;
    int64_t running = opening;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        running += r.cents;
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        const double right = r.cents < 0 ? debit_r : credit_r;
        const std::string figure = money(r.cents, true);
        // `turned` takes a left edge, so the width is subtracted by hand, as `right` does. Passing
        // `kSize` keeps the figure as large as its neighbours and makes the measured width fit.
        // The row concerned is the withdrawal of 50.00.
        if (i == 2)
            s.turned(right - s.width(figure), y, figure, 3, kSize);
        else
            s.right(right, y, figure);
        s.right(balance_r, y, money(running, true));
        // The tilt leaves no trace in the truth; the row is recorded like any other.
        s.add(r);
        y += kPitch;
    }
    return s.finish(header(opening, closing, "2019-02-01", "2019-02-24"),
                    figures(opening, closing, std::nullopt, std::nullopt), opening);
}

// US savings style: every activity row prints both amount cells, the other side as a zero
// ("$250.00" beside a "-$0.00" debit, "$0.00" beside a "-$40.00" debit), between a "Beginning
// Balance" and an "Ending Balance" row. The summary prints the balances only, or with "totals"
// the deposits and withdrawals too.
Json zero_in_other_column(const Metrics& m, const Json& d) {
    // Besides printing two more summary lines, the option also adds two debit rows.
    const bool totals = d.value("totals", false);
    std::vector<Row> rows = {
        {"03/04/2024", "2024-03-04", "ACH Deposit", 25000},
        {"03/11/2024", "2024-03-11", "ACH Deposit", 25000},
        {"03/15/2024", "2024-03-15", "ACH Withdrawal", -4000},
        {"03/18/2024", "2024-03-18", "ACH Deposit", 25000},
        {"03/29/2024", "2024-03-29", "Interest Paid", 268},
    };
    if (totals) {
        // The order of the two insertions matters. The first puts 16 March before the row of 18
        // March and moves that to index 4, so index 5 then puts 22 March between it and the
        // interest. The dates stay in order.
        rows.insert(rows.begin() + 3, {"03/16/2024", "2024-03-16", "Check 1021", -12500});
        rows.insert(rows.begin() + 5, {"03/22/2024", "2024-03-22", "Transfer to checking", -3000});
    }
    const int64_t opening = 582337;
    // Taken after the insertions, so the figures cover them: the account closes at 6536.05 without
    // the option and at 6381.05 with it.
    const Totals t = totals_of(rows);
    const int64_t closing = opening + t.credits - t.debits;
    // Puts the minus before the dollar sign, so -4000 gives "-$40.00". Zero gives "$0.00".
    auto dollars = [](int64_t cents) {
        return std::string(cents < 0 ? "-$" : "$") + money(cents, true);
    };
    Sheet s(m, d);
    s.text(50, 60, "Meadow Plains Bank");
    s.text(50, 75, "Online Savings Account");
    s.text(50, 100, "Summary");
    std::vector<std::pair<std::string, int64_t>> lines = {
        {"Beginning Balance, as of 03/01/2024", opening}};
    if (totals) {
        lines.emplace_back("Deposits and Other Credits", t.credits);
        lines.emplace_back("Withdrawals and Other Debits", t.debits);
    }
    lines.emplace_back("Ending Balance, as of 03/31/2024", closing);
    double y = 115;
    for (const auto& [label, cents] : lines) {
        s.text(50, y, label);
        s.right(300, y, dollars(cents));
        y += 15;
    }
    const double credit_r = 360, debit_r = 440, balance_r = 540;
    s.text(50, 200, "Activity");
    s.text(50, 215, "Date");
    s.text(120, 215, "Description");
    s.right(credit_r, 215, "Credits");
    s.right(debit_r, 215, "Debits");
    s.right(balance_r, 215, "Balance");
    y = 235;
    // The first and last table rows print a date and a balance but no amounts. They are not
    // transactions and are not recorded.
    s.text(50, y, "03/01/2024");
    s.text(120, y, "Beginning Balance");
    s.right(balance_r, y, dollars(opening));
    int64_t running = opening;
    for (const Row& r : rows) {
        // Moves before drawing, from the "Beginning Balance" row at 235 to the first activity row
        // at 267. Rows are two pitches apart, and the loop leaves `y` on the last of them.
        y += kPitch * 2;
        running += r.cents;
        s.text(50, y, r.printed_date);
        s.text(120, y, r.description);
        // A debit shows zero as its credit.
        s.right(credit_r, y, dollars(r.cents < 0 ? 0 : r.cents));
        // The zero debit is typed out because `dollars(0)` has no minus, and this column prints
        // one even for zero.
        s.right(debit_r, y, r.cents < 0 ? dollars(r.cents) : "-$0.00");
        s.right(balance_r, y, dollars(running));
        s.add(r);
    }
    y += kPitch;
    s.text(50, y, "03/31/2024");
    s.text(120, y, "Ending Balance");
    s.right(balance_r, y, dollars(closing));
    // The totals are recorded only when the summary prints them; without the option they are null.
    const std::optional<int64_t> credits = totals ? std::optional(t.credits) : std::nullopt;
    const std::optional<int64_t> debits = totals ? std::optional(t.debits) : std::nullopt;
    return s.finish(header(opening, closing, "2024-03-01", "2024-03-31"),
                    figures(opening, closing, credits, debits), opening);
}

}  // namespace

// Pairs of a preset's name and its description as JSON text, which is not parsed here. The name is
// written twice, as the key and inside the text, and the two must agree. One layout can serve
// several presets that differ in an option, as "newest_first" does. The list is built on the first
// call and lives until the program ends, so references to it stay valid.
const std::vector<std::pair<std::string, std::string>>& outside_presets() {
    static const std::vector<std::pair<std::string, std::string>> all = {
        {"ox_description_after_date",
         R"({"name": "ox_description_after_date", "style": "outside", "layout": "description_after_date"})"},
        {"ox_sort_code",
         R"({"name": "ox_sort_code", "style": "outside", "layout": "sort_code_like_a_date"})"},
        {"ox_amounts_like_dates",
         R"({"name": "ox_amounts_like_dates", "style": "outside", "layout": "amounts_like_dates"})"},
        {"ox_signs_beside",
         R"({"name": "ox_signs_beside", "style": "outside", "layout": "signs_beside_amounts"})"},
        {"ox_year_less_lines",
         R"({"name": "ox_year_less_lines", "style": "outside", "layout": "year_less_lines"})"},
        {"ox_renamed_labels",
         R"({"name": "ox_renamed_labels", "style": "outside", "layout": "renamed_labels"})"},
        {"ox_ordinal_dates",
         R"({"name": "ox_ordinal_dates", "style": "outside", "layout": "ordinal_dates"})"},
        {"ox_dutch_months",
         R"({"name": "ox_dutch_months", "style": "outside", "layout": "dutch_month_dates"})"},
        {"ox_french_dates",
         R"({"name": "ox_french_dates", "style": "outside", "layout": "french_dates"})"},
        {"ox_us_month_day",
         R"({"name": "ox_us_month_day", "style": "outside", "layout": "us_month_day"})"},
        {"ox_undated_row",
         R"({"name": "ox_undated_row", "style": "outside", "layout": "undated_row"})"},
        {"ox_day_dot_month",
         R"({"name": "ox_day_dot_month", "style": "outside", "layout": "day_dot_month"})"},
        {"ox_total_above_table",
         R"({"name": "ox_total_above_table", "style": "outside", "layout": "total_above_table"})"},
        {"ox_counterparty_ibans",
         R"({"name": "ox_counterparty_ibans", "style": "outside", "layout": "counterparty_ibans"})"},
        {"ox_counterparty_no_holder",
         R"({"name": "ox_counterparty_no_holder", "style": "outside", "layout": "counterparty_ibans",
  "holder": false})"},
        {"ox_space_thousands",
         R"({"name": "ox_space_thousands", "style": "outside", "layout": "space_thousands"})"},
        {"ox_date_beside_amount",
         R"({"name": "ox_date_beside_amount", "style": "outside", "layout": "date_beside_amount"})"},
        {"ox_header_below_sidebar",
         R"({"name": "ox_header_below_sidebar", "style": "outside", "layout": "header_below_sidebar"})"},
        {"ox_description_last",
         R"({"name": "ox_description_last", "style": "outside", "layout": "description_last"})"},
        {"ox_sections_one_column",
         R"({"name": "ox_sections_one_column", "style": "outside", "layout": "sections_one_column"})"},
        {"ox_date_once_per_day",
         R"({"name": "ox_date_once_per_day", "style": "outside", "layout": "date_once_per_day"})"},
        {"ox_card_lines",
         R"({"name": "ox_card_lines", "style": "outside", "layout": "card_statement"})"},
        {"ox_card_no_previous",
         R"({"name": "ox_card_no_previous", "style": "outside", "layout": "card_statement",
             "previous": false})"},
        {"ox_card_words_in_a_note",
         R"({"name": "ox_card_words_in_a_note", "style": "outside", "layout": "card_words_in_a_note"})"},
        {"ox_newest_first",
         R"({"name": "ox_newest_first", "style": "outside", "layout": "newest_first"})"},
        {"ox_newest_first_signed",
         R"({"name": "ox_newest_first_signed", "style": "outside", "layout": "newest_first",
             "columns": "signed"})"},
        {"ox_newest_first_doctored",
         R"({"name": "ox_newest_first_doctored", "style": "outside", "layout": "newest_first",
             "doctored": true})"},
        {"ox_newest_first_balance_altered",
         R"({"name": "ox_newest_first_balance_altered", "style": "outside",
             "layout": "newest_first", "balance_altered": true})"},
        {"ox_oldest_first_balance_altered",
         R"({"name": "ox_oldest_first_balance_altered", "style": "outside",
             "layout": "newest_first", "order": "oldest", "balance_altered": true})"},
        {"ox_newest_first_some_balances",
         R"({"name": "ox_newest_first_some_balances", "style": "outside",
             "layout": "newest_first", "right_column": "some"})"},
        {"ox_amounts_in_another_currency",
         R"({"name": "ox_amounts_in_another_currency", "style": "outside",
             "layout": "newest_first", "order": "oldest", "right_column": "fx"})"},
        {"ox_next_page_watermark",
         R"({"name": "ox_next_page_watermark", "style": "outside", "layout": "next_page_and_watermark"})"},
        {"ox_doctored_credit",
         R"({"name": "ox_doctored_credit", "style": "outside", "layout": "doctored_credit"})"},
        {"ox_summary_page_two",
         R"({"name": "ox_summary_page_two", "style": "outside", "layout": "summary_on_page_two"})"},
        {"ox_balance_pair",
         R"({"name": "ox_balance_pair", "style": "outside", "layout": "balance_pair_only"})"},
        {"ox_year_nowhere",
         R"({"name": "ox_year_nowhere", "style": "outside", "layout": "year_nowhere"})"},
        {"ox_two_accounts",
         R"({"name": "ox_two_accounts", "style": "outside", "layout": "two_accounts"})"},
        {"ox_footer_over_row",
         R"({"name": "ox_footer_over_row", "style": "outside", "layout": "footer_over_row"})"},
        {"ox_tilted_figure",
         R"({"name": "ox_tilted_figure", "style": "outside", "layout": "tilted_figure"})"},
        {"ox_checks_side_by_side",
         R"({"name": "ox_checks_side_by_side", "style": "outside", "layout": "checks_side_by_side"})"},
        {"ox_carried_forward",
         R"({"name": "ox_carried_forward", "style": "outside", "layout": "carried_forward_rows"})"},
        {"ox_carried_forward_small_print",
         R"({"name": "ox_carried_forward_small_print", "style": "outside",
             "layout": "carried_forward_rows", "small_print": true})"},
        {"ox_two_accounts_netting",
         R"({"name": "ox_two_accounts_netting", "style": "outside", "layout": "two_accounts_netting"})"},
        {"ox_balance_once_per_day",
         R"({"name": "ox_balance_once_per_day", "style": "outside", "layout": "date_and_balance_once_per_day"})"},
        {"ox_two_periods",
         R"({"name": "ox_two_periods", "style": "outside", "layout": "two_periods"})"},
        {"ox_two_periods_named_again",
         R"({"name": "ox_two_periods_named_again", "style": "outside", "layout": "two_periods",
  "previous_period": true})"},
        {"ox_two_accounts_headed",
         R"({"name": "ox_two_accounts_headed", "style": "outside", "layout": "two_accounts_by_headings"})"},
        {"ox_balance_misprint",
         R"({"name": "ox_balance_misprint", "style": "outside", "layout": "date_and_balance_once_per_day",
             "misprint": true})"},
        {"ox_zero_other_column",
         R"({"name": "ox_zero_other_column", "style": "outside", "layout": "zero_in_other_column"})"},
        {"ox_zero_other_column_totals",
         R"({"name": "ox_zero_other_column_totals", "style": "outside", "layout": "zero_in_other_column",
             "totals": true})"},
    };
    return all;
}

// Turns an "outside" description into one of style "words". The choice goes by the "layout" key,
// not by the preset's name, so a description of one's own can use any layout with its own name and
// options. A new layout needs its function and a branch here, plus a preset to be listed.
Json expand_outside_layout(const Metrics& metrics, const Json& d) {
    // A missing key gives an empty string, which matches no branch and ends in the same error as a
    // misspelt one.
    const std::string layout = d.value("layout", std::string());
    if (layout == "description_after_date") return description_after_date(metrics, d);
    if (layout == "sort_code_like_a_date") return sort_code_like_a_date(metrics, d);
    if (layout == "amounts_like_dates") return amounts_like_dates(metrics, d);
    if (layout == "signs_beside_amounts") return signs_beside_amounts(metrics, d);
    if (layout == "year_less_lines") return year_less_lines(metrics, d);
    if (layout == "renamed_labels") return renamed_labels(metrics, d);
    if (layout == "ordinal_dates") return ordinal_dates(metrics, d);
    if (layout == "dutch_month_dates") return dutch_month_dates(metrics, d);
    if (layout == "french_dates") return french_dates(metrics, d);
    if (layout == "us_month_day") return us_month_day(metrics, d);
    if (layout == "day_dot_month") return day_dot_month(metrics, d);
    if (layout == "undated_row") return undated_row(metrics, d);
    if (layout == "total_above_table") return total_above_table(metrics, d);
    if (layout == "counterparty_ibans") return counterparty_ibans(metrics, d);
    if (layout == "space_thousands") return space_thousands(metrics, d);
    if (layout == "date_beside_amount") return date_beside_amount(metrics, d);
    if (layout == "header_below_sidebar") return header_below_sidebar(metrics, d);
    if (layout == "description_last") return description_last(metrics, d);
    if (layout == "sections_one_column") return sections_one_column(metrics, d);
    if (layout == "date_once_per_day") return date_once_per_day(metrics, d);
    if (layout == "card_statement") return card_statement(metrics, d);
    if (layout == "card_words_in_a_note") return card_words_in_a_note(metrics, d);
    if (layout == "newest_first") return newest_first(metrics, d);
    if (layout == "next_page_and_watermark") return next_page_and_watermark(metrics, d);
    if (layout == "doctored_credit") return doctored_credit(metrics, d);
    if (layout == "summary_on_page_two") return summary_on_page_two(metrics, d);
    if (layout == "balance_pair_only") return balance_pair_only(metrics, d);
    if (layout == "year_nowhere") return year_nowhere(metrics, d);
    if (layout == "two_accounts") return two_accounts(metrics, d);
    if (layout == "footer_over_row") return footer_over_row(metrics, d);
    if (layout == "tilted_figure") return tilted_figure(metrics, d);
    if (layout == "checks_side_by_side") return checks_side_by_side(metrics, d);
    if (layout == "carried_forward_rows") return carried_forward_rows(metrics, d);
    if (layout == "two_accounts_netting") return two_accounts_netting(metrics, d);
    if (layout == "date_and_balance_once_per_day") return date_and_balance_once_per_day(metrics, d);
    if (layout == "two_periods") return two_periods(metrics, d);
    if (layout == "two_accounts_by_headings") return two_accounts_by_headings(metrics, d);
    if (layout == "zero_in_other_column") return zero_in_other_column(metrics, d);
    throw std::runtime_error("unknown outside layout " + layout);
}

}  // namespace fixtures
