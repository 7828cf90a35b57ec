// Scanned statements: each page is a picture of a printed statement page (rendered here from a
// page we draw), with either a short visible text layer (a hybrid: a disclaimer typed over the
// scan) or an invisible one such as scanners leave behind. Variants store the page sideways
// under /Rotate 90, or draw the picture itself sideways on a landscape page.
#include "scan_layouts.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace fixtures {
namespace {

// Turns a JSON description into a PDF whose pages are pictures, together with the truth a reader
// should recover from it. build_scan_fixture() first draws each page as a small vector PDF through
// draw_segment() and write_pdf(), then scan_page() renders it to grey pixels, and those are placed
// as an image in a second document with one line of text. Amounts travel as whole cents, and the
// running balance passes by reference through the segments in reading order, so that order decides
// the printed balances. MuPDF errors are caught at the end and become a C++ exception.
constexpr double kWidth = 595;  // A4, points
constexpr double kHeight = 842;
// The default size in Ops::line and the size used to measure amounts in draw_segment(). Both must
// agree, or the amounts no longer end at the right edge.
constexpr double kRowSize = 12;  // clean, large type for the scanner
constexpr double kLineGap = 17;

// Parses "-500.00" to -50000. The sign is taken off first and put back last, so "-0.50" gives -50
// although its whole part is zero. The fraction is read as a plain number of cents and so needs
// two digits: "12.05" gives 1205. Without a dot the text counts as whole units, and text that
// holds no number makes std::stoll throw.
int64_t cents(const std::string& plain) {
    const bool neg = !plain.empty() && plain[0] == '-';
    const std::string digits = neg ? plain.substr(1) : plain;
    const size_t dot = digits.find('.');
    const int64_t units = std::stoll(digits.substr(0, dot));
    const int64_t frac = dot == std::string::npos ? 0 : std::stoll(digits.substr(dot + 1));
    const int64_t v = units * 100 + frac;
    return neg ? -v : v;
}

// "1.234,56" or "-500,00": the Dutch print of a cent amount.
std::string dutch(int64_t v) {
    const bool neg = v < 0;
    const int64_t a = neg ? -v : v;
    std::string units = std::to_string(a / 100);
    std::string grouped;
    for (size_t i = 0; i < units.size(); ++i) {
        // A dot goes in wherever a multiple of three digits remains. For 123456 cents the units
        // are "1234", the dot falls before index 1, and the result is "1.234,56". The test on i
        // keeps "100000" from starting with a dot.
        if (i != 0 && (units.size() - i) % 3 == 0) grouped.push_back('.');
        grouped.push_back(units[i]);
    }
    char frac[4];
    std::snprintf(frac, sizeof frac, "%02lld", static_cast<long long>(a % 100));
    return (neg ? "-" : "") + grouped + "," + frac;
}

// Writes cents back in the form that cents() reads, so 123456 becomes "1234.56". The sign is
// printed separately because -50 / 100 is 0 and would lose it; this way the result is "-0.50". The
// truth uses this form, while the picture uses dutch().
std::string plain(int64_t v) {
    const bool neg = v < 0;
    const int64_t a = neg ? -v : v;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", neg ? "-" : "", static_cast<long long>(a / 100),
                  static_cast<long long>(a % 100));
    return buf;
}

// DD-MM-YYYY of an ISO date, or DD-MM when `short_form`.
std::string print_date(const std::string& iso, bool short_form) {
    // Cut by position, so the input has to be YYYY-MM-DD: "2024-12-20" gives "20-12" or
    // "20-12-2024".
    const std::string dm = iso.substr(8, 2) + "-" + iso.substr(5, 2);
    return short_form ? dm : dm + "-" + iso.substr(0, 4);
}

// Collects the drawing operators of one page; the text becomes PagePlan::content.
struct Ops {
    std::string text;
    // `top` is the distance of the baseline from the top edge, while PDF counts y upwards, hence
    // kHeight - top: a top of 60 lands at y 782. Each call sets its own font and matrix, so lines
    // do not depend on the ones before them. Only the short prefix goes through the fixed buffer;
    // the text is appended as a string and may have any length.
    void line(double x, double top, const std::string& s, bool bold = false,
              double size = kRowSize) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "BT /%s %.1f Tf 1 0 0 1 %.2f %.2f Tm ", bold ? "F2" : "F1",
                      size, x, kHeight - top);
        text += buf + pdf_text_operand(s) + " Tj ET\n";
    }
};

// Draws one statement segment from `top` down; returns where the next one may start.
double draw_segment(Ops& ops, const Metrics& m, const Json& seg, double x, double right, double top,
                    int64_t& opening, Json& truth_rows, Json& labels) {
    const Json l = labels;
    auto label = [&](const char* key, const char* fallback) {
        return l.value(key, std::string(fallback));
    };
    // Both sums are kept as positive cents, so the totals print without a sign. A negative amount
    // goes to debit, and zero goes to credit, where it adds nothing.
    int64_t debit = 0, credit = 0;
    auto count = [&](const Json& rows) {
        for (const Json& r : rows) {
            const int64_t a = cents(r.at("amount").get<std::string>());
            (a < 0 ? debit : credit) += a < 0 ? -a : a;
        }
    };
    count(seg.at("rows"));
    // Rows of a page the scan left out: in the printed balances and totals, never drawn.
    if (seg.contains("rows_not_scanned")) count(seg["rows_not_scanned"]);
    // In ocr_page_not_scanned the drawn rows give a debit of 150.00 and the row left out a credit
    // of 200.00. From 1000.00 the closing balance is therefore 1050.00, although the visible rows
    // alone would lead to 850.00.
    const int64_t closing = opening + credit - debit;
    ops.line(x, top, seg.value("title", std::string("Statement of account")), true);
    top += kLineGap;
    if (seg.contains("bank")) {
        ops.line(x, top, seg["bank"].get<std::string>(), true);
        top += kLineGap;
    }
    ops.line(x, top, label("statement_date", "Date") + " " + seg.at("date").get<std::string>());
    top += kLineGap;
    ops.line(
        x, top,
        label("account_number", "Account number") + " " + seg.at("account").get<std::string>());
    top += kLineGap;
    if (seg.contains("iban")) {
        ops.line(x, top, "IBAN " + seg["iban"].get<std::string>());
        top += kLineGap;
    }
    ops.line(x, top,
             label("ordering_key", "Stmt no") + " " + std::to_string(seg.value("stmt_no", 1)));
    top += kLineGap;
    ops.line(x, top,
             label("page_number", "Page") + " " + std::to_string(seg.value("page", 1)) + "   " +
                 label("total_pages", "No of pages") + " " + std::to_string(seg.value("pages", 1)));
    top += kLineGap;
    ops.line(x, top, label("previous_balance", "Previous balance") + " " + dutch(opening));
    top += kLineGap * 1.5;
    // Only the drawn rows reach truth_rows, with the ISO date and plain amount rather than the
    // printed forms. There is no page break, so the caller has to give segments that fit in the
    // height of the page.
    for (const Json& r : seg.at("rows")) {
        const std::string iso = r.at("date").get<std::string>();
        const int64_t a = cents(r.at("amount").get<std::string>());
        const std::string desc = r.at("description").get<std::string>();
        ops.line(x, top, print_date(iso, seg.value("short_dates", true)));
        ops.line(x + 60, top, desc);
        const std::string amount = dutch(a);
        // Right-aligned by starting the text its own measured width to the left of `right`. The
        // font and size given to width() must be those that line() uses by default.
        ops.line(right - m.width(Font::kRegular, amount, kRowSize), top, amount);
        top += kLineGap;
        truth_rows.push_back(Json{{"date", iso}, {"description", desc}, {"amount", plain(a)}});
    }
    top += kLineGap * 0.5;
    ops.line(x, top, label("new_balance", "New balance") + " " + dutch(closing));
    top += kLineGap;
    ops.line(x, top, label("total_debit", "Total amount debit") + " " + dutch(debit));
    top += kLineGap;
    ops.line(x, top, label("total_credit", "Total amount credit") + " " + dutch(credit));
    top += kLineGap * 2.5;
    // Hands the closing balance to the next segment as its opening balance, so the statements join
    // up across columns and pages.
    opening = closing;
    return top;
}

// The picture of one drawn page, in grey, as a scanner would deliver it.
fz_pixmap* scan_page(fz_context* ctx, const std::string& pdf_bytes, int dpi) {
    fz_buffer* buf = nullptr;
    pdf_document* doc = nullptr;
    fz_page* page = nullptr;
    fz_pixmap* pix = nullptr;
    // MuPDF reports errors with longjmp, after which a local changed inside fz_try may hold a
    // stale value. fz_var keeps these readable for the cleanup below.
    fz_var(buf);
    fz_var(doc);
    fz_var(page);
    fz_var(pix);
    fz_try(ctx) {
        buf = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(pdf_bytes.data()), pdf_bytes.size());
        fz_stream* stm = fz_open_buffer(ctx, buf);
        // The inner block drops our reference to the stream whether or not the open succeeds. The
        // document holds its own reference for as long as it needs the data.
        fz_try(ctx) {
            doc = pdf_open_document_with_stream(ctx, stm);
        }
        fz_always(ctx) {
            fz_drop_stream(ctx, stm);
        }
        fz_catch(ctx) {
            fz_rethrow(ctx);
        }
        page = fz_load_page(ctx, &doc->super, 0);
        // PDF units are 1/72 inch, so 300 dpi gives a zoom of about 4.17 and an A4 page of roughly
        // 2479 by 3508 pixels. The final 0 in the next call asks for no alpha channel.
        const float zoom = static_cast<float>(dpi) / 72.0f;
        pix = fz_new_pixmap_from_page(ctx, page, fz_scale(zoom, zoom), fz_device_gray(ctx), 0);
    }
    fz_always(ctx) {
        // The page goes before its document. On an early failure some of these are still null,
        // which MuPDF's drop functions accept.
        fz_drop_page(ctx, page);
        pdf_drop_document(ctx, doc);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    // The caller owns the pixmap and must drop it. The return stands outside the fz_try block
    // because leaving from within would skip MuPDF's unwinding of its error stack.
    return pix;
}

// Adds Helvetica as an indirect object that all pages can share. Its encoding has to match the
// bytes that pdf_text_operand() writes. The document keeps its own reference to the dictionary, so
// the local one is dropped, and the caller drops the returned one. Call it inside fz_try, since
// each step can raise a MuPDF error.
pdf_obj* base_font(fz_context* ctx, pdf_document* doc) {
    pdf_obj* dict = pdf_new_dict(ctx, doc, 4);
    pdf_dict_put_name(ctx, dict, PDF_NAME(Type), "Font");
    pdf_dict_put_name(ctx, dict, PDF_NAME(Subtype), "Type1");
    pdf_dict_put_name(ctx, dict, PDF_NAME(BaseFont), "Helvetica");
    pdf_dict_put_name(ctx, dict, PDF_NAME(Encoding), "WinAnsiEncoding");
    pdf_obj* ref = pdf_add_object(ctx, doc, dict);
    pdf_drop_obj(ctx, dict);
    return ref;
}

}  // namespace

Fixture build_scan_fixture(fz_context* ctx, const Metrics& metrics, const Json& d) {
    Fixture fx;
    fx.name = d.at("name").get<std::string>();
    const std::string placement =
        d.value("placement", std::string("upright"));  // "rotate90", "sideways"
    const bool visible_text = d.value("text_layer", std::string("visible")) == "visible";
    const std::string text_layer =
        d.value("text_layer_text",
                std::string("This copy was made from the paper statement kept in the archive. The "
                            "figures in the picture are those the bank printed."));
    Json labels = d.value("labels", Json::object());
    // Runs on through every segment of every page. In ocr_hybrid it goes from 1000.00 to 2500.00
    // after the first column and to 2334.20 after the second; the first value is kept apart for
    // the truth header.
    int64_t opening = cents(d.value("opening_balance", std::string("1000.00")));
    const int64_t first_opening = opening;
    Json truth_rows = Json::array();

    // Each page: "columns" (two lists of segments, side by side) or "segments" (one list).
    std::vector<std::string> drawn;
    for (const Json& p : d.at("pages")) {
        Ops ops;
        if (p.contains("separator")) {
            ops.line(200, 400, p["separator"].get<std::string>(), true, 28);
        } else if (p.contains("columns")) {
            // Each column is half the page, 297.5 points, so text starts at 30 and 327.5 and
            // amounts end at 267.5 and 565. A third column would start at 625, beyond the 595
            // point page.
            double x = 30;
            for (const Json& col : p["columns"]) {
                // The height starts afresh for each column, but the balance does not: the second
                // column carries on from the first.
                double top = 60;
                for (const Json& seg : col)
                    top = draw_segment(ops, metrics, seg, x, x + kWidth / 2 - 60, top, opening,
                                       truth_rows, labels);
                x += kWidth / 2;
            }
        } else {
            double top = 60;
            for (const Json& seg : p.at("segments"))
                top = draw_segment(ops, metrics, seg, 50, kWidth - 60, top, opening, truth_rows,
                                   labels);
        }
        // One PDF for each page, which is why scan_page() loads only page 0.
        drawn.push_back(write_pdf(ctx, metrics, {PagePlan{kWidth, kHeight, 0, 0, 0, ops.text}},
                                  WriteOptions{}));
    }

    const int dpi = d.value("scan_dpi", 300);
    pdf_document* out = nullptr;
    fz_buffer* buf = nullptr;
    fz_output* output = nullptr;
    bool failed = false;
    fz_var(out);
    fz_var(buf);
    fz_var(output);
    fz_try(ctx) {
        out = pdf_create_document(ctx);
        pdf_obj* font = base_font(ctx, out);
        for (const std::string& page_pdf : drawn) {
            fz_pixmap* pix = scan_page(ctx, page_pdf, dpi);
            fz_image* img = fz_new_image_from_pixmap(ctx, pix, nullptr);
            fz_drop_pixmap(ctx, pix);
            pdf_obj* image = pdf_add_image(ctx, out, img);
            fz_drop_image(ctx, img);
            pdf_obj* res = pdf_new_dict(ctx, out, 2);
            // The _drop form hands our image reference over to the dictionary. The font is put in
            // without it, because the next page needs it again; its reference is dropped after the
            // loop.
            pdf_dict_puts_drop(ctx, pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 1), "Im0",
                               image);
            pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, res, PDF_NAME(Font), 1), "F1", font);
            std::string content;
            fz_rect box = fz_make_rect(0, 0, kWidth, kHeight);
            int rotate = 0;
            char m[160];
            // The picture: upright, or turned a quarter (stored under /Rotate 90, or drawn so).
            if (placement == "upright") {
                std::snprintf(m, sizeof m, "q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q\n", kWidth, kHeight);
            } else {
                // The box is landscape, 842 by 595, for both turned placements. The matrix maps a
                // picture point (u, v) to (842 - 842v, 595u), so the top of the picture lies along
                // the left edge. With /Rotate 90 a viewer turns that upright; without it the
                // picture stays on its side. Any placement other than "upright" and "rotate90"
                // ends up as the latter.
                box = fz_make_rect(0, 0, kHeight, kWidth);
                rotate = placement == "rotate90" ? 90 : 0;
                std::snprintf(m, sizeof m, "q 0 %.2f %.2f 0 %.2f 0 cm /Im0 Do Q\n", kWidth,
                              -kHeight, kHeight);
            }
            content += m;
            // The text layer: a line near the foot of the picture, turned with it.
            const std::string tr = visible_text ? "0 Tr" : "3 Tr";
            const std::string operand = pdf_text_operand(text_layer);
            if (placement != "upright") {
                // The same quarter turn for the text: it runs upwards at x 822, which is 20 points
                // from the picture's foot, and starts 30 points in. `m` can be used again because
                // its first content was already appended.
                std::snprintf(m, sizeof m, "BT %s /F1 6 Tf 0 1 -1 0 %.2f %.2f Tm ", tr.c_str(),
                              kHeight - 20, 30.0);
            } else {
                std::snprintf(m, sizeof m, "BT %s /F1 6 Tf 1 0 0 1 30 12 Tm ", tr.c_str());
            }
            content += std::string(m) + operand + " Tj ET\n";
            fz_buffer* cb = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char*>(content.data()), content.size());
            pdf_obj* page = pdf_add_page(ctx, out, box, rotate, res, cb);
            // pdf_add_page() only creates the page object; this call links it into the page tree.
            // The index -1 appends, so the pages keep the order of the description.
            pdf_insert_page(ctx, out, -1, page);
            pdf_drop_obj(ctx, page);
            fz_drop_buffer(ctx, cb);
            pdf_drop_obj(ctx, res);
        }
        pdf_drop_obj(ctx, font);
        pdf_write_options opts = pdf_default_write_options;
        opts.do_compress = 1;
        opts.do_compress_images = 1;
        opts.do_garbage = 1;
        buf = fz_new_buffer(ctx, 1 << 20);
        output = fz_new_output_with_buffer(ctx, buf);
        pdf_write_document(ctx, out, output, &opts);
        // Closing flushes what is still pending into the buffer. Dropping the output without
        // closing it would not ensure that, so this has to come before the buffer is read.
        fz_close_output(ctx, output);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, output);
        pdf_drop_document(ctx, out);
    }
    fz_catch(ctx) {
        // Only noted here, so that the C++ exception is thrown once MuPDF's catch block has been
        // left.
        failed = true;
    }
    if (failed) {
        fz_drop_buffer(ctx, buf);
        throw std::runtime_error(std::string("cannot write the scan: ") + fz_caught_message(ctx));
    }
    unsigned char* data = nullptr;
    const size_t len = fz_buffer_storage(ctx, buf, &data);
    // `data` points into the buffer, so the bytes are copied before the buffer is dropped.
    fx.pdf.assign(reinterpret_cast<const char*>(data), len);
    fz_drop_buffer(ctx, buf);

    Json& t = fx.truth;
    t["name"] = fx.name;
    t["pdf"] = fx.name + ".pdf";
    t["style"] = "scan";
    t["placement"] = placement;
    t["text_layer"] = visible_text ? "visible" : "invisible";
    // The opening balance of the first segment and the closing one of the last, including rows
    // that were counted but not drawn.
    t["header"] =
        Json{{"opening_balance", plain(first_opening)}, {"closing_balance", plain(opening)}};
    t["transactions"] = truth_rows;
    return fx;
}

// Built once and shared by presets() and drawn_only_when_named(), so a layout added here is known
// to both. The turned variants change only the placement of ocr_hybrid, and so share its rows and
// balances.
const std::vector<std::pair<std::string, std::string>>& scan_presets() {
    static const std::vector<std::pair<std::string, std::string>> all = {
        // Two statements side by side on one scanned page, with a short typed disclaimer as
        // its only text; the first crosses the year end.
        {"ocr_hybrid", R"({
  "name": "ocr_hybrid", "style": "scan", "placement": "upright", "text_layer": "visible",
  "opening_balance": "1000.00",
  "pages": [{"columns": [
    [{"bank": "ABN AMRO", "date": "15-01-2025", "account": "12.34.56.789", "stmt_no": 7,
      "rows": [{"date": "2024-12-20", "description": "Rent", "amount": "-500.00"},
               {"date": "2025-01-05", "description": "Salary", "amount": "2000.00"}]}],
    [{"bank": "ABN AMRO", "date": "15-02-2025", "account": "12.34.56.789", "stmt_no": 8,
      "rows": [{"date": "2025-01-20", "description": "Energy", "amount": "-120.50"},
               {"date": "2025-02-03", "description": "Groceries", "amount": "-45.30"}]}]
  ]}]
})"},
        {"ocr_hybrid_rotate90",
         R"({"name": "ocr_hybrid_rotate90", "base": "ocr_hybrid", "placement": "rotate90"})"},
        {"ocr_hybrid_sideways",
         R"({"name": "ocr_hybrid_sideways", "base": "ocr_hybrid", "placement": "sideways"})"},
        // A whole scan of an ING statement, with the invisible text a scanner leaves.
        {"ocr_scanned_ing", R"({
  "name": "ocr_scanned_ing", "style": "scan", "placement": "upright", "text_layer": "invisible",
  "text_layer_text": "Scanned document. Archive copy made by the records office scanner, station 4, batch of the first quarter.",
  "opening_balance": "812.40",
  "labels": {"statement_date": "Datum", "account_number": "Rekeningnummer",
             "ordering_key": "Afschrift", "page_number": "Blad", "total_pages": "Aantal bladen",
             "previous_balance": "Vorig saldo", "new_balance": "Nieuw saldo",
             "total_debit": "Totaal af", "total_credit": "Totaal bij"},
  "pages": [{"segments": [
    {"title": "Rekeningafschrift", "bank": "ING Bank", "iban": "NL20INGB0987654321",
     "date": "31-03-2024", "account": "09.87.65.432", "stmt_no": 3,
     "rows": [{"date": "2024-03-04", "description": "Huur", "amount": "-650.00"},
              {"date": "2024-03-11", "description": "Salaris", "amount": "1850.25"},
              {"date": "2024-03-19", "description": "Energie", "amount": "-96.40"}]}
  ]}]
})"},
        // A scan that lost a page: its printed balances count a salary the scan does not show,
        // and the rows it does show print their signs.
        {"ocr_page_not_scanned", R"({
  "name": "ocr_page_not_scanned", "style": "scan", "placement": "upright", "text_layer": "invisible",
  "text_layer_text": "Scanned document. Archive copy made by the records office scanner, station 2, batch of the second quarter.",
  "opening_balance": "1000.00",
  "labels": {"statement_date": "Datum", "account_number": "Rekeningnummer",
             "ordering_key": "Afschrift", "page_number": "Blad", "total_pages": "Aantal bladen",
             "previous_balance": "Vorig saldo", "new_balance": "Nieuw saldo",
             "total_debit": "Totaal af", "total_credit": "Totaal bij"},
  "pages": [{"segments": [
    {"title": "Rekeningafschrift", "bank": "ING Bank", "iban": "NL20INGB0987654321",
     "date": "31-03-2024", "account": "09.87.65.432", "stmt_no": 4,
     "rows": [{"date": "2024-03-04", "description": "Huur", "amount": "-100.00"},
              {"date": "2024-03-19", "description": "Energie", "amount": "-50.00"}],
     "rows_not_scanned": [{"date": "2024-03-25", "description": "Salaris", "amount": "200.00"}]}
  ]}]
})"},
    };
    return all;
}

// Matches the whole name exactly, so a name that is not in scan_presets() gives false.
bool drawn_only_when_named(const std::string& name) {
    for (const auto& [preset, text] : scan_presets())
        if (preset == name) return true;
    return false;
}

}  // namespace fixtures
