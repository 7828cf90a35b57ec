#include "services/categorise/categoriser.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/log.h"
#include "core/paths.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time_budget.h"
#include "services/categorise/learning_store.h"
#include "services/categorise/literal_index.h"
#include "services/categorise/taxonomy.h"
#include "services/categorise/vocabulary.h"
#include "services/ingestion/normaliser/normaliser.h"
#include "services/llm/model_tasks.h"

namespace kestrova::categorise {
namespace {

const Logger kLog("categoriser");

// Confidences by layer.
constexpr double kKeywordConfidence = 0.95;
constexpr double kIbanMemoryConfidence = 0.98;
constexpr double kKeyMemoryConfidence = 0.95;
constexpr double kRuleConfidence = 0.95;
constexpr double kRulePersonConfidence = 0.9;
constexpr double kDictionaryConfidence = 0.92;
constexpr double kTransferConfidence = 0.95;
// Both direction guards file a line they move as a transfer for review, at this confidence.
constexpr double kGuardConfidence = 0.6;
constexpr double kCardConfidence = 0.9;
constexpr double kPersonConfidence = 0.8;
// The model's answer: taken at 0.5 or more, never stored above 0.85, and 0.85 when it gives
// no confidence at all.
constexpr double kModelGate = 0.5;
constexpr double kModelCap = 0.85;
constexpr double kModelDefaultConfidence = 0.85;
// Shipped-rule tokens this short must stand as a word ("ah" is not inside "abah").
constexpr size_t kWholeWordTokenLength = 3;
constexpr double kDefaultLargeCash = 500.0;
// Shorter words that merchant names and rules hold ("AH", "DE", "NS") are name particles and
// initials as often; they never keep a line from being a person's name.
constexpr size_t kShortestKnownName = 3;

constexpr const char* kManualContext = "Direct manual override match from your training cache.";
constexpr const char* kCardContext = "Generic debit transaction identified via POS prefix.";
constexpr const char* kUnrecognisedInflow =
    "Unrecognised inflow — defaulted to Transfer (a credit can never be a spending category).";

struct HintGroup {
    std::vector<std::string_view> texts;
    const char* subcategory;
};

const std::vector<HintGroup>& hint_groups() {
    static const std::vector<HintGroup> groups = {
        {{"belastingdienst", "agenzia entrate", "agenzia delle entrate", " f24 ", "imposta",
          "gemeente ", "waterschap", "motorrijtuigenbelasting", "hacienda", " irpef ", " imu ",
          " iva "},
         "Tax / Government"},
        {{"zorgverzekering", "verzekering", "assicurazione", "krankenversicherung",
          "assurance maladie", "health insurance"},
         "Insurance"},
        {{"hypotheek", "mortgage", " mutuo", "rate mutuo", "monthly installment", "home loan",
          "hipoteca"},
         "Loan / Mortgage"},
        {{" huur ", "huurbetaling", " affitto ", " alquiler ", " rent "}, "Rent"},
        {{"salaris ", " stipendio ", " salary ", " loon ", " payroll ", " wage ", "emolumenti",
          " sueldo "},
         "Salary"},
        {{"netflix", "spotify", "prime video", "disney+", "disney plus", "youtube premium",
          "icloud", "google storage", "msft store", "microsoft store", " adobe ", "office 365",
          "apple.com/bill", "amazon prime"},
         "Subscription"},
        {{"enel ", "edison", " energia", " energy ", "eneco", "vattenfall", "essent", " kpn ",
          " ziggo ", "vodafone", "tim spa", "windtre", "telecomitalia", "italgas", "acquedotto",
          "water bill", "servizio idrico"},
         "Utilities"},
    };
    return groups;
}

const std::set<std::string, std::less<>>& outward_only() {
    static const std::set<std::string, std::less<>> c = {
        "Cash Withdrawal", "Travel",    "Transport", "Shopping", "Healthcare",
        "Adult Services",  "Housing",   "Leisure",   "Dining",   "Childcare",
        "Services",        "Education", "Utilities"};
    return c;
}

// Money paid in: a debit to an income payer (a benefit repaid, a payment to an employer) is
// never income.
constexpr std::string_view kInwardOnlyCategory = "Income";

constexpr std::array<std::string_view, 11> kRefundMarkers = {
    "refund",        "rimborso",  "storno",      "reversal",    "chargeback", "terugbetaling",
    "remboursement", "reembolso", "rückzahlung", "ruckzahlung", "restitu"};
constexpr std::array<std::string_view, 16> kCardMarkers = {
    "BEA",        "BETALPAAS",  "BETAALAUTOMAAT", "GIROCARD",
    "DEBIT CARD", "CHECK CARD", "BANK CARD",      "CARTE DE DEB",
    "POS",        "VDP",        "CARTA",          "PAGAMENTO",
    "RETAILER",   "MAESTRO",    "VISA",           "MASTERCARD"};
constexpr std::array<std::string_view, 5> kTransferWords = {"SEPA", "OVERBOEKING", "TRANSFER",
                                                            "INCASSO", "BONIFICO"};

template <size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
    for (auto w : words)
        if (text.find(w) != std::string_view::npos) return true;
    return false;
}

std::string json_number_text(const Json& v) {
    return v.is_null() ? "0" : v.dump();
}

double json_version(const Json& doc) {
    auto it = doc.find("version");
    if (it == doc.end() || it->is_null()) return 0;
    if (!it->is_number()) throw std::runtime_error("version is not a number");
    return it->get<double>();
}

std::string text_field(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A number as a loosely typed reader takes it: numbers and numeric text; nullopt otherwise.
std::optional<double> loose_number(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        const std::string s = text::strip(v.get<std::string>());
        if (s.empty()) return std::nullopt;
        char* end = nullptr;
        const double d = std::strtod(s.c_str(), &end);
        if (end && *end == '\0' && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

// The model's confidence: 0.85 when it gives none, 0 when it is empty or no number.
double model_confidence(const Json& answer) {
    auto it = answer.find("confidence");
    if (it == answer.end()) return kModelDefaultConfidence;
    if (it->is_null()) return 0.0;
    return loose_number(*it).value_or(0.0);
}

struct ShippedRule {
    std::vector<int> tokens;
    std::vector<bool> whole_word;  // per token
    std::string category;
    std::string subcategory;
    std::string payment_method;
    std::string flag;
    std::string direction;
};

struct CompiledRules {
    std::vector<ShippedRule> rules;
    LiteralIndex index;
    std::vector<std::vector<int>> rules_of_token;
    std::unordered_set<std::string> names;  // one-word tokens, upper case
};

struct DictionaryEntry {
    std::string match;
    std::string category;
    std::string subcategory;
    std::vector<int> tokens;
};

struct Dictionary {
    std::vector<DictionaryEntry> entries;
    LiteralIndex index;
    std::vector<std::vector<int>> entries_of_token;
    std::unordered_set<std::string> names;  // merchants named by one word
};

// A word long enough to count as a merchant's name; letters only.
bool name_word(std::string_view upper) {
    if (text::code_point_count(upper) < kShortestKnownName) return false;
    const std::u32string cps = text::to_u32(upper);
    return std::all_of(cps.begin(), cps.end(), [](char32_t c) { return text::is_letter(c); });
}

struct KeywordRule {
    KeywordRuleEntry entry;
    std::vector<std::string> tokens;
};

std::shared_ptr<CompiledRules> compile_rules(const Json& patterns) {
    auto out = std::make_shared<CompiledRules>();
    if (!patterns.is_array()) throw std::runtime_error("'patterns' is not a list");
    for (const auto& p : patterns) {
        if (!p.is_object()) continue;
        auto match = p.find("match");
        if (match == p.end() || !match->is_array()) continue;
        ShippedRule r;
        for (const auto& token : *match) {
            if (!token.is_string()) continue;
            const std::string lower = text::to_lower(token.get<std::string>());
            if (lower.empty()) continue;
            r.tokens.push_back(out->index.add(lower));
            r.whole_word.push_back(text::code_point_count(lower) <= kWholeWordTokenLength);
            if (std::string upper = text::to_upper(lower); name_word(upper))
                out->names.insert(std::move(upper));
        }
        r.category = text_field(p, "category");
        r.subcategory = text_field(p, "subcategory");
        r.payment_method = text_field(p, "payment_method");
        r.flag = text_field(p, "flag");
        r.direction = text_field(p, "direction");
        out->rules.push_back(std::move(r));
    }
    out->index.build();
    out->rules_of_token.resize(out->index.size());
    for (size_t i = 0; i < out->rules.size(); ++i)
        for (int t : out->rules[i].tokens)
            out->rules_of_token[t].push_back(static_cast<int>(i));
    return out;
}

// Entries read before a failure are kept.
std::unique_ptr<Dictionary> load_dictionary(const std::filesystem::path& file) {
    auto d = std::make_unique<Dictionary>();
    try {
        auto doc = parse_json(read_file(file));
        if (!doc || !doc->is_object()) throw std::runtime_error("not a JSON object");
        for (const auto& e : doc->at("merchants")) {
            const std::string match = e.at("match").get<std::string>();
            const std::string category = e.at("category").get<std::string>();
            DictionaryEntry entry{match, category, text_field(e, "subcategory"), {}};
            for (const auto& t : keyword_tokens(match))
                entry.tokens.push_back(d->index.add(t));
            if (entry.tokens.empty()) continue;
            if (const auto words = keyword_tokens(match); words.size() == 1 && name_word(words[0]))
                d->names.insert(words[0]);
            d->entries.push_back(std::move(entry));
        }
    } catch (const std::exception& e) {
        kLog.error(std::string("Merchant dictionary load failed: ") + e.what());
    }
    d->index.build();
    d->entries_of_token.resize(d->index.size());
    for (size_t i = 0; i < d->entries.size(); ++i)
        for (int t : d->entries[i].tokens)
            d->entries_of_token[t].push_back(static_cast<int>(i));
    return d;
}

void add_flag(Transaction& t, const std::string& flag) {
    if (std::find(t.forensic_flags.begin(), t.forensic_flags.end(), flag) == t.forensic_flags.end())
        t.forensic_flags.push_back(flag);
}

// An empty subcategory is stored as none.
void decide(Transaction& t, std::string category, std::optional<std::string> subcategory,
            std::string source, double confidence) {
    t.category = std::move(category);
    t.subcategory = subcategory && !subcategory->empty() ? std::move(subcategory) : std::nullopt;
    t.category_source = std::move(source);
    t.category_confidence = confidence;
}

// A guard's Transfer: the line is kept for review with its counterparty type ("Refund" for a
// refund or repayment) and the guard's reason.
void guard_transfer_update(Transaction& t, const char* source, const std::string& reason) {
    decide(t, "Transfer", inflow_subcategory(t.description), source, kGuardConfidence);
    t.merchant_context = reason;
}

void inflow_transfer_update(Transaction& t, const std::string& reason) {
    guard_transfer_update(t, "rule:inflow-guard", reason);
}

// The person fallback's test: a line that reads as a name (an initial and a name, or two or
// three words of letters) is still no person when it names a trade or fee in any report
// language, a cheque by its number, or a word the dictionary or the rules know as a merchant.
bool names_a_person(const std::string& raw, const CompiledRules& rules,
                    const Dictionary& dictionary) {
    if (!normaliser::is_likely_person(raw)) return false;
    if (holds_trade_word(raw) || cheque_number(raw)) return false;
    for (const auto& w : upper_words(raw))
        if (dictionary.names.contains(w) || rules.names.contains(w)) return false;
    return true;
}

std::string pair_text(const Transaction& t) {
    return t.category.value_or("") + "/" + t.subcategory.value_or("");
}

// The decision lines of one call, written in large pieces: a line per transaction written on
// its own would cost more than the categorisation.
class DecisionLog {
  public:
    ~DecisionLog() { flush(); }
    void add(const std::string& what) {
        if (!buffer_.empty()) buffer_ += '\n';
        buffer_ += "[sidecar] Categoriser: ";
        buffer_ += what;
        if (buffer_.size() >= kFlushBytes) flush();
    }
    void flush() {
        if (buffer_.empty()) return;
        log_stderr(buffer_);
        buffer_.clear();
    }

  private:
    static constexpr size_t kFlushBytes = 64 * 1024;
    std::string buffer_;
};

// Lower and upper case, without the round trip through ICU for plain ASCII text.
bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
std::string lower_text(std::string_view s) {
    if (!is_ascii(s)) return text::to_lower(s);
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
std::string upper_text(std::string_view s) {
    if (!is_ascii(s)) return text::to_upper(s);
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

std::string classify_transfer_subcategory(const std::string& description,
                                          const std::string& mechanism) {
    const std::string lower = text::to_lower(description);
    for (const auto& g : hint_groups())
        for (auto t : g.texts)
            if (lower.find(t) != std::string::npos) return g.subcategory;

    std::string rest = lower;
    for (const auto& [marker, m] : transfer_markers())
        for (size_t at = rest.find(marker); at != std::string::npos; at = rest.find(marker, at))
            rest.replace(at, marker.size(), " ");
    static const Regex initial_and_name(R"(\b\p{L}\.\s*\p{L}+\b)", Regex::kIgnoreCase);
    if (initial_and_name.contains(text::collapse_whitespace(rest))) return "Person";

    if (mechanism == "SEPA Direct Debit") return "Direct Debit";
    if (mechanism == "Standing Order") return "Recurring";
    if (mechanism == "Tikkie (P2P)") return "Person";
    if (mechanism == "International Wire") return "International";
    if (mechanism == "Internal Transfer") return "Internal";
    return "Unknown";
}

bool is_outward_only(std::string_view category) {
    return outward_only().contains(category);
}

bool is_inward_only(std::string_view category) {
    return category == kInwardOnlyCategory;
}

std::string inflow_subcategory(const std::string& description) {
    const std::string lower = text::to_lower(description);
    for (auto m : kRefundMarkers)
        if (lower.find(m) != std::string::npos) return "Refund";
    if (auto mechanism = detect_transfer_mechanism(lower))
        return classify_transfer_subcategory(description, *mechanism);
    return "Unidentified";
}

std::vector<std::string> holder_tokens(const std::string& holder) {
    std::vector<std::string> out;
    std::string piece;
    auto flush = [&] {
        // Dots and blanks off both ends; letters only once apostrophes are dropped.
        std::u32string cps = text::to_u32(piece);
        piece.clear();
        size_t b = 0, e = cps.size();
        while (b < e && (cps[b] == '.' || cps[b] == ' '))
            ++b;
        while (e > b && (cps[e - 1] == '.' || cps[e - 1] == ' '))
            --e;
        std::u32string core = cps.substr(b, e - b);
        if (core.size() < 2) return;
        for (char32_t c : core)
            if (c != '\'' && !text::is_letter(c)) return;
        std::u32string letters;
        for (char32_t c : core)
            if (c != '\'') letters += c;
        if (letters.empty()) return;
        out.push_back(text::to_lower(text::to_utf8(core)));
    };
    for (char32_t c : text::to_u32(holder)) {
        if (text::is_space(c)) {
            flush();
        } else {
            piece += text::from_code_point(c);
        }
    }
    flush();
    return out;
}

class Categoriser::Impl {
  public:
    explicit Impl(CategoriserOptions o) : options(std::move(o)) {}

    CategoriserOptions options;
    std::mutex mutex;  // caches and the once-per-keyword log sets
    std::string rules_text;
    std::shared_ptr<CompiledRules> rules;
    std::once_flag dictionary_once;
    std::unique_ptr<Dictionary> dictionary;
    std::once_flag taxonomy_once;
    std::map<std::string, std::set<std::string>> taxonomy;
    std::set<std::string> logged_holder_skips;
    std::set<std::string> logged_legacy_skips;

    void ensure_rules_file();
    std::shared_ptr<CompiledRules> load_rules();
    const Dictionary& dict();
    const std::map<std::string, std::set<std::string>>& taxonomy_map();
    Decimal large_cash_threshold();
};

void Categoriser::Impl::ensure_rules_file() {
    std::error_code ec;
    if (!std::filesystem::exists(options.user_rules, ec)) {
        const std::string shipped = read_file(options.shipped_rules);  // throws when missing
        make_private_dirs(options.user_rules.parent_path());
        write_file_atomic(options.user_rules, shipped);
        return;
    }
    try {
        const std::string shipped_text = read_file(options.shipped_rules);
        auto user = parse_json(read_file(options.user_rules));
        auto shipped = parse_json(shipped_text);
        if (!user || !user->is_object()) throw std::runtime_error("user rules are not valid JSON");
        if (!shipped || !shipped->is_object())
            throw std::runtime_error("shipped rules are not valid JSON");
        const double user_version = json_version(*user);
        const double shipped_version = json_version(*shipped);
        log_stderr("[sidecar] Rules version check: User=" +
                   json_number_text(user->value("version", Json())) +
                   ", Bundled=" + json_number_text(shipped->value("version", Json())));
        if (shipped_version > user_version) {
            log_stderr("[sidecar] Updating category_rules.json to version " +
                       json_number_text(shipped->value("version", Json())));
            write_file_atomic(options.user_rules, shipped_text);
        }
    } catch (const std::exception& e) {
        log_stderr(std::string("[sidecar] Failed to check/update rule versions: ") + e.what());
    }
}

std::shared_ptr<CompiledRules> Categoriser::Impl::load_rules() {
    try {
        std::string text = read_file(options.user_rules);
        std::lock_guard lock(mutex);
        if (rules && text == rules_text) return rules;
        auto doc = parse_json(text);
        if (!doc || !doc->is_object()) throw std::runtime_error("not a JSON object");
        rules = compile_rules(doc->at("patterns"));
        rules_text = std::move(text);
        return rules;
    } catch (const std::exception& e) {
        kLog.error(std::string("Failed to load category_rules.json: ") + e.what());
        return std::make_shared<CompiledRules>();
    }
}

const Dictionary& Categoriser::Impl::dict() {
    std::call_once(dictionary_once, [&] { dictionary = load_dictionary(options.dictionary); });
    return *dictionary;
}

const std::map<std::string, std::set<std::string>>& Categoriser::Impl::taxonomy_map() {
    std::call_once(taxonomy_once, [&] {
        try {
            if (options.taxonomy) taxonomy = options.taxonomy->key_map();
        } catch (const std::exception& e) {
            kLog.error(std::string("Taxonomy load failed: ") + e.what());
        }
    });
    return taxonomy;
}

Decimal Categoriser::Impl::large_cash_threshold() {
    try {
        const Json settings = options.settings ? options.settings() : Json::object();
        auto it = settings.find("large_cash_threshold");
        if (it == settings.end()) return Decimal(500);
        if (it->is_number_integer()) return Decimal(it->get<int64_t>()).abs();
        auto n = loose_number(*it);
        if (!n) return Decimal::from_double(kDefaultLargeCash);
        return Decimal::from_double(std::abs(*n));
    } catch (const std::exception&) {
        return Decimal::from_double(kDefaultLargeCash);
    }
}

Categoriser::Categoriser(CategoriserOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}
Categoriser::~Categoriser() = default;

CategoriseResult Categoriser::categorise(const std::vector<Transaction>& input, bool ai_consent,
                                         const std::vector<std::string>& skip_merchants,
                                         const std::vector<std::string>& account_holders) {
    Impl& s = *impl_;
    DecisionLog log;
    s.ensure_rules_file();
    const std::shared_ptr<CompiledRules> rules = s.load_rules();
    const Dictionary& dictionary = s.dict();

    std::set<std::string> holder_set;
    for (const auto& h : account_holders)
        for (auto& t : holder_tokens(h))
            holder_set.insert(std::move(t));
    if (!holder_set.empty())
        log.add(fmt::format("account-holder skip set of {} name word(s)", holder_set.size()));

    std::optional<StoreReader> store;
    std::vector<KeywordRule> keyword_rules;
    if (s.options.store) {
        try {
            store.emplace(s.options.store->reader());
            for (auto& e : store->keyword_rules())
                keyword_rules.push_back({e, keyword_tokens(e.keyword)});
        } catch (const std::exception& e) {
            kLog.error(std::string("Could not open cache DB: ") + e.what());
            store.reset();
            keyword_rules.clear();
        }
    }
    const std::set<std::string> skip(skip_merchants.begin(), skip_merchants.end());

    CategoriseResult result;
    result.transactions = input;
    std::set<std::string> unknown;
    bool model_time_left = true;
    LiteralIndex::Hits rule_hits, dictionary_hits;
    std::vector<int> candidates;

    for (Transaction& t : result.transactions) {
        if (t.category_source == "manual") continue;
        // The normalised description is needed only by some layers; made once when asked.
        std::optional<std::string> norm_text;
        auto norm = [&]() -> const std::string& {
            if (!norm_text) norm_text = normaliser::normalise_description(t.description_clean);
            return *norm_text;
        };

        const std::string& raw = t.description;
        const std::string lower = lower_text(raw);
        const std::string upper = upper_text(raw);
        const std::optional<std::string> mechanism = detect_transfer_mechanism(lower);
        auto empty_method = [&] { return !t.payment_method || t.payment_method->empty(); };
        if (mechanism && empty_method()) t.payment_method = *mechanism;

        if (store) {
            // Exact override.
            if (store->has_overrides()) {
                const std::string key = override_text(norm(), t.description_clean);
                if (auto o = store->exact_override(description_hash(key))) {
                    decide(t, normalize_category(o->category),
                           normalize_subcategory(o->subcategory), "manual", o->confidence);
                    t.merchant_context = kManualContext;
                    log.add("Layer 2 Match (Exact) -> " + pair_text(t));
                    ++result.cached_count;
                    continue;
                }
            }
            // The user's keyword rules, longest first.
            bool matched = false;
            for (const auto& rule : keyword_rules) {
                const std::string key = trim_lower(rule.entry.keyword);
                if (holder_set.contains(key)) {
                    std::lock_guard lock(s.mutex);
                    if (s.logged_holder_skips.insert(key).second)
                        log.add(
                            "skipping a keyword rule (matches the account holder's own surname — "
                            "the "
                            "family-transfer detector handles real relative transfers "
                            "using given-name comparison).");
                    continue;
                }
                if (is_transfer_marker_name(key)) {
                    std::lock_guard lock(s.mutex);
                    // The suggested statement is log text for the user, never run here.
                    if (s.logged_legacy_skips.insert(key).second)
                        log.add(
                            "skipping a legacy keyword rule (matches a SEPA-mechanism marker — "
                            "Layer 1.7 "
                            "Transfer-first handles these now).  To delete "
                            "permanently, run: DELETE FROM keyword_rules WHERE "
                            "keyword = '" +
                            rule.entry.keyword + "';");
                    continue;
                }
                if (rule.tokens.empty()) continue;
                const bool all = std::all_of(
                    rule.tokens.begin(), rule.tokens.end(),
                    [&](const std::string& tok) { return contains_whole_word(upper, tok); });
                if (!all) continue;
                log.add("Keyword Match FOUND");
                decide(t, normalize_category(rule.entry.category),
                       normalize_subcategory(rule.entry.subcategory),
                       "keyword:" + rule.entry.keyword, kKeywordConfidence);
                t.merchant_context = "Matched Manual Keyword: " + rule.entry.keyword;
                log.add("Layer 1.5 Match (Keyword) -> " + pair_text(t));
                matched = true;
                break;
            }
            if (matched) {
                ++result.cached_count;
                continue;
            }
            // Merchant memory: the counterparty's IBAN, then the merchant keys.
            std::optional<RuleTarget> memory;
            std::string source, matched_on;
            if (store->has_iban_rules()) {
                const std::string iban = norm_iban(t.counterparty_iban);
                if (!iban.empty()) memory = store->iban_rule(iban);
                if (memory) source = "merchant-memory:iban", matched_on = iban;
            }
            if (!memory && store->has_merchant_rules()) {
                const std::string& text =
                    t.description_clean.empty() ? t.description : t.description_clean;
                for (const auto& key : merchant_keys_of(text)) {
                    // A key made only of the holder's own names is the holder, not a merchant.
                    const auto words = keyword_tokens(key);
                    const bool all_holder =
                        !holder_set.empty() &&
                        std::all_of(words.begin(), words.end(), [&](const std::string& w) {
                            return holder_set.contains(text::to_lower(w));
                        });
                    if (all_holder) continue;
                    memory = store->merchant_rule(key);
                    if (memory) {
                        source = "merchant-memory", matched_on = key;
                        break;
                    }
                }
            }
            if (memory) {
                decide(t, normalize_category(memory->category),
                       normalize_subcategory(memory->subcategory), source,
                       source == "merchant-memory" ? kKeyMemoryConfidence : kIbanMemoryConfidence);
                t.merchant_context = "Learned from your earlier correction of this counterparty (" +
                                     matched_on + ").";
                log.add("Layer 1.6 Match (" + source + ") -> " + pair_text(t));
                ++result.cached_count;
                continue;
            }
        }

        // Shipped rules, in file order.
        {
            rules->index.scan(lower, rule_hits);
            candidates.clear();
            for (int id : rule_hits.found)
                for (int r : rules->rules_of_token[id])
                    candidates.push_back(r);
            std::sort(candidates.begin(), candidates.end());
            candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
            bool category_taken = false, method_taken = false;
            for (int index : candidates) {
                const ShippedRule& rule = rules->rules[index];
                if (rule.direction == "credit" && !t.amount.is_positive()) continue;
                if (rule.direction == "debit" && !t.amount.is_negative()) continue;
                bool hit = false;
                for (size_t k = 0; k < rule.tokens.size() && !hit; ++k) {
                    const uint8_t f = rule_hits.flags[rule.tokens[k]];
                    hit = rule.whole_word[k] ? (f & LiteralIndex::kWholeWord) != 0 : f != 0;
                }
                if (!hit) continue;
                bool changed = false;
                if (!category_taken && !rule.category.empty()) {
                    decide(t, normalize_category(rule.category),
                           normalize_subcategory(rule.subcategory), "rule", kRuleConfidence);
                    if (t.subcategory == "Financial Account" && normaliser::is_likely_person(raw)) {
                        t.subcategory = "Person";
                        t.category_confidence = kRulePersonConfidence;
                    }
                    category_taken = changed = true;
                    log.add("Layer 1 Match (Global Rule) -> " + pair_text(t));
                }
                if (!method_taken && !rule.payment_method.empty()) {
                    t.payment_method = rule.payment_method;
                    method_taken = changed = true;
                }
                if (changed) ++result.rule_count;
                if (!rule.flag.empty()) add_flag(t, text::to_upper(rule.flag));
                if (category_taken && method_taken) break;
            }
        }
        auto uncategorised = [&] { return !t.category || t.category->empty(); };

        // Merchant dictionary: the entry with the most words wins, the earlier on a tie.
        if (uncategorised() && !dictionary.entries.empty() && !upper.empty()) {
            dictionary.index.scan(upper, dictionary_hits);
            int best = -1;
            for (int id : dictionary_hits.found) {
                if (!(dictionary_hits.flags[id] & LiteralIndex::kWholeWord)) continue;
                for (int e : dictionary.entries_of_token[id]) {
                    const auto& entry = dictionary.entries[e];
                    if (best >= 0) {
                        const auto& b = dictionary.entries[best];
                        if (entry.tokens.size() < b.tokens.size()) continue;
                        if (entry.tokens.size() == b.tokens.size() && e >= best) continue;
                    }
                    const bool all =
                        std::all_of(entry.tokens.begin(), entry.tokens.end(), [&](int tok) {
                            return (dictionary_hits.flags[tok] & LiteralIndex::kWholeWord) != 0;
                        });
                    if (all) best = e;
                }
            }
            if (best >= 0) {
                const auto& entry = dictionary.entries[best];
                decide(t, entry.category,
                       entry.subcategory.empty() ? std::nullopt
                                                 : std::optional<std::string>(entry.subcategory),
                       "rule:merchant-dictionary", kDictionaryConfidence);
                t.merchant_context = "Known merchant: " + entry.match;
                log.add("Layer 1.65 Match (Dictionary: " + entry.match + ") -> " + pair_text(t));
                ++result.rule_count;
            }
        }

        // Transfer fallback.
        if (mechanism) {
            if (empty_method()) t.payment_method = *mechanism;
            if (uncategorised()) {
                const std::string sub = classify_transfer_subcategory(raw, *mechanism);
                decide(t, "Transfer", sub, "rule:transfer", kTransferConfidence);
                t.merchant_context =
                    "Forensic Transfer-fallback — Layer 1 found no merchant "
                    "match; mechanism=" +
                    *mechanism + ", counterparty type=" + sub + ".";
                log.add("Layer 1.7 Transfer-fallback (" + *mechanism + ") -> Transfer/" + sub);
                ++result.rule_count;
            }
        }

        // The local model, only with consent and while the request's budget lasts.
        if (ai_consent && model_time_left && budget_spent()) {
            model_time_left = false;
            log.add("Layer 3 stopped: the request's time budget is spent.");
        }
        if (uncategorised() && ai_consent && model_time_left && s.options.model &&
            !skip.contains(norm())) {
            auto answer = s.options.model->categorise_transaction(
                t.description_clean, t.amount, merchant_key_of(t.description_clean));
            if (answer && answer->is_object()) {
                const std::string category = normalize_category(text_field(*answer, "category"));
                if (!category.empty()) {
                    const std::string subcategory =
                        normalize_subcategory(text_field(*answer, "subcategory"));
                    const double confidence = model_confidence(*answer);
                    const auto& tax = s.taxonomy_map();
                    auto known = tax.find(category);
                    if (known != tax.end() && confidence >= kModelGate) {
                        std::optional<std::string> sub = subcategory;
                        if (!known->second.contains(subcategory))
                            sub = known->second.contains("Unidentified")
                                      ? std::optional<std::string>("Unidentified")
                                      : std::nullopt;
                        decide(t, category, sub, "ai", std::min(confidence, kModelCap));
                        auto reasoning = answer->find("reasoning");
                        t.merchant_context =
                            reasoning == answer->end()
                                ? std::string("Inferred by Local AI")
                                : (reasoning->is_string() ? reasoning->get<std::string>()
                                                          : reasoning->dump());
                        ++result.cached_count;
                    } else {
                        log.add("Layer 3 REJECTED AI answer '" + category +
                                "' (conf=" + fmt::format("{:.2f}", confidence) +
                                ") — outside taxonomy or below gate.");
                    }
                }
            }
        }

        if (uncategorised()) {
            if (t.amount.is_positive()) {
                inflow_transfer_update(t, kUnrecognisedInflow);
                ++result.rule_count;
            } else if (contains_any(upper, kCardMarkers) && !contains_any(upper, kTransferWords)) {
                decide(t, "Shopping", "Retail", "rule", kCardConfidence);
                t.merchant_context = kCardContext;
                ++result.rule_count;
            }
        }
        if (uncategorised()) {
            if (names_a_person(raw, *rules, dictionary)) {
                decide(t, "Transfer", "Person", "rule", kPersonConfidence);
                ++result.rule_count;
            } else if (!norm().empty()) {
                unknown.insert(norm());
            }
        }
    }
    store.reset();

    for (Transaction& t : result.transactions) {
        if (!t.amount.is_positive() || !t.category || !outward_only().contains(*t.category))
            continue;
        const std::string category = *t.category;
        log.add("Inflow guard — credit cannot be '" + category + "', reclassifying to Transfer.");
        inflow_transfer_update(t, "Inflow guard: a credit cannot be '" + category +
                                      "', an outward-only category — reclassified to Transfer.");
    }

    for (Transaction& t : result.transactions) {
        if (!t.amount.is_negative() || !t.category || !is_inward_only(*t.category)) continue;
        log.add("Outflow guard — debit cannot be 'Income', reclassifying to Transfer.");
        guard_transfer_update(t, "rule:outflow-guard",
                              "Outflow guard: a debit cannot be 'Income', money paid in — "
                              "reclassified to Transfer.");
    }

    const Decimal threshold = s.large_cash_threshold();
    for (Transaction& t : result.transactions)
        if (t.category == "Cash Withdrawal" && t.amount.abs() >= threshold)
            add_flag(t, "LARGE_CASH_WITHDRAWAL");

    result.unknown_merchants.assign(unknown.begin(), unknown.end());
    return result;
}

}  // namespace kestrova::categorise
