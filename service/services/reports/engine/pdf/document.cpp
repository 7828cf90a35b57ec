#include "services/reports/engine/pdf/document.h"

#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <deque>
#include <mutex>
#include <stdexcept>

#include "core/checked_file.h"
#include "core/paths.h"
#include "services/reports/engine/pdf/text_layout.h"

namespace kestrova::reports::pdf {
namespace {

// Tolerance for floating-point heights that fill a frame exactly.
constexpr double kFitSlack = 0.01;

std::string xml_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

FcConfig* report_font_config() {
    static std::once_flag once;
    static FcConfig* config = nullptr;
    static std::string error;
    std::call_once(once, [] {
        const auto dir = shipped_data_dir() / "fonts";
        // Only the shipped fonts, with fontconfig's cache in our private folder.
        const std::string xml =
            "<fontconfig><dir>" + xml_escape(dir.string()) + "</dir><cachedir>" +
            xml_escape((private_temp_dir() / "fontconfig").string()) + "</cachedir></fontconfig>";
        FcConfig* c = FcConfigCreate();
        if (!c ||
            !FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(xml.c_str()),
                                            FcTrue) ||
            !FcConfigBuildFonts(c)) {
            error = "Cannot register the report fonts in " + dir.string();
            return;
        }
        FcFontSet* fonts = FcConfigGetFonts(c, FcSetSystem);
        if (!fonts || fonts->nfont == 0) {
            error = "No report fonts found in " + dir.string();
            return;
        }
        config = c;
    });
    if (!config) throw std::runtime_error(error);
    return config;
}

struct ThreadFonts {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    ThreadFonts() {
        map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), report_font_config());
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72.0);
        context = pango_font_map_create_context(map);
        // Unhinted metrics: the layout measured is the layout drawn, at any scale.
        cairo_font_options_t* fo = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context, fo);
        cairo_font_options_destroy(fo);
        pango_cairo_context_set_resolution(context, 72.0);
    }
    ~ThreadFonts() {
        g_object_unref(context);
        g_object_unref(map);
    }
};

// Pango font maps are not thread-safe: one per thread.
ThreadFonts& thread_fonts() {
    thread_local ThreadFonts fonts;
    return fonts;
}

cairo_status_t write_to_checked_file(void* closure, const unsigned char* data,
                                     unsigned int length) {
    return static_cast<CheckedFile*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                   : CAIRO_STATUS_WRITE_ERROR;
}

// The height a kept element needs before the page may end: itself, the fillers and kept
// elements after it, and the least of the first element that carries content.
double kept_height(Flowable& item, double item_height,
                   const std::deque<std::unique_ptr<Flowable>>& queue, double width) {
    double need = item_height + item.space_after();
    for (const auto& next : queue) {
        if (next->is_page_break()) break;
        need += next->space_before();
        if (!next->keep_with_next() && !next->is_filler()) return need + next->min_height(width);
        need += next->wrap(width, Flowable::kUnbounded) + next->space_after();
    }
    return need;
}

// Lays a story out page after page: each element where it fits, a kept heading with what
// it heads, a splittable element across the page end, and an element taller than a whole
// frame clipped to it.
class PageLayout {
  public:
    PageLayout(cairo_t* cr, const DocumentOptions& opt) : cr_(cr), opt_(opt) {
        page_.width = opt.page_width;
        page_.height = opt.page_height;
        page_.frame = {opt.margin_left, opt.margin_top,
                       opt.page_width - opt.margin_left - opt.margin_right,
                       opt.page_height - opt.margin_top - opt.margin_bottom};
        y_ = page_.frame.y;
    }

    // The number of pages drawn.
    int run(Story story) {
        for (auto& s : story)
            queue_.push_back(std::move(s));
        while (!queue_.empty()) {
            std::unique_ptr<Flowable> item = std::move(queue_.front());
            queue_.pop_front();
            place(std::move(item));
        }
        if (has_content_ || page_.number == 1) end_page();
        return page_.number - 1;
    }

  private:
    void end_page() {
        if (opt_.on_page) {
            cairo_save(cr_);
            opt_.on_page(cr_, page_);
            cairo_restore(cr_);
        }
        cairo_show_page(cr_);
        ++page_.number;
        y_ = page_.frame.y;
        has_content_ = false;
    }

    // Back to the queue's front, to start the next page.
    void defer(std::unique_ptr<Flowable> item) {
        queue_.push_front(std::move(item));
        end_page();
    }

    void place(std::unique_ptr<Flowable> item) {
        if (item->is_page_break()) {
            if (has_content_) end_page();
            return;
        }
        const Frame& f = page_.frame;
        const double before = has_content_ ? item->space_before() : 0;
        const double avail = f.y + f.height - y_ - before;
        const double h = item->wrap(f.width, avail);
        if (has_content_ && item->keep_with_next() && goes_with_next(*item, h, avail))
            return defer(std::move(item));
        if (h <= avail + kFitSlack) return draw_here(*item, before, h);
        if (split_here(*item, before, avail)) return;
        if (has_content_) return defer(std::move(item));
        draw_clipped(*item);
    }

    // A heading at a page's foot goes to the next page with what it heads, unless even a
    // fresh page could not hold them together.
    bool goes_with_next(Flowable& item, double h, double avail) const {
        const double need = kept_height(item, h, queue_, page_.frame.width);
        return need > avail + kFitSlack && need <= page_.frame.height;
    }

    void draw_here(Flowable& item, double before, double h) {
        y_ += before;
        cairo_save(cr_);
        item.draw(cr_, page_.frame.x, y_);
        cairo_restore(cr_);
        y_ += h + item.space_after();
        has_content_ = true;
    }

    // The first part of a split element fits here; the rest follows on the next page.
    bool split_here(Flowable& item, double before, double avail) {
        const Frame& f = page_.frame;
        auto parts = item.split(f.width, avail);
        if (parts.empty()) return false;
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            queue_.push_front(std::move(*it));
        auto first = std::move(queue_.front());
        queue_.pop_front();
        first->wrap(f.width, avail);
        y_ += before;
        cairo_save(cr_);
        first->draw(cr_, f.x, y_);
        cairo_restore(cr_);
        has_content_ = true;
        end_page();
        return true;
    }

    // Taller than a whole frame and not splittable: drawn clipped to the frame.
    void draw_clipped(Flowable& item) {
        const Frame& f = page_.frame;
        cairo_save(cr_);
        cairo_rectangle(cr_, f.x, f.y, f.width, f.height);
        cairo_clip(cr_);
        item.draw(cr_, f.x, y_);
        cairo_restore(cr_);
        has_content_ = true;
        end_page();
    }

    cairo_t* cr_;
    const DocumentOptions& opt_;
    PageInfo page_;
    std::deque<std::unique_ptr<Flowable>> queue_;
    double y_ = 0;
    bool has_content_ = false;
};

// Through our own checked writes: cairo's own file output does not report a failed final
// flush, which left a cut file on a nearly full disk.
cairo_surface_t* open_surface(CheckedFile& out, const std::filesystem::path& path,
                              const DocumentOptions& opt) {
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write_to_checked_file, &out,
                                                                   opt.page_width, opt.page_height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        const std::string msg = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        throw std::runtime_error("Cannot write " + path.string() + ": " + msg);
    }
    cairo_pdf_surface_restrict_to_version(surface, CAIRO_PDF_VERSION_1_5);
    if (!opt.title.empty())
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, opt.title.c_str());
    if (!opt.subject.empty())
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_SUBJECT, opt.subject.c_str());
    if (!opt.author.empty())
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, opt.author.c_str());
    if (!opt.creator.empty())
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, opt.creator.c_str());
    return surface;
}

void finish_surface(cairo_surface_t* surface, CheckedFile& out, const std::filesystem::path& path) {
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(
            "Cannot write " + path.string() + ": " +
            (out.error().empty() ? cairo_status_to_string(status) : out.error().c_str()));
    out.finish();
}

}  // namespace

void ensure_report_fonts() {
    report_font_config();
}

namespace detail {
PangoContext* report_context() {
    ensure_report_fonts();
    return thread_fonts().context;
}
}  // namespace detail

int build_pdf(const std::filesystem::path& path, const DocumentOptions& opt, Story story) {
    ensure_report_fonts();
    CheckedFile out(path);
    cairo_surface_t* surface = open_surface(out, path, opt);
    cairo_t* cr = cairo_create(surface);
    const int pages = PageLayout(cr, opt).run(std::move(story));
    cairo_destroy(cr);
    finish_surface(surface, out, path);
    return pages;
}

}  // namespace kestrova::reports::pdf
