// The interface's first journey in the real window: the shell with its embedded interface and
// the real service, a case created through the Home page, two statements picked in the native
// file dialog, imported with the tiny model and saved. The Home page after the import is kept as
// a screenshot in the build folder.
#include <gtest/gtest.h>

#include "support/window_harness.h"
#include "support/window_journey.h"

namespace kestrova::test {
namespace {

class UiJourneyTest : public RealWindowTest {
  protected:
    void SetUp() override {
        RealWindowTest::SetUp();
        if (IsSkipped()) return;
        // The journey starts from an empty workspace: no demo case beside the one it creates.
        start_without_demo_case();
    }
};

TEST_F(UiJourneyTest, ImportsPickedStatementsIntoANewCase) {
    const fs::path model = make_tiny_model();
    ASSERT_FALSE(model.empty());
    ASSERT_TRUE(make_statements({"two_lane_nl", "ruled_nl"}));
    const fs::path out = fs::path(KESTROVA_TEST_OUTPUT);
    fs::create_directories(out);

    run_shell(shell_options(), [&](WebKitWebView* view) {
        std::unique_ptr<httplib::Client> service;
        ASSERT_TRUE(start_first_case(
            view, model, {{"Case name", "Falk household"}, {"Bank Name", "Rabobank"}}, service));

        // One statement per pick, as a user picks them in the native dialog.
        for (const char* name : {"two_lane_nl.pdf", "ruled_nl.pdf"})
            ASSERT_TRUE(pick_on_card(view, 0, files_ / name));

        // The ING statement is not the Rabobank card's: the page asks, and the user keeps it in
        // this case's account.
        ASSERT_TRUE(pump_until(
            [&] {
                page_eval(view, "__click('Save it there anyway'); return true;");
                auto n = page_eval(
                    view,
                    "return document.querySelectorAll('.queue-row[data-status=done]').length;");
                return n && *n == 2;
            },
            60s))
            << text_of(view);
        const std::string imported = text_of(view);
        EXPECT_NE(imported.find("Jan 24 · 9 transactions"), std::string::npos) << imported;
        EXPECT_NE(imported.find("Feb 24 · "), std::string::npos) << imported;

        ASSERT_TRUE(click(view, "Save & View"));
        ASSERT_TRUE(pump_until(
            [&] {
                auto p = page_eval(view, "return location.pathname;");
                return p && *p == "/statements";
            },
            20s));
        auto listed = service->Get("/workspace/entities");
        ASSERT_TRUE(listed && listed->status == 200);
        const Json entities = Json::parse(listed->body)["entities"];
        ASSERT_EQ(entities.size(), 1u) << listed->body;
        EXPECT_EQ(entities[0]["holderName"], "Falk household");
        EXPECT_EQ(entities[0]["statementCount"], 2);

        page_eval(view, "history.back(); return true;");
        ASSERT_TRUE(page_shows(view, "statements ready to analyse", 20s)) << text_of(view);
        pump_for(500ms);
        EXPECT_TRUE(snapshot_png(view, out / "ui-home-imported.png"));
    });
}

}  // namespace
}  // namespace kestrova::test
