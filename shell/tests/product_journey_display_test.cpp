// The whole product as a new user meets it, in the real window with its embedded interface and
// the real service: a case with four accounts at four banks in two currencies (two Dutch
// statements printing no currency sign, a statement in dollars), a file the service refuses and
// a statement no strategy verifies, mapped by hand in the mapper on the card it was dropped on;
// each picked in the native file dialog, the review and analysis screens opened, two lines
// categorised by hand, and the forensic report saved as PDF and workbook through the native
// save dialog. The application is then closed and opened again: the case, its refused file, the
// mapped statement on its account, its categories and its figures are as they were. The written
// files are opened with programs of their own (qpdf, LibreOffice, pdftotext). Every step leaves
// a 1280 x 720 screenshot in the build folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "platform/json.h"
#include "support/report_readers.h"
#include "support/window_harness.h"
#include "support/window_journey.h"
#include "support/window_mapper.h"

namespace kestrova::test {
namespace {

using namespace std::chrono_literals;

class ProductJourneyTest : public RealWindowTest {
  protected:
    void SetUp() override {
        RealWindowTest::SetUp();
        if (IsSkipped()) return;
        // The product's data folder as the build lays it out, report fonts included.
        fs::remove(install_.path() / "data");
        fs::create_directory_symlink(real_bin_dir() / "data", install_.path() / "data");
        // The journey starts from an empty workspace, as a new user's does once the demo case
        // is put aside.
        start_without_demo_case();
    }
    TempDir out_;
};

// Each line's category, by line id, as the service holds the case.
std::map<std::string, std::string> stored_categories(const Json& statements) {
    std::map<std::string, std::string> out;
    for (const auto& entry : statements)
        for (const auto& t : entry["statement"]["transactions"])
            out[t["id"].get<std::string>()] =
                t["category"].is_string() ? t["category"].get<std::string>() : "";
    return out;
}

// The case's entry of the statement read from this file, else null.
const Json* entry_of_file(const Json& statements, const std::string& file_name) {
    for (const auto& entry : statements)
        if (entry["statement"]["file_name"] == file_name) return &entry;
    return nullptr;
}

// How many lines the statements in this currency hold.
int lines_in_currency(const Json& statements, const std::string& symbol) {
    int n = 0;
    for (const auto& entry : statements)
        if (entry["statement"]["currency_symbol"] == symbol)
            n += static_cast<int>(entry["statement"]["transactions"].size());
    return n;
}

// A written amount ("-40", "-40.00") in cents; an empty cell is none.
std::optional<long long> cents_of(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return std::llround(std::stod(text) * 100);
}

// "December 2023" for "2023-12-15", as the Missing page names a month.
std::string month_named(const std::string& date) {
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    return std::string(kMonths[std::stoi(date.substr(5, 2)) - 1]) + " " + date.substr(0, 4);
}

TEST_F(ProductJourneyTest, CaseFromImportToForensicReportsOpenedByOtherPrograms) {
    const fs::path model = make_tiny_model();
    ASSERT_FALSE(model.empty());
    ASSERT_TRUE(make_statements(
        {"two_lane_nl", "ruled_nl", "running_balance_en", "corrupt", "cf_year_end_unprinted"}));
    const fs::path mapped = files_ / "cf_year_end_unprinted.pdf";

    const shell::ShellOptions o = shell_options();
    const fs::path shots = fs::path(KESTROVA_TEST_OUTPUT) / "product";
    fs::remove_all(shots);  // the pictures of an earlier run
    Screenshots screenshots(shots, true);
    auto shot = [&](WebKitWebView* view, const std::string& name) { screenshots.take(view, name); };
    // A three by two pixel PNG for the firm's logo.
    const fs::path logo = files_ / "firm.png";
    const std::string png(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03"
        "\x00\x00\x00\x02\x08\x02\x00\x00\x00\x12\x16\xf1\x4d\x00\x00\x00\x10\x49\x44\x41"
        "\x54\x78\x9c\x63\x38\x21\x27\x07\x41\x0c\x70\x16\x00\x41\x00\x06\x19\x3c\x45\x41"
        "\x96\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
        73);
    std::ofstream(logo, std::ios::binary) << png;
    const fs::path pdf = out_ / "forensic.pdf";
    const fs::path workbook = out_ / "forensic.xlsx";
    // What the first run showed and stored, for the run after the restart.
    Json categories;
    std::string report_income, report_notice;
    bool report_in_euros = true;
    std::string report_count, mapped_account;
    // The card of the mapped statement, scrolled into the window for its screenshot.
    auto show_mapped_card = [&](WebKitWebView* view) {
        return page_true(view, "document.querySelector('[data-account-id=\"" + mapped_account +
                                   "\"]').scrollIntoView({block: 'center'}); return true;");
    };
    std::ifstream truth_in(fs::path(mapped).replace_extension(".truth.json"));
    const Json mapped_truth = Json::parse(truth_in);

    run_shell(o, [&](WebKitWebView* view) {
        std::unique_ptr<httplib::Client> client;
        ASSERT_TRUE(start_first_case(view, model,
                                     {{"Case name", "Vos vs Vos"},
                                      {"Bank Name", "Rabobank"},
                                      {"Account Number / IBAN", "NL44RABO0123456789"}},
                                     client, [&] { shot(view, "new-case"); }));
        httplib::Client& service = *client;

        ASSERT_TRUE(add_account(
            view, {{"Bank Name", "ING"}, {"Account Number/IBAN", "NL20INGB0001234567"}}));
        ASSERT_TRUE(add_account(view, {{"Bank Name", "Harbor Federal"},
                                       {"Account Number/IBAN", "GB29NWBK60161331926819"}}));
        // The account of the statement no strategy verifies, with its holder typed on the card.
        ASSERT_TRUE(add_account(view, {{"Bank Name", "Demo Bank N.V."},
                                       {"Account holder", "D. Zazad"},
                                       {"Account Number/IBAN", "NL91ABNA0417164300"}}));
        ASSERT_EQ(count_of(view, "[data-account-id]"), 4);
        shot(view, "four-accounts");
        const auto card_id = page_eval(
            view, "return document.querySelectorAll('[data-account-id]')[3].dataset.accountId;");
        ASSERT_TRUE(card_id && card_id->is_string());
        mapped_account = card_id->get<std::string>();

        // The statements of each account, picked in the native dialog of its card; the
        // dollar account is also given a file that is no readable PDF.
        const std::pair<int, const char*> picks[] = {{0, "two_lane_nl.pdf"},
                                                     {1, "ruled_nl.pdf"},
                                                     {2, "running_balance_en.pdf"},
                                                     {2, "corrupt.pdf"},
                                                     {3, "cf_year_end_unprinted.pdf"}};
        for (const auto& [card, name] : picks)
            ASSERT_TRUE(pick_on_card(view, card, files_ / name));
        // The statement no strategy verifies is offered for mapping, and mapped by hand on the
        // page picture: it joins the card it was dropped on.
        ASSERT_TRUE(open_mapper(view));
        shot(view, "mapper-align");
        ASSERT_TRUE(map_by_hand(view, service, mapped, [&] { shot(view, "mapper-mapped"); }));
        ASSERT_TRUE(pump_until(
            [&] {
                return count_of(view, ".queue-row[data-status=done]") == 4 &&
                       count_of(view, ".queue-row[data-status=error]") == 1;
            },
            120s))
            << text_of(view);
        EXPECT_EQ(count_of(view, "[data-account-id='" + mapped_account +
                                     "'] .queue-row[data-status=done]"),
                  1)
            << text_of(view);
        shot(view, "imported");
        ASSERT_TRUE(show_mapped_card(view));
        shot(view, "mapped-on-its-card");

        ASSERT_TRUE(click(view, "Save & View"));
        ASSERT_TRUE(pump_until(
            [&] { return *page_eval(view, "return location.pathname;") == "/statements"; }, 20s));
        auto listed = service.Get("/workspace/entities");
        ASSERT_TRUE(listed && listed->status == 200);
        EXPECT_EQ(Json::parse(listed->body)["entities"][0]["statementCount"], 4) << listed->body;

        ASSERT_TRUE(page_has(view, "[data-testid=statements-page]", 20s)) << text_of(view);
        ASSERT_TRUE(page_shows(view, "Transactions — ", 20s)) << text_of(view);
        // The overview categorises the new statements one after the other.
        ASSERT_TRUE(pump_until(
            [&] {
                return *page_eval(
                           view, "return document.querySelector('.overview-progress') === null;") ==
                       true;
            },
            90s))
            << text_of(view);
        shot(view, "review-statements");

        // The import categorised every line: none is left without a category. The page writes
        // the case through after showing it.
        Json stored;
        ASSERT_TRUE(wait_until(
            [&] {
                auto detail = service.Get("/workspace/entities/Vos%20vs%20Vos");
                if (!detail || detail->status != 200) return false;
                stored = Json::parse(detail->body)["workspace"]["statements"];
                return stored.is_array() && stored.size() == 4;
            },
            20s))
            << stored.dump();
        // "Huur februari" and the mapped statement's "Rent" alone are left for the reviewer: no
        // shipped rule knows a bare "huur" or "rent" (each is also car hire, "huur" the rent
        // benefit too), and neither is a person.
        const std::pair<const char*, const char*> by_hand[] = {{"Huur februari", "Education"},
                                                               {"Rent", "Housing"}};
        size_t lines = 0;
        for (const auto& entry : stored) {
            if (entry["statement"]["currency_symbol"] != "€") continue;
            for (const auto& t : entry["statement"]["transactions"]) {
                ++lines;
                if (t["description"] == by_hand[0].first || t["description"] == by_hand[1].first)
                    continue;
                EXPECT_TRUE(t["category"].is_string() && !t["category"].get<std::string>().empty())
                    << t.dump();
            }
        }
        EXPECT_GT(lines, 10u);

        // Each review and analysis screen, once it has drawn what it is for.
        const std::pair<const char*, const char*> screens[] = {
            {"/transactions", "[data-testid=analysis-page] [data-testid=txn-row]"},
            {"/money-flow", "[aria-label='Money-flow graph']"},
            {"/cash-flow", "[aria-label='Cash-flow diagram']"},
            {"/report", "[aria-label='Forensic insights']"},
        };
        for (const auto& [screen, drawn] : screens) {
            go_to(view, screen);
            ASSERT_TRUE(page_has(view, drawn, 30s)) << screen << "\n" << text_of(view);
            shot(view, std::string(screen + 1));
        }
        // The reviewer gives each line no rule knows its category by hand.
        go_to(view, "/transactions");
        for (const auto& line_by_hand : by_hand) {
            const std::string description = line_by_hand.first;
            const std::string category = line_by_hand.second;
            ASSERT_TRUE(page_shows(view, description, 30s)) << text_of(view);
            ASSERT_TRUE(page_true(view, "const d = " + Json(description).dump() + R"(;
                const row = [...document.querySelectorAll('[data-testid=txn-row]')].find((r) =>
                  [...r.querySelectorAll('*')].some((e) => e.children.length === 0 && e.textContent.trim() === d));
                if (!row) return false;
                row.click();
                return true;)"))
                << description;
            ASSERT_TRUE(click(view, "Edit Category", "[data-testid=detail-drawer]"));
            ASSERT_TRUE(pump_until(
                [&] {
                    return page_true(view, "const wanted = " + Json(category).dump() + R"(;
                        const label = [...document.querySelectorAll('[role=dialog] label')]
                          .find((l) => l.querySelector('.field-label')?.textContent.trim() === 'Primary Category');
                        const select = label?.querySelector('select');
                        const option = select && [...select.options].find((o) => o.textContent === wanted);
                        if (!option) return false;
                        window.__chosen = option.value;
                        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')
                          .set.call(select, option.value);
                        select.dispatchEvent(new Event('change', {bubbles: true}));
                        return true;)");
                },
                15s))
                << text_of(view);
            auto chosen = page_eval(view, "return window.__chosen;");
            ASSERT_TRUE(chosen && chosen->is_string());
            shot(view, "category-editor-" + category);
            ASSERT_TRUE(click(view, "Update Category", "[role=dialog]"));
            Json line;
            // The page writes the change through while the window runs.
            ASSERT_TRUE(pump_until(
                [&] {
                    auto detail = service.Get("/workspace/entities/Vos%20vs%20Vos");
                    if (!detail || detail->status != 200) return false;
                    const Json case_now = Json::parse(detail->body);
                    for (const auto& entry : case_now["workspace"]["statements"])
                        for (const auto& t : entry["statement"]["transactions"])
                            if (t["description"] == description) line = t;
                    return line["category"] == *chosen;
                },
                20s))
                << chosen->dump() << "\n"
                << line.dump();
            // The drawer and the editor are closed before the next line is chosen.
            ASSERT_TRUE(pump_until([&] { return count_of(view, "[role=dialog]") == 0; }, 10s))
                << text_of(view);
        }
        shot(view, "categorised-by-hand");

        // The euros and the dollars are never one total: the Report page works on one currency.
        go_to(view, "/report");
        ASSERT_TRUE(page_has(view, "[aria-label='Forensic insights']", 30s)) << text_of(view);
        ASSERT_TRUE(page_has(view, "[data-testid=currency-notice]", 20s)) << text_of(view);
        const std::string income = text_at(view, "[data-figure=income]");
        const std::string notice = text_at(view, "[data-testid=currency-notice]");
        ASSERT_FALSE(income.empty()) << text_of(view);
        const bool euros = income.find("€") != std::string::npos;
        EXPECT_NE(euros, income.find('$') != std::string::npos) << income;
        auto now = service.Get("/workspace/entities/Vos%20vs%20Vos");
        ASSERT_TRUE(now && now->status == 200);
        const Json statements_now = Json::parse(now->body)["workspace"]["statements"];
        const Json categories_before = stored_categories(statements_now);
        // The mapped statement's lines are counted with the other statements of its currency.
        const Json* mapped_entry = entry_of_file(statements_now, mapped.filename().string());
        ASSERT_TRUE(mapped_entry) << statements_now.dump();
        EXPECT_EQ((*mapped_entry)["statement"]["currency_symbol"], euros ? "€" : "$");
        const std::string count = text_at(view, "[data-figure=transactions]");
        EXPECT_EQ(count, std::to_string(lines_in_currency(statements_now, euros ? "€" : "$")));

        go_to(view, "/export");
        ASSERT_TRUE(page_shows(view, "Professional reports", 20s)) << text_of(view);
        shot(view, "export");
        const std::pair<const char*, fs::path> saves[] = {{"Save as PDF", pdf},
                                                          {"Save as Excel", workbook}};
        for (const auto& [button, file] : saves) {
            ASSERT_TRUE(click(view, button, "[data-export='Forensic Analysis Report']"));
            GtkFileChooser* chooser = open_file_chooser();
            ASSERT_TRUE(chooser) << button;
            answer_chooser(chooser, file, true);
            ASSERT_TRUE(pump_until(
                [&saved = file] { return fs::exists(saved) && fs::file_size(saved) > 0; }, 120s))
                << text_of(view);
        }
        ASSERT_TRUE(page_shows(view, "✓ Excel saved to", 30s)) << text_of(view);
        ASSERT_TRUE(page_shows(view, "✓ PDF saved to", 30s)) << text_of(view);
        shot(view, "exported");

        // The firm's logo, picked in the native dialog, shows in the settings preview under the
        // window's content policy.
        go_to(view, "/settings");
        ASSERT_TRUE(page_shows(view, "Report Branding", 20s)) << text_of(view);
        ASSERT_TRUE(pump_until(
            [&] {
                return *page_eval(view, R"(
                    const toggle = [...document.querySelectorAll('label')].find(
                        (l) => l.textContent.trim() === "Use my firm's branding on every report");
                    const box = toggle?.querySelector('input');
                    if (!box || box.disabled) return false;
                    if (!box.checked) box.click();
                    return box.checked;)") == true;
            },
            20s));
        ASSERT_TRUE(click(view, "Upload logo (PNG / JPG)"));
        GtkFileChooser* chooser = open_file_chooser();
        ASSERT_TRUE(chooser);
        answer_chooser(chooser, logo, false);
        ASSERT_TRUE(pump_until(
            [&] {
                auto w = page_eval(view, R"(
                    const img = document.querySelector('.branding-logo-box img');
                    return img && img.complete ? img.naturalWidth : 0;)");
                return w && *w == 3;
            },
            20s))
            << text_of(view);
        page_eval(view,
                  "document.querySelector('.branding-logo-box').scrollIntoView({block: 'center'});"
                  " return true;");
        shot(view, "settings-logo");

        auto errors = page_eval(view, "return window.__errors;");
        ASSERT_TRUE(errors);
        EXPECT_EQ(errors->dump(), "[]");
        categories = categories_before;
        report_income = income;
        report_notice = notice;
        report_in_euros = euros;
        report_count = count;
    });
    ASSERT_FALSE(report_income.empty());

    // The application closed and opened again: the case as the user left it.
    run_shell(o, [&](WebKitWebView* view) {
        ASSERT_TRUE(page_has(view, ".queue-row[data-status=error]", 90s)) << text_of(view);
        ASSERT_TRUE(page_eval(view, kPageHelpers));
        EXPECT_EQ(count_of(view, "[data-account-id]"), 4);
        EXPECT_EQ(count_of(view, ".queue-row[data-status=done]"), 4) << text_of(view);
        EXPECT_TRUE(page_shows(view, "Could not be read", 10s)) << text_of(view);
        shot(view, "reopened-home");
        ASSERT_TRUE(show_mapped_card(view));
        shot(view, "reopened-mapped-card");
        auto client = window_service(view);
        ASSERT_TRUE(client);
        auto detail = client->Get("/workspace/entities/Vos%20vs%20Vos");
        ASSERT_TRUE(detail && detail->status == 200);
        const Json ws = Json::parse(detail->body)["workspace"];
        EXPECT_EQ(Json(stored_categories(ws["statements"])), categories) << "a category was lost";
        ASSERT_EQ(ws["rejectedDocuments"].size(), 1u) << ws["rejectedDocuments"].dump();
        EXPECT_EQ(ws["rejectedDocuments"][0]["file_name"], "corrupt.pdf");

        // The mapped statement is on the card it was dropped on, with that account's bank,
        // number and holder, and holds the lines the page prints.
        const Json* entry = entry_of_file(ws["statements"], mapped.filename().string());
        ASSERT_TRUE(entry) << ws["statements"].dump();
        EXPECT_EQ((*entry)["accountId"], mapped_account);
        const Json& statement = (*entry)["statement"];
        EXPECT_EQ(statement["bank_name"], "Demo Bank N.V.");
        EXPECT_EQ(statement["account_number"], "NL91ABNA0417164300");
        EXPECT_EQ(statement["account_holder"], "D. Zazad");
        Json lines = Json::array(), truth_lines = Json::array();
        for (const auto& t : statement["transactions"])
            lines.push_back({t["date"], t["amount"]});
        for (const auto& t : mapped_truth["transactions"])
            truth_lines.push_back({t["date"], t["amount"]});
        EXPECT_EQ(lines, truth_lines);
        EXPECT_EQ(count_of(view, "[data-account-id='" + mapped_account +
                                     "'] .queue-row[data-status=done]"),
                  1)
            << text_of(view);

        // The months the mapped statement covers are not listed as missing, and no statement
        // is filed under an account nobody named.
        go_to(view, "/missing");
        ASSERT_TRUE(page_has(view, "[data-testid=missing-page]", 30s)) << text_of(view);
        ASSERT_TRUE(pump_until(
            [&] {
                return page_true(view, R"(
                    const tab = [...document.querySelectorAll('button, [role=tab]')]
                        .find((b) => b.textContent.trim().startsWith('Missing Months'));
                    if (!tab) return false;
                    tab.click();
                    return true;)");
            },
            30s))
            << text_of(view);
        ASSERT_TRUE(pump_until(
            [&] {
                return text_of(view).find("No missing months") != std::string::npos ||
                       count_of(view, "[data-testid=missing-month-group]") > 0;
            },
            60s))
            << text_of(view);
        shot(view, "reopened-missing-months");
        auto groups = page_eval(view, R"(
            return [...document.querySelectorAll('[data-testid=missing-month-group]')]
                .map((g) => g.textContent);)");
        ASSERT_TRUE(groups && groups->is_array());
        for (const auto& group : *groups) {
            const std::string text = group.get<std::string>();
            EXPECT_EQ(text.find("Unknown"), std::string::npos) << text;
            EXPECT_EQ(text.find("User Defined"), std::string::npos) << text;
            if (text.rfind("Demo Bank N.V.", 0) != 0) continue;
            for (const auto& t : mapped_truth["transactions"])
                EXPECT_EQ(text.find(month_named(t["date"].get<std::string>())), std::string::npos)
                    << text;
        }

        const std::pair<const char*, const char*> screens[] = {
            {"/statements", "[data-testid=statements-page]"},
            {"/transactions", "[data-testid=analysis-page] [data-testid=txn-row]"},
            {"/money-flow", "[aria-label='Money-flow graph']"},
            {"/cash-flow", "[aria-label='Cash-flow diagram']"},
            {"/report", "[aria-label='Forensic insights']"},
            {"/export", "[data-testid=export-page]"},
            {"/entities", "[data-testid=cases]"},
        };
        for (const auto& [screen, drawn] : screens) {
            go_to(view, screen);
            ASSERT_TRUE(page_has(view, drawn, 30s)) << screen << "\n" << text_of(view);
            shot(view, std::string("reopened-") + (screen + 1));
            if (std::string(screen) == "/report") {
                EXPECT_EQ(text_at(view, "[data-figure=income]"), report_income);
                EXPECT_EQ(text_at(view, "[data-testid=currency-notice]"), report_notice);
                EXPECT_EQ(text_at(view, "[data-figure=transactions]"), report_count);
            }
        }
        auto errors = page_eval(view, "return window.__errors;");
        ASSERT_TRUE(errors);
        EXPECT_EQ(errors->dump(), "[]");
    });

    // Kept beside the screenshots, to be looked at page by page.
    for (const fs::path& written : {pdf, workbook})
        fs::copy_file(written, shots / written.filename(), fs::copy_options::overwrite_existing);
    // The report is of the one currency the Report page showed.
    const std::string pdf_words = kestrova::testing::pdf_text(pdf.string());
    EXPECT_EQ(pdf_words.find(report_in_euros ? "$" : "€"), std::string::npos)
        << "the forensic report mixes currencies";

    // Other programs open what the product wrote.
    std::string check;
    EXPECT_TRUE(kestrova::testing::qpdf_check(pdf.string(), &check)) << check;
    const auto sheets = kestrova::testing::libreoffice_sheets(workbook.string());
    ASSERT_FALSE(sheets.empty());
    EXPECT_FALSE(sheets.front().second.empty()) << sheets.front().first;
    // The workbook's register holds each mapped line under its bank, with its date and amount.
    const std::vector<std::vector<std::string>>* register_rows = nullptr;
    for (const auto& [name, rows] : sheets)
        if (name == "Transaction Register") register_rows = &rows;
    ASSERT_TRUE(register_rows) << "no Transaction Register sheet";
    for (const auto& t : mapped_truth["transactions"]) {
        bool found = false;
        for (const auto& row : *register_rows)
            found |= row.size() > 3 && row[0] == t["date"].get<std::string>() &&
                     row[1].rfind("Demo Bank N.V.", 0) == 0 &&
                     row[2] == t["description"].get<std::string>() &&
                     cents_of(row[3]) == cents_of(t["amount"].get<std::string>());
        EXPECT_TRUE(found) << t.dump() << " is not in the workbook's register";
    }
}

}  // namespace
}  // namespace kestrova::test
