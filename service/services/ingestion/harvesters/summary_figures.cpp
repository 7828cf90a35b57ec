#include "services/ingestion/harvesters/summary_figures.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/digest.h"
#include "core/log.h"
#include "core/regex.h"
#include "core/text.h"
#include "services/ingestion/normaliser/normaliser.h"

namespace kestrova::ingestion {
namespace {

namespace nm = normaliser;

enum Role { kOpen = 0, kClose = 1, kCredits = 2, kDebits = 3 };
constexpr std::array<const char*, 4> kShortName = {"open", "close", "credits", "debits"};
constexpr std::array<const char*, 4> kKeyName = {"opening_balance", "closing_balance",
                                                 "total_credits", "total_debits"};

// Label vocabulary, per role, in the order the labels are tried. Accented and Greek letters
// also appear in the Latin look-alikes that PDF text extraction degrades them to.
const std::array<std::vector<const char*>, 4> kLabels = {{
    {R"(opening\s+balance)",
     R"(beginning\s+balance)",
     R"(previous\s+balance)",
     R"(balance\s+brought\s+forward)",
     R"(balance\s+forward)",
     R"(last\s+month['’]?s\s+balance)",
     R"(vorig\s+saldo)",
     R"(alter\s+(?:saldo|kontostand))",
     R"(ancien\s+solde)",
     R"(saldo\s+anterior)",
     R"(saldo\s+precedente)",
     R"(beginsaldo)",
     R"(anfangssaldo)",
     R"(er[öo]ffnungssaldo)",
     R"(saldenvortrag)",
     R"(saldo\s+inicial)",
     R"(saldo\s+de\s+apertura)",
     R"(solde\s+initial)",
     R"(solde\s+d['’]?\s*ouverture)",
     R"(saldo\s+iniziale)",
     R"(saldo\s+di\s+apertura)",
     R"(saldo\s+otwarcia)",
     R"(saldo\s+pocz[ąa]tkowe)",
     R"(po[čc][áa]te[čc]n[íi]\s+z[ůu]statek)",
     R"(pon[áa]tenn[íi]\s+znstatek)",
     R"(po[čc]iato[čc]n[ýy]\s+zostatok)",
     R"(nyit[óo]\s+egyenleg)",
     R"(sold\s+ini[țt]ial)",
     R"(sold\s+ininial)",
     R"(начален\s+баланс)",
     R"(откриващ\s+баланс)",
     R"(za[čc]etno\s+stanje)",
     R"(zanetno\s+stanje)",
     R"(alkusaldo)",
     R"(ing[åa]ende\s+saldo)",
     R"(primosaldo)",
     R"(inng[åa]ende\s+saldo)",
     R"(algsaldo)",
     R"(s[āa]kuma\s+atlikums)",
     R"(prad[ėe]inis\s+likutis)",
     R"(likutis\s+laikotarpio\s+prad[ėe]ioje)",
     R"(υπ[όο]λοιπο\s+[έε]ναρξης)",
     R"(yp[oó]loipo\s+[ée]narxi[sn]?)",
     R"(υπ[ιi]λοιπο\s+[ιi]ναρξη[ςσ]?)"},
    {R"(closing\s+balance)",
     R"(ending\s+balance)",
     R"(new\s+balance)",
     R"(balance\s+carried\s+forward)",
     R"(nieuw\s+saldo)",
     R"(total\s+amount\s+due)",
     R"(neuer\s+(?:saldo|kontostand))",
     R"(nouveau\s+solde)",
     R"(saldo\s+actual)",
     R"(saldo\s+attuale)",
     R"(eindsaldo)",
     R"(endsaldo)",
     R"(schlusssaldo)",
     R"(abschlusssaldo)",
     R"(saldo\s+final)",
     R"(saldo\s+de\s+cierre)",
     R"(solde\s+final)",
     R"(solde\s+de\s+cl[ôo]ture)",
     R"(saldo\s+finale)",
     R"(saldo\s+di\s+chiusura)",
     R"(saldo\s+zamkni[ęe](?:cia|ncia))",
     R"(saldo\s+ko[ńn]cowe)",
     R"(kone[čc]n[ýy]\s+z[ůu]statek)",
     R"(konen[ýn][íi]?\s+znstatek)",
     R"(kone[čc]n[ýy]\s+zostatok)",
     R"(z[áa]r[óo]\s+egyenleg)",
     R"(sold\s+final)",
     R"(крайно\s+салдо)",
     R"(закриващ\s+баланс)",
     R"(kon[čc]no\s+stanje)",
     R"(konnno\s+stanje)",
     R"(loppusaldo)",
     R"(utg[åa]ende\s+saldo)",
     R"(ultimosaldo)",
     R"(utg[åa]ende\s+saldo)",
     R"(l[õo]ppsaldo)",
     R"(beigu\s+atlikums)",
     R"(galutinis\s+likutis)",
     R"(likutis\s+laikotarpio\s+pabaigoje)",
     R"(υπ[όο]λοιπο\s+λ[ήη]ξης)",
     R"(yp[oó]loipo\s+l[ée]xi[sn]?)",
     R"(υπ[ιi]λοιπο\s+λ[ιi]ξη[ςσ]?)"},
    {R"(total\s+credits?\b)",
     R"(total\s+deposits?\b)",
     R"(total\s+amount\s+credit(?:ed|s)?\b)",
     R"(deposits?\s*(?:and|&|/)\s*(?:other\s+)?(?:additions|credits?))",
     R"(\bcredit(?:\(s\)|s)?\s+this\s+period)",
     R"(money\s+in\b)",
     R"(total\s+incoming)",
     R"(totaal\s+bijgeschreven)",
     R"(totaal\s+credit\b)",
     R"(totaal\s+bij\b)",
     R"(summe\s+gutschriften)",
     R"(gesamt\s*gutschriften)",
     R"(eing[äa]nge)",
     R"(total\s+cr[ée]ditos?)",
     R"(total\s+ingresos)",
     R"(total\s+abonos)",
     R"(total\s+cr[ée]dits?\b)",
     R"(totale\s+accrediti)",
     R"(totale\s+entrate)",
     R"(suma\s+uzna[nń])",
     R"(celkem\s+p[řr]ips[áa]no)",
     R"(celkem\s+pnips[áa]no)",
     R"(spolu\s+pripísané)",
     R"(spolu\s+pripisané)",
     R"(j[óo]v[áa][íi]r[áa]sok\s+[öo]sszesen)",
     R"(total\s+credit[ăaăn]ri)",
     R"(общо\s+кредит)",
     R"(skupaj\s+dobri)",
     R"(hyvitykset\s+yhteens[äa])",
     R"(summa\s+ins[äa]ttningar)",
     R"(total\s+indbetalinger)",
     R"(sum\s+innbetalinger)",
     R"(kogukrediit)",
     R"(kop[āa]\s+iemaks[āa]ts)",
     R"(kop[āa]\s+kred[īi]ts)",
     R"(i[šs]\s+viso\s+kreditas)",
     R"(viso\s+kredito)",
     R"(πιστ[ωώ]σει[ςσ])",
     R"(pist[ωóo]sei[sn]?)"},
    {R"(total\s+debits?\b)",
     R"(total\s+withdrawals?\b)",
     R"(total\s+amount\s+debit(?:ed|s)?\b)",
     R"(withdrawals?\s*(?:and|&|/)\s*(?:other\s+)?(?:debits?|subtractions))",
     R"((?:less\s+)?checks?\s*(?:and|&)\s*(?:other\s+)?debits?)",
     R"(\bdebit(?:\(s\)|s)?\s+this\s+period)",
     R"(money\s+out\b)",
     R"(total\s+outgoing)",
     R"(totaal\s+afgeschreven)",
     R"(totaal\s+debet\b)",
     R"(totaal\s+af\b)",
     R"(summe\s+lastschriften)",
     R"(gesamt\s*lastschriften)",
     R"(ausg[äa]nge)",
     R"(total\s+d[ée]bitos?)",
     R"(total\s+retiros)",
     R"(total\s+cargos)",
     R"(total\s+d[ée]bits?\b)",
     R"(totale\s+addebiti)",
     R"(totale\s+uscite)",
     R"(suma\s+obci[ąa][żz]e[nń])",
     R"(suma\s+obcinnen)",
     R"(celkem\s+odepsáno)",
     R"(spolu\s+odpísané)",
     R"(spolu\s+odpisané)",
     R"(terhel[éee]sek\s+[öo]sszesen)",
     R"(total\s+debit[ăaăn]ri)",
     R"(общо\s+дебит)",
     R"(skupaj\s+bremeni)",
     R"(veloitukset\s+yhteens[äa])",
     R"(summa\s+uttag)",
     R"(total\s+udbetalinger)",
     R"(sum\s+utbetalinger)",
     R"(kogudeebet)",
     R"(kop[āa]\s+izmaks[āa]ts)",
     R"(kop[āa]\s+deb[īi]ts)",
     R"(i[šs]\s+viso\s+debetas)",
     R"(viso\s+debeto)",
     R"(χρε[ωώ]σει[ςσ])",
     R"(chre[ωóo]sei[sn]?)",
     R"(xre[iíó]sei[sn]?)"},
}};

// A balance named by its date: "Balance as of 01.10.2025", "Balance at 1 February".
constexpr const char* kDatedBalance = R"(balance\s+(?:as\s+(?:of|at|on)|at|on))";

// Every label of the vocabulary, a dated balance and the placeholders of a balance: what a
// summary line may hold.
std::vector<std::string> summary_branches() {
    std::vector<std::string> branches;
    for (const auto& list : kLabels)
        branches.insert(branches.end(), list.begin(), list.end());
    branches.emplace_back(kDatedBalance);
    branches.emplace_back(R"(\[(?:OPENING|CLOSING)_BALANCE\])");
    return branches;
}

std::string alternation(const std::vector<std::string>& branches) {
    std::string alt;
    for (const std::string& b : branches) {
        if (!alt.empty()) alt += '|';
        alt += "(?:" + b + ")";
    }
    return alt;
}

struct Patterns {
    std::array<std::vector<Regex>, 4> labels;
    Regex summary_line;
    // Tells most lines that hold no label before the alternation of every label runs.
    LiteralPrefilter summary_gate;
    // An apostrophe between digits groups thousands ("1'427.25").
    Regex token{R"(\d(?:[\d\.,]|['\x{2019}](?=\d{3})){0,15}\d)"};
    Regex run{R"((?:[\d\.,]|(?<=\d)['\x{2019}](?=\d{3}))+)"};

    Patterns()
        : summary_line(alternation(summary_branches()), Regex::kIgnoreCase),
          summary_gate(summary_branches(), Regex::kIgnoreCase) {
        for (size_t r = 0; r < 4; ++r)
            for (const char* p : kLabels[r])
                labels[r].emplace_back(p, Regex::kIgnoreCase);
    }
};

const Patterns& patterns() {
    static const Patterns p;
    return p;
}

const Decimal kEquationTolerance = Decimal::from_string("0.05");

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= '\x1c' && c <= '\x1e')) {
            lines.push_back(std::move(cur));
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            continue;
        }
        // U+0085, U+2028 and U+2029 break lines too.
        if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\x85') {
            lines.push_back(std::move(cur));
            cur.clear();
            ++i;
            continue;
        }
        if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            lines.push_back(std::move(cur));
            cur.clear();
            i += 2;
            continue;
        }
        cur.push_back(c);
    }
    if (!cur.empty()) lines.push_back(std::move(cur));
    return lines;
}

size_t column_of(std::string_view line, size_t byte) {
    return text::code_point_count(line.substr(0, byte));
}

struct Token {
    size_t column;              // code points from the start of the line
    Decimal value;              // as a magnitude
    bool debit = false;         // printed with a minus, in parentheses or with a debit mark
    size_t start = 0, end = 0;  // bytes of the line

    // A balance keeps its printed sign; a total is a magnitude whatever its print.
    Decimal as_balance() const { return debit ? -value : value; }
};

// The sign printed beside the token at [start, end) of `line`, read by the amount reader: a
// minus or an opening parenthesis before it (a currency sign may stand on either side of it),
// or a minus or mark ("DR", "S") right after it; "OD" after it marks an overdrawn balance.
bool printed_debit(std::string_view line, size_t start, size_t end) {
    static const Regex before(R"((?:[$€£¥]\s?)?(?:-|\()\s?[$€£¥]?\s?$)");
    static const Regex after(R"(^\)|^-|^\s?(?:DR|Dr|CR|Cr|S|H)(?![\p{L}\d]))");
    static const Regex overdrawn(R"(^\s?(?:OD|O/D)(?![\p{L}\d]))");
    if (overdrawn.contains(line.substr(end))) return true;
    std::string printed;
    if (auto m = before.search(line.substr(0, start))) printed = m->str();
    printed += std::string(line.substr(start, end - start));
    if (auto m = after.search(line.substr(end))) {
        printed += m->str();
        if (m->str() == ")" && printed.find('(') == std::string::npos) printed.pop_back();
    }
    const auto v = nm::try_parse_amount(printed);
    return v && v->is_negative();
}

// Amount tokens of `line` starting at or after byte `from`.
std::vector<Token> amounts_in(std::string_view line, size_t from = 0) {
    std::vector<Token> out;
    const std::string_view tail = line.substr(std::min(from, line.size()));
    for (const auto& m : patterns().token.find_all(tail)) {
        if (auto v = parse_amount_token(m.view()))
            out.push_back({column_of(line, from + m.start()), *v,
                           printed_debit(line, from + m.start(), from + m.end()), from + m.start(),
                           from + m.end()});
    }
    return out;
}

// The balance a label's line gives: the first figure after the label, or, where further
// figures follow it with only blanks, signs and marks between (a totals row printed under the
// table's columns: "Balance carried forward 1,138.85 1,024.43 15,336.33"), the last of them,
// which stands in the balance column.
std::optional<Token> balance_figure(std::string_view line, size_t from) {
    static const Regex between(R"(^[\s$€£¥()+\-]*(?:CR|DR|Cr|Dr)?[\s$€£¥()+\-]*$)");
    const std::vector<Token> found = amounts_in(line, from);
    if (found.empty()) return std::nullopt;
    size_t k = 0;
    while (k + 1 < found.size() &&
           between.contains(line.substr(found[k].end, found[k + 1].start - found[k].end)))
        ++k;
    return found[k];
}

// Words after a label that make it name another figure: "Total credit limit", "Total deposit
// accounts" (a sum over accounts), "Closing balance available".
bool renamed_by_next_words(std::string_view line, size_t label_end) {
    static const Regex next(
        R"(^\s*(?:limits?|limiet|available|beschikbaar|accounts|rekeningen|overdraft)\b)",
        Regex::kIgnoreCase);
    return next.contains(line.substr(std::min(label_end, line.size())));
}

bool is_balance(int role) {
    return role == kOpen || role == kClose;
}

using LineLabel = std::optional<std::pair<int, size_t>>;

// The first label of the vocabulary on `line` (balances tried first) that no next word renames:
// its role and where it ends.
LineLabel read_label(std::string_view line) {
    const Patterns& p = patterns();
    // One pass for most lines, none for most of the rest.
    if (!p.summary_gate.may_match(line) || !p.summary_line.contains(line)) return std::nullopt;
    for (int role = 0; role < 4; ++role)
        for (const Regex& label : p.labels[role]) {
            auto m = label.search(line);
            if (m && !renamed_by_next_words(line, m->end())) return std::make_pair(role, m->end());
        }
    return std::nullopt;
}

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

struct LineLabelMemo::Labels {
    std::unordered_map<std::string, LineLabel, TextHash, std::equal_to<>> known;
};

namespace {

thread_local LineLabelMemo::Labels* memo_labels = nullptr;

// A label depends on the line's text alone: read once while a memo lives on this thread.
LineLabel label_on(std::string_view line) {
    if (!memo_labels) return read_label(line);
    auto& known = memo_labels->known;
    if (const auto it = known.find(line); it != known.end()) return it->second;
    return known.emplace(std::string(line), read_label(line)).first->second;
}

// The side a summary line's own words give its figure: money in or money out. A line whose words
// say both, or neither, gives none.
std::optional<int> side_of(std::string_view line) {
    static const Regex in(
        R"(\b(?:deposits?|credits?|credit\(s\)|additions?|interest\s+(?:paid|earned|credited)|money\s+in|paid\s+in|incoming|bijgeschreven|gutschriften|eing[äa]nge|cr[ée]dits?|cr[ée]ditos?|abonos|ingresos|accrediti|entrate)\b)",
        Regex::kIgnoreCase);
    static const Regex out(
        R"(\b(?:withdrawals?|debits?|debit\(s\)|subtractions?|checks?|cheques?|fees?|charges?|money\s+out|paid\s+out|outgoing|afgeschreven|lastschriften|ausg[äa]nge|d[ée]bits?|d[ée]bitos?|cargos|retiros|addebiti|uscite)\b)",
        Regex::kIgnoreCase);
    const bool says_in = in.contains(line), says_out = out.contains(line);
    if (says_in == says_out) return std::nullopt;
    return says_in ? kCredits : kDebits;
}

// A figure as the log shows it: whether it was found, never its value.
const char* shown(const std::optional<Decimal>& d) {
    return d ? "found" : "None";
}

bool balances(const std::array<std::optional<Decimal>, 4>& f) {
    if (!f[kOpen] || !f[kClose] || !f[kCredits] || !f[kDebits]) return false;
    try {
        const Decimal gap = *f[kOpen] + *f[kCredits] - *f[kDebits] - *f[kClose];
        return gap.abs() <= kEquationTolerance;
    } catch (const std::exception&) {
        return false;
    }
}

size_t distinct_count(const std::array<std::optional<Decimal>, 4>& f) {
    std::vector<Decimal> seen;
    for (const auto& v : f)
        if (v && std::none_of(seen.begin(), seen.end(), [&](const Decimal& s) { return s == *v; }))
            seen.push_back(*v);
    return seen.size();
}

std::string digits_of(const Decimal& value) {
    std::string digits;
    for (char c : value.to_string())
        if (c >= '0' && c <= '9') digits.push_back(c);
    return digits;
}

// The value's digits with any run of ".", "," or whitespace between them.
std::string digits_pattern(const Decimal& value, bool bounded) {
    const std::string digits = digits_of(value);
    std::string p = bounded ? R"((?<!\d))" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i) p += R"([.,\s]*)";
        p += digits[i];
    }
    if (bounded) p += R"((?!\d))";
    return p;
}

// Figures are read below a billion, so their cents and the sums of a proof fit; one that
// does not is refused rather than wrapped.
int64_t cents(const Decimal& v) {
    const auto c = v.to_cents();
    if (!c) throw DecimalError("a figure too large for whole cents");
    return *c;
}

// The distinct candidates of the permutation search, their cents, and their order by value.
struct Candidates {
    explicit Candidates(const std::vector<Decimal>& v);
    size_t size() const { return values.size(); }
    const std::vector<Decimal>& values;
    std::vector<int64_t> cents;
    std::vector<size_t> by_value;
};

// Which candidates may stand as opening, credits and debits.
struct ProofRoles {
    std::vector<bool> open, credits, debits;
};

// Candidate indices of a proof A + C - D = B.
struct Proof {
    size_t a, b, cr, db;
};

class Finder {
  public:
    explicit Finder(std::string_view text) : text_(text), lines_(split_lines(text)) {
        for (const auto& line : lines_) {
            const Patterns& p = patterns();
            summary_.push_back(p.summary_gate.may_match(line) && p.summary_line.contains(line));
            dated_.push_back(nm::holds_date(line));
        }
    }

    SummaryFigures run();

  private:
    void layer1_tags();
    void layer2_labels();
    void dated_balances();
    bool summary_block();
    std::optional<std::array<Decimal, 2>> block_sides(size_t first, size_t last) const;
    bool body_row_only(const Decimal& value) const;
    std::optional<int> side_by_words(const Decimal& value) const;
    std::optional<std::array<Decimal, 4>> figures_from_ordinal_table() const;
    std::optional<std::array<Decimal, 4>> ordinal_figures(
        const std::vector<std::pair<size_t, int>>& found, size_t first_value_line) const;
    SummaryFigures done(const std::array<std::optional<Decimal>, 4>& f) const;
    void log_labels_success() const;
    void log_success(const std::array<std::optional<Decimal>, 4>& f) const;
    bool complete_missing_figure(const std::vector<Decimal>& candidates);
    SummaryFigures layer3(const std::vector<Decimal>& candidates);
    struct ProofSearch {
        std::optional<Proof> best;
        size_t kept = 0, rejected = 0;
    };
    bool narrow_search(const Candidates& cs, ProofRoles& free) const;
    ProofSearch search_proofs(const Candidates& cs, const ProofRoles& free) const;
    SummaryFigures proven(const Candidates& cs, const ProofSearch& found) const;
    SummaryFigures unproven(const Candidates& cs) const;
    size_t first_position(const Decimal& value) const;
    // Whether the role's figure stands after a label of the vocabulary.
    bool labelled(int role) const {
        const auto said = [&](const char* layer) {
            return std::find(signals_.begin(), signals_.end(),
                             std::string(layer) + kShortName[role]) != signals_.end();
        };
        return fig_[role] && (said("L2:") || said("L2d:"));
    }

    std::string_view text_;
    std::vector<std::string> lines_;
    std::vector<bool> summary_;
    std::vector<bool> dated_;
    std::array<std::optional<Decimal>, 4> fig_;
    std::vector<std::string> signals_;
};

void Finder::layer1_tags() {
    const std::pair<const char*, Role> tags[] = {{"[OPENING_BALANCE]", kOpen},
                                                 {"[CLOSING_BALANCE]", kClose}};
    for (const auto& [tag, role] : tags) {
        if (fig_[role]) continue;  // a label of the vocabulary wins over a tag
        for (const auto& line : lines_) {
            const size_t at = line.find(tag);
            if (at == std::string::npos) continue;
            const auto found = balance_figure(line, at + std::string_view(tag).size());
            if (!found) continue;
            fig_[role] = found->as_balance();
            signals_.push_back(std::string("L1:") + kShortName[role]);
            break;
        }
    }
}

void Finder::layer2_labels() {
    for (int role = 0; role < 4; ++role) {
        if (fig_[role]) continue;
        std::optional<Decimal> value;
        for (size_t li = 0; li < lines_.size() && !value; ++li) {
            const std::string& line = lines_[li];
            for (const Regex& label : patterns().labels[role]) {
                auto m = label.search(line);
                if (!m || renamed_by_next_words(line, m->end())) continue;
                auto same = amounts_in(line, m->end());
                if (!same.empty()) {
                    value = is_balance(role) ? balance_figure(line, m->end())->as_balance()
                                             : same.front().value;
                    break;
                }
                const size_t col = column_of(line, m->start());
                for (size_t k = 1; k <= 2 && li + k < lines_.size() && !value; ++k) {
                    const Token* best = nullptr;
                    size_t best_gap = 0;
                    // Kept past the loop: `best` points into it.
                    const auto below = amounts_in(lines_[li + k]);
                    for (const Token& t : below) {
                        if (!t.value.is_positive()) continue;
                        const size_t gap = t.column > col ? t.column - col : col - t.column;
                        if (!best || gap < best_gap) {
                            best = &t;
                            best_gap = gap;
                        }
                    }
                    if (best) value = best->value;
                }
                if (value) break;
            }
        }
        if (value) {
            fig_[role] = value;
            signals_.push_back(std::string("L2:") + kShortName[role]);
        }
    }
}

// The side the words give a value: every line it stands on that names a side names this one.
std::optional<int> Finder::side_by_words(const Decimal& value) const {
    try {
        const FigureDigits occurs(value);
        std::optional<int> side;
        for (const std::string& line : lines_) {
            if (!occurs.in(line)) continue;
            const auto s = side_of(line);
            if (!s) continue;
            if (side && *side != *s) return std::nullopt;
            side = s;
        }
        return side;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Balances named only by their dates ("Balance as of 01.10.2025: 15.320,00", "Balance at 1
// February: ..."): of two such lines, the earlier date's is the opening balance (the first
// printed when a year is missing).
void Finder::dated_balances() {
    if (fig_[kOpen] && fig_[kClose]) return;
    static const Regex dated(
        R"(\b)" + std::string(kDatedBalance) +
            R"(\s+([^:\n]{3,30}?)\s*(?::\s*|\s{2,}|\s(?=[$€£¥]))(?=[$€£¥]?\s?[-(]?\d))",
        Regex::kIgnoreCase);
    struct Dated {
        nm::ReadDate date;
        Decimal value;
    };
    std::vector<Dated> found;
    for (const std::string& line : lines_) {
        const auto m = dated.search(line);
        if (!m) continue;
        const auto date = nm::try_read_date(text::strip(m->view(1)));
        const auto figure = date ? balance_figure(line, m->end()) : std::nullopt;
        if (figure) found.push_back({*date, figure->as_balance()});
    }
    if (found.size() != 2 || found[0].date.date == found[1].date.date) return;
    const bool both_years = found[0].date.year_printed && found[1].date.year_printed;
    if (both_years && found[1].date.date < found[0].date.date) std::swap(found[0], found[1]);
    for (int role : {kOpen, kClose}) {
        if (fig_[role]) continue;
        fig_[role] = found[role == kOpen ? 0 : 1].value;
        signals_.push_back(std::string("L2d:") + kShortName[role]);
    }
}

bool Finder::body_row_only(const Decimal& value) const {
    try {
        const FigureDigits occurs(value);
        bool summary = false, body = false;
        for (size_t i = 0; i < lines_.size(); ++i) {
            if (!occurs.in(lines_[i])) continue;
            const bool under_summary = i > 0 && summary_[i - 1];
            const bool under_dated = i > 0 && dated_[i - 1];
            const bool in_body = !summary_[i] && !under_summary && (dated_[i] || under_dated);
            if (in_body)
                body = true;
            else
                summary = true;
        }
        return !summary && body;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// The labels of one table header line in their printed order: (column, role).
std::vector<std::pair<size_t, int>> labels_in_order(std::string_view line) {
    std::vector<std::pair<size_t, int>> found;
    for (int role = 0; role < 4; ++role) {
        for (const Regex& label : patterns().labels[role]) {
            auto m = label.search(line);
            if (m && !renamed_by_next_words(line, m->end())) {
                found.emplace_back(column_of(line, m->start()), role);
                break;
            }
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return found;
}

// A header whose labels stand over two lines ("BALANCE / FORWARD", "TOTAL / DEBITS"): each word
// of the upper line joined with its word of the lower one, the lower line's last words standing
// under the upper line's. Empty when the lower line has fewer words.
std::string stacked(std::string_view upper, std::string_view lower) {
    const std::vector<std::string> top = text::split_whitespace(upper);
    const std::vector<std::string> bottom = text::split_whitespace(lower);
    if (top.size() < 2 || bottom.size() < top.size()) return {};
    std::vector<std::string> joined;
    const size_t skip = bottom.size() - top.size();
    for (size_t k = 0; k < top.size(); ++k)
        joined.push_back(top[k] + " " + bottom[skip + k]);
    return text::join(joined, "   ");
}

}  // namespace

// The four figures of a table whose header names them (on one line or over two), read in the
// header's order from the first line below it with as many amounts; balances keep their signs.
std::optional<std::array<Decimal, 4>> Finder::ordinal_figures(
    const std::vector<std::pair<size_t, int>>& found, size_t first_value_line) const {
    if (found.size() < 2) return std::nullopt;
    for (size_t k = first_value_line; k < first_value_line + 3 && k < lines_.size(); ++k) {
        std::vector<Token> figures;
        for (const Token& t : amounts_in(lines_[k]))
            if (t.value.is_positive()) figures.push_back(t);
        if (figures.size() < found.size()) continue;
        std::array<std::optional<Decimal>, 4> f;
        for (size_t n = 0; n < found.size(); ++n) {
            const int role = found[n].second;
            f[role] = is_balance(role) ? figures[n].as_balance() : figures[n].value;
        }
        if (found.size() == 4 && distinct_count(f) >= 3 && balances(f))
            return std::array<Decimal, 4>{*f[0], *f[1], *f[2], *f[3]};
        break;  // the first line with enough amounts decides for this header
    }
    return std::nullopt;
}

std::optional<std::array<Decimal, 4>> Finder::figures_from_ordinal_table() const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (auto f = ordinal_figures(labels_in_order(lines_[i]), i + 1)) return f;
        // The lower half may stand a line further down, below another column's heading.
        for (size_t lower = i + 1; lower <= i + 2 && lower < lines_.size(); ++lower) {
            const std::string two = stacked(lines_[i], lines_[lower]);
            if (two.empty()) continue;
            if (auto f = ordinal_figures(labels_in_order(two), lower + 1)) return f;
        }
    }
    return std::nullopt;
}

// Sums of the money-in and money-out figures of the lines strictly between `first` and `last`;
// none when a line's figure has no side of its own.
std::optional<std::array<Decimal, 2>> Finder::block_sides(size_t first, size_t last) const {
    std::array<Decimal, 2> sums = {nm::zero_cents(), nm::zero_cents()};
    size_t sides = 0;
    for (size_t i = first + 1; i < last; ++i) {
        const std::vector<Token> found = amounts_in(lines_[i]);
        if (found.empty()) continue;
        const auto side = side_of(lines_[i]);
        if (!side) return std::nullopt;
        sums[*side == kCredits ? 0 : 1] += found.front().value;
        ++sides;
    }
    if (sides < 2) return std::nullopt;
    return sums;
}

// A summary printed as a block: the opening balance, the lines of money in and money out (a
// side may take several lines: deposits and interest, withdrawals and fees), the closing
// balance. Each line's own words give its side, so a proof never binds a deposit as a debit.
bool Finder::summary_block() {
    for (size_t open = 0; open < lines_.size(); ++open) {
        const auto o = label_on(lines_[open]);
        if (!o || o->first != kOpen) continue;
        const auto opening = balance_figure(lines_[open], o->second);
        if (!opening) continue;
        const size_t end = std::min(lines_.size(), open + kMaxBlockLines + 1);
        for (size_t close = open + 1; close < end; ++close) {
            const auto c = label_on(lines_[close]);
            if (!c || c->first == kCredits || c->first == kDebits) continue;
            if (c->first == kOpen) break;
            const auto closing = balance_figure(lines_[close], c->second);
            if (!closing) break;
            const auto sums = block_sides(open, close);
            if (!sums) break;
            const std::array<std::optional<Decimal>, 4> f = {
                opening->as_balance(), closing->as_balance(), (*sums)[0], (*sums)[1]};
            if (!balances(f) || distinct_count(f) < 3) break;
            fig_ = f;
            signals_.push_back("L2c:summary block");
            return true;
        }
    }
    return false;
}

SummaryFigures Finder::done(const std::array<std::optional<Decimal>, 4>& f) const {
    SummaryFigures out;
    if (f[kOpen] && f[kClose] && f[kCredits] && f[kDebits]) {
        out.opening_balance = f[kOpen];
        out.closing_balance = f[kClose];
        out.total_credits = f[kCredits];
        out.total_debits = f[kDebits];
    }
    return out;
}

void Finder::log_labels_success() const {
    log_stdout("[sidecar] MATH BRAIN: Resolved via labels [" + text::join(signals_, "; ") + "]");
    log_success(fig_);
}

// The figures themselves stay out of the log: that they balance is what it tells.
void Finder::log_success(const std::array<std::optional<Decimal>, 4>&) const {
    log_stdout("[sidecar] MATH BRAIN SUCCESS! Proven Equation: Open + Credits - Debits = Close");
}

size_t Finder::first_position(const Decimal& value) const {
    try {
        const Regex occurs(digits_pattern(value, false));
        if (auto m = occurs.search(text_)) return column_of(text_, m->start());
    } catch (const std::exception&) {
    }
    return 9999;
}

bool Finder::complete_missing_figure(const std::vector<Decimal>& candidates) {
    int missing = -1, set = 0;
    for (int r = 0; r < 4; ++r)
        if (fig_[r])
            ++set;
        else
            missing = r;
    if (set != 3 || candidates.empty()) return false;
    Decimal required;
    switch (missing) {
        case kOpen:
            required = *fig_[kClose] + *fig_[kDebits] - *fig_[kCredits];
            break;
        case kClose:
            required = *fig_[kOpen] + *fig_[kCredits] - *fig_[kDebits];
            break;
        case kCredits:
            required = *fig_[kClose] - *fig_[kOpen] + *fig_[kDebits];
            break;
        default:
            required = *fig_[kOpen] + *fig_[kCredits] - *fig_[kClose];
            break;
    }
    std::vector<Decimal> pool;
    for (const Decimal& c : candidates) {
        if (!c.is_positive()) continue;
        if (std::any_of(fig_.begin(), fig_.end(), [&](const auto& f) { return f && *f == c; }))
            continue;
        pool.push_back(c);
    }
    const size_t p = pool.size();
    std::vector<int64_t> pc;
    std::unordered_map<int64_t, size_t> index;
    for (size_t i = 0; i < p; ++i) {
        pc.push_back(cents(pool[i]));
        index.emplace(pc.back(), i);
    }
    const int64_t want = cents(required);
    // The lexically first combination of k pool values (by position) summing to `want`;
    // the last member is looked up, so k values cost p^(k-1).
    auto after = [&](int64_t rest, size_t last) -> std::optional<size_t> {
        auto it = index.find(rest);
        if (it == index.end() || it->second <= last) return std::nullopt;
        return it->second;
    };
    std::vector<size_t> combo;
    for (size_t i = 0; i < p && combo.empty(); ++i)
        if (auto j = after(want - pc[i], i)) combo = {i, *j};
    for (size_t i = 0; i < p && combo.empty(); ++i)
        for (size_t j = i + 1; j < p && combo.empty(); ++j)
            if (auto k = after(want - pc[i] - pc[j], j)) combo = {i, j, *k};
    const double quads =
        static_cast<double>(p) * static_cast<double>(p) * static_cast<double>(p) / 6;
    if (combo.empty() && quads <= kMaxProofChoices) {
        for (size_t i = 0; i < p && combo.empty(); ++i)
            for (size_t j = i + 1; j < p && combo.empty(); ++j)
                for (size_t k = j + 1; k < p && combo.empty(); ++k)
                    if (auto l = after(want - pc[i] - pc[j] - pc[k], k)) combo = {i, j, k, *l};
    }
    if (combo.empty()) return false;

    std::vector<std::string> parts;
    for (size_t i : combo)
        parts.push_back(pool[i].to_string());
    fig_[missing] = required;
    signals_.push_back(
        fmt::format("L2.5 {} resolved via {}-element subset-sum", kKeyName[missing], combo.size()));
    log_stdout(
        fmt::format("[sidecar] MATH BRAIN: Multi-category {} resolved as sum of {} candidates",
                    kKeyName[missing], combo.size()));
    return true;
}

Candidates::Candidates(const std::vector<Decimal>& v) : values(v), by_value(v.size()) {
    for (const Decimal& d : v)
        cents.push_back(kestrova::ingestion::cents(d));
    for (size_t i = 0; i < v.size(); ++i)
        by_value[i] = i;
    std::sort(by_value.begin(), by_value.end(),
              [&](size_t x, size_t y) { return cents[x] < cents[y]; });
}

// A proof is A + C - D = B over four distinct candidates. For each (A, C) the pairs with
// B + D = A + C are found by two pointers over the sorted values, so the whole search costs
// n^3 simple steps. Should that exceed the bound, roles a label already fixed range over that
// value only (a proof must agree with it anyway); the log's counts then cover the narrowed
// search. False when even the narrowed search is too large.
bool Finder::narrow_search(const Candidates& cs, ProofRoles& free) const {
    const size_t n = cs.size();
    free.open.assign(n, true);
    free.credits.assign(n, true);
    free.debits.assign(n, true);
    const double nd = static_cast<double>(n);
    if (nd * nd * nd <= kMaxProofChoices) return true;
    auto narrow = [&](std::vector<bool>& allowed, int role) {
        if (!fig_[role]) return nd;
        double count = 0;
        for (size_t i = 0; i < n; ++i) {
            allowed[i] = cs.values[i] == *fig_[role];
            count += allowed[i] ? 1 : 0;
        }
        return count;
    };
    const double na = narrow(free.open, kOpen), nc = narrow(free.credits, kCredits);
    narrow(free.debits, kDebits);
    return na * nc * nd <= kMaxProofChoices;
}

// The proofs with no body-row value that agree with every figure a label set, and the best of
// them: where the opening value first appears, then |A - B|, then |C - D|; equal scores go to
// the first proof in the order (A, B, C, D) of the candidates.
Finder::ProofSearch Finder::search_proofs(const Candidates& cs, const ProofRoles& free) const {
    const size_t n = cs.size();
    const std::vector<int64_t>& c = cs.cents;
    std::vector<int> body_only(n, -1);  // -1 not yet known
    auto is_body_only = [&](size_t i) {
        if (body_only[i] < 0) body_only[i] = body_row_only(cs.values[i]) ? 1 : 0;
        return body_only[i] == 1;
    };
    std::vector<int> side(n, -2);  // -2 not yet known, -1 none
    auto side_of_candidate = [&](size_t i) {
        if (side[i] == -2) side[i] = side_by_words(cs.values[i]).value_or(-1);
        return side[i];
    };
    // A deposit is never bound as the debits, nor a withdrawal as the credits.
    auto contradicts = [&](const Proof& p) {
        return side_of_candidate(p.cr) == kDebits || side_of_candidate(p.db) == kCredits;
    };
    std::vector<size_t> position(n, SIZE_MAX);
    auto pos = [&](size_t i) {
        if (position[i] == SIZE_MAX) position[i] = first_position(cs.values[i]);
        return position[i];
    };
    auto better = [&](const Proof& x, const Proof& y) {
        const size_t px = pos(x.a), py = pos(y.a);
        if (px != py) return px < py;
        const int64_t ab_x = std::llabs(c[x.a] - c[x.b]), ab_y = std::llabs(c[y.a] - c[y.b]);
        if (ab_x != ab_y) return ab_x < ab_y;
        const int64_t cd_x = std::llabs(c[x.cr] - c[x.db]), cd_y = std::llabs(c[y.cr] - c[y.db]);
        if (cd_x != cd_y) return cd_x < cd_y;
        return std::tie(x.a, x.b, x.cr, x.db) < std::tie(y.a, y.b, y.cr, y.db);
    };
    auto agrees = [&](const Proof& p) {
        return (!fig_[kOpen] || cs.values[p.a] == *fig_[kOpen]) &&
               (!fig_[kClose] || cs.values[p.b] == *fig_[kClose]) &&
               (!fig_[kCredits] || cs.values[p.cr] == *fig_[kCredits]) &&
               (!fig_[kDebits] || cs.values[p.db] == *fig_[kDebits]);
    };

    ProofSearch found;
    auto consider = [&](size_t a, size_t cr, size_t b, size_t db) {
        if (b == a || b == cr || db == a || db == cr || !free.debits[db]) return;
        const Proof p{a, b, cr, db};
        if (is_body_only(a) || is_body_only(b) || is_body_only(cr) || is_body_only(db)) {
            ++found.rejected;
            return;
        }
        if (!agrees(p) || contradicts(p)) return;
        ++found.kept;
        if (!found.best || better(p, *found.best)) found.best = p;
    };
    for (size_t a = 0; a < n; ++a) {
        if (!free.open[a]) continue;
        for (size_t cr = 0; cr < n; ++cr) {
            if (cr == a || !free.credits[cr]) continue;
            const int64_t t = c[a] + c[cr];
            size_t i = 0, j = n;
            while (j > 0 && i < j - 1) {
                const size_t x = cs.by_value[i], y = cs.by_value[j - 1];
                const int64_t sum = c[x] + c[y];
                if (sum < t) {
                    ++i;
                } else if (sum > t) {
                    --j;
                } else {
                    consider(a, cr, x, y);
                    consider(a, cr, y, x);
                    ++i;
                    --j;
                }
            }
        }
    }
    return found;
}

SummaryFigures Finder::proven(const Candidates& cs, const ProofSearch& found) const {
    const Proof& best = *found.best;
    const std::array<std::optional<Decimal>, 4> f = {cs.values[best.a], cs.values[best.b],
                                                     cs.values[best.cr], cs.values[best.db]};
    if (found.kept > 1) {
        log_stdout(
            fmt::format("[sidecar] MATH BRAIN: Found {} mathematically valid "
                        "permutations (Symmetry detected).",
                        found.kept));
        log_stdout("[sidecar] MATH BRAIN: Symmetry broken via score (idx_A, |A-B|, |C-D|).");
    }
    if (!signals_.empty())
        log_stdout("[sidecar] MATH BRAIN: Label signals carried into L3: [" +
                   text::join(signals_, "; ") + "]");
    log_success(f);
    return done(f);
}

// The closest attempt is only a hint for the log; it is looked for in small headers only.
void log_closest_attempt(const Candidates& cs) {
    const size_t n = cs.size();
    const double nd = static_cast<double>(n);
    if (n < 4 || nd * nd * nd > kMaxClosestChoices) return;
    const std::vector<int64_t>& c = cs.cents;
    const std::vector<size_t>& by_value = cs.by_value;
    struct Attempt {
        int64_t gap;
        size_t a, b, cr, db;
    };
    std::optional<Attempt> closest;
    auto earlier = [](const Attempt& x, const Attempt& y) {
        return std::tie(x.gap, x.a, x.b, x.cr, x.db) < std::tie(y.gap, y.a, y.b, y.cr, y.db);
    };
    for (size_t a = 0; a < n; ++a)
        for (size_t cr = 0; cr < n; ++cr) {
            if (cr == a) continue;
            for (size_t db = 0; db < n; ++db) {
                if (db == a || db == cr) continue;
                const int64_t t = c[a] + c[cr] - c[db];
                // The nearest B lies within four sorted places of t (three are excluded).
                const auto lo = std::lower_bound(by_value.begin(), by_value.end(), t,
                                                 [&](size_t i, int64_t v) { return c[i] < v; });
                const auto first = lo - std::min<std::ptrdiff_t>(lo - by_value.begin(), 4);
                const auto last = lo + std::min<std::ptrdiff_t>(by_value.end() - lo, 4);
                for (auto it = first; it != last; ++it) {
                    const size_t b = *it;
                    if (b == a || b == cr || b == db) continue;
                    const Attempt x{std::llabs(t - c[b]), a, b, cr, db};
                    if (!closest || earlier(x, *closest)) closest = x;
                }
            }
        }
    if (!closest) return;
    const Decimal calc = cs.values[closest->a] + cs.values[closest->cr] - cs.values[closest->db];
    log_stdout(
        fmt::format("[sidecar] MATH BRAIN CLOSEST ATTEMPT: missed the expected Closing by {} "
                    "cent(s)",
                    (calc - cs.values[closest->b]).abs().quantize(-2).to_string()));
}

SummaryFigures Finder::unproven(const Candidates& cs) const {
    const bool any_set =
        std::any_of(fig_.begin(), fig_.end(), [](const auto& f) { return f.has_value(); });
    const bool all_labelled =
        std::all_of(fig_.begin(), fig_.end(), [](const auto& f) { return f.has_value(); });
    if (all_labelled) {
        // Each figure stands after its own label: they are the statement's printed figures
        // even when they do not balance, and verification reports the difference.
        log_stdout(
            "[sidecar] MATH BRAIN: the four labelled figures do not balance; kept as printed.");
        return done(fig_);
    }
    if (labelled(kOpen) && labelled(kClose) && *fig_[kOpen] != *fig_[kClose]) {
        // Both balances stand after their labels: the rows are proven by their difference.
        log_stdout(
            "[sidecar] MATH BRAIN: the printed totals were not found; the labelled balances are "
            "kept.");
        SummaryFigures pair;
        pair.opening_balance = fig_[kOpen];
        pair.closing_balance = fig_[kClose];
        return pair;
    }
    if (any_set) {
        log_stdout(
            fmt::format("[sidecar] MATH BRAIN PARTIAL via labels [{}]: open={} close={} "
                        "cr={} db={} — equation did not balance, suppressing as honest "
                        "fail.",
                        text::join(signals_, "; "), shown(fig_[kOpen]), shown(fig_[kClose]),
                        shown(fig_[kCredits]), shown(fig_[kDebits])));
        return SummaryFigures{};
    }
    log_stdout("[sidecar] MATH BRAIN FAILED: No 4 numbers satisfied the banking equation.");
    log_closest_attempt(cs);
    return SummaryFigures{};
}

SummaryFigures Finder::layer3(const std::vector<Decimal>& candidates) {
    const Candidates cs(candidates);
    ProofRoles free;
    if (!narrow_search(cs, free)) {
        log_stdout(
            fmt::format("[sidecar] MATH BRAIN: {} candidates are too many to search "
                        "for a proof; giving up.",
                        cs.size()));
        log_stdout("[sidecar] MATH BRAIN FAILED: No 4 numbers satisfied the banking equation.");
        return SummaryFigures{};
    }
    const ProofSearch found = search_proofs(cs, free);
    if (found.rejected > 0)
        log_stdout(fmt::format("[sidecar] MATH BRAIN: Layer 4 rejected {} body-row permutation(s).",
                               found.rejected));
    return found.best ? proven(cs, found) : unproven(cs);
}

SummaryFigures Finder::run() {
    // The header's own text holds the holder, the account and the figures: the log tells
    // only how much there was and which text it was.
    log_stdout(
        fmt::format("[sidecar] MATH BRAIN CONTEXT:\n---\n{} lines, {} characters (sha256 {})\n---",
                    lines_.size(), text_.size(), sha256_hex(text_).substr(0, 16)));
    layer2_labels();
    dated_balances();
    layer1_tags();

    for (int r = 0; r < 4; ++r) {
        if (fig_[r] && body_row_only(*fig_[r])) {
            signals_.push_back(std::string("L4:rejected_") + kKeyName[r]);
            fig_[r].reset();
        }
    }
    {
        std::vector<Decimal> set;
        for (const auto& f : fig_)
            if (f) set.push_back(*f);
        if (!set.empty() && std::all_of(set.begin(), set.end(),
                                        [&](const Decimal& v) { return v == set.front(); })) {
            signals_.push_back("L1+L2 partials suppressed (collapsed to a single value)");
            for (auto& f : fig_)
                f.reset();
        }
    }
    if (fig_[kCredits] && fig_[kDebits] && *fig_[kCredits] == *fig_[kDebits]) {
        signals_.push_back("L2 cr==db pathology suppressed (both equal)");
        fig_[kCredits].reset();
        fig_[kDebits].reset();
    }
    if (auto table = figures_from_ordinal_table()) {
        for (int r = 0; r < 4; ++r)
            fig_[r] = (*table)[r];
        signals_.push_back("L2b:ordinal open close cr db");
    }
    if (balances(fig_) && distinct_count(fig_) >= 3) {
        log_labels_success();
        return done(fig_);
    }
    if (summary_block()) {
        log_labels_success();
        return done(fig_);
    }

    std::vector<Decimal> candidates;
    for (const auto& m : patterns().run.find_all(text_)) {
        auto v = parse_amount_token(m.view());
        if (!v) continue;
        if (std::none_of(candidates.begin(), candidates.end(),
                         [&](const Decimal& c) { return c == *v; }))
            candidates.push_back(*v);
    }
    log_stdout(
        fmt::format("[sidecar] MATH BRAIN: Scanning {} unique numeric candidates from header.",
                    candidates.size()));

    if (complete_missing_figure(candidates) && balances(fig_) && distinct_count(fig_) >= 3) {
        log_labels_success();
        return done(fig_);
    }
    return layer3(candidates);
}

}  // namespace

FigureDigits::FigureDigits(const Decimal& value) : value_(value), digits_(digits_of(value)) {}

namespace {

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// What the expression's [.,\s] takes in ASCII text.
bool digit_separator(char c) {
    return c == '.' || c == ',' || c == ' ' || (c >= '\t' && c <= '\r');
}

// The digits standing from `at` of an ASCII line with only separators between them and no
// digit after the last. The expression's runs of separators cannot give back a character a
// digit could take, so reading them all is its one way to match.
bool digits_from(std::string_view line, size_t at, std::string_view digits) {
    size_t j = at;
    for (size_t k = 0; k < digits.size(); ++k) {
        if (k > 0)
            while (j < line.size() && digit_separator(line[j]))
                ++j;
        if (j >= line.size() || line[j] != digits[k]) return false;
        ++j;
    }
    return j == line.size() || !ascii_digit(line[j]);
}

}  // namespace

bool FigureDigits::in(std::string_view line) const {
    if (text::is_ascii(line) && !digits_.empty()) {
        for (size_t at = 0; at < line.size(); ++at)
            if ((at == 0 || !ascii_digit(line[at - 1])) && digits_from(line, at, digits_))
                return true;
        return false;
    }
    if (!occurs_) occurs_.emplace(digits_pattern(value_, true));
    return occurs_->contains(line);
}

LineLabelMemo::LineLabelMemo() : labels_(std::make_unique<Labels>()), previous_(memo_labels) {
    memo_labels = labels_.get();
}

LineLabelMemo::~LineLabelMemo() {
    memo_labels = previous_;
}

std::optional<BalanceLabel> balance_label_of(std::string_view line) {
    const auto label = label_on(line);
    if (!label || !is_balance(label->first)) return std::nullopt;
    return label->first == kOpen ? BalanceLabel::kOpening : BalanceLabel::kClosing;
}

bool holds_figure_label(std::string_view line) {
    return label_on(line).has_value();
}

namespace {

// The last four digits of an account number printed on one of the lines [from, to).
std::optional<std::string> account_ending(const std::vector<std::string>& lines, size_t from,
                                          size_t to) {
    static const Regex number(
        R"(\baccount\s*(?:number|no\.?|nr\.?|#)?\s*:?\s*[xX*•.\-\s]*(\d[\d\s\-]{2,}\d))",
        Regex::kIgnoreCase);
    std::optional<std::string> found;
    for (size_t i = from; i < to && i < lines.size(); ++i) {
        const auto m = number.search(lines[i]);
        if (!m) continue;
        std::string digits;
        for (char c : m->view(1))
            if (c >= '0' && c <= '9') digits.push_back(c);
        if (digits.size() >= 4) found = digits.substr(digits.size() - 4);
    }
    return found;
}

}  // namespace

bool same_account(const AccountSummary& a, const AccountSummary& b) {
    return a.opening == b.opening || a.opening == b.closing || a.closing == b.opening ||
           a.closing == b.closing;
}

std::vector<AccountSummary> summary_pairs(const std::vector<std::string>& lines) {
    std::vector<AccountSummary> out;
    for (size_t open = 0; open < lines.size(); ++open) {
        const auto o = label_on(lines[open]);
        if (!o || o->first != kOpen) continue;
        const auto opening = balance_figure(lines[open], o->second);
        if (!opening) continue;
        const size_t end = std::min(lines.size(), open + kMaxBlockLines + 1);
        for (size_t close = open + 1; close < end; ++close) {
            const auto c = label_on(lines[close]);
            if (!c || c->first != kClose) continue;
            const auto closing = balance_figure(lines[close], c->second);
            if (!closing) break;
            const size_t above = open > kMaxBlockLines ? open - kMaxBlockLines : 0;
            out.push_back(AccountSummary{opening->as_balance(), closing->as_balance(),
                                         account_ending(lines, above, close + 1), open, close});
            break;
        }
    }
    return out;
}

std::vector<AccountSummary> account_summaries(std::string_view text) {
    std::vector<AccountSummary> out, seen;
    for (AccountSummary& a : summary_pairs(split_lines(text))) {
        // A pair joins the account of any pair it shares a balance with (pages carried
        // forward one to the next chain into one account).
        const auto joins = [&](const AccountSummary& b) { return same_account(a, b); };
        const bool known = std::any_of(seen.begin(), seen.end(), joins);
        seen.push_back(a);
        if (!known) out.push_back(std::move(a));
    }
    return out;
}

Json SummaryFigures::to_json() const {
    auto money = [](const std::optional<Decimal>& d) { return d ? Json(d->to_string()) : Json(); };
    Json j = Json::object();
    j["opening_balance"] = money(opening_balance);
    j["closing_balance"] = money(closing_balance);
    j["total_credits"] = money(total_credits);
    j["total_debits"] = money(total_debits);
    j["iban"] = nullptr;
    j["account_holder"] = nullptr;
    j["bank_name"] = kFinderName;
    return j;
}

SummaryFigures discover_metadata(std::string_view header_text) {
    try {
        return Finder(header_text).run();
    } catch (const std::exception& e) {
        log_stdout(std::string("[sidecar] MATH BRAIN FAILED: ") + e.what());
        return SummaryFigures{};
    }
}

}  // namespace kestrova::ingestion
