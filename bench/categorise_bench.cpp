// The categoriser with the shipped rules, dictionary and taxonomy and no model, over 20,000
// statement lines of the kinds banks print; and POST /categorise of a 2,000-line statement
// against the categoriser's own time for the same lines.
// Run: build/bin/categorise_bench 2>/dev/null
//
// Categoriser: 20,000 lines through the layers (an empty learning store in a fresh home);
// "tx_per_s" is lines per second.
// Interleaved: the route (validation, categorisation, the reply's JSON) and the categoriser on
// the same 2,000 lines in turn in every iteration, so load from other processes falls on both
// alike; "ratio" is route time / categoriser time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/http_app.h"
#include "core/json.h"
#include "core/paths.h"
#include "routers/routes.h"
#include "services/categorise/categoriser.h"
#include "services/categorise/learning_store.h"
#include "services/categorise/taxonomy.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/ingestion/ocr/bank_profiles.h"
#include "services/llm/llama_backend.h"
#include "services/llm/local_llm.h"
#include "services/llm/model_downloader.h"
#include "services/service_context.h"
#include "services/settings/settings_store.h"
#include "services/support/support_samples.h"
#include "services/workspace/workspace_db.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrova;
using Clock = std::chrono::steady_clock;

// A fresh home for the learning store and the user's rules copy, removed at exit.
struct Home {
    fs::path path =
        fs::temp_directory_path() / ("kestrova-bench-home-" + std::to_string(::getpid()));
    // The folder is created before HOME points to it, so code that looks up HOME finds an existing
    // directory.
    Home() {
        fs::create_directories(path);
        ::setenv("HOME", path.c_str(), 1);
    }
    ~Home() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};
// The first call changes HOME for the whole process, so it must come before anything that works
// out a path from HOME; both Categorisation and app() call it first. The static's destructor
// removes the folder at normal exit.
const Home& home() {
    static const Home h;
    return h;
}

// Descriptions as Dutch, Belgian, German, French, Italian, Spanish, Portuguese, British and US
// statements print them; some match nothing.
const std::vector<std::string>& descriptions() {
    static const std::vector<std::string> d = {
        "BEA, Betaalpas ALBERT HEIJN 1234 AMSTERDAM,PAS123",
        "SEPA Incasso algemeen doorlopend Incassant: NL12ZZZ123 Naam: ZIGGO SERVICES BV",
        ("SEPA Overboeking IBAN: NL91ABNA0417164300 BIC: ABNANL2A Naam: J. DE VRIES Omschrijving: "
         "huur"),
        "GEA, Betaalpas GELDMAAT DAMRAK 12 AMSTERDAM",
        "Kartenzahlung REWE Markt GmbH Berlin",
        "Lastschrift Deutsche Telekom AG Rechnung 0424",
        "CB CARREFOUR MARKET PARIS 15 CARTE 1234",
        "PRLV SEPA EDF CLIENTS PARTICULIERS",
        "PAGAMENTO POS ESSELUNGA MILANO",
        "ADDEBITO SDD ENEL ENERGIA SPA",
        "COMPRA TARJ. MERCADONA VALENCIA",
        "RECIBO IBERDROLA CLIENTES SAU",
        "COMPRA PINGO DOCE LISBOA",
        "CARD PAYMENT TO TESCO STORES 3210 ON 03 MAR",
        "UBER *TRIP HELP.UBER.COM",
        "NETFLIX.COM 866-579-7172 CA",
        "STARBUCKS STORE 10234 SEATTLE WA",
        "SHELL 1234 A12 UTRECHT",
        "BONIFICO A FAVORE DI MARIO ROSSI",
        "TIKKIE BETAALVERZOEK VAN L. JANSEN",
        "SALARIS ACME BV MAART",
        "AMAZON MKTPLACE PMTS AMZN.COM/BILL",
        "BOL.COM BESTELLING 123456789",
        "KLARNA*ZALANDO SE",
        "Wijnhandel de Druif Haarlem",
        "QWX ZZYV KLMN 55",
        "Pizzeria da Gino Roma",
        "BELASTINGDIENST AANSLAG 2023",
        "BASIC-FIT NEDERLAND BV",
        "RYANAIR DAC DUBLIN",
    };
    return d;
}

// Makes n repeatable lines without random numbers: each field is computed from the index, so two
// calls with the same n give equal lines.
std::vector<Transaction> lines(size_t n) {
    std::vector<Transaction> out;
    const auto& d = descriptions();
    for (size_t i = 0; i < n; ++i) {
        Transaction t;
        t.id = "txn_" + std::to_string(i);
        t.date = Date{2024, static_cast<int>(1 + i % 12), static_cast<int>(1 + i % 28)};
        // The number makes lines differ even where the base text repeats. There are 30 texts and
        // 977 numbers with no common factor, so a pair returns only after 29,310 lines and all
        // 20,000 descriptions are distinct.
        t.description = d[i % d.size()] + " " + std::to_string(1000 + i % 977);
        t.description_clean = t.description;
        const int cents = static_cast<int>((i * 7919) % 250000) + 1;
        // One line in nine (i = 3, 12, 21 and so on) gets the opposite sign to the rest.
        t.amount = Decimal::from_parts(i % 9 != 3, static_cast<Decimal::Coefficient>(cents), -2);
        out.push_back(std::move(t));
    }
    return out;
}

// Member order matters here: the categoriser's options hold the addresses of taxonomy and store,
// so both are declared, and thus built, before it. For the same reason the object must stay where
// it was built; a copy would still point into the original.
struct Categorisation {
    categorise::Taxonomy taxonomy{shipped_data_dir() / "category_translations.json"};
    // The lambda calls home() before asking for the defaults, so they are worked out under the
    // fresh HOME and not the user's own.
    categorise::LearningStore store{[] {
        home();
        return categorise::LearningStoreOptions::service_defaults({});
    }()};
    // Runs after the store's initialiser, so HOME is already changed when data_root() is called
    // for the user rules.
    categorise::Categoriser categoriser{[this] {
        categorise::CategoriserOptions o;
        o.shipped_rules = shipped_data_dir() / "category_rules.json";
        o.user_rules = data_root() / "category_rules.json";
        o.dictionary = shipped_data_dir() / "merchant_dictionary.json";
        o.taxonomy = &taxonomy;
        o.store = &store;
        // An empty object means no setting is given explicitly.
        o.settings = [] { return Json::object(); };
        return o;
    }()};
};

// Built on first use and never deleted, so its destructor does not run during exit, when the home
// folder may already be gone.
Categorisation& categorisation() {
    static Categorisation* c = new Categorisation();
    return *c;
}

// The first pass is untimed and takes the one-time setup; the loop then measures repeated passes
// over the same lines.
void Categoriser(benchmark::State& state) {
    const auto txs = lines(20000);
    categorisation().categoriser.categorise(txs);  // rules copied and compiled, dictionary read
    for (auto _ : state)
        benchmark::DoNotOptimize(categorisation().categoriser.categorise(txs));
    // The rate is lines times iterations over elapsed time: 20,000 lines in 100 ms show as 200,000
    // per second.
    state.counters["tx_per_s"] = benchmark::Counter(static_cast<double>(txs.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(Categoriser)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Calls home() before the settings store and the rest are built, so they start under the fresh
// HOME. The objects are never deleted, which keeps the context's references valid for the life of
// the process.
App& app() {
    static App* a = [] {
        home();
        auto* made = new App();
        auto* settings = new settings::SettingsStore();
        auto* engine = new llm::LocalLLM(std::make_unique<llm::LlamaBackend>(),
                                         llm::LocalLLMOptions::service_defaults(*settings));
        auto* downloader = new llm::ModelDownloader(llm::ModelDownloader::Options{});
        auto* ctx = new ServiceContext{
            .executor = made->loop(),
            .model_engine = *engine,
            .model_downloader = *downloader,
            .ocr_profiles =
                *new ingestion::ocr::BankProfiles(ingestion::ocr::BankProfiles::shipped_folder()),
            .workspace = *new workspace::Workspace(),
            .settings = *settings,
            .support = *new support::SupportOptions(support::SupportOptions::service_defaults()),
            .trust_roots = *new forensics::TrustRoots(shipped_data_dir() / "trust"),
            .profile_sync = {}};
        register_categorise_routes(*made, *ctx);
        return made;
    }();
    return *a;
}

// Wraps the lines in one statement whose balances and totals are all fixed at 0.00, whatever the
// lines add up to; only the transactions vary with the input.
std::string request_body(const std::vector<Transaction>& txs) {
    Json transactions = Json::array();
    for (const auto& t : txs) {
        Json j = to_json(t);
        transactions.push_back(std::move(j));
    }
    return dump_compact(Json{{"statement",
                              {{"id", "s1"},
                               {"file_name", "bench.pdf"},
                               {"file_hash", "0"},
                               {"period_start", "2024-01-01"},
                               {"period_end", "2024-12-31"},
                               {"opening_balance", "0.00"},
                               {"closing_balance", "0.00"},
                               {"closing_balance_calculated", "0.00"},
                               {"total_credits", "0.00"},
                               {"total_debits", "0.00"},
                               {"transactions", transactions},
                               {"created_at", "2024-12-31T12:00:00"}}}});
}

void Interleaved(benchmark::State& state) {
    const auto txs = lines(2000);
    const std::string body = request_body(txs);
    // Asking for the port here also builds the app, so that its construction falls outside the
    // timed part.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Host", "127.0.0.1:" + std::to_string(app().port())},
        {"Content-Type", "application/json"}};
    // The context given to the app does not carry this categoriser, so each side gets its own
    // untimed first call; otherwise first-use work would count against one of them.
    categorisation().categoriser.categorise(txs);
    app().handle("POST", "/categorise", headers, body);
    double route_s = 0, categoriser_s = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto reply = app().handle("POST", "/categorise", headers, body);
        // One clock reading ends the route's span and starts the categoriser's, so nothing between
        // the two goes uncounted.
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(categorisation().categoriser.categorise(txs));
        auto t2 = Clock::now();
        // Checked after the last clock reading, so the test adds to neither time.
        if (reply.status != 200) state.SkipWithError("route refused the statement");
        route_s += std::chrono::duration<double>(t1 - t0).count();
        categoriser_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["route_ms"] = 1000 * route_s / iterations;
    state.counters["categoriser_ms"] = 1000 * categoriser_s / iterations;
    // Divides the summed times, so long iterations weigh more than in an average of separate
    // ratios. With 3.0 s and 2.0 s over 100 iterations the counters read 30 ms, 20 ms and 1.5: the
    // route takes half as long again as the categoriser alone.
    state.counters["ratio"] = route_s / categoriser_s;
}
BENCHMARK(Interleaved)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
