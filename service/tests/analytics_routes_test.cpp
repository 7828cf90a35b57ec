// The /missing and /reports routes against the real service: a generated case through the
// wire, the refusals with their texts, and where the trace log goes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "case_builder.h"
#include "core/json.h"
#include "core/record.h"
#include "support/service_client.h"

using namespace kestrova;
using namespace kestrova::testcase;
using kestrova::testing::Reply;
namespace fs = std::filesystem;

namespace {

// Shared setup for the route tests. They post JSON through service() and check the reply's status
// and body, while sidecar() tells them where the running service keeps its home. Detection results
// are fed back into later requests, to validate a family entry or to draw the money flow, so those
// tests depend on the shape that /missing/detect returns.
class AnalyticsRoutes : public kestrova::testing::SidecarSuite<AnalyticsRoutes> {
  protected:
    // The path starts from the sidecar's home() and not from this process's environment, because
    // it is the service that writes the log.
    static fs::path log_path() {
        return fs::path(sidecar().home()) / ".kestrova" / "sidecar_debug.log";
    }
};

// The same case is posted three times: as it is, with falk_case(false), and with somebody else's
// identity. Comparing the replies shows what the IBAN and the identity each contribute.
TEST_F(AnalyticsRoutes, DetectFindsTheUndisclosedAccountTheFamilyAndTheGaps) {
    const Reply r = service().post("/missing/detect", {{"statements", to_json(falk_case())}});
    // A fatal assertion, since the lines below index into arrays that an error body would not
    // have. The body is printed so that a refusal shows its reason.
    ASSERT_EQ(r.status, 200) << r.body.dump();
    const Json& a = r.body["missing_accounts"][0];
    EXPECT_EQ(a["severity"], "HIGH");
    EXPECT_NEAR(a["detection_confidence"].get<double>(), 0.9, 1e-9);
    // Money crosses the wire as decimal text and is compared exactly, trailing zero included. The
    // confidences are doubles and need a tolerance.
    EXPECT_EQ(a["total_received"], "750.50");
    EXPECT_EQ(a["net_flow"], "-650.50");
    EXPECT_EQ(a["flag"], "MISSING_STATEMENT");
    const Json& f = r.body["family_transfers"][0];
    EXPECT_EQ(f["relationship_guess"], "possible sibling or spouse");
    EXPECT_NEAR(f["detection_confidence"].get<double>(), 0.85, 1e-9);
    EXPECT_EQ(f["severity"], "MEDIUM");
    EXPECT_EQ(f["user_validated"], false);
    // Comparing the whole list in reply order also catches a repeated month or one in the wrong
    // place.
    std::vector<int> months;
    for (const Json& m : r.body["missing_months"])
        months.push_back(m["month"].get<int>());
    EXPECT_EQ(months, (std::vector<int>{1, 2, 7}));
    EXPECT_EQ(r.body["missing_accounts"].size(), 1u);  // the own ABN AMRO account is not one
    // The amounts agree with 100.00 flowing the other way: 100.00 - 750.50 gives the net of
    // -650.50, and 750.50 + 100.00 gives 850.50. The total therefore adds both directions without
    // letting them cancel out.
    EXPECT_EQ(r.body["total_missing_flow"], "850.50");

    // In this variant the account is found without an IBAN, so the field is null. Confidence drops
    // from 0.9 to 0.765, and that takes the severity from HIGH to MEDIUM.
    const Reply by_name =
        service().post("/missing/detect", {{"statements", to_json(falk_case(false))}});
    ASSERT_EQ(by_name.status, 200);
    EXPECT_NEAR(by_name.body["missing_accounts"][0]["detection_confidence"].get<double>(), 0.765,
                1e-9);
    EXPECT_EQ(by_name.body["missing_accounts"][0]["severity"], "MEDIUM");
    EXPECT_TRUE(by_name.body["missing_accounts"][0]["iban"].is_null());

    // A given identity is used as sent.
    const Json stranger{{"full_name", "Anna Jansen"}, {"surname", "Jansen"}};
    const Reply other = service().post(
        "/missing/detect", {{"statements", to_json(falk_case())}, {"identity", stranger}});
    ASSERT_EQ(other.status, 200);
    EXPECT_TRUE(other.body["missing_accounts"].empty());
    // With nothing to add up, the total is "0" and not "0.00", so a client must not rely on two
    // decimals here.
    EXPECT_EQ(other.body["total_missing_flow"], "0");
}

// The client sends the complete detection result back and gets the changed result in return. The
// entry is picked by counterparty name, so an unknown name has nothing to change and gives 404.
TEST_F(AnalyticsRoutes, ValidateFamilyChangesOneEntryOrAnswers404) {
    const Reply detected =
        service().post("/missing/detect", {{"statements", to_json(falk_case())}});
    ASSERT_EQ(detected.status, 200);
    const Reply ok = service().post(
        "/missing/validate-family",
        {{"result", detected.body}, {"counterparty_name", "Mira Falk"}, {"validated", true}});
    ASSERT_EQ(ok.status, 200) << ok.body.dump();
    EXPECT_EQ(ok.body["family_transfers"][0]["user_validated"], true);
    EXPECT_EQ(ok.body["family_transfers"][0]["user_dismissed"], false);
    // The part of the result that was not addressed must come back exactly as it was sent.
    EXPECT_EQ(ok.body["missing_accounts"], detected.body["missing_accounts"]);

    const Reply none = service().post(
        "/missing/validate-family",
        {{"result", detected.body}, {"counterparty_name", "Nobody"}, {"validated", true}});
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.body, (Json{{"detail", "Family transfer entry not found in result"}}));
}

// Each row pairs a request with the exact status and text it must produce. The error body is
// compared as a whole, so an additional field would fail too.
TEST_F(AnalyticsRoutes, Refusals) {
    const Json none = Json::array();
    // One valid statement with a single transaction in January 2024. It gets a request past the
    // check for an empty list, so that the later checks can be reached.
    const Json one = to_json(std::vector<Statement>{
        statement("s", kIng, "2024-01-01", "2024-01-31", {txn("t", "2024-01-05", "-1.00")})});
    struct Case {
        const char* path;
        Json body;
        int status;
        const char* detail;
    };
    // The first monthly row is wrong twice, with no statements and month 13, and pins the order:
    // the statement check answers first. Months 0 and 13 are the nearest values outside the range.
    // The last row asks for January 2030, where the one transaction of 2024 cannot fall, and that
    // case answers 500 instead of 400.
    const Case cases[] = {
        {"/missing/detect", {{"statements", none}}, 400, "No statements provided"},
        {"/reports/monthly",
         {{"statements", none}, {"year", 2024}, {"month", 13}},
         400,
         "No statements provided"},
        {"/reports/monthly",
         {{"statements", one}, {"year", 2024}, {"month", 0}},
         400,
         "month must be 1\u201312"},
        {"/reports/monthly",
         {{"statements", one}, {"year", 2024}, {"month", 13}},
         400,
         "month must be 1\u201312"},
        {"/reports/yearly", {{"statements", none}, {"year", 2024}}, 400, "No statements provided"},
        {"/reports/full", {{"statements", none}}, 400, "No statements provided"},
        {"/reports/money-flow", {{"statements", none}}, 400, "No statements provided"},
        {"/reports/money-flow",
         {{"statements", one}, {"start_date", "2030-01-01"}, {"end_date", "2030-01-31"}},
         500,
         "No transactions found in the requested period"},
    };
    for (const Case& c : cases) {
        // Several rows share a path, so the start of the body is added to tell them apart when one
        // fails.
        SCOPED_TRACE(std::string(c.path) + " " + c.body.dump().substr(0, 60));
        const Reply r = service().post(c.path, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, (Json{{"detail", c.detail}}));
    }
    // A required field that is absent altogether gives 422, unlike the 400 for a field that is
    // present with an unusable value.
    EXPECT_EQ(service().post("/missing/detect", Json::object()).status, 422);
    EXPECT_EQ(service().post("/reports/monthly", {{"statements", one}, {"year", 2024}}).status,
              422);
}

TEST_F(AnalyticsRoutes, PeriodReportsOverTheWire) {
    // Twelve monthly statements, each with its own balances.
    std::vector<Statement> year;
    // The balances depend on the month, m x 100 to open and 50.25 more to close, so a report that
    // picked the wrong statement would show it. Day 28 exists in all twelve months, so one pattern
    // serves for the end date.
    for (int m = 1; m <= 12; ++m) {
        const std::string ym = std::string("2024-") + (m < 10 ? "0" : "") + std::to_string(m);
        Statement s = statement("s" + ym, kIng, ym + "-01", ym + "-28",
                                {spend("a" + ym, ym + "-02", "-0.10", "Food"),
                                 spend("b" + ym, ym + "-03", "-0.20", "Food"),
                                 spend("c" + ym, ym + "-04", "-5.00", std::nullopt)});
        s.opening_balance = Decimal(int64_t{m} * 100);
        s.closing_balance = Decimal(int64_t{m} * 100) + Decimal::from_string("50.25");
        year.push_back(s);
    }
    const Reply march = service().post(
        "/reports/monthly", {{"statements", to_json(year)}, {"year", 2024}, {"month", 3}});
    ASSERT_EQ(march.status, 200) << march.body.dump();
    EXPECT_EQ(march.body["period_label"], "Maart 2024");
    // March is month 3: 3 x 100 = 300, and 300 + 50.25 = 350.25. The opening balance was built
    // from a whole number and prints without decimals.
    EXPECT_EQ(march.body["opening_balance"], "300");
    EXPECT_EQ(march.body["closing_balance"], "350.25");

    // No period is sent, so the label "2024" has to come from the statements themselves.
    const Reply full = service().post("/reports/full", {{"statements", to_json(year)}});
    ASSERT_EQ(full.status, 200);
    EXPECT_EQ(full.body["period_label"], "2024");
    EXPECT_EQ(full.body["total_debit"], "63.60");  // 12 x 5.30, exact
    // Food is 12 x (0.10 + 0.20) = 3.60 and the rest is 12 x 5.00 = 60.00. Spending with no
    // category is gathered under "Uncategorised", so the categories still add up to the total
    // debit.
    EXPECT_EQ(full.body["category_totals"],
              (Json{{"Food", "3.60"}, {"Uncategorised", "60.00"}}));  // uncategorised last
    EXPECT_EQ(full.body["monthly_breakdown"][0]["category_totals"],
              (Json{{"Uncategorised", "5.00"}, {"Food", "0.30"}}));
    // A JSON number would fail here even if its value were right, because the amounts must stay
    // decimal text.
    for (const char* key :
         {"total_debit", "total_credit", "net_flow", "opening_balance", "closing_balance"})
        EXPECT_TRUE(full.body[key].is_string()) << key;

    // An empty list is a valid question on this route and yields empty containers, whereas the
    // other report routes refuse it with 400.
    const Reply empty = service().post("/reports/available", {{"statements", Json::array()}});
    EXPECT_EQ(empty.body, (Json{{"years", Json::array()}, {"months_by_year", Json::object()}}));
    // The statement runs from January to March but has no transaction in February, and February is
    // missing from the answer: periods come from transactions, not from the statement's range.
    // March is given first and January must still be listed first.
    const Reply periods = service().post(
        "/reports/available",
        {{"statements", to_json(std::vector<Statement>{statement(
                            "s", kIng, "2023-01-01", "2023-03-31",
                            {txn("1", "2023-03-10", "-1"), txn("2", "2023-01-05", "-1")})})}});
    // Comparing the serialised text pins the order of the keys as well as their values.
    EXPECT_EQ(dump_compact(periods.body),
              "{\"years\":[2023],\"months_by_year\":{\"2023\":[{\"month\":1,\"label\":\"Januari "
              "2023\"},{\"month\":3,\"label\":\"Maart 2023\"}]}}");
}

// Each account has 10.00 and 20.00 inside March and 20.00 in April. The requested period leaves
// out the April rows, which gives 2 x 30.00 = 60.00 over four transactions.
TEST_F(AnalyticsRoutes, MoneyFlowOfTwoAccountsWithAnUndisclosedOne) {
    // The category is long, and the names passed beside it differ in their last letter alone. Node
    // ids built from shortened names would collide and fail the uniqueness check below.
    const std::string long_category = "Household and living expenses of the family";
    std::vector<Statement> st;
    for (const Account& a : {kIng, kAbn})
        st.push_back(statement("s-" + a.bank, a, "2024-03-01", "2024-03-31",
                               {spend(a.bank + "1", "2024-03-04", "-10.00", long_category,
                                      std::string("Supermarkets and grocery stores A")),
                                spend(a.bank + "2", "2024-03-05", "-20.00", long_category,
                                      std::string("Supermarkets and grocery stores B")),
                                spend(a.bank + "3", "2024-04-05", "-20.00", "Outside")}));
    Json missing = service().post("/missing/detect", {{"statements", to_json(falk_case())}}).body;
    // This is a copy, so lowering its severity leaves the detected account as it was. The result
    // then holds two missing accounts, of which the LOW one must not become a node.
    Json low = missing["missing_accounts"][0];
    low["severity"] = "LOW";
    low["iban"] = "NL00LOWW0000000000";
    missing["missing_accounts"].push_back(low);

    const Reply r = service().post("/reports/money-flow", {{"statements", to_json(st)},
                                                           {"missing_result", missing},
                                                           {"start_date", "2024-03-01"},
                                                           {"end_date", "2024-03-31"}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["period_label"], "Maart 2024");
    EXPECT_EQ(r.body["nodes"][0]["id"], "central");
    std::set<std::string> ids;
    int accounts = 0, missing_nodes = 0;
    for (const Json& n : r.body["nodes"]) {
        // insert() reports false in second when the id is already in the set, which is how a
        // duplicate is noticed.
        EXPECT_TRUE(ids.insert(n["id"].get<std::string>()).second) << n["id"];
        accounts += n["node_type"] == "account";
        missing_nodes += n["node_type"] == "missing";
    }
    EXPECT_EQ(accounts, 2);
    EXPECT_EQ(missing_nodes, 1);
    EXPECT_EQ(r.body["total_debit"], "60.00");
    // The total is still the detection's own 850.50 although a second account was appended to the
    // list.
    EXPECT_EQ(r.body["missing_total_flow"], "850.50");
    EXPECT_EQ(r.body["transaction_count"], 4);
}

TEST_F(AnalyticsRoutes, TraceLogIsPrivateAndNeverFollowsALink) {
    // Removing the file first makes the service create it anew, so the mode checked below is the
    // one the service gives it and the text comes from the requests of this test.
    fs::remove(log_path());
    ASSERT_EQ(service().post("/reports/full", {{"statements", to_json(falk_case())}}).status, 200);
    ASSERT_EQ(service().post("/reports/available", {{"statements", to_json(falk_case())}}).status,
              200);
    struct stat st {};
    // lstat() describes the entry itself, where stat() would follow a link and report on its
    // target. With stat() the regular-file check could pass for a link.
    ASSERT_EQ(::lstat(log_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask keeps the permission bits alone; 0600 is read and write for the owner and nothing
    // for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(log_path());
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The match begins at the closing bracket, so whatever the service writes in front of it does
    // not matter.
    EXPECT_NE(log.find("] /reports/full: statements=3, total_txns=28\n  First stmt txns: 6\n"
                       "  First txn date type: date\n  First txn date values: 2024-03-02\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("] /reports/available: statements=3, total_txns=28\n"), std::string::npos);

    // A link planted where the log goes is left alone, and the route still answers.
    const fs::path target = fs::path(sidecar().home()) / "elsewhere.txt";
    // The target is created empty and has to exist, because file_size() fails on a missing file. A
    // size of zero afterwards shows that nothing was written through the link.
    std::ofstream(target).close();
    // The log from the first half must go first, since a link cannot be created over an existing
    // entry.
    fs::remove(log_path());
    fs::create_symlink(target, log_path());
    EXPECT_EQ(service().post("/reports/full", {{"statements", to_json(falk_case())}}).status, 200);
    EXPECT_EQ(service().post("/missing/detect", {{"statements", to_json(falk_case())}}).status,
              200);
    EXPECT_EQ(fs::file_size(target), 0u);
    // This removes the link and not its target, so later requests find a free path again.
    fs::remove(log_path());
}

}  // namespace
