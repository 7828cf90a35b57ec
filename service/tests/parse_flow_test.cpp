// Statements through the running service: POST /parse and its refusals, the password flow as
// the interface drives it, the maintenance routes, and the service still serving afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/decimal.h"
#include "core/digest.h"
#include "core/json.h"
#include "core/regex.h"
#include "drawn_statement.h"
#include "pdf_fixtures.h"
#include "support/saved_case.h"
#include "support/service_client.h"

namespace {

using kestrova::Json;
using kestrova::testing::fixture;
using kestrova::testing::ScratchDir;

class ParseFlow : public kestrova::testing::SidecarSuite<ParseFlow> {
  protected:
    static void SetUpTestSuite() { start({.private_tmp = true}); }

    static Json parse(const std::filesystem::path& path, const Json& password = Json()) {
        Json body = {{"file_path", path.string()}, {"auth_token", "tok-123"}};
        if (!password.is_null()) body["pdf_password"] = password;
        return service().post("/parse", body).expect(200);
    }
    static int decrypted_copies() {
        int n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(sidecar().tmp_dir()))
            if (e.path().filename().string().starts_with("kestrova_dec_")) ++n;
        return n;
    }
};

// Money as the service writes it (text) or as a store may give it back (a number).
kestrova::Decimal money(const Json& v) {
    return kestrova::Decimal::from_string(v.is_string() ? v.get<std::string>() : v.dump());
}

TEST_F(ParseFlow, CodedRefusalsAndTheServiceGoesOn) {
    ScratchDir dir;
    const auto txt = dir.write("notes.txt", "not a statement");
    const auto empty = dir.write("empty.pdf", "");
    struct Case {
        std::filesystem::path path;
        const char* code;
    };
    const Case cases[] = {
        {dir.path() / "nowhere.pdf", "FILE_NOT_FOUND"},
        {txt, "INVALID_FILE_TYPE"},
        {fixture("image_only_nl"), "NO_TEXT_LAYER"},
        {fixture("corrupt"), "PARSE_ERROR"},
        {empty, "PARSE_ERROR"},
    };
    for (const Case& c : cases) {
        const Json r = parse(c.path);
        EXPECT_EQ(r["error_code"], c.code) << c.path;
        EXPECT_TRUE(r["statement"].is_null());
        expect_healthy();
    }
    EXPECT_EQ(parse(txt)["error"],
              "Unsupported file format: '.txt'. Kestrova requires original digital bank "
              "statements in PDF format.");
    const Json image = parse(fixture("image_only_nl"));
    EXPECT_EQ(image["authenticity"]["findings"][0]["code"], "NO_TEXT_LAYER");
    EXPECT_EQ(image["authenticity"]["risk_band"], "high_risk");
    // A body without its path is the framework's 422.
    service().post("/parse", Json{{"pdf_password", "x"}}).expect(422);
}

// Our own encrypted file, and one written as other producers write them: AES-256 with every
// object, the page tree too, inside encrypted object streams.
TEST_F(ParseFlow, PasswordFlowAsTheInterfaceDrivesIt) {
    const struct {
        std::filesystem::path path;
        const char* password;
    } files[] = {
        {fixture("enc_aes"), "s3cret"},
        {kestrova::testing::object_stream_fixture("two_lane_nl"), "pw"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.path.filename().string());
        const auto& path = f.path;
        EXPECT_EQ(parse(path)["error_code"], "PASSWORD_REQUIRED");
        EXPECT_EQ(parse(path, "")["error_code"], "PASSWORD_REQUIRED");
        const Json wrong = parse(path, "not-it-9");
        EXPECT_EQ(wrong["error_code"], "PASSWORD_INCORRECT");
        EXPECT_EQ(wrong["error"], "The password was incorrect. Please try again.");
        const Json ok = parse(path, f.password);
        ASSERT_TRUE(ok["statement"].is_object()) << ok.dump();
        const std::string hash = kestrova::sha256_file_hex(path);
        EXPECT_EQ(ok["statement"]["id"], hash);
        EXPECT_EQ(ok["statement"]["file_hash"], hash);
        EXPECT_EQ(ok["statement"]["file_name"], path.filename().string());
        EXPECT_EQ(ok["statement"]["transactions"].size(),
                  kestrova::testing::truth("two_lane_nl")["transactions"].size());
        EXPECT_TRUE(ok["authenticity"].is_null());
        EXPECT_EQ(ok["statement"]["authenticity"]["analyzer_version"], "1.5");
        EXPECT_EQ(ok["manual_mapping_required"], false);
        EXPECT_EQ(decrypted_copies(), 0);

        const std::string err = sidecar().stderr_text() + sidecar().stdout_text();
        EXPECT_NE(err.find("[sidecar] Parsing file: (Hash: " + hash + ")"), std::string::npos);
        EXPECT_EQ(err.find(path.stem().string()), std::string::npos) << "the file's name is logged";
        for (const char* secret : {"s3cret", "not-it-9", "tok-123"})
            EXPECT_EQ(err.find(secret), std::string::npos) << secret;
    }
}

// A layout no strategy reads goes to the mapper: its boxes are drawn on the page's own word
// boxes from /get-layout, and /parse-interactive reads the statement through them.
// Year-less day-month dates across a year end: read by /parse, and the same rows when the
// user maps the columns by hand.
TEST_F(ParseFlow, YearEndLayoutIsReadAndMappedByHand) {
    const auto pdf = fixture("cf_year_end");
    const auto truth = kestrova::testing::truth("cf_year_end");
    const Json read = parse(pdf);
    ASSERT_TRUE(read["statement"].is_object()) << read.dump().substr(0, 300);
    ASSERT_EQ(read["statement"]["transactions"].size(), truth["transactions"].size());
    for (size_t i = 0; i < truth["transactions"].size(); ++i)
        EXPECT_EQ(read["statement"]["transactions"][i]["date"], truth["transactions"][i]["date"])
            << i;

    const Json layout =
        service().post("/get-layout", Json{{"file_path", pdf.string()}}).expect(200);
    ASSERT_EQ(layout["pages"].size(), 1u) << layout.dump().substr(0, 300);
    const Json& words = layout["pages"][0]["words"];
    auto header = [&](const char* text) {
        for (const Json& w : words)
            if (w["text"] == text) return w;
        ADD_FAILURE() << "no header word " << text;
        return Json();
    };
    const Json date_h = header("Date"), debit_h = header("Debit"), credit_h = header("Credit");
    const double top = date_h["bottom"].get<double>();
    const kestrova::Regex date_word(R"(^\d{2}-\d{2}$)"), amount_word(R"(^\d+,\d{2}$)");
    struct Lane {
        double x0 = 1, x1 = 0, bottom = 0;
        void take(const Json& w) {
            x0 = std::min(x0, w["x0"].get<double>());
            x1 = std::max(x1, w["x1"].get<double>());
            bottom = std::max(bottom, w["bottom"].get<double>());
        }
    } dates, debits, credits;
    const double debit_mid = (debit_h["x0"].get<double>() + debit_h["x1"].get<double>()) / 2;
    const double credit_mid = (credit_h["x0"].get<double>() + credit_h["x1"].get<double>()) / 2;
    for (const Json& w : words) {
        if (w["top"].get<double>() < top) continue;
        const std::string t = w["text"];
        const double mid = (w["x0"].get<double>() + w["x1"].get<double>()) / 2;
        if (date_word.contains(t)) dates.take(w);
        if (amount_word.contains(t))
            (std::abs(mid - debit_mid) < std::abs(mid - credit_mid) ? debits : credits).take(w);
    }
    debits.take(debit_h);
    credits.take(credit_h);
    const double bottom = std::max({dates.bottom, debits.bottom, credits.bottom}) + 0.01;
    auto box = [&](double x0, double x1) {
        return Json{
            {"page", 1}, {"x0", x0 - 0.005}, {"y0", top}, {"x1", x1 + 0.005}, {"y1", bottom}};
    };
    const Json& h = truth["header"];
    const Json mapping = {{"file_path", pdf.string()},
                          {"date_column_bbox", box(dates.x0, dates.x1)},
                          {"description_column_bbox", box(dates.x1 + 0.01, debits.x0 - 0.02)},
                          {"debit_column_bbox", box(debits.x0, debits.x1)},
                          {"credit_column_bbox", box(credits.x0, credits.x1)},
                          {"opening_balance", h["opening_balance"]},
                          {"closing_balance", h["closing_balance"]},
                          {"auth_token", "tok-123"}};
    const Json mapped = service().post("/parse-interactive", mapping).expect(200);
    ASSERT_TRUE(mapped["statement"].is_object()) << mapped.dump();
    const Json& st = mapped["statement"];
    EXPECT_EQ(st["bank_id"], "user_mapped");
    EXPECT_EQ(st["parse_method"], "structured");
    EXPECT_EQ(st["id"], kestrova::sha256_file_hex(pdf));
    EXPECT_EQ(mapped["verification"]["requires_manual_confirmation"], true);
    EXPECT_EQ(mapped["verification"]["is_clean"], true) << mapped["verification"].dump();
    const Json& want = truth["transactions"];
    ASSERT_EQ(st["transactions"].size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(st["transactions"][i]["date"], want[i]["date"]) << i;
        EXPECT_EQ(st["transactions"][i]["description"], want[i]["description"]) << i;
        EXPECT_EQ(money(st["transactions"][i]["amount"]), money(want[i]["amount"])) << i;
    }
    EXPECT_EQ(money(st["closing_balance"]), money(h["closing_balance"]));
}

// As a new user would: parse a statement, save it to a case, read the case back.
TEST_F(ParseFlow, ParsedStatementSavedToACaseReadsBackTheSame) {
    const Json parsed = parse(fixture("running_balance_en"));
    ASSERT_TRUE(parsed["statement"].is_object()) << parsed.dump();
    const Json& st = parsed["statement"];

    auto c = service();
    const Json stored = kestrova::testing::save_to_new_case(c, {"case-1", "acct-1"}, parsed);
    ASSERT_TRUE(stored.is_object());
    const Json& want = st["transactions"];
    const Json& got = stored["transactions"];
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        for (const char* key : {"id", "date", "description"})
            EXPECT_EQ(got[i][key], want[i][key]) << i << " " << key;
        for (const char* key : {"amount", "balance"})
            EXPECT_EQ(money(got[i][key]), money(want[i][key])) << i << " " << key;
    }
}

TEST_F(ParseFlow, MaintenanceRoutes) {
    auto c = service();
    EXPECT_EQ(c.post("/update-profile-metadata", Json{{"file_hash", "f"}, {"auth_token", "t"}})
                  .expect(200),
              (Json{{"status", "ignored"}, {"message", "No patches provided"}}));
    EXPECT_EQ(c.post("/update-profile-metadata", Json{{"file_hash", "f"}, {"bic", " abna nl2a "}})
                  .expect(200),
              (Json{{"status", "success"}, {"message", "Profile update queued"}}));
    EXPECT_EQ(c.post("/record-confirmation", Json{{"file_hash", "f"}, {"metadata", Json::object()}})
                  .expect(200),
              (Json{{"status", "error"},
                    {"message", "No layout fingerprint associated with this file"}}));
    c.post("/record-confirmation", Json{{"file_hash", "f"}}).expect(422);
    expect_healthy();
}

// A service started with a budget of nothing: the steps that can give up are skipped and
// each route answers as if they had found nothing.
TEST(RequestBudget, ASpentBudgetSkipsTheStepsThatCanGiveUp) {
    kestrova::testing::SidecarOptions options;
    options.env["KESTROVA_REQUEST_BUDGET_MS"] = "0";
    kestrova::testing::SidecarProcess sidecar(options);
    kestrova::testing::ServiceClient service(sidecar);

    ScratchDir dir;
    const auto pdf = kestrova::testing::DrawnStatement()
                         .line("Harbour Bank plc statement of your current account")
                         .row({{50, "Opening balance"}, {250, "1,234.56"}})
                         .row({{50, "Closing balance"}, {250, "2,473.73"}})
                         .line("Your payments are listed in the summary that is sent on its own.")
                         .line("Questions about this statement? Call the number on your card.")
                         // A page without a text layer: OCR would read it, had it the time.
                         .pages(2)
                         .write(dir, "no_rows");
    const Json refused = service.post("/parse", Json{{"file_path", pdf.string()}}).expect(200);
    EXPECT_EQ(refused["error_code"], "RECOGNITION_FAILED") << refused.dump();
    EXPECT_NE(
        sidecar.stderr_text().find("OCR strategy not run: the request's time budget is spent."),
        std::string::npos);

    const Json line = {{"id", "t1"},
                       {"date", "2024-03-02"},
                       {"description", "QWERTY 1001"},
                       {"description_clean", "QWERTY 1001"},
                       {"amount", "-5.00"},
                       {"balance", "-5.00"},
                       {"balance_calculated", "-5.00"},
                       {"balance_discrepancy", "0.00"},
                       {"page_number", 1},
                       {"row_number", 1}};
    const Json statement = {{"id", "s1"},
                            {"file_name", "s.pdf"},
                            {"file_hash", "s1"},
                            {"period_start", "2024-03-01"},
                            {"period_end", "2024-03-31"},
                            {"opening_balance", "0.00"},
                            {"closing_balance", "-5.00"},
                            {"closing_balance_calculated", "-5.00"},
                            {"total_credits", "0.00"},
                            {"total_debits", "-5.00"},
                            {"transactions", Json::array({line})},
                            {"created_at", "2024-04-01T10:00:00"}};
    auto categorise = [&](bool consent) {
        return service.post("/categorise", Json{{"statement", statement}, {"ai_consent", consent}})
            .expect(200);
    };
    const Json without = categorise(false);
    const Json with = categorise(true);
    EXPECT_EQ(with["unknown_merchants"], without["unknown_merchants"]);
    EXPECT_EQ(with["transactions"], without["transactions"]);
    EXPECT_NE(sidecar.stderr_text().find("Layer 3 stopped: the request's time budget is spent."),
              std::string::npos);
}

}  // namespace
