// The embedded interface files: the generated table, its look-ups and what the window serves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/assets.h"
#include "platform/csp_hash.h"
#include "support/test_util.h"

namespace kestrova::generated {
// Compares the embedded asset tables with the folders they were built from. The fixture tests read
// the same files from the source tree at run time, so look-ups, iteration order and script hashes
// are checked against real bytes. Small case tables then pin down which script bodies are hashed
// and how a path's extension gives its content type. The last test repeats the comparison for the
// real interface build, in both directions, and is skipped when there is none.
const platform::AssetTable& fixture_assets();
}

namespace kestrova::test {
namespace {

using ::testing::ElementsAre;

// __FILE__ is the path the compiler was given, so a relative one is resolved against the folder
// the test runs in.
const fs::path kFixture = fs::path(__FILE__).parent_path() / "fixtures" / "dist";

TEST(AssetsTest, LookUpGivesTheExactFileBytesOrNothing) {
    platform::EmbeddedAssets assets(generated::fixture_assets(), {"sha256-shell"});
    for (const char* path :
         {"/index.html", "/assets/index-f1x7ure.js", "/assets/index-f1x7ure.css", "/logo.svg"}) {
        auto body = assets.get_asset(path);
        ASSERT_TRUE(body) << path;
        // The leading slash has to go: joining a folder with an absolute path drops the folder, so
        // "/logo.svg" would be looked for at the root.
        EXPECT_EQ(*body, read_text(kFixture / std::string(path).substr(1))) << path;
    }
    // Look-ups match the whole path: "/" does not fall back to the index page, letter case counts,
    // and a folder such as "/assets" is no entry.
    for (const char* path :
         {"/", "", "index.html", "/nope.js", "/INDEX.HTML", "/index.html/", "/assets"}) {
        EXPECT_FALSE(assets.get_asset(path)) << path;
    }
    std::vector<std::string_view> paths;
    for (const auto& entry : assets.iter_assets()) {
        paths.push_back(entry.path);
        // Packing may make a small file larger, but by less than 16 bytes: a 100-byte file may
        // take up to 115.
        EXPECT_LT(entry.packed_size, entry.size + 16) << entry.path;
    }
    // ElementsAre checks the order too: entries come sorted by path, so the .css file precedes the
    // .js file.
    EXPECT_THAT(paths, ElementsAre("/assets/index-f1x7ure.css", "/assets/index-f1x7ure.js",
                                   "/index.html", "/logo.svg"));
}

// The page hashes embedded at build time are what the running shell computes for the same text,
// and what a browser computes for the fixture's inline script (openssl dgst -sha256 | base64).
TEST(AssetsTest, PolicyHashesCoverTheShellsScriptsAndThePagesInlineOnes) {
    const std::string inline_hash = "sha256-sCzmVmjnHuVhhIXt+jIc9+m3w8fUOy9Jo1rQc3efPnE=";
    platform::EmbeddedAssets assets(generated::fixture_assets(), {"sha256-shell"});
    // The shell's hashes come first, followed by those of the page itself.
    EXPECT_THAT(assets.csp_hashes("/index.html"), ElementsAre("sha256-shell", inline_hash));
    EXPECT_EQ(platform::csp_hash_of("window.fixtureInline = 1;"), inline_hash);
    EXPECT_THAT(platform::inline_script_hashes(read_text(kFixture / "index.html")),
                ElementsAre(inline_hash));
    // A path outside the table still gets the shell's hashes, so its policy is never left without
    // them.
    EXPECT_THAT(assets.csp_hashes("/unknown.html"), ElementsAre("sha256-shell"));
    EXPECT_EQ(platform::csp_hash_of(""), "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

TEST(AssetsTest, InlineScriptsAreTheBodiesOfScriptsWithoutSource) {
    struct Case {
        std::string html;
        std::vector<std::string> bodies;  // hashed as written, in page order
    };
    // A src attribute rules a script out in any letter case and with a space before the equals
    // sign, while data-src does not count as one. A script that is never closed gives nothing, but
    // an empty one counts as an empty body.
    const std::vector<Case> cases = {
        {"<p>no script</p>", {}},
        {"<script>a()</script>", {"a()"}},
        {"<script></script>", {""}},
        {"<SCRIPT type=\"module\">Upper.Case()</Script>", {"Upper.Case()"}},
        {"<script>1</script><p>x</p><script>\n2\n</script>", {"1", "\n2\n"}},
        {"<script src=\"/a.js\"></script><script>c</script>", {"c"}},
        {"<script type=\"module\" SRC=\"/a.js\"></script>", {}},
        {"<script src =\"/a.js\"></script>", {}},
        {"<script data-src=\"/a.js\">d</script>", {"d"}},
        {"<script>never closed", {}},
        {"<script", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        // Hashing here keeps the table readable; the hash function itself is held to a fixed value
        // in the test above.
        for (const auto& body : c.bodies)
            expected.push_back(platform::csp_hash_of(body));
        EXPECT_EQ(platform::inline_script_hashes(c.html), expected) << c.html;
    }
}

TEST(AssetsTest, ContentTypesFollowTheExtension) {
    // The extension is matched without regard to case and only within the last path segment: in
    // "/dir.v2/noext" the dot belongs to the folder, so the general binary type applies.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/index.html", "text/html"},
        {"/assets/a.js", "text/javascript"},
        {"/assets/a.MJS", "text/javascript"},
        {"/a.css", "text/css"},
        {"/logo.svg", "image/svg+xml"},
        {"/f.woff2", "font/woff2"},
        {"/data.json", "application/json"},
        {"/noext", "application/octet-stream"},
        {"/dir.v2/noext", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(platform::mime_type_for(path), type) << path;
}

// The executable carries the interface build as it is.
TEST(AssetsTest, EmbeddedInterfaceIsTheInterfaceBuild) {
    const fs::path dist = KESTROVA_UI_DIST;
    if (!fs::exists(dist / "index.html")) GTEST_SKIP() << "the interface is not built";
    // With no shell hashes passed in, csp_hashes returns only the page's own, which can be
    // compared directly below.
    platform::EmbeddedAssets assets(generated::ui_assets(), {});
    auto index = assets.get_asset("/index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(*index, read_text(dist / "index.html"));
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        // generic_string uses forward slashes on every platform, so assets/a.js under dist becomes
        // the table's "/assets/a.js".
        const std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
        auto body = assets.get_asset(path);
        ASSERT_TRUE(body) << path;
        EXPECT_EQ(*body, read_text(entry.path())) << path;
        if (path.ends_with(".html")) {
            EXPECT_EQ(assets.csp_hashes(path), platform::inline_script_hashes(*body)) << path;
        }
    }
    // The loop finds files missing from the table; equal counts also rule out entries that have no
    // file in dist.
    EXPECT_EQ(assets.iter_assets().size(), files);
}

}  // namespace
}  // namespace kestrova::test
