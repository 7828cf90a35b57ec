// The trusted roots: the system bundle and the extra roots shipped in the data folder.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include "services/forensics/signatures/pdf_signatures.h"

namespace kestrova::forensics {
namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

// A file that cannot be opened gives an empty text, in which from_pem finds no certificate, so a
// missing bundle adds no roots instead of failing.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The DER form of the public key alone: two certificates for one key give the same string,
// whatever their names or dates. Empty when encoding fails, which the caller skips.
std::string spki_der(X509* cert) {
    unsigned char* der = nullptr;
    const int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    // With a null pointer passed in, OpenSSL allocates the buffer itself, so it has to be released
    // with OPENSSL_free after the copy.
    if (len <= 0) return {};
    std::string out(reinterpret_cast<const char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return out;
}

std::filesystem::path bundle_path() {
    // The same override OpenSSL itself honours.
    if (const char* env = std::getenv(X509_get_default_cert_file_env()); env && *env) return env;
    return X509_get_default_cert_file();
}

}  // namespace

TrustStore TrustStore::from_pem(const std::vector<std::string>& pem_texts) {
    TrustStore store;
    for (const std::string& text : pem_texts) {
        size_t pos = 0;
        while ((pos = text.find(kBegin, pos)) != std::string::npos) {
            const size_t end = text.find(kEnd, pos);
            if (end == std::string::npos) break;
            const std::string block = text.substr(pos, end + kEnd.size() - pos);
            // Moved on before parsing, so that a block that fails to parse is passed over and the
            // search goes on behind it.
            pos = end + kEnd.size();
            std::unique_ptr<BIO, decltype(&BIO_free)> bio(
                BIO_new_mem_buf(block.data(), static_cast<int>(block.size())), &BIO_free);
            X509* cert = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
            if (cert == nullptr) {
                // OpenSSL keeps errors in a queue per thread; left there, this one could be taken
                // for the failure of a later call.
                ERR_clear_error();
                continue;
            }
            std::string key = spki_der(cert);
            X509_free(cert);
            if (!key.empty()) store.keys_.insert(std::move(key));
        }
    }
    ERR_clear_error();
    return store;
}

TrustRoots::TrustRoots(std::filesystem::path extra_folder)
    : extra_folder_(std::move(extra_folder)) {}

const TrustStore& TrustRoots::store() {
    // The files are read on the first call only; threads arriving meanwhile wait, and files added
    // afterwards are not seen.
    std::call_once(read_, [this] {
        std::vector<std::string> texts;
        texts.push_back(read_text(bundle_path()));
        std::error_code ec;
        std::vector<std::filesystem::path> extra;
        // With the error code, a folder that cannot be opened gives an empty loop, not an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(extra_folder_, ec)) {
            if (entry.path().extension() == ".pem") extra.push_back(entry.path());
        }
        std::sort(extra.begin(), extra.end());
        for (const auto& p : extra)
            texts.push_back(read_text(p));
        store_ = TrustStore::from_pem(texts);
    });
    return *store_;
}

}  // namespace kestrova::forensics
