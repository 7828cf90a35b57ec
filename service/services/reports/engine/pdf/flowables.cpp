/*
 * Turns markup, gaps, lines and image bytes into elements that the page layout can measure, split
 * and paint, and offers the same text engine for measuring or drawing a single label. The
 * factories at the end build the elements. Images are decoded at that moment, so bad bytes give
 * null instead of an element that fails later. After that, wrap() comes first and remembers the
 * width, or the text layout made for it, and draw() relies on that state. Text goes through
 * make_layout() and show_layout(), which share one Pango context per thread and must leave it
 * without a transformation.
 */
#include "services/reports/engine/pdf/flowables.h"

#include <jpeglib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "core/log.h"
#include "services/reports/common/report_text.h"
#include "services/reports/engine/pdf/text_layout.h"
#include "services/reports/images/image_info.h"

namespace kestrova::reports::pdf {

namespace detail {
// Defined in document.cpp. It registers the fonts on first use, throws when there are none, and
// lends the calling thread's context, which the caller must not release.
PangoContext* report_context();

void set_color(cairo_t* cr, const Rgb& c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// Style defaults and markup attributes are gathered in one list and set on the layout at the end.
// A width of 0 or less means no wrapping, so only breaks in the text itself start a new line.
LayoutPtr make_layout(std::string_view markup, const TextStyle& style, double width) {
    LayoutPtr layout(pango_layout_new(report_context()));
    PangoFontDescription* desc = pango_font_description_new();
    // Pango tries the families in order, so a character missing from the style's own family is
    // taken from the fallback.
    const std::string families = style.family + ", " + kFallbackFamily;
    pango_font_description_set_family(desc, families.c_str());
    // An absolute size is not multiplied by a screen resolution, so a style size of 10 is 10
    // drawing units, here points.
    pango_font_description_set_absolute_size(desc, style.size * PANGO_SCALE);
    pango_font_description_set_weight(desc, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout.get(), desc);
    pango_font_description_free(desc);

    // Without an explicit leading, lines are 1.2 times the font size apart: size 10 gives 12
    // points, stored as 12 * 1024 = 12288 Pango units. The fixed line height keeps that pitch even
    // where a fallback font is taller.
    const double leading = style.leading > 0 ? style.leading : style.size * 1.2;
    pango_layout_set_line_spacing(layout.get(), 0);
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(
                                      static_cast<int>(std::lround(leading * PANGO_SCALE))));
    PangoAttribute* fg = pango_attr_foreground_new(static_cast<guint16>(style.color.r * 65535),
                                                   static_cast<guint16>(style.color.g * 65535),
                                                   static_cast<guint16>(style.color.b * 65535));
    pango_attr_list_insert(attrs, fg);

    const std::string pango = to_pango_markup(markup);
    PangoAttrList* parsed = nullptr;
    char* text = nullptr;
    GError* err = nullptr;
    if (pango_parse_markup(pango.c_str(), -1, 0, &parsed, &text, nullptr, &err)) {
        // The layout copies the text, so the parser's buffer can be freed right after.
        pango_layout_set_text(layout.get(), text, -1);
        // Markup attributes go over the style's defaults.
        pango_attr_list_splice(attrs, parsed, 0, 0);
        g_free(text);
        pango_attr_list_unref(parsed);
    } else {
        static const Logger log("reports.pdf");
        log.warning(std::string("Paragraph markup refused, shown as plain text: ") +
                    (err ? err->message : "unknown error"));
        if (err) g_error_free(err);
        // The text still reaches the page without its markup, and it keeps the style's font,
        // leading and colour because those attributes are set after both branches.
        const std::string plain = markup_plain_text(markup);
        pango_layout_set_text(layout.get(), plain.c_str(), -1);
    }
    pango_layout_set_attributes(layout.get(), attrs);
    pango_attr_list_unref(attrs);

    if (width > 0) {
        pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
        // Breaks between words where possible, but inside a word that is wider than the whole
        // line, so a long unbroken string stays within the column.
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    switch (style.align) {
        case Align::Left:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT);
            break;
        case Align::Center:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
            break;
        case Align::Right:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT);
            break;
        case Align::Justify:
            // The left alignment still matters when justified: Pango does not stretch a
            // paragraph's last line, and this puts it at the left edge.
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT);
            pango_layout_set_justify(layout.get(), TRUE);
            break;
    }
    return layout;
}

// Paints with the top-left corner of the layout at (x, y). The context first takes over the
// transformation and options of cr, and the layout has to be told of that change or it would go on
// using results computed for the old state.
void show_layout(cairo_t* cr, PangoLayout* layout, double x, double y) {
    cairo_save(cr);
    cairo_move_to(cr, x, y);
    pango_cairo_update_context(cr, pango_layout_get_context(layout));
    pango_layout_context_changed(layout);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    // Measuring later must not inherit this drawing's transformation (rotated labels).
    pango_context_set_matrix(pango_layout_get_context(layout), nullptr);
}

double layout_height(PangoLayout* layout) {
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    return static_cast<double>(h) / PANGO_SCALE;
}

}  // namespace detail

namespace {

using detail::LayoutPtr;

// A paragraph, or the lines [first, last) of one after a split.
class Paragraph : public Flowable {
  public:
    // The range counts lines of the laid-out text, and a last of -1 means up to the end. Both
    // halves of a split carry the whole markup and lay it out again, so their line numbers fit
    // only at the width the split was made for.
    Paragraph(std::string markup, TextStyle style, int first = 0, int last = -1,
              bool continued = false)
        : markup_(std::move(markup)),
          style_(std::move(style)),
          first_(first),
          last_(last),
          continued_(continued) {}

    // The layout is rebuilt only when the text width changes, so repeated measuring is cheap. A
    // frame of 400 with indents of 20 and 10 leaves 370 for text. The floor of 1 is needed because
    // make_layout() takes 0 or less as no limit and would put everything on one line.
    double wrap(double width, double) override {
        const double w = width - style_.indent_left - style_.indent_right;
        if (!layout_ || w != width_) {
            layout_ = detail::make_layout(markup_, style_, std::max(w, 1.0));
            width_ = w;
        }
        return lines_height(first_, end_line());
    }

    void draw(cairo_t* cr, double x, double y) override {
        if (!layout_) wrap(width_ + style_.indent_left + style_.indent_right, 0);
        // Shift up by the top of the first shown line and clip to the shown lines.
        const double top = line_top(first_);
        const double h = lines_height(first_, end_line());
        cairo_save(cr);
        // The clip leaves a point at each side for ink that reaches slightly past the column, but
        // only 0.01 above and below. The whole paragraph is painted each time, so a looser clip
        // would show lines that belong to the other half.
        cairo_rectangle(cr, x - 1, y - 0.01, width_ + style_.indent_left + style_.indent_right + 2,
                        h + 0.02);
        cairo_clip(cr);
        detail::show_layout(cr, layout_.get(), x + style_.indent_left, y - top);
        cairo_restore(cr);
    }

    // Takes lines while they fit: with 12-point lines and a height of 30, two lines need 24 and a
    // third would need 36, so the parts are [first, first + 2) and the rest. The result is empty
    // when not even one line fits, or when all of them do and there is nothing to split.
    std::vector<std::unique_ptr<Flowable>> split(double width, double height) override {
        wrap(width, height);
        const int end = end_line();
        int fit = first_;
        while (fit < end && lines_height(first_, fit + 1) <= height + 0.01)
            ++fit;
        if (fit == first_ || fit >= end) return {};
        std::vector<std::unique_ptr<Flowable>> parts;
        parts.push_back(std::make_unique<Paragraph>(markup_, style_, first_, fit, continued_));
        // Marked as continued, so it has no space above it, and last_ is passed on unchanged so
        // that -1 still means the end.
        parts.push_back(std::make_unique<Paragraph>(markup_, style_, fit, last_, true));
        return parts;
    }

    double space_before() const override { return continued_ ? 0 : style_.space_before; }
    double space_after() const override { return style_.space_after; }
    bool keep_with_next() const override { return style_.keep_with_next; }
    // kept_height() asks for this when a heading stands before the paragraph: the first two lines,
    // or fewer if the range is shorter.
    double min_height(double width) override {
        wrap(width, kUnbounded);
        return lines_height(first_, std::min(end_line(), first_ + kFirstLinesKept));
    }

  private:
    int line_count() const { return pango_layout_get_line_count(layout_.get()); }
    // Clamped because a layout at another width may have fewer lines than the range was made for.
    // Needs a layout, so wrap() must have run.
    int end_line() const { return last_ < 0 ? line_count() : std::min(last_, line_count()); }
    // Asking for the line just past the end gives the full height, which lets lines_height()
    // subtract two tops for the last line as well. Pango divides the layout's height between its
    // lines without gaps, so these differences add up exactly.
    double line_top(int line) const {
        if (line >= line_count()) return detail::layout_height(layout_.get());
        PangoLayoutIter* it = pango_layout_get_iter(layout_.get());
        for (int i = 0; i < line; ++i)
            pango_layout_iter_next_line(it);
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(it, &y0, &y1);
        pango_layout_iter_free(it);
        return static_cast<double>(y0) / PANGO_SCALE;
    }
    double lines_height(int first, int end) const {
        if (end <= first) return 0;
        return line_top(end) - line_top(first);
    }

    // A paragraph heading-kept starts with at least this many lines on the heading's page.
    static constexpr int kFirstLinesKept = 2;

    std::string markup_;
    TextStyle style_;
    int first_, last_;
    bool continued_;
    LayoutPtr layout_;
    double width_ = 0;
};

// Unlike space_before(), this height is not dropped at the top of a frame: a spacer that starts a
// page takes up its room there and counts as content.
class Spacer : public Flowable {
  public:
    explicit Spacer(double h) : h_(h) {}
    double wrap(double, double) override { return h_; }
    void draw(cairo_t*, double, double) override {}
    bool is_filler() const override { return true; }

  private:
    double h_;
};

// Without a width of its own the line spans the frame, using the width from the latest wrap().
class Rule : public Flowable {
  public:
    Rule(double thickness, Rgb color, double before, double after, std::optional<double> width)
        : thickness_(thickness), color_(color), before_(before), after_(after), width_(width) {}
    double wrap(double width, double) override {
        frame_width_ = width;
        return thickness_;
    }
    void draw(cairo_t* cr, double x, double y) override {
        detail::set_color(cr, color_);
        cairo_rectangle(cr, x, y, width_.value_or(frame_width_), thickness_);
        cairo_fill(cr);
    }
    double space_before() const override { return before_; }
    double space_after() const override { return after_; }
    bool is_filler() const override { return true; }

  private:
    double thickness_;
    Rgb color_;
    double before_, after_;
    std::optional<double> width_;
    double frame_width_ = 0;
};

// The page layout checks is_page_break() before it measures anything, and ignores a break on a
// page that is still empty, so two in a row leave no blank page.
class PageBreak : public Flowable {
  public:
    double wrap(double, double) override { return 0; }
    void draw(cairo_t*, double, double) override {}
    bool is_page_break() const override { return true; }
};

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Borrows the bytes, which must outlive the decoding call.
struct PngReader {
    const std::string* bytes;
    size_t pos = 0;
};

// Delivers the full length or fails: a file cut short ends in a read error and not in a partly
// filled buffer.
cairo_status_t read_png_chunk(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (r->pos + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes->data() + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// libjpeg reports a fatal error through a callback that must not return; it jumps back here.
struct JpegError {
    // Must stay the first member: jpeg_fail() gets a pointer to this manager and casts it to the
    // whole JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// cairo's RGB24 pixel is a native-endian 32-bit 0xXXRRGGBB whose top byte is unused; these
// spaces lay libjpeg's pixels out the same way (with 0xFF on top).
constexpr J_COLOR_SPACE kCairoRgb24 =
    std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// Decodes straight into a new RGB24 surface; null when libjpeg gives up on the body. Only plain C
// state lives between setjmp and the end of decoding: the jump back runs no destructor, and a
// non-volatile local changed after setjmp is indeterminate once it lands.
cairo_surface_t* decode_jpeg(const std::string& bytes) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    // The pointer itself is volatile, so the landing below reads null if decoding failed before
    // the surface existed, and its address afterwards. cairo_surface_destroy() accepts null.
    cairo_surface_t* volatile surface = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        cairo_surface_destroy(surface);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Has to be set between reading the header, which fills in a default, and starting
    // decompression, which fixes the output format. A conversion that libjpeg does not support
    // ends in jpeg_fail().
    cinfo.out_color_space = kCairoRgb24;
    jpeg_start_decompress(&cinfo);
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(cinfo.output_width),
                                         static_cast<int>(cinfo.output_height));
    unsigned char* data = cairo_image_surface_get_data(surface);
    if (data == nullptr) std::longjmp(err.jump, 1);  // cairo could not make the surface
    const auto stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
    // Each read moves output_scanline on, so the target row is worked out anew: for an image 100
    // pixels wide with a stride of 400 bytes, scanline 3 starts at byte 1200.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = data + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // The pixels were written directly into memory, so cairo must be told before it uses the
    // surface.
    cairo_surface_mark_dirty(surface);
    return surface;
}

// A decoded JPEG with its original bytes attached, so the PDF embeds the JPEG itself rather
// than a re-encoded copy.
SurfacePtr jpeg_surface(const std::string& bytes) {
    SurfacePtr surface(decode_jpeg(bytes));
    if (!surface) return nullptr;
    // The surface can outlive the caller's string, so it gets its own copy, which cairo releases
    // through g_free when the data is no longer needed.
    auto* copy = static_cast<unsigned char*>(g_malloc(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), copy);
    cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG, copy, bytes.size(), g_free,
                                copy);
    return surface;
}

// A surface for image bytes whose declared size passed the limits first; null otherwise.
SurfacePtr image_surface(const std::string& bytes) {
    const auto info = read_image_info(bytes);
    if (!info || !image_size_allowed(*info)) return nullptr;
    if (info->kind == ImageKind::Jpeg) return jpeg_surface(bytes);
    // Whatever is not a JPEG goes to cairo's PNG reader. On failure cairo returns a surface in an
    // error state and not null, hence the status check.
    PngReader reader{&bytes};
    SurfacePtr s(cairo_image_surface_create_from_png_stream(read_png_chunk, &reader));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return s;
}

class Image : public Flowable {
  public:
    Image(SurfacePtr s, double max_w, double max_h, Align align)
        : surface_(std::move(s)), max_w_(max_w), max_h_(max_h), align_(align) {
        iw_ = cairo_image_surface_get_width(surface_.get());
        ih_ = cairo_image_surface_get_height(surface_.get());
        // The smaller ratio keeps both limits and the proportions: 800 by 600 pixels within 400 by
        // 200 gives min(0.5, 0.333), so about 267 by 200 points. A small image is enlarged to its
        // limits in the same way.
        scale_ = std::min(max_w_ / iw_, max_h_ / ih_);
    }
    // The height does not depend on the frame, whose width is kept only for the alignment in
    // draw().
    double wrap(double width, double) override {
        frame_width_ = width;
        return ih_ * scale_;
    }
    void draw(cairo_t* cr, double x, double y) override {
        const double w = iw_ * scale_;
        double left = x;
        if (align_ == Align::Center) left = x + (frame_width_ - w) / 2;
        if (align_ == Align::Right) left = x + frame_width_ - w;
        cairo_save(cr);
        // Moved before scaling, so the offset is in points while the image is then placed in its
        // own pixels.
        cairo_translate(cr, left, y);
        cairo_scale(cr, scale_, scale_);
        cairo_set_source_surface(cr, surface_.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
    }

  private:
    SurfacePtr surface_;
    double max_w_, max_h_;
    Align align_;
    double iw_ = 1, ih_ = 1, scale_ = 1, frame_width_ = 0;
};

class RotatedImage : public Flowable {
  public:
    explicit RotatedImage(SurfacePtr s) : surface_(std::move(s)) {}
    // Claims exactly the height offered: the whole frame at the top of a page, or only what is
    // left below other content.
    double wrap(double width, double height) override {
        fw_ = width;
        fh_ = height;
        return height;
    }
    void draw(cairo_t* cr, double x, double y) override {
        const double iw = cairo_image_surface_get_width(surface_.get());
        const double ih = cairo_image_surface_get_height(surface_.get());
        if (iw <= 0 || ih <= 0 || fw_ <= 0 || fh_ <= 0) return;
        // After the quarter turn the image's height runs across the frame and its width runs down
        // it. An image of 1600 by 1000 in a frame of 500 by 800 gives min(500 / 1000, 800 / 1600)
        // = 0.5 and fills it exactly.
        const double scale = std::min(fw_ / ih, fh_ / iw);
        cairo_save(cr);
        cairo_translate(cr, x + fw_ / 2, y + fh_ / 2);
        // A quarter turn counter-clockwise on the page (the y axis points down).
        cairo_rotate(cr, -M_PI / 2);
        cairo_scale(cr, scale, scale);
        // The origin is now the middle of the frame, so shifting by half the image makes it turn
        // about its own centre.
        cairo_set_source_surface(cr, surface_.get(), -iw / 2, -ih / 2);
        cairo_paint(cr);
        cairo_restore(cr);
    }

  private:
    SurfacePtr surface_;
    double fw_ = 0, fh_ = 0;
};

}  // namespace

std::unique_ptr<Flowable> paragraph(std::string markup, TextStyle style) {
    return std::make_unique<Paragraph>(std::move(markup), std::move(style));
}

// Escaped first, so characters such as & and < are printed and not read as markup.
std::unique_ptr<Flowable> text_paragraph(std::string_view text, TextStyle style) {
    return paragraph(escape_markup(text), std::move(style));
}

std::unique_ptr<Flowable> spacer(double height) {
    return std::make_unique<Spacer>(height);
}

std::unique_ptr<Flowable> rule(double thickness, Rgb color, double space_before, double space_after,
                               std::optional<double> width) {
    return std::make_unique<Rule>(thickness, color, space_before, space_after, width);
}

std::unique_ptr<Flowable> page_break() {
    return std::make_unique<PageBreak>();
}

// Null when the bytes are not a readable image or exceed the size limits. Check before adding the
// result to a story, because the page layout dereferences its elements without a test.
std::unique_ptr<Flowable> image(const std::string& bytes, double max_width, double max_height,
                                Align align) {
    SurfacePtr s = image_surface(bytes);
    if (!s) return nullptr;
    return std::make_unique<Image>(std::move(s), max_width, max_height, align);
}

std::unique_ptr<Flowable> rotated_full_frame_image(const std::string& bytes) {
    SurfacePtr s = image_surface(bytes);
    if (!s) return nullptr;
    return std::make_unique<RotatedImage>(std::move(s));
}

// Measured without wrapping, in points. The height includes the style's leading, so it is the
// line's pitch and not the height of the ink.
std::pair<double, double> measure_text(std::string_view markup, const TextStyle& style) {
    auto layout = detail::make_layout(markup, style, 0);
    int w = 0, h = 0;
    pango_layout_get_size(layout.get(), &w, &h);
    return {static_cast<double>(w) / PANGO_SCALE, static_cast<double>(h) / PANGO_SCALE};
}

// Here x is an anchor whose meaning depends on align, and y is the top of the text, not its
// baseline. A text 40 wide at x = 100 starts at 100 for Left, 80 for Center and 60 for Right. The
// style's own alignment is overridden, and the width is returned so that a caller can continue
// beside the text.
double draw_text(cairo_t* cr, std::string_view markup, const TextStyle& style, double x, double y,
                 Align align) {
    TextStyle s = style;
    s.align = Align::Left;
    auto layout = detail::make_layout(markup, s, 0);
    int w = 0, h = 0;
    pango_layout_get_size(layout.get(), &w, &h);
    const double width = static_cast<double>(w) / PANGO_SCALE;
    double left = x;
    if (align == Align::Center) left = x - width / 2;
    if (align == Align::Right) left = x - width;
    detail::show_layout(cr, layout.get(), left, y);
    return width;
}

}  // namespace kestrova::reports::pdf
