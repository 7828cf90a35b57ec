/*
 * Turns ISO date and time text into checked values and back, reads the clock, and builds the Dutch
 * period labels. Date parsing runs through digits, then number, then Date::valid, so a parsed Date
 * is a real calendar day. Timestamp::parse reuses that for the first ten characters, then walks
 * the rest with one index while it builds a normalized text. A Timestamp holds only that text, so
 * equality compares spelling: one moment written with "Z" and with "+00:00" gives two unequal
 * values.
 */
#include "core/date.h"

#include <fmt/format.h>
#include <sys/time.h>

#include <array>
#include <ctime>

namespace kestrova {
namespace {

// Checks the bounds itself, so callers may ask about positions past the end and simply get false.
bool digits(std::string_view s, size_t pos, size_t n) {
    if (pos + n > s.size()) return false;
    for (size_t i = pos; i < pos + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Needs a range that digits has already accepted, since nothing is checked here. Callers read at
// most four digits, which an int holds easily.
int number(std::string_view s, size_t pos, size_t n) {
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

}  // namespace

bool Date::valid(int y, int m, int d) {
    // The range test comes first so that no negative number reaches the unsigned conversions. The
    // calendar check then settles month lengths and leap years: 2024-02-29 passes, 2023-02-29 does
    // not.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{unsigned(m)},
                                       std::chrono::day{unsigned(d)}}
        .ok();
}

std::optional<Date> Date::parse(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !digits(t, 0, 4) || !digits(t, 5, 2) ||
        !digits(t, 8, 2))
        return std::nullopt;
    Date d{number(t, 0, 4), number(t, 5, 2), number(t, 8, 2)};
    if (!valid(d.year, d.month, d.day)) return std::nullopt;
    return d;
}

Date Date::from_days(std::chrono::sys_days days) {
    std::chrono::year_month_day ymd{days};
    return Date{int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))};
}

Date Date::today_local() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // The C library counts years from 1900 and months from 0.
    return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// The day count behind add_days and days_until: 2024-02-28 plus 2 days comes back through
// from_days as 2024-03-01.
std::chrono::sys_days Date::days() const {
    return std::chrono::sys_days{std::chrono::year_month_day{std::chrono::year{year},
                                                             std::chrono::month{unsigned(month)},
                                                             std::chrono::day{unsigned(day)}}};
}

std::string Date::to_string() const {
    return fmt::format("{:04d}-{:02d}-{:02d}", year, month, day);
}

std::optional<Timestamp> Timestamp::parse(std::string_view t) {
    // Shorter text is merely clipped by substr and then fails the length test in Date::parse.
    auto date = Date::parse(t.substr(0, 10));
    if (!date) return std::nullopt;
    std::string out(t.substr(0, 10));
    if (t.size() == 10) return Timestamp{out};
    if (t[10] != 'T' && t[10] != ' ') return std::nullopt;
    size_t p = 11;
    // The order matters: each length test guards the index that follows it.
    if (!digits(t, p, 2) || p + 2 >= t.size() || t[p + 2] != ':' || !digits(t, p + 3, 2))
        return std::nullopt;
    if (number(t, p, 2) > 23 || number(t, p + 3, 2) > 59) return std::nullopt;
    out += 'T';
    out += t.substr(p, 5);
    p += 5;
    if (p < t.size() && t[p] == ':') {
        // Second 60, a leap second, is refused.
        if (!digits(t, p + 1, 2) || number(t, p + 1, 2) > 59) return std::nullopt;
        out += t.substr(p, 3);
        p += 3;
        if (p < t.size() && t[p] == '.') {
            size_t q = p + 1;
            while (q < t.size() && t[q] >= '0' && t[q] <= '9')
                ++q;
            // A point needs one to nine digits after it; they are kept as written, neither padded
            // nor cut.
            if (q == p + 1 || q - p - 1 > 9) return std::nullopt;
            out += t.substr(p, q - p);
            p = q;
        }
    } else {
        // Missing seconds are filled in, so "2024-03-05 14:22" becomes "2024-03-05T14:22:00".
        out += ":00";
    }
    if (p == t.size()) return Timestamp{out};
    if (t[p] == 'Z' && p + 1 == t.size()) return Timestamp{out + "Z"};
    // Takes +01:00, +0100 and +01, and keeps the spelling given.
    if (t[p] == '+' || t[p] == '-') {
        std::string_view z = t.substr(p + 1);
        if ((z.size() == 5 && digits(z, 0, 2) && z[2] == ':' && digits(z, 3, 2)) ||
            (z.size() == 4 && digits(z, 0, 4)) || (z.size() == 2 && digits(z, 0, 2)))
            return Timestamp{out + std::string(t.substr(p))};
    }
    return std::nullopt;
}

namespace {

// Now as ISO text with microseconds, in local time or in UTC.
std::string iso_now(bool utc) {
    // One clock reading supplies both seconds and microseconds, so the two cannot disagree.
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    if (utc)
        gmtime_r(&tv.tv_sec, &tm);
    else
        localtime_r(&tv.tv_sec, &tm);
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:06d}", tm.tm_year + 1900,
                       tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                       static_cast<int>(tv.tv_usec));
}

}  // namespace

Timestamp Timestamp::now_local() {
    return Timestamp{iso_now(false)};
}

std::string utc_now_iso(UtcForm form) {
    std::string text = iso_now(true);
    if (form == UtcForm::with_offset) text += "+00:00";
    return text;
}

namespace {

constexpr std::array<const char*, 12> kDutchMonths = {
    "Januari", "Februari", "Maart",     "April",   "Mei",      "Juni",
    "Juli",    "Augustus", "September", "Oktober", "November", "December"};

}  // namespace

std::string nl_month_label(int year, int month) {
    // Month 3 reads index 2, "Maart". For month 0 or 13, at() throws std::out_of_range.
    return std::string(kDutchMonths.at(static_cast<size_t>(month - 1))) + " " +
           std::to_string(year);
}

std::string year_span_label(int first_year, int last_year) {
    if (first_year == last_year) return std::to_string(first_year);
    return std::to_string(first_year) + "\u2013" + std::to_string(last_year);
}

}  // namespace kestrova
