#include "services/ingestion/column_engine/page_layout.h"

#include "core/base64.h"

#include <cstdio>
#include <cstdlib>

#include "core/text.h"
#include "services/pdf/pdf.h"

namespace kestrova::ingestion {
namespace {

constexpr double kWordTolerance = 2.0;
constexpr double kBoxHalfHeight = 6.0;
constexpr double kWiden = 1.5;
constexpr double kImageDpi = 144.0;
constexpr int kJpegQuality = 85;

}  // namespace

double round_places(double value, int places) {
    // printf rounds the exact binary value, half to even, as Python's round does.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", places, value);
    return std::strtod(buf, nullptr);
}

std::vector<PdfPageLayout> extract_pdf_layout(const std::filesystem::path& file_path,
                                              bool include_images, std::string_view password) {
    const std::shared_ptr<pdf::CachedDocument> doc = pdf::shared_document(file_path, password);
    std::vector<PdfPageLayout> pages;
    const pdf::WordOptions words{kWordTolerance, kWordTolerance, false};
    for (int i = 0; i < doc->page_count(); ++i) {
        const pdf::Page& page = doc->page(i);
        const pdf::PageGeometry& g = page.geometry();
        PdfPageLayout layout;
        layout.page_number = g.number;
        layout.width = round_places(g.width, 1);
        layout.height = round_places(g.height, 1);
        layout.version = kLayoutVersion;
        if (include_images) {
            layout.image_data = base64_encode(
                pdf::encode_jpeg(page.render(pdf::RenderOptions{kImageDpi}), kJpegQuality));
        }
        const double offset = -16.0 + 0.076 * (g.height - 421.0);
        // The frame's origin is the page box's corner, so its left edge is 0.
        const double left = 0.0;
        for (const pdf::Word& w : doc->words(i, words)) {
            std::string text = text::strip(w.text);
            if (text.empty()) continue;
            const double middle = (w.box.y0 + w.box.y1) / 2.0 + offset;
            PdfWord out;
            out.text = std::move(text);
            out.x0 = round_places((w.box.x0 - left - kWiden) / g.width, 5);
            out.x1 = round_places((w.box.x1 - left + kWiden) / g.width, 5);
            out.top = round_places((middle - kBoxHalfHeight) / g.height, 5);
            out.bottom = round_places((middle + kBoxHalfHeight) / g.height, 5);
            layout.words.push_back(std::move(out));
        }
        pages.push_back(std::move(layout));
    }
    return pages;
}

}  // namespace kestrova::ingestion
