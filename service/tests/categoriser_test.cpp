// The categoriser's layers and passes over small rule, dictionary and taxonomy files: what each
// layer decides (category, subcategory, source, confidence, payment method), the order they run
// in, the model gate, the store layers and the rules-file upkeep.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/paths.h"
#include "core/time_budget.h"
#include "services/categorise/categoriser.h"
#include "services/categorise/learning_store.h"
#include "services/categorise/taxonomy.h"
#include "services/categorise/vocabulary.h"
#include "services/ingestion/normaliser/normaliser.h"
#include "services/llm/model_tasks.h"
#include "support/sidecar_process.h"

namespace {

using namespace kestrova;
using namespace kestrova::categorise;
namespace fs = std::filesystem;

// The rules' version is 3, which the upkeep test depends on: a user copy with version 2 is older
// and gets replaced, one with 1e12 is newer and stays. Patterns may give a category, a payment
// method or both, so one line can take each from a different rule. The given names feed the person
// fallback. The "ticket" rule uses the older names Entertainment and Adult Entertainment on
// purpose; the tests expect them back as Leisure and Adult Leisure.
constexpr const char* kRules =
    R"({"version": 3, "given_names": ["JAN", "MARIE", "RUBEN"], "patterns": [
  {"match": ["ah"], "category": "Groceries", "subcategory": "Supermarket"},
  {"match": ["spar"], "category": "Groceries", "subcategory": "Supermarket"},
  {"match": ["ideal"], "payment_method": "iDEAL"},
  {"match": ["geldautomaat", "atm"], "category": "Cash Withdrawal", "subcategory": "ATM",
   "payment_method": "ATM"},
  {"match": ["salaris"], "category": "Income", "subcategory": "Salary", "direction": "credit"},
  {"match": ["casino"], "category": "Gambling", "subcategory": "Casino", "flag": "gambling"},
  {"match": ["spaarrekening"], "category": "Transfer", "subcategory": "Financial Account"},
  {"match": ["restaurant"], "category": "Dining", "subcategory": "Restaurant"},
  {"match": ["c++"], "category": "Education", "subcategory": "Courses"},
  {"match": ["ticket"], "category": "Entertainment", "subcategory": "Adult Entertainment"}
]})";

// ALBERT and ALBERT HEIJN overlap, so a line with both words shows which entry wins. SHELL has no
// subcategory, which must come out unset and not as an empty text. The four Income payers carry no
// direction, so only the outflow guard can keep their debits out of Income.
constexpr const char* kDictionary = R"({"merchants": [
  {"match": "ALBERT", "category": "Shopping", "subcategory": "Retail"},
  {"match": "ALBERT HEIJN", "category": "Groceries", "subcategory": "Supermarket"},
  {"match": "BOL.COM", "category": "Shopping", "subcategory": "Online Marketplace"},
  {"match": "SHELL", "category": "Transport"},
  {"match": "UWV", "category": "Income", "subcategory": "Benefits"},
  {"match": "SVB", "category": "Income", "subcategory": "Benefits"},
  {"match": "RANDSTAD", "category": "Income", "subcategory": "Salary"},
  {"match": "ABP", "category": "Income", "subcategory": "Pension"}
]})";

// Leisure lists Unidentified as a subcategory and Dining does not; the model test needs that
// difference for answers with an unknown subcategory. Shopping, Transport and Income are absent,
// yet rules and dictionary still file lines there: in these tests the taxonomy refuses a category
// only when it comes from the model.
constexpr const char* kTaxonomy = R"({
  "Groceries": {"en": "Groceries", "subcategories": {"Supermarket": {"en": "Supermarket"}}},
  "Leisure": {"en": "Leisure", "subcategories": {"Streaming": {}, "Unidentified": {}}},
  "Dining": {"en": "Dining", "subcategories": {"Restaurant": {}}},
  "Transfer": {"en": "Transfer", "subcategories": {"Person": {}, "Refund": {}}}
})";

// One table row of input. The tables fill it by position, so the order of the fields matters; a
// trailing field that is left out stays nullptr and the transaction's field stays unset.
struct Line {
    const char* description;
    const char* amount;
    const char* iban = nullptr;
    const char* category = nullptr;  // from an earlier run
    const char* source = nullptr;
};

// A nullptr text means the field must be unset. With a nullptr source the confidence is not
// compared but must be unset too. A negative confidence marks a row for which the test compares
// only category and source.
struct Expected {
    const char* category;
    const char* subcategory;
    const char* source;
    double confidence;
    const char* payment_method;
};

// The description serves as id, raw text and cleaned text alike, so no cleaning step stands
// between a table row and the layers, and a result can be traced to its row by id.
Transaction make(const Line& l) {
    Transaction t;
    t.id = l.description;
    t.date = *Date::parse("2024-03-01");
    t.description = l.description;
    t.description_clean = l.description;
    // Read from text, so that amounts on either side of a threshold, such as -999.99 and -1000.00,
    // arrive exactly.
    t.amount = Decimal::from_string(l.amount);
    if (l.iban) t.counterparty_iban = l.iban;
    if (l.category) t.category = l.category;
    if (l.source) t.category_source = l.source;
    return t;
}

// Gives unset fields a visible text, so a failed comparison prints "(none)" and both sides can be
// compared as plain strings.
std::string opt(const std::optional<std::string>& v) {
    return v ? *v : "(none)";
}

// Compares the five fields a layer may set. The name only labels the failure message, since the
// tests call this in loops over many rows.
void expect_line(const Transaction& t, const Expected& e, const std::string& name) {
    EXPECT_EQ(opt(t.category), e.category ? e.category : "(none)") << name;
    EXPECT_EQ(opt(t.subcategory), e.subcategory ? e.subcategory : "(none)") << name;
    EXPECT_EQ(opt(t.category_source), e.source ? e.source : "(none)") << name;
    // An unset confidence reads as -1 and so fails against a real expectation. A line without a
    // source must have no confidence left over from a layer that was tried and refused.
    if (e.source)
        EXPECT_DOUBLE_EQ(t.category_confidence.value_or(-1), e.confidence) << name;
    else
        EXPECT_FALSE(t.category_confidence) << name;
    EXPECT_EQ(opt(t.payment_method), e.payment_method ? e.payment_method : "(none)") << name;
}

// Stands in for the language model: only the categorise call is scripted, the other tasks return
// empty results because the categoriser tests do not look at them.
class ScriptedModel : public llm::ModelTasks {
  public:
    // Looked up by the exact description; a description without an entry gets no answer, as if the
    // model had nothing to say.
    std::map<std::string, Json> answers;  // by description
    // Grows over all runs of a test, so a test that counts the questions of one run has to clear
    // it first.
    std::vector<std::string> asked;
    // Makes each answer wait until budget_spent() is true. The wait has no other end, so set it
    // only when a BudgetScope with a finite budget surrounds the run.
    bool spend_budget = false;
    llm::MerchantDetails extract_merchant_details(const std::string&) override { return {}; }
    std::optional<int> extract_starting_year(const std::string&) override { return {}; }
    llm::PageLabels classify_page_layout(const std::vector<llm::LayoutRow>&) override { return {}; }
    std::vector<Json> repair_transactions_forensically(const std::string&, double) override {
        return {};
    }
    std::optional<Json> categorise_transaction(const std::string& description, const Decimal&,
                                               const std::string&) override {
        // Recorded before the wait and before the lookup, so a question counts even when it uses
        // up the budget or has no answer.
        asked.push_back(description);
        // As a slow model would: the answer comes when the request's budget has run out.
        while (spend_budget && !budget_spent())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto it = answers.find(description);
        if (it == answers.end()) return std::nullopt;
        return it->second;
    }
};

// Gives each test its own directory: shipped files at the top, the user's copy of the rules, the
// database and the classifier file under "home". Each run() builds a new Categoriser, so what
// carries over from one run to the next within a test is what lies on disk or in the store, plus
// the scripted model and the settings.
class CategoriserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = kestrova::testing::make_temp_dir("kestrova-categoriser-");
        write(dir / "shipped_rules.json", kRules);
        write(dir / "dictionary.json", kDictionary);
        write(dir / "taxonomy.json", kTaxonomy);
        // The taxonomy file has to be on disk before this line, because the object is built from
        // its path.
        taxonomy = std::make_unique<Taxonomy>(dir / "taxonomy.json");
        LearningStoreOptions so;
        so.db_path = dir / "home" / "cache.db";
        so.classifier_file = dir / "home" / "local_ai_model.json";
        store = std::make_unique<LearningStore>(so);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Opening the stream this way truncates the file, so a second write replaces the text. The
    // temporary stream closes at the end of the statement, and a run that follows sees the
    // complete file.
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

    // The options hold plain pointers to the fixture's taxonomy, store and model, so a Categoriser
    // built from them must not outlive the fixture.
    CategoriserOptions options(bool with_store = true) {
        CategoriserOptions o;
        o.shipped_rules = dir / "shipped_rules.json";
        o.user_rules = dir / "home" / "category_rules.json";
        o.dictionary = dir / "dictionary.json";
        o.taxonomy = taxonomy.get();
        o.store = with_store ? store.get() : nullptr;
        o.model = &model;
        // Reads the member at the time of the call, not now, so a test can assign new settings
        // between runs without rebuilding anything else.
        o.settings = [this] { return settings; };
        return o;
    }

    // Takes table rows through a fresh Categoriser, which makes it pick up the rules file as it is
    // at that moment; the upkeep test relies on this. Without consent the model is not asked. The
    // skip list names descriptions the model must not see, and holders names the account holders,
    // whose own names do not count as keywords.
    CategoriseResult run(const std::vector<Line>& lines, bool consent = false,
                         const std::vector<std::string>& skip = {},
                         const std::vector<std::string>& holders = {}) {
        std::vector<Transaction> txs;
        for (const auto& l : lines)
            txs.push_back(make(l));
        Categoriser c(options());
        return c.categorise(txs, consent, skip, holders);
    }

    fs::path dir;
    std::unique_ptr<Taxonomy> taxonomy;
    std::unique_ptr<LearningStore> store;
    ScriptedModel model;
    // An empty object means that no threshold is set, and the large-cash flag then starts at 500.
    Json settings = Json::object();
};

// The store is empty and consent is off, so what decides here is rules, dictionary, transfer
// markers, fallbacks and guards. The confidence tells them apart: 0.95 for a rule or transfer
// marker, 0.92 for the dictionary, 0.9 for the card-payment fallback, 0.6 for the inflow guard.
// "ALBERT HEIJN 1234 DELFT" contains the one-word ALBERT (Shopping) and the two-word ALBERT HEIJN,
// and becomes Groceries.
TEST_F(CategoriserTest, LayersWithoutStoredCorrections) {
    const struct {
        Line line;
        Expected expected;
    } cases[] = {
        // Shipped rules: short tokens as whole words, longer ones inside words.
        {{"AH AMSTERDAM", "-5.00"}, {"Groceries", "Supermarket", "rule", 0.95, nullptr}},
        {{"SPARKASSE KOELN", "-5.00"}, {"Groceries", "Supermarket", "rule", 0.95, nullptr}},
        // Category and payment method from two different rules.
        {{"IDEAL BETALING AH 1234", "-5.00"}, {"Groceries", "Supermarket", "rule", 0.95, "iDEAL"}},
        // The direction filter: a credit-only rule passes over a debit, which then stays
        // undecided (a rule's word is no person's name).
        {{"SALARIS ACME", "2000.00"}, {"Income", "Salary", "rule", 0.95, nullptr}},
        {{"SALARIS TERUG", "-100.00"}, {"(none)", nullptr, nullptr, 0, nullptr}},
        {{"SPAARREKENING J. DE VRIES", "-100.00"}, {"Transfer", "Person", "rule", 0.9, nullptr}},
        {{"C++ ACADEMY", "-10.00"}, {"Education", "Courses", "rule", 0.95, nullptr}},
        {{"TICKET", "-10.00"}, {"Leisure", "Adult Leisure", "rule", 0.95, nullptr}},
        // Dictionary: all words whole, the entry with most words wins.
        {{"ALBERT HEIJN 1234 DELFT", "-20.00"},
         {"Groceries", "Supermarket", "rule:merchant-dictionary", 0.92, nullptr}},
        // Two plain words are no evidence of a person: a small shop's name reads the same.
        {{"ALBERTS ANTIEK", "-20.00"}, {"(none)", nullptr, nullptr, 0, nullptr}},
        {{"WWW.BOL.COM BESTELLING", "-20.00"},
         {"Shopping", "Online Marketplace", "rule:merchant-dictionary", 0.92, nullptr}},
        {{"SHELL A12 STATION", "-60.00"},
         {"Transport", nullptr, "rule:merchant-dictionary", 0.92, nullptr}},
        // Transfer markers, longest first, and the hint groups.
        {{"BONIFICO ESTERO BONIFICO X", "-10.00"},
         {"Transfer", "International", "rule:transfer", 0.95, "International Wire"}},
        {{"OVERBOEKING NAAR R. FALK", "-50.00"},
         {"Transfer", "Person", "rule:transfer", 0.95, "SEPA Credit Transfer"}},
        {{"SEPA INCASSO BELASTINGDIENST", "-100.00"},
         {"Transfer", "Tax / Government", "rule:transfer", 0.95, "SEPA Direct Debit"}},
        {{"DOORLOPENDE OPDRACHT HUUR MEI", "-900.00"},
         {"Transfer", "Rent", "rule:transfer", 0.95, "Standing Order"}},
        {{"DOORLOPENDE OPDRACHT BELEGGEN", "-100.00"},
         {"Transfer", "Recurring", "rule:transfer", 0.95, "Standing Order"}},
        {{"SEPA OVERBOEKING 12345", "-100.00"},
         {"Transfer", "Unknown", "rule:transfer", 0.95, "SEPA Credit Transfer"}},
        {{"TIKKIE BETAALVERZOEK", "5.00"},
         {"Transfer", "Person", "rule:transfer", 0.95, "Tikkie (P2P)"}},
        {{"GIROTRANSFER EIGEN REKENING", "-5.00"},
         {"Transfer", "Internal", "rule:transfer", 0.95, "Internal Transfer"}},
        // Fallbacks for credits, card payments and persons.
        {{"REFUND ORDER 9", "10.00"}, {"Transfer", "Refund", "rule:inflow-guard", 0.6, nullptr}},
        {{"RÜCKZAHLUNG 55", "10.00"}, {"Transfer", "Refund", "rule:inflow-guard", 0.6, nullptr}},
        {{"QWXZ", "10.00"}, {"Transfer", "Unidentified", "rule:inflow-guard", 0.6, nullptr}},
        {{"BEA QWXZ SHOP 12", "-10.00"}, {"Shopping", "Retail", "rule", 0.9, nullptr}},
        {{"SHOP 12 DEPOSITO", "-10.00"}, {"Shopping", "Retail", "rule", 0.9, nullptr}},
        {{"VISA TRANSFER 12", "-10.00"}, {"(none)", nullptr, nullptr, 0, nullptr}},
        // Inflow guard: a credit leaves an outward-only category, also a manual one.
        {{"RESTAURANT DE KAS", "20.00"},
         {"Transfer", "Unidentified", "rule:inflow-guard", 0.6, nullptr}},
        {{"QWXZ", "30.00", nullptr, "Shopping", "manual"},
         {"Transfer", "Unidentified", "rule:inflow-guard", 0.6, nullptr}},
        {{"QWXZ", "-30.00", nullptr, "Shopping", "manual"},
         {"Shopping", nullptr, "manual", -1, nullptr}},
        // An earlier category stays unless a rule gives a new one.
        {{"QWXZ 12", "-5.00", nullptr, "Leisure", "rule:merchant-dictionary"},
         {"Leisure", nullptr, "rule:merchant-dictionary", -1, nullptr}},
        {{"AH 12", "-5.00", nullptr, "Leisure", "rule:merchant-dictionary"},
         {"Groceries", "Supermarket", "rule", 0.95, nullptr}},
    };
    // All rows go through in one run, so the test can also check the order of the output, the
    // counters and the list of unknown merchants.
    std::vector<Line> lines;
    for (const auto& c : cases)
        lines.push_back(c.line);
    const auto result = run(lines);
    // An ASSERT, because the loop below indexes the result by row and would read past the end of a
    // shorter one.
    ASSERT_EQ(result.transactions.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        Expected e = cases[i].expected;
        // This table writes "(none)" for an undecided category, since building a std::string from
        // nullptr is undefined. It becomes nullptr here, the form expect_line understands.
        if (std::string(e.category) == "(none)") e.category = nullptr;
        const Transaction& t = result.transactions[i];
        const std::string name = lines[i].description;
        // These rows kept the category they came with. make() sets no confidence for it, so there
        // is none to compare.
        if (e.confidence < 0) {
            EXPECT_EQ(opt(t.category), e.category) << name;
            EXPECT_EQ(opt(t.category_source), e.source) << name;
            continue;
        }
        expect_line(t, e, name);
    }
    EXPECT_EQ(result.transactions[0].id, "AH AMSTERDAM");  // input order kept
    // With an empty store no line may count as answered from memory.
    EXPECT_EQ(result.cached_count, 0);
    // The three debits that no layer decides. The list holds normalised descriptions in sorted
    // order, so the expected one is normalised first and sorted afterwards; sorting the raw texts
    // could give another order.
    std::vector<std::string> unknown = {normaliser::normalise_description("SALARIS TERUG"),
                                        normaliser::normalise_description("VISA TRANSFER 12"),
                                        normaliser::normalise_description("ALBERTS ANTIEK")};
    std::sort(unknown.begin(), unknown.end());
    EXPECT_EQ(result.unknown_merchants, unknown);
}

// Money out is never income, whichever layer files it there: the line becomes a transfer kept
// for review, a repayment as a refund, while credits of the same payers stay income.
TEST_F(CategoriserTest, DebitsAreNeverIncome) {
    // One correction that can act in several ways. No row repeats its description, so the ACME
    // rows can reach it by keyword only, and "QWXZ BETALING" by the counterparty's IBAN.
    Correction c;
    c.description_clean = "ACME HOLDING LOON";
    c.category = "Income";
    c.subcategory = "Salary";
    c.keyword = "ACME";
    c.allow_sync = false;
    // Stored in groups with spaces, while the table gives it unspaced; the two must still be
    // recognised as the same account.
    c.counterparty_iban = "NL02 RABO 0123 4567 89";
    store->cache_store(c);

    // The payers appear as credit and as debit, so the same match ends as Income for one sign and
    // as Transfer for the other. Zero counts as no debit: "UWV" with 0.00 stays Income. The guard
    // replaces source and confidence but keeps the payment method, as in the SEPA row.
    const struct {
        Line line;
        Expected expected;
    } cases[] = {
        // The merchant dictionary, which knows no direction.
        {{"UWV UITKERING WW", "1250.00"},
         {"Income", "Benefits", "rule:merchant-dictionary", 0.92, nullptr}},
        {{"UWV TERUGBETALING WW", "-312.40"},
         {"Transfer", "Refund", "rule:outflow-guard", 0.6, nullptr}},
        {{"SEPA OVERBOEKING UWV VORDERING 123", "-80.00"},
         {"Transfer", "Unknown", "rule:outflow-guard", 0.6, "SEPA Credit Transfer"}},
        {{"SVB KINDERBIJSLAG Q1", "310.00"},
         {"Income", "Benefits", "rule:merchant-dictionary", 0.92, nullptr}},
        {{"SVB TERUGVORDERING", "-150.00"},
         {"Transfer", "Unidentified", "rule:outflow-guard", 0.6, nullptr}},
        {{"RANDSTAD NEDERLAND", "2100.00"},
         {"Income", "Salary", "rule:merchant-dictionary", 0.92, nullptr}},
        {{"RANDSTAD NEDERLAND", "-85.00"},
         {"Transfer", "Unidentified", "rule:outflow-guard", 0.6, nullptr}},
        {{"ABP PENSIOEN", "1400.00"},
         {"Income", "Pension", "rule:merchant-dictionary", 0.92, nullptr}},
        {{"ABP REFUND TE VEEL ONTVANGEN", "-60.00"},
         {"Transfer", "Refund", "rule:outflow-guard", 0.6, nullptr}},
        {{"UWV", "0.00"}, {"Income", "Benefits", "rule:merchant-dictionary", 0.92, nullptr}},
        // The user's keyword rule, merchant memory and a manual choice.
        {{"ACME BV FACTUUR 7", "-40.00"},
         {"Transfer", "Unidentified", "rule:outflow-guard", 0.6, nullptr}},
        {{"ACME BV LOON MEI", "3000.00"}, {"Income", "Salary", "keyword:ACME", 0.95, nullptr}},
        {{"QWXZ BETALING", "-20.00", "NL02RABO0123456789"},
         {"Transfer", "Unidentified", "rule:outflow-guard", 0.6, nullptr}},
        {{"QWXZ", "-30.00", nullptr, "Income", "manual"},
         {"Transfer", "Unidentified", "rule:outflow-guard", 0.6, nullptr}},
        {{"QWXZ", "30.00", nullptr, "Income", "manual"},
         {"Income", nullptr, "manual", -1, nullptr}},
    };
    std::vector<Line> lines;
    for (const auto& tc : cases)
        lines.push_back(tc.line);
    const auto result = run(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Transaction& t = result.transactions[i];
        const Expected& e = cases[i].expected;
        // The credit that was filed by hand as Income passes the guard untouched and so has no
        // confidence.
        if (e.confidence < 0) {
            EXPECT_EQ(opt(t.category), e.category) << lines[i].description;
            EXPECT_EQ(opt(t.category_source), e.source) << lines[i].description;
            continue;
        }
        expect_line(t, e, lines[i].description);
    }
    // Row 1 is the UWV repayment. The text names the category that was refused, so a reader of the
    // report can see why the line was moved.
    EXPECT_EQ(result.transactions[1].merchant_context,
              "Outflow guard: a debit cannot be 'Income', money paid in — reclassified to "
              "Transfer.");
    // As the inflow guard: the layer's decision counts, the guard's does not.
    EXPECT_EQ(result.rule_count, 10);
    // The ten dictionary rows, guarded or not, make up the rule count, and the two keyword rows
    // and the IBAN row make up this one. The two rows that arrived with a manual category are in
    // neither: 10 + 3 of 15.
    EXPECT_EQ(result.cached_count, 3);
}

// The person fallback: a line that reads like a name is a person only when nothing in it names
// a business; what is not a person stays undecided for the reviewer.
TEST_F(CategoriserTest, PersonFallback) {
    // Each row expected as a person starts with an initial or with a name from the given_names in
    // kRules, so that list and this table have to change together. Case does not matter: "Jan"
    // matches JAN.
    const struct {
        const char* description;
        bool person;
    } cases[] = {
        {"J SMITH", true},
        {"Jan de Vries", true},
        {"Marie Dubois", true},
        {"Ruben Falk", true},
        {"R. Falk", true},
        // A trade, a fee or a company form in one of the report languages.
        {"METRO EPICERIE", false},
        {"UNITED RENTALS", false},
        {"QUICK MART", false},
        {"Monthly Apartment Rent", false},
        {"LOYER MAI", false},
        {"HUUR JUNI", false},
        {"DAUERAUFTRAG MIETE WOHNUNG", false},
        {"FRAIS MENSUELS", false},
        {"MONTHLY SERVICE FEE", false},
        {"ROSSI SRL", false},
        {"BRANDT GMBH", false},
        {"SILVA LDA", false},
        // A cheque with its number, even when it names the payee.
        {"CHQ 1001 R. FALK", false},
        // A word a rule knows (here a payment method).
        {"IDEAL KAMPEN", false},
    };
    std::vector<Line> lines;
    // Debits throughout: an undecided credit would be filed as Transfer / Unidentified by the
    // inflow guard, and the rows that are no person could not be seen as undecided.
    for (const auto& c : cases)
        lines.push_back({c.description, "-50.00"});
    const auto result = run(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Transaction& t = result.transactions[i];
        if (cases[i].person) {
            // At 0.8 this is weaker than a transfer marker's 0.95, since only the look of the name
            // speaks for it.
            expect_line(t, {"Transfer", "Person", "rule", 0.8, nullptr}, cases[i].description);
            continue;
        }
        EXPECT_FALSE(t.category) << cases[i].description << " -> " << opt(t.category);
        // The unknown list holds the normalised form, so the raw description would not be found in
        // it.
        const std::string norm = normaliser::normalise_description(cases[i].description);
        EXPECT_NE(std::find(result.unknown_merchants.begin(), result.unknown_merchants.end(), norm),
                  result.unknown_merchants.end())
            << cases[i].description;
    }
}

// The number comes back as text without leading zeros: "CHQ 000123" and "CHQ#000123" both give
// "123", so different printings of one cheque compare equal. The cheque word must stand alone,
// which rules out CHECKCARD, CHECKING and RECHECK, and what follows must be a pure number, which
// rules out "12A". A card payment such as "CHECK CARD 1234" is no cheque even with the words
// apart.
TEST(ChequeNumber, AsBanksPrintIt) {
    const struct {
        const char* text;
        const char* number;  // nullptr: no cheque
    } cases[] = {
        {"Check 1234", "1234"},
        {"CHECK #1001", "1001"},
        {"CHQ 000123", "123"},
        {"CHQ#000123", "123"},
        {"Cheque No. 45", "45"},
        {"CHECK PAID #77", "77"},
        {"CHÈQUE 88 EMIS", "88"},
        {"SCHECK NR 123456", "123456"},
        {"ASSEGNO N° 9", "9"},
        {"CHECKCARD 0312 STARBUCKS", nullptr},
        {"POS CHECK CARD 1234 AH", nullptr},
        {"CHECKING TRANSFER 123", nullptr},
        {"RECHECK 12", nullptr},
        {"CHECK 12A", nullptr},
        {"CHEQUE BOOK ORDER", nullptr},
    };
    for (const auto& c : cases) {
        const auto n = cheque_number(c.text);
        // In the else branch the message dereferences n. That is valid, because googletest
        // evaluates the message only when the check fails, and it fails only if n holds a value.
        if (c.number)
            EXPECT_EQ(n.value_or("(none)"), c.number) << c.text;
        else
            EXPECT_FALSE(n) << c.text << " -> " << *n;
    }
}

// A cheque's number is part of its identity: correcting one cheque leaves the others alone,
// and a cheque word is no keyword.
TEST_F(CategoriserTest, ChequeCorrectionsStayWithTheirCheque) {
    // The correction asks for CHECK as its keyword. Were it kept, every line with that word, such
    // as "Check 1002", would be filed as rent.
    Correction c;
    c.description_clean = "Check 1001";
    c.category = "Housing";
    c.subcategory = "Rent";
    c.keyword = "CHECK";
    c.allow_sync = false;
    store->cache_store(c);

    // In order: the corrected cheque, the same cheque printed with a number sign, another number
    // with the same word, and another number with another cheque word. The first two must be
    // recognised and the last two left undecided.
    const auto result = run({{"Check 1001", "-900.00"},
                             {"CHECK #1001", "-900.00"},
                             {"Check 1002", "-40.00"},
                             {"CHQ 000977", "-12.00"}});
    // The same description as in the correction is a direct hit, hence "manual" with full
    // confidence.
    expect_line(result.transactions[0], {"Housing", "Rent", "manual", 1.0, nullptr}, "1001");
    // The same cheque printed otherwise is known by its merchant key.
    expect_line(result.transactions[1], {"Housing", "Rent", "merchant-memory", 0.95, nullptr},
                "#1001");
    for (size_t i : {2u, 3u})
        EXPECT_FALSE(result.transactions[i].category)
            << result.transactions[i].description << " -> "
            << opt(result.transactions[i].category_source);
    EXPECT_EQ(result.cached_count, 2);
    // The correction itself was stored, but its keyword was not.
    EXPECT_TRUE(store->list_keyword_rules().empty());

    // The merchant memory knows the cheque by its number too.
    sqlite::Database::open(store->options().db_path.string()).run("DELETE FROM category_cache");
    // With the exact matches deleted, "Check 1001" can no longer be a direct hit and has to come
    // from the merchant memory, while 1002 must still find nothing there.
    const auto memory = run({{"Check 1001", "-900.00"}, {"Check 1002", "-40.00"}});
    EXPECT_EQ(memory.transactions[0].category_source, "merchant-memory");
    EXPECT_FALSE(memory.transactions[1].category);
}

// Large cash is judged by size alone: the threshold is given as -1000 and works as 1000. The limit
// itself is included, so -1000.00 is flagged and -999.99 is not.
TEST_F(CategoriserTest, FlagsAndLargeCash) {
    settings = {{"large_cash_threshold", -1000}};
    const auto result = run({{"GELDAUTOMAAT CENTRUM", "-1000.00"},
                             {"GELDAUTOMAAT CENTRUM", "-999.99"},
                             {"HOLLAND CASINO CASINO", "-50.00"}});
    EXPECT_EQ(result.transactions[0].forensic_flags,
              std::vector<std::string>{"LARGE_CASH_WITHDRAWAL"});
    EXPECT_TRUE(result.transactions[1].forensic_flags.empty());
    EXPECT_EQ(result.transactions[0].payment_method, "ATM");
    // CASINO occurs twice in the description, yet the flag is set once, and in capitals although
    // the rule writes it in lower case.
    EXPECT_EQ(result.transactions[2].forensic_flags, std::vector<std::string>{"GAMBLING"});
    // A rule that gives both a category and a payment method counts once.
    EXPECT_EQ(result.rule_count, 3);

    // A threshold that cannot be read as a number falls back to the default and does not switch
    // the check off: a withdrawal of exactly 500 is flagged.
    settings = {{"large_cash_threshold", "not a number"}};
    EXPECT_EQ(run({{"ATM", "-500"}}).transactions[0].forensic_flags,
              std::vector<std::string>{"LARGE_CASH_WITHDRAWAL"});
    // A missing setting has the same default, seen here from below: 499.99 stays unflagged.
    settings = Json::object();
    EXPECT_TRUE(run({{"ATM", "-499.99"}}).transactions[0].forensic_flags.empty());
}

// The threshold is money: read exactly, whether the settings hold it as text or as a number.
TEST_F(CategoriserTest, LargeCashThresholdIsReadExactly) {
    struct Case {
        // Kept as Json so that each row reaches the categoriser in its own type: text, floating
        // point, unsigned integer or boolean.
        Json threshold;
        const char* amount;
        bool flagged;
    };
    // Blanks around a threshold given as text are ignored. The value true must not fall back to
    // the default of 500, because then a withdrawal of 1.00 would go unflagged.
    const Case cases[] = {
        // A double reads these 17 significant digits as 500 and would flag 500.00.
        {"500.0000000000000001", "-500.00", false},
        {" 1000.10 ", "-1000.10", true},
        {"1000.10", "-1000.09", false},
        {750.5, "-750.50", true},
        {750.5, "-750.49", false},
        // Above the signed 64-bit range: a cast to int64 wraps it to -1, a threshold of 1.
        {Json(18446744073709551615ULL), "-20.00", false},
        {true, "-1.00", true},
    };
    for (const Case& c : cases) {
        settings = {{"large_cash_threshold", c.threshold}};
        // The flags are copied out, as the result they belong to is gone after this statement; a
        // reference would dangle.
        const auto flags = run({{"GELDAUTOMAAT CENTRUM", c.amount}}).transactions[0].forensic_flags;
        EXPECT_EQ(flags == std::vector<std::string>{"LARGE_CASH_WITHDRAWAL"}, c.flagged)
            << c.threshold.dump() << " " << c.amount;
    }
}

TEST_F(CategoriserTest, StoredCorrections) {
    // The correction uses the older names Entertainment and Retailer. The rows that draw on it
    // expect Leisure and Retail, whether they reach it by description, keyword or IBAN.
    Correction c;
    c.description_clean = "ACME WIDGETS UTRECHT";
    c.category = "Entertainment";
    c.subcategory = "Retailer";
    c.keyword = "ACME";
    c.allow_sync = false;
    c.counterparty_iban = "NL91 ABNA 0417 1643 00";
    store->cache_store(c);
    // Starts from an empty correction; otherwise the ACME keyword and IBAN would be stored with
    // the next merchant as well.
    c = Correction{};
    // The merchant sits between labels here. It must still be recognised in "JUMBO VEENENDAAL
    // 456", which has neither the labels nor the remark and adds a number.
    c.description_clean = "NAAM: JUMBO VEENENDAAL OMSCHRIJVING: BOODSCHAPPEN";
    c.category = "Groceries";
    c.allow_sync = false;
    store->cache_store(c);
    // "C++" and "(" contain characters with a special meaning in regular expressions and must be
    // matched as plain text. SEPA is too general to be a keyword, as it would catch any SEPA
    // transfer.
    for (const char* k : {"SEPA", "IKEA", "C++", "("}) {
        c = Correction{};
        c.description_clean = std::string("SOMETHING ") + k;
        // The category repeats the keyword, so a wrong match shows at once which keyword caused
        // it.
        c.category = std::string("Keyword ") + k;
        c.keyword = k;
        c.allow_sync = false;
        store->cache_store(c);
    }
    // The generic SEPA keyword was refused; put it in as an old version would have.
    sqlite::Database::open(store->options().db_path.string())
        .run("INSERT INTO keyword_rules VALUES ('SEPA', 'Keyword SEPA', '')");

    // The rows cover the direct hit (1.0), the counterparty's IBAN (0.98), and keyword and
    // merchant memory (0.95 each). A keyword goes before the transfer marker, as with IKEA, but
    // the marker's payment method is kept. "SEPA INCASSO QWXZ" shows that a general keyword
    // already in the table is passed over when matching, not only when storing.
    const struct {
        Line line;
        Expected expected;
    } cases[] = {
        {{"ACME WIDGETS UTRECHT", "-10.00"}, {"Leisure", "Retail", "manual", 1.0, nullptr}},
        {{"BEA ACME STORE 55 ROTTERDAM", "-10.00"},
         {"Leisure", "Retail", "keyword:ACME", 0.95, nullptr}},
        {{"UNRELATED TEXT", "-10.00", "nl91abna0417164300"},
         {"Leisure", "Retail", "merchant-memory:iban", 0.98, nullptr}},
        {{"JUMBO VEENENDAAL 456", "-10.00"},
         {"Groceries", nullptr, "merchant-memory", 0.95, nullptr}},
        {{"SEPA OVERBOEKING IKEA AMSTERDAM", "-10.00"},
         {"Keyword IKEA", nullptr, "keyword:IKEA", 0.95, "SEPA Credit Transfer"}},
        {{"SEPA INCASSO QWXZ", "-10.00"},
         {"Transfer", "Direct Debit", "rule:transfer", 0.95, "SEPA Direct Debit"}},
        {{"C++ SHOP", "-10.00"}, {"Keyword C++", nullptr, "keyword:C++", 0.95, nullptr}},
        {{"CPP SHOP (", "-10.00"}, {"Keyword (", nullptr, "keyword:(", 0.95, nullptr}},
    };
    std::vector<Line> lines;
    for (const auto& tc : cases)
        lines.push_back(tc.line);
    const auto result = run(lines);
    for (size_t i = 0; i < lines.size(); ++i)
        expect_line(result.transactions[i], cases[i].expected, lines[i].description);
    EXPECT_EQ(result.transactions[0].merchant_context,
              "Direct manual override match from your training cache.");
    EXPECT_EQ(result.transactions[1].merchant_context, "Matched Manual Keyword: ACME");
    EXPECT_EQ(result.transactions[2].merchant_context,
              "Learned from your earlier correction of this counterparty (NL91ABNA0417164300).");
    // Seven of the eight rows; "SEPA INCASSO QWXZ" is decided by its transfer marker.
    EXPECT_EQ(result.cached_count, 7);

    // The holder's own surname is no keyword for that statement.
    const auto held = run({{"BEA ACME STORE 55 ROTTERDAM", "-10.00"}}, false, {}, {"Mira Acme"});
    // Without the keyword the same line falls through to the card-payment fallback, as if ACME had
    // not been stored.
    expect_line(held.transactions[0], {"Shopping", "Retail", "rule", 0.9, nullptr}, "holder");
    EXPECT_EQ(held.cached_count, 0);

    // A store that cannot be read leaves the other layers running.
    { std::ofstream(store->options().db_path) << "garbage that is not a database"; }
    const auto unread = run({{"ACME WIDGETS UTRECHT", "-10.00"}, {"AH 1", "-1"}});
    // The correction for this description can no longer be read, so the line must not claim a
    // manual source, and the run must not throw.
    EXPECT_NE(unread.transactions[0].category_source, "manual");
    EXPECT_EQ(unread.transactions[1].category, "Groceries");
}

TEST_F(CategoriserTest, ModelGate) {
    // The scripted answers probe one rule each: the lowest confidence accepted, the upper limit, a
    // confidence that is missing, null or text, a subcategory or category the taxonomy lacks, and
    // an older category name.
    model.answers = {
        {"LOW", {{"category", "Leisure"}, {"subcategory", "Streaming"}, {"confidence", 0.49}}},
        {"GATE", {{"category", "Leisure"}, {"subcategory", "Streaming"}, {"confidence", 0.5}}},
        {"HIGH",
         {{"category", "Leisure"},
          {"subcategory", "Streaming"},
          {"confidence", 0.97},
          {"reasoning", "A streaming service."}}},
        {"SILENT", {{"category", "Dining"}, {"subcategory", "Restaurant"}}},
        {"ODD SUB", {{"category", "Leisure"}, {"subcategory", "Opera"}, {"confidence", 0.9}}},
        {"NO UNIDENTIFIED",
         {{"category", "Dining"}, {"subcategory", "Opera"}, {"confidence", "0.9"}}},
        {"OUTSIDE", {{"category", "Spaceflight"}, {"confidence", 0.99}}},
        {"NULL CONF", {{"category", "Leisure"}, {"confidence", nullptr}}},
        {"LEGACY", {{"category", "Entertainment"}, {"confidence", 0.7}}},
    };
    // A confidence of 0.5 is accepted and 0.49 is not. Accepted values are capped at 0.85, so 0.97
    // becomes 0.85 while 0.7 stays. A missing confidence counts as 0.85, but an explicit null
    // refuses the answer. An unknown subcategory becomes Unidentified where the taxonomy has it
    // for that category (Leisure) and is dropped where it does not (Dining).
    const struct {
        const char* description;
        Expected expected;
    } cases[] = {
        {"LOW", {nullptr, nullptr, nullptr, 0, nullptr}},
        {"GATE", {"Leisure", "Streaming", "ai", 0.5, nullptr}},
        {"HIGH", {"Leisure", "Streaming", "ai", 0.85, nullptr}},
        {"SILENT", {"Dining", "Restaurant", "ai", 0.85, nullptr}},
        {"ODD SUB", {"Leisure", "Unidentified", "ai", 0.85, nullptr}},
        {"NO UNIDENTIFIED", {"Dining", nullptr, "ai", 0.85, nullptr}},
        {"OUTSIDE", {nullptr, nullptr, nullptr, 0, nullptr}},
        {"NULL CONF", {nullptr, nullptr, nullptr, 0, nullptr}},  // two plain words: no person
        {"LEGACY", {"Leisure", "Unidentified", "ai", 0.7, nullptr}},
        {"SKIPPED", {nullptr, nullptr, nullptr, 0, nullptr}},
    };
    std::vector<Line> lines;
    for (const auto& c : cases)
        lines.push_back({c.description, "-5.00"});

    // The same lines without consent: the model must not even be asked, so "GATE", which passes
    // with consent, stays undecided.
    auto result = run(lines, /*consent=*/false);
    EXPECT_TRUE(model.asked.empty());
    EXPECT_FALSE(result.transactions[1].category);

    result = run(lines, /*consent=*/true, {"SKIPPED"});
    for (size_t i = 0; i < lines.size(); ++i)
        expect_line(result.transactions[i], cases[i].expected, cases[i].description);
    // The model's reasoning becomes the context; an answer without one, as for "GATE", gets a
    // fixed text.
    EXPECT_EQ(result.transactions[2].merchant_context, "A streaming service.");
    EXPECT_EQ(result.transactions[1].merchant_context, "Inferred by Local AI");
    // SKIPPED has no scripted answer and would be undecided even if asked, so only this record
    // proves that it was held back.
    EXPECT_EQ(std::count(model.asked.begin(), model.asked.end(), "SKIPPED"), 0);
    // Accepted model answers count here too: GATE, HIGH, SILENT, ODD SUB, NO UNIDENTIFIED and
    // LEGACY.
    EXPECT_EQ(result.cached_count, 6);
    // Refused answers and the skipped line are listed alike, in sorted order.
    EXPECT_EQ(result.unknown_merchants,
              (std::vector<std::string>{"LOW", "NULL CONF", "OUTSIDE", "SKIPPED"}));
}

// The consented model pass ends with the request's budget: what it has not reached stays
// uncategorised and is listed as unknown, exactly as without consent.
TEST_F(CategoriserTest, ModelPassEndsWithTheBudget) {
    const std::vector<Line> lines = {
        {"QWERTY 1001", "-5.00"}, {"ASDFGH 2002", "-6.00"}, {"ZXCVBN 3003", "-7.00"}};
    // Each line has an answer that would be accepted, so only the budget can leave one
    // uncategorised.
    for (const Line& l : lines)
        model.answers[l.description] = {
            {"category", "Leisure"}, {"subcategory", "Streaming"}, {"confidence", 0.9}};
    // The run without consent is the yardstick for the lines the model pass does not reach.
    const CategoriseResult without = run(lines, /*consent=*/false);
    ASSERT_EQ(without.unknown_merchants.size(), lines.size());

    // With 0 ms the pass must ask nothing at all. With 200 ms there is normally time to ask the
    // first line, whose answer then uses up the rest.
    const struct {
        const char* name;
        std::chrono::milliseconds budget;
        bool slow_model;
    } cases[] = {
        {"spent before the pass", std::chrono::milliseconds(0), false},
        {"spent by the first answer", std::chrono::milliseconds(200), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Questions from the previous case would otherwise count towards this one.
        model.asked.clear();
        model.spend_budget = c.slow_model;
        // Has to exist before the run starts and ends with the loop body, so the next case begins
        // with its own budget.
        const BudgetScope scope{TimeBudget(c.budget)};
        const CategoriseResult result = run(lines, /*consent=*/true);
        // Each answer spends the budget, so at most the first line is asked.
        EXPECT_LE(model.asked.size(), c.slow_model ? 1u : 0u);
        std::vector<std::string> unknown;
        for (size_t i = 0; i < lines.size(); ++i) {
            const Transaction& t = result.transactions[i];
            // Lines are asked in input order, so the first asked.size() rows are the answered
            // ones. An answer that arrives just as the budget ends is still used. If the budget
            // was gone before the first question, every row takes the path below.
            if (i < model.asked.size()) {
                expect_line(t, {"Leisure", "Streaming", "ai", 0.85, nullptr}, lines[i].description);
                continue;
            }
            // Compares the whole transaction as JSON, so that a trace of the broken-off pass in
            // any serialised field would show.
            EXPECT_EQ(to_json(t), to_json(without.transactions[i])) << lines[i].description;
            unknown.push_back(normaliser::normalise_description(lines[i].description));
        }
        std::sort(unknown.begin(), unknown.end());
        EXPECT_EQ(result.unknown_merchants, unknown);
    }
}

TEST_F(CategoriserTest, RulesFileUpkeep) {
    const fs::path user = dir / "home" / "category_rules.json";
    // Run only for its side effect on the user's rules file; the result does not matter.
    run({{"AH", "-1"}});
    EXPECT_EQ(read_file(user), kRules);  // copied on first use

    // A newer shipped file replaces the user's copy; an older one leaves it.
    write(user, R"({"version": 2, "patterns": [{"match": ["qwxz"], "category": "Dining"}]})");
    // The older copy knows only "qwxz", so Groceries for AH proves that the replaced rules were
    // already used in this same run, not just written to disk.
    EXPECT_EQ(run({{"AH", "-1"}}).transactions[0].category, "Groceries");
    EXPECT_EQ(read_file(user), kRules);
    // A version far above the shipped 3, written with an exponent: it must be read as a number for
    // the comparison to leave this file alone.
    const std::string pinned =
        R"({"version": 1e12, "patterns": [{"match": ["qwxz"], "category": "Dining"}]})";
    write(user, pinned);
    // The two lines separate the files: AH is known only to the shipped rules, QWXZ only to the
    // user's. Only the user's file may have been in use.
    auto r = run({{"AH", "-1"}, {"QWXZ", "-1"}});
    EXPECT_EQ(r.transactions[0].category, std::nullopt);
    EXPECT_EQ(r.transactions[1].category, "Dining");
    EXPECT_EQ(read_file(user), pinned);

    // An unreadable copy runs without shipped rules; no rules at all is an error.
    write(user, "{not json");
    EXPECT_EQ(run({{"AH", "-1"}}).transactions[0].category, std::nullopt);
    fs::remove(user);
    fs::remove(dir / "shipped_rules.json");
    // Both files have to go, because the user's copy would be made again from the shipped file.
    // run() covers construction and categorising, so the error may come from either.
    EXPECT_THROW(run({{"AH", "-1"}}), std::exception);
}

// Calls the helper functions directly, without fixture or rules. A known kind of business goes
// before the look of a person: "naar ZORGVERZEKERING X" is Insurance, while "M.ROSSI", an initial
// joined to a surname, is a Person. With neither in the text, the payment method can decide, as
// for International Wire.
TEST(TransferSupport, CounterpartiesAndHolders) {
    EXPECT_EQ(classify_transfer_subcategory("Overboeking naar ZORGVERZEKERING X", "SEPA"),
              "Insurance");
    EXPECT_EQ(classify_transfer_subcategory("BONIFICO A M.ROSSI", "SEPA Credit Transfer"),
              "Person");
    EXPECT_EQ(classify_transfer_subcategory("WIRE TRANSFER 55", "International Wire"),
              "International");
    EXPECT_EQ(inflow_subcategory("STORNO ABBONAMENTO"), "Refund");
    EXPECT_EQ(inflow_subcategory("SWIFT PAYMENT 22"), "International");
    // Names are lower-cased, the dot after "Mr" is dropped, and the lone initial "R." gives no
    // token, since a single letter would match far too much. Apostrophes stay part of the word.
    EXPECT_EQ(holder_tokens("  Mr. R. van 't Hoff-Jansen O'Neil"),
              (std::vector<std::string>{"mr", "van", "'t", "o'neil"}));
}

}  // namespace
