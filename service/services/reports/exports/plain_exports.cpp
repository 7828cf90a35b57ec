/*
 * Turns bank statements and their verifications into plain tables, either as an xlsx workbook or
 * as one CSV text. A verification belongs to the statement at the same position, so both vectors
 * must be in the same order; an empty or absent entry means that there is no result for that
 * statement. Each sheet writer adds one sheet to the workbook it is given, so the order of the
 * calls is the order of the tabs. The export functions check the output path first, then build the
 * whole content in memory, and only then have write_report_file store it through a temporary path.
 */
#include "services/reports/exports/plain_exports.h"

#include <algorithm>
#include <set>

#include "core/paths.h"
#include "services/reports/common/currency_groups.h"
#include "services/reports/common/output_file.h"
#include "services/reports/engine/xlsx/sheet_model.h"

namespace kestrova::reports::exports {
namespace {

using namespace xlsx;

constexpr Color kNavy = 0x1E3A5F;
// The pale colours are row fills. Red marks discrepancies, critical anomalies, missing months and
// negative category sums; amber marks flagged or deleted lines, warnings and statements that did
// not verify clean.
constexpr Color kRed = 0xFFCCCC;
constexpr Color kAmber = 0xFFE8A3;
constexpr Color kGreen = 0xCCFFCC;
constexpr Color kSubHeading = 0xD6E4F0;

const char* const kEnglishMonths[] = {"January",   "February", "March",    "April",
                                      "May",       "June",     "July",     "August",
                                      "September", "October",  "November", "December"};

const Style kHeader{.bold = true,
                    .font_color = 0xFFFFFF,
                    .fill = kNavy,
                    .align = HAlign::Center,
                    .valign = VAlign::Center,
                    .border = Border::Thin};
const Style kCell{.border = Border::Thin};
const Style kBold{.bold = true};

// Without a colour the style comes back unchanged, so callers can pass the result of a condition
// straight in.
Style filled(Style s, std::optional<Color> fill) {
    if (fill) s.fill = fill;
    return s;
}

// Month 3 reads index 2, "March". A number outside 1 to 12 never reaches the array and comes out
// as its digits, for example "13".
std::string month_name(int m) {
    return m >= 1 && m <= 12 ? kEnglishMonths[m - 1] : std::to_string(m);
}

std::string period_text(const Statement& s, const char* sep = " – ") {
    return s.period_start.to_string() + sep + s.period_end.to_string();
}

// Names the statement a transaction line came from. An empty bank name counts as a missing one and
// gives way to the file name. Two statements of one bank for the same period get the same label,
// so it can't serve as a key.
std::string statement_label(const Statement& s) {
    const std::string name = s.bank_name && !s.bank_name->empty() ? *s.bank_name : s.file_name;
    return name + " " + period_text(s);
}

// Treats an empty text like an absent one, so tables show the fallback in both cases.
std::string or_text(const std::optional<std::string>& v, const char* fallback) {
    return v && !v->empty() ? *v : fallback;
}

// Joins the flag types in their stored order, with the separator only between them; a transaction
// without flags gives an empty text.
std::string flag_types(const Transaction& t) {
    std::string out;
    for (size_t i = 0; i < t.flags.size(); ++i)
        out += (i ? "; " : "") + t.flags[i].flag_type;
    return out;
}

// Takes a pointer to member so that one function serves both the bank names and the masked account
// numbers. Gaps are replaced by `none` before the comparison and so appear once at most: bank A,
// no bank, bank A gives "A; Unknown". The linear search keeps the order of first appearance.
std::string joined_distinct(const std::vector<Statement>& statements,
                            const std::optional<std::string> Statement::*field, const char* none) {
    std::vector<std::string> seen;
    for (const auto& s : statements) {
        std::string v = or_text(s.*field, none);
        if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
    }
    std::string out;
    for (size_t i = 0; i < seen.size(); ++i)
        out += (i ? "; " : "") + seen[i];
    return out;
}

// Spans from the earliest start to the latest end, whatever the order of the statements. Gaps
// don't show: one statement for January and one for March read as January to March. The empty case
// must return first, because the first statement supplies the starting values.
std::string overall_period(const std::vector<Statement>& statements, const char* sep) {
    if (statements.empty()) return "N/A";
    Date lo = statements[0].period_start, hi = statements[0].period_end;
    for (const auto& s : statements) {
        lo = std::min(lo, s.period_start);
        hi = std::max(hi, s.period_end);
    }
    return lo.to_string() + sep + hi.to_string();
}

// Counts the lines still in the statements; deleted transactions are held in a separate list and
// are left out.
size_t transaction_count(const std::vector<Statement>& statements) {
    size_t n = 0;
    for (const auto& s : statements)
        n += s.transactions.size();
    return n;
}

// The verification of statement i, or null.
const VerificationResult* verification_at(
    const std::vector<std::optional<VerificationResult>>& verifications, size_t i) {
    // The index is checked before the element is read, so a verifications vector shorter than the
    // statements is allowed. The pointer refers into that vector and is valid only as long as it
    // isn't changed.
    return i < verifications.size() && verifications[i] ? &*verifications[i] : nullptr;
}

// The summary's sums; once per currency, named, when the statements are in several. A
// verification counts in the currency of the statement at its position.
struct CurrencyTotals {
    std::string suffix;  // " (USD)", or nothing for a single currency
    Decimal credits, debits, variance;
};

// Returns at least one entry, even without statements, so the summary has its total rows in any
// case. Amounts of different currencies are never added together.
std::vector<CurrencyTotals> totals_by_currency(
    const std::vector<Statement>& statements,
    const std::vector<std::optional<VerificationResult>>& verifications) {
    const auto groups = currency_groups(statements);
    // One currency or none needs no name, so the suffix stays empty and the sums run over all
    // statements directly.
    if (groups.size() < 2) {
        CurrencyTotals one;
        for (const auto& st : statements) {
            one.credits += st.total_credits;
            one.debits += st.total_debits;
        }
        for (const auto& v : verifications)
            if (v) one.variance += v->total_variance;
        return {one};
    }
    std::vector<CurrencyTotals> out;
    for (const auto& g : groups) {
        CurrencyTotals t{.suffix = " (" + g.code + ")"};
        for (const Statement* st : g.statements) {
            t.credits += st->total_credits;
            t.debits += st->total_debits;
            // The groups hold pointers to the statements, and the distance from the start of the
            // vector recovers the position: a pointer to the third statement gives 2. This works
            // only while the groups point into this same vector and not at copies.
            const auto i = static_cast<size_t>(st - statements.data());
            if (const VerificationResult* v = verification_at(verifications, i))
                t.variance += v->total_variance;
        }
        out.push_back(std::move(t));
    }
    return out;
}

// Collects the transaction ids named by one verification for quick lookup per line; with no
// verification the set is empty and no line matches.
std::set<std::string> discrepancy_ids(const VerificationResult* v) {
    std::set<std::string> ids;
    if (v)
        for (const auto& d : v->discrepancies)
            ids.insert(d.transaction_id);
    return ids;
}

// A hidden amount becomes an empty cell rather than a 0, so a debit line has nothing in its credit
// column.
Value money_or_empty(const Decimal& d, bool show) {
    return show ? Value(d) : Value(std::monostate{});
}

// ---------------------------------------------------------------------------------------------
// Workbook sheets

void write_summary(Workbook& wb, const std::vector<Statement>& statements,
                   const std::vector<std::optional<VerificationResult>>& verifications) {
    Sheet& s = wb.add_sheet("Summary");
    s.set(0, 0, std::string("Kestrova — Forensic Statement Analysis"),
          Style{.font_size = 14, .bold = true});

    // Counts add up over the verifications that are present, while a single one that isn't clean
    // decides the status for the whole report.
    int discrepancies = 0;
    bool clean = true;
    const size_t pairs = std::min(statements.size(), verifications.size());
    for (const auto& v : verifications) {
        if (!v) continue;
        discrepancies += v->discrepancy_count;
        clean = clean && v->is_clean;
    }
    // A vector of pairs keeps the rows in the order written here. The totals are appended
    // afterwards because their number depends on the currencies.
    std::vector<std::pair<std::string, Value>> labels = {
        {"Statements Included", static_cast<double>(statements.size())},
        {"Overall Period", overall_period(statements, " – ")},
        {"Banks", joined_distinct(statements, &Statement::bank_name, "Unknown")},
        {"Accounts (masked)",
         joined_distinct(statements, &Statement::account_number_masked, "N/A")},
        {"Total Transactions", static_cast<double>(transaction_count(statements))},
    };
    const std::vector<CurrencyTotals> totals = totals_by_currency(statements, verifications);
    // The rows are grouped by measure and not by currency: with USD and EUR, both credit rows come
    // first, then both debit rows, and later both variance rows.
    for (const auto& t : totals)
        labels.emplace_back("Total Credits" + t.suffix, t.credits);
    for (const auto& t : totals)
        labels.emplace_back("Total Debits" + t.suffix, t.debits);
    labels.emplace_back("Discrepancies Found", static_cast<double>(discrepancies));
    for (const auto& t : totals)
        labels.emplace_back("Total Variance" + t.suffix, t.variance);
    labels.emplace_back("Verification Status",
                        std::string(clean ? "CLEAN" : "DISCREPANCIES DETECTED"));
    // Row 0 holds the title. From here on `row` is advanced by hand through the labels, the
    // breakdown and the closing lines, so a label added above moves everything below it.
    int row = 1;
    for (const auto& [label, value] : labels) {
        s.set(row, 0, label, kBold);
        s.set(row, 1, value);
        ++row;
    }
    s.set(row++, 0, std::string("Per-Statement Breakdown"),
          Style{.bold = true, .font_color = kNavy, .fill = kSubHeading});
    const char* heads[] = {"File",
                           "Bank",
                           "Account (masked)",
                           "Account Holder",
                           "Period",
                           "Opening Balance",
                           "Closing Balance",
                           "Transactions",
                           "Discrepancies",
                           "SHA-256 (first 16)"};
    const Style sub{.bold = true, .fill = kSubHeading, .border = Border::Thin};
    for (int c = 0; c < 10; ++c)
        s.set(row, c, std::string(heads[c]), sub);
    ++row;
    // Runs over the positions that both vectors have. An entry without a value still gets its row,
    // with N/A as the number of discrepancies and no amber fill.
    for (size_t i = 0; i < pairs; ++i) {
        const Statement& st = statements[i];
        const VerificationResult* v = verification_at(verifications, i);
        const Style cell =
            filled(kCell, v && !v->is_clean ? std::optional<Color>(kAmber) : std::nullopt);
        // The order must match the headings above. substr doesn't throw on a hash shorter than 16
        // characters; it returns what there is.
        const std::vector<Value> values = {
            st.file_name,
            or_text(st.bank_name, "Unknown"),
            or_text(st.account_number_masked, "N/A"),
            or_text(st.account_holder, "N/A"),
            period_text(st),
            st.opening_balance,
            st.closing_balance,
            static_cast<double>(st.transactions.size()),
            v ? Value(static_cast<double>(v->discrepancy_count)) : Value(std::string("N/A")),
            st.file_hash.substr(0, 16) + "…",
        };
        for (size_t c = 0; c < values.size(); ++c)
            s.set(row, static_cast<int>(c), values[c], cell);
        ++row;
    }
    ++row;
    s.set(
        row++, 0,
        std::string("This report was generated by Kestrova. It provides financial analysis only,"));
    s.set(row, 0,
          std::string("not legal conclusions. Retain the original PDFs for evidence purposes."));
    s.set_column_width(0, 32);
    s.set_column_width(1, 60);
}

bool listed(const Transaction& t, const std::set<std::string>& ids) {
    return ids.count(t.id) > 0;
}

// Serves both transaction sheets, which share their columns and colours and differ only in the
// lines that `only_flagged` lets through.
void write_transactions(Workbook& wb, const std::string& name,
                        const std::vector<Statement>& statements,
                        const std::vector<std::optional<VerificationResult>>& verifications,
                        bool only_flagged) {
    Sheet& s = wb.add_sheet(name);
    const char* heads[] = {"Date",        "Statement", "Description",       "Clean Description",
                           "Debit",       "Credit",    "Balance (Printed)", "Balance (Calculated)",
                           "Discrepancy", "Category",  "Subcategory",       "Flags"};
    for (int c = 0; c < 12; ++c)
        s.set(0, c, std::string(heads[c]), kHeader);
    s.freeze_panes(1, 0);
    // The three styles are registered with the workbook once and the cells refer to them by
    // number, so the loop doesn't build a style for each of the twelve cells of each line.
    const uint32_t plain = wb.style_id(kCell);
    const uint32_t red = wb.style_id(filled(kCell, kRed));
    const uint32_t amber = wb.style_id(filled(kCell, kAmber));
    int row = 1;
    // Every statement's lines are written; one without a verification has no discrepancy set.
    for (size_t i = 0; i < statements.size(); ++i) {
        const Statement& st = statements[i];
        // The ids are gathered per statement, so an id listed for one statement doesn't colour a
        // line with the same id in another.
        const auto ids = discrepancy_ids(verification_at(verifications, i));
        const std::string label = statement_label(st);
        for (const auto& t : st.transactions) {
            const bool in_set = listed(t, ids);
            // A line stays on the flagged sheet for any one of three reasons: its verification
            // lists it, its own balance discrepancy isn't zero, or is_flagged accepts it. Skipped
            // lines don't advance `row`, so the sheet has no gaps.
            if (only_flagged && !in_set && t.balance_discrepancy.is_zero() && !is_flagged(t))
                continue;
            // A listed discrepancy outranks a flag, so a line with both is red. A line kept only
            // for its non-zero balance discrepancy stays plain.
            const uint32_t style = in_set ? red : !t.flags.empty() ? amber : plain;
            // The signed amount is split over two columns: -45.20 shows as 45.20 under Debit with
            // Credit empty, and 45.20 goes under Credit. An amount of zero leaves both empty.
            const Value values[] = {
                t.date.to_string(),
                label,
                t.description,
                t.description_clean,
                money_or_empty(t.amount.abs(), t.amount.is_negative()),
                money_or_empty(t.amount, t.amount.is_positive()),
                t.balance,
                t.balance_calculated,
                money_or_empty(t.balance_discrepancy, !t.balance_discrepancy.is_zero()),
                t.category.value_or(""),
                t.subcategory.value_or(""),
                flag_types(t),
            };
            for (int c = 0; c < 12; ++c)
                s.set(row, c, values[c], style);
            ++row;
        }
    }
    // The filter sits on the heading row, across all twelve columns. The widths are fitted last,
    // when the texts of the sheet are in place.
    s.autofilter({0, 0, 0, 11});
    s.auto_fit_columns(0, 11);
}

void write_category_summary(Workbook& wb, const std::vector<Statement>& statements) {
    Sheet& s = wb.add_sheet("Category Summary");
    // Among several currencies a category is summed once per currency, and named so.
    const auto groups = currency_groups(statements);
    // Each category has one entry, found again by its full key. With two currencies "Rent" is held
    // as "Rent (USD)" and "Rent (EUR)"; with one it stays "Rent".
    std::vector<std::pair<std::string, Decimal>> totals;  // first-seen order
    for (const auto& g : groups)
        for (const Statement* st : g.statements)
            for (const auto& t : st->transactions) {
                // Lines without a category are left out altogether, so the sums here need not add
                // up to the statement totals.
                if (!t.category || t.category->empty()) continue;
                const std::string key =
                    groups.size() > 1 ? *t.category + " (" + g.code + ")" : *t.category;
                auto it = std::find_if(totals.begin(), totals.end(),
                                       [&](const auto& e) { return e.first == key; });
                if (it == totals.end())
                    totals.emplace_back(key, t.amount);
                else
                    it->second += t.amount;
            }
    // With nothing categorised the sheet is still created, but holds only this sentence and no
    // headings.
    if (totals.empty()) {
        s.set(0, 0, std::string("Category summary will be populated after AI categorisation."),
              Style{.italic = true, .font_color = 0x888888});
        return;
    }
    // Ascending order puts the largest net spending at the top and the largest net income at the
    // bottom, such as -500, -20, 1300. Equal sums keep the order in which their categories first
    // appeared.
    std::stable_sort(totals.begin(), totals.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    s.set(0, 0, std::string("Category"), kHeader);
    s.set(0, 1, std::string("Net Amount (all statements)"), kHeader);
    int row = 1;
    for (const auto& [category, net] : totals) {
        // The fill follows the sign: red for money out, green for money in, none for an exact
        // zero.
        const std::optional<Color> fill = net.is_negative()   ? std::optional<Color>(kRed)
                                          : net.is_positive() ? std::optional<Color>(kGreen)
                                                              : std::nullopt;
        s.set(row, 0, category, filled(kCell, fill));
        Style amount = filled(kCell, fill);
        amount.align = HAlign::Right;
        amount.num_format = "0.00";
        s.set(row, 1, net.round_places(2), amount);
        ++row;
    }
    s.auto_fit_columns(0, 1);
}

// Sort key for the anomaly sheet, lowest first. The match is exact and in lower case; any other
// text ranks after "info" instead of being dropped.
int severity_rank(const std::string& s) {
    if (s == "critical") return 0;
    if (s == "warning") return 1;
    if (s == "info") return 2;
    return 3;
}

// Changes only a to z, independent of the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string upper_ascii(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Lists the discrepancies of all verifications in one table, most severe first.
void write_anomalies(Workbook& wb,
                     const std::vector<std::optional<VerificationResult>>& verifications) {
    Sheet& s = wb.add_sheet("Anomaly Report");
    const char* heads[] = {"Transaction ID", "Position", "Expected Balance", "Printed Balance",
                           "Difference",     "Severity", "Explanation"};
    for (int c = 0; c < 7; ++c)
        s.set(0, c, std::string(heads[c]), kHeader);
    // Holds pointers to avoid copying the records; they refer into `verifications`, which must not
    // change until the rows are written.
    std::vector<const Discrepancy*> all;
    for (const auto& v : verifications)
        if (v)
            for (const auto& d : v->discrepancies)
                all.push_back(&d);
    // A stable sort keeps discrepancies of equal severity in the order of the statements and,
    // within one, in the order found.
    std::stable_sort(all.begin(), all.end(), [](const Discrepancy* a, const Discrepancy* b) {
        return severity_rank(a->severity) < severity_rank(b->severity);
    });
    int row = 1;
    for (const Discrepancy* d : all) {
        std::string explanations;
        for (size_t i = 0; i < d->possible_explanations.size(); ++i)
            explanations += (i ? " | " : "") + d->possible_explanations[i];
        // Compares the severity as stored; the upper-case form is made only for the cell.
        // Severities other than these two get no fill.
        const std::optional<Color> fill = d->severity == "critical"  ? std::optional<Color>(kRed)
                                          : d->severity == "warning" ? std::optional<Color>(kAmber)
                                                                     : std::nullopt;
        const Style st = filled(kCell, fill);
        const Value values[] = {d->transaction_id,   static_cast<double>(d->position),
                                d->expected_balance, d->printed_balance,
                                d->difference,       upper_ascii(d->severity),
                                explanations};
        for (int c = 0; c < 7; ++c)
            s.set(row, c, values[c], st);
        ++row;
    }
    s.auto_fit_columns(0, 6);
}

// Stops at the first statement with a deletion. The workbook and the CSV text both use it to
// choose between the audit table and the plain sentence.
bool any_deleted(const std::vector<Statement>& statements) {
    for (const auto& s : statements)
        if (!s.deleted_transactions.empty()) return true;
    return false;
}

// Writes the audit sheet in both cases, with a table or with a single sentence. A caller that
// wants no sheet when nothing was deleted has to ask any_deleted itself.
void write_deleted(Workbook& wb, const std::vector<Statement>& statements) {
    Sheet& s = wb.add_sheet("Audit — Deleted Rows");
    if (!any_deleted(statements)) {
        s.set(0, 0,
              std::string("Forensic Integrity Verified: No transactions were manually removed from "
                          "any statement."),
              Style{.italic = true, .font_color = 0x555555});
        s.set_column_width(0, 80);
        return;
    }
    const char* heads[] = {"Statement",
                           "Date",
                           "Description",
                           "Clean Description",
                           "Amount",
                           "Balance (Printed)",
                           "Page",
                           "Row",
                           "Deletion Reason",
                           "Category (at time of deletion)"};
    for (int c = 0; c < 10; ++c)
        s.set(0, c, std::string(heads[c]), kHeader);
    const Style amber = filled(kCell, kAmber);
    int row = 1;
    for (const auto& st : statements) {
        const std::string label = statement_label(st);
        for (const auto& t : st.deleted_transactions) {
            // The reason is a fixed text, the same for all rows. The label is repeated on each row
            // so that a row can still be traced to its statement after sorting.
            const Value values[] = {label,
                                    t.date.to_string(),
                                    t.description,
                                    t.description_clean,
                                    t.amount,
                                    t.balance,
                                    static_cast<double>(t.page_number),
                                    static_cast<double>(t.row_number),
                                    std::string("Manually Removed"),
                                    or_text(t.category, "Uncategorised")};
            for (int c = 0; c < 10; ++c)
                s.set(row, c, values[c], amber);
            ++row;
        }
    }
    s.auto_fit_columns(0, 9);
}

// Has to be asked before the optional is dereferenced; a result that is present but lists no month
// counts as nothing missing.
bool has_missing_months(const std::optional<MissingStatementResult>& m) {
    return m && !m->missing_months.empty();
}

// One red row per missing month and account. The year is written as a number and the month as its
// English name.
void write_missing_months(Workbook& wb, const MissingStatementResult& m) {
    Sheet& s = wb.add_sheet("Missing Months");
    const char* heads[] = {"Bank Name", "Account Number", "Year", "Month"};
    for (int c = 0; c < 4; ++c)
        s.set(0, c, std::string(heads[c]), kHeader);
    const Style red = filled(kCell, kRed);
    int row = 1;
    for (const auto& e : m.missing_months) {
        s.set(row, 0, e.bank_name, red);
        s.set(row, 1, e.account_number, red);
        s.set(row, 2, static_cast<double>(e.year), red);
        s.set(row, 3, month_name(e.month), red);
        ++row;
    }
    s.auto_fit_columns(0, 3);
}

// Requests ParentFolder::Create, so the target folder need not exist beforehand. The workbook is
// only read here and must be complete.
void save(const Workbook& wb, const std::string& output_path, const UserFileModes& modes) {
    write_report_file(
        output_path, ".xlsx", ParentFolder::Create,
        [&](const std::filesystem::path& temp) { wb.save(temp); }, modes);
}

// ---------------------------------------------------------------------------------------------
// CSV

// Text a spreadsheet would take for a formula gets a leading apostrophe; numbers never do.
std::string guarded(const std::string& field) {
    // Only the first character is examined: "=A1+B1" becomes "'=A1+B1", while "A1=B1" stays as it
    // is.
    if (field.empty()) return field;
    const char c = field.front();
    if (c != '=' && c != '+' && c != '-' && c != '@' && c != '\t' && c != '\r') return field;
    // Keeps negative amounts numeric: "-45.20" parses and is returned unchanged, whereas "-CARD
    // FEE" doesn't parse and gets the apostrophe.
    if (Decimal::parse(field)) return field;
    return "'" + field;
}

// Quotes a field only if it contains a comma, a quote or a line break, and doubles each quote
// inside it: Rent, "May" becomes "Rent, ""May""". Without this a comma in a description would
// shift the remaining columns.
void csv_field(std::string& out, const std::string& f) {
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
        out += f;
        return;
    }
    out += '"';
    for (char c : f) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// A row of our own fixed texts.
void csv_fixed(std::string& out, std::initializer_list<std::string> fields) {
    // The guard is left out on purpose here: section titles such as "--- Transactions ---" begin
    // with a minus sign and would be given an apostrophe.
    bool first = true;
    for (const auto& f : fields) {
        if (!first) out += ',';
        csv_field(out, f);
        first = false;
    }
    out += "\r\n";
}

// A row of values from the statements: each field guarded.
void csv_data(std::string& out, std::initializer_list<std::string> fields) {
    bool first = true;
    for (const auto& f : fields) {
        if (!first) out += ',';
        // The guard comes before the quoting so that the apostrophe ends up inside the quotes:
        // =A1,B1 is written as "'=A1,B1".
        csv_field(out, guarded(f));
        first = false;
    }
    out += "\r\n";
}

}  // namespace

// Builds the full report without touching the disk. The verifications may be fewer than the
// statements; the sheet of missing months is added only when there are some, while the others are
// always present.
std::unique_ptr<Workbook> excel_workbook(
    const std::vector<Statement>& statements,
    const std::vector<std::optional<VerificationResult>>& verifications,
    const std::optional<MissingStatementResult>& missing_result) {
    auto wb = std::make_unique<Workbook>();
    write_summary(*wb, statements, verifications);
    write_transactions(*wb, "All Transactions", statements, verifications, false);
    // The same writer as the line before, now restricted to lines that need attention; they appear
    // on both sheets.
    write_transactions(*wb, "Flagged Transactions", statements, verifications, true);
    write_category_summary(*wb, statements);
    write_anomalies(*wb, verifications);
    write_deleted(*wb, statements);
    if (has_missing_months(missing_result)) write_missing_months(*wb, *missing_result);
    return wb;
}

void export_excel(const std::vector<Statement>& statements,
                  const std::vector<std::optional<VerificationResult>>& verifications,
                  const std::string& output_path,
                  const std::optional<MissingStatementResult>& missing_result,
                  const UserFileModes& modes) {
    // Checked before the sheets are built, so an unsuitable path is dealt with before that work is
    // done.
    check_output_path(output_path, ".xlsx");
    save(*excel_workbook(statements, verifications, missing_result), output_path, modes);
}

// Combines the summary of one statement with a table of JSON cells supplied by the caller. Unlike
// the full report, it adds the audit sheet only if something was deleted.
std::unique_ptr<Workbook> report_table_workbook(
    const Statement& statement, const VerificationResult* verification,
    const std::vector<std::string>& headers, const std::vector<std::vector<Json>>& rows,
    const std::optional<MissingStatementResult>& missing_result) {
    auto book = std::make_unique<Workbook>();
    Workbook& wb = *book;
    // write_summary works on vectors, so the single statement is copied into one. Without a
    // verification `v` stays empty, which the summary reads as no result.
    const std::vector<Statement> one = {statement};
    std::vector<std::optional<VerificationResult>> v;
    if (verification) v.push_back(*verification);
    write_summary(wb, one, v);

    Sheet& s = wb.add_sheet("Report Data");
    for (size_t c = 0; c < headers.size(); ++c)
        s.set(0, static_cast<int>(c), headers[c], kHeader);
    Style right = kCell;
    right.align = HAlign::Right;
    // Tracks the widest row, since a row may have more cells than there are headings: with 3
    // headings and a row of 5 cells, columns 0 to 4 are fitted.
    size_t width = headers.size();
    for (size_t r = 0; r < rows.size(); ++r) {
        width = std::max(width, rows[r].size());
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const Json& j = rows[r][c];
            // Row 0 belongs to the headings, so data row r goes to sheet row r + 1; that holds
            // even if `headers` is empty.
            const int rr = static_cast<int>(r) + 1, cc = static_cast<int>(c);
            // The JSON type picks the cell: null gives an empty cell with a border, booleans and
            // numbers are right-aligned, and strings keep the plain style.
            if (j.is_null())
                s.set(rr, cc, std::monostate{}, kCell);
            else if (j.is_boolean())
                s.set(rr, cc, j.get<bool>(), right);
            else if (j.is_number())
                s.set(rr, cc, j.get<double>(), right);
            else if (j.is_string())
                s.set(rr, cc, j.get<std::string>(), kCell);
            else
                s.set(rr, cc, dump_compact(j), kCell);  // nested values as their JSON text
        }
    }
    // With neither headings nor cells the last column would be -1, so the fitting is skipped.
    if (width > 0) s.auto_fit_columns(0, static_cast<int>(width) - 1);
    if (any_deleted(one)) write_deleted(wb, one);
    if (has_missing_months(missing_result)) write_missing_months(wb, *missing_result);
    return book;
}

void export_report_table(const Statement& statement, const VerificationResult* verification,
                         const std::string& /*title*/, const std::vector<std::string>& headers,
                         const std::vector<std::vector<Json>>& rows, const std::string& output_path,
                         const std::optional<MissingStatementResult>& missing_result,
                         const UserFileModes& modes) {
    check_output_path(output_path, ".xlsx");
    save(*report_table_workbook(statement, verification, headers, rows, missing_result),
         output_path, modes);
}

// Produces several sections in one text, separated by blank lines, each with its own headings and
// number of columns; it can't be read as one uniform table. Verifications aren't passed in, so the
// discrepancies shown are those stored on the transactions.
std::string csv_text(const std::vector<Statement>& statements,
                     const std::optional<MissingStatementResult>& missing_result) {
    std::string out;
    // A rough estimate to spare reallocations: 1,000 transactions reserve 160,256 bytes. Longer
    // content simply makes the string grow.
    out.reserve(256 + transaction_count(statements) * 160);
    csv_fixed(out, {"--- Kestrova Forensic Export ---"});
    csv_data(out, {"Statements Included", std::to_string(statements.size())});
    csv_data(out, {"Overall Period", overall_period(statements, " to ")});
    // Bank names come from the statements, so these rows go through csv_data even though their
    // labels are fixed.
    csv_data(out, {"Banks", joined_distinct(statements, &Statement::bank_name, "Unknown")});
    csv_data(out, {"Accounts (masked)",
                   joined_distinct(statements, &Statement::account_number_masked, "N/A")});
    csv_data(out, {"Total Transactions", std::to_string(transaction_count(statements))});
    out += "\r\n";
    csv_fixed(out, {"--- Per-Statement Summary ---"});
    csv_fixed(out, {"File", "Bank", "Account", "Period", "Opening Balance", "Closing Balance",
                    "Transactions"});
    for (const auto& s : statements)
        csv_data(out, {s.file_name, or_text(s.bank_name, "Unknown"),
                       or_text(s.account_number_masked, "N/A"), period_text(s),
                       s.opening_balance.to_string(), s.closing_balance.to_string(),
                       std::to_string(s.transactions.size())});
    out += "\r\n";
    csv_fixed(out, {"--- Transactions ---"});
    csv_fixed(out, {"Date", "Statement", "Description", "Clean Description", "Amount",
                    "Balance (Printed)", "Balance (Calculated)", "Discrepancy", "Category",
                    "Subcategory", "Flags"});
    // The amount keeps its sign in a single column here, where the workbook splits it into debit
    // and credit. Zero discrepancies are written out as well, not left empty.
    for (const auto& s : statements) {
        const std::string label = statement_label(s);
        for (const auto& t : s.transactions)
            csv_data(out, {t.date.to_string(), label, t.description, t.description_clean,
                           t.amount.to_string(), t.balance.to_string(),
                           t.balance_calculated.to_string(), t.balance_discrepancy.to_string(),
                           t.category.value_or(""), t.subcategory.value_or(""), flag_types(t)});
    }
    out += "\r\n";
    // One of the two branches is always written, so a reader can tell that deletions were looked
    // for even when there are none.
    if (any_deleted(statements)) {
        csv_fixed(out, {"--- AUDIT TRAIL: MANUALLY DELETED ROWS ---"});
        csv_fixed(out, {"Statement", "Date", "Description", "Amount", "Balance", "Page", "Row",
                        "Reason"});
        for (const auto& s : statements) {
            const std::string label = statement_label(s);
            for (const auto& t : s.deleted_transactions)
                csv_data(out, {label, t.date.to_string(), t.description, t.amount.to_string(),
                               t.balance.to_string(), std::to_string(t.page_number),
                               std::to_string(t.row_number), "Manually Removed"});
        }
    } else {
        csv_fixed(out, {"Forensic Integrity Verified: No transactions were manually removed from "
                        "any statement."});
    }
    // has_missing_months makes the dereference in the loop valid. Without missing months the
    // section disappears, together with the blank line before it.
    if (has_missing_months(missing_result)) {
        out += "\r\n";
        csv_fixed(out, {"--- MISSING STATEMENT MONTHS DETECTED ---"});
        csv_fixed(out, {"Bank Name", "Account Number", "Year", "Month"});
        for (const auto& m : missing_result->missing_months)
            csv_data(out,
                     {m.bank_name, m.account_number, std::to_string(m.year), month_name(m.month)});
    }
    return out;
}

void export_csv(const std::vector<Statement>& statements, const std::string& output_path,
                const std::optional<MissingStatementResult>& missing_result,
                const UserFileModes& modes) {
    check_output_path(output_path, ".csv");
    // The text is finished before write_report_file is called, so the callback has nothing left to
    // do but write it to the temporary path.
    const std::string out = csv_text(statements, missing_result);
    write_report_file(
        output_path, ".csv", ParentFolder::Create,
        [&](const std::filesystem::path& temp) { write_file_atomic(temp, out); }, modes);
}

}  // namespace kestrova::reports::exports
