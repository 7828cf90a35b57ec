// Missing-statement detection: names, counterparty classification, undisclosed accounts,
// family transfers and missing months.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "case_builder.h"
#include "core/debug_log.h"
#include "core/paths.h"
#include "services/forensics/missing_statements.h"

using namespace kestrova;
using namespace kestrova::forensics;
using namespace kestrova::testcase;

namespace {

// The namespace-scope initialiser runs before main, so the environment is registered before
// googletest starts any test. Googletest takes ownership of the object, so it must not be deleted
// here.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

// Builds an identity by hand instead of through build_case_identity, leaving the lists of uploaded
// accounts untouched. The surname comes from extract_surname, so the classification tests below
// also depend on that function and get a folded, lower-case surname.
CaseIdentity holder(const std::string& name, std::vector<std::string> variants = {}) {
    CaseIdentity id;
    id.full_name = name;
    id.surname = extract_surname(name);
    id.name_variants = std::move(variants);
    return id;
}

TEST(NameParts, NormaliseSurnameAndInitial) {
    struct Case {
        const char* name;
        const char* normalised;
        const char* surname;
    };
    // Folding lowers case, strips accents, turns punctuation into spaces and squeezes runs of
    // spaces. A letter with no plain Latin base drops out: the Ø of "Ødegård" vanishes while its å
    // becomes a, giving "degard". The surname is what remains after the given name or leading
    // initials, particles included, but "A B" keeps both letters and a single word is its own
    // surname.
    const Case cases[] = {
        {"René FALK-Holt", "rene falk holt", "falk holt"},
        {"Ruben Falk", "ruben falk", "falk"},
        {"Mira van den Holt", "mira van den holt", "van den holt"},
        {"R. FALK", "r falk", "falk"},
        {"Falk", "falk", "falk"},
        {"  J.-P.   Ødegård ", "j p degard", "degard"},
        {"A B", "a b", "a b"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalise_name(c.name), c.normalised);
        EXPECT_EQ(extract_surname(c.name), c.surname);
    }
    // Leading spaces are skipped and the letter comes back in lower case. A name without a letter
    // gives no value, which callers must handle.
    EXPECT_EQ(extract_initial("  Ruben Falk"), 'r');
    EXPECT_EQ(extract_initial("!!"), std::nullopt);
    // Similarity counts shared letter pairs over distinct pairs, with the space included. "van
    // falk" has seven pairs (va, an, n-space, space-f, fa, al, lk) and "falk" has three, all
    // shared, hence 3/7.
    EXPECT_DOUBLE_EQ(surname_similarity("van falk", "falk"), 3.0 / 7.0);
    EXPECT_DOUBLE_EQ(surname_similarity("falk", "falk"), 1.0);
}

TEST(ClassifyCounterparty, PatternsConfidencesAndRelationships) {
    struct Case {
        const char* holder;
        const char* counterparty;
        CounterpartyPattern pattern;
        double confidence;
        // Null means the relationship is not checked for that row, not that an empty one is
        // expected.
        const char* relationship;  // family transfers only
    };
    using P = CounterpartyPattern;
    // A shared surname with the same initial marks the holder's own account. With another initial
    // it is family, at 0.55 + 0.3 x similarity, so an equal surname gives 0.85. "Mira van Falk"
    // reaches only 3/7 on the surname and is rejected, whereas the 0.75 of "Falke" further down is
    // accepted, so the cut lies between those two.
    const Case cases[] = {
        {"Ruben Falk", "R Falk", P::OwnAccount, 0.9, nullptr},
        {"Ruben Falk", "RUBEN FALK", P::OwnAccount, 0.9, nullptr},
        // Different initial, but the name is part of the holder's whole name.
        {"Ruben Falk", "Falk", P::OwnAccount, 0.95, nullptr},
        {"Ruben Falk", "Mira Falk", P::FamilyTransfer, 0.85, "possible sibling or spouse"},
        {"Ruben Falk", "M J Falk", P::FamilyTransfer, 0.85, "possible relative"},
        {"Ruben Falk", "Mira van Falk", P::Unrelated, 0, nullptr},
        {"Ruben Falk", "Albert Heijn", P::Unrelated, 0, nullptr},
        {"Ruben Falk", "", P::Unrelated, 0, nullptr},
        // Names with no Latin letters fold to nothing and match nobody.
        {"李明", "王芳", P::Unrelated, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.holder) + " / " + c.counterparty);
        const CaseIdentity id = holder(c.holder);
        const Classification got = classify_counterparty(c.counterparty, id);
        EXPECT_EQ(got.pattern, c.pattern);
        EXPECT_NEAR(got.confidence, c.confidence, 1e-9);
        if (c.relationship) {
            EXPECT_EQ(guess_relationship(c.counterparty, id), c.relationship);
        }
    }
}

TEST(ClassifyCounterparty, NameVariantsAndIdentityWithoutFullName) {
    // A holder known under a second (married) name matches relatives of that name too.
    CaseIdentity id = holder("Ruben Falk", {"Ruben Jansen"});
    // The same counterparty is classified with and without the variant, which proves that the
    // match comes from the variant and not from the holder's main name.
    EXPECT_EQ(classify_counterparty("Els Jansen", id).pattern, CounterpartyPattern::FamilyTransfer);
    EXPECT_EQ(classify_counterparty("Els Jansen", holder("Ruben Falk")).pattern,
              CounterpartyPattern::Unrelated);

    // A surname alone does not make every bearer of it the holder.
    CaseIdentity surname_only;
    // The surname is set with its capital, unlike the folded one from holder(). The full 0.85
    // below therefore also shows that case does not lower the similarity.
    surname_only.surname = "Falk";
    const Classification c = classify_counterparty("Mira Falk", surname_only);
    EXPECT_EQ(c.pattern, CounterpartyPattern::FamilyTransfer);
    EXPECT_NEAR(c.confidence, 0.85, 1e-9);
}

TEST(CaseIdentity, MostFrequentHolderAndVariants) {
    std::vector<Statement> st = {
        statement("a", {"ING", "", "NL91****4567", "R. Falk"}, "2024-01-01", "2024-01-31"),
        statement("b", {"ING", "", "NL91****4567", "Ruben Falk"}, "2024-02-01", "2024-02-29"),
        statement("c", {"ABN", "", "NL02****1111", "Ruben Falk"}, "2024-03-01", "2024-03-31"),
        statement("d", {"ABN", "", "", ""}, "2024-04-01", "2024-04-30"),
    };
    // "Ruben Falk" stands on two statements and "R. Falk" on one, so the first becomes the full
    // name although it is met second, and the other becomes a variant. The blank holder of the
    // fourth statement counts for neither.
    const CaseIdentity id = build_case_identity(st);
    EXPECT_EQ(id.full_name, "Ruben Falk");
    EXPECT_EQ(id.surname, "falk");
    EXPECT_EQ(id.name_variants, std::vector<std::string>{"R. Falk"});
    // Account numbers are listed once each in the order first met, and the blank one is skipped.
    EXPECT_EQ(id.uploaded_account_numbers,
              (std::vector<std::string>{"NL91****4567", "NL02****1111"}));
    EXPECT_TRUE(id.uploaded_ibans.empty());

    // With no holder on any statement the name stays empty; this is a normal result, not an error.
    EXPECT_EQ(build_case_identity({st[3]}).full_name, "");
}

TEST(DetectMissing, FalkCaseWithIbans) {
    const MissingStatementResult r = detect_missing_statements(falk_case());

    ASSERT_EQ(r.missing_accounts.size(), 1u);
    const MissingAccountEntry& a = r.missing_accounts[0];
    EXPECT_EQ(a.iban, "NL55 RABO 0999 8887 77");  // as first met
    EXPECT_EQ(a.account_holder_name, "R Falk");
    EXPECT_NEAR(a.detection_confidence, 0.9, 1e-9);
    EXPECT_EQ(a.severity, "HIGH");
    EXPECT_EQ(a.flag, "MISSING_STATEMENT");
    EXPECT_EQ(a.total_received.to_string(), "750.50");
    EXPECT_EQ(a.total_sent.to_string(), "100.00");
    // Net flow is sent minus received: 100.00 - 750.50 = -650.50. Swapping the operands would flip
    // the sign.
    EXPECT_EQ(a.net_flow.to_string(), "-650.50");
    EXPECT_EQ(a.transaction_ids, (std::vector<std::string>{"t-rf1", "t-rf2", "t-rf3"}));
    EXPECT_EQ(a.transaction_count, 3);
    EXPECT_EQ(a.first_seen, day("2024-03-15"));
    EXPECT_EQ(a.last_seen, day("2024-10-01"));

    ASSERT_EQ(r.family_transfers.size(), 1u);
    const FamilyTransferEntry& f = r.family_transfers[0];
    EXPECT_EQ(f.counterparty_name, "Mira Falk");
    EXPECT_EQ(f.iban, "DE44500105175407324931");
    EXPECT_NEAR(f.detection_confidence, 0.85, 1e-9);
    EXPECT_EQ(f.severity, "MEDIUM");
    EXPECT_EQ(f.relationship_guess, "possible sibling or spouse");
    EXPECT_EQ(f.total_transferred.to_string(), "500.00");
    // Both flags start false, meaning undecided, until mark_family_transfer sets one of them.
    EXPECT_FALSE(f.user_validated);
    EXPECT_FALSE(f.user_dismissed);

    // The total adds both directions as positive amounts, 750.50 + 100.00 = 850.50, so opposite
    // flows do not cancel as they do in the net flow.
    EXPECT_EQ(r.total_missing_flow.to_string(), "850.50");
    EXPECT_EQ(r.total_family_flow.to_string(), "500.00");

    // Whole calendar years are expected, so January and February count as missing although the
    // first statement only starts in March. The size is asserted because the indexed checks below
    // would otherwise read past the end.
    ASSERT_EQ(r.missing_months.size(), 3u);
    for (const MissingMonthEntry& m : r.missing_months) {
        EXPECT_EQ(m.bank_name, "ING");
        EXPECT_EQ(m.account_number, "NL91****4567");
        EXPECT_EQ(m.year, 2024);
    }
    EXPECT_EQ(r.missing_months[0].month, 1);
    EXPECT_EQ(r.missing_months[1].month, 2);
    EXPECT_EQ(r.missing_months[2].month, 7);
}

TEST(DetectMissing, FalkCaseByNameOnly) {
    const MissingStatementResult r = detect_missing_statements(falk_case(false));
    ASSERT_EQ(r.missing_accounts.size(), 1u);
    EXPECT_EQ(r.missing_accounts[0].iban, std::nullopt);
    // A match without an IBAN is scaled by 0.85: 0.9 x 0.85 = 0.765. That is enough to lower the
    // severity from HIGH to MEDIUM.
    EXPECT_NEAR(r.missing_accounts[0].detection_confidence, 0.765, 1e-9);
    EXPECT_EQ(r.missing_accounts[0].severity, "MEDIUM");
    EXPECT_EQ(r.missing_accounts[0].account_holder_name, "R Falk");
    EXPECT_EQ(r.missing_accounts[0].transaction_count, 3);  // "R. Falk" folds into the group
    ASSERT_EQ(r.family_transfers.size(), 1u);
    // The first 0.85 is the family confidence and the second is the factor for a match by name
    // only, giving 0.7225, which is still MEDIUM.
    EXPECT_NEAR(r.family_transfers[0].detection_confidence, 0.85 * 0.85, 1e-9);
    EXPECT_EQ(r.family_transfers[0].severity, "MEDIUM");
}

TEST(DetectMissing, UploadedAccountInAnySpellingGivesNothing) {
    for (const char* iban :
         {"NL02ABNA0123451111", "nl02 abna 0123 4511 11", "NL02-ABNA-0123-4511-11"}) {
        SCOPED_TRACE(iban);
        // The counterparty's name matches the holder, so it would be reported if the IBAN were not
        // recognised. Case, spaces and hyphens must be ignored before comparing, and a recognised
        // IBAN must not fall through to the match by name.
        std::vector<Statement> st = {
            statement("abn", kAbn, "2024-01-01", "2024-01-31",
                      {transfer("t1", "2024-01-10", "-100.00", "R Falk", std::string(iban))})};
        const MissingStatementResult r = detect_missing_statements(st);
        EXPECT_TRUE(r.missing_accounts.empty());
        EXPECT_TRUE(r.family_transfers.empty());
    }
}

TEST(DetectMissing, NameOnlyRulesOrderAndTotals) {
    // Found by IBAN, then again by name alone: one entry. A larger name-only own account
    // (MEDIUM) still comes after the HIGH one. A weak family match falls below the cut.
    std::vector<Statement> st = {statement(
        "ing", kIng, "2024-01-01", "2024-01-31",
        {transfer("t1", "2024-01-02", "-10.00", "R Falk", std::string("NL55RABO0999888777")),
         transfer("t2", "2024-01-03", "-5.00", "r. falk"),
         transfer("t3", "2024-01-04", "-900.00", "Ruben Falk"),
         transfer("t4", "2024-01-05", "-40.00", "Anna Falke"),
         transfer("t5", "2024-01-06", "0.00", "Unknown Party")})};
    const MissingStatementResult r = detect_missing_statements(st);
    ASSERT_EQ(r.missing_accounts.size(), 2u);
    // Severity sorts before amount: the HIGH entry of 10.00 precedes the MEDIUM one of 900.00.
    EXPECT_EQ(r.missing_accounts[0].severity, "HIGH");
    // "r. falk" folds to the name already found by IBAN, so t2 opens no second entry, and its id
    // is not added to the first.
    EXPECT_EQ(r.missing_accounts[0].transaction_ids, std::vector<std::string>{"t1"});
    EXPECT_EQ(r.missing_accounts[1].account_holder_name, "Ruben Falk");
    EXPECT_EQ(r.missing_accounts[1].severity, "MEDIUM");
    // 10.00 from t1 plus 900.00 from t3. The 5.00 of t2 is left out along with its id.
    EXPECT_EQ(r.total_missing_flow.to_string(), "910.00");
    // "falke" against "falk": 3 of 4 bigrams, 0.75; by name 0.775 x 0.85 = 0.659: LOW.
    ASSERT_EQ(r.family_transfers.size(), 1u);
    EXPECT_EQ(r.family_transfers[0].severity, "LOW");
    EXPECT_NEAR(r.family_transfers[0].detection_confidence, (0.55 + 0.3 * 0.75) * 0.85, 1e-9);
}

TEST(DetectMissing, NoTransfersGivesEmptyPatternsAndZeroTotals) {
    std::vector<Statement> st = {
        statement("ing", kIng, "2024-01-01", "2024-12-31", {txn("x", "2024-06-01", "-3.00")})};
    const MissingStatementResult r = detect_missing_statements(st);
    EXPECT_TRUE(r.missing_accounts.empty());
    EXPECT_TRUE(r.family_transfers.empty());
    EXPECT_TRUE(r.total_missing_flow.is_zero());
    EXPECT_TRUE(r.total_family_flow.is_zero());
    // The period spans the whole year, but the only line is in June, and lines take precedence
    // over periods, so the other eleven months are missing.
    EXPECT_EQ(r.missing_months.size(), 11u);
}

// Bank and account are dropped, so this suits cases with a single account. The order is kept, so
// comparing the result also checks the sorting.
std::vector<std::pair<int, int>> months_of(const MissingStatementResult& r) {
    std::vector<std::pair<int, int>> out;
    for (const auto& m : r.missing_months)
        out.emplace_back(m.year, m.month);
    return out;
}

// Every month of the years `from`..`to` but those listed as covered.
std::vector<std::pair<int, int>> all_but(int from, int to, std::set<std::pair<int, int>> covered) {
    std::vector<std::pair<int, int>> out;
    for (int y = from; y <= to; ++y)
        for (int m = 1; m <= 12; ++m)
            if (!covered.count({y, m})) out.emplace_back(y, m);
    return out;
}

// One statement per month from (year, month) for `count` months, one line in each.
std::vector<Statement> monthly(int year, int month, int count) {
    std::vector<Statement> st;
    for (int i = 0; i < count; ++i) {
        // Counting months from zero makes the year roll over: from November 2023, i = 2 gives 12 /
        // 12 = 1 year more and 12 % 12 + 1 = 1, January 2024.
        const int y = year + (month - 1 + i) / 12, m = (month - 1 + i) % 12 + 1;
        const std::string d = std::to_string(y) + "-" + (m < 10 ? "0" : "") + std::to_string(m);
        // Day 28 exists in every month, so the period is valid for February too. Ids carry the
        // year and month and stay unique within one run.
        st.push_back(
            statement("s" + d, kIng, d + "-01", d + "-28", {txn("t" + d, d + "-10", "-1.00")}));
    }
    return st;
}

TEST(MissingMonths, CoverageFromTransactionsOrPeriods) {
    struct Case {
        const char* what;
        std::vector<Statement> statements;
        std::vector<std::pair<int, int>> missing;
    };
    // Where only the period is known, a month touched just by its edge is not covered: a start on
    // 31 January leaves January missing, and an end on 1 May leaves May missing. The one-day case
    // is the exception, as it would otherwise cover nothing.
    const Case cases[] = {
        {"March to December 2024", monthly(2024, 3, 10),
         all_but(2024, 2024,
                 {{2024, 3},
                  {2024, 4},
                  {2024, 5},
                  {2024, 6},
                  {2024, 7},
                  {2024, 8},
                  {2024, 9},
                  {2024, 10},
                  {2024, 11},
                  {2024, 12}})},
        {"November 2023 to February 2024", monthly(2023, 11, 4),
         all_but(2023, 2024, {{2023, 11}, {2023, 12}, {2024, 1}, {2024, 2}})},
        {"no transactions, 31 January to 29 February 2024",
         {statement("p", kIng, "2024-01-31", "2024-02-29")},
         all_but(2024, 2024, {{2024, 2}})},
        {"no transactions, 1 March to 1 May 2024 ends with April",
         {statement("p", kIng, "2024-03-01", "2024-05-01")},
         all_but(2024, 2024, {{2024, 3}, {2024, 4}})},
        {"a one-day statement on a month's last day covers that month",
         {statement("p", kIng, "2024-06-30", "2024-06-30")},
         all_but(2024, 2024, {{2024, 6}})},
        // Months come from the lines when there are any, not from the periods.
        {"a quarter with lines in January and March",
         {statement("q", kIng, "2024-01-01", "2024-03-31",
                    {txn("a", "2024-01-10", "-1"), txn("b", "2024-03-10", "-1")})},
         all_but(2024, 2024, {{2024, 1}, {2024, 3}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(months_of(detect_missing_statements(c.statements)), c.missing);
    }
}

TEST(MissingMonths, AccountsGroupedWithFallbacksAndSorted) {
    std::vector<Statement> st = {
        statement("z", {"ING", "", "NL91****4567", ""}, "2024-01-01", "2024-11-30",
                  {txn("a", "2024-01-05", "-1"), txn("b", "2024-11-05", "-1")}),
        statement("y", {"", "", "", ""}, "2024-01-01", "2024-12-31"),
        statement("x", {"ABN", "NL02ABNA0123451111", "", ""}, "2024-01-01", "2024-12-31",
                  {txn("c", "2024-05-05", "-1")}),
    };
    const auto months = detect_missing_statements(st).missing_months;
    ASSERT_EQ(months.size(), 11u + 10u);  // ABN: all but May; ING: all but January and November
    EXPECT_EQ(months.front().bank_name, "ABN");
    // With no account number the IBAN takes its place. ABN comes first although ING stands earlier
    // in the input, so the result is sorted by bank.
    EXPECT_EQ(months.front().account_number, "NL02ABNA0123451111");
    EXPECT_EQ(months.back().bank_name, "ING");
    EXPECT_EQ(months.back().month, 12);
    // The statement without bank or number covers the whole year, so it misses nothing.
    for (const auto& m : months)
        EXPECT_NE(m.bank_name, "Unknown Bank");
    // Covering February alone leaves eleven months missing, which makes the fallback labels
    // visible; in the list above that account missed nothing and so produced no entry.
    auto lone =
        detect_missing_statements({statement("y", {"", "", "", ""}, "2024-02-01", "2024-02-29")})
            .missing_months;
    ASSERT_FALSE(lone.empty());
    EXPECT_EQ(lone.front().bank_name, "Unknown Bank");
    EXPECT_EQ(lone.front().account_number, "Unknown Account");
}

TEST(MissingMonths, TraceGoesToThePrivateDataFolder) {
    // Removing the earlier trace ensures that the text checked below was written by this call. A
    // file that does not exist is no error here.
    std::filesystem::remove(debug_log_path());
    detect_missing_statements(falk_case());
    struct stat st {};
    // lstat does not follow a symbolic link, so the mode is that of the entry itself. The mask
    // then drops the file type bits, leaving owner read and write only.
    ASSERT_EQ(::lstat(debug_log_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(debug_log_path().parent_path(), data_root());

    const std::string log = read_file(debug_log_path());
    // The search starts at the closing bracket, so whatever the line carries before it is not
    // compared.
    EXPECT_NE(
        log.find("] missing-detect (txn-based): ING / NL91****4567 \u2014 2 stmts, txn range "
                 "2024\u20132024\n"
                 "  [2024-03-01\u21922024-06-30] txn months: [(2024, 3), (2024, 4), (2024, 5), "
                 "(2024, 6)]\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("  missing: [(2024, 1), (2024, 2), (2024, 7)]\n"), std::string::npos);
    EXPECT_NE(log.find("ABN AMRO / NL02****1111"), std::string::npos);
    // An empty list is still written out. It cannot belong to the ING account, whose three missing
    // months were checked just above.
    EXPECT_NE(log.find("  missing: []\n"), std::string::npos);
}

TEST(MarkFamilyTransfer, FirstMatchByNameOrIban) {
    MissingStatementResult r;
    for (const char* iban : {"DE01", "DE02"}) {
        FamilyTransferEntry e;
        e.counterparty_name = "Mira Falk";
        e.iban = iban;
        r.family_transfers.push_back(e);
    }
    // The last argument confirms when true and dismisses when false. Both entries carry this name,
    // so a lookup by name reaches only the first; the IBAN is needed to single out the second.
    ASSERT_TRUE(mark_family_transfer(r, std::nullopt, std::string("Mira Falk"), true));
    EXPECT_TRUE(r.family_transfers[0].user_validated);
    EXPECT_FALSE(r.family_transfers[1].user_validated);

    ASSERT_TRUE(mark_family_transfer(r, std::string("DE02"), std::nullopt, false));
    EXPECT_TRUE(r.family_transfers[1].user_dismissed);
    EXPECT_FALSE(r.family_transfers[1].user_validated);

    // Dismissing a confirmed entry clears the confirmation.
    ASSERT_TRUE(mark_family_transfer(r, std::string("DE01"), std::nullopt, false));
    EXPECT_FALSE(r.family_transfers[0].user_validated);
    EXPECT_TRUE(r.family_transfers[0].user_dismissed);

    // Snapshot for comparing the serialised result afterwards: a call that finds nothing must
    // return false and change nothing, also when neither an IBAN nor a name is given.
    const MissingStatementResult before = r;
    EXPECT_FALSE(mark_family_transfer(r, std::string("NL00"), std::string("Nobody"), true));
    EXPECT_FALSE(mark_family_transfer(r, std::nullopt, std::nullopt, true));
    EXPECT_EQ(to_json(r), to_json(before));
}

}  // namespace
