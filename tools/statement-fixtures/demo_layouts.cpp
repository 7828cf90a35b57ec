// The demo household's three statements (one joint account at ABN AMRO, two personal ones at
// ING), shipped beside the service for the user to import into the demo case.
#include "demo_layouts.h"

namespace fixtures {

const std::vector<std::pair<std::string, std::string>>& demo_presets() {
    static const std::vector<std::pair<std::string, std::string>> all = {
        {"TEST_Joint", R"({
  "name": "TEST_Joint", "style": "two_lane", "language": "nl", "page": {"size": "A4"},
  "rows_per_page": 18,
  "statement": {
    "bank_name": "ABN AMRO", "account_holder": "Ruben Falk & Mira Holt",
    "iban": "NL02ABNA0246813579", "currency": "EUR",
    "period_start": "2024-03-01", "period_end": "2024-03-31", "opening_balance": "2450.00",
    "generate": {"count": 30, "seed": 11, "start": "2024-03-01"}
  }
})"},
        {"TEST_Mira_Holt", R"({
  "name": "TEST_Mira_Holt", "style": "two_lane", "language": "nl", "page": {"size": "A4"},
  "rows_per_page": 18,
  "statement": {
    "bank_name": "ING", "account_holder": "Mira Holt", "iban": "NL20INGB0987654321",
    "currency": "EUR", "period_start": "2024-03-01", "period_end": "2024-03-31",
    "opening_balance": "812.40",
    "generate": {"count": 22, "seed": 23, "start": "2024-03-01"}
  }
})"},
        {"TEST_Ruben_Falk", R"({
  "name": "TEST_Ruben_Falk", "style": "two_lane", "language": "nl", "page": {"size": "A4"},
  "rows_per_page": 18,
  "statement": {
    "bank_name": "ING", "account_holder": "Ruben Falk", "iban": "NL69INGB0123456789",
    "currency": "EUR", "period_start": "2024-03-01", "period_end": "2024-03-31",
    "opening_balance": "1530.15",
    "generate": {"count": 24, "seed": 37, "start": "2024-03-01"}
  }
})"},
    };
    return all;
}

}  // namespace fixtures
