/*
 * Turns laid-out pages into the bytes of a PDF, using MuPDF. Text takes one path: UTF-8 is decoded
 * to code points, mapped to single WinAnsi bytes, then escaped as a string operand for a content
 * stream. The same mapping drives the text measurement, and the width tables it adds up are also
 * written into the font dictionaries, so measured and displayed widths agree. Writing wraps each
 * page's content in a rotation matrix, adds the pages to a document, optionally redraws that
 * document as pictures, and serialises the result into memory. The MuPDF context given to the
 * metrics has to outlive them.
 */
#include "pdf_writer.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace fixtures {
namespace {

// WinAnsi bytes 0x80..0x9F; the rest of 0x20..0xFF is Latin-1.
constexpr char32_t kWinAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Gives 0 for the codes that WinAnsi leaves undefined, such as 0x81; the width table relies on
// this to give them no width.
char32_t winansi_to_unicode(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F) return kWinAnsiHigh[b - 0x80];
    return b;
}

std::vector<char32_t> decode_utf8(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The leading bits of the first byte give the sequence length; 0 marks a byte that cannot
        // start a sequence, such as a stray continuation byte. A sequence cut off by the end of
        // the text is refused as well.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + static_cast<size_t>(len) > s.size())
            throw std::runtime_error("invalid UTF-8 text");
        // The mask strips the length bits from the first byte, then each later byte adds six bits.
        // For E2 82 AC, len is 3 and the mask 0x0F, so c goes 0x2, 0x82, 0x20AC, the euro sign.
        char32_t c = len == 1 ? b : b & (0x7F >> len);
        for (int k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
        out.push_back(c);
        i += static_cast<size_t>(len);
    }
    return out;
}

// Builds a literal string in parentheses. Bytes outside printable ASCII become octal escapes, so
// the content stream stays plain text: the euro byte 0x80 is written as \200. Three digits are
// always printed, because a shorter escape would swallow a digit that follows it.
std::string pdf_string(std::string_view bytes) {
    std::string out = "(";
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '(' || ch == ')' || ch == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (b < 0x20 || b >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", b);
            out += buf;
        } else {
            out.push_back(ch);
        }
    }
    out.push_back(')');
    return out;
}

}  // namespace

std::string pdf_text_operand(std::string_view utf8) {
    return pdf_string(encode_winansi(utf8));
}

// Produces one byte per character and throws for anything WinAnsi cannot hold, control characters
// and line breaks included, so every byte returned is at least 0x20.
std::string encode_winansi(std::string_view utf8) {
    std::string out;
    for (char32_t c : decode_utf8(utf8)) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c >= 0xA0 && c <= 0xFF) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        bool found = false;
        for (int i = 0; i < 32; ++i) {
            // The undefined slots hold 0, so without the second test U+0000 would match one of
            // them.
            if (kWinAnsiHigh[i] == c && c != 0) {
                out.push_back(static_cast<char>(0x80 + i));
                found = true;
                break;
            }
        }
        if (!found)
            throw std::runtime_error("character U+" + std::to_string(c) + " has no WinAnsi code");
    }
    return out;
}

// Fills one table per font with the advance of codes 32 to 255 in thousandths of the font size,
// the unit a PDF Widths array uses. The entry for a code is at index code - 32.
Metrics::Metrics(fz_context* ctx) : ctx_(ctx) {
    const char* names[2] = {"Helvetica", "Helvetica-Bold"};
    for (int f = 0; f < 2; ++f) {
        fz_font* font = nullptr;
        fz_var(font);
        fz_try(ctx) {
            font = fz_new_base14_font(ctx, names[f]);
        }
        fz_catch(ctx) {
            font = nullptr;
        }
        // Thrown only after the MuPDF block has ended, since a C++ exception leaving fz_try would
        // skip the unwinding of MuPDF's own error stack.
        if (font == nullptr) throw std::runtime_error(std::string("no built-in font ") + names[f]);
        fonts_[f] = font;
        for (int code = 32; code <= 255; ++code) {
            const char32_t u = winansi_to_unicode(static_cast<unsigned char>(code));
            int w = 0;
            if (u != 0) {
                const int gid = fz_encode_character(ctx, font, static_cast<int>(u));
                w = static_cast<int>(std::lround(fz_advance_glyph(ctx, font, gid, 0) * 1000.0));
            }
            widths_[f].push_back(w);
        }
    }
}

Metrics::~Metrics() {
    for (fz_font* f : fonts_)
        fz_drop_font(ctx_, f);
}

const std::vector<int>& Metrics::widths(Font font) const {
    return widths_[static_cast<int>(font)];
}

// Adds up plain advances without kerning. Two characters of 500 and 250 at size 12 measure 750 /
// 1000 * 12 = 9 points.
double Metrics::width(Font font, std::string_view utf8, double size) const {
    const auto& w = widths(font);
    double total = 0;
    for (char ch : encode_winansi(utf8)) {
        const auto b = static_cast<unsigned char>(ch);
        // The index cannot go below zero because encode_winansi emits no byte under 32.
        total += w[b - 32];
    }
    return total / 1000.0 * size;
}

// A fraction of the font size, as is the descender; unlike width, neither is scaled, so the caller
// multiplies by the size.
double Metrics::ascender(Font font) const {
    return fz_font_ascender(ctx_, fonts_[static_cast<int>(font)]);
}
double Metrics::descender(Font font) const {
    return fz_font_descender(ctx_, fonts_[static_cast<int>(font)]);
}

namespace {

// Maps the displayed frame onto the media box, so that a viewer honouring /Rotate shows
// the content upright.
std::string frame_matrix(const PagePlan& p) {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    switch (p.rotate) {
        case 90:  // media width is the displayed height
            // With a displayed height of 595, the displayed point (10, 20) lands at (595 - 20, 10)
            // = (575, 10) in the media box, before the origin is added.
            a = 0, b = 1, c = -1, d = 0, e = p.height, f = 0;
            break;
        case 180:
            a = -1, b = 0, c = 0, d = -1, e = p.width, f = p.height;
            break;
        case 270:
            a = 0, b = -1, c = 1, d = 0, e = 0, f = p.width;
            break;
        default:
            break;
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, "%g %g %g %g %.4f %.4f cm\n", a, b, c, d, e + p.origin_x,
                  f + p.origin_y);
    return buf;
}

// The box is given before rotation, so a quarter turn swaps the sides: a page displayed as 842 by
// 595 with rotate 90 gets a box 595 wide and 842 high. It has to agree with frame_matrix on both
// the swap and the origin.
fz_rect media_box(const PagePlan& p) {
    const bool turned = p.rotate == 90 || p.rotate == 270;
    const double w = turned ? p.height : p.width;
    const double h = turned ? p.width : p.height;
    return fz_make_rect(static_cast<float>(p.origin_x), static_cast<float>(p.origin_y),
                        static_cast<float>(p.origin_x + w), static_cast<float>(p.origin_y + h));
}

// Describes a standard font by name without embedding it. The widths must have 224 entries, one
// for each code from FirstChar to LastChar. The caller owns the returned reference.
pdf_obj* add_font(fz_context* ctx, pdf_document* doc, const char* base,
                  const std::vector<int>& widths) {
    pdf_obj* dict = pdf_new_dict(ctx, doc, 8);
    pdf_obj* ref = nullptr;
    fz_try(ctx) {
        pdf_dict_put_name(ctx, dict, PDF_NAME(Type), "Font");
        pdf_dict_put_name(ctx, dict, PDF_NAME(Subtype), "Type1");
        pdf_dict_put_name(ctx, dict, PDF_NAME(BaseFont), base);
        pdf_dict_put_name(ctx, dict, PDF_NAME(Encoding), "WinAnsiEncoding");
        pdf_dict_put_int(ctx, dict, PDF_NAME(FirstChar), 32);
        pdf_dict_put_int(ctx, dict, PDF_NAME(LastChar), 255);
        pdf_obj* w = pdf_dict_put_array(ctx, dict, PDF_NAME(Widths), 224);
        for (int v : widths)
            pdf_array_push_int(ctx, w, v);
        ref = pdf_add_object(ctx, doc, dict);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, dict);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return ref;
}

void add_page(fz_context* ctx, pdf_document* doc, fz_rect box, int rotate, pdf_obj* resources,
              const char* content, size_t len) {
    fz_buffer* buf = nullptr;
    pdf_obj* page = nullptr;
    fz_var(buf);
    fz_var(page);
    fz_try(ctx) {
        buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content),
                                             len);
        // This only creates the page object; the insertion below links it into the page tree, with
        // -1 meaning after the last page.
        page = pdf_add_page(ctx, doc, box, rotate, resources, buf);
        pdf_insert_page(ctx, doc, -1, page);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

void rasterise_page(fz_context* ctx, pdf_document* src, pdf_document* out, int index, int dpi) {
    fz_page* page = nullptr;
    fz_pixmap* pix = nullptr;
    fz_image* img = nullptr;
    pdf_obj* res = nullptr;
    fz_var(page);
    fz_var(pix);
    fz_var(img);
    fz_var(res);
    fz_try(ctx) {
        page = fz_load_page(ctx, &src->super, index);
        // The bounds already include the page's rotation, so the new page is upright, has rotate 0
        // and starts at the origin.
        const fz_rect bounds = fz_bound_page(ctx, page);
        const float zoom = static_cast<float>(dpi) / 72.0f;
        // Page units are 1/72 inch: at 150 dpi a page 612 wide becomes 612 * 150 / 72 = 1275
        // pixels.
        pix = fz_new_pixmap_from_page(ctx, page, fz_scale(zoom, zoom), fz_device_gray(ctx), 0);
        img = fz_new_image_from_pixmap(ctx, pix, nullptr);
        pdf_obj* ref = pdf_add_image(ctx, out, img);
        res = pdf_new_dict(ctx, out, 1);
        pdf_obj* xobj = pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 1);
        pdf_dict_puts_drop(ctx, xobj, "Im0", ref);
        const float w = bounds.x1 - bounds.x0, h = bounds.y1 - bounds.y0;
        char content[128];
        const int len =
            std::snprintf(content, sizeof content, "q %.4f 0 0 %.4f 0 0 cm /Im0 Do Q\n", w, h);
        add_page(ctx, out, fz_make_rect(0, 0, w, h), 0, res, content, static_cast<size_t>(len));
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, res);
        fz_drop_image(ctx, img);
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// Replaces every page by a greyscale picture of it: no text layer remains.
pdf_document* rasterise(fz_context* ctx, pdf_document* src, int dpi) {
    // On success the caller owns the new document; on failure it is dropped here before the error
    // goes on.
    pdf_document* out = pdf_create_document(ctx);
    fz_try(ctx) {
        const int n = pdf_count_pages(ctx, src);
        for (int i = 0; i < n; ++i)
            rasterise_page(ctx, src, out, i, dpi);
    }
    fz_catch(ctx) {
        pdf_drop_document(ctx, out);
        fz_rethrow(ctx);
    }
    return out;
}

int encryption_method(const std::string& name) {
    if (name.empty()) return PDF_ENCRYPT_NONE;
    if (name == "aes-256") return PDF_ENCRYPT_AES_256;
    if (name == "aes-128") return PDF_ENCRYPT_AES_128;
    if (name == "rc4-128") return PDF_ENCRYPT_RC4_128;
    throw std::runtime_error("unknown encryption method " + name);
}

}  // namespace

std::string write_pdf(fz_context* ctx, const Metrics& metrics, const std::vector<PagePlan>& pages,
                      const WriteOptions& options) {
    // Built ahead of the MuPDF block, with contents[i] belonging to pages[i]. The closing Q
    // follows the page content directly, so that content has to end in white space.
    std::vector<std::string> contents;
    for (const PagePlan& p : pages)
        contents.push_back("q\n" + frame_matrix(p) + p.content + "Q\n");
    pdf_write_options opts;
    std::memset(&opts, 0, sizeof opts);
    opts.do_compress = 1;
    opts.do_garbage = 1;
    opts.do_encrypt = encryption_method(options.encryption);
    opts.permissions = -1;
    // Equality is refused too, because the copies below need room for the terminating zero.
    if (options.user_password.size() >= sizeof opts.upwd_utf8 ||
        options.owner_password.size() >= sizeof opts.opwd_utf8) {
        throw std::runtime_error("password too long");
    }
    std::strcpy(opts.upwd_utf8, options.user_password.c_str());
    std::strcpy(opts.opwd_utf8, options.owner_password.c_str());
    if (!options.owner_password.empty() && options.user_password.empty()) {
        // An owner password alone restricts editing; the file still opens without one.
        opts.permissions =
            PDF_PERM_PRINT | PDF_PERM_COPY | PDF_PERM_ACCESSIBILITY | PDF_PERM_PRINT_HQ;
    }

    pdf_document* doc = nullptr;
    pdf_document* raster = nullptr;
    pdf_obj* resources = nullptr;
    fz_buffer* buf = nullptr;
    fz_output* out = nullptr;
    bool failed = false;
    // Errors inside fz_try arrive by longjmp; fz_var keeps these pointers valid for the cleanup
    // that follows.
    fz_var(doc);
    fz_var(raster);
    fz_var(resources);
    fz_var(buf);
    fz_var(out);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        pdf_obj* regular = add_font(ctx, doc, "Helvetica", metrics.widths(Font::kRegular));
        pdf_obj* bold = add_font(ctx, doc, "Helvetica-Bold", metrics.widths(Font::kBold));
        resources = pdf_new_dict(ctx, doc, 1);
        pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 2);
        // The dictionary takes over the font reference. Page content has to select the fonts under
        // these names, F1 for regular and F2 for bold.
        pdf_dict_puts_drop(ctx, fonts, "F1", regular);
        pdf_dict_puts_drop(ctx, fonts, "F2", bold);
        for (size_t i = 0; i < pages.size(); ++i) {
            add_page(ctx, doc, media_box(pages[i]), pages[i].rotate, resources, contents[i].data(),
                     contents[i].size());
        }
        pdf_document* final_doc = doc;
        // The pictures are rendered from the finished text document, so both documents have to
        // stay alive until the writing is done.
        if (options.image_only) {
            raster = rasterise(ctx, doc, options.image_dpi);
            final_doc = raster;
        }
        buf = fz_new_buffer(ctx, size_t{64} * 1024);
        out = fz_new_output_with_buffer(ctx, buf);
        pdf_write_document(ctx, final_doc, out, &opts);
        // Closing flushes what is still pending into buf, so it has to come before the buffer is
        // read.
        fz_close_output(ctx, out);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
        pdf_drop_obj(ctx, resources);
        pdf_drop_document(ctx, raster);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) {
        // The buffer is left out of the shared cleanup because the success path still reads it;
        // each path drops it itself.
        fz_drop_buffer(ctx, buf);
        throw std::runtime_error(std::string("cannot write the PDF: ") + fz_caught_message(ctx));
    }
    unsigned char* data = nullptr;
    const size_t len = fz_buffer_storage(ctx, buf, &data);
    // Copies with an explicit length, as PDF data can contain zero bytes, and before the drop, as
    // data points into the buffer.
    std::string bytes(reinterpret_cast<const char*>(data), len);
    fz_drop_buffer(ctx, buf);
    return bytes;
}

}  // namespace fixtures
