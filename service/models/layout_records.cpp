/*
 * Converts layout records to and from Json and builds the text keys that identify a layout. A box
 * can be handled in two ways, by the hand-written to_dict and from_dict pair or through its
 * schema, and both use the same four key names, so a renamed key must change in each. The schemas
 * for columns and whole mappings list their fields and mark which are required. LayoutFingerprint
 * joins its parts into a detailed id and a coarser key.
 */
#include "models/layout_records.h"

#include <algorithm>

#include <fmt/format.h>

namespace kestrova::layout {

// Writes exactly the four keys that from_dict demands, so its result can be read back; an extra
// key added here would make from_dict throw.
Json BoundingBox::to_dict() const {
    Json j = Json::object();
    j["x_start"] = x_start;
    j["y_start"] = y_start;
    j["x_end"] = x_end;
    j["y_end"] = y_end;
    return j;
}

// Accepts exactly four numeric keys and throws std::invalid_argument at the first problem, so a
// caller never gets a half-filled box. Unknown keys are reported before missing ones: x_start,
// y_start, x_end and "height" fail with unexpected box key 'height', not with the missing y_end.
// The geometry is not checked, so an x_end below x_start is returned as given.
BoundingBox BoundingBox::from_dict(const Json& map) {
    // The order must match the fields array below, because the two are paired by index.
    static const char* keys[] = {"x_start", "y_start", "x_end", "y_end"};
    // Must come first, since the loop below reads key names, which only an object has.
    if (!map.is_object())
        throw std::invalid_argument("a box is a map of x_start, y_start, x_end, y_end");
    for (auto it = map.begin(); it != map.end(); ++it) {
        // it.key() is a std::string, so this compares the characters, not the char pointers. The
        // match is exact and case-sensitive: "X_start" is refused.
        if (std::find(std::begin(keys), std::end(keys), it.key()) == std::end(keys))
            throw std::invalid_argument("unexpected box key '" + it.key() + "'");
    }
    BoundingBox b;
    // Points into the local box so that one loop can fill all four members: index 2 reads "x_end"
    // and writes b.x_end. Swapping two entries in only one of the arrays would put values into the
    // wrong members without any error.
    double* fields[] = {&b.x_start, &b.y_start, &b.x_end, &b.y_end};
    for (int i = 0; i < 4; ++i) {
        auto it = map.find(keys[i]);
        if (it == map.end())
            throw std::invalid_argument(std::string("missing box key '") + keys[i] + "'");
        // Whole numbers pass too, and 12 is stored as 12.0; the text "12" and null are refused.
        if (!it->is_number())
            throw std::invalid_argument(std::string("box key '") + keys[i] + "' is not a number");
        *fields[i] = it->get<double>();
    }
    return b;
}

const Schema<BoundingBox>& BoundingBox::schema() {
    using T = BoundingBox;
    // A function-local static is built on the first call, with thread-safe initialisation, and
    // then shared, so the returned reference stays usable after the call. The other schema()
    // functions here work the same way.
    static const Schema<T> s = Schema<T>()
                                   .field("x_start", &T::x_start, req())
                                   .field("y_start", &T::y_start, req())
                                   .field("x_end", &T::x_end, req())
                                   .field("y_end", &T::y_end, req());
    return s;
}

const Schema<ColumnMapping>& ColumnMapping::schema() {
    using T = ColumnMapping;
    // The vertical limits lack req(), unlike the horizontal ones, so a column is described first
    // of all by its span across the page.
    static const Schema<T> s = Schema<T>()
                                   .field("x_start", &T::x_start, req())
                                   .field("x_end", &T::x_end, req())
                                   .field("label", &T::label, req())
                                   .field("data_type", &T::data_type, req())
                                   .field("language", &T::language, req())
                                   .field("header_text", &T::header_text, req())
                                   .field("y_start", &T::y_start)
                                   .field("y_end", &T::y_end);
    return s;
}

// The first nine fields, up to field_account_holder, are marked req(); the rest are not. The
// quoted names are the data format: renaming a member alone leaves it unchanged, while editing the
// text changes which key is used. Similar names are separate entries, such as
// field_opening_balance, label_opening_balance and opening_balance, so check both halves of a line
// when editing.
const Schema<LayoutMapping>& LayoutMapping::schema() {
    using T = LayoutMapping;
    static const Schema<T> s = Schema<T>()
                                   .field("fingerprint_id", &T::fingerprint_id, req())
                                   .field("bank_code", &T::bank_code, req())
                                   .field("bank_name", &T::bank_name, req())
                                   .field("country", &T::country, req())
                                   .field("language", &T::language, req())
                                   .field("tier", &T::tier, req())
                                   .field("header_region", &T::header_region, req())
                                   .field("field_bank_name", &T::field_bank_name, req())
                                   .field("field_account_holder", &T::field_account_holder, req())
                                   .field("field_iban", &T::field_iban)
                                   .field("field_bic", &T::field_bic)
                                   .field("field_account_number", &T::field_account_number)
                                   .field("field_sort_code", &T::field_sort_code)
                                   .field("field_statement_date", &T::field_statement_date)
                                   .field("field_period_start", &T::field_period_start)
                                   .field("field_opening_balance", &T::field_opening_balance)
                                   .field("field_closing_balance", &T::field_closing_balance)
                                   .field("field_total_debit", &T::field_total_debit)
                                   .field("field_total_credit", &T::field_total_credit)
                                   .field("label_opening_balance", &T::label_opening_balance)
                                   .field("label_closing_balance", &T::label_closing_balance)
                                   .field("label_debit", &T::label_debit)
                                   .field("label_credit", &T::label_credit)
                                   .field("label_date", &T::label_date)
                                   .field("label_description", &T::label_description)
                                   .field("label_balance", &T::label_balance)
                                   .field("body_region", &T::body_region)
                                   .field("header_row", &T::header_row)
                                   .field("first_data_row_y", &T::first_data_row_y)
                                   .field("row_height_avg", &T::row_height_avg)
                                   .field("row_height_tolerance", &T::row_height_tolerance)
                                   .field("columns", &T::columns)
                                   .field("has_footer", &T::has_footer)
                                   .field("footer_region", &T::footer_region)
                                   .field("is_multi_segment", &T::is_multi_segment)
                                   .field("segment_anchor_text", &T::segment_anchor_text)
                                   .field("segments_per_page", &T::segments_per_page)
                                   .field("segment_split_axis", &T::segment_split_axis)
                                   .field("date_format", &T::date_format)
                                   .field("year_inference", &T::year_inference)
                                   .field("thousands_separator", &T::thousands_separator)
                                   .field("decimal_separator", &T::decimal_separator)
                                   .field("negative_indicator", &T::negative_indicator)
                                   .field("currency", &T::currency)
                                   .field("source", &T::source)
                                   .field("confirmed_by_users", &T::confirmed_by_users)
                                   .field("avg_parse_confidence", &T::avg_parse_confidence)
                                   .field("last_confirmed_at", &T::last_confirmed_at)
                                   .field("created_at", &T::created_at)
                                   .field("updated_at", &T::updated_at)
                                   .field("app_version", &T::app_version)
                                   .field("v_offset", &T::v_offset)
                                   .field("synced_to_firestore", &T::synced_to_firestore)
                                   .field("synced_at", &T::synced_at)
                                   .field("account_holder", &T::account_holder)
                                   .field("account_number", &T::account_number)
                                   .field("opening_balance", &T::opening_balance)
                                   .field("closing_balance", &T::closing_balance)
                                   .field("page_width_pt", &T::page_width_pt)
                                   .field("page_height_pt", &T::page_height_pt)
                                   .field("column_count", &T::column_count);
    return s;
}

// Joins all parts with underscores, so a change in any one gives a different id. Parts printing as
// 2, ABC, DE, 595, 842 and 5, with has_multi_segment false and the hash 9f3c, give
// "2_ABC_DE_595x842_5col_single_9f3c". Separators inside a part are not escaped, so compare the id
// whole rather than splitting it.
std::string LayoutFingerprint::fingerprint_id() const {
    return fmt::format("{}_{}_{}_{}x{}_{}col_{}_{}", tier, bank_code, country, page_width_pt,
                       page_height_pt, column_count, has_multi_segment ? "multi" : "single",
                       anchor_hash);
}

// Leaves out the tier, the multi-segment flag and the anchor hash, so layouts that differ only in
// those share a key, and it must not serve as a unique id. The parts used for the id above give
// "ABC_DE_595x842_5col". The remaining parts still have to agree exactly: a width of 596 gives
// another key.
std::string LayoutFingerprint::fuzzy_key() const {
    return fmt::format("{}_{}_{}x{}_{}col", bank_code, country, page_width_pt, page_height_pt,
                       column_count);
}

}  // namespace kestrova::layout
