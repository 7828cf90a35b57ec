/*
 * Finds report texts by key and language in a static table and turns category keys into labels. A
 * language code is normalised first, the key is found through a map built once over the table, and
 * the language then picks the column, with English in column 0 as the fallback. Category labels
 * are read from the taxonomy file once, when the localiser is made, and travel inside the returned
 * function.
 */
#include "services/reports/i18n/translations.h"

#include <unordered_map>

#include "core/json.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "services/categorise/taxonomy.h"

namespace kestrova::reports::i18n {
namespace {

size_t language_index(std::string_view lang) {
    for (size_t i = 0; i < kLanguages.size(); ++i)
        if (kLanguages[i] == lang) return i;
    return 0;
}

const std::unordered_map<std::string_view, const TranslationEntry*>& index() {
    // Keys and pointers refer into the table, which has static storage, so no text is copied. If
    // two rows share a key the first one wins, since emplace does not overwrite.
    static const auto map = [] {
        std::unordered_map<std::string_view, const TranslationEntry*> m;
        for (const auto& e : translation_table())
            m.emplace(e.key, &e);
        return m;
    }();
    return map;
}

}  // namespace

std::string normalise_lang(std::optional<std::string_view> code) {
    if (!code || code->empty()) return "en";
    std::string c = text::strip(text::to_lower(*code));
    // Only whole codes or words that happen to start with one match: "de-AT" gives "de", while
    // "german" gives "ge" and so English.
    c = text::truncate(c, 2);
    for (auto l : kLanguages)
        if (l == c) return c;
    return "en";
}

std::string t(std::string_view key, std::string_view lang, const FormatArgs& args) {
    const std::string l = normalise_lang(lang);
    const auto& m = index();
    const auto it = m.find(key);
    if (it == m.end()) return "⟨" + std::string(key) + "⟩";
    std::string_view text = it->second->texts[language_index(l)];
    if (text.empty()) text = it->second->texts[0];
    if (args.empty()) return std::string(text);
    return format_named(text, args);
}

CategoryLocalizer category_localizer(std::string_view lang) {
    return category_localizer(lang, shipped_data_dir() / "category_translations.json");
}

CategoryLocalizer category_localizer(std::string_view lang, const std::filesystem::path& taxonomy) {
    const std::string l = normalise_lang(lang);
    // Shared ownership lets copies of the returned function use one map.
    auto labels = std::make_shared<std::unordered_map<std::string, std::string>>();
    try {
        const Json doc = categorise::Taxonomy(taxonomy).read_category_taxonomy(l);
        for (const auto& category : doc.at("categories")) {
            const std::string key = category.at("key").get<std::string>();
            const std::string label = category.at("label").get<std::string>();
            labels->emplace(key, label.empty() ? key : label);
        }
    } catch (const std::exception&) {
        // An unavailable taxonomy leaves every key as it is.
    }
    // Fetched outside the try block, so this label is there even when the taxonomy could not be
    // read.
    const std::string uncategorised = t("common.uncategorised", l);
    return [labels, uncategorised](std::string_view category) -> std::string {
        if (category.empty() || category == "Uncategorised") return uncategorised;
        const auto it = labels->find(std::string(category));
        return it == labels->end() ? std::string(category) : it->second;
    };
}

}  // namespace kestrova::reports::i18n
