/*
 * Loads a logo file, refuses it unless its header declares an acceptable image, and sizes it for a
 * worksheet cell. Problems are thrown, so the caller decides what a report without a logo looks
 * like.
 */
#include "services/reports/images/logo_image.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include "services/reports/images/image_info.h"

namespace kestrova::reports {

std::string read_logo(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read the file");
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    const auto info = read_image_info(bytes);
    if (!info || !image_size_allowed(*info)) throw std::runtime_error("not an image");
    return bytes;
}

xlsx::SheetImage sheet_logo(const std::filesystem::path& path, int row, int col,
                            double max_side_px) {
    std::string bytes = read_logo(path);
    // Dereferenced without a test because read_logo has already accepted these same bytes.
    const auto info = *read_image_info(bytes);
    const double longer = std::max(info.width, info.height);
    // With a limit of 160, an 800 × 200 logo gets factor 0.2 and becomes 160 × 40.
    const double factor = longer > max_side_px ? max_side_px / longer : 1.0;
    return {row, col, std::move(bytes), std::floor(info.width * factor),
            std::floor(info.height * factor)};
}

}  // namespace kestrova::reports
