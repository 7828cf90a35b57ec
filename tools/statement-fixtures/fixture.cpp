/*
 * Turns a JSON description of a bank statement into PDF bytes and a JSON truth record of what was
 * printed. build_fixture drives it: resolve merges a base preset, read_statement produces rows
 * with running balances, a layout function draws them on Canvas pages, and the collected operators
 * go to write_pdf. Layout functions also write page numbers and the closing balance back into the
 * Statement, so the truth has to be built after the layout has run. Styles "engine" and "outside"
 * are expanded beforehand, and "scan" leaves early for its own builder. Positions are points from
 * the top-left corner of the displayed page, and Canvas flips them to PDF's upward y axis.
 */
#include "fixture.h"

#include "engine_layouts.h"
#include "outside_layouts.h"
#include "scan_layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace fixtures {
namespace {

// ------------------------------------------------------------------ money and dates

// Fixture money is whole cents: the generator only ever adds printed two-place amounts.
int64_t parse_cents(const std::string& text) {
    // Reads an optional sign, at least one digit and an optional point with up to two places.
    // "-12.5" gives 12 units and 50 cents, so -1250. A third decimal stays unread and fails the
    // length check at the end, as does a grouping comma; ".50" fails because no digit stands
    // before the point.
    size_t i = 0;
    bool negative = false;
    // The sign is kept apart until the end because in "-0.50" the units are zero and could not
    // carry it.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t units = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        units = units * 10 + (text[i++] - '0');
        ++digits;
    }
    int64_t cents = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        int places = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && places < 2) {
            cents = cents * 10 + (text[i++] - '0');
            ++places;
        }
        // A single decimal means tens of cents: "3.5" is 350, not 305.
        if (places == 1) cents *= 10;
    }
    if (digits == 0 || i != text.size()) throw std::runtime_error("not an amount: " + text);
    const int64_t v = units * 100 + cents;
    return negative ? -v : v;
}

// A JSON integer counts whole units, so 12 becomes 1200 cents. A JSON fraction is refused, which
// keeps binary rounding out of the amounts.
int64_t cents_of(const Json& v) {
    if (v.is_string()) return parse_cents(v.get<std::string>());
    if (v.is_number_integer()) return v.get<int64_t>() * 100;
    throw std::runtime_error("amounts are written as text, e.g. \"-12.50\"");
}

// Writes the form that parse_cents reads back. The minus is printed separately because -50 / 100
// is 0 in integer division; this way -50 comes out as "-0.50".
std::string plain_cents(int64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", v < 0 ? "-" : "",
                  static_cast<long long>(std::llabs(v) / 100),
                  static_cast<long long>(std::llabs(v) % 100));
    return buf;
}

// The separators of one language: with '.' and ',' an amount reads 1.234,56, with ',' and '.' it
// reads 1,234.56.
struct NumberStyle {
    char thousands;
    char decimal;
};

// With with_sign false the magnitude alone is printed, for layouts where the column tells the
// direction. The symbol goes between the minus and the digits; -123456 with a sign, no symbol and
// Dutch separators gives "-1.234,56".
std::string format_money(int64_t v, NumberStyle style, bool with_sign, const std::string& symbol) {
    std::string units = std::to_string(std::llabs(v) / 100);
    std::string grouped;
    for (size_t i = 0; i < units.size(); ++i) {
        // A separator precedes a digit when the number of digits still to come, itself included,
        // is a multiple of three: "1234567" breaks at i = 1 and i = 4. The test for i != 0 keeps
        // "123" from starting with a separator.
        if (i != 0 && (units.size() - i) % 3 == 0) grouped.push_back(style.thousands);
        grouped.push_back(units[i]);
    }
    char cents[4];
    std::snprintf(cents, sizeof cents, "%02lld", static_cast<long long>(std::llabs(v) % 100));
    std::string out = (with_sign && v < 0) ? "-" : "";
    return out + symbol + grouped + style.decimal + cents;
}

struct Date {
    int y, m, d;
};

// The length test demands the padded form: "2024-1-5" is refused although sscanf could read three
// numbers from it.
Date parse_iso(const std::string& s) {
    Date d{};
    if (s.size() != 10 || std::sscanf(s.c_str(), "%4d-%2d-%2d", &d.y, &d.m, &d.d) != 3) {
        throw std::runtime_error("dates are written YYYY-MM-DD: " + s);
    }
    return d;
}

// Takes an ISO date and prints it in the named format; an unlisted name throws instead of falling
// back to a default. The Dutch month form leaves the day unpadded, so 2024-03-05 becomes "5 mrt
// 2024".
std::string format_date(const std::string& iso, const std::string& format) {
    const Date d = parse_iso(iso);
    char buf[16];
    if (format == "MM/DD/YYYY") {
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.m, d.d, d.y);
    } else if (format == "DD/MM/YYYY") {
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.d, d.m, d.y);
    } else if (format == "YYYY-MM-DD") {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.y, d.m, d.d);
    } else if (format == "DD-MM-YYYY") {
        std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", d.d, d.m, d.y);
    } else if (format == "D mon YYYY") {  // Dutch month words
        static const char* const months[] = {"jan", "feb", "mrt", "apr", "mei", "jun",
                                             "jul", "aug", "sep", "okt", "nov", "dec"};
        std::snprintf(buf, sizeof buf, "%d %s %04d", d.d, months[d.m - 1], d.y);
    } else {
        throw std::runtime_error("unknown date format " + format);
    }
    return buf;
}

// Months count from 1. The century rule makes 2000 a leap year and 1900 not.
int days_in_month(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Steps one day at a time so that month and year ends carry over: 2024-02-28 plus 1 is 2024-02-29,
// and 2024-12-31 plus 1 is 2025-01-01. With n zero or negative the loop does not run and the date
// comes back unchanged.
std::string add_days(const std::string& iso, int n) {
    Date d = parse_iso(iso);
    for (int i = 0; i < n; ++i) {
        if (++d.d > days_in_month(d.y, d.m)) {
            d.d = 1;
            if (++d.m > 12) {
                d.m = 1;
                ++d.y;
            }
        }
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.y, d.m, d.d);
    return buf;
}

// A space goes before every fourth character except the first, so 18 characters print as blocks of
// 4, 4, 4, 4 and 2 with no space at the end.
std::string group_iban(const std::string& iban) {
    std::string out;
    for (size_t i = 0; i < iban.size(); ++i) {
        if (i != 0 && i % 4 == 0) out.push_back(' ');
        out.push_back(iban[i]);
    }
    return out;
}

// Keeps five decimals. For a fraction of an A4 width that is a step of about 0.006 point, finer
// than any column edge needs.
double round5(double v) {
    return std::nearbyint(v * 100000.0) / 100000.0;
}

// ------------------------------------------------------------------ labels

struct Labels {
    // kDutch and kEnglish fill these fields by position, and nearly all are plain char pointers,
    // so two swapped entries would still compile. A new field needs its text at the same place in
    // both tables.
    const char* title;
    const char* period;  // printf with two dates
    const char* account;
    const char* opening;
    const char* closing;
    const char* credits;
    const char* debits;
    const char* page;  // printf with page and count
    const char* date;
    const char* description;
    const char* debit;
    const char* credit;
    const char* amount;
    const char* balance;
    const char* total;
    const char* transactions;
    const char* date_format;
    NumberStyle numbers;
};

const Labels kDutch{"Rekeningafschrift",
                    "Periode %s t/m %s",
                    "Rekening",
                    "Beginsaldo",
                    "Eindsaldo",
                    "Totaal bijgeschreven",
                    "Totaal afgeschreven",
                    "Pagina %d van %d",
                    "Datum",
                    "Omschrijving",
                    "Af",
                    "Bij",
                    "Bedrag",
                    "Saldo",
                    "Totaal af- en bijgeschreven",
                    "Transacties",
                    "DD-MM-YYYY",
                    {'.', ','}};
const Labels kEnglish{"Account statement",
                      "Statement period %s to %s",
                      "Account",
                      "Opening balance",
                      "Closing balance",
                      "Total paid in",
                      "Total paid out",
                      "Page %d of %d",
                      "Date",
                      "Description",
                      "Debit",
                      "Credit",
                      "Amount",
                      "Balance",
                      "Total amount",
                      "Transactions",
                      "MM/DD/YYYY",
                      {',', '.'}};

// The arguments pass through C varargs, so strings must be given as c_str() and the types must
// match the format in Labels. The result is cut at 255 bytes.
template <typename... Args>
std::string printf_text(const char* format, Args... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// ------------------------------------------------------------------ drawing

struct TextItem {
    // Counts from 1, like the page numbers in the truth.
    int page;
    std::string text;
    // The text's box in points, with y growing downwards, so top is a smaller number than
    // baseline.
    double x0, x1, baseline, top, bottom, size;
};

// One page being drawn. ops gathers the PDF operators and items the boxes of the same text, so
// what is drawn and what the truth reports come from the same call. The page refers to the Metrics
// object without owning it, so the metrics must outlive it.
class Canvas {
  public:
    Canvas(const Metrics& metrics, double height, int page)
        : m_(metrics), height_(height), page_(page) {}

    // `baseline` is measured from the top edge of the displayed page.
    double text(double x, double baseline, const std::string& s, Font f = Font::kRegular,
                double size = 9) {
        // Empty text draws nothing, records no item and has width zero, so callers may pass an
        // empty field without checking.
        if (s.empty()) return 0;
        const double w = m_.width(f, s, size);
        char head[96];
        // The Tm matrix sets an absolute position, so no text depends on where the previous one
        // ended. Subtracting from the height flips the axis: baseline 60 on an A4 page of 841.89
        // becomes y = 781.89. F1 and F2 must be the font resource names the page declares.
        std::snprintf(head, sizeof head, "BT /%s %g Tf 1 0 0 1 %.3f %.3f Tm ",
                      f == Font::kBold ? "F2" : "F1", size, x, height_ - baseline);
        ops += head + pdf_text_operand(s) + " Tj ET\n";
        // Ascender and descender are both subtracted, so a descender given as a negative number
        // puts bottom below the baseline.
        items.push_back(TextItem{page_, s, x, x + w, baseline, baseline - m_.ascender(f) * size,
                                 baseline - m_.descender(f) * size, size});
        return w;
    }
    // Text turned `degrees` anticlockwise about its start, in light grey, as a watermark is
    // drawn across a page; it is no word of the page's rows.
    void turned_text(double x, double baseline, const std::string& s, double degrees, double size) {
        // The matrix is the usual rotation, cos sin -sin cos; at 90 degrees it is 0 1 -1 0 and the
        // text runs upwards. q and Q confine the grey to this text, without which later words
        // would be grey too. No TextItem is added, so the words in the truth leave it out.
        const double a = degrees * 3.14159265358979323846 / 180.0;
        char head[160];
        std::snprintf(head, sizeof head, "q 0.85 g BT /F1 %g Tf %.5f %.5f %.5f %.5f %.3f %.3f Tm ",
                      size, std::cos(a), std::sin(a), -std::sin(a), std::cos(a), x,
                      height_ - baseline);
        ops += head + pdf_text_operand(s) + " Tj ET Q\n";
    }
    void text_right(double right, double baseline, const std::string& s, Font f = Font::kRegular,
                    double size = 9) {
        // Measures with the same font and size that it draws with, otherwise the right edge would
        // drift. Text 40 wide with its right edge at 260 starts at 220.
        text(right - m_.width(f, s, size), baseline, s, f, size);
    }
    // A stroked rule; coordinates from the top-left corner.
    void rule(double x0, double y0, double x1, double y1, double width = 0.6) {
        // The line width is set anew for each rule, since it stays in the graphics state and would
        // otherwise carry over from the rule before.
        char buf[128];
        std::snprintf(buf, sizeof buf, "%g w %.3f %.3f m %.3f %.3f l S\n", width, x0, height_ - y0,
                      x1, height_ - y1);
        ops += buf;
    }

    std::string ops;
    // Read back for style "words" alone, where each item becomes a word of the truth.
    std::vector<TextItem> items;

  private:
    const Metrics& m_;
    double height_;
    int page_;
};

// ------------------------------------------------------------------ the statement

struct Txn {
    std::string date;  // ISO
    std::string description;
    std::string continuation;                // printed on a second line; part of the description
    std::optional<int64_t> amount;           // none: a note row without an amount
    std::optional<int64_t> printed_balance;  // printed in place of the running sum
    // Set by read_statement: the balance after this row.
    int64_t balance = 0;
    // Counts from 1; zero until a layout has placed the row.
    int page = 0;
};

struct Statement {
    std::string bank_name, holder, iban, currency, period_start, period_end;
    int64_t opening = 0;
    // Empty when the description gives no closing balance. The three statement layouts then store
    // the figure they printed, so that header_truth reports the same one.
    std::optional<int64_t> closing_printed;
    std::vector<Txn> txns;
};

// A value of the wrong type counts as missing: a null or a number under the key yields the
// fallback, not an error.
std::string str(const Json& j, const char* key, const std::string& fallback = "") {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : fallback;
}

// The rows follow from the seed alone, so a description gives the same statement on each run. A
// row takes three draws, and one more when it has a continuation; adding, dropping or reordering a
// draw changes the rows that follow in existing fixtures.
std::vector<Txn> generated_transactions(const Json& g) {
    static const char* names[] = {"Albert Heijn 1021 Utrecht",
                                  "Jumbo Supermarkt Zeist",
                                  "NS Reizigers",
                                  "Huur januari",
                                  "Salaris",
                                  "Eneco Energie",
                                  "Ziggo",
                                  "Bol.com",
                                  "Tikkie van J. de Boer",
                                  "Kruidvat 7731",
                                  "Gemeente Utrecht",
                                  "Shell Station A12",
                                  "Coolblue",
                                  "Spotify",
                                  "Belastingdienst"};
    const int count = g.value("count", 100);
    // The arithmetic is meant to wrap modulo 2^64, which unsigned types guarantee. One step is
    // applied to the seed before the first draw.
    uint64_t state = g.value("seed", 1u) * 6364136223846793005ull + 1442695040888963407ull;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the upper 31 bits. In a generator modulo a power of two the low bits repeat
        // quickly, and the callers reduce the result by small moduli, which would expose that.
        return static_cast<uint32_t>(state >> 33);
    };
    std::string date = g.value("start", std::string("2024-01-01"));
    std::vector<Txn> out;
    for (int i = 0; i < count; ++i) {
        Txn t;
        // Moves on by zero or one day, so dates never go back and neighbouring rows often share
        // one. The first row may already lie a day after "start".
        date = add_days(date, static_cast<int>(next() % 2));
        t.date = date;
        const uint32_t pick = next();
        t.description = names[pick % (sizeof names / sizeof names[0])];
        // About three rows in ten are credits. They run from 1.00 to 900.99 and debits from 1.00
        // to 250.99, so no generated amount is zero.
        const bool credit = pick % 10 < 3;
        const int64_t cents = 100 + static_cast<int64_t>(next() % (credit ? 90000 : 25000));
        t.amount = credit ? cents : -cents;
        // Rows 3, 10, 17 and so on get a second line with a six-digit reference, 100000 to 999999.
        if (i % 7 == 3) t.continuation = "Ref " + std::to_string(100000 + next() % 900000);
        out.push_back(std::move(t));
    }
    return out;
}

// Missing fields get defaults, so even an empty object yields a usable statement without rows.
// "generate" wins over "transactions" when both are present. Listed rows keep their order; nothing
// sorts them by date.
Statement read_statement(const Json& j) {
    Statement s;
    s.bank_name = str(j, "bank_name", "Kestrova Testbank");
    s.holder = str(j, "account_holder", "M. de Vries");
    s.iban = str(j, "iban", "NL44RABO0123456789");
    s.currency = str(j, "currency", "EUR");
    s.opening = j.contains("opening_balance") ? cents_of(j["opening_balance"]) : 0;
    if (j.contains("closing_balance")) s.closing_printed = cents_of(j["closing_balance"]);
    if (j.contains("generate")) {
        s.txns = generated_transactions(j["generate"]);
    } else if (j.contains("transactions")) {
        for (const auto& t : j["transactions"]) {
            Txn x;
            x.date = t.at("date").get<std::string>();
            // Called for its exception: a malformed date stops the build here and not halfway
            // through drawing.
            parse_iso(x.date);
            x.description = t.at("description").get<std::string>();
            x.continuation = str(t, "continuation");
            // An absent or null amount makes a note row, which is printed but is no transaction.
            // "0.00" is an amount and does count as one.
            if (t.contains("amount") && !t["amount"].is_null()) x.amount = cents_of(t["amount"]);
            if (t.contains("printed_balance")) x.printed_balance = cents_of(t["printed_balance"]);
            s.txns.push_back(std::move(x));
        }
    }
    // Example: opening 100.00, then -20.00 gives 80.00; a row of +5.00 with a printed balance of
    // 90.00 gets 90.00 instead of 85.00, and the next row counts on from 90.00.
    int64_t running = s.opening;
    for (Txn& t : s.txns) {
        running += t.amount.value_or(0);
        // A balance the page prints that its rows do not explain: the rows go on from it.
        if (t.printed_balance) running = *t.printed_balance;
        t.balance = running;
    }
    // The default period runs from the first to the last row as listed, so it spans the statement
    // when the rows are in date order.
    s.period_start = str(j, "period_start", s.txns.empty() ? "2024-01-01" : s.txns.front().date);
    s.period_end = str(j, "period_end", s.txns.empty() ? "2024-01-31" : s.txns.back().date);
    return s;
}

// ------------------------------------------------------------------ page frames

struct PageSize {
    double width, height;
};

// Sizes are in points, and A4 is the default. A two-number array is taken as displayed width, then
// height, whatever the rotation.
PageSize page_size(const Json& page) {
    if (!page.contains("size")) return {595.28, 841.89};
    const Json& s = page["size"];
    if (s.is_string()) {
        const std::string name = s.get<std::string>();
        if (name == "A4") return {595.28, 841.89};
        if (name == "Letter") return {612, 792};
        throw std::runtime_error("unknown page size " + name);
    }
    return {s.at(0).get<double>(), s.at(1).get<double>()};
}

struct Frame {
    double width = 0, height = 0;  // displayed
    // Handed on to the writer and the truth. The layouts draw as if the page began at zero and do
    // not add it.
    double origin_x = 0, origin_y = 0;
    int rotate = 0;
};

Frame read_frame(const Json& d) {
    const Json page = d.value("page", Json::object());
    Frame f;
    f.rotate = page.value("rotate", 0);
    // Values such as -90 or 450 are refused, not reduced to an equal turn.
    if (f.rotate != 0 && f.rotate != 90 && f.rotate != 180 && f.rotate != 270) {
        throw std::runtime_error("rotate must be 0, 90, 180 or 270");
    }
    // The size is the page as displayed; a quarter turn stores it the other way round.
    const PageSize size = page_size(page);
    f.width = size.width;
    f.height = size.height;
    if (page.contains("origin")) {
        f.origin_x = page["origin"].at(0).get<double>();
        f.origin_y = page["origin"].at(1).get<double>();
    }
    return f;
}

// ------------------------------------------------------------------ layouts

struct Layout {
    std::vector<Canvas> pages;
    // The cell texts of drawn grids, one entry per page; layout_ruled is the one layout here that
    // fills it.
    Json tables = Json::array();
    // Column bounds as fractions of the displayed width, not points. layout_words leaves it empty.
    Json columns = Json::object();
};

struct RowGeometry {
    double first_top;  // baseline of the first row on page 1
    double later_top;  // on later pages
    double step;       // one row
    double wrap;       // extra for a continuation line
    double bottom;     // no baseline below this
};

// Splits rows over pages; `tail` is room needed after the last row (a totals line).
std::vector<std::vector<size_t>> paginate(const std::vector<Txn>& txns, const RowGeometry& g,
                                          int cap, double tail) {
    // Starts with one empty page, so a statement without rows still gets a page with its header
    // and footer. The result holds indexes into txns, in order.
    std::vector<std::vector<size_t>> pages(1);
    double y = g.first_top;
    for (size_t i = 0; i < txns.size(); ++i) {
        const double need = txns[i].continuation.empty() ? 0 : g.wrap;
        // A cap of zero or less means no limit beyond the page height.
        const bool full = cap > 0 && static_cast<int>(pages.back().size()) >= cap;
        // A row moves together with its continuation line. With bottom at 766.89 and wrap 12, a
        // row at 760 would put its second line at 772, so both go to the next page.
        if (y + need > g.bottom || full) {
            pages.emplace_back();
            y = g.later_top;
        }
        pages.back().push_back(i);
        y += g.step + need;
    }
    // y already stands one step past the last row, hence the extra step on the right. With bottom
    // 766.89, step 15 and tail 26, a last row at 750 leaves y = 765; 791 exceeds 781.89, so a page
    // without rows is added for the totals.
    if (tail > 0 && y + tail > g.bottom + g.step) pages.emplace_back();
    return pages;
}

// The block ends at baseline 128 on the first page and 78 on later ones. The layouts start their
// own figures and tables at fixed heights below that, so a line added here needs those heights
// moved too.
void header_block(Canvas& c, const Statement& s, const Labels& l, const Frame& f, bool first) {
    const double right = f.width - 50;
    if (first) {
        c.text(50, 60, s.bank_name, Font::kBold, 16);
        c.text(50, 82, l.title, Font::kBold, 11);
        c.text(50, 100, s.holder);
        c.text(50, 114, "IBAN " + group_iban(s.iban));
        // The same number is printed twice on the first page, in groups on the left and unbroken
        // on the right.
        const std::string acct = std::string(l.account) + " " + s.iban;
        c.text_right(right, 100, acct);
    } else {
        c.text(50, 50, s.bank_name, Font::kBold, 12);
        c.text(50, 64, "IBAN " + group_iban(s.iban));
    }
    // The date strings are temporaries; they live until this statement ends, which is long enough
    // for the pointers passed to printf_text.
    const std::string period =
        printf_text(l.period, format_date(s.period_start, l.date_format).c_str(),
                    format_date(s.period_end, l.date_format).c_str());
    c.text(50, first ? 128 : 78, period);
}

// Prints the page count, so rows must be split over pages before the first one is drawn. The line
// sits 40 above the lower edge, clear of the rows, which stop at least 70 above it.
void footer(Canvas& c, const Labels& l, const Frame& f, int page, int pages) {
    c.text_right(f.width - 50, f.height - 40, printf_text(l.page, page, pages), Font::kRegular, 8);
}

// Turns points into fractions of the page width: x0 = 48 on A4 is 48 / 595.28, stored as 0.08063.
Json column(const Frame& f, double x0, double x1) {
    return Json{{"x0", round5(x0 / f.width)}, {"x1", round5(x1 / f.width)}};
}

// Unsigned amounts in separate debit and credit lanes, printed totals, no balance column.
Layout layout_two_lane(const Metrics& m, const Frame& f, Statement& s, const Labels& l,
                       const Json& d) {
    // The amount lanes are fixed by their right edges, since amounts are right-aligned; on A4
    // these are 440.28 and 530.28.
    const double date_x = 50, desc_x = 118, debit_r = f.width - 155, credit_r = f.width - 65;
    // 243 and 108 are the column header baselines used below, 225 and 90, plus the 18 added after
    // them. If the drawing moves and these do not, pages break in the wrong place. The 26 in the
    // next call keeps room for the totals line.
    const RowGeometry g{243, 108, 15, 12, f.height - 75};
    const auto split = paginate(s.txns, g, d.value("rows_per_page", 0), 26);
    // Both sums are kept positive. Rows of -20.00 and +5.00 give debits 2000 and credits 500; a
    // note row adds zero.
    int64_t debits = 0, credits = 0;
    for (const Txn& t : s.txns)
        (t.amount.value_or(0) < 0 ? debits : credits) += std::llabs(t.amount.value_or(0));
    // A closing balance from the description wins, then the last row's balance, then the opening
    // balance when there are no rows.
    const int64_t closing =
        s.closing_printed.value_or(s.txns.empty() ? s.opening : s.txns.back().balance);
    const std::string sym = str(d, "currency_in_rows");

    Layout out;
    for (size_t p = 0; p < split.size(); ++p) {
        Canvas c(m, f.height, static_cast<int>(p) + 1);
        header_block(c, s, l, f, p == 0);
        if (p == 0) {
            const std::pair<const char*, int64_t> figures[] = {{l.opening, s.opening},
                                                               {l.credits, credits},
                                                               {l.debits, debits},
                                                               {l.closing, closing}};
            double y = 150;
            for (const auto& [label, value] : figures) {
                c.text(50, y, label);
                c.text_right(260, y, format_money(value, l.numbers, true, ""));
                y += 14;
            }
        }
        double y = p == 0 ? 225 : 90;
        c.text(date_x, y, l.date, Font::kBold);
        c.text(desc_x, y, l.description, Font::kBold);
        c.text_right(debit_r, y, l.debit, Font::kBold);
        c.text_right(credit_r, y, l.credit, Font::kBold);
        y += 18;
        for (size_t i : split[p]) {
            // A reference, because the page number is written back for the truth.
            Txn& t = s.txns[i];
            t.page = static_cast<int>(p) + 1;
            c.text(date_x, y, format_date(t.date, l.date_format));
            c.text(desc_x, y, t.description);
            if (t.amount) {
                // Printed without a sign; the lane chosen on the next line is what tells debit
                // from credit. A zero amount lands in the credit lane.
                const std::string a = format_money(*t.amount, l.numbers, false, sym);
                c.text_right(*t.amount < 0 ? debit_r : credit_r, y, a);
            }
            if (!t.continuation.empty()) {
                // The wrap here plus the step below is the same advance that paginate counted, and
                // the two must stay equal.
                y += g.wrap;
                c.text(desc_x, y, t.continuation);
            }
            y += g.step;
        }
        // Totals stand on the last page, which has no rows of its own when paginate added it just
        // for them.
        if (p + 1 == split.size()) {
            y += 8;
            c.text(desc_x, y, l.total, Font::kBold);
            c.text_right(debit_r, y, format_money(debits, l.numbers, false, ""), Font::kBold);
            c.text_right(credit_r, y, format_money(credits, l.numbers, false, ""), Font::kBold);
        }
        footer(c, l, f, static_cast<int>(p) + 1, static_cast<int>(split.size()));
        out.pages.push_back(std::move(c));
    }
    // The bounds are set around the anchors, not measured from the printed text. The debit lane
    // starts 58 left of its right edge, and the description ends 4 before that.
    out.columns["date"] = column(f, date_x - 2, desc_x - 4);
    out.columns["description"] = column(f, desc_x - 2, debit_r - 62);
    out.columns["debit"] = column(f, debit_r - 58, debit_r + 3);
    out.columns["credit"] = column(f, credit_r - 58, credit_r + 3);
    // Stored so that the truth gives the closing balance as printed, even when the description had
    // none.
    s.closing_printed = closing;
    return out;
}

// One signed amount column and a running balance.
Layout layout_running_balance(const Metrics& m, const Frame& f, Statement& s, const Labels& l,
                              const Json& d) {
    const double date_x = 50, desc_x = 125, amount_r = f.width - 160, balance_r = f.width - 52;
    // The tops again follow from the drawing: 195 + 18 and 90 + 18. No totals line comes after the
    // rows, so paginate gets a tail of 0.
    const RowGeometry g{213, 108, 15, 12, f.height - 75};
    const auto split = paginate(s.txns, g, d.value("rows_per_page", 0), 0);
    const int64_t closing =
        s.closing_printed.value_or(s.txns.empty() ? s.opening : s.txns.back().balance);
    const std::string sym = str(d, "currency_in_rows");

    Layout out;
    for (size_t p = 0; p < split.size(); ++p) {
        Canvas c(m, f.height, static_cast<int>(p) + 1);
        header_block(c, s, l, f, p == 0);
        if (p == 0) {
            // Label and amount are drawn as one string, unlike the two-lane summary, where the
            // figure is a separate right-aligned text.
            c.text(50, 150,
                   std::string(l.opening) + " " + format_money(s.opening, l.numbers, true, ""));
            c.text(50, 164,
                   std::string(l.closing) + " " + format_money(closing, l.numbers, true, ""));
        }
        double y = p == 0 ? 195 : 90;
        c.text(date_x, y, l.date, Font::kBold);
        c.text(desc_x, y, l.description, Font::kBold);
        c.text_right(amount_r, y, l.amount, Font::kBold);
        c.text_right(balance_r, y, l.balance, Font::kBold);
        y += 18;
        for (size_t i : split[p]) {
            Txn& t = s.txns[i];
            t.page = static_cast<int>(p) + 1;
            c.text(date_x, y, format_date(t.date, l.date_format));
            c.text(desc_x, y, t.description);
            // A note row leaves the amount column blank but still prints the balance, which it
            // carries on unchanged unless it has a printed one.
            if (t.amount) c.text_right(amount_r, y, format_money(*t.amount, l.numbers, true, sym));
            c.text_right(balance_r, y, format_money(t.balance, l.numbers, true, sym));
            if (!t.continuation.empty()) {
                y += g.wrap;
                c.text(desc_x, y, t.continuation);
            }
            y += g.step;
        }
        footer(c, l, f, static_cast<int>(p) + 1, static_cast<int>(split.size()));
        out.pages.push_back(std::move(c));
    }
    out.columns["date"] = column(f, date_x - 2, desc_x - 4);
    out.columns["description"] = column(f, desc_x - 2, amount_r - 70);
    out.columns["amount"] = column(f, amount_r - 66, amount_r + 3);
    out.columns["balance"] = column(f, balance_r - 66, balance_r + 3);
    s.closing_printed = closing;
    return out;
}

// A drawn grid: a title row spanning the table, the column headers, one row per line.
Layout layout_ruled(const Metrics& m, const Frame& f, Statement& s, const Labels& l,
                    const Json& d) {
    // Five edges bound four columns. The last one follows the page width, so the page must be
    // wider than 485 for the balance column to have any room.
    const double edges[] = {45, 110, 330, 440, f.width - 45};
    const double title_h = 20, row_h = 18;
    const double first_top = 180, later_top = 95;
    const int cap = d.value("rows_per_page", 0);
    const int64_t closing =
        s.closing_printed.value_or(s.txns.empty() ? s.opening : s.txns.back().balance);

    // Split here and not by paginate, because y is the top edge of a grid row, not a baseline, and
    // y + row_h is its lower rule. On A4 the limit is 771.89: starting at 218 the first page holds
    // 30 rows, and starting at 133 later pages hold 35.
    std::vector<std::vector<size_t>> split(1);
    double y = first_top + title_h + row_h;
    for (size_t i = 0; i < s.txns.size(); ++i) {
        const bool full = cap > 0 && static_cast<int>(split.back().size()) >= cap;
        if (y + row_h > f.height - 70 || full) {
            split.emplace_back();
            y = later_top + title_h + row_h;
        }
        split.back().push_back(i);
        y += row_h;
    }

    Layout out;
    for (size_t p = 0; p < split.size(); ++p) {
        Canvas c(m, f.height, static_cast<int>(p) + 1);
        header_block(c, s, l, f, p == 0);
        if (p == 0) {
            c.text(50, 150,
                   std::string(l.opening) + " " + format_money(s.opening, l.numbers, true, ""));
            c.text(50, 164,
                   std::string(l.closing) + " " + format_money(closing, l.numbers, true, ""));
        }
        const double top = p == 0 ? first_top : later_top;
        const double head = top + title_h;
        const double body = head + row_h;
        // Follows from the row count, so a page without rows still gets a grid of title and
        // header.
        const double bottom = body + row_h * static_cast<double>(split[p].size());
        const double left = edges[0], right = edges[4];
        Json rows = Json::array();

        c.text(left + 5, top + 14, l.transactions, Font::kBold, 10);
        // The title spans the table on paper; here it is padded with empty cells so that each row
        // of the truth has four.
        rows.push_back(Json::array({l.transactions, "", "", ""}));
        const char* heads[] = {l.date, l.description, l.amount, l.balance};
        Json head_row = Json::array();
        // Text columns start 5 after their left edge, number columns end 5 before their right
        // edge, which is why the latter use edges[k + 1].
        for (int k = 0; k < 4; ++k) {
            if (k < 2) {
                c.text(edges[k] + 5, head + 12.5, heads[k], Font::kBold);
            } else {
                c.text_right(edges[k + 1] - 5, head + 12.5, heads[k], Font::kBold);
            }
            head_row.push_back(heads[k]);
        }
        rows.push_back(head_row);
        double ry = body;
        for (size_t i : split[p]) {
            Txn& t = s.txns[i];
            t.page = static_cast<int>(p) + 1;
            const std::string date = format_date(t.date, l.date_format);
            // Stays an empty string for a note row, so the truth row keeps its cell while nothing
            // is drawn.
            const std::string amount = t.amount ? format_money(*t.amount, l.numbers, true, "") : "";
            const std::string balance = format_money(t.balance, l.numbers, true, "");
            c.text(edges[0] + 5, ry + 12.5, date);
            c.text(edges[1] + 5, ry + 12.5, t.description);
            if (!amount.empty()) c.text_right(edges[3] - 5, ry + 12.5, amount);
            c.text_right(edges[4] - 5, ry + 12.5, balance);
            rows.push_back(Json::array({date, t.description, amount, balance}));
            ry += row_h;
        }
        // The first step is the title height and later ones the row height: on page 1 the rules
        // lie at 180, 200, 218, 236 and so on. The 0.01 absorbs rounding in the sum, which could
        // otherwise drop the bottom rule.
        for (double hy = top; hy <= bottom + 0.01; hy += (hy < head ? title_h : row_h))
            c.rule(left, hy, right, hy);
        c.rule(left, top, left, bottom);
        c.rule(right, top, right, bottom);
        // The inner verticals start below the title row, leaving it as one wide cell.
        for (int k = 1; k < 4; ++k)
            c.rule(edges[k], head, edges[k], bottom);
        footer(c, l, f, static_cast<int>(p) + 1, static_cast<int>(split.size()));
        out.tables.push_back(Json{{"page", p + 1}, {"rows", rows}});
        out.pages.push_back(std::move(c));
    }
    for (int k = 0; k < 4; ++k) {
        static const char* names[] = {"date", "description", "amount", "balance"};
        // Neighbouring columns share an edge, unlike the other layouts, which leave gaps between
        // them.
        out.columns[names[k]] = column(f, edges[k], edges[k + 1]);
    }
    s.closing_printed = closing;
    return out;
}

// Free text at given places, for geometry checks. A word with "gap" follows the previous
// one on its baseline, that many points after its right edge. "pages" gives at least that many
// pages; those without words are left blank.
Layout layout_words(const Metrics& m, const Frame& f, const Json& d) {
    Layout out;
    int pages = d.value("pages", 1);
    // Raises the count to the highest page a word names, so that the index taken from it below
    // exists. Word pages count from 1.
    for (const auto& w : d.value("words", Json::array()))
        pages = std::max(pages, w.value("page", 1));
    for (int p = 1; p <= pages; ++p)
        out.pages.emplace_back(m, f.height, p);
    // Carried from word to word in listed order, also across pages, so reordering the words moves
    // those that rely on a gap or on the previous baseline.
    double last_x1 = 0, last_baseline = 0;
    for (const auto& w : d.value("words", Json::array())) {
        Canvas& c = out.pages[static_cast<size_t>(w.value("page", 1) - 1)];
        const Font font = w.value("bold", false) ? Font::kBold : Font::kRegular;
        const double size = w.value("size", 10.0);
        double x = w.value("x", 50.0);
        double baseline = w.value("baseline", last_baseline);
        // A gap overrides "x": after a word ending at 120.4, a gap of 3 starts the next at 123.4.
        if (w.contains("gap")) {
            x = last_x1 + w["gap"].get<double>();
            baseline = w.value("baseline", last_baseline);
        }
        // Leaves before the position is updated, so a gap after a turned word is measured from the
        // last straight one.
        if (w.contains("angle")) {
            c.turned_text(x, baseline, w.at("text").get<std::string>(), w["angle"].get<double>(),
                          size);
            continue;
        }
        const double width = c.text(x, baseline, w.at("text").get<std::string>(), font, size);
        last_x1 = x + width;
        last_baseline = baseline;
    }
    return out;
}

// Must run after the layout, which may have filled in closing_printed. A null in the result means
// the page does not print that figure; the totals are null except for style "two_lane", which has
// a totals line.
Json header_truth(const Statement& s, const std::string& style) {
    int64_t debits = 0, credits = 0;
    for (const Txn& t : s.txns)
        (t.amount.value_or(0) < 0 ? debits : credits) += std::llabs(t.amount.value_or(0));
    Json h;
    h["bank_name"] = s.bank_name;
    h["account_holder"] = s.holder;
    h["account_number"] = s.iban;
    h["currency"] = s.currency;
    h["period_start"] = s.period_start;
    h["period_end"] = s.period_end;
    h["opening_balance"] = plain_cents(s.opening);
    h["closing_balance"] = s.closing_printed ? Json(plain_cents(*s.closing_printed)) : Json();
    const bool totals = style == "two_lane";
    h["printed_total_debits"] = totals ? Json(plain_cents(debits)) : Json();
    h["printed_total_credits"] = totals ? Json(plain_cents(credits)) : Json();
    return h;
}

// "truncated" keeps the first half of the real file, losing the end, where a PDF reader looks for
// the cross-reference position. "garbage" ignores the real file and puts 4096 noise bytes after a
// PDF header line.
std::string corrupt_bytes(const std::string& kind, const std::string& valid) {
    if (kind == "truncated") return valid.substr(0, valid.size() / 2);
    if (kind != "garbage") throw std::runtime_error("corrupt is \"garbage\" or \"truncated\"");
    std::string out = "%PDF-1.7\n";
    uint32_t x = 2463534242u;
    for (int i = 0; i < 4096; ++i) {
        // A shift-and-xor generator with a fixed start, so the noise is the same on each run. A
        // nonzero x stays nonzero, so it does not get stuck.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out.push_back(static_cast<char>(x & 0xFF));
    }
    return out;
}

}  // namespace

// A preset may name a base of its own, hence the recursion: the deepest one is the starting point
// and nearer descriptions are laid over it. Presets must not form a loop, since nothing here would
// end it.
Json resolve(const Json& description) {
    if (!description.contains("base")) return description;
    const std::string base_name = description["base"].get<std::string>();
    const auto& all = presets();
    auto it =
        std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.first == base_name; });
    if (it == all.end()) throw std::runtime_error("unknown base layout " + base_name);
    Json merged = resolve(Json::parse(it->second));
    Json patch = description;
    // Removed before merging so that the result no longer names a base and counts as resolved.
    patch.erase("base");
    // Objects merge key by key, other values including arrays are replaced whole, and null deletes
    // a key. A patch of page.rotate keeps the base's page.size, but a new "transactions" list
    // replaces the old one entirely.
    merged.merge_patch(patch);
    return merged;
}

Fixture build_fixture(fz_context* ctx, const Metrics& metrics, const Json& raw) {
    Json d = resolve(raw);
    // Each test reads the style again from d, because an expansion returns a new description with
    // its own style. Expansion comes after resolve so that a style inherited from a base is seen.
    if (d.value("style", std::string()) == "engine") d = expand_engine_layout(metrics, d);
    if (d.value("style", std::string()) == "outside") d = expand_outside_layout(metrics, d);
    if (d.value("style", std::string()) == "scan") return build_scan_fixture(ctx, metrics, d);
    Fixture fx;
    fx.name = d.at("name").get<std::string>();
    const std::string style = d.value("style", std::string("two_lane"));
    const std::string language = d.value("language", std::string("nl"));
    // A copy, since the date format is changed below. An unknown language gets Dutch for a moment
    // and is refused by the next check, before anything is drawn.
    Labels labels = language == "en" ? kEnglish : kDutch;
    if (language != "en" && language != "nl")
        throw std::runtime_error("language is \"nl\" or \"en\"");
    // labels keeps a bare pointer into this string, so it must stay alive and unchanged until the
    // layout has finished.
    const std::string date_format = d.value("date_format", std::string(labels.date_format));
    labels.date_format = date_format.c_str();
    const Frame frame = read_frame(d);
    Statement st = read_statement(d.value("statement", Json::object()));

    Layout layout;
    if (style == "two_lane") {
        layout = layout_two_lane(metrics, frame, st, labels, d);
    } else if (style == "running_balance") {
        layout = layout_running_balance(metrics, frame, st, labels, d);
    } else if (style == "ruled") {
        layout = layout_ruled(metrics, frame, st, labels, d);
    } else if (style == "words") {
        layout = layout_words(metrics, frame, d);
    } else {
        throw std::runtime_error("unknown style " + style);
    }

    // The pages share one frame; they differ in their operators alone.
    std::vector<PagePlan> plans;
    for (const Canvas& c : layout.pages) {
        plans.push_back(PagePlan{frame.width, frame.height, frame.origin_x, frame.origin_y,
                                 frame.rotate, c.ops});
    }
    WriteOptions wo;
    wo.image_only = d.value("image_only", false);
    const Json enc = d.value("encryption", Json::object());
    wo.encryption = enc.value("method", std::string());
    wo.user_password = enc.value("user_password", std::string());
    wo.owner_password = enc.value("owner_password", std::string());
    // One password of either kind is enough. A method with neither is refused before the PDF is
    // written.
    if (!wo.encryption.empty() && wo.user_password.empty() && wo.owner_password.empty()) {
        throw std::runtime_error("encryption needs a user or an owner password");
    }
    fx.pdf = write_pdf(ctx, metrics, plans, wo);
    const std::string corrupt = d.value("corrupt", std::string());
    // Damage is done to the finished bytes, so layout and truth still describe the statement that
    // was meant.
    if (!corrupt.empty()) fx.pdf = corrupt_bytes(corrupt, fx.pdf);

    Json& t = fx.truth;
    t["name"] = fx.name;
    t["pdf"] = fx.name + ".pdf";
    t["style"] = style;
    t["language"] = language;
    t["date_format"] = date_format;
    // False for image-only pages and for damaged files, since neither offers text to extract.
    t["text_layer"] = !wo.image_only && corrupt.empty();
    t["corrupt"] = corrupt.empty() ? Json() : Json(corrupt);
    t["encryption"] = wo.encryption.empty() ? Json()
                                            : Json{{"method", wo.encryption},
                                                   {"user_password", wo.user_password},
                                                   {"owner_password", wo.owner_password}};
    Json pages = Json::array();
    for (size_t i = 0; i < layout.pages.size(); ++i) {
        pages.push_back(Json{{"number", i + 1},
                             {"width", frame.width},
                             {"height", frame.height},
                             {"rotation", frame.rotate},
                             {"origin", Json::array({frame.origin_x, frame.origin_y})}});
    }
    t["pages"] = pages;
    // A "words" page has no statement model behind it; such keys can reach its truth through the
    // "truth" object below.
    if (style != "words") {
        t["header"] = header_truth(st, style);
        Json txns = Json::array();
        const bool has_balance = style != "two_lane";
        for (const Txn& x : st.txns) {
            if (!x.amount) continue;  // a note row: no transaction
            std::string desc = x.description;
            // The two printed lines are one description in the truth, joined by a space.
            if (!x.continuation.empty()) desc += " " + x.continuation;
            txns.push_back(Json{{"date", x.date},
                                {"description", desc},
                                {"amount", plain_cents(*x.amount)},
                                {"balance", has_balance ? Json(plain_cents(x.balance)) : Json()},
                                {"page", x.page}});
        }
        t["transactions"] = txns;
        t["columns"] = layout.columns;
    }
    t["tables"] = layout.tables;
    // Copied after the generated keys, so an entry here replaces a generated one whole, with no
    // merging inside it. For style "words" the "words" key is the exception, as it is written
    // afterwards.
    if (d.contains("truth"))
        for (const auto& [key, value] : d["truth"].items())
            t[key] = value;
    if (style == "words") {
        Json words = Json::array();
        for (const Canvas& c : layout.pages) {
            for (const TextItem& it : c.items) {
                words.push_back(Json{{"page", it.page},
                                     {"text", it.text},
                                     {"x0", it.x0},
                                     {"x1", it.x1},
                                     {"top", it.top},
                                     {"bottom", it.bottom},
                                     {"baseline", it.baseline},
                                     {"size", it.size}});
            }
        }
        t["words"] = words;
    }
    return fx;
}

}  // namespace fixtures
