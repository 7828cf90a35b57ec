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
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "services/pdf/pdf.h"

namespace {

using Json = nlohmann::ordered_json;
namespace pdf = kestrova::pdf;

Json rect(const pdf::Rect& r) {
    return Json::array({r.x0, r.y0, r.x1, r.y1});
}

std::string hex_colour(uint32_t c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", c & 0xFFFFFFu);
    return buf;
}

Json page_info(const pdf::PageGeometry& g) {
    return Json{{"page", g.number},
                {"width", g.width},
                {"height", g.height},
                {"rotation", g.rotation},
                {"media_box", rect(g.media_box)},
                {"crop_box", rect(g.crop_box)}};
}

Json page_json(const std::string& command, const pdf::Page& page, const pdf::WordOptions& words) {
    Json out{{"page", page.geometry().number}};
    if (command == "text") {
        out["text"] = page.plain_text();
    } else if (command == "chars") {
        const pdf::TextPage text = page.text();
        Json chars = Json::array();
        for (const pdf::TextChar& c : text.chars) {
            std::string s;
            pdf::append_utf8(s, c.c);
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
        for (const pdf::Table& t : page.tables())
            list.push_back(Json{{"box", rect(t.box)}, {"rows", t.texts()}});
        out["tables"] = list;
    } else {
        throw std::runtime_error("unknown command " + command);
    }
    return out;
}

int usage() {
    std::cerr << "usage: pdf-probe [--password PW] [--page N] [--tolerance T] "
                 "info|text|chars|spans|words|lines|tables FILE\n"
                 "       pdf-probe [--password PW] [--page N] --dpi D --out IMAGE render FILE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string password, command, file, out_path;
    int page_no = 0;
    double dpi = 144;
    pdf::WordOptions words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--password" && has_value) {
            password = argv[++i];
        } else if (a == "--page" && has_value) {
            page_no = std::stoi(argv[++i]);
        } else if (a == "--tolerance" && has_value) {
            words.x_tolerance = words.y_tolerance = std::stod(argv[++i]);
        } else if (a == "--dpi" && has_value) {
            dpi = std::stod(argv[++i]);
        } else if (a == "--out" && has_value) {
            out_path = argv[++i];
        } else if (command.empty() && a[0] != '-') {
            command = a;
        } else if (file.empty() && a[0] != '-') {
            file = a;
        } else {
            return usage();
        }
    }
    if (command.empty() || file.empty()) return usage();
    try {
        const pdf::Document doc = pdf::Document::open(file, password);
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
            if (out_path.empty()) return usage();
            const pdf::Pixmap pix = doc.page(first).render(pdf::RenderOptions{dpi});
            const bool jpeg =
                out_path.size() > 4 && (out_path.ends_with(".jpg") || out_path.ends_with(".jpeg"));
            const std::string bytes = jpeg ? pdf::encode_jpeg(pix, 85) : pdf::encode_png(pix);
            std::ofstream(out_path, std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            std::cout << Json{{"width", pix.width}, {"height", pix.height}, {"bytes", bytes.size()}}
                             .dump()
                      << "\n";
            return 0;
        }
        Json pages = Json::array();
        for (int i = first; i < last; ++i)
            pages.push_back(page_json(command, doc.page(i), words));
        std::cout << pages.dump(2) << "\n";
        return 0;
    } catch (const pdf::PdfError& e) {
        std::cout << Json{{"error", pdf::error_code_name(e.code())}, {"message", e.what()}}.dump(2)
                  << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "pdf-probe: " << e.what() << "\n";
        return 1;
    }
}
