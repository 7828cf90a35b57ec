/*
 * Prepares text for the PDF reports and stamps the current minute; no function keeps state, and
 * narrative_markup builds on escape_markup.
 */
#include "services/reports/common/report_text.h"

#include <ctime>

#include "core/text.h"

namespace kestrova::reports {

std::string shorten(std::string_view text, size_t max) {
    if (text::code_point_count(text) <= max) return std::string(text);
    // Without this, max − 1 below would wrap round to the largest size_t.
    if (max == 0) return "";
    return text::truncate(text, max - 1) + "…";
}

std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string narrative_markup(std::string_view text) {
    std::string out;
    // Escaping comes first because, run afterwards, it would turn the inserted break tags into
    // literal text.
    for (char c : escape_markup(text)) {
        if (c == '\n') {
            out += "<br/>";
            continue;
        }
        out.push_back(c);
    }
    return out;
}

std::string now_minutes(bool utc) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (utc)
        gmtime_r(&now, &tm);
    else
        localtime_r(&now, &tm);
    char buf[32];
    // A four-digit year gives 16 characters and the closing null, well within buf.
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

}  // namespace kestrova::reports
