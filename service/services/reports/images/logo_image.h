#pragma once
// The firm logo of custom branding, read for a report: its bytes checked as a PNG or JPEG
// within the image limits before anything decodes it.
#include <filesystem>
#include <string>

#include "services/reports/engine/xlsx/sheet_model.h"

namespace kestrova::reports {

// The file's bytes; throws std::runtime_error when it cannot be read or is no acceptable image.
std::string read_logo(const std::filesystem::path& path);

// The logo anchored at a cell, scaled down (never up) so its longer side is at most
// `max_side_px` screen pixels. Throws as read_logo does.
xlsx::SheetImage sheet_logo(const std::filesystem::path& path, int row, int col,
                            double max_side_px);

}  // namespace kestrova::reports
