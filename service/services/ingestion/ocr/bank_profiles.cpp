/*
 * Reads bank profile files from JSON into records and keeps them in memory. The schema functions
 * tie the JSON keys to the struct members; read_bank_profile() applies them to a single file and
 * reports trouble by throwing. BankProfiles sits on top: find() and all() take the mutex and go
 * through read_locked(), so a file read for one is served from the cache to the other. There a
 * failed read becomes a logged null instead of an exception, and that null is cached too.
 */
#include "services/ingestion/ocr/bank_profiles.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/log.h"
#include "core/paths.h"

namespace kestrova::ingestion::ocr {
namespace {

const Logger kLog("ocr_parser");

// The dotted paths of the keys of `given` that `known` lacks, descending into objects held by
// both: `known` is the profile written back, which holds every declared key.
void collect_unknown(const Json& given, const Json& known, const std::string& prefix,
                     std::vector<std::string>& out) {
    // A key missing from `known` is reported once by its own path, without descending into it.
    // With {"formats": {"scanned_pdf": {"colour": 1}}} the recursion reaches the inner object and
    // adds "formats.scanned_pdf.colour".
    for (auto it = given.begin(); it != given.end(); ++it) {
        const std::string path = prefix.empty() ? it.key() : prefix + "." + it.key();
        const auto there = known.find(it.key());
        if (there == known.end())
            out.push_back(path);
        else if (it->is_object() && there->is_object())
            collect_unknown(*it, *there, path, out);
    }
}

// Ids name files: nothing but letters, digits and underscores.
bool plain_id(const std::string& bank_id) {
    // find() appends the id to the folder path, so a slash or a dot in it could name a file
    // elsewhere. The cast is needed because std::isalnum is undefined for negative char values.
    return !bank_id.empty() && std::all_of(bank_id.begin(), bank_id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

}  // namespace

const Schema<HeaderLabels>& HeaderLabels::schema() {
    using T = HeaderLabels;
    // Built on the first call and shared from then on; C++ makes the initialisation of a local
    // static safe between threads. The strings are the keys of the profile files: after renaming
    // one here, files with the old key fall back to the member's default.
    static const Schema<T> s = Schema<T>()
                                   .field("statement_date", &T::statement_date)
                                   .field("account_number", &T::account_number)
                                   .field("ordering_key", &T::ordering_key)
                                   .field("page_number", &T::page_number)
                                   .field("total_pages", &T::total_pages)
                                   .field("previous_balance", &T::previous_balance)
                                   .field("new_balance", &T::new_balance)
                                   .field("total_debit", &T::total_debit)
                                   .field("total_credit", &T::total_credit);
    return s;
}

const Schema<DescriptionPatterns>& DescriptionPatterns::schema() {
    using T = DescriptionPatterns;
    static const Schema<T> s = Schema<T>()
                                   .field("row_pattern", &T::row_pattern)
                                   .field("merge_multiline", &T::merge_multiline)
                                   .field("column_mapping", &T::column_mapping);
    return s;
}

RowPatterns DescriptionPatterns::row_patterns() const {
    RowPatterns p;
    p.row_pattern = row_pattern;
    p.merge_multiline = merge_multiline;
    // A new RowPatterns already maps description, amount and balance. Without the clear, a profile
    // that maps just description and debit would keep the default amount column beside them.
    p.column_mapping.clear();
    for (const auto& [role, group] : column_mapping)
        p.column_mapping[role] = group;
    return p;
}

const Schema<PageLayout>& PageLayout::schema() {
    using T = PageLayout;
    static const Schema<T> s = Schema<T>().field("type", &T::type);
    return s;
}

const Schema<SegmentDetection>& SegmentDetection::schema() {
    using T = SegmentDetection;
    static const Schema<T> s = Schema<T>().field("anchor_text", &T::anchor_text);
    return s;
}

const Schema<SeparatorPages>& SeparatorPages::schema() {
    using T = SeparatorPages;
    static const Schema<T> s =
        Schema<T>().field("present", &T::present).field("pattern", &T::pattern);
    return s;
}

const Schema<ProfileDateFormat>& ProfileDateFormat::schema() {
    using T = ProfileDateFormat;
    static const Schema<T> s = Schema<T>()
                                   .field("header_date_format", &T::header_date_format)
                                   .field("year_inference_required", &T::year_inference_required);
    return s;
}

const Schema<ScannedPdfFormat>& ScannedPdfFormat::schema() {
    using T = ScannedPdfFormat;
    static const Schema<T> s = Schema<T>()
                                   .field("layout", &T::layout)
                                   .field("segment_detection", &T::segment_detection)
                                   .field("separator_pages", &T::separator_pages)
                                   .field("header_field_labels", &T::header_field_labels)
                                   .field("date_format", &T::date_format)
                                   .field("amount_format", &T::amount_format)
                                   .field("transaction_columns", &T::transaction_columns);
    return s;
}

const Schema<ProfileFormats>& ProfileFormats::schema() {
    using T = ProfileFormats;
    static const Schema<T> s = Schema<T>().field("scanned_pdf", &T::scanned_pdf);
    return s;
}

const Schema<BankProfile>& BankProfile::schema() {
    using T = BankProfile;
    static const Schema<T> s = Schema<T>()
                                   .field("bank_id", &T::bank_id)
                                   .field("bank_name", &T::bank_name)
                                   .field("detection_anchors", &T::detection_anchors)
                                   .field("languages", &T::languages)
                                   .field("description_patterns", &T::description_patterns)
                                   .field("formats", &T::formats);
    return s;
}

std::optional<BankProfile> read_bank_profile(const std::filesystem::path& file,
                                             std::vector<std::string>* unknown) {
    std::ifstream in(file);
    // A file that exists but cannot be opened ends here too and counts as absent.
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    const auto j = parse_json(text.str());
    if (!j || !j->is_object()) throw std::runtime_error("not a JSON object");
    BankProfile profile;
    try {
        profile = from_json<BankProfile>(*j, Json::array());
    } catch (const ValidationError& e) {
        // A ValidationError can hold several issues; the message names the location and text of
        // the first.
        const ValidationIssue& first = e.issues().front();
        throw std::runtime_error(first.loc.dump() + ": " + first.msg);
    }
    if (unknown != nullptr) collect_unknown(*j, to_json(profile), "", *unknown);
    return profile;
}

BankProfiles::BankProfiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path BankProfiles::shipped_folder() {
    return shipped_data_dir() / "bank_profiles";
}

std::shared_ptr<const BankProfile> BankProfiles::read_locked(const std::filesystem::path& file) {
    // The caller must hold mutex_, since files_ is read and changed here without locking. A cached
    // null is returned like a profile, so a missing or broken file is neither opened nor logged a
    // second time.
    if (auto it = files_.find(file); it != files_.end()) return it->second;
    std::shared_ptr<const BankProfile> read;
    try {
        if (auto p = read_bank_profile(file)) read = std::make_shared<const BankProfile>(*p);
    } catch (const std::exception& e) {
        kLog.warning("Skipping unreadable bank profile " + file.filename().string() + ": " +
                     e.what());
    }
    files_.emplace(file, read);
    return read;
}

std::shared_ptr<const BankProfile> BankProfiles::find(const std::string& bank_id) {
    // A refused id gives null before the lock is taken and leaves no entry in the cache.
    if (!plain_id(bank_id)) return nullptr;
    const std::lock_guard<std::mutex> lock(mutex_);
    return read_locked(folder_ / (bank_id + ".json"));
}

std::vector<std::shared_ptr<const BankProfile>> BankProfiles::all() {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The folder is listed once. A file added later stays invisible to all(), though find() can
    // still read it if its id was not asked for before.
    if (!listing_) {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        // The error_code overloads keep a missing folder from throwing: the loop ends, and
        // whatever was listed so far, perhaps nothing, is kept as the listing.
        for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end;
             it.increment(ec))
            if (it->path().extension() == ".json") files.push_back(it->path());
        // Directory order is unspecified. Bank detection takes the first profile that matches, so
        // without the sort its answer could differ between machines.
        std::sort(files.begin(), files.end());
        listing_ = std::move(files);
    }
    std::vector<std::shared_ptr<const BankProfile>> out;
    // Profiles without a bank id are dropped here, which lets bank detection dereference bank_id
    // unchecked. find() has no such filter.
    for (const auto& file : *listing_)
        if (auto p = read_locked(file); p && p->bank_id) out.push_back(std::move(p));
    return out;
}

}  // namespace kestrova::ingestion::ocr
