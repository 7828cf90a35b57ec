// The period-report routes under /reports: figures of a month, a year or the whole period,
// the periods that hold transactions, and the money-flow graph.
#include <optional>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "routers/routes.h"
#include "services/forensics/money_flow.h"
#include "services/reports/common/currency_groups.h"
#include "services/reports/period_reports.h"

namespace kestrova {
namespace {

// Body of both /reports/full and /reports/available. The list is required but may be empty, and
// each handler decides what an empty list means.
struct StatementsRequest {
    std::vector<Statement> statements;

    static const Schema<StatementsRequest>& schema() {
        using T = StatementsRequest;
        // A function-local static is built on the first call, once even when threads race, and
        // then shared by later requests.
        static const Schema<T> s = Schema<T>().field("statements", &T::statements, req());
        return s;
    }
};

// The schema asks only that year and month are present; the range of month is checked in the
// handler.
struct MonthlyReportRequest {
    std::vector<Statement> statements;
    int year = 0;
    int month = 0;

    static const Schema<MonthlyReportRequest>& schema() {
        using T = MonthlyReportRequest;
        static const Schema<T> s = Schema<T>()
                                       .field("statements", &T::statements, req())
                                       .field("year", &T::year, req())
                                       .field("month", &T::month, req());
        return s;
    }
};

struct YearlyReportRequest {
    std::vector<Statement> statements;
    int year = 0;

    static const Schema<YearlyReportRequest>& schema() {
        using T = YearlyReportRequest;
        static const Schema<T> s =
            Schema<T>().field("statements", &T::statements, req()).field("year", &T::year, req());
        return s;
    }
};

struct MoneyFlowRequest {
    std::vector<Statement> statements;
    // The fields without req() may be left out. They then stay nullopt and are passed to the graph
    // builder as such, so an open start or end of the window is its concern.
    std::optional<MissingStatementResult> missing_result;
    std::optional<Date> start_date, end_date;

    static const Schema<MoneyFlowRequest>& schema() {
        using T = MoneyFlowRequest;
        static const Schema<T> s = Schema<T>()
                                       .field("statements", &T::statements, req())
                                       .field("missing_result", &T::missing_result)
                                       .field("start_date", &T::start_date)
                                       .field("end_date", &T::end_date);
        return s;
    }
};

const char* kNoStatements = "No statements provided";

// A period's figures are sums, and a sum is of one currency.
std::optional<Response> mixed_currencies(const std::vector<Statement>& statements) {
    // An empty result means the caller may go on; otherwise it holds the finished 400 reply, which
    // the handler returns as it is.
    const auto refusal =
        reports::mixed_currency_refusal(statements, "ask for each currency on its own");
    if (!refusal) return std::nullopt;
    return Response::detail(400, *refusal);
}

// Counts over all statements; used only for the trace records.
size_t transaction_total(const std::vector<Statement>& statements) {
    size_t n = 0;
    for (const Statement& s : statements)
        n += s.transactions.size();
    return n;
}

// Needs at least one statement, because front() on an empty vector is undefined. The handler
// `full` turns empty lists away before calling it.
void trace_full(const std::vector<Statement>& statements) {
    std::string record = "[" + debug_log_timestamp() +
                         "] /reports/full: statements=" + std::to_string(statements.size()) +
                         ", total_txns=" + std::to_string(transaction_total(statements)) + "\n";
    const auto& first = statements.front().transactions;
    record += "  First stmt txns: " + std::to_string(first.size()) + "\n";
    // A statement may hold no transactions even when the list of statements is not empty.
    if (!first.empty()) {
        // Dates are read into calendar dates when the body is validated.
        record += "  First txn date type: date\n";
        record += "  First txn date values: " + first.front().date.to_string() + "\n";
    }
    append_debug_log(record);
}

void trace_available(const std::vector<Statement>& statements) {
    append_debug_log("[" + debug_log_timestamp() +
                     "] /reports/available: statements=" + std::to_string(statements.size()) +
                     ", total_txns=" + std::to_string(transaction_total(statements)) + "\n");
}

Response monthly(const Request& request) {
    const auto body = request.body_as<MonthlyReportRequest>();
    if (body.statements.empty()) return Response::detail(400, kNoStatements);
    // Checked before the currencies, so a body with both faults is answered with the month
    // message.
    if (body.month < 1 || body.month > 12) return Response::detail(400, "month must be 1\u201312");
    if (auto refused = mixed_currencies(body.statements)) return *refused;
    return Response::json(to_json(reports::monthly_report(body.statements, body.year, body.month)));
}

Response yearly(const Request& request) {
    const auto body = request.body_as<YearlyReportRequest>();
    if (body.statements.empty()) return Response::detail(400, kNoStatements);
    if (auto refused = mixed_currencies(body.statements)) return *refused;
    return Response::json(to_json(reports::yearly_report(body.statements, body.year)));
}

// The trace comes after both checks, so a refused body leaves no record in the debug log.
Response full(const Request& request) {
    const auto body = request.body_as<StatementsRequest>();
    if (body.statements.empty()) return Response::detail(400, kNoStatements);
    if (auto refused = mixed_currencies(body.statements)) return *refused;
    trace_full(body.statements);
    return Response::json(to_json(reports::multi_year_report(body.statements)));
}

// Unlike the other report routes it takes mixed currencies, since it lists periods and adds up no
// amounts.
Response available(const Request& request) {
    const auto body = request.body_as<StatementsRequest>();
    Json reply{{"years", Json::array()}, {"months_by_year", Json::object()}};
    // No statements is a valid question here, answered with empty years and an empty months object
    // instead of a 400.
    if (body.statements.empty()) return Response::json(reply);
    trace_available(body.statements);
    for (int year : reports::available_years(body.statements)) {
        reply["years"].push_back(year);
        Json months = Json::array();
        for (const auto& [month, label] : reports::available_months(body.statements, year))
            months.push_back(Json{{"month", month}, {"label", label}});
        // JSON object keys are text, so the year is a number in "years" but a string here.
        // Transactions in March 2023 alone give years [2023] and months_by_year {"2023":
        // [{"month": 3, ...}]}. Both parts are filled in the same pass, so each listed year has
        // its entry.
        reply["months_by_year"][std::to_string(year)] = std::move(months);
    }
    return Response::json(reply);
}

Response money_flow(const Request& request) {
    const auto body = request.body_as<MoneyFlowRequest>();
    if (body.statements.empty()) return Response::detail(400, kNoStatements);
    if (auto refused = mixed_currencies(body.statements)) return *refused;
    // Only the graph's own error is turned into a reply here; other exceptions travel on to the
    // caller. Writing the text happens inside the block too, so an error of that type raised there
    // is also covered.
    try {
        // Megabytes for a case of many counterparties: written from the records, with no tree.
        return Response::json_text(to_json_text(forensics::build_money_flow_graph(
            body.statements, body.missing_result, body.start_date, body.end_date)));
    } catch (const forensics::MoneyFlowError& e) {
        // Still a server failure, but one that says what was wrong with the window.
        return Response::detail(500, e.what());
    }
}

}  // namespace

// These handlers work from the request body alone, so the context stays unnamed and nothing is
// captured.
void register_report_routes(App& app, ServiceContext&) {
    app.post("/reports/monthly", monthly);
    app.post("/reports/yearly", yearly);
    app.post("/reports/full", full);
    app.post("/reports/available", available);
    app.post("/reports/money-flow", money_flow);
}

}  // namespace kestrova
