// The shipped category data: every category and subcategory labelled in the seven report
// languages, every name the code, the rules and the dictionary use present in the taxonomy, and
// no rule or dictionary entry that an earlier one in its layer always takes first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "category_lines.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/text.h"
#include "models/statement_records.h"
#include "services/categorise/categoriser.h"
#include "services/categorise/taxonomy.h"
#include "services/categorise/vocabulary.h"

#ifndef KESTROVA_SOURCE_DIR
#error "the test support defines KESTROVA_SOURCE_DIR"
#endif

namespace {

using namespace kestrova;
using namespace kestrova::categorise;

std::filesystem::path data_file(const std::string& name) {
    return std::filesystem::path(KESTROVA_SOURCE_DIR) / "data" / name;
}

Json load(const std::string& name) {
    auto doc = parse_json(read_file(data_file(name)));
    if (!doc) throw std::runtime_error(name + " is not valid JSON");
    return *doc;
}

std::string str(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Json& taxonomy() {
    static const Json t = load("category_translations.json");
    return t;
}

bool known(const std::string& category, const std::string& subcategory = "") {
    auto c = taxonomy().find(category);
    if (c == taxonomy().end()) return false;
    return subcategory.empty() || c->at("subcategories").contains(subcategory);
}

TEST(CategoryData, EveryLabelInEveryLanguage) {
    const std::vector<std::string> langs = {"en", "nl", "it", "fr", "de", "es", "pt"};
    ASSERT_TRUE(taxonomy().is_object());
    for (const auto& [key, entry] : taxonomy().items()) {
        for (const auto& lang : langs)
            EXPECT_FALSE(text::strip(str(entry, lang.c_str())).empty()) << key << " " << lang;
        ASSERT_TRUE(entry.contains("subcategories") && entry["subcategories"].is_object()) << key;
        EXPECT_FALSE(entry["subcategories"].empty()) << key;
        for (const auto& [sub, labels] : entry["subcategories"].items())
            for (const auto& lang : langs)
                EXPECT_FALSE(text::strip(str(labels, lang.c_str())).empty())
                    << key << " / " << sub << " " << lang;
    }
}

TEST(CategoryData, NamesTheCodeAndReportsUse) {
    // The categoriser's own decisions and its fixed tables.
    const std::vector<std::pair<std::string, std::string>> named = {
        {"Transfer", "Person"},           {"Transfer", "Refund"},
        {"Transfer", "Unidentified"},     {"Transfer", "Direct Debit"},
        {"Transfer", "Recurring"},        {"Transfer", "International"},
        {"Transfer", "Internal"},         {"Transfer", "Unknown"},
        {"Transfer", "Tax / Government"}, {"Transfer", "Insurance"},
        {"Transfer", "Loan / Mortgage"},  {"Transfer", "Rent"},
        {"Transfer", "Salary"},           {"Transfer", "Subscription"},
        {"Transfer", "Utilities"},        {"Transfer", "Financial Account"},
        {"Shopping", "Retail"},           {"Leisure", "Adult Leisure"},
        {"Cash Withdrawal", ""},
    };
    for (const auto& [c, s] : named)
        EXPECT_TRUE(known(c, s)) << c << " / " << s;
    for (const char* c :
         {"Cash Withdrawal", "Travel", "Transport", "Shopping", "Healthcare", "Adult Services",
          "Housing", "Leisure", "Dining", "Childcare", "Services", "Education", "Utilities"})
        EXPECT_TRUE(known(c)) << c;
    // The reports group spending by words in the category name.
    for (const char* word : {"cash", "withdrawal", "investment", "crypto", "dining", "shopping"}) {
        bool found = false;
        for (const auto& [key, entry] : taxonomy().items())
            found |= text::to_lower(key).find(word) != std::string::npos;
        EXPECT_TRUE(found) << word;
    }
}

struct Rule {
    std::vector<std::string> tokens;
    std::string category, subcategory, payment_method, flag, direction;
};

std::vector<Rule> shipped_rules() {
    const Json doc = load("category_rules.json");
    EXPECT_TRUE(doc.at("version").is_number());
    std::vector<Rule> out;
    for (const auto& p : doc.at("patterns")) {
        Rule r;
        for (const auto& t : p.at("match"))
            r.tokens.push_back(text::to_lower(t.get<std::string>()));
        r.category = str(p, "category");
        r.subcategory = str(p, "subcategory");
        r.payment_method = str(p, "payment_method");
        r.flag = str(p, "flag");
        r.direction = str(p, "direction");
        out.push_back(std::move(r));
    }
    return out;
}

bool whole_word_token(const std::string& t) {
    return text::code_point_count(t) <= 3;
}

// Wherever `later` matches, `earlier` matches too.
bool covers(const std::string& earlier, const std::string& later) {
    if (!whole_word_token(earlier)) return later.find(earlier) != std::string::npos;
    for (size_t at = later.find(earlier); at != std::string::npos;
         at = later.find(earlier, at + 1)) {
        const size_t end = at + earlier.size();
        if (!at_word_bounds(later, at, end)) continue;
        // Inside a substring token, the word must not touch its ends, whose neighbours in the
        // description are unknown.
        if (whole_word_token(later) || (at > 0 && end < later.size())) return true;
    }
    return false;
}

bool shadows(const Rule& earlier, const Rule& later) {
    if (!earlier.direction.empty() && earlier.direction != later.direction) return false;
    for (const auto& t : later.tokens) {
        bool covered = false;
        for (const auto& e : earlier.tokens)
            covered |= covers(e, t);
        if (!covered) return false;
    }
    return true;
}

TEST(CategoryData, ShadowingIsRecognised) {
    const struct {
        Rule earlier, later;
        bool shadowed;
    } cases[] = {
        {{{"apotheek"}}, {{"apotheek delft", "de apotheek"}}, true},
        {{{"spar"}}, {{"sparkasse"}}, true},
        {{{"ah"}}, {{"ah"}}, true},
        {{{"ah"}}, {{"ah to go"}}, false},  // "blah to go" holds the token but not the word
        {{{"ah"}}, {{"bij ah nu"}}, true},
        {{{"ah"}}, {{"aha"}}, false},
        {{{"apotheek"}}, {{"apotheek", "farmacia"}}, false},
        {{{"casino"}, "", "", "", "", "debit"}, {{"casino"}}, false},  // credits get through
    };
    for (const auto& c : cases)
        EXPECT_EQ(shadows(c.earlier, c.later), c.shadowed) << c.later.tokens[0];
}

TEST(CategoryData, RulesAreKnownAndLive) {
    const auto rules = shipped_rules();
    ASSERT_FALSE(rules.empty());
    std::set<std::string> flags;
    for (auto f : all_flag_types())
        flags.insert(std::string(flag_type_name(f)));
    for (size_t i = 0; i < rules.size(); ++i) {
        const Rule& r = rules[i];
        const std::string name = r.tokens.empty() ? "(no tokens)" : r.tokens[0];
        EXPECT_FALSE(r.tokens.empty()) << i;
        for (const auto& t : r.tokens)
            EXPECT_FALSE(t.empty()) << name;
        EXPECT_TRUE(r.direction.empty() || r.direction == "credit" || r.direction == "debit")
            << name;
        EXPECT_TRUE(!r.category.empty() || !r.payment_method.empty()) << name;
        if (!r.category.empty()) {
            EXPECT_TRUE(known(normalize_category(r.category), normalize_subcategory(r.subcategory)))
                << name << ": " << r.category << " / " << r.subcategory;
        }
        if (!r.flag.empty()) {
            EXPECT_TRUE(flags.contains(text::to_upper(r.flag))) << name;
        }

        bool category_dead = r.category.empty(), method_dead = r.payment_method.empty(),
             flag_dead = r.flag.empty();
        for (size_t j = 0; j < i; ++j) {
            if (!shadows(rules[j], r)) continue;
            category_dead |= !rules[j].category.empty();
            method_dead |= !rules[j].payment_method.empty();
            flag_dead |= rules[j].flag == r.flag;
        }
        EXPECT_FALSE(category_dead && method_dead && flag_dead)
            << "rule " << i << " (" << name << ") never decides anything";
    }
}

bool same_target(const Rule& a, const Rule& b) {
    return a.category == b.category && a.subcategory == b.subcategory;
}

// A later rule's token that an earlier rule with another category always takes first never
// decides: "servicekosten" filed as housing kept food delivery from its own service fees.
TEST(CategoryData, NoTokenIsTakenByAnEarlierRule) {
    const auto rules = shipped_rules();
    for (size_t i = 0; i < rules.size(); ++i) {
        const Rule& r = rules[i];
        if (r.category.empty()) continue;
        for (const auto& t : r.tokens) {
            for (size_t j = 0; j < i; ++j) {
                const Rule& e = rules[j];
                if (e.category.empty() || same_target(e, r)) continue;
                Rule alone = r;
                alone.tokens = {t};
                EXPECT_FALSE(shadows(e, alone))
                    << "'" << t << "' (" << r.category << " / " << r.subcategory
                    << ") is always taken by rule " << j << " (" << e.tokens[0] << ": "
                    << e.category << " / " << e.subcategory << ")";
            }
        }
    }
}

bool rule_matches(const Rule& r, const std::string& lower) {
    for (const auto& t : r.tokens) {
        if (whole_word_token(t) ? contains_whole_word(lower, t)
                                : lower.find(t) != std::string::npos)
            return true;
    }
    return false;
}

// The shipped rules run before the dictionary; a rule that knows a merchant by its name must
// file it as the dictionary does, or the dictionary's more specific entry never counts.
TEST(CategoryData, RulesAgreeWithTheDictionary) {
    const auto rules = shipped_rules();
    const Json doc = load("merchant_dictionary.json");
    for (const auto& e : doc.at("merchants")) {
        const std::string match = e.at("match").get<std::string>();
        const std::string lower = text::to_lower(match);
        // Income is paid in; everything else the dictionary knows is paid out.
        const std::string other_way = e.at("category") == "Income" ? "debit" : "credit";
        for (const Rule& r : rules) {
            if (r.category.empty() || r.direction == other_way || !rule_matches(r, lower)) continue;
            const std::string sub = str(e, "subcategory");
            EXPECT_TRUE(r.category == e.at("category").get<std::string>() &&
                        (sub.empty() || r.subcategory == sub))
                << match << ": dictionary " << e.at("category").get<std::string>() << " / " << sub
                << ", rule " << r.tokens[0] << " " << r.category << " / " << r.subcategory;
            break;
        }
    }
}

TEST(CategoryData, DictionaryIsKnownAndLive) {
    const Json doc = load("merchant_dictionary.json");
    std::map<std::set<std::string>, std::string> seen;
    for (const auto& e : doc.at("merchants")) {
        const std::string match = e.at("match").get<std::string>();
        const std::string category = e.at("category").get<std::string>();
        EXPECT_TRUE(known(category, str(e, "subcategory")))
            << match << ": " << category << " / " << str(e, "subcategory");
        const auto tokens = keyword_tokens(match);
        EXPECT_FALSE(tokens.empty()) << match;
        // Banks shorten their own words; a merchant named by one of them catches every line
        // that uses it ("ONLINE PMT" is no pension fund).
        for (const char* shorthand : {"PMT", "PYMT", "PMNT", "ACH", "POS", "PUR", "DEP", "TRF",
                                      "TFR", "XFER", "CHK",  "CHQ", "DD",  "SO",  "BGC", "FPO",
                                      "FPI", "CR",   "DR",   "REF", "INT", "PPD", "CCD", "WEB"})
            EXPECT_FALSE(tokens.size() == 1 && tokens[0] == shorthand) << match;
        // Of entries with the same words the earlier always wins.
        const std::set<std::string> key(tokens.begin(), tokens.end());
        auto [it, fresh] = seen.emplace(key, match);
        EXPECT_TRUE(fresh) << match << " repeats " << it->second;
    }
    EXPECT_GE(seen.size(), 300u);
}

// The shipped rules, dictionary and taxonomy over real statement lines, with no store and no
// model: what a new user sees on a first import.
class ShippedCategories : public ::testing::Test {
  protected:
    void SetUp() override {
        home = std::filesystem::temp_directory_path() /
               ("kestrova-lines-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home);
        taxonomy = std::make_unique<Taxonomy>(data_file("category_translations.json"));
    }
    void TearDown() override { std::filesystem::remove_all(home); }

    std::vector<Transaction> categorise(const std::vector<Transaction>& lines) {
        return categorise_each({lines});
    }

    // Each statement categorised on its own call, the results in order.
    std::vector<Transaction> categorise_each(
        const std::vector<std::vector<Transaction>>& statements) {
        CategoriserOptions o;
        o.shipped_rules = data_file("category_rules.json");
        o.user_rules = home / "category_rules.json";
        o.dictionary = data_file("merchant_dictionary.json");
        o.taxonomy = taxonomy.get();
        o.settings = [] { return Json::object(); };
        Categoriser c(o);
        std::vector<Transaction> out;
        for (const auto& lines : statements)
            for (Transaction& t : c.categorise(lines).transactions)
                out.push_back(std::move(t));
        return out;
    }

    std::filesystem::path home;
    std::unique_ptr<Taxonomy> taxonomy;
};

Transaction line_of(const test::CategoryLine& l) {
    Transaction t;
    t.id = l.description;
    t.date = *Date::parse("2024-03-01");
    t.description = l.description;
    t.description_clean = l.description;
    t.amount = Decimal::from_string(l.amount);
    return t;
}

bool judged_right(const test::CategoryLine& l, const Transaction& t) {
    const std::string got = t.category.value_or("");
    if (got != l.category) return false;
    return !*l.subcategory || t.subcategory.value_or("") == l.subcategory;
}

TEST_F(ShippedCategories, RealStatementLines) {
    // Each line as a statement of its own: the table mixes current accounts and cards.
    std::vector<std::vector<Transaction>> input;
    for (const auto& l : test::kCategoryLines)
        input.push_back({line_of(l)});
    const auto out = categorise_each(input);
    ASSERT_EQ(out.size(), input.size());

    // A forensic reading stands on every line: most must be right, and a business is never
    // reported as money paid to a person.
    constexpr double kRightShare = 0.95;
    int right = 0, wrong = 0, open = 0;
    std::string misses;
    for (size_t i = 0; i < out.size(); ++i) {
        const auto& l = test::kCategoryLines[i];
        const Transaction& t = out[i];
        if (judged_right(l, t)) {
            ++right;
            continue;
        }
        t.category ? ++wrong : ++open;
        misses += std::string("\n  ") + l.region + " '" + l.description +
                  "': " + t.category.value_or("(none)") + " / " + t.subcategory.value_or("") +
                  ", expected " + l.category + " / " + l.subcategory;
        const bool person = t.category == "Transfer" && t.subcategory == "Person";
        EXPECT_FALSE(person && std::string(l.subcategory) != "Person")
            << l.description << " is a business filed as a person";
    }
    std::cout << "right " << right << ", wrong " << wrong << ", uncategorised " << open << " of "
              << out.size() << misses << "\n";
    EXPECT_GE(right, static_cast<int>(kRightShare * static_cast<double>(out.size()))) << misses;
}

// A card's statement pays the card's own bill: every debit on it is a purchase, whatever the
// merchant's name reads like. The same lines on a current account still find the person.
TEST_F(ShippedCategories, NoLineOfACardStatementIsFiledAsAPerson) {
    const std::vector<test::CategoryLine> card = {
        {"US", "640.00", "PAYMENT - THANK YOU", "", ""}, {"US", "-6.40", "LEAFY CORNER", "", ""},
        {"US", "-14.90", "SUNNY BRUNCH", "", ""},        {"US", "-2.75", "METRO RIDE", "", ""},
        {"US", "-31.00", "MARIA LOPEZ", "", ""},         {"US", "-18.00", "R. DAVIES", "", ""},
        {"US", "-9.50", "ANNA BELLA TRATTORIA", "", ""}, {"US", "-44.00", "COPPER KETTLE", "", ""},
    };
    std::vector<Transaction> statement;
    for (const auto& l : card)
        statement.push_back(line_of(l));
    for (const Transaction& t : categorise(statement))
        EXPECT_FALSE(t.category == "Transfer" && t.subcategory == "Person") << t.description;

    // Without the card's bill payment the lines are a current account's: an initial shows a
    // person, two plain words do not.
    statement.erase(statement.begin());
    const auto current = categorise(statement);
    EXPECT_EQ(current[4].subcategory.value_or(""), "Person") << current[4].description;
    EXPECT_FALSE(current[0].category) << current[0].description;
    EXPECT_FALSE(current[6].category) << current[6].description;
}

// A fee is a bank's only when the line says which charge it is: a club's, a school's or a
// car park's fee is never filed as a bank fee.
TEST_F(ShippedCategories, FeesOfOthersAreNoBankFees) {
    const char* lines[] = {"TENNIS CLUB FEE", "GOLF CLUB ANNUAL FEE", "SCHOOL FEE TERM 2",
                           "CITY CENTRE PARKING FEE", "ENTRY FEE MUSEUM"};
    std::vector<Transaction> input;
    for (const char* l : lines)
        input.push_back(line_of({"GB", "-25.00", l, "", ""}));
    for (const Transaction& t : categorise(input))
        EXPECT_NE(t.subcategory.value_or(""), "Bank Fees") << t.description;
}

}  // namespace
