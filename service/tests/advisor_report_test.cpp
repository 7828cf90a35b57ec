// The advisor report: its aggregation, and both files as independent readers see them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/base64.h"
#include "core/money_format.h"
#include "household_case.h"
#include "report_images.h"
#include "services/forensics/statistics.h"
#include "services/reports/advisor/advisor_context.h"
#include "services/reports/advisor/advisor_report.h"
#include "services/reports/i18n/translations.h"
#include "support/report_readers.h"

namespace kestrova::reports::advisor {
namespace {

using testing::add;
using testing::household_txn;
using testing::HouseholdCase;
using testing::statement;

Decimal d(const char* s) {
    return Decimal::from_string(s);
}

// The result points into ctx.subscriptions, so it is valid only while that context lives and its
// list is unchanged. Names must match exactly, and a missing one gives null, which the tests use
// to prove that a payment was not taken as a commitment.
const Subscription* find_subscription(const AdvisorContext& ctx, std::string_view name) {
    for (const auto& s : ctx.subscriptions)
        if (s.name == name) return &s;
    return nullptr;
}

TEST(AdvisorAggregation, FiguresOfTheHousehold) {
    const HouseholdCase c;
    // The figures below hang together: 12000 − 10500 leaves 1500 over twelve months, so 10500 / 12
    // = 875 is spent a month and 1500 / 12000 is a rate of 12.5%. The conservative forecast is 80%
    // of 1500 and the optimistic one 130%.
    const auto ctx = aggregate(c.statements, c.types, d("2000"));
    EXPECT_EQ(ctx.months_count, 12);
    EXPECT_EQ(ctx.total_income, d("12000"));
    EXPECT_EQ(ctx.total_expense, d("10500"));
    EXPECT_EQ(ctx.avg_monthly_expenses, d("875"));
    EXPECT_DOUBLE_EQ(ctx.savings_rate, 12.5);
    EXPECT_EQ(ctx.forecast_current, d("1500"));
    EXPECT_EQ(ctx.forecast_conservative, d("1200"));
    EXPECT_EQ(ctx.forecast_optimistic, d("1950"));
    EXPECT_EQ(ctx.largest_category, "Housing");
    EXPECT_EQ(ctx.joint_holders.size(), 12u);
    ASSERT_EQ(ctx.by_type.size(), 1u);
    EXPECT_EQ(ctx.by_type[0].first, "joint");

    // The monthly streams of the one recurring-payment detection the forensic report prints:
    // 9.99 / 10.00 / 10.49 in three months is one commitment of typical amount 10.00.
    const auto* streaming = find_subscription(ctx, "Streamflix");
    // This has to be a fatal check, because the lines after it dereference the pointer.
    ASSERT_NE(streaming, nullptr);
    // Despite its name, the field holds the typical amount and not the mean: 30.48 / 3 would give
    // 10.16. The value is rounded to cents before it is compared.
    EXPECT_EQ(cents(streaming->average), d("10.00"));
    EXPECT_EQ(cents(streaming->average * Decimal(12)), d("120.00"));
    EXPECT_EQ(streaming->months, 3);
    // 9.99 / 10.00 / 11.00 stays within that detection's steady amount; three debits in two
    // months keep no monthly rhythm.
    ASSERT_NE(find_subscription(ctx, "FitFabriek"), nullptr);
    EXPECT_EQ(find_subscription(ctx, "Zwemschool"), nullptr);
    // The expected count is worked out by running the forensic detection over the pooled
    // transactions of all statements. If the advisor report ever filtered or detected commitments
    // in its own way, the two counts would part.
    std::vector<Transaction> all;
    for (const auto& s : c.statements)
        all.insert(all.end(), s.transactions.begin(), s.transactions.end());
    size_t monthly_out = 0;
    // The condition adds 0 or 1. Only monthly streams with a negative average, that is money going
    // out, count as commitments, so a monthly salary is left aside.
    for (const auto& p : forensics::detect_recurring(all))
        monthly_out += p.cadence == "monthly" && p.avg_amount.is_negative();
    EXPECT_EQ(ctx.subscriptions.size(), monthly_out);

    // The merchant may stand anywhere in the ranking, so the whole list is searched.
    bool acme = false;
    for (const auto& m : ctx.top_by_total)
        acme |= m.name == "Acme BV";
    EXPECT_TRUE(acme) << "the mixed-case spelling names the IBAN";
    EXPECT_EQ(ctx.top_in.front().name, "Employer BV");
    // The size is asserted first because front() on an empty list is undefined.
    ASSERT_EQ(ctx.largest_outflows.size(), 10u);
    EXPECT_EQ(ctx.largest_outflows.front()->amount, d("-500.00"));
}

TEST(AdvisorAggregation, AveragesAndForecastsStayExact) {
    // 100.00 saved over three months is 33.333… a month: the year is 400.00, not 399.96.
    Statement s = statement("a.pdf", "ING", "2024-01-01", "2024-03-31", "0", "0");
    add(s, household_txn("1", "2024-01-05", "100.00", "Employer", "Income"));
    // The zero amounts leave the totals alone while giving February and March a transaction of
    // their own.
    add(s, household_txn("2", "2024-02-05", "0.00", "Nothing", ""));
    add(s, household_txn("3", "2024-03-05", "0.00", "Nothing", ""));
    const auto ctx = aggregate({s}, {});
    EXPECT_EQ(ctx.months_count, 3);
    // Rounding belongs at the comparison, not inside the aggregation. Had the average been cut to
    // 33.33 first, twelve months would give 399.96, and the scenarios of 520.00 and 320.00 would
    // drift as well.
    EXPECT_EQ(cents(ctx.avg_monthly_savings), d("33.33"));
    EXPECT_EQ(cents(ctx.forecast_current), d("400.00"));
    EXPECT_EQ(cents(ctx.forecast_optimistic), d("520.00"));
    EXPECT_EQ(cents(ctx.forecast_conservative), d("320.00"));
}

TEST(AdvisorAggregation, StatementsWithoutTransactions) {
    const Statement s = statement("a.pdf", "ING", "2024-01-01", "2024-01-31", "0", "0");
    // No savings goal is given, and the language is passed because the aggregation itself fills in
    // translated labels, such as the one for a missing category.
    const auto ctx = aggregate({s}, {}, std::nullopt, "nl");
    // The month count stays at 1 although nothing was booked, so monthly averages still have a
    // divisor.
    EXPECT_EQ(ctx.months_count, 1);
    EXPECT_TRUE(ctx.total_income.is_zero());
    // With no income there is nothing to divide by, so the rate is set to 0.0 and must not become
    // NaN or infinity.
    EXPECT_EQ(ctx.savings_rate, 0.0);
    EXPECT_EQ(ctx.largest_category, i18n::t("common.uncategorised", "nl"));
    EXPECT_EQ(ctx.largest_category_pct, 0.0);
    // The aggregation puts a dash where no merchant is found, not an empty name.
    EXPECT_EQ(ctx.most_frequent_merchant, "—");
    EXPECT_TRUE(ctx.subscriptions.empty());
    ASSERT_EQ(ctx.by_type.size(), 1u);
    // No account types were passed in, and the account then counts as personal.
    EXPECT_EQ(ctx.by_type[0].first, "personal");
}

TEST(AdvisorAggregation, KeywordSpendingMatchesSubstrings) {
    // The statement covers one month, so each monthly average below equals the plain sum. The
    // outflows are booked as negative amounts and come back as positive spending.
    Statement s = statement("a.pdf", "ING", "2024-01-01", "2024-01-31", "0", "0");
    add(s, household_txn("1", "2024-01-05", "-30.00", "ATM", "Cash Withdrawal"));
    add(s, household_txn("2", "2024-01-06", "-40.00", "Huisarts", "Medical treatment"));
    add(s, household_txn("3", "2024-01-07", "-12.00", "Pizza", "Fast food"));
    add(s, household_txn("4", "2024-01-08", "-8.00", "H&M", "Clothing"));
    const auto ctx = aggregate({s}, {});
    // 30 + 40 = 70: matching works on any part of the category name, so the medical payment is
    // counted as cash too. A switch to whole-word matching would change this figure.
    EXPECT_EQ(ctx.avg_monthly_cash, d("70"));  // "treatment" holds "atm"
    EXPECT_EQ(ctx.dining_monthly, d("12"));
    EXPECT_EQ(ctx.shopping_monthly, d("8"));
}

// GoogleTest builds a new fixture object for each test, so every test writes into its own
// temporary folder and may reuse file names. The folder is removed with its contents after the
// test, whether it passed or failed.
class AdvisorFiles : public ::testing::Test {
  protected:
    testing::TempHome home_;
    std::string dir_ = testing::make_temp_dir("kestrova-advisor-");
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Only the fields every report needs are filled in. Savings goal, holder name, diagram and the
    // narrative switch keep their defaults, and a test that needs them sets them on the returned
    // copy.
    AdvisorReportInput input(const HouseholdCase& c, const std::string& path,
                             const std::string& lang) const {
        AdvisorReportInput in;
        in.statements = c.statements;
        in.account_types = c.types;
        in.output_path = path;
        in.language = lang;
        return in;
    }
};

using Rows = std::vector<std::vector<std::string>>;
// Sheets are addressed by position because their names change with the language: 1 is the glance
// sheet, 4 the recurring payments and 8 the forecast. The call to at() throws if the workbook is
// too short, which fails the test. The returned reference lives only as long as the book.
const Rows& sheet_rows(const std::vector<std::pair<std::string, Rows>>& book, size_t index) {
    return book.at(index).second;
}

TEST_F(AdvisorFiles, WorkbookInThreeLanguages) {
    const HouseholdCase c;
    // The names are listed in sheet order, and the position matters further down: names[6] is the
    // cash flow sheet that the charts must refer to.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"en",
         {"Cover", "At a glance", "Income", "Expenses", "Recurring", "Hotspots",
          "Cash Flow Timeline", "Savings Opportunities", "Forecast", "Action Plan", "Glossary"}},
        {"nl",
         {"Voorblad", "In één oogopslag", "Inkomsten", "Uitgaven", "Terugkerend", "Aandachtspunten",
          "Kasstroomverloop", "Besparingsmogelijkheden", "Prognose", "Actieplan", "Woordenlijst"}},
        {"de",
         {"Deckblatt", "Auf einen Blick", "Einkommen", "Ausgaben", "Wiederkehrend", "Brennpunkte",
          "Cashflow-Verlauf", "Sparmöglichkeiten", "Prognose", "Aktionsplan", "Glossar"}},
    };
    for (const auto& [lang, names] : expected) {
        const std::string path = dir_ + "/advisor-" + lang + ".xlsx";
        auto in = input(c, path, lang);
        // The goal is there for the progress cell checked at the end of the loop: 1500 of 2000 is
        // 75%.
        in.savings_goal_annual = d("2000");
        build_advisor_report(in);
        const auto book = testing::libreoffice_sheets(path);
        // Comparing the full list catches a missing, extra or reordered sheet as well as a wrong
        // name.
        std::vector<std::string> got;
        for (const auto& [name, rows] : book)
            got.push_back(name);
        EXPECT_EQ(got, names) << lang;

        // One line, one pie with percentages, one clustered column chart of style 13, each
        // naming its final sheet.
        std::string charts;
        // The XML of all charts is joined into one string, so the checks below show that each kind
        // occurs somewhere in the workbook, not which chart part holds it.
        for (const auto& member : testing::zip_members(path))
            if (member.starts_with("xl/charts/chart")) charts += testing::zip_member(path, member);
        EXPECT_NE(charts.find("<c:lineChart>"), std::string::npos) << lang;
        EXPECT_NE(charts.find("<c:pieChart>"), std::string::npos) << lang;
        EXPECT_NE(charts.find("<c:showPercent val=\"1\"/>"), std::string::npos) << lang;
        EXPECT_NE(charts.find("<c:barChart>"), std::string::npos) << lang;
        EXPECT_NE(charts.find("<c:style val=\"13\"/>"), std::string::npos) << lang;
        // Chart references hold the sheet name as text. A chart still pointing to another
        // language's name would find no data.
        EXPECT_NE(charts.find(names[6]), std::string::npos) << lang;

        const Rows& glance = sheet_rows(book, 1);
        // The tiles show the same English number format in all three languages, so the expected
        // text does not depend on lang.
        EXPECT_EQ(glance.at(2).at(1), "EUR 1,000.00");
        EXPECT_EQ(glance.at(6).at(1), "EUR 125.00");
        EXPECT_EQ(glance.at(6).at(3), "12.5%") << "savings-rate tile";
        const Rows& recurring = sheet_rows(book, 4);
        bool streaming = false, gym = false;
        for (const auto& row : recurring) {
            // Rows differ in length, so the size is checked before columns 1 to 4 are read.
            if (row.size() > 4 && row[1] == "Streamflix") {
                streaming = true;
                // Amount, months and yearly cost are read back as bare numbers, without currency
                // or trailing zeros; the yearly cost is 10 × 12.
                EXPECT_EQ(row[2], "10");  // the typical amount of 9.99 / 10.00 / 10.49
                EXPECT_EQ(row[3], "3");
                EXPECT_EQ(row[4], "120");
            }
            gym |= row.size() > 1 && row[1] == "FitFabriek";
        }
        EXPECT_TRUE(streaming) << lang;
        EXPECT_TRUE(gym) << lang << ": 11.00 stays within the shared detection's steady amount";
        const Rows& forecast = sheet_rows(book, 8);
        // This heading is expected in English whatever the language of the sheet names.
        EXPECT_EQ(forecast.at(3).at(0), "Conservative (–20%)");
        EXPECT_EQ(forecast.at(4).at(2), "1500");
        EXPECT_EQ(forecast.at(19).at(3), "Progress: 75%");
    }
}

TEST_F(AdvisorFiles, WorkbookWithoutNarrativesOrTransactions) {
    HouseholdCase c;
    auto in = input(c, dir_ + "/off.xlsx", "en");
    // With narratives off, the sheets are still built and carry a notice in place of the text.
    in.use_ai_narrative = false;
    build_advisor_report(in);
    int disabled = 0;
    for (const auto& [name, rows] : testing::libreoffice_sheets(in.output_path))
        for (const auto& row : rows)
            for (const auto& cell : row)
                disabled += cell == "AI narrative disabled.";
    // The workbook repeats one shared notice four times, while the PDF has a different message for
    // each of its four narratives.
    EXPECT_EQ(disabled, 4);

    // The statements stay and only their transactions go. An input without statements would be
    // refused instead.
    for (auto& s : c.statements)
        s.transactions.clear();
    auto empty = input(c, dir_ + "/sub/empty.xlsx", "en");
    build_advisor_report(empty);  // creates the folder
    bool no_commitments = false;
    const auto book = testing::libreoffice_sheets(empty.output_path);
    for (const auto& row : sheet_rows(book, 4))
        for (const auto& cell : row)
            no_commitments |= cell.starts_with("No clear recurring commitments detected.");
    EXPECT_TRUE(no_commitments);
    // Without transactions there is nothing to plot, so no chart part may be written at all.
    for (const auto& member : testing::zip_members(empty.output_path))
        EXPECT_FALSE(member.starts_with("xl/charts/")) << member;
}

// A missing "Pages" entry makes at() throw, so an unreadable PDF fails the test instead of
// counting as zero pages.
int pdf_pages(const std::string& pdf) {
    return std::stoi(testing::pdf_info(pdf).at("Pages"));
}

TEST_F(AdvisorFiles, PdfInThreeLanguages) {
    const HouseholdCase c;
    for (const std::string lang : {"en", "nl", "de"}) {
        const std::string path = dir_ + "/advisor-" + lang + ".pdf";
        build_advisor_report_pdf(input(c, path, lang));
        std::string check;
        // The checker's output is collected in check so that a failure shows what it objected to.
        EXPECT_TRUE(testing::qpdf_check(path, &check)) << lang << check;
        // Embedded fonts keep the text looking the same on a machine that does not have them
        // installed.
        for (const auto& font : testing::pdf_fonts(path))
            EXPECT_TRUE(font.embedded) << lang << " " << font.name;
        EXPECT_EQ(testing::pdf_info(path).at("Title"), i18n::t("advisor.title", lang));
        const auto text = testing::pdf_text(path);
        // The name must come through literally: an ampersand or angle bracket read as markup would
        // swallow part of it or show up as an entity.
        EXPECT_NE(text.find("Veld & Co <Bakery>"), std::string::npos) << lang;
        EXPECT_NE(text.find("12.5%"), std::string::npos) << lang;
        // No holder name was given, so the cover addresses the reader as "you" in the report's
        // language.
        EXPECT_NE(
            text.find(i18n::t("advisor.prepared_for", lang) + " " + i18n::t("advisor.you", lang)),
            std::string::npos)
            << lang;
        EXPECT_NE(text.find(i18n::t("advisor.income.title", lang)), std::string::npos) << lang;
        // Unlike the workbook tiles, the PDF writes amounts in the format of its language.
        EXPECT_NE(text.find(format_money(Decimal(1500), "EUR", lang)), std::string::npos)
            << lang << ": current forecast";
        const int pages = pdf_pages(path);
        // Pages are read one at a time, since a search through the whole text would not notice a
        // footer missing from a single page or numbered wrongly.
        for (int p = 1; p <= pages; ++p)
            EXPECT_NE(testing::pdf_text(path, p).find(i18n::t("common.page_label", lang) + " " +
                                                      std::to_string(p)),
                      std::string::npos)
                << lang << " footer on page " << p;
        // Without a diagram the action plan ends the document.
        EXPECT_NE(testing::pdf_text(path, pages).find(i18n::t("advisor.action_plan.title", lang)),
                  std::string::npos)
            << lang;
    }
}

TEST_F(AdvisorFiles, PdfWithDiagramHolderAndNarrativesOff) {
    const HouseholdCase c;
    auto in = input(c, dir_ + "/diagram.pdf", "en");
    // The diagram is handed over as a data URL around a real PNG, so the report has to strip the
    // prefix, decode the base64 and embed an image that PDF tools can list.
    in.sankey_image = "data:image/png;base64," + base64_encode(testing::real_png(400, 240));
    in.holder_name = "Sanne <S> & Tom";
    in.use_ai_narrative = false;
    build_advisor_report_pdf(in);
    EXPECT_TRUE(testing::qpdf_check(in.output_path));
    const int pages = pdf_pages(in.output_path);
    const auto images = testing::run_command({"pdfimages", "-list", in.output_path}).output;
    // One line per image (its soft mask aside), the page number first.
    std::vector<std::string> lines;
    std::istringstream ss(images);
    for (std::string line; std::getline(ss, line);) {
        // The third column of the listing is the image type. The heading has the word "type"
        // there, the dashed rule has no third field and a soft mask says "smask", so the filter
        // keeps just the real images.
        std::istringstream fields(line);
        std::string page, num, type;
        fields >> page >> num >> type;
        if (type == "image") lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1u) << images;
    // stoi skips leading blanks and stops after the first number, which is the page the image
    // stands on.
    EXPECT_EQ(std::stoi(lines[0]), pages) << "the diagram is the last page";
    // The diagram page carries the numbered footer too.
    EXPECT_NE(testing::pdf_text(in.output_path, pages).find("Page " + std::to_string(pages)),
              std::string::npos);
    const auto text = testing::pdf_text(in.output_path);
    // A given holder name replaces "you", and its angle brackets and ampersand must again survive
    // unchanged.
    EXPECT_NE(text.find("Prepared for Sanne <S> & Tom"), std::string::npos);
    for (const char* off : {"Health assessment disabled.", "Savings analysis disabled.",
                            "Forecast narrative disabled.", "Action plan disabled."})
        EXPECT_NE(text.find(off), std::string::npos) << off;
}

TEST_F(AdvisorFiles, RefusalsLeaveNoFile) {
    // The statements are left empty on purpose; the output path is valid, so the refusal can only
    // come from the missing input.
    AdvisorReportInput in;
    in.output_path = dir_ + "/none.xlsx";
    try {
        build_advisor_report(in);
        // Reached only if the call returns normally. FAIL() records the failure and leaves the
        // test without throwing, so the handler below cannot hide it.
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "No statements supplied for advisor report.");
    }
    // The same input goes to the PDF builder, which has its own wording for the refusal.
    in.output_path = dir_ + "/none.pdf";
    try {
        build_advisor_report_pdf(in);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "No statements supplied for advisor PDF.");
    }
    // Both paths lie in this folder, so an empty folder proves that the input is checked before
    // any output file is left behind, even a zero-length one.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
}  // namespace kestrova::reports::advisor
