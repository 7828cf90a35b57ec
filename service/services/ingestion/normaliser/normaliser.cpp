#include "services/ingestion/normaliser/normaliser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "core/account_number.h"
#include "core/digest.h"
#include "core/regex.h"
#include "core/text.h"

namespace kestrova::normaliser {
namespace {

// ------------------------------------------------------------------ word sets

const std::vector<std::string> kFiller = {"ADDEBITO",    "AFFITTO",
                                          "AFREKENING",  "AMERICAN EXPRESS",
                                          "AMEX",        "B.V.",
                                          "BA",          "BANK CARD",
                                          "BEA",         "BETAALAUTOMAAT",
                                          "BETAALPAS",   "BETALING",
                                          "BETALPAAS",   "BIC",
                                          "BONIFICO",    "BV",
                                          "CARTA",       "CARTE DE DÉBIT",
                                          "CHECK CARD",  "D'",
                                          "DA",          "DE",
                                          "DEBIT CARD",  "DEL",
                                          "DEN",         "DER",
                                          "DI",          "EN",
                                          "FROM",        "GIROCARD",
                                          "HUUR",        "IBAN",
                                          "INC",         "INCASSO",
                                          "LA",          "LE",
                                          "LOON",        "LTD",
                                          "MAESTRO",     "MASTERCARD",
                                          "N.V.",        "NAAR",
                                          "NL",          "NR",
                                          "OVERBOEKING", "PAGAMENTO",
                                          "PAS",         "PENSIOEN",
                                          "PENSION",     "PIN",
                                          "PINBETALING", "POS",
                                          "POS DB",      "POS DEBIT",
                                          "REF",         "RENT",
                                          "SALARIS",     "SALARY",
                                          "SDR",         "SEPA",
                                          "STIPEND",     "THE",
                                          "TO",          "TRANSFER",
                                          "V-PAY",       "VAN",
                                          "VDP",         "VISA",
                                          "VON"};

const std::vector<std::string> kParticles = {"LA", "DER", "VAN", "LE", "DEL", "DA",
                                             "DE", "DEN", "D'",  "DI", "VON"};

// The Dutch online department store appears as its web domain.
const std::vector<std::string> kBusiness = {
    "ADOBE",      "ALDI",        "AMAZON",     "APPLE",    "AVIA",         "B.V.",     "BANK",
    "BAR",        "BELASTING",   "BOL.COM",    "BP",       "BV",           "CAFE",     "CINEMA",
    "CITY",       "CLINIC",      "CLOTHING",   "COOLBLUE", "COOP",         "CORP",     "DELIVEROO",
    "DIRK",       "ESSO",        "FASHION",    "FLINK",    "GARAGE",       "GEMEENTE", "GETIR",
    "GOOGLE",     "GOVERNMENT",  "GROUP",      "HEIJN",    "HOLDING",      "HOSPITAL", "HOTEL",
    "INC",        "JUMBO",       "LIDL",       "LTD",      "LUKOIL",       "MALL",     "MANAGEMENT",
    "MARKET",     "MICROSOFT",   "NETFLIX",    "PARKING",  "PHARMACY",     "PLUS",     "PROVINCE",
    "Q8",         "RD.",         "RESTAURANT", "ROAD",     "SERVICES",     "SHELL",    "SHOP",
    "SOLUTIONS",  "SPAR",        "SPOTIFY",    "STATE",    "STORE",        "STR.",     "STRAAT",
    "STREET",     "SUPERMARKET", "TEXACO",     "THEATER",  "THUISBEZORGD", "TOTAL",    "UBER",
    "WATERSCHAP", "ZALANDO"};

const std::vector<std::string> kPrefixes = {"ADDEBITO DIRETTO ",
                                            "OVERBOEKING NAAR ",
                                            "INCASSO SEPA DA ",
                                            "OVERBOEKING VAN ",
                                            "TRANSFER FROM ",
                                            "BETALING NAAR ",
                                            "BETALING VAN ",
                                            "BONIFICO DA ",
                                            "TRANSFER TO ",
                                            "OVERBOEKING ",
                                            "PAGAMENTO A ",
                                            "BONIFICO A ",
                                            "FROM ",
                                            "NAAR ",
                                            "VAN ",
                                            "TO "};

const std::vector<std::string> kMonthWords = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

bool contains(const std::vector<std::string>& set, const std::string& s) {
    return std::find(set.begin(), set.end(), s) != set.end();
}

// ------------------------------------------------------------------ helpers

bool starts_with(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

std::string strip_right(std::string s, std::string_view chars) {
    while (!s.empty() && chars.find(s.back()) != std::string_view::npos)
        s.pop_back();
    return s;
}

bool all_letters(std::string_view s) {
    if (s.empty()) return false;
    for (char32_t c : text::to_u32(s))
        if (!text::is_letter(c)) return false;
    return true;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char32_t c : text::to_u32(s))
        if (!text::is_digit(c)) return false;
    return true;
}

int to_int(std::string_view digits) {
    int v = 0;
    for (char c : digits)
        v = v * 10 + (c - '0');
    return v;
}

// The calendar's own refusals, worded as the calendar words them.
Date make_date(int y, int m, int d) {
    if (y < 1 || y > 9999) throw ValueError("year " + std::to_string(y) + " is out of range");
    if (m < 1 || m > 12) throw ValueError("month must be in 1..12");
    if (!Date::valid(y, m, d)) throw ValueError("day is out of range for month");
    return Date{y, m, d};
}

// ------------------------------------------------------------------ months

const std::map<std::string, int>& month_table() {
    static const std::map<std::string, int> table = [] {
        const std::vector<std::pair<int, std::vector<std::string>>> rows = {
            {1, {"jan", "ιαν", "ene", "gen"}},
            {2, {"feb", "φεβ", "fév"}},
            {3, {"mar", "mrt", "μαρ"}},
            {4, {"apr", "απρ", "avr", "abr"}},
            {5, {"may", "mei", "μαι", "mai", "mag"}},
            {6, {"jun", "giu"}},
            {7, {"jul", "lug"}},
            {8, {"aug", "αυγ", "aou", "aoû", "ago"}},
            {9, {"sep", "σεπ", "set"}},
            {10, {"oct", "okt", "οκτ", "ott"}},
            {11, {"nov", "νοε"}},
            {12, {"dec", "δεκ", "déc", "dic"}},
        };
        std::map<std::string, int> t;
        for (const auto& [month, prefixes] : rows)
            for (const auto& p : prefixes)
                t.emplace(p, month);
        return t;
    }();
    return table;
}

std::optional<int> lookup_prefix(std::string_view lower_word) {
    const std::string prefix = text::truncate(lower_word, 3);
    const auto& t = month_table();
    auto it = t.find(prefix);
    if (it == t.end()) return std::nullopt;
    return it->second;
}

// The month of a word by its first three letters. Written Greek carries accents the table
// leaves out ("Μάρτιος"), and its June and July share three letters ("Ιούνιος", "Ιούλιος"):
// when the word as written has no entry, it is looked up without accents, with the fourth
// letter telling those two apart.
std::optional<int> month_of(std::string_view word) {
    const std::string lower = text::to_lower(word);
    if (auto m = lookup_prefix(lower)) return m;
    const std::string bare = text::strip_accents(lower);
    if (starts_with(bare, "ιουν")) return 6;
    if (starts_with(bare, "ιουλ")) return 7;
    return lookup_prefix(bare);
}

}  // namespace

const std::vector<std::string>& filler_words() {
    return kFiller;
}
const std::vector<std::string>& surname_particles() {
    return kParticles;
}
const std::vector<std::string>& business_keywords() {
    return kBusiness;
}
const std::vector<std::string>& transfer_prefixes() {
    return kPrefixes;
}

// ------------------------------------------------------------------ parse_date

// A printed year of two digits: 2000 and later below this, 1900s from it.
constexpr int kTwoDigitYearPivot = 50;

int full_year(int yy) {
    return yy < kTwoDigitYearPivot ? 2000 + yy : 1900 + yy;
}

namespace {

// What a text's characters leave open, found in one pass so that a word which cannot take a
// shape is not matched against it. A byte past ASCII counts as a letter: it may be one of any
// script (and, for the ordinal's look-behind, a digit of any script).
struct ShapesOpen {
    bool digit = false;  // every shape holds an ASCII digit
    // Digits and the marks [-./] alone, in runs as a year-first date or a day and month with
    // or without a year print them.
    bool numeric = false;
    // One run of three letters or more, a day of one or two digits and maybe a year of two or
    // four, marks among " -.," and a blank or hyphen: the month-word shapes.
    bool month_word = false;
    // A digit followed by a letter an ordinal's suffix begins with.
    bool ordinal = false;
};

enum class CharKind : unsigned char { kDigit, kLetter, kMark };

CharKind kind_of(char c) {
    if (c >= '0' && c <= '9') return CharKind::kDigit;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return letter || static_cast<unsigned char>(c) >= 0x80 ? CharKind::kLetter : CharKind::kMark;
}

// The runs of digits, letters and marks a text is made of.
struct Runs {
    static constexpr size_t kMostDigitRuns = 3;  // no shape has more
    size_t digit_runs = 0, letter_runs = 0, most_letters = 0;
    size_t digit_lengths[kMostDigitRuns] = {};
    bool numeric_marks = true, word_marks = true, separator = false, ordinal = false;
};

// Stops early where no shape is left: more digit runs than any shape has, or a mark no shape
// takes (the ordinal's suffix, which goes later, only ever removes letters).
Runs runs_of(std::string_view v) {
    // The suffixes "st", "nd", "rd", "th" in either case.
    static constexpr std::string_view kOrdinalStarts = "sSnNrRtT";
    Runs r;
    size_t run = 0;
    std::optional<CharKind> last;
    for (const char c : v) {
        const CharKind kind = kind_of(c);
        const bool starts = last != kind;
        run = starts ? 1 : run + 1;
        if (kind == CharKind::kDigit) {
            if (starts) ++r.digit_runs;
            if (r.digit_runs > Runs::kMostDigitRuns) return r;
            r.digit_lengths[r.digit_runs - 1] = run;
        } else if (kind == CharKind::kLetter) {
            if (starts) ++r.letter_runs;
            r.most_letters = std::max(r.most_letters, run);
            const bool suffix =
                last == CharKind::kDigit && kOrdinalStarts.find(c) != std::string_view::npos;
            if (suffix || static_cast<unsigned char>(c) >= 0x80) r.ordinal = true;
        } else {
            r.numeric_marks = r.numeric_marks && (c == '-' || c == '.' || c == '/');
            r.word_marks = r.word_marks && (c == ' ' || c == '-' || c == '.' || c == ',');
            r.separator = r.separator || c == ' ' || c == '-';
            if (!r.numeric_marks && !r.word_marks) return r;
        }
        last = kind;
    }
    return r;
}

ShapesOpen shapes_open(std::string_view v) {
    constexpr size_t kMonthWordLetters = 3;
    constexpr size_t kDayDigits = 2, kShortYear = 2, kLongYear = 4;
    const Runs r = runs_of(v);
    const size_t* n = r.digit_lengths;
    auto day = [](size_t len) { return len <= kDayDigits; };
    auto year = [](size_t len) { return len == kShortYear || len == kLongYear; };
    ShapesOpen open;
    open.digit = r.digit_runs > 0;
    open.ordinal = r.ordinal;
    const bool day_month = r.digit_runs == 2 && day(n[0]) && day(n[1]);
    const bool with_year = r.digit_runs == 3 && ((n[0] == kLongYear && day(n[1]) && day(n[2])) ||
                                                 (day(n[0]) && day(n[1]) && year(n[2])));
    open.numeric = r.letter_runs == 0 && r.numeric_marks && (day_month || with_year);
    const bool day_and_year = day(n[0]) && (r.digit_runs == 1 || (r.digit_runs == 2 && year(n[1])));
    open.month_word = r.letter_runs == 1 && r.most_letters >= kMonthWordLetters && r.word_marks &&
                      r.separator && day_and_year;
    return open;
}

// "12th Feb", "Feb 1st": the ordinal's letters go, the day stays.
std::string without_ordinals(const std::string& v) {
    static const Regex ordinal(R"((?<=\b\d|\b\d\d)(?:st|nd|rd|th)(?=[ ,\-]|$))",
                               Regex::kIgnoreCase);
    return ordinal.replace(v, std::string_view(""));
}

// The four numeric shapes: year first, a day and month with a year of four or two digits, a
// day and month alone.
std::optional<ReadDate> numeric_date(const std::string& v, int year, std::string_view date_format) {
    static const Regex ymd(R"(([0-9]{4})[-./]([0-9]{1,2})[-./]([0-9]{1,2})\.?)");
    static const Regex dmy(R"(([0-9]{1,2})[/\-.]([0-9]{1,2})[/\-.]([0-9]{4}))");
    static const Regex dmy_short(R"(([0-9]{1,2})[/\-.]([0-9]{1,2})[/\-.]([0-9]{2}))");
    // "19.01.": a dotted day and month may end in the dot that ends a German date.
    static const Regex dm(R"(([0-9]{1,2})[/\-.]([0-9]{1,2})\.?)");

    if (auto m = ymd.full_match(v)) {
        return ReadDate{make_date(to_int(m->view(1)), to_int(m->view(2)), to_int(m->view(3))),
                        true};
    }
    auto numeric = [&](int first, int second, int y) {
        int day = first, month = second;
        if (date_format == kMonthFirst) std::swap(day, month);
        if (month > 12) std::swap(day, month);
        return make_date(y, month, day);
    };
    if (auto m = dmy.full_match(v)) {
        return ReadDate{numeric(to_int(m->view(1)), to_int(m->view(2)), to_int(m->view(3))), true};
    }
    if (auto m = dmy_short.full_match(v)) {
        return ReadDate{
            numeric(to_int(m->view(1)), to_int(m->view(2)), full_year(to_int(m->view(3)))), true};
    }
    if (auto m = dm.full_match(v)) {
        return ReadDate{numeric(to_int(m->view(1)), to_int(m->view(2)), year), false};
    }
    return std::nullopt;
}

// The five shapes with the month in words. A month word may be abbreviated with a dot
// ("avr.").
std::optional<ReadDate> month_word_date(const std::string& v, int year) {
    // "14 Dec23": the year may be glued to the month word.
    static const Regex d_mon_y(R"(([0-9]{1,2})[ \-](\p{L}{3,})\.?[ \-]?([0-9]{4}))");
    static const Regex d_mon_yy(R"(([0-9]{1,2})[ \-](\p{L}{3,})\.?[ \-]?([0-9]{2}))");
    static const Regex mon_d_y(R"((\p{L}{3,})\.?[ \-]([0-9]{1,2})[ ,\-]([0-9]{4}))");
    static const Regex d_mon(R"(([0-9]{1,2})[ \-](\p{L}{3,})\.?)");
    static const Regex mon_d(R"((\p{L}{3,})\.?[ \-]([0-9]{1,2}))");

    if (auto m = d_mon_y.full_match(v)) {
        if (auto month = month_of(m->view(2)))
            return ReadDate{make_date(to_int(m->view(3)), *month, to_int(m->view(1))), true};
    }
    if (auto m = d_mon_yy.full_match(v)) {
        if (auto month = month_of(m->view(2)))
            return ReadDate{make_date(full_year(to_int(m->view(3))), *month, to_int(m->view(1))),
                            true};
    }
    if (auto m = mon_d_y.full_match(v)) {
        if (auto month = month_of(m->view(1)))
            return ReadDate{make_date(to_int(m->view(3)), *month, to_int(m->view(2))), true};
    }
    if (auto m = d_mon.full_match(v)) {
        if (auto month = month_of(m->view(2)))
            return ReadDate{make_date(year, *month, to_int(m->view(1))), false};
    }
    if (auto m = mon_d.full_match(v)) {
        if (auto month = month_of(m->view(1)))
            return ReadDate{make_date(year, *month, to_int(m->view(2))), false};
    }
    return std::nullopt;
}

// The date the text names, or nothing when it has no date's shape; throws ValueError when it
// has one but names no real day.
std::optional<ReadDate> read_date(const std::string& text, std::optional<int> context_year,
                                  std::string_view date_format) {
    ShapesOpen open = shapes_open(text);
    if (!open.digit) return std::nullopt;
    const int year = context_year ? *context_year : Date::today_local().year;
    // The shapes are judged on the text without its ordinal's suffix.
    const bool ordinal = open.ordinal;
    std::string stripped;
    if (ordinal) {
        stripped = without_ordinals(text);
        if (stripped != text) open = shapes_open(stripped);
    }
    const std::string& v = ordinal ? stripped : text;
    if (open.numeric) return numeric_date(v, year, date_format);
    if (open.month_word) return month_word_date(v, year);
    return std::nullopt;
}

// Any year will do for telling whether a text is a date at all; a leap year lets 29 February
// through.
constexpr int kAnyLeapYear = 2000;

// A numeric day and month with a dot and nothing else ("02.10", "9.99") reads as a date but
// is printed the way small amounts are: it counts as a date only where a date stands.
bool dotted_pair(std::string_view word) {
    static const Regex pair(R"(^[0-9]{1,2}\.[0-9]{1,2}$)");
    return pair.contains(word);
}

// The words joined by one blank.
std::string joined(const std::vector<std::string>& words, size_t from, size_t count) {
    std::string out;
    for (size_t i = from; i < from + count; ++i) {
        if (i > from) out += ' ';
        out += words[i];
    }
    return out;
}

}  // namespace

Date parse_date(std::string_view value, std::optional<int> context_year,
                std::string_view date_format) {
    const std::string v = text::strip(value);
    if (auto date = read_date(v, context_year, date_format)) return date->date;
    throw ValueError("Cannot parse date: " + quote_for_message(v));
}

std::optional<Date> try_parse_date(std::string_view value, std::optional<int> context_year,
                                   std::string_view date_format) {
    if (auto r = try_read_date(value, context_year, date_format)) return r->date;
    return std::nullopt;
}

std::set<int> printed_years(std::string_view text) {
    static const Regex four_digits(R"(\b(19[0-9]{2}|20[0-9]{2})\b)");
    static const Regex numeric_short(R"(\b[0-9]{1,2}[/\-.][0-9]{1,2}[/\-.]([0-9]{2})\b)");
    static const Regex month_word_short(R"(\b[0-9]{1,2}[ \-]\p{L}{3,}\.?[ \-]?'?([0-9]{2})\b)");
    std::set<int> years;
    for (const auto& m : four_digits.find_all(text))
        years.insert(std::stoi(m.str(1)));
    for (const Regex* shape : {&numeric_short, &month_word_short})
        for (const auto& m : shape->find_all(text))
            years.insert(full_year(std::stoi(m.str(1))));
    return years;
}

std::optional<ReadDate> try_read_date(std::string_view value, std::optional<int> context_year,
                                      std::string_view date_format) {
    try {
        return read_date(text::strip(value), context_year, date_format);
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

bool is_year_less_date(std::string_view value) {
    const auto r = try_read_date(value, kAnyLeapYear);
    return r && !r->year_printed;
}

bool is_date_text(std::string_view value) {
    const std::string t = text::strip(value);
    return !dotted_pair(t) && try_read_date(t, kAnyLeapYear).has_value();
}

size_t date_phrase_length(const std::vector<std::string>& words, size_t from,
                          const PhraseOptions& options) {
    const size_t most = from < words.size() ? std::min(kMostDateWords, words.size() - from) : 0;
    size_t length = 0;
    for (size_t n = most; n >= 1; --n) {
        const std::string phrase = joined(words, from, n);
        if (n == 1 && dotted_pair(phrase) && !options.dotted_pair) continue;
        const auto r =
            try_read_date(phrase, options.context_year.value_or(kAnyLeapYear), options.date_format);
        if (!r) continue;
        if (length != 0) return n;  // the shorter reading of a far two-digit year
        length = n;
        // A two-digit year after a month word far from the statement's year ("03 Jan 12
        // Coffee" read as 2012) is the description's first word: a shorter reading wins.
        const std::string& last = words[from + n - 1];
        const bool two_digit_year =
            n > 1 && last.size() == 2 && all_digits(last) && r->year_printed;
        if (!(two_digit_year && options.context_year &&
              std::abs(r->date.year - *options.context_year) > kYearDrift))
            return n;
    }
    return length;
}

std::optional<LeadingDate> leading_date(std::string_view line, const PhraseOptions& options) {
    std::vector<std::string> words;
    std::vector<size_t> ends;
    size_t i = 0;
    while (i < line.size() && words.size() < kMostDateWords) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i == start) break;
        words.emplace_back(line.substr(start, i - start));
        ends.push_back(i);
    }
    const size_t n = date_phrase_length(words, 0, options);
    if (n == 0) return std::nullopt;
    const std::string phrase = joined(words, 0, n);
    const auto r = try_read_date(phrase, options.context_year, options.date_format);
    if (!r) return std::nullopt;
    return LeadingDate{phrase, ends[n - 1], *r};
}

bool holds_date(std::string_view text) {
    if (holds_numeric_date(text)) return true;
    if (text::is_ascii_without_digits(text)) return false;
    const std::vector<std::string> words = text::split_whitespace(text);
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        // Only a phrase with its month in words is left to find here.
        const size_t n = date_phrase_length(words, i, {});
        if (n >= 2) return true;
    }
    return false;
}

bool holds_numeric_date(std::string_view text) {
    static const Regex numeric(R"(\b(\d{1,2})[-./](\d{1,2})(?:[-./]\d{2,4})?\b)");
    auto real = [](int day, int month) { return Date::valid(2000, month, day); };  // a leap year
    for (const Regex::Match& m : numeric.find_all(text)) {
        const int a = to_int(m.view(1)), b = to_int(m.view(2));
        if (!real(a, b) && !real(b, a)) continue;
        std::string_view before = text.substr(0, m.start());
        while (!before.empty() && before.back() == ' ')
            before.remove_suffix(1);
        const bool currency = before.ends_with("$") || before.ends_with("€") ||
                              before.ends_with("£") || before.ends_with("¥");
        std::string_view after = text.substr(m.end());
        while (!after.empty() && after.front() == ' ')
            after.remove_prefix(1);
        if (!currency && !after.starts_with("%")) return true;
    }
    return false;
}

namespace {

// Whether the digits at `start` end a date or a reference rather than begin a figure: they
// follow "/", "." or a "-" joined to the word before ("1/10", "07-15", "REF-12"), or they are
// the day after a month word ("Jan 15").
bool ends_date_or_reference(std::string_view text, size_t start) {
    if (start == 0) return false;
    const char before = text[start - 1];
    if (before == '/' || before == '#') return true;
    if (before == '-')
        return start >= 2 && std::isalnum(static_cast<unsigned char>(text[start - 2]));
    if (before != ' ') return false;
    size_t end = start - 1;
    while (end > 0 && text[end - 1] == ' ')
        --end;
    size_t begin = end;
    while (begin > 0 && text[begin - 1] != ' ' && text[begin - 1] != '\n')
        --begin;
    if (begin == end) return false;
    size_t digits_end = start;
    while (digits_end < text.size() && std::isdigit(static_cast<unsigned char>(text[digits_end])))
        ++digits_end;
    const std::vector<std::string> words = {std::string(text.substr(begin, end - begin)),
                                            std::string(text.substr(start, digits_end - start))};
    return date_phrase_length(words, 0) == 2;
}

}  // namespace

std::string join_space_thousands(std::string_view text) {
    static const Regex grouped(
        R"((?<![\d.,])(\d{1,3})((?:(?: |\x{00A0}|\x{202F})\d{3})+)([.,])(\d{2})(?![\d.,]))");
    // Most texts hold no digit followed by a blank and a digit: nothing to join.
    if (text.find_first_of("0123456789") == std::string_view::npos) return std::string(text);
    return grouped.replace(text, [text](const Regex::Match& m) {
        // A date or a reference before an amount is two numbers, not one figure.
        if (ends_date_or_reference(text, m.start())) return m.str();
        const char decimal = m.view(3).front();
        const char group = decimal == ',' ? '.' : ',';
        std::string out = m.str(1);
        for (char32_t c : text::to_u32(m.view(2))) {
            if (c >= U'0' && c <= U'9')
                out.push_back(static_cast<char>(c));
            else
                out.push_back(group);
        }
        return out + decimal + m.str(4);
    });
}

std::string currency_position_in(std::string_view text) {
    static const Regex after(R"(\d[.,]\d{2}[ \x{00A0}]?(?:€|\$|£|¥|EUR\b|USD\b|GBP\b|CHF\b))");
    static const Regex before(R"((?:€|\$|£|¥|\bEUR|\bUSD|\bGBP|\bCHF)[ \x{00A0}]?[+\-]?\d)");
    const size_t suffix = after.find_all(text).size();
    const size_t prefix = before.find_all(text).size();
    return suffix > prefix ? "suffix" : "prefix";
}

// ------------------------------------------------------------------ descriptions

std::string clean_description(std::string_view raw) {
    static const Regex reference(R"(^\s*\d{1,4}\s+[A-Z][.\s]+)");
    std::string s = text::nfc(raw);
    s = reference.replace(s, "");
    return text::remove_other(text::collapse_whitespace(s));
}

namespace {

bool ascii_word_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the word boundary `\b` is ruled out between the byte before `at` and the one at it,
// judged on ASCII alone: a byte of a wider character leaves it open.
bool boundary_ruled_out(std::string_view s, size_t at) {
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    const bool has_before = at > 0, has_after = at < s.size();
    if ((has_before && !ascii(s[at - 1])) || (has_after && !ascii(s[at]))) return false;
    const bool before = has_before && ascii_word_char(s[at - 1]);
    const bool after = has_after && ascii_word_char(s[at]);
    return before == after;
}

// False when `\bWORD\b` cannot match `s`: the word's text is nowhere in it, or every place
// it stands lacks a word boundary at one of its ends. A cheap test before running the
// expression, which tries every word at every place.
bool may_hold_word(std::string_view s, std::string_view word) {
    for (size_t at = s.find(word); at != std::string_view::npos; at = s.find(word, at + 1)) {
        if (!boundary_ruled_out(s, at) && !boundary_ruled_out(s, at + word.size())) return true;
    }
    return false;
}

}  // namespace

std::string normalise_description(std::string_view raw) {
    static const Regex dates(R"(\d{1,2}[-/]\d{1,2}[-/]\d{2,4})");
    static const Regex times(R"(\d{2}:\d{2}(?::\d{2})?)");
    static const Regex labels(R"(\w+\s*:\S*)");
    static const Regex& ibans = iban_pattern(IbanWriting::kCompact);
    static const Regex bics(R"(\b[A-Z]{6}[A-Z0-9]{2}(?:[A-Z0-9]{3})?\b)");
    static const Regex numbers(R"(\b\d{3,}\b)");
    static const Regex codes(R"(\b[A-Z]{1,3}\d+[A-Z0-9]*\b)");
    static const Regex punctuation(R"([:/\\.])");
    static const Regex letters(R"(\b[A-Z]\b)");
    struct Filler {
        std::string word;
        Regex re;
    };
    static const std::vector<Filler> fillers = [] {
        std::vector<std::string> by_length = kFiller;
        std::stable_sort(by_length.begin(), by_length.end(), [](const auto& a, const auto& b) {
            return text::code_point_count(a) > text::code_point_count(b);
        });
        std::vector<Filler> out;
        for (const auto& f : by_length)
            out.push_back({f, Regex("\\b" + Regex::escape(f) + "\\b")});
        return out;
    }();

    std::string s = text::strip(text::to_upper(text::nfc(raw)));
    // Each pass that cannot match is skipped, its replacement being the text itself: the date,
    // time, label and punctuation shapes need their marks, the number shapes an ASCII digit
    // when the text is ASCII, a filler its own letters at word boundaries.
    const auto holds_any = [&](const char* marks) {
        return s.find_first_of(marks) != std::string::npos;
    };
    if (holds_any("-/")) s = dates.replace(s, " ");
    if (holds_any(":")) s = times.replace(s, " ");
    if (holds_any(":")) s = labels.replace(s, " ");
    const bool no_digits = text::is_ascii_without_digits(s);
    if (!no_digits) s = ibans.replace(s, " ");
    s = bics.replace(s, " ");
    if (!no_digits) s = numbers.replace(s, " ");
    if (!no_digits) s = codes.replace(s, " ");
    if (holds_any(":/\\.")) s = punctuation.replace(s, " ");
    for (const Filler& f : fillers)
        if (may_hold_word(s, f.word)) s = f.re.replace(s, " ");
    s = letters.replace(s, " ");
    return text::collapse_whitespace(s);
}

namespace {

// The part after a transfer prefix (upper case, trimmed), or the whole upper-case text.
std::pair<std::string, std::string> upper_and_core(std::string_view description) {
    std::string upper = text::strip(text::to_upper(description));
    for (const auto& p : kPrefixes) {
        if (starts_with(upper, p))
            return {upper, text::strip(std::string_view(upper).substr(p.size()))};
    }
    return {upper, upper};
}

bool starts_with_prefix(const std::string& upper) {
    return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                       [&](const std::string& p) { return starts_with(upper, p); });
}

}  // namespace

bool is_likely_person(std::string_view description) {
    static const Regex initial(R"(\p{L}\.\s*\p{L}+)", Regex::kIgnoreCase);
    static const text::LiteralSet business(kBusiness);
    const auto [upper, core] = upper_and_core(description);
    if (business.found_in(upper)) return false;
    if (initial.contains(upper)) return true;
    const auto words = text::split_whitespace(core);
    if (words.size() >= 2 && words.size() <= 3 &&
        std::all_of(words.begin(), words.end(),
                    [](const std::string& w) { return all_letters(w); }))
        return true;
    return false;
}

std::pair<std::optional<std::string>, std::optional<std::string>> extract_counterparty(
    std::string_view description) {
    const Regex& labelled = labelled_iban_pattern(IbanWriting::kLooseGroups);
    const Regex& bare = iban_pattern(IbanWriting::kLooseGroups);
    static const Regex trailing_bic(R"([A-Z]{4}[A-Z]{2}[A-Z0-9]{2,3}$)");
    static const Regex name_label(
        R"((?:Naam|Name)\s*[:/]\s*(.+?)(?=\s*(?:IBAN|BIC|Kenmerk|Omschrijving|$)))",
        Regex::kIgnoreCase);
    static const Regex tikkie(R"(Tikkie.*?(?:van|from)\s+(.{2,}?)(?= voor| for|$))",
                              Regex::kIgnoreCase);
    static const Regex initial_word(R"(\p{L}+\.)");

    std::optional<std::string> iban;
    if (auto m = labelled.search(description)) {
        std::string v = account_without_whitespace(m->view(1));
        v = trailing_bic.replace(v, "");
        if (text::code_point_count(v) >= 14) iban = v;
    }
    if (!iban) {
        if (auto m = bare.search(description)) {
            std::string v = account_without_whitespace(m->view(1));
            if (text::code_point_count(v) >= 14) iban = v;
        }
    }

    std::optional<std::string> name;
    auto accept = [&](std::string_view found) {
        std::string n = strip_right(text::strip(found), "/,;:");
        if (text::code_point_count(n) >= 2 && !all_digits(n)) name = n;
    };
    if (auto m = name_label.search(description)) {
        accept(m->view(1));
    } else if (auto t = tikkie.search(description)) {
        accept(t->view(1));
    }

    if (!name) {
        const auto [upper, core] = upper_and_core(description);
        if (starts_with_prefix(upper) || is_likely_person(description)) {
            std::vector<std::string> kept;
            for (const std::string& word : text::split_whitespace(core)) {
                const std::string w = strip_right(word, ",;:/");
                const std::string key = strip_right(text::to_upper(w), ".");
                const bool stop_word =
                    contains(kFiller, key) || key == "ID" || contains(kMonthWords, key);
                if (stop_word && !contains(kParticles, key)) break;
                if (all_letters(w) ||
                    (text::code_point_count(w) <= 3 && initial_word.full_match(w))) {
                    kept.push_back(w);
                } else {
                    const std::string bare_word = strip_right(w, ".");
                    if (!all_letters(bare_word)) break;
                    kept.push_back(bare_word);
                }
                if (kept.size() == 4) break;
            }
            if (!kept.empty()) {
                std::string joined;
                for (const auto& k : kept)
                    joined += (joined.empty() ? "" : " ") + k;
                if (is_likely_person(joined)) name = text::to_title(joined);
            }
        }
    }
    return {iban, name};
}

namespace {

// The dollars a page can name, in the form statements carry them ("$" is the US dollar).
struct NamedDollar {
    const char* code;
    const char* symbol;
    std::vector<const char*> signs;  // prefixed signs, upper case
};

const std::vector<NamedDollar>& named_dollars() {
    static const std::vector<NamedDollar> dollars = {
        {"USD", "$", {"US"}},       {"SGD", "S$", {"S", "SG"}},  {"HKD", "HK$", {"HK"}},
        {"AUD", "A$", {"A", "AU"}}, {"CAD", "CA$", {"C", "CA"}}, {"NZD", "NZ$", {"NZ"}}};
    return dollars;
}

// How often the page names each dollar by its code or by a prefixed sign ("S$" but not the
// "S$" inside "US$"), outside lines that start with a date: such a line is a row, and a row's
// foreign amount ("03/15 CAFE TORONTO 5.25 CAD") names what was bought in, not the account's
// currency.
std::vector<size_t> dollar_mentions(std::string_view page) {
    static const std::vector<Regex> patterns = [] {
        std::vector<Regex> out;
        for (const NamedDollar& d : named_dollars()) {
            std::string alternatives = std::string(d.code) + "\\b";
            for (const char* sign : d.signs)
                alternatives += std::string("|") + sign + "\\$";
            out.emplace_back("(?<![A-Z])(?:" + alternatives + ")");
        }
        return out;
    }();
    std::vector<size_t> counts(patterns.size(), 0);
    for (size_t begin = 0; begin < page.size();) {
        const size_t end = std::min(page.find('\n', begin), page.size());
        const std::string_view line = page.substr(begin, end - begin);
        begin = end + 1;
        if (leading_date(text::strip(line), {})) continue;
        const std::string upper = text::to_upper(line);
        for (size_t i = 0; i < patterns.size(); ++i)
            counts[i] += patterns[i].find_all(upper).size();
    }
    return counts;
}

// A bare "$" names a dollar but not which one: the dollar the page names most often by code
// or prefixed sign; "$" where none is named, or where two are named equally often.
std::string dollar_named_on_page(std::string_view page) {
    const std::vector<size_t> counts = dollar_mentions(page);
    const auto most = std::max_element(counts.begin(), counts.end());
    if (*most == 0 || std::count(counts.begin(), counts.end(), *most) > 1) return "$";
    return named_dollars()[static_cast<size_t>(most - counts.begin())].symbol;
}

}  // namespace

std::optional<std::string> scavenge_currency_from_text(std::string_view t) {
    if (t.empty()) return std::nullopt;
    const std::string upper = text::to_upper(t);
    if (t.find("zł") != std::string_view::npos || upper.find("ZŁ") != std::string::npos)
        return "zł";
    static const Regex forint_sign(R"((?:^|\s)Ft(?:\.|\b))");
    if (forint_sign.contains(t)) return "Ft";
    if (t.find("Kč") != std::string_view::npos) return "Kč";
    if (t.find("лв") != std::string_view::npos) return "лв";
    if (t.find('$') != std::string_view::npos) return dollar_named_on_page(t);
    for (const char* sign : {"€", "£", "¥", "₣", "₺"})
        if (t.find(sign) != std::string_view::npos) return std::string(sign);
    static const std::vector<std::pair<std::string, std::string>> codes = {
        {"USD", "$"},   {"EUR", "€"},  {"GBP", "£"},   {"JPY", "¥"},  {"CHF", "CHF"},
        {"CAD", "CA$"}, {"AUD", "A$"}, {"NZD", "NZ$"}, {"SEK", "kr"}, {"NOK", "kr"},
        {"DKK", "kr"},  {"ISK", "kr"}, {"PLN", "zł"},  {"CZK", "Kč"}, {"HUF", "Ft"},
        {"RON", "lei"}, {"BGN", "лв"}, {"HRK", "kn"},  {"TRY", "₺"},  {"ZAR", "R"},
        {"INR", "₹"},   {"SGD", "S$"}, {"HKD", "HK$"}, {"KRW", "₩"},  {"PHP", "₱"}};
    static const std::vector<Regex> code_words = [] {
        std::vector<Regex> out;
        for (const auto& [code, sym] : codes)
            out.emplace_back("\\b" + code + "\\b");
        return out;
    }();
    for (size_t i = 0; i < codes.size(); ++i) {
        // The code's letters come first: most texts name none of them.
        if (upper.find(codes[i].first) == std::string::npos) continue;
        if (code_words[i].contains(upper) ||
            upper.find("(IN " + codes[i].first + ")") != std::string::npos)
            return codes[i].second;
    }
    static const Regex euro(R"(\bEUROS?\b)");
    static const Regex forint(R"(\bFORINT\b)");
    static const Regex zloty(R"(\b(?:ZŁOTY|ZLOTY|ZŁOTYCH|ZLOTYCH)\b)");
    if (euro.contains(upper)) return "€";
    if (forint.contains(upper)) return "Ft";
    if (zloty.contains(upper)) return "zł";
    return std::nullopt;
}

// ------------------------------------------------------------------ rows

std::vector<Transaction> normalise_transactions(
    const std::vector<RawRow>& rows, const Decimal& opening_balance, std::string_view date_format,
    const std::optional<std::string>& default_currency_symbol) {
    std::vector<Transaction> out;
    out.reserve(rows.size());  // rows read from the file, never a count it claims
    Decimal running = opening_balance;
    for (const RawRow& row : rows) {
        Date date;
        try {
            date = parse_date(row.date.value_or(""), std::nullopt, date_format);
        } catch (const ValueError&) {
            continue;
        }
        Transaction t;
        t.date = date;
        t.description = row.description.value_or("");
        t.description_clean = clean_description(t.description);
        t.description_normalised = normalise_description(t.description);

        Decimal amount;
        try {
            amount = parse_amount(row.amount.value_or("0"));
        } catch (const ValueError&) {
            amount = Decimal(0);
        }
        const Decimal calculated = running + amount;
        Decimal printed = calculated;
        try {
            printed = parse_amount(row.balance.value_or(""));
        } catch (const ValueError&) {
        }
        t.amount = amount;
        t.balance = printed;
        t.balance_calculated = calculated;
        t.balance_discrepancy = printed - calculated;
        running = printed;

        auto present = [](const std::optional<std::string>& v) { return v && !v->empty(); };
        std::optional<std::string> iban =
            present(row.counterparty_iban) ? row.counterparty_iban : std::nullopt;
        std::optional<std::string> name =
            present(row.counterparty_name) ? row.counterparty_name : std::nullopt;
        if (!iban || !name) {
            auto [found_iban, found_name] = extract_counterparty(t.description);
            if (!iban) iban = found_iban;
            if (!name) name = found_name;
        }
        if (iban) iban = account_upper_without_whitespace(*iban);
        t.counterparty_iban = iban;
        t.counterparty_name = name;

        t.id = present(row.id) ? *row.id : uuid4();
        t.currency_symbol = present(row.currency_symbol) ? *row.currency_symbol
                                                         : default_currency_symbol.value_or("");
        t.page_number = row.page_number.value_or(1);
        t.row_number = row.row_number.value_or(0);
        t.audit_note = row.audit_note;
        if (!row.date_read) {
            const std::string note = "No date was read for this row on the statement; " +
                                     t.date.to_string() + " was filled in.";
            t.audit_note = t.audit_note ? *t.audit_note + " " + note : note;
        }
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace kestrova::normaliser
