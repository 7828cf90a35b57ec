/*
 * Reads the kind, pixel size and resolution of a PNG or JPEG from its leading bytes. The signature
 * picks one of two readers, each of which walks length-prefixed blocks and checks the remaining
 * length before reading on. The size limits are a separate test that the caller has to make on the
 * result.
 */
#include "services/reports/images/image_info.h"

#include <cstring>

namespace kestrova::reports {
namespace {

uint32_t be32(const unsigned char* p) {
    // Widened to 32 bits before shifting, since a byte would otherwise be promoted to int and a
    // high one shifted into the sign bit.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t be16(const unsigned char* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// One inch in metres: pixels per metre times this gives dots per inch, so 3780 becomes about 96.
constexpr double kInchesPerMetre = 0.0254;

std::optional<ImageInfo> read_png(const unsigned char* p, size_t n) {
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk: length 4, type 4, data 13,
    // checksum 4.
    if (n < 33 || std::memcmp(p + 12, "IHDR", 4) != 0) return std::nullopt;
    ImageInfo info;
    info.kind = ImageKind::Png;
    info.width = be32(p + 16);
    info.height = be32(p + 20);
    // Walk the chunks before the image data for a pHYs chunk in pixels per metre.
    size_t pos = 8;
    while (pos + 12 <= n) {
        const uint32_t len = be32(p + pos);
        const unsigned char* type = p + pos + 4;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
        if (std::memcmp(type, "pHYs", 4) == 0 && len == 9 && pos + 8 + 9 <= n) {
            const unsigned char* d = p + pos + 8;
            // Unit 1 means per metre; otherwise the values give only an aspect ratio and the
            // default resolution stays.
            if (d[8] == 1) {
                const uint32_t px = be32(d), py = be32(d + 4);
                if (px > 0) info.dpi_x = px * kInchesPerMetre;
                if (py > 0) info.dpi_y = py * kInchesPerMetre;
            }
        }
        if (len > n) break;
        // 12 is the length, type and checksum around the data: IHDR at 8 with 13 data bytes leads
        // to 33.
        pos += 12 + static_cast<size_t>(len);
    }
    return info;
}

bool is_sof(unsigned char m) {
    // C4, C8 and CC lie in the same range but are not frame headers, so they carry no picture
    // size.
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

std::optional<ImageInfo> read_jpeg(const unsigned char* p, size_t n) {
    ImageInfo info;
    info.kind = ImageKind::Jpeg;
    size_t pos = 2;
    while (pos + 4 <= n) {
        if (p[pos] != 0xFF) return std::nullopt;
        const unsigned char marker = p[pos + 1];
        // A marker may be preceded by extra FF fill bytes.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        // These markers stand alone, with no length field to read.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        const uint16_t len = be16(p + pos + 2);
        // The length counts its own two bytes but not the marker, hence the minimum of 2.
        if (len < 2 || pos + 2 + len > n) return std::nullopt;
        const unsigned char* seg = p + pos + 4;
        if (marker == 0xE0 && len >= 16 && std::memcmp(seg, "JFIF\0", 5) == 0) {
            const unsigned units = seg[7];
            const uint16_t dx = be16(seg + 8), dy = be16(seg + 10);
            // Units 1 is dots per inch, 2 is dots per centimetre (118 becomes 299.72), and 0
            // states no resolution.
            const double per_inch = units == 1 ? 1.0 : units == 2 ? 2.54 : 0.0;
            if (per_inch > 0 && dx > 0 && dy > 0) {
                info.dpi_x = dx * per_inch;
                info.dpi_y = dy * per_inch;
            }
        }
        if (is_sof(marker)) {
            if (len < 7) return std::nullopt;
            info.height = be16(seg + 1);
            info.width = be16(seg + 3);
            return info;
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;
        pos += 2 + len;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ImageInfo> read_image_info(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && std::memcmp(p, kPng, 8) == 0) return read_png(p, n);
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xD8) return read_jpeg(p, n);
    return std::nullopt;
}

bool image_size_allowed(const ImageInfo& info) {
    if (info.width == 0 || info.height == 0) return false;
    if (info.width > kMaxImageSide || info.height > kMaxImageSide) return false;
    // Two sides within the limit can still be too much: 8000 × 6000 is 48 million pixels and is
    // refused, 8000 × 5000 just passes.
    return uint64_t{info.width} * info.height <= kMaxImagePixels;
}

}  // namespace kestrova::reports
