// Hostile input that must end in an answer: mutated statement PDFs through the PDF layer, the
// authenticity gate and the whole /parse path in-process, and mutated JSON bodies through every
// route of the running service. The inputs come from a fixed seed, so every run sees the same
// ones; KESTROVA_FUZZ_INPUTS asks for more of them (a longer run before a release). Inputs that
// once broke something are kept in tests/fuzz_inputs and replayed first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/http_app.h"
#include "core/json.h"
#include "engine_fakes.h"
#include "page_tree_pdf.h"
#include "pdf_fixtures.h"
#include "services/forensics/authenticity.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/ingestion/ocr/ocr_parser.h"
#include "services/ingestion/parse_service.h"
#include "services/pdf/pdf_cache.h"
#include "services/pdf/pdf_limits.h"
#include "services/pdf/pdf_types.h"
#include "support/service_client.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kestrova {
namespace {

using testing::fixture;
using testing::read_file;
using testing::ScratchDir;

// The verdict on a signature needs no root here: none is trusted.
const forensics::TrustStore kNoRoots{};

// A run of make test stays within a minute on a loaded machine.
constexpr int kDefaultPdfInputs = 1200;
// Worker processes sharing the inputs: a few, since the rest of the suite runs beside them.
constexpr unsigned kMaxWorkers = 4;
constexpr int kDefaultJsonBodiesPerRoute = 40;
// What one file may cost the PDF layer; the whole /parse path gets the same.
constexpr auto kPerFileBudget = 3s;
constexpr size_t kFuzzMemoryLimit = size_t{768} << 20;
// An input that has not ended by then hangs, whatever the machine's load.
constexpr auto kHangAfter = 120s;

int inputs_wanted(const char* variable, int fallback) {
    const char* v = std::getenv(variable);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

fs::path kept_inputs_dir() {
    return fs::path(KESTROVA_SOURCE_DIR) / "service" / "tests" / "fuzz_inputs";
}

// ---------------------------------------------------------------- PDF mutations

struct Seed {
    std::string name;
    std::string bytes;
    std::string password;
    // Mutants of this seed per round over the seeds: the long statement costs several times
    // what a short one does, and its many pages add little a short one does not show.
    int share = 4;
};

// Seed of mutant n: each seed in turn, as often as its share.
const Seed& seed_of(int n, const std::vector<Seed>& seeds) {
    int round = 0;
    for (const Seed& s : seeds)
        round += s.share;
    int at = n % round;
    for (const Seed& s : seeds) {
        if (at < s.share) return s;
        at -= s.share;
    }
    return seeds.front();
}

std::vector<std::pair<size_t, size_t>> object_spans(const std::string& pdf) {
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t at = pdf.find(" obj"); at != std::string::npos; at = pdf.find(" obj", at + 4)) {
        size_t start = pdf.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        const size_t end = pdf.find("endobj", at);
        if (end == std::string::npos) break;
        spans.emplace_back(start, end + 6 - start);
    }
    return spans;
}

const std::vector<std::string> kAbsurdNumbers = {
    "2147483647", "-2147483648", "4294967296", "99999999999999999999", "-1", "0", "1e308",
    "3.4e38",     "65535",       "NaN"};
const std::vector<std::string> kCountedKeys = {"/Count ",     "/Length ", "/Size ",  "/N ",
                                               "/First ",     "/Rotate ", "/W [",    "/Kids [",
                                               "/MediaBox [", "/Prev ",   "/Index ["};

// The kinds of mutation, in the order of mutate_once's cases.
const std::vector<std::string> kMutationKinds = {"byte flips",         "truncations",
                                                 "duplicated objects", "removed objects",
                                                 "absurd numbers",     "splices"};

// Applies one mutation and adds its kind's bit to `kinds`.
std::string mutate_once(std::string pdf, std::mt19937_64& rng, const std::vector<Seed>& seeds,
                        uint32_t& kinds) {
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
    if (pdf.empty()) return pdf;
    const auto kind = static_cast<uint32_t>(rng() % kMutationKinds.size());
    kinds |= 1u << kind;
    switch (kind) {
        case 0: {  // byte flips
            const size_t flips = 1 + pick(32);
            for (size_t i = 0; i < flips; ++i) {
                const size_t mask = 1 + pick(255);  // drawn first: a seed makes the same flips
                char& byte = pdf[pick(pdf.size())];
                byte = static_cast<char>(static_cast<unsigned char>(byte) ^ mask);
            }
            break;
        }
        case 1:  // truncation
            pdf.resize(pick(pdf.size()));
            break;
        case 2: {  // a duplicated object
            const auto spans = object_spans(pdf);
            if (spans.empty()) break;
            const auto [start, len] = spans[pick(spans.size())];
            const std::string copy = pdf.substr(start, len) + "\n";
            pdf.insert(pick(pdf.size()), copy);
            break;
        }
        case 3: {  // a removed object
            const auto spans = object_spans(pdf);
            if (spans.empty()) break;
            const auto [start, len] = spans[pick(spans.size())];
            pdf.erase(start, len);
            break;
        }
        case 4: {  // absurd counts and lengths
            const std::string& key = kCountedKeys[pick(kCountedKeys.size())];
            std::vector<size_t> hits;
            for (size_t at = pdf.find(key); at != std::string::npos; at = pdf.find(key, at + 1))
                hits.push_back(at + key.size());
            if (hits.empty()) break;
            const size_t at = hits[pick(hits.size())];
            size_t end = at;
            while (end < pdf.size() && (std::isdigit(static_cast<unsigned char>(pdf[end])) ||
                                        pdf[end] == '-' || pdf[end] == '.'))
                ++end;
            pdf.replace(at, end - at, kAbsurdNumbers[pick(kAbsurdNumbers.size())]);
            break;
        }
        default: {  // a piece of another statement spliced in
            const std::string& other = seeds[pick(seeds.size())].bytes;
            const size_t from = pick(other.size());
            const size_t len = std::min<size_t>(1 + pick(4096), other.size() - from);
            const size_t at = pick(pdf.size());
            pdf.replace(at, std::min(len, pdf.size() - at), other.substr(from, len));
            break;
        }
    }
    return pdf;
}

struct Input {
    std::string name;
    std::string bytes;
    std::string password;
    uint32_t kinds = 0;  // bits of kMutationKinds; none for a kept input
};

// Input `index` of the run: the kept inputs first, then mutants of the seeds.
Input make_input(int index, const std::vector<Input>& kept, const std::vector<Seed>& seeds) {
    if (index < static_cast<int>(kept.size())) return kept[static_cast<size_t>(index)];
    const int n = index - static_cast<int>(kept.size());
    std::mt19937_64 rng(0x6b657374726f7661ULL + static_cast<uint64_t>(n));
    const Seed& seed = seed_of(n, seeds);
    std::string bytes = seed.bytes;
    uint32_t kinds = 0;
    const int rounds = 1 + static_cast<int>(rng() % 3);
    for (int r = 0; r < rounds; ++r)
        bytes = mutate_once(std::move(bytes), rng, seeds, kinds);
    return {seed.name + "_mutant_" + std::to_string(n), std::move(bytes), seed.password, kinds};
}

// Everything the PDF layer offers the readers of a statement, page by page.
void read_everything(const fs::path& path, const std::string& password) {
    auto doc = pdf::open_cached(path, password);
    for (int i = 0; i < doc->page_count(); ++i) {
        try {
            doc->plain_text(i);
            doc->lines(i);
            doc->words(i, pdf::WordOptions{2, 2, false});
            doc->tables(i);
            doc->page(i).spans();
        } catch (const pdf::PdfError&) {
            // a damaged page fails alone
        }
    }
}

// One input through the layer, the gate and /parse. An exception that escapes /parse, which
// answers every failure itself, is a fault.
bool run_input(const fs::path& path, const Input& input, const ingestion::CascadeEngines& engines) {
    const pdf::TimeLimit budget(
        std::chrono::duration_cast<std::chrono::milliseconds>(kPerFileBudget));
    try {
        read_everything(path, input.password);
    } catch (const std::exception&) {
        // refusals of the layer are answers
    }
    try {
        forensics::analyze_authenticity(path, input.password, kNoRoots);
    } catch (const std::exception&) {
        // the gate may refuse a file it cannot read
    }
    ParseRequest req;
    req.file_path = path.string();
    if (!input.password.empty()) req.pdf_password = input.password;
    try {
        ingestion::parse_statement(req, engines, kNoRoots);
    } catch (const std::exception& e) {
        std::cerr << input.name << ": /parse let an exception escape: " << e.what() << "\n";
        return false;
    }
    return true;
}

struct Message {
    char kind;  // 'S' started, 'F' failed (escaped exception), 'D' all done
    int32_t index;
    uint32_t mutations;  // of a started input
};

// The cascade a worker reads with: the model's part answers nothing, since the fuzz is about
// what the file does to the reader, and OCR reads one page, whose recognition no time limit
// of the PDF layer covers.
ingestion::CascadeEngines fuzz_engines() {
    static testing::FakeModel no_answers;
    ingestion::CascadeEngines engines = ingestion::default_engines(no_answers);
    ingestion::ocr::OcrLimits one_page;
    one_page.max_pages = 1;
    engines.ocr = ingestion::ocr::ocr_strategy(one_page);
    return engines;
}

// A worker: runs inputs first, first + step, ... below count, telling the parent which one it
// is on, so a crash or a hang names its input.
[[noreturn]] void worker(int fd, int first, int step, int count, const std::vector<Input>& kept,
                         const std::vector<Seed>& seeds, const fs::path& dir) {
    // The cascade narrates every step on standard error; thousands of inputs would drown the
    // test's own report.
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, 2);
    pdf::set_memory_limit(kFuzzMemoryLimit);
    // Tesseract's OpenMP threads wait on each other when every core is busy, which holds a page
    // for minutes with nothing running; the workers themselves are the parallelism here.
    omp_set_num_threads(1);
    const ingestion::CascadeEngines engines = fuzz_engines();
    const fs::path path = dir / ("input-" + std::to_string(::getpid()) + ".pdf");
    for (int i = first; i < count; i += step) {
        const Input input = make_input(i, kept, seeds);
        Message start{'S', i, input.kinds};
        if (::write(fd, &start, sizeof start) != sizeof start) ::_exit(4);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(input.bytes.data(), static_cast<std::streamsize>(input.bytes.size()));
        if (!run_input(path, input, engines)) {
            Message failed{'F', i, 0};
            if (::write(fd, &failed, sizeof failed) != sizeof failed) ::_exit(4);
        }
    }
    Message done{'D', count, 0};
    [[maybe_unused]] const ssize_t n = ::write(fd, &done, sizeof done);
    ::_exit(0);
}

std::vector<Input> load_kept_inputs() {
    std::vector<Input> kept;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kept_inputs_dir(), ec)) {
        if (e.path().extension() != ".pdf") continue;
        kept.push_back({e.path().filename().string(), read_file(e.path()), ""});
    }
    std::sort(kept.begin(), kept.end(),
              [](const Input& a, const Input& b) { return a.name < b.name; });
    // Built here rather than stored: the page tree that claims two billion pages.
    kept.push_back(
        {"claims_int_max_pages.pdf", testing::pdf_claiming_pages("2147483647", "Saldo 12,50"), ""});
    kept.push_back({"looping_page_tree.pdf", testing::pdf_with_looping_tree(), ""});
    return kept;
}

// Where a failing input is written for a developer to keep in tests/fuzz_inputs.
fs::path save_failure(const Input& input) {
    const fs::path dir = fs::path(KESTROVA_BIN_DIR).parent_path() / "test-output" / "fuzz";
    fs::create_directories(dir);
    const fs::path out = dir / (input.name + (input.name.ends_with(".pdf") ? "" : ".pdf"));
    std::ofstream(out, std::ios::binary)
        .write(input.bytes.data(), static_cast<std::streamsize>(input.bytes.size()));
    return out;
}

// One worker process as the parent sees it.
struct Worker {
    pid_t pid = -1;
    int fd = -1;
    int current = -1;      // the input it is on, or starts with
    bool reading = false;  // it has said it started `current`
    std::chrono::steady_clock::time_point heard;
};

TEST(FuzzPdf, MutatedStatementsEndInAnAnswer) {
    using Clock = std::chrono::steady_clock;
    ScratchDir home;
    ::setenv("HOME", home.path().c_str(), 1);  // no model or database of the machine's user
    std::vector<Seed> seeds;
    for (const char* name : {"two_lane_nl", "running_balance_en", "ruled_nl", "cf_footer_totals",
                             "long_two_lane_nl", "cf_sections", "geom_rotated"})
        seeds.push_back({name, read_file(fixture(name)), ""});
    seeds.push_back({"enc_aes", read_file(fixture("enc_aes")), "s3cret"});
    for (Seed& seed : seeds)
        if (seed.name == "long_two_lane_nl") seed.share = 1;
    const std::vector<Input> kept = load_kept_inputs();
    const int count =
        static_cast<int>(kept.size()) + inputs_wanted("KESTROVA_FUZZ_INPUTS", kDefaultPdfInputs);
    const int step =
        static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMaxWorkers));

    int crashes = 0, hangs = 0, escapes = 0;
    std::vector<int> per_kind(kMutationKinds.size(), 0);
    std::vector<std::pair<Clock::duration, int>> slowest;  // the five slowest inputs
    auto timed = [&](Worker& w, Clock::time_point now) {
        if (!w.reading) return;
        if (std::getenv("KESTROVA_FUZZ_TIMES"))
            std::cout
                << make_input(w.current, kept, seeds).name << " "
                << std::chrono::duration_cast<std::chrono::milliseconds>(now - w.heard).count()
                << " ms\n";
        slowest.emplace_back(now - w.heard, w.current);
        std::sort(slowest.rbegin(), slowest.rend());
        if (slowest.size() > 5) slowest.pop_back();
    };
    auto start_worker = [&](int first) {
        Worker w;
        int fds[2];
        if (first >= count || ::pipe(fds) != 0) return w;
        w.pid = ::fork();
        if (w.pid == 0) {
            ::close(fds[0]);
            worker(fds[1], first, step, count, kept, seeds, home.path());
        }
        ::close(fds[1]);
        w.fd = fds[0];
        w.current = first;
        w.heard = Clock::now();
        return w;
    };
    // Ends a worker's process; one that stopped early gives way to one that goes on after it.
    auto replace = [&](Worker& w, bool finished) {
        ::close(w.fd);
        ::waitpid(w.pid, nullptr, 0);
        const int next = w.current + step;
        w = finished ? Worker{} : start_worker(next);
    };

    const auto started = Clock::now();
    std::vector<Worker> workers;
    for (int i = 0; i < step; ++i)
        workers.push_back(start_worker(i));
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Worker*> polled;
        for (Worker& w : workers) {
            if (w.pid < 0) continue;
            fds.push_back({w.fd, POLLIN, 0});
            polled.push_back(&w);
        }
        if (fds.empty()) break;
        ::poll(fds.data(), fds.size(), 1000);
        const auto now = Clock::now();
        for (size_t i = 0; i < fds.size(); ++i) {
            Worker& w = *polled[i];
            if (fds[i].revents == 0) {
                if (now - w.heard < kHangAfter) continue;
                ::kill(w.pid, SIGKILL);
                ++hangs;
                const Input input = make_input(w.current, kept, seeds);
                ADD_FAILURE() << input.name << " did not end; kept as " << save_failure(input);
                replace(w, false);
                continue;
            }
            Message m{};
            if (::read(w.fd, &m, sizeof m) != sizeof m) {  // it ended before it was done
                int status = 0;
                ::waitpid(w.pid, &status, 0);
                ++crashes;
                const Input input = make_input(w.current, kept, seeds);
                ADD_FAILURE() << input.name << " ended the process (status " << status
                              << "); kept as " << save_failure(input);
                ::close(w.fd);
                w = start_worker(w.current + step);
                continue;
            }
            if (m.kind == 'F') {
                ++escapes;
                ADD_FAILURE() << "kept as " << save_failure(make_input(m.index, kept, seeds));
                continue;
            }
            timed(w, now);
            if (m.kind == 'D') {
                replace(w, true);
                continue;
            }
            w.current = m.index;
            w.reading = true;
            w.heard = now;
            for (size_t k = 0; k < kMutationKinds.size(); ++k)
                per_kind[k] += static_cast<int>((m.mutations >> k) & 1u);
        }
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    std::cout << "PDF fuzz: " << count << " inputs (" << kept.size() << " kept, "
              << count - static_cast<int>(kept.size()) << " mutants of " << seeds.size()
              << " statements) over " << step << " workers in " << took.count() << " ms; "
              << crashes << " crashes, " << hangs << " hangs, " << escapes
              << " escaped exceptions\n  mutants with";
    for (size_t k = 0; k < kMutationKinds.size(); ++k)
        std::cout << (k ? ", " : " ") << kMutationKinds[k] << " " << per_kind[k];
    std::cout << "\n  slowest:";
    for (const auto& [time, index] : slowest)
        std::cout << " " << make_input(index, kept, seeds).name << " "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(time).count() << " ms";
    std::cout << "\n";
}

// ---------------------------------------------------------------- JSON bodies

const std::vector<std::string> kKeys = {
    "file_path",       "pdf_password",    "auth_token",    "uid",           "id",
    "holderName",      "entity_id",       "account_id",    "bankName",      "statement",
    "statements",      "transactions",    "verification",  "verifications", "output_path",
    "document",        "amount",          "date",          "description",   "balance",
    "opening_balance", "closing_balance", "model",         "model_id",      "year",
    "month",           "language",        "scope",         "rows",          "headers",
    "title",           "settings",        "value",         "mapping",       "date_column",
    "amount_column",   "x_start",         "y_start",       "x_end",         "y_end",
    "page_number",     "missing_result",  "account_types", "categories",    "merchant",
    "keyword"};

class JsonMaker {
  public:
    JsonMaker(uint64_t seed, const fs::path& scratch) : rng_(seed), scratch_(scratch) {}

    std::string body() {
        switch (rng_() % 10) {
            case 0:  // broken text
                return truncate(dump_compact(value(0)));
            case 1:  // deep
                return std::string(50 + pick(2000), '[') + "1" + std::string(pick(50), ']');
            case 2:
                return dump_compact(value(0));  // maybe not an object
            default:
                return dump_compact(object(0));
        }
    }

  private:
    size_t pick(size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng_() % n); }

    std::string truncate(std::string s) {
        s.resize(pick(s.size() + 1));
        return s;
    }

    // Paths stay inside the test's own folder, or point at what must be refused.
    std::string path() {
        const std::vector<std::string> paths = {(scratch_ / "missing.pdf").string(),
                                                (scratch_ / "out.xlsx").string(),
                                                (scratch_ / "out.pdf").string(),
                                                (scratch_ / "pipe.pdf").string(),
                                                "/dev/zero",
                                                "/nonexistent/x.pdf",
                                                "",
                                                (scratch_ / "statement.pdf").string()};
        return paths[pick(paths.size())];
    }

    std::string text() {
        switch (rng_() % 7) {
            case 0:
                return std::string(1 + (pick(20) == 0 ? pick(300000) : pick(300)), 'x');
            case 1:
                return "' OR 1=1 --";
            case 2:
                return "../../../etc/passwd";
            case 3:
                return "2024-02-30";
            case 4:
                return "-0.00";
            case 5:
                return "\xF0\x9F\x92\xB8 Caf\xC3\xA9";
            default:
                return "s" + std::to_string(pick(5));
        }
    }

    Json value(int depth) {
        switch (rng_() % (depth > 6 ? 6 : 9)) {
            case 0:
                return nullptr;
            case 1:
                return rng_() % 2 == 0;
            case 2:
                return static_cast<int64_t>(rng_());
            case 3:
                return std::vector<double>{1e308, -1e-308, 0.1, -12.5}[pick(4)];
            case 4:
            case 5:
                return text();
            case 6:
            case 7: {
                Json a = Json::array();
                // One long list per body at most, of small values, so a body stays small.
                const bool long_list = depth == 0 && pick(6) == 0;
                const size_t n = long_list ? pick(3000) : pick(4);
                if (long_list) {
                    for (size_t i = 0; i < n; ++i)
                        a.push_back(text());
                    return a;
                }
                for (size_t i = 0; i < n; ++i)
                    a.push_back(value(depth + 1));
                return a;
            }
            default:
                return object(depth + 1);
        }
    }

    Json object(int depth) {
        Json o = Json::object();
        const size_t n = pick(8);
        for (size_t i = 0; i < n; ++i) {
            const std::string& key = kKeys[pick(kKeys.size())];
            o[key] = key.find("path") != std::string::npos && rng_() % 4 != 0 ? Json(path())
                                                                              : value(depth);
        }
        return o;
    }

    std::mt19937_64 rng_;
    fs::path scratch_;
};

std::vector<std::pair<std::string, std::string>> routes_of(const std::string& start_log) {
    std::vector<std::pair<std::string, std::string>> routes;
    static const std::regex route(R"(\{([A-Z]+)\} (/[^,\]\s]*))");
    const size_t at = start_log.find("Registered routes: [");
    if (at == std::string::npos) return routes;
    const std::string list = start_log.substr(at, start_log.find('\n', at) - at);
    for (auto it = std::sregex_iterator(list.begin(), list.end(), route);
         it != std::sregex_iterator(); ++it)
        routes.emplace_back((*it)[1], (*it)[2]);
    return routes;
}

// Fills each {parameter} of a route path with an id a caller could send.
std::string fill_path(const std::string& path, std::mt19937_64& rng) {
    static const std::vector<std::string> ids = {
        "x",   "c1",          "%27%20OR%201%3D1", "..%2F..%2Fetc", std::string(300, 'i'),
        "%00", "%F0%9F%92%B8"};
    static const std::regex param(R"(\{[^}]*\})");
    std::string out;
    std::sregex_iterator it(path.begin(), path.end(), param), end;
    size_t last = 0;
    for (; it != end; ++it) {
        out += path.substr(last, static_cast<size_t>(it->position()) - last);
        out += ids[rng() % ids.size()];
        last = static_cast<size_t>(it->position() + it->length());
    }
    return out + path.substr(last);
}

TEST(FuzzJson, EveryRouteAnswersAndTheServiceStaysUp) {
    // A refused body may be closed on while it is still being sent.
    ::signal(SIGPIPE, SIG_IGN);
    ScratchDir scratch;
    ::mkfifo((scratch.path() / "pipe.pdf").c_str(), 0600);
    fs::copy_file(fixture("two_lane_nl"), scratch.path() / "statement.pdf");
    testing::SidecarProcess sidecar;
    const auto routes = routes_of(sidecar.stderr_text());
    ASSERT_GT(routes.size(), 10u) << sidecar.stderr_text();
    const int per_route = inputs_wanted("KESTROVA_FUZZ_BODIES", kDefaultJsonBodiesPerRoute);

    testing::ServiceClient client(sidecar);
    JsonMaker maker(0x4a534f4e, scratch.path());
    std::mt19937_64 rng(7);
    int sent = 0, server_errors = 0;
    std::map<std::string, int> errors_by_route;
    for (const auto& [method, pattern] : routes) {
        const auto route_started = std::chrono::steady_clock::now();
        for (int i = 0; i < per_route; ++i) {
            const std::string path = fill_path(pattern, rng);
            const std::string body = maker.body();
            const bool bodiless = method == "GET" || method == "DELETE";
            const testing::Reply r = bodiless ? client.send(method, path)
                                              : client.send(method, path, body, "application/json");
            ++sent;
            // A body above the route's cap is answered 413 from its headers and the connection
            // closed while the client may still be sending it.
            if (!r && r.error == httplib::Error::Write && body.size() > body_limit(path)) continue;
            ASSERT_TRUE(r) << method << " " << path
                           << " got no answer: " << httplib::to_string(r.error)
                           << "\nbody: " << body.substr(0, 300);
            if (r.status >= 500) {
                ++server_errors;
                ++errors_by_route[method + " " + pattern];
            }
        }
        ASSERT_TRUE(sidecar.running()) << "the service ended after " << method << " " << pattern;
        if (std::getenv("KESTROVA_FUZZ_TIMES"))
            std::cout << method << " " << pattern << " "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - route_started)
                             .count()
                      << " ms\n";
    }
    const testing::Reply health = client.get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health.status, 200);
    std::cout << "JSON fuzz: " << sent << " requests over " << routes.size() << " routes; "
              << server_errors << " answered 5xx\n";
    for (const auto& [route, n] : errors_by_route)
        std::cout << "  5xx " << n << "x " << route << "\n";
}

}  // namespace
}  // namespace kestrova
