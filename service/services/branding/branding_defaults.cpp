#include "services/branding/branding_defaults.h"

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

}  // namespace kestrova::branding
