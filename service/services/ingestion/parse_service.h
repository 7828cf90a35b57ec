#pragma once
// The work of the parse routes: a statement PDF given by path becomes a verified Statement or
// a coded refusal the interface acts on (ask for a password, record a rejected document, open
// the manual mapper). The file's identity is the SHA-256 of the file as the user picked it;
// a decrypted copy lives only while one request runs, and the password is never logged.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"
#include "models/exchange_records.h"
#include "models/parse_records.h"
#include "services/ingestion/cascade/extraction_cascade.h"
#include "services/ingestion/profile_sync.h"

namespace kestrova::forensics {
class TrustSource;
}

namespace kestrova::ingestion {

// Texts of the parse routes' refusals.
inline constexpr const char* kFileNotFound = "File not found";
inline constexpr const char* kPasswordRequired =
    "This PDF is password-protected. Enter the password to open it.";
inline constexpr const char* kPasswordIncorrect = "The password was incorrect. Please try again.";
inline constexpr const char* kDecryptFailed = "Could not open the password-protected PDF.";
inline constexpr const char* kNoTextLayer =
    "This file has no digital text layer \u2014 it looks like a scan, photo, or image-only PDF, "
    "not an original statement from a bank's system. Kestrova analyses genuine digital "
    "statements only. See the authenticity warning for why this is a tamper risk.";
inline constexpr const char* kNotRecognised = "Statement format not recognized.";
inline constexpr const char* kUnverified =
    "This statement's balances could not be independently verified.";

// The time one request that reads a statement may take, shared by its steps: the model's
// calls and OCR take what is left and stop at its end as if they had found nothing, so a
// statement no strategy reads is refused within it even with a model selected. The text
// strategies read a 100-page statement in well under a second, so only those steps meet it.
inline constexpr std::chrono::seconds kRequestBudget{12};
// Reading the file itself goes on this long past the budget, for the text strategies that
// follow a step which used all of it; then the reading fails, so a hostile file ends in an
// error instead of holding the service.
inline constexpr std::chrono::seconds kReadGrace{8};

// POST /parse. The file's signatures are anchored in `trust`.
ParseResponse parse_statement(const ParseRequest& request, const CascadeEngines& engines,
                              const forensics::TrustSource& trust,
                              std::chrono::milliseconds budget = kRequestBudget);
// POST /parse-interactive: the boxes the user drew, read by the column-first engine; with no
// rows from it, the date-anchored reader.
ParseResponse parse_interactive(const InteractiveMappingRequest& request,
                                const CascadeEngines& engines,
                                std::chrono::milliseconds budget = kRequestBudget);

// POST /update-profile-metadata. `queue` runs the update through `sync` after the reply; the
// patches are `bank_name` and `account_holder` as given, `bic` and `account_number` without
// white space and upper-cased.
Json update_profile_metadata(const UpdateProfileMetadataRequest& request,
                             const std::function<void(std::function<void()>)>& queue,
                             const ProfileSyncHook& sync);
Json profile_metadata_patches(const UpdateProfileMetadataRequest& request);

// POST /record-confirmation.
Json record_confirmation(const RecordConfirmationRequest& request);

// Where /parse-interactive leaves the text of its last failure (in the private folder).
std::filesystem::path debug_trace_path();

}  // namespace kestrova::ingestion
