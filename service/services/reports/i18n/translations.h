#pragma once
// Fixed texts of the forensic and advisor reports in the seven report languages, and the three
// operations over them: the language normaliser every report builder runs first, the lookup
// `t`, and the category-label localiser of the workbooks. Nothing here fails a report: a
// missing key shows as ⟨key⟩, a missing translation falls back to English, a failed
// substitution gives the text unfilled, an unreadable taxonomy leaves category keys as they are.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "services/reports/common/named_format.h"

namespace kestrova::reports::i18n {

// The report languages in table order; English is the source and the fallback.
inline constexpr std::array<std::string_view, 7> kLanguages = {"en", "nl", "it", "fr",
                                                               "de", "es", "pt"};

// Lower-cased, trimmed and cut to two characters; one of kLanguages, else "en".
// "NL" → "nl", " de " → "de", "pt-BR" → "pt", "dutch" → "en", absent → "en".
std::string normalise_lang(std::optional<std::string_view> code);

// The text of `key` in `lang` (normalised here), English when that language has none, with
// `args` filled into its named placeholders. Without arguments the text comes back as stored,
// braces included. An unknown key gives "⟨key⟩".
std::string t(std::string_view key, std::string_view lang = "en", const FormatArgs& args = {});

// Maps a canonical category key to its label in one language: "" and "Uncategorised" to the
// language's text for uncategorised, a taxonomy key to its label, anything else unchanged.
using CategoryLocalizer = std::function<std::string(std::string_view category)>;
// Over the shipped taxonomy (data/category_translations.json).
CategoryLocalizer category_localizer(std::string_view lang);
// Over a given taxonomy file of the same shape.
CategoryLocalizer category_localizer(std::string_view lang, const std::filesystem::path& taxonomy);

// The whole table, for checks over its data.
struct TranslationEntry {
    std::string_view key;
    std::array<std::string_view, 7> texts;  // in kLanguages order
};
std::span<const TranslationEntry> translation_table();

}  // namespace kestrova::reports::i18n
