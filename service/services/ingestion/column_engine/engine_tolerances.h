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

}  // namespace kestrova::ingestion
