#pragma once
// The firm logo that custom branding stamps on reports: one file, ~/.kestrova/branding/logo.<ext>.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrova::branding {

inline constexpr uintmax_t kMaxLogoBytes = uintmax_t{5} * 1024 * 1024;

// A picked file that cannot be a logo; what() is the message shown to the user.
class LogoRejected : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::filesystem::path logo_dir();

// Checks the picked file (exists, .png/.jpg/.jpeg, at most 5 MiB), replaces any stored logo
// with a copy of it and returns the copy's absolute path. Throws LogoRejected for a file that
// is refused, other exceptions when the copy fails.
std::string save_uploaded_logo(const std::string& source_path);

struct StoredLogo {
    std::string bytes;
    std::string media_type;  // image/png or image/jpeg
};
// The stored logo, read only from the branding folder (never from a path in the settings, which
// the user may have edited); nullopt when there is none.
std::optional<StoredLogo> read_stored_logo();

// Deletes the stored logo files; a file that cannot be deleted is logged and skipped.
void clear_custom_logo();

}  // namespace kestrova::branding
