#pragma once
// The prose of the forensic report, built from fixed templates and the report's own figures,
// so every number in a paragraph can be traced to a row of the report. No language model is
// consulted. English has its own, scope-dependent edition; the other report languages use the
// translated templates. Paragraphs are separated by an empty line, list items by a line break.
#include <string>
#include <string_view>

#include "services/reports/forensic/forensic_context.h"

namespace kestrova::reports::narratives {

std::string forensic_executive_summary(const forensic::ForensicContext& ctx,
                                       std::string_view scope = "generic",
                                       std::string_view language = "en");
std::string forensic_conclusions(const forensic::ForensicContext& ctx,
                                 std::string_view scope = "generic",
                                 std::string_view language = "en");
std::string forensic_methodology_note(std::string_view scope = "generic",
                                      std::string_view language = "en");
// Always English, whatever the report language.
std::string forensic_chain_of_custody_attestation();

// The narrative money text: "-EUR 1,234.50" (sign, currency, blank, grouped magnitude).
std::string narrative_money(const Decimal& value, std::string_view currency);

}  // namespace kestrova::reports::narratives
