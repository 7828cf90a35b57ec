#pragma once
// The report branding that a new installation has: the product's own name, tagline, website
// and accent colour, no firm details and no logo; and how a stored block and a change to it
// combine over them.
#include "core/json.h"

namespace kestrova::branding {

// The maker's web site, shown as the default firm website on reports.
inline constexpr const char* kDefaultFirmWebsite = "https://kestrova.app";
inline constexpr const char* kDefaultAccentColor = "1E3A5F";

// {"use_custom", "firm_name", "firm_tagline", "firm_address", "firm_contact", "firm_website",
//  "logo_path", "accent_color"} with their defaults, in that order.
Json default_branding();

// The stored branding block (absent or not an object: empty) over the default branding, then
// every non-null key of `patch`; an accent colour loses surrounding blanks and leading "#".
Json merge_branding(const Json& current, const Json& patch);

}  // namespace kestrova::branding
