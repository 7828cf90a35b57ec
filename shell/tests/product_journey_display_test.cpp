// The whole product as a new user meets it, in the real window with its embedded interface and
// the real service: a case with three accounts at three banks in two currencies (two Dutch
// statements printing no currency sign, a statement in dollars) and a file the service refuses,
// each picked in the native file dialog, the review and analysis screens opened, and the
// forensic report saved as PDF and workbook through the native save dialog. The application is
// then closed and opened again: the case, its refused file, its categories and its figures are
// as they were. The written files are opened with programs of their own (qpdf, LibreOffice,
// pdftotext). Every step leaves a 1280 x 720 screenshot in the build folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/assets.h"
#include "platform/json.h"
#include "support/report_readers.h"
#include "support/test_util.h"
#include "support/window_harness.h"

namespace kestrova::test {
namespace {

using namespace std::chrono_literals;

const fs::path kBinDir = fs::path(KESTROVA_REAL_SIDECAR).parent_path();

int run_tool(const std::string& command) {
    return std::system(command.c_str());
}

// Page helpers: fill a field by its label or accessible name as typing does, click a button
// by its text (inside an element when a selector is given), and move between screens the
// way the analysis bar does.
constexpr const char* kPageHelpers = R"(
  const setValue = (input, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', {bubbles: true}));
  };
  window.__fill = (label, value) => {
    const field = [...document.querySelectorAll('label')].find((l) => l.textContent.replace('*', '').trim() === label);
    const input = field ? document.getElementById(field.htmlFor) : document.querySelector(`input[aria-label="${label}"]`);
    setValue(input, value);
  };
  window.__click = (text, within) => {
    const root = within ? document.querySelector(within) : document;
    if (!root) return false;
    const b = [...root.querySelectorAll('button')].find((x) => x.textContent.trim() === text);
    if (!b || b.disabled) return false;
    b.click();
    return true;
  };
  window.__go = (path) => {
    history.pushState({}, '', path);
    dispatchEvent(new PopStateEvent('popstate'));
  };
  window.__errors = [];
  addEventListener('error', (e) => __errors.push(String(e.message)));
  addEventListener('unhandledrejection', (e) => __errors.push(String(e.reason)));
  const error = console.error.bind(console);
  console.error = (...args) => { __errors.push(args.map(String).join(' ')); error(...args); };
  return true;)";

class ProductJourneyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("HOME", home_.path().c_str(), 1);
        make_install_dir(install_.path(), service_binary());
        // The product's data folder as the build lays it out, report fonts included.
        fs::remove(install_.path() / "data");
        fs::create_directory_symlink(kBinDir / "data", install_.path() / "data");
        start_without_demo_case();
    }
    // The journey starts from an empty workspace, as a new user's does once the demo case is
    // put aside.
    void start_without_demo_case() {
        std::ifstream shipped(fs::path(KESTROVA_DATA_DIR) / "default_settings.json");
        Json settings = Json::parse(shipped);
        settings["demo_case_seeded"] = true;
        const fs::path root = home_.path() / ".kestrova";
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all);
        std::ofstream(root / "settings.json") << settings.dump(2) << "\n";
    }
    void TearDown() override {
        for (pid_t pid : processes_running(install_.path() / "kestrova-sidecar"))
            end_process(pid);
    }
    TempDir home_, install_, files_, out_;
};

std::string text_of(WebKitWebView* view) {
    auto t = page_eval(view, "return document.body.innerText;");
    return t && t->is_string() ? t->get<std::string>() : std::string();
}

bool page_shows(WebKitWebView* view, const std::string& needle, std::chrono::milliseconds limit) {
    return pump_until([&] { return text_of(view).find(needle) != std::string::npos; }, limit);
}

// True once an element matching the selector is in the page.
bool page_has(WebKitWebView* view, const std::string& selector, std::chrono::milliseconds limit) {
    const std::string call =
        "return document.querySelector(" + Json(selector).dump() + ") !== null;";
    return pump_until([&] { return *page_eval(view, call) == true; }, limit);
}

// The text of the first element matching the selector once it is drawn, else empty.
std::string text_at(WebKitWebView* view, const std::string& selector) {
    const std::string call = "const e = document.querySelector(" + Json(selector).dump() +
                             "); return e ? e.textContent : '';";
    std::string found;
    pump_until(
        [&] {
            auto t = page_eval(view, call);
            found = t && t->is_string() ? t->get<std::string>() : std::string();
            return !found.empty();
        },
        30s);
    return found;
}

int count_of(WebKitWebView* view, const std::string& selector) {
    auto n =
        page_eval(view, "return document.querySelectorAll(" + Json(selector).dump() + ").length;");
    return n && n->is_number() ? n->get<int>() : -1;
}

// Each line's category, by line id, as the service holds the case.
std::map<std::string, std::string> stored_categories(const Json& statements) {
    std::map<std::string, std::string> out;
    for (const auto& entry : statements)
        for (const auto& t : entry["statement"]["transactions"])
            out[t["id"].get<std::string>()] =
                t["category"].is_string() ? t["category"].get<std::string>() : "";
    return out;
}

bool click(WebKitWebView* view, const std::string& text, const std::string& within = "") {
    const std::string call = "return __click(" + Json(text).dump() + ", " +
                             (within.empty() ? std::string("null") : Json(within).dump()) + ");";
    return pump_until([&] { return *page_eval(view, call) == true; }, 15s);
}

GtkFileChooser* open_file_chooser() {
    GtkWidget* found = nullptr;
    pump_until(
        [&] {
            GList* tops = gtk_window_list_toplevels();
            for (GList* t = tops; t; t = t->next) {
                if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) &&
                    gtk_widget_get_visible(GTK_WIDGET(t->data)))
                    found = GTK_WIDGET(t->data);
            }
            g_list_free(tops);
            return found != nullptr;
        },
        15s);
    return found ? GTK_FILE_CHOOSER(found) : nullptr;
}

bool file_chooser_gone() {
    bool visible = false;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next)
        visible |=
            GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data));
    g_list_free(tops);
    return !visible;
}

// Answers the native dialog that is open with the given file.
void answer_chooser(GtkFileChooser* chooser, const fs::path& file, bool save) {
    if (save) {
        gtk_file_chooser_set_current_folder(chooser, file.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, file.filename().c_str());
    } else {
        gtk_file_chooser_select_filename(chooser, file.c_str());
    }
    pump_for(300ms);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
}

TEST_F(ProductJourneyTest, CaseFromImportToForensicReportsOpenedByOtherPrograms) {
    if (!real_service_available()) GTEST_SKIP() << "the service is not built";
    if (!platform::EmbeddedAssets(generated::ui_assets(), {}).get_asset("/index.html"))
        GTEST_SKIP() << "the interface is not built (ui/dist is empty)";
    const fs::path model = files_ / "tiny-qwen2.gguf";
    ASSERT_EQ(run_tool((kBinDir / "kestrova-tiny-model").string() + " " + model.string() +
                       " > /dev/null"),
              0);
    ASSERT_EQ(
        run_tool((kBinDir / "statement-fixtures").string() + " --out " + files_.path().string() +
                 " two_lane_nl ruled_nl running_balance_en corrupt > /dev/null"),
        0);

    shell::ShellOptions o;
    o.assets = &generated::ui_assets();
    o.config_json = generated::app_config_json();
    o.service_dir = install_.path();
    o.preferred_port = 0;  // whatever else uses the usual port
    const fs::path shots = fs::path(KESTROVA_TEST_OUTPUT) / "product";
    fs::create_directories(shots);
    int step = 0;
    auto shot = [&](WebKitWebView* view, const std::string& name) {
        // The smallest window the product supports.
        gtk_window_resize(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), 1280, 720);
        pump_for(600ms);
        ++step;
        const std::string prefix = (step < 10 ? "0" : "") + std::to_string(step) + "-";
        EXPECT_TRUE(snapshot_png(view, shots / (prefix + name + ".png"))) << name;
    };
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

    run_shell(o, [&](WebKitWebView* view) {
        // The first start greets once the page is revealed, which waits for the service's port
        // (the header's engine chip gives way to the model banner until a model is ready).
        ASSERT_TRUE(page_shows(view, "Get started →", 90s)) << text_of(view);
        auto port = page_eval(view, "return await window.__KESTROVA__.invoke('get_sidecar_port');");
        ASSERT_TRUE(port && port->is_number());
        auto secret =
            page_eval(view, "return await window.__KESTROVA__.invoke('get_sidecar_secret');");
        ASSERT_TRUE(secret && secret->is_string());
        httplib::Client service("127.0.0.1", port->get<int>());
        service.set_default_headers({{"X-Kestrova-Secret", secret->get<std::string>()}});
        service.set_read_timeout(120, 0);
        auto selected = service.Post("/model/select-custom", Json{{"path", model.string()}}.dump(),
                                     "application/json");
        ASSERT_TRUE(selected && selected->status == 200);
        ASSERT_TRUE(wait_until(
            [&] {
                auto s = service.Get("/model/status");
                return s && Json::parse(s->body)["state"] == "ready";
            },
            60s));

        ASSERT_TRUE(page_eval(view, kPageHelpers));
        ASSERT_TRUE(click(view, "Get started →"));
        shot(view, "new-case");
        ASSERT_TRUE(page_eval(view, R"(
            __fill('Case name', 'Vos vs Vos');
            __fill('Bank Name', 'Rabobank');
            __fill('Account Number / IBAN', 'NL44RABO0123456789');
            return true;)"));
        ASSERT_TRUE(click(view, "Create Profile"));
        ASSERT_TRUE(page_shows(view, "Drop statements here", 30s)) << text_of(view);

        ASSERT_TRUE(click(view, "Add another bank"));
        ASSERT_TRUE(page_eval(view, R"(
            __fill('Bank Name', 'ING');
            __fill('Account Number/IBAN', 'NL20INGB0001234567');
            return true;)"));
        ASSERT_TRUE(click(view, "Add", "form[aria-label='Link another account']"));
        ASSERT_TRUE(pump_until([&] { return count_of(view, "[data-account-id]") == 2; }, 10s));
        ASSERT_TRUE(click(view, "Add another bank"));
        ASSERT_TRUE(page_eval(view, R"(
            __fill('Bank Name', 'Harbor Federal');
            __fill('Account Number/IBAN', 'GB29NWBK60161331926819');
            return true;)"));
        ASSERT_TRUE(click(view, "Add", "form[aria-label='Link another account']"));
        ASSERT_TRUE(pump_until([&] { return count_of(view, "[data-account-id]") == 3; }, 10s));
        shot(view, "three-accounts");

        // The statements of each account, picked in the native dialog of its card; the
        // dollar account is also given a file that is no readable PDF.
        const std::pair<int, const char*> picks[] = {{0, "two_lane_nl.pdf"},
                                                     {1, "ruled_nl.pdf"},
                                                     {2, "running_balance_en.pdf"},
                                                     {2, "corrupt.pdf"}};
        for (const auto& [card, name] : picks) {
            page_eval(view, "document.querySelectorAll('[data-account-id]')[" +
                                std::to_string(card) +
                                "].querySelector('[data-testid=drop-zone]').click(); return true;");
            GtkFileChooser* chooser = open_file_chooser();
            ASSERT_TRUE(chooser);
            answer_chooser(chooser, files_ / name, false);
            ASSERT_TRUE(pump_until([&] { return file_chooser_gone(); }, 10s));
        }
        ASSERT_TRUE(pump_until(
            [&] {
                return count_of(view, ".queue-row[data-status=done]") == 3 &&
                       count_of(view, ".queue-row[data-status=error]") == 1;
            },
            120s))
            << text_of(view);
        shot(view, "imported");

        ASSERT_TRUE(click(view, "Save & View"));
        ASSERT_TRUE(pump_until(
            [&] { return *page_eval(view, "return location.pathname;") == "/statements"; }, 20s));
        auto listed = service.Get("/workspace/entities");
        ASSERT_TRUE(listed && listed->status == 200);
        EXPECT_EQ(Json::parse(listed->body)["entities"][0]["statementCount"], 3) << listed->body;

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
                return stored.is_array() && stored.size() == 3;
            },
            20s))
            << stored.dump();
        // "Huur februari" alone is left for the reviewer: no shipped rule knows a bare "huur"
        // (it is also car hire and the rent benefit), and it is no person.
        size_t lines = 0;
        for (const auto& entry : stored) {
            if (entry["statement"]["currency_symbol"] != "€") continue;
            for (const auto& t : entry["statement"]["transactions"]) {
                ++lines;
                if (t["description"] == "Huur februari") continue;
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
            page_eval(view, std::string("__go('") + screen + "'); return true;");
            ASSERT_TRUE(page_has(view, drawn, 30s)) << screen << "\n" << text_of(view);
            shot(view, std::string(screen + 1));
        }
        // The reviewer gives the line no rule knows its category by hand.
        page_eval(view, "__go('/transactions'); return true;");
        ASSERT_TRUE(page_shows(view, "Huur februari", 30s)) << text_of(view);
        ASSERT_TRUE(page_eval(view, R"(
            [...document.querySelectorAll('[data-testid=txn-row]')]
              .find((r) => r.textContent.includes('Huur februari')).click();
            return true;)"));
        ASSERT_TRUE(click(view, "Edit Category", "[data-testid=detail-drawer]"));
        ASSERT_TRUE(pump_until(
            [&] {
                return *page_eval(view, R"(
                    const label = [...document.querySelectorAll('[role=dialog] label')]
                      .find((l) => l.querySelector('.field-label')?.textContent.trim() === 'Primary Category');
                    const select = label?.querySelector('select');
                    const option = select && [...select.options].find((o) => o.textContent === 'Education');
                    if (!option) return false;
                    window.__chosen = option.value;
                    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')
                      .set.call(select, option.value);
                    select.dispatchEvent(new Event('change', {bubbles: true}));
                    return true;)") == true;
            },
            15s))
            << text_of(view);
        auto chosen = page_eval(view, "return window.__chosen;");
        ASSERT_TRUE(chosen && chosen->is_string());
        shot(view, "category-editor");
        ASSERT_TRUE(click(view, "Update Category", "[role=dialog]"));
        Json huur;
        // The page writes the change through while the window runs.
        ASSERT_TRUE(pump_until(
            [&] {
                auto detail = service.Get("/workspace/entities/Vos%20vs%20Vos");
                if (!detail || detail->status != 200) return false;
                const Json case_now = Json::parse(detail->body);
                for (const auto& entry : case_now["workspace"]["statements"])
                    for (const auto& t : entry["statement"]["transactions"])
                        if (t["description"] == "Huur februari") huur = t;
                return huur["category"] == *chosen;
            },
            20s))
            << chosen->dump() << "\n"
            << huur.dump();
        shot(view, "categorised-by-hand");

        // The euros and the dollars are never one total: the Report page works on one currency.
        page_eval(view, "__go('/report'); return true;");
        ASSERT_TRUE(page_has(view, "[aria-label='Forensic insights']", 30s)) << text_of(view);
        ASSERT_TRUE(page_has(view, "[data-testid=currency-notice]", 20s)) << text_of(view);
        const std::string income = text_at(view, "[data-figure=income]");
        const std::string notice = text_at(view, "[data-testid=currency-notice]");
        ASSERT_FALSE(income.empty()) << text_of(view);
        const bool euros = income.find("€") != std::string::npos;
        EXPECT_NE(euros, income.find('$') != std::string::npos) << income;
        auto now = service.Get("/workspace/entities/Vos%20vs%20Vos");
        ASSERT_TRUE(now && now->status == 200);
        const Json categories_before =
            stored_categories(Json::parse(now->body)["workspace"]["statements"]);

        page_eval(view, "__go('/export'); return true;");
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
        page_eval(view, "__go('/settings'); return true;");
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
    });
    ASSERT_FALSE(report_income.empty());

    // The application closed and opened again: the case as the user left it.
    run_shell(o, [&](WebKitWebView* view) {
        ASSERT_TRUE(page_has(view, ".queue-row[data-status=error]", 90s)) << text_of(view);
        ASSERT_TRUE(page_eval(view, kPageHelpers));
        EXPECT_EQ(count_of(view, "[data-account-id]"), 3);
        EXPECT_EQ(count_of(view, ".queue-row[data-status=done]"), 3) << text_of(view);
        EXPECT_TRUE(page_shows(view, "Could not be read", 10s)) << text_of(view);
        shot(view, "reopened-home");
        auto port = page_eval(view, "return await window.__KESTROVA__.invoke('get_sidecar_port');");
        auto secret =
            page_eval(view, "return await window.__KESTROVA__.invoke('get_sidecar_secret');");
        ASSERT_TRUE(port && port->is_number() && secret && secret->is_string());
        httplib::Client service("127.0.0.1", port->get<int>());
        service.set_default_headers({{"X-Kestrova-Secret", secret->get<std::string>()}});
        auto detail = service.Get("/workspace/entities/Vos%20vs%20Vos");
        ASSERT_TRUE(detail && detail->status == 200);
        const Json ws = Json::parse(detail->body)["workspace"];
        EXPECT_EQ(Json(stored_categories(ws["statements"])), categories) << "a category was lost";
        ASSERT_EQ(ws["rejectedDocuments"].size(), 1u) << ws["rejectedDocuments"].dump();
        EXPECT_EQ(ws["rejectedDocuments"][0]["file_name"], "corrupt.pdf");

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
            page_eval(view, std::string("__go('") + screen + "'); return true;");
            ASSERT_TRUE(page_has(view, drawn, 30s)) << screen << "\n" << text_of(view);
            shot(view, std::string("reopened-") + (screen + 1));
            if (std::string(screen) == "/report") {
                EXPECT_EQ(text_at(view, "[data-figure=income]"), report_income);
                EXPECT_EQ(text_at(view, "[data-testid=currency-notice]"), report_notice);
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
}

}  // namespace
}  // namespace kestrova::test
