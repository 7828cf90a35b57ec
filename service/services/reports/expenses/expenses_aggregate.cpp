/*
 * Statements are grouped by account key, each group is reduced to exact totals per category, month
 * and year, and the combined figures are then added up from those account results, not from the
 * transactions again. The order of the steps matters: labels are made distinct while accounts and
 * traits still share positions, accounts are sorted after that, and categories are sorted only
 * after their last addition. The text functions at the end look words and months up in constant
 * tables by language position, and write amounts with the one symbol and position chosen during
 * aggregation.
 */
#include "services/reports/expenses/expenses_aggregate.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>

#include "core/money_format.h"
#include "core/text.h"
#include "services/reports/common/currency_groups.h"

namespace kestrova::reports::expenses {
namespace {

// One key with its text per language. A position left out of an initialiser is an empty view,
// which tr replaces by the English text.
struct TextEntry {
    std::string_view key;
    std::array<std::string_view, 7> texts;  // en nl it fr de es pt
};

// clang-format off
constexpr TextEntry kTexts[] = {
    {"title", {"Expenses Report", "Uitgavenrapport", "Rapporto Spese", "Rapport des dépenses", "Ausgabenbericht", "Informe de gastos", "Relatório de despesas"}},
    {"period", {"Period", "Periode", "Periodo", "Période", "Zeitraum", "Período", "Período"}},
    {"currency", {"currency", "valuta", "valuta", "devise", "Währung", "moneda", "moeda"}},
    {"generated", {"generated", "gegenereerd", "generato", "généré", "erstellt", "generado", "gerado"}},
    {"total_expenses", {"Total expenses", "Totale uitgaven", "Spese totali", "Dépenses totales", "Gesamtausgaben", "Gastos totales", "Despesas totais"}},
    {"total_income", {"Total income", "Totaal inkomen", "Entrate totali", "Revenus totaux", "Gesamteinnahmen", "Ingresos totales", "Rendimento total"}},
    {"net", {"Net", "Netto", "Netto", "Net", "Netto", "Neto", "Líquido"}},
    {"avg_monthly", {"Avg monthly expense", "Gem. maanduitgaven", "Spesa media mensile", "Dépense mensuelle moy.", "Durchschn. Monatsausgabe", "Gasto mensual medio", "Despesa mensal média"}},
    {"accounts", {"Accounts", "Rekeningen", "Conti", "Comptes", "Konten", "Cuentas", "Contas"}},
    {"expenses_by_account", {"Expenses by account", "Uitgaven per rekening", "Spese per conto", "Dépenses par compte", "Ausgaben pro Konto", "Gastos por cuenta", "Despesas por conta"}},
    {"account", {"Account", "Rekening", "Conto", "Compte", "Konto", "Cuenta", "Conta"}},
    {"transactions", {"Transactions", "Transacties", "Transazioni", "Transactions", "Transaktionen", "Transacciones", "Transações"}},
    {"txns", {"Txns", "Trans.", "Trans.", "Trans.", "Trans.", "Trans.", "Trans."}},
    {"total_row", {"TOTAL", "TOTAAL", "TOTALE", "TOTAL", "GESAMT", "TOTAL", "TOTAL"}},
    {"spending_by_category_all", {"Spending by category (all accounts)", "Uitgaven per categorie (alle rekeningen)", "Spese per categoria (tutti i conti)", "Dépenses par catégorie (tous les comptes)", "Ausgaben nach Kategorie (alle Konten)", "Gastos por categoría (todas las cuentas)", "Despesas por categoria (todas as contas)"}},
    {"spending_by_category", {"Spending by category", "Uitgaven per categorie", "Spese per categoria", "Dépenses par catégorie", "Ausgaben nach Kategorie", "Gastos por categoría", "Despesas por categoria"}},
    {"monthly_budget", {"Monthly budget", "Maandbudget", "Budget mensile", "Budget mensuel", "Monatsbudget", "Presupuesto mensual", "Orçamento mensal"}},
    {"yearly_budget", {"Yearly budget", "Jaarbudget", "Budget annuale", "Budget annuel", "Jahresbudget", "Presupuesto anual", "Orçamento anual"}},
    {"category", {"Category", "Categorie", "Categoria", "Catégorie", "Kategorie", "Categoría", "Categoria"}},
    {"expenses", {"Expenses", "Uitgaven", "Spese", "Dépenses", "Ausgaben", "Gastos", "Despesas"}},
    {"pct_of_expenses", {"% of expenses", "% van uitgaven", "% delle spese", "% des dépenses", "% der Ausgaben", "% de gastos", "% das despesas"}},
    {"monthly_trend", {"Monthly trend", "Maandelijkse trend", "Andamento mensile", "Tendance mensuelle", "Monatlicher Trend", "Tendencia mensual", "Tendência mensal"}},
    {"monthly_exp_vs_inc", {"Monthly expenses vs income", "Maandelijkse uitgaven vs inkomen", "Spese mensili vs entrate", "Dépenses mensuelles vs revenus", "Monatliche Ausgaben vs Einnahmen", "Gastos mensuales vs ingresos", "Despesas mensais vs rendimento"}},
    {"month", {"Month", "Maand", "Mese", "Mois", "Monat", "Mes", "Mês"}},
    {"income", {"Income", "Inkomen", "Entrate", "Revenus", "Einnahmen", "Ingresos", "Rendimento"}},
    {"category_by_month", {"Category by month", "Categorie per maand", "Categoria per mese", "Catégorie par mois", "Kategorie nach Monat", "Categoría por mes", "Categoria por mês"}},
    {"category_by_year", {"Category by year", "Categorie per jaar", "Categoria per anno", "Catégorie par année", "Kategorie nach Jahr", "Categoría por año", "Categoria por ano"}},
    {"by_year", {"By year", "Per jaar", "Per anno", "Par année", "Nach Jahr", "Por año", "Por ano"}},
    {"year", {"Year", "Jaar", "Anno", "Année", "Jahr", "Año", "Ano"}},
    {"total_col", {"Total", "Totaal", "Totale", "Total", "Gesamt", "Total", "Total"}},
    {"uncategorised", {"Uncategorised", "Niet gecategoriseerd", "Non categorizzato", "Non catégorisé", "Nicht kategorisiert", "Sin categoría", "Sem categoria"}},
    {"transactions_count", {"transactions", "transacties", "transazioni", "transactions", "Transaktionen", "transacciones", "transações"}},
    {"overview", {"Overview", "Overzicht", "Panoramica", "Aperçu", "Übersicht", "Resumen", "Visão geral"}},
    {"budget_note", {
        "Budgets are calculated from the {n} month(s) of data in this report: monthly = total ÷ {n}, yearly = monthly × 12.",
        "Budgetten zijn berekend op basis van de {n} maand(en) aan gegevens in dit rapport: maandelijks = totaal ÷ {n}, jaarlijks = maandelijks × 12.",
        "I budget sono calcolati sui {n} mese/i di dati del rapporto: mensile = totale ÷ {n}, annuale = mensile × 12.",
        "Les budgets sont calculés à partir des {n} mois de données du rapport : mensuel = total ÷ {n}, annuel = mensuel × 12.",
        "Die Budgets basieren auf den {n} Datenmonat(en) dieses Berichts: monatlich = Summe ÷ {n}, jährlich = monatlich × 12.",
        "Los presupuestos se calculan a partir de los {n} mes(es) de datos del informe: mensual = total ÷ {n}, anual = mensual × 12.",
        "Os orçamentos são calculados com base nos {n} mês(es) de dados do relatório: mensal = total ÷ {n}, anual = mensal × 12."}},
};

// Rows keep the language order of TextEntry, because language_index supplies the row here and the
// text position there; columns are the month less one.
constexpr std::array<std::array<std::string_view, 12>, 7> kMonthAbbreviations = {{
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"jan", "feb", "mrt", "apr", "mei", "jun", "jul", "aug", "sep", "okt", "nov", "dec"},
    {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"},
    {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
    {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
    {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic"},
    {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"},
}};
// clang-format on

size_t language_index(std::string_view lang) {
    // The position in i18n::kLanguages serves directly as an index into both tables, so that list
    // must keep the order en nl it fr de es pt and hold no more than seven entries. A code not in
    // it falls back to 0, the English position.
    for (size_t i = 0; i < i18n::kLanguages.size(); ++i)
        if (i18n::kLanguages[i] == lang) return i;
    return 0;
}

// Takes the field by member pointer, so one loop serves holder, masked number and bank name. A
// value of blanks only is stripped to empty and passed over like a missing one.
std::string first_non_empty(const std::vector<const Statement*>& group,
                            std::optional<std::string> Statement::*field) {
    for (const auto* s : group) {
        const auto value = text::strip((s->*field).value_or(""));
        if (!value.empty()) return value;
    }
    return "";
}

// Keeps the vector in order of first appearance while `index` maps each key to its position there.
// Those positions hold only until the vector is reordered, so sorting has to wait for the last
// amount.
void add_category(std::vector<std::pair<std::string, Decimal>>& totals,
                  std::unordered_map<std::string, size_t>& index, const std::string& key,
                  const Decimal& amount) {
    // emplace leaves an existing entry alone, so the size passed here counts only for a new key.
    // With totals [food 10], adding rent 50 stores position 1 and appends; adding food 5 finds
    // position 0 and makes it 15.
    auto [it, fresh] = index.emplace(key, totals.size());
    if (fresh)
        totals.emplace_back(key, amount);
    else
        totals[it->second].second += amount;
}

void sort_categories(std::vector<std::pair<std::string, Decimal>>& categories) {
    std::stable_sort(categories.begin(), categories.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
}

// Takes the base type, so it serves one account and the combined figures alike. The first date
// sets both ends, so they are either both empty or both set.
void widen(ExpenseFigures& f, const Date& date) {
    f.period_start = f.period_start ? std::min(*f.period_start, date) : date;
    f.period_end = f.period_end ? std::max(*f.period_end, date) : date;
}

AccountExpenseSummary summarise(const std::string& key,
                                const std::vector<const Statement*>& group) {
    AccountExpenseSummary a;
    a.key = key;
    a.holder = first_non_empty(group, &Statement::account_holder);
    a.number = first_non_empty(group, &Statement::account_number_masked);
    // Joins what is known: holder and number, one of them alone, or the bare word "Account".
    // Labels may still coincide here; tell_apart settles that once all accounts exist.
    if (!a.holder.empty() && !a.number.empty())
        a.label = a.holder + " · " + a.number;
    else
        a.label = !a.holder.empty() ? a.holder : !a.number.empty() ? a.number : "Account";
    std::unordered_map<std::string, size_t> category_index;
    for (const auto* s : group)
        for (const auto& t : s->transactions) {
            // Counted and dated before the sign is looked at: a zero amount raises the count and
            // may widen the period, yet adds no month and so leaves the budget divisor unchanged.
            ++a.txn_count;
            widen(a, t.date);
            const YearMonth ym{t.date.year, t.date.month};
            if (t.amount.is_negative()) {
                // Expenses are stored as positive magnitudes, so net is a plain subtraction:
                // debits of -40 and -20 with a credit of 100 give expenses 60, income 100 and net
                // 40.
                const Decimal magnitude = t.amount.abs();
                // This English word is the stored key, not display text;
                // expenses_category_localizer recognises the same spelling and translates it, so
                // the two must change together.
                const std::string category =
                    t.category && !t.category->empty() ? *t.category : "Uncategorised";
                // The same magnitude goes into the total and into each breakdown, which keeps
                // categories, months and years adding up to total_expenses.
                a.total_expenses += magnitude;
                add_category(a.categories, category_index, category, magnitude);
                a.months[ym].exp += magnitude;
                a.years[ym.first].exp += magnitude;
                a.cat_by_month[category][ym] += magnitude;
                a.cat_by_year[category][ym.first] += magnitude;
            } else if (t.amount.is_positive()) {
                a.total_income += t.amount;
                a.months[ym].inc += t.amount;
                a.years[ym.first].inc += t.amount;
            }
        }
    a.net = a.total_income - a.total_expenses;
    // Divides by the months that hold a debit or credit, not by the calendar span: 90 spent in
    // January and March alone gives 45, not 30.
    a.avg_monthly_expense = a.total_expenses / Decimal(a.data_months());
    sort_categories(a.categories);
    return a;
}

// What tells apart accounts that share a label, most telling first: the bank, the statement
// period, the file name.
std::vector<std::string> distinctions(const std::vector<const Statement*>& group) {
    std::string files;
    std::optional<Date> start, end;
    for (const auto* s : group) {
        // start and end are set in the same step, so testing start alone is enough below before
        // both are dereferenced.
        start = start ? std::min(*start, s->period_start) : s->period_start;
        end = end ? std::max(*end, s->period_end) : s->period_end;
        if (files.empty()) files = text::strip(s->file_name);
    }
    return {first_non_empty(group, &Statement::bank_name),
            start ? start->to_string() + " – " + end->to_string() : "", files};
}

// Accounts without holder and number are all "Account", and two numbers' holders may match:
// each shared label gets the first distinction that differs across the accounts sharing it,
// else a running number.
void tell_apart(std::vector<AccountExpenseSummary>& accounts,
                const std::vector<std::vector<std::string>>& traits) {
    // The map copies the labels as its keys, so the loop below can rewrite an account's label
    // while still building on the shared one.
    std::map<std::string, std::vector<size_t>> by_label;
    for (size_t i = 0; i < accounts.size(); ++i)
        by_label[accounts[i].label].push_back(i);
    for (const auto& [label, members] : by_label) {
        if (members.size() < 2) continue;
        bool told = false;
        for (size_t level = 0; level < traits.front().size() && !told; ++level) {
            // A level counts only if it separates all members at once. Empty traits are not
            // collected and repeated ones collapse in the set, so either makes the sizes differ:
            // banks X, X and Y give 2 values for 3 accounts, and the periods are tried next.
            std::set<std::string> seen;
            for (size_t i : members)
                if (!traits[i][level].empty()) seen.insert(traits[i][level]);
            if (seen.size() != members.size()) continue;
            for (size_t i : members)
                accounts[i].label = label + " · " + traits[i][level];
            told = true;
        }
        // Does nothing once a level has fitted. The numbers follow the accounts' first appearance
        // in the statements, since sorting by expenses comes later, so "Account · 2" can stand
        // above "Account · 1".
        for (size_t n = 0; !told && n < members.size(); ++n)
            accounts[members[n]].label = label + " · " + std::to_string(n + 1);
    }
}

}  // namespace

// The floor of 1 keeps divisions by this count defined when `months` is empty, as with only zero
// amounts.
int ExpenseFigures::data_months() const {
    return std::max<int>(1, static_cast<int>(months.size()));
}

ExpensesAggregate aggregate_expenses(const std::vector<Statement>& statements) {
    // Must come first: everything below adds amounts without looking at their currency.
    require_one_currency(statements);
    ExpensesAggregate agg;
    // The vector keeps the groups in order of first appearance, which the unordered map would not;
    // the map only finds a group's position. Groups hold pointers into `statements`, so they last
    // no longer than the caller's vector.
    std::vector<std::pair<std::string, std::vector<const Statement*>>> groups;
    std::unordered_map<std::string, size_t> group_index;
    for (const auto& s : statements) {
        const std::string key = account_key(s);
        auto [it, fresh] = group_index.emplace(key, groups.size());
        if (fresh) groups.emplace_back(key, std::vector<const Statement*>{});
        groups[it->second].second.push_back(&s);
    }
    std::vector<std::vector<std::string>> traits;
    // Both vectors grow in step, so traits[i] describes accounts[i]. tell_apart relies on that,
    // and sorting the accounts earlier would break the pairing.
    for (const auto& [key, group] : groups) {
        agg.accounts.push_back(summarise(key, group));
        traits.push_back(distinctions(group));
    }
    tell_apart(agg.accounts, traits);
    std::stable_sort(agg.accounts.begin(), agg.accounts.end(), [](const auto& a, const auto& b) {
        return a.total_expenses > b.total_expenses;
    });

    ExpenseFigures& all = agg.combined;
    std::unordered_map<std::string, size_t> category_index;
    for (const auto& a : agg.accounts) {
        all.total_expenses += a.total_expenses;
        all.total_income += a.total_income;
        all.txn_count += a.txn_count;
        for (const auto& [category, total] : a.categories)
            add_category(all.categories, category_index, category, total);
        // Months shared by accounts fall into one entry. One account with January and February and
        // another with February and March give 3 combined months, not 4, so the combined average
        // is not the sum of the accounts' averages.
        for (const auto& [ym, flow] : a.months) {
            all.months[ym].exp += flow.exp;
            all.months[ym].inc += flow.inc;
        }
        for (const auto& [year, flow] : a.years) {
            all.years[year].exp += flow.exp;
            all.years[year].inc += flow.inc;
        }
        for (const auto& [category, per] : a.cat_by_month)
            for (const auto& [ym, amount] : per)
                all.cat_by_month[category][ym] += amount;
        for (const auto& [category, per] : a.cat_by_year)
            for (const auto& [year, amount] : per)
                all.cat_by_year[category][year] += amount;
        if (a.period_start) widen(all, *a.period_start);
        if (a.period_end) widen(all, *a.period_end);
    }
    all.net = all.total_income - all.total_expenses;
    all.avg_monthly_expense = all.total_expenses / Decimal(all.data_months());
    sort_categories(all.categories);
    for (const auto& [ym, flow] : all.months)
        agg.all_months.push_back(ym);
    for (const auto& [year, flow] : all.years)
        agg.all_years.push_back(year);

    // Symbol and position come from the same statement, the first with a symbol, so they cannot be
    // mixed. Without any symbol the defaults stay: "EUR" as symbol and code, in front.
    for (const auto& s : statements)
        if (s.currency_symbol && !s.currency_symbol->empty()) {
            agg.currency_symbol = *s.currency_symbol;
            agg.currency_position = s.currency_position && !s.currency_position->empty()
                                        ? *s.currency_position
                                        : "prefix";
            // The default code is cleared so that currency_entry shows the statements' own symbol
            // in place of "EUR".
            agg.currency_code = "";
            break;
        }
    return agg;
}

std::string tr(std::string_view key, std::string_view lang) {
    const size_t i = language_index(i18n::normalise_lang(lang));
    for (const auto& e : kTexts) {
        if (e.key != key) continue;
        return std::string(e.texts[i].empty() ? e.texts[0] : e.texts[i]);
    }
    return std::string(key);
}

std::string month_label(int year, int month, std::string_view lang) {
    const size_t i = language_index(i18n::normalise_lang(lang));
    // Tested before the table is indexed; month 0 or 13 yields the year alone, such as "2024".
    if (month < 1 || month > 12) return std::to_string(year);
    return std::string(kMonthAbbreviations[i][static_cast<size_t>(month - 1)]) + " " +
           std::to_string(year);
}

i18n::CategoryLocalizer expenses_category_localizer(std::string_view lang) {
    const std::string code = i18n::normalise_lang(lang);
    auto base = i18n::category_localizer(code);
    const std::string uncategorised = tr("uncategorised", code);
    // Captures copies, so the returned function does not depend on this call's locals.
    return [base, uncategorised](std::string_view category) {
        // Tested ahead of `base`, so these two take the report's own wording and do not reach the
        // general category labels.
        if (category.empty() || category == "Uncategorised") return uncategorised;
        return base(category);
    };
}

std::string money_text(const Decimal& value, const ExpensesAggregate& agg, std::string_view lang) {
    return format_money(value, agg.currency_symbol, lang, agg.currency_position);
}

std::string money_number_format(const ExpensesAggregate& agg) {
    std::string symbol;
    // The symbol is placed inside a quoted literal of the number format, where a double quote of
    // its own would end the literal early.
    for (char c : agg.currency_symbol)
        if (c != '"') symbol.push_back(c);
    if (agg.currency_position == "suffix") return "#,##0.00\" " + symbol + "\"";
    return "\"" + symbol + " \"#,##0.00";
}

std::string currency_entry(const ExpensesAggregate& agg, std::string_view lang) {
    const std::string shown = !agg.currency_code.empty() ? agg.currency_code : agg.currency_symbol;
    if (shown.empty()) return "";
    return tr("currency", lang) + " " + shown;
}

}  // namespace kestrova::reports::expenses
