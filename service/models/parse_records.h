#pragma once
// Request bodies of the parse routes that the shared exchange records do not cover.
#include <optional>
#include <string>

#include "core/json.h"
#include "core/record.h"

namespace kestrova {

// Body of POST /get-layout. The password opens an encrypted statement for mapping; the
// pages to show are counted from 1, both ends included (by default the first ones).
struct LayoutRequest {
    std::string file_path;
    std::optional<std::string> pdf_password;
    std::optional<int> first_page, last_page;

    static const Schema<LayoutRequest>& schema();
};

// Body of POST /update-profile-metadata: corrections to the profiles of one statement file.
struct UpdateProfileMetadataRequest {
    std::string file_hash;
    std::optional<std::string> bank_name, bic, account_number, account_holder;
    std::optional<std::string> auth_token;

    static const Schema<UpdateProfileMetadataRequest>& schema();
};

// Body of POST /record-confirmation.
struct RecordConfirmationRequest {
    std::string file_hash;
    TextMap<Json> metadata;

    static const Schema<RecordConfirmationRequest>& schema();
};

}  // namespace kestrova
