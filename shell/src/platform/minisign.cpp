/*
 * Checks minisign signatures with OpenSSL and provides the Base64 conversions this rests on.
 * minisign_verify undoes two layers: each encoded argument holds a small text, and certain lines
 * of that text are Base64 again. The decoded bytes are cut at fixed offsets into algorithm, key
 * id, and key or signature. Two Ed25519 checks follow, one over the data and one over the
 * signature joined with its comment, and the first failure ends the call with its reason.
 */
#include "platform/minisign.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace kestrova::platform {

namespace {

// The lines are views into the text, which must outlive them. A final newline adds no empty line:
// "a\nb\n" gives two.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

bool ed25519_verify(std::string_view pk, std::string_view message, std::string_view sig) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(pk.data()), pk.size()),
        EVP_PKEY_free);
    // OpenSSL returns null here when the key does not have Ed25519's 32 bytes.
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing and takes the message in one piece.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()),
                            sig.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::string blake2b512(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_blake2b512(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), len);
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: four characters ending in "==" give n = 3, and
    // taking off 2 leaves the one real byte.
    size_t pad = 0;
    if (!text.empty() && text.back() == '=') ++pad;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

std::string base64_encode(std::string_view bytes) {
    // Four characters for each started group of three bytes, plus the NUL that OpenSSL writes: 4
    // bytes need 9, and the resize keeps 8.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::string> minisign_verify(std::string_view data, std::string_view public_key_b64,
                                           std::string_view signature_b64) {
    auto key_text = base64_decode(public_key_b64);
    if (!key_text) return "the public key is not valid Base64";
    auto key_lines = lines_of(*key_text);
    if (key_lines.size() < 2) return "the public key is malformed";
    auto key = base64_decode(key_lines[1]);
    // 2 bytes of algorithm, 8 of key id and 32 of key make 42.
    if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0)
        return "the public key is malformed";

    auto sig_text = base64_decode(signature_b64);
    if (!sig_text) return "the signature is not valid Base64";
    auto sig_lines = lines_of(*sig_text);
    if (sig_lines.size() < 4) return "the signature is malformed";
    auto sig = base64_decode(sig_lines[1]);
    // The same 10-byte head followed by a 64-byte signature makes 74.
    if (!sig || sig->size() != 74) return "the signature is malformed";
    const std::string alg = sig->substr(0, 2);
    if (alg != "Ed" && alg != "ED") return "the signature uses an unknown algorithm";
    // Comparing the key ids first gives a wrong key its own message instead of a plain mismatch.
    if (sig->compare(2, 8, *key, 2, 8) != 0) return "the signature was made with another key";

    // This and pk are views into sig and key, which must stay alive and unchanged until the last
    // check.
    const std::string_view raw_sig = std::string_view(*sig).substr(10, 64);
    const std::string_view pk = std::string_view(*key).substr(10, 32);
    const std::string message = alg == "ED" ? blake2b512(data) : std::string(data);
    if (!ed25519_verify(pk, message, raw_sig)) return "the signature does not match the file";

    constexpr std::string_view kTrusted = "trusted comment: ";
    if (!sig_lines[2].starts_with(kTrusted)) return "the signature's trusted comment is missing";
    auto global = base64_decode(sig_lines[3]);
    if (!global || global->size() != 64) return "the signature is malformed";
    // The second signature covers the 64 raw signature bytes followed by the comment without its
    // prefix, which ties the comment to this very signature.
    std::string signed_comment(raw_sig);
    signed_comment.append(sig_lines[2].substr(kTrusted.size()));
    if (!ed25519_verify(pk, signed_comment, *global))
        return "the signature's trusted comment was altered";
    return std::nullopt;
}

}  // namespace kestrova::platform
