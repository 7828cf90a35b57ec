/*
 * Makes keys, certificates and signed PDFs in memory with OpenSSL. Signatures and document
 * time-stamps share one path: a caller's function turns the signed bytes into a DER blob, and a
 * template appends the signature dictionary, its widget and a new catalog as one update. The order
 * there matters: the file is laid out with fixed-size holes, the byte range is written, the bytes
 * are signed, and the hex goes into its hole last, outside the signed bytes. The certificates come
 * from one hierarchy shared by the whole program.
 */
#include "support/signed_pdf.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <regex>
#include <stdexcept>

#include "support/raw_pdf.h"

namespace kestrova::testing {
namespace {

// Room for the hex of a signature with a three-certificate chain.
constexpr size_t kContentsHexDigits = 16384;
// Ten characters hold offsets up to 9,999,999,999; the placeholder and the real numbers use the
// same width, so filling them in moves nothing after them.
constexpr int kRangeWidth = 10;

// Throws with the oldest entry of OpenSSL's error queue appended, so an entry left behind by an
// earlier call would be reported in place of the current one.
[[noreturn]] void fail(const std::string& what) {
    char buf[256];
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error(what + ": " + buf);
}

Key own(EVP_PKEY* k) {
    if (k == nullptr) fail("key generation");
    return Key(k, KeyFree{});
}

// OpenSSL works out some values from the context: "hash" digests the public key of `cert`, and
// "keyid:always" copies the subject key identifier of `issuer`. Both certificates must hold those
// parts before the call.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) fail("extension " + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

std::string hex(const std::string& der) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Unsigned, or bytes from 0x80 up would give a negative index; 0x3C becomes digits[3] and
    // digits[12], "3C".
    for (unsigned char c : der) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string cms_der(CMS_ContentInfo* cms) {
    unsigned char* der = nullptr;
    const int len = i2d_CMS_ContentInfo(cms, &der);
    if (len <= 0) fail("CMS encoding");
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return out;
}

std::string digest(const EVP_MD* md, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string pdf_date_now() {
    char buf[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(buf, sizeof buf, "D:%Y%m%d%H%M%SZ", std::gmtime(&now));
    return buf;
}

// Drops an inline /AcroForm from a catalog dictionary; gives the field references it held.
std::string take_fields(std::string& catalog) {
    const size_t at = catalog.find("/AcroForm");
    if (at == std::string::npos) return {};
    const size_t open = catalog.find("<<", at);
    // Brackets are counted because the form may hold dictionaries of its own: in "<< /DR << >> >>"
    // the depth goes 1, 2, 1, 0, and only the last pair ends the form.
    int depth = 0;
    size_t i = open;
    for (; i + 1 < catalog.size(); ++i) {
        if (catalog.compare(i, 2, "<<") == 0) {
            ++depth;
            ++i;
        } else if (catalog.compare(i, 2, ">>") == 0) {
            --depth;
            ++i;
            if (depth == 0) break;
        }
    }
    const std::string form = catalog.substr(open, i + 1 - open);
    catalog.erase(at, i + 1 - at);
    std::smatch m;
    // "/Fields [5 0 R 8 0 R]" gives "5 0 R 8 0 R". The form's other entries are dropped, so a
    // caller that needs them passes them again as form entries.
    if (std::regex_search(form, m, std::regex("/Fields\\s*\\[([^\\]]*)\\]"))) return m[1].str();
    return {};
}

// Gives the catalog text for an update that adds one field: the form is rebuilt with the earlier
// fields ahead of the new one, so "5 0 R" and field 15 give [5 0 R 15 0 R]. `extra_entries` go
// into the catalog itself, `form_entries` into the form.
std::string with_field(const std::string& pdf, int field, const std::string& extra_entries,
                       const std::string& form_entries = "") {
    std::string catalog = object_dict(pdf, root_number(pdf));
    const std::string fields = take_fields(catalog);
    const size_t end = catalog.rfind(">>");
    catalog.insert(end, "/AcroForm << /Fields [" + fields + " " + std::to_string(field) +
                            " 0 R ] /SigFlags 3 " + form_entries + " >> " + extra_entries);
    return catalog;
}

std::string range_text(size_t v) {
    std::string s = std::to_string(v);
    s.resize(kRangeWidth, ' ');
    return s;
}

struct SigExtras {
    int certify = 0;
    bool shown = false;
    std::string form_entries;
};

// The transform that limits later changes to level `p`. The catalog's /Perms entry has to point at
// the same signature, so append_signature writes both or neither.
std::string docmdp_reference(int p) {
    return " /Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type "
           "/TransformParams /P " +
           std::to_string(p) + " /V /1.2 >> >>]";
}

// The signature widget drawn on the first page: the widget with its appearance, and the page
// listing it among its annotations.
void show_widget(const std::string& pdf, int field, std::string& widget,
                 std::vector<std::pair<int, std::string>>& objects) {
    const int page = first_page_number(pdf);
    const int appearance = field + 1;
    const std::string drawn = "0 0 1 rg 0 0 150 30 re f";
    objects.push_back({appearance, "<< /Type /XObject /Subtype /Form /BBox [0 0 150 30] /Length " +
                                       std::to_string(drawn.size()) + " >>\nstream\n" + drawn +
                                       "\nendstream"});
    // 15 is the length of the empty rectangle's text. The new one is 150 by 30 (550 - 400, 80 -
    // 50), the same as the appearance's /BBox, so the drawing isn't scaled.
    widget.replace(widget.find("/Rect [0 0 0 0]"), 15,
                   "/Rect [400 50 550 80] /P " + std::to_string(page) + " 0 R /AP << /N " +
                       std::to_string(appearance) + " 0 R >>");
    std::string page_dict = object_dict(pdf, page);
    // An existing array gets the field as its first entry (9 is the length of "/Annots ["), which
    // keeps the annotations already there; otherwise the page gets a new array.
    const size_t annots = page_dict.find("/Annots [");
    if (annots != std::string::npos)
        page_dict.insert(annots + 9, " " + std::to_string(field) + " 0 R");
    else
        page_dict.insert(page_dict.rfind(">>"), " /Annots [ " + std::to_string(field) + " 0 R ] ");
    objects.push_back({page, page_dict});
}

// Appends a signature dictionary of `type` with a zeroed placeholder, fixes its byte range
// and fills in what `make_blob` returns for the signed bytes.
template <class MakeBlob>
std::string append_signature(const std::string& pdf, const std::string& type,
                             const std::string& sub_filter, MakeBlob make_blob, size_t skip = 0,
                             const std::vector<std::pair<int, std::string>>& revision = {},
                             const SigExtras& extras = {}) {
    // Numbers start above both the file and the revision's own objects: with next_number() 12 and
    // revision objects 12 and 13, the signature is 14 and its field 15.
    int sig = next_number(pdf);
    for (const auto& object : revision)
        sig = std::max(sig, object.first + 1);
    const int field = sig + 1;
    const std::string placeholder =
        "[0 " + range_text(0) + " " + range_text(0) + " " + range_text(0) + "]";
    std::vector<std::pair<int, std::string>> objects = revision;
    const std::string reference = extras.certify > 0 ? docmdp_reference(extras.certify) : "";
    objects.push_back({sig, "<< /Type /" + type + " /Filter /Adobe.PPKLite /SubFilter /" +
                                sub_filter + " /ByteRange " + placeholder + " /M (" +
                                pdf_date_now() + ")" + reference + " /Contents <" +
                                std::string(kContentsHexDigits, '0') + "> >>"});
    std::string widget =
        "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132 /T (Sig" +
        std::to_string(sig) + ") /V " + std::to_string(sig) + " 0 R >>";
    if (extras.shown) show_widget(pdf, field, widget, objects);
    objects.push_back({field, widget});
    const std::string perms =
        extras.certify > 0 ? "/Perms << /DocMDP " + std::to_string(sig) + " 0 R >> " : "";
    objects.push_back({root_number(pdf), with_field(pdf, field, perms, extras.form_entries)});
    std::string out = append_update(pdf, objects);
    const size_t range_at = out.rfind("/ByteRange [0 ");
    // `contents` is the offset of "<" and `after` the one past ">": with `contents` 5000, `after`
    // is 5000 + 16384 + 2 = 21386, and a file of 22000 bytes gets [0 5000 21386 614].
    const size_t contents = out.find("/Contents <", range_at) + 10;
    const size_t after = contents + kContentsHexDigits + 2;
    // The first length is measured from `skip`, not from the start of the file: with a `skip` of 5
    // the same file gets [5 4995 21386 614].
    const std::string range = "[" + std::to_string(skip) + " " + range_text(contents - skip) + " " +
                              range_text(after) + " " + range_text(out.size() - after) + "]";
    out.replace(range_at + 11, range.size(), range);
    // Read only now, because the byte range itself lies within the signed bytes.
    const std::string signed_bytes = out.substr(skip, contents - skip) + out.substr(after);
    const std::string blob = hex(make_blob(signed_bytes));
    if (blob.size() > kContentsHexDigits) throw std::runtime_error("signature too large");
    // A shorter blob leaves zeros behind it up to the ">", and the file keeps its length.
    out.replace(contents + 1, blob.size(), blob);
    return out;
}

// The stack only borrows the pointers: `certs` must outlive it, and it is freed with sk_X509_free,
// which leaves the certificates alone.
STACK_OF(X509) * stack_of(const std::vector<Cert>& certs) {
    STACK_OF(X509)* s = sk_X509_new_null();
    for (const Cert& c : certs)
        sk_X509_push(s, c.get());
    return s;
}

}  // namespace

void KeyFree::operator()(EVP_PKEY* k) const {
    EVP_PKEY_free(k);
}
void CertFree::operator()(X509* c) const {
    X509_free(c);
}

Key make_rsa_key(int bits) {
    return own(EVP_RSA_gen(static_cast<unsigned>(bits)));
}
Key make_ec_key() {
    return own(EVP_EC_gen("P-256"));
}

// Builds an X.509 v3 certificate and signs it last. `issuer_key` is read only when `issuer` is
// set; a self-signed certificate is signed with `key`.
Cert make_cert(const CertSpec& spec, const Key& key, const Cert& issuer, const Key& issuer_key,
               long serial) {
    X509* x = X509_new();
    Cert cert(x, CertFree{});
    // Versions count from zero: 2 means v3, which extensions need.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), spec.not_before_days * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(x), spec.not_after_days * 86400L);
    X509_set_pubkey(x, key.get());
    X509_NAME* name = X509_get_subject_name(x);
    if (!spec.organization.empty())
        X509_NAME_add_entry_by_txt(
            name, "O", MBSTRING_UTF8,
            reinterpret_cast<const unsigned char*>(spec.organization.c_str()), -1, -1, 0);
    if (!spec.common_name.empty())
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(spec.common_name.c_str()),
                                   -1, -1, 0);
    // A self-signed certificate copies its own subject, so the subject must be complete by now.
    X509* issuer_cert = issuer ? issuer.get() : x;
    X509_set_issuer_name(x, X509_get_subject_name(issuer_cert));
    add_ext(x, issuer_cert, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "CA:FALSE");
    if (!spec.key_usage.empty()) add_ext(x, issuer_cert, NID_key_usage, spec.key_usage);
    add_ext(x, issuer_cert, NID_subject_key_identifier, "hash");
    if (issuer) add_ext(x, issuer_cert, NID_authority_key_identifier, "keyid:always");
    // The signature covers all fields set above, so nothing may be added after it.
    if (X509_sign(x, (issuer ? issuer_key : key).get(), EVP_sha256()) <= 0) fail("certificate");
    return cert;
}

std::string to_pem(const Cert& cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(len));
    BIO_free(bio);
    return out;
}

// The static is built on the first call, once even when threads race for it; later calls share the
// same keys. Within the lambda each issuer comes before the certificates it signs, since make_cert
// reads the issuer's name and key.
const TestPki& TestPki::get() {
    static const TestPki pki = [] {
        TestPki p;
        const std::string ca_usage = "critical,keyCertSign,cRLSign";
        const std::string sign_usage = "critical,digitalSignature,nonRepudiation";
        p.root_key = make_ec_key();
        p.root = make_cert({"Test Trust", "Test Root CA", true, ca_usage, -1, 3650}, p.root_key,
                           nullptr, nullptr, 1);
        p.intermediate_key = make_ec_key();
        p.intermediate = make_cert({"Test Trust", "Test Issuing CA", true, ca_usage, -1, 1825},
                                   p.intermediate_key, p.root, p.root_key, 2);
        p.rsa_key = make_rsa_key();
        p.ec_key = make_ec_key();
        const CertSpec bank{
            "Example Bank N.V.", "Example Bank Statements", false, sign_usage, -1, 365};
        // Several certificates share `rsa_key`, so a signature made with it matches each of them
        // by key and the certificate alone decides the outcome; the serials keep those under one
        // issuer apart.
        p.rsa_signer = make_cert(bank, p.rsa_key, p.intermediate, p.intermediate_key, 10);
        p.ec_signer = make_cert(bank, p.ec_key, p.intermediate, p.intermediate_key, 11);
        CertSpec later = bank;
        later.not_before_days = 1;
        p.not_yet_valid_signer =
            make_cert(later, p.rsa_key, p.intermediate, p.intermediate_key, 12);
        CertSpec encipher = bank;
        encipher.key_usage = "critical,keyEncipherment";
        p.no_signing_usage = make_cert(encipher, p.rsa_key, p.intermediate, p.intermediate_key, 13);
        p.self_signed = make_cert({"Example Bank N.V.", "Self Made", false, sign_usage, -1, 365},
                                  p.rsa_key, nullptr, nullptr, 14);
        p.other_root_key = make_ec_key();
        p.other_root = make_cert({"Elsewhere", "Unknown Root CA", true, ca_usage, -1, 3650},
                                 p.other_root_key, nullptr, nullptr, 20);
        p.other_signer =
            make_cert({"Elsewhere Bank", "Elsewhere Signer", false, sign_usage, -1, 365}, p.ec_key,
                      p.other_root, p.other_root_key, 21);
        return p;
    }();
    return pki;
}

SignOptions rsa_signing(const TestPki& pki) {
    SignOptions o;
    o.signer = pki.rsa_signer;
    o.key = pki.rsa_key;
    o.chain = {pki.intermediate, pki.root};
    return o;
}

// The signing steps run inside append_signature, once the byte range is in place. CMS_PARTIAL
// splits them so that the signer's padding can be set between CMS_add1_signer and CMS_final.
std::string sign_pdf(const std::string& pdf, const SignOptions& o) {
    const EVP_MD* md = o.digest != nullptr ? o.digest : EVP_sha256();
    return append_signature(
        pdf, "Sig", o.embedded_sha1 ? "adbe.pkcs7.sha1" : "adbe.pkcs7.detached",
        [&](const std::string& signed_bytes) {
            // In the older form the content is the 20-byte SHA-1 and stays inside the CMS;
            // otherwise it is the signed bytes, which CMS_DETACHED leaves out. `md` is the
            // signer's digest in both forms.
            const std::string content =
                o.embedded_sha1 ? digest(EVP_sha1(), signed_bytes) : signed_bytes;
            BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
            unsigned flags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
            if (!o.embedded_sha1) flags |= CMS_DETACHED;
            STACK_OF(X509)* extra = stack_of(o.chain);
            CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, extra, nullptr, flags);
            sk_X509_free(extra);
            if (cms == nullptr) fail("CMS_sign");
            // Without CMS_KEY_PARAM the signer would have no key context to set the PSS parameters
            // on.
            const unsigned signer_flags = flags | CMS_KEY_PARAM | (o.key_id ? CMS_USE_KEYID : 0);
            CMS_SignerInfo* si =
                CMS_add1_signer(cms, o.signer.get(), o.key.get(), md, signer_flags);
            if (si == nullptr) fail("CMS_add1_signer");
            if (o.pss) {
                EVP_PKEY_CTX* pctx = CMS_SignerInfo_get0_pkey_ctx(si);
                if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) <= 0 ||
                    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, o.pss_salt) <= 0)
                    fail("PSS parameters");
            }
            if (CMS_final(cms, in, nullptr, flags) != 1) fail("CMS_final");
            BIO_free(in);
            if (o.timestamp_attribute) {
                // Only the attribute's presence is read; any DER stands in for the token.
                const std::string token = cms_der(cms);
                // An unsigned attribute lies outside what the signer signed, so adding it after
                // CMS_final leaves the signature valid.
                if (CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken,
                                                  V_ASN1_SEQUENCE, token.data(),
                                                  static_cast<int>(token.size())) != 1)
                    fail("time-stamp attribute");
            }
            std::string der = cms_der(cms);
            CMS_ContentInfo_free(cms);
            return der;
        },
        o.unsigned_prefix, o.revision_objects, SigExtras{o.certify, o.shown, o.form_entries});
}

// The token's imprint is the SHA-256 of the bytes in the byte range; the TSTInfo holding it is
// then wrapped in a CMS signed by the EC signer. The TS_ setters copy what they are given, so each
// part is freed right after it is set.
std::string add_document_timestamp(const std::string& pdf, const TestPki& pki) {
    return append_signature(pdf, "DocTimeStamp", "ETSI.RFC3161", [&](const std::string& bytes) {
        const std::string imprint = digest(EVP_sha256(), bytes);
        TS_TST_INFO* tst = TS_TST_INFO_new();
        TS_TST_INFO_set_version(tst, 1);
        ASN1_OBJECT* policy = OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1);
        TS_TST_INFO_set_policy_id(tst, policy);
        ASN1_OBJECT_free(policy);
        TS_MSG_IMPRINT* mi = TS_MSG_IMPRINT_new();
        X509_ALGOR* alg = X509_ALGOR_new();
        X509_ALGOR_set0(alg, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
        TS_MSG_IMPRINT_set_algo(mi, alg);
        X509_ALGOR_free(alg);
        TS_MSG_IMPRINT_set_msg(mi,
                               reinterpret_cast<unsigned char*>(const_cast<char*>(imprint.data())),
                               static_cast<int>(imprint.size()));
        TS_TST_INFO_set_msg_imprint(tst, mi);
        TS_MSG_IMPRINT_free(mi);
        ASN1_INTEGER* serial = ASN1_INTEGER_new();
        ASN1_INTEGER_set(serial, 7);
        TS_TST_INFO_set_serial(tst, serial);
        ASN1_INTEGER_free(serial);
        ASN1_GENERALIZEDTIME* when = ASN1_GENERALIZEDTIME_set(nullptr, std::time(nullptr));
        TS_TST_INFO_set_time(tst, when);
        ASN1_GENERALIZEDTIME_free(when);
        unsigned char* der = nullptr;
        const int len = i2d_TS_TST_INFO(tst, &der);
        TS_TST_INFO_free(tst);
        const std::string info(reinterpret_cast<char*>(der), static_cast<size_t>(len));
        OPENSSL_free(der);

        const unsigned flags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
        BIO* in = BIO_new_mem_buf(info.data(), static_cast<int>(info.size()));
        // Not detached: the token must carry the TSTInfo. No extra certificates are passed, so it
        // holds only the signer's own.
        CMS_ContentInfo* cms =
            CMS_sign(pki.ec_signer.get(), pki.ec_key.get(), nullptr, nullptr, flags);
        if (cms == nullptr) fail("time-stamp CMS");
        // Has to come before CMS_final, which copies the content type into the signed attributes.
        CMS_set1_eContentType(cms, OBJ_nid2obj(NID_id_smime_ct_TSTInfo));
        if (CMS_final(cms, in, nullptr, flags) != 1) fail("time-stamp CMS_final");
        BIO_free(in);
        std::string out = cms_der(cms);
        CMS_ContentInfo_free(cms);
        return out;
    });
}

// Appends only validation data and no signature, so the bytes that earlier signatures cover stay
// as they are.
std::string add_validation_data(const std::string& pdf, const TestPki& pki, bool indirect_arrays) {
    unsigned char* der = nullptr;
    const int len = i2d_X509(pki.intermediate.get(), &der);
    const std::string cert(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    // New numbers run on from the first free one: with 20 the stream is 20, the /DSS 21, and in
    // the indirect form the array 22 and the /VRI entry 23.
    const int stream = next_number(pdf);
    const int dss = stream + 1;
    std::string catalog = object_dict(pdf, root_number(pdf));
    catalog.insert(catalog.rfind(">>"), "/DSS " + std::to_string(dss) + " 0 R ");
    std::vector<std::pair<int, std::string>> objects = {
        {stream,
         "<< /Length " + std::to_string(cert.size()) + " >>\nstream\n" + cert + "\nendstream"},
        {root_number(pdf), catalog}};
    const std::string certs = "[" + std::to_string(stream) + " 0 R]";
    if (indirect_arrays) {
        const int array = dss + 1, vri = dss + 2;
        objects.push_back({array, certs});
        objects.push_back({vri, "<< /Cert " + std::to_string(array) + " 0 R >>"});
        objects.push_back({dss, "<< /Type /DSS /Certs " + std::to_string(array) +
                                    " 0 R /VRI << /0A1B2C3D4E5F60718293A4B5C6D7E8F901234567 " +
                                    std::to_string(vri) + " 0 R >> >>"});
    } else {
        objects.push_back({dss, "<< /Type /DSS /Certs " + certs + " >>"});
    }
    return append_update(pdf, objects);
}

int first_page_number(const std::string& pdf) {
    // The " /" after /Page keeps "/Type /Pages" out, and it means another key must follow /Type
    // directly. "3 0 obj << /Type /Page /Parent" gives 3.
    const std::regex page("(\\d+) 0 obj\\s*<< /Type /Page /");
    auto it = std::sregex_iterator(pdf.begin(), pdf.end(), page);
    if (it == std::sregex_iterator()) throw std::runtime_error("no page object");
    return std::stoi((*it)[1].str());
}

}  // namespace kestrova::testing
