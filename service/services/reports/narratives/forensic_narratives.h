#pragma once
// The prose of the forensic report, built from fixed templates and the report's own figures,
// so every number in a paragraph can be traced to a row of the report. No language model is
// consulted. English has its own, scope-dependent edition; the other report languages use the
// translated templates. Paragraphs are separated by an empty line, list items by a line break.
#include <string>
#include <string_view>

#include "services/reports/forensic/forensic_context.h"

namespace kestrova::reports::narratives {

// The edition a narrative is printed in: the workbook ends with the full transaction register
// and has sheets; the PDF has sections and no register.
enum class Edition { Workbook, Pdf };

std::string forensic_executive_summary(const forensic::ForensicContext& ctx,
                                       std::string_view scope = "generic",
                                       std::string_view language = "en",
                                       Edition edition = Edition::Workbook);
std::string forensic_conclusions(const forensic::ForensicContext& ctx,
                                 std::string_view scope = "generic",
                                 std::string_view language = "en",
                                 Edition edition = Edition::Workbook);
std::string forensic_methodology_note(std::string_view scope = "generic",
                                      std::string_view language = "en");
// Always English, whatever the report language.
std::string forensic_chain_of_custody_attestation();

// The narrative money text as the language writes it ("-EUR 1,234.50" in English); "EUR"
// when the statements name no currency.
std::string narrative_money(const Decimal& value, std::string_view currency,
                            std::string_view lang = "en", std::string_view position = "prefix");

}  // namespace kestrova::reports::narratives
