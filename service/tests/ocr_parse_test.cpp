// Scanned statements: the reader's segments of a two-column scan, and the cascade falling
// through to OCR under /parse for scans upright or turned, with the rows of their truth files.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>

#include "core/json.h"
#include "pdf_fixtures.h"
#include "services/ingestion/ocr/ocr_parser.h"
#include "services/pdf/pdf_document.h"
#include "services/pdf/pdf_types.h"
#include "support/service_client.h"

namespace {

using kestrova::Json;
using kestrova::testing::ScratchDir;
using kestrova::testing::ServiceClient;
using kestrova::testing::SidecarOptions;
using kestrova::testing::SidecarProcess;
namespace ocr = kestrova::ingestion::ocr;

constexpr const char* kScans[] = {"ocr_hybrid", "ocr_scanned_ing", "ocr_hybrid_rotate90",
                                  "ocr_hybrid_sideways"};
// A scan that lost a page, so that its balances do not add up over the rows it shows.
constexpr const char* kPageNotScanned = "ocr_page_not_scanned";

// The scans are drawn only when named, once for this program.
const ScratchDir& scan_dir() {
    static const ScratchDir dir = [] {
        ScratchDir d;
        std::string cmd = "'" + kestrova::testing::fixtures_detail::generator().string() +
                          "' --out '" + d.path().string() + "'";
        for (const char* name : kScans)
            cmd += std::string(" ") + name;
        cmd += std::string(" ") + kPageNotScanned;
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot draw the scans");
        return d;
    }();
    return dir;
}

std::string scan(const std::string& name) {
    return (scan_dir().path() / (name + ".pdf")).string();
}

Json scan_truth(const std::string& name) {
    return Json::parse(kestrova::testing::read_file(scan_dir().path() / (name + ".truth.json")));
}

// (date, amount) of each transaction.
std::vector<std::pair<std::string, std::string>> pairs(const Json& txns) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Json& t : txns)
        out.emplace_back(t.at("date").get<std::string>(), t.at("amount").get<std::string>());
    return out;
}

// Reading a scan takes minutes on a machine busy with other builds.
constexpr std::chrono::seconds kScanReadTimeout{300};

Json parse(const SidecarProcess& s, const std::string& path) {
    return ServiceClient(s, kScanReadTimeout).post("/parse", Json{{"file_path", path}}).expect(200);
}

TEST(OcrReader, TwoColumnScanGivesItsSegmentsInStatementOrder) {
    const ocr::ScannedStatementResult r = ocr::parse_scanned_pdf(scan("ocr_hybrid"));
    ASSERT_FALSE(r.parse_warnings.empty());
    EXPECT_EQ(r.parse_warnings[0].rfind("Bank auto-detected: abn_amro_nl (confidence ", 0), 0u)
        << r.parse_warnings[0];
    EXPECT_EQ(r.bank_id, "abn_amro_nl");
    EXPECT_EQ(r.bank_name, "ABN AMRO");
    EXPECT_EQ(r.account_number, "12.34.56.789");
    EXPECT_TRUE(r.rotation_corrections.empty());
    ASSERT_EQ(r.segments.size(), 2u);
    const auto& first = r.segments[0];
    EXPECT_EQ(first.ordering_key, 7);
    EXPECT_EQ(r.segments[1].ordering_key, 8);
    EXPECT_EQ(first.page_no, 0);
    EXPECT_EQ(first.previous_balance.to_string(), "1000.00");
    EXPECT_EQ(first.new_balance.to_string(), "2500.00");
    EXPECT_EQ(r.segments[1].total_debit.to_string(), "165.80");
    ASSERT_EQ(first.transactions.size(), 2u);
    // The statement of 15 January: December's row belongs to the year before.
    EXPECT_EQ(first.transactions[0].date.to_string(), "2024-12-20");
    EXPECT_EQ(first.transactions[1].date.to_string(), "2025-01-05");
    EXPECT_EQ(first.transactions[0].page_number, 1);
    EXPECT_EQ(first.period_start.to_string(), "2024-12-20");
    EXPECT_DOUBLE_EQ(r.overall_confidence, 1.0);
}

TEST(OcrReader, PagesPastTheBoundAreLeftUnreadAndLogged) {
    ocr::OcrLimits limits;
    limits.max_pages = 0;
    ::testing::internal::CaptureStderr();
    const ocr::ScannedStatementResult r =
        ocr::parse_scanned_pdf(scan("ocr_hybrid"), std::string("abn_amro_nl"), limits);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.segments.empty());
    ASSERT_FALSE(r.parse_warnings.empty());
    EXPECT_EQ(r.parse_warnings.back(), "OCR stopped after 0 of 1 pages (page limit)");
    EXPECT_NE(log.find("OCR: stopped after 0 of 1 pages (page limit)"), std::string::npos) << log;
}

std::vector<std::string> texts(const std::vector<ocr::OcrWord>& words) {
    std::vector<std::string> out;
    for (const auto& w : words)
        out.push_back(w.text);
    return out;
}

// One page cannot hold the reader past its bound: recognition itself stops at the deadline.
TEST(OcrReader, RecognitionStopsAtItsDeadline) {
    using namespace std::chrono_literals;
    const auto doc = kestrova::pdf::Document::open(scan("ocr_scanned_ing"));
    kestrova::pdf::RenderOptions o;
    o.dpi = 300;
    const kestrova::pdf::Pixmap page = doc.page(0).render(o);

    const std::vector<ocr::OcrWord> unbounded = ocr::recognise_words(page, "eng", std::nullopt);
    ASSERT_GT(unbounded.size(), 20u);
    EXPECT_EQ(texts(ocr::recognise_words(page, "eng", 30min)), texts(unbounded))
        << "a bound that is not reached changes nothing";
    // Spent before reading starts; and far less than the page's layout and words take, so the
    // engine stops between words.
    EXPECT_THROW(ocr::recognise_words(page, "eng", 0ms), ocr::OcrTimeUp);
    EXPECT_THROW(ocr::recognise_words(page, "eng", 150ms), ocr::OcrTimeUp);
    // The engine is left ready for the next page.
    EXPECT_EQ(texts(ocr::recognise_words(page, "eng", std::nullopt)), texts(unbounded));
}

// Reading a scan takes longer than a request's budget on a busy machine: these services get
// the scan's read time-out as their budget.
SidecarOptions scan_reading() {
    SidecarOptions options;
    options.env["KESTROVA_REQUEST_BUDGET_MS"] =
        std::to_string(std::chrono::milliseconds(kScanReadTimeout).count());
    return options;
}

class OcrParse : public kestrova::testing::SidecarSuite<OcrParse> {
  protected:
    static void SetUpTestSuite() { start(scan_reading()); }
};

TEST_F(OcrParse, ScansUprightOrTurnedAreReadIntoTheirTruth) {
    std::map<std::string, Json> replies;
    for (const char* name : kScans) {
        SCOPED_TRACE(name);
        const Json reply = parse(sidecar(), scan(name));
        ASSERT_TRUE(reply["statement"].is_object()) << reply.dump();
        const Json& st = reply["statement"];
        const Json want = scan_truth(name);
        EXPECT_EQ(st["parse_method"], "ocr");
        EXPECT_EQ(st["source_format"], "pdf_scanned");
        EXPECT_EQ(pairs(st["transactions"]), pairs(want["transactions"]));
        for (const Json& t : st["transactions"])
            EXPECT_GE(t["page_number"].get<int>(), 1);
        EXPECT_EQ(st["opening_balance"], want["header"]["opening_balance"]);
        EXPECT_EQ(st["closing_balance"], want["header"]["closing_balance"]);
        replies[name] = reply;
    }
    EXPECT_EQ(replies["ocr_scanned_ing"]["statement"]["bank_name"], "ING");
    EXPECT_EQ(replies["ocr_hybrid"]["statement"]["bank_name"], "ABN AMRO");

    // The reader's progress lines carry no statement content.
    std::istringstream err(sidecar().stderr_text());
    int debug_lines = 0;
    for (std::string line; std::getline(err, line);) {
        if (line.rfind("[DEBUG OCR] ", 0) != 0) continue;
        ++debug_lines;
        for (const char* secret :
             {"Rent", "Salary", "Groceries", "500,00", "2.000,00", "Huur", "650", "1850"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    EXPECT_GT(debug_lines, 0);

    expect_healthy();
}

// The signs the scan prints are evidence: no solver turns a printed debit into a credit so
// that the balances of a statement with a lost page add up, and the statement is not clean.
TEST_F(OcrParse, PrintedSignsOfAScanAreKeptWhenItsBalancesDoNotAddUp) {
    const Json reply = parse(sidecar(), scan(kPageNotScanned));
    ASSERT_TRUE(reply["statement"].is_object()) << reply.dump();
    const Json& st = reply["statement"];
    EXPECT_EQ(st["parse_method"], "ocr");
    EXPECT_EQ(pairs(st["transactions"]), pairs(scan_truth(kPageNotScanned)["transactions"]));
    EXPECT_EQ(st["closing_balance"], "1050.00");
    EXPECT_EQ(reply["verification"]["is_clean"], false) << reply["verification"].dump();
}

// Without language data the strategy is inert, visibly: the statement is unrecognised rather
// than a failure, and the log says why.
TEST(OcrUnavailable, ScanIsUnrecognisedAndTheLogSaysWhy) {
    ScratchDir empty;
    SidecarOptions options = scan_reading();
    options.env["TESSDATA_PREFIX"] = empty.path().string();
    SidecarProcess sidecar(options);
    const Json reply = parse(sidecar, scan("ocr_hybrid"));
    EXPECT_EQ(reply["error_code"], "RECOGNITION_FAILED") << reply.dump();
    EXPECT_NE(sidecar.stderr_text().find("OCR unavailable"), std::string::npos);
}

}  // namespace
