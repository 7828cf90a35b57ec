#pragma once
// Local verification of the digital signatures embedded in a PDF: integrity of the signed
// bytes, the CMS signature, the certificate chain and its anchor in a trusted root. Works on
// the file's raw bytes (no password needed), never reaches the network and never throws.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "models/statement_records.h"

namespace kestrova::forensics {

struct SignatureResult {
    bool present = false;
    std::string status = "unsigned";  // verified, valid_untrusted, invalid, unsigned, error
    int signature_count = 0;
    std::optional<std::string> signer_organization;
    std::optional<std::string> signer_common_name;
    std::vector<std::string> issuer_chain;
    std::optional<std::string> trust_anchor;
    std::optional<std::string> signing_time;  // ISO 8601 with its offset
    bool timestamped = false;
    bool covers_whole_document = false;
    bool integrity_intact = false;
    std::optional<std::string> digest_algorithm;
    std::optional<std::string> signature_algorithm;
    std::string detail;
};

// Trusted roots, kept as the DER of each root's SubjectPublicKeyInfo: a chain is anchored
// by key, never by name.
class TrustStore {
  public:
    // Every readable certificate of the PEM texts; unreadable blocks are skipped.
    static TrustStore from_pem(const std::vector<std::string>& pem_texts);
    bool contains(std::string_view spki_der) const { return keys_.count(std::string(spki_der)); }
    size_t size() const { return keys_.size(); }

  private:
    std::unordered_set<std::string> keys_;
};

// The roots this machine trusts: the system root bundle (SSL_CERT_FILE when set) and every
// ".pem" in `extra_folder`, read at the first call of store() and never changed after. Reading
// the bundle's certificates takes tens of milliseconds, which the service's start does not wait
// for: main.cpp builds one for the process, and the first signature to check reads it.
class TrustRoots {
  public:
    explicit TrustRoots(std::filesystem::path extra_folder);
    // Safe to call from several threads; the first call reads the files.
    const TrustStore& store();

  private:
    std::filesystem::path extra_folder_;
    std::once_flag read_;
    std::optional<TrustStore> store_;
};

// The roots a verification anchors its chains in: a store at hand, or the process's roots,
// which are read only when a signature's chain is looked up in them (most statements carry no
// signature, and reading the system bundle costs tens of milliseconds). Holds a reference:
// the store or roots outlive the call it is handed to.
class TrustSource {
  public:
    // Implicit, so a store at hand is handed over as it is.
    TrustSource(const TrustStore& store) : store_(&store) {}
    TrustSource(TrustRoots& roots) : roots_(&roots) {}
    const TrustStore& store() const { return store_ != nullptr ? *store_ : roots_->store(); }

  private:
    const TrustStore* store_ = nullptr;
    TrustRoots* roots_ = nullptr;
};

// Every signature of the file verified against `trust`, condensed into the one of highest rank.
SignatureResult verify_pdf_file_signatures(const std::filesystem::path& file_path,
                                           TrustSource trust);
// `signing_generations`, when given, receives the number of save generations that signing
// accounts for: the update that added each intact signature or document time-stamp, and
// validation-data updates after the last of them.
SignatureResult verify_pdf_signatures(std::string_view file_bytes, TrustSource trust,
                                      int* signing_generations = nullptr);

// The summary of several per-signature results, in file order: the highest rank (invalid,
// verified, valid_untrusted, error, unsigned), where "verified" counts only when every
// signature is verified. On a tie the last of signatures that hold (it seals the latest
// revision), the first of others.
SignatureResult summarise_signatures(const std::vector<SignatureResult>& results);

// Short text for reports.
std::string signature_status_label(const std::optional<SignatureInfo>& info);
std::string signature_status_label(const std::optional<SignatureResult>& result);

SignatureInfo to_signature_info(const SignatureResult& r);

}  // namespace kestrova::forensics
