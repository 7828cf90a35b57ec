// POST /upload and POST /get-layout against the real service.
#include "routers/parse_routes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include "core/json.h"
#include "drawn_statement.h"
#include "pdf_fixtures.h"
#include "support/service_client.h"

namespace {

using kestrova::Json;
using kestrova::testing::fixture;
using kestrova::testing::read_file;
using kestrova::testing::Reply;
using kestrova::testing::ScratchDir;

// Both texts are compared in full with the reply's error field. An absent, null or empty password
// must give the first, and a non-empty password that does not open the file the second.
const char* const kNeedsPassword = "This PDF is password-protected. Enter the password to open it.";
const char* const kWrongPassword = "The password was incorrect. Please try again.";

// One service for the whole suite, its temporary files kept in a folder of its own.
class ParseRoutes : public kestrova::testing::SidecarSuite<ParseRoutes> {
  protected:
    static void SetUpTestSuite() { start({.private_tmp = true}); }

    // The status is 200 even when the file cannot be laid out: the reason then stands in the
    // reply's error field, so callers must look there. A request refused with another status
    // cannot go through here.
    static Json layout(const Json& body) { return service().post("/get-layout", body).expect(200); }
};

// The buffer gets three bytes for every four characters, so 8 characters need 6 bytes.
// EVP_DecodeBlock counts the bytes that stand for '=' padding as output, so up to two zero bytes
// may trail the data. That is harmless for a caller that looks at the start only.
std::string unbase64(const std::string& b64) {
    std::string out(b64.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(b64.data()),
                                  static_cast<int>(b64.size()));
    // A negative count means the text is not valid base64. It becomes an empty string, which then
    // fails the caller's comparison.
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

TEST_F(ParseRoutes, UploadKeepsOnlyTheBaseName) {
    auto client = service();
    const std::string pdf = read_file(fixture("two_lane_nl"));
    // The sent name climbs two folders and goes down two others. Only the part after the last
    // slash may survive, or the client could choose where the service writes.
    Reply res = client.upload(
        "/upload",
        httplib::MultipartFormDataItems{{"file", pdf, "../../a/b/evil.pdf", "application/pdf"}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res.status, 200) << res.text;
    const std::string path = res.body["file_path"].get<std::string>();
    EXPECT_TRUE(path.ends_with("/evil.pdf")) << path;
    EXPECT_NE(path.find("/kestrova_temp_uploads/"), std::string::npos) << path;
    // rfind from position 0 can match only at the very start, so this is a prefix test: 0 when the
    // path begins with the folder, npos otherwise.
    EXPECT_EQ(path.rfind(sidecar().tmp_dir(), 0), 0u) << path;  // inside the service's own folder
    EXPECT_EQ(read_file(path), pdf);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask 077 picks the group and other bits. Mode 0600 leaves 0 and passes, while 0644 would
    // leave 044 and fail.
    EXPECT_EQ(st.st_mode & 077, 0u);
    // The folder is checked for its exact mode, since its owner also needs the execute bit to
    // reach the file inside.
    ASSERT_EQ(::stat(std::filesystem::path(path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(sidecar().stderr_text().find("[sidecar] Browser upload saved (" +
                                           std::to_string(pdf.size()) + " bytes)"),
              std::string::npos);

    // The same name again gets a path of its own under the same name, and the first upload
    // stays as it was; the stored copy can be laid out.
    res = client.upload("/upload", httplib::MultipartFormDataItems{
                                       {"file", read_file(fixture("geom_a4")), "evil.pdf", ""}});
    ASSERT_TRUE(res);
    const std::string second = res.body["file_path"].get<std::string>();
    EXPECT_NE(second, path);
    EXPECT_TRUE(second.ends_with("/evil.pdf")) << second;
    EXPECT_EQ(read_file(path), pdf);
    EXPECT_EQ(read_file(second), read_file(fixture("geom_a4")));
    // This first word belongs to the second upload's content, which shows that the layout is read
    // from the new path and not from the earlier file of the same name.
    EXPECT_EQ(layout({{"file_path", second}})["pages"][0]["words"][0]["text"], "Beginsaldo");
}

TEST_F(ParseRoutes, UploadRefusals) {
    auto client = service();
    Reply res =
        client.upload("/upload", httplib::MultipartFormDataItems{{"other", "x", "x.pdf", ""}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res.status, 422);
    // The location names the missing part, so a form that carries a file under another field name
    // is told which field was expected.
    EXPECT_EQ(res.body["detail"][0]["loc"], Json::array({"body", "file"}));
    // A name that is no file name cannot be stored.
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "a/", "dir/", std::string("a\0b.pdf", 7)}) {
        // The names ending in a slash leave nothing once the folders are cut off. The last name is
        // built with an explicit length of 7, because without it the string would end at the zero
        // byte and arrive as a plain "a".
        res = client.upload("/upload", httplib::MultipartFormDataItems{{"file", "x", name, ""}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res.status, 400) << name;
        // The whole body is compared, so the refused name must not be echoed in it.
        EXPECT_EQ(res.text, R"({"detail":"The file name cannot be used"})");
    }
    expect_healthy();
}

TEST_F(ParseRoutes, UploadNamesBecomeTheFileWritten) {
    auto client = service();
    struct Case {
        std::string sent, kept;
    };
    // Length is counted in bytes, and both long names end at 200. The first goes from 251 + 4 to
    // 196 + 4. The second goes from 90 + 2 + 150 + 4 = 246 to 90 + 2 + 104 + 4, where the accented
    // letter counts as two bytes and stays whole. Each byte that is not UTF-8 becomes one
    // underscore, and a backslash separates folders just as a slash does.
    const std::vector<Case> cases = {
        // Bytes that are not UTF-8 would come back as U+FFFD, naming a file that does not exist.
        {"caf\xE9 \xFF.pdf", "caf_ _.pdf"},
        {"..\\..\\windows.pdf", "windows.pdf"},
        // Too long for one name beside the folder's path: cut, keeping the extension.
        {std::string(251, 'n') + ".pdf", std::string(196, 'n') + ".pdf"},
        {std::string(90, 'e') + "\xC3\xA9" + std::string(150, 'e') + ".pdf",
         std::string(90, 'e') + "\xC3\xA9" + std::string(104, 'e') + ".pdf"},
    };
    for (const auto& c : cases) {
        Reply res = client.upload("/upload",
                                  httplib::MultipartFormDataItems{{"file", "%PDF-x", c.sent, ""}});
        ASSERT_TRUE(res);
        ASSERT_EQ(res.status, 200) << res.text;
        const std::string path = res.body["file_path"].get<std::string>();
        EXPECT_EQ(std::filesystem::path(path).filename().string(), c.kept);
        EXPECT_EQ(read_file(path), "%PDF-x") << "the answered path is the file written";
    }
}

TEST_F(ParseRoutes, LayoutOfAGeneratedPage) {
    const Json reply = layout({{"file_path", fixture("geom_a4").string()}});
    ASSERT_EQ(reply["pages"].size(), 1u);
    const Json& page = reply["pages"][0];
    EXPECT_EQ(page["page_number"], 1);
    EXPECT_EQ(page["width"], 595.0);
    EXPECT_EQ(page["height"], 842.0);
    EXPECT_EQ(page["version"], "BASELINE_V16.3_HARMONIZED");
    EXPECT_EQ(page["words"][0]["text"], "Beginsaldo");
    // The comparison is exact, so the reply has to carry the number rounded to these five
    // decimals; further digits would fail here.
    EXPECT_EQ(page["words"][0]["x0"], 0.08151);
    EXPECT_EQ(page["words"][0]["block_no"], 0);
    EXPECT_EQ(page["words"][1]["text"], "ABCD");
    // No header figures on this page: the finder names itself and finds nothing.
    EXPECT_EQ(
        reply["detected_metadata"],
        Json::parse(
            R"({"bank_name":"Math Brain","account_number":null,"account_holder":null,)"
            R"("opening_balance":null,"closing_balance":null,"total_debits":null,"total_credits":null})"));
    EXPECT_TRUE(reply["error"].is_null());
    const std::string jpeg = unbase64(page["image_data"].get<std::string>());
    // A JPEG starts with these three bytes. substr on an empty string gives an empty string, so a
    // failed decode shows up as a mismatch and not as an exception.
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
}

TEST_F(ParseRoutes, LayoutCarriesTheHeaderFigures) {
    const Json reply = layout({{"file_path", fixture("two_lane_nl").string()}});
    ASSERT_EQ(reply["pages"].size(), 2u);
    const Json& m = reply["detected_metadata"];
    EXPECT_EQ(m["bank_name"], "Math Brain");
    // Amounts travel as strings with two decimals, not as JSON numbers. The four figures agree
    // with each other: 1000.00 - 200.00 + 500.00 = 1300.00.
    EXPECT_EQ(m["opening_balance"], "1000.00");
    EXPECT_EQ(m["closing_balance"], "1300.00");
    EXPECT_EQ(m["total_debits"], "200.00");
    EXPECT_EQ(m["total_credits"], "500.00");
    EXPECT_TRUE(m["account_number"].is_null());
    // The log says only that the balances were found; the amounts themselves are not in the
    // expected line.
    EXPECT_NE(sidecar().stderr_text().find("[sidecar] GET-LAYOUT: AI Metadata Discovery complete. "
                                           "Bank=Math Brain, Balances=[found -> found]"),
              std::string::npos);
}

// Our own encrypted file, and one whose page tree sits in AES-256 object streams.
TEST_F(ParseRoutes, LayoutOfAnEncryptedStatement) {
    const struct {
        std::string path;
        const char* password;
    } files[] = {
        {fixture("enc_aes").string(), "s3cret"},
        {kestrova::testing::object_stream_fixture("two_lane_nl").string(), "pw"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        const std::string& path = f.path;
        // The first three bodies are different ways of giving no password, and they must not be
        // reported as a wrong one.
        const struct {
            Json body;
            const char* error;
        } refusals[] = {
            {{{"file_path", path}}, kNeedsPassword},
            {{{"file_path", path}, {"pdf_password", nullptr}}, kNeedsPassword},
            {{{"file_path", path}, {"pdf_password", ""}}, kNeedsPassword},
            {{{"file_path", path}, {"pdf_password", "wrong-guess"}}, kWrongPassword},
        };
        for (const auto& r : refusals) {
            const Json reply = layout(r.body);
            EXPECT_EQ(reply["pages"], Json::array()) << r.body.dump();
            EXPECT_EQ(reply["error"], r.error) << r.body.dump();
            EXPECT_TRUE(reply["detected_metadata"].is_null());
        }
        // The right password comes after four refusals of the same file, so earlier failures must
        // not affect a later request.
        const Json reply = layout({{"file_path", path}, {"pdf_password", f.password}});
        ASSERT_EQ(reply["pages"].size(), 2u);
        EXPECT_TRUE(reply["error"].is_null());
        EXPECT_EQ(reply["pages"][0]["words"][0]["text"], "Rabobank");
        EXPECT_EQ(reply["detected_metadata"]["closing_balance"], "1300.00");
    }
    // The owner-password-only variant needs none.
    EXPECT_EQ(layout({{"file_path", fixture("enc_owner").string()}})["pages"].size(), 2u);
    // The log is read after the requests that carried these passwords, so a service that logged
    // its request bodies would fail here.
    const std::string err = sidecar().stderr_text();
    EXPECT_EQ(err.find("s3cret"), std::string::npos);
    EXPECT_EQ(err.find("wrong-guess"), std::string::npos);
}

// A reply pictures at most kMaxLayoutPages pages: the first ones by default, others by range,
// and a range it cannot answer gets a clear error.
TEST_F(ParseRoutes, LayoutPagesAreCappedAndAskedForByRange) {
    ScratchDir dir;
    kestrova::testing::DrawnStatement drawn;
    // Twenty-five pages are five more than one reply may show, so both a full first range and a
    // shorter last one can be asked for.
    for (int page = 1; page <= 25; ++page)
        drawn.line("Statement page " + std::to_string(page), page);
    const std::string path = drawn.write(dir, "long").string();
    auto numbers = [](const Json& reply) {
        std::vector<int> out;
        for (const Json& p : reply["pages"])
            out.push_back(p["page_number"].get<int>());
        return out;
    };
    auto pages = [](int first, int last) {
        std::vector<int> out;
        for (int i = first; i <= last; ++i)
            out.push_back(i);
        return out;
    };
    // A missing first_page means 1, and a missing last_page means as far as the cap or the
    // document allows: 21 alone gives 21 to 25. A last_page past the end is cut to the last page,
    // so 24 to 40 gives two pages.
    const struct {
        Json range;
        std::vector<int> pages;
    } shown[] = {
        {Json::object(), pages(1, 20)},
        {{{"first_page", 21}}, pages(21, 25)},
        {{{"first_page", 3}, {"last_page", 4}}, pages(3, 4)},
        {{{"first_page", 24}, {"last_page", 40}}, pages(24, 25)},
        {{{"last_page", 2}}, pages(1, 2)},
    };
    for (const auto& c : shown) {
        Json body = c.range;
        body["file_path"] = path;
        const Json reply = layout(body);
        EXPECT_TRUE(reply["error"].is_null()) << body.dump() << reply["error"];
        EXPECT_EQ(numbers(reply), c.pages) << body.dump();
        // This is the length of the whole document, whatever range was asked for, so a client can
        // tell that more pages exist.
        EXPECT_EQ(reply["page_count"], 25);
        // Indexing a const JSON array does not check its bounds, so an empty list has to stop the
        // test before the next lines.
        ASSERT_FALSE(reply["pages"].empty());
        EXPECT_TRUE(reply["pages"][0]["image_data"].is_string());
        EXPECT_EQ(reply["pages"][0]["words"][0]["text"], "Statement");
    }
    // The range 1 to 21 is one page over the cap. With first_page 0 alone the end is worked out as
    // 0 + 20 - 1 = 19, which is why the message names a range that the request did not spell out.
    const struct {
        Json range;
        const char* error;
    } refused[] = {
        {{{"first_page", 1}, {"last_page", 21}},
         "At most 20 pages are shown at a time: ask for a range of 20 pages or fewer "
         "(first_page and last_page)."},
        {{{"first_page", 26}}, "The PDF has 25 pages: there is no page 26."},
        {{{"first_page", 0}}, "The page range 0 to 19 is not valid: pages are counted from 1."},
        {{{"first_page", 5}, {"last_page", 4}},
         "The page range 5 to 4 is not valid: pages are counted from 1."},
    };
    for (const auto& c : refused) {
        Json body = c.range;
        body["file_path"] = path;
        const Json reply = layout(body);
        EXPECT_EQ(reply["error"], c.error) << body.dump();
        EXPECT_EQ(reply["pages"], Json::array());
        EXPECT_TRUE(reply["detected_metadata"].is_null());
    }
    expect_healthy();
}

TEST_F(ParseRoutes, BadInputGetsAClearErrorAndServingGoesOn) {
    ScratchDir files;
    // Each file gets one stage further than the kind before it: absent, present but empty, filled
    // with text that is no PDF, and finally a PDF that cannot be opened.
    const struct {
        std::string path;
        const char* error_start;
    } cases[] = {
        {(files.path() / "missing.pdf").string(), "File not found"},
        {files.write("empty.pdf", "").string(), "The file is empty"},
        {files.write("notes.pdf", "Datum;Bedrag\n").string(), "Not a PDF file"},
        {fixture("corrupt").string(), "Cannot open the PDF"},
        {fixture("truncated").string(), "Cannot open the PDF"},
    };
    for (const auto& c : cases) {
        const Json reply = layout({{"file_path", c.path}});
        EXPECT_EQ(reply["pages"], Json::array()) << c.path;
        EXPECT_TRUE(reply["detected_metadata"].is_null());
        ASSERT_TRUE(reply["error"].is_string()) << c.path;
        // Only the start of the message is fixed here; what follows it may vary with the file.
        EXPECT_EQ(reply["error"].get<std::string>().rfind(c.error_start, 0), 0u) << reply["error"];
    }
    // For a missing file the whole message is compared, so nothing, such as the path, may follow
    // it. This relies on the missing file being the first case.
    EXPECT_EQ(layout({{"file_path", cases[0].path}})["error"], "File not found");
    EXPECT_NE(sidecar().stderr_text().find("[sidecar] GET-LAYOUT ERROR: Not a PDF file"),
              std::string::npos);

    // The layout helper insists on status 200, so this request without a file_path is posted
    // directly to see its 422.
    Reply res = service().post_text("/get-layout", R"({"pdf_password": "x"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res.status, 422);
    EXPECT_EQ(res.body["detail"][0]["loc"], Json::array({"body", "file_path"}));
    expect_healthy();
}

}  // namespace
