// A window whose service was killed: the page says so, and "Reload window" has the shell start a
// new service for the window before the page loads again, so the case comes back as stored
// instead of an empty one. Closing the window then ends the new service.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/window_harness.h"
#include "support/window_journey.h"

namespace kestrova::test {
namespace {

class ReconnectTest : public RealWindowTest {
  protected:
    void SetUp() override {
        RealWindowTest::SetUp();
        if (IsSkipped()) return;
        // No demo case beside the one the test stores.
        start_without_demo_case();
    }
    fs::path service() const { return install_.path() / "kestrova-sidecar"; }
};

void store_case(httplib::Client& service) {
    auto post = [&](const std::string& path, const Json& body) {
        auto r = service.Post(path, body.dump(), "application/json");
        ASSERT_TRUE(r) << path << ": " << httplib::to_string(r.error());
        ASSERT_EQ(r->status, 200) << path << ": " << r->body;
    };
    post("/workspace/entities", {{"id", "falk"}, {"holderName", "Falk household"}});
    post("/workspace/account", {{"id", "falk-ing"},
                                {"entity_id", "falk"},
                                {"bankName", "ING"},
                                {"accountNumber", "NL91INGB0001234567"},
                                {"accountType", "personal"}});
    Json lines = Json::array();
    for (int i = 1; i <= 3; ++i) {
        lines.push_back({{"id", "txn_" + std::to_string(i)},
                         {"date", "2024-01-0" + std::to_string(i + 1)},
                         {"amount", "-10.00"},
                         {"balance", std::to_string(100 - 10 * i) + ".00"},
                         {"description", "Albert Heijn " + std::to_string(i)},
                         {"page_number", 1}});
    }
    post("/workspace/statement", {{"account_id", "falk-ing"},
                                  {"statement",
                                   {{"id", "jan"},
                                    {"file_hash", "h-jan"},
                                    {"file_name", "january.pdf"},
                                    {"period_start", "2024-01-01"},
                                    {"period_end", "2024-01-31"},
                                    {"opening_balance", "100.00"},
                                    {"closing_balance", "70.00"},
                                    {"transactions", lines}}},
                                  {"verification", {{"is_clean", true}}}});
}

TEST_F(ReconnectTest, AWindowWhoseServiceWasKilledComesBackWithItsCaseAfterReload) {
    pid_t second = -1;

    run_shell(shell_options(), [&](WebKitWebView* view) {
        ASSERT_TRUE(pump_until([&] { return window_service(view) != nullptr; }, 90s));
        store_case(*window_service(view));
        page_eval(view, "location.reload(); return true;");
        ASSERT_TRUE(page_shows(view, "Falk household", 60s)) << text_of(view);
        const std::string stored = text_of(view);

        // The service dies under the window; the page learns of it at its next request.
        const auto first = processes_running(service());
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(::kill(first[0], SIGKILL), 0);
        ASSERT_TRUE(wait_until([&] { return !process_alive(first[0]); }, 10s));
        page_eval(view,
                  "history.pushState({}, '', '/entities');"
                  " dispatchEvent(new PopStateEvent('popstate')); return true;");
        ASSERT_TRUE(page_shows(view, "This window has lost its analysis service", 30s))
            << text_of(view);

        ASSERT_TRUE(page_eval(view, R"(
            const b = [...document.querySelectorAll('button')].find(
                (x) => x.textContent.trim() === 'Reload window');
            b.click();
            return true;)"));
        // The page loads again once the new service is ready.
        ASSERT_TRUE(pump_until(
            [&] {
                return text_of(view).find("This window has lost its analysis service") ==
                       std::string::npos;
            },
            90s))
            << text_of(view);
        ASSERT_TRUE(page_shows(view, "Falk household", 60s)) << text_of(view);
        // A new service, with the case as stored.
        const auto now = processes_running(service());
        ASSERT_EQ(now.size(), 1u);
        EXPECT_NE(now[0], first[0]);
        second = now[0];
        auto client = window_service(view);
        ASSERT_TRUE(client);
        auto entities = client->Get("/workspace/entities");
        ASSERT_TRUE(entities && entities->status == 200);
        EXPECT_EQ(Json::parse(entities->body)["entities"][0]["statementCount"], 1)
            << entities->body;
        page_eval(view,
                  "history.pushState({}, '', '/');"
                  " dispatchEvent(new PopStateEvent('popstate')); return true;");
        // The case's lines as the window showed them before; the model's status beside them
        // moves on by itself (its download fails at once here), so it is not compared.
        const std::vector<std::string> case_lines = {"Falk household", "NL91INGB0001234567",
                                                     "january.pdf", "3 transactions",
                                                     "1 statement ready to analyse"};
        for (const auto& line : case_lines)
            ASSERT_NE(stored.find(line), std::string::npos) << line << " in:\n" << stored;
        ASSERT_TRUE(pump_until(
            [&] {
                const std::string now_text = text_of(view);
                for (const auto& line : case_lines)
                    if (now_text.find(line) == std::string::npos) return false;
                return true;
            },
            30s))
            << "before:\n"
            << stored << "\nafter:\n"
            << text_of(view);
    });
    // Closing the window ends the service it has now.
    ASSERT_GT(second, 0);
    EXPECT_FALSE(process_alive(second));
}

}  // namespace
}  // namespace kestrova::test
