// The distances the column-first engine allows between words, lanes and rows. Positions are
// fractions of the page's width or height (1.0 is the whole page; on A4, 0.005 is about 3 pt
// across and 4 pt down).
#pragma once

namespace kestrova::ingestion {

// Words whose tops differ by no more than this stand on one printed row: text extraction puts
// the words of one line a fraction of a point apart, the next line lies some 10 pt below.
inline constexpr double kSameRowTolerance = 0.005;

// A lane, a drawn box or a band of the page reaches this far past the words or line that
// bound it, so a word touching the boundary is read inside and the next one is not.
inline constexpr double kEdgeMargin = 0.005;

// Two words may overlap this much and still be read as neighbours on a line: the glyph boxes of
// tightly set text overlap a little.
inline constexpr double kOverlapAllowance = 0.005;

// How far (about 12 pt on A4) a word may stick out of a lane and still be in it: printed
// columns are not ruled, and right-aligned amounts vary in width.
inline constexpr double kLaneTolerance = 0.02;

// Amounts whose right edges lie closer than this (about 12 pt) form one right-aligned column,
// as a word sticking out of a lane by as much still belongs to it.
inline constexpr double kColumnChainStep = kLaneTolerance;

// Words up to this far (about 17 pt) above the top of the date box the user drew still belong
// to the table: the box is drawn by hand.
inline constexpr double kDrawnStartMargin = 0.02;

// An amount takes the sign the column proof found for a line up to this far (about 17 pt, a
// line and a half) from its own.
inline constexpr double kSignMapReach = 0.02;

// A blank inside one printed figure, between a digit group and the digits after it ("1 234,56",
// "5 23"): narrower than this (about 7 pt on A4, where the words' boxes are already widened on
// both sides); a wider gap parts two figures.
inline constexpr double kFigureBlank = 0.012;

// A whole part and its two cents printed with a blank for the decimal mark ("1.890 00") stand up
// to this far apart (about 24 pt on A4): the cents may be set as a word of their own.
inline constexpr double kSpacedCentsGap = 0.04;

// A lone digit before two ("5 23") is read as one figure only right of this point across the
// page: its left part holds dates and descriptions, where such digits are text.
inline constexpr double kAmountsSideStart = 0.4;

// A proven amount is the row read on its page within this (about 10 pt, one printed line) of it.
inline constexpr double kProvenRowReach = 0.0125;

// A row's date is printed left of its amount on the same line or up to this far above it
// (about 20 pt, two lines), for a row whose amount stands on a wrapped description line.
inline constexpr double kDateAboveReach = 0.024;

// A date stands on its amount's line when their tops differ by no more than this (about 5 pt):
// the date may be set in another size than the amount.
inline constexpr double kDateLineReach = 0.006;

// Date words whose tops differ by no more than this (about 3 pt) are parts of one printed date
// ("12 Sep" "2024").
inline constexpr double kDatePartsReach = 0.004;

// The words of a recovered row's line: their tops lie within this (about 7 pt) of its amount.
inline constexpr double kRecoveredLineReach = 0.008;

// A date split as "12." "03." with its year on the line below: the two halves stand less than
// this apart across (about 15 pt), and the year lies below them by less than this (about 21 pt,
// one printed line).
inline constexpr double kSplitDateGap = 0.025;
inline constexpr double kSplitDateDrop = 0.025;

// The lower part of a split date starts within this (about 6 pt) of its upper part's left edge.
inline constexpr double kSplitDateAlign = 0.01;

// A band the layout model's labels suggest is no table when its end lies less than this (a tenth
// of the page) below its start.
inline constexpr double kShortestBand = 0.1;

// An amount lane reaches this far (about 60 pt) left of the leftmost amount found in it: amounts
// are right-aligned, and a longer figure than any found starts further left.
inline constexpr double kLaneLeftReach = 0.1;

// An amount lane reaches this far (about 6 pt) right of its rightmost amount; a credit lane right
// of the debit lane starts as far past it.
inline constexpr double kLaneRightReach = 0.01;

// Without a footer, the table ends this far (about 42 pt, a few lines) below the last date of
// the last page: a row's wrapped description stands below its date.
inline constexpr double kBodyBelowLastDate = 0.05;

// A line's top keys its sign and its proven amounts rounded to this many places (0.0001 of the
// page, about 0.1 pt): the same top read from another word of the line keys the same entry, and
// lines stand a hundred times further apart.
inline constexpr int kTopKeyPlaces = 4;

// The words no lane took are put in reading order by their tops rounded to this many places
// (about 1 pt): the words of one printed line, a fraction of a point apart, then read left to
// right.
inline constexpr int kReadingOrderPlaces = 3;

// Where the amounts start across the page when no lane places them: the middle, so that a
// recovered row's description is read from the page's left half.
inline constexpr double kUnplacedAmountEdge = 0.5;

}  // namespace kestrova::ingestion
