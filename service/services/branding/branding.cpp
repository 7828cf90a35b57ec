/*
 * Turns the settings document into the branding that a report carries, and derives the printed
 * values from it. get_branding reads the settings and hands them to resolve_branding, which fills
 * gaps from default_branding. The remaining functions take the resolved struct and do their own
 * trimming and fallback, so they can be called in any order.
 */
#include "services/branding/branding.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "services/branding/branding_defaults.h"
#include "services/branding/logo_store.h"
#include "services/settings/settings_store.h"

namespace kestrova::branding {
namespace {

namespace fs = std::filesystem;

const Logger& logger() {
    static const Logger l("branding");
    return l;
}

// A missing or null key takes the default, and a value that is not a string is kept as its JSON
// text, so the number 42 becomes "42". The key must exist in the defaults, because at() throws
// otherwise.
std::string text_of(const Json& block, const char* key, const Json& defaults) {
    const auto it = block.find(key);
    const Json& v = (it != block.end() && !it->is_null()) ? *it : defaults.at(key);
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

ReportBranding from_json(const Json& block) {
    const Json defaults = default_branding();
    ReportBranding b;
    const auto custom = block.find("use_custom");
    b.use_custom = custom != block.end() && !custom->is_null() && json_truthy(*custom);
    b.firm_name = text_of(block, "firm_name", defaults);
    b.firm_tagline = text_of(block, "firm_tagline", defaults);
    b.firm_address = text_of(block, "firm_address", defaults);
    b.firm_contact = text_of(block, "firm_contact", defaults);
    b.firm_website = text_of(block, "firm_website", defaults);
    b.logo_path = text_of(block, "logo_path", defaults);
    b.accent_color = text_of(block, "accent_color", defaults);
    return b;
}

bool is_hex6(const std::string& s) {
    if (s.size() != 6) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

ReportBranding resolve_branding(const Json& doc) {
    Json block = Json::object();
    if (doc.is_object()) {
        const auto it = doc.find("report_branding");
        if (it != doc.end() && !it->is_null()) {
            if (it->is_object())
                block = *it;
            else
                logger().warning("settings.report_branding is not a dict; ignoring");
        }
    }
    ReportBranding merged = from_json(block);
    if (merged.use_custom) return merged;
    ReportBranding plain = from_json(Json::object());
    // The stored path survives switching custom branding off, while every other field returns to
    // its default. It puts no logo on a report, since effective_logo_path checks use_custom first.
    plain.logo_path = merged.logo_path;
    return plain;
}

ReportBranding get_branding(settings::SettingsStore& settings) {
    // Stays an empty object when the read throws, which resolves to the defaults.
    Json doc = Json::object();
    try {
        doc = settings.read();
    } catch (const std::exception& e) {
        logger().warning(std::string("Could not read settings for branding: ") + e.what());
    }
    return resolve_branding(doc);
}

std::optional<fs::path> effective_logo_path(const ReportBranding& b) {
    if (!b.use_custom) return std::nullopt;
    const std::string trimmed = text::strip(b.logo_path);
    if (trimmed.empty()) return std::nullopt;
    fs::path p = trimmed;
    // Just "~" and a leading "~/" are expanded; a form such as "~other/logo.png" is taken
    // literally.
    if (trimmed == "~")
        p = home_dir();
    else if (trimmed.starts_with("~/"))
        p = home_dir() / trimmed.substr(2);
    const std::string name = p.filename().string();
    std::error_code ec;
    // Both folders are canonicalised so that links or ".." in either spelling still compare equal.
    // The file itself is left out, so that lstat below sees a link as a link and S_ISREG refuses
    // it.
    const fs::path dir = fs::weakly_canonical(logo_dir(), ec);
    const fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
    struct stat st {};
    const bool stored_name = name == "logo.png" || name == "logo.jpg" || name == "logo.jpeg";
    if (stored_name && parent == dir && ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uintmax_t>(st.st_size) <= kMaxLogoBytes)
        return p;
    logger().warning("Custom branding logo missing on disk: " + p.string());
    return std::nullopt;
}

std::string accent_hex(const ReportBranding& b, bool with_hash) {
    std::string a = b.accent_color.empty() ? kDefaultAccentColor : b.accent_color;
    a = text::strip(a);
    // For "###" or an empty string the search gives npos, and min() cuts that to the length, so
    // everything is erased. "##a1b2c3" leaves "a1b2c3".
    a.erase(0, std::min(a.find_first_not_of('#'), a.size()));
    // Shorthand such as "fff" has three digits and so falls back to the default as well.
    if (!is_hex6(a)) a = kDefaultAccentColor;
    if (with_hash) return "#" + a;
    for (auto& c : a)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return a;
}

std::string firm_label(const ReportBranding& b) {
    const std::string name = text::strip(b.firm_name);
    return name.empty() ? default_branding().at("firm_name").get<std::string>() : name;
}

std::optional<std::string> prepared_by(const ReportBranding& b,
                                       const std::optional<std::string>& preparer) {
    std::vector<std::string> parts;
    if (preparer && !text::strip(*preparer).empty()) parts.push_back(text::strip(*preparer));
    // With custom branding off, firm_name holds the product's name, which must not appear as a
    // preparer.
    if (b.use_custom && !text::strip(b.firm_name).empty())
        parts.push_back(text::strip(b.firm_name));
    if (parts.empty()) return std::nullopt;
    return text::join(parts, " · ");
}

}  // namespace kestrova::branding
