// Routes whose body carries a case of 1,000, 10,000 and 50,000 transactions, each against its
// floor measured in the same run, one timing of each in turn: a simdjson parse of the same body
// with every value copied out, plus the route's own work on the records (the report, graph,
// detection or file) and its reply.
// In process the route is answered by the service's App as the server would; the former reading
// (a JSON tree, then the records from it) is timed after it, in rounds of its own.
//
// Run: build/bin/json_body_bench                 in process
//      build/bin/json_body_bench --sidecar PATH  over HTTP to that service binary, with its
//                                                resident memory over repeated large requests
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <simdjson.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "in_process_service.h"
#include "interleaved_timing.h"
#include "report_fixtures.h"
#include "run_folder.h"
#include "services/forensics/missing_statements.h"
#include "services/forensics/money_flow.h"
#include "services/reports/exports/plain_exports.h"
#include "services/reports/period_reports.h"

extern char** environ;

namespace {

// Longer than the service waits, after its last large request, before it hands memory back.
constexpr std::chrono::seconds kQuietWait{4};

using namespace kestrova;
using bench::Clock;

constexpr int kStatements = 10;

// The body most routes take: the case's statements.
struct StatementsBody {
    std::vector<Statement> statements;
    static const Schema<StatementsBody>& schema() {
        static const Schema<StatementsBody> s =
            Schema<StatementsBody>().field("statements", &StatementsBody::statements, req());
        return s;
    }
};

// `counterparties` names paid or paid by, each with an account number of its own.
std::vector<Statement> make_case(int lines, int counterparties = 300) {
    const char* categories[] = {"Groceries", "Shopping",    "Cash Withdrawal",
                                "Crypto",    "Investments", ""};
    std::vector<Statement> out;
    const int per = lines / kStatements;
    for (int s = 0; s < kStatements; ++s) {
        const std::string month = (s + 1 < 10 ? "0" : "") + std::to_string(s + 1);
        Statement st =
            testing::statement("stmt" + month + ".pdf", "ING", ("2024-" + month + "-01").c_str(),
                               ("2024-" + month + "-28").c_str(), "1000.00", "1000.00");
        for (int i = 0; i < per; ++i) {
            const std::string day = std::to_string(1 + i % 28);
            const std::string date = "2024-" + month + "-" + (day.size() < 2 ? "0" + day : day);
            const std::string amount = (i % 3 ? "-" : "") + std::to_string(10 + i % 990) + ".25";
            Transaction t = testing::txn("t" + std::to_string(s) + "_" + std::to_string(i),
                                         date.c_str(), amount.c_str(), "1000.00",
                                         "Payment " + std::to_string(i % 300) + " Albert Heijn");
            const int party = (s * per + i) % counterparties;
            t.counterparty_name = "Counterparty " + std::to_string(party);
            if (counterparties > 300)
                t.counterparty_iban = "NL91ABNA" + std::to_string(1000000000 + party);
            t.category = categories[i % 6];
            testing::add(st, t);
        }
        out.push_back(st);
    }
    return out;
}

using bench::interleaved_medians;
using bench::ms_since;

// Every value of the document copied out: strings into strings, numbers and booleans read.
struct Copied {
    std::vector<std::string> strings;
    double numbers = 0;
};

void copy_out(simdjson::dom::element e, Copied& out) {
    switch (e.type()) {
        case simdjson::dom::element_type::ARRAY: {
            simdjson::dom::array a;
            if (e.get_array().get(a)) return;
            for (simdjson::dom::element item : a)
                copy_out(item, out);
            return;
        }
        case simdjson::dom::element_type::OBJECT: {
            simdjson::dom::object o;
            if (e.get_object().get(o)) return;
            for (const simdjson::dom::key_value_pair member : o) {
                out.strings.emplace_back(member.key);
                copy_out(member.value, out);
            }
            return;
        }
        case simdjson::dom::element_type::STRING:
            out.strings.emplace_back(e.get_string().value_unsafe());
            return;
        case simdjson::dom::element_type::INT64:
            out.numbers += static_cast<double>(e.get_int64().value_unsafe());
            return;
        case simdjson::dom::element_type::UINT64:
            out.numbers += static_cast<double>(e.get_uint64().value_unsafe());
            return;
        case simdjson::dom::element_type::DOUBLE:
            out.numbers += e.get_double().value_unsafe();
            return;
        case simdjson::dom::element_type::BOOL:
            out.numbers += e.get_bool().value_unsafe() ? 1 : 0;
            return;
        case simdjson::dom::element_type::NULL_VALUE:
            return;
    }
}

// With the parser kept from one parse to the next, as simdjson is meant to be used: a new
// parser's buffers are mapped afresh for each body, which costs more than the parse itself.
void simdjson_parse_and_copy(simdjson::dom::parser& parser, const std::string& body) {
    simdjson::dom::element root;
    if (parser.parse(body).get(root)) throw std::runtime_error("simdjson refused the body");
    Copied out;
    out.strings.reserve(body.size() / 16);
    copy_out(root, out);
    if (out.strings.empty()) throw std::runtime_error("nothing copied");
}

struct Route {
    const char* path;
    std::function<std::string(const std::vector<Statement>&)> body;
    // The route's own work on the records, with its reply written.
    std::function<void(const std::vector<Statement>&)> work;
};

std::string statements_body(const std::vector<Statement>& st) {
    return "{\"statements\":" + to_json_text(st) + "}";
}

std::vector<Route> routes() {
    const std::string csv = (bench::run_folder() / "case.csv").string();
    return {
        {"/reports/full", statements_body,
         [](const auto& st) { dump_compact(to_json(reports::multi_year_report(st))); }},
        // The reply's records written with the record mechanism's text writer.
        {"/reports/money-flow", statements_body,
         [](const auto& st) {
             to_json_text(
                 forensics::build_money_flow_graph(st, std::nullopt, std::nullopt, std::nullopt));
         }},
        {"/missing/detect", statements_body,
         [](const auto& st) { dump_compact(to_json(forensics::detect_missing_statements(st))); }},
        {"/export/csv",
         [csv](const auto& st) {
             return "{\"statements\":" + to_json_text(st) +
                    ",\"output_path\":" + dump_compact(Json(csv)) + "}";
         },
         [csv](const auto& st) { reports::exports::export_csv(st, csv, std::nullopt); }},
    };
}

int runs_for(int lines) {
    return lines >= 50000 ? 5 : lines >= 10000 ? 9 : 21;
}

using bench::InProcessService;

// The money-flow graph of a case with many counterparties, whose reply is megabytes: the route
// against its floor (the body read by simdjson, the graph built, its records written by the
// record mechanism's text writer), with the former writer (a JSON tree, then its text) beside.
void money_flow_reply(InProcessService& service) {
    constexpr int kLines = 10000, kCounterparties = 10000;
    const auto st = make_case(kLines, kCounterparties);
    const std::string body = statements_body(st);
    simdjson::dom::parser parser;
    std::optional<MoneyFlowGraph> graph;
    size_t reply_bytes = 0;
    const auto t = interleaved_medians(
        runs_for(kLines), {[&] { simdjson_parse_and_copy(parser, body); },
                           [&] {
                               graph = forensics::build_money_flow_graph(
                                   st, std::nullopt, std::nullopt, std::nullopt);
                           },
                           [&] { to_json_text(*graph); }, [&] { dump_compact(to_json(*graph)); },
                           [&] {
                               const Response reply = service.post("/reports/money-flow", body);
                               if (reply.status != 200)
                                   throw std::runtime_error("money-flow: " + reply.body);
                               reply_bytes = reply.body.size();
                           }});
    const double floor = t[0] + t[1] + t[2];
    std::printf(
        "\nmoney flow, %d lines, %d counterparties: reply %.1f MB; floor %.1f ms (read %.1f, "
        "graph %.1f, records written %.1f); tree writer %.1f ms; route %.1f ms = %.2fx the "
        "floor\n",
        kLines, kCounterparties, double(reply_bytes) / 1e6, floor, t[0], t[1], t[2], t[3], t[4],
        t[4] / floor);
}

void in_process() {
    InProcessService service;
    money_flow_reply(service);
    std::printf("%-20s %6s %8s %9s %9s %9s %9s %9s %7s %7s\n", "route", "lines", "reply", "floor",
                "simdjson", "work", "old path", "new path", "old/fl", "new/fl");
    for (int lines : {1000, 10000, 50000}) {
        const auto st = make_case(lines);
        for (const Route& r : routes()) {
            const std::string body = r.body(st);
            simdjson::dom::parser parser;
            size_t reply_bytes = 0;
            const auto t = interleaved_medians(
                runs_for(lines),
                {[&] { simdjson_parse_and_copy(parser, body); }, [&] { r.work(st); },
                 [&] {
                     const Response reply = service.post(r.path, body);
                     if (reply.status != 200) throw std::runtime_error(r.path + reply.body);
                     reply_bytes = reply.body.size();
                 }});
            // The old path on its own: a JSON tree of the whole body, freed just before the
            // route's turn, made the route fault its memory in anew and read up to twice its
            // time alone.
            auto old_read = [&] {
                const auto tree = parse_json(body);
                const auto records = from_json<StatementsBody>(*tree);
                r.work(records.statements);
            };
            const double old_path = interleaved_medians(runs_for(lines), {old_read})[0];
            const double parse = t[0], work = t[1], new_path = t[2];
            const double floor = parse + work;
            std::printf("%-20s %6d %6.1fMB %7.1fms %7.1fms %7.1fms %7.1fms %7.1fms %6.2fx %6.2fx\n",
                        r.path, lines, double(reply_bytes) / 1e6, floor, parse, work, old_path,
                        new_path, old_path / floor, new_path / floor);
        }
    }
}

// ---------------------------------------------------------------- over HTTP

long status_kb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key) + 1));
    return -1;
}

struct Sidecar {
    pid_t pid = -1;
    int port = 0;

    explicit Sidecar(const std::string& binary) {
        port = bench::free_loopback_port();
        const std::string home = (bench::run_folder() / ("home-" + std::to_string(port))).string();
        std::filesystem::create_directories(home);
        std::vector<std::string> env = {"HOME=" + home, "PATH=/usr/bin:/bin",
                                        "KESTROVA_RULES_API=http://127.0.0.1:9/",
                                        "KESTROVA_FETCH_PROFILES_API=http://127.0.0.1:9/",
                                        "KESTROVA_SUPPORT_API=http://127.0.0.1:9/"};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string port_text = std::to_string(port);
        std::vector<std::string> args = {binary, "--port", port_text};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            throw std::runtime_error("cannot start " + binary);
        posix_spawn_file_actions_destroy(&actions);
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(std::chrono::seconds(1));
        for (int i = 0; i < 200; ++i) {
            if (auto r = c.Get("/health"); r && r->status == 200) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        throw std::runtime_error("the service did not answer");
    }
    ~Sidecar() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    double post_ms(const std::string& path, const std::string& body) const {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(std::chrono::seconds(300));
        c.set_write_timeout(std::chrono::seconds(300));
        // As a browser sends: the body does not wait for the acknowledgement of the headers.
        c.set_tcp_nodelay(true);
        const auto start = Clock::now();
        auto r = c.Post(path.c_str(), body, "application/json");
        const double ms = ms_since(start);
        if (!r || r->status != 200) throw std::runtime_error(path + " failed over HTTP");
        return ms;
    }
    long rss_mb() const { return status_kb(pid, "VmRSS:") / 1024; }
    long peak_mb() const { return status_kb(pid, "VmHWM:") / 1024; }
};

void over_http(const std::string& binary) {
    std::printf("%-20s %6s %9s %9s %7s\n", "route", "lines", "floor", "HTTP", "HTTP/fl");
    for (int lines : {1000, 10000, 50000}) {
        const auto st = make_case(lines);
        Sidecar sidecar(binary);
        for (const Route& r : routes()) {
            const std::string body = r.body(st);
            simdjson::dom::parser parser;
            const auto t = interleaved_medians(
                runs_for(lines), {[&] { simdjson_parse_and_copy(parser, body); },
                                  [&] { r.work(st); }, [&] { sidecar.post_ms(r.path, body); }});
            const double floor = t[0] + t[1], http = t[2];
            std::printf("%-20s %6d %7.1fms %7.1fms %6.2fx\n", r.path, lines, floor, http,
                        http / floor);
        }
    }

    // Memory: twenty requests of 10,000 lines, then one of 50,000 on a fresh service.
    const std::string body10k = statements_body(make_case(10000));
    Sidecar sidecar(binary);
    const long start = sidecar.rss_mb();
    sidecar.post_ms("/reports/full", body10k);
    const long first = sidecar.rss_mb();
    for (int i = 1; i < 20; ++i)
        sidecar.post_ms("/reports/full", body10k);
    const long twentieth = sidecar.rss_mb();
    std::this_thread::sleep_for(kQuietWait);
    const long quiet = sidecar.rss_mb();
    std::printf(
        "\nresident memory: %ld MB at start, %ld MB after the first 10k request, %ld MB "
        "after 20 (%.2fx the first), %ld MB once the service has been quiet\n",
        start, first, twentieth, double(twentieth) / double(first), quiet);
    const std::string body50k = statements_body(make_case(50000));
    Sidecar fresh(binary);
    const long before = fresh.rss_mb();
    fresh.post_ms("/reports/full", body50k);
    const double body_mb = double(body50k.size()) / (1024 * 1024);
    std::printf(
        "50k request: body %.1f MB, peak %ld MB (%ld MB over the %ld MB at start: %.1fx "
        "the body), %ld MB after\n",
        body_mb, fresh.peak_mb(), fresh.peak_mb() - before, before,
        double(fresh.peak_mb() - before) / body_mb, fresh.rss_mb());
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        if (argc == 3 && std::string(argv[1]) == "--sidecar")
            over_http(argv[2]);
        else
            in_process();
    } catch (const std::exception& e) {
        std::cerr << "json_body_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
