#pragma once
// The integrity certificate's own small text table in the seven report languages.
#include <span>
#include <string>
#include <string_view>

#include "models/statement_records.h"
#include "services/reports/i18n/translations.h"

namespace kestrova::reports::certificate {

std::span<const i18n::TranslationEntry> certificate_texts();
// The text of `key` in `lang` (a normalised code), else English, else the key itself.
std::string certificate_text(std::string_view key, std::string_view lang);
// An authenticity finding's title in `lang`: the analyser's own title in English, a translation
// by its code in the other languages (the English title where the code has none); never the
// code when a title is known.
std::string finding_title(const AuthenticityFinding& finding, std::string_view lang);

}  // namespace kestrova::reports::certificate
