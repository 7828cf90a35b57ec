#pragma once
// Independent readers for the files the reports write: poppler's pdftotext / pdfinfo /
// pdffonts, qpdf, LibreOffice (headless, with a private profile) for workbooks, and a plain
// CSV reader. Tests use them to check that a file opens in software other than ours.
#include <map>
#include <string>
#include <vector>

namespace kestrova::testing {

struct CommandResult {
    int status = -1;
    std::string output;  // stdout and stderr together, unless only stdout was asked for
};
// What of a program's output a run keeps.
enum class Streams { both, stdout_only };
// Runs argv without a shell. A program that ends by a signal (a crash of its own) is run once
// more, with the crash written to the test's output; a second crash throws, failing the test.
// LibreOffice runs one at a time across the build's test programs.
CommandResult run_command(const std::vector<std::string>& argv, Streams streams = Streams::both);

// pdftotext of one page (0: all pages), in reading order.
std::string pdf_text(const std::string& pdf, int page = 0);
// pdfinfo's fields ("Title", "Pages", ...).
std::map<std::string, std::string> pdf_info(const std::string& pdf);
struct PdfFont {
    std::string name, type;
    bool embedded = false;
};
std::vector<PdfFont> pdf_fonts(const std::string& pdf);
// qpdf --check; true when it reports no errors.
bool qpdf_check(const std::string& pdf, std::string* output = nullptr);

// Every sheet of a workbook as read by LibreOffice, converted to CSV rows; keys are the sheet
// names in workbook order (the vector keeps that order).
std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> libreoffice_sheets(
    const std::string& xlsx);

// RFC 4180 reader: quoted fields, doubled quotes, line breaks inside quotes, CRLF or LF rows.
std::vector<std::vector<std::string>> read_csv(const std::string& text);

// One member of a zip file (an .xlsx part), via unzip -p.
std::string zip_member(const std::string& zip, const std::string& member);
std::vector<std::string> zip_members(const std::string& zip);

}  // namespace kestrova::testing
