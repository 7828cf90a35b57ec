/*
 * Builds small PDF files as strings and extends them, with direct control over each object.
 * text_pages() turns lines into a page description, write_raw_pdf() turns a description into
 * numbered object bodies, and assemble() lays these out with their cross-reference table and
 * trailer. object_dict(), root_number() and next_number() read a finished file back by pattern,
 * and append_update() uses the latter two to add an incremental update. The readers take the last
 * match, because in an updated file the newest revision stands at the end.
 */
#include "support/raw_pdf.h"

#include <cstdio>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace kestrova::testing {
namespace {

// Parentheses delimit a PDF string and the backslash escapes, so each gets a backslash: a(b)
// becomes a\(b\). Other bytes pass unchanged.
std::string escape_literal(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Fixed notation with two decimals, since PDF numbers have no exponent form.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Objects in number order from 1; the xref table is built from their offsets.
std::string assemble(const std::vector<std::string>& bodies, int root, int info,
                     const std::string& head) {
    std::string out = head;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        // Taken before the object is written, so it is the byte position of its number. The index
        // fixes that number: bodies[0] is object 1.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // One entry more than there are bodies, for object 0, the head of the free list. Each entry
    // must be exactly 20 bytes, which is why there is a space before the newline.
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root " +
           std::to_string(root) + " 0 R";
    if (info > 0) out += " /Info " + std::to_string(info) + " 0 R";
    out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The last match of `re` in `s`.
std::smatch last_match(const std::string& s, const std::regex& re) {
    // The result points into `s` rather than copying from it, so the string must outlive the
    // returned match.
    std::smatch last;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
        last = *it;
    if (last.empty()) throw std::runtime_error("pattern not found in PDF");
    return last;
}

}  // namespace

// Lines start at y = 800 and go down by 14 with no page break: the 58th is at 2, and a 59th would
// be at -12, below the page. They name the font resource F1, which an entry in pdf.fonts must
// supply.
RawPdf text_pages(const std::vector<std::vector<std::string>>& lines) {
    RawPdf pdf;
    for (const auto& page_lines : lines) {
        RawPage page;
        double y = 800;
        for (const std::string& l : page_lines) {
            page.texts.push_back(RawText{50, y, "F1", 10, l});
            y -= 14;
        }
        pdf.pages.push_back(std::move(page));
    }
    return pdf;
}

std::string write_raw_pdf(const RawPdf& pdf) {
    // Numbering: [linearized], catalog, pages, fonts..., per page (page, content, annots...),
    // [info], [metadata], [js].
    std::vector<std::string> bodies;
    // Returns the new object's number, which is the count after the push, so object n is bodies[n
    // - 1].
    auto add = [&](std::string body) {
        bodies.push_back(std::move(body));
        return static_cast<int>(bodies.size());
    };
    if (pdf.linearized_marker) add("<< /Linearized 1 /L 0 /O 0 /E 0 /N 1 /T 0 /H [0 0] >>");
    // Catalog and page tree refer to objects that have no number yet, so empty bodies hold their
    // places and are filled in at the end.
    const int catalog = add("");
    const int pages = add("");
    std::string font_res;
    for (const RawFont& f : pdf.fonts) {
        const int n = add("<< /Type /Font /Subtype /Type1 /BaseFont /" + f.base_font +
                          " /Encoding /WinAnsiEncoding >>");
        font_res += " /" + f.resource + " " + std::to_string(n) + " 0 R";
    }
    std::string kids;
    std::string fields;
    for (const RawPage& p : pdf.pages) {
        std::string content = "BT\n";
        for (const RawText& t : p.texts) {
            content += "/" + t.font + " " + number(t.size) + " Tf 1 0 0 1 " + number(t.x) + " " +
                       number(t.y) + " Tm (" + escape_literal(t.text) + ") Tj\n";
        }
        content += "ET";
        // Reserved first because page and annotations refer to each other: they need its number
        // for /P, it needs theirs for /Annots.
        const int page = add("");
        const int stream = add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                               content + "\nendstream");
        std::string annots;
        for (const std::string& a : p.annotations) {
            std::string body = a;
            // The last ">>" closes the outer dictionary, so /P lands there even when others are
            // nested inside. A body without one makes insert() throw.
            body.insert(body.rfind(">>"), " /P " + std::to_string(page) + " 0 R ");
            annots += " " + std::to_string(add(body)) + " 0 R";
        }
        for (const std::string& f : p.fields) {
            std::string body = f;
            body.insert(body.rfind(">>"), " /P " + std::to_string(page) + " 0 R ");
            // A field is listed twice under one number, in the page's /Annots and in the form's
            // /Fields.
            const std::string ref = " " + std::to_string(add(body)) + " 0 R";
            annots += ref;
            fields += ref;
        }
        bodies[page - 1] = "<< /Type /Page /Parent " + std::to_string(pages) +
                           " 0 R /MediaBox [0 0 595 842] /Resources << /Font <<" + font_res +
                           " >> >> /Contents " + std::to_string(stream) + " 0 R" +
                           (annots.empty() ? "" : " /Annots [" + annots + " ]") + " >>";
        kids += " " + std::to_string(page) + " 0 R";
    }
    bodies[pages - 1] =
        "<< /Type /Pages /Kids [" + kids + " ] /Count " + std::to_string(pdf.pages.size()) + " >>";
    int info = 0;
    if (!pdf.info.empty()) {
        std::string d = "<<";
        for (const auto& [k, v] : pdf.info)
            d += " /" + k + " (" + escape_literal(v) + ")";
        info = add(d + " >>");
    }
    std::string catalog_body = "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R";
    if (!fields.empty()) catalog_body += " /AcroForm << /Fields [" + fields + " ] >>";
    if (!pdf.xmp.empty()) {
        const int meta =
            add("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(pdf.xmp.size()) +
                " >>\nstream\n" + pdf.xmp + "\nendstream");
        catalog_body += " /Metadata " + std::to_string(meta) + " 0 R";
    }
    if (!pdf.open_action_js.empty()) {
        const int js = add("<< /Type /Action /S /JavaScript /JS (" +
                           escape_literal(pdf.open_action_js) + ") >>");
        catalog_body += " /OpenAction " + std::to_string(js) + " 0 R";
    }
    bodies[catalog - 1] = catalog_body + " >>";
    return assemble(bodies, catalog, info, "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
}

std::string object_dict(const std::string& pdf, int number) {
    // The break required before the number keeps a search for object 1 from matching inside "11 0
    // obj".
    const std::regex head("(^|[\\r\\n ])" + std::to_string(number) + " 0 obj\\s*");
    const std::smatch m = last_match(pdf, head);
    const size_t start = static_cast<size_t>(m.position(0) + m.length(0));
    const size_t end = pdf.find("endobj", start);
    if (end == std::string::npos) throw std::runtime_error("object without endobj");
    std::string body = pdf.substr(start, end - start);
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' '))
        body.pop_back();
    return body;
}

int root_number(const std::string& pdf) {
    return std::stoi(last_match(pdf, std::regex("/Root (\\d+) 0 R"))[1].str());
}

// /Size is one more than the highest object number, hence the next free one.
int next_number(const std::string& pdf) {
    return std::stoi(last_match(pdf, std::regex("/Size (\\d+)"))[1].str());
}

std::string append_update(const std::string& pdf,
                          const std::vector<std::pair<int, std::string>>& objects) {
    const size_t prev = std::stoul(last_match(pdf, std::regex("startxref\\s+(\\d+)"))[1].str());
    int size = next_number(pdf);
    std::string out = pdf;
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    std::string xref = "xref\n";
    // Each object gets a cross-reference section of its own, so the numbers may come in any order
    // and with gaps. With /Size 7, replacing object 3 leaves the size alone, while adding object 7
    // raises it to 8.
    for (const auto& [num, body] : objects) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", out.size());
        xref += std::to_string(num) + " 1\n" + line;
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
        size = std::max(size, num + 1);
    }
    const size_t at = out.size();
    std::string info;
    // The new trailer is read in place of the old one, so /Root and /Info have to be repeated in
    // it; /Info is optional, and its absence is no error.
    try {
        info = " /Info " + last_match(pdf, std::regex("/Info (\\d+) 0 R"))[1].str() + " 0 R";
    } catch (const std::runtime_error&) {
        // no Info dictionary to carry over
    }
    out += xref + "trailer\n<< /Size " + std::to_string(size) + " /Root " +
           std::to_string(root_number(pdf)) + " 0 R" + info + " /Prev " + std::to_string(prev) +
           " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    return out;
}

}  // namespace kestrova::testing
