#pragma once
// A4 report documents over cairo and pango: a story of flowing elements laid out top to bottom
// into one frame per page, split across pages where they allow it, with a callback on every
// page for running headers and footers. Text stays text (selectable, searchable) and every
// font is embedded; the fonts are the shipped Liberation and DejaVu families, registered
// privately, so the output does not depend on the machine's fonts.
//
// Units are PDF points (1/72 inch); the y axis points down from the top of the page.
#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrova::reports::pdf {

inline constexpr double kA4Width = 595.2756;
inline constexpr double kA4Height = 841.8898;
inline constexpr double kCm = 72.0 / 2.54;

struct Rgb {
    double r = 0, g = 0, b = 0;
    // From 0xRRGGBB.
    static Rgb hex(uint32_t rgb) {
        return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
    }
    bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{1, 1, 1};

// The box that flowables are laid out in.
struct Frame {
    double x = 0, y = 0, width = 0, height = 0;
};

// A flowing element of a story. wrap() is called first with the space available and answers
// the height the element needs at that width; draw() then paints it with its top-left corner
// at (x, y). An element too tall for the rest of a frame may offer split(): the part that fits
// in `height` followed by the rest, or nothing when it cannot split there.
class Flowable {
  public:
    virtual ~Flowable() = default;
    virtual double wrap(double width, double height) = 0;
    virtual void draw(cairo_t* cr, double x, double y) = 0;
    virtual std::vector<std::unique_ptr<Flowable>> split(double /*width*/, double /*height*/) {
        return {};
    }
    // Space kept above the element, dropped at the top of a frame.
    virtual double space_before() const { return 0; }
    virtual double space_after() const { return 0; }
    // Page breaks end the current page.
    virtual bool is_page_break() const { return false; }
    // A heading: moved to the next page unless what follows it starts on this one.
    virtual bool keep_with_next() const { return false; }
    // Spacers and rules: they carry nothing of their own, so a kept heading keeps them too.
    virtual bool is_filler() const { return false; }
    // The least of the element that may start a page's last stretch (a table's header with
    // its first body rows, a paragraph's first lines); the whole element by default.
    virtual double min_height(double width) { return wrap(width, kUnbounded); }

    static constexpr double kUnbounded = 1e9;
};

using Story = std::vector<std::unique_ptr<Flowable>>;

struct PageInfo {
    int number = 1;  // from 1
    double width = kA4Width, height = kA4Height;
    Frame frame;
};

struct DocumentOptions {
    double page_width = kA4Width, page_height = kA4Height;
    double margin_left = 2 * kCm, margin_right = 2 * kCm;
    double margin_top = 1.8 * kCm, margin_bottom = 1.8 * kCm;
    std::string title, subject, author;
    std::string creator = "Kestrova";
    // Called on every page after its content is drawn (footers, running rules).
    std::function<void(cairo_t*, const PageInfo&)> on_page;
};

// Lays out `story` and writes the PDF to `path`. Throws std::runtime_error when cairo cannot
// write the file. Returns the number of pages.
int build_pdf(const std::filesystem::path& path, const DocumentOptions& options, Story story);

// Registers the shipped fonts (data/fonts beside the executable) once per process; the other
// functions call it themselves. Throws std::runtime_error when the folder holds no fonts.
void ensure_report_fonts();

}  // namespace kestrova::reports::pdf
