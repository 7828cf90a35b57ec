// Reading a case of 480 statements (10 accounts, 4 years of monthly statements of 40 lines:
// 19,200 lines) from the workspace, against its floor measured in the same run: the sqlite3
// command line writing the case's line rows as JSON. Read at 120, 240 and 480 statements as
// the case is stored, to show the read grows with the rows; then saving one statement of 40
// lines into the full case.
// Run: build/bin/workspace_read_bench
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "in_process_service.h"
#include "interleaved_timing.h"
#include "report_fixtures.h"

// POSIX leaves it to the program to declare this; posix_spawnp below takes the environment as an
// argument.
extern char** environ;

namespace {

using namespace kestrova;
using bench::Clock;

constexpr int kAccounts = 10;
// Ten accounts by 48 months give 480 statements. The read points at 120 and 240 are met because
// they fall at the end of a whole month, after 12 and 24 of them.
constexpr int kMonths = 48;
constexpr int kLinesPerStatement = 40;
constexpr int kRuns = 7;
const char* const kCase = "case480";

std::string two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// One monthly statement as the interface saves it: the parsed statement with categorised lines.
std::string statement_body(int account, int month) {
    const char* categories[] = {"Groceries", "Shopping",    "Cash Withdrawal",
                                "Crypto",    "Investments", "Transfers"};
    // Month 0 is "2021-01" and month 47 is "2024-12": 47 / 12 adds 3 years and 47 % 12 gives the
    // twelfth month.
    const std::string ym = std::to_string(2021 + month / 12) + "-" + two(1 + month % 12);
    Statement st =
        testing::statement("a" + std::to_string(account) + "-" + ym + ".pdf", "ING",
                           (ym + "-01").c_str(), (ym + "-28").c_str(), "1000.00", "1000.00");
    st.file_hash = "hash-" + std::to_string(account) + "-" + ym;
    for (int i = 0; i < kLinesPerStatement; ++i) {
        const std::string date = ym + "-" + two(1 + i % 28);
        const std::string amount = (i % 3 ? "-" : "") + std::to_string(10 + i * 7 % 990) + ".25";
        Transaction t =
            testing::txn(st.id + "-t" + std::to_string(i), date.c_str(), amount.c_str(), "1000.00",
                         "Betaling " + std::to_string(i % 300) + " Café Zürich");
        t.row_number = i + 1;
        t.page_number = 1 + i / 20;
        t.description_normalised = "betaling cafe zurich";
        t.counterparty_name = "Counterparty " + std::to_string(i % 30);
        // The same i % 30 picks the name and the IBAN, so a counterparty keeps its number through
        // all statements.
        t.counterparty_iban = "NL91ABNA04171643" + two(i % 30);
        t.category = categories[i % 6];
        t.subcategory = "Retail";
        t.category_confidence = 0.85;
        t.category_source = "rules";
        t.currency_symbol = "€";
        testing::add(st, t);
    }
    Json body = Json::object();
    body["account_id"] = "acc" + std::to_string(account);
    body["statement"] = to_json(st);
    body["verification"] = to_json(testing::clean_verification(st));
    return dump_compact(body);
}

// Stops the run on a reply other than 200, so that a failed request is not timed as a fast one.
// The body is cut to 300 characters to keep the message readable.
void ok(const Response& r, const std::string& what) {
    if (r.status != 200) throw std::runtime_error(what + ": " + r.body.substr(0, 300));
}

// The floor: the command line tool writing the same rows as JSON, to /dev/null.
void sqlite_json_floor(const std::string& db) {
    // No filter by case is needed, since run() stores its lines under one case.
    const char* sql = "SELECT * FROM transactions";
    // argv wants writable char pointers, so the arguments are held in strings that outlive the
    // spawn call.
    std::string tool = "sqlite3", json = "-json", path = db, query = sql;
    char* argv[] = {tool.data(), json.data(), path.data(), query.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is redirected in the child alone; the table this program prints is untouched.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    const int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error instead of setting errno, and pid is waited for only when the
    // spawn succeeded. Waiting also makes the measured time cover the tool's whole run.
    if (rc != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status))
        throw std::runtime_error("the sqlite3 command line did not run");
}

// Prints one table row. The order of the two lambdas fixes the results: t[0] is the floor and t[1]
// the read through the service. The last column divides by thousands of lines, so at 480
// statements the read time is divided by 19.2; a steady figure down the table means linear growth.
void read_at(bench::InProcessService& service, int statements) {
    const std::string db = service.user_workspace.db_path().string();
    size_t bytes = 0;
    const auto t = bench::interleaved_medians(
        kRuns, {[&] { sqlite_json_floor(db); },
                [&] {
                    const Response r =
                        service.request("GET", std::string("/workspace/entities/") + kCase);
                    ok(r, "read");
                    bytes = r.body.size();
                }});
    const int lines = statements * kLinesPerStatement;
    std::printf("%10d %7d %8.1fMB %9.1fms %9.1fms %6.2fx %9.2fms\n", statements, lines,
                double(bytes) / 1e6, t[0], t[1], t[1] / t[0], t[1] / (lines / 1000.0));
}

void run() {
    bench::InProcessService service;
    ok(service.post("/workspace/entities", R"({"id":"case480","holderName":"J. de Vries"})"),
       "case");
    // The accounts are posted before the statements, and their ids must match the "acc" + number
    // that statement_body writes.
    for (int a = 0; a < kAccounts; ++a) {
        const std::string body = R"({"id":"acc)" + std::to_string(a) +
                                 R"(","entity_id":"case480","bankName":"ING","accountNumber":"NL)" +
                                 two(a) + R"(ABNA0417164300","accountType":"personal"})";
        ok(service.post("/workspace/account", body), "account");
    }
    std::printf("%10s %7s %10s %11s %11s %7s %11s\n", "statements", "lines", "reply", "floor",
                "read", "read/fl", "ms/1k rows");
    std::vector<double> last_saves;
    int stored = 0;
    for (int month = 0; month < kMonths; ++month) {
        for (int a = 0; a < kAccounts; ++a) {
            // Built before the clock starts, so the cost of making the JSON is not counted as
            // saving.
            const std::string body = statement_body(a, month);
            const auto start = Clock::now();
            ok(service.post("/workspace/statement", body), "save");
            // Only the last month is kept: ten samples, taken while the case already holds 470 to
            // 479 statements.
            if (month == kMonths - 1) last_saves.push_back(bench::ms_since(start));
            ++stored;
        }
        if (stored == 120 || stored == 240) read_at(service, stored);
    }
    read_at(service, stored);

    // Account 5, month 24 ("2023-01"): a body equal to one already posted, which times saving a
    // statement a second time.
    const std::string again = statement_body(kAccounts / 2, kMonths / 2);
    const double resave = bench::interleaved_medians(
        kRuns, {[&] { ok(service.post("/workspace/statement", again), "re-save"); }})[0];
    // The median is read by index, so the samples must be sorted; with ten of them it is the sixth
    // smallest.
    std::sort(last_saves.begin(), last_saves.end());
    std::printf(
        "\nsaving a statement of %d lines at %d statements: %.1f ms new (median of the last %zu), "
        "%.1f ms saved again\n",
        kLinesPerStatement, stored, last_saves[last_saves.size() / 2], last_saves.size(), resave);
}

}  // namespace

int main() {
    // Line buffering shows each row as soon as it is measured, even when the output goes to a
    // pipe. It must be set before the first print.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        run();
    } catch (const std::exception& e) {
        std::cerr << "workspace_read_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
