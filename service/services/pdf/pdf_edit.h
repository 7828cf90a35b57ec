// Editing a PDF in memory: removing text under boxes, painting boxes, drawing text in the
// standard fonts, dropping everything but the pages, and writing a clean copy. Geometry is in
// the displayed frame of the reader (pdf_types.h), so boxes found by reading can be used as
// they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/pdf/pdf_types.h"

struct fz_context;
struct pdf_document;

namespace kestrova::pdf {

// The standard faces text can be drawn in.
enum class StandardFont {
    kHelvetica,
    kHelveticaOblique,
    kHelveticaBold,
    kHelveticaBoldOblique,
    kTimes,
    kTimesItalic,
    kTimesBold,
    kTimesBoldItalic,
    kCourier,
    kCourierOblique,
    kCourierBold,
    kCourierBoldOblique,
};

// How redaction treats pictures under a box.
enum class RedactImages {
    kKeep,    // pictures stay untouched
    kPixels,  // the pixels under the box are blanked
};

struct EditState;

class EditableDocument {
  public:
    // Opens and unlocks; raises kNeedsPassword or kWrongPassword like Document::open.
    static EditableDocument open(const std::filesystem::path& path, std::string_view password);
    static EditableDocument open_memory(std::string bytes, std::string_view password = {});

    EditableDocument(EditableDocument&&) noexcept;
    EditableDocument& operator=(EditableDocument&&) noexcept;
    ~EditableDocument();

    int page_count() const;
    PageGeometry page_geometry(int index) const;

    // Removes the text (and, with kPixels, picture pixels) under each box of page `index`.
    // Line art stays. Nothing is painted over the boxes.
    void redact(int index, const std::vector<Rect>& boxes, RedactImages images);
    // Paints filled rectangles over page `index`, on top of its content.
    void fill_rects(int index, const std::vector<Rect>& boxes, uint32_t rgb);
    // Draws one line of text with its left end at `baseline` (displayed frame, upright for
    // the reader). Characters outside the Latin set are drawn as '?'.
    void insert_text(int index, Point baseline, std::string_view utf8, StandardFont font,
                     double size, uint32_t rgb);

    // Drops the document information, the XMP packet, outlines, named trees (embedded files,
    // scripts), open actions, forms and every annotation.
    void strip_to_pages();
    // The whole document, garbage-collected, compressed and unencrypted.
    std::string save_clean();

  private:
    EditableDocument(pdf_document* doc, std::shared_ptr<const std::string> memory);

    pdf_document* doc_ = nullptr;
    std::shared_ptr<const std::string> memory_;
    std::unique_ptr<EditState> state_;  // drawing not yet written, fonts added
};

// Width of `utf8` in points in a standard face at `size`.
double text_width(StandardFont font, std::string_view utf8, double size);

}  // namespace kestrova::pdf

namespace kestrova::pdf {

// Every string object and every decoded stream of a PDF but its pictures, joined by line
// breaks: what a reader of the raw file could find. Throws PdfError when it is no PDF.
std::string raw_content(const std::string& pdf_bytes);

}  // namespace kestrova::pdf
