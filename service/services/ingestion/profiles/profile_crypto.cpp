/*
 * Seals a parser profile into a text token and opens it again. encrypt_dict dumps the JSON and
 * hands it to encrypt with the current time; encrypt joins version, time, IV and cipher text,
 * appends a MAC over them and encodes the whole in Base64. decrypt goes the other way and checks
 * the MAC before it deciphers. The service holds only the two halves of its key, set on
 * construction, so its calls do not depend on each other.
 */
#include "services/ingestion/profiles/profile_crypto.h"

#include "core/base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace kestrova::ingestion {
namespace {

constexpr unsigned char kVersion = 0x80;
constexpr size_t kHeader = 1 + 8 + 16;  // version, time stamp, IV
constexpr size_t kMac = 32;

std::string random_bytes(size_t n) {
    std::string out(n, '\0');
    // The buffer starts as zeros, so a failed draw must throw; otherwise a key or IV of zeros
    // would be handed out.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("no random bytes available");
    return out;
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac,
             &len) == nullptr) {
        throw std::runtime_error("HMAC failed");
    }
    return std::string(reinterpret_cast<char*>(mac), len);
}

// Frees the context on each way out of aes_cbc, throws and early returns included. A copy would
// free the same pointer twice, so keep it a plain local.
struct CipherCtx {
    EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

// AES-128-CBC with PKCS#7 padding; decryption returns nullopt on a bad padding.
std::optional<std::string> aes_cbc(bool encrypt, std::string_view key, std::string_view iv,
                                   std::string_view in) {
    CipherCtx ctx;
    if (ctx.p == nullptr) throw std::runtime_error("cannot make a cipher context");
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
    if (EVP_CipherInit_ex(ctx.p, EVP_aes_128_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1)
        throw std::runtime_error("cannot start AES");
    // Padding adds 1 to 16 bytes, so one extra block is enough room: 16 bytes of input become 32,
    // and so do 20.
    std::string out(in.size() + 16, '\0');
    int n = 0, tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.p, o, &n, reinterpret_cast<const unsigned char*>(in.data()),
                         static_cast<int>(in.size())) != 1)
        return std::nullopt;
    // Encrypting, this writes the padded last block; decrypting, it checks the padding and fails
    // on a bad one. The tail goes right behind the n bytes already written.
    if (EVP_CipherFinal_ex(ctx.p, o + n, &tail) != 1) return std::nullopt;
    out.resize(static_cast<size_t>(n) + static_cast<size_t>(tail));
    return out;
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
    return base64_encode(bytes, Base64Alphabet::UrlSafe);
}

std::optional<std::string> base64url_decode(std::string_view text) {
    return base64_decode(text, Base64Alphabet::UrlSafe);
}

EncryptionService::EncryptionService(std::string_view key) {
    const auto raw = base64url_decode(key);
    if (!raw || raw->size() != 32)
        throw std::invalid_argument("The profile key must be 32 url-safe base64-encoded bytes.");
    // Fernet's key order: the first half signs, the second encrypts. Swapped, existing tokens
    // would no longer open.
    signing_key_ = raw->substr(0, 16);
    encryption_key_ = raw->substr(16);
}

EncryptionService EncryptionService::from_environment() {
    const char* key = std::getenv(kProfileKeyVariable);
    // A variable set to an empty text counts as not set.
    if (key == nullptr || *key == '\0')
        throw std::runtime_error(std::string("No profile key configured (") + kProfileKeyVariable +
                                 ")");
    return EncryptionService(key);
}

std::string EncryptionService::generate_key() {
    return base64url_encode(random_bytes(32));
}

std::string EncryptionService::encrypt(std::string_view plain, uint64_t timestamp,
                                       std::optional<std::string> iv) const {
    const std::string vector = iv ? *iv : random_bytes(16);
    if (vector.size() != 16) throw std::invalid_argument("the IV is 16 bytes");
    std::string body;
    body.push_back(static_cast<char>(kVersion));
    // Most significant byte first: 258 is stored as six zero bytes, then 1 and 2.
    for (int shift = 56; shift >= 0; shift -= 8)
        body.push_back(static_cast<char>((timestamp >> shift) & 0xFF));
    body += vector;
    body += *aes_cbc(true, encryption_key_, vector, plain);
    // The MAC covers all that precedes it, so it is appended last. A plain text of 20 bytes makes
    // 25 + 32 + 32 = 89 bytes before Base64.
    body += hmac_sha256(signing_key_, body);
    return base64url_encode(body);
}

std::string EncryptionService::decrypt(std::string_view token) const {
    const auto raw = base64url_decode(token);
    // Checks the shape before anything is sliced. The minimum is 25 + 16 + 32 = 73 bytes, because
    // even an empty plain text is padded to one block.
    if (!raw || raw->size() < kHeader + 16 + kMac ||
        static_cast<unsigned char>((*raw)[0]) != kVersion ||
        (raw->size() - kHeader - kMac) % 16 != 0) {
        throw InvalidToken("Invalid profile token");
    }
    const std::string_view all(*raw);
    const std::string_view signed_part = all.substr(0, all.size() - kMac);
    const std::string expected = hmac_sha256(signing_key_, signed_part);
    // The comparison takes the same time wherever the bytes differ. The time stamp is covered by
    // the MAC but not compared with the clock, so tokens do not expire.
    if (CRYPTO_memcmp(expected.data(), all.data() + signed_part.size(), kMac) != 0)
        throw InvalidToken("Invalid profile token");
    // The IV starts at 9, behind the version byte and the 8 bytes of the time stamp.
    const auto plain = aes_cbc(false, encryption_key_, all.substr(9, 16),
                               all.substr(kHeader, signed_part.size() - kHeader));
    if (!plain) throw InvalidToken("Invalid profile token");
    return *plain;
}

std::string EncryptionService::encrypt_dict(const Json& profile) const {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return encrypt(dump_default(profile), static_cast<uint64_t>(now));
}

Json EncryptionService::decrypt_to_dict(std::string_view token) const {
    const auto parsed = parse_json(decrypt(token));
    if (!parsed || !parsed->is_object()) throw InvalidToken("The profile token holds no profile");
    return *parsed;
}

// Looks at the path's text alone; the file is not opened and need not exist.
bool EncryptionService::is_encrypted(const std::filesystem::path& path) {
    return path.string().ends_with(".kvp");
}

}  // namespace kestrova::ingestion
