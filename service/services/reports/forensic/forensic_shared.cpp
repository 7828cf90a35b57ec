/*
 * Turns single values into the text the forensic report prints, and reads suspect figures out of a
 * finding's JSON evidence. The functions share no state and can be called in any order. The two
 * evidence readers work as a pair: a caller passes the length of the list from suspect_lines to
 * suspect_count, which returns it when the evidence carries no usable total.
 */
#include "services/reports/forensic/forensic_shared.h"

#include <array>
#include <cmath>

#include "core/text.h"

namespace kestrova::reports::forensic {

std::string join_texts(const std::vector<std::string>& parts, std::string_view sep) {
    return text::join(parts, sep);
}

std::string non_empty(const std::optional<std::string>& value, std::string_view fallback) {
    if (value && !value->empty()) return *value;
    return std::string(fallback);
}

// Rounds half away from zero, so 0.125 becomes 12.5 and then "13%".
std::string whole_percent(double fraction) {
    return std::to_string(static_cast<long long>(std::llround(fraction * 100))) + "%";
}

std::string band_label(std::string_view band) {
    if (band == "verified") return "Verified";
    if (band == "clean") return "Clean";
    if (band == "review") return "Review";
    if (band == "high_risk") return "High risk";
    if (band == "rejected") return "Rejected";
    if (band == "not_applicable") return "Not applicable";
    return std::string(band);
}

std::string english_month(int month) {
    static const std::array<const char*, 12> kNames = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    // Guards the array index below; month 13 comes back as "13".
    if (month < 1 || month > 12) return std::to_string(month);
    return kNames[month - 1];
}

std::string year_month(int year, int month) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d", year, month);
    return buf;
}

std::string share_text(const Decimal& part, const Decimal& whole) {
    // Avoids dividing by zero, so 0 of 0 reads "0.0%".
    const Decimal divisor = whole.is_zero() ? Decimal::from_string("1") : whole;
    const Decimal pct = part * Decimal::from_string("100") / divisor;
    return pct.to_fixed(1) + "%";
}

namespace {

std::string field_text(const Json& obj, const char* key) {
    if (!obj.is_object() || !obj.contains(key)) return "—";
    const Json& v = obj[key];
    if (v.is_string()) return v.get<std::string>();
    // Integers are tested before other numbers, which keep their JSON spelling.
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number()) return v.dump();
    return "—";
}

}  // namespace

std::vector<SuspectFigure> suspect_lines(const TextMap<Json>& evidence) {
    std::vector<SuspectFigure> out;
    const Json* lines = evidence.find("suspect_lines");
    // Missing evidence, or a value that is not an array, gives an empty list.
    if (!lines || !lines->is_array()) return out;
    for (const auto& item : *lines)
        out.push_back({field_text(item, "figure"), field_text(item, "page"),
                       field_text(item, "font"), field_text(item, "line")});
    return out;
}

int suspect_count(const TextMap<Json>& evidence, int listed) {
    const Json* count = evidence.find("suspect_count");
    // A count stored as text or as a fraction falls back to `listed` too.
    if (!count || !count->is_number_integer()) return listed;
    return static_cast<int>(count->get<long long>());
}

}  // namespace kestrova::reports::forensic
