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
    // Through our own checked writes: cairo's own file output does not report a failed final
    // flush, which left a cut file on a nearly full disk.
    CheckedFile out(path);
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
    cairo_t* cr = cairo_create(surface);

    PageInfo page;
    page.width = opt.page_width;
    page.height = opt.page_height;
    page.frame = {opt.margin_left, opt.margin_top,
                  opt.page_width - opt.margin_left - opt.margin_right,
                  opt.page_height - opt.margin_top - opt.margin_bottom};
    const Frame& f = page.frame;

    std::deque<std::unique_ptr<Flowable>> queue;
    for (auto& s : story)
        queue.push_back(std::move(s));

    double y = f.y;
    bool page_has_content = false;
    auto end_page = [&] {
        if (opt.on_page) {
            cairo_save(cr);
            opt.on_page(cr, page);
            cairo_restore(cr);
        }
        cairo_show_page(cr);
        ++page.number;
        y = f.y;
        page_has_content = false;
    };

    while (!queue.empty()) {
        std::unique_ptr<Flowable> item = std::move(queue.front());
        queue.pop_front();
        if (item->is_page_break()) {
            if (page_has_content) end_page();
            continue;
        }
        const double before = page_has_content ? item->space_before() : 0;
        const double avail = f.y + f.height - y - before;
        const double h = item->wrap(f.width, avail);
        // A heading at a page's foot goes to the next page with what it heads, unless even a
        // fresh page could not hold them together.
        if (page_has_content && item->keep_with_next()) {
            const double need = kept_height(*item, h, queue, f.width);
            if (need > avail + kFitSlack && need <= f.height) {
                queue.push_front(std::move(item));
                end_page();
                continue;
            }
        }
        if (h <= avail + kFitSlack) {
            y += before;
            cairo_save(cr);
            item->draw(cr, f.x, y);
            cairo_restore(cr);
            y += h + item->space_after();
            page_has_content = true;
            continue;
        }
        auto parts = item->split(f.width, avail);
        if (!parts.empty()) {
            for (auto it = parts.rbegin(); it != parts.rend(); ++it)
                queue.push_front(std::move(*it));
            // The first part now fits here; the rest follows on the next page.
            auto first = std::move(queue.front());
            queue.pop_front();
            first->wrap(f.width, avail);
            y += before;
            cairo_save(cr);
            first->draw(cr, f.x, y);
            cairo_restore(cr);
            page_has_content = true;
            end_page();
            continue;
        }
        if (page_has_content) {
            queue.push_front(std::move(item));
            end_page();
            continue;
        }
        // Taller than a whole frame and not splittable: drawn clipped to the frame.
        cairo_save(cr);
        cairo_rectangle(cr, f.x, f.y, f.width, f.height);
        cairo_clip(cr);
        item->draw(cr, f.x, y);
        cairo_restore(cr);
        page_has_content = true;
        end_page();
    }
    if (page_has_content || page.number == 1) end_page();
    const int pages = page.number - 1;

    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(
            "Cannot write " + path.string() + ": " +
            (out.error().empty() ? cairo_status_to_string(status) : out.error().c_str()));
    out.finish();
    return pages;
}

}  // namespace kestrova::reports::pdf
