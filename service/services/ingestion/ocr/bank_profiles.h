#pragma once
// The OCR parser's bank profiles (data/bank_profiles/<bank_id>.json) as records: every key
// optional, each with the default the reader uses without it. A profile file is read once and
// kept for the life of the BankProfiles object that read it.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/record.h"

namespace kestrova::ingestion::ocr {

// The labels printed before the header fields of a segment.
struct HeaderLabels {
    std::string ordering_key = "Stmt no";
    std::string page_number = "Page";
    std::string total_pages = "No of pages";
    std::string previous_balance = "Previous balance";
    std::string new_balance = "New balance";
    std::string total_debit = "Total amount debit";
    std::string total_credit = "Total amount credit";
    // Only counted when the bank is recognised by its labels.
    std::string statement_date = "Date";
    std::string account_number = "Account number";
    static const Schema<HeaderLabels>& schema();
};

// How a segment's rows are read.
struct RowPatterns {
    std::optional<std::string> row_pattern;
    bool merge_multiline = false;
    // The capture of the row pattern holding each role (0 is the date).
    std::map<std::string, int> column_mapping = {{"description", 1}, {"amount", 2}, {"balance", 4}};
};

struct DescriptionPatterns {
    std::optional<std::string> row_pattern;
    bool merge_multiline = false;
    TextMap<int> column_mapping = {{{"description", 1}, {"amount", 2}, {"balance", 4}}};
    RowPatterns row_patterns() const;
    static const Schema<DescriptionPatterns>& schema();
};

struct PageLayout {
    // Two columns of segments, or any other value for one segment per page.
    std::string type = "multi_segment_grid";
    static const Schema<PageLayout>& schema();
};

struct SegmentDetection {
    std::vector<std::string> anchor_text;  // empty: the reader's own anchors
    static const Schema<SegmentDetection>& schema();
};

struct SeparatorPages {
    bool present = false;
    std::optional<std::string> pattern;
    static const Schema<SeparatorPages>& schema();
};

struct ProfileDateFormat {
    std::string header_date_format = "DD-MM-YYYY";  // kept, not used
    bool year_inference_required = true;
    static const Schema<ProfileDateFormat>& schema();
};

struct ScannedPdfFormat {
    PageLayout layout;
    SegmentDetection segment_detection;
    SeparatorPages separator_pages;
    HeaderLabels header_field_labels;
    ProfileDateFormat date_format;
    // Kept as written; the reader does not use them.
    Json amount_format;
    Json transaction_columns;
    static const Schema<ScannedPdfFormat>& schema();
};

struct ProfileFormats {
    ScannedPdfFormat scanned_pdf;
    static const Schema<ProfileFormats>& schema();
};

struct BankProfile {
    // Needed for the profile to take part in detecting the bank.
    std::optional<std::string> bank_id;
    std::optional<std::string> bank_name;  // none: the id
    std::vector<std::string> detection_anchors;
    std::vector<std::string> languages = {"eng"};  // Tesseract's codes; none: "eng"
    DescriptionPatterns description_patterns;
    ProfileFormats formats;
    static const Schema<BankProfile>& schema();
};

// Reads one profile file: none when the file does not exist; throws std::runtime_error when it
// holds no JSON object or a value of the wrong kind. `unknown` (when given) receives the dotted
// paths of the keys no profile field declares, which reading ignores.
std::optional<BankProfile> read_bank_profile(const std::filesystem::path& file,
                                             std::vector<std::string>* unknown = nullptr);

// The profiles of one folder, each file read on first use and kept (a changed file is not read
// again). Safe to share between threads.
class BankProfiles {
  public:
    explicit BankProfiles(std::filesystem::path folder);
    // The shipped profiles (data/bank_profiles).
    static std::filesystem::path shipped_folder();

    // The profile of `bank_id`; none when no file holds it or it cannot be read (logged).
    std::shared_ptr<const BankProfile> find(const std::string& bank_id);
    // Every readable profile with a bank id, in file-name order; unreadable ones are skipped
    // with a warning.
    std::vector<std::shared_ptr<const BankProfile>> all();
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::shared_ptr<const BankProfile> read_locked(const std::filesystem::path& file);

    std::filesystem::path folder_;
    std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<const BankProfile>> files_;
    std::optional<std::vector<std::filesystem::path>> listing_;
};

}  // namespace kestrova::ingestion::ocr
