// The four /settings routes and the start-up clean-up, against the real service process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/json.h"
#include "core/paths.h"
#include "support/sidecar_process.h"

using namespace kestrova;
using kestrova::testing::SidecarOptions;
using kestrova::testing::SidecarProcess;
namespace fs = std::filesystem;

namespace {

struct Reply {
    int status = 0;
    Json body;
    std::string text;
};

Reply wrap(const httplib::Result& r) {
    Reply out;
    if (!r) return out;
    out.status = r->status;
    out.text = r->body;
    if (auto j = parse_json(r->body)) out.body = *j;
    return out;
}

Reply get(const SidecarProcess& p, const std::string& path) {
    auto c = p.client();
    return wrap(c.Get(path.c_str()));
}

Reply post(const SidecarProcess& p, const std::string& path, const std::string& body) {
    auto c = p.client();
    return wrap(c.Post(path.c_str(), body, "application/json"));
}

Json without_flags(Json doc) {
    doc.erase("legacy_demo_case_dir_cleaned");
    doc.erase("demo_case_seeded");
    return doc;
}

void make_file(const fs::path& p, size_t size, const std::string& head = "") {
    std::ofstream out(p, std::ios::binary);
    out << head;
    for (size_t i = head.size(); i < size; ++i)
        out.put('\0');
}

TEST(SettingsRoutesTest, ReadAndUpdateRules) {
    SidecarProcess sidecar;
    const Json shipped =
        Json::parse(read_file(fs::path(KESTROVA_BIN_DIR) / "data" / "default_settings.json"));
    Reply first = get(sidecar, "/settings");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(without_flags(first.body), without_flags(shipped));

    Reply r = post(sidecar, "/settings", R"({"language":"nl","theme":null})");
    EXPECT_EQ(r.body["language"], "nl");
    EXPECT_EQ(r.body["theme"], shipped["theme"]);

    Json before = get(sidecar, "/settings").body;
    EXPECT_EQ(post(sidecar, "/settings", R"({"demo_case_seeded":true,"unknown":1})").body, before);

    r = post(sidecar, "/settings", R"({"report_branding":{"accent_color":" #1a2b3c "}})");
    Json expected_branding = shipped["report_branding"];
    expected_branding["accent_color"] = "1a2b3c";
    EXPECT_EQ(r.body["report_branding"], expected_branding);
    r = post(sidecar, "/settings", R"({"report_branding":{"firm_name":"Firm","use_custom":true}})");
    EXPECT_EQ(r.body["report_branding"]["accent_color"], "1a2b3c");
    EXPECT_EQ(r.body["report_branding"]["firm_name"], "Firm");

    r = post(sidecar, "/settings", R"({"large_cash_threshold":750.5,"sync_enabled":false})");
    EXPECT_EQ(dump_compact(r.body["large_cash_threshold"]), "750.5");
    EXPECT_EQ(r.body["sync_enabled"], false);
    r = post(sidecar, "/settings", R"({"large_cash_threshold":1000})");
    EXPECT_EQ(dump_compact(r.body["large_cash_threshold"]), "1000");
    EXPECT_EQ(get(sidecar, "/settings").body, r.body);

    before = r.body;
    for (const std::string& bad : std::vector<std::string>{
             R"({"language":5})", R"({"sync_enabled":"maybe"})",
             R"({"large_cash_threshold":"abc"})", R"({"large_cash_threshold":true})",
             R"({"report_branding":"x"})", R"({"report_branding":{"use_custom":"perhaps"}})",
             R"([1])", R"({"language":)",
             // Values far longer than any setting is, within the route's body cap.
             R"({"language":")" + std::string(65, 'a') + R"("})",
             R"({"ai_model_custom_path":"/)" + std::string(5000, 'a') + R"("})",
             R"({"report_branding":{"firm_address":")" + std::string(500000, 'a') + R"("}})"}) {
        Reply bad_reply = post(sidecar, "/settings", bad);
        EXPECT_EQ(bad_reply.status, 422) << bad.substr(0, 80);
        EXPECT_TRUE(bad_reply.body["detail"].is_array()) << bad.substr(0, 80);
    }
    EXPECT_EQ(get(sidecar, "/settings").body, before);
}

TEST(SettingsRoutesTest, UnreadableDocumentAndFailedWrite) {
    SidecarProcess sidecar;
    const fs::path doc = fs::path(sidecar.home()) / ".kestrova" / "settings.json";
    { std::ofstream(doc) << "{bad"; }
    EXPECT_EQ(get(sidecar, "/settings").text, R"({"language":"en"})");
    EXPECT_EQ(post(sidecar, "/settings", R"({"currency":"EUR"})").text,
              R"({"language":"en","currency":"EUR"})");
    EXPECT_EQ(Json::parse(read_file(doc)), (Json{{"language", "en"}, {"currency", "EUR"}}));
    bool kept = false;
    for (const auto& e : fs::directory_iterator(doc.parent_path()))
        if (e.path().filename().string().starts_with("settings.json.corrupt-"))
            kept = read_file(e.path()) == "{bad";
    EXPECT_TRUE(kept);

    // A write that cannot happen is reported in the body.
    fs::remove(doc);
    fs::create_directories(doc / "inner");
    Reply r = post(sidecar, "/settings", R"({"currency":"USD"})");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body["error"].is_string()) << r.text;
    EXPECT_NE(sidecar.stderr_text().find("Failed to update settings: "), std::string::npos);
}

TEST(SettingsRoutesTest, LogoUploadAndReset) {
    SidecarProcess sidecar;
    const fs::path home = sidecar.home();
    const fs::path branding = home / ".kestrova" / "branding";
    auto upload = [&](const std::string& path) {
        return post(sidecar, "/settings/branding/logo", dump_compact(Json{{"source_path", path}}));
    };

    make_file(home / "Firm.PNG", 64, "\x89PNG\r\n\x1a\n");
    Reply r = upload((home / "Firm.PNG").string());
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["report_branding"]["logo_path"], (branding / "logo.png").string());
    EXPECT_EQ(r.body["report_branding"]["use_custom"], true);
    EXPECT_EQ(r.body["report_branding"]["firm_name"], "Kestrova");
    EXPECT_EQ(read_file(branding / "logo.png"), read_file(home / "Firm.PNG"));
    const Json with_png = get(sidecar, "/settings").body;
    auto stored = [&] {
        auto c = sidecar.client();
        return c.Get("/settings/branding/logo?v=1");
    };
    {
        auto shown = stored();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->status, 200);
        EXPECT_EQ(shown->body, read_file(home / "Firm.PNG"));
        EXPECT_EQ(shown->get_header_value("Content-Type"), "image/png");
        EXPECT_EQ(shown->get_header_value("Cache-Control"), "no-store");
    }

    struct Refusal {
        std::string path;
        std::string detail;
    };
    make_file(home / "a.gif", 10);
    make_file(home / "noext", 10);
    make_file(home / "big.jpg", 5242881);
    const std::vector<Refusal> refusals = {
        {(home / "a.gif").string(), "Unsupported logo format: .gif. Use PNG or JPG (≤5 MB)."},
        {(home / "noext").string(),
         "Unsupported logo format: (no extension). Use PNG or JPG (≤5 MB)."},
        {(home / "missing.png").string(),
         "Logo file not found: " + (home / "missing.png").string()},
        {home.string(), "Logo file not found: " + home.string()},
        {(home / "big.jpg").string(), "Logo too large: 5.0 MB. Maximum 5 MB."},
    };
    for (const auto& k : refusals) {
        Reply refused = upload(k.path);
        EXPECT_EQ(refused.status, 400) << k.path;
        EXPECT_EQ(refused.body, (Json{{"detail", k.detail}})) << k.path;
    }
    EXPECT_EQ(get(sidecar, "/settings").body, with_png);
    EXPECT_TRUE(fs::exists(branding / "logo.png"));
    EXPECT_EQ(post(sidecar, "/settings/branding/logo", R"({"source_path":""})").status, 422);
    EXPECT_EQ(post(sidecar, "/settings/branding/logo", R"({})").status, 422);

    // Exactly 5 MiB is accepted, found through "~", and replaces the PNG.
    make_file(home / "ok.jpg", 5242880);
    r = upload("~/ok.jpg");
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["report_branding"]["logo_path"], (branding / "logo.jpg").string());
    EXPECT_TRUE(fs::exists(branding / "logo.jpg"));
    EXPECT_FALSE(fs::exists(branding / "logo.png"));
    EXPECT_EQ(stored()->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(stored()->body.size(), 5242880u);

    r = post(sidecar, "/settings/branding/logo/reset", "{}");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body["report_branding"]["logo_path"], "");
    EXPECT_EQ(r.body["report_branding"]["use_custom"], true);
    EXPECT_TRUE(fs::is_empty(branding));
    EXPECT_EQ(stored()->status, 404);
    // Only the branding folder is served, whatever path the settings name.
    post(sidecar, "/settings",
         dump_compact(Json{{"report_branding", {{"logo_path", (home / "Firm.PNG").string()}}}}));
    EXPECT_EQ(stored()->status, 404);
    auto c = sidecar.client();
    EXPECT_EQ(c.Post("/settings/branding/logo/reset")->status, 200);
}

TEST(SettingsRoutesTest, LegacyDemoFolderIsRemovedAtTheFirstStartOnly) {
    const std::string home = kestrova::testing::make_temp_dir();
    const fs::path legacy = fs::path(home) / ".kestrova" / "demo_case";
    fs::create_directories(legacy / "x");
    SidecarOptions o;
    o.home = home;
    {
        SidecarProcess first(o);
        EXPECT_FALSE(fs::exists(legacy));
        EXPECT_EQ(get(first, "/settings").body["legacy_demo_case_dir_cleaned"], true);
        EXPECT_NE(first.stderr_text().find("[sidecar] Cleaned up legacy " + legacy.string() +
                                           " (now sourced from GCS via DemoSeedBanner)."),
                  std::string::npos);
    }
    fs::create_directories(legacy / "x");
    {
        SidecarProcess second(o);
        EXPECT_TRUE(fs::exists(legacy / "x"));
        EXPECT_EQ(second.stderr_text().find("Cleaned up legacy"), std::string::npos);
    }
    fs::remove_all(home);
}

}  // namespace
