#pragma once
// The category taxonomy of category_translations.json: category keys in display order, each
// with its labels per language and its subcategories. Read on every call, so a changed or
// missing file shows at once; failures are logged and give an empty answer.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/json.h"

namespace kestrova::categorise {

class Taxonomy {
  public:
    // `settings` reads the settings document, whose language stands in for an empty one; without
    // it an empty language is "en".
    explicit Taxonomy(std::filesystem::path file, std::filesystem::path enrichments_file = {},
                      std::function<Json()> settings = {});

    // {"categories": [{key, label, subcategories: [{key, label}]}]} in file order. An empty
    // language means the settings document's language ("en" when absent).
    Json category_taxonomy(const std::string& lang) const;
    // The same, but throwing when the file cannot be read, for callers with their own answer to
    // that.
    Json read_category_taxonomy(const std::string& lang) const;
    // Translated category label -> its translated subcategory labels, both in code-point order,
    // with the optional enrichments merged in.
    Json all_categories(const std::string& lang) const;
    // (category, subcategory) in `lang`; unchanged for "en", an unknown category or a failure.
    std::pair<std::string, std::optional<std::string>> translation(
        const std::string& category, const std::optional<std::string>& subcategory,
        const std::string& lang = "en") const;
    // Category key -> its subcategory keys; throws when the file cannot be read.
    std::map<std::string, std::set<std::string>> key_map() const;

    const std::filesystem::path& file() const { return file_; }

  private:
    Json read() const;
    std::filesystem::path file_;
    std::filesystem::path enrichments_file_;
    std::function<Json()> settings_;
};

// The language of the document `settings` reads when `lang` is empty, "en" when it has none
// (or there is no document to read).
std::string effective_language(const std::string& lang, const std::function<Json()>& settings);

}  // namespace kestrova::categorise
