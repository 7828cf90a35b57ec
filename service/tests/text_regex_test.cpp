#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/regex.h"
#include "core/text.h"

using namespace kestrova;

namespace {

TEST(TextTest, CodePointsNotBytes) {
    EXPECT_EQ(text::code_point_count("Ελλάδα €"), 8u);
    EXPECT_EQ(text::truncate("Ελλάδα €", 3), "Ελλ");
    EXPECT_EQ(text::truncate("abc", 10), "abc");
    // A broken sequence counts as one replacement character, never splits a neighbour.
    EXPECT_EQ(text::to_u32("a\xC3"), std::u32string(U"a\uFFFD"));
    EXPECT_EQ(text::to_utf8(text::to_u32("zoë 😀")), "zoë 😀");
}

TEST(TextTest, CaseAndClasses) {
    struct Case {
        const char *in, *lower, *upper, *title;
    };
    const std::vector<Case> cases = {
        {"ÉLÈVE straße", "élève straße", "ÉLÈVE STRASSE", "Élève Straße"},
        {"ΟΔΟΣ αθηνών", "οδος αθηνών", "ΟΔΟΣ ΑΘΗΝΏΝ", "Οδος Αθηνών"},
        {"albert heijn 1234", "albert heijn 1234", "ALBERT HEIJN 1234", "Albert Heijn 1234"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::to_lower(c.in), c.lower) << c.in;
        EXPECT_EQ(text::to_upper(c.in), c.upper) << c.in;
        EXPECT_EQ(text::to_title(c.in), c.title) << c.in;
    }
    EXPECT_TRUE(text::is_letter(U'ß'));
    EXPECT_TRUE(text::is_digit(U'٣'));
    EXPECT_FALSE(text::is_letter(U'-'));
    EXPECT_EQ(text::strip_accents("Crème Brûlée Ζωή"), "Creme Brulee Ζωη");
    EXPECT_EQ(text::collapse_whitespace("  a \t b\u00a0 c  "), "a b c");
    EXPECT_EQ(text::strip("\u00a0 x y \n"), "x y");
}

// The blank-trimming functions judge every ASCII byte as Unicode's White_Space does, and
// text holding one non-ASCII character anywhere takes the Unicode path (which trims a
// no-break space at its ends), whatever its length.
TEST(TextTest, WhiteSpaceOfAsciiAndOfTheRest) {
    for (int c = 0; c < 0x80; ++c) {
        const std::string ch(1, static_cast<char>(c));
        const bool space = text::is_space(static_cast<char32_t>(c));
        EXPECT_EQ(text::strip(ch + "a b" + ch), space ? "a b" : ch + "a b" + ch) << c;
        EXPECT_EQ(text::remove_whitespace("a" + ch + "b"), space ? "ab" : "a" + ch + "b") << c;
        EXPECT_EQ(text::collapse_whitespace("a" + ch + ch + "b"),
                  space ? "a b" : "a" + ch + ch + "b")
            << c;
    }
    const std::string nbsp = "\u00a0";
    for (size_t n = 0; n <= 20; ++n) {
        const std::string word(n, 'x');
        EXPECT_EQ(text::strip(word + nbsp), word) << n;
        EXPECT_EQ(text::strip(nbsp + word), word) << n;
        for (size_t at = 0; at < n; ++at) {
            const std::string marked = word.substr(0, at) + "é" + word.substr(at);
            EXPECT_EQ(text::strip(nbsp + marked + nbsp), marked) << n << " " << at;
        }
    }
}

// A set of strings is found in a text exactly where one of them occurs: at its start, at its
// end, inside another's near miss, in bytes beyond ASCII.
TEST(TextTest, LiteralSetFindsWhatFindFinds) {
    const std::vector<std::string> literals = {"BAR", "B.V.", "BANK", "Q8", "CAF\u00c9", "\xff"};
    const text::LiteralSet set(literals);
    const std::vector<std::string> texts = {
        "",     "BAR",   "BA",       "XBAR",    "BARX", "BABAN",     "BANANA BANK",
        "B.V",  "B.V.",  "BV Q",     "Q8",      "xQ8",  "CAF\u00c8", "CAF\u00c9",
        "CAFE", "a\xff", "\xfe\xff", "bar bank"};
    for (const std::string& t : texts) {
        const bool expected = std::any_of(literals.begin(), literals.end(), [&](const auto& l) {
            return t.find(l) != std::string::npos;
        });
        EXPECT_EQ(set.found_in(t), expected) << t;
    }
    EXPECT_FALSE(text::LiteralSet({}).found_in("anything"));
    EXPECT_TRUE(text::LiteralSet({"x", ""}).found_in(""));
}

// ASCII text takes short paths that skip ICU; a non-ASCII word after it sends the same text
// through the Unicode path, which must give the same result.
TEST(TextTest, AsciiPathsMatchTheUnicodePath) {
    const std::vector<std::string> texts = {"",
                                            "x",
                                            "  o'neil  mcDONALD\t3d-print \n",
                                            "A.B.C d.e",
                                            "___ a_b",
                                            "\x1f ctl\x0bvt\f",
                                            "12,50 EUR/mnd",
                                            "ALL CAPS. then lower"};
    for (const std::string& t : texts) {
        EXPECT_EQ(text::to_title(t + " é"), text::to_title(t) + " É") << t;
        EXPECT_EQ(text::code_point_count(t + "é"), text::code_point_count(t) + 1) << t;
        EXPECT_EQ(text::nfc(t + "é"), text::nfc(t) + "é") << t;
        EXPECT_EQ(text::nfkd(t + "é"), text::nfkd(t) + "é") << t;
        EXPECT_EQ(text::remove_whitespace(t + " é"), text::remove_whitespace(t) + "é") << t;
        EXPECT_EQ(text::remove_other(t + "é"), text::remove_other(t) + "é") << t;
        const std::string collapsed = text::collapse_whitespace(t);
        EXPECT_EQ(text::collapse_whitespace(t + " é"), collapsed.empty() ? "é" : collapsed + " é")
            << t;
    }
}

TEST(RegexTest, UnicodeAwareMatching) {
    Regex word(R"(\b\w+\b)");
    auto all = word.find_all("Zoë betaalt €12,50 aan Ελένη");
    std::vector<std::string> got;
    for (const auto& m : all)
        got.push_back(m.str());
    EXPECT_EQ(got, (std::vector<std::string>{"Zoë", "betaalt", "12", "50", "aan", "Ελένη"}));
    EXPECT_TRUE(Regex("ελένη", Regex::kIgnoreCase).contains("ΕΛΈΝΗ"));
    // Look-behind, groups, named groups.
    Regex amount(R"((?<![\d.])(?<int>\d+),(\d{2})\b)");
    auto m = amount.search("saldo 1.234,56 en 12,50");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->str(), "12,50");  // "234,56" follows a point
    EXPECT_EQ(amount.group_index("int"), 1);
    EXPECT_FALSE(Regex(R"(\d+)").full_match("12a"));
    EXPECT_TRUE(Regex(R"(\d+)").match_prefix("12a"));
    EXPECT_EQ(Regex(R"(\s+)").replace("a  b\tc", " "), "a b c");
    EXPECT_EQ(Regex(R"((\d+)-(\d+))").replace("1-2 3-4", "$2-$1"), "2-1 4-3");
    EXPECT_EQ(Regex(R"(x*)").replace("abc", [](const Regex::Match&) { return "-"; }), "-a-b-c-");
    EXPECT_EQ(Regex(",").split("a,b,,c"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_THROW(Regex("(unclosed"), RegexError);
}

// A template replacement: every match replaced, from the first one (found before the
// substitution) to the last, whether the first pass's room for the result is enough or not.
TEST(RegexTest, TemplateReplacementReplacesEveryMatch) {
    const std::string wide(300, 'w');  // outgrows the first pass's room for the result
    const struct {
        const char* pattern;
        std::string subject, tmpl, expected;
    } cases[] = {
        {R"(\d)", "a1b22", "#", "a#b##"},
        {R"(\d)", "1", "#", "#"},
        {R"(x*)", "abc", "-", "-a-b-c-"},
        {R"(a*)", "baaac", "-", "-b--c-"},
        {R"((?<=é)\d)", "é1é2 3", "<$0>", "é<1>é<2> 3"},
        {R"((\w)(\w)?)", "abc", "[$2$1]", "[ba][c]"},
        {R"(.)", "ab", wide, wide + wide},
        {R"(.)", "abcdef", "", ""},
        {R"(z)", "abc", wide, "abc"},
        {R"(b)",
         "ab\xC3"
         "b",
         "-",
         "a-\xC3"
         "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Regex(c.pattern).replace(c.subject, c.tmpl), c.expected)
            << c.pattern << " on " << c.subject;
}

// A match anchored at the start, or at both ends, is what a search for the pattern pinned
// there by \A and \z finds: the same match and the same groups, backtracking into later
// alternatives where an earlier one stops short of the end.
TEST(RegexTest, AnchoredMatchesAreThePinnedSearch) {
    const struct {
        const char* pattern;
        unsigned flags;
        std::vector<std::string> subjects;
    } cases[] = {
        {R"(a|ab)", Regex::kNone, {"ab", "a", "abc", "b"}},
        {R"((\d+)(?:[.,](\d{2}))?)", Regex::kNone, {"12", "12,50", "12,5", "x12", "٣٤"}},
        {R"((?<=x)y|y)", Regex::kNone, {"y", "xy"}},
        {R"(\w+\s*(é)?)", Regex::kIgnoreCase, {"Zoë É", "zoë é", "Zoë\n", ""}},
        {R"(.*)", Regex::kDotAll, {"a\nb", "\xC3", ""}},
        {R"(^x$)", Regex::kMultiline, {"x", "x\n", "y\nx"}},
    };
    auto same = [](const std::optional<Regex::Match>& a, const std::optional<Regex::Match>& b) {
        return a.has_value() == b.has_value() && (!a || a->groups == b->groups);
    };
    for (const auto& c : cases) {
        const Regex re(c.pattern, c.flags);
        const Regex start(std::string(R"(\A(?:)") + c.pattern + ")", c.flags);
        const Regex both(std::string(R"(\A(?:)") + c.pattern + R"()\z)", c.flags);
        for (const std::string& s : c.subjects) {
            EXPECT_TRUE(same(re.match_prefix(s), start.search(s))) << c.pattern << " on " << s;
            EXPECT_TRUE(same(re.full_match(s), both.search(s))) << c.pattern << " on " << s;
            // Each form is compiled once and kept: asking again answers alike.
            EXPECT_TRUE(same(re.full_match(s), re.full_match(s)));
        }
    }
    EXPECT_TRUE(Regex(R"(a|ab)").full_match("ab"));
    EXPECT_FALSE(Regex(R"(a|ab)").full_match("abc"));
    // Threads that first ask for an anchored form at once share one compilation of it.
    const Regex shared(R"((\d+),(\d{2}))");
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            if (shared.full_match("12,50") && shared.match_prefix("3,00 x")) ++found;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(found.load(), 8);
}

// Every match of a pattern as PCRE2 finds it with Unicode classes (\d, \w, \s, \b by Unicode's
// properties), the groups of each; an empty match moves on by one code point.
std::vector<std::vector<std::pair<size_t, size_t>>> unicode_matches(const std::string& pattern,
                                                                    bool caseless,
                                                                    std::string_view subject) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const uint32_t options =
        PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | (caseless ? PCRE2_CASELESS : 0u);
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     options, &error, &offset, nullptr);
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    std::vector<std::vector<std::pair<size_t, size_t>>> out;
    for (size_t from = 0; from <= subject.size();) {
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                   subject.size(), from, 0, md, nullptr);
        if (rc < 0) break;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        std::vector<std::pair<size_t, size_t>> groups;
        for (size_t g = 0; g < static_cast<size_t>(rc); ++g) {
            const bool unset = ov[2 * g] == PCRE2_UNSET;
            groups.emplace_back(unset ? std::string::npos : ov[2 * g],
                                unset ? std::string::npos : ov[(2 * g) + 1]);
        }
        out.push_back(groups);
        from = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
        while (from < subject.size() && (static_cast<unsigned char>(subject[from]) & 0xC0) == 0x80)
            ++from;
    }
    pcre2_match_data_free(md);
    pcre2_code_free(code);
    return out;
}

// ASCII subjects are matched without Unicode classes, which must find what the Unicode form
// finds; subjects beyond ASCII anywhere (Arabic-Indic digits, a no-break space, the Kelvin sign)
// keep the Unicode form.
TEST(RegexTest, AsciiSubjectsMatchAsWithUnicodeClasses) {
    std::string every_ascii;
    for (int c = 1; c < 0x80; ++c)
        every_ascii.push_back(static_cast<char>(c));
    std::vector<std::string> subjects = {
        every_ascii,
        "01/02/2025 12.34 1 234,56 REF:AB12 x_y 3.1.24",
        std::string("\t12\v34\f56\x1c") + "78\x1f 9",
        "SUM sum KONTO konto",
        "",
        "\u0661\u0662/\u0660\u0663 12\u00a0345,67 \u212Aonto \u017Fum caf\u00e9 1/2",
    };
    // A digit of another script at every offset: the ASCII test must see it wherever it is.
    for (size_t k = 0; k <= 40; ++k)
        subjects.push_back(std::string(k, '1') + "\u0663/4 5");
    const struct {
        const char* pattern;
        bool caseless;
    } patterns[] = {
        {R"(\b(\d{1,2})([/\-.])(\d{1,2})([/\-.]\d{2,4})?\b)", false},
        {R"(\w+\s*:\S*)", false},
        {R"((?<![\d.,])(\d{1,3})((?:(?: |\x{00A0})\d{3})+)([.,])(\d{2})(?![\d.,]))", false},
        {R"(\s+)", false},
        {R"(\B\d\B|\W+)", false},
        {R"([^\s\d]+)", false},
        {"\u212Aonto|\u017Fum", true},
        {R"(\bsum\b)", true},
        {R"([[:punct:][:space:]]+)", false},
        {R"(\d)", false},
        {R"(x*)", false},
    };
    for (const auto& p : patterns) {
        const Regex re(p.pattern, p.caseless ? Regex::kIgnoreCase : Regex::kNone);
        for (const std::string& s : subjects) {
            const auto expected = unicode_matches(p.pattern, p.caseless, s);
            std::vector<std::vector<std::pair<size_t, size_t>>> got;
            for (const Regex::Match& m : re.find_all(s))
                got.push_back(m.groups);
            // A group past the last that took part is reported unset; PCRE2 leaves it out.
            for (auto& g : got)
                while (!g.empty() && g.back().first == std::string::npos)
                    g.pop_back();
            EXPECT_EQ(got, expected) << p.pattern << " on " << s;
            EXPECT_EQ(re.contains(s), !expected.empty()) << p.pattern << " on " << s;
            const auto whole = re.full_match(s);
            const bool whole_expected =
                !expected.empty() && expected[0][0] == std::make_pair(size_t{0}, s.size());
            if (whole_expected) {
                EXPECT_TRUE(whole) << p.pattern << " on " << s;
            }
        }
    }
}

// The prefilter never turns away a text that one of its patterns (caseless) matches: each
// case is a pattern and texts it matches, which the prefilter must let through, and texts it
// cannot match, which an ASCII text lacking the needed letters must not pass.
TEST(RegexTest, LiteralPrefilterLetsEveryMatchThrough) {
    const struct {
        const char* pattern;
        std::vector<std::string> matching, refused;
    } cases[] = {
        {R"(opening\s+balance)", {"OPENING  BALANCE 12.00", "Opening\tBalance"}, {"open bal"}},
        {R"(withdrawals?)", {"Withdrawal 3", "WITHDRAWALS"}, {"withdrawl"}},
        {R"(s[āa]kuma\s+atlikums)", {"SAKUMA ATLIKUMS", "sākuma atlikums"}, {"sbkuma atlikum"}},
        {R"(χρε[ωώ]σει[ςσ])", {"ΧΡΕΩΣΕΙΣ", "χρεώσεις"}, {"xreoseis total"}},
        {R"(terhel[éee]sek\s+[öo]sszesen)", {"TERHELESEK OSSZESEN"}, {"terhel sek"}},
        {R"((?:less\s+)?checks?\s*(?:and|&)\s*(?:other\s+)?debits?)", {"CHECK & DEBIT"}, {"chek"}},
        {R"(\bcredit(?:\(s\)|s)?\s+this\s+period)", {"Credit(s) this period"}, {"credi"}},
        {R"(\[(?:OPENING|CLOSING)_BALANCE\])", {"[closing_balance]"}, {"closing_balance"}},
        {R"(kon[čc]n[ýy]\s+z[ůu]statek)", {"KONCNY ZUSTATEK"}, {"konecny"}},
        {R"(a+b{2,}c?d)", {"AABBBD", "abbd"}, {"ccc"}},
        {R"(x{2}yz)", {"xxyz"}, {"xy"}},
        {R"(total\s+debit[ăan]ri)",
         {"TOTAL DEBITARI", "total debitnri",
          "Total debităr"
          "i"},
         {"totl debt"}},
        {R"(kelvin)", {"\u212Aelvin"}, {"kelvn"}},
    };
    for (const auto& c : cases) {
        const Regex re(c.pattern, Regex::kIgnoreCase);
        const LiteralPrefilter gate({c.pattern}, Regex::kIgnoreCase);
        EXPECT_FALSE(gate.admits_everything()) << c.pattern;
        for (const std::string& s : c.matching) {
            ASSERT_TRUE(re.contains(s)) << c.pattern << " on " << s;
            EXPECT_TRUE(gate.may_match(s)) << c.pattern << " on " << s;
            EXPECT_TRUE(gate.may_match("x " + s + " x")) << c.pattern << " on " << s;
        }
        for (const std::string& s : c.refused) {
            ASSERT_FALSE(re.contains(s)) << c.pattern << " on " << s;
            EXPECT_FALSE(gate.may_match(s)) << c.pattern << " on " << s;
        }
    }
    // Forms it does not read let every text through: a top-level alternative, an option
    // setting, an escape of several characters, an extended pattern, a pattern of no letters.
    for (const char* pattern : {"ab|cd", "(?x)a b", "(?i)ab", R"(\x{41}bc)", R"(\QA.B\E)",
                                R"(\d+\s\d{2})", R"(a{,3}b)"}) {
        const LiteralPrefilter gate({pattern}, Regex::kNone);
        EXPECT_TRUE(gate.admits_everything()) << pattern;
        EXPECT_TRUE(gate.may_match("zzz")) << pattern;
    }
    EXPECT_TRUE(LiteralPrefilter({"a b"}, Regex::kExtended).may_match("ab"));
    // Letters beyond ASCII that a caseless match pairs with ASCII ones are not read as
    // needing text beyond ASCII.
    for (const char* pattern : {"\u212Aonto", "\u017Fum", "[\u017F]um"}) {
        const Regex re(pattern, Regex::kIgnoreCase);
        const LiteralPrefilter gate({pattern}, Regex::kIgnoreCase);
        const std::string ascii = pattern[0] == '\xE2' ? "KONTO" : "SUM";
        ASSERT_TRUE(re.contains(ascii)) << pattern;
        EXPECT_TRUE(gate.may_match(ascii)) << pattern;
    }
    // Of several patterns, the text needs the letters of any one; text beyond ASCII always
    // passes.
    const LiteralPrefilter several({R"(total\s+credits?)", R"(saldo\s+final)", R"(υπόλοιπο)"},
                                   Regex::kIgnoreCase);
    EXPECT_TRUE(several.may_match("Saldo final 3"));
    EXPECT_TRUE(several.may_match("TOTAL CREDIT"));
    EXPECT_TRUE(several.may_match("ΥΠΟΛΟΙΠΟ"));
    EXPECT_TRUE(several.may_match("caf\u00e9"));
    EXPECT_FALSE(several.may_match("ypoloipo 12.00 card payment"));
}

TEST(RegexTest, EscapedUserTextIsLiteral) {
    for (const char* literal :
         {"a.b", "(c)", "x+y*z?", "[rent]", "50% off | $5", "c:\\path", "{2}"}) {
        Regex r(Regex::escape(literal));
        EXPECT_TRUE(r.full_match(literal)) << literal;
    }
    EXPECT_FALSE(Regex(Regex::escape("a.b")).contains("axb"));
}

}  // namespace

#include "core/digest.h"

namespace {

TEST(DigestTest, Sha256AndUuid) {
    EXPECT_EQ(kestrova::sha256_hex("A|scan.pdf").size(), 64u);
    EXPECT_EQ(kestrova::sha256_hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    std::string a = kestrova::uuid4(), b = kestrova::uuid4();
    EXPECT_EQ(a.size(), 36u);
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(std::string_view("89ab").find(a[19]), std::string_view::npos) << a;
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef-"), std::string::npos) << a;
    EXPECT_NE(a, b);
}

// Ids are drawn from a pool of random bytes; a forked child must not repeat its parent's.
TEST(DigestTest, ForkedChildDrawsOtherIds) {
    (void)kestrova::uuid4();  // the pool now holds bytes both processes would share
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string id = kestrova::uuid4();
        const bool written = ::write(fds[1], id.data(), id.size()) == ssize_t(id.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    const std::string mine = kestrova::uuid4();
    char theirs[36];
    size_t got = 0;
    for (ssize_t n;
         got < sizeof theirs && (n = ::read(fds[0], theirs + got, sizeof theirs - got)) > 0;)
        got += static_cast<size_t>(n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, sizeof theirs);
    EXPECT_NE(std::string(theirs, got), mine);
}

}  // namespace

#include "core/base64.h"

namespace {

TEST(Base64Test, BothAlphabetsAndStrictDecoding) {
    using kestrova::Base64Alphabet;
    const std::string bytes("\xfb\xff\x00hi", 5);
    EXPECT_EQ(kestrova::base64_encode(bytes), "+/8AaGk=");
    EXPECT_EQ(kestrova::base64_encode(bytes, Base64Alphabet::UrlSafe), "-_8AaGk=");
    EXPECT_EQ(kestrova::base64_decode("+/8AaGk="), bytes);
    EXPECT_EQ(kestrova::base64_decode("-_8AaGk=", Base64Alphabet::UrlSafe), bytes);
    EXPECT_EQ(kestrova::base64_decode(""), "");
    for (const char* bad : {"abc", "ab=c", "-_8AaGk=", "a b=", "ab==cd=="})
        EXPECT_FALSE(kestrova::base64_decode(bad).has_value()) << bad;
    EXPECT_FALSE(kestrova::base64_decode("+/8AaGk=", Base64Alphabet::UrlSafe).has_value());
}

}  // namespace
