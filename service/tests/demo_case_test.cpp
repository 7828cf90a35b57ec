// The demo case: seeding once on an empty workspace, and rebuilding it on request.
#include "services/demo/demo_case.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/json.h"
#include "pdf_fixtures.h"
#include "services/settings/settings_store.h"
#include "services/workspace/workspace_db.h"
#include "services/workspace/workspace_store.h"
#include "support/service_client.h"

namespace {

using kestrova::Json;
using kestrova::demo::is_seeded;
using kestrova::demo::seed_demo_case;
using kestrova::demo::seed_if_needed;
using kestrova::testing::ScratchDir;
namespace ws = kestrova::workspace;

// Two stores take part: the workspace holds the cases, and the settings hold the mark that seeding
// has been dealt with. Both start fresh for each test under a scratch home directory, so no mark
// carries over from one test to the next.
class DemoCase : public ::testing::Test {
  protected:
    kestrova::workspace::Workspace user_workspace;
    kestrova::settings::SettingsStore user_settings;
    void SetUp() override {
        // The directory must exist and HOME must name it before init_db, or the test could work on
        // the home directory of whoever runs it.
        home_ = std::make_unique<ScratchDir>();
        ::setenv("HOME", home_->path().c_str(), 1);
        user_workspace.init_db();
    }
    Json demo_workspace() {
        return ws::get_workspace(user_workspace, std::string(kestrova::demo::kDemoEntityId))
            .value_or(Json());
    }
    std::unique_ptr<ScratchDir> home_;
};

TEST_F(DemoCase, FirstStartSeedsAnEmptyWorkspaceOnce) {
    EXPECT_FALSE(is_seeded(user_settings));
    // The result has a value only if this call did the seeding, so later calls can be tested for
    // false. The mark in the settings is set by the same call.
    const auto seeded = seed_if_needed(user_workspace, user_settings);
    ASSERT_TRUE(seeded);
    EXPECT_EQ(seeded->summary,
              "Created demo entity with 3/3 accounts. User downloads PDFs from cloud and "
              "drag-drops to import.");
    EXPECT_TRUE(is_seeded(user_settings));
    const Json entities = ws::list_entities(user_workspace);
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_EQ(entities[0]["holderName"], "Ruben Falk & Mira Holt Demo Case");
    EXPECT_EQ(entities[0]["accountCount"], 3);

    // The user deletes it; the next start leaves it gone.
    ws::delete_entity(user_workspace, kestrova::demo::kDemoEntityId);
    // The workspace is empty again at this point, just as at the first start. Only the mark in the
    // settings keeps the demo from coming back, so seeding must not be decided by the absence of
    // cases alone.
    EXPECT_FALSE(seed_if_needed(user_workspace, user_settings));
    EXPECT_TRUE(ws::list_entities(user_workspace).empty());
}

TEST_F(DemoCase, WorkspaceWithACaseIsLeftAlone) {
    ws::save_entity(user_workspace, "case-1", "Client");
    // Nothing is seeded beside the user's own case, yet the mark is set all the same. Deleting
    // case-1 later therefore does not make the demo appear.
    EXPECT_FALSE(seed_if_needed(user_workspace, user_settings));
    EXPECT_TRUE(is_seeded(user_settings));
    const Json entities = ws::list_entities(user_workspace);
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_EQ(entities[0]["id"], "case-1");
}

TEST_F(DemoCase, ExistingDemoCaseIsKeptWithoutForce) {
    seed_demo_case(user_workspace, user_settings, false);
    // The last argument is the force flag. Without it the second call changes nothing, but it
    // still returns all three accounts with their status, so a caller can use the result in the
    // same way after either outcome.
    const auto again = seed_demo_case(user_workspace, user_settings, false);
    EXPECT_EQ(again.summary, "already exists");
    ASSERT_EQ(again.accounts.size(), 3u);
    for (const auto& a : again.accounts)
        EXPECT_EQ(a.status, "needs_import");
}

TEST_F(DemoCase, ReseedDropsImportedStatements) {
    // The demo is altered in two ways before the forced rebuild, by an imported statement and by a
    // new name, so that the test can tell a real rebuild from one that restores only part of the
    // case.
    seed_demo_case(user_workspace, user_settings, false);
    const Json statement = {{"id", "s1"},
                            {"file_hash", "h1"},
                            {"file_name", "TEST_Joint.pdf"},
                            {"period_start", "2024-03-01"},
                            {"period_end", "2024-03-31"},
                            {"transactions", Json::array({Json{{"id", "t1"},
                                                               {"date", "2024-03-02"},
                                                               {"description", "Rent"},
                                                               {"amount", "-500.00"}}})}};
    ws::save_statement(user_workspace, statement, "demo-account-joint", Json{{"is_clean", true}});
    ws::rename_entity(user_workspace, kestrova::demo::kDemoEntityId, "Renamed");
    // Proves that the import took hold; without this the count of 0 at the end would show nothing.
    ASSERT_EQ(ws::list_entities(user_workspace)[0]["statementCount"], 1);

    const auto result = seed_demo_case(user_workspace, user_settings, true);
    ASSERT_EQ(result.accounts.size(), 3u);
    for (const auto& a : result.accounts)
        EXPECT_EQ(a.status, "needs_import");
    // Name, accounts and statements are all back to the state after a first seeding.
    const Json e = ws::list_entities(user_workspace)[0];
    EXPECT_EQ(e["holderName"], "Ruben Falk & Mira Holt Demo Case");
    EXPECT_EQ(e["accountCount"], 3);
    EXPECT_EQ(e["statementCount"], 0);
}

// The real service: seeded by its start-up thread, rebuilt by the route.
TEST(DemoService, SeededAtStartAndOnReseed) {
    kestrova::testing::SidecarOptions options;
    options.demo_case = true;
    kestrova::testing::SidecarProcess sidecar(options);
    kestrova::testing::ServiceClient client(sidecar);
    Json entities;
    // Seeding runs on a thread of its own, so the service may answer before the case exists. The
    // loop asks up to 200 times with 50 ms between, about ten seconds of waiting, and stops at the
    // first non-empty list. A request without a reply ends the test at once; if the time runs out,
    // the size check below fails and prints the last list.
    for (int i = 0; i < 200; ++i) {
        kestrova::testing::Reply res = client.get("/workspace/entities");
        ASSERT_TRUE(res);
        entities = res.body["entities"];
        if (!entities.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(entities.size(), 1u) << entities.dump();
    EXPECT_EQ(entities[0]["id"], "demo-falk-holt-household");

    kestrova::testing::Reply res = client.send("POST", "/demo/reseed");
    ASSERT_TRUE(res);
    ASSERT_EQ(res.status, 200) << res.text;
    const Json reply = res.body;
    EXPECT_EQ(reply["success"], true);
    EXPECT_EQ(reply["entity_id"], "demo-falk-holt-household");
    EXPECT_EQ(reply["message"], "Loaded Ruben Falk & Mira Holt Demo Case");
    ASSERT_EQ(reply["accounts"].size(), 3u);
    // Taken as a copy, because disk_path is removed from it further down. The accounts come in a
    // fixed order: the joint one first, Ruben Falk's third.
    Json joint = reply["accounts"][0];
    // The shipped statement, for the interface to import from disk.
    ASSERT_TRUE(joint["disk_path"].is_string()) << joint.dump();
    // The full path depends on where the service is installed, so only its last two parts are
    // checked. The key is then erased, and what is left can be compared as a whole.
    const std::filesystem::path shipped = joint["disk_path"].get<std::string>();
    EXPECT_EQ(shipped.filename(), "TEST_Joint.pdf");
    EXPECT_EQ(shipped.parent_path().filename(), "demo_statements");
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix. A PDF opens with these bytes, which tells a real statement from an empty or wrong
    // file.
    EXPECT_EQ(kestrova::testing::read_file(shipped).rfind("%PDF-", 0), 0u);
    joint.erase("disk_path");
    EXPECT_EQ(joint, Json::parse(R"({"holder": "Ruben Falk & Mira Holt", "bank": "ABN AMRO",
                "pdf": "TEST_Joint.pdf", "status": "needs_import", "txns": 0, "detail": null,
                "account_id": "demo-account-joint"})"));
    EXPECT_EQ(reply["accounts"][2]["account_id"], "demo-account-ruben-falk");
}

// The statements the interface offers for the demo case are shipped beside the service.
TEST(DemoService, StatementsAreShipped) {
    // KESTROVA_BIN_DIR is fixed when the tests are built. The files are read straight from disk
    // here, so a missing one shows up by name without a service being started.
    const auto dir = std::filesystem::path(KESTROVA_BIN_DIR) / "data" / "demo_statements";
    for (const char* name : {"TEST_Joint.pdf", "TEST_Mira_Holt.pdf", "TEST_Ruben_Falk.pdf"}) {
        const std::string bytes = kestrova::testing::read_file(dir / name);
        EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u) << name;
    }
}

// A copy of a shipped statement goes where the user chose, without the network; only the
// demo's own files, and only to a path a report could be written to.
TEST(DemoService, ShippedStatementsAreSavedWhereTheUserChose) {
    kestrova::testing::SidecarProcess sidecar;
    kestrova::testing::ServiceClient client(sidecar);
    ScratchDir out;
    // The chosen name differs from the shipped one, so the copy must take its name from
    // output_path and only its content from pdf.
    const std::filesystem::path saved = out.path() / "Mira.pdf";
    const Json ok = client
                        .post("/demo/statement/save",
                              Json{{"pdf", "TEST_Mira_Holt.pdf"}, {"output_path", saved.string()}})
                        .expect(200);
    EXPECT_EQ(ok, (Json{{"success", true}, {"path", saved.string()}}));
    const auto shipped =
        std::filesystem::path(KESTROVA_BIN_DIR) / "data" / "demo_statements" / "TEST_Mira_Holt.pdf";
    // Compared byte for byte: the copy is the shipped file unchanged.
    EXPECT_EQ(kestrova::testing::read_file(saved), kestrova::testing::read_file(shipped));

    // Each row has one thing wrong. The first two ask for a name that is not shipped while their
    // target path is fine, and get a 404; "TEST_Joint" shows that the name must match in full,
    // ending included. The other three name a real statement but give a relative path, a wrong
    // ending or a folder that does not exist, and get a 500.
    const struct {
        const char* pdf;
        std::string path;
        int status;
        const char* code;
    } refused[] = {
        // Names other than the demo's three never reach a path.
        {"../default_settings.json", (out.path() / "s.pdf").string(), 404,
         "DEMO_STATEMENT_NOT_SHIPPED"},
        {"TEST_Joint", (out.path() / "j.pdf").string(), 404, "DEMO_STATEMENT_NOT_SHIPPED"},
        {"TEST_Joint.pdf", "Joint.pdf", 500, "DEMO_STATEMENT_SAVE_ERROR"},
        {"TEST_Joint.pdf", (out.path() / "Joint.txt").string(), 500, "DEMO_STATEMENT_SAVE_ERROR"},
        {"TEST_Joint.pdf", (out.path() / "missing" / "Joint.pdf").string(), 500,
         "DEMO_STATEMENT_SAVE_ERROR"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.pdf) + " -> " + r.path);
        const Json reply =
            client.post("/demo/statement/save", Json{{"pdf", r.pdf}, {"output_path", r.path}})
                .expect(r.status);
        // Both kinds of refusal share one reply shape. The code is pinned exactly, the message
        // only has to be there, so its wording can change freely.
        EXPECT_EQ(reply["success"], false);
        EXPECT_EQ(reply["error_code"], r.code);
        EXPECT_FALSE(reply["error"].get<std::string>().empty());
    }
    // A refusal must not leave a file behind, whether it was the name or the target that was
    // refused.
    EXPECT_FALSE(std::filesystem::exists(out.path() / "s.pdf"));
    EXPECT_FALSE(std::filesystem::exists(out.path() / "Joint.txt"));
    // A request without output_path is turned down as incomplete, with a status of its own, apart
    // from the save errors above.
    client.post("/demo/statement/save", Json{{"pdf", "TEST_Joint.pdf"}}).expect(422);
}

}  // namespace
