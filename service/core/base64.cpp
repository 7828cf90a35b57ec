/*
 * Encodes and decodes Base64 with OpenSSL's block functions, which work in the standard alphabet.
 * The URL-safe form is a swap of two characters, made after encoding and undone before decoding.
 * The decoder checks each character and counts the padding itself, because the block function does
 * not report how much there was.
 */
#include "core/base64.h"

#include <openssl/evp.h>

#include <cctype>

namespace kestrova {

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet) {
    // Each started group of three bytes takes four characters: 5 bytes give 8. The terminating
    // zero that EVP_EncodeBlock adds lands on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    if (alphabet == Base64Alphabet::UrlSafe) {
        for (char& c : out) {
            if (c == '+') c = '-';
            if (c == '/') c = '_';
        }
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet) {
    // Empty text passes and decodes to an empty string.
    if (text.size() % 4 != 0) return std::nullopt;
    const bool url = alphabet == Base64Alphabet::UrlSafe;
    std::string std_form(text);
    size_t pad = 0;
    for (size_t i = 0; i < std_form.size(); ++i) {
        char& c = std_form[i];
        if (c == '=') {
            if (i + 2 < std_form.size()) return std::nullopt;  // only at the end
            ++pad;
            continue;
        }
        // Refuses data after padding, as in "AB=C".
        if (pad > 0) return std::nullopt;
        const bool alnum = std::isalnum(static_cast<unsigned char>(c)) != 0;
        const bool standard_only = c == '+' || c == '/';
        if (url && c == '-')
            c = '+';
        else if (url && c == '_')
            c = '/';
        else if (!alnum && (url || !standard_only))
            return std::nullopt;
    }
    std::string out(3 * (std_form.size() / 4), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(std_form.data()),
                                  static_cast<int>(std_form.size()));
    if (n < 0) return std::nullopt;
    // "TWE=" decodes to three bytes; taking off one for the padding leaves "Ma".
    out.resize(static_cast<size_t>(n) - pad);  // the decoder counts the padding as zeros
    return out;
}

}  // namespace kestrova
