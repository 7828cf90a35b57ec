/*
 * Computes SHA-256 and HMAC-SHA256 digests and makes random hex text and version 4 ids, with
 * OpenSSL doing the hashing and supplying the randomness. Ids draw from a block buffered per
 * thread, which is refilled when it runs short or after a fork; random_hex asks OpenSSL directly
 * on each call. Failures throw std::runtime_error, except that uuid4 falls back to libuuid.
 */
#include "core/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <uuid/uuid.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace kestrova {
namespace {

struct Sha256 {
    Sha256() : ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 unavailable");
    }
    void update(const void* p, size_t n) { EVP_DigestUpdate(ctx.get(), p, n); }
    // Finalizes the context, so call it once, after the last update.
    std::string hex() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx.get(), md, &len);
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < len; ++i) {
            out += digits[md[i] >> 4];
            out += digits[md[i] & 15];
        }
        return out;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx;
};

// Ids take their randomness from OpenSSL's generator in blocks: libuuid asks the kernel for
// every id and OpenSSL checks the process id on every draw, both system calls, and one
// statement's rows want hundreds of ids.
constexpr size_t kRandomBlock = 1024;

// Counts forks, so a child never hands out bytes its parent drew.
std::atomic<unsigned> g_forks{0};

struct RandomPool {
    unsigned char bytes[kRandomBlock];
    // Starts as fully used, so a thread's first draw fills the block.
    size_t used = kRandomBlock;
    unsigned forks = 0;
};

bool random_bytes(unsigned char* out, size_t n) {
    // Registered once per process, and only the child's handler is set. If registration fails,
    // forks go unnoticed and the buffer is bypassed for good.
    static const bool watched = pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1); }) == 0;
    thread_local RandomPool pool;
    const unsigned forks = g_forks.load();
    if (!watched || n > kRandomBlock) return RAND_bytes(out, static_cast<int>(n)) == 1;
    // A forked child inherits a copy of the parent's block; the differing count makes it draw a
    // new one. When too few bytes remain, the leftover is discarded rather than split over two
    // blocks.
    if (pool.forks != forks || pool.used + n > kRandomBlock) {
        if (RAND_bytes(pool.bytes, kRandomBlock) != 1) return false;
        pool.used = 0;
        pool.forks = forks;
    }
    std::memcpy(out, pool.bytes + pool.used, n);
    pool.used += n;
    return true;
}

}  // namespace

std::string sha256_hex(std::string_view data) {
    Sha256 h;
    h.update(data.data(), data.size());
    return h.hex();
}

std::string sha256_file_hex(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    Sha256 h;
    std::string buf(1 << 16, '\0');
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read usually comes up short and ends the loop, but its bytes still count, hence
        // gcount. An empty file hashes as empty data.
        h.update(buf.data(), static_cast<size_t>(in.gcount()));
    }
    // End of file also stops the loop; only bad() marks a real read error, which must not pass as
    // the digest of a shorter file.
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return h.hex();
}

namespace {
std::string hex_of(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}
}  // namespace

std::string hmac_sha256_hex(std::string_view key, std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len) == nullptr)
        throw std::runtime_error("HMAC-SHA256 failed");
    return hex_of(md, len);
}

std::string random_hex(size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("the random generator failed");
    return hex_of(reinterpret_cast<const unsigned char*>(raw.data()), bytes);
}

std::string uuid4() {
    uuid_t id;
    if (random_bytes(id, sizeof id)) {
        // Each mask clears the bits that the format fixes and leaves the others random: 0xA7
        // becomes 0x47.
        id[6] = static_cast<unsigned char>((id[6] & 0x0F) | 0x40);  // version 4
        id[8] = static_cast<unsigned char>((id[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    } else {
        uuid_generate_random(id);
    }
    // 36 characters and the terminating null.
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

}  // namespace kestrova
