#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/regex.h"

#include <pcre2.h>

#include <atomic>
#include <mutex>

namespace kestrova {

// The pattern as compiled, with its capture count, and the forms anchored at the start and at
// both ends, compiled on first use: anchoring given when matching would make PCRE2 run its
// interpreter instead of the JIT-compiled code, whereas the same anchoring compiled into the
// pattern keeps the JIT (the matches are the same).
struct Regex::Compiled {
    std::string pattern;
    uint32_t options = 0;
    pcre2_code* code = nullptr;
    uint32_t captures = 0;
    mutable std::once_flag start_once, both_once;
    mutable std::atomic<pcre2_code*> start{nullptr}, both{nullptr};

    Compiled() = default;
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled() {
        pcre2_code_free(code);
        pcre2_code_free(start.load());
        pcre2_code_free(both.load());
    }

    const pcre2_code* anchored(Anchoring anchoring) const;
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

const pcre2_code* Regex::Compiled::anchored(Anchoring anchoring) const {
    if (anchoring == Anchoring::kNone) return code;
    const bool both_ends = anchoring == Anchoring::kBothEnds;
    std::atomic<pcre2_code*>& slot = both_ends ? both : start;
    // Compiled once: later matches only load the pointer.
    if (pcre2_code* ready = slot.load(std::memory_order_acquire)) return ready;
    std::call_once(both_ends ? both_once : start_once, [&] {
        const uint32_t anchors = both_ends ? PCRE2_ANCHORED | PCRE2_ENDANCHORED : PCRE2_ANCHORED;
        slot.store(compile(pattern, options | anchors), std::memory_order_release);
    });
    return slot.load(std::memory_order_acquire);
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

std::optional<Regex::Match> Regex::run(std::string_view subject, size_t from,
                                       Anchoring anchoring) const {
    if (from > subject.size()) return std::nullopt;
    const pcre2_code* code = compiled_->anchored(anchoring);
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
    return run(subject, from, Anchoring::kNone);
}

bool Regex::contains(std::string_view subject) const {
    const pcre2_code* code = compiled_->code;
    MatchData md(code, compiled_->captures);
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                       md.data, nullptr) >= 0;
}

std::optional<Regex::Match> Regex::match_prefix(std::string_view subject) const {
    return run(subject, 0, Anchoring::kStart);
}

std::optional<Regex::Match> Regex::full_match(std::string_view subject) const {
    return run(subject, 0, Anchoring::kBothEnds);
}

std::vector<Regex::Match> Regex::find_all(std::string_view subject) const {
    std::vector<Match> out;
    size_t from = 0;
    while (from <= subject.size()) {
        auto m = run(subject, from, Anchoring::kNone);
        if (!m) break;
        size_t s = m->start(), e = m->end();
        out.push_back(std::move(*m));
        from = e > s ? e : next_code_point(subject, e);
    }
    return out;
}

std::string Regex::replace(std::string_view subject, std::string_view tmpl) const {
    const pcre2_code* code = compiled_->code;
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

}  // namespace kestrova
