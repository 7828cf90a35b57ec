// Signed PDFs for tests: keys and certificates are made with OpenSSL when a test runs (no key
// is ever stored), and a signature is added to a PDF by an incremental update.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;
typedef struct evp_md_st EVP_MD;

namespace kestrova::testing {

struct KeyFree {
    void operator()(EVP_PKEY* k) const;
};
struct CertFree {
    void operator()(X509* c) const;
};
using Key = std::shared_ptr<EVP_PKEY>;
using Cert = std::shared_ptr<X509>;

Key make_rsa_key(int bits = 2048);
Key make_ec_key();  // P-256

struct CertSpec {
    std::string organization;
    std::string common_name;
    bool ca = false;
    std::string key_usage;      // e.g. "critical,digitalSignature,nonRepudiation"; empty: none
    long not_before_days = -1;  // from now
    long not_after_days = 365;
};

// Signed by `issuer_key` under `issuer`'s name, or self-signed when `issuer` is null.
Cert make_cert(const CertSpec& spec, const Key& key, const Cert& issuer, const Key& issuer_key,
               long serial);
std::string to_pem(const Cert& cert);

// A test hierarchy: a root CA, an intermediate CA under it, and signers.
struct TestPki {
    Key root_key, intermediate_key, rsa_key, ec_key;
    Cert root, intermediate;
    Cert rsa_signer, ec_signer;  // under the intermediate
    Cert not_yet_valid_signer;   // under the intermediate, valid only from tomorrow (RSA key)
    Cert no_signing_usage;       // under the intermediate, key usage without signatures
    Cert self_signed;            // the RSA key, certified by itself
    Key other_root_key;
    Cert other_root, other_signer;  // a hierarchy no store trusts (EC signer key)

    static const TestPki& get();  // made once per test program
};

struct SignOptions {
    Cert signer;
    Key key;
    std::vector<Cert> chain;         // further certificates carried in the signature
    const EVP_MD* digest = nullptr;  // SHA-256 when null
    bool pss = false;
    int pss_salt = -1;  // RSA_PSS_SALTLEN_DIGEST (-1) or RSA_PSS_SALTLEN_MAX (-3) or bytes
    bool timestamp_attribute = false;  // an unsigned time-stamp token attribute
    bool embedded_sha1 = false;        // the older form: SHA-1 of the bytes as content
    size_t unsigned_prefix = 0;        // a byte range that starts this far into the file
    bool key_id = false;               // the signer named by its subject key identifier
    // Further objects (number, body) written by the signing update itself, as when a form is
    // filled in and signed in one save; new numbers come from next_number() upwards.
    std::vector<std::pair<int, std::string>> revision_objects;
    // A certification signature with this DocMDP /P (1, 2 or 3); 0: an approval signature.
    int certify = 0;
    // The signature's widget shown on the first page, with an appearance stream of its own.
    bool shown = false;
    // Further entries of the form dictionary the signing update writes (e.g. "/DR << ... >>").
    std::string form_entries;
};

// The signer, key and chain of the test hierarchy's RSA signer.
SignOptions rsa_signing(const TestPki& pki);

// Adds a signature field to `pdf` by an incremental update and signs the whole result.
std::string sign_pdf(const std::string& pdf, const SignOptions& options);

// Adds a document time-stamp (RFC 3161 token over the whole file) by an update.
std::string add_document_timestamp(const std::string& pdf, const TestPki& pki);

// Adds a /DSS with one certificate stream by an update, as long-term validation does; with
// `indirect_arrays` its /Certs array is an object of its own, and a /VRI entry is added.
std::string add_validation_data(const std::string& pdf, const TestPki& pki,
                                bool indirect_arrays = false);

// The number of the first page object in its latest definition.
int first_page_number(const std::string& pdf);

}  // namespace kestrova::testing
