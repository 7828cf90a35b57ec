// Small PDFs written byte by byte, for tests that need exact control over what a file holds:
// its metadata, fonts, annotations, scripts and later incremental updates.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kestrova::testing {

struct RawFont {
    std::string resource;   // name in the page resources, e.g. "F1"
    std::string base_font;  // e.g. "Helvetica" or "ABCDEF+Helvetica" (a standard face)
};

struct RawText {
    double x = 0, y = 0;  // baseline origin, PDF user space (y up)
    std::string font = "F1";
    double size = 10;
    std::string text;  // ASCII
};

struct RawPage {
    std::vector<RawText> texts;
    std::vector<std::string> annotations;  // dictionaries, e.g. "<< /Type /Annot ... >>"
    // Widget dictionaries of form fields: annotations of the page that the catalog's
    // /AcroForm also lists.
    std::vector<std::string> fields;
};

struct RawPdf {
    std::vector<RawFont> fonts = {{"F1", "Helvetica"}};
    std::vector<RawPage> pages;
    std::vector<std::pair<std::string, std::string>> info;  // Info entries as literal strings
    std::string xmp;                                        // a metadata stream when not empty
    std::string open_action_js;                             // a JavaScript open action
    bool linearized_marker = false;  // a /Linearized dictionary as first object
};

// One A4 page per entry of `lines`, each line a row of text in Helvetica.
RawPdf text_pages(const std::vector<std::vector<std::string>>& lines);

std::string write_raw_pdf(const RawPdf& pdf);

// The dictionary text of object `number` as last defined in `pdf`.
std::string object_dict(const std::string& pdf, int number);
// The catalog's object number, from the last trailer.
int root_number(const std::string& pdf);

// An incremental update that defines `objects` (number, body) and ends with an xref
// section and a trailer pointing at the previous one. New numbers come from next_number().
std::string append_update(const std::string& pdf,
                          const std::vector<std::pair<int, std::string>>& objects);
int next_number(const std::string& pdf);

}  // namespace kestrova::testing
