#include "services/ingestion/column_engine/column_detection.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>

#include "core/log.h"
#include "core/regex.h"
#include "core/text.h"
#include "services/ingestion/column_engine/engine_tolerances.h"
#include "services/ingestion/column_engine/engine_words.h"
#include "services/ingestion/column_engine/page_layout.h"
#include "services/ingestion/normaliser/normaliser.h"
#include "services/llm/local_llm.h"
#include "services/llm/model_tasks.h"
#include "services/pdf/pdf_cache.h"
#include "services/pdf/pdf_types.h"

namespace kestrova::ingestion {
namespace {

void log_column_first(const std::string& line) {
    log_stderr("[sidecar] COLUMN-FIRST: " + line);
}
void log_label(const std::string& label, const std::string& line) {
    log_stderr("[sidecar] COLUMN-FIRST [" + label + "]: " + line);
}

const Decimal kTotalsTolerance = Decimal::from_string("0.06");

std::string trimmed(const std::string& s) {
    return text::strip(s);
}

bool same_line(const PdfWord& a, const PdfWord& b) {
    return std::abs(b.top - a.top) < kSameRowTolerance;
}

// Whether a character can stand at an end of a run of digits: an ASCII digit, or a byte of a
// character beyond ASCII (the patterns read the digits of every script).
bool digit_like(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= '0' && b <= '9') || b >= 0x80;
}

// A cheap test before the figure patterns: each of them starts (after a sign) and ends with a
// digit, so a word that does not (a name, most of a page) need not be matched.
bool figure_ends(std::string_view t) {
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
    return !t.empty() && digit_like(t.front()) && digit_like(t.back());
}

// Words sorted by (top rounded to 4 places, x0); they are moved, not copied.
std::vector<PdfWord> sorted_words(std::vector<PdfWord> words) {
    // The keys are computed once and the words moved once, in their sorted order.
    struct Key {
        double top;
        double x0;
        size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(words.size());
    for (size_t i = 0; i < words.size(); ++i)
        keys.push_back(Key{round_places(words[i].top, 4), words[i].x0, i});
    auto before = [](const Key& a, const Key& b) {
        if (a.top != b.top) return a.top < b.top;
        return a.x0 < b.x0;
    };
    // The fusing passes keep the order they were given, so the later ones find it made.
    if (!std::is_sorted(keys.begin(), keys.end(), before))
        std::stable_sort(keys.begin(), keys.end(), before);
    std::vector<PdfWord> out;
    out.reserve(words.size());
    for (const Key& k : keys)
        out.push_back(std::move(words[k.index]));
    return out;
}

Decimal sum_values(const std::vector<AmountItem>& items) {
    Decimal s = normaliser::zero_cents();
    for (const AmountItem& i : items)
        s += i.value;
    return s;
}

double mean_x_right(const std::vector<AmountItem>& items) {
    double s = 0;
    for (const AmountItem& i : items)
        s += i.x_right;
    return items.empty() ? 0 : s / static_cast<double>(items.size());
}

struct Match {
    std::vector<AmountItem> credits;
    std::vector<AmountItem> debits;
    Decimal difference;
};

struct Context {
    const PageLayout& pages;
    const DetectionInput& in;
    bool totals = false;
    std::optional<Decimal> target;  // closing - opening, when both are given
    int header_page = 1;            // the page the table's column header stands on
    int last_page = 1;
    std::vector<SectionMarker> markers;
    std::vector<AmountItem> items;
};

// A cluster of one figure that the summary prints (a balance or a total) or that stands on a
// total's line: a printed summary figure, never a column of rows.
bool summary_echo(const Context& ctx, const std::vector<AmountItem>& cluster) {
    if (cluster.size() != 1) return false;
    const AmountItem& it = cluster.front();
    if (it.on_total_line) return true;
    const Decimal& v = it.value;
    return (ctx.in.total_debits && v == *ctx.in.total_debits) ||
           (ctx.in.total_credits && v == *ctx.in.total_credits) ||
           (ctx.in.opening && v == ctx.in.opening->abs()) ||
           (ctx.in.closing && v == ctx.in.closing->abs());
}

// Fewer amounts than this make no two columns of rows that a balance could prove.
constexpr size_t kFewestBodyAmounts = 3;

// The amounts any body band can hold: a band only leaves out a printed total's echoes, and a
// total's figures and a table of daily balances are no row's.
size_t row_amounts(const Context& ctx) {
    return static_cast<size_t>(std::count_if(ctx.items.begin(), ctx.items.end(),
                                             [](const AmountItem& it) { return !it.of_no_row; }));
}

// The amounts inside the body band: a printed total standing above or below it is its echo in
// the summary, not a row. Empty when fewer than kFewestBodyAmounts are left.
std::vector<AmountItem> banded_items(const Context& ctx, double body_start, double body_end,
                                     const std::string& label) {
    std::vector<AmountItem> items;
    items.reserve(ctx.items.size());
    size_t echoes = 0;
    for (const AmountItem& it : ctx.items) {
        if (ctx.totals && (it.value == *ctx.in.total_debits || it.value == *ctx.in.total_credits)) {
            const bool above = it.page == ctx.header_page && body_start > 0 && it.y < body_start;
            const bool below = it.page == ctx.last_page && body_end < 1.0 && it.y > body_end;
            if (above || below) {
                ++echoes;
                continue;
            }
        }
        // A total's figures and a table of daily balances are no column of rows.
        if (!it.of_no_row) items.push_back(it);
    }
    if (echoes > 0)
        log_label(label, fmt::format("Position-filtered {} echo(es) outside body band.", echoes));
    if (items.size() < kFewestBodyAmounts) {
        log_label(label, fmt::format("Only {} amount(s) after filter — too few.", items.size()));
        return {};
    }
    return items;
}

// Amounts in right-aligned columns, by their right edges; a column printing both signs splits
// into its credits and its debits.
std::vector<std::vector<AmountItem>> amount_clusters(std::vector<AmountItem> items,
                                                     const std::string& label) {
    std::stable_sort(items.begin(), items.end(), [](const AmountItem& a, const AmountItem& b) {
        return a.x_right < b.x_right;
    });
    std::vector<std::vector<AmountItem>> chained;
    for (const AmountItem& it : items) {
        if (chained.empty() || it.x_right - chained.back().back().x_right > kColumnChainStep)
            chained.emplace_back();
        chained.back().push_back(it);
    }
    std::vector<std::vector<AmountItem>> clusters;
    for (auto& cluster : chained) {
        std::vector<AmountItem> unique;
        std::set<std::tuple<int, double, Decimal>> seen;
        for (const AmountItem& it : cluster) {
            if (!seen.emplace(it.page, round_places(it.y, 2), it.value).second) continue;
            unique.push_back(it);
        }
        std::vector<AmountItem> pos, neg;
        for (const AmountItem& it : unique)
            (it.signed_value.is_negative() ? neg : pos).push_back(it);
        if (!pos.empty() && !neg.empty()) {
            for (auto* part : {&pos, &neg}) {
                log_label(label, fmt::format("Sign-aware sub-cluster {}: x1≈{:.3f}, {} items",
                                             clusters.size(), mean_x_right(*part), part->size()));
                clusters.push_back(*part);
            }
        } else {
            log_label(label, fmt::format("Cluster {}: x1≈{:.3f}, {} items", clusters.size(),
                                         mean_x_right(unique), unique.size()));
            clusters.push_back(std::move(unique));
        }
    }
    return clusters;
}

// One column of amounts is split into credits and debits by the section headings above them;
// false when it cannot be, or when fewer than two columns stand.
bool split_single_cluster(const Context& ctx, std::vector<std::vector<AmountItem>>& clusters,
                          const std::string& label) {
    if (clusters.size() == 1) {
        const auto& only = clusters.front();
        std::set<std::string> kinds;
        for (const SectionMarker& m : ctx.markers)
            kinds.insert(m.kind);
        if (ctx.totals && only.size() >= 2 && kinds.size() == 2) {
            std::vector<AmountItem> credit, debit;
            for (const AmountItem& it : only) {
                if (it.value == *ctx.in.total_debits || it.value == *ctx.in.total_credits ||
                    it.value == ctx.in.opening || it.value == ctx.in.closing)
                    continue;
                auto kind = section_for_item(it, ctx.markers);
                if (kind == "credit")
                    credit.push_back(it);
                else if (kind == "debit")
                    debit.push_back(it);
            }
            if (!credit.empty() && !debit.empty()) {
                log_label(label,
                          fmt::format("Section-aware fallback split single cluster into credit={} "
                                      "debit={}.",
                                      credit.size(), debit.size()));
                clusters = {debit, credit};
            } else {
                log_label(label,
                          fmt::format("Section markers found but partition yielded credit={} "
                                      "debit={} — abandoning.",
                                      credit.size(), debit.size()));
                return false;
            }
        } else if (ctx.totals && only.size() >= 2) {
            std::string found = "no";
            if (!kinds.empty()) {
                found.clear();
                for (const auto& k : kinds)
                    found += (found.empty() ? "" : ", ") + k;
            }
            log_label(label, fmt::format("Single cluster, but section markers cover only {} "
                                         "kind(s). Need both.",
                                         found));
            return false;
        } else {
            log_label(label, fmt::format("Only {} cluster(s). Need 2+.", clusters.size()));
            return false;
        }
    } else if (clusters.size() < 2) {
        log_label(label, fmt::format("Only {} cluster(s). Need 2+.", clusters.size()));
        return false;
    }
    return true;
}

// The columns worth trying: all of them when printed totals check the choice, else the dense
// ones (three amounts or more, or the largest).
std::vector<std::vector<AmountItem>> viable_clusters(const Context& ctx,
                                                     std::vector<std::vector<AmountItem>>& clusters,
                                                     const std::string& label) {
    std::vector<std::vector<AmountItem>> viable;
    if (ctx.totals) {
        log_label(label, "Density filter SKIPPED (printed totals are known; math validates).");
        for (auto& c : clusters)
            if (!c.empty()) viable.push_back(c);
    } else {
        size_t largest = 0;
        for (const auto& c : clusters)
            largest = std::max(largest, c.size());
        for (auto& c : clusters) {
            if (c.size() >= 3 || c.size() == largest) {
                viable.push_back(c);
            } else {
                log_label(label,
                          fmt::format("Discarding low-density cluster (x1≈{:.3f}, {} items).",
                                      mean_x_right(c), c.size()));
            }
        }
    }
    return viable;
}

// The (debit, credit) columns whose sums are the printed totals, the closest pair first.
std::optional<Match> totals_match(const Context& ctx,
                                  const std::vector<std::vector<AmountItem>>& viable,
                                  const std::vector<Decimal>& sums, const std::string& label) {
    std::optional<Match> best;
    Decimal bound = Decimal(999999);
    int best_echoes = 0;
    for (size_t i = 0; i < viable.size(); ++i)
        for (size_t j = 0; j < viable.size(); ++j) {
            if (i == j) continue;
            const Decimal d = (sums[i] - *ctx.in.total_debits).abs();
            const Decimal c = (sums[j] - *ctx.in.total_credits).abs();
            if (d > kTotalsTolerance || c > kTotalsTolerance) continue;
            // On a tie, columns of rows win over a printed summary figure standing alone.
            const int echoes =
                (summary_echo(ctx, viable[i]) ? 1 : 0) + (summary_echo(ctx, viable[j]) ? 1 : 0);
            if (d + c < bound || (d + c == bound && echoes < best_echoes)) {
                bound = d + c;
                best_echoes = echoes;
                best = Match{viable[j], viable[i], d + c};
            }
        }
    if (best) {
        log_label(label, "Anchored by printed totals (TD, TC).");
        return best;
    }
    return std::nullopt;
}

// The pair of columns, most amounts first, whose net movement is the balances' difference.
std::optional<Match> target_match(const Context& ctx,
                                  const std::vector<std::vector<AmountItem>>& viable,
                                  const std::vector<Decimal>& sums) {
    if (!ctx.target) return std::nullopt;  // no balances given, no difference to prove
    std::optional<Match> best;
    for (size_t i = 0; i < viable.size(); ++i)
        for (size_t j = i + 1; j < viable.size(); ++j) {
            const size_t noted = best ? best->credits.size() + best->debits.size() : 0;
            const size_t count = viable[i].size() + viable[j].size();
            const std::pair<size_t, size_t> orientations[] = {{i, j}, {j, i}};
            for (const auto& [cr, db] : orientations) {
                const Decimal diff = (sums[cr] - sums[db] - *ctx.target).abs();
                if (diff >= kTotalsTolerance) continue;
                if (!best || count > noted || (count == noted && diff < best->difference))
                    best = Match{viable[cr], viable[db], diff};
            }
        }
    return best;
}

std::optional<Match> filter_cluster_match(const Context& ctx, double body_start, double body_end,
                                          const std::string& label) {
    std::vector<AmountItem> items = banded_items(ctx, body_start, body_end, label);
    if (items.empty()) return std::nullopt;
    std::vector<std::vector<AmountItem>> clusters = amount_clusters(std::move(items), label);
    if (!split_single_cluster(ctx, clusters, label)) return std::nullopt;
    const std::vector<std::vector<AmountItem>> viable = viable_clusters(ctx, clusters, label);
    std::vector<Decimal> sums;
    for (const auto& c : viable)
        sums.push_back(sum_values(c));
    if (ctx.totals) {
        if (auto best = totals_match(ctx, viable, sums, label)) return best;
    }
    return target_match(ctx, viable, sums);
}

// A page's rows (as group_rows makes them) with their texts, made once for the readers of one
// detection: the layout does not change while they read it.
struct PageRows {
    const PdfPageLayout* page = nullptr;
    std::vector<WordRow> rows;
    std::vector<std::string> texts;  // of each row
};

std::vector<PageRows> rows_of(const PageLayout& pages) {
    std::vector<PageRows> out;
    for (const PdfPageLayout& page : pages) {
        PageRows p{&page, group_rows(page.words), {}};
        for (const WordRow& row : p.rows)
            p.texts.push_back(row.text());
        out.push_back(std::move(p));
    }
    return out;
}

// Tops of the page's lines that name a total.
std::vector<double> total_line_tops(const PageRows& page) {
    static const Regex total(R"(\b(?:sub)?total[es]?\b|\btotaal\b|\btotaux\b|\bsumme\b)",
                             Regex::kIgnoreCase);
    std::vector<double> tops;
    for (size_t i = 0; i < page.rows.size(); ++i)
        if (total.contains(page.texts[i])) tops.push_back(page.rows[i].y);
    return tops;
}

// Where the table's column header stands: the first row, on any page and anywhere on it, that
// names a description and a date or an amount; page 0 when none does.
struct HeaderAt {
    int page = 0;
    double y = 0;
};

// What stands before the column header (a summary, a sidebar's prose, the pages before the
// table) holds no row of the table.
bool before_header(const HeaderAt& header, int page, double top) {
    return header.page > 0 && (page < header.page || (page == header.page && top < header.y));
}

}  // namespace

namespace {

std::set<const PdfWord*> no_row_words(const std::vector<PageRows>& pages) {
    std::set<const PdfWord*> out;
    bool daily_balances = false;
    for (const PageRows& page : pages) {
        // A totals line closes its table: what follows it on the page (a fee summary, a note)
        // holds no row until a column header starts the next table.
        bool after_totals = false, dated_rows = false;
        for (size_t i = 0; i < page.rows.size(); ++i) {
            const WordRow& row = page.rows[i];
            const std::string& t = page.texts[i];
            if (is_daily_balance_heading(t)) daily_balances = true;
            if (names_description_column(t)) daily_balances = after_totals = dated_rows = false;
            // A summary's total above the table closes nothing: only one below dated rows does.
            if (dated_rows && is_total_line(t)) after_totals = true;
            // Once a dated row was met, the date reader need not be asked again until the next
            // column header.
            if (!dated_rows) {
                const auto first = std::min_element(
                    row.words.begin(), row.words.end(),
                    [](const PdfWord* a, const PdfWord* b) { return a->x0 < b->x0; });
                if (first != row.words.end() && is_date_word((*first)->text)) dated_rows = true;
            }
            if (daily_balances || after_totals || is_total_or_balance_line(t) ||
                is_date_balance_pairs(t))
                out.insert(row.words.begin(), row.words.end());
        }
    }
    return out;
}

}  // namespace

std::set<const PdfWord*> words_of_no_row(const PageLayout& pages) {
    return no_row_words(rows_of(pages));
}

namespace {

std::vector<AmountItem> harvest(const std::vector<PageRows>& rows, const HeaderAt& header) {
    std::vector<AmountItem> items;
    std::map<int, std::vector<size_t>> items_of_page;  // a repeat is looked for on its own page
    // A total's figures and a table of daily balances are no column of rows.
    const std::set<const PdfWord*> no_row = no_row_words(rows);
    for (const PageRows& page_rows : rows) {
        const PdfPageLayout& page = *page_rows.page;
        const std::vector<double> totals = total_line_tops(page_rows);
        for (const PdfWord& w : page.words) {
            if (before_header(header, page.page_number, w.top)) continue;
            const std::string t = trimmed(w.text);
            if (t.empty() || !is_monetary_word(t)) continue;
            const Decimal v = read_column_amount(t);
            if (v.is_zero()) continue;
            AmountItem it;
            it.page = page.page_number;
            it.y = w.top;
            it.x0 = w.x0;
            it.x1 = w.x1;
            it.x_center = (w.x0 + w.x1) / 2;
            it.x_right = w.x1;
            it.value = v.abs();
            it.signed_value = v;
            it.text = t;
            it.on_total_line = std::any_of(totals.begin(), totals.end(), [&](double y) {
                return std::abs(y - w.top) <= kSameRowTolerance;
            });
            it.of_no_row = no_row.count(&w) > 0;
            std::vector<size_t>& same_page = items_of_page[it.page];
            const bool repeat = std::any_of(same_page.begin(), same_page.end(), [&](size_t o) {
                return std::abs(items[o].y - it.y) < kSameRowTolerance &&
                       items[o].value == it.value;
            });
            if (repeat) continue;
            same_page.push_back(items.size());
            items.push_back(std::move(it));
        }
    }
    return items;
}

// Every row, on every page, that names a description and a date or an amount, top to bottom.
std::vector<HeaderAt> column_headers(const std::vector<PageRows>& pages) {
    static const char* const kDate[] = {"date", "datum"};
    static const char* const kDesc[] = {"description", "omschrijving", "details", "perigrafn"};
    static const char* const kAmount[] = {"amount",    "bedrag",       "debit",        "credit",
                                          "debet",     "krediet",      "withdrawals",  "deposits",
                                          "money in",  "money out",    "paid in",      "paid out",
                                          "withdrawn", "afgeschreven", "bijgeschreven"};
    std::vector<HeaderAt> out;
    for (const PageRows& page : pages) {
        for (size_t i = 0; i < page.rows.size(); ++i) {
            const std::string t = text::to_lower(page.texts[i]);
            auto has = [&](const auto& list) {
                for (const char* k : list)
                    if (t.find(k) != std::string::npos) return true;
                return false;
            };
            if (has(kDesc) && (has(kDate) || has(kAmount)))
                out.push_back({page.page->page_number, page.rows[i].y});
        }
    }
    return out;
}

// Date words whose left edges lie closer than this (page fraction) belong to one column.
constexpr double kDateClusterStep = 0.02;
// The date lane starts a little left of its dates' mean left edge (dates printed flush right
// differ in width) and reaches far enough right for the longest printed date, "12 Sep 2024".
constexpr double kDateLaneLead = 0.01;
constexpr double kDateLaneReach = 0.12;

std::pair<double, int> lanes_and_log(ColumnDetection& out, const std::vector<DateWord>& dates) {
    double d_min = 1, d_max = 0, c_min = 1, c_max = 0;
    for (const AmountItem& i : out.debit_amounts) {
        d_min = std::min(d_min, i.x0);
        d_max = std::max(d_max, i.x1);
    }
    for (const AmountItem& i : out.credit_amounts) {
        c_min = std::min(c_min, i.x0);
        c_max = std::max(c_max, i.x1);
    }
    const double debit_left = std::max(0.0, d_min - kLaneLeftReach);
    const double debit_right = std::min(1.0, d_max + kLaneRightReach);
    double credit_left = std::max(0.0, c_min - kLaneLeftReach);
    if (d_max > 0 && c_min > d_max) credit_left = d_max + kLaneRightReach;
    const double credit_right = std::min(1.0, c_max + kLaneRightReach);
    const double amount_left = std::min(debit_left, credit_left);
    out.debit = {debit_left - kEdgeMargin, debit_right + kEdgeMargin};
    out.credit = {credit_left - kEdgeMargin, credit_right + kEdgeMargin};

    std::vector<double> xs;
    for (const DateWord& d : dates)
        xs.push_back(d.x0);
    std::sort(xs.begin(), xs.end());
    double best_mean = 0;
    size_t best_size = 0;
    for (size_t i = 0; i < xs.size();) {
        size_t j = i + 1;
        while (j < xs.size() && xs[j] - xs[j - 1] < kDateClusterStep)
            ++j;
        double sum = 0;
        for (size_t k = i; k < j; ++k)
            sum += xs[k];
        const double mean = sum / static_cast<double>(j - i);
        if (mean < amount_left && j - i > best_size) {
            best_size = j - i;
            best_mean = mean;
        }
        i = j;
    }
    if (best_size > 0)
        out.date = Lane{std::max(0.0, best_mean - kDateLaneLead), best_mean + kDateLaneReach};
    const double desc_left = out.date ? out.date->x1 : 0.0;
    const double desc_right = amount_left - kEdgeMargin;
    if (desc_right > desc_left) out.description = Lane{desc_left, desc_right};

    for (const AmountItem& i : out.credit_amounts)
        out.sign_map.set(i.page, i.y, true);
    for (const AmountItem& i : out.debit_amounts)
        out.sign_map.set(i.page, i.y, false);

    // The table starts where the first page holding proven amounts has its first one.
    out.y_start_page = INT32_MAX;
    for (const auto* list : {&out.credit_amounts, &out.debit_amounts})
        for (const AmountItem& i : *list)
            out.y_start_page = std::min(out.y_start_page, i.page);
    out.y_start = 1.0;
    for (const auto* list : {&out.credit_amounts, &out.debit_amounts})
        for (const AmountItem& i : *list)
            if (i.page == out.y_start_page) out.y_start = std::min(out.y_start, i.y);
    return {best_mean, static_cast<int>(best_size)};
}

}  // namespace

void SignMap::set(int page, double y, bool credit) {
    const std::pair<int, double> key{page, round_places(y, kTopKeyPlaces)};
    const auto [at, added] = index_.emplace(key, entries.size());
    if (!added) {
        entries[at->second].second = credit;
        return;
    }
    pages_[page].push_back(entries.size());
    entries.emplace_back(key, credit);
}

std::optional<bool> SignMap::nearest(int page, double y, double reach) const {
    const auto on_page = pages_.find(page);
    if (on_page == pages_.end()) return std::nullopt;
    const std::pair<std::pair<int, double>, bool>* best = nullptr;
    for (const size_t i : on_page->second) {
        const auto& entry = entries[i];
        const double gap = std::abs(entry.first.second - y);
        if (gap >= reach) continue;
        if (!best || gap < std::abs(best->first.second - y)) best = &entry;
    }
    if (!best) return std::nullopt;
    return best->second;
}

std::string WordRow::text() const {
    auto left_first = [](const PdfWord* a, const PdfWord* b) { return a->x0 < b->x0; };
    auto joined = [](const std::vector<const PdfWord*>& ordered) {
        std::string out;
        for (const PdfWord* w : ordered) {
            if (!out.empty()) out += ' ';
            out += w->text;
        }
        return out;
    };
    // The words of a row mostly come left to right already: then they need no sorted copy.
    if (std::is_sorted(words.begin(), words.end(), left_first)) return joined(words);
    std::vector<const PdfWord*> ordered = words;
    std::stable_sort(ordered.begin(), ordered.end(), left_first);
    return joined(ordered);
}

std::vector<WordRow> group_rows(const std::vector<PdfWord>& words) {
    std::vector<WordRow> rows;
    for (const PdfWord& w : words) {
        if (is_blank_text(w.text)) continue;
        auto it = std::find_if(rows.begin(), rows.end(), [&](const WordRow& r) {
            return std::abs(r.y - w.top) <= kSameRowTolerance;
        });
        if (it == rows.end()) {
            rows.push_back(WordRow{w.top, {&w}});
        } else {
            it->words.push_back(&w);
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const WordRow& a, const WordRow& b) { return a.y < b.y; });
    return rows;
}

namespace {

// Words of one date stand closer than this (page fraction, about 12 pt on A4): a day in the
// date column and a month word in the description are no date.
constexpr double kDateWordGap = 0.02;

bool holds_digit(const std::string& word) {
    return word.find_first_of("0123456789") != std::string::npos;
}

// Whether a loose reading can find a date the phrase reader did not: one in a word of several
// parts or other than plain ASCII, or one followed by punctuation ("02/01/2024,"). A plain word
// was already read whole.
bool worth_a_loose_reading(const std::string& word) {
    const bool plain =
        std::all_of(word.begin(), word.end(), [](char c) { return c > ' ' && c < '\x7f'; });
    return !plain ||
           (!word.empty() && std::string_view(",;:)").find(word.back()) != std::string_view::npos);
}

}  // namespace

std::vector<DateSpan> date_spans(std::vector<const PdfWord*> line, const SpanOptions& options) {
    std::stable_sort(line.begin(), line.end(),
                     [](const PdfWord* a, const PdfWord* b) { return a->x0 < b->x0; });
    std::vector<std::string> texts;
    for (const PdfWord* w : line)
        texts.push_back(trimmed(w->text));
    std::vector<DateSpan> out;
    for (size_t i = 0; i < line.size();) {
        // The words from i on that stand close enough together to be one date.
        size_t run = 1;
        while (i + run < line.size() && run < normaliser::kMostDateWords &&
               line[i + run]->x0 - line[i + run - 1]->x1 <= kDateWordGap)
            ++run;
        const auto first = texts.begin() + static_cast<long>(i);
        const auto last = texts.begin() + static_cast<long>(i + run);
        std::vector<std::string> candidate;
        size_t n = 0;
        // Every date holds a digit: words without one need no reading (nor copying).
        if (std::any_of(first, last, holds_digit)) {
            candidate.assign(first, last);
            normaliser::PhraseOptions phrase;
            phrase.dotted_pair = options.dotted == DottedPairs::kAlways ||
                                 (options.dotted == DottedPairs::kFirstWord && i == 0);
            n = normaliser::date_phrase_length(candidate, 0, phrase);
            if (n == 0 && options.loose && worth_a_loose_reading(texts[i]) &&
                is_date_word(texts[i], false))
                n = 1;
        }
        if (n == 0) {
            if (options.leading) break;
            ++i;
            continue;
        }
        DateSpan span;
        span.words.assign(line.begin() + static_cast<long>(i),
                          line.begin() + static_cast<long>(i + n));
        span.text = text::join(
            std::vector<std::string>(candidate.begin(), candidate.begin() + static_cast<long>(n)),
            " ");
        span.x0 = line[i]->x0;
        span.x1 = line[i + n - 1]->x1;
        span.top = line[i]->top;
        out.push_back(std::move(span));
        i += n;
    }
    return out;
}

std::vector<DateSpan> page_date_spans(const std::vector<PdfWord>& words,
                                      const SpanOptions& options) {
    std::vector<DateSpan> out;
    for (const WordRow& row : group_rows(words))
        for (DateSpan& span : date_spans(row.words, options))
            out.push_back(std::move(span));
    return out;
}

void merge_space_decimal_words(PageLayout& pages) {
    static const Regex whole(R"(^[+\-]?(?:\d{2,3}|\d{1,3}(?:[.,]\d{3})+)$)");
    static const Regex two(R"(^\d{2}$)");
    static const Regex single(R"(^[1-9]$)");
    static const Regex regular(R"(^\d{1,3}([.,]\d{3})+([.,]\d{2})?$|^\d+[.,]\d{2}$)");
    for (PdfPageLayout& page : pages) {
        std::vector<PdfWord> words = sorted_words(std::move(page.words));
        std::vector<PdfWord> out;
        for (size_t i = 0; i < words.size();) {
            const PdfWord& a = words[i];
            if (i + 1 < words.size() && same_line(a, words[i + 1])) {
                const PdfWord& b = words[i + 1];
                const double gap = b.x0 - a.x1;
                const std::string ta = trimmed(a.text), tb = trimmed(b.text);
                bool fuse = false;
                if (gap >= -kOverlapAllowance && gap < kSpacedCentsGap && figure_ends(ta) &&
                    whole.contains(ta) && two.contains(tb)) {
                    fuse = true;
                } else if (gap >= -kOverlapAllowance && gap < kFigureBlank && figure_ends(ta) &&
                           single.contains(ta) && two.contains(tb) && a.x0 > kAmountsSideStart) {
                    for (size_t k = i + 2; k < words.size() && k < i + 8; ++k) {
                        if (!same_line(a, words[k])) break;
                        if (regular.contains(trimmed(words[k].text))) {
                            fuse = true;
                            break;
                        }
                    }
                }
                if (fuse) {
                    // The decimal mark is the one the whole part does not group with, so
                    // "1.890" + "00" reads 1890.00 rather than an ambiguous "1.890.00".
                    const char mark = ta.find('.') != std::string::npos ? ',' : '.';
                    PdfWord merged = a;
                    merged.text = ta + mark + tb;
                    merged.x1 = b.x1;
                    out.push_back(std::move(merged));
                    i += 2;
                    continue;
                }
            }
            out.push_back(std::move(words[i]));
            ++i;
        }
        page.words = std::move(out);
    }
}

void merge_space_thousands_words(PageLayout& pages) {
    static const Regex head(R"(^[+\-]?\d{1,3}$)");
    static const Regex group(R"(^\d{3}$)");
    static const Regex tail(R"(^\d{3}[.,]\d{2}$)");
    for (PdfPageLayout& page : pages) {
        std::vector<PdfWord> words = sorted_words(std::move(page.words));
        std::vector<PdfWord> out;
        for (size_t i = 0; i < words.size();) {
            const PdfWord& a = words[i];
            const std::string ta = trimmed(a.text);
            if (!figure_ends(ta) || !head.contains(ta)) {
                out.push_back(std::move(words[i]));
                ++i;
                continue;
            }
            // The figure's groups, left to right, each one blank after the last.
            size_t k = i + 1;
            auto follows = [&](size_t at) {
                return at < words.size() && same_line(a, words[at]) &&
                       words[at].x0 - words[at - 1].x1 < kFigureBlank &&
                       words[at].x0 - words[at - 1].x1 >= -kOverlapAllowance;
            };
            while (follows(k) && group.contains(trimmed(words[k].text)))
                ++k;
            if (!follows(k) || !tail.contains(trimmed(words[k].text))) {
                out.push_back(std::move(words[i]));
                ++i;
                continue;
            }
            const std::string last = trimmed(words[k].text);
            const char mark = last.find(',') != std::string::npos ? '.' : ',';
            PdfWord merged = a;
            merged.text = ta;
            for (size_t g = i + 1; g <= k; ++g)
                merged.text += mark + trimmed(words[g].text);
            merged.x1 = words[k].x1;
            out.push_back(std::move(merged));
            i = k + 1;
        }
        page.words = std::move(out);
    }
}

void merge_partial_date_words(PageLayout& pages) {
    static const Regex day_dot(R"(^\d{1,2}\.$)");
    static const Regex four(R"(^\d{4}$)");
    static const Regex partial(R"(^\d{1,2}[-/.]\d{1,2}[-/.]\d{3}$|^\d{4}[-/.]\d{1,2}[-/.]\d{1}$)");
    static const Regex digit(R"(^\d$)");
    for (PdfPageLayout& page : pages) {
        std::vector<PdfWord> words = sorted_words(std::move(page.words));
        std::vector<bool> used(words.size(), false);
        std::vector<PdfWord> out;
        for (size_t i = 0; i < words.size(); ++i) {
            if (used[i]) continue;
            const PdfWord& a = words[i];
            const std::string ta = trimmed(a.text);
            auto below = [&](const PdfWord& w) {
                const double drop = w.top - a.top;
                return std::abs(w.x0 - a.x0) <= kSplitDateAlign && drop > 0 &&
                       drop < kSplitDateDrop;
            };
            const bool day_dotted = ta.size() >= 2 && digit_like(ta.front()) && ta.back() == '.' &&
                                    day_dot.contains(ta);
            if (day_dotted && i + 1 < words.size() && !used[i + 1]) {
                const PdfWord& b = words[i + 1];
                const double gap = b.x0 - a.x1;
                const std::string tb = trimmed(b.text);
                if (same_line(a, b) && gap >= -kOverlapAllowance && gap < kSplitDateGap &&
                    day_dot.contains(tb)) {
                    bool done = false;
                    for (size_t k = i + 2; k < words.size() && k <= i + 39; ++k) {
                        if (used[k] || !four.contains(trimmed(words[k].text)) || !below(words[k]))
                            continue;
                        const std::string joined = ta + tb + trimmed(words[k].text);
                        if (!is_date_word(joined, true)) continue;
                        PdfWord merged = words[k];
                        merged.text = joined;
                        merged.x0 = a.x0;
                        merged.x1 = std::max({a.x1, b.x1, words[k].x1});
                        used[i + 1] = used[k] = true;
                        out.push_back(std::move(merged));
                        done = true;
                        break;
                    }
                    if (done) continue;
                }
            }
            if (figure_ends(ta) && partial.contains(ta)) {
                bool done = false;
                for (size_t k = i + 1; k < words.size() && k <= i + 29; ++k) {
                    if (used[k] || !digit.contains(trimmed(words[k].text)) || !below(words[k]))
                        continue;
                    const std::string joined = ta + trimmed(words[k].text);
                    if (!is_date_word(joined, true)) continue;
                    PdfWord merged = words[k];
                    merged.text = joined;
                    merged.x0 = a.x0;
                    merged.x1 = std::max(a.x1, words[k].x1);
                    used[k] = true;
                    out.push_back(std::move(merged));
                    done = true;
                    break;
                }
                if (done) continue;
            }
            out.push_back(std::move(words[i]));
        }
        page.words = std::move(out);
    }
}

namespace {

std::vector<SectionMarker> section_markers(const std::vector<PageRows>& pages) {
    std::vector<SectionMarker> markers;
    for (const PageRows& page : pages) {
        for (size_t i = 0; i < page.rows.size(); ++i) {
            if (auto kind = section_kind(page.texts[i]))
                markers.push_back({page.page->page_number, page.rows[i].y, *kind});
        }
    }
    std::stable_sort(markers.begin(), markers.end(), [](const auto& a, const auto& b) {
        return std::tie(a.page, a.y) < std::tie(b.page, b.y);
    });
    return markers;
}

}  // namespace

std::vector<SectionMarker> detect_section_markers(const PageLayout& pages) {
    return section_markers(rows_of(pages));
}

std::optional<std::string> section_for_item(const AmountItem& item,
                                            const std::vector<SectionMarker>& markers) {
    std::optional<std::string> kind;
    for (const SectionMarker& m : markers) {
        if (std::tie(m.page, m.y) > std::tie(item.page, item.y)) break;
        kind = m.kind;
    }
    return kind;
}

DateWordSource pdf_date_words(const std::filesystem::path& path, std::string password) {
    return [path, password](const PageLayout& pages) {
        std::vector<DateWord> out;
        const std::shared_ptr<pdf::CachedDocument> doc = pdf::shared_document(path, password);
        for (const PdfPageLayout& layout : pages) {
            const int index = layout.page_number - 1;
            if (index < 0 || index >= doc->page_count()) continue;
            const auto& g = doc->geometry(index);
            if (g.width <= 0 || g.height <= 0) continue;
            std::vector<PdfWord> words;
            for (const pdf::Word& w : doc->words(index)) {
                std::string text = text::strip(w.text);
                if (text.empty()) continue;
                PdfWord f;
                f.text = std::move(text);
                f.x0 = w.box.x0 / g.width;
                f.x1 = w.box.x1 / g.width;
                f.top = w.box.y0 / g.height;
                f.bottom = w.box.y1 / g.height;
                words.push_back(std::move(f));
            }
            const SpanOptions options{false, DottedPairs::kFirstWord, true};
            for (const DateSpan& span : page_date_spans(words, options))
                out.push_back({layout.page_number, span.top, span.x0, span.x1, span.text});
        }
        return out;
    };
}

namespace {

// Where the table body starts: just below the column header's row, else the top of the page.
double body_start_of(const HeaderAt& header) {
    const double body_start = header.page > 0 ? header.y + kEdgeMargin : 0.0;
    if (header.page > 0)
        log_column_first(
            fmt::format("Tier 1 column-header anchored at y={:.3f} (body starts at y={:.3f}).",
                        header.y, body_start));
    else
        log_column_first(
            "Tier 1 no column-header row matched; harvesting full page-1 (Tier 2 may refine).");
    return body_start;
}

struct BodyEnd {
    double y = 1.0;
    std::optional<double> footer;  // set when a footer's totals line ends the body
};

// Where the table body ends on the last page: above the totals footer, else a little below the
// last date, else the bottom of the page.
BodyEnd body_end_of(const std::vector<PageRows>& pages, int last_page) {
    BodyEnd end;
    for (const PageRows& page_rows : pages) {
        const PdfPageLayout& page = *page_rows.page;
        if (page.page_number != last_page) continue;
        std::optional<double> footer_y;
        for (size_t i = 0; i < page_rows.rows.size(); ++i) {
            const WordRow& row = page_rows.rows[i];
            const std::string t = text::to_lower(page_rows.texts[i]);
            if (t.find("total amount") != std::string::npos ||
                (t.find("totaal") != std::string::npos &&
                 (t.find("afgeschreven") != std::string::npos ||
                  t.find("bijgeschreven") != std::string::npos)))
                footer_y = row.y;
        }
        if (footer_y) {
            end.y = std::clamp(*footer_y - kEdgeMargin, 0.0, 1.0);
            end.footer = end.y;
            log_column_first(
                fmt::format("Tier 1 footer anchored at y={:.3f} on pg{} (body ends at y={:.3f}).",
                            *footer_y, last_page, end.y));
            continue;
        }
        std::optional<double> last_date;
        const SpanOptions options{false, DottedPairs::kFirstWord, true};
        for (const WordRow& row : page_rows.rows)
            for (const DateSpan& span : date_spans(row.words, options))
                last_date = std::max(last_date.value_or(span.top), span.top);
        if (last_date) {
            end.y = std::min(1.0, *last_date + kBodyBelowLastDate);
            log_column_first(
                fmt::format("Tier 1 no footer keyword on pg{}; using last-date+0.05 = {:.3f}.",
                            last_page, end.y));
        } else {
            log_column_first(fmt::format(
                "Tier 1 no footer keyword and no dates on pg{}; body_y_end=1.0.", last_page));
        }
    }
    return end;
}

struct BandMatch {
    Match match;
    double start = 0, end = 1;
};

// The body bands to try after the model labelled the rows of the first and last page: from
// each labelled header (and the page top) to each labelled footer (and the page bottom).
std::pair<std::vector<double>, std::vector<double>> labelled_bands(const Context& ctx,
                                                                   const PageLayout& pages,
                                                                   llm::ModelTasks& model,
                                                                   double body_start,
                                                                   double body_end) {
    struct Row {
        int page;
        double y;
    };
    std::vector<Row> rows;
    std::vector<llm::LayoutRow> asked;
    for (const PdfPageLayout& page : pages) {
        if (page.page_number != 1 && !(pages.size() > 1 && page.page_number == ctx.last_page))
            continue;
        for (const WordRow& row : group_rows(page.words)) {
            asked.push_back({static_cast<int>(asked.size()), llm::mask_numbers(row.text()), row.y});
            rows.push_back({page.page_number, row.y});
        }
    }
    const llm::PageLabels labels = model.classify_page_layout(asked);
    if (labels.empty()) return {};
    std::vector<double> starts, ends;
    for (const auto& [index, label] : labels) {
        if (index < 0 || static_cast<size_t>(index) >= rows.size()) continue;
        const Row& r = rows[static_cast<size_t>(index)];
        if (label == "column_header" && r.page == 1)
            starts.push_back(round_places(r.y + kEdgeMargin, 5));
        if (label == "footer" && r.page == ctx.last_page)
            ends.push_back(round_places(r.y - kEdgeMargin, 5));
    }
    if (body_start > 0) starts.push_back(round_places(body_start, 5));
    starts.push_back(0.0);
    ends.push_back(round_places(body_end, 5));
    ends.push_back(1.0);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::sort(ends.begin(), ends.end(), std::greater<>());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    return {starts, ends};
}

// Each band window is a whole column solve: the model's labels are tried this many times at most.
constexpr int kMostBandWindows = 12;

// Tier 2: the bands the model's labels suggest, at most twelve, until one reconciles.
std::optional<BandMatch> tier2_match(const Context& ctx, const PageLayout& pages,
                                     llm::ModelTasks& model, double body_start, double body_end) {
    log_column_first("Tier 1 failed. Escalating to Tier 2 AI layout classifier.");
    try {
        const auto [starts, ends] = labelled_bands(ctx, pages, model, body_start, body_end);
        if (starts.empty()) {
            log_column_first("Tier 2 returned no labels. Honest fail.");
            return std::nullopt;
        }
        // Tier 1 already tried its own band; trying it again would only spend a window.
        std::vector<std::pair<double, double>> tried = {
            {round_places(body_start, 5), round_places(body_end, 5)}};
        int windows = 0;
        for (double s : starts) {
            for (double e : ends) {
                if (windows >= kMostBandWindows) break;
                if (e - s < kShortestBand) continue;
                if (std::find(tried.begin(), tried.end(), std::make_pair(s, e)) != tried.end())
                    continue;
                tried.emplace_back(s, e);
                ++windows;
                std::optional<Match> match = filter_cluster_match(
                    ctx, s, e, fmt::format("Tier2-AI s={:.3f} e={:.3f}", s, e));
                if (!match) continue;
                log_column_first(
                    fmt::format("Tier 2 reconciled with bounds pg1 y≥{:.3f}, pg{} y≤{:.3f}.", s,
                                ctx.last_page, e));
                return BandMatch{std::move(*match), s, e};
            }
            if (windows >= kMostBandWindows) break;
        }
        log_column_first(fmt::format(
            "Tier 2 exhausted {} window(s) without reconciliation. Honest fail.", windows));
        return std::nullopt;
    } catch (const std::exception& e) {
        log_column_first(fmt::format("Tier 2 escalation unavailable ({}). Honest fail.", e.what()));
        return std::nullopt;
    }
}

// Whether, between the last amount of `match` and the later column header, a line opens an
// account's balances: the table that follows is another account's, not the statement's
// appendix, and is left to the reading of several accounts.
bool balances_open_before(const PageLayout& pages, const Match& match, const HeaderAt& later) {
    std::pair<int, double> last{0, 0.0};
    for (const auto* list : {&match.credits, &match.debits})
        for (const AmountItem& i : *list)
            last = std::max(last, std::make_pair(i.page, i.y));
    for (const PdfPageLayout& page : pages) {
        if (page.page_number < last.first || page.page_number > later.page) continue;
        for (const WordRow& row : group_rows(page.words)) {
            const std::pair<int, double> at{page.page_number, row.y};
            if (at > last && before_header(later, at.first, at.second) &&
                opens_balances(row.text()))
                return true;
        }
    }
    return false;
}

struct EndedTable {
    Match match;
    HeaderAt header;  // the column header of the table that follows
};

// A statement's table that has ended (a closing balance, an end-of-transactions line) may be
// followed by another table (an example, another account's): when all amounts together prove
// nothing, the amounts before a later column header that do prove the columns are the
// statement's, and what stands from that header on gives it no row. The longest table first.
std::optional<EndedTable> table_before_later_header(const Context& ctx,
                                                    const std::vector<HeaderAt>& headers,
                                                    double body_start) {
    for (size_t k = headers.size(); k-- > 1;) {
        const HeaderAt& later = headers[k];
        Context before = ctx;
        std::erase_if(before.items,
                      [&](const AmountItem& it) { return !before_header(later, it.page, it.y); });
        before.last_page = later.page;
        const std::string label = fmt::format("Tier1 before pg{} y={:.3f}", later.page, later.y);
        auto match = filter_cluster_match(before, body_start, 1.0, label);
        if (match && !balances_open_before(ctx.pages, *match, later)) {
            log_column_first(
                fmt::format("The table ends before the column header on pg{} at y={:.3f}; "
                            "what follows gives no row.",
                            later.page, later.y));
            return EndedTable{std::move(*match), later};
        }
    }
    return std::nullopt;
}

void log_solved(const ColumnDetection& out, const Match& match, double spine, int spine_count) {
    log_column_first("✓ SOLVED!");
    log_column_first(fmt::format("  Credit column: x=[{:.3f}, {:.3f}], {} items", out.credit.x0,
                                 out.credit.x1, out.credit_amounts.size()));
    log_column_first(fmt::format("  Debit column:  x=[{:.3f}, {:.3f}], {} items", out.debit.x0,
                                 out.debit.x1, out.debit_amounts.size()));
    log_column_first(fmt::format("  Net off target by {} cent(s)",
                                 match.difference.abs().quantize(-2).to_string()));
    if (out.date)
        log_stderr(fmt::format("[sidecar] ROBUST DATES: Locked date spine at x={:.3f} ({} items)",
                               spine, spine_count));
    if (out.description)
        log_column_first(fmt::format("  Desc column:   x=[{:.3f}, {:.3f}]", out.description->x0,
                                     out.description->x1));
}

}  // namespace

std::optional<ColumnDetection> auto_detect_columns(PageLayout& pages, const DetectionInput& input,
                                                   const DateWordSource& date_words,
                                                   llm::ModelTasks& model) {
    Context ctx{pages, input};
    ctx.totals = input.total_debits.has_value() && input.total_credits.has_value();
    if (input.opening && input.closing) ctx.target = *input.closing - *input.opening;

    merge_space_decimal_words(pages);
    merge_space_thousands_words(pages);
    merge_partial_date_words(pages);

    // The layout is final from here on: its rows are made once for every reader below.
    const std::vector<PageRows> rows = rows_of(pages);
    const std::vector<HeaderAt> headers = column_headers(rows);
    const HeaderAt header = headers.empty() ? HeaderAt{} : headers.front();
    const double body_start = body_start_of(header);
    ctx.header_page = std::max(1, header.page);
    ctx.items = harvest(rows, header);
    log_column_first(fmt::format("Found {} UNIQUE monetary amounts.", ctx.items.size()));

    const std::vector<DateWord> dates = date_words ? date_words(pages) : std::vector<DateWord>{};
    log_column_first(fmt::format("Found {} dates via Forensic Stream.", dates.size()));

    for (const PdfPageLayout& p : pages)
        ctx.last_page = std::max(ctx.last_page, p.page_number);
    const BodyEnd body_end = body_end_of(rows, ctx.last_page);
    log_column_first(fmt::format("Tier 1 body band: pg{} y≥{:.3f}, pg{} y≤{:.3f}.", ctx.header_page,
                                 body_start, ctx.last_page, body_end.y));
    ctx.markers = section_markers(rows);

    std::optional<BandMatch> found;
    std::optional<HeaderAt> table_end;
    if (auto match = filter_cluster_match(ctx, body_start, body_end.y, "Tier1")) {
        found = BandMatch{std::move(*match), body_start, body_end.y};
    } else if (auto ended = table_before_later_header(ctx, headers, body_start)) {
        found = BandMatch{std::move(ended->match), body_start, 1.0};
        table_end = ended->header;
    } else if (ctx.totals && row_amounts(ctx) < kFewestBodyAmounts) {
        // No band the model could suggest holds more amounts than Tier 1 saw: asking it would
        // only spend the request's time on a statement that is refused anyway.
        log_column_first(fmt::format(
            "Tier 1 failed with {} amount(s) in any band; Tier 2 not asked.", row_amounts(ctx)));
    } else if (ctx.totals) {
        found = tier2_match(ctx, pages, model, body_start, body_end.y);
    }
    if (!found) return std::nullopt;

    ColumnDetection out;
    if (table_end) out.table_end = std::make_pair(table_end->page, table_end->y);
    out.credit_amounts = found->match.credits;
    out.debit_amounts = found->match.debits;
    out.body_start = found->start;
    out.body_end = found->end;
    out.footer_end = body_end.footer;
    out.last_page = ctx.last_page;
    // A date-shaped word of the letterhead above the table (a sort code, a print date) is no
    // row's date: the date lane is placed by the dates of the table body.
    std::vector<DateWord> body_dates;
    for (const DateWord& d : dates)
        if (d.page > ctx.header_page || (d.page == ctx.header_page && d.y >= found->start))
            body_dates.push_back(d);
    const auto [spine, spine_count] = lanes_and_log(out, body_dates);
    log_solved(out, found->match, spine, spine_count);
    return out;
}

}  // namespace kestrova::ingestion
