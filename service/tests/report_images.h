#pragma once
// Small images for report tests: real PNGs drawn with cairo, real JPEGs, and hand-made PNG
// headers that declare whatever size and resolution a test needs.
#include <cairo.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "services/pdf/pdf_image.h"

namespace kestrova::testing {

inline cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A real w × h PNG, half navy and half transparent.
inline std::string real_png(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0x1E / 255.0, 0x3A / 255.0, 0x5F / 255.0);
    cairo_rectangle(cr, 0, 0, w / 2.0, h);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::string out;
    cairo_surface_write_to_png_stream(s, append_png, &out);
    cairo_surface_destroy(s);
    return out;
}

// A real w × h baseline JPEG, half navy and half white.
inline std::string real_jpeg(int w, int h) {
    kestrova::pdf::Pixmap pix{w, h, 3, false, {}};
    for (int i = 0; i < w * h; ++i) {
        const bool navy = i % w < w / 2;
        pix.samples.push_back(navy ? 0x1E : 0xFF);
        pix.samples.push_back(navy ? 0x3A : 0xFF);
        pix.samples.push_back(navy ? 0x5F : 0xFF);
    }
    return kestrova::pdf::encode_jpeg(pix);
}

inline void put32(std::string& s, uint32_t v) {
    s += static_cast<char>(v >> 24);
    s += static_cast<char>(v >> 16);
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}

inline void png_chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                           static_cast<uInt>(body.size()))));
}

// A PNG signature, header (and a pHYs chunk when `pixels_per_metre` > 0), then the end chunk:
// enough for any header reader, decodable by none.
inline std::string png_header(uint32_t w, uint32_t h, uint32_t pixels_per_metre = 0) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    png_chunk(out, "IHDR", ihdr);
    if (pixels_per_metre > 0) {
        std::string phys;
        put32(phys, pixels_per_metre);
        put32(phys, pixels_per_metre);
        phys += '\x01';
        png_chunk(out, "pHYs", phys);
    }
    png_chunk(out, "IEND", "");
    return out;
}

}  // namespace kestrova::testing
