/*
 * Builds the default branding block and layers a stored block, then a patch, on top of it, the
 * later value winning for each key.
 */
#include "services/branding/branding_defaults.h"

#include "core/text.h"

namespace kestrova::branding {

Json default_branding() {
    Json b = Json::object();
    b["use_custom"] = false;
    b["firm_name"] = "Kestrova";
    b["firm_tagline"] = "Forensic Bank Statement Analysis";
    b["firm_address"] = "";
    b["firm_contact"] = "";
    b["firm_website"] = kDefaultFirmWebsite;
    b["logo_path"] = "";
    b["accent_color"] = kDefaultAccentColor;
    return b;
}

Json merge_branding(const Json& current, const Json& patch) {
    Json out = default_branding();
    // Nulls in the stored block are copied too; from_json in branding.cpp reads a null text as its
    // default.
    if (current.is_object())
        for (auto it = current.begin(); it != current.end(); ++it)
            out[it.key()] = it.value();
    if (patch.is_object()) {
        for (auto it = patch.begin(); it != patch.end(); ++it) {
            // A null in the patch means no change, so it cannot erase a stored value.
            if (it.value().is_null()) continue;
            if (it.key() == "accent_color" && it.value().is_string()) {
                std::string accent = text::strip(it.value().get<std::string>());
                size_t hashes = accent.find_first_not_of('#');
                // An accent of hashes alone becomes an empty string, for which accent_hex later
                // gives the default colour.
                accent.erase(0, hashes == std::string::npos ? accent.size() : hashes);
                out[it.key()] = accent;
            } else {
                out[it.key()] = it.value();
            }
        }
    }
    return out;
}

}  // namespace kestrova::branding
