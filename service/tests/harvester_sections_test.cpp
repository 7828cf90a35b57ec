// Where the accounts of a file of several begin: the first account's part ends at the second
// account's heading, an overview of the accounts gives the first nothing of the others', and a
// file whose parts cannot be told apart is not cut at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/ingestion/harvesters/account_sections.h"

using namespace kestrova;
using namespace kestrova::ingestion;

namespace {

constexpr double kRowPitch = 12;

// Rows "page|text", each page's rows from the top down, kRowPitch apart.
std::vector<PlacedLine> rows(const std::vector<std::string>& printed) {
    std::vector<PlacedLine> out;
    int page = -1;
    double y = 0;
    for (const std::string& p : printed) {
        const int on = std::stoi(p.substr(0, p.find('|')));
        if (on != page) {
            page = on;
            y = 40;
        }
        out.push_back(PlacedLine{on, pdf::Rect{40, y, 500, y + 9}, p.substr(p.find('|') + 1)});
        y += kRowPitch;
    }
    return out;
}

// The text of the rows the region keeps, one a line.
std::string kept(const std::vector<PlacedLine>& lines, const pdf::TextRegion& region) {
    std::string out;
    for (const PlacedLine& l : lines)
        if (region.keeps(l.page, l.box)) out += l.text + "\n";
    return out;
}

const std::vector<std::string> kFirstAccount = {
    "0|Harbor Federal Combined statement January 1, 2024 through January 31, 2024",
    "0|Everyday Checking Account number: 4410-0021-1234",
    "0|Beginning balance 2,500.00",
    "0|Deposits and additions 1,800.00",
    "0|Withdrawals and subtractions 1,285.40",
    "0|Ending balance 3,014.60",
    "0|Date Description Deposits Withdrawals Balance",
    "0|01/04/2024 Payroll deposit 1,800.00 4,300.00",
    "0|01/11/2024 Rent payment 1,200.00 3,100.00",
    "0|01/19/2024 Grocery store 85.40 3,014.60",
};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kSavings = {
    "1|Harbor Federal Combined statement Page 2",
    "1|Savings",
    "1|Account number: 4410-0099-5678",
    "1|Beginning balance 10,000.00",
    "1|Deposits and additions 504.12",
    "1|Ending balance 10,504.12",
    "1|01/08/2024 Transfer in 500.00 10,500.00",
};

}  // namespace

TEST(AccountSections, TheFirstAccountsPartEndsAtTheSecondsHeading) {
    struct Case {
        const char* name;
        std::vector<std::string> printed;
        const char* kept_tail;  // the last row the first account's part keeps
    };
    const Case cases[] = {
        {"second account on a page of its own", with(kFirstAccount, kSavings),
         "Harbor Federal Combined statement Page 2\n"},
        // The rows above the second summary name it until the first account's last row.
        {"second account below the first's rows",
         with(kFirstAccount, {"0|Savings Account number: 4410-0099-5678",
                              "0|Beginning balance 10,000.00", "0|Ending balance 10,504.12"}),
         "01/19/2024 Grocery store 85.40 3,014.60\n"},
        // Prose above the second summary that names no account stays with the first.
        {"a note between the parts",
         with(kFirstAccount, {"0|Thank you for banking with us.", "0|Statement period activity",
                              "0|Beginning balance 10,000.00", "0|Ending balance 10,504.12"}),
         "Statement period activity\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PlacedLine> lines = rows(c.printed);
        const auto first = first_account(lines);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->account.opening.to_string(), "2500.00");
        EXPECT_EQ(first->account.closing.to_string(), "3014.60");
        ASSERT_EQ(first->left_out.size(), 1u);
        EXPECT_EQ(first->left_out[0].opening.to_string(), "10000.00");
        const std::string part = kept(lines, first->region);
        EXPECT_TRUE(part.ends_with(c.kept_tail)) << part;
        EXPECT_EQ(part.find("10,"), std::string::npos) << part;
    }
}

// An overview over the accounts before the first account's heading: its column heads, every
// account's balances and their sum are no rows of the first account's part (its own summary
// gives its balances); the rest of the front page is.
TEST(AccountSections, AnOverviewOfTheAccountsGivesTheFirstNothingOfTheOthers) {
    const std::vector<PlacedLine> lines =
        rows(with({"0|Summary of accounts Beginning balance Ending balance",
                   "0|Everyday Checking 4410-0021-1234 2,500.00 3,014.60",
                   "0|Savings 4410-0099-5678 10,000.00 10,504.12", "0|Total 12,500.00 13,518.72",
                   "0|Statement date 01/31/2024"},
                  with(kFirstAccount, kSavings)));
    const auto first = first_account(lines);
    ASSERT_TRUE(first);
    const std::string part = kept(lines, first->region);
    EXPECT_TRUE(part.starts_with("Statement date 01/31/2024\nHarbor Federal Combined statement"))
        << part;
    EXPECT_NE(part.find("Everyday Checking Account number: 4410-0021-1234\nBeginning balance"),
              std::string::npos)
        << part;
}

// Files whose parts cannot be told apart are not cut: one account whose pages carry their
// balance forward, and a first account whose summary stands again after the second's.
TEST(AccountSections, NoCutWithoutTwoSeparateParts) {
    const std::vector<std::vector<std::string>> cases = {
        kFirstAccount,
        {"0|Balance brought forward 100.00", "0|01/02/2024 Fee 10.00 90.00",
         "0|Balance carried forward 90.00", "1|Balance brought forward 90.00",
         "1|01/09/2024 Fee 10.00 80.00", "1|Balance carried forward 80.00"},
        with(with(kFirstAccount, kSavings),
             {"2|Everyday Checking (continued)", "2|Beginning balance 2,500.00",
              "2|Ending balance 3,014.60"}),
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_FALSE(first_account(rows(cases[i]))) << i;
}

// Accounts that print no summary are told apart by their tables' headings: an account's kind
// and number just above the table's column heads, again "(continued)" on later pages. A number
// in prose (an overdraft link) heads no table; a first account headed again after the second
// began is no one run.
TEST(AccountSections, AccountsWithoutSummariesAreToldApartByTheirTablesHeadings) {
    const std::vector<std::string> current = {
        "0|Total balance in HKD 12,345.67",
        "0|Overdraft protection linked to Savings - 817-890692-001",
        "0|HKD Current Account 817-890692-838",
        "0|Date Transaction Details Deposit Withdrawal Balance",
        "0|02/07/2025 Faster payment 634.66 41,945.34",
        "1|HKD Current Account 817-890692-838 (Continued)",
        "1|Date Transaction Details Deposit Withdrawal Balance",
        "1|03/07/2025 Chats received 491.26 42,436.60",
    };
    const std::vector<std::string> savings = {
        "1|HKD Savings Account 817-890692-001",
        "1|Date Transaction Details Deposit Withdrawal Balance",
        "1|21/07/2025 Fps payment 832.71 124,167.29",
    };
    const std::vector<PlacedLine> lines = rows(with(current, savings));
    const auto first = first_account(lines);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->by_headings);
    EXPECT_EQ(first->account.account_ending, "2838");
    ASSERT_EQ(first->left_out.size(), 1u);
    EXPECT_EQ(first->left_out[0].account_ending, "2001");
    const std::string part = kept(lines, first->region);
    EXPECT_TRUE(part.starts_with("Overdraft protection")) << part;
    EXPECT_TRUE(part.ends_with("03/07/2025 Chats received 491.26 42,436.60\n")) << part;

    EXPECT_FALSE(first_account(rows(current)));
    // A period printed in a table's heading names no account.
    EXPECT_FALSE(first_account(
        rows({"0|Checking statement 2024-01-01 - 2024-01-31", "0|Date Description Amount Balance",
              "0|01/05/2024 Payroll 100.00 200.00", "1|Checking statement 2024-02-01 - 2024-02-29",
              "1|Date Description Amount Balance", "1|02/05/2024 Payroll 100.00 300.00"})));
    EXPECT_FALSE(first_account(
        rows(with(with(current, savings), {"2|HKD Current Account 817-890692-838 (Continued)",
                                           "2|Date Details Deposit Withdrawal Balance"}))));
}

TEST(AccountSections, TheNoticeNamesTheAccountsLeftOut) {
    const auto summary = [](const char* opening, const char* closing,
                            std::optional<std::string> ending) {
        return AccountSummary{Decimal::from_string(opening), Decimal::from_string(closing),
                              std::move(ending)};
    };
    struct Case {
        const char* name;
        std::optional<std::string> first_ending;
        std::vector<AccountSummary> left_out;
        const char* notice;
    };
    const Case cases[] = {
        {"its own number",
         "1234",
         {summary("10000.00", "10504.12", "5678")},
         "This file also holds account \u20265678; it was left out: import it on its own or map "
         "it."},
        // A masked number both accounts print names neither.
        {"the first account's number",
         "1234",
         {summary("55892.61", "52954.23", "1234")},
         "This file also holds an account whose balance runs from 55,892.61 to 52,954.23; it "
         "was left out: import it on its own or map it."},
        {"two accounts",
         std::nullopt,
         {summary("10000.00", "10504.12", "5678"), summary("-20.00", "0.00", std::nullopt)},
         "This file also holds account \u20265678 and an account whose balance runs from -20.00 "
         "to 0.00; they were left out: import them on their own or map them."},
    };
    for (const Case& c : cases) {
        FirstAccount first;
        first.account = summary("2500.00", "3014.60", c.first_ending);
        first.left_out = c.left_out;
        EXPECT_EQ(left_out_notice(first), c.notice) << c.name;
    }
}
