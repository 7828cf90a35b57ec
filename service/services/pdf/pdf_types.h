// Plain values produced by the PDF layer. Geometry is in points, in the page's displayed
// frame: origin at the top-left corner of the visible (crop) box, y growing downwards,
// the page's /Rotate already applied.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::pdf {

enum class ErrorCode {
    kFileNotFound,    // no file at the path
    kEmptyFile,       // the file has no bytes
    kNotPdf,          // no PDF header in the first kilobyte
    kCorrupt,         // MuPDF could not read the structure, or there are no pages
    kNeedsPassword,   // encrypted and no password was given
    kWrongPassword,   // the password does not open it
    kPageOutOfRange,  // page index outside the document
    kIo,              // reading or writing a file failed
    kTooLarge,        // the file is larger than kMaxFileBytes
    kRender,          // rasterising a page failed
    kEncode,          // writing PNG or JPEG failed
    kInternal,        // any other MuPDF failure
};

// No statement comes near this; a larger file is refused before anything reads it whole.
inline constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;

// Stable upper-case name of a code, e.g. "NEEDS_PASSWORD"; used in logs and replies.
std::string_view error_code_name(ErrorCode code);

class PdfError : public std::runtime_error {
  public:
    PdfError(ErrorCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ErrorCode code() const noexcept { return code_; }

  private:
    ErrorCode code_;
};

struct Point {
    double x = 0;
    double y = 0;
};

struct Rect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    double mid_x() const { return (x0 + x1) / 2; }
    double mid_y() const { return (y0 + y1) / 2; }
    bool contains(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    // Grows to hold `other` as well.
    void include(const Rect& other);
};

struct PageGeometry {
    int number = 0;    // counted from 1
    double width = 0;  // displayed size in points (crop box within media box, rotated)
    double height = 0;
    Rect media_box;    // as written in the file, PDF user space (y up)
    Rect crop_box;     // as written, or the media box when absent
    int rotation = 0;  // the page's /Rotate reduced to 0, 90, 180 or 270 (others count as 0)
};

// One character as drawn. `font` indexes TextPage::fonts.
struct TextChar {
    char32_t c = 0;
    Rect box;            // glyph box from the font's ascender and descender
    Point origin;        // baseline origin
    float size = 0;      // font size in points
    uint32_t color = 0;  // sRGB as 0xRRGGBB
    uint16_t font = 0;
    bool upright = true;  // written left to right along a horizontal baseline
    uint32_t line = 0;    // MuPDF's line, counted over the page
};

// All characters of one page in the order MuPDF lists them, without synthesised blanks.
struct TextPage {
    PageGeometry geometry;
    std::vector<TextChar> chars;
    std::vector<std::string> fonts;

    const std::string& font_name(uint16_t id) const { return fonts.at(id); }
};

// A run of characters of one font, size and colour on one MuPDF line.
struct Span {
    std::string text;
    Rect box;
    Point origin;  // of its first character
    std::string font;
    double size = 0;
    uint32_t color = 0;
    uint32_t line = 0;  // MuPDF's line, counted over the page
};

struct WordOptions {
    double x_tolerance = 3;    // a horizontal gap wider than this starts a new word
    double y_tolerance = 3;    // characters whose tops are this close share a row
    bool keep_blanks = false;  // when false, a blank always ends a word and is dropped
};

struct Word {
    std::string text;
    Rect box;
    double size = 0;    // of its first character
    uint16_t font = 0;  // of its first character
    bool upright = true;
};

// One visual row: its words left to right, joined by single blanks.
struct TextLine {
    std::string text;
    Rect box;
    std::vector<Word> words;
};

// An axis-aligned ruling line (a stroked segment or an edge of a drawn rectangle).
struct Segment {
    Point a;
    Point b;
    bool horizontal() const { return a.y == b.y; }
};

struct TableOptions {
    double snap_tolerance = 3;  // parallel rules this close are one rule
    double join_tolerance = 3;  // collinear rules with gaps this small are one rule
    double intersection_tolerance = 3;
    double min_length = 3;    // shorter rules are ignored
    size_t max_rules = 4000;  // more rules than this on a page: no table search
};

struct TableCell {
    Rect box;
    std::string text;  // lines of the cell joined by '\n'
};

// Rows top to bottom; each row has one entry per column of the table, empty where no cell
// starts at that column (a cell merged across columns or rows).
struct Table {
    int page = 0;  // counted from 1
    Rect box;
    std::vector<double> columns;  // left edge of each column
    std::vector<std::vector<std::optional<TableCell>>> rows;

    // Cell texts, a missing cell as empty text.
    std::vector<std::vector<std::string>> texts() const;
};

enum class ColourSpace { kRgb, kGray };

struct RenderOptions {
    double dpi = 72;
    ColourSpace colour = ColourSpace::kRgb;
    int rotate = 0;      // extra clockwise rotation in degrees, on top of the page's own
    bool alpha = false;  // without alpha the page is painted on white
};

// Row-major samples, `components` bytes per pixel (3 for RGB, 1 for grey, +1 with alpha).
struct Pixmap {
    int width = 0;
    int height = 0;
    int components = 0;
    bool alpha = false;
    std::vector<uint8_t> samples;
};

}  // namespace kestrova::pdf
