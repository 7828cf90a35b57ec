/*
 * Training counts the tokens of each stored correction per label, turns the counts into smoothed
 * log probabilities and saves them as JSON; prediction adds up those of a description's tokens and
 * derives a confidence from the lead of the best label. Both sides use the same tokens function,
 * so a change to it calls for retraining. The mutex guards the model tables, which are built or
 * parsed in local variables first and swapped in under the lock, so predictions go on with the
 * previous model meanwhile.
 */
#include "services/categorise/pattern_classifier.h"

#include <algorithm>
#include <cmath>

#include "core/json.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/text.h"

namespace kestrova::categorise {
namespace {

const Logger kLog("pattern_classifier");

// Confidence from the score gap between the best and the second label.
constexpr double kBaseConfidence = 0.5;
constexpr double kGapScale = 10.0;
constexpr double kMaxConfidence = 0.95;
constexpr double kSingleLabelConfidence = 0.8;

// A label is the category alone or "category|subcategory"; predict takes it apart at the first
// bar, so the two must change together.
std::string label_of(const std::string& category, const std::string& subcategory) {
    return subcategory.empty() ? category : category + "|" + subcategory;
}

}  // namespace

PatternClassifier::PatternClassifier(std::filesystem::path model_file)
    : model_file_(std::move(model_file)) {}

// Dates go before long numbers: otherwise the year of "03-04-2024" would be removed first and the
// rest would no longer match as a date. A word touching a digit has no word boundary there and
// yields no token, though removing a date can free one. "Card 4711 R&D 03-04-2024" gives "card"
// and "r&d".
std::vector<std::string> PatternClassifier::tokens(const std::string& description) {
    static const Regex date_like(R"(\d{2}[-/]\d{2}[-/]\d{2,4})");
    static const Regex long_number(R"(\b\d{4,}\b)");
    static const Regex word(R"(\b[a-z&]{2,}\b)");
    std::string s = text::to_lower(description);
    s = date_like.replace(s, "");
    s = long_number.replace(s, "");
    std::vector<std::string> out;
    for (const auto& m : word.find_all(s))
        out.push_back(m.str());
    return out;
}

void PatternClassifier::train_from_db(const std::filesystem::path& db_path) {
    try {
        std::map<std::string, std::map<std::string, int>> counts;
        std::map<std::string, int> totals;
        std::set<std::string> vocabulary;
        int rows = 0;
        {
            sqlite::Database db = sqlite::Database::open(db_path.string());
            auto stmt =
                db.prepare("SELECT description_text, category, subcategory FROM category_cache");
            while (stmt.step()) {
                ++rows;
                const std::string label = label_of(stmt.text(1), stmt.text(2));
                // Creates the label even when its descriptions yield no tokens, so that it still
                // takes part in the scoring.
                counts[label];
                for (const auto& t : tokens(stmt.text(0))) {
                    ++counts[label][t];
                    ++totals[label];
                    vocabulary.insert(t);
                }
            }
        }
        if (rows == 0) return;
        std::map<std::string, std::map<std::string, double>> probs;
        std::map<std::string, double> priors;
        const double vocab_size = static_cast<double>(vocabulary.size());
        for (const auto& [label, token_counts] : counts) {
            priors[label] = 0.0;  // every label equally likely
            auto& p = probs[label];
            // Runs over the whole vocabulary, not just the label's own words, so that every label
            // scores the same set of tokens and the sums can be compared.
            for (const auto& t : vocabulary) {
                auto it = token_counts.find(t);
                const int c = it == token_counts.end() ? 0 : it->second;
                // Adding one to each count keeps an unseen word from giving log 0, which would
                // rule the label out altogether. For a label with 4 tokens and a vocabulary of 6,
                // a word seen once gets log(2/10) and an unseen one log(1/10).
                p[t] = std::log((c + 1.0) / (totals[label] + vocab_size));
            }
        }
        {
            std::lock_guard lock(mutex_);
            word_probs_ = std::move(probs);
            priors_ = std::move(priors);
            vocabulary_ = std::move(vocabulary);
            trained_ = true;
        }
        // Must stay outside the block above: save_model locks the same mutex, which is not
        // recursive.
        save_model();
    } catch (const std::exception& e) {
        kLog.error(std::string("Failed to train local AI: ") + e.what());
    }
}

// Gives no prediction before training or when the description has no tokens. Tokens outside the
// vocabulary add nothing to the scores.
std::optional<PatternPrediction> PatternClassifier::predict(const std::string& description) const {
    std::lock_guard lock(mutex_);
    if (!trained_) return std::nullopt;
    const auto toks = tokens(description);
    if (toks.empty()) return std::nullopt;
    std::vector<std::pair<double, std::string>> scores;
    for (const auto& [label, probs] : word_probs_) {
        double score = priors_.count(label) ? priors_.at(label) : 0.0;
        for (const auto& t : toks)
            if (auto it = probs.find(t); it != probs.end()) score += it->second;
        scores.emplace_back(score, label);
    }
    if (scores.empty()) return std::nullopt;
    // Labels come out of the map in order and a stable sort keeps that order on ties, so equal
    // scores give the same winner each time.
    std::stable_sort(scores.begin(), scores.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    PatternPrediction p;
    // Scores of -3 and -5 give 0.5 + 2 / 10 = 0.7; the cap is reached at a gap of 4.5. A lone
    // label has no rival to measure against and gets the fixed value.
    p.confidence = scores.size() >= 2
                       ? std::min(kMaxConfidence,
                                  kBaseConfidence + (scores[0].first - scores[1].first) / kGapScale)
                       : kSingleLabelConfidence;
    const std::string& label = scores[0].second;
    const size_t bar = label.find('|');
    p.category = label.substr(0, bar);
    if (bar != std::string::npos) p.subcategory = label.substr(bar + 1);
    return p;
}

// Builds the document under the lock but writes it after release, so a slow disk does not hold up
// predict. A failed write is logged and the model in memory stays in use.
void PatternClassifier::save_model() const {
    try {
        Json doc;
        {
            std::lock_guard lock(mutex_);
            Json probs = Json::object();
            for (const auto& [label, p] : word_probs_) {
                Json row = Json::object();
                for (const auto& [t, v] : p)
                    row[t] = v;
                probs[label] = std::move(row);
            }
            Json priors = Json::object();
            for (const auto& [label, v] : priors_)
                priors[label] = v;
            doc = {{"word_probs", probs},
                   {"category_priors", priors},
                   {"vocabulary",
                    Json(std::vector<std::string>(vocabulary_.begin(), vocabulary_.end()))},
                   {"is_trained", trained_}};
        }
        write_file_atomic(model_file_, dump_compact(doc));
    } catch (const std::exception& e) {
        kLog.error(std::string("Failed to save local AI model: ") + e.what());
    }
}

void PatternClassifier::load_model() {
    std::error_code ec;
    // A missing file is normal before the first training, so it is not logged.
    if (!std::filesystem::exists(model_file_, ec)) return;
    try {
        auto doc = parse_json(read_file(model_file_));
        if (!doc || !doc->is_object()) throw std::runtime_error("not a JSON object");
        std::map<std::string, std::map<std::string, double>> probs;
        for (const auto& [label, row] : doc->at("word_probs").items())
            for (const auto& [t, v] : row.items())
                probs[label][t] = v.get<double>();
        std::map<std::string, double> priors;
        for (const auto& [label, v] : doc->at("category_priors").items())
            priors[label] = v.get<double>();
        std::set<std::string> vocabulary;
        for (const auto& t : doc->at("vocabulary"))
            vocabulary.insert(t.get<std::string>());
        // Reached only once all three tables have parsed; an error before this point leaves the
        // model already held untouched.
        std::lock_guard lock(mutex_);
        word_probs_ = std::move(probs);
        priors_ = std::move(priors);
        vocabulary_ = std::move(vocabulary);
        trained_ = doc->value("is_trained", false);
    } catch (const std::exception& e) {
        kLog.error(std::string("Failed to load local AI model: ") + e.what());
    }
}

bool PatternClassifier::is_trained() const {
    std::lock_guard lock(mutex_);
    return trained_;
}

}  // namespace kestrova::categorise
