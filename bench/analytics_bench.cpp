// Case analytics at scale: /missing/detect, /reports/full and /reports/money-flow over cases of
// 5, 50 and 250 statements of 200 lines (1,000, 10,000 and 50,000 transactions), each request
// answered whole by the service's HTTP application (body parsing, validation, the computation
// and the reply text), without the socket. Run by hand:
//   build/bin/analytics_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// "per_txn" is the time per transaction of one request.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/http_app.h"
#include "core/json.h"
#include "core/paths.h"
#include "routers/routes.h"
#include "services/forensics/missing_statements.h"
#include "services/forensics/money_flow.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/ingestion/ocr/bank_profiles.h"
#include "services/llm/llama_backend.h"
#include "services/llm/local_llm.h"
#include "services/llm/model_downloader.h"
#include "services/reports/period_reports.h"
#include "services/settings/settings_store.h"
#include "services/support/support_samples.h"
#include "services/workspace/workspace_db.h"

using namespace kestrova;

namespace {

// Measures the analytics routes at two depths over the same synthetic data. make_case() builds the
// statements; run_route() sends them as one body through the App that app() builds once, while the
// other benchmarks time single stages (reading, validating, computing) directly, so a route's
// total can be set against its parts. Input is prepared before each timing loop and reused by its
// iterations. main() must set HOME before the benchmarks run, because app() is built on first use.
constexpr int kLinesPerStatement = 200;

const char* const kCategories[] = {"Groceries",  "Housing",   "Transport", "Insurance",
                                   "Savings",    "Income",    "Transfer",  "Cash Withdrawal",
                                   "Healthcare", "Education", "Leisure",   "Utilities"};
const char* const kCounterparties[] = {"R Falk",       "Mira Falk", "Albert Heijn",   "Jumbo",
                                       "NS Reizigers", "Eneco",     "Ziggo",          "Bol.com",
                                       "Kruidvat",     "Shell",     "Praxis",         "HEMA",
                                       "Anna Jansen",  "Gemeente",  "Belastingdienst"};

// A case of one holder with five accounts, one statement a month per account, lines spread
// over twelve categories, fifteen counterparties (with and without IBANs) and 300 merchants.
// Built as records and sent whole, as the interface sends them.
Json make_case(int statements) {
    // The generator's state lives outside the statement loop, so statements get different lines,
    // and its fixed seed gives every run the same case. A smaller case is also the start of a
    // larger one: the 5 statements of the smallest are the first 5 of the 250.
    Json list = Json::array();
    uint32_t state = 12345;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int s = 0; s < statements; ++s) {
        // Accounts take turns and the month advances after all five have had one: s = 7 gives
        // account 2 and month_index 1, so February 2020. The largest case ends at s = 249,
        // month_index 49, February 2024, which leaves each account 50 consecutive months.
        const int account = s % 5;
        const int month_index = s / 5;
        const int year = 2020 + month_index / 12, month = month_index % 12 + 1;
        Statement st;
        st.id = fmt::format("stmt-{}", s);
        st.file_name = st.id + ".pdf";
        st.file_hash = fmt::format("{:064d}", s);
        st.bank_name = fmt::format("Bank {}", account);
        st.account_number = fmt::format("NL{:02d}ACCT{:010d}", 10 + account, account);
        st.account_number_masked = fmt::format("NL{:02d}****{:04d}", 10 + account, account);
        st.account_holder = "Ruben Falk";
        st.period_start = Date{year, month, 1};
        // Day 28 exists in every month, so the period needs no month lengths; the line dates below
        // stay within days 1 to 28 as well.
        st.period_end = Date{year, month, 28};
        st.opening_balance = Decimal::from_string("1000.00");
        st.closing_balance = Decimal::from_string("1200.00");
        st.currency_symbol = "EUR";
        st.created_at = Timestamp{"2025-01-01T00:00:00"};
        for (int i = 0; i < kLinesPerStatement; ++i) {
            const uint32_t r = next();
            Transaction t;
            t.id = fmt::format("t{}-{}", s, i);
            t.date = Date{year, month, 1 + i % 28};
            // One random number feeds all the varied fields of a line, through different shifts.
            // The amount is 1.00 to 900.99, never zero, and positive only when r divides by 7, so
            // about six lines in seven are debits.
            t.amount = Decimal::from_string(fmt::format("{}{}.{:02d}", r % 7 == 0 ? "" : "-",
                                                        1 + (r >> 8) % 900, (r >> 4) % 100));
            // The line index keeps the raw descriptions within a statement distinct, while the
            // cleaned one repeats per merchant, so grouping by the cleaned text finds at most 300
            // merchants.
            t.description = fmt::format("BETAALPAS MERCHANT {} {}", (r >> 16) % 300, i);
            t.description_clean = fmt::format("Merchant {}", (r >> 16) % 300);
            // Forty lines a page puts the 200 lines on pages 1 to 5; row_number counts on through
            // the statement and does not restart per page.
            t.page_number = 1 + i / 40;
            t.row_number = i + 1;
            t.category = kCategories[(r >> 20) % 12];
            t.subcategory = fmt::format("Sub {}", (r >> 24) % 4);
            const int cp = static_cast<int>((r >> 12) % 15);
            // Every fourth line names a counterparty, 50 a statement; the others leave both
            // counterparty fields unset.
            if (i % 4 == 0) {
                t.counterparty_name = kCounterparties[cp];
                // The IBAN is derived from the index alone, so a name keeps the same one in every
                // statement: index 4, NS Reizigers, gets NL04BANK0000031676. Indexes divisible by
                // 3 have a name only, which leaves ten of the fifteen with an IBAN.
                if (cp % 3 != 0)
                    t.counterparty_iban = fmt::format("NL{:02d}BANK{:010d}", cp, cp * 7919);
            }
            if (i % 50 == 0) t.forensic_flags = {"LARGE_CASH_WITHDRAWAL"};
            st.transactions.push_back(std::move(t));
        }
        list.push_back(to_json(st));
    }
    return list;
}

App& app() {
    // The app and everything its context refers to are allocated once and never deleted, so the
    // references held by the routes stay valid until the process ends.
    static App* a = [] {
        auto* created = new App();
        // The context the service builds; these routes use none of it.
        auto* settings = new settings::SettingsStore();
        auto* engine = new llm::LocalLLM(std::make_unique<llm::LlamaBackend>(),
                                         llm::LocalLLMOptions::service_defaults(*settings));
        auto* downloader = new llm::ModelDownloader({});
        // The initialisers are positional and must follow the member order of ServiceContext; a
        // member added or moved there has to be matched here.
        auto* ctx = new ServiceContext{
            created->loop(),
            *engine,
            *downloader,
            *new ingestion::ocr::BankProfiles(ingestion::ocr::BankProfiles::shipped_folder()),
            *new workspace::Workspace(),
            *settings,
            *new support::SupportOptions(support::SupportOptions::service_defaults()),
            *new forensics::TrustRoots(shipped_data_dir() / "trust"),
            {}};
        register_missing_routes(*created, *ctx);
        register_report_routes(*created, *ctx);
        return created;
    }();
    return *a;
}

// Builds the case and its body text once, outside the timing, then posts that same body in every
// iteration.
void run_route(benchmark::State& state, const char* path) {
    const int statements = static_cast<int>(state.range(0));
    const std::string body = dump_compact(Json{{"statements", make_case(statements)}});
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Host", "127.0.0.1:0"}, {"Content-Type", "application/json"}};
    for (auto _ : state) {
        Response r = app().handle("POST", path, headers, body);
        // A reply other than 200 marks the run as failed, so the time of a quick rejection is not
        // reported as the route's cost.
        if (r.status != 200) state.SkipWithError(("status " + std::to_string(r.status)).c_str());
        benchmark::DoNotOptimize(r.body);
    }
    const double transactions = static_cast<double>(statements) * kLinesPerStatement;
    state.counters["transactions"] = transactions;
    // The invariant rate multiplies the count by the iterations and divides by the elapsed time;
    // kInvert turns that into seconds per transaction. A 20 ms request over 10,000 transactions
    // shows as 2 microseconds.
    state.counters["per_txn"] = benchmark::Counter(
        transactions, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MissingDetect(benchmark::State& state) {
    run_route(state, "/missing/detect");
}
void BM_ReportsFull(benchmark::State& state) {
    run_route(state, "/reports/full");
}
void BM_ReportsMoneyFlow(benchmark::State& state) {
    run_route(state, "/reports/money-flow");
}

// Where a request's time goes: reading the body text, validating it into records, and each
// computation on its own.
void BM_ReadBody(benchmark::State& state) {
    const std::string body =
        dump_compact(Json{{"statements", make_case(static_cast<int>(state.range(0)))}});
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_json(body));
}
// Starts from the Json value in memory, so the cost of parsing text is left to BM_ReadBody.
void BM_ValidateBody(benchmark::State& state) {
    const Json list = make_case(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(from_json<std::vector<Statement>>(list));
}
// The records are made before the loop; each iteration computes the result and also turns it into
// JSON text, as a reply needs. It is a template so that each computation's own result type reaches
// to_json.
template <class F>
void run_computation(benchmark::State& state, F compute) {
    const auto statements =
        from_json<std::vector<Statement>>(make_case(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(dump_compact(to_json(compute(statements))));
}
void BM_DetectOnly(benchmark::State& state) {
    run_computation(state, [](const auto& s) { return forensics::detect_missing_statements(s); });
}
void BM_FullReportOnly(benchmark::State& state) {
    run_computation(state, [](const auto& s) { return reports::multi_year_report(s); });
}
void BM_MoneyFlowOnly(benchmark::State& state) {
    run_computation(state, [](const auto& s) { return forensics::build_money_flow_graph(s); });
}
// Leaves out the JSON step, so the gap between this and BM_MoneyFlowOnly is the cost of writing
// the graph as text.
void BM_MoneyFlowBuildOnly(benchmark::State& state) {
    const auto statements =
        from_json<std::vector<Statement>>(make_case(static_cast<int>(state.range(0))));
    size_t nodes = 0;
    for (auto _ : state) {
        auto g = forensics::build_money_flow_graph(statements);
        nodes = g.nodes.size();
        benchmark::DoNotOptimize(g);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
// The single stages run at 50 statements only, which matches the middle size of the route
// benchmarks below.
BENCHMARK(BM_MoneyFlowBuildOnly)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBody)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateBody)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectOnly)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullReportOnly)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoneyFlowOnly)->Arg(50)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MissingDetect)->Arg(5)->Arg(50)->Arg(250)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportsFull)->Arg(5)->Arg(50)->Arg(250)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportsMoneyFlow)->Arg(5)->Arg(50)->Arg(250)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The routes trace into the data folder: keep it away from the user's own.
    namespace fs = std::filesystem;
    // The process id gives runs going on at the same time separate folders.
    const fs::path home =
        fs::temp_directory_path() / ("kestrova-bench-" + std::to_string(::getpid()));
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload does not throw, so a folder that can't be removed does not abort the
    // program after the results are printed.
    fs::remove_all(home, ec);
    return 0;
}
