// The export routes through the real service: success replies, the routes' error codes and
// texts, the output path rules, and an earlier file left untouched by a failed export.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/json.h"
#include "core/record.h"
#include "report_fixtures.h"
#include "support/service_client.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::Reply;

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

class ExportRoutes : public testing::SidecarSuite<ExportRoutes> {
  protected:
    static void SetUpTestSuite() {
        out_ = testing::make_temp_dir("kestrova-export-routes-");
        start();
    }
    static void TearDownTestSuite() {
        stop();
        std::error_code ec;
        fs::remove_all(out_, ec);
    }

    static Json statements() {
        Statement s =
            testing::statement("A&B <x>.pdf", "ING", "2024-01-01", "2024-01-31", "10.00", "7.50");
        testing::add(s, testing::txn("t1", "2024-01-02", "-2.50", "7.50", "Bakker"));
        return Json::array({to_json(s)});
    }

    static inline std::string out_;
};

TEST_F(ExportRoutes, EachRouteWritesItsFileAndAnswersThePath) {
    const std::string dir = out_;
    struct Case {
        const char* route;
        Json body;
    } cases[] = {
        {"/export/excel",
         {{"statements", statements()},
          {"verifications", Json::array({nullptr})},
          {"output_path", dir + "/a.xlsx"}}},
        {"/export/csv", {{"statements", statements()}, {"output_path", dir + "/a.csv"}}},
        {"/export/integrity-certificate",
         {{"statements", statements()},
          {"verifications", Json::array({nullptr})},
          {"output_path", dir + "/a.pdf"},
          {"language", "NL-be"}}},
    };
    for (const auto& c : cases) {
        const Reply r = service().post(c.route, c.body);
        EXPECT_EQ(r.status, 200) << c.route << " " << r.body;
        EXPECT_EQ(r.body, (Json{{"success", true}, {"path", c.body["output_path"]}})) << c.route;
        EXPECT_TRUE(fs::is_regular_file(c.body["output_path"].get<std::string>())) << c.route;
    }
}

TEST_F(ExportRoutes, RefusedPathsAnswerTheRouteCodeAndWriteNothing) {
    const std::string dir = out_;
    const std::string data = sidecar().home() + "/.kestrova";
    struct Case {
        const char* route;
        std::string path;
        const char* code;
        const char* error;
    } cases[] = {
        {"/export/csv", "relative.csv", "EXPORT_ERROR",
         "Output path must be absolute: relative.csv"},
        {"/export/csv", dir + "/run.sh", "EXPORT_ERROR", "Output path must end in .csv"},
        {"/export/excel", dir + "/book.csv", "EXPORT_ERROR", "Output path must end in .xlsx"},
        {"/export/excel", data + "/book.xlsx", "EXPORT_ERROR",
         "inside the application's data folder"},
        {"/export/integrity-certificate", dir + "/absent/c.pdf", "CERTIFICATE_ERROR",
         "Folder does not exist"},
        {"/export/integrity-certificate", dir + "/c.txt", "CERTIFICATE_ERROR", "must end in .pdf"},
    };
    for (const auto& c : cases) {
        const Json body = {{"statements", statements()},
                           {"verifications", Json::array()},
                           {"output_path", c.path}};
        Reply r = service().post(c.route, body);
        EXPECT_EQ(r.status, 500) << c.route << " " << c.path;
        EXPECT_EQ(r.body["success"], false);
        EXPECT_EQ(r.body["error_code"], c.code) << c.path;
        EXPECT_NE(r.body["error"].get<std::string>().find(c.error), std::string::npos) << r.body;
        EXPECT_FALSE(fs::exists(c.path)) << c.path;
    }
    EXPECT_FALSE(fs::exists(dir + "/absent"));  // the certificate creates no folder

    const Reply empty =
        service().post("/export/integrity-certificate",
                       {{"statements", Json::array()}, {"output_path", dir + "/e.pdf"}});
    EXPECT_EQ(empty.status, 500);
    EXPECT_EQ(empty.body, (Json{{"success", false},
                                {"error", "No statements supplied for integrity certificate."},
                                {"error_code", "CERTIFICATE_ERROR"}}));

    const Reply plain = service().post_text(
        "/export/csv", Json{{"statements", statements()}, {"output_path", dir + "/p.csv"}}.dump(),
        "text/plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain.status, 415);
    EXPECT_FALSE(fs::exists(dir + "/p.csv"));
}

TEST_F(ExportRoutes, AFailedExportLeavesTheEarlierFileByteIdentical) {
    const std::string target = out_ + "/keep.xlsx";
    const Reply first = service().post(
        "/export/excel",
        {{"statements", statements()}, {"verifications", Json::array()}, {"output_path", target}});
    ASSERT_EQ(first.status, 200) << first.body;
    const std::string before = slurp(target);

    // A description beyond the workbook's cell limit fails the build after the checks.
    Json bad = statements();
    bad[0]["transactions"][0]["description"] = std::string(40000, 'x');
    Reply r = service().post(
        "/export/excel",
        {{"statements", bad}, {"verifications", Json::array()}, {"output_path", target}});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body["error_code"], "EXPORT_ERROR");
    EXPECT_EQ(slurp(target), before);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(out_))
        files += e.path().filename().string().starts_with(".keep.xlsx") ? 1 : 0;
    EXPECT_EQ(files, 0u);  // no temporary left behind
}

}  // namespace
}  // namespace kestrova
