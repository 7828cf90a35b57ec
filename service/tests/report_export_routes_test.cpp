// The export routes through the real service: success replies, the routes' error codes and
// texts, the output path rules, and an earlier file left untouched by a failed export.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json.h"
#include "core/record.h"
#include "report_fixtures.h"
#include "support/report_readers.h"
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
        ::umask(022);  // a desktop login's: the service is started with it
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

    static Json body(const std::string& path) {
        return {
            {"statements", statements()}, {"verifications", Json::array()}, {"output_path", path}};
    }
    static size_t hidden_files(const std::string& dir) {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir))
            n += e.path().filename().string().starts_with(".") ? 1 : 0;
        return n;
    }

    static constexpr fs::perms kFileModes = fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::others_read;
    static constexpr fs::perms kFolderModes = fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec;
    static inline std::string out_;
};

// A small tmpfs of its own, unmounted at the end.
class SmallDisk {
  public:
    explicit SmallDisk(std::string path) : path_(std::move(path)) {
        fs::create_directories(path_);
        mounted_ = testing::run_command({"mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", path_})
                       .status == 0;
    }
    ~SmallDisk() {
        if (mounted_) testing::run_command({"umount", path_});
    }
    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }
    // Fills the disk with one file, then gives back about `free_bytes` (whole pages).
    void fill_leaving(size_t free_bytes) {
        const std::string filler = path_ + "/.filler";
        {
            std::ofstream f(filler, std::ios::binary);
            const std::string block(size_t{64} * 1024, '\0');
            while (f.write(block.data(), static_cast<std::streamsize>(block.size())))
                f.flush();
        }
        const auto size = fs::file_size(filler);
        fs::resize_file(filler, size - std::min<uintmax_t>(size, free_bytes / 4096 * 4096));
        fs::rename(filler, path_ + "/filler.bin");  // not a hidden file of ours
    }

  private:
    std::string path_;
    bool mounted_ = false;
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
    EXPECT_EQ(hidden_files(out_), 0u);  // no temporary left behind
}

// Every export route, each with a small case and its error code.
struct RouteCase {
    const char* route;
    const char* file;
    const char* code;
};
const RouteCase kEveryRoute[] = {
    {"/export/excel", "plain.xlsx", "EXPORT_ERROR"},
    {"/export/csv", "plain.csv", "EXPORT_ERROR"},
    {"/export/integrity-certificate", "certificate.pdf", "CERTIFICATE_ERROR"},
    {"/export/forensic-report", "forensic.xlsx", "FORENSIC_REPORT_ERROR"},
    {"/export/forensic-report-pdf", "forensic.pdf", "FORENSIC_PDF_ERROR"},
    {"/export/advisor-report", "advisor.xlsx", "ADVISOR_REPORT_ERROR"},
    {"/export/advisor-report-pdf", "advisor.pdf", "ADVISOR_PDF_ERROR"},
    {"/export/expenses-report", "expenses.xlsx", "EXPENSES_REPORT_ERROR"},
    {"/export/expenses-report-pdf", "expenses.pdf", "EXPENSES_PDF_ERROR"},
};

// A report is a document the user hands on: it gets the modes of the user's own files (the
// login's mask, 022 here), not the service's private ones, and so does a folder made for it.
TEST_F(ExportRoutes, ReportsAndTheirFoldersTakeTheUsersModes) {
    fs::create_directories(out_ + "/modes");
    for (const auto& c : kEveryRoute) {
        const std::string path = out_ + "/modes/" + c.file;
        const Reply r = service().post(c.route, body(path));
        ASSERT_EQ(r.status, 200) << c.route << " " << r.text;
        EXPECT_EQ(fs::status(path).permissions(), kFileModes) << c.route;
    }
    fs::remove_all(out_ + "/made");
    ASSERT_EQ(service().post("/export/csv", body(out_ + "/made/deep/a.csv")).status, 200);
    EXPECT_EQ(fs::status(out_ + "/made").permissions(), kFolderModes);
    EXPECT_EQ(fs::status(out_ + "/made/deep").permissions(), kFolderModes);
}

// A disk left a few kB short of what a report needs: every route answers its error and the
// good report already at the target stays byte for byte, with no part file beside it. (A PDF
// used to come back "success" cut at a 4 kB boundary.)
TEST_F(ExportRoutes, ANearlyFullDiskAnswersAnErrorAndKeepsTheEarlierReport) {
    for (const auto& c : kEveryRoute) {
        SmallDisk disk(out_ + "/disk");
        if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
        const std::string target = disk.path() + "/" + c.file;
        const Reply first = service().post(c.route, body(target));
        ASSERT_EQ(first.status, 200) << c.route << " " << first.text;
        const std::string good = slurp(target);
        disk.fill_leaving(good.size() / 2);

        const Reply r = service().post(c.route, body(target));
        EXPECT_EQ(r.status, 500) << c.route << " " << r.text;
        EXPECT_EQ(r.body["success"], false) << c.route;
        EXPECT_EQ(r.body["error_code"], c.code) << c.route;
        EXPECT_EQ(slurp(target) == good, true) << c.route << ": the earlier report was changed";
        EXPECT_EQ(hidden_files(disk.path()), 0u) << c.route;
    }
}

// Statements in euros, dollars and one that names no currency: a report totals one currency,
// so each route that sums them refuses in its own form and writes nothing; the plain exports
// and certificates, which give their figures per currency or per statement, still write.
// One named currency beside a statement that names none is one currency, as the interface
// reads it.
TEST_F(ExportRoutes, StatementsOfSeveralCurrenciesAreNeverTotalledAsOne) {
    auto in = [](const char* symbol) {
        Statement s = testing::statement(std::string(symbol ? symbol : "none") + ".pdf", "ING",
                                         "2024-01-01", "2024-01-31", "10.00", "7.50");
        if (symbol) s.currency_symbol = symbol;
        testing::add(s, testing::txn("t1", "2024-01-02", "-2.50", "7.50", "Bakker"));
        return to_json(s);
    };
    const Json mixed = Json::array({in("€"), in("$"), in(nullptr)});
    // A statement that names no currency is a group of its own, never the others' currency.
    const Json one = Json::array({in("€"), in(" € ")});
    const std::string refusal =
        "The statements are in more than one currency (EUR, USD, No currency named); a report "
        "totals one currency: ";
    fs::create_directories(out_ + "/currencies");
    for (const auto& c : kEveryRoute) {
        const std::string path = out_ + "/currencies/" + c.file;
        const Json body = {
            {"statements", mixed}, {"verifications", Json::array()}, {"output_path", path}};
        const Reply r = service().post(c.route, body);
        const bool sums = std::string(c.route).find("report") != std::string::npos;
        if (!sums) {
            EXPECT_EQ(r.status, 200) << c.route << " " << r.text;
            fs::remove(path);
        } else {
            EXPECT_EQ(r.status, 500) << c.route << " " << r.text;
            EXPECT_EQ(r.body, (Json{{"success", false},
                                    {"error", refusal + "export each currency on its own."},
                                    {"error_code", c.code}}))
                << c.route;
            EXPECT_FALSE(fs::exists(path)) << c.route;
        }
        Json single = body;
        single["statements"] = one;
        EXPECT_EQ(service().post(c.route, single).status, 200) << c.route;
    }

    const struct {
        const char* route;
        Json extra;
    } period_routes[] = {
        {"/reports/monthly", {{"year", 2024}, {"month", 1}}},
        {"/reports/yearly", {{"year", 2024}}},
        {"/reports/full", Json::object()},
        {"/reports/money-flow", Json::object()},
    };
    for (const auto& c : period_routes) {
        Json body = c.extra;
        body["statements"] = mixed;
        const Reply r = service().post(c.route, body);
        EXPECT_EQ(r.status, 400) << c.route << " " << r.text;
        EXPECT_EQ(r.body, (Json{{"detail", refusal + "ask for each currency on its own."}}))
            << c.route;
        body["statements"] = one;
        EXPECT_EQ(service().post(c.route, body).status, 200) << c.route;
    }
}

}  // namespace
}  // namespace kestrova
