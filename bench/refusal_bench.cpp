// Time to a refusal: POST /parse of a 4-page digital statement that no text strategy reads,
// answered RECOGNITION_FAILED, without a model and with the tiny random-weight model selected
// (made next to this program by kestrova-tiny-model). The request's budget bounds the model's
// calls and OCR, so with a model the refusal comes in about the budget, not in minutes.
// Run: build/bin/refusal_bench 2>/dev/null
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/http_app.h"
#include "core/json.h"
#include "core/paths.h"
#include "routers/routes.h"
#include "run_folder.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/ingestion/ocr/bank_profiles.h"
#include "services/ingestion/parse_service.h"
#include "services/llm/llama_backend.h"
#include "services/llm/local_llm.h"
#include "services/llm/model_downloader.h"
#include "services/settings/settings_store.h"
#include "services/support/support_samples.h"
#include "services/workspace/workspace_db.h"

// Times whole /parse requests against one of two applications that live for the rest of the
// process. RefusalTime gets its application from app() and its file from unreadable_statement(),
// sends the same request in each iteration and keeps the error code of the latest reply. The
// statement and the tiny model are each made once, on first use, by helper programs beside this
// one, and lie in the run's folder. An error code other than RECOGNITION_FAILED at the end marks
// the benchmark as failed, so the time of another outcome does not pass for a refusal.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kestrova;

// Printed figures on the first page, and four pages of text with no transaction row.
fs::path unreadable_statement() {
    static const fs::path path = [] {
        Json words = Json::array();
        auto add = [&](int page, double x, double baseline, const std::string& text) {
            words.push_back({{"page", page}, {"text", text}, {"x", x}, {"baseline", baseline}});
        };
        add(1, 50, 60, "Harbour Bank plc statement of your current account");
        // The four figures agree: 1,234.56 + 2,400.00 - 1,160.83 = 2,473.73. The page thus states
        // consistent totals with no rows behind them.
        const char* figures[][2] = {{"Opening balance", "1,234.56"},
                                    {"Total credits", "2,400.00"},
                                    {"Total debits", "1,160.83"},
                                    {"Closing balance", "2,473.73"}};
        double y = 90;
        for (const auto& f : figures) {
            add(1, 50, y, f[0]);
            add(1, 250, y, f[1]);
            y += 15;
        }
        // Baselines run from 180 to 180 + 15 * 29 = 615, below the last figure at 135. The
        // repeated sentence holds no date and no amount, so no line of it looks like a
        // transaction.
        for (int page = 1; page <= 4; ++page) {
            for (int line = 0; line < 30; ++line)
                add(page, 50, 180 + 15 * line,
                    "Your payments of this period are listed in the summary sent on its own");
        }
        const Json layout = {{"name", "unreadable4"},
                             {"style", "words"},
                             {"page", {{"size", "A4"}}},
                             {"words", words}};
        const fs::path spec = bench::run_folder() / "unreadable4.json";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the spec before the generator is started to read it.
        std::ofstream(spec) << layout.dump();
        bench::run_fixture_generator(
            "--layout " + spec.string() + " --out " + bench::run_folder().string(),
            "the unreadable statement");
        return bench::run_folder() / "unreadable4.pdf";
    }();
    return path;
}

fs::path tiny_model() {
    // Runs the tool on the first call only. If the lambda throws, the static stays unset and the
    // next call tries again.
    static const fs::path path = [] {
        const fs::path out = bench::run_folder() / "tiny-qwen2.gguf";
        const std::string tool =
            (fs::read_symlink("/proc/self/exe").parent_path() / "kestrova-tiny-model").string();
        std::string out_arg = out.string();
        char* argv[] = {const_cast<char*>(tool.c_str()), out_arg.data(), nullptr};
        pid_t pid = 0;
        int status = 0;
        // The order of the tests matters: pid is set only after a successful spawn, status only
        // after waitpid, and the exit code means something only if the child ended normally.
        if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ) != 0 ||
            waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error("cannot make the tiny model with " + tool);
        }
        return out;
    }();
    return path;
}

// The routes as the service attaches them, with the model engine finding the tiny model or
// no model at all.
App& app(bool with_model) {
    auto make = [](bool model) {
        auto* settings = new settings::SettingsStore();
        auto options = llm::LocalLLMOptions::service_defaults(*settings);
        // The callback makes the tiny model when it is called, not when it is assigned here. It
        // captures the flag by value because it outlives this call of make. Nothing in this
        // program creates no-model.gguf, so that path names no file.
        options.active_model_path = [model] {
            return model ? tiny_model() : bench::run_folder() / "no-model.gguf";
        };
        auto* engine = new llm::LocalLLM(std::make_unique<llm::LlamaBackend>(), options);
        auto* made = new App();
        auto* downloader = new llm::ModelDownloader({});
        // The context and the objects given to it are never deleted, so they stay valid for the
        // handlers registered below until the process ends.
        auto* ctx = new ServiceContext{
            made->loop(),
            *engine,
            *downloader,
            *new ingestion::ocr::BankProfiles(ingestion::ocr::BankProfiles::shipped_folder()),
            *new workspace::Workspace(),
            *settings,
            *new support::SupportOptions(support::SupportOptions::service_defaults()),
            *new forensics::TrustRoots(shipped_data_dir() / "trust"),
            {}};
        register_all_routes(*made, *ctx);
        return made;
    };
    // The first call builds both applications, whichever one it asks for; later calls only choose
    // between them.
    static App* without = make(false);
    static App* with = make(true);
    return with_model ? *with : *without;
}

void RefusalTime(benchmark::State& state) {
    const bool with_model = state.range(0) == 1;
    App& a = app(with_model);
    // The application and the statement are made before the loop, so their cost stays out of the
    // measured time.
    const Json body = {{"file_path", unreadable_statement().string()}};
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Host", "127.0.0.1:" + std::to_string(a.port())}, {"Content-Type", "application/json"}};
    std::string code;
    for (auto _ : state) {
        const auto reply = parse_json(a.handle("POST", "/parse", headers, body.dump()).body);
        // A body that is not JSON, or that has no textual error_code, counts as "none" and fails
        // the check after the loop.
        code = reply && (*reply)["error_code"].is_string()
                   ? (*reply)["error_code"].get<std::string>()
                   : "none";
    }
    if (code != "RECOGNITION_FAILED") state.SkipWithError(("answered " + code).c_str());
    state.counters["budget_s"] =
        static_cast<double>(std::chrono::seconds(ingestion::kRequestBudget).count());
}
// Argument 0 runs without a model and 1 with the tiny one. Three fixed iterations keep the run
// short when one request can last about the whole budget, and real time also counts work done on
// other threads while this one waits.
BENCHMARK(RefusalTime)
    ->ArgName("tiny_model")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
