#pragma once
// The coordinate template of one version of one bank's statement layout: header field boxes,
// table columns, row spacing, number and date conventions, provenance and ranking. All boxes
// are page fractions (0 to 1), unlike the mapper's BoundingBox with its page number.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/record.h"

namespace kestrova::layout {

struct BoundingBox {
    double x_start = 0, y_start = 0, x_end = 0, y_end = 0;

    // {"x_start", "y_start", "x_end", "y_end"}.
    Json to_dict() const;
    // Exactly those four keys, each a number; anything else throws std::invalid_argument.
    static BoundingBox from_dict(const Json& map);

    bool operator==(const BoundingBox&) const = default;
    static const Schema<BoundingBox>& schema();
};

struct ColumnMapping {
    double x_start = 0;
    double x_end = 0;
    std::string label;      // "date", "description", "debit", "credit"
    std::string data_type;  // "date", "text", "amount"
    std::string language;
    std::string header_text;
    double y_start = 0.0;
    double y_end = 1.0;

    bool operator==(const ColumnMapping&) const = default;
    static const Schema<ColumnMapping>& schema();
};

struct LayoutMapping {
    // Creation time first: three defaults derive from it.
    std::string created_at = utc_now_iso(UtcForm::with_offset);

    std::string fingerprint_id;
    std::string bank_code;
    std::string bank_name;
    std::string country;
    std::string language;
    std::string tier;
    BoundingBox header_region;
    BoundingBox field_bank_name;
    BoundingBox field_account_holder;
    std::optional<BoundingBox> field_iban;
    std::optional<BoundingBox> field_bic;
    std::optional<BoundingBox> field_account_number;
    std::optional<BoundingBox> field_sort_code;
    BoundingBox field_statement_date;
    std::optional<BoundingBox> field_period_start;
    BoundingBox field_opening_balance;
    BoundingBox field_closing_balance;
    std::optional<BoundingBox> field_total_debit;
    std::optional<BoundingBox> field_total_credit;
    std::string label_opening_balance = "Opening Balance";
    std::string label_closing_balance = "Closing Balance";
    std::string label_debit = "Debit";
    std::string label_credit = "Credit";
    std::string label_date = "Date";
    std::string label_description = "Description";
    std::string label_balance = "Balance";
    BoundingBox body_region;
    BoundingBox header_row;
    double first_data_row_y = 0.0;
    double row_height_avg = 0.0;
    double row_height_tolerance = 0.002;
    std::vector<ColumnMapping> columns;
    bool has_footer = false;
    std::optional<BoundingBox> footer_region;
    bool is_multi_segment = false;
    std::optional<std::string> segment_anchor_text;
    int segments_per_page = 1;
    std::optional<std::string> segment_split_axis;
    std::string date_format = "DD-MM-YYYY";
    bool year_inference = false;
    std::string thousands_separator = ".";
    std::string decimal_separator = ",";
    std::string negative_indicator = "debit_column";
    std::string currency = "EUR";
    std::string source = "user_mapped";
    int confirmed_by_users = 1;
    double avg_parse_confidence = 0.0;
    std::string last_confirmed_at = created_at.substr(0, 10);
    std::string updated_at = created_at;
    std::string app_version = "1.2.0";
    double v_offset = 0.0;
    bool synced_to_firestore = false;
    std::optional<std::string> synced_at;
    std::string account_holder;
    std::string account_number;
    std::string opening_balance;
    std::string closing_balance;
    int page_width_pt = 595;
    int page_height_pt = 842;
    int column_count = 0;

    // The 61 fields in their order; fields 1 to 9 are required.
    static const Schema<LayoutMapping>& schema();
};

// The identity of one layout version.
struct LayoutFingerprint {
    std::string bank_code;
    std::string country;
    std::string tier;
    int page_width_pt = 0;
    int page_height_pt = 0;
    int column_count = 0;
    bool has_multi_segment = false;
    std::string anchor_hash;

    // T1_ABCD_NL_595x842_4col_single_ab12cd: the key of a layout mapping.
    std::string fingerprint_id() const;
    // ABCD_NL_595x842_4col: shared by versions differing only in tier, segmenting or anchor.
    std::string fuzzy_key() const;
};

}  // namespace kestrova::layout
