// The model routes of the running service, started with a fresh home and every outside
// endpoint on a closed loopback port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/json.h"
#include "support/service_client.h"
#include "support/tiny_model.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The settings file is written before the process starts, because the choice has to be found at
// start-up. The first status request must then already say "ready"; there is no waiting loop as in
// the test below.
TEST(ModelRoutes, CustomModelInTheSettingsIsReadyWithoutNetwork) {
    const std::string home = testing::make_temp_dir();
    fs::create_directories(fs::path(home) / ".kestrova");
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // service opens it.
    std::ofstream(fs::path(home) / ".kestrova" / "settings.json")
        << dump_indented(Json{{"language", "en"},
                              {"ai_model", "custom"},
                              {"ai_model_custom_path", testing::tiny_model_path()}});
    testing::SidecarOptions options;
    options.home = home;
    testing::SidecarProcess sidecar(options);
    testing::ServiceClient c(sidecar);

    const Json status = c.get("/model/status").expect(200);
    EXPECT_EQ(status["state"], "ready");
    EXPECT_EQ(status["active_model_id"], "custom");
    EXPECT_EQ(status["model_path"], testing::tiny_model_path());
    // Reported as complete although nothing was downloaded: the file was there already.
    EXPECT_EQ(status["progress_pct"], 100.0);

    const Json catalog = c.get("/model/catalog").expect(200);
    EXPECT_EQ(catalog["active_id"], "custom");
    EXPECT_EQ(catalog["custom"]["path"], testing::tiny_model_path());
    // Fatal on a mismatch, because the lines below index the list up to 2.
    ASSERT_EQ(catalog["models"].size(), 3u);
    EXPECT_EQ(catalog["models"][0]["id"], "qwen2.5-0.5b");
    EXPECT_EQ(catalog["models"][0]["size_label"], "0.7 GB");
    EXPECT_EQ(catalog["models"][2]["source_label"], "Hugging Face");
    EXPECT_EQ(catalog["status"]["state"], "ready");

    // A second custom file that is not a model is refused; the first stays selected.
    const fs::path broken = fs::path(home) / "broken.gguf";
    // Right extension, wrong content: the name is acceptable, so it is the load that has to turn
    // this file down.
    std::ofstream(broken) << "not a model";
    testing::Reply res = c.post("/model/select-custom", Json{{"path", broken.string()}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res.body["ok"], false);
    EXPECT_EQ(c.get("/model/catalog").expect(200)["custom"]["path"], testing::tiny_model_path());
    // The previous file was loaded again, and llama.cpp's own log stayed off stderr.
    for (const char* noise :
         {"print_info", "load_tensors", "llama_context", "llama_model_loader"}) {
        EXPECT_EQ(sidecar.stderr_text().find(noise), std::string::npos) << sidecar.stderr_text();
    }
}

TEST(ModelRoutes, WithoutAModelOrNetworkTheServiceServesAndSaysSo) {
    testing::SidecarProcess sidecar;
    testing::ServiceClient c(sidecar);
    Json status;
    // The service answers while its start-up check is still going on, so the test polls until the
    // state is neither "checking" nor "downloading": up to 200 rounds with 50 ms pauses, about 10
    // s plus the requests themselves.
    for (int i = 0; i < 200; ++i) {
        status = c.get("/model/status").expect(200);
        if (status["state"] != "checking" && status["state"] != "downloading") break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(status["state"], "no_internet");
    EXPECT_EQ(status["error"],
              "Couldn't reach Kestrova servers from your network, so this model can't be "
              "downloaded here. Your current model is unchanged.");
    EXPECT_EQ(status["active_model_id"], nullptr);
    EXPECT_EQ(c.get("/health").expect(200)["status"], "ok");

    struct Case {
        std::string path, body;
        int status;
        std::string error;
    };
    // A body with a missing or empty model_id is turned down with 422, while a well-formed request
    // that can't be met gets 200 with "ok" false and a message. An empty error in the table means
    // that the status alone is checked.
    const std::vector<Case> cases = {
        {"/model/select", "{}", 422, ""},
        {"/model/select", R"({"model_id": ""})", 422, ""},
        {"/model/select", R"({"model_id": "gpt"})", 200, "Unknown model 'gpt'."},
        {"/model/select-custom", R"({"path": "/nonexistent/model.gguf"})", 200,
         "File not found: /nonexistent/model.gguf"},
    };
    for (const auto& k : cases) {
        // Sent as raw text, so that the incomplete bodies go out just as the table has them.
        testing::Reply res = c.post_text(k.path, k.body);
        ASSERT_TRUE(res) << k.body;
        EXPECT_EQ(res.status, k.status) << k.body;
        if (!k.error.empty()) {
            EXPECT_EQ(res.body["ok"], false);
            EXPECT_EQ(res.body["error"], k.error);
        }
    }
    // Retry goes through the check again and ends where it was.
    testing::Reply res = c.post("/model/retry", Json::object());
    ASSERT_TRUE(res);
    EXPECT_EQ(res.status, 200);
}

}  // namespace
}  // namespace kestrova
