/*
 * Checks a statement's rows against its own figures and collects a finding for whatever does not
 * hold or was filled in. One walk goes from the opening balance through the rows, oldest first,
 * and hands its last balance on for comparison with the stated closing balance. Rows whose
 * balances were synthesised are instead weighed against printed totals or a detected closing
 * balance. The parser metadata lists what was filled in, and those findings join after the row
 * flags are set. When amounts change, the recomputing walk has to run before verification, which
 * reads the balances it stores.
 */
#include "services/ingestion/normaliser/balance_verifier.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/text.h"
#include "services/ingestion/normaliser/amounts.h"

namespace kestrova::ingestion {
namespace {

// The limit itself still passes: a difference of 0.01 is accepted and 0.02 is a break. The same
// limit serves the balance chain, the printed totals, the vote on row order and the search for a
// matching neighbour.
const Decimal kRoundingTolerance = Decimal::from_string("0.01");
const Decimal kSeverityCriticalSingle = Decimal::from_string("100.00");
const Decimal kSeverityWarningMin = Decimal::from_string("10.00");
// Compared with a strict less-than, and a break starts above 0.01, so a row difference of 0.02 to
// 0.04 is explained as rounding while 0.05 goes on to the neighbour search.
const Decimal kRoundingArtefact = Decimal::from_string("0.05");

using normaliser::zero_cents;

// A negative figure brings its own minus, so only the plus has to be added: 5 gives "+5.00", -5
// gives "-5.00".
std::string plus_fixed2(const Decimal& d) {
    std::string s = d.to_fixed(2);
    return s.starts_with('-') ? s : "+" + s;
}

// Rounding down drops the decimals, so a figure that changes by it was not whole: 250.50 becomes
// 250 and fails.
bool is_whole(const Decimal& d) {
    return d.quantize(0, Rounding::Down) == d;
}

bool has_balance_flag(const Transaction& t) {
    const std::string type = flag_type_value(FlagType::BALANCE_DISCREPANCY);
    return std::any_of(t.flags.begin(), t.flags.end(),
                       [&](const TransactionFlag& f) { return f.flag_type == type; });
}

// The texts a parser-metadata entry lists.
std::vector<std::string> listed(const Statement& st, std::string_view key) {
    std::vector<std::string> out;
    if (!st.parser_metadata) return out;
    const Json* list = st.parser_metadata->find(std::string(key));
    if (!list || !list->is_array()) return out;
    for (const Json& v : *list)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// The finding for a statement field that was filled in: a period end, or a balance given as a
// text that is no amount.
Discrepancy field_finding(const Statement& st, const std::string& field) {
    Discrepancy d;
    d.transaction_id = field;
    // One past the last row's index, which marks the finding as belonging to the statement and not
    // to a row.
    d.position = static_cast<int>(st.transactions.size());
    d.expected_balance = zero_cents();
    d.printed_balance = zero_cents();
    // A zero difference keeps the finding out of the total variance, which sums the differences of
    // all findings.
    d.difference = zero_cents();
    d.severity = "warning";
    if (field == "year") {
        d.date = st.period_end.to_string();
        d.description = "Year not printed on the statement: " + std::to_string(st.period_end.year) +
                        " was filled in for its dates";
        d.possible_explanations = {
            "The statement prints its dates without a year and no year stands on its pages; "
            "the year shown was filled in. Confirm it against the statement, or map the "
            "statement by hand."};
        return d;
    }
    if (field == kPreviousBalanceNotPrinted) {
        d.date = st.period_start.to_string();
        // The amount quoted is the opening balance, the same figure from which the balance walk
        // starts.
        d.description = "Previous balance not printed on the card statement: " +
                        st.opening_balance.to_fixed(2) +
                        " was taken as the balance owed before "
                        "its rows";
        d.possible_explanations = {
            "The card statement prints what is owed now but not what was owed before its rows, "
            "so the rows cannot be checked against the balances. Confirm the rows against the "
            "statement, or map the statement by hand with its previous balance."};
        return d;
    }
    // Decides both which end of the period dates the finding and which balance is quoted:
    // "opening_balance" takes the period's start and the opening figure. A name that matches none
    // of the tests ends up with the wording for the end date.
    const bool start = field == "period_start" || field == "opening_balance";
    d.date = (start ? st.period_start : st.period_end).to_string();
    if (field == "opening_balance" || field == "closing_balance") {
        const Decimal& used = start ? st.opening_balance : st.closing_balance;
        d.description = "Statement " + std::string(start ? "opening" : "closing") +
                        " balance not read: the text given is no amount; " + used.to_fixed(2) +
                        " was filled in";
        d.possible_explanations = {
            "The balance typed or marked for the statement could not be read as an amount. "
            "Correct it and map the statement again."};
        return d;
    }
    d.description = "Statement " + std::string(start ? "start" : "end") +
                    " date not read from the statement: " + d.date + " was filled in";
    d.possible_explanations = {
        "The statement's period was not printed where the reader looked and its read rows "
        "do not bound one (no read row dates it, or all fall on one day). Confirm the period "
        "against the statement."};
    return d;
}

// Whether the statement's printed debit and credit totals both match its rows.
bool totals_confirm(const Statement& st) {
    // Both totals are needed: one alone leaves the other side of the statement unchecked.
    if (!st.printed_total_debits || !st.printed_total_credits) return false;
    Decimal debited = zero_cents(), credited = zero_cents();
    // Sums magnitudes on both sides, since the printed totals are compared as positive figures:
    // rows of -30.00 and 50.00 give debited 30.00 and credited 50.00. A zero amount lands on the
    // credited side and changes nothing.
    for (const Transaction& t : st.transactions)
        (t.amount.is_negative() ? debited : credited) += t.amount.abs();
    return (debited - *st.printed_total_debits).abs() <= kRoundingTolerance &&
           (credited - *st.printed_total_credits).abs() <= kRoundingTolerance;
}

// Signs a solver chose are in doubt unless the printed totals confirm them: the balances alone
// are one equation, which other signs may satisfy as well.
std::optional<Discrepancy> signs_finding(const Statement& st) {
    const std::vector<std::string> ids = listed(st, kSignsNotRead);
    // Why reaching the closing balance is no proof: with rows of 10, 10 and 20 and equal opening
    // and closing balances, both +10 +10 -20 and -10 -10 +20 fit. Only the printed totals can
    // settle which is meant, and when they do there is no finding.
    if (ids.empty() || totals_confirm(st)) return std::nullopt;
    Discrepancy d;
    d.transaction_id = std::string(kSignsNotRead);
    d.position = static_cast<int>(st.transactions.size());
    d.date = st.period_end.to_string();
    d.expected_balance = zero_cents();
    d.printed_balance = zero_cents();
    d.difference = zero_cents();
    d.severity = "warning";
    d.description = fmt::format(
        "Signs in doubt: the statement prints no sign for {} row(s); their signs were chosen so "
        "that the rows reach the closing balance",
        ids.size());
    d.possible_explanations = {
        "No column, mark or running balance on the page says whether these rows are money in "
        "or money out, and no printed totals confirm the choice. Confirm each sign against the "
        "statement, or map the statement by hand."};
    return d;
}

// The parts of the file the statement was not read from: the statement is the file's only in
// part, which the user must know before relying on it.
std::vector<Discrepancy> left_out_findings(const Statement& st) {
    std::vector<Discrepancy> out;
    for (const std::string& notice : listed(st, kLeftOut)) {
        Discrepancy d;
        d.transaction_id = std::string(kLeftOut);
        d.position = static_cast<int>(st.transactions.size());
        d.date = st.period_end.to_string();
        d.expected_balance = zero_cents();
        d.printed_balance = zero_cents();
        d.difference = zero_cents();
        d.severity = "warning";
        // The metadata text is shown to the user as it stands, one finding for each notice.
        d.description = notice;
        d.possible_explanations = {
            "The file holds more than this statement: only the part named first was read, and "
            "proven by its own balances. Import the other part on its own, or map it."};
        out.push_back(std::move(d));
    }
    return out;
}

// Rows dated outside the statement's period: the period printed (or read) does not hold the
// rows, so one of them was misread (a card's payment due date taken for the period's end).
std::optional<Discrepancy> period_finding(const Statement& st) {
    // Only the number of listed rows is used; the ids themselves are not matched against the
    // statement's rows here.
    const size_t outside = listed(st, kRowsOutsidePeriod).size();
    if (outside == 0) return std::nullopt;
    Discrepancy d;
    d.transaction_id = "period";
    d.position = static_cast<int>(st.transactions.size());
    d.date = st.period_end.to_string();
    d.expected_balance = zero_cents();
    d.printed_balance = zero_cents();
    d.difference = zero_cents();
    d.severity = "warning";
    d.description = fmt::format("{} row(s) dated outside the statement's period ({} to {})",
                                outside, st.period_start.to_string(), st.period_end.to_string());
    d.possible_explanations = {
        "The period read for the statement does not hold all of its rows: a date printed near "
        "the period (a payment due date, a statement date) may have been taken for it, or a "
        "row's date was misread. Confirm the period and the rows' dates against the statement."};
    return d;
}

// One finding per row whose date was filled in and per statement field that was: neither came
// from the page, so neither may pass as verified.
std::vector<Discrepancy> filled_in_findings(const Statement& st) {
    std::vector<Discrepancy> out;
    const std::vector<std::string> ids = listed(st, kDatesNotRead);
    const std::vector<Transaction>& txns = st.transactions;
    for (size_t i = 0; i < txns.size(); ++i) {
        const Transaction& t = txns[i];
        // The rows drive the loop, so findings come in listed order, an id listed twice gives one
        // finding, and an id that belongs to no row gives none.
        if (std::find(ids.begin(), ids.end(), t.id) == ids.end()) continue;
        Discrepancy d;
        d.transaction_id = t.id;
        d.position = static_cast<int>(i);
        d.date = t.date.to_string();
        // The row's own text is cut first, to 40, so that a long one leaves room for the words
        // around it within the limit of 120.
        d.description =
            text::truncate("Date not read from the statement: " + d.date + " was filled in for \"" +
                               text::truncate(t.description_clean, 40) + "\"",
                           120);
        d.expected_balance = t.balance_calculated;
        d.printed_balance = t.balance;
        // Zero even where the two balances above differ: such a break has its own finding from the
        // balance walk, and counting it here would add it to the total variance twice.
        d.difference = zero_cents();
        d.severity = "warning";
        d.possible_explanations = {
            "No date of the calendar was read on this row's line where the reader looked (none "
            "is printed there, or the printed one is no real day, such as 29 February of a year "
            "that is not a leap year); the date shown is a filled-in value (the statement "
            "year's first day or a neighbouring row's date). "
            "Confirm it against the statement, or map the statement by hand."};
        out.push_back(std::move(d));
    }
    // Findings about the whole statement follow those about single rows.
    for (const std::string& field : listed(st, kFieldsNotRead))
        out.push_back(field_finding(st, field));
    if (auto signs = signs_finding(st)) out.push_back(std::move(*signs));
    if (auto period = period_finding(st)) out.push_back(std::move(*period));
    for (Discrepancy& d : left_out_findings(st))
        out.push_back(std::move(d));
    return out;
}

}  // namespace

std::string classify_severity(const Decimal& difference) {
    const Decimal magnitude = difference.abs();
    // The higher threshold has to be tested first, since a magnitude of 150.00 passes both. The
    // sign plays no part: -150.00 is critical too.
    if (magnitude >= kSeverityCriticalSingle) return "critical";
    if (magnitude >= kSeverityWarningMin) return "warning";
    return "info";
}

// Tries the most specific cause first. A tiny difference or a neighbour with the same amount
// returns that single explanation; otherwise the direction of the difference gives one, and a
// whole number adds a second. The position is the row's index in the list as given, not its place
// in time.
std::vector<std::string> generate_explanations(const Decimal& difference,
                                               const Transaction& transaction, int position,
                                               const std::vector<Transaction>& all_transactions) {
    const Decimal magnitude = difference.abs();
    if (magnitude < kRoundingArtefact)
        return {
            "Minor rounding difference — may be a floating-point or currency rounding "
            "artefact."};

    const int count = static_cast<int>(all_transactions.size());
    // Three rows on either side, cut off at the ends of the list: position 1 of 10 rows searches 0
    // to 4. An empty list gives an upper bound of -1, so the loop does not run.
    const int lo = std::max(0, position - 3);
    const int hi = std::min(count - 1, position + 3);
    for (int i = lo; i <= hi; ++i) {
        const Transaction& other = all_transactions[static_cast<size_t>(i)];
        // The row under examination lies within its own window and must not be reported as its own
        // neighbour.
        if (other.id == transaction.id) continue;
        // Signs are ignored because a duplicated and an omitted entry shift the balance in
        // opposite directions. A difference of -45.00 matches a neighbour of 45.00 or -45.00, and
        // 45.01 still matches. The first match from the top of the window is the one named.
        if ((other.amount.abs() - magnitude).abs() <= kRoundingTolerance)
            return {
                fmt::format("The discrepancy matches the amount of a nearby transaction ({} "
                            "{}) — possible duplicate or omitted entry.",
                            other.date.to_string(), text::truncate(other.description_clean, 40))};
    }

    std::vector<std::string> out;
    // The difference is printed less expected, so positive means the page shows more than the rows
    // give. Zero cannot get here, as the rounding case has already returned.
    if (difference.is_positive())
        out.push_back(
            "The printed balance is higher than calculated — a credit transaction may have been "
            "inserted or a debit transaction may have been removed.");
    else
        out.push_back(
            "The printed balance is lower than calculated — a debit transaction may have been "
            "inserted or a credit transaction may have been removed.");
    if (is_whole(magnitude))
        out.push_back("The discrepancy is a round number, which can indicate manual editing.");
    return out;
}

bool lists_newest_first(const Statement& statement) {
    const std::vector<Transaction>& txns = statement.transactions;
    // A single row has no order to detect, and the later calls to front and back need a row to
    // exist.
    if (txns.size() < 2) return false;
    // Synthesised balances get no vote: they were calculated by walking the rows in an order this
    // function chose, so they would merely confirm that choice.
    if (!statement.balances_synthesised) {
        // Each printed balance follows from the one printed below it (newest first) or above it.
        size_t from_above = 0, from_below = 0;
        for (size_t i = 0; i + 1 < txns.size(); ++i) {
            const Transaction& upper = txns[i];
            const Transaction& lower = txns[i + 1];
            // Example for oldest first: 100.00 above, then 70.00 with an amount of -30.00, gives
            // 70 - 100 + 30 = 0 and a vote for "above".
            if ((lower.balance - upper.balance - lower.amount).abs() <= kRoundingTolerance)
                ++from_above;
            // Not an else branch, since a pair can fit both ways: 100.00 with +20.00 above 80.00
            // with -20.00 does. Such a pair votes for both sides and so cancels out.
            if ((upper.balance - lower.balance - upper.amount).abs() <= kRoundingTolerance)
                ++from_below;
        }
        // A tie, including no votes at all, leaves the decision to the dates.
        if (from_above != from_below) return from_below > from_above;
    }
    // One step forward in time is enough to rule out newest first.
    for (size_t i = 0; i + 1 < txns.size(); ++i)
        if (txns[i + 1].date > txns[i].date) return false;
    // Rows that all fall on one day keep their listed order, because nothing shows that they are
    // reversed.
    return txns.back().date < txns.front().date;
}

namespace {

// The rows' indices from the oldest to the newest.
std::vector<size_t> oldest_first(const Statement& statement) {
    // Indices are reordered and the rows stay put, so that positions in findings and the neighbour
    // window keep referring to the list as the statement shows it.
    std::vector<size_t> order(statement.transactions.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    if (lists_newest_first(statement)) std::reverse(order.begin(), order.end());
    return order;
}

// A finding for each row whose printed balance is not the one before it (in time) plus its
// amount; the balance after the newest row, calculated.
Decimal balance_findings(const Statement& statement, std::vector<Discrepancy>& found) {
    const std::vector<Transaction>& txns = statement.transactions;
    Decimal running = statement.opening_balance;
    for (const size_t i : oldest_first(statement)) {
        const Transaction& t = txns[i];
        const Decimal expected = running + t.amount;
        // Printed less expected: after 100.00, a row of -30.00 printed with 75.00 is expected at
        // 70.00 and differs by +5.00. The next row is then checked from 75.00.
        const Decimal difference = t.balance - expected;
        if (difference.abs() > kRoundingTolerance) {
            Discrepancy d;
            d.transaction_id = t.id;
            d.position = static_cast<int>(i);
            d.date = t.date.to_string();
            d.description = text::truncate(t.description_clean, 80);
            d.expected_balance = expected;
            d.printed_balance = t.balance;
            d.difference = difference;
            d.severity = classify_severity(difference);
            d.possible_explanations =
                generate_explanations(difference, t, static_cast<int>(i), txns);
            found.push_back(std::move(d));
        }
        // Resume from the printed figure, so one bad row gives one finding.
        running = t.balance;
    }
    // With no rows this is still the opening balance, so the closing balance is then compared with
    // the opening one.
    return running;
}

// Because the walk resumes from printed figures, this compares the stated closing balance with the
// newest row's balance only. Breaks further back have their own findings and do not show up here
// again.
std::optional<Discrepancy> closing_finding(const Statement& statement, const Decimal& running) {
    const Decimal closing_difference = statement.closing_balance - running;
    if (closing_difference.abs() <= kRoundingTolerance) return std::nullopt;
    Discrepancy d;
    d.transaction_id = "closing_balance";
    d.position = static_cast<int>(statement.transactions.size());
    d.expected_balance = running;
    d.printed_balance = statement.closing_balance;
    d.difference = closing_difference;
    d.severity = classify_severity(closing_difference);
    d.possible_explanations = {
        "The stated closing balance does not match the balance calculated from the last "
        "transaction."};
    return d;
}

// Why the rows of a statement without printed balances cannot be confirmed: they disagree
// with its printed totals, or nothing printed checks them. None when they can be.
std::optional<std::string> manual_mapping_reason(const Statement& statement) {
    // Printed running balances already check each row in the balance walk, so no further proof is
    // asked for.
    if (!statement.balances_synthesised) return std::nullopt;
    Decimal debited = zero_cents();
    Decimal credited = zero_cents();
    for (const Transaction& t : statement.transactions) {
        if (t.amount.is_negative())
            debited += -t.amount;
        else if (t.amount.is_positive())
            credited += t.amount;
    }
    // Printed totals outrank the closing balance. If both match, the rows are confirmed even where
    // no closing balance was detected; if either is off, a reason is given even where one was.
    if (statement.printed_total_debits && statement.printed_total_credits) {
        if ((debited - *statement.printed_total_debits).abs() <= kRoundingTolerance &&
            (credited - *statement.printed_total_credits).abs() <= kRoundingTolerance)
            return std::nullopt;
        return fmt::format(
            "The captured rows (debited {}, credited {}) do not match the statement's own "
            "printed totals (debited {}, credited {}). The capture is incomplete or "
            "mis-signed and cannot be trusted.",
            debited.to_fixed(2), credited.to_fixed(2), statement.printed_total_debits->to_fixed(2),
            statement.printed_total_credits->to_fixed(2));
    }
    // A detected closing balance is check enough at this point, since the closing finding compares
    // the synthesised chain with it.
    if (statement.closing_balance_detected) return std::nullopt;
    const std::vector<std::string> fields = listed(statement, kFieldsNotRead);
    if (std::find(fields.begin(), fields.end(), kPreviousBalanceNotPrinted) != fields.end())
        return "This card statement prints no previous balance (what was owed before its rows) "
               "and no new balance could be read beside it, so the captured rows cannot be "
               "checked against its balances.";
    return "This statement has no running-balance column, and no closing balance or printed "
           "totals could be detected to check the captured rows against, so the capture "
           "cannot be independently confirmed.";
}

// Each row with a balance finding carries it as a flag (once).
void flag_balance_breaks(std::vector<Transaction>& txns, const std::vector<Discrepancy>& found) {
    for (Transaction& t : txns) {
        // Makes repeated verification harmless: a row flagged by an earlier run gets no second
        // flag, and the old flag keeps the figures it was given then.
        if (has_balance_flag(t)) continue;
        // Findings are tied to rows by id. The closing finding goes by "closing_balance" instead
        // of a row's id.
        auto it = std::find_if(found.begin(), found.end(),
                               [&](const Discrepancy& d) { return d.transaction_id == t.id; });
        if (it == found.end()) continue;
        t.flags.push_back(TransactionFlag::make(
            FlagType::BALANCE_DISCREPANCY, it->severity,
            fmt::format("Balance discrepancy of {} (expected {}, printed {})",
                        plus_fixed2(it->difference), it->expected_balance.to_fixed(2),
                        it->printed_balance.to_fixed(2))));
    }
}

}  // namespace

VerificationResult verify_statement(Statement& statement, bool force_confirm) {
    std::vector<Discrepancy> found;
    const Decimal running = balance_findings(statement, found);
    if (auto closing = closing_finding(statement, running)) found.push_back(std::move(*closing));
    // A reason for manual mapping is reported beside the findings and is not one of them, so a
    // result can have no discrepancies and still require mapping.
    const std::optional<std::string> mapping_reason = manual_mapping_reason(statement);
    flag_balance_breaks(statement.transactions, found);

    // After the balance flags: a filled-in date is no balance break.
    std::vector<Discrepancy> filled_in = filled_in_findings(statement);
    // Balance breaks alone do not ask for confirmation; a filled-in or doubtful value does, and so
    // does the caller's own request.
    const bool confirm = force_confirm || !filled_in.empty();
    for (Discrepancy& d : filled_in)
        found.push_back(std::move(d));

    VerificationResult result;
    result.is_clean = found.empty();
    result.discrepancy_count = static_cast<int>(found.size());
    Decimal variance = zero_cents();
    // Has to run before the findings are moved into the result. Magnitudes are summed so that
    // breaks in opposite directions do not cancel: +5.00 and -5.00 make 10.00.
    for (const Discrepancy& d : found)
        variance += d.difference.abs();
    result.discrepancies = std::move(found);
    result.opening_balance = statement.opening_balance;
    result.closing_balance_printed = statement.closing_balance;
    // For printed balances this is the newest row's printed figure, not the opening balance plus
    // all amounts, because the walk resumes from print at each row.
    result.closing_balance_calculated = running;
    result.total_variance = variance;
    result.requires_manual_mapping = mapping_reason.has_value();
    result.manual_mapping_reason = mapping_reason;
    result.requires_manual_confirmation = confirm;
    return result;
}

void recompute_balances_and_totals(Statement& statement) {
    Decimal running = statement.opening_balance;
    Decimal credits = zero_cents();
    Decimal debits = zero_cents();
    // The order is settled once, before the loop writes any balance, so the rewritten figures
    // cannot change it halfway.
    for (const size_t i : oldest_first(statement)) {
        Transaction& t = statement.transactions[i];
        const Decimal calculated = running + t.amount;
        // Must come before the discrepancy is taken: a synthesised balance then equals the
        // calculated one and differs by zero, while a printed balance is left as it was read.
        if (statement.balances_synthesised) t.balance = calculated;
        t.balance_calculated = calculated;
        t.balance_discrepancy = t.balance - calculated;
        // Continues from the row's balance as the verifier does, so that both report the same
        // difference for a row.
        running = t.balance;
        if (t.amount > Decimal(0))
            credits += t.amount;
        else
            debits += t.amount;
    }
    statement.total_credits = credits;
    statement.total_debits = debits;
    statement.closing_balance_calculated = running;
    // A closing balance that was detected stays untouched, as it is the independent figure the
    // rows are checked against. One that was not detected has to follow the new chain, or the
    // verifier would report a break against an outdated figure.
    if (statement.balances_synthesised && !statement.closing_balance_detected)
        statement.closing_balance = running;
}

}  // namespace kestrova::ingestion
