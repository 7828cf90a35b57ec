/*
 * Builds report input entirely in memory, with no PDF parsed. The constructor assembles the
 * statements, derives one verification from each, and then edits chosen entries by position, so
 * the order of the pushes and of the lines inside a statement is part of the contract. The private
 * builders add their lines through one helper that carries the running balance, which keeps the
 * closing figures in step with the transactions. The large statement is made separately by a
 * static method that counts in whole cents and needs no instance.
 */
#pragma once
// A case as a court would read it: three accounts of one holder (two in euros, one in dollars),
// a statement month missing between a January that closes at 1,300.00 and a March that opens at
// 6,310.00, a monthly Ziggo debit whose descriptions name the month, five balance
// discrepancies, a doctored statement (a mismatched font on two figures, not made by a bank's
// export system), a statement the user mapped by hand, a document refused at import, and
// amounts whose nearest doubles print with binary remainders (538.93, 9386.95, -88.40).
// `big` builds a year of one account with a given number of lines for the exact-cents check.
#include <string>
#include <vector>

#include "report_fixtures.h"

namespace kestrova::testing {

class CourtCase {
  public:
    std::vector<Statement> statements;  // euro statements first, the dollar one last
    // Runs parallel to the statements: the entry at an index describes the statement at the same
    // index. Inserting a statement in the middle would shift the edits made by position in the
    // constructor.
    std::vector<VerificationResult> verifications;
    std::vector<RejectedDocument> rejected;
    // Keyed by statement id. The dollar statement has no entry, so code that reads this map meets
    // a statement without a type.
    TextMap<std::string> types;

    CourtCase() {
        statements.push_back(ing_january());
        statements.push_back(ing_march());
        statements.push_back(rabobank());
        statements.push_back(dollars());
        for (const auto& s : statements)
            verifications.push_back(clean_verification(s));
        // Must follow the loop above, which creates the clean results that are changed here. Index
        // 0 is the January statement, whose six lines are enough for the five discrepancies.
        with_discrepancies(verifications[0], statements[0]);
        verifications[2].requires_manual_mapping = true;
        verifications[2].manual_mapping_reason =
            "Columns mapped by the user: Date, Omschrijving, "
            "Bedrag (af/bij) and Saldo";
        RejectedDocument r;
        r.id = "scan";
        r.file_name = "ING-februari-2024-scan.pdf";
        AuthenticityReport a;
        a.risk_band = "rejected";
        a.findings.push_back({"NO_TEXT_LAYER",
                              "No digital text layer (image-only document)",
                              "critical",
                              "This PDF contains little or no selectable text.",
                              {}});
        r.authenticity = a;
        rejected.push_back(r);
        // A tiered line with a long description, for the high-risk table.
        Transaction& crypto = statements[2].transactions[1];
        crypto.forensic_tier = "critical";
        crypto.description_clean =
            "Bitvavo crypto aankoop via iDEAL betaalverzoek 2024-02-10 referentie 88213377 "
            "wallet bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh eindbestemming onbekend";
        types["ing-jan"] = "personal";
        types["ing-mar"] = "personal";
        types["rabo"] = "business";
    }

    std::vector<Statement> euro_statements() const {
        // Copies the first three statements, which relies on the dollar one being pushed last. A
        // fourth euro statement would need a new bound here and in the method below.
        return {statements.begin(), statements.begin() + 3};
    }
    std::vector<VerificationResult> euro_verifications() const {
        return {verifications.begin(), verifications.begin() + 3};
    }

    // One account over 2024 with `rows` lines of varied cents.
    static Statement big(int rows) {
        // The opening balance has to match the starting value of the counter below: 10000.00 is
        // 1000000 cents. The closing figure "0" is replaced after the loop.
        Statement s = statement("big-2024.pdf", "ING", "2024-01-01", "2024-12-31", "10000.00", "0");
        s.currency_symbol = "EUR";
        long long balance = 1000000;
        static const char* kNames[] = {"Albert Heijn", "Ziggo",       "NS Reizigers",     "Bol.com",
                                       "Employer BV",  "ATM Utrecht", "Restaurant De Kas"};
        static const char* kCategories[] = {"Groceries", "Utilities",       "Transport", "Shopping",
                                            "Income",    "Cash Withdrawal", "Dining"};
        for (int i = 0; i < rows; ++i) {
            // 538.93, 9386.95, 88.40 and their neighbours recur among the amounts.
            static const long long kAwkward[] = {53893, 938695, -8840, 1, 10, 99999, 3333};
            long long cents = i % 5 == 0 ? kAwkward[(i / 5) % 7] : -((i * 7919LL) % 250000 + 1);
            balance += cents;
            const Date d = Date{2024, 1 + (i * 12) / rows, 1 + (i % 28)};
            Transaction t = txn("big-" + std::to_string(i), d.to_string().c_str(),
                                money(cents).c_str(), money(balance).c_str(), kNames[i % 7]);
            // Names and categories are two tables read with the same index, so an entry added to
            // one needs its partner in the other and a new modulus.
            t.counterparty_name = kNames[i % 7];
            t.category = kCategories[i % 7];
            if (i % 97 == 0) t.forensic_tier = "suspicious";
            add(s, std::move(t));
        }
        // Needs at least one row, since back() on an empty list is undefined.
        s.closing_balance = s.transactions.back().balance;
        s.closing_balance_calculated = s.closing_balance;
        return s;
    }

    // Formats in integers, so no binary fraction is involved. The sign is taken off first because
    // -5 / 100 is 0 and would lose it, while the remainder would carry its own minus. So -8840
    // becomes -88.40, -5 becomes -0.05 and 1 becomes 0.01.
    static std::string money(long long cents) {
        const bool negative = cents < 0;
        if (negative) cents = -cents;
        const std::string c = std::to_string(cents % 100);
        return (negative ? "-" : "") + std::to_string(cents / 100) + "." +
               (c.size() < 2 ? "0" : "") + c;
    }

  private:
    static Statement ing(const char* id, const char* start, const char* end, const char* opening) {
        Statement s =
            statement(std::string("ING-") + id + "-2024.pdf", "ING", start, end, opening, "0");
        // Set before any line is added, because the transaction ids are built from it, as in
        // ing-jan-1. The constructor's type map uses the same ids.
        s.id = std::string("ing-") + id;
        s.account_holder = "Marieke Jansen";
        s.account_number = "NL91INGB0417164300";
        s.account_number_masked = "NL91****4300";
        s.currency_symbol = "EUR";
        return s;
    }

    static void line(Statement& s, const char* date, const char* amount, std::string what,
                     const char* category, const char* counterparty = nullptr,
                     const char* iban = nullptr) {
        // Continues from the last transaction, or from the opening balance for the first line.
        // January starts at 2000.00, so its first line of 538.93 leaves 2538.93. Lines must
        // therefore be added in date order.
        const Decimal before =
            s.transactions.empty() ? s.opening_balance : s.transactions.back().balance;
        const Decimal after = before + Decimal::from_string(amount);
        Transaction t = txn(s.id + "-" + std::to_string(s.transactions.size() + 1), date, amount,
                            after.to_string().c_str(), std::move(what));
        t.category = category;
        if (counterparty) t.counterparty_name = counterparty;
        if (iban) t.counterparty_iban = iban;
        add(s, std::move(t));
        // Updated with each line, so the statement balances at any point and the "0" passed at
        // creation does not survive the first line.
        s.closing_balance = after;
        s.closing_balance_calculated = after;
    }

    static void ziggo(Statement& s, const char* date, const char* month) {
        // Amount, counterparty and IBAN are identical each time and just the month word differs,
        // so grouping by exact description would not join these debits.
        line(s, date, "-54.95",
             std::string("SEPA Incasso Ziggo Services BV factuur ") + month + " kenmerk 5512",
             "Utilities", "Ziggo Services BV", "NL47INGB0000545433");
    }

    static Statement ing_january() {
        // The balance runs 2000.00, 2538.93, 2483.98, 2395.58, 1995.58, 1977.58, 1300.00. Changing
        // any amount here moves the close and with it the gap to March.
        Statement s = ing("jan", "2024-01-01", "2024-01-31", "2000.00");
        line(s, "2024-01-02", "538.93", "Teruggave Belastingdienst", "Income", "Belastingdienst");
        ziggo(s, "2024-01-05", "januari");
        line(s, "2024-01-09", "-88.40", "Albert Heijn 1042 Utrecht", "Groceries", "Albert Heijn");
        line(s, "2024-01-12", "-400.00", "Geldautomaat Utrecht Centraal", "Cash Withdrawal");
        line(s, "2024-01-20", "-18.00", "Parkeren Utrecht", "Transport", "Q-Park");
        line(s, "2024-01-25", "-677.58", "DEGIRO effecten storting", "Investment broker", "DEGIRO",
             "NL13ABNA0440520730");
        return s;  // closes at 1,300.00
    }

    static Statement ing_march() {
        // Opens 5,010.00 above January's close, a jump that no line explains. The month ends at
        // 15,392.00.
        Statement s = ing("mar", "2024-03-01", "2024-03-31", "6310.00");
        ziggo(s, "2024-03-05", "maart");
        line(s, "2024-03-07", "9386.95", "Salaris maart Employer BV", "Income", "Employer BV",
             "NL02RABO0300065264");
        line(s, "2024-03-14", "-250.00", "Overboeking naar P. Jansen", "Transfer", "P. Jansen",
             "NL20INGB0001234567");
        return s;
    }

    static Statement rabobank() {
        Statement s = statement("Rabobank-Q1-2024.pdf", "Rabobank", "2024-01-01", "2024-04-30",
                                "5000.00", "0");
        s.id = "rabo";
        s.account_holder = "Marieke Jansen";
        s.account_number = "NL02RABO0123456789";
        s.account_number_masked = "NL02****6789";
        s.currency_symbol = "EUR";
        // This account carries the Ziggo debits for February and April, while the ING account has
        // January and March. The monthly series is complete only when both accounts are read
        // together.
        ziggo(s, "2024-02-05", "februari");
        line(s, "2024-02-10", "-1200.00", "Bitvavo crypto aankoop", "Crypto investment", "Bitvavo",
             "NL29BUNQ2025660071");
        ziggo(s, "2024-04-05", "april");
        line(s, "2024-04-11", "-2500.00", "Wise transfer to Portugal", "Foreign transfer",
             "Wise Europe SA", "BE68539007547034");
        AuthenticityReport a;
        a.risk_band = "high_risk";
        a.checks_run = {"metadata", "fonts", "annotations"};
        AuthenticityFinding generic{"GENERIC_GENERATOR",
                                    "Not produced by a recognised bank export system",
                                    "warning",
                                    "The PDF was written by LibreOffice 7.5.",
                                    {}};
        AuthenticityFinding fonts{
            "FONT_INCONSISTENCY",
            "Altered figures: amounts drawn in a mismatched font",
            "critical",
            "Two amounts are drawn in a font the rest of the page does not use.",
            {}};
        // The count has to equal the number of rows listed below it. Their figures repeat the
        // amounts of the second and fourth lines of this statement, written with a thousands
        // separator.
        fonts.evidence["suspect_count"] = 2;
        fonts.evidence["suspect_lines"] =
            Json::array({Json{{"figure", "-1,200.00"},
                              {"page", 1},
                              {"font", "ArialMT"},
                              {"line", "10-02 Bitvavo crypto aankoop -1,200.00"}},
                         Json{{"figure", "-2,500.00"},
                              {"page", 2},
                              {"font", "ArialMT"},
                              {"line", "11-04 Wise transfer to Portugal -2,500.00"}}});
        a.findings = {generic, fonts};
        SignatureInfo none;
        none.detail =
            "No digital signature present — the file's origin cannot be cryptographically "
            "authenticated without one.";
        a.signature = none;
        s.authenticity = a;
        return s;
    }

    static Statement dollars() {
        // Same holder but a different currency, so its 800.00 opening and 1,961.90 close must not
        // be added to the euro totals.
        Statement s =
            statement("Chase-2024-01.pdf", "Chase", "2024-01-01", "2024-01-31", "800.00", "0");
        s.id = "chase";
        s.account_holder = "Marieke Jansen";
        s.account_number = "US-0007-2231-5566";
        s.account_number_masked = "****5566";
        s.currency_symbol = "$";
        line(s, "2024-01-03", "1500.00", "Freelance invoice 2024-01", "Income", "Acme Inc");
        line(s, "2024-01-15", "-18.00", "Netflix", "Leisure", "Netflix");
        line(s, "2024-01-22", "-320.10", "Rent share", "Housing", "J. Smith");
        return s;
    }

    static void with_discrepancies(VerificationResult& v, const Statement& s) {
        static const char* kDifferences[] = {"538.93", "-88.40", "400.00", "250.00", "799.90"};
        static const char* kSeverities[] = {"critical", "warning", "critical", "info", "warning"};
        Decimal total;
        // Uses the first five transactions, so the statement must have at least that many.
        // Position i ties together the transaction, the severity and the difference.
        for (int i = 0; i < 5; ++i) {
            Discrepancy d = discrepancy(s.transactions[static_cast<size_t>(i)].id, i,
                                        kSeverities[i], kDifferences[i]);
            d.date = s.transactions[static_cast<size_t>(i)].date.to_string();
            d.description = s.transactions[static_cast<size_t>(i)].description;
            // Sums absolute values, giving 2077.23. A signed sum would let -88.40 cancel part of
            // the rest and give 1900.43.
            total += d.difference.abs();
            v.discrepancies.push_back(d);
        }
        // The summary fields are set by hand and have to agree with the list just filled. A change
        // to the number of discrepancies must be made in the loop and in the count.
        v.is_clean = false;
        v.discrepancy_count = 5;
        v.total_variance = total;
    }
};

}  // namespace kestrova::testing
