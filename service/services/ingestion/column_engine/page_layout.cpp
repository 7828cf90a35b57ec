#include "services/ingestion/column_engine/page_layout.h"

#include "core/base64.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "core/text.h"
#include "services/pdf/pdf_cache.h"
#include "services/pdf/pdf_document.h"
#include "services/pdf/pdf_image.h"
#include "services/pdf/pdf_types.h"

namespace kestrova::ingestion {
namespace {

constexpr double kWordTolerance = 2.0;
constexpr double kBoxHalfHeight = 6.0;
constexpr double kWiden = 1.5;
constexpr double kImageDpi = 144.0;
constexpr int kJpegQuality = 85;

// printf rounds the exact binary value, half to even, as Python's round does; the reference
// that the fast path below must equal, and the path for values it does not cover.
double round_places_printed(double value, int places) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", places, value);
    return std::strtod(buf, nullptr);
}

// Powers of ten that are exact doubles (10^22 is the largest).
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Below 2^52 a double's integer and fractional parts and the half-way test are exact.
constexpr double kExactIntegers = 4503599627370496.0;

}  // namespace

double round_places(double value, int places) {
    if (places < 0 || places >= static_cast<int>(std::size(kExactPowers)) || !std::isfinite(value))
        return round_places_printed(value, places);
    // Rounding half to even is symmetric, and printf writes a negative value as "-" and the
    // digits of its magnitude, so the magnitude is rounded and the sign put back (-0.0 too).
    const double magnitude = std::fabs(value);
    const double scale = kExactPowers[places];
    // magnitude * scale == scaled + error exactly (the fused multiply-add is exact here).
    const double scaled = magnitude * scale;
    if (!(scaled < kExactIntegers)) return round_places_printed(value, places);
    // Exact unless it is subnormal, and then scaled is far below one half and rounds to 0.
    const double error = std::fma(magnitude, scale, -scaled);
    const double whole = std::floor(scaled);
    // The exact value lies (scaled - whole) + error above whole; near one half both
    // subtractions below are exact, so the comparison with -error decides without rounding.
    const double above_half = (scaled - whole) - 0.5;
    const bool up = above_half > -error ||
                    (above_half == -error && std::fmod(whole, 2.0) != 0);  // a tie: to even
    // n / scale is the double nearest the decimal n * 10^-places, as strtod reads it.
    return std::copysign((up ? whole + 1 : whole) / scale, value);
}

std::vector<PdfPageLayout> extract_pdf_layout(const std::filesystem::path& file_path,
                                              bool include_images, std::string_view password,
                                              PageSpan span) {
    const std::shared_ptr<pdf::CachedDocument> doc = pdf::shared_document(file_path, password);
    std::vector<PdfPageLayout> pages;
    const pdf::WordOptions words{kWordTolerance, kWordTolerance, false};
    const int first = std::max(0, span.first);
    const int end = first + std::min(span.count, doc->page_count() - first);
    for (int i = first; i < end; ++i) {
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
        // The frame's origin is the page box's corner, so its left edge is 0.
        const double left = 0.0;
        for (const pdf::Word& w : doc->words(i, words)) {
            // Text drawn turned (a watermark across the table) is no word of the page's rows.
            if (!w.upright) continue;
            std::string text = text::strip(w.text);
            if (text.empty()) continue;
            // The words are read in the page's displayed frame (y down from the top edge), the
            // frame the page's picture is drawn in: a box on the word's own middle lands on the
            // word as the user sees it, with no shift.
            const double middle = (w.box.y0 + w.box.y1) / 2.0;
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
