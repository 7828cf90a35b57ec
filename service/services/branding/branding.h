#pragma once
// The firm identity stamped on reports, resolved from the settings document's
// "report_branding" block over the defaults. Read afresh for every report; never cached. With
// custom branding off the reports carry the product's own identity whatever the block holds.
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"

namespace kestrova::settings {
class SettingsStore;
}

namespace kestrova::branding {

struct ReportBranding {
    bool use_custom = false;
    std::string firm_name;
    std::string firm_tagline;
    std::string firm_address;
    std::string firm_contact;
    std::string firm_website;
    std::string logo_path;
    std::string accent_color;
};

// The resolved branding of the document `settings` holds (every key present). Unreadable
// settings or a block that is not an object give the defaults, with a warning; a report is
// never refused for branding.
ReportBranding get_branding(settings::SettingsStore& settings);
// The same resolution over a given settings document (for tests and callers holding one).
ReportBranding resolve_branding(const Json& settings_document);

// The logo to stamp on a report: only with custom branding on, and only the stored logo
// (logo.png, logo.jpg or logo.jpeg in the branding folder, a regular file of at most 5 MiB);
// any other path — whatever the settings say — gives none, with a warning.
std::optional<std::filesystem::path> effective_logo_path(const ReportBranding& b);

// Six hexadecimal digits: upper-cased, or with `with_hash` "#" and the digits as received;
// "1E3A5F" for anything that is not six hexadecimal digits.
std::string accent_hex(const ReportBranding& b, bool with_hash = false);

// The trimmed firm name, or the product name when empty.
std::string firm_label(const ReportBranding& b);
// Who prepared a report, for its "Prepared by" line: the preparer named for the report and the
// firm of the custom branding, joined by " · "; nullopt when neither is set (the product's
// name is no preparer, and the case's name is not sent as one).
std::optional<std::string> prepared_by(const ReportBranding& b,
                                       const std::optional<std::string>& preparer);

}  // namespace kestrova::branding
