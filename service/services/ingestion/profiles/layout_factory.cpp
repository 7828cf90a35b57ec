/*
 * Builds one LayoutMapping from the boxes and texts a user gave, measured against the first page
 * of the request's PDF. create_layout_mapping opens the document for its page size, sends each box
 * through convert so that points become fractions of the page, and fills the other fields from the
 * request or with fixed defaults. pdf_date_now_local supplies the time stamp that ends the
 * fingerprint.
 */
#include "services/ingestion/profiles/layout_factory.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "services/pdf/pdf_document.h"
#include "services/pdf/pdf_types.h"

namespace kestrova::layout {
namespace {

// 612 points give 122.4, then 122, then 610. Ties go to the even multiplier, so 597.5 (119.5) and
// 602.5 (120.5) both become 600.
int round_to_five(double points) {
    return static_cast<int>(std::nearbyint(points / 5.0)) * 5;  // the default mode is half-even
}

std::optional<BoundingBox> convert(const std::optional<kestrova::BoundingBox>& box, double width,
                                   double height) {
    if (!box) return std::nullopt;
    BoundingBox out{box->x0, box->y0, box->x1, box->y1};
    // One large edge puts the whole box in points. The slack above 1 keeps a fraction that
    // slightly overshoots the page from being divided again. On a page 600 wide, x from 60 to 300
    // becomes 0.1 to 0.5.
    if (box->x1 > 1.1 || box->y1 > 1.1) {
        out = BoundingBox{box->x0 / width, box->y0 / height, box->x1 / width, box->y1 / height};
    }
    return out;
}

}  // namespace

std::string pdf_date_now_local() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    const long offset = tm.tm_gmtoff;
    // The sign is printed separately, so the offset is split as a magnitude: -12600 seconds are
    // 210 minutes, printed as -03'30'.
    const long minutes = std::labs(offset) / 60;
    return fmt::format("D:{:04d}{:02d}{:02d}{:02d}{:02d}{:02d}{}{:02d}'{:02d}'", tm.tm_year + 1900,
                       tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                       offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

LayoutMapping create_layout_mapping(const InteractiveMappingRequest& request,
                                    const std::string& bank_code, const std::string& country,
                                    const std::string& tier) {
    const pdf::PageGeometry page = pdf::Document::open(request.file_path).page_geometry(0);
    const double w = page.width, h = page.height;
    const BoundingBox zero{};

    LayoutMapping m;
    // The fingerprint comes from the clock and not from the page, so mapping the same statement
    // again later gives another one.
    m.fingerprint_id = "DYNAMIC_FRESH_" + pdf_date_now_local();
    m.bank_code = bank_code;
    m.country = country;
    m.tier = tier;
    m.bank_name = request.bank_name.value_or("Unknown");
    m.language = "en";
    m.header_region = BoundingBox{0, 0, 1, 0.25};
    // These four fields cannot be absent, so a box the user left out becomes all zeros; field_iban
    // and field_bic keep the absence.
    m.field_bank_name = convert(request.bank_name_bbox, w, h).value_or(zero);
    m.field_account_holder = convert(request.account_holder_bbox, w, h).value_or(zero);
    m.field_opening_balance = convert(request.opening_balance_bbox, w, h).value_or(zero);
    m.field_closing_balance = convert(request.closing_balance_bbox, w, h).value_or(zero);
    m.field_iban = convert(request.iban_bbox, w, h);
    m.field_bic = convert(request.bic_bbox, w, h);
    m.body_region = BoundingBox{0, 0.25, 1, 0.95};

    const struct {
        const std::optional<kestrova::BoundingBox>& box;
        const char* label;
        const char* data_type;
        const char* header;
    } columns[] = {
        {request.date_column_bbox, "date", "date", "Date"},
        {request.description_column_bbox, "description", "text", "Description"},
        {request.debit_column_bbox, "debit", "amount", "Debit"},
        {request.credit_column_bbox, "credit", "amount", "Credit"},
    };
    for (const auto& c : columns) {
        // A column the user did not draw is skipped, so column_count runs from 0 to 4. The order
        // is that of the table above, not the position on the page.
        if (auto b = convert(c.box, w, h)) {
            m.columns.push_back(ColumnMapping{b->x_start, b->x_end, c.label, c.data_type, "en",
                                              c.header, b->y_start, b->y_end});
        }
    }
    m.column_count = static_cast<int>(m.columns.size());
    m.page_width_pt = round_to_five(w);
    m.page_height_pt = round_to_five(h);
    m.v_offset = request.v_offset;
    m.account_holder = request.account_holder.value_or("");
    m.account_number = request.account_number.value_or("");
    m.opening_balance = request.opening_balance.value_or("");
    m.closing_balance = request.closing_balance.value_or("");
    m.source = "user_mapped";
    m.confirmed_by_users = 1;
    return m;
}

}  // namespace kestrova::layout
