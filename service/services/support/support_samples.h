#pragma once
// Anonymised support samples: a look-alike clone of a statement the user could not import is
// kept in the private data folder under a random token, shown to the user, and uploaded to the
// maker's support service once approved. The statement itself never leaves the machine.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::support {

// Clones older than this are removed at the next anonymisation.
inline constexpr int64_t kCloneMaxAgeSeconds = 7200;
inline constexpr size_t kMaxUploadBytes = 8388608;
inline constexpr size_t kMaxNoteChars = 5000;
inline constexpr long kUploadTimeoutSeconds = 30;

// Where approved samples are uploaded.
struct SupportOptions {
    std::string submit_url;
    std::optional<std::string> submit_key;  // sent as x-support-key when given

    // KESTROVA_SUPPORT_API, else the maker's endpoint; the key from KESTROVA_SUPPORT_KEY.
    static SupportOptions service_defaults();
};

// ~/.kestrova/support_tmp
std::filesystem::path support_dir();
// Exactly 32 lower-case hexadecimal digits.
bool is_valid_token(std::string_view token);

struct AnonymiseOutcome {
    bool ok = false;
    std::optional<std::string> token;
    std::optional<std::string> preview_path;
    int64_t page_count = 0;
    int64_t size_bytes = 0;
    std::optional<std::string> reason;  // "file_missing", "password_required", "cannot_anonymise"
};
AnonymiseOutcome anonymise_sample(const std::string& file_path,
                                  const std::optional<std::string>& password);

struct Outcome {
    bool ok = false;
    std::optional<std::string> id;  // submit only: the stored sample's id
    std::optional<std::string> error;
};
// Shows the clone in the desktop's PDF viewer, without waiting for it.
Outcome open_sample(const std::string& token);

struct SubmitMetadata {
    std::optional<std::string> original_filename, app_version, platform, contact_email, note, uid,
        parser_error, parser_error_code;
};
// The x-meta header: the fields as JSON, Base64-encoded.
std::string meta_header(const SubmitMetadata& meta);
// Uploads the clone and removes it once the support service has it.
Outcome submit_sample(const SupportOptions& options, const std::string& token,
                      const SubmitMetadata& meta);

}  // namespace kestrova::support
