/*
 * Turns a set of bank statements into a graph of nodes and edges, running from one central node
 * through accounts, categories and subcategories down to merchants. Statements are first grouped
 * into accounts and their transactions filtered by period; the surviving lines are then sorted
 * into a category tree per account. Amounts are summed from the merchants upwards, so a parent's
 * flow is the merged flow of its children. The period totals are computed separately, straight
 * from the filtered lines. The trees and branches hold pointers into the caller's statements,
 * which must stay alive and unmoved until the build returns. Undisclosed accounts are attached
 * last, and their money stays outside the central node's own totals.
 */
#include "services/forensics/money_flow.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>

#include "core/date.h"
#include "core/text.h"

namespace kestrova::forensics {
namespace {

// Labels are cut so that identifiers stay readable; uniqueness is restored afterwards.
constexpr size_t kSlugLength = 40;
// Applies only to labels taken from a description; a counterparty name is used at full length.
constexpr size_t kMerchantLabelLength = 50;
constexpr const char* kMiddleDots = "\u00b7\u00b7\u00b7\u00b7";
constexpr const char* kDash = "\u2014";

// A missing value and an empty string count as the same thing, so the fallback chains below move
// on in both cases. A string of blanks still counts as present.
bool present(const std::optional<std::string>& s) {
    return s && !s->empty();
}

// The cut comes last and covers the whole text handed in, so a suffix at the end of a long label
// can be lost. Two different labels may then give the same slug, which is why callers pass the
// result through Ids::take. "Cash Withdrawal" becomes "cash_withdrawal".
std::string slug(std::string_view label) {
    std::string s = text::to_lower(label);
    std::replace(s.begin(), s.end(), ' ', '_');
    std::replace(s.begin(), s.end(), '/', '_');
    return text::truncate(s, kSlugLength);
}

// Hands out identifiers once each.
class Ids {
  public:
    // The first caller gets the wanted text itself, later ones a counter that starts at 2:
    // "cat_food", then "cat_food_2", then "cat_food_3". The numbered result is recorded too, so a
    // later request for "cat_food_2" yields "cat_food_2_2".
    std::string take(const std::string& wanted) {
        std::string id = wanted;
        for (int n = 2; used_.count(id); ++n)
            id = wanted + "_" + std::to_string(n);
        used_.insert(id);
        return id;
    }

  private:
    std::unordered_set<std::string> used_;
};

// Running sums for a group of transactions. Debit and credit are both kept as magnitudes, so
// neither goes below zero. The two dates mean something only once count is above zero.
struct Flow {
    Decimal debit, credit;
    int count = 0;
    std::vector<int> rows;
    std::vector<std::string> flags;  // distinct, in order met
    Date first, last;
    std::optional<std::string> payment_method;

    // The date tests rely on count still being zero for the first line, so the increment has to
    // follow them. A zero amount adds to neither sum but still counts as a transaction and can
    // widen the date span.
    void add(const Transaction& t) {
        if (t.amount.is_negative()) debit += t.amount.abs();
        if (t.amount.is_positive()) credit += t.amount;
        if (count == 0 || t.date < first) first = t.date;
        if (count == 0 || t.date > last) last = t.date;
        ++count;
        rows.push_back(t.row_number);
        for (const std::string& f : t.forensic_flags)
            if (std::find(flags.begin(), flags.end(), f) == flags.end()) flags.push_back(f);
        if (!payment_method && present(t.payment_method)) payment_method = t.payment_method;
    }
    // Merges a child's flow into its parent. An empty `other` cannot disturb dates already set,
    // and an empty receiver takes over the other's dates, so here too count is raised only after
    // the comparisons. The payment method first met is kept.
    void add(const Flow& other) {
        debit += other.debit;
        credit += other.credit;
        if (count == 0 || (other.count > 0 && other.first < first)) first = other.first;
        if (count == 0 || (other.count > 0 && other.last > last)) last = other.last;
        count += other.count;
        rows.insert(rows.end(), other.rows.begin(), other.rows.end());
        for (const std::string& f : other.flags)
            if (std::find(flags.begin(), flags.end(), f) == flags.end()) flags.push_back(f);
        if (!payment_method) payment_method = other.payment_method;
    }
    // A tie counts as debit, which includes a flow whose amounts are all zero.
    std::string edge_type() const { return debit >= credit ? "debit" : "credit"; }
};

// Sums stay in Decimal and are rounded only when written out, so rounding differences do not pile
// up. Halves go to the even digit: 0.125 gives "0.12" and 0.135 gives "0.14".
std::string money(const Decimal& d) {
    return d.to_fixed(2, Rounding::HalfEven);
}

// With a debit of 120 and a credit of 20 the total flow is "140.00" and the net flow "-100.00", so
// a negative net means more went out than came in. The flags are a separate argument because the
// central and account nodes pass none even though their flow has collected some.
FlowNode make_node(std::string id, std::string label, std::string type, const Flow& f,
                   std::vector<std::string> flags) {
    FlowNode n;
    n.id = std::move(id);
    n.label = std::move(label);
    n.node_type = std::move(type);
    n.total_flow = money(f.debit + f.credit);
    n.net_flow = money(f.credit - f.debit);
    n.transaction_count = f.count;
    n.forensic_flags = std::move(flags);
    n.transaction_row_numbers = f.rows;
    // Merged flows append their rows child by child, so the numbers arrive in merchant order and
    // are put in ascending order here. Duplicates are kept.
    std::sort(n.transaction_row_numbers.begin(), n.transaction_row_numbers.end());
    return n;
}

FlowEdge make_edge(const std::string& source, const std::string& target, std::string type,
                   const std::string& total, int count, bool flagged, std::optional<Date> from,
                   std::optional<Date> to) {
    FlowEdge e;
    e.id = "e_" + source + "_" + target;
    e.source_id = source;
    e.target_id = target;
    e.edge_type = std::move(type);
    e.total_amount = total;
    e.transaction_count = count;
    e.is_flagged = flagged;
    e.date_start = from;
    e.date_end = to;
    return e;
}

// The edge takes its amount from the node it points to, already rounded, so the two always show
// the same text. It is flagged as soon as the target carries any flag.
FlowEdge edge_to(const std::string& source, const FlowNode& target, const Flow& f) {
    return make_edge(source, target.id, f.edge_type(), target.total_flow, f.count,
                     !target.forensic_flags.empty(), f.first, f.last);
}

// Case and surrounding blanks are ignored, so " ATM " gives "cash". Text that matches nothing
// falls back to "category". The result is used for the category node and for its merchants, while
// subcategory nodes are always "category".
std::string category_node_type(const std::string& category) {
    const std::string c = text::to_lower(text::strip(category));
    if (c == "investments" || c == "financial assets" || c == "investment") return "investment";
    if (c == "savings" || c == "savings account") return "savings";
    if (c == "crypto" || c == "cryptocurrency") return "crypto";
    if (c == "cash withdrawal" || c == "cash" || c == "atm") return "cash";
    if (c == "income") return "income";
    if (c == "transfer" || c == "overboeking" || c == "sepa overboeking") return "counterparty";
    if (c == "insurance") return "insurance";
    return "category";
}

// This label is also the grouping key within a subcategory: lines without a counterparty name
// whose descriptions agree up to the cut end up in one merchant node.
std::string merchant_label(const Transaction& t) {
    if (present(t.counterparty_name)) return *t.counterparty_name;
    for (const std::string* d : {&t.description_normalised, &t.description_clean, &t.description})
        if (!d->empty()) return text::truncate(*d, kMerchantLabelLength);
    return "Unknown";
}

// Account labels.

std::string bank_of(const Statement& s, const char* fallback) {
    if (present(s.bank_name)) return *s.bank_name;
    if (present(s.bank_id)) return *s.bank_id;
    return fallback;
}

std::string masked_label(const Statement& s) {
    std::string number = "????";
    if (present(s.account_number_masked)) {
        number = *s.account_number_masked;
        const bool masked = number.find_first_of('*') != std::string::npos ||
                            number.find("\u00b7") != std::string::npos ||
                            number.find("\u2022") != std::string::npos;
        // Counting in code points keeps the cut from splitting a multi-byte UTF-8 character.
        const std::u32string cps = text::to_u32(number);
        if (!masked && cps.size() >= 4)
            number = kMiddleDots + text::to_utf8(std::u32string_view(cps).substr(cps.size() - 4));
    }
    return bank_of(s, "Bank") + " " + number;
}

std::string full_label(const Statement& s) {
    if (present(s.account_number)) return bank_of(s, "Bank") + " " + *s.account_number;
    return masked_label(s);
}

// Statements are matched on `group` alone. Two accounts can therefore share the same `key`, and
// their node identifiers are then told apart by Ids.
struct Account {
    std::string group;  // account_key: which statements are one account
    std::string key;    // its first statement's masked number, else id: the node identifiers
    std::vector<const Statement*> statements;
};

// Category -> subcategory -> merchant -> transactions, each level in ascending text order.
using Tree =
    std::map<std::string,
             std::map<std::string, std::map<std::string, std::vector<const Transaction*>>>>;

// Lines without a category go under "Unknown" and those without a subcategory under "Other", so no
// transaction is dropped. Within a merchant the lines keep their input order, which decides whose
// payment method is kept.
Tree tree_of(const std::vector<const Transaction*>& txns) {
    Tree tree;
    for (const Transaction* t : txns) {
        const std::string category = present(t->category) ? *t->category : "Unknown";
        const std::string sub = present(t->subcategory) ? *t->subcategory : "Other";
        tree[category][sub][merchant_label(*t)].push_back(t);
    }
    return tree;
}

// Appends nodes and edges to a graph it only refers to, so the graph must outlive it. All
// identifiers of one graph have to come from this one Ids object, or uniqueness is lost.
class Builder {
  public:
    explicit Builder(MoneyFlowGraph& graph) : graph_(graph) {}

    std::string reserve(const std::string& id) { return ids_.take(id); }
    Ids& ids() { return ids_; }

    // Hangs every category of `tree` under `parent`; returns the category ids.
    std::vector<std::string> hang_tree(const std::string& parent, const Tree& tree,
                                       const std::string& suffix) {
        std::vector<std::string> children;
        for (const auto& [category, subs] : tree)
            children.push_back(hang_category(parent, category, subs, suffix));
        return children;
    }

    void add(FlowNode node) { graph_.nodes.push_back(std::move(node)); }
    void add(FlowEdge edge) { graph_.edges.push_back(std::move(edge)); }

  private:
    // Builds one category from the bottom up: each merchant's flow is merged into its subcategory
    // and each subcategory's into the category. A parent's identifier is taken before its children
    // are built because their edges need it, while the parent node itself can be added only once
    // its flow is complete. In the node list children therefore come before their parent. The
    // template parameter spares writing out the inner map type of Tree.
    template <class Subs>
    std::string hang_category(const std::string& parent, const std::string& category,
                              const Subs& subs, const std::string& suffix) {
        const std::string type = category_node_type(category);
        const std::string cat_id = ids_.take("cat_" + slug(category + suffix));
        Flow cat_flow;
        std::vector<std::string> sub_ids;
        for (const auto& [sub, merchants] : subs) {
            const std::string sub_id = ids_.take("sub_" + slug(category + "_" + sub + suffix));
            Flow sub_flow;
            std::vector<std::string> merchant_ids;
            for (const auto& [merchant, txns] : merchants) {
                Flow f;
                bool missing = false;
                for (const Transaction* t : txns) {
                    f.add(*t);
                    // One line with this flag is enough to turn the whole merchant node into type
                    // "missing", whatever its category. The parent nodes keep their own type.
                    missing =
                        missing || std::find(t->forensic_flags.begin(), t->forensic_flags.end(),
                                             "MISSING_STATEMENT") != t->forensic_flags.end();
                }
                FlowNode node = make_node(
                    ids_.take("merch_" + slug(category + "_" + sub + "_" + merchant + suffix)),
                    merchant, missing ? "missing" : type, f, f.flags);
                node.metadata["category"] = category;
                node.metadata["subcategory"] = sub;
                node.metadata["payment_method"] =
                    f.payment_method ? Json(*f.payment_method) : Json();
                node.metadata["date_start"] = f.first.to_string();
                node.metadata["date_end"] = f.last.to_string();
                // The identifier and the edge have to be read from the node before it is moved
                // into the graph.
                merchant_ids.push_back(node.id);
                add(edge_to(sub_id, node, f));
                add(std::move(node));
                sub_flow.add(f);
            }
            FlowNode node = make_node(sub_id, sub, "category", sub_flow, sub_flow.flags);
            node.children = std::move(merchant_ids);
            add(edge_to(cat_id, node, sub_flow));
            add(std::move(node));
            sub_ids.push_back(sub_id);
            cat_flow.add(sub_flow);
        }
        FlowNode node = make_node(cat_id, category, type, cat_flow, cat_flow.flags);
        node.children = std::move(sub_ids);
        add(edge_to(parent, node, cat_flow));
        add(std::move(node));
        return cat_id;
    }

    MoneyFlowGraph& graph_;
    Ids ids_;
};

// `account` points into the list made by accounts_of, so that list must not change while branches
// exist.
struct Branch {
    const Account* account;
    std::vector<const Transaction*> txns;
    Flow flow;
    Tree tree;
};

// Has to match what hang_category creates: one node per category, per subcategory and per
// merchant. One category with two subcategories holding three merchants and one gives 1 + 2 + 4 =
// 7.
size_t node_count(const Tree& tree) {
    size_t n = 0;
    for (const auto& [category, subs] : tree) {
        n += 1 + subs.size();
        for (const auto& [sub, merchants] : subs)
            n += merchants.size();
    }
    return n;
}

// Needs at least one account, whose first statement supplies the bank and number. With a single
// account the label joins holder and account; with several it is the holder alone, as one account
// number would not stand for all. Without a holder the account label is used in both cases.
FlowNode central_node(const std::string& id, const std::vector<Statement>& statements,
                      const std::vector<Account>& accounts, const std::string& holder,
                      const Flow& total) {
    const Statement& first = *accounts.front().statements.front();
    const bool several = accounts.size() > 1;
    auto label = [&](const std::string& account_label) {
        if (several) return holder.empty() ? account_label : holder;
        return holder.empty() ? account_label : holder + " \u2014 " + account_label;
    };
    FlowNode central = make_node(id, label(masked_label(first)), "central", total, {});
    central.metadata["account_holder"] = holder;
    central.metadata["label_masked"] = central.label;
    central.metadata["label_full"] = label(full_label(first));
    Json masked_list = Json::array(), full_list = Json::array();
    for (const Statement& s : statements) {
        const std::string bank = present(s.bank_name) ? *s.bank_name : "Bank";
        masked_list.push_back(present(s.account_number_masked)
                                  ? bank + " " + kMiddleDots + *s.account_number_masked
                                  : bank);
        full_list.push_back(bank + " " +
                            (present(s.account_number)          ? *s.account_number
                             : present(s.account_number_masked) ? *s.account_number_masked
                                                                : std::string(kDash)));
    }
    central.metadata["accounts_masked"] = std::move(masked_list);
    central.metadata["accounts_full"] = std::move(full_list);
    return central;
}

// An account of several statements reports the span of all of them.
std::pair<Date, Date> account_span(const Account& a) {
    Date from = a.statements.front()->period_start, to = a.statements.front()->period_end;
    for (const Statement* x : a.statements) {
        from = std::min(from, x->period_start);
        to = std::max(to, x->period_end);
    }
    return {from, to};
}

// Labels and numbers come from the account's first statement.
FlowNode account_node(const std::string& id, const Account& a, const Flow& flow,
                      const std::string& holder) {
    const Statement& s = *a.statements.front();
    const auto [from, to] = account_span(a);
    FlowNode node = make_node(id, masked_label(s), "account", flow, {});
    node.metadata["bank"] = bank_of(s, "Unknown bank");
    node.metadata["label_masked"] = masked_label(s);
    node.metadata["label_full"] = full_label(s);
    node.metadata["account_number"] = present(s.account_number)          ? *s.account_number
                                      : present(s.account_number_masked) ? *s.account_number_masked
                                                                         : std::string(kDash);
    node.metadata["account_number_full"] = s.account_number.value_or("");
    node.metadata["account_number_masked"] = present(s.account_number_masked)
                                                 ? kMiddleDots + *s.account_number_masked
                                                 : std::string(kDash);
    node.metadata["account_holder"] = present(s.account_holder) ? *s.account_holder : holder;
    node.metadata["period_start"] = from.to_string();
    node.metadata["period_end"] = to.to_string();
    return node;
}

// The month label needs both requested ends in the same month of the same year. With an open end
// the label is a span of years, even if all transactions fall within one month.
std::string period_label(const std::optional<Date>& start, const std::optional<Date>& end,
                         const Date& first, const Date& last) {
    if (start && end && start->year == end->year && start->month == end->month)
        return nl_month_label(start->year, start->month);
    return year_span_label(first.year, last.year);
}

// The identifier prefers the IBAN and the label prefers the holder's name; if both are empty they
// become "missing_unknown" and "Undisclosed account". Several such entries still get distinct
// identifiers through `ids`.
FlowNode missing_node(const MissingAccountEntry& e, Ids& ids) {
    const std::string holder = e.account_holder_name.value_or("");
    const std::string iban = e.iban.value_or("");
    const std::string basis = !iban.empty() ? iban : !holder.empty() ? holder : "unknown";
    FlowNode n;
    n.id = ids.take("missing_" + slug(basis));
    n.label = !holder.empty() ? holder : !iban.empty() ? iban : "Undisclosed account";
    n.node_type = "missing";
    n.total_flow = money(e.total_received + e.total_sent);
    n.net_flow = money(e.net_flow);
    n.transaction_count = e.transaction_count;
    n.forensic_flags = {"MISSING_STATEMENT"};
    n.is_uploaded = false;
    n.metadata["iban"] = iban;
    n.metadata["severity"] = e.severity;
    n.metadata["confidence"] = fmt::format("{:.2f}", e.detection_confidence);
    n.metadata["first_seen"] = e.first_seen.to_string();
    n.metadata["last_seen"] = e.last_seen.to_string();
    return n;
}

std::string first_holder(const std::vector<Statement>& statements) {
    std::string holder;
    for (const Statement& s : statements)
        if (holder.empty() && present(s.account_holder)) holder = *s.account_holder;
    return holder;
}

// The statements by account, accounts in first-seen order.
std::vector<Account> accounts_of(const std::vector<Statement>& statements) {
    // A linear search keeps the accounts in the order they are first met, which a map would not.
    // Only the first statement of a group sets `key`; later ones are just appended.
    std::vector<Account> accounts;
    for (const Statement& s : statements) {
        const std::string group = account_key(s);
        auto it = std::find_if(accounts.begin(), accounts.end(),
                               [&](const Account& a) { return a.group == group; });
        if (it == accounts.end()) {
            const std::string key =
                present(s.account_number_masked) ? *s.account_number_masked : s.id;
            it = accounts.insert(accounts.end(), Account{group, key, {}});
        }
        it->statements.push_back(&s);
    }
    return accounts;
}

// The requested period; an open end takes every line on that side.
struct Period {
    std::optional<Date> start, end;
    // Both ends are inclusive. A start later than the end holds nothing, which the build then
    // reports as an error.
    bool holds(const Transaction& t) const {
        return (!start || t.date >= *start) && (!end || t.date <= *end);
    }
};

// The lines in the period with their flow, flagged amount and cash taken out of sight.
struct Window {
    std::vector<const Transaction*> txns;
    Flow total;
    Decimal flagged, untraced;
};

// Flagged and untraced amounts are magnitudes and may overlap, as a flagged cash withdrawal counts
// in both. Only negative amounts count as untraced, so cash coming in under that category is left
// out.
Window window_of(const std::vector<Statement>& statements, const Period& period) {
    Window w;
    for (const Statement& s : statements)
        for (const Transaction& t : s.transactions) {
            if (!period.holds(t)) continue;
            w.txns.push_back(&t);
            w.total.add(t);
            if (is_flagged(t)) w.flagged += t.amount.abs();
            if (t.amount.is_negative() && t.category && *t.category == "Cash Withdrawal")
                w.untraced += t.amount.abs();
        }
    return w;
}

// Open ends of the period are filled with the first and last transaction dates, so the window must
// hold at least one transaction. The currency is the first symbol found among the statements and
// applies to the whole graph; amounts are not converted.
void set_totals(MoneyFlowGraph& graph, const std::vector<Statement>& statements, const Window& w,
                const Period& period, const std::string& holder) {
    graph.period_start = period.start.value_or(w.total.first);
    graph.period_end = period.end.value_or(w.total.last);
    graph.period_label =
        period_label(period.start, period.end, graph.period_start, graph.period_end);
    if (!holder.empty()) graph.account_holder = holder;
    for (const Statement& s : statements)
        if (graph.currency.empty() && present(s.currency_symbol))
            graph.currency = *s.currency_symbol;
    graph.total_debit = money(w.total.debit);
    graph.total_credit = money(w.total.credit);
    graph.total_flagged = money(w.flagged);
    graph.total_untraced = money(w.untraced);
    graph.transaction_count = w.total.count;
}

// Each account's lines and their category tree (one branch for a single account).
std::vector<Branch> branches_of(const std::vector<Account>& accounts, const Window& w,
                                const Period& period) {
    std::vector<Branch> branches;
    // The window already holds exactly this account's lines and sums, so they are reused. This
    // path always yields one branch, which the build relies on when it takes the front one.
    if (accounts.size() == 1) {
        branches.push_back({&accounts.front(), w.txns, w.total, tree_of(w.txns)});
        return branches;
    }
    for (const Account& a : accounts) {
        Branch b{&a, {}, {}, {}};
        // The window does not record which account a line belongs to, so the lines are gathered
        // again per account with the same period test. The branch flows thus add up to the
        // window's total.
        for (const Statement* s : a.statements)
            for (const Transaction& t : s->transactions)
                if (period.holds(t)) {
                    b.txns.push_back(&t);
                    b.flow.add(t);
                }
        // An account without lines in the period gets no node, though it still counts as an
        // account when the layout and the central label are chosen.
        if (b.txns.empty()) continue;
        b.tree = tree_of(b.txns);
        branches.push_back(std::move(b));
    }
    return branches;
}

// Reserved up front so the lists never move while they grow.
void reserve_lists(MoneyFlowGraph& graph, size_t account_count, const std::vector<Branch>& branches,
                   const std::optional<MissingStatementResult>& missing) {
    // Counts the central node, the account nodes if there are several accounts, and every
    // undisclosed account. Those of other severities are skipped later, so this is an upper bound.
    // Each node except the central one has exactly one incoming edge, so the same number also
    // suffices for the edges.
    size_t nodes = 1 + (account_count > 1 ? branches.size() : 0) +
                   (missing ? missing->missing_accounts.size() : 0);
    for (const Branch& b : branches)
        nodes += node_count(b.tree);
    graph.nodes.reserve(nodes);
    graph.edges.reserve(nodes);
}

// Several accounts: a node per account between the centre and its categories.
void hang_accounts(Builder& builder, FlowNode& central, const std::vector<Branch>& branches,
                   const std::string& holder) {
    for (const Branch& b : branches) {
        const std::string acct_id = builder.reserve("acct_" + slug(b.account->key));
        // The account key is added to the identifiers because two accounts often share categories.
        // Where the slug's cut removes it, the counter in Ids keeps them apart.
        std::vector<std::string> children =
            builder.hang_tree(acct_id, b.tree, "_" + b.account->key);
        FlowNode node = account_node(acct_id, *b.account, b.flow, holder);
        node.children = std::move(children);
        central.children.push_back(acct_id);
        const auto [from, to] = account_span(*b.account);
        // This edge carries the span of the statement periods, whereas edges further down carry
        // the dates of actual transactions.
        builder.add(make_edge(central.id, acct_id, b.flow.edge_type(), node.total_flow,
                              b.flow.count, false, from, to));
        builder.add(std::move(node));
    }
}

// The undisclosed accounts of high or medium severity; gives the flow they carry.
Decimal hang_missing(Builder& builder, FlowNode& central,
                     const std::optional<MissingStatementResult>& missing) {
    // The entries are not filtered by the requested period; their amounts and dates are taken as
    // detected. With no detection result the flow is zero and no node is added.
    Decimal missing_total;
    if (!missing) return missing_total;
    for (const MissingAccountEntry& e : missing->missing_accounts) {
        if (e.severity != "HIGH" && e.severity != "MEDIUM") continue;
        FlowNode node = missing_node(e, builder.ids());
        missing_total += e.total_received + e.total_sent;
        central.children.push_back(node.id);
        builder.add(make_edge(central.id, node.id, "unknown", node.total_flow,
                              node.transaction_count, true, e.first_seen, e.last_seen));
        builder.add(std::move(node));
    }
    return missing_total;
}

}  // namespace

// Throws MoneyFlowError when there are no statements or no transactions in the period. Both checks
// come before the graph is started, because the later steps read the first account, the first
// branch and the window's dates without testing for them.
MoneyFlowGraph build_money_flow_graph(const std::vector<Statement>& statements,
                                      const std::optional<MissingStatementResult>& missing,
                                      std::optional<Date> start, std::optional<Date> end) {
    if (statements.empty()) throw MoneyFlowError("No statements provided");
    const std::string holder = first_holder(statements);
    const std::vector<Account> accounts = accounts_of(statements);
    const Period period{start, end};
    const Window window = window_of(statements, period);
    if (window.txns.empty()) throw MoneyFlowError("No transactions found in the requested period");

    MoneyFlowGraph graph;
    set_totals(graph, statements, window, period, holder);
    const std::vector<Branch> branches = branches_of(accounts, window, period);
    reserve_lists(graph, accounts.size(), branches, missing);

    Builder builder(graph);
    // Taken before any other identifier, so the central node is certain to get the plain name
    // "central".
    const std::string central_id = builder.reserve("central");
    FlowNode central = central_node(central_id, statements, accounts, holder, window.total);
    central.metadata["period"] = graph.period_label;
    if (accounts.size() == 1)
        central.children = builder.hang_tree(central_id, branches.front().tree, "");
    else
        hang_accounts(builder, central, branches, holder);
    graph.missing_total_flow = money(hang_missing(builder, central, missing));
    // The central node is kept apart while its children are collected and put in only when
    // complete. Consumers find it as the first node of the list.
    graph.nodes.insert(graph.nodes.begin(), std::move(central));
    return graph;
}

}  // namespace kestrova::forensics
