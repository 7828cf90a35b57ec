/*
 * Encodes a rendered pixmap as PNG or JPEG bytes returned in a string. Both encoders start with
 * the same check, so the code after it can step through the samples without testing bounds again.
 * JPEG goes through libjpeg, after alpha bytes are dropped, and its errors come back by longjmp;
 * PNG goes through MuPDF inside fz_try. Either way the library's buffer is copied into the string
 * and then released, also when that copy throws.
 */
#include "services/pdf/pdf_image.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "services/pdf/pdf_context.h"

namespace kestrova::pdf {
namespace {

void check_pixmap(const Pixmap& p) {
    const int colours = p.components - (p.alpha ? 1 : 0);
    // The component count includes alpha, so RGBA has 4 components and 3 colours. Rows carry no
    // padding: a 100 x 50 RGBA pixmap must hold exactly 20000 samples.
    if (p.width <= 0 || p.height <= 0 || (colours != 1 && colours != 3) ||
        p.samples.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height) *
                                static_cast<size_t>(p.components)) {
        throw PdfError(ErrorCode::kEncode, "Invalid pixmap");
    }
}

// libjpeg reports errors through a callback that must not return; it jumps back here.
struct JpegError {
    // Must stay the first member: jpeg_fail casts the pointer to it back to the whole JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void jpeg_fail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Plain C state only between setjmp and the end of compression.
bool compress(const unsigned char* rows, int width, int height, int components, int quality,
              unsigned char** out, unsigned long* out_size) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // The default handler of libjpeg ends the process, so it is replaced before the first call
    // that can fail.
    err.mgr.error_exit = jpeg_fail;
    // A longjmp runs no destructors, so the row copy and the output string live in the caller.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, out_size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space, so the colour space is set before it; the quality comes after, as the
    // defaults reset the tables.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(components);
    // jpeg_write_scanlines advances next_scanline. With 200 RGB pixels a row, the stride is 600
    // and row 3 starts at byte 1800.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::string encode_jpeg(const Pixmap& pixmap, int quality) {
    check_pixmap(pixmap);
    if (quality < 1 || quality > 100)
        throw PdfError(ErrorCode::kEncode, "JPEG quality out of range");
    const int colours = pixmap.components - (pixmap.alpha ? 1 : 0);
    const unsigned char* rows = pixmap.samples.data();
    std::vector<unsigned char> opaque;
    if (pixmap.alpha) {
        opaque.reserve(static_cast<size_t>(pixmap.width) * static_cast<size_t>(pixmap.height) *
                       static_cast<size_t>(colours));
        // Copies the colour bytes of each pixel and skips its alpha: 10 20 30 255 becomes 10 20
        // 30, with no blending against a background.
        for (size_t i = 0; i < pixmap.samples.size(); i += static_cast<size_t>(pixmap.components)) {
            opaque.insert(opaque.end(), pixmap.samples.begin() + static_cast<long>(i),
                          pixmap.samples.begin() + static_cast<long>(i) + colours);
        }
        rows = opaque.data();
    }
    // Null and zero make jpeg_mem_dest allocate a buffer of its own.
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const bool ok = compress(rows, pixmap.width, pixmap.height, colours, quality, &data, &size);
    std::string out;
    if (ok) {
        try {
            out.assign(reinterpret_cast<const char*>(data), size);
        } catch (...) {
            std::free(data);
            throw;
        }
    }
    std::free(data);
    if (!ok) throw PdfError(ErrorCode::kEncode, "Cannot encode the JPEG image");
    return out;
}

std::string encode_png(const Pixmap& pixmap) {
    check_pixmap(pixmap);
    fz_context* ctx = detail::context();
    fz_pixmap* pix = nullptr;
    fz_buffer* buf = nullptr;
    bool failed = false;
    fz_var(pix);
    fz_var(buf);
    fz_try(ctx) {
        fz_colorspace* cs = pixmap.components - (pixmap.alpha ? 1 : 0) == 1 ? fz_device_gray(ctx)
                                                                            : fz_device_rgb(ctx);
        // The pixmap borrows the samples with a stride of width times components; dropping it
        // leaves them alone.
        pix = fz_new_pixmap_with_data(ctx, cs, pixmap.width, pixmap.height, nullptr,
                                      pixmap.alpha ? 1 : 0, pixmap.width * pixmap.components,
                                      const_cast<unsigned char*>(pixmap.samples.data()));
        buf = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        failed = true;
    }
    // The buffer is made by the last call in the block, so after a failure it is still null and
    // needs no drop.
    if (failed) detail::raise_caught(ctx, ErrorCode::kEncode, "Cannot encode the PNG image");
    unsigned char* data = nullptr;
    const size_t len = fz_buffer_storage(ctx, buf, &data);
    std::string out;
    try {
        out.assign(reinterpret_cast<const char*>(data), len);
    } catch (...) {
        fz_drop_buffer(ctx, buf);
        throw;
    }
    fz_drop_buffer(ctx, buf);
    return out;
}

}  // namespace kestrova::pdf
