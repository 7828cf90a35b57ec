// Layout templates: their boxes, defaults, JSON, fingerprints and the factory.
#include "models/layout_records.h"

#include <gtest/gtest.h>

#include "core/regex.h"
#include "pdf_fixtures.h"
#include "services/ingestion/profiles/layout_factory.h"
#include "services/pdf/pdf_types.h"

namespace {

using namespace kestrova;
using kestrova::layout::BoundingBox;
using kestrova::layout::create_layout_mapping;
using kestrova::layout::LayoutFingerprint;
using kestrova::layout::LayoutMapping;
using kestrova::testing::fixture;

// The record's own JSON form is strict both ways: to_dict writes the four edges in a fixed order,
// and from_dict takes an object with exactly those four keys, each a number. An extra key, a
// missing key, a number given as text or a value that is not an object all end in
// std::invalid_argument.
TEST(LayoutBox, DictionaryFormIsExact) {
    const BoundingBox b{0.1, 0.2, 0.3, 0.25};
    const Json d = b.to_dict();
    EXPECT_EQ(d.dump(), R"({"x_start":0.1,"y_start":0.2,"x_end":0.3,"y_end":0.25})");
    EXPECT_EQ(BoundingBox::from_dict(d), b);

    // Each bad case starts from a fresh copy of the good dictionary, so one defect alone causes
    // the throw.
    Json extra = d;
    extra["page"] = 1;
    EXPECT_THROW(BoundingBox::from_dict(extra), std::invalid_argument);
    Json missing = d;
    missing.erase("y_end");
    EXPECT_THROW(BoundingBox::from_dict(missing), std::invalid_argument);
    Json text = d;
    text["x_start"] = "0.1";
    EXPECT_THROW(BoundingBox::from_dict(text), std::invalid_argument);
    EXPECT_THROW(BoundingBox::from_dict(Json::array()), std::invalid_argument);
}

TEST(LayoutMappingRecord, DefaultsOrderAndRoundTrip) {
    // These nine members are the ones without a default. The empty object further down is refused
    // with nine issues for the same reason, so a new required member changes both places.
    const Json minimal = {{"fingerprint_id", "T1_ABCD_NL_595x842_4col_single_ab12cd"},
                          {"bank_code", "ABCD"},
                          {"bank_name", "Testbank"},
                          {"country", "NL"},
                          {"language", "nl"},
                          {"tier", "T1"},
                          {"header_region", BoundingBox{0, 0, 1, 0.25}.to_dict()},
                          {"field_bank_name", BoundingBox{}.to_dict()},
                          {"field_account_holder", BoundingBox{}.to_dict()}};
    const auto m = from_json<LayoutMapping>(minimal);
    EXPECT_DOUBLE_EQ(m.row_height_tolerance, 0.002);
    EXPECT_EQ(m.date_format, "DD-MM-YYYY");
    EXPECT_EQ(m.thousands_separator, ".");
    EXPECT_EQ(m.decimal_separator, ",");
    EXPECT_EQ(m.negative_indicator, "debit_column");
    EXPECT_EQ(m.currency, "EUR");
    EXPECT_EQ(m.source, "user_mapped");
    EXPECT_EQ(m.confirmed_by_users, 1);
    EXPECT_EQ(m.segments_per_page, 1);
    EXPECT_EQ(m.app_version, "1.2.0");
    EXPECT_EQ(m.page_width_pt, 595);
    EXPECT_EQ(m.page_height_pt, 842);
    EXPECT_FALSE(m.field_iban.has_value());
    EXPECT_EQ(m.field_statement_date, BoundingBox{});
    // The stamps carry microseconds, so two separate clock readings would hardly ever match: both
    // must come from one. The confirmation date is the first ten characters of that stamp, its
    // YYYY-MM-DD part.
    EXPECT_EQ(m.created_at, m.updated_at);
    EXPECT_EQ(m.last_confirmed_at, m.created_at.substr(0, 10));
    EXPECT_TRUE(
        Regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}\+00:00)").full_match(m.created_at));

    // The count and the first and last keys pin the written layout: adding, removing or moving a
    // member at either end shows up here. An optional box that is not set is written as null, not
    // left out.
    const Json j = to_json(m);
    ASSERT_EQ(j.size(), 61u);
    EXPECT_EQ(j.begin().key(), "fingerprint_id");
    EXPECT_EQ((--j.end()).key(), "column_count");
    EXPECT_TRUE(j["field_bic"].is_null());
    EXPECT_EQ(j["label_opening_balance"], "Opening Balance");
    const auto back = from_json<LayoutMapping>(j);
    EXPECT_EQ(to_json(back), j);

    // Reading gathers every missing member into one exception instead of stopping at the first.
    try {
        from_json<LayoutMapping>(Json::object());
        ADD_FAILURE() << "an empty mapping was accepted";
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.issues().size(), 9u);
    }
}

TEST(LayoutFingerprintKeys, IdAndFuzzyKey) {
    // The id spells out all eight parts, with false written as "single" and true as "multi". The
    // fuzzy key leaves out the tier, the segment flag and the trailing hash, so it stays the same
    // when the first two change below.
    LayoutFingerprint f{"ABCD", "NL", "T1", 595, 842, 2, false, "ab12cd"};
    EXPECT_EQ(f.fingerprint_id(), "T1_ABCD_NL_595x842_2col_single_ab12cd");
    EXPECT_EQ(f.fuzzy_key(), "ABCD_NL_595x842_2col");
    f.has_multi_segment = true;
    f.tier = "T3";
    EXPECT_EQ(f.fingerprint_id(), "T3_ABCD_NL_595x842_2col_multi_ab12cd");
    EXPECT_EQ(f.fuzzy_key(), "ABCD_NL_595x842_2col");
}

// Unqualified, BoundingBox means the layout record here, because of the using-declaration above.
// Requests take the other type, which has one more leading member, fixed at 1 for these tests.
kestrova::BoundingBox box(double x0, double y0, double x1, double y1) {
    return kestrova::BoundingBox{1, x0, y0, x1, y1};
}

// Boxes may come in points or as fractions of the page, and the factory tells them apart by size.
// Points are divided by the exact page size: 200 / 841.9 gives 0.23756. The recorded size is
// coarser, 840 for that height, and dividing by it would give 0.2381 and fail the tolerance.
TEST(LayoutFactory, FromAManualMapping) {
    InteractiveMappingRequest r;
    r.file_path = fixture("two_lane_nl").string();
    r.bank_name_bbox = box(100, 200, 300, 250);        // points
    r.account_holder_bbox = box(0.1, 0.2, 0.3, 0.25);  // fractions
    r.iban_bbox = box(0.5, 0.1, 1.1, 0.2);             // 1.1 still counts as a fraction
    r.debit_column_bbox = box(0.6, 0.3, 0.7, 0.9);
    r.credit_column_bbox = box(0.75, 0.3, 0.9, 0.9);
    r.v_offset = 0.004;
    r.account_holder = "M. de Vries";

    const LayoutMapping m = create_layout_mapping(r, "RABO", "NL", "T2");
    EXPECT_EQ(m.page_width_pt, 595);
    EXPECT_EQ(m.page_height_pt, 840);
    EXPECT_NEAR(m.field_bank_name.x_start, 0.16799, 1e-5);
    EXPECT_NEAR(m.field_bank_name.y_start, 0.23756, 1e-5);
    EXPECT_NEAR(m.field_bank_name.x_end, 0.50397, 1e-5);
    EXPECT_NEAR(m.field_bank_name.y_end, 0.29695, 1e-5);
    EXPECT_EQ(m.field_account_holder, (BoundingBox{0.1, 0.2, 0.3, 0.25}));
    // The 1.1 edge is kept as it came, neither clamped to 1 nor divided by the page width.
    ASSERT_TRUE(m.field_iban.has_value());
    EXPECT_DOUBLE_EQ(m.field_iban->x_end, 1.1);
    // A box the request lacks becomes an empty optional where the field is optional, and an
    // all-zero box where it is not.
    EXPECT_FALSE(m.field_bic.has_value());
    EXPECT_EQ(m.field_opening_balance, BoundingBox{});
    // Only the column boxes that were given become columns, and column_count follows their number
    // rather than a fixed table shape.
    ASSERT_EQ(m.columns.size(), 2u);
    EXPECT_EQ(m.column_count, 2);
    EXPECT_EQ(m.columns[0].label, "debit");
    EXPECT_EQ(m.columns[0].data_type, "amount");
    EXPECT_EQ(m.columns[0].header_text, "Debit");
    EXPECT_EQ(m.columns[1].label, "credit");
    EXPECT_DOUBLE_EQ(m.columns[1].y_end, 0.9);
    EXPECT_EQ(m.header_region, (BoundingBox{0, 0, 1, 0.25}));
    EXPECT_EQ(m.body_region, (BoundingBox{0, 0.25, 1, 0.95}));
    EXPECT_EQ(m.bank_name, "Unknown");
    EXPECT_EQ(m.bank_code, "RABO");
    EXPECT_EQ(m.tier, "T2");
    EXPECT_EQ(m.language, "en");
    EXPECT_DOUBLE_EQ(m.v_offset, 0.004);
    EXPECT_EQ(m.account_holder, "M. de Vries");
    EXPECT_EQ(m.account_number, "");
    // The id holds a time in the form PDF dates use, fourteen digits and an offset with
    // apostrophes, so only its shape can be checked.
    EXPECT_TRUE(Regex(R"(DYNAMIC_FRESH_D:\d{14}[+-]\d{2}'\d{2}')").full_match(m.fingerprint_id))
        << m.fingerprint_id;

    // A second page size: the recorded 610 by 790 again ends in a multiple of five, like 595 by
    // 840 above.
    InteractiveMappingRequest letter;
    letter.file_path = fixture("running_balance_en").string();
    letter.date_column_bbox = box(0.05, 0, 0.2, 1);
    letter.description_column_bbox = box(0.2, 0, 0.6, 1);
    const auto lm = create_layout_mapping(letter, "HFED", "US", "T1");
    EXPECT_EQ(lm.page_width_pt, 610);
    EXPECT_EQ(lm.page_height_pt, 790);
    ASSERT_EQ(lm.columns.size(), 2u);
    EXPECT_EQ(lm.columns[0].label, "date");
    EXPECT_EQ(lm.columns[1].data_type, "text");

    // A file that cannot be opened is an error. The factory does not fall back to the record's
    // default page of 595 by 842.
    letter.file_path = "/nonexistent/statement.pdf";
    EXPECT_THROW(create_layout_mapping(letter, "X", "NL", "T1"), pdf::PdfError);
}

}  // namespace
