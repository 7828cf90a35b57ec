/*
 * Judges how far a PDF can be trusted as an unaltered bank export and turns the result into
 * findings, a score and a risk band. The raw bytes are scanned first for signatures, save
 * generations and script names; a verified signature ends the analysis there. Otherwise the pages
 * and metadata are gathered once into DocumentFacts, and a row of rule functions each reads those
 * facts and returns at most one finding. Findings are built through make_finding, which takes
 * title and severity from one table, and score_and_band runs last over the whole list. Failures
 * while reading a page leave gaps in the facts, while an exception elsewhere in the analysis makes
 * the report not applicable.
 */
#include "services/forensics/authenticity.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/paths.h"
#include "core/regex.h"
#include "core/text.h"
#include "services/forensics/amount_fonts.h"
#include "services/forensics/forensic_tolerances.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/pdf/pdf_cache.h"
#include "services/pdf/pdf_document.h"
#include "services/pdf/pdf_text.h"

namespace kestrova::forensics {
namespace {

// A modification this close to the creation is the same save.
constexpr std::chrono::seconds kModifiedSlack{60};
// "/Linearized" is written in the first object, well within this many bytes.
constexpr size_t kLinearizedWindow = 4096;
// Upper length of a tool name copied into mismatch evidence, counted in code points so that a
// multi-byte character is not cut in half.
constexpr size_t kMismatchValueCodePoints = 80;

// Copied into the report before the checks run. The list is kept by hand and is not derived from
// the rule list in analyze_pdf_authenticity, so a new check has to be named here as well.
const std::vector<std::string>& checks_run_names() {
    static const std::vector<std::string> names = {
        "digital_signature", "pdf_metadata",       "software_signature",
        "annotations",       "incremental_update", "embedded_scripts",
        "text_layer",        "font_consistency",   "metadata_lineage"};
    return names;
}

// Every list is matched on folded names (see fold_tool_name), so an entry is written the way
// a producer names the tool, with or without marks, versions and the word "PDF".
const std::vector<std::string> kImageEditors = {
    "photoshop",  "gimp",          "illustrator",      "affinity photo",
    "pixelmator", "paint.net",     "inkscape",         "coreldraw",
    "photopea",   "paintshop pro", "paint shop pro",   "affinity designer",
    "krita",      "picsart",       "corel photo-paint"};
// Order matters where entries overlap, since first_match returns the first hit. "PDF-XChange
// Editor 9.5" folds to "-xchange editor" and is reported as "pdf-xchange editor"; the same name
// written with a space folds to "xchange editor" and reaches the shorter entry after it.
const std::vector<std::string> kPdfEditors = {"ilovepdf",
                                              "smallpdf",
                                              "sejda",
                                              "pdfescape",
                                              "foxit phantompdf",
                                              "foxit pdf editor",
                                              "nitro pro",
                                              "pdffiller",
                                              "canva",
                                              "soda pdf",
                                              "pdfelement",
                                              "wondershare",
                                              "microsoft word",
                                              "libreoffice",
                                              "openoffice",
                                              "pdf-xchange editor",
                                              "xchange editor",
                                              "acrobat pro",
                                              "acrobat standard",
                                              "nitro pdf editor",
                                              "master pdf editor",
                                              "pdf24",
                                              "pdfgear",
                                              "lightpdf",
                                              "hipdf",
                                              "pdf2go",
                                              "dochub",
                                              "xodo",
                                              "pdfsimpli",
                                              "icecream pdf editor",
                                              "finereader",
                                              "wps office",
                                              "microsoft excel",
                                              "google docs"};
// Our own report PDFs are drawn with cairo, which names itself in the producer; they come
// back as a general-purpose generator when imported again.
const std::vector<std::string> kGeneratorTools = {"cairo",
                                                  "wkhtmltopdf",
                                                  "skia/pdf",
                                                  "chromium",
                                                  "headlesschrome",
                                                  "itext",
                                                  "prince",
                                                  "fpdf",
                                                  "jspdf",
                                                  "tcpdf",
                                                  "pdfkit",
                                                  "weasyprint",
                                                  "pdftex",
                                                  "latex",
                                                  "dvips",
                                                  "ghostscript",
                                                  "cairo",
                                                  "pdfsharp",
                                                  "openpdf",
                                                  "pdfmake",
                                                  "puppeteer",
                                                  "quartz pdfcontext",
                                                  "microsoft: print to pdf",
                                                  "microsoft print to pdf"};

// One row of the finding table. The pointers refer to string literals, so a row owns nothing and
// can be copied freely.
struct FindingKind {
    const char* code;
    const char* title;
    const char* severity;
    const char* detail;  // empty where the text is built from the evidence
};

// The severity text here is what score_and_band compares, so changing it for a code changes both
// the score and the band of reports that carry it. A row with an empty detail relies on its caller
// to pass a text to make_finding.
const std::vector<FindingKind>& finding_kinds() {
    static const std::vector<FindingKind> kinds = {
        {"DIGITAL_SIGNATURE_VERIFIED", "Cryptographically verified genuine document", "info", ""},
        {"DIGITAL_SIGNATURE_UNVERIFIED_ISSUER",
         "Signed and intact, but issuer not independently recognised", "warning", ""},
        {"DIGITAL_SIGNATURE_INVALID", "Digital signature failed verification", "critical", ""},
        {"NO_TEXT_LAYER", "No digital text layer (image-only document)", "critical",
         "This PDF contains little or no selectable text \u2014 it is essentially an image of a "
         "document. Genuine bank statements are generated digitally by the bank's system and "
         "always contain a real text layer. An image-only file means the statement was printed "
         "and re-scanned, photographed, or built from images \u2014 all common ways an altered "
         "or fabricated statement is made. Kestrova could not verify it as an original bank "
         "export; treat it with caution and confirm the figures directly with the issuing "
         "bank."},
        {"IMAGE_EDITOR_SOFTWARE", "Created or edited with image-editing software", "critical", ""},
        {"PDF_EDITOR_SOFTWARE", "Passed through a PDF / office editor", "warning", ""},
        {"GENERIC_GENERATOR", "Not produced by a recognised bank export system", "warning", ""},
        {"ADDED_ANNOTATIONS", "Contains added annotations or text boxes", "critical", ""},
        {"FONT_INCONSISTENCY", "Altered figures: amounts drawn in a mismatched font", "critical",
         ""},
        {"METADATA_TOOL_MISMATCH", "Document metadata names two different tools", "warning", ""},
        {"MODIFIED_AFTER_CREATION", "Modified after it was created", "critical", ""},
        {"INCREMENTAL_UPDATE", "Document was re-saved after creation", "warning",
         "The PDF contains more than one save generation (an incremental update). This happens "
         "when a file is opened and saved again \u2014 for example after editing in a PDF tool. "
         "A freshly exported bank statement is written in a single pass."},
        {"EMBEDDED_JAVASCRIPT", "Contains embedded scripts", "warning",
         "The PDF embeds JavaScript. Bank statements are static documents and have no "
         "legitimate reason to contain executable scripts."},
    };
    return kinds;
}

// Looks at the name alone, in any letter case: "statement.PDF" passes, "statement.pdf.zip" does
// not, because only the last extension counts.
bool has_pdf_extension(const std::filesystem::path& path) {
    return text::to_lower(path.extension().string()) == ".pdf";
}

// Stands both for a file that is not named as a PDF and for an analysis that threw, so a caller
// cannot tell the two apart from the report.
AuthenticityReport not_applicable() {
    AuthenticityReport r;
    r.applicable = false;
    r.risk_band = "not_applicable";
    return r;
}

// Text as UTF-8 with undecodable bytes dropped.
std::string drop_invalid_utf8(std::string_view raw) {
    // Relies on the decoder putting U+FFFD where bytes cannot be decoded. A replacement character
    // that was already in the text is dropped along with them.
    std::u32string cps = text::to_u32(raw);
    cps.erase(std::remove(cps.begin(), cps.end(), U'\uFFFD'), cps.end());
    return text::to_utf8(cps);
}

// The first entry whose folded name is in the folded haystack; the entry as listed.
std::string first_match(const std::string& folded, const std::vector<std::string>& entries) {
    // Entries are folded by the same function as the haystack; folding only one side would make
    // "foxit pdf editor" miss, because the haystack has lost its "pdf".
    for (const std::string& e : entries) {
        const std::string needle = fold_tool_name(e);
        // An entry made up only of "PDF" and a version would fold to nothing, and an empty needle
        // is found in any string, so it is passed over.
        if (!needle.empty() && folded.find(needle) != std::string::npos) return e;
    }
    return {};
}

// Formats the clock time without any zone, such as "2024-03-15T14:30:00". Flooring to the day
// keeps the remaining time of day non-negative for dates before 1970 too, where plain truncation
// would round towards the later day.
std::string iso_naive(std::chrono::sys_seconds t) {
    const auto day = std::chrono::floor<std::chrono::days>(t);
    const std::chrono::year_month_day ymd{day};
    const std::chrono::hh_mm_ss hms{t - day};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                  static_cast<long>(hms.seconds().count()));
    return buf;
}

// Depends on the fixed layout of iso_naive: with a four-digit year, index 10 is the "T" and the
// first 16 characters end after the minutes, giving "2024-03-15 14:30".
std::string minutes_text(std::chrono::sys_seconds t) {
    std::string iso = iso_naive(t);
    iso[10] = ' ';
    return iso.substr(0, 16);
}

// A missing value becomes an explicit null, so the evidence keeps the same keys whether or not the
// signature supplied the value.
Json optional_text(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// The evidence differs by outcome: a verified signature shows its trust anchor and timestamp
// state, an unknown issuer shows the chain, and a failed one shows which integrity conditions
// held. Any status other than the first two falls through to the invalid finding, so the caller
// must filter out documents with no signature result to report.
AuthenticityFinding signature_finding(const SignatureInfo& sig) {
    TextMap<Json> ev;
    if (sig.status == "verified") {
        ev["signer_organization"] = optional_text(sig.signer_organization);
        ev["trust_anchor"] = optional_text(sig.trust_anchor);
        ev["issuer_chain"] = Json(sig.issuer_chain);
        ev["signing_time"] = optional_text(sig.signing_time);
        ev["timestamped"] = sig.timestamped;
        return make_finding("DIGITAL_SIGNATURE_VERIFIED", std::move(ev), sig.detail);
    }
    if (sig.status == "valid_untrusted") {
        ev["signer_organization"] = optional_text(sig.signer_organization);
        ev["issuer_chain"] = Json(sig.issuer_chain);
        ev["signing_time"] = optional_text(sig.signing_time);
        return make_finding("DIGITAL_SIGNATURE_UNVERIFIED_ISSUER", std::move(ev), sig.detail);
    }
    ev["integrity_intact"] = sig.integrity_intact;
    ev["covers_whole_document"] = sig.covers_whole_document;
    ev["signer_organization"] = optional_text(sig.signer_organization);
    return make_finding("DIGITAL_SIGNATURE_INVALID", std::move(ev), sig.detail);
}

// A finding with a detail of its own, or the kind's fixed one.
AuthenticityFinding software_finding(const char* code, const DocumentFacts& f,
                                     const std::string& matched, const char* template_text) {
    // The sentence quotes the producer and falls back to the creator when the producer is empty.
    // The evidence keeps both names and the list entry that matched.
    const std::string tool = f.producer.empty() ? f.creator : f.producer;
    std::string detail = template_text;
    // The 6 is the length of "{tool}". Each template must contain that placeholder: without it
    // find returns npos and replace throws. Only the first occurrence is filled in.
    detail.replace(detail.find("{tool}"), 6, tool);
    TextMap<Json> ev;
    ev["producer"] = f.producer;
    ev["creator"] = f.creator;
    ev["matched"] = matched;
    return make_finding(code, std::move(ev), detail);
}

// The UTC instant when the text carries an offset, else the wall-clock time as written.
std::chrono::sys_seconds comparable(const PdfDate& d, bool use_utc) {
    // Subtracting the offset gives UTC: 14:30 at +05:30 becomes 09:00. The offset is read
    // unchecked, so use_utc may be true only when the date has one.
    return use_utc ? d.local - *d.offset : d.local;
}

}  // namespace

// ---------------------------------------------------------------- pure helpers

std::optional<PdfDate> parse_pdf_date(std::string_view text_in) {
    // Everything after the year is optional, and only a prefix has to match, so trailing text such
    // as the closing apostrophe of "+05'30'" is ignored. "D:20240315143000+05'30'" gives 14:30:00
    // on 15 March 2024 with an offset of 330 minutes.
    static const Regex re(
        "^D?:?\\s*(\\d{4})(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?"
        "(?:(Z)|([+\\-])(\\d{2})(?:'?(\\d{2}))?)?");
    const std::string t = text::strip(text_in);
    if (t.empty()) return std::nullopt;
    const auto m = re.match_prefix(t);
    if (!m) return std::nullopt;
    // Absent parts take the earliest value they could have: "2024" alone reads as midnight on 1
    // January. The groups hold only two or four digits, so stoi cannot overflow.
    auto part = [&](size_t g, int fallback) {
        return m->matched(g) ? std::stoi(m->str(g)) : fallback;
    };
    const int year = part(1, 0), month = part(2, 1), day = part(3, 1);
    const int hour = part(4, 0), minute = part(5, 0), second = part(6, 0);
    const std::chrono::year_month_day ymd{std::chrono::year(year),
                                          std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
    // The calendar check rejects dates such as 30 February, which have the right shape but do not
    // exist. A second of 60 is refused too.
    if (year < 1 || !ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    PdfDate d;
    d.local = std::chrono::sys_days(ymd) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
              std::chrono::seconds(second);
    if (m->matched(7)) {
        d.offset = std::chrono::minutes(0);
    } else if (m->matched(8)) {
        const int oh = part(9, 0), om = part(10, 0);
        // An offset out of range is left unset but the date is kept; check_timestamps then
        // compares both dates as written instead of in UTC.
        if (oh <= 23 && om <= 59) {
            const std::chrono::minutes off(oh * 60 + om);
            d.offset = m->str(8) == "-" ? -off : off;
        }
    }
    return d;
}

// Coarser than fold_tool_name: digits go even from inside a name and only the letters a to z
// survive, so "PDF24" becomes "pdf" and "Skia/PDF m120" becomes "skia pdf m". It serves to compare
// two records of one file, not to look names up in the lists. A name with no such letters comes
// back empty.
std::string normalise_tool(std::string_view name) {
    static const Regex version("\\d+(?:\\.\\d+)*");
    static const Regex other("[^a-z]+");
    const std::string lowered = text::to_lower(version.replace(name, " "));
    return text::strip(other.replace(lowered, " "));
}

// Brings a tool name to the form used on both sides of the list lookup. "Foxit PDF Editor 12" and
// the entry "foxit pdf editor" both become "foxit editor". Changing a step here shifts what the
// entries of all three tool lists match.
std::string fold_tool_name(std::string_view name) {
    static const Regex marks("\u00AE|\u2122|\\((?:R|TM)\\)", Regex::kIgnoreCase);
    // A version stands apart from the name ("Word 2010", "Pro 13", "v9.5"); digits inside a
    // name ("PDF24", "m120") are part of it.
    static const Regex version("\\b[vV]?\\d+(?:\\.\\d+)*\\b");
    // Whole word only, so "pdfelement" and "ilovepdf" keep their letters and stay distinguishable.
    static const Regex pdf_word("\\bpdf\\b", Regex::kIgnoreCase);
    const std::string unmarked = marks.replace(name, " ");
    // Each removal leaves a space behind, so that neighbouring words do not join; the whitespace
    // is collapsed afterwards, or "Acrobat(R) Pro" would keep a gap and miss "acrobat pro".
    const std::string unversioned = pdf_word.replace(version.replace(unmarked, " "), " ");
    return text::strip(text::collapse_whitespace(text::casefold(unversioned)));
}

// XMP may store a property as an element or as an attribute of the description, so both forms are
// tried for each tag, in the order the tags are given. A form that is found but blank does not end
// the search; an empty result means that no form held text.
std::string xmp_field(std::string_view xmp, const std::vector<std::string>& tags) {
    for (const std::string& tag : tags) {
        const std::string t = Regex::escape(tag);
        // The tag is escaped so that its characters match literally. The lazy group stops at the
        // first closing tag, and dot-all lets a value run over several lines.
        const Regex element("<" + t + "\\b[^>]*>(.*?)</" + t + ">", Regex::kDotAll);
        const Regex attribute("\\b" + t + "\\s*=\\s*\"([^\"]*)\"");
        for (const Regex* re : {&element, &attribute}) {
            if (const auto m = re->search(xmp)) {
                const std::string v = text::strip(text::collapse_whitespace(m->str(1)));
                if (!v.empty()) return v;
            }
        }
    }
    return {};
}

// Compares the document info with the XMP metadata separately for producer and creator, and
// returns evidence only if at least one pair disagrees.
std::optional<TextMap<Json>> detect_metadata_mismatch(const std::string& info_producer,
                                                      const std::string& info_creator,
                                                      const std::string& xmp_producer,
                                                      const std::string& xmp_creator) {
    const std::pair<const char*, std::pair<const std::string*, const std::string*>> roles[] = {
        {"producer", {&info_producer, &xmp_producer}},
        {"creator", {&info_creator, &xmp_creator}},
    };
    Json mismatches = Json::array();
    for (const auto& [role, values] : roles) {
        const std::string a = normalise_tool(*values.first);
        const std::string b = normalise_tool(*values.second);
        // A record that is missing or has no usable letters contradicts nothing. Names that differ
        // only in version are equal by now: "Microsoft Word 2016" and "Microsoft Word" both read
        // "microsoft word".
        if (a.empty() || b.empty() || a == b) continue;
        // One name inside the other counts as the same tool written more fully, such as "skia pdf"
        // within "skia pdf m".
        if (a.find(b) != std::string::npos || b.find(a) != std::string::npos) continue;
        Json m = Json::object();
        m["role"] = role;
        // The evidence shows the names as the file gives them, versions included, not the
        // normalised forms that were compared.
        m["info"] = text::truncate(text::strip(*values.first), kMismatchValueCodePoints);
        m["xmp"] = text::truncate(text::strip(*values.second), kMismatchValueCodePoints);
        mismatches.push_back(std::move(m));
    }
    if (mismatches.empty()) return std::nullopt;
    TextMap<Json> ev;
    ev["mismatches"] = std::move(mismatches);
    return ev;
}

// Counts end-of-file markers, since each save appended to a PDF adds one. `explained` is the
// number of generations put down to signing, which are subtracted so that a signed file is not
// reported for its signatures.
std::optional<TextMap<Json>> detect_incremental_updates(std::string_view bytes, int explained) {
    int64_t markers = 0;
    // Stepping by 5, the length of "%%EOF", moves past the marker just found; without it the
    // search would find the same one forever.
    for (size_t pos = 0; (pos = bytes.find("%%EOF", pos)) != std::string_view::npos; pos += 5)
        ++markers;
    const bool linearized =
        bytes.substr(0, kLinearizedWindow).find("/Linearized") != std::string_view::npos;
    // A linearized file carries two markers from its first save, one after the first-page section
    // and one at the end. With three markers and none explained it therefore shows one extra
    // generation, while a plain file with two markers, one of them explained by signing, shows
    // none.
    const int64_t baseline = linearized ? 2 : 1;
    const int64_t extra = markers - explained - baseline;
    // The difference is negative when a file has no marker at all; that is not a sign of another
    // save either.
    if (extra <= 0) return std::nullopt;
    TextMap<Json> ev;
    ev["eof_markers"] = markers;
    ev["linearized"] = linearized;
    ev["extra_save_generations"] = extra;
    return ev;
}

// Searches the raw bytes for both names and reports the ones present, so a file can yield one
// marker or two. The two do not overlap: "/JavaScript" does not contain "/JS".
std::optional<std::vector<std::string>> detect_embedded_scripts(std::string_view bytes) {
    std::vector<std::string> markers;
    for (const char* m : {"/JavaScript", "/JS"})
        if (bytes.find(m) != std::string_view::npos) markers.emplace_back(m);
    if (markers.empty()) return std::nullopt;
    return markers;
}

// The single place where findings are made, so that code, title and severity always agree. A
// detail passed in wins over the fixed text of the kind.
AuthenticityFinding make_finding(const std::string& code, TextMap<Json> evidence,
                                 std::string detail) {
    for (const FindingKind& s : finding_kinds()) {
        if (code == s.code) {
            return AuthenticityFinding{s.code, s.title, s.severity,
                                       detail.empty() ? std::string(s.detail) : std::move(detail),
                                       std::move(evidence)};
        }
    }
    // Inside an analysis this exception is caught by analyze_authenticity and costs the whole
    // report, so a new code must be added to the table before a rule uses it.
    throw std::invalid_argument("unknown finding code " + code);
}

// The band follows the worst severity, not the score: three warnings score 75 and stay in
// "review", while a single critical finding scores 60 and is "high_risk". One critical and two
// warnings add up to 110 and are capped at 100. A severity outside the three names adds nothing.
std::pair<int, std::string> score_and_band(const std::vector<AuthenticityFinding>& findings) {
    int score = 0;
    bool critical = false, warning = false;
    for (const AuthenticityFinding& f : findings) {
        if (f.severity == "critical") {
            score += 60;
            critical = true;
        } else if (f.severity == "warning") {
            score += 25;
            warning = true;
        } else if (f.severity == "info") {
            score += 5;
        }
    }
    score = std::min(score, 100);
    return {score, critical ? "high_risk" : warning ? "review" : "clean"};
}

// ---------------------------------------------------------------- rule checks

std::optional<AuthenticityFinding> check_text_layer(const DocumentFacts& facts) {
    // No pages means that the document was locked or could not be read, which is no evidence of a
    // missing text layer. inspect_document also calls this rule to decide whether its first
    // character count is enough.
    if (facts.page_count <= 0) return std::nullopt;
    if (!thin_text_layer(facts.text_chars, facts.page_count)) return std::nullopt;
    TextMap<Json> evidence;
    evidence["page_count"] = facts.page_count;
    evidence["text_chars"] = facts.text_chars;
    return make_finding("NO_TEXT_LAYER", std::move(evidence));
}

// Yields one finding at most, from the most serious list that matches. With creator "Microsoft
// Word" and producer "cairo" the editor finding is returned and the generator is not mentioned.
std::optional<AuthenticityFinding> check_software(const DocumentFacts& f) {
    const std::string tools = fold_tool_name(f.producer + " " + f.creator);
    if (const std::string m = first_match(tools, kImageEditors); !m.empty()) {
        return software_finding(
            "IMAGE_EDITOR_SOFTWARE", f, m,
            "The document's metadata names image-editing software (\u201c{tool}\u201d). Genuine "
            "bank statements are produced by the bank's own system, not a graphics editor "
            "\u2014 this strongly suggests the file was created or altered in an image program.");
    }
    if (const std::string m = first_match(tools, kPdfEditors); !m.empty()) {
        return software_finding(
            "PDF_EDITOR_SOFTWARE", f, m,
            "The document's metadata names a PDF or document editor (\u201c{tool}\u201d). Bank "
            "statements are normally exported once by the bank and not re-saved through an "
            "editor. This is an indicator to review, not proof of forgery \u2014 verify how the "
            "file was produced.");
    }
    if (const std::string m = first_match(tools, kGeneratorTools); !m.empty()) {
        return software_finding(
            "GENERIC_GENERATOR", f, m,
            "This PDF's metadata says it was produced by \u201c{tool}\u201d \u2014 a "
            "general-purpose document-generation or print-to-PDF tool, not a bank's own "
            "statement system. Documents fabricated from scratch are typically built with tools "
            "like this, which is why it raised a warning. This is NOT proof the statement is "
            "fake: some smaller banks and fintechs legitimately export statements with such "
            "tools, and a printed or re-saved copy of a genuine statement can look the same. "
            "Confirm the document directly with the issuing bank before relying on this signal.");
    }
    return std::nullopt;
}

// inspect_document has already left out links and popups, so any type that arrives here counts as
// added markup.
std::optional<AuthenticityFinding> check_annotations(const DocumentFacts& f) {
    if (f.annotation_types.empty()) return std::nullopt;
    std::vector<std::string> types = f.annotation_types;
    // Unique removes only neighbouring duplicates, so the sort must come first. Five stamps and a
    // highlight are then listed as two types.
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    std::string joined;
    for (const std::string& t : types)
        joined += (joined.empty() ? "" : ", ") + t;
    TextMap<Json> ev;
    ev["annotation_types"] = Json(types);
    return make_finding(
        "ADDED_ANNOTATIONS", std::move(ev),
        "The PDF carries markup layered on top of the page (" + joined +
            "). Text boxes, stamps, highlights and similar annotations are added by a person in a "
            "PDF editor \u2014 a freshly issued bank statement has none. Check whether the "
            "markup overlaps or changes any figures. (Some viewers can also add comments "
            "without altering the underlying numbers, so review rather than assume.)");
}

// Puts into words the evidence that evaluate_amount_fonts produced; no evidence means no finding.
// The wording depends on the primary signal: either two embedded subsets of one family, or a
// different font altogether. The evidence itself is passed on unchanged.
std::optional<AuthenticityFinding> check_fonts(const DocumentFacts& f) {
    if (!f.font_evidence) return std::nullopt;
    const TextMap<Json>& ev = *f.font_evidence;
    // The count is optional in the evidence and is printed from its JSON form, with "0" standing
    // in when the key is absent.
    const Json* count = ev.find("suspect_count");
    const std::string n = count != nullptr ? count->dump() : "0";
    std::string why;
    const Json* signal = ev.find("primary_signal");
    if (signal != nullptr && *signal == "subset_variants") {
        why = n +
              " of the figures are drawn from a different embedded copy of the font used for "
              "the rest of the amounts \u2014 two subsets of the same family appear among the "
              "figures on a single page. That is the signature of a number re-typed in a PDF "
              "editor, which injects its own copy of the font (a 'ghost font') to render the new "
              "digits";
    } else {
        std::string family = "one font";
        // The family name is used only if the evidence has it; otherwise the sentence keeps the
        // neutral "one font".
        if (const Json* d = ev.find("dominant_amount_font"); d && d->contains("family"))
            family = (*d)["family"].get<std::string>();
        why = n +
              " of the figures are drawn in a different font from the rest of the amounts "
              "(most are '" +
              family + "') on the same page";
    }
    return make_finding(
        "FONT_INCONSISTENCY", ev,
        "Kestrova found that " + why +
            ". A statement exported in one pass by a bank renders every monetary figure with the "
            "same embedded font, so a figure in a different font is a STRONG indicator that it "
            "was edited or typed over after the statement was issued \u2014 the exact figures "
            "are listed below. This is a serious red flag but not absolute proof (a few genuine "
            "templates mix fonts); confirm the flagged amounts directly with the issuing bank "
            "before relying on the document.");
}

std::optional<AuthenticityFinding> check_metadata_lineage(const DocumentFacts& f) {
    auto ev = detect_metadata_mismatch(f.producer, f.creator, f.xmp_producer, f.xmp_creator);
    if (!ev) return std::nullopt;
    std::string parts;
    // Read without a null check because detect_metadata_mismatch sets this key whenever it returns
    // evidence. The text is put together before the evidence is moved into the finding.
    for (const Json& m : *ev->find("mismatches")) {
        if (!parts.empty()) parts += "; ";
        parts += m["role"].get<std::string>() + " is \u201c" + m["info"].get<std::string>() +
                 "\u201d in the document info but \u201c" + m["xmp"].get<std::string>() +
                 "\u201d in the XMP metadata";
    }
    return make_finding(
        "METADATA_TOOL_MISMATCH", std::move(*ev),
        "The PDF's two internal metadata records disagree on which software made it: " + parts +
            ". A statement exported once by a bank names a single tool consistently in both "
            "records; two different names mean the file was re-saved or processed by a second "
            "program after the original export \u2014 a common footprint of editing. This is an "
            "indicator to review, not proof; confirm how the file was produced.");
}

// Needs both dates; a missing or unreadable one gives no finding. A modification date earlier than
// the creation gives a negative difference and is passed over like one within the slack.
std::optional<AuthenticityFinding> check_timestamps(const DocumentFacts& f) {
    const auto created = parse_pdf_date(f.creation_date);
    const auto modified = parse_pdf_date(f.mod_date);
    if (!created || !modified) return std::nullopt;
    // Two offsets make both instants known: compare them in UTC, not as written.
    const bool utc = created->offset && modified->offset;
    // Created 12:00:00+02'00' and modified 10:00:30Z are 30 seconds apart in UTC and give no
    // finding, although the printed clock times differ by two hours. If either date lacks an
    // offset, both are taken as written.
    const auto delta = comparable(*modified, utc) - comparable(*created, utc);
    if (delta <= kModifiedSlack) return std::nullopt;
    TextMap<Json> ev;
    // The evidence and the sentence show local clock times as the file states them, so with
    // differing offsets they need not differ by delta_seconds.
    ev["created"] = iso_naive(created->local);
    ev["modified"] = iso_naive(modified->local);
    ev["delta_seconds"] = delta.count();
    return make_finding("MODIFIED_AFTER_CREATION", std::move(ev),
                        "The file's last-modified timestamp (" + minutes_text(modified->local) +
                            ") is later than its creation timestamp (" +
                            minutes_text(created->local) +
                            "). A statement exported once by a bank normally has matching "
                            "timestamps; a later modification means the file was re-saved after "
                            "it was first written.");
}

// ---------------------------------------------------------------- inspection

DocumentFacts inspect_document(pdf::CachedDocument& doc) {
    // Filled step by step with a handler around each fragile part, so that one damaged page or
    // metadata stream costs only its own facts. What was gathered before an outer failure is still
    // returned.
    DocumentFacts facts;
    try {
        const pdf::Document& d = doc.document();
        // A locked document shows nothing of its pages: no verdict on their text.
        if (d.needs_password()) return facts;
        facts.page_count = d.page_count();
        facts.producer = text::strip(d.info("Producer"));
        facts.creator = text::strip(d.info("Creator"));
        facts.creation_date = d.info("CreationDate");
        facts.mod_date = d.info("ModDate");
        try {
            const std::string xmp = drop_invalid_utf8(d.xmp_metadata());
            if (!xmp.empty()) {
                facts.xmp_producer = xmp_field(xmp, {"pdf:Producer"});
                facts.xmp_creator = xmp_field(xmp, {"xmp:CreatorTool"});
            }
        } catch (const std::exception&) {
            // no XMP to compare
        }
        std::vector<AmountSpan> amounts;
        // The non-blank characters bound the plain text's length from below: a layer they
        // already show thick enough needs no plain text, read by a second text device.
        bool bounded = true;
        for (int i = 0; i < facts.page_count; ++i) {
            try {
                facts.text_chars += static_cast<int64_t>(pdf::count_non_blank(doc.chars(i)));
            } catch (const std::exception&) {
                // The page adds nothing to the count, so the total can no longer stand for the
                // document and the plain text is read instead.
                bounded = false;
            }
            try {
                // Links belong to ordinary documents, and a popup is only the note window of
                // another annotation that is listed in its own right.
                for (std::string& t : doc.page(i).annotation_types())
                    if (t != "Link" && t != "Popup") facts.annotation_types.push_back(std::move(t));
            } catch (const std::exception&) {
                // a page whose annotations fail is passed over
            }
            try {
                for (AmountSpan& a : amount_spans(pdf::group_spans(doc.chars(i)), i))
                    amounts.push_back(std::move(a));
            } catch (const std::exception&) {
                // the font check reads the pages it can
            }
        }
        // The text-layer rule serves here as a test of whether the cheap count looks too thin; its
        // finding is thrown away. The count restarts from zero, or the characters of the first
        // pass would be counted twice.
        if (!bounded || check_text_layer(facts)) {
            facts.text_chars = 0;
            for (int i = 0; i < facts.page_count; ++i) {
                try {
                    facts.text_chars += static_cast<int64_t>(
                        text::code_point_count(text::strip(doc.plain_text(i))));
                } catch (const std::exception&) {
                    // a page whose text fails adds nothing
                }
            }
        }
        try {
            // Runs once after the loop, over the amounts of all readable pages. Its failure leaves
            // no font evidence, which check_fonts treats as nothing to report.
            facts.font_evidence = evaluate_amount_fonts(amounts);
        } catch (const std::exception&) {
            facts.font_evidence.reset();
        }
    } catch (const std::exception&) {
        // the checks use whatever had been gathered
    }
    return facts;
}

// Opens the file itself, for callers without an open document. A file that cannot be opened gives
// default facts instead of an exception.
DocumentFacts inspect_document(const std::filesystem::path& file,
                               const std::optional<std::string>& password) {
    try {
        pdf::Document doc = pdf::Document::open(file);
        // The outcome of the login is not looked at here: the other overload asks again whether a
        // password is needed and returns early if the document is still locked.
        if (doc.needs_password() && password && !password->empty()) doc.authenticate(*password);
        pdf::CachedDocument cached(std::move(doc), {});
        return inspect_document(cached);
    } catch (const std::exception&) {
        return {};
    }
}

// ---------------------------------------------------------------- entry

AuthenticityReport analyze_pdf_authenticity(const std::filesystem::path& file_path,
                                            const std::optional<std::string>& password,
                                            const TrustSource& trust, pdf::CachedDocument* open) {
    // Mapped, not read into a string: the scans below read the file whole.
    const MappedFile mapped(file_path);
    // A view into the mapping, valid only while `mapped` lives; nothing that outlasts this
    // function may hold on to it.
    const std::string_view bytes = mapped.bytes();

    AuthenticityReport report;
    report.applicable = true;
    report.checks_run = checks_run_names();
    report.analyzer_version = kAnalyzerVersion;

    // A signature seals the literal bytes: no password is involved.
    int signing_generations = 0;
    // Must run before the save generations are counted, because it also fills signing_generations.
    const SignatureInfo sig =
        to_signature_info(verify_pdf_signatures(bytes, trust, &signing_generations));
    report.signature = sig;
    // A verified signature settles the question: the report gets score 0 and its own band
    // directly, without score_and_band, and the remaining checks are skipped.
    if (sig.status == "verified") {
        report.risk_band = "verified";
        report.risk_score = 0;
        report.findings.push_back(signature_finding(sig));
        return report;
    }
    // A signer the trust store does not know (a self-made certificate among them) proves
    // nothing about the content, so every other check still runs.
    if (sig.status == "valid_untrusted" || sig.status == "invalid")
        report.findings.push_back(signature_finding(sig));

    // Both scans work on the bytes alone, so they also give results for a document whose pages are
    // locked.
    const auto increments = detect_incremental_updates(bytes, signing_generations);
    const auto scripts = detect_embedded_scripts(bytes);
    // A document that is already open is reused as it stands, and the password then plays no part.
    const DocumentFacts facts =
        open != nullptr ? inspect_document(*open) : inspect_document(file_path, password);

    using Rule = std::optional<AuthenticityFinding> (*)(const DocumentFacts&);
    // Findings appear in the report in this order, after any signature finding and before the two
    // byte scans. A new rule joins by adding its function here, provided that it needs nothing
    // beyond the facts.
    for (Rule rule : {&check_text_layer, &check_software, &check_annotations, &check_fonts,
                      &check_metadata_lineage, &check_timestamps}) {
        if (auto f = rule(facts)) report.findings.push_back(std::move(*f));
    }
    if (increments) report.findings.push_back(make_finding("INCREMENTAL_UPDATE", *increments));
    if (scripts) {
        TextMap<Json> ev;
        ev["markers"] = Json(*scripts);
        report.findings.push_back(make_finding("EMBEDDED_JAVASCRIPT", std::move(ev)));
    }

    // Has to follow the last push_back, since a finding added later would be listed but not
    // scored.
    auto [score, band] = score_and_band(report.findings);
    report.risk_score = score;
    report.risk_band = band;
    return report;
}

// The entry point that does not let analysis errors out: the handler catches everything, including
// exceptions not derived from std::exception, and a file with another extension is turned away
// before it is opened.
AuthenticityReport analyze_authenticity(const std::filesystem::path& file_path,
                                        const std::optional<std::string>& password,
                                        const TrustSource& trust, pdf::CachedDocument* open) {
    if (!has_pdf_extension(file_path)) return not_applicable();
    try {
        return analyze_pdf_authenticity(file_path, password, trust, open);
    } catch (...) {
        return not_applicable();
    }
}

// Compares codes exactly, including letter case. A report that is not applicable carries no
// findings and so gives false for any code.
bool has_finding(const AuthenticityReport& report, const std::string& code) {
    return std::any_of(report.findings.begin(), report.findings.end(),
                       [&](const AuthenticityFinding& f) { return f.code == code; });
}

}  // namespace kestrova::forensics
