// Content-security-policy hashes of scripts. Header-only, because the build-time generator of the
// embedded tables and the running shell must compute them as one code: a page's inline scripts
// are hashed while it is embedded, the shell's own script when the window starts.
#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::platform {

// "sha256-" + Base64 of the SHA-256 of the text: a source for script-src.
inline std::string csp_hash_of(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
    return "sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
}

// The hashes of the inline <script> elements of a page, in page order, so the policy can allow
// exactly those. A script with a src attribute is not inline and is left out.
inline std::vector<std::string> inline_script_hashes(std::string_view html) {
    std::string low(html);
    std::transform(low.begin(), low.end(), low.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::vector<std::string> hashes;
    size_t pos = 0;
    while ((pos = low.find("<script", pos)) != std::string::npos) {
        size_t tag_end = low.find('>', pos);
        if (tag_end == std::string::npos) break;
        std::string_view tag = std::string_view(low).substr(pos, tag_end - pos);
        size_t close = low.find("</script", tag_end);
        if (close == std::string::npos) break;
        if (tag.find(" src=") == std::string_view::npos &&
            tag.find(" src ") == std::string_view::npos) {
            hashes.push_back(csp_hash_of(html.substr(tag_end + 1, close - tag_end - 1)));
        }
        pos = close;
    }
    return hashes;
}

}  // namespace kestrova::platform
