/*
 * Keeps the custom logo as a single file in the branding folder: checks and copies an upload,
 * reads it back and deletes it. Uploading and reading share read_regular_file and image_kind, so a
 * file changed on disk after the upload is checked again before it is used.
 */
#include "services/branding/logo_store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>

#include "core/log.h"
#include "core/paths.h"

namespace kestrova::branding {
namespace {

namespace fs = std::filesystem;

const Logger& logger() {
    static const Logger l("branding");
    return l;
}

fs::path expand_home(const std::string& path) {
    if (path == "~") return home_dir();
    if (path.starts_with("~/")) return home_dir() / path.substr(2);
    return fs::path(path);
}

// Matches any extension, so a replacement or a clearing also removes files such as logo.gif.
bool is_logo_file(const fs::directory_entry& e) {
    return e.path().filename().string().starts_with("logo.");
}

// The media type that the file's first bytes prove, or empty.
std::string image_kind(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    return "";
}

// The whole file, opened without following a link and only when it is a regular file of at
// most the logo limit; nullopt otherwise. `size` is the file's size when it was opened.
std::optional<std::string> read_regular_file(const fs::path& path, uintmax_t& size) {
    // O_NONBLOCK: a FIFO put in the file's place must not hold the request.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // The checks use the open descriptor, so they concern the very file that is read, even if the
    // path is replaced in the meantime.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Set before the limit is tested: a file over the limit gives an empty string together with
    // its real size, so callers must compare size with kMaxLogoBytes themselves.
    size = static_cast<uintmax_t>(st.st_size);
    std::string bytes;
    if (size <= kMaxLogoBytes) {
        bytes.resize(static_cast<size_t>(size));
        size_t got = 0;
        // read() may return less than asked, so it is repeated until the buffer is full; an
        // interrupted call is retried, and an error or early end stops the loop.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        // Drops the unfilled tail when the file turned out shorter than its recorded size.
        bytes.resize(got);
    }
    ::close(fd);
    return bytes;
}

}  // namespace

fs::path logo_dir() {
    return data_root() / "branding";
}

std::string save_uploaded_logo(const std::string& source_path) {
    const fs::path source = expand_home(source_path);
    std::error_code ec;
    // Tested separately for the sake of the message; O_NOFOLLOW would refuse the link anyway, but
    // as "not found".
    if (fs::is_symlink(fs::symlink_status(source, ec)))
        throw LogoRejected("Logo file is a link, not a file: " + source.string());
    uintmax_t size = 0;
    const std::optional<std::string> read = read_regular_file(source, size);
    if (!read) throw LogoRejected("Logo file not found: " + source.string());
    std::string ext = source.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg")
        throw LogoRejected("Unsupported logo format: " + (ext.empty() ? "(no extension)" : ext) +
                           ". Use PNG or JPG (≤5 MB).");
    // Must come before the content check, because an oversized file arrives with no bytes and
    // would be called a wrong image type.
    if (size > kMaxLogoBytes)
        throw LogoRejected(fmt::format("Logo too large: {:.1f} MB. Maximum 5 MB.",
                                       static_cast<double>(size) / (1024.0 * 1024.0)));
    const std::string& bytes = *read;
    const std::string kind = image_kind(bytes);
    // The extension must agree with the content. PNG bytes named .jpg compare true with false and
    // are refused; JPEG bytes named .jpg or .jpeg compare false with false and pass.
    if (kind.empty() || (kind == "image/png") != (ext == ".png"))
        throw LogoRejected("Logo file is not a " + std::string(ext == ".png" ? "PNG" : "JPEG") +
                           " image: " + source.string());
    const fs::path dir = logo_dir();
    make_private_dirs(dir);
    // Old logos go only after all checks have passed, so a refused upload leaves the current one
    // in place. The new bytes are already in memory, so picking the stored logo itself also works.
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::error_code ignored;
        if (is_logo_file(e)) fs::remove(e.path(), ignored);
    }
    const fs::path target = dir / ("logo" + ext);
    write_file_atomic(target, bytes);
    return target.string();
}

std::optional<StoredLogo> read_stored_logo() {
    static const std::pair<const char*, const char*> kKinds[] = {
        {"logo.png", "image/png"}, {"logo.jpg", "image/jpeg"}, {"logo.jpeg", "image/jpeg"}};
    const fs::path dir = logo_dir();
    // The first acceptable file wins, in the order png, jpg, jpeg. A leftover logo.png would
    // therefore hide a newer logo.jpg, which is why an upload removes the others.
    for (const auto& [name, type] : kKinds) {
        uintmax_t size = 0;
        std::optional<std::string> bytes = read_regular_file(dir / name, size);
        // Only what passes the upload's own checks is served.
        if (!bytes || size > kMaxLogoBytes || image_kind(*bytes) != type) continue;
        return StoredLogo{std::move(*bytes), type};
    }
    return std::nullopt;
}

void clear_custom_logo() {
    const fs::path dir = logo_dir();
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (!is_logo_file(e)) continue;
        std::error_code rm;
        fs::remove(e.path(), rm);
        if (rm)
            logger().warning("Could not delete custom logo " + e.path().string() + ": " +
                             rm.message());
    }
}

}  // namespace kestrova::branding
