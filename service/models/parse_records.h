#pragma once
// Request bodies of the parse routes that the shared exchange records do not cover.
#include <optional>
#include <string>

#include "core/record.h"

namespace kestrova {

// Body of POST /get-layout. The password opens an encrypted statement for mapping.
struct LayoutRequest {
    std::string file_path;
    std::optional<std::string> pdf_password;

    static const Schema<LayoutRequest>& schema();
};

}  // namespace kestrova
