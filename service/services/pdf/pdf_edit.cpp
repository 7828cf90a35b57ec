/*
 * Edits an in-memory PDF through MuPDF and writes it out again without encryption. Redaction and
 * stripping change the document at once, while fills and text are queued as PDF operators in
 * EditState under their page index and reach the page only when save_clean() flushes them. Callers
 * give positions in the displayed frame (y down), and the inverse page matrix turns them into PDF
 * space. The source bytes must outlive the MuPDF document, so both are held together. text_width()
 * measures with the same fonts and encoding that the drawing uses, and raw_content() reopens
 * finished bytes and gathers their strings and decoded streams.
 */
#include "services/pdf/pdf_edit.h"

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>

#include "services/pdf/pdf_context.h"
#include "services/pdf/pdf_document.h"

namespace kestrova::pdf {

using detail::context;
using detail::raise_caught;

namespace {

// The enum value is the index, unchecked, so StandardFont must list its twelve faces in exactly
// this order: value 5 gives Times-Italic. Reordering either side silently draws another face.
const char* base14_name(StandardFont f) {
    static constexpr std::array<const char*, 12> names = {
        "Helvetica",   "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique",
        "Times-Roman", "Times-Italic",      "Times-Bold",     "Times-BoldItalic",
        "Courier",     "Courier-Oblique",   "Courier-Bold",   "Courier-BoldOblique"};
    return names[static_cast<size_t>(f)];
}

// The standard faces of this thread's context, loaded once.
fz_font* base14(StandardFont f) {
    // Keyed per thread because each thread has its own MuPDF context. The cache keeps the
    // reference, so callers borrow the font and must not drop it.
    thread_local std::map<StandardFont, fz_font*> fonts;
    auto it = fonts.find(f);
    if (it != fonts.end()) return it->second;
    fz_context* ctx = context();
    fz_font* font = nullptr;
    fz_try(ctx) {
        font = fz_new_base14_font(ctx, base14_name(f));
    }
    fz_catch(ctx) {
        raise_caught(ctx, ErrorCode::kInternal, "Cannot load a standard font");
    }
    fonts.emplace(f, font);
    return font;
}

// Code points decoded from UTF-8; malformed bytes count as U+FFFD.
std::vector<int> code_points(std::string_view s) {
    std::vector<int> out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or
        // an impossible lead. A sequence that would run past the end is refused too, and only one
        // byte is skipped, so decoding resumes at the next one.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte, 0x1F for two bytes and 0x0F for three.
        // For C3 A9 that is 3, then (3 << 6) | 0x29 = 0xE9.
        int cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
        out.push_back(cp);
        i += static_cast<size_t>(len);
    }
    return out;
}

// The byte a character has in the Latin encoding of the drawn fonts ('?' when it has none).
int latin_code(int cp) {
    const int code = fz_windows_1252_from_unicode(cp);
    return code > 0 ? code : '?';
}

std::string rgb_operands(uint32_t rgb) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f %.4f %.4f", ((rgb >> 16) & 0xFF) / 255.0,
                  ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
    return buf;
}

// Drops the page when the scope ends, also when a C++ exception leaves it. It is declared outside
// fz_try because MuPDF's error jump runs no destructors. The cast holds because a pdf_page begins
// with its fz_page, and dropping null does nothing.
struct PageRef {
    fz_context* ctx;
    pdf_page* p = nullptr;
    ~PageRef() { fz_drop_page(ctx, reinterpret_cast<fz_page*>(p)); }
};

}  // namespace

// Pending drawing per page and the font resources added so far; kept apart from the header
// so MuPDF types stay in this file.
struct EditState {
    std::map<int, std::string> pending;                      // page index -> operators in PDF space
    std::map<int, std::map<StandardFont, bool>> page_fonts;  // fonts each page draws with
    // One font object per face, made by flush_pending() on first use and shared by the pages that
    // draw with it. These references are owned here and dropped by ~EditableDocument().
    std::map<StandardFont, pdf_obj*> font_refs;
};

namespace {

// The matrix from PDF space to the displayed frame, with the page's rotation and box origin taken
// in. The drawing methods invert it to go the other way.
fz_matrix page_ctm(fz_context* ctx, pdf_page* page) {
    fz_rect media;
    fz_matrix ctm;
    pdf_page_transform(ctx, page, &media, &ctm);
    return ctm;
}

// The resource name of a face, "KvF5" for value 5. insert_text() writes it into the operators and
// flush_pending() into the font dictionary, so both must get it from here or the text finds no
// font.
std::string font_key(StandardFont f) {
    return "KvF" + std::to_string(static_cast<int>(f));
}

}  // namespace

// Takes ownership of `doc`. `memory` holds the bytes its stream reads without copying, so it must
// live as long as the document.
EditableDocument::EditableDocument(pdf_document* doc, std::shared_ptr<const std::string> memory)
    : doc_(doc), memory_(std::move(memory)), state_(std::make_unique<EditState>()) {}

// The null left in the source's doc_ makes its destructor return at once. Its state_ is gone as
// well, so a moved-from object can only be assigned to or destroyed.
EditableDocument::EditableDocument(EditableDocument&& o) noexcept
    : doc_(std::exchange(o.doc_, nullptr)),
      memory_(std::move(o.memory_)),
      state_(std::move(o.state_)) {}

EditableDocument& EditableDocument::operator=(EditableDocument&& o) noexcept {
    // The other side ends with what this one held and releases it.
    std::swap(doc_, o.doc_);
    std::swap(memory_, o.memory_);
    std::swap(state_, o.state_);
    return *this;
}

EditableDocument::~EditableDocument() {
    // A moved-from object owns nothing. Otherwise the font references go before the document they
    // belong to, and memory_ is released last, since members are destroyed after this body has
    // run.
    if (doc_ == nullptr) return;
    fz_context* ctx = context();
    if (state_) {
        for (auto& [f, ref] : state_->font_refs)
            pdf_drop_obj(ctx, ref);
    }
    pdf_drop_document(ctx, doc_);
}

// An encrypted file passes the reader's check because it merely opens locked there; the password
// is tested later, in open_memory().
EditableDocument EditableDocument::open(const std::filesystem::path& path,
                                        std::string_view password) {
    // The reader checks the file (missing, empty, not a PDF) with its own errors.
    (void)Document::open(path);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw PdfError(ErrorCode::kIo, "Cannot read " + path.string());
    std::string bytes;
    char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    // fread returns 0 both at the end and on an error, so the stream must be asked which it was,
    // and before fclose ends it.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) throw PdfError(ErrorCode::kIo, "Cannot read " + path.string());
    return open_memory(std::move(bytes), password);
}

EditableDocument EditableDocument::open_memory(std::string bytes, std::string_view password) {
    auto memory = std::make_shared<const std::string>(std::move(bytes));
    fz_context* ctx = context();
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx) {
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(memory->data()),
                                memory->size());
        doc = pdf_open_document_with_stream(ctx, stream);
    }
    fz_always(ctx) {
        // The document keeps its own reference to the stream, so this one is released on success
        // and on failure alike.
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        raise_caught(ctx, ErrorCode::kCorrupt, "Cannot open the PDF");
    }
    // Ownership passes to `out` before the checks below, so each throw from here on also releases
    // the document.
    EditableDocument out(doc, memory);
    if (pdf_needs_password(ctx, doc)) {
        if (password.empty()) throw PdfError(ErrorCode::kNeedsPassword, "The PDF needs a password");
        // A string_view need not end in a null byte, which the C call requires.
        const std::string pw(password);
        if (!pdf_authenticate_password(ctx, doc, pw.c_str()))
            throw PdfError(ErrorCode::kWrongPassword, "The password does not open the PDF");
    }
    // Counted only after unlocking, because the page tree of an encrypted file may be unreadable
    // before that.
    if (out.page_count() <= 0) throw PdfError(ErrorCode::kCorrupt, "The PDF has no pages");
    return out;
}

int EditableDocument::page_count() const {
    fz_context* ctx = context();
    int n = 0;
    fz_try(ctx) {
        n = pdf_count_pages(ctx, doc_);
    }
    fz_catch(ctx) {
        raise_caught(ctx, ErrorCode::kCorrupt, "Cannot count pages");
    }
    return n;
}

// `index` counts from 0, while the error text and `number` count from 1. The size is that of the
// displayed page: 612 by 792 with a /Rotate of 90 reports 792 by 612.
PageGeometry EditableDocument::page_geometry(int index) const {
    if (index < 0 || index >= page_count())
        throw PdfError(ErrorCode::kPageOutOfRange, "No page " + std::to_string(index + 1));
    fz_context* ctx = context();
    PageRef page{ctx};
    fz_rect bounds{};
    fz_var(bounds);
    fz_try(ctx) {
        page.p = pdf_load_page(ctx, doc_, index);
        bounds = pdf_bound_page(ctx, page.p);
    }
    fz_catch(ctx) {
        raise_caught(ctx, ErrorCode::kCorrupt, "Cannot read a page");
    }
    PageGeometry g;
    g.number = index + 1;
    g.width = bounds.x1 - bounds.x0;
    g.height = bounds.y1 - bounds.y0;
    return g;
}

// Marks each box with a redaction annotation, then applies them in one pass over the page. This
// acts on the content the document holds now: drawing still queued by fill_rects() or
// insert_text() is not part of it and stays untouched, whatever the order of the calls.
void EditableDocument::redact(int index, const std::vector<Rect>& boxes, RedactImages images) {
    if (boxes.empty()) return;
    fz_context* ctx = context();
    PageRef page{ctx};
    fz_try(ctx) {
        page.p = pdf_load_page(ctx, doc_, index);
        for (const Rect& b : boxes) {
            pdf_annot* annot = pdf_create_annot(ctx, page.p, PDF_ANNOT_REDACT);
            // The inner try drops our reference to the annotation whether or not setting the box
            // fails; the page keeps its own. The rethrow passes the error to the outer catch.
            fz_try(ctx) {
                pdf_set_annot_rect(
                    ctx, annot,
                    fz_make_rect(static_cast<float>(b.x0), static_cast<float>(b.y0),
                                 static_cast<float>(b.x1), static_cast<float>(b.y1)));
            }
            fz_always(ctx) {
                pdf_drop_annot(ctx, annot);
            }
            fz_catch(ctx) {
                fz_rethrow(ctx);
            }
        }
        pdf_redact_options opts{};
        // No black is painted over the boxes. A visible cover has to be queued with fill_rects().
        opts.black_boxes = 0;
        opts.image_method =
            images == RedactImages::kPixels ? PDF_REDACT_IMAGE_PIXELS : PDF_REDACT_IMAGE_NONE;
        pdf_redact_page(ctx, doc_, page.p, &opts);
    }
    fz_catch(ctx) {
        raise_caught(ctx, ErrorCode::kInternal, "Redaction failed");
    }
}

// Queues filled boxes given in the displayed frame. On an unrotated 612 by 792 page with its
// origin at 0,0, the box (10,20)-(110,40) becomes "10.000 752.000 100.000 20.000 re f", as y
// 20..40 from the top is 752..772 from the bottom.
void EditableDocument::fill_rects(int index, const std::vector<Rect>& boxes, uint32_t rgb) {
    if (boxes.empty()) return;
    fz_context* ctx = context();
    PageRef page{ctx};
    fz_matrix inv{};
    fz_var(inv);
    fz_try(ctx) {
        page.p = pdf_load_page(ctx, doc_, index);
        inv = fz_invert_matrix(page_ctm(ctx, page.p));
    }
    fz_catch(ctx) {
        raise_caught(ctx, ErrorCode::kCorrupt, "Cannot read a page");
    }
    // Operators are appended in call order and later ones paint over earlier ones, so a background
    // must be filled before its text is inserted.
    std::string& ops = state_->pending[index];
    ops += "q " + rgb_operands(rgb) + " rg\n";
    char buf[160];
    for (const Rect& b : boxes) {
        const fz_rect r =
            fz_transform_rect(fz_make_rect(static_cast<float>(b.x0), static_cast<float>(b.y0),
                                           static_cast<float>(b.x1), static_cast<float>(b.y1)),
                              inv);
        std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f %.3f re f\n", r.x0, r.y0, r.x1 - r.x0,
                      r.y1 - r.y0);
        ops += buf;
    }
    // Restores the graphics state, so this colour does not leak into whatever is queued next.
    ops += "Q\n";
}

void EditableDocument::insert_text(int index, Point baseline, std::string_view utf8,
                                   StandardFont font, double size, uint32_t rgb) {
    fz_context* ctx = context();
    PageRef page{ctx};
    fz_matrix inv{};
    fz_var(inv);
    fz_try(ctx) {
        page.p = pdf_load_page(ctx, doc_, index);
        inv = fz_invert_matrix(page_ctm(ctx, page.p));
    }
    fz_catch(ctx) {
        raise_caught(ctx, ErrorCode::kCorrupt, "Cannot read a page");
    }
    // Upright for the reader: glyph space y up maps onto the displayed frame's y down.
    const fz_matrix shown = {
        1, 0, 0, -1, static_cast<float>(baseline.x), static_cast<float>(baseline.y)};
    // `shown` applies first, then `inv`. With a baseline at (72,100) on an unrotated 792-high
    // page, the two y flips cancel and the result is 1 0 0 1 72 692: upright text, 692 up from the
    // bottom.
    const fz_matrix m = fz_concat(shown, inv);
    std::string hex;
    char buf[256];
    for (int cp : code_points(utf8)) {
        // Two hex digits per character, "E9" for é. A hex string needs no escaping of parentheses
        // or backslashes in the text.
        std::snprintf(buf, sizeof buf, "%02X", latin_code(cp) & 0xFF);
        hex += buf;
    }
    EditState& st = *state_;
    // Tells flush_pending() which fonts the page's resources must name for the operators queued
    // below.
    st.page_fonts[index][font] = true;
    std::snprintf(buf, sizeof buf, "BT /%s %.3f Tf %.5f %.5f %.5f %.5f %.3f %.3f Tm ",
                  font_key(font).c_str(), size, m.a, m.b, m.c, m.d, m.e, m.f);
    st.pending[index] += "q " + rgb_operands(rgb) + " rg " + buf + "<" + hex + "> Tj ET Q\n";
}

// Removes the entries from the trailer, the catalog and each page at once; a key that is absent is
// simply passed over. Only the references go here: the objects behind them are left out when
// save_clean() collects garbage. Removing Annots takes links and form widgets along with the
// markup.
void EditableDocument::strip_to_pages() {
    fz_context* ctx = context();
    fz_try(ctx) {
        pdf_obj* trailer = pdf_trailer(ctx, doc_);
        pdf_dict_del(ctx, trailer, PDF_NAME(Info));
        pdf_obj* root = pdf_dict_get(ctx, trailer, PDF_NAME(Root));
        for (const char* key : {"Metadata", "Outlines", "Names", "OpenAction", "AcroForm", "AA",
                                "PieceInfo", "StructTreeRoot", "Dests", "MarkInfo", "SpiderInfo"})
            pdf_dict_dels(ctx, root, key);
        const int n = pdf_count_pages(ctx, doc_);
        for (int i = 0; i < n; ++i) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc_, i);
            for (const char* key : {"Annots", "Metadata", "PieceInfo", "AA", "Thumb", "B"})
                pdf_dict_dels(ctx, page, key);
        }
    }
    fz_catch(ctx) {
        raise_caught(ctx, ErrorCode::kInternal, "Cannot strip the document");
    }
}

namespace {

// Appends each page's pending drawing after its content, which is wrapped in q/Q so a
// transformation it leaves behind cannot move what is drawn.
void flush_pending(fz_context* ctx, pdf_document* doc, EditState& st) {
    for (auto& [index, ops] : st.pending) {
        // An entry emptied by an earlier save is skipped, so its page is not wrapped again.
        if (ops.empty()) continue;
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, index);
        pdf_obj* res = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
        if (res == nullptr) {
            res = pdf_dict_put_dict(ctx, page, PDF_NAME(Resources), 2);
        } else if (!pdf_dict_get(ctx, page, PDF_NAME(Resources))) {
            // Inherited: give the page its own copy so the drawn fonts stay with it.
            res = pdf_copy_dict(ctx, res);
            // The page takes over our reference and keeps the dictionary alive, so `res` may still
            // be used below.
            pdf_dict_put_drop(ctx, page, PDF_NAME(Resources), res);
        }
        pdf_obj* fonts = pdf_dict_get(ctx, res, PDF_NAME(Font));
        if (fonts == nullptr) fonts = pdf_dict_put_dict(ctx, res, PDF_NAME(Font), 4);
        for (const auto& [font, used] : st.page_fonts[index]) {
            auto it = st.font_refs.find(font);
            if (it == st.font_refs.end()) {
                pdf_obj* ref =
                    pdf_add_simple_font(ctx, doc, base14(font), PDF_SIMPLE_ENCODING_LATIN);
                it = st.font_refs.emplace(font, ref).first;
            }
            pdf_dict_puts(ctx, fonts, font_key(font).c_str(), it->second);
        }
        pdf_obj* old = pdf_dict_get(ctx, page, PDF_NAME(Contents));
        // The new content is a flat array: "q", the old streams in their order, then "Q" and the
        // queued operators. The old streams are referenced, not rewritten.
        pdf_obj* contents = pdf_new_array(ctx, doc, 4);
        fz_buffer* open =
            fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>("q\n"), 2);
        // The leading newline keeps Q apart from the last token of the old content.
        const std::string tail = "\nQ\n" + ops;
        fz_buffer* close = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(tail.data()), tail.size());
        pdf_array_push_drop(ctx, contents, pdf_add_stream(ctx, doc, open, nullptr, 0));
        if (pdf_is_array(ctx, old)) {
            for (int k = 0; k < pdf_array_len(ctx, old); ++k)
                pdf_array_push(ctx, contents, pdf_array_get(ctx, old, k));
        } else if (old != nullptr) {
            pdf_array_push(ctx, contents, old);
        }
        pdf_array_push_drop(ctx, contents, pdf_add_stream(ctx, doc, close, nullptr, 0));
        fz_drop_buffer(ctx, open);
        fz_drop_buffer(ctx, close);
        pdf_dict_put_drop(ctx, page, PDF_NAME(Contents), contents);
        // Emptied once written, so that a second save_clean() does not draw the same things twice.
        ops.clear();
    }
    st.page_fonts.clear();
}

}  // namespace

std::string EditableDocument::save_clean() {
    fz_context* ctx = context();
    EditState& st = *state_;
    fz_buffer* buf = nullptr;
    fz_output* out = nullptr;
    fz_var(buf);
    fz_var(out);
    std::string bytes;
    fz_try(ctx) {
        // Must come before the write, since the queued drawing is not in the document until then.
        flush_pending(ctx, doc_, st);
        pdf_write_options opts = pdf_default_write_options;
        opts.do_garbage = 3;  // unreferenced objects (replaced content) are dropped
        opts.do_compress = 1;
        opts.do_compress_images = 1;
        opts.do_compress_fonts = 1;
        // The output is unencrypted even when the source needed a password.
        opts.do_encrypt = PDF_ENCRYPT_NONE;
        buf = fz_new_buffer(ctx, 65536);
        out = fz_new_output_with_buffer(ctx, buf);
        pdf_write_document(ctx, doc_, out, &opts);
        // Closing flushes what the output still holds; the buffer is complete only after this, so
        // it is read afterwards.
        fz_close_output(ctx, out);
        unsigned char* data = nullptr;
        const size_t len = fz_buffer_storage(ctx, buf, &data);
        bytes.assign(reinterpret_cast<const char*>(data), len);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) {
        raise_caught(ctx, ErrorCode::kInternal, "Cannot write the PDF");
    }
    return bytes;
}

// Adds up the advances in units of the font size and scales at the end: an advance of 0.5 at size
// 12 adds 6. No kerning is applied, just as the single Tj in insert_text() applies none.
double text_width(StandardFont font, std::string_view utf8, double size) {
    fz_context* ctx = context();
    fz_font* f = base14(font);
    double w = 0;
    for (int cp : code_points(utf8)) {
        // Measured as it will be drawn: through the Latin encoding.
        const int code = latin_code(cp);
        int shown = cp;
        // A character outside the Latin encoding is drawn as '?', so the width of '?' is what
        // counts. U+4E2D, for example, measures as a question mark.
        if (code == '?' && cp != '?') shown = '?';
        const int gid = fz_encode_character(ctx, f, shown);
        w += fz_advance_glyph(ctx, f, gid, 0);
    }
    return w * size;
}

}  // namespace kestrova::pdf

namespace kestrova::pdf {
namespace {

// Depth bound for nested arrays and dictionaries inside one object.
constexpr int kMaxObjectDepth = 32;

// Appends each string twice, as raw bytes and as decoded text, each followed by a newline.
// Indirect references are not followed: raw_content() visits every numbered object itself, so
// following them would repeat content and could run in circles. Dictionary keys and name values
// are not collected.
void collect_strings(fz_context* ctx, pdf_obj* obj, std::string& out, int depth) {
    if (obj == nullptr || depth > kMaxObjectDepth || pdf_is_indirect(ctx, obj)) return;
    if (pdf_is_string(ctx, obj)) {
        size_t len = 0;
        const char* s = pdf_to_string(ctx, obj, &len);
        out.append(s, len);
        out += '\n';
        // Text strings may be UTF-16: their decoded form is what a reader shows.
        out += pdf_to_text_string(ctx, obj);
        out += '\n';
    } else if (pdf_is_array(ctx, obj)) {
        for (int i = 0; i < pdf_array_len(ctx, obj); ++i)
            collect_strings(ctx, pdf_array_get(ctx, obj, i), out, depth + 1);
    } else if (pdf_is_dict(ctx, obj)) {
        for (int i = 0; i < pdf_dict_len(ctx, obj); ++i)
            collect_strings(ctx, pdf_dict_get_val(ctx, obj, i), out, depth + 1);
    }
}

// One numbered object's strings and, for a stream that is no picture, its decoded bytes. A
// free or broken entry holds nothing readable.
void collect_object(fz_context* ctx, pdf_document* doc, int num, std::string& out) {
    pdf_obj* obj = nullptr;
    fz_buffer* buf = nullptr;
    fz_var(obj);
    fz_var(buf);
    fz_try(ctx) {
        obj = pdf_load_object(ctx, doc, num);
        // Strings come before the stream, so they stay in `out` even when decoding the stream
        // fails below.
        collect_strings(ctx, obj, out, 0);
        // A stream without a Subtype matches no name and is therefore read.
        if (pdf_is_stream(ctx, obj) &&
            !pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Image))) {
            buf = pdf_load_stream_number(ctx, doc, num);
            unsigned char* data = nullptr;
            const size_t len = fz_buffer_storage(ctx, buf, &data);
            out.append(reinterpret_cast<const char*>(data), len);
            out += '\n';
        }
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, obj);
    }
    // The error ends here so that one unreadable object does not stop the walk over the others.
    fz_catch(ctx) {}
}

}  // namespace

std::string raw_content(const std::string& pdf_bytes) {
    fz_context* ctx = context();
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    fz_var(stream);
    fz_var(doc);
    std::string out;
    fz_try(ctx) {
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf_bytes.data()),
                                pdf_bytes.size());
        doc = pdf_open_document_with_stream(ctx, stream);
        const int n = pdf_xref_len(ctx, doc);
        // Object 0 heads the list of free entries and is never a real object, so the walk starts
        // at 1.
        for (int num = 1; num < n; ++num)
            collect_object(ctx, doc, num, out);
        // The trailer may have no object number of its own, so its direct strings, such as those
        // in the ID array, are gathered separately.
        collect_strings(ctx, pdf_trailer(ctx, doc), out, 0);
    }
    fz_always(ctx) {
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        raise_caught(ctx, ErrorCode::kCorrupt, "Cannot read the PDF");
    }
    return out;
}

}  // namespace kestrova::pdf
