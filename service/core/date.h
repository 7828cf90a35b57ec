#pragma once
// Calendar dates (ISO text YYYY-MM-DD on the wire) and timestamps (ISO text, local time
// without zone unless one was given).
#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

struct Date {
    int year = 1970;
    int month = 1;
    int day = 1;

    static bool valid(int y, int m, int d);
    // Strict YYYY-MM-DD; nullopt for anything else or an impossible day.
    static std::optional<Date> parse(std::string_view text);
    static Date from_days(std::chrono::sys_days days);
    static Date today_local();

    std::chrono::sys_days days() const;
    Date add_days(int n) const { return from_days(days() + std::chrono::days(n)); }
    int days_until(const Date& later) const {
        // Years run from -32767 to 32767, so the days between two dates fit an int.
        return static_cast<int>((later.days() - days()).count());
    }
    std::string to_string() const;

    auto operator<=>(const Date&) const = default;
};

// A date and time as ISO text. Accepts "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.ffffff]]" with an
// optional "Z" or offset; a blank in place of "T" is accepted and written back as "T".
struct Timestamp {
    std::string text;

    static std::optional<Timestamp> parse(std::string_view text);
    // Now, local time without zone, with microseconds.
    static Timestamp now_local();
    bool operator==(const Timestamp&) const = default;
};

// How a UTC time is written: bare, or followed by its offset "+00:00".
enum class UtcForm { bare, with_offset };
// Now in UTC as ISO text with microseconds: "2024-03-05T14:22:01.123456", or with
// UtcForm::with_offset "2024-03-05T14:22:01.123456+00:00".
std::string utc_now_iso(UtcForm form);

// The Dutch period labels of the reports and the money-flow graph.
// "Maart 2024". `month` must be 1-12.
std::string nl_month_label(int year, int month);
// "2024" for one year, "2022–2024" (en dash) for several.
std::string year_span_label(int first_year, int last_year);

}  // namespace kestrova
