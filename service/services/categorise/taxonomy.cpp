/*
 * Reads a JSON object of categories, each with its labels by language and its nested
 * subcategories, and shapes it into label lists, translations and key sets. Every method that
 * needs the document parses the file afresh, so edits take effect on the next call and no parsed
 * copy is shared. Errors are handled differently by each: the two listing methods log them and
 * return an empty result, translation hands back its input, and key_map lets them reach the
 * caller.
 */
#include "services/categorise/taxonomy.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"

namespace kestrova::categorise {
namespace {

const Logger kLog("taxonomy");

// Falls back to the key when the language is missing or its label is not a string, so a caller
// gets a text to show even from an incomplete entry. A category entry can be passed as it is,
// since its labels sit beside its "subcategories" member.
std::string label_in(const Json& labels, const std::string& lang, const std::string& key) {
    if (!labels.is_object()) return key;
    auto it = labels.find(lang);
    if (it == labels.end() || !it->is_string()) return key;
    return it->get<std::string>();
}

// Returns a shared empty object when there is nothing usable, so callers can loop or search
// without checks. Otherwise the reference points into the caller's document, which must outlive
// it.
const Json& subcategories_of(const Json& entry) {
    static const Json none = Json::object();
    if (!entry.is_object()) return none;
    auto it = entry.find("subcategories");
    if (it == entry.end() || !it->is_object()) return none;
    return *it;
}

// The enrichments text without its "//" comment lines.
std::string without_comments(const std::string& text) {
    // Only lines that begin with "//" after stripping are dropped; the same characters further
    // along a line, as in a string value, are kept.
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (!text::strip(line).starts_with("//")) out += line + "\n";
    return out;
}

// The list must be an array of strings. A value already present leaves it unchanged, so repeated
// enrichments do not show up twice.
void insert_sorted(Json& list, const std::string& value) {
    std::vector<std::string> items = list.get<std::vector<std::string>>();
    if (std::find(items.begin(), items.end(), value) != items.end()) return;
    items.push_back(value);
    std::sort(items.begin(), items.end());
    list = items;
}

}  // namespace

// An explicit language wins without the settings being read. Otherwise a non-empty "language"
// string in the settings counts, and a reader that is absent or throws leads to "en".
std::string effective_language(const std::string& lang, const std::function<Json()>& settings) {
    if (!lang.empty() || !settings) return lang.empty() ? "en" : lang;
    try {
        const Json doc = settings();
        auto it = doc.find("language");
        if (it != doc.end() && it->is_string() && !it->get<std::string>().empty())
            return it->get<std::string>();
    } catch (const std::exception&) {
    }
    return "en";
}

Taxonomy::Taxonomy(std::filesystem::path file, std::filesystem::path enrichments_file,
                   std::function<Json()> settings)
    : file_(std::move(file)),
      enrichments_file_(std::move(enrichments_file)),
      settings_(std::move(settings)) {}

// Throws on malformed JSON or a top level that is not an object, leaving the choice of fallback to
// the calling method.
Json Taxonomy::read() const {
    auto doc = parse_json(read_file(file_));
    if (!doc) throw std::runtime_error("invalid JSON in " + file_.string());
    if (!doc->is_object()) throw std::runtime_error(file_.string() + " is not a JSON object");
    return *doc;
}

Json Taxonomy::category_taxonomy(const std::string& requested) const {
    try {
        return read_category_taxonomy(requested);
    } catch (const std::exception& e) {
        kLog.error(std::string("Failed to load category taxonomy: ") + e.what());
        return {{"categories", Json::array()}};
    }
}

Json Taxonomy::read_category_taxonomy(const std::string& requested) const {
    const std::string lang = effective_language(requested, settings_);
    const Json doc = read();
    Json categories = Json::array();
    for (const auto& [key, entry] : doc.items()) {
        Json subs = Json::array();
        for (const auto& [sub_key, labels] : subcategories_of(entry).items())
            subs.push_back({{"key", sub_key}, {"label", label_in(labels, lang, sub_key)}});
        categories.push_back(
            {{"key", key}, {"label", label_in(entry, lang, key)}, {"subcategories", subs}});
    }
    return {{"categories", categories}};
}

// Maps each category's label to its sorted subcategory labels, then merges the enrichment entries
// into that map. Unlike category_taxonomy, the result holds no keys.
Json Taxonomy::all_categories(const std::string& requested) const {
    const std::string lang = effective_language(requested, settings_);
    try {
        const Json doc = read();
        std::map<std::string, Json> by_label;  // std::string order is code-point order
        for (const auto& [key, entry] : doc.items()) {
            std::vector<std::string> subs;
            for (const auto& [sub_key, labels] : subcategories_of(entry).items())
                subs.push_back(label_in(labels, lang, sub_key));
            std::sort(subs.begin(), subs.end());
            by_label[label_in(entry, lang, key)] = subs;
        }
        std::error_code ec;
        // Enrichments are optional: an unset path or a missing file adds nothing. A file that
        // exists but does not parse throws, and the whole result becomes the empty object.
        if (!enrichments_file_.empty() && std::filesystem::exists(enrichments_file_, ec)) {
            auto extra = parse_json(without_comments(read_file(enrichments_file_)));
            if (!extra || !extra->is_object())
                throw std::runtime_error("invalid JSON in " + enrichments_file_.string());
            const Json none = Json::array();
            auto found = extra->find("entries");
            const Json& entries = found != extra->end() && found->is_array() ? *found : none;
            for (const auto& e : entries) {
                if (!e.is_object()) continue;
                const std::string cat = e.value("category", "");
                const std::string sub = e.value("subcategory", "");
                if (cat.empty() || sub.empty()) continue;
                // The entry's category is matched against the labels in the chosen language, not
                // the keys. An existing category keeps its list, as emplace does not overwrite; a
                // new one starts with an empty array.
                auto [it, fresh] = by_label.emplace(cat, Json::array());
                insert_sorted(it->second, sub);
            }
        }
        Json out = Json::object();
        for (auto& [label, subs] : by_label)
            out[label] = std::move(subs);
        return out;
    } catch (const std::exception& e) {
        kLog.error(std::string("Failed to extract categories: ") + e.what());
        return Json::object();
    }
}

// For "en" the keys themselves serve as the text, so the file is not read. An unknown category
// returns both inputs unchanged, while an unknown subcategory keeps its own text beside the
// translated category.
std::pair<std::string, std::optional<std::string>> Taxonomy::translation(
    const std::string& category, const std::optional<std::string>& subcategory,
    const std::string& lang) const {
    if (lang == "en") return {category, subcategory};
    try {
        const Json doc = read();
        auto it = doc.find(category);
        if (it == doc.end()) return {category, subcategory};
        std::optional<std::string> sub = subcategory;
        if (subcategory && !subcategory->empty()) {
            const Json& subs = subcategories_of(*it);
            if (auto s = subs.find(*subcategory); s != subs.end())
                sub = label_in(*s, lang, *subcategory);
        }
        return {label_in(*it, lang, category), sub};
    } catch (const std::exception&) {
        return {category, subcategory};
    }
}

std::map<std::string, std::set<std::string>> Taxonomy::key_map() const {
    std::map<std::string, std::set<std::string>> out;
    const Json doc = read();
    for (const auto& [key, entry] : doc.items()) {
        // Taking the reference first creates the category, so one without subcategories still
        // appears, with an empty set.
        auto& subs = out[key];
        for (const auto& [sub_key, labels] : subcategories_of(entry).items())
            subs.insert(sub_key);
    }
    return out;
}

}  // namespace kestrova::categorise
