// Money-flow graph: shape for one and several accounts, labels, totals, node types, missing
// accounts, and identifiers that stay unique when shortened labels collide.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "case_builder.h"
#include "services/forensics/money_flow.h"

using namespace kestrova;
using namespace kestrova::forensics;
using namespace kestrova::testcase;

namespace {

// Registering in the initialiser of a global runs it before main() starts the tests; googletest
// takes ownership of the environment and sets it up before the first test.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

// The result points into g.nodes, so it is valid as long as g is, and is null when the id doesn't
// occur.
const FlowNode* find_node(const MoneyFlowGraph& g, const std::string& id) {
    for (const FlowNode& n : g.nodes)
        if (n.id == id) return &n;
    return nullptr;
}

// Keeps the order of g.nodes, which tests rely on when they index the result; these pointers too
// depend on g staying alive.
std::vector<const FlowNode*> of_type(const MoneyFlowGraph& g, const std::string& type) {
    std::vector<const FlowNode*> out;
    for (const FlowNode& n : g.nodes)
        if (n.node_type == type) out.push_back(&n);
    return out;
}

// Every id once; every edge between existing nodes; every node but the centre has exactly one
// parent edge, and each node's children are the targets of its edges.
void expect_sound_tree(const MoneyFlowGraph& g) {
    std::set<std::string> ids;
    for (const FlowNode& n : g.nodes)
        EXPECT_TRUE(ids.insert(n.id).second) << "repeated id " << n.id;
    std::map<std::string, int> parents;
    std::map<std::string, std::set<std::string>> targets;
    std::set<std::string> edge_ids;
    for (const FlowEdge& e : g.edges) {
        EXPECT_TRUE(ids.count(e.source_id)) << e.id;
        EXPECT_TRUE(ids.count(e.target_id)) << e.id;
        EXPECT_TRUE(edge_ids.insert(e.id).second) << "repeated edge " << e.id;
        ++parents[e.target_id];
        targets[e.source_id].insert(e.target_id);
    }
    for (const FlowNode& n : g.nodes) {
        // operator[] gives 0 for a node that no edge points to: right for the centre, a failure
        // for an orphan.
        EXPECT_EQ(parents[n.id], n.id == "central" ? 0 : 1) << n.id;
        // Compared as sets, so the order of the children is left to the individual tests.
        EXPECT_EQ(std::set<std::string>(n.children.begin(), n.children.end()), targets[n.id])
            << n.id;
    }
    ASSERT_FALSE(g.nodes.empty());
    EXPECT_EQ(g.nodes.front().id, "central");
}

// Twelve monthly statements of one account, each with 25.50 out and 2000.00 in. Over the year that
// makes 306.00 debit, 24000.00 credit and 24 transactions, the figures the first test expects.
std::vector<Statement> one_account_year() {
    std::vector<Statement> st;
    for (int m = 1; m <= 12; ++m) {
        const std::string ym = std::string("2024-") + (m < 10 ? "0" : "") + std::to_string(m);
        st.push_back(statement("s" + ym, kIng, ym + "-01", ym + "-28",
                               {spend("g" + ym, ym + "-03", "-25.50", "Groceries", "Supermarket"),
                                spend("p" + ym, ym + "-25", "2000.00", "Income", "Salary")}));
    }
    // The year's one named counterparty; the test below looks for the merchant node it gives rise
    // to.
    st[0].transactions[0].counterparty_name = "Albert Heijn";
    return st;
}

TEST(MoneyFlow, OneAccountHangsCategoriesUnderTheCentre) {
    const MoneyFlowGraph g = build_money_flow_graph(one_account_year());
    expect_sound_tree(g);
    EXPECT_TRUE(of_type(g, "account").empty());
    const FlowNode& c = g.nodes.front();
    EXPECT_EQ(c.label, "Ruben Falk \u2014 ING NL91****4567");  // already masked: kept
    // With one account there is no level between centre and categories, and the category ids carry
    // no account suffix.
    EXPECT_EQ(c.children, (std::vector<std::string>{"cat_groceries", "cat_income"}));
    // Flow adds both directions, 24000.00 + 306.00 = 24306.00; net subtracts, 24000.00 - 306.00 =
    // 23694.00.
    EXPECT_EQ(c.total_flow, "24306.00");
    EXPECT_EQ(c.net_flow, "23694.00");
    EXPECT_EQ(c.transaction_count, 24);
    EXPECT_EQ(c.metadata.find("period")->get<std::string>(), "2024");
    // One entry per statement, not per account: twelve statements of the same account give twelve.
    EXPECT_EQ(c.metadata.find("accounts_masked")->size(), 12u);
    EXPECT_EQ((*c.metadata.find("accounts_masked"))[0], "ING \u00b7\u00b7\u00b7\u00b7NL91****4567");
    EXPECT_EQ((*c.metadata.find("accounts_full"))[0], "ING NL91INGB0001234567");
    EXPECT_EQ(c.metadata.find("label_full")->get<std::string>(),
              "Ruben Falk \u2014 ING NL91INGB0001234567");
    EXPECT_EQ(g.period_label, "2024");
    EXPECT_EQ(g.total_debit, "306.00");
    EXPECT_EQ(g.total_credit, "24000.00");
    EXPECT_EQ(g.account_holder, "Ruben Falk");

    // Descendants come before their parents; merchants sort by label.
    const FlowNode* ah = find_node(g, "merch_groceries_supermarket_albert_heijn");
    ASSERT_NE(ah, nullptr);
    EXPECT_EQ(ah->node_type, "category");
    EXPECT_EQ(ah->metadata.find("payment_method")->is_null(), true);
    const FlowNode* income = find_node(g, "cat_income");
    ASSERT_NE(income, nullptr);
    EXPECT_EQ(income->node_type, "income");
    // cat_income closes the list because its own subtree is listed ahead of it.
    EXPECT_EQ(g.nodes.back().id, "cat_income");
}

// Two distinct accounts bring in a level of account nodes under the centre. The three ING
// statements share one of them: 3 x 10.00 = 30.00, over the period from the first statement's
// start to the last one's end.
TEST(MoneyFlow, SeveralAccountsGetAccountNodes) {
    std::vector<Statement> st;
    for (const char* m : {"01", "02", "03"})
        st.push_back(statement(std::string("ing-") + m, kIng, std::string("2024-") + m + "-01",
                               std::string("2024-") + m + "-28",
                               {spend(std::string("i") + m, std::string("2024-") + m + "-05",
                                      "-10.00", "Groceries")}));
    // A "masked" number that shows every digit is shortened in labels.
    const Account abn{"ABN AMRO", "NL02ABNA0123451111", "NL02ABNA0123451111", "Ruben Falk"};
    st.push_back(statement("abn", abn, "2024-01-01", "2024-03-31",
                           {spend("a1", "2024-02-01", "-5.00", "Groceries"),
                            spend("a2", "2024-02-02", "300.00", "Income")}));
    const MoneyFlowGraph g = build_money_flow_graph(st);
    expect_sound_tree(g);

    const auto accounts = of_type(g, "account");
    ASSERT_EQ(accounts.size(), 2u);
    const FlowNode& ing = *accounts[0];
    EXPECT_EQ(ing.id, "acct_nl91****4567");
    EXPECT_EQ(ing.transaction_count, 3);
    EXPECT_EQ(ing.total_flow, "30.00");
    EXPECT_EQ(ing.label, "ING NL91****4567");
    EXPECT_EQ(ing.metadata.find("period_start")->get<std::string>(), "2024-01-01");
    EXPECT_EQ(ing.metadata.find("period_end")->get<std::string>(), "2024-03-28");
    EXPECT_EQ(ing.metadata.find("account_number_masked")->get<std::string>(),
              "\u00b7\u00b7\u00b7\u00b7NL91****4567");
    // The account's number is appended to the category id, since both accounts have a "Groceries"
    // category and ids must be unique in the graph.
    EXPECT_EQ(ing.children, std::vector<std::string>{"cat_groceries_nl91****4567"});
    EXPECT_EQ(g.nodes.front().label, "Ruben Falk");
    EXPECT_EQ(g.nodes.front().children,
              (std::vector<std::string>{"acct_nl91****4567", "acct_nl02abna0123451111"}));
    // The last four digits remain: NL02ABNA0123451111 becomes 1111 behind four dots. label_full
    // keeps the number whole.
    EXPECT_EQ(accounts[1]->label, "ABN AMRO \u00b7\u00b7\u00b7\u00b71111");
    EXPECT_EQ(accounts[1]->metadata.find("label_full")->get<std::string>(),
              "ABN AMRO NL02ABNA0123451111");

    // Guards against a loop that matches no edge, in which case the checks inside would be skipped
    // silently.
    bool edge_seen = false;
    for (const FlowEdge& e : g.edges)
        if (e.id == "e_central_acct_nl02abna0123451111") {
            edge_seen = true;
            // 300.00 came in and 5.00 went out, so the edge counts as credit; its amount is the
            // sum of both, 305.00.
            EXPECT_EQ(e.edge_type, "credit");
            EXPECT_EQ(e.total_amount, "305.00");
            EXPECT_FALSE(e.is_flagged);
        }
    EXPECT_TRUE(edge_seen);
}

// One full calendar month is labelled with its Dutch name and year, a longer span inside one year
// with the year, and a span across years with both joined by an en dash.
TEST(MoneyFlow, WindowLabels) {
    std::vector<Statement> st = {
        statement("a", kIng, "2023-01-01", "2024-12-31",
                  {spend("1", "2023-11-05", "-1.00", "X"), spend("2", "2024-03-05", "-2.00", "X"),
                   spend("3", "2024-03-31", "-3.00", "X")})};
    struct Case {
        std::optional<Date> start, end;
        const char* label;
        int count;
    };
    // The first row counts the transactions of 5 and 31 March, so the end date is inclusive.
    const Case cases[] = {
        {day("2024-03-01"), day("2024-03-31"), "Maart 2024", 2},
        {day("2024-01-01"), day("2024-03-31"), "2024", 2},
        {std::nullopt, std::nullopt, "2023\u20132024", 3},
        {day("2024-01-01"), std::nullopt, "2024", 2},
        {std::nullopt, day("2023-12-31"), "2023", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const MoneyFlowGraph g = build_money_flow_graph(st, std::nullopt, c.start, c.end);
        EXPECT_EQ(g.period_label, c.label);
        EXPECT_EQ(g.transaction_count, c.count);
    }
    const MoneyFlowGraph open = build_money_flow_graph(st, std::nullopt, day("2024-01-01"));
    EXPECT_EQ(open.period_start, day("2024-01-01"));
    // Taken from the last transaction, 2024-03-31; the statement itself runs to 2024-12-31.
    EXPECT_EQ(open.period_end, day("2024-03-31"));
}

TEST(MoneyFlow, TotalsTypesAndFlags) {
    Transaction missing = spend("m", "2024-01-04", "-70.00", "Transfer", "Own");
    missing.counterparty_name = "R Falk";
    missing.forensic_flags = {"MISSING_STATEMENT"};
    // Ends in half a cent, to show how totals are rounded.
    Transaction cash = spend("c", "2024-01-05", "-100.005", "Cash Withdrawal", "ATM");
    Transaction zero = spend("z", "2024-01-06", "0.00", "Groceries");
    zero.row_number = 9;
    Transaction flagged = spend("f", "2024-01-07", "12.00", "Income");
    // flags and forensic_flags are separate lists, and either one puts a transaction in the
    // flagged total: 70.00 + 12.00 = 82.00.
    flagged.flags = {TransactionFlag{"balance_discrepancy", "low", "x"}};
    std::vector<Statement> st = {
        statement("s", kIng, "2024-01-01", "2024-01-31",
                  {spend("s1", "2024-01-02", "-10.00", "Savings"),
                   spend("g1", "2024-01-03", "-1.00", "Groceries"), missing, cash, zero, flagged})};
    const MoneyFlowGraph g = build_money_flow_graph(st);
    expect_sound_tree(g);

    EXPECT_EQ(find_node(g, "cat_savings")->node_type, "savings");
    EXPECT_EQ(find_node(g, "cat_groceries")->node_type, "category");
    EXPECT_EQ(find_node(g, "cat_cash_withdrawal")->node_type, "cash");
    EXPECT_EQ(find_node(g, "cat_transfer")->node_type, "counterparty");
    const FlowNode* m = find_node(g, "merch_transfer_own_r_falk");
    ASSERT_NE(m, nullptr);
    // The merchant takes its type from the transaction's flag, while the category above keeps
    // "counterparty" and just passes the flag on.
    EXPECT_EQ(m->node_type, "missing");
    EXPECT_EQ(m->forensic_flags, std::vector<std::string>{"MISSING_STATEMENT"});
    EXPECT_EQ(find_node(g, "cat_transfer")->forensic_flags,
              std::vector<std::string>{"MISSING_STATEMENT"});
    // Unnamed subcategories are "Other"; a zero amount counts but adds to no total.
    const FlowNode* groceries = find_node(g, "sub_groceries_other");
    ASSERT_NE(groceries, nullptr);
    EXPECT_EQ(groceries->transaction_count, 2);
    EXPECT_EQ(groceries->total_flow, "1.00");
    EXPECT_EQ(groceries->transaction_row_numbers, (std::vector<int>{0, 9}));

    EXPECT_EQ(g.transaction_count, 6);
    // 10.00 + 1.00 + 70.00 + 100.005 = 181.005; rounding halves up would give 181.01.
    EXPECT_EQ(g.total_debit, "181.00");  // 181.005, halves to even
    // The cash withdrawal alone, 100.005, rounded the same way.
    EXPECT_EQ(g.total_untraced, "100.00");
    EXPECT_EQ(g.total_flagged, "82.00");
    EXPECT_EQ(g.currency, "");
    st[0].currency_symbol = "EUR";
    EXPECT_EQ(build_money_flow_graph(st).currency, "EUR");
}

TEST(MoneyFlow, OnlyHighAndMediumMissingAccountsAreDrawn) {
    MissingStatementResult missing;
    for (const char* severity : {"LOW", "HIGH", "MEDIUM"}) {
        MissingAccountEntry e;
        e.severity = severity;
        e.detection_confidence = 0.765;
        e.total_received = Decimal::from_string("750.50");
        e.total_sent = Decimal::from_string("100");
        e.net_flow = Decimal::from_string("-650.50");
        e.transaction_count = 3;
        e.first_seen = day("2024-03-15");
        e.last_seen = day("2024-10-01");
        // The MEDIUM entry is left without IBAN and name, which leads to the "missing_unknown" id
        // and the "Undisclosed account" label.
        if (std::string(severity) == "HIGH") {
            e.iban = "NL55 RABO 0999 8887 77";
            e.account_holder_name = "R Falk";
        }
        missing.missing_accounts.push_back(e);
    }
    const MoneyFlowGraph g = build_money_flow_graph(one_account_year(), missing);
    expect_sound_tree(g);
    const auto nodes = of_type(g, "missing");
    ASSERT_EQ(nodes.size(), 2u);
    const FlowNode& high = *nodes[0];
    EXPECT_EQ(high.id, "missing_nl55_rabo_0999_8887_77");
    EXPECT_EQ(high.label, "R Falk");
    // Received plus sent, 750.50 + 100 = 850.50.
    EXPECT_EQ(high.total_flow, "850.50");
    EXPECT_EQ(high.net_flow, "-650.50");
    EXPECT_FALSE(high.is_uploaded);
    EXPECT_EQ(high.metadata.find("confidence")->get<std::string>(), "0.77");
    EXPECT_EQ(high.metadata.find("severity")->get<std::string>(), "HIGH");
    EXPECT_EQ(nodes[1]->id, "missing_unknown");
    EXPECT_EQ(nodes[1]->label, "Undisclosed account");
    // The two drawn accounts, 2 x 850.50; with the LOW entry it would be 2551.50.
    EXPECT_EQ(g.missing_total_flow, "1701.00");
    const FlowEdge& e = g.edges.back();
    EXPECT_EQ(e.edge_type, "unknown");
    EXPECT_TRUE(e.is_flagged);
    EXPECT_EQ(e.date_start, day("2024-03-15"));
}

TEST(MoneyFlow, LongLabelsThatCollideGetDistinctIds) {
    const std::string category = "Household and living expenses of the family";  // > 40
    const std::string sub = "Supermarkets and grocery stores";
    auto with = [&](const std::string& id, const std::string& subcat, const std::string& merchant) {
        Transaction t = spend(id, "2024-01-02", "-1.00", category, subcat);
        t.counterparty_name = merchant;
        return t;
    };
    // Two accounts (the account suffix is cut away), two subcategories that agree on their
    // first 40 characters, and merchants that differ only after the cut.
    const std::vector<Transaction> lines = {with("1", sub, "Albert Heijn Amsterdam"),
                                            with("2", sub, "Albert Heijn Utrecht"),
                                            with("3", sub + " (online)", "Picnic")};
    std::vector<Statement> st = {statement("a", kIng, "2024-01-01", "2024-01-31", lines),
                                 statement("b", kAbn, "2024-01-01", "2024-01-31", lines)};
    const MoneyFlowGraph g = build_money_flow_graph(st);
    expect_sound_tree(g);
    // Each of the two accounts gives one category, two subcategories and three merchants, and
    // these levels share the type "category".
    EXPECT_EQ(of_type(g, "category").size(), 2u + 4u + 6u);
    // Identifiers are still cut; the repeat gets a number.
    EXPECT_NE(find_node(g, "cat_household_and_living_expenses_of_the_fam"), nullptr);
    EXPECT_NE(find_node(g, "cat_household_and_living_expenses_of_the_fam_2"), nullptr);
    // Category, subcategory and merchant are joined before the cut, and 40 characters leave just
    // the category's text. The six merchants therefore share one slug; the first keeps it bare and
    // the last gets _6.
    EXPECT_NE(find_node(g, "merch_household_and_living_expenses_of_the_fam_6"), nullptr);

    // Slugs cut by code points stay valid text.
    std::vector<Statement> accents = {statement(
        "c", kIng, "2024-01-01", "2024-01-31",
        {spend("x", "2024-01-02", "-1.00", std::string(39, 'e') + "\u00e9\u00e9\u00e9")})};
    const MoneyFlowGraph ga = build_money_flow_graph(accents);
    // The slug holds 39 letters and one accented one, 40 code points but 41 bytes in UTF-8; a cut
    // at 40 bytes would split the last character.
    EXPECT_EQ(find_node(ga, "cat_" + std::string(39, 'e') + "\u00e9") != nullptr, true);
}

TEST(MoneyFlow, Refusals) {
    // Returns the text of a MoneyFlowError, or "no error" when the call returns normally, so both
    // a wrong message and a missing exception fail the comparison. Other exception types pass
    // through and fail the test.
    auto message = [](auto&& call) {
        try {
            call();
        } catch (const MoneyFlowError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([] { build_money_flow_graph({}); }), "No statements provided");
    EXPECT_EQ(message([] {
                  build_money_flow_graph(one_account_year(), std::nullopt, day("2030-01-01"),
                                         day("2030-01-31"));
              }),
              "No transactions found in the requested period");
    // The statement has no transactions at all; it gets the same message as a window that misses
    // them.
    EXPECT_EQ(
        message([] { build_money_flow_graph({statement("e", kIng, "2024-01-01", "2024-01-31")}); }),
        "No transactions found in the requested period");
}

}  // namespace
