// pdf-probe: what the PDF layer reads from a file, as JSON on standard output.
//
//   pdf-probe [--password PW] [--page N] [--tolerance T] COMMAND FILE
//     info     page count, encryption, page sizes and rotation
//     text     MuPDF's plain text per page
//     chars    characters with box, font, size, colour and origin
//     spans    runs of one font, size and colour
//     words    words grouped with the gap tolerance (default 3)
//     lines    one line of text per visual row
//     tables   ruled tables found from the drawn lines
//     render   --dpi D --out FILE.png|FILE.jpg  writes a page image
//     layout   the mapper's word layout (page fractions), without page images
//
//   pdf-probe [--date-order DD/MM|MM/DD] [--year Y] COMMAND TEXT
//     parse-date, parse-amount, clean-description, normalise-description, counterparty,
//     currency   what the transaction normaliser makes of one printed value
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/record.h"
#include "core/text.h"
#include "services/ingestion/column_engine/page_layout.h"
#include "services/ingestion/normaliser/normaliser.h"
#include "services/pdf/pdf_document.h"
#include "services/pdf/pdf_image.h"
#include "services/pdf/pdf_types.h"

namespace {

using Json = nlohmann::ordered_json;
namespace pdf = kestrova::pdf;

// Gives the two corners, not a corner with width and height.
Json rect(const pdf::Rect& r) {
    return Json::array({r.x0, r.y0, r.x1, r.y1});
}

// The buffer fits exactly: '#', six digits and the terminator. The mask drops the top byte, so
// there are never more than six digits; 0xFF1A2B3C becomes "#1A2B3C".
std::string hex_colour(uint32_t c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", c & 0xFFFFFFu);
    return buf;
}

// Json is the ordered variant, so the keys are printed in the order written here.
Json page_info(const pdf::PageGeometry& g) {
    return Json{{"page", g.number},
                {"width", g.width},
                {"height", g.height},
                {"rotation", g.rotation},
                {"media_box", rect(g.media_box)},
                {"crop_box", rect(g.crop_box)}};
}

// Builds the object for one page; the command decides which reading of the page is added next to
// its number. The word options affect the words and lines commands only.
Json page_json(const std::string& command, const pdf::Page& page, const pdf::WordOptions& words) {
    Json out{{"page", page.geometry().number}};
    if (command == "text") {
        out["text"] = page.plain_text();
    } else if (command == "chars") {
        // Held in a variable because each character carries just a font reference, which font_name
        // resolves through this same text page.
        const pdf::TextPage text = page.text();
        Json chars = Json::array();
        for (const pdf::TextChar& c : text.chars) {
            // The character is a code point and has to be encoded, since JSON strings hold UTF-8.
            std::string s;
            kestrova::text::append_utf8(s, c.c);
            chars.push_back(Json{{"c", s},
                                 {"box", rect(c.box)},
                                 {"origin", Json::array({c.origin.x, c.origin.y})},
                                 {"font", text.font_name(c.font)},
                                 {"size", c.size},
                                 {"color", hex_colour(c.color)},
                                 {"upright", c.upright}});
        }
        out["chars"] = chars;
    } else if (command == "spans") {
        Json spans = Json::array();
        for (const pdf::Span& s : page.spans()) {
            spans.push_back(Json{{"text", s.text},
                                 {"box", rect(s.box)},
                                 {"font", s.font},
                                 {"size", s.size},
                                 {"color", hex_colour(s.color)}});
        }
        out["spans"] = spans;
    } else if (command == "words") {
        Json list = Json::array();
        for (const pdf::Word& w : page.words(words))
            list.push_back(Json{{"text", w.text}, {"box", rect(w.box)}});
        out["words"] = list;
    } else if (command == "lines") {
        Json list = Json::array();
        for (const pdf::TextLine& l : page.lines(words))
            list.push_back(Json{{"text", l.text}, {"box", rect(l.box)}});
        out["lines"] = list;
    } else if (command == "tables") {
        Json list = Json::array();
        // Each table gives its outline and the texts of its cells, row by row.
        for (const pdf::Table& t : page.tables())
            list.push_back(Json{{"box", rect(t.box)}, {"rows", t.texts()}});
        out["tables"] = list;
    } else {
        // Command names are checked here, once the document is open. main catches this as a
        // general exception, prints it to standard error and exits with 1.
        throw std::runtime_error("unknown command " + command);
    }
    return out;
}

// A missing value becomes null, which keeps it distinct from an empty string.
Json opt_text(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json();
}

// The normaliser's view of one printed value; nullopt when `command` is not one of its.
std::optional<Json> normaliser_json(const std::string& command, const std::string& value,
                                    std::optional<int> year, const std::string& order) {
    namespace n = kestrova::normaliser;
    // A value that can't be parsed is a result of the probe, not a failure of it: the reason goes
    // into an "error" key, which main turns into exit status 1.
    try {
        if (command == "parse-date")
            return Json{{"date", n::parse_date(value, year, order).to_string()}};
        if (command == "parse-amount") return Json{{"amount", n::parse_amount(value).to_string()}};
    } catch (const n::ValueError& e) {
        return Json{{"error", e.what()}};
    }
    if (command == "clean-description")
        return Json{{"description_clean", n::clean_description(value)}};
    // Both answers are worked out from the printed value itself; the person check doesn't see the
    // normalised text.
    if (command == "normalise-description") {
        return Json{{"description_normalised", n::normalise_description(value)},
                    {"likely_person", n::is_likely_person(value)}};
    }
    if (command == "counterparty") {
        // Either part may be absent independently of the other, and is then printed as null.
        const auto [iban, name] = n::extract_counterparty(value);
        return Json{{"counterparty_iban", opt_text(iban)}, {"counterparty_name", opt_text(name)}};
    }
    if (command == "currency")
        return Json{{"currency", opt_text(n::scavenge_currency_from_text(value))}};
    // Tells main that the command isn't one of these and the argument is to be treated as a PDF
    // file.
    return std::nullopt;
}

// Returns the exit status for a wrong call, so main can return the result directly; 1 is kept for
// input that could not be read or parsed.
int usage() {
    std::cerr << "usage: pdf-probe [--password PW] [--page N] [--tolerance T] "
                 "info|text|chars|spans|words|lines|tables FILE\n"
                 "       pdf-probe [--password PW] [--page N] --dpi D --out IMAGE render FILE\n"
                 "       pdf-probe [--password PW] layout FILE\n"
                 "       pdf-probe [--date-order DD/MM|MM/DD] [--year Y] "
                 "parse-date|parse-amount|clean-description|normalise-description|counterparty|"
                 "currency TEXT\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string password, command, file, out_path, order = "DD/MM";
    std::optional<int> year;
    // Zero stands for no page given; pages are counted from 1 on the command line.
    int page_no = 0;
    // A PDF unit is 1/72 inch, so the default draws two pixels per unit: a page 600 units wide
    // becomes 1200 pixels wide.
    double dpi = 144;
    pdf::WordOptions words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option is recognised only if an argument follows it, so the ++i below never runs past
        // the end. One without a value falls through to the later branches.
        const bool has_value = i + 1 < argc;
        if (a == "--password" && has_value) {
            password = argv[++i];
        } else if (a == "--page" && has_value) {
            page_no = std::stoi(argv[++i]);
        } else if (a == "--tolerance" && has_value) {
            // One number sets the horizontal and the vertical tolerance alike.
            words.x_tolerance = words.y_tolerance = std::stod(argv[++i]);
        } else if (a == "--dpi" && has_value) {
            dpi = std::stod(argv[++i]);
        } else if (a == "--date-order" && has_value) {
            order = argv[++i];
        } else if (a == "--year" && has_value) {
            year = std::stoi(argv[++i]);
        } else if (a == "--out" && has_value) {
            out_path = argv[++i];
        } else if (command.empty() && !a.empty() && a[0] != '-') {
            // The first argument that is neither an option nor starts with a dash is the command;
            // the next one is the file or text.
            command = a;
        } else if (file.empty() && (a.empty() || a[0] != '-' || command.starts_with("parse-"))) {
            // A leading dash is accepted after a parse command, so that "parse-amount -12.50"
            // reads a negative amount instead of ending in the usage text.
            file = a;
        } else {
            return usage();
        }
    }
    if (command.empty() || file.empty()) return usage();
    // Tried before anything is opened, because for these commands the argument is text and not a
    // path. The result is printed even when it is an error.
    if (auto j = normaliser_json(command, file, year, order)) {
        std::cout << j->dump(2) << "\n";
        return j->contains("error") ? 1 : 0;
    }
    try {
        if (command == "layout") {
            Json pages = Json::array();
            // Takes the path and password directly and does its own reading, so --page has no
            // effect on this command.
            for (const auto& p : kestrova::ingestion::extract_pdf_layout(file, false, password)) {
                pages.push_back(kestrova::to_json(p));
            }
            std::cout << pages.dump(2) << "\n";
            return 0;
        }
        const pdf::Document doc = pdf::Document::open(file, password);
        // A half-open range counted from zero: --page 3 gives 2 to 3, which is the third page
        // alone, and no --page gives 0 to the page count.
        const int first = page_no > 0 ? page_no - 1 : 0;
        const int last = page_no > 0 ? page_no : doc.page_count();
        if (command == "info") {
            Json pages = Json::array();
            for (int i = first; i < last; ++i)
                pages.push_back(page_info(doc.page_geometry(i)));
            std::cout << Json{{"page_count", doc.page_count()},
                              {"encrypted", doc.is_encrypted()},
                              {"pages", pages}}
                             .dump(2)
                      << "\n";
            return 0;
        }
        if (command == "render") {
            // Checked before the page is drawn, since the image has nowhere else to go; standard
            // output carries the summary.
            if (out_path.empty()) return usage();
            // Draws a single page: the one given with --page, otherwise the first.
            const pdf::Pixmap pix = doc.page(first).render(pdf::RenderOptions{dpi});
            // The file name decides the format, compared in lower case only; names with other
            // endings are written as PNG.
            const bool jpeg =
                out_path.size() > 4 && (out_path.ends_with(".jpg") || out_path.ends_with(".jpeg"));
            const std::string bytes = jpeg ? pdf::encode_jpeg(pix, 85) : pdf::encode_png(pix);
            // The stream is a temporary that closes at the end of this statement, so the file is
            // written out before the summary is printed.
            std::ofstream(out_path, std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            std::cout << Json{{"width", pix.width}, {"height", pix.height}, {"bytes", bytes.size()}}
                             .dump()
                      << "\n";
            return 0;
        }
        // The pages are collected before anything is printed, so an error on a later page leaves
        // just the error object on standard output and not half a list.
        Json pages = Json::array();
        for (int i = first; i < last; ++i)
            pages.push_back(page_json(command, doc.page(i), words));
        std::cout << pages.dump(2) << "\n";
        return 0;
    } catch (const pdf::PdfError& e) {
        // Errors of the PDF layer go to standard output as JSON with a named code, so a caller can
        // parse them like a result. The handler stands before the general one because handlers are
        // tried in order.
        std::cout << Json{{"error", pdf::error_code_name(e.code())}, {"message", e.what()}}.dump(2)
                  << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "pdf-probe: " << e.what() << "\n";
        return 1;
    }
}
