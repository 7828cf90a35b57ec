#pragma once
// libxlsxwriter writes every number with printf's "%.16G", so the double nearest to 538.93 is
// stored as "538.9299999999999" and -88.40 as "-88.40000000000001": the same double, but a
// reader that shows the stored text (or parses it less carefully) shows a binary remainder.
// After the workbook is written, the number texts of its cells and chart caches are replaced
// by the shortest text that reads back as the same double ("538.93").
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrova::reports::xlsx {

// The shortest text that reads back as `value` ("538.93", "12", "-0.125"); "0" for zero.
std::string shortest_number_text(double value);

// A worksheet's XML with the text of every numeric cell value made shortest.
std::string shorten_sheet_numbers(std::string_view sheet_xml);
// A chart's XML with the text of every number in its numeric caches made shortest.
std::string shorten_chart_numbers(std::string_view chart_xml);

// Rewrites the worksheets and charts of the saved workbook at `xlsx` in place. Throws
// std::runtime_error when the file is no zip it can read.
void shorten_workbook_numbers(const std::filesystem::path& xlsx);

}  // namespace kestrova::reports::xlsx
