#pragma once
// The prose of the personal financial advisor report, built from fixed templates and the
// report's own figures (advisor_context.h); no language model is consulted. English has its own
// edition with richer wording and its own thresholds; the other report languages use the
// translated templates, which differ in content as well as language. Paragraphs are separated
// by an empty line, list items by a line break. Money is written "-EUR 1,234.50".
#include <string>
#include <string_view>

#include "services/reports/advisor/advisor_context.h"

namespace kestrova::reports::narratives {

std::string advisor_health_assessment(const advisor::AdvisorContext& ctx,
                                      std::string_view language = "en");
std::string advisor_savings_opportunities(const advisor::AdvisorContext& ctx,
                                          std::string_view language = "en");
std::string advisor_action_plan(const advisor::AdvisorContext& ctx,
                                std::string_view language = "en");
std::string advisor_forecast_narrative(const advisor::AdvisorContext& ctx,
                                       std::string_view language = "en");

}  // namespace kestrova::reports::narratives
