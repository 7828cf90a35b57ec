// The forensic workbook: sixteen sheets in a fixed order, named in the report language, their
// contents in English but for the category labels and the joint-account note.
#include <uuid/uuid.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/log.h"
#include "core/money_format.h"
#include "core/text.h"
#include "services/branding/branding.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/reports/common/output_file.h"
#include "services/reports/common/report_text.h"
#include "services/reports/common/sheet_style.h"
#include "services/reports/engine/xlsx/sheet_model.h"
#include "services/reports/forensic/forensic_context.h"
#include "services/reports/forensic/forensic_report.h"
#include "services/reports/forensic/forensic_shared.h"
#include "services/reports/i18n/translations.h"
#include "services/reports/images/cashflow_image.h"
#include "services/reports/images/logo_image.h"
#include "services/reports/narratives/forensic_narratives.h"

namespace kestrova::reports::forensic {
namespace {

using xlsx::CellRange;
using xlsx::Color;
using xlsx::HAlign;
using xlsx::Sheet;
using xlsx::Style;
using xlsx::VAlign;
using xlsx::Value;

// Used by the cover, where a logo that cannot be embedded is logged and the report goes on.
const Logger kLog("kestrova.reports.forensic");

// Colours are written as 0xRRGGBB. White is the text colour on navy and gold, while deep red,
// amber and the green text go on the pale fills of the same hue below.
constexpr Color kNavy = 0x1E3A5F, kGold = 0xB08D57, kDeepRed = 0x9B1F2D, kAmber = 0xD97706,
                kSlateDark = 0x374151, kWhite = 0xFFFFFF, kGrey = 0x6B7280, kGreenText = 0x166534;
// Red, amber and green carry a judgement on the row. The pale grey marks the "notable" tier, the
// zebra shade belongs to alternate table rows, and the sub fill sits behind section titles and
// summary tiles.
constexpr Color kFillRed = 0xFFCCCC, kFillAmber = 0xFFE8A3, kFillPale = 0xE5E7EB,
                kFillZebra = 0xF1F5F9, kFillSub = 0xD6E4F0, kFillGreen = 0xDCFCE7;
constexpr Color kBorderColor = 0xCBD5E1;
constexpr const char* kFont = "Calibri";
// Said under every documented-minimum sum, whose groups may share a line.
constexpr const char* kOverlapNote =
    "The sum adds the rows above it; a transaction in two groups is counted in each.";

using sheet::category_pie;
using sheet::centred;
using sheet::col;
using sheet::filled;
using sheet::r;
using sheet::widths;

// Sets nothing but the font name. It is the start for cells that carry a fill and no text, such as
// the cover bands and the register's separator rows.
Style base() {
    Style s;
    s.font_name = kFont;
    return s;
}
Style font(double size, bool bold, std::optional<Color> color, bool italic = false) {
    return sheet::font(kFont, size, bold, color, italic);
}
Style title_font() {
    return font(24, true, kWhite);
}
Style heading_font() {
    return font(16, true, kNavy);
}
Style subheading_font() {
    return font(12, true, kNavy);
}
Style header_font() {
    return font(11, true, kWhite);
}
Style bold_font() {
    return font(11, true, std::nullopt);
}
Style italic_font() {
    return font(11, false, kGrey, true);
}
Style normal_font() {
    return font(11, false, kSlateDark);
}

// Changes the style it is given and returns that same object, so it needs a named variable. Use
// with_thin for a temporary or for a style that must stay as it was.
Style& thin(Style& s) {
    s = sheet::bordered(std::move(s), kBorderColor);
    return s;
}
// Works on its own copy, so a shared style such as `cell` can be passed in without gaining a
// border itself.
Style with_thin(Style s) {
    return thin(s);
}
Style wrapping(Style s) {
    return sheet::wrapped(std::move(s));
}
// Sets the vertical position as well as the horizontal one, so it replaces an earlier vertical
// alignment in the style.
Style right(Style s) {
    s.align = HAlign::Right;
    s.valign = VAlign::Center;
    return s;
}

// Writes one cell per text, starting at `first_col`. A heading that spans several columns has to
// be merged separately, as the executive summary does for its last one.
void header_row(Sheet& sh, int row, const std::vector<std::string>& headers, int first_col = 0) {
    Style s = centred(filled(header_font(), kNavy));
    sheet::header_row(sh, row, headers, thin(s), first_col);
}

// Returns the row it wrote to, so a caller can go on with ++row for the table header and ++row
// again for the first data row.
int section_title(Sheet& sh, std::string_view text, std::optional<int> row = {}) {
    const int at = row ? *row : sh.last_row() + 2;
    sh.set(at, 0, std::string(text), filled(heading_font(), kFillSub));
    sh.set_row_height(at, 24);
    return at;
}

// Shades every second row and leaves the first one plain: for rows 4 to 7 it shades 5 and 7. It
// must run after the cells are written, because it takes the style they have and changes nothing
// but the fill.
void zebra(Sheet& sh, int first, int last, int columns) {
    for (int row = first + 1; row <= last; row += 2)
        for (int c = 0; c < columns; ++c) {
            const Style& cur = sh.style_at(row, c);
            // A cell that already has a fill other than white keeps it, so a colour with a meaning
            // is not painted over.
            if (cur.fill && *cur.fill != kWhite) continue;
            // Copied before set_style, since `cur` refers to the style held by the sheet.
            Style s = cur;
            s.fill = kFillZebra;
            sh.set_style(row, c, s);
        }
}

// Also hides the gridlines of the whole sheet, so sheets that open with a title block need no call
// of their own. The height goes to the first row of the range.
void title_block(Sheet& sh, const CellRange& range, std::string_view text, double height) {
    sh.merge(range, std::string(text), filled(title_font(), kNavy));
    sh.set_row_height(range.first_row, height);
    sh.hide_gridlines();
}

// Formats in English whatever the report language is, in line with the English contents of the
// sheets. The result is text, so a cell filled with it cannot be summed.
std::string money_text(const Decimal& v, const ForensicContext& ctx) {
    return format_money(v, ctx.currency, "en", ctx.currency_position);
}

// Positive and negative amounts with the currency in front; zero shows as an empty cell.
std::string currency_format(std::string_view currency) {
    // The currency is quoted so that Excel prints its letters instead of reading them as format
    // codes. For EUR the result is "EUR "#,##0.00;"EUR "-#,##0.00; and the empty section after the
    // last semicolon is the one Excel applies to zero.
    std::string quoted = "\"" + std::string(currency) + " \"";
    return quoted + "#,##0.00;" + quoted + "-#,##0.00;";
}

// Takes the leading digits of a random UUID with its dashes removed, in upper case. There are 32
// digits to take from, so a larger request returns 32. The thirteenth digit is the UUID version, a
// constant 4, so sixteen digits hold fifteen that vary.
std::string random_hex(size_t digits) {
    uuid_t id;
    uuid_generate_random(id);
    // The text form of a UUID is 36 characters, and one more is needed for the terminating zero.
    char buf[37];
    uuid_unparse_lower(id, buf);
    std::string hex;
    for (char c : std::string(buf))
        if (c != '-') hex.push_back(c);
    return text::to_upper(hex.substr(0, digits));
}

// Turns underscores into spaces and raises the first letter of each word: "generic" becomes
// "Generic" and "a_bc" becomes "A Bc". Letters outside a to z pass through unchanged, so UTF-8
// bytes stay intact.
std::string scope_title(std::string_view scope) {
    std::string out;
    bool start = true;
    for (char c : scope) {
        if (c == '_') c = ' ';
        if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out.push_back(c);
        // Tested after the underscore was replaced, so a letter behind "_" counts as the start of
        // a word just like one behind a space.
        start = c == ' ';
    }
    return out;
}

// Sheet writers ------------------------------------------------------------------------------

void sheet_cover(Sheet& sh, const ForensicContext& ctx, const ForensicReportInput& in,
                 const branding::ReportBranding& brand) {
    widths(sh, {{'A', 14}, {'B', 30}, {'C', 30}, {'D', 30}, {'E', 30}, {'F', 4}});
    sh.hide_gridlines();
    // The branding gives the accent as hex text; "1E3A5F" becomes 0x1E3A5F, the same form as the
    // colour constants above.
    const Color accent = static_cast<Color>(std::stoul(branding::accent_hex(brand), nullptr, 16));
    // Paints the band across A to F first. The merged texts written later cover B to E, so columns
    // A and F keep the accent from this loop.
    for (int row = 1; row <= 5; ++row)
        for (int c = 0; c < 6; ++c)
            sh.set_style(r(row), c, filled(base(), accent));
    const double heights[] = {12, 30, 24, 20, 10};
    for (int row = 1; row <= 5; ++row)
        sh.set_row_height(r(row), heights[row - 1]);

    // The logo is optional and its failure is too: an exception while reading or placing it ends
    // in the warning below, and the cover is finished without it.
    if (const auto logo = branding::effective_logo_path(brand)) {
        try {
            constexpr double kLogoMaxSidePx = 80;
            sh.insert_image(sheet_logo(*logo, r(2), col('A'), kLogoMaxSidePx));
        } catch (const std::exception& e) {
            kLog.warning("Could not embed branding logo from " + logo->string() + ": " + e.what());
        }
    }

    Style firm = filled(title_font(), accent);
    firm.align = HAlign::Left;
    firm.valign = VAlign::Center;
    sh.merge({r(2), col('B'), r(2), col('E')}, text::to_upper(branding::firm_label(brand)), firm);
    sh.merge({r(3), col('B'), r(3), col('E')}, std::string("FORENSIC FINANCIAL ANALYSIS"),
             filled(font(14, true, kWhite), accent));
    // A tagline of blanks counts as none, which leaves row 4 as plain accent.
    if (!text::strip(brand.firm_tagline).empty())
        sh.merge({r(4), col('B'), r(4), col('E')}, brand.firm_tagline,
                 filled(font(11, false, kWhite, true), accent));

    // Without a label the case gets one such as "Case-" and eight hex digits. It is drawn anew for
    // each build, so two exports of the same case differ unless the request names it.
    const std::string case_label =
        in.case_label && !in.case_label->empty() ? *in.case_label : "Case-" + random_hex(8);
    // The statement count is stored as a double to become a number cell, while the other values
    // here are text.
    std::vector<std::pair<std::string, Value>> lines = {
        {"Case label", case_label},    {"Scope", scope_title(in.scope)},
        {"Subject", ctx.subject_name}, {"Period analysed", ctx.period},
        {"Banks", ctx.banks},          {"Statements", static_cast<double>(ctx.statement_count)},
        {"Generated", now_minutes()},
    };
    // The row is left out when there is no name to show, and the report ID then moves up by one.
    // With it the block has nine lines, in rows 8 to 16, which stay clear of the attestation
    // heading in row 20.
    if (const auto prepared = branding::prepared_by(brand, in.prepared_by))
        lines.emplace_back("Prepared by", *prepared);
    // Drawn separately from the case label, so the two share no digits by design, and new with
    // each build.
    lines.emplace_back("Report ID", random_hex(16));
    for (size_t i = 0; i < lines.size(); ++i) {
        const int row = r(8) + static_cast<int>(i);
        sh.set(row, col('B'), lines[i].first, bold_font());
        Style v = normal_font();
        v.wrap = true;
        sh.merge({row, col('C'), row, col('E')}, lines[i].second, v);
        sh.set_row_height(row, 22);
    }
    sh.merge({r(20), col('B'), r(20), col('E')}, std::string("CHAIN OF CUSTODY ATTESTATION"),
             subheading_font());
    sh.merge({r(21), col('B'), r(27), col('E')},
             narratives::forensic_chain_of_custody_attestation(), wrapping(normal_font()));
    // Excel does not grow rows to fit a merged cell, so the room for the text is set by hand:
    // seven rows of 18 points give 126. A longer attestation needs more rows here and in the merge
    // above.
    for (int row = 21; row <= 27; ++row)
        sh.set_row_height(r(row), 18);
    // Fills A to F before the merge, so the gold band runs past the text on both sides.
    for (int c = 0; c < 6; ++c)
        sh.set_style(r(30), c, filled(base(), kGold));
    sh.merge({r(30), col('B'), r(30), col('E')},
             std::string("CONFIDENTIAL — PREPARED FOR LEGAL PROCEEDINGS"),
             filled(font(12, true, kWhite), kGold));
    sh.set_row_height(r(30), 26);

    const auto address = text::strip(brand.firm_address);
    std::vector<std::string> reach;
    // Contact and website join one line; a blank one is dropped so that no separator is left
    // dangling.
    for (const auto* part : {&brand.firm_contact, &brand.firm_website})
        if (!text::strip(*part).empty()) reach.push_back(text::strip(*part));
    // The firm's name is already in the band at the top, so it is repeated here only as the
    // heading of an address or contact line.
    if (address.empty() && reach.empty()) return;
    sh.merge({r(32), col('B'), r(32), col('E')}, branding::firm_label(brand), bold_font());
    int row = r(33);
    // Moves `row` on after writing. The contact line therefore takes row 33 itself when there is
    // no address, and row 34 when there is one.
    auto italic_line = [&](const std::string& s) {
        sh.merge({row, col('B'), row, col('E')}, s, font(11, false, kGrey, true));
        sh.set_row_height(row, 16);
        ++row;
    };
    if (!address.empty()) italic_line(address);
    if (!reach.empty()) italic_line(join_texts(reach, " · "));
}

// The layout is fixed from top to bottom: tiles in rows 4 to 9, the composition table in rows 14
// to 21, its note in row 22 and the narrative from row 23. Adding a row to one block means moving
// the row numbers of those below it.
void sheet_executive_summary(Sheet& sh, const ForensicContext& ctx, const ForensicReportInput& in) {
    widths(sh, {{'A', 4}, {'B', 30}, {'C', 30}, {'D', 30}, {'E', 30}, {'F', 4}});
    title_block(sh, {r(2), col('B'), r(2), col('E')}, "EXECUTIVE SUMMARY", 32);
    const std::vector<std::pair<std::string, std::string>> tiles = {
        {"Total inflows", money_text(ctx.total_credits, ctx)},
        {"Total outflows", money_text(ctx.total_debits, ctx)},
        {"Net flow", money_text(ctx.net_flow, ctx)},
        {"Hidden assets (min)", money_text(ctx.hidden_minimum, ctx)},
        {"Flagged transactions", std::to_string(ctx.flagged_count)},
        {"Missing months", std::to_string(ctx.missing_months_count)},
    };
    // Places the tiles three to a line, with the value above its label. Tile 4, the flagged
    // transactions, goes to row 8 because 4 is not below 3, and to column C because 4 % 3 is 1;
    // its label goes to row 9.
    for (size_t i = 0; i < tiles.size(); ++i) {
        const int row = i < 3 ? r(4) : r(8);
        const int c = col('B') + static_cast<int>(i % 3);
        Style value = with_thin(centred(filled(font(20, true, kNavy), kFillSub)));
        Style label = with_thin(filled(font(9, false, kGrey), kFillSub));
        label.align = HAlign::Center;
        label.valign = VAlign::Top;
        label.wrap = true;
        sh.set(row, c, tiles[i].second, value);
        sh.set(row + 1, c, tiles[i].first, label);
        sh.set_row_height(row, 30);
    }

    sh.merge({r(13), col('B'), r(13), col('E')},
             std::string("HIDDEN ASSETS — COMPOSITION OF THE DOCUMENTED MINIMUM"),
             subheading_font());
    sh.set_row_height(r(13), 22);
    header_row(sh, r(14), {"Component", "Amount"}, col('B'));
    {
        // The third heading spans D and E to match the merged notes below it, so it is written
        // apart from header_row, in the same look.
        Style s = with_thin(centred(filled(header_font(), kNavy)));
        sh.merge({r(14), col('D'), r(14), col('E')}, std::string("Source / definition"), s);
    }
    const std::string fmt = currency_format(ctx.currency);
    // These six lines fill rows 15 to 20, and the total sits at a fixed row 21. A seventh line
    // would be overwritten by the total unless that moves as well.
    const std::vector<std::tuple<std::string, Decimal, std::string>> comps = {
        {"Cash withdrawals (ATM / cash-out)", ctx.cash_total,
         "Untraceable once withdrawn — categorised as cash / ATM / withdrawal."},
        {"Investment / brokerage transfers", ctx.investment_total,
         "Outflows to investment / broker / securities counterparties."},
        {"Cryptocurrency transfers", ctx.crypto_total, "Outflows to crypto exchanges or wallets."},
        {"Foreign / international transfers", ctx.foreign_total, "SWIFT / cross-border outflows."},
        {"Implied flow through missing periods", ctx.missing_flow_estimate,
         "Estimated flow through undisclosed accounts and missing statement months (Patterns A & "
         "C)."},
        {"Family transfers (Pattern B)", ctx.family_total,
         "Total transferred to same-surname counterparties not dismissed by the analyst."},
    };
    for (size_t i = 0; i < comps.size(); ++i) {
        const int row = r(15) + static_cast<int>(i);
        const auto& [label, amount, note] = comps[i];
        // A zero amount prints as an empty cell through the number format, so its label is also
        // toned down to grey italics to show that the component has nothing in it.
        const bool zero = amount.is_zero();
        Style ls = with_thin(zero ? italic_font() : normal_font());
        Style as = with_thin(right(zero ? italic_font() : normal_font()));
        as.bold = !zero;
        as.num_format = fmt;
        sh.set(row, col('B'), label, ls);
        sh.set(row, col('C'), amount, as);
        sh.merge({row, col('D'), row, col('E')}, note, with_thin(wrapping(normal_font())));
        sh.set_row_height(row, 22);
    }
    {
        const int row = r(21);
        Style ls = with_thin(filled(font(11, true, kWhite), kGold));
        Style as = with_thin(right(filled(font(11, true, kWhite), kGold)));
        as.num_format = fmt;
        Style ns = with_thin(wrapping(filled(font(11, false, kWhite, true), kGold)));
        sh.set(row, col('B'), std::string("DOCUMENTED MINIMUM (sum)"), ls);
        // The total comes from the aggregation as a plain value. It is not a formula over the rows
        // above, so editing an amount in Excel does not change it.
        sh.set(row, col('C'), ctx.hidden_minimum, as);
        sh.merge({row, col('D'), row, col('E')},
                 std::string("Floor only — actual unobserved value is necessarily higher."), ns);
        sh.set_row_height(row, 24);
        sh.merge({row + 1, col('B'), row + 1, col('E')}, std::string(kOverlapNote), italic_font());
    }
    sh.merge({r(23), col('B'), r(23), col('E')}, std::string("OVERVIEW"), subheading_font());
    // With the narrative switched off the section keeps its heading and place and shows the short
    // notice instead, so the layout does not depend on the setting.
    const std::string body = in.use_ai_narrative
                                 ? narratives::forensic_executive_summary(ctx, in.scope)
                                 : "AI narrative disabled.";
    // The merge and the height loop below cover the same rows, 24 to 33, and have to be changed
    // together; that gives the text 180 points of height.
    sh.merge({r(24), col('B'), r(33), col('E')}, body, wrapping(normal_font()));
    for (int row = 24; row <= 33; ++row)
        sh.set_row_height(r(row), 18);
}

void sheet_methodology(Sheet& sh, const ForensicReportInput& in) {
    widths(sh, {{'A', 2}, {'B', 22}, {'C', 16}, {'D', 16}, {'E', 16}, {'F', 70}});
    title_block(sh, {r(1), col('B'), r(1), col('F')}, "METHODOLOGY & CHAIN OF CUSTODY", 30);
    sh.merge({r(3), col('B'), r(8), col('F')}, narratives::forensic_methodology_note(in.scope),
             wrapping(normal_font()));
    header_row(sh, r(10),
               {"File", "Parse method", "Confidence", "Verification", "Discrepancies", "SHA-256"});
    // Statements and verifications belong together by position. The shorter list sets the number
    // of rows, so three statements with two verifications give two rows and no read past the end.
    const size_t pairs = std::min(in.statements.size(), in.verifications.size());
    for (size_t i = 0; i < pairs; ++i) {
        const auto& s = in.statements[i];
        const auto& v = in.verifications[i];
        const int row = r(11) + static_cast<int>(i);
        Style cell = with_thin(normal_font());
        cell.wrap = true;
        cell.valign = VAlign::Center;
        sh.set(row, 0, s.file_name, cell);
        sh.set(row, 1, s.parse_method, cell);
        // A confidence of 0.95 is written as the text "95%".
        sh.set(row, 2, whole_percent(s.parse_confidence), cell);
        // The word and its fill both follow `is_clean`; the count in the next column is printed as
        // it was given and does not influence them.
        sh.set(row, 3, std::string(v.is_clean ? "CLEAN" : "DISCREPANCIES"),
               filled(cell, v.is_clean ? kFillGreen : kFillRed));
        sh.set(row, 4, std::to_string(v.discrepancy_count), cell);
        sh.set(row, 5, s.file_hash, cell);
        sh.set_row_height(row, 22);
    }
}

// A report marked as not applicable loses its own risk band here, so whatever band it carries does
// not reach the result column.
std::string band_of(const AuthenticityReport& report) {
    return report.applicable ? report.risk_band : "not_applicable";
}

// The authenticity sheet's finding rows, from row 5 down, one finding or figure a row.
class AuthenticityRows {
  public:
    // Keeps a reference to the sheet, which must outlive this object. The bordered, wrapping cell
    // style is built once and shared by the rows.
    explicit AuthenticityRows(Sheet& sh) : sh_(sh), cell_(with_thin(wrapping(normal_font()))) {}

    const Style& cell() const { return cell_; }
    // Starts from the common cell style, so a coloured cell keeps the same border and wrapping as
    // its neighbours.
    Style tinted(Color fill, Color text_color) const {
        Style s = filled(cell_, fill);
        s.bold = true;
        s.font_color = text_color;
        return s;
    }
    // The bands without a colour of their own, such as "clean" and "not_applicable", and unknown
    // ones get the plain cell.
    Style result_style(const std::string& band) const {
        if (band == "verified") return tinted(kFillGreen, kGreenText);
        if (band == "high_risk" || band == "rejected") return tinted(kFillRed, kDeepRed);
        if (band == "review") return tinted(kFillAmber, kAmber);
        return cell_;
    }
    // The one place that writes a row and moves on to the next, which keeps the row number and the
    // `any_` flag in step. The result colour is worked out from the band, but the severity style
    // is the caller's choice.
    void line(const std::string& file, const std::string& band, const std::string& sig,
              const std::string& severity, const Style& sev_style, const std::string& finding,
              const std::string& explanation) {
        sh_.set(row_, 0, file, cell_);
        sh_.set(row_, 1, band_label(band), result_style(band));
        sh_.set(row_, 2, sig, cell_);
        sh_.set(row_, 3, severity, sev_style);
        sh_.set(row_, 4, finding, cell_);
        sh_.set(row_, 5, explanation, cell_);
        ++row_;
        any_ = true;
    }
    // The next free row. statement_lines compares it before and after its work to learn whether
    // anything was written.
    int row() const { return row_; }
    bool any() const { return any_; }

  private:
    Sheet& sh_;
    Style cell_;
    // Row 4 holds the column headings, so the first finding goes directly below them.
    int row_ = r(5);
    bool any_ = false;
};

void authenticity_heading(Sheet& sh) {
    widths(sh, {{'A', 32}, {'B', 12}, {'C', 26}, {'D', 12}, {'E', 30}, {'F', 64}});
    title_block(sh, {r(1), 0, r(1), 5}, "DOCUMENT AUTHENTICITY", 26);
    Style note = italic_font();
    note.wrap = true;
    sh.merge({r(2), 0, r(2), 5},
             std::string("Where a bank applies a digital signature, Kestrova cryptographically "
                         "verifies it: a VERIFIED result is definitive evidence that the file is a "
                         "genuine, unaltered statement from the named issuer. Most banks do not "
                         "sign their statements, so \"None present\" is not in itself an "
                         "indicator of tampering — confirm with the issuing institution whether "
                         "they sign. The remaining checks are indicators that warrant review, NOT "
                         "proof of forgery."),
             note);
    // The note is in a merged cell, which Excel does not size by itself, so its height is set for
    // several wrapped lines.
    sh.set_row_height(r(2), 56);
    header_row(
        sh, r(4),
        {"Document (file)", "Result", "Digital signature", "Severity", "Finding", "Explanation"});
}

// A finding's row by its severity, then a row per suspect figure it names.
void finding_lines(AuthenticityRows& rows, const std::string& file, const std::string& band,
                   const std::string& sig, const AuthenticityFinding& f) {
    const Style& cell = rows.cell();
    // The verified signature is recognised by its code, ahead of the severity checks, so it shows
    // in green whatever severity the finding carries. Severities other than "critical" and
    // "warning" end up as a plain note.
    if (f.code == "DIGITAL_SIGNATURE_VERIFIED")
        rows.line(file, band, sig, "VERIFIED", rows.tinted(kFillGreen, kGreenText), f.title,
                  f.detail);
    else if (f.severity == "critical")
        rows.line(file, band, sig, "HIGH RISK", rows.tinted(kFillRed, kDeepRed), f.title, f.detail);
    else if (f.severity == "warning")
        rows.line(file, band, sig, "REVIEW", rows.tinted(kFillAmber, kAmber), f.title, f.detail);
    else
        rows.line(file, band, sig, "NOTE", cell, f.title, f.detail);
    // The figures follow directly under their finding and repeat its file, result and signature,
    // so a row still makes sense after filtering or sorting. The text line holding the figure goes
    // into the explanation column.
    const auto figures = suspect_lines(f.evidence);
    for (const auto& fig : figures)
        rows.line(file, band, sig, "↳ FIGURE", cell,
                  fig.figure + "  ·  page " + fig.page + "  ·  font " + fig.font, fig.line);
    // The evidence may list fewer figures than it counts: with a count of 12 and 5 listed, the
    // extra row says 7 more. Without a usable count suspect_count returns the listed number, the
    // difference is 0 and no row is added.
    const int more = suspect_count(f.evidence, static_cast<int>(figures.size())) -
                     static_cast<int>(figures.size());
    if (more > 0)
        rows.line(file, band, sig, "", cell, "… and " + std::to_string(more) + " more figure(s)",
                  "");
}

// A statement's rows: the missing signature, each finding, or one row saying there is none.
void statement_lines(AuthenticityRows& rows, const Statement& s) {
    // A statement that was not checked gets no row. When this holds for every statement and
    // nothing was rejected, sheet_authenticity writes its own message.
    if (!s.authenticity) return;
    const auto& rep = *s.authenticity;
    const auto band = band_of(rep);
    const auto sig = forensics::signature_status_label(rep.signature);
    const int before = rows.row();
    // The absence of a signature is shown as a neutral note ahead of the findings, with the detail
    // taken from the signature check.
    if (rep.signature && rep.signature->status == "unsigned")
        rows.line(s.file_name, band, sig, "NOTE", rows.cell(), "No digital signature",
                  rep.signature->detail);
    for (const auto& f : rep.findings)
        finding_lines(rows, s.file_name, band, sig, f);
    // Reached with the row unchanged when neither the unsigned note nor a finding was written, so
    // a checked statement appears at least once.
    if (rows.row() == before)
        rows.line(s.file_name, band, sig, "—", rows.cell(), "—",
                  band == "clean" ? "No tamper-risk indicators detected."
                                  : "Authenticity checks apply to PDF statements only.");
}

void rejected_line(AuthenticityRows& rows, const RejectedDocument& d) {
    // These texts describe a file without a text layer and stay in place unless the authenticity
    // report has something more exact.
    std::string sig = "—", finding = "No digital text layer (image-only / scanned)",
                explanation =
                    "This file has no selectable text layer — an image-only / scanned PDF, "
                    "not a genuine digital bank export. Rejected at import and excluded from "
                    "the financial analysis. Verify directly with the issuing bank.";
    if (d.authenticity) {
        if (d.authenticity->signature)
            sig = forensics::signature_status_label(d.authenticity->signature);
        // Title and detail are replaced together, from the first finding, so they match each
        // other. A rejected document has one row, however many findings it has.
        if (!d.authenticity->findings.empty()) {
            finding = d.authenticity->findings.front().title;
            explanation = d.authenticity->findings.front().detail;
        }
    }
    rows.line(d.file_name, "rejected", sig, "REJECTED", rows.tinted(kFillRed, kDeepRed), finding,
              explanation);
}

void sheet_authenticity(Sheet& sh, const ForensicReportInput& in) {
    authenticity_heading(sh);
    AuthenticityRows rows(sh);
    // Statements come first and rejected documents after them. Both go through the same `rows`
    // object, so the second group continues where the first one ended.
    for (const auto& s : in.statements)
        statement_lines(rows, s);
    for (const auto& d : in.rejected_documents)
        rejected_line(rows, d);
    // Nothing was written, so row 5 is still free for the message across the table's width.
    if (!rows.any())
        sh.merge({r(5), 0, r(5), 5},
                 std::string("No authenticity analysis available for the imported documents."),
                 italic_font());
}

// Takes the masked account number first and comes to "IBAN n/a" when both numbers are absent or
// empty. A statement with neither holder nor number reads "Unnamed (IBAN n/a)".
std::string joint_entry(const Statement& s) {
    const auto holder = text::strip(s.account_holder.value_or(""));
    std::string number = s.account_number_masked.value_or("");
    if (number.empty()) number = s.account_number.value_or("");
    if (number.empty()) number = "IBAN n/a";
    return (holder.empty() ? "Unnamed" : holder) + " (" + number + ")";
}

void sheet_case_identity(Sheet& sh, const ForensicContext& ctx, const ForensicReportInput& in) {
    widths(sh, {{'A', 2}, {'B', 28}, {'C', 28}, {'D', 22}, {'E', 22}, {'F', 22}});
    title_block(sh, {r(1), col('B'), r(1), col('F')}, "CASE IDENTITY", 28);
    sh.set(r(3), col('B'), std::string("Subject"), bold_font());
    sh.set(r(3), col('C'), ctx.subject_name, normal_font());
    // The set removes repeats and sorts the types, after lower-casing them: "Joint", "joint" and
    // "personal" come out as "joint + personal". An empty type counts as "unspecified".
    std::set<std::string> types;
    for (const auto& [key, type] : in.account_types)
        types.insert(type.empty() ? "unspecified" : text::to_lower(type));
    sh.set(r(4), col('B'), std::string("Account mix"), bold_font());
    sh.set(r(4), col('C'),
           types.empty() ? std::string("unspecified")
                         : join_texts({types.begin(), types.end()}, " + "),
           normal_font());
    header_row(sh, r(6), {"File", "Bank", "Account (masked)", "Holder", "Period", "Type"});
    const Style cell = with_thin(normal_font());
    std::vector<std::string> joints;
    int row = r(7);
    for (const auto& s : in.statements) {
        const auto type = account_type_of(s, in.account_types);
        sh.set(row, 0, s.file_name, cell);
        sh.set(row, 1, non_empty(s.bank_name, "Unknown"), cell);
        sh.set(row, 2, non_empty(s.account_number_masked, "N/A"), cell);
        sh.set(row, 3, non_empty(s.account_holder, "N/A"), cell);
        sh.set(row, 4, s.period_start.to_string() + " – " + s.period_end.to_string(), cell);
        sh.set(row, 5, type ? *type : std::string("—"), cell);
        // Compared without regard to case, so "Joint" and "JOINT" both count, while the cell above
        // shows the type as it was entered.
        if (type && text::casefold(*type) == "joint") joints.push_back(joint_entry(s));
        ++row;
    }
    // The note on joint accounts is added only when at least one was found; otherwise the sheet
    // ends with the table.
    if (joints.empty()) return;
    const std::string lang = i18n::normalise_lang(in.language);
    // `row` is one past the last statement, so the title goes three rows below that statement. Two
    // statements fill rows 7 and 8, which puts the title in row 11.
    const int title_row = row - 1 + 3;
    sh.merge({title_row, col('B'), title_row, col('F')},
             text::to_upper(i18n::t("forensic.joint.title", lang)), heading_font());
    const int body_row = title_row + 1;
    sh.merge({body_row, col('B'), body_row + 7, col('F')},
             i18n::t("forensic.joint.body", lang, {{"joint_list", join_texts(joints, ", ")}}),
             wrapping(normal_font()));
    // Sets the height of the eight rows merged above, since the merged note does not size them.
    // The two counts must stay equal.
    for (int i = 0; i < 8; ++i)
        sh.set_row_height(body_row + i, 18);
}

void sheet_verification_anomalies(Sheet& sh, const ForensicContext& ctx) {
    widths(sh, {{'A', 12}, {'B', 12}, {'C', 18}, {'D', 18}, {'E', 16}, {'F', 14}, {'G', 50}});
    title_block(sh, {r(1), 0, r(1), 6}, "VERIFICATION ANOMALIES", 26);
    header_row(sh, r(3),
               {"Date", "Statement", "Expected Bal.", "Printed Bal.", "Difference", "Severity",
                "Possible Explanations"});
    const auto rows = discrepancies_by_severity(ctx);
    // An empty table would leave open whether the check was made, so the result is put into words
    // below the headings.
    if (rows.empty()) {
        sh.merge({r(4), 0, r(4), 6},
                 std::string("No balance discrepancies detected across the verified statements."),
                 italic_font());
        return;
    }
    const Style cell = with_thin(normal_font());
    int row = r(4);
    for (const auto& ref : rows) {
        const auto& d = *ref.discrepancy;
        sh.set(row, 0, d.date.empty() ? std::string("—") : d.date, cell);
        // The bank's name identifies the statement, and the file name stands in when the bank is
        // not known.
        sh.set(row, 1, non_empty(ref.statement->bank_name, ref.statement->file_name), cell);
        sh.set(row, 2, d.expected_balance, cell);
        sh.set(row, 3, d.printed_balance, cell);
        sh.set(row, 4, d.difference, right(cell));
        // Severities other than the two below keep the plain cell. The coloured styles are built
        // from a bare font, which is why the border is added again when the cell is written.
        Style sev = cell;
        if (d.severity == "critical") sev = filled(font(11, true, kDeepRed), kFillRed);
        if (d.severity == "warning") sev = filled(font(11, true, kAmber), kFillAmber);
        sh.set(row, 5, text::to_upper(d.severity), with_thin(sev));
        sh.set(row, 6,
               d.possible_explanations.empty() ? std::string("—")
                                               : join_texts(d.possible_explanations, " | "),
               cell);
        ++row;
    }
}

void sheet_missing_gaps(Sheet& sh, const std::optional<MissingStatementResult>& missing) {
    widths(sh, {{'A', 22}, {'B', 28}, {'C', 14}, {'D', 14}, {'E', 14}, {'F', 14}, {'G', 22}});
    title_block(sh, {r(1), 0, r(1), 6}, "MISSING STATEMENT GAPS", 26);
    // No analysis and an analysis without results look different: here one sentence replaces the
    // tables, while an attached but empty result still prints the three headings with no rows
    // below.
    if (!missing) {
        sh.set(r(3), 0, std::string("No missing statement analysis was attached to this export."),
               italic_font());
        return;
    }
    const Style cell = with_thin(normal_font());
    const Style red = with_thin(filled(normal_font(), kFillRed));
    const Style amber = with_thin(filled(normal_font(), kFillAmber));

    // `row` runs through the three sections. The title is in row 3, the headings in row 4 and the
    // accounts from row 5; after two accounts it stands at 7, and the next title goes to 9,
    // leaving two rows blank.
    int row = section_title(sh, "Pattern A — Potentially Undisclosed Accounts", r(3));
    header_row(sh, ++row,
               {"IBAN", "Counterparty name", "First seen", "Last seen", "Net flow", "Txn count",
                "Severity"});
    ++row;
    for (const auto& a : missing->missing_accounts) {
        sh.set(row, 0, non_empty(a.iban, "—"), cell);
        sh.set(row, 1, non_empty(a.account_holder_name, "—"), cell);
        sh.set(row, 2, a.first_seen.to_string(), cell);
        sh.set(row, 3, a.last_seen.to_string(), cell);
        sh.set(row, 4, a.net_flow, cell);
        sh.set(row, 5, static_cast<double>(a.transaction_count), cell);
        // HIGH is red and MEDIUM amber; the comparison is exact, so another spelling stays
        // uncoloured.
        sh.set(row, 6, a.severity,
               a.severity == "HIGH" ? red : (a.severity == "MEDIUM" ? amber : cell));
        ++row;
    }
    row = section_title(sh, "Pattern B — Transfers to Same-Surname Counterparties", row + 2);
    header_row(sh, ++row,
               {"Counterparty", "Relationship", "First seen", "Last seen", "Total transferred",
                "Txn count", "Status"});
    ++row;
    for (const auto& f : missing->family_transfers) {
        // A dismissal outranks a validation when both flags are set. Dismissed transfers remain in
        // the list with their status, and amber is kept for the ones still waiting for a decision.
        const std::string status =
            f.user_dismissed ? "DISMISSED" : (f.user_validated ? "VALIDATED" : "REVIEW");
        sh.set(row, 0, f.counterparty_name, cell);
        sh.set(row, 1, f.relationship_guess, cell);
        sh.set(row, 2, f.first_seen.to_string(), cell);
        sh.set(row, 3, f.last_seen.to_string(), cell);
        sh.set(row, 4, f.total_transferred, cell);
        sh.set(row, 5, static_cast<double>(f.transaction_count), cell);
        sh.set(row, 6, status, status == "REVIEW" ? amber : cell);
        ++row;
    }
    row = section_title(sh, "Pattern C — Missing Statement Months", row + 2);
    // The three empty headings carry the navy band on to column G, so this table is as wide as the
    // two above.
    header_row(sh, ++row, {"Bank", "Account", "Year", "Month", "", "", ""});
    ++row;
    for (const auto& m : missing->missing_months) {
        sh.set(row, 0, m.bank_name, red);
        sh.set(row, 1, m.account_number, red);
        sh.set(row, 2, static_cast<double>(m.year), red);
        sh.set(row, 3, english_month(m.month), red);
        ++row;
    }
}

// Writes the label, amount and note rows for both the concealment and the money-flow sheet. Rows
// run without gaps from `first_row`, so a caller that puts text below must allow for the number of
// rows it passes in.
void indicator_rows(Sheet& sh, int first_row,
                    const std::vector<std::tuple<std::string, Decimal, std::string>>& rows,
                    double height, bool gold_last, int note_cols = 1) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const int row = first_row + static_cast<int>(i);
        const auto& [label, amount, note] = rows[i];
        // Compared as i + 1 so that no subtraction is made on the unsigned size, which would wrap
        // around for an empty list.
        const bool gold = gold_last && i + 1 == rows.size();
        Style ls = with_thin(bold_font()), as = with_thin(right(normal_font())),
              ns = with_thin(wrapping(normal_font()));
        if (gold) {
            // Works through pointers so that the three styles themselves are changed and not
            // copies. Border, alignment and wrapping stay.
            for (Style* s : {&ls, &as, &ns}) {
                s->fill = kGold;
                s->bold = true;
                s->font_color = kWhite;
            }
        }
        sh.set(row, 0, label, ls);
        sh.set(row, 1, amount, as);
        if (note_cols == 1) sh.set(row, 2, note, ns);
        sh.set_row_height(row, height);
    }
}

void sheet_asset_concealment(Sheet& sh, const ForensicContext& ctx) {
    widths(sh, {{'A', 32}, {'B', 22}, {'C', 60}});
    title_block(sh, {r(1), 0, r(1), 2}, "ASSET CONCEALMENT INDICATORS", 26);
    header_row(sh, r(3), {"Indicator", "Amount", "Investigative note"});
    // The same six components as in the executive summary, from the same context fields, with
    // their sum as the gold last row. A change to what makes up the minimum has to be made in both
    // lists.
    indicator_rows(
        sh, r(4),
        {{"Cash withdrawals (untraceable)", ctx.cash_total,
          "Cash leaves no trail. Reconcile against declared household expenditure."},
         {"Investment / brokerage transfers", ctx.investment_total,
          "Verify holdings with each named broker / platform."},
         {"Cryptocurrency transfers", ctx.crypto_total,
          "Request KYC records and transaction histories from named exchanges."},
         {"Foreign / international transfers", ctx.foreign_total,
          "Cross-reference with foreign bank statements; subpoena recipient banks if needed."},
         {"Implied flow through missing periods", ctx.missing_flow_estimate,
          "Estimated flow through undisclosed accounts and missing statement months (Patterns A & "
          "C)."},
         {"Family transfer total", ctx.family_total,
          "Interview same-surname recipients to verify economic substance."},
         {"Hidden assets minimum (sum)", ctx.hidden_minimum,
          "Documented floor — actual unobserved value is necessarily higher."}},
        36, true);
    // Seven rows from row 4 end at row 10, so the note has one blank row above it. More indicators
    // would need a lower row here.
    sh.merge({r(12), 0, r(12), 2}, std::string(kOverlapNote), italic_font());
}

void sheet_high_risk(Sheet& sh, const ForensicContext& ctx) {
    widths(sh, {{'A', 12}, {'B', 14}, {'C', 28}, {'D', 14}, {'E', 12}, {'F', 36}, {'G', 36}});
    title_block(sh, {r(1), 0, r(1), 6}, "HIGH-RISK TRANSACTIONS", 26);
    header_row(sh, r(3),
               {"Date", "Tier", "Description", "Amount", "Counterparty", "Audit note",
                "Investigative actions"});
    const auto rows = tiered_by_severity(ctx);
    // Stops after the message, leaving the headings in place, when no transaction has one of the
    // three tiers.
    if (rows.empty()) {
        sh.merge(
            {r(4), 0, r(4), 6},
            std::string("No transactions tagged at critical/suspicious/notable forensic tier."),
            italic_font());
        return;
    }
    Style centre = with_thin(normal_font());
    // Centres vertically but leaves the horizontal alignment alone, so short values line up with
    // the taller wrapped cells in their row.
    centre.valign = VAlign::Center;
    const Style wrap = with_thin(wrapping(normal_font()));
    int row = r(4);
    for (const auto* t : rows) {
        // Lower-cased for the comparisons below and upper-cased again for display, so the spelling
        // in the data does not matter.
        const auto tier = text::to_lower(t->forensic_tier.value_or(""));
        Style ts = centre;
        if (tier == "critical") ts = with_thin(filled(font(11, true, kDeepRed), kFillRed));
        if (tier == "suspicious") ts = with_thin(filled(font(11, true, kAmber), kFillAmber));
        if (tier == "notable") ts = filled(centre, kFillPale);
        sh.set(row, 0, t->date.to_string(), centre);
        sh.set(row, 1, text::to_upper(tier), ts);
        // The cleaned description is preferred, and the original one is shown when cleaning left
        // nothing.
        sh.set(row, 2, t->description_clean.empty() ? t->description : t->description_clean, wrap);
        sh.set(row, 3, t->amount, centre);
        sh.set(row, 4, non_empty(t->counterparty_name, "—"), centre);
        sh.set(row, 5, non_empty(t->audit_note, "—"), wrap);
        sh.set(row, 6,
               t->investigative_actions.empty() ? std::string("—")
                                                : join_texts(t->investigative_actions, "; "),
               wrap);
        sh.set_row_height(row, 28);
        ++row;
    }
}

// Serves both directions, so the two sheets have the same layout; the flag chooses the title and
// which of the context's two lists is shown.
void sheet_counterparties(Sheet& sh, const ForensicContext& ctx, bool outgoing) {
    widths(sh, {{'A', 4}, {'B', 38}, {'C', 26}, {'D', 18}, {'E', 12}});
    title_block(sh, {r(1), 0, r(1), 4},
                outgoing ? "TOP COUNTERPARTIES — OUTFLOWS" : "TOP COUNTERPARTIES — INFLOWS", 26);
    sh.merge({r(2), 0, r(2), 4},
             std::string("Counterparties are grouped by IBAN where available; name variants of "
                         "the same IBAN (e.g. \"Femke Brandt\" and \"F BRANDT\") are merged."),
             italic_font());
    header_row(sh, r(4), {"#", "Counterparty", "IBAN", "Total amount", "Transactions"});
    const auto& rows = outgoing ? ctx.top_out : ctx.top_in;
    const Style cell = with_thin(normal_font());
    Style centre = cell;
    centre.align = HAlign::Center;
    Style total = right(cell);
    total.bold = true;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int row = r(5) + static_cast<int>(i);
        // The rank is the position in the list, which is taken in the order the context holds it.
        sh.set(row, 0, static_cast<double>(i + 1), centre);
        sh.set(row, 1, rows[i].display_name, cell);
        sh.set(row, 2, rows[i].iban.empty() ? std::string("—") : rows[i].iban, cell);
        sh.set(row, 3, rows[i].total, total);
        sh.set(row, 4, static_cast<double>(rows[i].count), centre);
    }
    // Runs last, because zebra reads the style of finished cells. The last row is inclusive: three
    // counterparties fill rows 5 to 7, and row 6 is shaded.
    if (!rows.empty()) zebra(sh, r(5), r(5) + static_cast<int>(rows.size()) - 1, 5);
}

void sheet_cashflow_timeline(Sheet& sh, const ForensicContext& ctx) {
    widths(sh, {{'A', 14}, {'B', 18}, {'C', 18}, {'D', 18}});
    title_block(sh, {r(1), 0, r(1), 3}, "MONTHLY CASH FLOW", 26);
    header_row(sh, r(3), {"Month", "Inflows", "Outflows", "Net"});
    const Style cell = with_thin(normal_font());
    int row = r(4);
    for (const auto& m : ctx.monthly_rows) {
        sh.set(row, 0, year_month(m.year, m.month), cell);
        sh.set(row, 1, m.credits, right(cell));
        sh.set(row, 2, m.debits, right(cell));
        sh.set(row, 3, m.net, right(cell));
        ++row;
    }
    // Without months there are no data rows for the chart's ranges to point at, so the sheet ends
    // with the headings.
    if (ctx.monthly_rows.empty()) return;
    const int last = row - 1;
    xlsx::Chart chart;
    chart.type = xlsx::ChartType::Column;
    chart.title = "Monthly Cash Flow";
    chart.style = 11;
    chart.x_axis_name = "Month";
    chart.y_axis_name = "Amount";
    chart.width_cm = 24;
    chart.height_cm = 12;
    // One series each for inflows, outflows and net. The heading cell in row 3 gives the name and
    // the month column the categories, so moving the table means changing these ranges too.
    for (int c = 1; c <= 3; ++c) {
        xlsx::ChartSeries s;
        // The chart refers to the sheet by address, so the sheet has to stay where it is in memory
        // until the workbook is saved.
        s.name_cell = xlsx::SheetRange{&sh, {r(3), c, r(3), c}};
        s.categories = {&sh, {r(4), 0, last, 0}};
        s.values = {&sh, {r(4), c, last, c}};
        chart.series.push_back(s);
    }
    // Column F lies to the right of the four table columns, so the chart covers no figures.
    sh.insert_chart(r(3), col('F'), chart);
}

void sheet_category_breakdown(Sheet& sh, const ForensicContext& ctx) {
    widths(sh, {{'A', 32}, {'B', 18}, {'C', 14}});
    title_block(sh, {r(1), 0, r(1), 2}, "EXPENDITURE BY CATEGORY", 26);
    header_row(sh, r(3), {"Category", "Amount", "% of total"});
    const Style cell = with_thin(normal_font());
    int row = r(4);
    for (const auto& [label, amount] : ctx.cat_sorted) {
        sh.set(row, 0, label, cell);
        sh.set(row, 1, amount, right(cell));
        // The share is measured against total outflows and stored as text: 125 out of 1000 gives
        // "12.5%".
        sh.set(row, 2, share_text(amount, ctx.total_debits), right(cell));
        ++row;
    }
    // The pie reads the table just written, from the heading row to the last category, so it must
    // come after the loop and needs at least one row.
    if (!ctx.cat_sorted.empty()) category_pie(sh, "Outflow categories", r(3), row - 1, col('E'));
}

void sheet_money_flow(Sheet& sh, const ForensicContext& ctx,
                      const std::optional<std::string>& image) {
    widths(sh, {{'A', 32}, {'B', 18}, {'C', 60}});
    title_block(sh, {r(1), 0, r(1), 2}, "MONEY FLOW SUMMARY", 26);
    header_row(sh, r(3), {"Indicator", "Amount", "Note"});
    // Ten rows from row 4 end at row 13, directly above the note. Rows 7 to 12 are the six that
    // the note names as parts of the estimate in row 13.
    indicator_rows(
        sh, r(4),
        {{"Total inflows", ctx.total_credits, "All credits documented in the analysed statements."},
         {"Total outflows", ctx.total_debits, "All debits documented in the analysed statements."},
         {"Net flow", ctx.net_flow, "Inflows minus outflows."},
         {"Cash withdrawn", ctx.cash_total, "Untraceable once withdrawn."},
         {"Investment / brokerage", ctx.investment_total, "Held outside the analysed accounts."},
         {"Cryptocurrency", ctx.crypto_total, "Held outside the analysed accounts."},
         {"Foreign / international", ctx.foreign_total, "Moved outside the analysed jurisdiction."},
         {"Implied flow through missing periods", ctx.missing_flow_estimate,
          "Undisclosed accounts and missing statement months."},
         {"Family transfers (Pattern B)", ctx.family_total,
          "Same-surname counterparties not dismissed by the analyst."},
         {"Estimated unobserved flow", ctx.hidden_minimum,
          "Floor estimate — actual figure may be higher."}},
        22, false);
    sh.merge({r(14), 0, r(14), 2},
             std::string("Estimated unobserved flow adds the six rows from Cash withdrawn; a "
                         "transaction in two groups is counted in each."),
             italic_font());
    if (!image) return;
    constexpr int kSankeyMaxWidthPx = 900;
    // The caption is written only when the picture was embedded, so a failed one leaves no heading
    // without a diagram. It goes to E1, outside the merged title in A to C and above the picture
    // at E3.
    if (embed_sankey_in_sheet(sh, image, "E3", kSankeyMaxWidthPx))
        sh.set(r(1), col('E'), std::string("Cash-flow diagram"), bold_font());
}

void sheet_conclusions(Sheet& sh, const ForensicContext& ctx, const ForensicReportInput& in) {
    widths(sh, {{'A', 2}, {'B', 28}, {'C', 28}, {'D', 28}, {'E', 28}, {'F', 2}});
    title_block(sh, {r(1), col('B'), r(1), col('E')}, "CONCLUSIONS & RECOMMENDATIONS", 28);
    const std::string body = in.use_ai_narrative ? narratives::forensic_conclusions(ctx, in.scope)
                                                 : "AI narrative disabled.";
    sh.merge({r(3), col('B'), r(26), col('E')}, body, wrapping(normal_font()));
    // Gives the merged text its height, 24 rows of 18 points. The range has to match the merge
    // above.
    for (int row = 3; row <= 26; ++row)
        sh.set_row_height(r(row), 18);
}

void sheet_full_register(Sheet& sh, const ForensicReportInput& in) {
    widths(sh, {{'A', 12},
                {'B', 26},
                {'C', 40},
                {'D', 14},
                {'E', 14},
                {'F', 18},
                {'G', 14},
                {'H', 16},
                {'I', 12}});
    // This sheet has no title block: the headings are in the first row, where freeze_panes at the
    // end can hold them in view.
    header_row(sh, r(1),
               {"Date", "Statement", "Description", "Amount", "Balance", "Category", "Subcategory",
                "Counterparty", "Tier"});
    const Style cell = with_thin(normal_font());
    int row = r(2);
    for (const auto& s : in.statements) {
        // Names the bank, or the file when the bank is unknown, together with the period, so that
        // several statements from one bank can be told apart in the register.
        const std::string label = non_empty(s.bank_name, s.file_name) + " " +
                                  s.period_start.to_string() + "–" + s.period_end.to_string();
        for (const auto& t : s.transactions) {
            const auto tier = text::to_lower(t.forensic_tier.value_or(""));
            // Only the tier cell is coloured here. An unknown or missing tier stays plain.
            Style ts = cell;
            if (tier == "critical") ts = filled(cell, kFillRed);
            if (tier == "suspicious") ts = filled(cell, kFillAmber);
            if (tier == "notable") ts = filled(cell, kFillPale);
            sh.set(row, 0, t.date.to_string(), cell);
            sh.set(row, 1, label, cell);
            sh.set(row, 2, t.description_clean.empty() ? t.description : t.description_clean, cell);
            sh.set(row, 3, t.amount, cell);
            sh.set(row, 4, t.balance, cell);
            sh.set(row, 5, t.category.value_or(""), cell);
            sh.set(row, 6, t.subcategory.value_or(""), cell);
            sh.set(row, 7, t.counterparty_name.value_or(""), cell);
            sh.set(row, 8, text::to_upper(tier), ts);
            ++row;
        }
        // A navy bar closes the block of each statement, including the last one and one without
        // transactions. It takes up a row, which is why `row` moves on again.
        sh.merge({row, 0, row, 8}, Value{}, filled(base(), kNavy));
        ++row;
    }
    // Keeps the heading row visible while the list scrolls.
    sh.freeze_panes(1, 0);
}

// The sheet names in their order: translated, but the authenticity sheet keeps its English
// name in every language.
std::vector<std::string> sheet_names(const std::string& lang) {
    // The order is the order of the tabs and must match the calls in build_forensic_report, which
    // pair names and writers by position alone. The empty key stands for the authenticity sheet,
    // which has no translation key.
    const std::vector<std::string> keys = {
        "xl.tab.cover",         "xl.tab.exec",       "xl.tab.methodology", "",
        "xl.tab.case_identity", "xl.tab.anomalies",  "xl.tab.missing",     "xl.tab.concealment",
        "xl.tab.high_risk",     "xl.tab.top_out",    "xl.tab.top_in",      "xl.tab.cashflow",
        "xl.tab.category",      "xl.tab.money_flow", "xl.tab.conclusions", "xl.tab.register"};
    // Excel allows 31 characters in a sheet name, and a translated one may be longer.
    constexpr size_t kSheetNameLimit = 31;
    std::vector<std::string> names;
    for (const auto& key : keys)
        names.push_back(
            text::truncate(key.empty() ? std::string("Document Authenticity") : i18n::t(key, lang),
                           kSheetNameLimit));
    return names;
}

}  // namespace

// Aggregates the statements once, adds the sixteen sheets, fills them one after another and writes
// the file last. An exception on the way therefore leaves the function before the output step is
// reached.
void build_forensic_report(const ForensicReportInput& in) {
    if (in.statements.empty())
        throw std::invalid_argument("No statements supplied for forensic report.");
    const std::string lang = i18n::normalise_lang(in.language);
    const ForensicContext ctx =
        aggregate(in.statements, in.verifications, in.missing_result, in.account_types, lang);
    // Decoded once, ahead of the sheets; the money-flow sheet leaves the diagram out when there is
    // no image.
    const auto image = decode_png(in.sankey_image);
    const auto& brand = in.branding;

    xlsx::Workbook book;
    const auto names = sheet_names(lang);
    std::vector<Sheet*> sheets;
    // The sheets are created before the first is filled, which fixes the tab order.
    // unique_sheet_name is asked for each name because shortening can make two translated names
    // equal.
    for (const auto& name : names)
        sheets.push_back(&book.add_sheet(book.unique_sheet_name(name)));
    // Counts through the sheets as the writers are called. There are sixteen names and sixteen
    // calls; a further call without a new name would index past the end of the vector.
    size_t i = 0;
    sheet_cover(*sheets[i++], ctx, in, brand);
    sheet_executive_summary(*sheets[i++], ctx, in);
    sheet_methodology(*sheets[i++], in);
    sheet_authenticity(*sheets[i++], in);
    sheet_case_identity(*sheets[i++], ctx, in);
    sheet_verification_anomalies(*sheets[i++], ctx);
    sheet_missing_gaps(*sheets[i++], in.missing_result);
    sheet_asset_concealment(*sheets[i++], ctx);
    sheet_high_risk(*sheets[i++], ctx);
    sheet_counterparties(*sheets[i++], ctx, true);
    sheet_counterparties(*sheets[i++], ctx, false);
    sheet_cashflow_timeline(*sheets[i++], ctx);
    sheet_category_breakdown(*sheets[i++], ctx);
    sheet_money_flow(*sheets[i++], ctx, image);
    sheet_conclusions(*sheets[i++], ctx, in);
    sheet_full_register(*sheets[i++], in);

    // The workbook is saved to the temporary path handed to the lambda, not to the output path
    // itself. The request's modes go along for the written file, and a missing parent folder is
    // created.
    write_report_file(
        in.output_path, ".xlsx", ParentFolder::Create,
        [&](const std::filesystem::path& temp) { book.save(temp); }, in.modes);
}

}  // namespace kestrova::reports::forensic
