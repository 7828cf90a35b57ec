/*
 * Keeps closed sets of words for record fields that are plain strings in C++. The statement
 * schemas pass several of these sets to one_of, which ties a field to the listed spellings. Being
 * inline constants, the vectors exist once in the program however many sources include them.
 */
#pragma once
// Literal sets shared by the records.
#include <string>
#include <vector>

namespace kestrova {

inline const std::vector<std::string> kSeverity = {"info", "warning", "critical"};
inline const std::vector<std::string> kCurrencyPosition = {"prefix", "suffix"};
inline const std::vector<std::string> kAccountType = {"personal", "business", "joint"};
inline const std::vector<std::string> kReportScope = {"divorce", "fraud", "creditor_evasion",
                                                      "generic"};
// Statement::source_format starts as "pdf_digital", so that word has to stay in this set.
inline const std::vector<std::string> kSourceFormat = {
    "pdf_digital", "pdf_scanned_single", "pdf_scanned_multi", "image", "csv", "xlsx", "xls",
    "ofx",         "pdf_scanned"};
inline const std::vector<std::string> kParseMethod = {"structured", "text", "ocr_single",
                                                      "ocr_multi", "ocr"};
// AuthenticityReport::risk_band starts as "clean"; renaming a band here means changing that
// default too.
inline const std::vector<std::string> kRiskBand = {"verified", "clean", "review", "high_risk",
                                                   "not_applicable"};
// SignatureInfo::status starts as "unsigned", which must remain listed.
inline const std::vector<std::string> kSignatureStatus = {"verified", "valid_untrusted", "invalid",
                                                          "unsigned", "error"};
inline const std::vector<std::string> kHouseholdRelevance = {"household", "personal",
                                                             "non_household", "income", "unknown"};
inline const std::vector<std::string> kForensicTier = {"critical", "suspicious", "notable",
                                                       "normal"};

}  // namespace kestrova
