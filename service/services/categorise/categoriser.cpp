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
constexpr int64_t kDefaultLargeCash = 500;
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

// A money figure as the loosely typed reader takes it, exactly: numeric text is read as a
// decimal, never through a double, and a JSON number through its shortest text.
std::optional<Decimal> loose_decimal(const Json& v) {
    if (v.is_boolean()) return Decimal(v.get<bool>() ? 1 : 0);
    if (v.is_number_unsigned()) return Decimal::parse(v.dump());
    if (v.is_number_integer()) return Decimal(v.get<int64_t>());
    if (v.is_number()) return Decimal::from_double(v.get<double>());
    if (v.is_string()) return Decimal::parse(text::strip(v.get<std::string>()));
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
    std::vector<std::string> texts;  // per token, lower case
    std::vector<bool> whole_word;    // per token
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
    // Given names the person fallback takes as evidence of a person, upper case.
    std::unordered_set<std::string> given_names;
    // Texts (upper case) by which a statement marks a card or POS purchase, beside the
    // built-in markers.
    std::vector<std::string> card_markers;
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

// The upper-cased texts of a list of strings in the rules document; none when absent.
std::vector<std::string> upper_list(const Json& doc, const char* key) {
    std::vector<std::string> out;
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_array()) return out;
    for (const auto& v : *it)
        if (v.is_string() && !v.get<std::string>().empty())
            out.push_back(text::to_upper(v.get<std::string>()));
    return out;
}

std::shared_ptr<CompiledRules> compile_rules(const Json& doc) {
    auto out = std::make_shared<CompiledRules>();
    const Json& patterns = doc.at("patterns");
    if (!patterns.is_array()) throw std::runtime_error("'patterns' is not a list");
    for (std::string& name : upper_list(doc, "given_names"))
        out->given_names.insert(std::move(name));
    out->card_markers = upper_list(doc, "card_markers");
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
            r.texts.push_back(lower);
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

// A text that reads as a name (an initial and a name, or two or three words of letters) and
// names no trade or fee in any report language, no cheque, and no word the dictionary or the
// rules know as a merchant.
bool reads_as_name(const std::string& raw, const CompiledRules& rules,
                   const Dictionary& dictionary) {
    if (!normaliser::is_likely_person(raw)) return false;
    if (holds_trade_word(raw) || cheque_number(raw)) return false;
    const auto words = upper_words(raw);
    if (!words.empty() && is_cheque_word(words.front())) return false;
    for (const auto& w : words)
        if (dictionary.names.contains(w) || rules.names.contains(w)) return false;
    return true;
}

// What shows a person beyond reading as a name: an initial ("J SMITH", "R. Falk"), a given
// name the rules know, or a counterparty account given with its holder's name. Two or three
// plain words ("GOLDEN TOAST", "BUS RIDE") are no such evidence: a small merchant's name reads
// the same.
bool shows_a_person(const Transaction& t, const std::string& raw, const CompiledRules& rules) {
    if (t.counterparty_iban && !t.counterparty_iban->empty() && t.counterparty_name &&
        !t.counterparty_name->empty())
        return true;
    for (const std::string& word : text::split_whitespace(raw)) {
        const bool dotted = word.size() > 1 && word.back() == '.';
        const std::u32string cps = text::to_u32(dotted ? word.substr(0, word.size() - 1) : word);
        // A lone "A" or "I" is an English word, not an initial.
        if (cps.size() == 1 && text::is_letter(cps[0]) &&
            (dotted || (cps[0] != U'A' && cps[0] != U'a' && cps[0] != U'I' && cps[0] != U'i')))
            return true;
    }
    for (const std::string& w : upper_words(raw))
        if (rules.given_names.contains(w)) return true;
    return false;
}

// A debit the line marks as a card or POS purchase, by a built-in marker or one of the rules'.
bool card_marked(const CompiledRules& rules, const std::string& upper) {
    if (contains_any(upper, kCardMarkers)) return true;
    return std::any_of(rules.card_markers.begin(), rules.card_markers.end(),
                       [&](const std::string& m) { return upper.find(m) != std::string::npos; });
}

// Words that end the party a transfer phrase names: a reference or a date follows.
const std::set<std::string, std::less<>> kPartyEnds = {"ref", "reference", "on", "for"};

// The words after the rule's text in the line up to a reference or date word: the party a
// transfer phrase names ("... faster payment to james carter ref rent" -> "james carter").
std::string party_after(const ShippedRule& rule, const std::string& lower) {
    for (const std::string& token : rule.texts) {
        const size_t at = lower.find(token);
        if (at == std::string::npos) continue;
        std::vector<std::string> kept;
        for (const std::string& w : text::split_whitespace(lower.substr(at + token.size()))) {
            if (kPartyEnds.contains(w)) break;
            kept.push_back(w);
        }
        return text::join(kept, " ");
    }
    return {};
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
    static constexpr size_t kFlushBytes = size_t{64} * 1024;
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

namespace {

// One call's state: what the layers read, and the counts and names they add up.
struct Call {
    bool ai_consent = false;
    std::shared_ptr<CompiledRules> rules;
    const Dictionary* dictionary = nullptr;
    std::set<std::string> holder_set;
    std::optional<StoreReader> store;
    std::vector<KeywordRule> keyword_rules;
    std::set<std::string> skip;
    DecisionLog log;
    CategoriseResult result;
    std::set<std::string> unknown;
    bool model_time_left = true;
    // The lines are a card's statement: one of them pays the card's own bill.
    bool card_statement = false;
    // Scratch reused from line to line.
    LiteralIndex::Hits rule_hits, dictionary_hits;
    std::vector<int> candidates;
};

// The texts of one line that several layers read. The normalised description is needed only
// by some layers; it is made once when asked.
class Line {
  public:
    explicit Line(const Transaction& t)
        : raw(t.description),
          lower(lower_text(raw)),
          upper(upper_text(raw)),
          mechanism(detect_transfer_mechanism(lower)),
          clean_(t.description_clean) {}

    const std::string& norm() {
        if (!norm_) norm_ = normaliser::normalise_description(clean_);
        return *norm_;
    }

    const std::string& raw;
    const std::string lower;
    const std::string upper;
    const std::optional<std::string> mechanism;

  private:
    const std::string& clean_;
    std::optional<std::string> norm_;
};

bool empty_method(const Transaction& t) {
    return !t.payment_method || t.payment_method->empty();
}

bool uncategorised(const Transaction& t) {
    return !t.category || t.category->empty();
}

std::set<std::string> holder_set_of(const std::vector<std::string>& account_holders) {
    std::set<std::string> out;
    for (const auto& h : account_holders)
        for (auto& t : holder_tokens(h))
            out.insert(std::move(t));
    return out;
}

// Layer 2: the user's exact override of this description.
bool exact_override(Call& call, Transaction& t, Line& line) {
    if (!call.store->has_overrides()) return false;
    const std::string key = override_text(line.norm(), t.description_clean);
    auto o = call.store->exact_override(description_hash(key));
    if (!o) return false;
    decide(t, normalize_category(o->category), normalize_subcategory(o->subcategory), "manual",
           o->confidence);
    t.merchant_context = kManualContext;
    call.log.add("Layer 2 Match (Exact) -> " + pair_text(t));
    ++call.result.cached_count;
    return true;
}

bool keyword_matches(const KeywordRule& rule, const std::string& upper) {
    if (rule.tokens.empty()) return false;
    return std::all_of(rule.tokens.begin(), rule.tokens.end(),
                       [&](const std::string& tok) { return contains_whole_word(upper, tok); });
}

struct MemoryHit {
    RuleTarget target;
    std::string source;
    std::string matched_on;
};

std::optional<MemoryHit> iban_memory(Call& call, const Transaction& t) {
    if (!call.store->has_iban_rules()) return std::nullopt;
    const std::string iban = iban_rule_key(t.counterparty_iban);
    if (iban.empty()) return std::nullopt;
    auto target = call.store->iban_rule(iban);
    if (!target) return std::nullopt;
    return MemoryHit{*target, "merchant-memory:iban", iban};
}

// A key made only of the holder's own names is the holder, not a merchant.
bool holder_key(const std::set<std::string>& holder_set, const std::string& key) {
    if (holder_set.empty()) return false;
    const auto words = keyword_tokens(key);
    return std::all_of(words.begin(), words.end(), [&](const std::string& w) {
        return holder_set.contains(text::to_lower(w));
    });
}

std::optional<MemoryHit> key_memory(Call& call, const Transaction& t) {
    if (!call.store->has_merchant_rules()) return std::nullopt;
    const std::string& text = t.description_clean.empty() ? t.description : t.description_clean;
    for (const auto& key : merchant_keys_of(text)) {
        if (holder_key(call.holder_set, key)) continue;
        if (auto target = call.store->merchant_rule(key))
            return MemoryHit{*target, "merchant-memory", key};
    }
    return std::nullopt;
}

// Layer 1.6: merchant memory, the counterparty's IBAN first, then the merchant keys.
bool merchant_memory(Call& call, Transaction& t) {
    std::optional<MemoryHit> memory = iban_memory(call, t);
    if (!memory) memory = key_memory(call, t);
    if (!memory) return false;
    decide(t, normalize_category(memory->target.category),
           normalize_subcategory(memory->target.subcategory), memory->source,
           memory->source == "merchant-memory" ? kKeyMemoryConfidence : kIbanMemoryConfidence);
    t.merchant_context =
        "Learned from your earlier correction of this counterparty (" + memory->matched_on + ").";
    call.log.add("Layer 1.6 Match (" + memory->source + ") -> " + pair_text(t));
    ++call.result.cached_count;
    return true;
}

// The shipped rules holding any token found in the line, in file order.
const std::vector<int>& candidate_rules(Call& call, const std::string& lower) {
    call.rules->index.scan(lower, call.rule_hits);
    std::vector<int>& candidates = call.candidates;
    candidates.clear();
    for (int id : call.rule_hits.found)
        for (int r : call.rules->rules_of_token[id])
            candidates.push_back(r);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

bool rule_matches(const ShippedRule& rule, const Decimal& amount, const LiteralIndex::Hits& hits) {
    if (rule.direction == "credit" && !amount.is_positive()) return false;
    if (rule.direction == "debit" && !amount.is_negative()) return false;
    for (size_t k = 0; k < rule.tokens.size(); ++k) {
        const uint8_t f = hits.flags[rule.tokens[k]];
        if (rule.whole_word[k] ? (f & LiteralIndex::kWholeWord) != 0 : f != 0) return true;
    }
    return false;
}

void take_rule_category(Call& call, Transaction& t, const ShippedRule& rule, const Line& line) {
    decide(t, normalize_category(rule.category), normalize_subcategory(rule.subcategory), "rule",
           kRuleConfidence);
    if (t.subcategory == "Financial Account" &&
        (normaliser::is_likely_person(line.raw) ||
         reads_as_name(party_after(rule, line.lower), *call.rules, *call.dictionary))) {
        t.subcategory = "Person";
        t.category_confidence = kRulePersonConfidence;
    }
    call.log.add("Layer 1 Match (Global Rule) -> " + pair_text(t));
}

// Layer 1: the shipped rules, in file order, until both a category and a payment method are
// taken.
void shipped_rules(Call& call, Transaction& t, const Line& line) {
    bool category_taken = false, method_taken = false;
    for (int index : candidate_rules(call, line.lower)) {
        const ShippedRule& rule = call.rules->rules[index];
        if (!rule_matches(rule, t.amount, call.rule_hits)) continue;
        bool changed = false;
        if (!category_taken && !rule.category.empty()) {
            take_rule_category(call, t, rule, line);
            category_taken = changed = true;
        }
        if (!method_taken && !rule.payment_method.empty()) {
            t.payment_method = rule.payment_method;
            method_taken = changed = true;
        }
        if (changed) ++call.result.rule_count;
        if (!rule.flag.empty()) add_flag(t, text::to_upper(rule.flag));
        if (category_taken && method_taken) break;
    }
}

// A statement that records a payment of the card's own bill, by a credit-only rule of card
// payments, is the card's statement.
bool is_card_statement(Call& call, const std::vector<Transaction>& lines) {
    for (const Transaction& t : lines) {
        if (!t.amount.is_positive()) continue;
        for (int index : candidate_rules(call, lower_text(t.description))) {
            const ShippedRule& rule = call.rules->rules[index];
            if (rule.direction == "credit" && rule.subcategory == "Credit Card Payment" &&
                rule_matches(rule, t.amount, call.rule_hits))
                return true;
        }
    }
    return false;
}

// The entry with the most words whose words all stand in the line; the earlier on a tie.
int best_dictionary_entry(const Dictionary& dictionary, const LiteralIndex::Hits& hits) {
    int best = -1;
    for (int id : hits.found) {
        if (!(hits.flags[id] & LiteralIndex::kWholeWord)) continue;
        for (int e : dictionary.entries_of_token[id]) {
            const auto& entry = dictionary.entries[e];
            if (best >= 0) {
                const auto& b = dictionary.entries[best];
                if (entry.tokens.size() < b.tokens.size()) continue;
                if (entry.tokens.size() == b.tokens.size() && e >= best) continue;
            }
            const bool all = std::all_of(entry.tokens.begin(), entry.tokens.end(), [&](int tok) {
                return (hits.flags[tok] & LiteralIndex::kWholeWord) != 0;
            });
            if (all) best = e;
        }
    }
    return best;
}

// Layer 1.65: the merchant dictionary, for a line still without a category.
void merchant_dictionary(Call& call, Transaction& t, const Line& line) {
    const Dictionary& dictionary = *call.dictionary;
    if (!uncategorised(t) || dictionary.entries.empty() || line.upper.empty()) return;
    dictionary.index.scan(line.upper, call.dictionary_hits);
    const int best = best_dictionary_entry(dictionary, call.dictionary_hits);
    if (best < 0) return;
    const auto& entry = dictionary.entries[best];
    decide(t, entry.category,
           entry.subcategory.empty() ? std::nullopt : std::optional<std::string>(entry.subcategory),
           "rule:merchant-dictionary", kDictionaryConfidence);
    t.merchant_context = "Known merchant: " + entry.match;
    call.log.add("Layer 1.65 Match (Dictionary: " + entry.match + ") -> " + pair_text(t));
    ++call.result.rule_count;
}

// Layer 1.7: a line carrying a transfer marker gets its mechanism, and a transfer's category
// when it still has none.
void transfer_fallback(Call& call, Transaction& t, const Line& line) {
    if (!line.mechanism) return;
    const std::string& mechanism = *line.mechanism;
    if (empty_method(t)) t.payment_method = mechanism;
    if (!uncategorised(t)) return;
    const std::string sub = classify_transfer_subcategory(line.raw, mechanism);
    decide(t, "Transfer", sub, "rule:transfer", kTransferConfidence);
    t.merchant_context =
        "Forensic Transfer-fallback — Layer 1 found no merchant "
        "match; mechanism=" +
        mechanism + ", counterparty type=" + sub + ".";
    call.log.add("Layer 1.7 Transfer-fallback (" + mechanism + ") -> Transfer/" + sub);
    ++call.result.rule_count;
}

// A subcategory outside the category's taxonomy becomes "Unidentified" where the category has
// one, else none.
std::optional<std::string> taxonomy_subcategory(const std::set<std::string>& known,
                                                const std::string& subcategory) {
    if (known.contains(subcategory)) return subcategory;
    return known.contains("Unidentified") ? std::optional<std::string>("Unidentified")
                                          : std::nullopt;
}

std::string model_reasoning(const Json& answer) {
    auto reasoning = answer.find("reasoning");
    if (reasoning == answer.end()) return "Inferred by Local AI";
    return reasoning->is_string() ? reasoning->get<std::string>() : reasoning->dump();
}

// The fallbacks once the model had its turn: a credit is an unrecognised inflow, a
// debit with a card marker and no transfer word a card payment.
void inflow_or_card_fallback(Call& call, Transaction& t, const Line& line) {
    if (!uncategorised(t)) return;
    if (t.amount.is_positive()) {
        inflow_transfer_update(t, kUnrecognisedInflow);
        ++call.result.rule_count;
    } else if (card_marked(*call.rules, line.upper) && !contains_any(line.upper, kTransferWords)) {
        decide(t, "Shopping", "Retail", "rule", kCardConfidence);
        t.merchant_context = kCardContext;
        ++call.result.rule_count;
    }
}

// The last fallback: a person's name shown as one, else the line joins the unknown merchants.
// A debit on a card statement, or one the line marks as a card purchase, is a purchase.
void person_fallback(Call& call, Transaction& t, Line& line) {
    if (!uncategorised(t)) return;
    const bool purchase =
        t.amount.is_negative() && (call.card_statement || card_marked(*call.rules, line.upper));
    if (!purchase && reads_as_name(line.raw, *call.rules, *call.dictionary) &&
        shows_a_person(t, line.raw, *call.rules)) {
        decide(t, "Transfer", "Person", "rule", kPersonConfidence);
        ++call.result.rule_count;
    } else if (!line.norm().empty()) {
        call.unknown.insert(line.norm());
    }
}

// After the loop: a credit in an outward-only category is filed as a transfer.
void inflow_guard(Call& call) {
    for (Transaction& t : call.result.transactions) {
        if (!t.amount.is_positive() || !t.category || !outward_only().contains(*t.category))
            continue;
        const std::string category = *t.category;
        call.log.add("Inflow guard — credit cannot be '" + category +
                     "', reclassifying to Transfer.");
        inflow_transfer_update(t, "Inflow guard: a credit cannot be '" + category +
                                      "', an outward-only category — reclassified to Transfer.");
    }
}

// After the loop: a debit in an income category is filed as a transfer.
void outflow_guard(Call& call) {
    for (Transaction& t : call.result.transactions) {
        if (!t.amount.is_negative() || !t.category || !is_inward_only(*t.category)) continue;
        call.log.add("Outflow guard — debit cannot be 'Income', reclassifying to Transfer.");
        guard_transfer_update(t, "rule:outflow-guard",
                              "Outflow guard: a debit cannot be 'Income', money paid in — "
                              "reclassified to Transfer.");
    }
}

void flag_large_cash(std::vector<Transaction>& transactions, const Decimal& threshold) {
    for (Transaction& t : transactions)
        if (t.category == "Cash Withdrawal" && t.amount.abs() >= threshold)
            add_flag(t, "LARGE_CASH_WITHDRAWAL");
}

}  // namespace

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

    void open_store(Call& call);
    void categorise_line(Call& call, Transaction& t);
    bool decided_by_store(Call& call, Transaction& t, Line& line);
    bool keyword_rule(Call& call, Transaction& t, const Line& line);
    bool keyword_rule_skipped(Call& call, const KeywordRule& rule, const std::string& key);
    void local_model(Call& call, Transaction& t, Line& line);
    void take_model_answer(Call& call, Transaction& t, const Json& answer);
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
        rules = compile_rules(*doc);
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
        if (it == settings.end()) return Decimal(kDefaultLargeCash);
        auto n = loose_decimal(*it);
        if (!n) return Decimal(kDefaultLargeCash);
        return n->abs();
    } catch (const std::exception&) {
        return Decimal(kDefaultLargeCash);
    }
}

Categoriser::Categoriser(CategoriserOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}
Categoriser::~Categoriser() = default;

void Categoriser::Impl::open_store(Call& call) {
    if (!options.store) return;
    try {
        call.store.emplace(options.store->reader());
        for (auto& e : call.store->keyword_rules())
            call.keyword_rules.push_back({e, keyword_tokens(e.keyword)});
    } catch (const std::exception& e) {
        kLog.error(std::string("Could not open cache DB: ") + e.what());
        call.store.reset();
        call.keyword_rules.clear();
    }
}

// The layers in order; the first that decides the line ends the sequence for it.
void Categoriser::Impl::categorise_line(Call& call, Transaction& t) {
    if (t.category_source == "manual") return;
    Line line(t);
    if (line.mechanism && empty_method(t)) t.payment_method = *line.mechanism;
    if (call.store && decided_by_store(call, t, line)) return;
    shipped_rules(call, t, line);
    merchant_dictionary(call, t, line);
    transfer_fallback(call, t, line);
    local_model(call, t, line);
    inflow_or_card_fallback(call, t, line);
    person_fallback(call, t, line);
}

// The three layers the learning store holds: exact override, keyword rules, merchant memory.
bool Categoriser::Impl::decided_by_store(Call& call, Transaction& t, Line& line) {
    if (exact_override(call, t, line)) return true;
    if (keyword_rule(call, t, line)) return true;
    return merchant_memory(call, t);
}

// A keyword rule naming the holder, or a transfer mechanism, is passed over (logged once per
// keyword).
bool Categoriser::Impl::keyword_rule_skipped(Call& call, const KeywordRule& rule,
                                             const std::string& key) {
    if (call.holder_set.contains(key)) {
        std::lock_guard lock(mutex);
        if (logged_holder_skips.insert(key).second)
            call.log.add(
                "skipping a keyword rule (matches the account holder's own surname — "
                "the "
                "family-transfer detector handles real relative transfers "
                "using given-name comparison).");
        return true;
    }
    if (is_transfer_marker_name(key)) {
        std::lock_guard lock(mutex);
        // The suggested statement is log text for the user, never run here.
        if (logged_legacy_skips.insert(key).second)
            call.log.add(
                "skipping a legacy keyword rule (matches a SEPA-mechanism marker — "
                "Layer 1.7 "
                "Transfer-first handles these now).  To delete "
                "permanently, run: DELETE FROM keyword_rules WHERE "
                "keyword = '" +
                rule.entry.keyword + "';");
        return true;
    }
    return false;
}

// Layer 1.5: the user's keyword rules, longest first; the first whose words all stand in the
// line decides.
bool Categoriser::Impl::keyword_rule(Call& call, Transaction& t, const Line& line) {
    for (const auto& rule : call.keyword_rules) {
        const std::string key = trim_lower(rule.entry.keyword);
        if (keyword_rule_skipped(call, rule, key)) continue;
        if (!keyword_matches(rule, line.upper)) continue;
        call.log.add("Keyword Match FOUND");
        decide(t, normalize_category(rule.entry.category),
               normalize_subcategory(rule.entry.subcategory), "keyword:" + rule.entry.keyword,
               kKeywordConfidence);
        t.merchant_context = "Matched Manual Keyword: " + rule.entry.keyword;
        call.log.add("Layer 1.5 Match (Keyword) -> " + pair_text(t));
        ++call.result.cached_count;
        return true;
    }
    return false;
}

// Layer 3: the local model, only with consent and while the request's budget lasts.
void Categoriser::Impl::local_model(Call& call, Transaction& t, Line& line) {
    if (call.ai_consent && call.model_time_left && budget_spent()) {
        call.model_time_left = false;
        call.log.add("Layer 3 stopped: the request's time budget is spent.");
    }
    if (!uncategorised(t) || !call.ai_consent || !call.model_time_left || !options.model ||
        call.skip.contains(line.norm()))
        return;
    auto answer = options.model->categorise_transaction(t.description_clean, t.amount,
                                                        merchant_key_of(t.description_clean));
    if (answer && answer->is_object()) take_model_answer(call, t, *answer);
}

// The model's answer counts only for a known category at or above the gate.
void Categoriser::Impl::take_model_answer(Call& call, Transaction& t, const Json& answer) {
    const std::string category = normalize_category(text_field(answer, "category"));
    if (category.empty()) return;
    const std::string subcategory = normalize_subcategory(text_field(answer, "subcategory"));
    const double confidence = model_confidence(answer);
    const auto& tax = taxonomy_map();
    auto known = tax.find(category);
    if (known == tax.end() || !(confidence >= kModelGate)) {
        call.log.add("Layer 3 REJECTED AI answer '" + category + "' (conf=" +
                     fmt::format("{:.2f}", confidence) + ") — outside taxonomy or below gate.");
        return;
    }
    decide(t, category, taxonomy_subcategory(known->second, subcategory), "ai",
           std::min(confidence, kModelCap));
    t.merchant_context = model_reasoning(answer);
    ++call.result.cached_count;
}

CategoriseResult Categoriser::categorise(const std::vector<Transaction>& input, bool ai_consent,
                                         const std::vector<std::string>& skip_merchants,
                                         const std::vector<std::string>& account_holders) {
    Impl& s = *impl_;
    Call call;
    call.ai_consent = ai_consent;
    s.ensure_rules_file();
    call.rules = s.load_rules();
    call.dictionary = &s.dict();
    call.holder_set = holder_set_of(account_holders);
    if (!call.holder_set.empty())
        call.log.add(
            fmt::format("account-holder skip set of {} name word(s)", call.holder_set.size()));
    s.open_store(call);
    call.skip = std::set<std::string>(skip_merchants.begin(), skip_merchants.end());

    call.result.transactions = input;
    call.card_statement = is_card_statement(call, call.result.transactions);
    for (Transaction& t : call.result.transactions)
        s.categorise_line(call, t);
    call.store.reset();

    inflow_guard(call);
    outflow_guard(call);
    flag_large_cash(call.result.transactions, s.large_cash_threshold());
    call.result.unknown_merchants.assign(call.unknown.begin(), call.unknown.end());
    return std::move(call.result);
}

}  // namespace kestrova::categorise
