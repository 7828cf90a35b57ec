#include "services/forensics/signatures/pdf_signatures.h"

#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/text.h"
#include "services/forensics/signatures/revision_changes.h"

namespace kestrova::forensics {
namespace {

// Limits on what the file may make us parse. Real signatures are a few kilobytes; these
// leave room for long chains and embedded revocation data.
constexpr size_t kMaxBlobBytes = 1 << 20;
constexpr size_t kMaxSignatures = 64;
constexpr size_t kMaxCertificates = 64;
constexpr size_t kMaxNameCodePoints = 200;
constexpr size_t kMaxDigits = 15;

const char* const kNoSignature =
    "No digital signature is present, so this document cannot be cryptographically "
    "authenticated. The absence of a signature is not in itself an indicator of tampering, as "
    "most banks do not apply digital signatures to their PDF statements. To establish whether a "
    "signature would be expected here, confirm with the issuing institution whether they sign "
    "their statements: if they do not, the absence is consistent with a genuine document; if "
    "they do, the missing signature on this file should be investigated further.";
const char* const kNoUsable = "No usable digital signature is present.";
const char* const kUnreadable = "Could not read the file.";
const char* const kUnprocessable = "The signature could not be processed.";
const char* const kNoCertificate = "Signature carries no readable certificate.";
const char* const kMalformedAttrs = "Malformed signed attributes.";
const char* const kContentMismatch =
    "The document content does not match its digital signature, indicating that the document "
    "has been modified since it was signed.";
const char* const kBadSignature =
    "The digital signature could not be cryptographically validated against its signing "
    "certificate, indicating that the document has been altered or the signature is invalid.";
const char* const kAppended =
    "This document carries a digital signature, but additional content was appended after it "
    "was signed; the signature no longer covers the entire file.";
const char* const kUnsignedBytes =
    "This document carries a digital signature, but its signed byte range leaves part of the "
    "file outside the signature; the signature does not cover the entire file.";
const char* const kBadChain =
    "This document carries a digital signature, but its certificate chain could not be "
    "validated.";
const char* const kBadRange =
    "This document carries a digital signature, but its signed byte range does not fit the "
    "file, so the signature cannot be checked against the content it claims to seal. This "
    "happens when a signed file is rewritten or altered after signing.";
const char* const kBadRangeShape =
    "This document carries a digital signature, but its signed byte range does not fit the "
    "file: it is not the two stretches of the file (four numbers) that a signature seals, so "
    "the signature cannot be checked against the content it claims to seal.";

struct CmsFree {
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
};
struct CertsFree {
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
struct TstFree {
    void operator()(TS_TST_INFO* p) const { TS_TST_INFO_free(p); }
};
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;
using CertsPtr = std::unique_ptr<STACK_OF(X509), CertsFree>;

// One /ByteRange with the signature blob taken from the gap it leaves.
struct FoundSignature {
    uint64_t a = 0, b = 0, c = 0, d = 0;
    std::string blob;
    // The range starts at 0 and its gap holds exactly the hex string and nothing else.
    bool seals_all_but_blob = false;
    // The numbers describe this file: both stretches inside it, in order, with the
    // signature's hex string in the gap between them.
    bool range_fits = true;
    // The range is four numbers, two stretches.
    bool two_stretches = true;
};

// One signature checked up to the verdict that depends on the later revisions.
struct Checked {
    SignatureResult r;
    bool decided = true;  // `r` is final: a check failed, or the signature could not be read
    uint64_t end = 0;     // end of the signed range
    bool seals_all_but_blob = false;
    // What a later revision changed that signing does not allow, in words.
    std::optional<std::string> change;
    // An allowed change the file shows that no signature which holds seals (a form filled in,
    // an annotation added after the last signature).
    std::optional<std::string> unvouched;
    bool chain_valid = false, times_valid = false, anchored = false, strong = false;
};

bool is_space(unsigned char ch) {
    return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t' || ch == '\f' || ch == '\0';
}
bool is_hex(unsigned char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}
int hex_value(unsigned char ch) {
    if (ch <= '9') return ch - '0';
    return (ch | 0x20) - 'a' + 10;
}

// Digits at `pos` (at most kMaxDigits of them), advancing past them.
std::optional<uint64_t> read_number(std::string_view s, size_t& pos) {
    const size_t start = pos;
    uint64_t v = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        if (pos - start >= kMaxDigits) return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(s[pos] - '0');
        ++pos;
    }
    if (pos == start) return std::nullopt;
    return v;
}

// A /ByteRange that is no array of four numbers: an empty array is a placeholder nothing was
// signed with, anything else a broken signature.
enum class RangeShape { kFour, kEmpty, kBroken };

RangeShape range_shape(std::string_view s, size_t pos) {
    while (pos < s.size() && is_space(s[pos]))
        ++pos;
    if (pos >= s.size() || s[pos] != '[') return RangeShape::kBroken;
    ++pos;
    int numbers = 0;
    for (;;) {
        while (pos < s.size() && is_space(s[pos]))
            ++pos;
        if (pos >= s.size()) return RangeShape::kBroken;
        if (s[pos] == ']') break;
        if (!read_number(s, pos)) return RangeShape::kBroken;
        ++numbers;
    }
    if (numbers == 0) return RangeShape::kEmpty;
    return numbers == 4 ? RangeShape::kFour : RangeShape::kBroken;
}

// "/ByteRange", optional blanks, "[", optional blanks, four digit runs apart by blanks.
std::optional<std::array<uint64_t, 4>> parse_byte_range(std::string_view s, size_t pos) {
    while (pos < s.size() && is_space(s[pos]))
        ++pos;
    if (pos >= s.size() || s[pos] != '[') return std::nullopt;
    ++pos;
    while (pos < s.size() && is_space(s[pos]))
        ++pos;
    std::array<uint64_t, 4> v{};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            const size_t before = pos;
            while (pos < s.size() && is_space(s[pos]))
                ++pos;
            if (pos == before) return std::nullopt;
        }
        const auto n = read_number(s, pos);
        if (!n) return std::nullopt;
        v[static_cast<size_t>(i)] = *n;
    }
    return v;
}

// The first "<hex>" string within [from, to): its bounds, or nullopt.
std::optional<std::pair<size_t, size_t>> first_hex_string(std::string_view s, size_t from,
                                                          size_t to) {
    size_t pos = from;
    while (pos < to) {
        const size_t open = s.find('<', pos);
        if (open == std::string_view::npos || open >= to) return std::nullopt;
        size_t q = open + 1;
        while (q < to && (is_hex(static_cast<unsigned char>(s[q])) ||
                          is_space(static_cast<unsigned char>(s[q]))))
            ++q;
        if (q < to && s[q] == '>') return std::make_pair(open, q + 1);
        pos = q;  // no '<' lies between open and q
    }
    return std::nullopt;
}

std::optional<std::string> decode_hex(std::string_view hex) {
    std::string digits;
    digits.reserve(hex.size());
    for (char ch : hex)
        if (is_hex(static_cast<unsigned char>(ch))) digits.push_back(ch);
    if (digits.size() % 2 != 0) digits.pop_back();
    if (digits.size() / 2 > kMaxBlobBytes) return std::nullopt;
    std::string out(digits.size() / 2, '\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(hex_value(static_cast<unsigned char>(digits[2 * i])) * 16 +
                                   hex_value(static_cast<unsigned char>(digits[2 * i + 1])));
    return out;
}

std::vector<FoundSignature> find_signatures(std::string_view bytes) {
    static constexpr std::string_view kKey = "/ByteRange";
    std::vector<FoundSignature> found;
    size_t pos = 0;
    while (found.size() < kMaxSignatures &&
           (pos = bytes.find(kKey, pos)) != std::string_view::npos) {
        pos += kKey.size();
        const RangeShape shape = range_shape(bytes, pos);
        if (shape == RangeShape::kEmpty) continue;
        const auto r = parse_byte_range(bytes, pos);
        if (shape == RangeShape::kBroken || !r) {
            FoundSignature broken;
            broken.range_fits = false;
            broken.two_stretches = false;
            found.push_back(std::move(broken));
            continue;
        }
        const auto [a, b, c, d] = *r;
        // An empty placeholder: nothing was ever signed there.
        if (b == 0 && c == 0 && d == 0) continue;
        const auto hex =
            a + b <= c && c + d <= bytes.size() ? first_hex_string(bytes, a + b, c) : std::nullopt;
        if (!hex) {
            found.push_back(FoundSignature{a, b, c, d, {}, false, false});
            continue;
        }
        auto blob = decode_hex(bytes.substr(hex->first + 1, hex->second - hex->first - 2));
        if (!blob) continue;
        FoundSignature s{a, b, c, d, std::move(*blob), false, true};
        const std::string_view digits = bytes.substr(hex->first + 1, hex->second - hex->first - 2);
        s.seals_all_but_blob = a == 0 && hex->first == a + b && hex->second == c &&
                               std::all_of(digits.begin(), digits.end(), [](char ch) {
                                   return is_hex(static_cast<unsigned char>(ch));
                               });
        found.push_back(std::move(s));
    }
    return found;
}

std::string clean_text(std::string_view raw) {
    // Names come from the file: valid UTF-8 only, and of a bounded length.
    return text::truncate(text::to_utf8(text::to_u32(raw)), kMaxNameCodePoints);
}

std::optional<std::string> name_entry(X509_NAME* name, int nid) {
    if (name == nullptr) return std::nullopt;
    const int idx = X509_NAME_get_index_by_NID(name, nid, -1);
    if (idx < 0) return std::nullopt;
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, idx));
    unsigned char* utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, value);
    if (len < 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::string out = clean_text(std::string_view(reinterpret_cast<char*>(utf8), len));
    OPENSSL_free(utf8);
    return out;
}

std::optional<std::string> common_name(X509* c) {
    return name_entry(X509_get_subject_name(c), NID_commonName);
}
std::optional<std::string> organization(X509* c) {
    return name_entry(X509_get_subject_name(c), NID_organizationName);
}

std::string spki_der(X509* cert) {
    unsigned char* der = nullptr;
    const int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    if (len <= 0) return {};
    std::string out(reinterpret_cast<const char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return out;
}

std::string algorithm_name(const X509_ALGOR* alg) {
    const ASN1_OBJECT* obj = nullptr;
    X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
    const int nid = OBJ_obj2nid(obj);
    if (nid != NID_undef) return OBJ_nid2ln(nid);
    char buf[128];
    const int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
    return n > 0 ? std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1))
                 : std::string("unknown");
}

const EVP_MD* supported_digest(const std::string& name) {
    static const char* const kSupported[] = {"md5", "sha1", "sha224", "sha256", "sha384", "sha512"};
    for (const char* s : kSupported)
        if (name == s) return EVP_get_digestbyname(s);
    return nullptr;
}

bool weak_digest(const std::string& name) {
    return name == "md5" || name == "sha1";
}

std::optional<std::string> digest_of(const EVP_MD* md,
                                     std::initializer_list<std::string_view> parts) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return std::nullopt;
    for (std::string_view p : parts)
        if (EVP_DigestUpdate(ctx.get(), p.data(), p.size()) != 1) return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), out, &len) != 1) return std::nullopt;
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string iso_time(const ASN1_TIME* t) {
    struct tm tm {};
    if (ASN1_TIME_to_tm(t, &tm) != 1) return {};
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
    return buf;
}

const ASN1_TIME* signing_time_of(CMS_SignerInfo* si) {
    const int idx = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
    if (idx < 0) return nullptr;
    X509_ATTRIBUTE* attr = CMS_signed_get_attr(si, idx);
    ASN1_TYPE* value = attr != nullptr ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
    if (value == nullptr) return nullptr;
    if (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME) return nullptr;
    const ASN1_TIME* t = value->value.utctime;
    // A time that does not convert is no signing time at all.
    struct tm tm {};
    return ASN1_TIME_to_tm(t, &tm) == 1 ? t : nullptr;
}

bool within_validity(X509* cert, const ASN1_TIME* when) {
    const ASN1_TIME* nb = X509_get0_notBefore(cert);
    const ASN1_TIME* na = X509_get0_notAfter(cert);
    if (nb == nullptr || na == nullptr) return false;
    const int lo = ASN1_TIME_compare(nb, when);
    const int hi = ASN1_TIME_compare(when, na);
    return lo != -2 && hi != -2 && lo <= 0 && hi <= 0;
}

// `issuer` issued `cert`: names match, the issuer is a CA allowed to sign certificates, and
// its key verifies the certificate's signature.
bool directly_issued(X509* cert, X509* issuer) {
    if (X509_check_issued(issuer, cert) != X509_V_OK) return false;
    if ((X509_get_extension_flags(issuer) & EXFLAG_CA) == 0) return false;
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    return key != nullptr && X509_verify(cert, key) == 1;
}

// A signing certificate that carries a key usage must allow signatures.
bool allows_signing(X509* cert) {
    const uint32_t ku = X509_get_key_usage(cert);
    if (ku == UINT32_MAX) return true;
    return (ku & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) != 0;
}

bool trimmed_end_reached(std::string_view bytes, uint64_t end) {
    size_t n = bytes.size();
    while (n > 0 && (bytes[n - 1] == '\r' || bytes[n - 1] == '\n' || bytes[n - 1] == '\t' ||
                     bytes[n - 1] == ' '))
        --n;
    return end >= n;
}

// A document time-stamp seals the range by the message imprint of its TSTInfo. Gives true
// when `cms` is one and its imprint matches, false when it is one and does not, and nullopt
// when it is not a time-stamp.
std::optional<bool> time_stamp_matches(CMS_ContentInfo* cms, std::string_view first,
                                       std::string_view second) {
    if (OBJ_obj2nid(CMS_get0_eContentType(cms)) != NID_id_smime_ct_TSTInfo) return std::nullopt;
    ASN1_OCTET_STRING** content = CMS_get0_content(cms);
    if (content == nullptr || *content == nullptr) return false;
    const unsigned char* p = ASN1_STRING_get0_data(*content);
    std::unique_ptr<TS_TST_INFO, TstFree> tst(
        d2i_TS_TST_INFO(nullptr, &p, ASN1_STRING_length(*content)));
    if (!tst) return false;
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(tst.get());
    const EVP_MD* md = supported_digest(algorithm_name(TS_MSG_IMPRINT_get_algo(imprint)));
    if (md == nullptr) return false;
    const ASN1_OCTET_STRING* msg = TS_MSG_IMPRINT_get_msg(imprint);
    const auto digest = digest_of(md, {first, second});
    return digest && std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(msg)),
                                      static_cast<size_t>(ASN1_STRING_length(msg))) == *digest;
}

Checked decided(SignatureResult r) {
    Checked c;
    c.r = std::move(r);
    return c;
}

SignatureResult broken_range(const char* detail) {
    SignatureResult broken;
    broken.present = true;
    broken.status = "invalid";
    broken.detail = detail;
    return broken;
}

// The CMS signed-data of a signature's blob and its first signer.
struct ParsedCms {
    CmsPtr cms;
    CMS_SignerInfo* si = nullptr;
    // Whatever follows the signature in its placeholder must be the zero padding a signer
    // writes: other bytes there are unsigned content.
    bool zero_padded = false;
};

std::optional<ParsedCms> parse_cms(const std::string& blob) {
    const auto* start = reinterpret_cast<const unsigned char*>(blob.data());
    const unsigned char* der = start;
    ParsedCms p;
    p.cms.reset(d2i_CMS_ContentInfo(nullptr, &der, static_cast<long>(blob.size())));
    if (!p.cms || OBJ_obj2nid(CMS_get0_type(p.cms.get())) != NID_pkcs7_signed) return std::nullopt;
    const std::string_view padding =
        std::string_view(blob).substr(static_cast<size_t>(der - start));
    p.zero_padded = std::all_of(padding.begin(), padding.end(), [](char ch) { return ch == '\0'; });
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(p.cms.get());
    if (infos == nullptr || sk_CMS_SignerInfo_num(infos) <= 0) return std::nullopt;
    p.si = sk_CMS_SignerInfo_value(infos, 0);
    return p;
}

// The signer's digest, or null when the algorithms are missing or the digest is one we do
// not compute (the reason then in `r`).
const EVP_MD* signer_digest(CMS_SignerInfo* si, SignatureResult& r) {
    X509_ALGOR* dig_alg = nullptr;
    X509_ALGOR* sig_alg = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &dig_alg, &sig_alg);
    if (dig_alg == nullptr || sig_alg == nullptr) return nullptr;
    const std::string digest_name = algorithm_name(dig_alg);
    r.digest_algorithm = digest_name;
    r.signature_algorithm = algorithm_name(sig_alg);
    const EVP_MD* md = supported_digest(digest_name);
    if (md == nullptr) r.detail = "Unsupported digest algorithm (" + clean_text(digest_name) + ").";
    return md;
}

std::vector<X509*> certificate_pool(STACK_OF(X509) * certs) {
    const int cert_count =
        certs ? std::min<int>(sk_X509_num(certs), static_cast<int>(kMaxCertificates)) : 0;
    std::vector<X509*> pool;
    for (int i = 0; i < cert_count; ++i)
        pool.push_back(sk_X509_value(certs, i));
    return pool;
}

// The signer is named by issuer and serial together, or by its subject key identifier;
// a serial alone is shared by certificates of different issuers.
X509* signer_certificate(CMS_SignerInfo* si, const std::vector<X509*>& pool) {
    X509* signer = pool.front();
    for (X509* c : pool) {
        if (CMS_SignerInfo_cert_cmp(si, c) == 0) {
            signer = c;
            break;
        }
    }
    ERR_clear_error();
    return signer;
}

const ASN1_OCTET_STRING* message_digest_of(CMS_SignerInfo* si) {
    return static_cast<const ASN1_OCTET_STRING*>(CMS_signed_get0_data_by_OBJ(
        si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
}

std::string_view octets(const ASN1_OCTET_STRING* s) {
    return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
            static_cast<size_t>(ASN1_STRING_length(s))};
}

// Detached, the attribute digests the signed bytes; with the bytes' digest encapsulated
// (the older SHA-1 form) it digests that content, which must then be the bytes' SHA-1.
bool content_intact(CMS_ContentInfo* cms, const ASN1_OCTET_STRING* message_digest, const EVP_MD* md,
                    std::string_view first, std::string_view second) {
    if (message_digest == nullptr) return false;
    const std::string_view claimed = octets(message_digest);
    ASN1_OCTET_STRING** content = CMS_get0_content(cms);
    if (content == nullptr || *content == nullptr) {
        const auto digest = digest_of(md, {first, second});
        return digest && claimed == *digest;
    }
    const std::string_view inner = octets(*content);
    const auto inner_digest = digest_of(md, {inner});
    const auto sha1 = digest_of(EVP_sha1(), {first, second});
    return inner_digest && sha1 && claimed == *inner_digest && inner == *sha1;
}

// The intact range's end, recorded as sealed, and whether the range leaves only the blob and
// harmless bytes after it unsigned.
Checked sealed_range(const FoundSignature& sig, bool zero_padded, std::vector<uint64_t>& sealed) {
    Checked out;
    out.end = sig.c + sig.d;
    sealed.push_back(out.end);
    out.seals_all_but_blob = sig.seals_all_but_blob && zero_padded;
    return out;
}

bool signature_verifies(CMS_SignerInfo* si, X509* signer) {
    EVP_PKEY* key = X509_get0_pubkey(signer);
    const int key_type = key != nullptr ? EVP_PKEY_get_base_id(key) : NID_undef;
    bool signature_ok = false;
    if (key_type == EVP_PKEY_RSA || key_type == EVP_PKEY_RSA_PSS || key_type == EVP_PKEY_EC) {
        // Verification over the signed attributes' DER takes the padding, digest and PSS salt
        // from the signature's own algorithm parameters.
        CMS_SignerInfo_set1_signer_cert(si, signer);
        signature_ok = CMS_SignerInfo_verify(si) == 1;
    }
    ERR_clear_error();
    return signature_ok;
}

// The signer, then each certificate of the pool whose subject is the issuer of the one before.
std::vector<X509*> issuer_chain_of(X509* signer, const std::vector<X509*>& pool) {
    std::vector<X509*> chain{signer};
    std::vector<bool> used(pool.size(), false);
    for (size_t i = 0; i < pool.size(); ++i)
        if (pool[i] == signer) used[i] = true;
    for (;;) {
        X509_NAME* want = X509_get_issuer_name(chain.back());
        size_t next = pool.size();
        for (size_t i = 0; i < pool.size(); ++i) {
            if (!used[i] && X509_NAME_cmp(X509_get_subject_name(pool[i]), want) == 0) {
                next = i;
                break;
            }
        }
        if (next == pool.size()) break;
        used[next] = true;
        chain.push_back(pool[next]);
    }
    return chain;
}

std::optional<std::string> certificate_label(X509* c) {
    std::optional<std::string> label = common_name(c);
    if (!label) label = organization(c);
    return label;
}

bool chain_validates(const std::vector<X509*>& chain) {
    bool valid = allows_signing(chain.front());
    for (size_t i = 0; valid && i + 1 < chain.size(); ++i)
        valid = directly_issued(chain[i], chain[i + 1]);
    ERR_clear_error();
    return valid;
}

X509* trusted_anchor(const std::vector<X509*>& chain, TrustSource trust) {
    const TrustStore& roots = trust.store();
    for (X509* c : chain)
        if (roots.contains(spki_der(c))) return c;
    return nullptr;
}

// The chain from the signer: its issuers' labels, whether each issued the next, whether all
// were valid at the signing time, and the trusted authority it reaches.
void check_chain(Checked& out, SignatureResult& r, X509* signer, const std::vector<X509*>& pool,
                 const ASN1_TIME* signing_time, TrustSource trust) {
    const std::vector<X509*> chain = issuer_chain_of(signer, pool);
    for (size_t i = 1; i < chain.size(); ++i)
        r.issuer_chain.push_back(certificate_label(chain[i]).value_or("?"));
    out.chain_valid = chain_validates(chain);
    if (signing_time != nullptr) {
        r.signing_time = iso_time(signing_time);
        out.times_valid = std::all_of(chain.begin(), chain.end(),
                                      [&](X509* c) { return within_validity(c, signing_time); });
    }
    if (X509* anchor = trusted_anchor(chain, trust)) {
        out.anchored = true;
        r.trust_anchor = certificate_label(anchor);
    }
}

// A signer's signature: digest, certificates, content digest, the signature itself, then the
// chain. `r` arrives marked present and invalid.
Checked verify_signer(std::string_view bytes, const FoundSignature& sig, const ParsedCms& cms,
                      TrustSource trust, std::vector<uint64_t>& sealed, SignatureResult r) {
    const EVP_MD* md = signer_digest(cms.si, r);
    if (md == nullptr) return decided(std::move(r));
    CertsPtr certs(CMS_get1_certs(cms.cms.get()));
    const std::vector<X509*> pool = certificate_pool(certs.get());
    if (pool.empty()) {
        r.detail = kNoCertificate;
        return decided(std::move(r));
    }
    X509* signer = signer_certificate(cms.si, pool);
    r.signer_organization = organization(signer);
    r.signer_common_name = common_name(signer);

    const ASN1_OCTET_STRING* message_digest = message_digest_of(cms.si);
    const ASN1_TIME* signing_time = signing_time_of(cms.si);
    ERR_clear_error();
    if (!content_intact(cms.cms.get(), message_digest, md, bytes.substr(sig.a, sig.b),
                        bytes.substr(sig.c, sig.d))) {
        r.detail = kContentMismatch;
        return decided(std::move(r));
    }
    r.integrity_intact = true;
    Checked out = sealed_range(sig, cms.zero_padded, sealed);

    if (CMS_signed_get_attr_count(cms.si) <= 0) {
        r.detail = kMalformedAttrs;
        return decided(std::move(r));
    }
    if (!signature_verifies(cms.si, signer)) {
        r.detail = kBadSignature;
        return decided(std::move(r));
    }
    check_chain(out, r, signer, pool, signing_time, trust);
    r.timestamped = CMS_unsigned_get_attr_by_NID(cms.si, NID_id_smime_aa_timeStampToken, -1) >= 0;
    out.strong = !weak_digest(r.digest_algorithm.value_or(""));
    out.r = std::move(r);
    out.decided = false;
    return out;
}

// Everything about one signature that its own revision decides: the byte range, the blob,
// a document time-stamp, else the signer's signature. `sealed` receives the end of the range
// when the signature's bytes are intact.
std::optional<Checked> verify_one(std::string_view bytes, const FoundSignature& sig,
                                  TrustSource trust, std::vector<uint64_t>& sealed) {
    if (!sig.two_stretches) return decided(broken_range(kBadRangeShape));
    if (!sig.range_fits) return decided(broken_range(kBadRange));
    const std::optional<ParsedCms> cms = parse_cms(sig.blob);
    if (!cms) return std::nullopt;
    const std::string_view first = bytes.substr(sig.a, sig.b);
    const std::string_view second = bytes.substr(sig.c, sig.d);

    SignatureResult r;
    r.present = true;
    r.status = "invalid";

    // A document time-stamp that seals its range is no signer's signature; one that does
    // not is a sign of change after it was applied.
    if (const auto ts = time_stamp_matches(cms->cms.get(), first, second)) {
        if (*ts) {
            sealed.push_back(sig.c + sig.d);
            return std::nullopt;
        }
        r.detail = kContentMismatch;
        return decided(std::move(r));
    }
    return verify_signer(bytes, sig, *cms, trust, sealed, std::move(r));
}

// The verdict of a signature whose checks all passed, given whether what follows its range
// leaves its revision as signed.
void decide(Checked& c, bool covers) {
    SignatureResult& r = c.r;
    r.covers_whole_document = covers;
    const std::string digest_name = r.digest_algorithm.value_or("");
    const std::string org =
        r.signer_organization.value_or(r.signer_common_name.value_or("an unidentified party"));
    if (c.chain_valid && c.times_valid && covers && c.anchored && c.strong) {
        const std::string when =
            r.signing_time ? " on " + r.signing_time->substr(0, 10) : std::string();
        r.status = "verified";
        r.detail =
            "Cryptographically verified. This document carries a valid digital signature "
            "issued to " +
            org + when + ", anchored to the trusted certification authority \u201c" +
            r.trust_anchor.value_or("") +
            "\u201d. The document has not been modified in any way since it was signed. "
            "This constitutes definitive cryptographic evidence that the file is a "
            "genuine, unaltered statement from the named issuer.";
    } else if (c.chain_valid && covers) {
        std::string why;
        if (!c.anchored)
            why = "the issuing authority is not among the recognised certification authorities";
        else if (!c.times_valid)
            why =
                "the time of signing could not be confirmed to fall within the certificate's "
                "validity period";
        else
            why = "it was made with the " + digest_name +
                  " digest, which is too weak to rule out a forged signature";
        r.status = "valid_untrusted";
        r.detail = "This document carries a digital signature issued to " + org +
                   ", and its content is intact and has not been altered since signing. "
                   "However, " +
                   why +
                   ", so the signer's identity cannot be confirmed automatically. The issuing "
                   "authority should be independently verified before this signature is relied "
                   "upon.";
    } else if (c.chain_valid && c.seals_all_but_blob && !c.change && c.unvouched) {
        r.status = "valid_untrusted";
        r.detail = "This document carries a digital signature issued to " + org +
                   ", and the content it signed is intact. However, after signing " + *c.unvouched +
                   ", which the document's permissions allow but no signature vouches for, so "
                   "the file as it stands is not the one that was signed. The later change "
                   "should be examined before this signature is relied upon.";
    } else if (!covers) {
        r.detail = c.seals_all_but_blob ? kAppended : kUnsignedBytes;
        if (c.seals_all_but_blob && c.change) {
            std::string what = *c.change;
            what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
            r.detail += " " + what + ".";
        }
    } else {
        r.detail = kBadChain;
    }
}

// A signature's revision stays as signed when only blanks follow it, or when every later
// revision changes only what signing workflows add (and the document's permissions allow).
void decide_all(std::string_view bytes, std::vector<Checked>& checked,
                revisions::History& history) {
    std::optional<uint64_t> vouched_end;  // end of the latest signature whose revision holds
    for (Checked& c : checked) {
        if (c.decided || !c.seals_all_but_blob) continue;
        if (!trimmed_end_reached(bytes, c.end)) c.change = history.review_after(c.end).refused;
        if (!c.change) vouched_end = std::max(vouched_end.value_or(0), c.end);
    }
    // What the file shows beyond the latest such signature, no signer vouches for.
    std::optional<std::string> unvouched;
    if (vouched_end && !trimmed_end_reached(bytes, *vouched_end))
        unvouched = history.review_after(*vouched_end).unvouched;
    for (Checked& c : checked) {
        if (c.decided) continue;
        c.unvouched = unvouched;
        decide(c, c.seals_all_but_blob && !c.change && !unvouched);
    }
}

int rank(const std::string& status) {
    if (status == "invalid") return 4;
    if (status == "verified") return 3;
    if (status == "valid_untrusted") return 2;
    if (status == "error") return 1;
    return 0;
}

std::string label_for(const std::string& status, const std::optional<std::string>& org,
                      const std::optional<std::string>& cn) {
    if (status == "verified") return "Verified \u2014 " + org.value_or(cn.value_or("issuer"));
    if (status == "valid_untrusted") return "Signed (issuer unconfirmed)";
    if (status == "invalid") return "Signature invalid";
    if (status == "unsigned") return "None present";
    return "\u2014";
}

size_t count_eof(std::string_view bytes) {
    size_t n = 0;
    for (size_t pos = 0; (pos = bytes.find("%%EOF", pos)) != std::string_view::npos; pos += 5)
        ++n;
    return n;
}

int explained_generations(std::string_view bytes, std::vector<uint64_t> ends,
                          revisions::History& history) {
    if (ends.empty()) return 0;
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    int n = 0;
    // A signature whose revision follows an earlier one was added by an update of its own.
    for (uint64_t end : ends)
        if (count_eof(bytes.substr(0, end)) >= 2) ++n;
    const uint64_t last = ends.back();
    if (!trimmed_end_reached(bytes, last) && !history.review_after(last, true).refused)
        n += static_cast<int>(count_eof(bytes.substr(last)));
    return n;
}

}  // namespace

SignatureResult summarise_signatures(const std::vector<SignatureResult>& results) {
    if (results.empty()) {
        SignatureResult none;
        none.detail = kNoUsable;
        return none;
    }
    // The whole is verified only when every signature is: otherwise the best of the others.
    const bool all_verified =
        std::all_of(results.begin(), results.end(),
                    [](const SignatureResult& r) { return r.status == "verified"; });
    auto counts = [&](const SignatureResult& r) { return all_verified || r.status != "verified"; };
    // Among signatures that hold, the latest speaks for the file as it stands (an earlier
    // signer vouches only for its own revision); among broken ones the first is reported.
    auto holds = [](const std::string& status) {
        return status == "verified" || status == "valid_untrusted";
    };
    size_t best = results.size();
    for (size_t i = 0; i < results.size(); ++i) {
        if (!counts(results[i])) continue;
        const int r = rank(results[i].status);
        const int b = best == results.size() ? -1 : rank(results[best].status);
        if (r > b || (r == b && holds(results[i].status))) best = i;
    }
    SignatureResult out = results[best];
    out.signature_count = static_cast<int>(results.size());
    return out;
}

SignatureResult verify_pdf_signatures(std::string_view bytes, TrustSource trust,
                                      int* signing_generations) {
    if (signing_generations != nullptr) *signing_generations = 0;
    // No byte range at all is the common unsigned file; ranges that give nothing usable
    // are reported as such.
    if (bytes.find("/ByteRange") == std::string_view::npos) {
        SignatureResult none;
        none.detail = kNoSignature;
        return none;
    }
    const std::vector<FoundSignature> found = find_signatures(bytes);
    std::vector<Checked> checked;
    std::vector<uint64_t> sealed;
    for (const FoundSignature& sig : found) {
        try {
            if (auto c = verify_one(bytes, sig, trust, sealed)) checked.push_back(std::move(*c));
        } catch (const std::exception&) {
            SignatureResult failed;
            failed.present = true;
            failed.status = "error";
            failed.detail = kUnprocessable;
            checked.push_back(decided(std::move(failed)));
        }
        ERR_clear_error();
    }
    revisions::History history(bytes);
    decide_all(bytes, checked, history);
    std::vector<SignatureResult> results;
    for (Checked& c : checked)
        results.push_back(std::move(c.r));
    if (signing_generations != nullptr)
        *signing_generations = explained_generations(bytes, sealed, history);
    return summarise_signatures(results);
}

SignatureResult verify_pdf_file_signatures(const std::filesystem::path& file_path,
                                           TrustSource trust) {
    SignatureResult unreadable;
    unreadable.status = "error";
    unreadable.detail = kUnreadable;
    try {
        std::ifstream in(file_path, std::ios::binary);
        if (!in) return unreadable;
        std::ostringstream ss;
        ss << in.rdbuf();
        if (in.bad()) return unreadable;
        return verify_pdf_signatures(ss.str(), trust);
    } catch (const std::exception&) {
        return unreadable;
    }
}

std::string signature_status_label(const std::optional<SignatureInfo>& info) {
    if (!info || info->status.empty()) return "\u2014";
    return label_for(info->status, info->signer_organization, info->signer_common_name);
}

std::string signature_status_label(const std::optional<SignatureResult>& result) {
    if (!result || result->status.empty()) return "\u2014";
    return label_for(result->status, result->signer_organization, result->signer_common_name);
}

SignatureInfo to_signature_info(const SignatureResult& r) {
    SignatureInfo s;
    s.present = r.present;
    s.status = r.status;
    s.signature_count = r.signature_count;
    s.signer_organization = r.signer_organization;
    s.signer_common_name = r.signer_common_name;
    s.issuer_chain = r.issuer_chain;
    s.trust_anchor = r.trust_anchor;
    s.signing_time = r.signing_time;
    s.timestamped = r.timestamped;
    s.covers_whole_document = r.covers_whole_document;
    s.integrity_intact = r.integrity_intact;
    s.digest_algorithm = r.digest_algorithm;
    s.signature_algorithm = r.signature_algorithm;
    s.detail = r.detail;
    return s;
}

}  // namespace kestrova::forensics
