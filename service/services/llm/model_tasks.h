#pragma once
// The narrow tasks the local language model does for the rest of the service. Every task
// gives its empty result when no model is loaded or the model fails, so callers treat an
// empty answer as "no help from the model" and go on with their other strategies.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/decimal.h"

namespace kestrova::llm {

struct MerchantDetails {
    std::string entity;              // empty when the model names nobody
    std::string method = "unknown";  // payment-method code
    bool operator==(const MerchantDetails&) const = default;
};

// One page row handed to the layout classifier; amounts are already masked by the caller.
struct LayoutRow {
    int index = 0;
    std::string text;
    double y = 0.0;
};

// Row index to one of "column_header", "header", "footer", "body", "unknown".
using PageLabels = std::map<int, std::string>;

class ModelTasks {
  public:
    virtual ~ModelTasks() = default;

    virtual MerchantDetails extract_merchant_details(const std::string& description) = 0;
    // A year from 1900 to 2100, or nothing.
    virtual std::optional<int> extract_starting_year(const std::string& header_text) = 0;
    virtual PageLabels classify_page_layout(const std::vector<LayoutRow>& rows) = 0;
    // Objects as the model wrote them (expected keys: date, description, amount, page).
    virtual std::vector<nlohmann::ordered_json> repair_transactions_forensically(
        const std::string& trash_text, double target_discrepancy) = 0;
    // The model's answer object (category, subcategory, confidence, reasoning), unvalidated.
    virtual std::optional<nlohmann::ordered_json> categorise_transaction(
        const std::string& description, const Decimal& amount,
        const std::string& merchant = "") = 0;
};

}  // namespace kestrova::llm
