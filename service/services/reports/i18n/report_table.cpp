// The fixed texts of the forensic and advisor reports, one row per key, in the order en, nl,
// it, fr, de, es, pt. Placeholders, <b> markup and the sheet-name limit hold in every language.
#include "services/reports/i18n/translations.h"

namespace kestrova::reports::i18n {
namespace {

constexpr TranslationEntry kTable[] = {
#include "services/reports/i18n/report_table_a.inc"
#include "services/reports/i18n/report_table_b.inc"
#include "services/reports/i18n/report_table_c.inc"
#include "services/reports/i18n/report_table_d.inc"
#include "services/reports/i18n/report_table_e.inc"
};

}  // namespace

std::span<const TranslationEntry> translation_table() {
    return kTable;
}

}  // namespace kestrova::reports::i18n
