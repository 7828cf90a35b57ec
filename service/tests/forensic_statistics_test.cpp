// Statistics for the reports: merchant keys, the first-digit test, recurring payments and the
// balance series.
#include <gtest/gtest.h>

#include <cmath>

#include "services/forensics/statistics.h"

namespace {

using namespace kestrova;
using namespace kestrova::forensics;

// The parsed date is dereferenced without a check, so `date` must be a literal that parses. The
// balance defaults to "0", and LabelsAndNoAccount relies on that default.
Transaction line(const char* date, const char* amount, const char* description = "",
                 const char* balance = "0") {
    Transaction t;
    t.date = *Date::parse(date);
    t.amount = Decimal::from_string(amount);
    t.description = description;
    t.balance = Decimal::from_string(balance);
    return t;
}

// Each row pins the key one description must yield; an empty key means no usable word was left. A
// number inside the text is dropped without ending the key, so "STREAMCO 00123 STOCKHOLM" keeps
// both words. The energy row ends after three words: "Extra" is lost although it stands before the
// next label.
TEST(MerchantKey, Descriptions) {
    const struct {
        const char* description;
        const char* key;
    } cases[] = {
        // The counterparty label, cut at the next label; one letter is no word.
        {"SEPA OVERBOEKING IBAN: NL00BANK0123456789 BIC: BANKNL2A NAAM: FALK R "
         "OMSCHRIJVING: HUUR",
         "FALK"},
        {"SEPA Incasso Naam: Energie Direct Plus Extra Machtiging: 123", "ENERGIE DIRECT PLUS"},
        {"Transfer Name: Jane Smith Reference: gift", "JANE SMITH"},
        // NAAM is tried before NAME.
        {"NAME: FIRST ONE NAAM: SECOND", "SECOND"},
        // A label with no words falls through to the rest of the rules.
        {"NAAM: 12345 OMSCHRIJVING: BETAALPAS KIOSK", "KIOSK"},
        {"BETAALPAS BAKERY CORNER 1234,PAS123", "BAKERY CORNER"},
        {"BETAALPAS (NL) CAFE CENTRAAL, PAS042 AMSTERDAM", "CAFE CENTRAAL"},
        {"(X) STREAMCO 00123 STOCKHOLM", "STREAMCO STOCKHOLM"},
        {"OVERBOEKING NL00BANK0123456789 HUUR MEI", "HUUR MEI"},
        {"BANKNL2AXXX ALBERT HEIJN 1234", "ALBERT HEIJN"},
        // Letters of any script, full upper-casing.
        {"Bäckerei Müller Straße", "BÄCKEREI MÜLLER STRASSE"},
        {"Сбербанк перевод", "СБЕРБАНК ПЕРЕВОД"},
        {"BEA PIN 12:34 NR 5", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(merchant_key(c.description), c.key) << c.description;
}

// The amounts all start with 9, a digit the law expects in about 4.6 percent of cases, so sample
// size alone holds the verdict back. At 99 lines it is "insufficient"; one more identical line
// makes it "nonconform".
TEST(Benford, VerdictNeedsOneHundredAmounts) {
    std::vector<Transaction> lines;
    for (int i = 0; i < 99; ++i)
        lines.push_back(line("2024-01-01", "-9.99"));
    EXPECT_EQ(benford_analysis(lines).verdict, "insufficient");
    lines.push_back(line("2024-01-01", "-9.99"));
    EXPECT_EQ(benford_analysis(lines).verdict, "nonconform");
}

TEST(Benford, AmountsShapedLikeTheLawAreClose) {
    std::vector<Transaction> lines;
    for (int d = 1; d <= 9; ++d) {
        // Rounding gives 301, 176, 125, 97, 79, 67, 58, 51 and 46 lines for the digits 1 to 9.
        // They add up to exactly 1000, which the check on n and the percentages below depend on.
        const int count = static_cast<int>(std::lround(1000 * std::log10(1.0 + 1.0 / d)));
        for (int i = 0; i < count; ++i) {
            // Varied magnitudes with the same first digit: 0.0d7, d.13, d4.5, ...
            static const char* shapes[] = {"0.0{}7", "{}.13", "{}4.5", "{}08", "-{}1.20"};
            std::string amount = shapes[i % 5];
            // For d = 3 the shapes become 0.037, 3.13, 34.5, 308 and -31.20. A sign, leading zeros
            // or the decimal point must therefore not be taken for the first digit.
            amount.replace(amount.find("{}"), 2, std::to_string(d));
            lines.push_back(line("2024-01-01", amount.c_str()));
        }
    }
    const BenfordResult r = benford_analysis(lines);
    EXPECT_EQ(r.n, 1000);
    EXPECT_EQ(r.verdict, "close");
    // Fatal on purpose, because the checks below index rows 0 to 8; row i belongs to digit i + 1.
    ASSERT_EQ(r.rows.size(), 9u);
    EXPECT_EQ(r.rows[0].digit, 1);
    EXPECT_EQ(r.rows[0].count, 301);
    EXPECT_DOUBLE_EQ(r.rows[0].expected_pct, 30.1);
    EXPECT_DOUBLE_EQ(r.rows[0].actual_pct, 30.1);
    EXPECT_DOUBLE_EQ(r.rows[8].expected_pct, 4.6);
    // Rounding a count moves it by at most half a line in 1000, so each share is off by at most
    // 0.0005 as a fraction, and the mean of those deviations stays under this bound.
    EXPECT_LT(r.mad, 0.001);
}

TEST(Benford, ZeroIsSkippedAndRoundAmountsCounted) {
    const std::vector<Transaction> lines = {
        line("2024-01-01", "0.00"),    line("2024-01-01", "49.99"), line("2024-01-01", "50.00"),
        line("2024-01-01", "-150.00"), line("2024-01-01", "75.00"), line("2024-01-01", "1E+3"),
        line("2024-01-01", "0.05"),
    };
    // Seven lines give n = 6, since 0.00 has no first digit. The amounts 49.99 and 50.00 sit on
    // either side of the limit for the round-amount base, and 1E+3 must count as 1000 despite its
    // exponent form.
    const BenfordResult r = benford_analysis(lines);
    EXPECT_EQ(r.n, 6);
    EXPECT_EQ(r.round_base, 4);  // 50.00, 150.00, 75.00, 1000
    // Three of the four amounts in the base are round: 50.00, 150.00 and 1000. 75.00 is in the
    // base but not round, hence 3 / 4.
    EXPECT_DOUBLE_EQ(r.round_rate, 0.75);
    EXPECT_EQ(r.rows[4].count, 2);  // 50.00, and 0.05 under 5 as well
    // With no lines the base is zero, and the rate must come out as 0.0 rather than as the result
    // of dividing by it.
    EXPECT_EQ(benford_analysis({}).round_rate, 0.0);
    EXPECT_EQ(benford_analysis({}).verdict, "insufficient");
}

// The amount in an expected string is the middle one, not the mean: three times -12.99 and once
// -40.00 average about -19.74, yet -12.99 is reported. In the last case the ACME debit and the
// zero MOVIES line leave the count, cadence and last date of the two streams untouched.
TEST(Recurring, Streams) {
    const struct {
        const char* name;
        std::vector<Transaction> lines;
        std::vector<std::string> expected;  // merchant|count|cadence|avg|last
    } cases[] = {
        {"monthly with an even number of gaps (median 29.5)",
         {line("2023-01-01", "-12.99", "STREAMCO"), line("2023-02-01", "-12.99", "STREAMCO"),
          line("2023-03-01", "-12.99", "STREAMCO")},
         {"Streamco|3|monthly|-12.99|2023-03-01"}},
        {"one amount off still steady",
         {line("2023-01-01", "-12.99", "STREAMCO"), line("2023-02-01", "-12.99", "STREAMCO"),
          line("2023-03-01", "-12.99", "STREAMCO"), line("2023-04-01", "-40.00", "STREAMCO")},
         {"Streamco|4|monthly|-12.99|2023-04-01"}},
        {"gaps of 10 and 11 days match no window",
         {line("2023-01-01", "-5", "GYM"), line("2023-01-11", "-5", "GYM"),
          line("2023-01-22", "-5", "GYM")},
         {}},
        {"daily is not recurring",
         {line("2023-01-01", "-5", "GYM"), line("2023-01-02", "-5", "GYM"),
          line("2023-01-03", "-5", "GYM")},
         {}},
        {"two lines are too few",
         {line("2023-01-01", "-5", "GYM"), line("2023-02-01", "-5", "GYM")},
         {}},
        {"unsteady amounts",
         {line("2023-01-01", "-10", "SHOP"), line("2023-02-01", "-50", "SHOP"),
          line("2023-03-01", "-90", "SHOP")},
         {}},
        {"lines out of date order, credits apart from debits, largest first",
         {line("2023-03-25", "2500.00", "NAAM: ACME LTD OMSCHRIJVING: SALARY"),
          line("2023-01-07", "-9.99", "MOVIES"), line("2023-01-25", "2500.00", "NAAM: ACME LTD"),
          line("2023-01-14", "-9.99", "MOVIES"), line("2023-02-24", "2400.00", "NAAM: ACME LTD"),
          line("2023-01-21", "-9.99", "MOVIES"), line("2023-01-10", "-2500", "NAAM: ACME LTD"),
          line("2023-01-28", "0", "MOVIES")},
         {"Acme Ltd|3|monthly|2500.00|2023-03-25", "Movies|3|weekly|-9.99|2023-01-21"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        // Results are flattened in the order they are returned, so the comparison also checks that
        // larger streams come first.
        for (const auto& p : detect_recurring(c.lines))
            got.push_back(p.merchant + "|" + std::to_string(p.count) + "|" + p.cadence + "|" +
                          p.avg_amount.to_string() + "|" + p.last_date.to_string());
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// The gaps are 90 and 91 days, which must read as quarterly. The raw description is set too, so
// the merchant name shows which of the two fields was used.
TEST(Recurring, CleanDescriptionIsPreferred) {
    std::vector<Transaction> lines;
    for (const char* d : {"2023-01-01", "2023-04-01", "2023-07-01"}) {
        lines.push_back(line(d, "-120", "ref 1 2 3"));
        lines.back().description_clean = "Water Board";
    }
    const auto found = detect_recurring(lines);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].merchant, "Water Board");
    EXPECT_EQ(found[0].cadence, "quarterly");
    // The exact text pins the key order and the amount as a string with the scale it was written
    // in: "-120", not "-120.00".
    EXPECT_EQ(found[0].to_json().dump(),
              R"({"merchant":"Water Board","count":3,"cadence":"quarterly","avg_amount":"-120",)"
              R"("last_date":"2023-07-01"})");
}

// An empty `masked` leaves the masked number unset, so the label has to come from another field.
// The fixed id supplies the last resort, its final four characters "cdef".
Statement statement(const char* masked, std::vector<Transaction> lines) {
    Statement s;
    s.id = "stmt-abcdef";
    if (*masked) s.account_number_masked = masked;
    s.transactions = std::move(lines);
    return s;
}

TEST(BalanceSeries, AccountsLowAndZeroDays) {
    const std::vector<Statement> statements = {
        statement("NL** **** 1234",
                  {line("2024-01-02", "1", "", "100.00"), line("2024-01-02", "1", "", "80.00"),
                   line("2024-01-05", "1", "", "-5.00")}),
        statement("", {line("2024-01-01", "1", "", "7")}),  // one date: not shown
        statement("DE** 9876",
                  {line("2024-01-05", "1", "", "0.00"), line("2024-01-06", "1", "", "-5.00"),
                   line("2024-01-07", "1", "", "-9.00")}),
        // A different account whose number also ends in 1234 joins the first series.
        statement("BE** 1234", {line("2024-01-03", "1", "", "50.00")}),
    };
    // The merged ····1234 series holds 80.00, 50.00 and -5.00 on 2, 3 and 5 January; ····9876
    // holds 0.00, -5.00 and -9.00 on the 5th to the 7th.
    const BalanceSeries r = balance_series(statements);
    EXPECT_EQ(r.accounts, (std::vector<std::string>{"····1234", "····9876"}));
    ASSERT_EQ(r.series.size(), 2u);
    ASSERT_EQ(r.series[0].second.size(), 3u);
    EXPECT_EQ(r.series[0].second[0].balance.to_string(), "80.00");  // the day's last balance
    // The statement with 3 January comes last in the input, so this point proves that a joined
    // series is sorted by date.
    EXPECT_EQ(r.series[0].second[1].date.to_string(), "2024-01-03");
    ASSERT_TRUE(r.low);
    EXPECT_EQ(r.low->account, "····9876");
    EXPECT_EQ(r.low->value.to_string(), "-9.00");
    EXPECT_EQ(r.zero_days, 3);  // 5, 6 and 7 January; the 5th counts once
    EXPECT_EQ(r.to_json()["series"]["····1234"][0].dump(), R"(["2024-01-02","80.00"])");

    // Both series have three dates; with a cap of one, ····1234 is the one that stays.
    EXPECT_EQ(balance_series(statements, 1).accounts, std::vector<std::string>{"····1234"});
}

// Fields are filled from weakest to strongest: the id is used first, the holder replaces it, and
// the full number replaces the holder. "Jo" is shorter than four characters and is used whole.
TEST(BalanceSeries, LabelsAndNoAccount) {
    Statement s = statement("", {line("2024-01-01", "1")});
    EXPECT_EQ(balance_account_label(s), "····cdef");
    s.account_holder = "Jo";
    EXPECT_EQ(balance_account_label(s), "····Jo");
    s.account_number = "NL91ABNA0417164300";
    EXPECT_EQ(balance_account_label(s), "····4300");
    // The only line has a balance of 0, yet zero_days stays 0: an account with a single date gives
    // no series, and days are counted from series only.
    const BalanceSeries r = balance_series({s});
    EXPECT_TRUE(r.accounts.empty());
    EXPECT_FALSE(r.low);
    EXPECT_EQ(r.to_json().dump(), R"({"series":{},"accounts":[],"low":null,"zero_days":0})");
}

}  // namespace
