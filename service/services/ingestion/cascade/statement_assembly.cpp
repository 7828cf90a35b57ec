#include "services/ingestion/cascade/statement_assembly.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/digest.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "services/ingestion/normaliser/amounts.h"
#include "services/ingestion/normaliser/balance_verifier.h"
#include "services/ingestion/normaliser/sign_reconciliation.h"

namespace kestrova::ingestion {
namespace {

namespace nm = normaliser;

// Below this difference (after rounding to cents) the amounts already add up to the balances.
const Decimal kBalancedWithin = Decimal::from_string("0.01");

using normaliser::zero_cents;

bool has_balance(const RawRow& r) {
    return r.balance && !text::strip(*r.balance).empty();
}

// The cascade edition of the sign solver over the amounts whose sign the page leaves open
// (the ids in `open`), aimed at the opening and closing balance less what the printed signs
// already give; true when any amount changed, and then every open row's sign is the solver's
// choice (added to `solved`).
bool reconcile_signs(Statement& st, bool balances_found, const std::set<std::string>& open,
                     std::set<std::string>& solved) {
    std::vector<Json> rows;
    std::vector<size_t> at;
    Decimal fixed = zero_cents();
    for (size_t i = 0; i < st.transactions.size(); ++i) {
        const Transaction& t = st.transactions[i];
        if (!open.contains(t.id)) {
            fixed += t.amount;
            continue;
        }
        rows.push_back(Json{{"amount", t.amount.to_string()}});
        at.push_back(i);
    }
    if (rows.empty()) {
        log_stderr("[sidecar] RECONCILIATION: every sign is printed; none is solved.");
        return false;
    }
    Json target = Json::object();
    target["opening_balance"] = (st.opening_balance + fixed).to_string();
    target["closing_balance"] = st.closing_balance.to_string();
    SignOptions options;
    options.edition = SignEdition::kCascade;
    options.balances_found = balances_found;
    reconcile_agnostic_signs(rows, target, options);
    bool changed = false;
    for (size_t k = 0; k < rows.size(); ++k) {
        Transaction& t = st.transactions[at[k]];
        const Json& a = rows[k]["amount"];
        const auto value = a.is_string() ? Decimal::parse(a.get<std::string>()) : std::nullopt;
        if (!value || value->identical(t.amount)) continue;
        t.amount = *value;
        changed = true;
    }
    if (changed) solved.insert(open.begin(), open.end());
    return changed;
}

void first_sign_pass(Statement& st, bool run, bool balances_found,
                     const std::set<std::string>& open, std::set<std::string>& solved) {
    if (!run) {
        log_stderr(
            "[sidecar] PARSE_PDF: Trusting Agnostic Harvester spatial proof. Skipping final "
            "solver.");
        return;
    }
    log_stderr("[sidecar] PARSE_PDF: Running final Agnostic Sign Reconciliation...");
    if (reconcile_signs(st, balances_found, open, solved)) recompute_balances_and_totals(st);
}

void final_sign_pass(Statement& st, bool signs_proven, bool balances_found,
                     const std::set<std::string>& open, std::set<std::string>& solved) {
    try {
        log_stderr(fmt::format("[sidecar] RECONCILIATION: Count={}", st.transactions.size()));
        Decimal sum = zero_cents();
        for (const Transaction& t : st.transactions)
            sum += t.amount;
        const Decimal net = st.closing_balance - st.opening_balance;
        const Decimal difference = (net - sum).quantize(-2, Rounding::HalfEven);
        if (difference.abs() <= kBalancedWithin) {
            log_stderr(
                "[sidecar] RECONCILIATION: \u2713 Harvester signs already balanced "
                "(|discrepancy| \u2264 0.01).  Skipping subset-sum solver to preserve "
                "Column-First spatial proof.");
            return;
        }
        if (signs_proven) {
            // The column proof placed every amount by position; a difference left here is a
            // finding for the verifier, not something to solve away.
            log_stderr(
                "[sidecar] RECONCILIATION: Column-first signs are proven; leaving the "
                "discrepancy to verification.");
            return;
        }
        if (reconcile_signs(st, balances_found, open, solved)) recompute_balances_and_totals(st);
    } catch (const std::exception& e) {
        log_stderr(std::string("[sidecar] Reconciliation process error: ") + e.what());
    }
}

// The period as printed, else from the rows' dates, else today. Returns the names of the ends
// that were filled in rather than read (today, or a row's filled-in date).
std::vector<std::string> set_period(Statement& st, const std::optional<Date>& start,
                                    const std::optional<Date>& end,
                                    const std::set<std::string>& dates_not_read) {
    auto by_date = [](const Transaction& a, const Transaction& b) { return a.date < b.date; };
    const auto [lo, hi] =
        std::minmax_element(st.transactions.begin(), st.transactions.end(), by_date);
    const bool any = !st.transactions.empty();
    st.period_start = start ? *start : any ? lo->date : Date::today_local();
    st.period_end = end ? *end : any ? hi->date : Date::today_local();
    // A filled-in date is taken for the period when no read row shares it.
    auto only_filled_in = [&](const Date& d) {
        bool filled = false;
        for (const Transaction& t : st.transactions) {
            if (t.date != d) continue;
            if (!dates_not_read.count(t.id)) return false;
            filled = true;
        }
        return filled;
    };
    // Rows of one day bound no period: a statement of a month with one row would pass as a
    // statement of that day.
    const bool one_day = !start && !end && any && lo->date == hi->date;
    std::vector<std::string> defaulted;
    if (!start && (!any || one_day || only_filled_in(st.period_start)))
        defaulted.push_back("period_start");
    if (!end && (!any || one_day || only_filled_in(st.period_end)))
        defaulted.push_back("period_end");
    return defaulted;
}

// Whether a year the statement's dates or period carry is one the page prints: a year-less
// date takes a year from elsewhere (the day the file is read, at worst).
bool year_from_page(const Statement& st, const std::set<int>& printed) {
    if (printed.count(st.period_start.year) || printed.count(st.period_end.year)) return true;
    return std::any_of(st.transactions.begin(), st.transactions.end(),
                       [&](const Transaction& t) { return printed.count(t.date.year) > 0; });
}

// What the statement holds that was filled in rather than read, for the verification.
void record_filled_in(Statement& st, const std::set<std::string>& dates_not_read,
                      const std::vector<std::string>& fields,
                      const std::set<std::string>& signs_not_read) {
    if (dates_not_read.empty() && fields.empty() && signs_not_read.empty()) return;
    TextMap<Json> meta = st.parser_metadata.value_or(TextMap<Json>{});
    Json ids = Json::array(), signs = Json::array();
    for (const Transaction& t : st.transactions) {  // in row order
        if (dates_not_read.count(t.id)) ids.push_back(t.id);
        if (signs_not_read.count(t.id)) signs.push_back(t.id);
    }
    if (!ids.empty()) meta[std::string(kDatesNotRead)] = std::move(ids);
    if (!signs.empty()) meta[std::string(kSignsNotRead)] = std::move(signs);
    if (!fields.empty()) meta[std::string(kFieldsNotRead)] = fields;
    st.parser_metadata = std::move(meta);
}

// The rows dated outside a period the page gave, for the verification: the period read does
// not hold them. A period made from the rows' own dates holds them all.
void record_rows_outside_period(Statement& st, bool period_given) {
    if (!period_given) return;
    Json ids = Json::array();
    for (const Transaction& t : st.transactions)
        if (t.date < st.period_start || t.date > st.period_end) ids.push_back(t.id);
    if (ids.empty()) return;
    TextMap<Json> meta = st.parser_metadata.value_or(TextMap<Json>{});
    meta[std::string(kRowsOutsidePeriod)] = std::move(ids);
    st.parser_metadata = std::move(meta);
}

}  // namespace

Decimal synthesise_balances(std::vector<RawRow>& rows, const Decimal& opening) {
    Decimal running = opening;
    for (RawRow& r : rows) {
        // an amount that does not read adds nothing
        if (const auto a = nm::try_parse_amount(r.amount.value_or(""))) running += *a;
        r.balance = running.to_string();
    }
    return running;
}

Statement assemble_statement(AssemblyInput in) {
    Statement st;
    st.id = in.file_hash ? *in.file_hash : sha256_file_hex(in.file);
    st.file_hash = st.id;
    st.file_name = in.file.filename().string();

    st.opening_balance = in.opening_balance.value_or(zero_cents());
    st.closing_balance_detected = in.closing_balance.has_value();
    st.closing_balance = in.closing_balance.value_or(zero_cents());

    if (!in.rows.empty() && std::none_of(in.rows.begin(), in.rows.end(), has_balance)) {
        st.balances_synthesised = true;
        const Decimal last = synthesise_balances(in.rows, st.opening_balance);
        if (!st.closing_balance_detected) st.closing_balance = last;
    }

    // Rows are known by id through normalisation, which skips rows without a readable date:
    // those whose date was filled in, for the verification to list, and those whose sign the
    // page leaves open, the only ones a sign pass may settle.
    std::set<std::string> dates_not_read, open_signs;
    for (RawRow& r : in.rows) {
        if (!r.id || r.id->empty()) r.id = uuid4();
        if (!r.date_read) dates_not_read.insert(*r.id);
        if (!r.sign_printed) open_signs.insert(*r.id);
    }

    st.transactions = nm::normalise_transactions(
        in.rows, st.opening_balance, in.date_format,
        in.currency_symbol.empty() ? std::nullopt : std::optional<std::string>(in.currency_symbol));
    for (Transaction& t : st.transactions)
        if (!t.currency_position || t.currency_position->empty())
            t.currency_position = in.currency_position;
    recompute_balances_and_totals(st);

    const bool balances_found = in.opening_balance.has_value() && st.closing_balance_detected;
    std::set<std::string> solved;
    if (in.sign_passes) first_sign_pass(st, !in.signs_trusted, balances_found, open_signs, solved);
    std::vector<std::string> defaulted =
        set_period(st, in.period_start, in.period_end, dates_not_read);
    defaulted.insert(defaulted.end(), in.balances_not_read.begin(), in.balances_not_read.end());
    if (in.printed_years && !year_from_page(st, *in.printed_years)) defaulted.push_back("year");
    if (in.sign_passes) final_sign_pass(st, in.signs_proven, balances_found, open_signs, solved);
    record_filled_in(st, dates_not_read, defaulted, solved);
    record_rows_outside_period(st, in.period_start || in.period_end);

    st.currency_symbol = in.statement_currency_symbol.value_or(in.currency_symbol);
    st.currency_position = in.currency_position;
    st.created_at = Timestamp::now_local();
    return st;
}

}  // namespace kestrova::ingestion
