// The expenses report: its grouping of statements into accounts, its figures, and both files
// as independent readers see them.
#include <gtest/gtest.h>

#include <filesystem>

#include "household_case.h"
#include "services/reports/expenses/expenses_aggregate.h"
#include "services/reports/expenses/expenses_report.h"
#include "support/report_readers.h"

namespace kestrova::reports::expenses {
namespace {

using testing::add;
using testing::household_txn;
using testing::statement;

// Checks the expenses report from grouping to finished files. Small builders make statements with
// known amounts; aggregate_expenses groups them by account key, and the tests compare its totals,
// months and categories with figures worked out by hand. The file tests then write a workbook or
// PDF into a temporary directory and read it back with separate readers, so that the output is
// judged by its content and not by the writer's own state. Statements with equal keys form one
// account, and the number of accounts decides whether the report opens with an overview.
Decimal d(const char* s) {
    return Decimal::from_string(s);
}

Statement account(std::string id, std::optional<std::string> number,
                  std::optional<std::string> masked, std::optional<std::string> holder) {
    // The file name is built from id before the next line moves id away, so these two lines must
    // keep their order. The period given here is fixed and need not match the transactions added
    // later.
    Statement s = statement(id + ".pdf", "ING", "2024-01-01", "2024-06-30", "0", "0");
    s.id = std::move(id);
    s.account_number = std::move(number);
    s.account_number_masked = std::move(masked);
    s.account_holder = std::move(holder);
    return s;
}

// Six months of one account: 100.00 of groceries each month (600 in all), a salary, and a
// zero line that only counts as a transaction.
Statement six_months(std::string id, std::optional<std::string> number) {
    // id is moved into account(), so the transaction ids below are built from s.id.
    Statement s = account(std::move(id), std::move(number), "NL00****6789", "Rodozo & Zn");
    // The month is written with a fixed leading zero, which gives valid dates only for months 1 to
    // 9.
    for (int m = 1; m <= 6; ++m) {
        const std::string date = "2024-0" + std::to_string(m) + "-05";
        add(s, household_txn(s.id + "g" + std::to_string(m), date, "-100.00", "AH", "Groceries"));
        add(s, household_txn(s.id + "s" + std::to_string(m), date, "250.00", "Employer", "Income"));
    }
    // The thirteenth transaction, after six expenses and six salaries. It moves the last date to
    // July without adding money or a month of data.
    add(s, household_txn(s.id + "z", "2024-07-09", "0.00", "Correction", ""));
    return s;
}

TEST(ExpensesAggregation, GroupingKeys) {
    struct Case {
        std::optional<std::string> number, masked, holder;
        const char* key;
    };
    // The full number wins over everything else and is compared without blanks and in upper case.
    // An empty number counts as none; then the lower-cased, trimmed holder and the masked number
    // form the key, either of which may be missing. The statement id is the last resort, so a
    // statement with no details stays an account of its own.
    const std::vector<Case> cases = {
        {"NL00 BANK 0123 4567 89", "x", "A", "acct:NL00BANK0123456789"},
        {"nl00bank0123456789", std::nullopt, std::nullopt, "acct:NL00BANK0123456789"},
        {std::nullopt, "****1234", "  Jan DE Vries ", "mh:jan de vries|****1234"},
        {"", std::nullopt, "Anna", "mh:anna|"},
        {std::nullopt, std::nullopt, std::nullopt, "id:st-9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(account_key(account("st-9", c.number, c.masked, c.holder)), c.key);
}

TEST(ExpensesAggregation, FiguresAndBudgetsOfOneAccount) {
    // The same account written with and without blanks: one account of two statements.
    Statement a = six_months("a", "NL00 BANK 0123 4567 89");
    // This statement has no holder or masked number, so the account's label must come from the
    // first one.
    Statement b = account("b", "NL00BANK0123456789", std::nullopt, std::nullopt);
    add(b, household_txn("b1", "2024-06-20", "-33.33", "Shop", ""));
    const auto agg = aggregate_expenses({a, b});
    ASSERT_EQ(agg.accounts.size(), 1u);
    const auto& acc = agg.accounts[0];
    EXPECT_EQ(acc.label, "Rodozo & Zn · NL00****6789");
    // Six times 100.00 from the first statement plus 33.33 from the second.
    EXPECT_EQ(acc.total_expenses, d("633.33"));
    EXPECT_EQ(acc.total_income, d("1500"));
    EXPECT_EQ(acc.txn_count, 14);
    EXPECT_EQ(acc.data_months(), 6);  // the zero line's July holds no data
    EXPECT_EQ(acc.period_start->to_string(), "2024-01-05");
    EXPECT_EQ(acc.period_end->to_string(), "2024-07-09");  // transaction dates, not periods
    // Only spending makes a category: the salaries' Income is absent. Groceries leads with 600 and
    // the line with an empty category follows as Uncategorised with 33.33.
    ASSERT_EQ(acc.categories.size(), 2u);
    EXPECT_EQ(acc.categories[0], (std::pair<std::string, Decimal>{"Groceries", d("600")}));
    EXPECT_EQ(acc.categories[1].first, "Uncategorised");
    // 633.33 / 6 = 105.555, rounded to 105.56. Counting July as a seventh month would give 90.48.
    EXPECT_EQ(acc.avg_monthly_expense.round_places(2), d("105.56"));
    // One entry, for June. The zero line in July also has no category but adds no month to it.
    EXPECT_EQ(acc.cat_by_month.at("Uncategorised").size(), 1u);
    EXPECT_EQ(agg.currency_symbol, "EUR");
    EXPECT_EQ(agg.currency_code, "EUR");
}

TEST(ExpensesAggregation, CurrencyAndMoneyText) {
    struct Case {
        std::optional<std::string> symbol, position;
        const char* text;
        const char* format;
    };
    // The text as the report's language writes it, in English with the currency where the
    // statements place it (as the interface writes it); the cells' number format keeps the
    // statements' symbol position.
    const std::vector<Case> cases = {
        {"€", "suffix", "1,234.50 €", "#,##0.00\" €\""},
        {"€", "prefix", "€ 1,234.50", "\"€ \"#,##0.00"},
        {"€", std::nullopt, "€ 1,234.50", "\"€ \"#,##0.00"},
        {"\"$\"", "prefix", "\"$\" 1,234.50", "\"$ \"#,##0.00"},
        {std::nullopt, "suffix", "EUR 1,234.50", "\"EUR \"#,##0.00"},
    };
    for (const auto& c : cases) {
        Statement s = six_months("a", "NL01");
        s.currency_symbol = c.symbol;
        s.currency_position = c.position;
        const auto agg = aggregate_expenses({s});
        EXPECT_EQ(money_text(d("1234.5"), agg), c.text);
        EXPECT_EQ(money_number_format(agg), c.format);
    }
    Statement s = six_months("a", "NL01");
    s.currency_symbol = "€";
    // Both languages use a decimal comma and dots for thousands. German puts the symbol last and
    // the minus first; Dutch puts the symbol first, with the minus between it and the figure.
    EXPECT_EQ(money_text(d("-1234.5"), aggregate_expenses({s}), "de"), "-1.234,50 €");
    EXPECT_EQ(money_text(d("-1234.5"), aggregate_expenses({s}), "nl"), "€ -1.234,50");
}

TEST(ExpensesAggregation, TwoHoldersOfOneMaskedNumberStayApart) {
    // Both statements carry the same masked number, so only the holder's name in the key keeps
    // them apart.
    Statement a = account("a", std::nullopt, "****1234", "Jan");
    add(a, household_txn("a1", "2024-01-05", "-10.00", "X", "Dining"));
    Statement b = account("b", std::nullopt, "****1234", "Piet");
    add(b, household_txn("b1", "2024-02-05", "-30.00", "Y", "Dining"));
    add(b, household_txn("b2", "2025-02-05", "-5.00", "Y", "Leisure"));
    const auto agg = aggregate_expenses({a, b});
    ASSERT_EQ(agg.accounts.size(), 2u);
    EXPECT_EQ(agg.accounts[0].label, "Piet · ****1234");  // larger expenses first
    // Jan's 10 plus Piet's 30 and 5. Dining below merges across the accounts to 10 + 30 = 40.
    EXPECT_EQ(agg.combined.total_expenses, d("45"));
    EXPECT_EQ(agg.combined.categories.front(),
              (std::pair<std::string, Decimal>{"Dining", d("40")}));
    // January 2024, February 2024 and February 2025: the same month in two years counts twice.
    EXPECT_EQ(agg.combined.data_months(), 3);
    EXPECT_EQ(agg.all_years, (std::vector<int>{2024, 2025}));
    EXPECT_EQ(agg.combined.period_start->to_string(), "2024-01-05");
    EXPECT_EQ(agg.combined.period_end->to_string(), "2025-02-05");
}

TEST(ExpensesTexts, TableMonthsAndCategories) {
    // The language code is matched without regard to case. An unknown language falls back to
    // English, and an unknown key comes back unchanged.
    EXPECT_EQ(tr("overview", "NL"), "Overzicht");
    EXPECT_EQ(tr("total_row", "de"), "GESAMT");
    EXPECT_EQ(tr("title", "xx"), "Expenses Report");
    EXPECT_EQ(tr("no_such_key", "de"), "no_such_key");
    EXPECT_EQ(month_label(2024, 3, "en"), "Mar 2024");
    EXPECT_EQ(month_label(2024, 3, "nl"), "mrt 2024");
    EXPECT_EQ(month_label(2024, 2, "fr"), "févr. 2024");
    EXPECT_EQ(month_label(2024, 3, "de"), "Mär 2024");
    // The localiser is a callable bound to one language. An empty category reads as Uncategorised,
    // and a name it has no translation for passes through as it is.
    const auto nl = expenses_category_localizer("nl");
    EXPECT_EQ(nl("Uncategorised"), "Niet gecategoriseerd");
    EXPECT_EQ(nl(""), "Niet gecategoriseerd");
    EXPECT_EQ(nl("Dining"), "Uit eten");
    EXPECT_EQ(nl("Something else"), "Something else");
}

class ExpensesFiles : public ::testing::Test {
  protected:
    testing::TempHome home_;
    std::string dir_ = testing::make_temp_dir("kestrova-expenses-");
    // Runs before the members are destroyed, so the report files are gone while home_ still
    // exists.
    void TearDown() override { std::filesystem::remove_all(dir_); }
};

// Reads the names from the raw workbook XML in sheet order. Entities are not decoded, so an
// ampersand comes back as "&amp;".
std::vector<std::string> sheet_names(const std::string& xlsx) {
    std::vector<std::string> names;
    const auto book = testing::zip_member(xlsx, "xl/workbook.xml");
    for (size_t pos = 0; (pos = book.find("<sheet name=\"", pos)) != std::string::npos;) {
        // Steps over the 13 characters of the search text, to the start of the name; the next
        // search then starts past this match.
        pos += 13;
        names.push_back(book.substr(pos, book.find('"', pos) - pos));
    }
    return names;
}

TEST_F(ExpensesFiles, WorkbookSheetsAndCells) {
    // One account of two statements: a single sheet, no overview.
    const std::string one = dir_ + "/one.xlsx";
    Statement a = six_months("a", "NL00 BANK 0123 4567 89");
    a.currency_symbol = "€";
    a.currency_position = "suffix";
    Statement a2 = six_months("a2", "NL00BANK0123456789");
    // Left without lines, this statement still joins the account but adds no money, so Groceries
    // stays at 600 instead of doubling.
    a2.transactions.clear();
    a2.currency_symbol = "€";
    EXPECT_EQ(build_expenses_report({a, a2}, one, "en"), one);
    // The asterisks of the masked number are gone, because a sheet name may not contain them.
    EXPECT_EQ(sheet_names(one), (std::vector<std::string>{"Rodozo &amp; Zn · NL006789"}));
    EXPECT_NE(testing::zip_member(one, "xl/styles.xml").find("#,##0.00&quot; €&quot;"),
              std::string::npos);
    for (const auto& member : testing::zip_members(one))
        EXPECT_FALSE(member.starts_with("xl/charts/")) << member;
    const auto rows = testing::libreoffice_sheets(one).at(0).second;
    bool budget = false, note = false;
    for (const auto& row : rows) {
        // Only the first Groceries row is tested; later tables may repeat the name with other
        // columns. The size check covers the index 4 read below.
        if (row.size() > 4 && row[0] == "Groceries" && !budget) {
            budget = true;
            EXPECT_EQ(row[1], "600");
            // 600 over 6 months is 100 a month, and the next cell is twelve times that, 1200 a
            // year.
            EXPECT_EQ(row[3], "100");
            EXPECT_EQ(row[4], "1200");
        }
        for (const auto& cell : row)
            note |= cell.find("from the 6 month(s) of data") != std::string::npos;
    }
    EXPECT_TRUE(budget);
    EXPECT_TRUE(note);

    // Labels that collide after 28 characters, and two that differ only in case.
    std::vector<Statement> many;
    const std::vector<std::pair<const char*, const char*>> holders = {
        {"Maatschap Van Der Berg-Jansen Holding", "NL01"},
        {"Maatschap Van Der Berg-Jansen Beheer", "NL02"},
        {"Maatschap Van Der Berg-Jansen Trust", "NL03"},
        {"ÄRA", "NL04"},
        {"Ära", "NL05"}};
    for (const auto& [holder, number] : holders) {
        // The empty masked number leaves only the holder in the label, while the distinct numbers
        // keep the five accounts apart.
        Statement s = account(number, number, "", holder);
        add(s, household_txn(std::string(number) + "1", "2024-01-05", "-10.00", "X", "Dining"));
        many.push_back(s);
    }
    const std::string nl = dir_ + "/many.xlsx";
    build_expenses_report(many, nl, "nl");
    const auto names = sheet_names(nl);
    // Five accounts and the overview. The expenses are equal, so the accounts keep the order in
    // which they were given.
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0], "Overzicht");
    EXPECT_EQ(names[1], "Maatschap Van Der Berg-Janse");
    // The first name fills all 28 characters. A colliding one is cut to 26 to make room for its
    // two-character suffix, so the result is again 28 long.
    EXPECT_EQ(names[2], "Maatschap Van Der Berg-Jan_2");
    EXPECT_EQ(names[3], "Maatschap Van Der Berg-Jan_3");
    EXPECT_EQ(names[4], "ÄRA");
    // Spreadsheet programs treat names that differ only in case as the same, and this must hold
    // for letters outside ASCII too. The name is short, so the suffix is added without cutting.
    EXPECT_EQ(names[5], "Ära_2");
    EXPECT_EQ(testing::libreoffice_sheets(nl).size(), 6u);
}

TEST_F(ExpensesFiles, PdfSectionsAndRepeatedHeaders) {
    // Two accounts over thirteen years with sixty-five categories: long tables that split.
    std::vector<Statement> statements;
    for (const char* holder : {"Rodozo & Zn", "Anna Jansen"}) {
        Statement s = account(holder, std::nullopt, "****1234", holder);
        for (int c = 0; c < 65; ++c) {
            // The years run from 2012 to 2024 with five categories in each, and the amounts from
            // 10.00 to 74.00, so every category has its own row.
            const std::string year = std::to_string(2012 + c % 13);
            add(s, household_txn(s.id + std::to_string(c), year + "-03-05",
                                 "-" + std::to_string(10 + c) + ".00", "X",
                                 "Category " + std::to_string(c)));
        }
        statements.push_back(s);
    }
    const std::string path = dir_ + "/long.pdf";
    EXPECT_EQ(build_expenses_report_pdf(statements, path, "en"), path);
    std::string check;
    EXPECT_TRUE(testing::qpdf_check(path, &check)) << check;
    for (const auto& font : testing::pdf_fonts(path))
        EXPECT_TRUE(font.embedded) << font.name;
    EXPECT_EQ(testing::pdf_info(path).at("Title"), "Expenses Report");
    const auto all = testing::pdf_text(path);
    EXPECT_NE(all.find("Expenses by account"), std::string::npos);
    EXPECT_NE(all.find("TOTAL"), std::string::npos);
    EXPECT_NE(all.find("Rodozo & Zn · ****1234"), std::string::npos);
    EXPECT_EQ(all.find("Category by month"), std::string::npos);
    const int pages = std::stoi(testing::pdf_info(path).at("Pages"));
    ASSERT_GE(pages, 4);
    int account_starts = 0, repeated_headers = 0;
    std::string openings;
    // Page 1 holds the overview, so the accounts are looked for from page 2 on.
    for (int p = 2; p <= pages; ++p) {
        const auto text = testing::pdf_text(path, p);
        // Extracted text can begin with blanks or a form feed, which would defeat the starts_with
        // tests. Each page must hold some visible text, or substr throws.
        const auto first = text.substr(text.find_first_not_of(" \n\f"));
        openings += "\n" + std::to_string(p) + ": " + first.substr(0, 60);
        account_starts += first.starts_with("Rodozo & Zn") || first.starts_with("Anna Jansen");
        // A page that begins with the column title and also holds the budget column is a
        // continuation of the category table, not the start of an account.
        repeated_headers +=
            first.starts_with("Category") && text.find("Monthly budget") != std::string::npos;
    }
    EXPECT_EQ(account_starts, 2) << "each account from a new page" << openings;
    EXPECT_GE(repeated_headers, 2)
        << "the category table's header on each page it runs onto" << openings;

    // One account: no overview, so the document opens with the account.
    const std::string single = dir_ + "/single.pdf";
    build_expenses_report_pdf({six_months("a", "NL01")}, single, "de");
    EXPECT_EQ(testing::pdf_info(single).at("Title"), "Ausgabenbericht");
    const auto text = testing::pdf_text(single);
    EXPECT_EQ(text.find("Ausgaben pro Konto"), std::string::npos);
    EXPECT_NE(text.find("Rodozo & Zn"), std::string::npos);
    // Six months of 100.00 with no symbol on the statement, hence the EUR fallback, placed after
    // the figure.
    EXPECT_NE(text.find("600,00 EUR"), std::string::npos) << "as German writes it";
}

TEST_F(ExpensesFiles, RefusalsLeaveNoFile) {
    // Both builders share one signature. Default arguments are not available through a function
    // pointer, so the call below passes all four.
    for (auto build : {&build_expenses_report, &build_expenses_report_pdf}) {
        try {
            build({}, dir_ + "/none.pdf", "en", UserFileModes::of_this_process());
            // Reached only when the builder does not throw. FAIL returns from the test without
            // raising an exception, so the handler below cannot hide it.
            FAIL();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "No statements supplied for the expenses report.");
        }
    }
    // The refusal must come before the output file is created, so that not even an empty or
    // partial file is left.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
}  // namespace kestrova::reports::expenses
