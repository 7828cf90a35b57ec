// Encoders for rendered pages.
#pragma once

#include <string>

#include "services/pdf/pdf_types.h"

namespace kestrova::pdf {

std::string encode_png(const Pixmap& pixmap);
// Baseline JPEG through libjpeg; alpha, if any, is dropped.
std::string encode_jpeg(const Pixmap& pixmap, int quality = 85);

}  // namespace kestrova::pdf
