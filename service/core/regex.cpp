#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "core/text.h"

namespace kestrova {

// The pattern as compiled, with its capture count, and its other forms, compiled on first use:
// - anchored at the start and at both ends: anchoring given when matching would make PCRE2 run
//   its interpreter instead of the JIT-compiled code, whereas the same anchoring compiled into
//   the pattern keeps the JIT (the matches are the same);
// - for ASCII subjects, without Unicode classes: \d, \w, \s and \b class every ASCII
//   character as Unicode's properties do, so the matches are the same, and PCRE2 can then skip
//   to the places where a match may start (four to seven times faster over a statement's text
//   for a pattern that starts with \d). POSIX classes are left to the Unicode form.
struct Regex::Compiled {
    static constexpr size_t kForms = 6;  // three anchorings, each with and without Unicode classes

    std::string pattern;
    uint32_t options = 0;
    pcre2_code* code = nullptr;
    uint32_t captures = 0;
    bool ascii_form = false;
    mutable std::array<std::once_flag, kForms> once;
    mutable std::array<std::atomic<pcre2_code*>, kForms> forms;

    Compiled() {
        for (auto& f : forms)
            f.store(nullptr);
    }
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled() {
        pcre2_code_free(code);
        for (auto& f : forms)
            pcre2_code_free(f.load());
    }

    // The form for a subject, ASCII or not.
    const pcre2_code* form(Anchoring anchoring, bool ascii) const;
};

namespace {

pcre2_code* compile(std::string_view pattern, uint32_t options) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     options, &error, &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(error, buf, sizeof buf);
        throw RegexError("bad regular expression at " + std::to_string(offset) + ": " +
                         reinterpret_cast<const char*>(buf));
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter on failure
    return code;
}

// Room for the captures of most patterns: each thread keeps one block of this size for them
// instead of making one per match (most matches here are of short words, many per page).
constexpr uint32_t kPooledPairs = 32;

struct PooledMatchData {
    pcre2_match_data* data = pcre2_match_data_create(kPooledPairs, nullptr);
    ~PooledMatchData() { pcre2_match_data_free(data); }
};

// The thread's pooled block when it holds the pattern's captures, else one of its own. The
// block is only read before the next match on this thread starts.
struct MatchData {
    MatchData(const pcre2_code* code, uint32_t captures) {
        thread_local PooledMatchData pool;
        if (pool.data != nullptr && captures + 1 <= kPooledPairs) {
            data = pool.data;
        } else {
            data = pcre2_match_data_create_from_pattern(code, nullptr);
            owned = true;
        }
    }
    ~MatchData() {
        if (owned) pcre2_match_data_free(data);
    }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    pcre2_match_data* data = nullptr;
    bool owned = false;
};

size_t next_code_point(std::string_view s, size_t i) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

}  // namespace

const pcre2_code* Regex::Compiled::form(Anchoring anchoring, bool ascii) const {
    ascii = ascii && ascii_form;
    if (anchoring == Anchoring::kNone && !ascii) return code;
    const size_t slot = static_cast<size_t>(anchoring) * 2 + (ascii ? 1 : 0);
    // Compiled once: later matches only load the pointer.
    if (pcre2_code* ready = forms[slot].load(std::memory_order_acquire)) return ready;
    std::call_once(once[slot], [&] {
        uint32_t o = options;
        if (anchoring == Anchoring::kStart) o |= PCRE2_ANCHORED;
        if (anchoring == Anchoring::kBothEnds) o |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
        if (ascii) o &= ~PCRE2_UCP;
        forms[slot].store(compile(pattern, o), std::memory_order_release);
    });
    return forms[slot].load(std::memory_order_acquire);
}

std::string Regex::Match::str(size_t group) const {
    return std::string(view(group));
}

std::string_view Regex::Match::view(size_t group) const {
    if (!matched(group)) return {};
    return subject.substr(groups[group].first, groups[group].second - groups[group].first);
}

Regex::Regex(std::string_view pattern, unsigned flags) {
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (flags & kIgnoreCase) options |= PCRE2_CASELESS;
    if (flags & kMultiline) options |= PCRE2_MULTILINE;
    if (flags & kDotAll) options |= PCRE2_DOTALL;
    if (flags & kExtended) options |= PCRE2_EXTENDED;
    auto compiled = std::make_shared<Compiled>();
    compiled->code = compile(pattern, options);
    compiled->pattern = std::string(pattern);
    compiled->options = options;
    compiled->ascii_form = pattern.find("[:") == std::string_view::npos;
    pcre2_pattern_info(compiled->code, PCRE2_INFO_CAPTURECOUNT, &compiled->captures);
    compiled_ = std::move(compiled);
}

std::string Regex::escape(std::string_view literal) {
    std::string out;
    for (char c : literal) {
        if (std::string_view("\\^$.|?*+()[]{}-/#&~ ").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::optional<Regex::Match> Regex::run(std::string_view subject, size_t from, Anchoring anchoring,
                                       bool ascii) const {
    if (from > subject.size()) return std::nullopt;
    const pcre2_code* code = compiled_->form(anchoring, ascii);
    const uint32_t groups = compiled_->captures;
    MatchData md(code, groups);
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                         0, md.data, nullptr);
    if (rc < 0) return std::nullopt;
    uint32_t count = pcre2_get_ovector_count(md.data);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
    Match m;
    m.subject = subject;
    m.groups.reserve(groups + 1);
    for (size_t i = 0; i <= groups && i < count; ++i) {
        if (ov[2 * i] == PCRE2_UNSET)
            m.groups.emplace_back(std::string::npos, std::string::npos);
        else
            m.groups.emplace_back(ov[2 * i], ov[2 * i + 1]);
    }
    return m;
}

std::optional<Regex::Match> Regex::search(std::string_view subject, size_t from) const {
    return run(subject, from, Anchoring::kNone, text::is_ascii(subject));
}

bool Regex::contains(std::string_view subject) const {
    const pcre2_code* code = compiled_->form(Anchoring::kNone, text::is_ascii(subject));
    MatchData md(code, compiled_->captures);
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                       md.data, nullptr) >= 0;
}

std::optional<Regex::Match> Regex::match_prefix(std::string_view subject) const {
    return run(subject, 0, Anchoring::kStart, text::is_ascii(subject));
}

std::optional<Regex::Match> Regex::full_match(std::string_view subject) const {
    return run(subject, 0, Anchoring::kBothEnds, text::is_ascii(subject));
}

std::vector<Regex::Match> Regex::find_all(std::string_view subject) const {
    std::vector<Match> out;
    const bool ascii = text::is_ascii(subject);
    size_t from = 0;
    while (from <= subject.size()) {
        auto m = run(subject, from, Anchoring::kNone, ascii);
        if (!m) break;
        size_t s = m->start(), e = m->end();
        out.push_back(std::move(*m));
        from = e > s ? e : next_code_point(subject, e);
    }
    return out;
}

std::string Regex::replace(std::string_view subject, std::string_view tmpl) const {
    const pcre2_code* code = compiled_->form(Anchoring::kNone, text::is_ascii(subject));
    MatchData md(code, compiled_->captures);
    // Most subjects hold no match: they come back as they are, without a substitution buffer.
    if (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                    md.data, nullptr) == PCRE2_ERROR_NOMATCH)
        return std::string(subject);
    PCRE2_SIZE size = subject.size() * 2 + tmpl.size() + 64;
    // The first substitution starts from the match just found instead of finding it again; a
    // retry with a larger buffer cannot, the block then holding a later match.
    uint32_t reuse = PCRE2_SUBSTITUTE_MATCHED;
    for (;;) {
        std::string out(size, '\0');
        PCRE2_SIZE len = size;
        int rc =
            pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                             reuse | PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH |
                                 PCRE2_SUBSTITUTE_UNSET_EMPTY,
                             md.data, nullptr, reinterpret_cast<PCRE2_SPTR>(tmpl.data()),
                             tmpl.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &len);
        reuse = 0;
        if (rc == PCRE2_ERROR_NOMEMORY) {
            size = len + 1;
            continue;
        }
        if (rc < 0) throw RegexError("bad replacement template");
        out.resize(len);
        return out;
    }
}

std::string Regex::replace(std::string_view subject,
                           const std::function<std::string(const Match&)>& replacement) const {
    std::string out;
    size_t last = 0;
    for (const auto& m : find_all(subject)) {
        out.append(subject.substr(last, m.start() - last));
        out += replacement(m);
        last = m.end();
    }
    out.append(subject.substr(last));
    return out;
}

std::vector<std::string> Regex::split(std::string_view subject) const {
    std::vector<std::string> parts;
    size_t last = 0;
    for (const auto& m : find_all(subject)) {
        if (m.end() == m.start() && m.start() == last && last != 0) continue;
        parts.emplace_back(subject.substr(last, m.start() - last));
        last = m.end();
    }
    parts.emplace_back(subject.substr(last));
    return parts;
}

int Regex::group_index(std::string_view name) const {
    std::string n(name);
    int rc =
        pcre2_substring_number_from_name(compiled_->code, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
    return rc < 0 ? -1 : rc;
}

namespace {

// What a pattern's top level asks of ASCII text: the longest run of characters (lower case)
// every match holds, and whether every match holds a character beyond ASCII. `known` is false
// for forms not read here.
struct Needs {
    bool known = true;
    bool beyond_ascii = false;
    std::string longest;
};

// One element of a pattern's top level: a character every match of it holds (lower case), one
// beyond ASCII, anything else (a class of several, a group, an assertion), or a form not read.
struct Atom {
    enum Kind { kLiteral, kBeyondAscii, kOther, kUnread } kind = kUnread;
    char literal = 0;
    size_t end = 0;
};

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ascii_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The code point at `i` of valid UTF-8 and its length; a length of 0 for a broken sequence.
std::pair<char32_t, size_t> code_point_at(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t len = b < 0x80           ? 1
                       : (b >> 5) == 0x6  ? 2
                       : (b >> 4) == 0xE  ? 3
                       : (b >> 3) == 0x1E ? 4
                                          : 0;
    if (len == 0 || i + len > s.size()) return {0, 0};
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, len};
}

// Code points beyond ASCII that a caseless match may pair with an ASCII letter (the Kelvin
// and Angstrom signs, the long s, the dotted and dotless i), and so are not counted as beyond.
bool may_pair_with_ascii(char32_t c) {
    return c == 0x212A || c == 0x212B || c == 0x017F || c == 0x0130 || c == 0x0131;
}

Atom one_character(char32_t cp, size_t end) {
    if (cp < 0x80) return {Atom::kLiteral, ascii_lower(static_cast<char>(cp)), end};
    return {may_pair_with_ascii(cp) ? Atom::kOther : Atom::kBeyondAscii, 0, end};
}

// A class of plain characters ("[āa]", "[ωώ]"): one ASCII character (in either case) and
// others beyond ASCII count as that character, only characters beyond ASCII as such.
Atom class_at(std::string_view p, size_t i) {
    std::string ascii;
    bool beyond = false;
    size_t j = i + 1;
    for (; j < p.size() && p[j] != ']';) {
        if (p[j] == '\\' || p[j] == '[' || p[j] == '-' || p[j] == '^') return {};
        const auto [cp, len] = code_point_at(p, j);
        if (len == 0 || may_pair_with_ascii(cp)) return {};
        if (cp < 0x80) {
            const char c = ascii_lower(static_cast<char>(cp));
            if (ascii.find(c) == std::string::npos) ascii.push_back(c);
        } else {
            beyond = true;
        }
        j += len;
    }
    if (j >= p.size() || j == i + 1) return {};
    if (ascii.size() == 1) return {Atom::kLiteral, ascii[0], j + 1};
    return {ascii.empty() && beyond ? Atom::kBeyondAscii : Atom::kOther, 0, j + 1};
}

// A group: plain, named, atomic or an assertion (never an option setting), skipped whole.
Atom group_at(std::string_view p, size_t i) {
    if (i + 1 < p.size() && p[i + 1] == '?') {
        const char kind = i + 2 < p.size() ? p[i + 2] : '\0';
        if (std::string_view(":=!>|<").find(kind) == std::string_view::npos || kind == '\0')
            return {};
    }
    int depth = 0;
    for (size_t j = i; j < p.size(); ++j) {
        if (p[j] == '\\') {
            ++j;
        } else if (p[j] == '[') {
            return {};  // a class inside a group: its brackets are not followed here
        } else if (p[j] == '(') {
            ++depth;
        } else if (p[j] == ')' && --depth == 0) {
            return {Atom::kOther, 0, j + 1};
        }
    }
    return {};
}

Atom escape_at(std::string_view p, size_t i) {
    if (i + 1 >= p.size()) return {};
    const char d = p[i + 1];
    if (static_cast<unsigned char>(d) >= 0x80) return {};
    if (!ascii_alnum(d)) return {Atom::kLiteral, d, i + 2};
    // Escapes of one letter that stand for a class, an assertion or one control character.
    if (std::string_view("sSdDwWhHvVRXbBAzZGtnrfae").find(d) != std::string_view::npos)
        return {Atom::kOther, 0, i + 2};
    return {};
}

Atom atom_at(std::string_view p, size_t i) {
    const char c = p[i];
    switch (c) {
        case '\\':
            return escape_at(p, i);
        case '[':
            return class_at(p, i);
        case '(':
            return group_at(p, i);
        case '.':
        case '^':
        case '$':
            return {Atom::kOther, 0, i + 1};
        case '|':
        case ')':
        case '*':
        case '+':
        case '?':
        case '{':
            return {};
        default:
            break;
    }
    const auto [cp, len] = code_point_at(p, i);
    if (len == 0) return {};
    return one_character(cp, i + len);
}

// The quantifier at `i`, if any: how few times it asks for its atom, and where it ends.
// `std::nullopt` for a brace that is not a plain quantifier.
std::optional<std::pair<size_t, size_t>> quantifier_at(std::string_view p, size_t i) {
    size_t least = 1, end = i;
    if (i < p.size() && (p[i] == '?' || p[i] == '*')) {
        least = 0;
        end = i + 1;
    } else if (i < p.size() && p[i] == '+') {
        end = i + 1;
    } else if (i < p.size() && p[i] == '{') {
        size_t j = i + 1, n = 0;
        bool digits = false;
        for (; j < p.size() && p[j] >= '0' && p[j] <= '9'; ++j, digits = true)
            n = n * 10 + static_cast<size_t>(p[j] - '0');
        while (j < p.size() && (p[j] == ',' || (p[j] >= '0' && p[j] <= '9')))
            ++j;
        if (!digits || j >= p.size() || p[j] != '}') return std::nullopt;
        least = n;
        end = j + 1;
    }
    if (end > i && end < p.size() && (p[end] == '?' || p[end] == '+')) ++end;
    return std::make_pair(least, end);
}

Needs needs_of(std::string_view p) {
    Needs needs;
    std::string run;
    const auto close_run = [&] {
        if (run.size() > needs.longest.size()) needs.longest = run;
        run.clear();
    };
    for (size_t i = 0; i < p.size();) {
        const Atom a = atom_at(p, i);
        const auto q = a.kind == Atom::kUnread ? std::nullopt : quantifier_at(p, a.end);
        if (!q) return Needs{false, false, {}};
        const bool once = q->second == a.end;  // no quantifier
        const bool needed = q->first > 0;
        if (a.kind == Atom::kLiteral && needed) run.push_back(a.literal);
        if (a.kind == Atom::kBeyondAscii && needed) needs.beyond_ascii = true;
        if (a.kind != Atom::kLiteral || !once) close_run();
        i = q->second;
    }
    close_run();
    return needs;
}

}  // namespace

LiteralPrefilter::LiteralPrefilter(const std::vector<std::string>& patterns, unsigned flags) {
    if (flags & Regex::kExtended) {
        admits_everything_ = true;
        return;
    }
    std::vector<std::string> runs;
    for (const std::string& p : patterns) {
        const Needs needs = needs_of(p);
        if (needs.known && needs.beyond_ascii) continue;  // no ASCII text matches it
        if (!needs.known || needs.longest.empty()) {
            admits_everything_ = true;
            literals_.clear();
            return;
        }
        runs.push_back(needs.longest);
    }
    std::sort(runs.begin(), runs.end(),
              [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    for (const std::string& r : runs)
        if (std::none_of(literals_.begin(), literals_.end(), [&](const std::string& kept) {
                return r.find(kept) != std::string::npos;
            }))
            literals_.push_back(r);
    found_ = text::LiteralSet(literals_);
}

bool LiteralPrefilter::may_match(std::string_view subject) const {
    if (admits_everything_) return true;
    std::string lower(subject.size(), '\0');
    for (size_t i = 0; i < subject.size(); ++i) {
        if (static_cast<unsigned char>(subject[i]) >= 0x80) return true;
        lower[i] = ascii_lower(subject[i]);
    }
    return found_.found_in(lower);
}

}  // namespace kestrova
