#pragma once
// Regular expressions over UTF-8 with Unicode classes (PCRE2 with UTF and UCP): \w, \d, \b and
// case-insensitive matching know every script, and look-behind works. A compiled Regex is safe
// to share between threads. Text from users goes in through Regex::escape.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace kestrova {

class RegexError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

class Regex {
  public:
    enum Flags : unsigned {
        kNone = 0,
        kIgnoreCase = 1u << 0,
        kMultiline = 1u << 1,
        kDotAll = 1u << 2,
        kExtended = 1u << 3,
    };

    struct Match {
        std::string_view subject;
        // Byte offsets of each group (group 0 is the whole match); npos for a group that took
        // no part.
        std::vector<std::pair<size_t, size_t>> groups;

        bool matched(size_t group) const {
            return group < groups.size() && groups[group].first != std::string::npos;
        }
        std::string str(size_t group = 0) const;
        std::string_view view(size_t group = 0) const;
        size_t start(size_t group = 0) const { return groups.at(group).first; }
        size_t end(size_t group = 0) const { return groups.at(group).second; }
    };

    explicit Regex(std::string_view pattern, unsigned flags = kNone);

    // A pattern that matches `literal` exactly.
    static std::string escape(std::string_view literal);

    // First match at or after byte `from`.
    std::optional<Match> search(std::string_view subject, size_t from = 0) const;
    // A match that starts at the beginning (and, for full_match, ends at the end).
    std::optional<Match> match_prefix(std::string_view subject) const;
    std::optional<Match> full_match(std::string_view subject) const;
    // Whether search(subject) finds a match (its groups are not gathered).
    bool contains(std::string_view subject) const;
    std::vector<Match> find_all(std::string_view subject) const;
    // Replaces every match; the template may use $1, ${1} and ${name}.
    std::string replace(std::string_view subject, std::string_view replacement_template) const;
    std::string replace(std::string_view subject,
                        const std::function<std::string(const Match&)>& replacement) const;
    std::vector<std::string> split(std::string_view subject) const;
    // Index of a named group, or -1.
    int group_index(std::string_view name) const;

  private:
    struct Compiled;
    enum class Anchoring { kNone, kStart, kBothEnds };
    std::optional<Match> run(std::string_view subject, size_t from, Anchoring anchoring,
                             bool ascii) const;
    std::shared_ptr<const Compiled> compiled_;
};

// A cheap test before a caseless search for any of several patterns: on ASCII text it tells
// when none of them can match, each pattern needing a run of literal characters that the text
// does not hold (ignoring ASCII case), or a character beyond ASCII. Text beyond ASCII may
// always match, and so may every text once a pattern needs no such run.
class LiteralPrefilter {
  public:
    // The patterns as given to Regex with `flags`; extended ones are not read (every text may
    // match them).
    LiteralPrefilter(const std::vector<std::string>& patterns, unsigned flags);
    bool may_match(std::string_view subject) const;
    // The runs looked for, in lower case (none holding another); empty when every text may
    // match or no ASCII text can.
    const std::vector<std::string>& literals() const { return literals_; }
    bool admits_everything() const { return admits_everything_; }

  private:
    std::vector<std::string> literals_;
    text::LiteralSet found_{std::vector<std::string>{}};
    bool admits_everything_ = false;
};

}  // namespace kestrova
