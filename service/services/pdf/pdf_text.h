// Words, rows and spans built from a page's characters. Pure functions over TextPage, so
// the grouping rules can be tested without a PDF.
#pragma once

#include <string>
#include <vector>

#include "services/pdf/pdf_types.h"

namespace kestrova::pdf {

// Characters are gathered into rows (tops within y_tolerance, chained), each row is read
// left to right, and a word ends at a blank, at a gap wider than x_tolerance, or where a
// character's top moves more than y_tolerance. Words come row by row, top to bottom, then
// by x. Characters not written upright are grouped the same way along their own axis and
// listed after the upright ones.
std::vector<Word> group_words(const std::vector<TextChar>& chars, const WordOptions& options);

// Words gathered into visual rows (tops within y_tolerance, chained), left to right.
std::vector<TextLine> group_lines(const std::vector<Word>& words, const WordOptions& options);

// Runs of one font, size and colour, cut wherever MuPDF starts a new line.
std::vector<Span> group_spans(const TextPage& page);

// The rows' texts joined by '\n'. Rows of text drawn turned (a watermark across the page) are
// left out: they belong to no printed line.
std::string join_lines(const std::vector<TextLine>& lines);

// The characters that are not white space. MuPDF's plain text of the page holds every one of
// them (it adds only blanks and line breaks to the characters), so this is at most the number
// of code points of that text, trimmed.
size_t count_non_blank(const TextPage& page);

}  // namespace kestrova::pdf
