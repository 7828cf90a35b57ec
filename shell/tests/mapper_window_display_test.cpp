// The mapper in the real window: a statement that no strategy verifies is imported through the
// native file dialog, offered for mapping, and the mapper's word boxes lie over the text of the
// page picture before any alignment. The first step is kept as a 1280 x 720 screenshot.
#include <gtest/gtest.h>

#include "support/window_harness.h"
#include "support/window_journey.h"
#include "support/window_mapper.h"

namespace kestrova::test {
namespace {

class MapperWindowTest : public RealWindowTest {
  protected:
    void SetUp() override {
        RealWindowTest::SetUp();
        if (IsSkipped()) return;
        close_outside_peers();
        start_without_demo_case();
    }
};

TEST_F(MapperWindowTest, WordBoxesLieOverThePagePicture) {
    const fs::path model = make_tiny_model();
    ASSERT_FALSE(model.empty());
    ASSERT_TRUE(make_statements({"cf_year_end_unprinted"}));
    Screenshots shots(KESTROVA_TEST_OUTPUT);

    run_shell(shell_options(), [&](WebKitWebView* view) {
        fit_window(view);
        std::unique_ptr<httplib::Client> service;
        ASSERT_TRUE(start_first_case(
            view, model, {{"Case name", "Zazad household"}, {"Bank Name", "Demo Bank N.V."}},
            service));
        ASSERT_TRUE(pick_on_card(view, 0, files_ / "cf_year_end_unprinted.pdf"));
        ASSERT_TRUE(open_mapper(view));
        pump_for(600ms);
        const auto ink = ink_in_boxes(view);
        ASSERT_TRUE(ink);
        EXPECT_GT((*ink)["ink"].get<double>(), 1000);
        // The text's dark pixels lie in the boxes (table rules and letterhead marks aside).
        EXPECT_GT((*ink)["share"].get<double>(), 0.85) << ink->dump();
        shots.take(view, "mapper-window-align");
    });
}

}  // namespace
}  // namespace kestrova::test
