#pragma once
// What a PNG or JPEG declares about itself, read from its header alone (no decoding), and the
// size limit every image must pass before anything decodes it: a few bytes can declare an
// image of billions of pixels.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrova::reports {

enum class ImageKind { Png, Jpeg };

struct ImageInfo {
    ImageKind kind = ImageKind::Png;
    uint32_t width = 0;
    uint32_t height = 0;
    double dpi_x = 96;  // the image's stated resolution, 96 when it states none
    double dpi_y = 96;
};

// Largest side and area an image may declare; the cash-flow diagram is 2000 × 1200.
inline constexpr uint32_t kMaxImageSide = 12000;
inline constexpr uint64_t kMaxImagePixels = 40'000'000;

// The header of a PNG or JPEG; nullopt for anything else or a truncated header.
std::optional<ImageInfo> read_image_info(std::string_view bytes);

// True when the declared size is within the limits above (and not zero).
bool image_size_allowed(const ImageInfo& info);

}  // namespace kestrova::reports
