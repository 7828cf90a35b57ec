#include "services/forensics/authenticity.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "core/text.h"
#include "services/pdf/pdf.h"

namespace kestrova::forensics {
namespace {

struct FindingKind {
    const char* code;
    const char* title;
    const char* severity;
    const char* detail;
};

const std::vector<FindingKind>& finding_kinds() {
    static const std::vector<FindingKind> kinds = {
        {"NO_TEXT_LAYER", "No digital text layer (image-only document)", "critical",
         "This PDF contains little or no selectable text \u2014 it is essentially an image of a "
         "document. Genuine bank statements are generated digitally by the bank's system and "
         "always contain a real text layer. An image-only file means the statement was printed "
         "and re-scanned, photographed, or built from images \u2014 all common ways an altered "
         "or fabricated statement is made. Kestrova could not verify it as an original bank "
         "export; treat it with caution and confirm the figures directly with the issuing "
         "bank."},
    };
    return kinds;
}

// The checks this analysis runs, in report order; each reads the gathered facts.
using Check = std::optional<AuthenticityFinding> (*)(const DocumentFacts&);
struct NamedCheck {
    const char* name;
    Check run;
};
const std::vector<NamedCheck>& checks() {
    static const std::vector<NamedCheck> all = {
        {"text_layer", &check_text_layer},
    };
    return all;
}

bool has_pdf_extension(const std::filesystem::path& path) {
    return text::to_lower(path.extension().string()) == ".pdf";
}

AuthenticityReport not_applicable() {
    AuthenticityReport r;
    r.applicable = false;
    r.risk_band = "not_applicable";
    return r;
}

}  // namespace

AuthenticityFinding make_finding(const std::string& code, TextMap<Json> evidence) {
    for (const FindingKind& s : finding_kinds()) {
        if (code == s.code)
            return AuthenticityFinding{s.code, s.title, s.severity, s.detail, std::move(evidence)};
    }
    throw std::invalid_argument("unknown finding code " + code);
}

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

std::optional<AuthenticityFinding> check_text_layer(const DocumentFacts& facts) {
    if (facts.page_count <= 0) return std::nullopt;
    const bool thin =
        facts.text_chars < 100 || static_cast<double>(facts.text_chars) / facts.page_count < 20.0;
    if (!thin) return std::nullopt;
    TextMap<Json> evidence;
    evidence["page_count"] = facts.page_count;
    evidence["text_chars"] = facts.text_chars;
    return make_finding("NO_TEXT_LAYER", std::move(evidence));
}

DocumentFacts inspect_document(const std::filesystem::path& file_path,
                               const std::optional<std::string>& password) {
    DocumentFacts facts;
    try {
        pdf::Document doc = pdf::Document::open(file_path);
        if (doc.needs_password() && password && !password->empty()) doc.authenticate(*password);
        // A locked document shows nothing of its pages: no verdict on their text.
        if (doc.needs_password()) return facts;
        facts.page_count = doc.page_count();
        for (int i = 0; i < facts.page_count; ++i) {
            try {
                const std::string text = doc.page(i).plain_text();
                facts.text_chars += static_cast<int64_t>(text::code_point_count(text::strip(text)));
            } catch (const std::exception&) {
                // a page whose text fails adds nothing
            }
        }
    } catch (const std::exception&) {
        // the checks use whatever had been gathered
    }
    return facts;
}

DocumentFacts facts_from_page_texts(const std::vector<std::string>& plain_texts) {
    DocumentFacts facts;
    facts.page_count = static_cast<int>(plain_texts.size());
    for (const std::string& t : plain_texts)
        facts.text_chars += static_cast<int64_t>(text::code_point_count(text::strip(t)));
    return facts;
}

AuthenticityReport analyze_pdf_authenticity(const std::filesystem::path& file_path,
                                            const std::optional<std::string>& password,
                                            const std::optional<DocumentFacts>& known) {
    std::ifstream probe(file_path, std::ios::binary);
    if (!probe) throw std::runtime_error("cannot read " + file_path.string());
    probe.close();

    const DocumentFacts facts = known ? *known : inspect_document(file_path, password);
    AuthenticityReport report;
    report.applicable = true;
    for (const NamedCheck& c : checks()) {
        report.checks_run.emplace_back(c.name);
        if (auto finding = c.run(facts)) report.findings.push_back(std::move(*finding));
    }
    auto [score, band] = score_and_band(report.findings);
    report.risk_score = score;
    report.risk_band = band;
    report.analyzer_version = kAnalyzerVersion;
    return report;
}

AuthenticityReport analyze_authenticity(const std::filesystem::path& file_path,
                                        const std::optional<std::string>& password,
                                        const std::optional<DocumentFacts>& known) {
    if (!has_pdf_extension(file_path)) return not_applicable();
    try {
        return analyze_pdf_authenticity(file_path, password, known);
    } catch (...) {
        return not_applicable();
    }
}

bool has_finding(const AuthenticityReport& report, const std::string& code) {
    return std::any_of(report.findings.begin(), report.findings.end(),
                       [&](const AuthenticityFinding& f) { return f.code == code; });
}

}  // namespace kestrova::forensics
