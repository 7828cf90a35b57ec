// The report text table as data (every key in seven languages, placeholders, bold markup and
// sheet names consistent) and the lookup, language and category operations over it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "core/text.h"
#include "services/reports/common/named_format.h"
#include "services/reports/engine/xlsx/sheet_model.h"
#include "services/reports/i18n/translations.h"
#include "support/sidecar_process.h"

namespace kestrova::reports::i18n {
namespace {

namespace fs = std::filesystem;

// Adds opening and closing tags into one number, so "<b>a</b>" gives 2. The two searches can't
// count the same tag twice, because "</b>" doesn't contain "<b>".
int bold_tags(std::string_view s) {
    int n = 0;
    for (size_t p = s.find("<b>"); p != std::string_view::npos; p = s.find("<b>", p + 1))
        ++n;
    for (size_t p = s.find("</b>"); p != std::string_view::npos; p = s.find("</b>", p + 1))
        ++n;
    return n;
}

// A set drops order and repeats, since a translation may place its placeholders in another order
// than English does.
std::set<std::string> names_of(std::string_view s) {
    auto v = placeholder_names(s);
    return {v.begin(), v.end()};
}

// Walks the whole table with the English text, index 0, as the measure for the others. The checks
// don't stop at the first failure, so one run lists each bad key with its language.
TEST(TranslationTable, EveryKeyInSevenLanguagesWithTheSamePlaceholdersAndMarkup) {
    const auto table = translation_table();
    EXPECT_EQ(table.size(), 216u);  // with the documented-minimum note, anomalies table, recurring
                                    // basis and diagram title
    std::map<std::string, int> families;
    std::set<std::string_view> keys;
    for (const auto& e : table) {
        EXPECT_TRUE(keys.insert(e.key).second) << "duplicate key " << e.key;
        const std::string key(e.key);
        // The family is the part before the first dot, except that "xl.tab.cover" counts under
        // "xl.tab" and not "xl".
        families[key.starts_with("xl.tab.") ? "xl.tab" : key.substr(0, key.find('.'))]++;
        const auto english = names_of(e.texts[0]);
        for (size_t l = 0; l < kLanguages.size(); ++l) {
            const std::string_view text = e.texts[l];
            EXPECT_FALSE(text.empty()) << e.key << " " << kLanguages[l];
            EXPECT_EQ(text.find('\n'), std::string_view::npos) << e.key << " " << kLanguages[l];
            EXPECT_EQ(names_of(text), english) << e.key << " " << kLanguages[l];
            EXPECT_EQ(bold_tags(text), bold_tags(e.texts[0])) << e.key << " " << kLanguages[l];
            // A text filled with all its placeholders leaves no brace behind.
            FormatArgs args;
            // The arguments are named after the English placeholders alone, so a name misspelled
            // in a translation has no value to fill it.
            for (const auto& n : english)
                args.emplace_back(n, 1.5);
            EXPECT_EQ(format_named(text, args).find('{'), std::string::npos)
                << e.key << " " << kLanguages[l];
        }
    }
    // The counts add up to the 216 above: 27 + 97 + 39 + 27 + 24 + 2. A new key changes both its
    // family and the total.
    EXPECT_EQ(families, (std::map<std::string, int>{{"common", 27},
                                                    {"forensic", 97},
                                                    {"advisor", 39},
                                                    {"nar", 27},
                                                    {"xl.tab", 24},
                                                    {"footer", 2}}));
    // Equal tag counts would also hold if no language had any bold text, so these three are
    // checked for having some.
    for (const char* k :
         {"forensic.high_risk.note", "advisor.expenses.intro", "advisor.recurring.intro"})
        EXPECT_GT(bold_tags(t(k)), 0) << k;
}

TEST(TranslationTable, SheetNamesAreLegalShortAndUniquePerWorkbook) {
    // The two lists hold 15 and 11 keys and share cover and cashflow, which makes the 24 "xl.tab"
    // keys counted in the table test. A new tab key is only checked here once it is in a list.
    const std::vector<std::string> forensic = {
        "xl.tab.cover",      "xl.tab.exec",        "xl.tab.methodology", "xl.tab.case_identity",
        "xl.tab.anomalies",  "xl.tab.missing",     "xl.tab.concealment", "xl.tab.high_risk",
        "xl.tab.top_out",    "xl.tab.top_in",      "xl.tab.cashflow",    "xl.tab.category",
        "xl.tab.money_flow", "xl.tab.conclusions", "xl.tab.register"};
    const std::vector<std::string> advisor = {
        "xl.tab.cover",     "xl.tab.glance",      "xl.tab.income",   "xl.tab.expenses",
        "xl.tab.recurring", "xl.tab.hotspots",    "xl.tab.cashflow", "xl.tab.savings_ops",
        "xl.tab.forecast",  "xl.tab.action_plan", "xl.tab.glossary"};
    for (auto lang : kLanguages) {
        for (const auto* book : {&forensic, &advisor}) {
            std::set<std::string> folded;
            // This fixed name goes in first, so that no translated forensic tab can casefold to it
            // in any language.
            if (book == &forensic) folded.insert(text::casefold("Document Authenticity"));
            for (const auto& key : *book) {
                const std::string name = t(key, lang);
                // 27 is four below Excel's limit of 31, which leaves room for a suffix such as
                // "_2".
                EXPECT_LE(text::code_point_count(name), 27u) << key << " " << lang;
                // An unchanged result means that nothing had to be removed or cut.
                EXPECT_EQ(xlsx::legal_sheet_name(name), name) << key << " " << lang;
                EXPECT_TRUE(folded.insert(text::casefold(name)).second) << key << " " << lang;
            }
        }
    }
    std::vector<std::string> german;
    for (const auto& key : advisor)
        german.push_back(t(key, "de"));
    EXPECT_EQ(german, (std::vector<std::string>{"Deckblatt", "Auf einen Blick", "Einkommen",
                                                "Ausgaben", "Wiederkehrend", "Brennpunkte",
                                                "Cashflow-Verlauf", "Sparmöglichkeiten", "Prognose",
                                                "Aktionsplan", "Glossar"}));
}

// Pins chosen texts word for word. Both lists are indexed by the position in kLanguages, so they
// need its order and one entry for each language.
TEST(TranslationTable, GivenRowsAreVerbatim) {
    const std::vector<std::string> title = {
        "Forensic Analysis Report",    "Forensisch Onderzoeksrapport",
        "Rapporto di Analisi Forense", "Rapport d'Analyse Forensique",
        "Forensischer Analysebericht", "Informe de Análisis Forense",
        "Relatório de Análise Forense"};
    const std::vector<std::string> uncategorised = {
        "Uncategorised",       "Niet gecategoriseerd", "Non categorizzato", "Non catégorisé",
        "Nicht kategorisiert", "Sin categorizar",      "Não categorizado"};
    for (size_t l = 0; l < kLanguages.size(); ++l) {
        EXPECT_EQ(t("forensic.title", kLanguages[l]), title[l]);
        EXPECT_EQ(t("common.uncategorised", kLanguages[l]), uncategorised[l]);
    }
    // Without a language, t answers in English.
    EXPECT_EQ(t("forensic.method.title"), "Methodology & Chain of Custody");
    EXPECT_EQ(t("footer.forensic"), "CONFIDENTIAL · Forensic Analysis Report");
}

TEST(Translations, LanguageCodesAndLookups) {
    // After trimming and lowering, the first two letters decide: "Esperanto" gives "es", while
    // "dutch" gives "du", which is no known language and falls back to English. A single letter is
    // too short to match.
    struct Case {
        std::optional<std::string_view> code;
        const char* expected;
    } codes[] = {{std::nullopt, "en"}, {"", "en"},      {"NL", "nl"}, {" de ", "de"},
                 {"pt-BR", "pt"},      {"dutch", "en"}, {"e", "en"},  {"ES", "es"},
                 {"Esperanto", "es"},  {"NL-be", "nl"}};
    for (const auto& c : codes)
        EXPECT_EQ(normalise_lang(c.code), c.expected) << c.code.value_or("(none)");

    // An unknown key comes back in angle brackets, visible in a report, and neither throws nor
    // leaves a blank.
    EXPECT_EQ(t("no.such.key", "fr"), "⟨no.such.key⟩");
    EXPECT_EQ(t("forensic.stat.balance_zero", "xx", {{"n", int64_t{3}}}),
              "Days at or below zero: 3");
    EXPECT_EQ(t("forensic.stat.balance_zero", "nl", {{"n", int64_t{3}}}),
              "Dagen op of onder nul: 3");
    // {largest} gets no value here, and then the whole text stays unfilled, the given total and
    // months included. The next check shows that the raw text really holds that placeholder, so
    // the comparison means something.
    EXPECT_EQ(t("advisor.expenses.intro", "en",
                {{"total", std::string("EUR 10.00")}, {"months", int64_t{2}}}),
              t("advisor.expenses.intro", "en"));
    EXPECT_NE(t("advisor.expenses.intro", "en").find("{largest}"), std::string::npos);
    // pct is formatted as a number, so a string in its place also leaves the text unfilled. Given
    // the number 12.54, it is written with one decimal, as 12.5.
    EXPECT_EQ(t("nar.advisor.health.largest_cat", "nl",
                {{"category", std::string("Wonen")}, {"pct", std::string("12.5")}}),
              t("nar.advisor.health.largest_cat", "nl"));
    EXPECT_EQ(t("nar.advisor.health.largest_cat", "nl",
                {{"category", std::string("Wonen")}, {"pct", 12.54}}),
              "Uw grootste uitgavencategorie is Wonen (12.5% van de uitgaven).");
}

// Uses a small taxonomy of its own for the fallbacks, then the shipped one.
TEST(Translations, CategoryLabelsFromTheTaxonomy) {
    const std::string dir = testing::make_temp_dir("kestrova-tax-");
    const fs::path file = fs::path(dir) / "category_translations.json";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is read.
    std::ofstream(file) << R"({"Shopping": {"en": "Shopping", "nl": "Winkelen",
        "subcategories": {"clothing": {"nl": "Kleding"}}}, "Leisure": {"en": "Leisure"}})";
    const auto nl = category_localizer("NL", file);
    // An empty category and the English word both take their label from the report text table, as
    // the file has no entry for them.
    EXPECT_EQ(nl(""), "Niet gecategoriseerd");
    EXPECT_EQ(nl("Uncategorised"), "Niet gecategoriseerd");
    EXPECT_EQ(nl("Shopping"), "Winkelen");
    EXPECT_EQ(nl("Leisure"), "Leisure");                    // no Dutch label: the key
    EXPECT_EQ(nl("Mijn eigen potje"), "Mijn eigen potje");  // user categories pass through
    // An absent file is no error: categories pass through as they are, and uncategorised still
    // gets its German text.
    const auto missing = category_localizer("de", fs::path(dir) / "absent.json");
    EXPECT_EQ(missing("Shopping"), "Shopping");
    EXPECT_EQ(missing(""), "Nicht kategorisiert");
    fs::remove_all(dir);

    // The shipped taxonomy, as the workbooks read it.
    EXPECT_EQ(category_localizer("nl")("Groceries"), "Boodschappen");
    EXPECT_EQ(category_localizer("de")("Groceries"), "Lebensmittel");
    EXPECT_EQ(category_localizer("en")("Uncategorised"), "Uncategorised");
}

}  // namespace
}  // namespace kestrova::reports::i18n
