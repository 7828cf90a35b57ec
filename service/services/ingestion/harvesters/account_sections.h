#pragma once
// Files that hold several accounts (a combined statement of a checking and a savings account):
// where each account's part begins, so that the first account, the one the file names first,
// is read from its own lines alone.
#include <optional>
#include <string>
#include <vector>

#include "services/ingestion/harvesters/harvesters.h"
#include "services/ingestion/harvesters/summary_figures.h"
#include "services/pdf/pdf_cache.h"

namespace kestrova::ingestion {

// One visual row of a page (page index from 0), its text as layout_page_texts writes it.
struct PlacedLine {
    int page = 0;
    pdf::Rect box;
    std::string text;
};
// Every page's upright rows in reading order.
std::vector<PlacedLine> placed_lines(StatementText& doc);

// The first account of a file of several, and where its text ends.
struct FirstAccount {
    AccountSummary account;                // its own summary: the balances that prove it
    std::vector<AccountSummary> left_out;  // the other accounts, in printed order
    // The parts were told apart by the headings of the accounts' tables (their numbers), the
    // accounts printing no summary: the summaries hold the numbers' endings only.
    bool by_headings = false;
    // Everything before the second account's part (its heading: the rows that name it just
    // above its summary), less the rows before the first account's own heading that print a
    // figure or name a balance (an overview of the accounts, a portfolio's totals).
    pdf::TextRegion region;
};
// By the accounts' summaries, else by the headings of their tables (an account's kind and
// number above the table's column heads). None when the lines print fewer than two accounts,
// or when the first account's part is not one run of lines before the others' (its summary or
// heading printed again after another account's began).
std::optional<FirstAccount> first_account(const std::vector<PlacedLine>& lines);

// The warning of a statement read from the first account of such a file, naming the others:
// "This file also holds account …5678; it was left out: import it on its own or map it." An
// account that prints no number of its own is named by its balances.
std::string left_out_notice(const FirstAccount& first);

}  // namespace kestrova::ingestion
