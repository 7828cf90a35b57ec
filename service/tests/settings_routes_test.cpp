// The four /settings routes and the start-up clean-up, against the real service process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/json.h"
#include "core/paths.h"
#include "support/service_client.h"

using namespace kestrova;
using namespace kestrova::testing;
namespace fs = std::filesystem;

namespace {

// The start-up clean-up sets legacy_demo_case_dir_cleaned by itself, so a served document can
// differ from the shipped one in its flags before any request changes it. The document is taken by
// value, so the caller's copy keeps both flags.
Json without_flags(Json doc) {
    doc.erase("legacy_demo_case_dir_cleaned");
    doc.erase("demo_case_seeded");
    return doc;
}

// The head counts towards the size: an 8-byte PNG signature with size 64 is followed by 56 zero
// bytes. A head longer than the size is written whole, with no padding.
void make_file(const fs::path& p, size_t size, const std::string& head = "") {
    std::ofstream out(p, std::ios::binary);
    out << head;
    for (size_t i = head.size(); i < size; ++i)
        out.put('\0');
}

// One service runs through the whole test and every accepted post changes its document, so the
// steps depend on their order: later expectations build on values stored earlier.
TEST(SettingsRoutesTest, ReadAndUpdateRules) {
    SidecarProcess sidecar;
    ServiceClient c(sidecar);
    // Expected values are read from the build's own data folder rather than written out here, so a
    // changed default does not break the comparisons that use it.
    const Json shipped =
        Json::parse(read_file(fs::path(KESTROVA_BIN_DIR) / "data" / "default_settings.json"));
    Reply first = c.get("/settings");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(without_flags(first.body), without_flags(shipped));

    // A null means "leave this key alone": the language changes while the theme keeps its stored
    // value, which at this point is still the shipped one.
    Reply r = c.post_text("/settings", R"({"language":"nl","theme":null})");
    EXPECT_EQ(r.body["language"], "nl");
    EXPECT_EQ(r.body["theme"], shipped["theme"]);

    Json before = c.get("/settings").body;
    // Neither the internal flag nor the unknown key is an error. Both are passed over, and the
    // reply is the unchanged document.
    EXPECT_EQ(c.post_text("/settings", R"({"demo_case_seeded":true,"unknown":1})").body, before);

    // Branding is merged field by field. The colour loses its blanks and its "#" on the way in,
    // and the fields that were not sent keep their shipped values.
    r = c.post_text("/settings", R"({"report_branding":{"accent_color":" #1a2b3c "}})");
    Json expected_branding = shipped["report_branding"];
    expected_branding["accent_color"] = "1a2b3c";
    EXPECT_EQ(r.body["report_branding"], expected_branding);
    r = c.post_text("/settings", R"({"report_branding":{"firm_name":"Firm","use_custom":true}})");
    // The second patch does not mention the colour, so the value from the previous post has to
    // survive it.
    EXPECT_EQ(r.body["report_branding"]["accent_color"], "1a2b3c");
    EXPECT_EQ(r.body["report_branding"]["firm_name"], "Firm");

    r = c.post_text("/settings", R"({"large_cash_threshold":750.5,"sync_enabled":false})");
    // The number is compared as text because 1000 and 1000.0 may compare equal as JSON values. A
    // whole threshold has to come back without a fraction.
    EXPECT_EQ(dump_compact(r.body["large_cash_threshold"]), "750.5");
    EXPECT_EQ(r.body["sync_enabled"], false);
    r = c.post_text("/settings", R"({"large_cash_threshold":1000})");
    EXPECT_EQ(dump_compact(r.body["large_cash_threshold"]), "1000");
    EXPECT_EQ(c.get("/settings").body, r.body);

    // Consent to community sharing can be withdrawn and given again.
    EXPECT_EQ(r.body["allow_community_sync"], true);
    r = c.post_text("/settings", R"({"allow_community_sync":false})");
    EXPECT_EQ(r.body["allow_community_sync"], false);
    EXPECT_EQ(c.get("/settings").body["allow_community_sync"], false);
    r = c.post_text("/settings", R"({"allow_community_sync":true})");
    EXPECT_EQ(r.body["allow_community_sync"], true);

    // The refusals below must leave this document exactly as it is.
    before = r.body;
    // The bodies cover a wrong type for a key, a boolean where a number belongs, a branding block
    // that is no object or has a bad field, a top level that is no object, JSON that breaks off,
    // and values that are too long.
    for (const std::string& bad : std::vector<std::string>{
             R"({"language":5})", R"({"sync_enabled":"maybe"})",
             R"({"allow_community_sync":"maybe"})", R"({"large_cash_threshold":"abc"})",
             R"({"large_cash_threshold":true})", R"({"report_branding":"x"})",
             R"({"report_branding":{"use_custom":"perhaps"}})", R"([1])", R"({"language":)",
             // Values far longer than any setting is, within the route's body cap.
             R"({"language":")" + std::string(65, 'a') + R"("})",
             R"({"ai_model_custom_path":"/)" + std::string(5000, 'a') + R"("})",
             R"({"report_branding":{"firm_address":")" + std::string(500000, 'a') + R"("}})"}) {
        Reply bad_reply = c.post_text("/settings", bad);
        // Only the first 80 characters go into a failure message, since one of the bodies is half
        // a megabyte long.
        EXPECT_EQ(bad_reply.status, 422) << bad.substr(0, 80);
        EXPECT_TRUE(bad_reply.body["detail"].is_array()) << bad.substr(0, 80);
    }
    EXPECT_EQ(c.get("/settings").body, before);
}

// Covers two different failures: a document that cannot be parsed, which is set aside and
// replaced, and a path that cannot be written, which is reported to the client.
TEST(SettingsRoutesTest, UnreadableDocumentAndFailedWrite) {
    SidecarProcess sidecar;
    ServiceClient c(sidecar);
    // The stream in the next statement is a temporary that closes at once, so the broken text is
    // on disk before the first request reads it.
    const fs::path doc = fs::path(sidecar.home()) / ".kestrova" / "settings.json";
    { std::ofstream(doc) << "{bad"; }
    // The fallback is the language alone; the shipped defaults are not mixed in. Comparing text
    // rather than JSON also pins the key order.
    EXPECT_EQ(c.get("/settings").text, R"({"language":"en"})");
    EXPECT_EQ(c.post_text("/settings", R"({"currency":"EUR"})").text,
              R"({"language":"en","currency":"EUR"})");
    EXPECT_EQ(Json::parse(read_file(doc)), (Json{{"language", "en"}, {"currency", "EUR"}}));
    // The kept copy has a suffix the test cannot know, so it is searched for by prefix and
    // recognised by its content.
    bool kept = false;
    for (const auto& e : fs::directory_iterator(doc.parent_path()))
        if (e.path().filename().string().starts_with("settings.json.corrupt-"))
            kept = read_file(e.path()) == "{bad";
    EXPECT_TRUE(kept);

    // A write that cannot happen is reported in the body.
    fs::remove(doc);
    // A folder in the document's place makes the write fail for any user. Permission bits would
    // not do, because root ignores them.
    fs::create_directories(doc / "inner");
    Reply r = c.post_text("/settings", R"({"currency":"USD"})");
    // The status stays 200 even though nothing was saved, so a client has to look for the "error"
    // key to notice the failure.
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body["error"].is_string()) << r.text;
    EXPECT_NE(sidecar.stderr_text().find("Failed to update settings: "), std::string::npos);
}

// The steps share one branding folder and run in order: a PNG is stored, refused uploads leave it
// in place, a JPEG replaces it, the stored file is tampered with, and a reset empties the folder.
TEST(SettingsRoutesTest, LogoUploadAndReset) {
    SidecarProcess sidecar;
    ServiceClient c(sidecar);
    const fs::path home = sidecar.home();
    const fs::path branding = home / ".kestrova" / "branding";
    // The request carries a path, not the picture's bytes, so the service opens the file itself.
    auto upload = [&](const std::string& path) {
        return c.post("/settings/branding/logo", Json{{"source_path", path}});
    };

    // The upper-case extension is accepted, and the stored name becomes the fixed lower-case
    // logo.png.
    make_file(home / "Firm.PNG", 64, "\x89PNG\r\n\x1a\n");
    Reply r = upload((home / "Firm.PNG").string());
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["report_branding"]["logo_path"], (branding / "logo.png").string());
    // The upload switches custom branding on by itself, although the request names only a path.
    EXPECT_EQ(r.body["report_branding"]["use_custom"], true);
    EXPECT_EQ(r.body["report_branding"]["firm_name"], "Kestrova");
    EXPECT_EQ(read_file(branding / "logo.png"), read_file(home / "Firm.PNG"));
    const Json with_png = c.get("/settings").body;
    // The query string must not keep the route from matching.
    auto stored = [&] { return c.get("/settings/branding/logo?v=1"); };
    {
        const Reply shown = stored();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown.status, 200);
        EXPECT_EQ(shown.text, read_file(home / "Firm.PNG"));
        EXPECT_EQ(shown.header("Content-Type"), "image/png");
        EXPECT_EQ(shown.header("Cache-Control"), "no-store");
    }

    struct Refusal {
        std::string path;
        std::string detail;
    };
    make_file(home / "a.gif", 10);
    make_file(home / "noext", 10);
    // One byte more than 5 * 1024 * 1024 = 5242880. The message still says 5.0 MB because it
    // rounds to one decimal.
    make_file(home / "big.jpg", 5242881);
    make_file(home / "text.png", 64, "not a picture");
    // The bytes are a valid PNG signature under a JPEG name, so accepting any known picture type
    // would not be enough.
    make_file(home / "png.jpg", 64, "\x89PNG\r\n\x1a\n");
    // The name ends in .png, so the extension passes. The expected message speaks of a link, so
    // the path has to be examined without following it.
    fs::create_symlink("/etc/shadow", home / "shadow.png");
    // The messages also fix the order of the checks. A folder counts as not found instead of
    // having a wrong format, and big.jpg holds only zeros but is refused for its size, so the size
    // is tested before the content.
    const std::vector<Refusal> refusals = {
        {(home / "a.gif").string(), "Unsupported logo format: .gif. Use PNG or JPG (≤5 MB)."},
        {(home / "noext").string(),
         "Unsupported logo format: (no extension). Use PNG or JPG (≤5 MB)."},
        {(home / "missing.png").string(),
         "Logo file not found: " + (home / "missing.png").string()},
        {home.string(), "Logo file not found: " + home.string()},
        {(home / "big.jpg").string(), "Logo too large: 5.0 MB. Maximum 5 MB."},
        // Only a regular file whose bytes are the picture its name says.
        {(home / "shadow.png").string(),
         "Logo file is a link, not a file: " + (home / "shadow.png").string()},
        {(home / "text.png").string(),
         "Logo file is not a PNG image: " + (home / "text.png").string()},
        {(home / "png.jpg").string(),
         "Logo file is not a JPEG image: " + (home / "png.jpg").string()},
    };
    for (const auto& k : refusals) {
        Reply refused = upload(k.path);
        EXPECT_EQ(refused.status, 400) << k.path;
        EXPECT_EQ(refused.body, (Json{{"detail", k.detail}})) << k.path;
    }
    // None of the refusals may touch the settings or the logo stored before them.
    EXPECT_EQ(c.get("/settings").body, with_png);
    EXPECT_TRUE(fs::exists(branding / "logo.png"));
    // A body with an empty or absent path is a malformed request and gets 422, unlike the 400 for
    // a path whose file is unsuitable.
    EXPECT_EQ(c.post_text("/settings/branding/logo", R"({"source_path":""})").status, 422);
    EXPECT_EQ(c.post_text("/settings/branding/logo", R"({})").status, 422);

    // Exactly 5 MiB is accepted, found through "~", and replaces the PNG.
    make_file(home / "ok.jpg", 5242880, "\xFF\xD8\xFF\xE0");
    r = upload("~/ok.jpg");
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["report_branding"]["logo_path"], (branding / "logo.jpg").string());
    EXPECT_TRUE(fs::exists(branding / "logo.jpg"));
    // The new logo has another extension and so does not overwrite the old file; the PNG has to be
    // deleted separately.
    EXPECT_FALSE(fs::exists(branding / "logo.png"));
    EXPECT_EQ(stored().header("Content-Type"), "image/jpeg");
    EXPECT_EQ(stored().text.size(), 5242880u);
    // A stored logo replaced behind the service's back by a link or by other bytes is not
    // served.
    const std::string jpeg = read_file(branding / "logo.jpg");
    fs::remove(branding / "logo.jpg");
    fs::create_symlink("/etc/shadow", branding / "logo.jpg");
    EXPECT_EQ(stored().status, 404);
    fs::remove(branding / "logo.jpg");
    // This is a regular file with the right name, so only a look at its bytes when it is served
    // can refuse it.
    make_file(branding / "logo.jpg", 64, "secret text");
    EXPECT_EQ(stored().status, 404);
    fs::remove(branding / "logo.jpg");
    // A servable JPEG is put back, so the 404 after the reset comes from the reset and not from
    // the bad bytes.
    make_file(branding / "logo.jpg", 64, "\xFF\xD8\xFF\xE0");

    r = c.post_text("/settings/branding/logo/reset", "{}");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body["report_branding"]["logo_path"], "");
    // The reset clears the path but leaves custom branding on, so the other firm details stay in
    // use.
    EXPECT_EQ(r.body["report_branding"]["use_custom"], true);
    EXPECT_TRUE(fs::is_empty(branding));
    EXPECT_EQ(stored().status, 404);
    // Only the branding folder is served, whatever path the settings name.
    c.post("/settings", Json{{"report_branding", {{"logo_path", (home / "Firm.PNG").string()}}}});
    // Firm.PNG is a regular file with a PNG signature, so its location is the only reason left for
    // the 404.
    EXPECT_EQ(stored().status, 404);
    // A reset without a body or a content type.
    EXPECT_EQ(c.send("POST", "/settings/branding/logo/reset").status, 200);
}

TEST(SettingsRoutesTest, LegacyDemoFolderIsRemovedAtTheFirstStartOnly) {
    const std::string home = make_temp_dir();
    const fs::path legacy = fs::path(home) / ".kestrova" / "demo_case";
    // The subfolder makes the legacy folder non-empty, so the removal has to be recursive.
    fs::create_directories(legacy / "x");
    SidecarOptions o;
    // Both processes get the same home, so the flag stored by the first is there for the second to
    // read.
    o.home = home;
    {
        SidecarProcess first(o);
        // No request has been sent yet, so the folder must have been removed during start-up.
        EXPECT_FALSE(fs::exists(legacy));
        EXPECT_EQ(ServiceClient(first).get("/settings").body["legacy_demo_case_dir_cleaned"], true);
        EXPECT_NE(first.stderr_text().find("[sidecar] Cleaned up legacy " + legacy.string() +
                                           " (now sourced from GCS via DemoSeedBanner)."),
                  std::string::npos);
    }
    // The folder is made again after the first process has gone out of scope. From here on only
    // the stored flag can tell the second start to leave it alone.
    fs::create_directories(legacy / "x");
    {
        SidecarProcess second(o);
        EXPECT_TRUE(fs::exists(legacy / "x"));
        EXPECT_EQ(second.stderr_text().find("Cleaned up legacy"), std::string::npos);
    }
    fs::remove_all(home);
}

}  // namespace
