// The written reports read as a court would read them: every printed sum equals the rows above
// it (PDF and workbook), header texts keep the header colour whatever their alignment, no ISO
// date or tier word is cut across lines, chart labels stay inside their chart, the balance
// timeline's labels do not overlap, no heading ends a page, a one-month line chart shows its
// point, and two accounts without holder or number are told apart. Checked with poppler,
// rendered pixels and LibreOffice on generated cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "four_accounts_case.h"
#include "services/reports/advisor/advisor_report.h"
#include "services/reports/engine/pdf/document.h"
#include "services/reports/expenses/expenses_report.h"
#include "services/reports/forensic/forensic_report.h"
#include "support/report_readers.h"

namespace kestrova::reports {
namespace {

namespace fs = std::filesystem;
using pdf::kA4Width;
using testing::run_command;

// page_words fills these from poppler's word boxes. Points from the top left are also what
// Picture::at takes, so a test can look up the pixels around a word without converting anything.
struct Word {
    double x0, y0, x1, y1;  // points, y down from the top of the page
    std::string text;
};

std::string unescape(std::string s) {
    for (auto [ent, ch] : std::vector<std::pair<std::string, std::string>>{
             {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}}) {
        size_t p;
        // The search starts again from the front after each replacement. It ends because each
        // replacement is shorter than the entity it takes the place of.
        while ((p = s.find(ent)) != std::string::npos)
            s.replace(p, ent.size(), ch);
    }
    return s;
}

// The words of one page with their boxes, as poppler finds them.
std::vector<Word> page_words(const std::string& pdf, int page) {
    // With -bbox, pdftotext writes one XML element per word, and the closing "-" sends it to
    // standard output. Giving the same number to -f and -l limits the run to one page.
    const auto out = run_command({"pdftotext", "-bbox", "-enc", "UTF-8", "-f", std::to_string(page),
                                  "-l", std::to_string(page), pdf, "-"})
                         .output;
    // Groups 1 to 4 are the box and group 5 the text, which can stop at the first "<" because a
    // real one arrives as &lt;. The raw string needs its own delimiter, since the pattern itself
    // contains a bracket followed by a quote.
    static const std::regex word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    std::vector<Word> words;
    // The iterator refers to the characters of `out` and does not copy them, so the output must
    // stay in a named variable for the whole loop.
    for (auto it = std::sregex_iterator(out.begin(), out.end(), word); it != std::sregex_iterator();
         ++it)
        words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                         std::stod((*it)[4]), unescape((*it)[5])});
    return words;
}

int page_count(const std::string& pdf) {
    return std::stoi(testing::pdf_info(pdf).at("Pages"));
}

// Page 0 means the whole document. The -layout option keeps the columns of a table row on one text
// line, which rows_and_sum relies on to find a label and its amount together.
std::string layout_text(const std::string& pdf, int page = 0) {
    std::vector<std::string> argv = {"pdftotext", "-layout", "-enc", "UTF-8"};
    if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    argv.insert(argv.end(), {pdf, "-"});
    return run_command(argv).output;
}

// Blank lines are kept, and a newline at the very end adds no extra line. Form feeds between pages
// stay in the text, so body_lines has to strip them itself.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// One rendered page: RGB pixels at `dpi`.
struct Picture {
    int width = 0, height = 0;
    double scale = 1;  // pixels per point
    // Three bytes per pixel, row after row from the top, so its length is width × height × 3.
    std::string rgb;
    // Turns a place in points into the pixel that covers it: at 150 dpi the scale is about 2.083,
    // so x = 72 gives column 150. Places beyond an edge are moved to the nearest edge pixel, so a
    // test may sample just outside a word at the margin.
    std::array<int, 3> at(double x_pt, double y_pt) const {
        const int x = std::clamp(static_cast<int>(x_pt * scale), 0, width - 1);
        const int y = std::clamp(static_cast<int>(y_pt * scale), 0, height - 1);
        const size_t i =
            (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        // A plain char may be signed, which would make 0xFF read as -1. Going through unsigned
        // char keeps each channel in 0 to 255, as near() expects.
        return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                static_cast<unsigned char>(rgb[i + 2])};
    }
};

// Each call writes the same render.ppm in `dir` over the last one. That works because the pixels
// are read into the Picture before returning; two renders at the same time would need separate
// folders.
Picture render(const std::string& pdf, int page, int dpi, const std::string& dir) {
    const std::string stem = dir + "/render";
    // The -singlefile option makes pdftoppm write exactly <stem>.ppm, without a page number in the
    // name, so the file can be opened below without knowing how the number is padded.
    run_command({"pdftoppm", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
                 std::to_string(page), "-singlefile", pdf, stem});
    std::ifstream f(stem + ".ppm", std::ios::binary);
    std::string magic;
    Picture p;
    int maxval = 0;
    f >> magic >> p.width >> p.height >> maxval;
    // Exactly one whitespace byte separates the PPM header from the pixels. Left unread, it would
    // become the first red value and shift each channel by one place.
    f.get();
    p.rgb.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3);
    f.read(p.rgb.data(), static_cast<std::streamsize>(p.rgb.size()));
    p.scale = dpi / 72.0;
    return p;
}

// Compares channel by channel, not by overall distance. With 0x1E3A5F, which is 30, 58, 95, and a
// tolerance of 8, red may lie from 22 to 38, green from 50 to 66 and blue from 87 to 103.
bool near(const std::array<int, 3>& c, uint32_t hex, int tolerance = 24) {
    const auto r = static_cast<int>((hex >> 16) & 0xFF), g = static_cast<int>((hex >> 8) & 0xFF),
               b = static_cast<int>(hex & 0xFF);
    return std::abs(c[0] - r) <= tolerance && std::abs(c[1] - g) <= tolerance &&
           std::abs(c[2] - b) <= tolerance;
}

// Amounts printed as "EUR 1,234.56" / "EUR -1,234.56", in cents.
std::vector<long long> amounts_in(const std::string& line) {
    // Needs the "EUR " prefix and two decimals, so dates, counts and plain numbers on the same
    // line are not taken for amounts.
    static const std::regex amount(R"(EUR (-?)([\d,]+)\.(\d\d))");
    std::vector<long long> out;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), amount);
         it != std::sregex_iterator(); ++it) {
        std::string digits = (*it)[2];
        digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
        // Whole cents let sums be compared exactly. "EUR -1,234.56" gives digits 1234, then 123400
        // + 56 = 123456, and the sign goes on last so that it covers the cents too; "EUR -0.50"
        // becomes -50.
        const long long cents = std::stoll(digits) * 100 + std::stoll((*it)[3]);
        out.push_back((*it)[1].length() ? -cents : cents);
    }
    return out;
}

class ReportFiles : public ::testing::Test {
  protected:
    testing::TempHome home_;
    // GoogleTest builds a new fixture object for each test, so each test gets its own folder, and
    // TearDown removes it even after a failed ASSERT.
    std::string dir_ = testing::make_temp_dir("kestrova-readable-");
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
};

// A transaction in two groups (a "Crypto investment" debit) beside cash and an investment, with
// a family transfer and flow through missing periods.
forensic::ForensicReportInput overlapping_groups(const std::string& output) {
    Statement s = testing::statement("jan.pdf", "ING", "2024-01-01", "2024-01-31", "1000", "0");
    s.currency_symbol = "EUR";
    auto line = [&](const char* id, const char* amount, const char* category) {
        Transaction t = testing::txn(id, "2024-01-10", amount, "0.00", category);
        t.category = category;
        testing::add(s, t);
    };
    line("cash", "-200.00", "Cash Withdrawal");
    line("broker", "-100.00", "Investment");
    // This debit falls in both the investment and the crypto group. The account loses 400.00, but
    // the groups show 200 cash, 200 investment and 100 crypto; with 25 missing flow and 40 family
    // transfer the printed minimum is 565.00.
    line("crypto", "-100.00", "Crypto investment");
    forensic::ForensicReportInput in;
    in.statements = {s};
    in.verifications = {testing::clean_verification(s)};
    MissingStatementResult missing;
    FamilyTransferEntry family;
    family.counterparty_name = "Femke Brandt";
    family.total_transferred = Decimal::from_string("40.00");
    missing.family_transfers = {family};
    missing.total_missing_flow = Decimal::from_string("25.00");
    in.missing_result = missing;
    in.output_path = output;
    return in;
}

// The amounts of the rows from the line holding `first` up to the line holding `sum_label`,
// which must be the sum's own row.
std::pair<long long, long long> rows_and_sum(const std::vector<std::string>& lines,
                                             const std::string& first,
                                             const std::string& sum_label) {
    // A sum of -1 means that no sum row was found. The callers expect 56500, so a renamed label
    // fails the test instead of passing as 0 equal to 0.
    long long rows = 0, sum = -1;
    bool inside = false;
    for (const auto& l : lines) {
        // The line holding `first` is itself a row, so the code goes on to count its amounts.
        // Lines before it are ignored.
        if (!inside && l.find(first) != std::string::npos) inside = true;
        if (!inside) continue;
        const auto amounts = amounts_in(l);
        // The sum's line is tested before anything is added, so the sum is not counted among its
        // own rows, and the break keeps later tables out of the total.
        if (l.find(sum_label) != std::string::npos) {
            EXPECT_EQ(amounts.size(), 1u) << l;
            if (!amounts.empty()) sum = amounts.front();
            break;
        }
        for (long long a : amounts)
            rows += a;
    }
    return {rows, sum};
}

TEST_F(ReportFiles, EveryPrintedMinimumEqualsTheRowsAboveIt) {
    const auto pdf_in = overlapping_groups(path("f.pdf"));
    forensic::build_forensic_report_pdf(pdf_in);
    const auto lines = lines_of(layout_text(path("f.pdf")));
    // Executive summary: cash 200 + investment 200 + crypto 100 + missing 25 + family 40.
    const auto [exec_rows, exec_sum] =
        rows_and_sum(lines, "Cash withdrawals (ATM / cash-out)", "DOCUMENTED MINIMUM");
    // The fixed figure is needed beside the comparison: if a group were missing from both the rows
    // and the sum, the two would still agree with each other.
    EXPECT_EQ(exec_rows, 56500);
    EXPECT_EQ(exec_sum, exec_rows);
    const auto [conc_rows, conc_sum] =
        rows_and_sum(lines, "Cash withdrawals (untraceable)", "Hidden assets minimum");
    EXPECT_EQ(conc_sum, conc_rows);
    EXPECT_EQ(conc_sum, 56500);
    const std::string text = layout_text(path("f.pdf"));
    EXPECT_NE(text.find("a transaction in two groups is counted in each"), std::string::npos);

    // The workbook is built from a copy of the same input with only the output path changed, so
    // the PDF and the sheets must arrive at the same 565.00.
    auto book_in = pdf_in;
    book_in.output_path = path("f.xlsx");
    forensic::build_forensic_report(book_in);
    const auto book = testing::libreoffice_sheets(path("f.xlsx"));
    struct SheetCase {
        std::string sheet, first_row, sum_row;
        int amount_col;
    };
    for (const auto& [sheet, first_row, sum_row, amount_col] : std::vector<SheetCase>{
             {"Executive Summary", "Cash withdrawals (ATM / cash-out)", "DOCUMENTED MINIMUM", 2},
             {"Asset Concealment", "Cash withdrawals (untraceable)", "Hidden assets minimum", 1},
             {"Money Flow", "Cash withdrawn", "Estimated unobserved flow", 1}}) {
        const auto it = std::find_if(book.begin(), book.end(),
                                     [&name = sheet](const auto& s) { return s.first == name; });
        // A fatal check, because the loop below reads through `it` and must not do so when the
        // sheet was not found.
        ASSERT_NE(it, book.end()) << sheet;
        long long rows = 0, sum = -1;
        bool inside = false, noted = false;
        for (const auto& row : it->second) {
            // Joins the cells so a label is found in whichever column it stands. The "|" after
            // each cell stops a label from matching across two neighbouring cells.
            const std::string joined = [&] {
                std::string j;
                for (const auto& c : row)
                    j += c + "|";
                return j;
            }();
            // Looked for before the row filters below, so the note counts wherever it stands:
            // above the first row, under the sum, or in a row too short to have an amount column.
            if (joined.find("two groups is counted in each") != std::string::npos) noted = true;
            if (!inside && joined.find(first_row) != std::string::npos) inside = true;
            // Once the sum is known, later rows are skipped here rather than with a break, because
            // the loop still has to look for the note further down.
            if (!inside || sum >= 0 || static_cast<int>(row.size()) <= amount_col) continue;
            const auto amounts = amounts_in(row[static_cast<size_t>(amount_col)]);
            const std::string& cell = row[static_cast<size_t>(amount_col)];
            // Plain numbers in these sheets; the summary's currency format prints "EUR".
            long long cents = 0;
            if (!amounts.empty()) {
                cents = amounts.front();
            } else if (!cell.empty()) {
                // Rounds because a decimal fraction is rarely exact in binary: 1.15 * 100 comes
                // out just under 115, and cutting it off would lose a cent.
                cents = std::llround(std::stod(cell) * 100);
            }
            if (joined.find(sum_row) != std::string::npos)
                sum = cents;
            else
                rows += cents;
        }
        EXPECT_EQ(sum, 56500) << sheet;
        EXPECT_EQ(sum, rows) << sheet;
        EXPECT_TRUE(noted) << sheet;
    }
}

// The three PDFs of the four-account year.
struct YearFiles {
    std::string forensic, advisor, expenses;
};

YearFiles write_year(const std::string& dir) {
    const testing::FourAccountsCase c;
    YearFiles f{dir + "/forensic.pdf", dir + "/advisor.pdf", dir + "/expenses.pdf"};
    forensic::ForensicReportInput fin;
    fin.statements = c.statements;
    fin.verifications = c.verifications;
    fin.account_types = c.types;
    fin.output_path = f.forensic;
    forensic::build_forensic_report_pdf(fin);
    advisor::AdvisorReportInput ain;
    ain.statements = c.statements;
    ain.account_types = c.types;
    ain.output_path = f.advisor;
    advisor::build_advisor_report_pdf(ain);
    expenses::build_expenses_report_pdf(c.statements, f.expenses, "en");
    // For looking at the pages by eye: KESTROVA_KEEP_REPORTS=<folder> keeps a copy.
    if (const char* keep = std::getenv("KESTROVA_KEEP_REPORTS"); keep && *keep) {
        fs::create_directories(keep);
        // The tests that call write_year produce the same three file names, so a kept copy from an
        // earlier test has to be overwritten; otherwise copy_file would throw on the second one.
        for (const auto& p : {f.forensic, f.advisor, f.expenses})
            fs::copy_file(p, fs::path(keep) / fs::path(p).filename(),
                          fs::copy_options::overwrite_existing);
    }
    return f;
}

TEST_F(ReportFiles, HeaderTextsKeepTheHeaderColourWhateverTheirAlignment) {
    const auto files = write_year(dir_);
    // Header bands: navy (forensic, expenses), teal and green (advisor).
    const std::vector<uint32_t> bands = {0x1E3A5F, 0x0D9488, 0x059669};
    constexpr int kDpi = 150;
    constexpr double kBeside = 2.5;  // points beside a word, still inside its cell's padding
    struct Case {
        std::string pdf;
        std::vector<std::string> right_aligned;  // header words over figure columns
    };
    for (const auto& [pdf, right_aligned] :
         std::vector<Case>{{files.forensic, {"Amount", "Total", "total", "Typical"}},
                           {files.advisor, {"Total", "received", "spend", "Monthly", "Annual"}},
                           {files.expenses, {"Expenses", "Income", "Net"}}}) {
        int header_words = 0;
        std::set<std::string> seen;
        for (int page = 1; page <= page_count(pdf); ++page) {
            const auto words = page_words(pdf, page);
            if (words.empty()) continue;
            const Picture pic = render(pdf, page, kDpi, dir_);
            for (const auto& w : words) {
                const double mid = (w.y0 + w.y1) / 2;
                // Samples one pixel on each side of the word at half its height. Both must show
                // the same band colour within 8 per channel, which picks out header words without
                // knowing where the tables are.
                const auto left = pic.at(w.x0 - kBeside, mid), right = pic.at(w.x1 + kBeside, mid);
                const auto band = std::find_if(bands.begin(), bands.end(), [&](uint32_t b) {
                    return near(left, b, 8) && near(right, b, 8);
                });
                if (band == bands.end()) continue;
                ++header_words;
                seen.insert(w.text);
                // Text in the header's white shows light pixels; body colour on the band none.
                int light = 0;
                // Steps of 1 / scale move one pixel at a time, 0.48 points at 150 dpi, so thin
                // strokes are not stepped over.
                for (double y = w.y0; y <= w.y1; y += 1 / pic.scale)
                    for (double x = w.x0; x <= w.x1; x += 1 / pic.scale) {
                        const auto p = pic.at(x, y);
                        // The highest channel in the three band colours is 150, so the band itself
                        // cannot pass 200 in all three; only light text can.
                        if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++light;
                    }
                EXPECT_GT(light, 0) << pdf << " page " << page << ": \"" << w.text
                                    << "\" on the header band is not in the header colour";
            }
        }
        // The colour check above runs only for words found on a band. This count, and the named
        // words after it, keep the test from passing when no header was recognised.
        EXPECT_GT(header_words, 10) << pdf;
        for (const auto& word : right_aligned)
            EXPECT_TRUE(seen.count(word)) << pdf << " " << word;
    }
}

TEST_F(ReportFiles, NoDateOrTierWordIsCutAcrossLines) {
    const auto files = write_year(dir_);
    // Picks up whatever follows four digits and a dash, complete or not, and `whole` then judges
    // it. "2024-01-" at a line end is picked up and fails, while "2024-01-08" and a bare month
    // such as "2024-01" pass.
    static const std::regex dateish(R"(\b\d{4}-[\d-]*)");
    static const std::regex whole(R"(\d{4}-\d{2}(-\d{2})?)");
    for (const auto& pdf : {files.forensic, files.advisor, files.expenses}) {
        const std::string text = layout_text(pdf);
        int dates = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), dateish);
             it != std::sregex_iterator(); ++it) {
            ++dates;
            EXPECT_TRUE(std::regex_match(it->str(), whole)) << pdf << ": cut date " << it->str();
        }
        EXPECT_GT(dates, 0) << pdf;
        for (const char* fragment : {"SUSPICI-", "CRITI-", "SUSPICI\n", "CRITIC\n"})
            EXPECT_EQ(text.find(fragment), std::string::npos) << pdf << ": " << fragment;
    }
    const std::string forensic = layout_text(files.forensic);
    // The fragments being absent says nothing if the words were never printed, so both must also
    // appear whole.
    EXPECT_NE(forensic.find("SUSPICIOUS"), std::string::npos);
    EXPECT_NE(forensic.find("CRITICAL"), std::string::npos);
}

// The page's lines in reading order, without the running footer.
std::vector<std::string> body_lines(const std::string& pdf, int page) {
    std::vector<std::string> out;
    for (auto line : lines_of(layout_text(pdf, page))) {
        // pdftotext ends a page with a form feed. Unless it is stripped, it would remain as a last
        // line of its own and hide the real one.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\f'))
            line.pop_back();
        const size_t first = line.find_first_not_of(" \f");
        if (first == std::string::npos) continue;
        // The indent from -layout is cut off so that callers can match a heading with starts_with.
        line = line.substr(first);
        // The footer stands last on the page. If it were kept, NoHeadingEndsAPage would look at
        // the footer and never see a heading stranded above it.
        if (line.find("· Page ") != std::string::npos) continue;
        out.push_back(line);
    }
    return out;
}

TEST_F(ReportFiles, NoHeadingEndsAPage) {
    const auto files = write_year(dir_);
    struct Headings {
        std::string pdf;
        std::vector<std::string> texts;
    };
    const std::vector<Headings> cases = {
        {files.expenses,
         {"Expenses by account", "Spending by category", "By year", "Category by year",
          "Monthly trend"}},
        {files.forensic,
         {"Statistical Integrity", "First-digit", "Recurring payments", "Balance timeline",
          "Expenditure by Category", "Top", "Verification anomalies"}},
        {files.advisor,
         {"Monthly income trend", "Top income sources", "Savings opportunities", "Action plan"}},
    };
    for (const auto& [pdf, headings] : cases) {
        const int pages = page_count(pdf);
        // The last page is left out, since the rule is about a heading parted from content that
        // follows on a next page.
        for (int page = 1; page < pages; ++page) {
            const auto lines = body_lines(pdf, page);
            if (lines.empty()) continue;
            for (const auto& h : headings)
                EXPECT_FALSE(lines.back().starts_with(h))
                    << pdf << " page " << page << " ends with the heading \"" << lines.back()
                    << "\"";
        }
    }
}

TEST_F(ReportFiles, BalanceTimelineLabelsDoNotOverlap) {
    const auto files = write_year(dir_);
    static const std::regex figure(R"(-?[\d,]+)");
    bool found = false;
    for (int page = 1; page <= page_count(files.forensic) && !found; ++page) {
        const auto words = page_words(files.forensic, page);
        // The end iterator stands for "no title on this page". The loop does not stop at a match,
        // so the last "Balance Timeline" on the page is the one used.
        auto title = words.end();
        for (size_t i = 0; i + 1 < words.size(); ++i)
            if (words[i].text == "Balance" && words[i + 1].text == "Timeline")
                title = words.begin() + static_cast<long>(i);
        if (title == words.end()) continue;
        found = true;
        std::vector<Word> labels;
        // Keeps numbers below the title with at least three characters: "1,250" and "-50" stay,
        // "12" is dropped.
        for (const auto& w : words)
            if (w.y0 > title->y1 && std::regex_match(w.text, figure) && w.text.size() > 2)
                labels.push_back(w);
        ASSERT_FALSE(labels.empty());
        for (size_t i = 0; i < labels.size(); ++i)
            for (size_t j = i + 1; j < labels.size(); ++j) {
                const auto& a = labels[i];
                const auto& b = labels[j];
                // Two boxes overlap only if they do so in both directions. The comparisons are
                // strict, so boxes that merely touch, such as x 10 to 20 beside x 20 to 30, pass.
                const bool overlap = a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
                EXPECT_FALSE(overlap) << a.text << " overlaps " << b.text;
            }
        // First, last, highest and lowest of four accounts, and the value axis.
        EXPECT_LE(labels.size(), 4u * 4u + 12u);
    }
    EXPECT_TRUE(found);
}

// The words of the line that starts with `first` and `second` (a heading), or nothing.
std::optional<Word> line_of(const std::vector<Word>& words, const std::string& first,
                            const std::string& second) {
    // A match is two neighbouring words in poppler's order, with case respected. The box returned
    // is that of the first word alone, which is enough for the callers, as they use only its top
    // and bottom.
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i].text == first && words[i + 1].text == second) return words[i];
    return std::nullopt;
}

TEST_F(ReportFiles, ChartLabelsStayAboveTheNextHeading) {
    const auto files = write_year(dir_);
    struct Case {
        std::string pdf, first, second;  // the heading below a chart
    };
    int checked = 0;
    for (const auto& [pdf, first, second] :
         std::vector<Case>{{files.advisor, "Top", "income"},
                           {files.forensic, "Expenditure", "by"},
                           {files.forensic, "Recurring", "Payments"},
                           {files.expenses, "Spending", "by"},
                           {files.expenses, "By", "year"}}) {
        for (int page = 1; page <= page_count(pdf); ++page) {
            const auto words = page_words(pdf, page);
            const auto heading = line_of(words, first, second);
            if (!heading) continue;
            ++checked;
            for (const auto& w : words) {
                if (std::abs(w.y0 - heading->y0) < 0.5) continue;  // the heading's own line
                if (w.y0 >= heading->y0) continue;                 // below it
                // What is left here starts above the heading, so it must also end above the
                // heading's top. Half a point is allowed for rounding in the boxes.
                EXPECT_LE(w.y1, heading->y0 + 0.5)
                    << pdf << " page " << page << ": \"" << w.text << "\" runs into \"" << first
                    << " " << second << "\"";
            }
        }
    }
    EXPECT_GE(checked, 5);
}

TEST_F(ReportFiles, OneMonthIncomeChartShowsItsPoint) {
    Statement s = testing::statement("jan.pdf", "ING", "2024-01-01", "2024-01-31", "0", "0");
    s.currency_symbol = "EUR";
    Transaction pay = testing::txn("1", "2024-01-25", "2400.00", "2400.00", "Salary");
    pay.counterparty_name = "Employer BV";
    testing::add(s, pay);
    advisor::AdvisorReportInput in;
    in.statements = {s};
    in.output_path = path("one.pdf");
    advisor::build_advisor_report_pdf(in);
    for (int page = 1; page <= page_count(in.output_path); ++page) {
        const auto words = page_words(in.output_path, page);
        const auto trend = line_of(words, "Monthly", "income");
        const auto next = line_of(words, "Top", "income");
        // The chart is measured as the area between these two headings, so only a page that holds
        // both can be used.
        if (!trend || !next) continue;
        const Picture pic = render(in.output_path, page, 150, dir_);
        int green = 0;  // the income line's colour between the two headings
        // Starts and stops one point away from the headings, so their own pixels are not counted.
        // The tolerance of 40 also accepts the paler pixels at the edge of a smoothed point.
        for (double y = trend->y1 + 1; y < next->y0 - 1; y += 1 / pic.scale)
            for (double x = 0; x < kA4Width; x += 1 / pic.scale)
                if (near(pic.at(x, y), 0x059669, 40)) ++green;
        EXPECT_GT(green, 10) << "no point drawn for the one month";
        return;
    }
    // Reached only when no page holds both headings; without it the test would pass without having
    // looked at a chart.
    ADD_FAILURE() << "no income page";
}

TEST_F(ReportFiles, AccountsWithoutHolderOrNumberAreToldApart) {
    const testing::FourAccountsCase c;
    expenses::build_expenses_report(c.statements, path("e.xlsx"), "en");
    const auto book = testing::libreoffice_sheets(path("e.xlsx"));
    ASSERT_EQ(book.size(), 5u);  // the overview and four accounts
    std::set<std::string> names;
    for (const auto& [name, rows] : book)
        names.insert(name);
    // As many different names as sheets means that no two sheets share one.
    EXPECT_EQ(names.size(), 5u);
    EXPECT_TRUE(names.count("Account · ASN Bank")) << *names.begin();
    EXPECT_TRUE(names.count("Account · Bunq"));
    // The overview's table names each account once, the two unnamed ones by their bank.
    std::vector<std::string> labels;
    // Only labels starting with "Account · " are collected, the form used for an account without
    // holder or number. Exactly two must turn up, so neither is missing or listed twice.
    for (const auto& row : book.front().second)
        if (!row.empty() && row.front().starts_with("Account · ")) labels.push_back(row.front());
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_NE(labels.front(), labels.back());
}

}  // namespace
}  // namespace kestrova::reports
