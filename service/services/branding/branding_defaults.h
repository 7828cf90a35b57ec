#pragma once
// The report branding that a new installation has: the product's own name, tagline, website
// and accent colour, no firm details and no logo.
#include "core/json.h"

namespace kestrova::branding {

// The maker's web site, shown as the default firm website on reports.
inline constexpr const char* kDefaultFirmWebsite = "https://kestrova.app";
inline constexpr const char* kDefaultAccentColor = "1E3A5F";

// {"use_custom", "firm_name", "firm_tagline", "firm_address", "firm_contact", "firm_website",
//  "logo_path", "accent_color"} with their defaults, in that order.
Json default_branding();

}  // namespace kestrova::branding
