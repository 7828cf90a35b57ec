/*
 * Builds words, lines and spans from a page's characters by their positions. group_words separates
 * upright characters from the rest, sorts the upright ones into rows and cuts words at blanks and
 * gaps; group_lines applies the same row splitting to the words, and join_lines makes plain text
 * of the upright lines. group_spans stands apart: it follows the page's own character order and
 * cuts where the style or line changes. Sorting works on pointers into the caller's vectors, which
 * must stay unchanged during a call; the results are copies.
 */
#include "services/pdf/pdf_text.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"

namespace kestrova::pdf {
namespace {

// Besides the ASCII blanks this covers the no-break space and the wide and thin spaces. The
// zero-width space U+200B is not included, so it stays inside a word.
bool is_blank(char32_t c) {
    switch (c) {
        case U' ':
        case U'\t':
        case U'\n':
        case U'\r':
        case U'\f':
        case U'\v':
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Collects one word at a time. Size, font and direction come from its first character, so a word
// that changes font midway keeps the first one.
struct WordBuilder {
    std::vector<Word>& out;
    Word current;
    bool open = false;

    void add(const TextChar& c) {
        if (!open) {
            // After a flush the old word has been moved from, so a new one is started instead of
            // reusing it.
            current = Word{};
            current.box = c.box;
            current.size = c.size;
            current.font = c.font;
            current.upright = c.upright;
            open = true;
        } else {
            current.box.include(c.box);
        }
        text::append_utf8(current.text, c.c);
    }
    // Does nothing when no word is open, so callers can flush at every possible boundary.
    void flush() {
        if (open) out.push_back(std::move(current));
        open = false;
    }
};

// Sorts pointers into one array by `key`, ties kept in array order (a stable sort without
// the merge buffer).
template <typename T, typename Key>
void sort_by(typename std::vector<const T*>::iterator first,
             typename std::vector<const T*>::iterator last, Key key) {
    // Comparing addresses breaks ties in array order, which holds only because the pointers all
    // lead into one array.
    std::sort(first, last, [&](const T* a, const T* b) {
        const double ka = key(a), kb = key(b);
        return ka < kb || (ka == kb && a < b);
    });
}

// Splits items into rows where each `key` value lies within `tolerance` of the previous one
// in sorted order, and calls `row(first, last)` for each row, top to bottom.
template <typename T, typename Key, typename Row>
void for_each_row(std::vector<const T*>& items, Key key, double tolerance, Row row) {
    // Rows are chained, not measured from their first item: with a tolerance of 3, tops 10, 12 and
    // 14.5 form one row although the ends differ by 4.5, and 18 starts the next.
    sort_by<T>(items.begin(), items.end(), key);
    size_t start = 0;
    for (size_t i = 1; i <= items.size(); ++i) {
        // The extra turn at i == size closes the last row, and testing it first avoids reading
        // past the end. With no items the loop does not run, so a row is never empty.
        if (i == items.size() || key(items[i]) - key(items[i - 1]) > tolerance) {
            // The callback may reorder its own row: later comparisons read only items from the
            // next start on.
            row(items.begin() + static_cast<long>(start), items.begin() + static_cast<long>(i));
            start = i;
        }
    }
}

// Lines whose baselines differ by less than this (points) at one size are one line printed
// twice (an overprinted bold), not two.
constexpr double kSameBaseline = 0.5;

// Whether two of a row's MuPDF lines stand over each other (a footer in a smaller font printed
// across a table row): sorted by x alone their characters would interleave into mixed words.
// Lines that only touch (kerned glyphs, cells side by side) or overprint one another do not.
template <typename It>
bool lines_overlap(It first, It last, double tolerance) {
    // How far one MuPDF line reaches within this row; baseline and size are those of its first
    // character met.
    struct Extent {
        uint32_t line;
        double x0, x1, baseline;
        float size;
    };
    std::vector<Extent> extents;
    for (auto it = first; it != last; ++it) {
        const TextChar* c = *it;
        auto e = std::find_if(extents.begin(), extents.end(),
                              [&](const Extent& x) { return x.line == c->line; });
        if (e == extents.end()) {
            extents.push_back({c->line, c->box.x0, c->box.x1, c->origin.y, c->size});
        } else {
            e->x0 = std::min(e->x0, c->box.x0);
            e->x1 = std::max(e->x1, c->box.x1);
        }
    }
    for (size_t i = 0; i < extents.size(); ++i)
        for (size_t k = i + 1; k < extents.size(); ++k) {
            const Extent &p = extents[i], &q = extents[k];
            // Negative when the lines lie side by side: 10-50 and 40-90 share 10, while 10-50 and
            // 52-90 share -2.
            const double shared = std::min(p.x1, q.x1) - std::max(p.x0, q.x0);
            const bool apart =
                std::fabs(p.baseline - q.baseline) > kSameBaseline || p.size != q.size;
            if (shared > tolerance && apart) return true;
        }
    return false;
}

void upright_words(std::vector<const TextChar*>& chars, const WordOptions& o,
                   std::vector<Word>& out) {
    WordBuilder word{out};
    auto top = [](const TextChar* c) { return c->box.y0; };
    auto left = [](const TextChar* c) { return c->box.x0; };
    for_each_row<TextChar>(chars, top, o.y_tolerance, [&](auto first, auto last) {
        // Lines over each other give their words line by line, each line's left to right.
        const bool by_line = lines_overlap(first, last, o.x_tolerance);
        // Keeps each line's characters together, so a footer printed across a table row comes out
        // as its own words.
        if (by_line) {
            std::sort(first, last, [](const TextChar* a, const TextChar* b) {
                return a->line != b->line
                           ? a->line < b->line
                           : a->box.x0 < b->box.x0 || (a->box.x0 == b->box.x0 && a < b);
            });
        } else {
            // Sorting by x across MuPDF lines puts separate cells of one row in reading order.
            sort_by<TextChar>(first, last, left);
        }
        const TextChar* prev = nullptr;
        for (auto it = first; it != last; ++it) {
            const TextChar* c = *it;
            if (!o.keep_blanks && is_blank(c->c)) {
                // Clearing prev as well means that no gap is measured across the blank.
                word.flush();
                prev = nullptr;
                continue;
            }
            // With an x tolerance of 3 and a previous right edge of 100, a character at 102 joins
            // the word and one at 104 starts a new one. The top is compared again because chaining
            // lets neighbours in a row differ by more than the tolerance.
            if (prev != nullptr && (c->box.x0 > prev->box.x1 + o.x_tolerance ||
                                    std::fabs(c->box.y0 - prev->box.y0) > o.y_tolerance ||
                                    (by_line && c->line != prev->line))) {
                word.flush();
            }
            word.add(*c);
            prev = c;
        }
        word.flush();
    });
}

// Text on a slant or running vertically: MuPDF's own line order along the baseline, cut
// at blanks and at gaps along the line's main axis.
void other_words(const std::vector<const TextChar*>& chars, const WordOptions& o,
                 std::vector<Word>& out) {
    // Nothing is sorted here: position gives no reading order for slanted text, so the characters
    // are taken as they come.
    WordBuilder word{out};
    const TextChar* prev = nullptr;
    for (const TextChar* c : chars) {
        if (prev != nullptr && c->line != prev->line) {
            word.flush();
            prev = nullptr;
        }
        if (!o.keep_blanks && is_blank(c->c)) {
            word.flush();
            prev = nullptr;
            continue;
        }
        if (prev != nullptr) {
            // Taking the larger of both directions covers text that runs backwards along an axis.
            // For a previous box at y 100-110 and the next at 85-95, gap_y is max(-25, 5) = 5;
            // overlapping boxes give a negative gap.
            const double gap_x = std::max(c->box.x0 - prev->box.x1, prev->box.x0 - c->box.x1);
            const double gap_y = std::max(c->box.y0 - prev->box.y1, prev->box.y0 - c->box.y1);
            if (std::max(gap_x, gap_y) > o.x_tolerance) word.flush();
        }
        word.add(*c);
        prev = c;
    }
    word.flush();
}

}  // namespace

std::vector<Word> group_words(const std::vector<TextChar>& chars, const WordOptions& options) {
    std::vector<const TextChar*> upright, other;
    upright.reserve(chars.size());
    for (const TextChar& c : chars)
        (c.upright ? upright : other).push_back(&c);
    std::vector<Word> out;
    // A first guess of four characters a word; the vector still grows if there are more.
    out.reserve(chars.size() / 4 + 1);
    // Upright words come first in the result, and the others follow whatever their place on the
    // page.
    upright_words(upright, options, out);
    other_words(other, options, out);
    return out;
}

std::vector<TextLine> group_lines(const std::vector<Word>& words, const WordOptions& options) {
    std::vector<const Word*> upright, other;
    for (const Word& w : words)
        (w.upright ? upright : other).push_back(&w);
    std::vector<TextLine> out;
    // Relies on a non-empty range, which for_each_row guarantees, to take the first box. Words are
    // joined by one space however wide the gap between them.
    auto emit = [&](auto first, auto last, bool by_x) {
        if (by_x) {
            sort_by<Word>(first, last, [](const Word* w) { return w->box.x0; });
        } else {
            sort_by<Word>(first, last, [](const Word* w) { return w->box.y0; });
        }
        TextLine line;
        line.box = (*first)->box;
        for (auto it = first; it != last; ++it) {
            if (!line.text.empty()) line.text.push_back(' ');
            line.text += (*it)->text;
            line.box.include((*it)->box);
            line.words.push_back(**it);
        }
        out.push_back(std::move(line));
    };
    for_each_row<Word>(
        upright, [](const Word* w) { return w->box.y0; }, options.y_tolerance,
        [&](auto first, auto last) { emit(first, last, true); });
    // The axes swap for text that is not upright: words with nearly the same left edge form one
    // line, read from top to bottom. These lines come after the upright ones.
    for_each_row<Word>(
        other, [](const Word* w) { return w->box.x0; }, options.y_tolerance,
        [&](auto first, auto last) { emit(first, last, false); });
    return out;
}

std::vector<Span> group_spans(const TextPage& page) {
    std::vector<Span> out;
    const TextChar* prev = nullptr;
    for (const TextChar& c : page.chars) {
        // Sizes are compared exactly, so the smallest change starts a new span. Blanks are kept
        // and do not split one.
        const bool same = prev != nullptr && prev->line == c.line && prev->font == c.font &&
                          prev->size == c.size && prev->color == c.color;
        if (!same) {
            Span s;
            s.box = c.box;
            // Stays at the first character's origin, while the box grows with each one added.
            s.origin = c.origin;
            s.font = page.fonts.empty() ? std::string() : page.font_name(c.font);
            s.size = c.size;
            s.color = c.color;
            s.line = c.line;
            out.push_back(std::move(s));
        } else {
            out.back().box.include(c.box);
        }
        text::append_utf8(out.back().text, c.c);
        prev = &c;
    }
    return out;
}

size_t count_non_blank(const TextPage& page) {
    return static_cast<size_t>(
        std::count_if(page.chars.begin(), page.chars.end(),
                      [](const TextChar& c) { return !text::is_space(c.c); }));
}

std::string join_lines(const std::vector<TextLine>& lines) {
    std::string out;
    bool first = true;
    for (const TextLine& line : lines) {
        // group_lines never mixes upright and other words in a line, so the first word speaks for
        // the whole line.
        if (!line.words.empty() && !line.words.front().upright) continue;
        // The break goes before each kept line but the first, so skipped lines leave no empty line
        // and the text has no trailing break.
        if (!first) out.push_back('\n');
        out += line.text;
        first = false;
    }
    return out;
}

}  // namespace kestrova::pdf
