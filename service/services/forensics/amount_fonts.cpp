/*
 * Looks for figures in a statement whose font sets them apart from the other figures. amount_spans
 * picks the spans of one page that read as amounts and takes their font names apart;
 * evaluate_amount_fonts works on the gathered spans and raises two signals, one base font under
 * several subset tags on a page, and a minority family on pages the dominant family uses. Both
 * signals append to one list of suspects, from which the evidence lines are made. Suspects and
 * families are pointers into the caller's vector, so it must stay unchanged during an evaluation.
 */
#include "services/forensics/amount_fonts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "core/regex.h"
#include "core/text.h"

namespace kestrova::forensics {
namespace {

// Fewest amounts for any evidence, and for the mixed-font signal: below these a statement
// has too few figures for a minority font to mean anything.
constexpr size_t kMinAmounts = 6;
constexpr size_t kMinAmountsMixed = 12;
// The dominant family must draw most figures, and a minority must be more than a stray.
constexpr double kDominantMin = 0.6;
// A minority has to pass both bounds. Among 40 amounts, 2 are exactly 5 percent and pass if both
// share a page with the dominant family; among 41 amounts it takes 3.
constexpr double kMinorityMin = 0.05;
constexpr size_t kMinorityMinShared = 2;
constexpr size_t kMaxSuspectLines = 20;
constexpr size_t kMaxLineCodePoints = 160;
constexpr size_t kMinorityExamples = 5;

// Needs a decimal mark followed by exactly two digits; the digits before it are either grouped in
// threes or one run. "1.234,56", "(12.50)" and "12.50-" match, "1234" and "12.5" do not. Group
// mark and decimal mark are not compared, so "1.234.56" matches as well.
const Regex& amount_pattern() {
    static const Regex re(
        "^[\\s(]*[+\\-]?\\s*[\u20ac$\u00a3\u00a5]?\\s*(?:\\d{1,3}(?:[.,\\s]\\d{3})+|\\d+)[.,]"
        "\\d{2}\\s*[)\u20ac$\u00a3\u00a5]?[\\s\\-]*$");
    return re;
}

// Exactly six capitals and a plus at the start: "ABCDEF+Arial" splits into ABCDEF and Arial, while
// "abcdef+Arial" has no tag and is its own base.
const Regex& subset_pattern() {
    static const Regex re("^([A-Z]{6})\\+(.*)$", Regex::kDotAll);
    return re;
}

// These are cut out wherever they occur, also inside a longer word, so a key need not be readable.
// It only has to come out the same for each style of one family.
const Regex& style_words() {
    static const Regex re(
        "BOLD|ITALIC|OBLIQUE|LIGHT|MEDIUM|REGULAR|ROMAN|BOOK|SEMIBOLD|DEMIBOLD|BLACK|HEAVY|THIN|"
        "CONDENSED|NARROW|MT|PS|PSMT",
        Regex::kIgnoreCase);
    return re;
}

// Rounding to a tenth makes boxes that differ by tiny amounts mostly equal, which matters because
// suspect_lines compares them exactly.
double round1(double v) {
    return std::round(v * 10.0) / 10.0;
}

Json family_count(const std::string& family, size_t count) {
    Json j = Json::object();
    j["family"] = family;
    j["count"] = count;
    return j;
}

}  // namespace

// Takes the part after the last plus, cuts out the style words and keeps ASCII letters and digits
// in lower case: "TimesNewRomanPS-BoldMT" gives "timesnew". If nothing is left, as for a font
// named "Bold" or a name without ASCII letters, the whole name in lower case serves as the key, so
// that such fonts do not all fall into one empty family.
std::string font_family_key(const std::string& base_name) {
    const size_t plus = base_name.rfind('+');
    const std::string tail = plus == std::string::npos ? base_name : base_name.substr(plus + 1);
    const std::string stripped = style_words().replace(tail, "");
    std::string key;
    for (char c : stripped) {
        const bool alnum =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum) key.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    return key.empty() ? text::to_lower(base_name) : key;
}

namespace {

// A font name's parts as the amounts carry them.
struct FontParts {
    std::string base;
    std::optional<std::string> subset;
    std::string family;
};

// Each distinct font name of a page is taken apart once: a page's figures use few fonts.
class FontPartsMemo {
  public:
    // The reference leads into known_, which can move when a new font is added, so it holds only
    // until the next call. amount_spans copies the parts at once.
    const FontParts& of(const std::string& font) {
        for (const auto& [name, parts] : known_)
            if (name == font) return parts;
        FontParts parts;
        if (const auto m = subset_pattern().full_match(font)) {
            parts.subset = m->str(1);
            parts.base = m->str(2);
        } else {
            parts.base = font;
        }
        parts.family = font_family_key(parts.base);
        known_.emplace_back(font, std::move(parts));
        return known_.back().second;
    }

  private:
    std::vector<std::pair<std::string, FontParts>> known_;
};

// An amount has its decimal mark: text without a point or comma is passed over before the
// pattern is tried.
bool reads_as_amount(const std::string& trimmed) {
    return trimmed.find_first_of(".,") != std::string::npos &&
           amount_pattern().full_match(trimmed).has_value();
}

// The line's non-blank span texts joined by one blank, at most kMaxLineCodePoints.
std::string line_text(const std::vector<std::string>& trimmed) {
    std::string line;
    for (const std::string& t : trimmed) {
        if (t.empty()) continue;
        if (!line.empty()) line.push_back(' ');
        line += t;
    }
    return text::truncate(line, kMaxLineCodePoints);
}

}  // namespace

// Handles the spans in runs of equal line number, so the spans of one line must stand next to each
// other. Each span is tested by itself: a figure split over two spans is not put together.
std::vector<AmountSpan> amount_spans(const std::vector<pdf::Span>& spans, int page) {
    std::vector<AmountSpan> out;
    FontPartsMemo fonts;
    std::vector<std::string> trimmed;  // the line's span texts, kept for its text
    size_t i = 0;
    while (i < spans.size()) {
        size_t j = i;
        while (j < spans.size() && spans[j].line == spans[i].line)
            ++j;
        trimmed.clear();
        // The amounts of this line are those from this index on. An index stays valid while out
        // grows, where a pointer or iterator might not.
        const size_t first = out.size();
        for (size_t k = i; k < j; ++k) {
            const pdf::Span& s = spans[k];
            trimmed.push_back(text::strip(s.text));
            if (!reads_as_amount(trimmed.back())) continue;
            const FontParts& parts = fonts.of(s.font);
            AmountSpan a;
            a.text = trimmed.back();
            a.font = s.font;
            a.base = parts.base;
            a.subset = parts.subset;
            a.family = parts.family;
            a.page = page;
            a.bbox =
                pdf::Rect{round1(s.box.x0), round1(s.box.y0), round1(s.box.x1), round1(s.box.y1)};
            out.push_back(std::move(a));
        }
        // Only a line that holds an amount needs its text.
        if (out.size() > first) {
            const std::string line = line_text(trimmed);
            for (size_t k = first; k < out.size(); ++k)
                out[k].line = line;
        }
        i = j;
    }
    return out;
}

namespace {

using Family = std::pair<std::string, std::vector<const AmountSpan*>>;

// Base fonts embedded in more than one copy among the figures of a page: each base font's
// tags, and the pages (from 1) where that happens.
struct SubsetVariants {
    std::vector<std::pair<std::string, std::set<std::string>>> tags;  // first-seen order
    std::set<int> pages;
};

// First-seen order here and in subset_bases fixes the order in which suspects are gathered, and
// with it which of them still fit under kMaxSuspectLines.
std::vector<int> subset_pages(const std::vector<AmountSpan>& spans) {
    std::vector<int> pages;
    for (const AmountSpan& s : spans)
        if (s.subset && std::find(pages.begin(), pages.end(), s.page) == pages.end())
            pages.push_back(s.page);
    return pages;
}

// Compares base names and not families: Arial and Arial-Bold with a tag each are two bases, not
// two copies of one font.
std::vector<std::string> subset_bases(const std::vector<AmountSpan>& spans, int page) {
    std::vector<std::string> bases;
    for (const AmountSpan& s : spans)
        if (s.subset && s.page == page &&
            std::find(bases.begin(), bases.end(), s.base) == bases.end())
            bases.push_back(s.base);
    return bases;
}

// The subset tags of one base font on one page with their uses, in first-seen order.
std::vector<std::pair<std::string, size_t>> subset_tags(const std::vector<AmountSpan>& spans,
                                                        int page, const std::string& base) {
    std::vector<std::pair<std::string, size_t>> tags;
    for (const AmountSpan& s : spans) {
        if (!s.subset || s.page != page || s.base != base) continue;
        auto it = std::find_if(tags.begin(), tags.end(),
                               [&](const auto& t) { return t.first == *s.subset; });
        if (it == tags.end())
            tags.emplace_back(*s.subset, 1);
        else
            ++it->second;
    }
    return tags;
}

// A base can have variants on several pages: its tags from all of them gather in one set, and only
// the pages tell where. Pages are stored from 1, spans count them from 0.
void record_variant(SubsetVariants& v, const std::string& base,
                    const std::vector<std::pair<std::string, size_t>>& tags, int page) {
    auto entry =
        std::find_if(v.tags.begin(), v.tags.end(), [&](const auto& e) { return e.first == base; });
    if (entry == v.tags.end()) {
        v.tags.emplace_back(base, std::set<std::string>{});
        // Adding an entry can invalidate iterators, so this one is taken afresh.
        entry = v.tags.end() - 1;
    }
    for (const auto& t : tags)
        entry->second.insert(t.first);
    v.pages.insert(page + 1);
}

// Two embedded copies of one font among the figures of a page: the figures in the less used
// copy are suspects.
SubsetVariants subset_variants(const std::vector<AmountSpan>& spans,
                               std::vector<const AmountSpan*>& suspects) {
    SubsetVariants v;
    for (int page : subset_pages(spans)) {
        for (const std::string& base : subset_bases(spans, page)) {
            const auto tags = subset_tags(spans, page, base);
            // It takes two different tags; spans of the same base without a tag do not count as a
            // copy.
            if (tags.size() < 2) continue;
            record_variant(v, base, tags, page);
            // Among equals max_element returns the first: with two tags used three times each, the
            // tag seen first is dominant and the three figures of the other become suspects.
            const auto dominant =
                std::max_element(tags.begin(), tags.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
            for (const AmountSpan& s : spans)
                if (s.subset && s.page == page && s.base == base && *s.subset != dominant->first)
                    suspects.push_back(&s);
        }
    }
    return v;
}

// Groups the figures of all pages together, so the dominant family is that of the whole list and
// not of a page. No group is empty, since each starts with the span that opened it.
std::vector<Family> families_of(const std::vector<AmountSpan>& spans) {
    std::vector<Family> families;  // first-seen order
    for (const AmountSpan& s : spans) {
        auto it = std::find_if(families.begin(), families.end(),
                               [&](const auto& f) { return f.first == s.family; });
        if (it == families.end())
            families.emplace_back(s.family, std::vector<const AmountSpan*>{&s});
        else
            it->second.push_back(&s);
    }
    return families;
}

// Every family but the dominant one, the largest first.
std::vector<const Family*> minorities_of(const std::vector<Family>& families,
                                         const Family& dominant) {
    std::vector<const Family*> minorities;
    // Compared by address, so dominant must be an element of families; a copy would be listed as
    // its own minority.
    for (const auto& f : families)
        if (&f != &dominant) minorities.push_back(&f);
    // The stable sort leaves families of equal size in first-seen order, so the front one, which
    // mixed_fonts examines, does not vary between runs.
    std::stable_sort(minorities.begin(), minorities.end(), [](const auto* a, const auto* b) {
        return a->second.size() > b->second.size();
    });
    return minorities;
}

// Figures of one page drawn in another family than most amounts: the largest minority's
// figures on the dominant family's pages are suspects.
bool mixed_fonts(const std::vector<AmountSpan>& spans, const Family& dominant,
                 const std::vector<const Family*>& minorities,
                 std::vector<const AmountSpan*>& suspects) {
    // With 20 amounts, 17 in the dominant family give a share of 0.85. If the other 3 form one
    // family and 2 of them stand on its pages, those 2 become suspects and the third does not. The
    // divisor is not zero, as evaluate_amount_fonts has already turned away short lists.
    const double share =
        static_cast<double>(dominant.second.size()) / static_cast<double>(spans.size());
    if (minorities.empty() || spans.size() < kMinAmountsMixed || share < kDominantMin) return false;
    std::set<int> dominant_pages;
    for (const AmountSpan* s : dominant.second)
        dominant_pages.insert(s->page);
    // Only the largest minority is examined; when it fails the bounds, a smaller one is not tried.
    const auto& minority = minorities.front()->second;
    std::vector<const AmountSpan*> shared;
    for (const AmountSpan* s : minority)
        if (dominant_pages.count(s->page)) shared.push_back(s);
    // The share counts the whole minority, while the test on shared counts only figures on the
    // dominant family's pages.
    const double minority_share =
        static_cast<double>(minority.size()) / static_cast<double>(spans.size());
    if (shared.size() < kMinorityMinShared || minority_share < kMinorityMin) return false;
    suspects.insert(suspects.end(), shared.begin(), shared.end());
    return true;
}

// The suspects as lines, each figure once, at most kMaxSuspectLines.
Json suspect_lines(const std::vector<const AmountSpan*>& suspects) {
    Json lines = Json::array();
    std::vector<std::tuple<int, double, double, double, double, std::string>> seen;
    for (const AmountSpan* s : suspects) {
        // The limit is on lines written, so repeats do not use it up.
        if (lines.size() >= kMaxSuspectLines) break;
        // Both signals can catch the same figure; page, rounded box and text together recognise it
        // the second time.
        auto key =
            std::make_tuple(s->page, s->bbox.x0, s->bbox.y0, s->bbox.x1, s->bbox.y1, s->text);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(std::move(key));
        Json line = Json::object();
        line["page"] = s->page + 1;
        line["figure"] = s->text;
        line["font"] = s->font.empty() ? std::string("(unnamed font)") : s->font;
        line["line"] = s->line;
        lines.push_back(std::move(line));
    }
    return lines;
}

// The examples are the family's first five figures in span order, whether or not they are
// suspects.
Json minority_entry(const Family& minority) {
    Json m = family_count(minority.first, minority.second.size());
    Json examples = Json::array();
    for (size_t i = 0; i < minority.second.size() && i < kMinorityExamples; ++i)
        examples.push_back(minority.second[i]->text);
    m["examples"] = std::move(examples);
    return m;
}

// `minority` is null when the mixed-font signal did not fire.
TextMap<Json> evidence(const std::vector<AmountSpan>& spans, const SubsetVariants& variants,
                       const Family& dominant, const Family* minority, Json lines) {
    // Counts full font names, so two subset copies of one font are two fonts here.
    std::set<std::string> fonts;
    for (const AmountSpan& s : spans)
        fonts.insert(s.font);

    TextMap<Json> ev;
    ev["amount_tokens"] = spans.size();
    ev["distinct_amount_fonts"] = fonts.size();
    // When both signals fire, this one is named first, and the minority font is still added below.
    ev["primary_signal"] = variants.tags.empty() ? "mixed_fonts" : "subset_variants";
    ev["dominant_amount_font"] = family_count(dominant.first, dominant.second.size());
    // Counted after repeats and the limit are applied, so it is at most 20. It has to be read
    // before the next statement moves the lines away.
    ev["suspect_count"] = lines.size();
    ev["suspect_lines"] = std::move(lines);
    if (!variants.tags.empty()) {
        Json by_base = Json::object();
        for (const auto& [base, tags] : variants.tags)
            by_base[base] = Json(std::vector<std::string>(tags.begin(), tags.end()));
        ev["subset_variants"] = std::move(by_base);
        ev["subset_variant_pages"] =
            Json(std::vector<int>(variants.pages.begin(), variants.pages.end()));
    }
    if (minority) ev["minority_amount_font"] = minority_entry(*minority);
    return ev;
}

}  // namespace

std::optional<TextMap<Json>> evaluate_amount_fonts(const std::vector<AmountSpan>& spans) {
    if (spans.size() < kMinAmounts) return std::nullopt;
    std::vector<const AmountSpan*> suspects;
    const SubsetVariants variants = subset_variants(spans, suspects);
    const std::vector<Family> families = families_of(spans);
    // The early return leaves at least one span and so at least one family, which makes it valid
    // to dereference the result. A tie goes to the family seen first.
    const Family& dominant = *std::max_element(
        families.begin(), families.end(),
        [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    const std::vector<const Family*> minorities = minorities_of(families, dominant);
    const bool mixed = mixed_fonts(spans, dominant, minorities, suspects);
    if (variants.tags.empty() && !mixed) return std::nullopt;
    // mixed is true only when there is a minority, so front() is valid here.
    return evidence(spans, variants, dominant, mixed ? minorities.front() : nullptr,
                    suspect_lines(suspects));
}

}  // namespace kestrova::forensics
