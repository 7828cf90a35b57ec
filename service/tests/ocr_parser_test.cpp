// The OCR reader's text rules: bank detection, headers, rows, years, segments, spacing.
#include "services/ingestion/ocr/ocr_parser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pdf_fixtures.h"

namespace {

using namespace kestrova::ingestion::ocr;
using kestrova::Date;
using kestrova::Decimal;

// Gives the row reader the two header values these tests lean on: period_end, which year-less
// dates are resolved against, and page_no, which comes back as each row's page_number.
SegmentHeader header_dated(int y, int m, int d) {
    SegmentHeader h;
    h.period_end = Date{y, m, d};
    h.page_no = 1;
    return h;
}

// The year is chosen from the statement date and the row before. 20-12 on a statement of 15
// January 2025 falls in 2024, since December 2025 would lie after the statement. 05-01 on a
// statement of 15 December 2024 is January 2024 on its own, but January 2025 once the row before
// is dated 20 December 2024: the rows run on over the year end, even past the statement date.
TEST(OcrYears, InferredAcrossTheYearEnd) {
    struct Case {
        Date stmt;
        int day, month;
        std::optional<Date> previous;
        Date expected;
    };
    const Case cases[] = {
        {{2025, 1, 15}, 20, 12, std::nullopt, {2024, 12, 20}},
        {{2025, 1, 15}, 5, 1, Date{2024, 12, 20}, {2025, 1, 5}},
        {{2024, 12, 15}, 5, 1, Date{2024, 12, 20}, {2025, 1, 5}},
        {{2024, 12, 15}, 5, 1, std::nullopt, {2024, 1, 5}},
        {{2024, 12, 15}, 31, 2, std::nullopt, {2024, 12, 15}},  // impossible: the statement date
    };
    for (const Case& c : cases)
        EXPECT_EQ(infer_transaction_year(c.day, c.month, c.stmt, c.previous), c.expected)
            << c.day << "-" << c.month;
}

TEST(OcrRows, DatesSignsBalanceRowsAndConfidence) {
    // Not const: the reader writes the figure of an opening balance row back into this header,
    // which is checked below as previous_balance.
    SegmentHeader h = header_dated(2025, 1, 15);
    // Nine lines, of which the title matches no row pattern. The other eight match, and two of
    // those give no row: SALDO INIZIALE goes to the header and 31-02 becomes a warning.
    const std::string text =
        "Statement of account\n"
        "20-12   Rent                 500,00\n"
        "05-01   Salary             2.000,00\n"
        "06-01   SALDO INIZIALE     1.234,56\n"
        "07-01   ACCREDITO INTERESSI   -3,00\n"
        "08-01   ADDEBITO INTERESSI     3,00\n"
        "09-01   Coffee               -2,50   997,50\n"
        "31-02   Broken date           1,00\n"
        "10-01-2025 Full year           4,00\n";
    const RowsResult r = parse_transaction_rows(text, h, RowPatterns{});
    ASSERT_EQ(r.rows.size(), 6u) << (r.warnings.empty() ? "" : r.warnings[0]);
    // The first row has no row before it, so 15 January 2025 alone puts 20-12 in 2024. That date
    // then serves as the previous one for 05-01, which lands in 2025.
    EXPECT_EQ(r.rows[0].date, (Date{2024, 12, 20}));
    EXPECT_EQ(r.rows[0].amount.to_string(), "500.00");  // printed sign kept
    EXPECT_EQ(r.rows[1].date, (Date{2025, 1, 5}));
    EXPECT_EQ(r.rows[1].amount.to_string(), "2000.00");
    EXPECT_EQ(r.rows[2].amount.to_string(), "-3.00");  // a printed minus outweighs a credit word
    EXPECT_EQ(r.rows[3].amount.to_string(), "-3.00");  // an open sign, settled by a debit word
    EXPECT_EQ(r.rows[4].amount.to_string(), "-2.50");
    EXPECT_EQ(r.rows[4].balance, std::nullopt);  // the default mapping reads the third amount
    EXPECT_EQ(r.rows[5].date, (Date{2025, 1, 10}));
    EXPECT_EQ(r.rows[0].row_number, 1);
    // Numbers run over the rows kept, from 1, so the ninth line of the text is row 6.
    EXPECT_EQ(r.rows[5].row_number, 6);
    EXPECT_EQ(r.rows[0].page_number, 1);
    EXPECT_EQ(h.previous_balance.to_string(), "1234.56");
    ASSERT_EQ(r.warnings.size(), 1u);
    // rfind from position 0 can match only at the start, so this tests the beginning of the
    // warning and leaves the rest of its wording free.
    EXPECT_EQ(r.warnings[0].rfind("Skipped row — bad date '31-02'", 0), 0u) << r.warnings[0];
    // 8 matches; the balance row and the bad date are not rows.
    EXPECT_DOUBLE_EQ(r.confidence, 6.0 / 8.0);
}

// A row's two-digit year is read as the header's is: 2000s below 50, 1900s from it.
TEST(OcrRows, TwoDigitYearsFollowTheHeadersRule) {
    // The statement date is in 2025, yet neither year below is pulled towards it: a printed year,
    // even of two digits, is not inferred.
    SegmentHeader h = header_dated(2025, 1, 15);
    const std::string text =
        "05-01-49   Rent                 500,00\n"
        "06-01-99   Salary             2.000,00\n";
    const RowsResult r = parse_transaction_rows(text, h, RowPatterns{});
    ASSERT_EQ(r.rows.size(), 2u) << (r.warnings.empty() ? "" : r.warnings[0]);
    EXPECT_EQ(r.rows[0].date, (Date{2049, 1, 5}));
    EXPECT_EQ(r.rows[1].date, (Date{1999, 1, 6}));
    // Reads the same printed date through the header reader, so the two readers cannot drift apart
    // on the century without failing here.
    EXPECT_EQ(parse_segment_header("Date 06-01-99 x", {})->period_end, r.rows[1].date);
}

TEST(OcrRows, ProfilePatternsMappingAndMergedLines) {
    SegmentHeader h = header_dated(2024, 3, 31);
    RowPatterns p;
    // Four groups: date, description, a figure and an optional second figure. The class for the
    // figures holds no sign, so a sign can come only from the column.
    p.row_pattern = R"(^(\d{2}-\d{2})\s+(.+?)\s+([\d.,]+)(?:\s+([\d.,]+))?\s*$)";
    // Neither "04-03 Huur" nor "maart 650,00" fits the pattern alone; joined they make one row.
    // The line before the first date has no row to join and is dropped, and the blank line adds
    // nothing to a description.
    p.merge_multiline = true;
    // Indexes count the pattern's groups from zero with the date as 0, so description 1 is the
    // second group and credit 3 the fourth. Adding a group to the pattern shifts the indexes after
    // it.
    p.column_mapping = {{"description", 1}, {"debit", 2}, {"credit", 3}};
    const std::string text =
        "header text dropped\n"
        "04-03 Huur\n"
        "maart 650,00 \n"
        "\n"
        "11-03 Salaris 0,00 1.850,25\n";
    const RowsResult r = parse_transaction_rows(text, h, p);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].description, "Huur maart");
    EXPECT_EQ(r.rows[0].amount.to_string(), "-650.00");  // a debit column is mapped
    EXPECT_EQ(r.rows[1].amount.to_string(), "1850.25");  // the credit keeps its sign
}

// A row printed without a date takes the row before's date (or the period's end) and is
// marked as undated, so the statement cannot be verified clean on it.
TEST(OcrRows, ARowWithoutADateIsMarked) {
    SegmentHeader h = header_dated(2024, 3, 31);
    RowPatterns p;
    // The dash is an alternative inside the date group; without it an undated line would not match
    // and its amount would be lost.
    p.row_pattern = R"(^(\d{2}-\d{2}|—)\s+(.+?)\s+([\d.,]+)\s*$)";
    p.column_mapping = {{"description", 1}, {"amount", 2}};
    const RowsResult r =
        parse_transaction_rows("— Kosten 2,50\n04-03 Huur 650,00\n— Rente 1,00\n", h, p);
    ASSERT_EQ(r.rows.size(), 3u);
    // No row stands before this one, so it falls back to the header's period_end, 31 March.
    EXPECT_EQ(r.rows[0].date, (Date{2024, 3, 31}));
    EXPECT_FALSE(r.rows[0].date_read);
    EXPECT_TRUE(r.rows[1].date_read);
    // The fallback is the date of the row just before, 4 March, and no longer the period's end.
    EXPECT_EQ(r.rows[2].date, (Date{2024, 3, 4}));
    EXPECT_FALSE(r.rows[2].date_read);
}

// One row through the row reader: the amount it reads and whether the page gave its sign.
struct SignCase {
    const char* line;
    // A reference, so the patterns must outlive the case; the callers keep them as locals for the
    // whole call.
    const RowPatterns& patterns;
    const char* amount;
    bool printed;
};

// A failed row count ends the whole call, since ASSERT returns from the function: the cases after
// it are then not run. ASSERT also requires the function to return void.
void expect_signs(std::initializer_list<SignCase> cases) {
    for (const SignCase& c : cases) {
        // A new header for each case, because the reader may write to it and no case should depend
        // on the one before.
        SegmentHeader h = header_dated(2024, 3, 31);
        const RowsResult r = parse_transaction_rows(std::string(c.line) + "\n", h, c.patterns);
        ASSERT_EQ(r.rows.size(), 1u) << c.line;
        EXPECT_EQ(r.rows[0].amount.to_string(), c.amount) << c.line;
        EXPECT_EQ(r.rows[0].sign_printed, c.printed) << c.line;
    }
}

// Which rows the page gives the sign of: only those may no sign pass change.
TEST(OcrRows, APrintedSignIsMarked) {
    RowPatterns two;
    // Here the figures may carry + or -, so a sign can come from the figure itself as well as from
    // its column.
    two.row_pattern = R"(^(\d{2}-\d{2})\s+(.+?)\s+([\d.,+-]+)(?:\s+([\d.,+-]+))?\s*$)";
    two.column_mapping = {{"description", 1}, {"debit", 2}, {"credit", 3}};
    const RowPatterns plain;
    // In the two-column pattern a lone figure fills the first amount group, the debit: 650,00 is
    // read as -650.00, but only by position, so its sign counts as not printed. A second figure,
    // even 0,00, shows which column the amount stands in and makes the sign a printed one.
    expect_signs({
        {"04-03 Rent -100,00", plain, "-100.00", true},
        {"04-03 Rent 100,00", plain, "100.00", false},
        {"04-03 Salaris 0,00 1.850,25", two, "1850.25", true},       // both columns printed
        {"04-03 Huur 650,00", two, "-650.00", false},                // a lone figure may be either
        {"04-03 Huur 650,00 0,00", two, "-650.00", true},            // a zero credit beside a debit
        {"04-03 Accredito rimborso -30,00", plain, "-30.00", true},  // no keyword turns it
    });
}

// The description's sign words settle only a sign the page leaves open: a sign printed with
// the figure, or given by a row that prints both columns, stands against them.
TEST(OcrRows, SignKeywordsSettleOnlyAnOpenSign) {
    RowPatterns signed_figures;
    // Takes + and - into the figure, so that "+3,00" reaches the reader with its sign and can
    // stand against the debit word beside it.
    signed_figures.row_pattern = R"(^(\d{2}-\d{2})\s+(.+?)\s+([\d.,+-]+)\s*$)";
    signed_figures.column_mapping = {{"description", 1}, {"amount", 2}};
    RowPatterns two;
    two.row_pattern = R"(^(\d{2}-\d{2})\s+(.+?)\s+([\d.,]+)(?:\s+([\d.,]+))?\s*$)";
    two.column_mapping = {{"description", 1}, {"debit", 2}, {"credit", 3}};
    const RowPatterns plain;
    // In the last case the lone 650,00 would be a debit by its position, and the credit word turns
    // it to 650.00. In "Addebito SDD 0,00 25,00" the credit column is printed, so the debit word
    // changes nothing.
    expect_signs({
        // Printed: the figure's sign, or the column a two-column row puts it in.
        {"04-03 ACCREDITO INTERESSI -3,00", plain, "-3.00", true},
        {"04-03 ADDEBITO INTERESSI +3,00", signed_figures, "3.00", true},
        {"04-03 Addebito SDD 0,00 25,00", two, "25.00", true},
        {"04-03 Stipendio marzo 1.850,25 0,00", two, "-1850.25", true},
        // Open: the words settle it, and it stays open to the sign passes.
        {"04-03 ADDEBITO INTERESSI 3,00", plain, "-3.00", false},
        {"04-03 Accredito stipendio 650,00", two, "650.00", false},
    });
}

TEST(OcrHeader, FieldsByLabel) {
    const std::string text =
        "Statement of account\nDate 15-01-2025\nAccount number 12 34 56 789\nStmt no: 7\n"
        "Page 2   No of pages 3\nPrevious balance EUR 1.000,00\nNew balance 2.380,50.\n"
        "Total amount debit 620,50\nTotal amount credit 2.000,00\n";
    const auto h = parse_segment_header(text, HeaderLabels{});
    ASSERT_TRUE(h);
    EXPECT_EQ(h->period_end, (Date{2025, 1, 15}));
    // The blanks between the digit groups become dots, which gives one spelling for an account
    // number however it is printed.
    EXPECT_EQ(h->account_number, "12.34.56.789");
    EXPECT_EQ(h->ordering_key_value, 7);
    EXPECT_EQ(h->page_no, 2);
    EXPECT_EQ(h->total_pages, 3);
    EXPECT_EQ(h->previous_balance.to_string(), "1000.00");
    // The full stop that ends the sentence is not taken into the figure.
    EXPECT_EQ(h->new_balance.to_string(), "2380.50");
    EXPECT_EQ(h->total_debit.to_string(), "620.50");
    EXPECT_EQ(h->total_credit.to_string(), "2000.00");

    // The century turns between 49 and 50: 49 gives 2049 and 50 gives 1950.
    EXPECT_EQ(parse_segment_header("Date 15-01-49 x", {})->period_end, (Date{2049, 1, 15}));
    EXPECT_EQ(parse_segment_header("Date 15-01-50 x", {})->period_end, (Date{1950, 1, 15}));
    // A header needs a date that exists: with none, or with 31 February, the result is empty and
    // not a header with a default date.
    EXPECT_FALSE(parse_segment_header("no date here", {}));
    EXPECT_FALSE(parse_segment_header("Date 31-02-2025", {}));
}

TEST(OcrBank, DetectedByIbanCodeAnchorOrLabels) {
    struct Case {
        const char* text;
        const char* bank;
        const char* method;
    };
    // The cases go from the strongest evidence to none: the bank code in an IBAN, found with
    // blanks inside it or in lower case, then a bank's name, then the field labels of a known
    // layout.
    const Case cases[] = {
        {"Rekening NL91ABNA0417164300", "abn_amro_nl", "iban_prefix"},
        {"IBAN NL20 INGB 0987 6543 21", "ing_nl", "iban_prefix"},
        {"iban gb29nwbk60161331926819", "natwest_uk", "iban_prefix"},
        {"IT60X0306909606100000063758", "intesa_sanpaolo_it", "iban_prefix"},
        // "UK" is no IBAN country: only the name below identifies the bank.
        {"UK29NWBK60161331926819 NatWest", "natwest_uk", "name_anchor"},
        {"Welcome to ING Bank", "ing_nl", "name_anchor"},
        {"Stmt no 3 Previous balance 1,00 New balance 2,00", "abn_amro_nl", "field_names"},
        {"nothing to see", "unknown", "none"},
    };
    for (const Case& c : cases) {
        const BankDetectionResult r = detect_bank_from_ocr(c.text);
        EXPECT_EQ(r.bank_id, c.bank) << c.text;
        EXPECT_EQ(r.method, c.method) << c.text;
    }
    EXPECT_DOUBLE_EQ(detect_bank_from_ocr("NL91ABNA0417164300").confidence, 0.99);
    EXPECT_EQ(detect_bank_from_ocr("NL91ABNA0417164300").evidence, "IBAN bank code: ABNA");
    const auto labels = detect_bank_from_ocr("Stmt no Page No of pages Previous balance");
    // Compared with a tolerance because the confidence is a floating-point value; the labels are
    // Stmt no, Page, No of pages and Previous balance.
    EXPECT_NEAR(labels.confidence, 0.8, 1e-9);  // four labels
}

TEST(OcrSegments, SeparatorsAndBoundaries) {
    // Without a profile pattern a page holding just a month and a year is a separator; its label
    // is trimmed and capitalised.
    EXPECT_EQ(is_separator_page("  januari 2025 ", std::nullopt).label, "Januari 2025");
    // The same month and year after 121 other characters is ordinary page text, so the words alone
    // do not make a separator.
    EXPECT_FALSE(
        is_separator_page(std::string(121, 'x') + " Januari 2025", std::nullopt).separator);
    EXPECT_FALSE(is_separator_page("Januari 1999", std::nullopt).separator);
    // A profile's own pattern is matched without regard to case, and the label is the matched part
    // alone, without the dashes around it.
    EXPECT_EQ(is_separator_page("-- DIVIDER 3 --", std::string("divider \\d")).label, "DIVIDER 3");

    const std::string three =
        "Statement of account\nA\nstatement OF ACCOUNT\nB\nStatement of account\nC";
    // The repeated title starts a segment each time, whatever its case.
    EXPECT_EQ(detect_segment_boundaries(three, {}).size(), 3u);
    const std::string by_account = "x 12.34.56.789 y\nz 98 76 54 321";
    // Without a title, account numbers mark the segments, written with dots or with blanks. The
    // values are character offsets: the first number starts at 2, and the second at 19, after the
    // 17 characters of the first line and "z ".
    EXPECT_EQ(detect_segment_boundaries(by_account, {}), (std::vector<size_t>{2, 19}));
}

TEST(OcrText, ColumnSpacingAndLineOrder) {
    // The words come out of reading order on purpose: "second" is listed first but belongs to the
    // lower line. "first" ends at 10 + 40 = 50 and "wide" starts at 90, so 40 px make five blanks,
    // 8 px each. The 2 px before "near" are less than one blank, yet one is kept so the words do
    // not run together.
    std::vector<OcrWord> words = {
        {1, 1, 2, 10, 200, 40, 20, "second"},
        {1, 1, 1, 10, 100, 40, 20, "first"},
        {1, 1, 1, 90, 100, 40, 20, "wide"},   // 40 px after "first": five blanks
        {1, 1, 1, 132, 100, 40, 20, "near"},  // 2 px: one blank
    };
    EXPECT_EQ(columnar_text(words), "first     wide near\nsecond");
}

TEST(OcrText, DescriptionParts) {
    // The reference follows NR:, the merchant runs from there to the comma, and the time is what
    // follows the slash after the date.
    const DescriptionParts bea =
        parse_abn_amro_description("BEA NR:AB12CD ALBERT HEIJN 1021, 05-01-25/14:22 PAS123");
    EXPECT_EQ(bea.txn_type, "BEA");
    EXPECT_EQ(bea.reference, "AB12CD");
    EXPECT_EQ(bea.raw_time, "14:22");
    EXPECT_EQ(bea.merchant_name, "ALBERT HEIJN 1021");
    // The name after Naam: ends at the comma, and with no shop in the text it serves as the
    // merchant too.
    const DescriptionParts sepa =
        parse_abn_amro_description("SEPA Overboeking IBAN: NL91ABNA0417164300 Naam: M. Holt, ref");
    EXPECT_EQ(sepa.counterparty_iban, "NL91ABNA0417164300");
    EXPECT_EQ(sepa.counterparty_name, "M. Holt");
    EXPECT_EQ(sepa.merchant_name, "M. Holt");
}

// Every shipped profile reads, and declares each key it writes: a misspelt key would
// otherwise be read as its default.
TEST(BankProfiles, ShippedProfilesHaveNoUnknownKey) {
    const auto folder = std::filesystem::path(KESTROVA_SOURCE_DIR) / "data" / "bank_profiles";
    // Counts the profiles read, so that a folder without any .json file fails at the end instead
    // of passing with nothing checked.
    size_t read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".json") continue;
        std::vector<std::string> unknown;
        const auto profile = read_bank_profile(entry.path(), &unknown);
        ASSERT_TRUE(profile.has_value()) << entry.path();
        // Profiles are looked up by file name, so an id that differs from it would be found under
        // one name and reported under another.
        EXPECT_EQ(profile->bank_id, entry.path().stem().string());
        EXPECT_EQ(unknown, std::vector<std::string>{}) << entry.path();
        ++read;
    }
    EXPECT_GT(read, 0u);
}

TEST(BankProfiles, UnknownKeysAreReportedByPath) {
    // A misspelt parent is reported once, by its own path: "layuot" is listed but the "type"
    // inside it is not. The last two cases hold accepted keys and report nothing.
    const struct {
        const char* json;
        std::vector<std::string> unknown;
    } cases[] = {
        {R"({"bank_id": "x", "languges": ["nld"]})", {"languges"}},
        {R"({"formats": {"scanned_pdf": {"layuot": {"type": "x"}, "layout": {"kind": 1}}}})",
         {"formats.scanned_pdf.layuot", "formats.scanned_pdf.layout.kind"}},
        {R"({"description_patterns": {"column_mapping": {"credit": 3}}})", {}},
        {R"({"formats": {"scanned_pdf": {"amount_format": {"decimal_separator": ","}}}})", {}},
    };
    const kestrova::testing::ScratchDir dir;
    for (const auto& c : cases) {
        std::vector<std::string> unknown;
        // Unknown keys are reported but do not refuse the profile. Each case overwrites the same
        // file, so it must be read afresh on each call.
        ASSERT_TRUE(read_bank_profile(dir.write("p.json", c.json), &unknown)) << c.json;
        EXPECT_EQ(unknown, c.unknown) << c.json;
    }
}

TEST(BankProfiles, DefaultsAndRefusals) {
    const kestrova::testing::ScratchDir dir;
    dir.write("bare.json", "{}");
    dir.write("typed_wrong.json", R"({"bank_id": "typed_wrong", "languages": "nld"})");
    dir.write("not_json.json", "{");
    dir.write(
        "named.json",
        R"({"bank_id": "named", "bank_name": "Named Bank", "detection_anchors": ["Named Bank"]})");
    BankProfiles profiles(dir.path());

    // An empty object is a valid profile, found by its file name; each value checked below is
    // therefore a default.
    const auto bare = profiles.find("bare");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->languages, std::vector<std::string>{"eng"});
    EXPECT_EQ(bare->formats.scanned_pdf.layout.type, "multi_segment_grid");
    EXPECT_TRUE(bare->formats.scanned_pdf.date_format.year_inference_required);
    EXPECT_FALSE(bare->formats.scanned_pdf.separator_pages.present);
    EXPECT_EQ(bare->formats.scanned_pdf.header_field_labels.previous_balance, "Previous balance");
    const RowPatterns rows = bare->description_patterns.row_patterns();
    EXPECT_EQ(rows.column_mapping, RowPatterns{}.column_mapping);
    EXPECT_FALSE(rows.merge_multiline);
    EXPECT_EQ(profiles.find("bare"), bare);  // read once, then kept

    // One value of the wrong type, a string where a list belongs, refuses the whole profile. Like
    // broken JSON or a missing file, it gives an empty result and no exception.
    EXPECT_FALSE(profiles.find("typed_wrong"));
    EXPECT_FALSE(profiles.find("not_json"));
    EXPECT_FALSE(profiles.find("missing"));
    EXPECT_FALSE(profiles.find("../bare"));

    // Only profiles that name their bank take part in detection.
    const auto all = profiles.all();
    // "bare" can be found by id but names no bank, and the two faulty files do not load, which
    // leaves one of the four.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->bank_name, "Named Bank");
    // The anchor "Named Bank" matches despite lower case and the run of blanks, as both are common
    // in OCR text.
    EXPECT_EQ(detect_bank_from_ocr("Statement of named   bank", profiles).bank_id, "named");
}

}  // namespace
