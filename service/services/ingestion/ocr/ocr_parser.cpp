/*
 * Reads scanned bank statements: pages are rendered, recognised by Tesseract, cut into statement
 * segments and parsed into rows with dates, amounts and balances. parse_scanned_pdf() settles the
 * bank profile first, because the profile supplies the languages, layout, labels and row pattern
 * that ScanReader then applies page by page; finish() sorts the segments and sums up the document.
 * One deadline covers detection and reading, and running out of it while pages are read keeps the
 * pages finished so far. Tesseract engines are cached per thread, and recognition runs under
 * IdleCoresOnly. ocr_strategy() wraps the whole as a callable that flattens the segments into raw
 * rows.
 */
#include "services/ingestion/ocr/ocr_parser.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>

#include <fmt/format.h>

#include "core/account_number.h"
#include "core/digest.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time_budget.h"
#include "services/ingestion/normaliser/normaliser.h"
#include "services/pdf/pdf_document.h"
#include "services/pdf/pdf_types.h"

namespace kestrova::ingestion::ocr {
using namespace text;
using normaliser::LoneDots;
using normaliser::read_comma_decimal;
using normaliser::try_parse_amount;
namespace {

const Logger kLog("ocr_parser");

constexpr const char* kFallbackProfile = "abn_amro_nl";
// Resolutions: bank detection and orientation on a light render, rows on a fine one.
constexpr double kDetectDpi = 150;
constexpr double kRowDpi = 300;
// Separator pages are looked for on the row image shrunk by this factor: 300 dpi becomes 100 dpi.
constexpr int kQuickTextDivisor = 3;
// Orientation results below this confidence are noise.
constexpr float kMinOrientationConfidence = 2.0f;
// A page with more text than this is never a separator page.
constexpr size_t kMaxSeparatorChars = 120;
// Pixels of horizontal gap per blank when rebuilding a line's spacing.
constexpr int kPixelsPerBlank = 8;
// The comparison is strict and a label match starts at 0.75, so in practice the warning appears
// for an unknown bank, whose confidence is 0.
constexpr double kLowDetectionConfidence = 0.6;
// Fewer of a profile's header labels than this are common words of any statement.
constexpr int kLeastLabelMatches = 3;
// How sure each way of naming the bank is, from the strongest evidence down: an IBAN's bank code
// names the bank by itself; a profile's own anchor text is nearly as sure but may be quoted by
// another bank's page; header labels only suggest a layout, each match adding a little, and never
// reach an anchor's certainty.
constexpr double kIbanCodeConfidence = 0.99;
constexpr double kAnchorConfidence = 0.9;
// Three matches, the least accepted, give 0.6 + 3 * 0.05 = 0.75; from five matches on the ceiling
// of 0.85 holds.
constexpr double kLabelsBaseConfidence = 0.6;
constexpr double kPerLabelConfidence = 0.05;
constexpr double kLabelsCeilingConfidence = 0.85;
// A leap year: a row's 29 February printed without its year is a date whose year is inferred.
constexpr int kAnyLeapYear = 2000;

// IBAN bank codes (the five digits after an Italian IBAN's check letter, the four letters after
// the check digits elsewhere) to profile ids.
const std::map<std::string, std::string>& iban_bank_codes() {
    // An id listed here need not have a profile in the folder; chosen_profile() falls back when it
    // has none.
    static const std::map<std::string, std::string> m = {{"03069", "intesa_sanpaolo_it"},
                                                         {"02008", "unicredit_it"},
                                                         {"03475", "ing_it"},
                                                         {"ABNA", "abn_amro_nl"},
                                                         {"INGB", "ing_nl"},
                                                         {"RABO", "rabobank_nl"},
                                                         {"SNSB", "sns_nl"},
                                                         {"TRIO", "triodos_nl"},
                                                         {"KNAB", "knab_nl"},
                                                         {"BUNQ", "bunq_nl"},
                                                         {"ASNB", "asn_nl"},
                                                         {"HBUK", "hsbc_uk"},
                                                         {"BARC", "barclays_uk"},
                                                         {"NWBK", "natwest_uk"},
                                                         {"LOYD", "lloyds_uk"},
                                                         {"COBA", "commerzbank_de"}};
    return m;
}

const std::vector<std::string>& nl_months() {
    static const std::vector<std::string> m = {"Januari",   "Februari", "Maart",    "April",
                                               "Mei",       "Juni",     "Juli",     "Augustus",
                                               "September", "Oktober",  "November", "December"};
    return m;
}

// ---------------------------------------------------------------- Tesseract

std::string tessdata_dir() {
    const char* env = std::getenv("TESSDATA_PREFIX");
    // An unset and an empty variable look the same to engine(), which then passes a null path and
    // leaves Tesseract to find its data by itself.
    return env != nullptr ? std::string(env) : std::string();
}

// One engine per thread and language set: starting one costs far more than a page.
tesseract::TessBaseAPI* engine(const std::string& languages) {
    // An engine carries the image and results of its current page, so threads must not share one.
    // The key is the language string as written: "nld+eng" and "eng+nld" start two engines. They
    // live until their thread ends.
    thread_local std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> engines;
    auto it = engines.find(languages);
    if (it != engines.end()) return it->second.get();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const std::string dir = tessdata_dir();
    // A failed Init throws before the engine is stored, so a later call for the same languages
    // tries again.
    if (api->Init(dir.empty() ? nullptr : dir.c_str(), languages.c_str(), tesseract::OEM_DEFAULT) !=
        0)
        throw OcrUnavailable("Tesseract cannot load the language data '" + languages + "'");
    // Debug output of the engine would reach the service's stderr.
    api->SetVariable("debug_file", "/dev/null");
    return engines.emplace(languages, std::move(api)).first->second.get();
}

struct Availability {
    bool ok = false;
    std::string reason;
};

const Availability& availability() {
    // The probe runs once per process, on the first call, and its answer stands until restart even
    // if language data is installed meanwhile. On success the calling thread keeps the "eng"
    // engine it started.
    static const Availability a = [] {
        Availability out;
        try {
            engine("eng");
            out.ok = true;
        } catch (const std::exception& e) {
            out.reason = e.what();
            kLog.warning(std::string("OCR unavailable: ") + e.what());
        }
        return out;
    }();
    return a;
}

struct PixDeleter {
    // pixDestroy takes the address of the pointer and nulls it; here that is the local copy, which
    // unique_ptr no longer needs.
    void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

PixPtr to_pix(const pdf::Pixmap& pm) {
    // One component becomes an 8-bit grey image. Anything else becomes 32-bit colour, for which
    // the first three components of a pixel are read as red, green and blue.
    const int depth = pm.components == 1 ? 8 : 32;
    PixPtr pix(pixCreate(pm.width, pm.height, depth));
    if (!pix) throw std::runtime_error("cannot allocate an image");
    l_uint32* data = pixGetData(pix.get());
    // Leptonica pads its rows to whole 32-bit words, while the source rows are packed. A grey row
    // of 10 pixels takes 3 words, 12 bytes, against 10 in the source, so rows are addressed
    // separately on both sides.
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < pm.height; ++y) {
        l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
        const uint8_t* src = pm.samples.data() +
                             static_cast<size_t>(y) * pm.width * static_cast<size_t>(pm.components);
        for (int x = 0; x < pm.width; ++x) {
            const uint8_t* px = src + static_cast<size_t>(x) * pm.components;
            if (depth == 8) {
                // Leptonica orders bytes from the high end of each 32-bit word. On a little-endian
                // machine a plain memcpy of the row would swap pixels within a word; the macro
                // puts them in the right place.
                SET_DATA_BYTE(line, x, px[0]);
            } else {
                composeRGBPixel(px[0], px[1], px[2], line + x);
            }
        }
    }
    return pix;
}

std::vector<OcrWord> recognise_words(Pix* image, const std::string& languages, int psm,
                                     const Deadline& deadline) {
    tesseract::TessBaseAPI* api = engine(languages);
    // The engine is reused between calls, and detect_orientation() and this function use different
    // modes, so the mode is set anew before each image.
    api->SetPageSegMode(static_cast<tesseract::PageSegMode>(psm));
    api->SetImage(image);
    // The resolution rides on the image; without it the engine guesses and says so.
    api->SetSourceResolution(std::max(70, static_cast<int>(pixGetXRes(image))));
    if (deadline) {
        // The engine looks at the monitor's deadline between words, so one page cannot hold
        // the reader past its bound.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        // Time spent starting the engine counts too, so the bound may have passed already. Clear()
        // drops the image just set, leaving the cached engine ready for its next page.
        if (left.count() <= 0) {
            api->Clear();
            throw OcrTimeUp("OCR time limit reached");
        }
        tesseract::ETEXT_DESC monitor;
        // The monitor takes a 32-bit count of milliseconds; without the cap a deadline more than
        // about 24 days away would overflow it.
        monitor.set_deadline_msecs(
            static_cast<int32_t>(std::min<int64_t>(left.count(), INT32_MAX)));
        // A failure counts as running out of time when the monitor's deadline has passed. After
        // any other failure the code goes on with whatever text the engine still returns.
        if (api->Recognize(&monitor) != 0 && monitor.deadline_exceeded()) {
            api->Clear();
            throw OcrTimeUp("OCR time limit reached");
        }
    }
    // Without a deadline Recognize() has not been called, and GetTSVText() runs the recognition
    // itself. The returned array belongs to the caller and stays valid after Clear().
    std::unique_ptr<char[]> tsv(api->GetTSVText(0));
    api->Clear();
    std::vector<OcrWord> words;
    if (!tsv) return words;
    std::istringstream in(tsv.get());
    std::string line;
    while (std::getline(in, line)) {
        // level page block par line word left top width height conf text
        std::vector<std::string> f;
        size_t start = 0;
        // The line is cut at its first eleven tabs and the rest is taken as the text, so a tab
        // inside the text does not shift the fields.
        for (int k = 0; k < 11; ++k) {
            const size_t tab = line.find('\t', start);
            if (tab == std::string::npos) break;
            f.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        // Level 5 marks a word. The other levels describe pages, blocks, paragraphs and lines,
        // whose boxes would otherwise enter as words.
        if (f.size() < 11 || f[0] != "5") continue;
        OcrWord w;
        w.text = strip(line.substr(start));
        if (w.text.empty()) continue;
        w.block = std::stoi(f[2]);
        w.paragraph = std::stoi(f[3]);
        w.line = std::stoi(f[4]);
        w.left = std::stoi(f[6]);
        w.top = std::stoi(f[7]);
        w.width = std::stoi(f[8]);
        w.height = std::stoi(f[9]);
        words.push_back(std::move(w));
    }
    return words;
}

std::string columnar_ocr_text(Pix* image, const std::string& languages,
                              const Deadline& deadline = std::nullopt) {
    // Mode 6 treats the image as one uniform block of text. That keeps the description and the
    // figures of a table row on one line instead of splitting the columns into blocks.
    return columnar_text(recognise_words(image, languages, 6, deadline));
}

// Tesseract's orientation detection: the clockwise turn that brings the page upright, or 0.
int detect_orientation(Pix* grey) {
    try {
        // Orientation needs the separate "osd" data. If it is not installed, engine() throws and
        // the catch below answers 0, so the page is read as it lies.
        tesseract::TessBaseAPI* api = engine("osd");
        api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
        api->SetImage(grey);
        api->SetSourceResolution(static_cast<int>(kDetectDpi));
        int orient_deg = 0;
        float orient_conf = 0, script_conf = 0;
        const char* script = nullptr;
        const bool ok =
            api->DetectOrientationScript(&orient_deg, &orient_conf, &script, &script_conf);
        api->Clear();
        // A result at exactly the threshold is refused as well. Turning a page wrongly makes it
        // unreadable, so doubt leaves it unturned.
        if (!ok || orient_conf <= kMinOrientationConfidence) return 0;
        // orient_deg is how far the page is turned clockwise from upright.
        return ((orient_deg % 360) + 360) % 360;
    } catch (const std::exception&) {
        return 0;
    }
}

// Tesseract splits every step of its line recogniser over OpenMP threads; on a busy machine
// those threads wait on each other and a page takes minutes instead of seconds. While it
// reads, this thread's parallel regions get only the cores that are idle.
class IdleCoresOnly {
  public:
    // The OpenMP setting belongs to the calling thread, so the object must be created on the
    // thread that runs Tesseract and outlive the recognition. The destructor puts back the value
    // found, which also makes nested use work; a copy would restore it at the wrong moment.
    IdleCoresOnly() : before_(omp_get_dynamic()) { omp_set_dynamic(1); }
    ~IdleCoresOnly() { omp_set_dynamic(before_); }
    IdleCoresOnly(const IdleCoresOnly&) = delete;
    IdleCoresOnly& operator=(const IdleCoresOnly&) = delete;

  private:
    int before_;
};

PixPtr render(const pdf::Page& page, double dpi, int rotate, pdf::ColourSpace colour) {
    pdf::RenderOptions o;
    o.dpi = dpi;
    o.rotate = rotate;
    o.colour = colour;
    PixPtr pix = to_pix(page.render(o));
    // to_pix() leaves the resolution unset, and recognise_words() reads it from the image to tell
    // the engine the scale of the letters.
    pixSetResolution(pix.get(), static_cast<int>(dpi), static_cast<int>(dpi));
    return pix;
}

// ---------------------------------------------------------------- text helpers

// The labels a profile's scans print, by which the bank is recognised.
std::vector<std::string> all_label_texts(const BankProfile& profile) {
    const HeaderLabels& l = profile.formats.scanned_pdf.header_field_labels;
    return {l.statement_date,   l.account_number, l.ordering_key, l.page_number, l.total_pages,
            l.previous_balance, l.new_balance,    l.total_debit,  l.total_credit};
}

int to_int(std::string_view s) {
    int v = 0;
    for (char c : s)
        if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
    return v;
}

// The printed date with its separators as hyphens, trimmed.
std::string hyphenated(std::string date_text) {
    // The en dash takes several bytes in UTF-8, so whole strings are replaced rather than
    // characters. "19/01/2024" becomes "19-01-2024", and "19.01." becomes "19-01-", whose last
    // hyphen row_date() removes.
    for (const char* sep : {"–", "/", "."}) {
        size_t pos = 0;
        while ((pos = date_text.find(sep, pos)) != std::string::npos)
            date_text.replace(pos, std::strlen(sep), "-");
    }
    return strip(date_text);
}

bool contains_any(const std::string& hay, std::initializer_list<const char*> needles) {
    for (const char* n : needles)
        if (hay.find(n) != std::string::npos) return true;
    return false;
}

// A printed label as a pattern: its words in order, with any run of blanks between them, since
// recognised lines keep the width of the gaps between words.
std::string label_pattern(const std::string& label) {
    // "Total amount debit" becomes "Total +amount +debit". The words are escaped, so a dot or a
    // bracket in a profile's label matches itself.
    std::string out;
    std::istringstream words(label);
    for (std::string w; words >> w;) {
        if (!out.empty()) out += " +";
        out += Regex::escape(w);
    }
    return out;
}

// Upper case with each run of blanks as one, for finding names and labels in recognised text.
std::string comparable(std::string_view text) {
    // Line breaks are kept, so a label whose words are spread over two lines is not found. Text
    // and label must both pass through here before they are compared.
    static const Regex blanks(R"([ \t]+)");
    return blanks.replace(to_upper(text), " ");
}

void debug_line(const std::string& line) {
    // Never the description or the amount: these lines reach the service's log.
    log_stderr("[DEBUG OCR] " + line);
}

}  // namespace

std::vector<OcrWord> recognise_words(const pdf::Pixmap& image, const std::string& languages,
                                     std::optional<std::chrono::milliseconds> budget) {
    // Declared first and so destroyed last: the thread setting holds until recognition has
    // returned or thrown.
    const IdleCoresOnly idle_cores;
    const PixPtr pix = to_pix(image);
    Deadline deadline;
    // The clock starts after the image is converted but before the engine is fetched, so loading a
    // language counts against the budget. A budget of zero throws OcrTimeUp; none at all means no
    // bound.
    if (budget) deadline = std::chrono::steady_clock::now() + *budget;
    return recognise_words(pix.get(), languages, 6, deadline);
}

// ---------------------------------------------------------------- public pieces

bool ocr_available() {
    return availability().ok;
}

std::string ocr_unavailable_reason() {
    return availability().reason;
}

BankDetectionResult detect_bank_from_ocr(const std::string& page_text, BankProfiles& profiles) {
    // The evidence is tried from strongest to weakest, and the first hit returns: IBAN codes, then
    // anchors over the whole set of profiles, then labels. An anchor in the last profile therefore
    // beats label matches in the first.
    const std::string text = to_upper(page_text);
    // An IBAN may be printed in groups of four; candidates are read without the blanks.
    static const Regex italian(R"(\bIT\d{2} *[A-Z] *((?:\d *){10,25})\b)");
    static const Regex others(R"(\b(?:NL|GB|DE)\d{2} *([A-Z]{4}) *(?:\d *){8,22}\b)");
    struct Candidate {
        size_t pos;
        std::string code;
    };
    std::vector<Candidate> candidates;
    for (const auto& m : italian.find_all(text)) {
        std::string digits = m.str(1);
        // "IT12 A030 69..." captures "030 69...", which without blanks starts with "03069". The
        // pattern asks for at least ten digits, so five are there to take.
        std::erase(digits, ' ');
        candidates.push_back({m.start(), digits.substr(0, 5)});
    }
    for (const auto& m : others.find_all(text))
        candidates.push_back({m.start(), m.str(1)});
    // The two patterns are searched one after the other; sorting by position puts their hits back
    // in page order, so the first IBAN with a known code decides, whatever its country.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.pos < b.pos; });
    for (const Candidate& c : candidates) {
        // An unlisted code does not end the search: the next IBAN on the page is tried, and after
        // the last one the profiles.
        auto it = iban_bank_codes().find(c.code);
        if (it != iban_bank_codes().end())
            return {it->second, "iban_prefix", kIbanCodeConfidence, "IBAN bank code: " + c.code};
    }
    const std::vector<std::shared_ptr<const BankProfile>> all = profiles.all();
    const std::string words = comparable(page_text);
    auto found = [&](const std::string& label) {
        const std::string wanted = comparable(label);
        // An empty string is found in any text, so a blank label or anchor must be refused or it
        // would match on each page.
        return !wanted.empty() && words.find(wanted) != std::string::npos;
    };
    for (const auto& p : all) {
        for (const std::string& anchor : p->detection_anchors)
            if (found(anchor))
                return {*p->bank_id, "name_anchor", kAnchorConfidence,
                        "Found anchor: '" + anchor + "'"};
    }
    for (const auto& p : all) {
        const std::vector<std::string> labels = all_label_texts(*p);
        const auto matches = static_cast<int>(std::count_if(labels.begin(), labels.end(), found));
        // The first profile in file-name order to reach the minimum wins, even when a later one
        // would match more labels.
        if (matches >= kLeastLabelMatches)
            return {*p->bank_id, "field_names",
                    std::min(kLabelsCeilingConfidence,
                             kLabelsBaseConfidence + kPerLabelConfidence * matches),
                    fmt::format("{} field name matches", matches)};
    }
    // chosen_profile() compares against this exact id, so the word must stay the same in both
    // places.
    return {"unknown", "none", 0.0, "No bank identifier found in OCR text"};
}

BankDetectionResult detect_bank_from_ocr(const std::string& page_text) {
    // This cache ends with the call, so the shipped profiles may be read from disk again each
    // time; repeated callers do better with the overload that takes a BankProfiles.
    BankProfiles profiles(BankProfiles::shipped_folder());
    return detect_bank_from_ocr(page_text, profiles);
}

std::string columnar_text(const std::vector<OcrWord>& words) {
    struct Line {
        int top = 0;
        std::vector<const OcrWord*> words;
    };
    std::map<std::tuple<int, int, int>, Line> lines;
    std::vector<std::tuple<int, int, int>> order;
    for (const OcrWord& w : words) {
        // Tesseract restarts its line numbers in each paragraph and its paragraph numbers in each
        // block, so the line number alone would merge unrelated lines.
        const auto key = std::make_tuple(w.block, w.paragraph, w.line);
        auto [it, fresh] = lines.try_emplace(key);
        if (fresh) {
            it->second.top = w.top;
            order.push_back(key);
        }
        it->second.words.push_back(&w);
    }
    std::vector<Line*> sorted;
    // The pointers into the map stay valid because std::map never moves its elements.
    for (const auto& k : order)
        sorted.push_back(&lines[k]);
    // Ordering by top brings lines of different blocks back into page order. The stable sort keeps
    // the engine's order where two tops are equal.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Line* a, const Line* b) { return a->top < b->top; });
    std::string out;
    for (size_t i = 0; i < sorted.size(); ++i) {
        auto& ws = sorted[i]->words;
        std::stable_sort(ws.begin(), ws.end(),
                         [](const OcrWord* a, const OcrWord* b) { return a->left < b->left; });
        if (i > 0) out += '\n';
        for (size_t k = 0; k < ws.size(); ++k) {
            if (k > 0) {
                // A word ending at pixel 100 and the next starting at 140 leave 40 pixels, so 5
                // blanks. Gaps under 8 pixels, and overlaps with their negative gap, still get one
                // blank, or the words would run together.
                const int gap = ws[k]->left - (ws[k - 1]->left + ws[k - 1]->width);
                out.append(static_cast<size_t>(std::max(1, gap / kPixelsPerBlank)), ' ');
            }
            out += ws[k]->text;
        }
    }
    return out;
}

SeparatorResult is_separator_page(const std::string& page_text,
                                  const std::optional<std::string>& pattern) {
    const std::string trimmed = strip(page_text);
    if (code_point_count(trimmed) > kMaxSeparatorChars) return {};
    // A profile's pattern replaces the month search entirely: when it finds nothing, or is no
    // valid expression, the page counts as an ordinary one.
    if (pattern && !pattern->empty()) {
        try {
            const Regex re(*pattern, Regex::kIgnoreCase);
            if (auto m = re.search(trimmed)) return {true, m->str()};
        } catch (const RegexError&) {
            return {};
        }
        return {};
    }
    // The label takes the month as spelled in the list, so a page showing "MAART 2024" is labelled
    // "Maart 2024".
    for (const std::string& month : nl_months()) {
        const Regex re("\\b" + Regex::escape(month) + R"(\s+(20\d{2})\b)", Regex::kIgnoreCase);
        if (auto m = re.search(trimmed)) return {true, month + " " + m->str(1)};
    }
    return {};
}

std::vector<size_t> detect_segment_boundaries(const std::string& text,
                                              const std::vector<std::string>& anchors_in) {
    const std::vector<std::string> anchors =
        anchors_in.empty() ? std::vector<std::string>{"Statement of account", "Rekeningafschrift",
                                                      "Account statement"}
                           : anchors_in;
    // The set sorts the offsets and drops duplicates; split_page() depends on rising offsets when
    // it cuts the text between them.
    std::set<size_t> positions;
    for (const std::string& a : anchors) {
        if (a.empty()) continue;
        const Regex re(label_pattern(a), Regex::kIgnoreCase);
        for (const auto& m : re.find_all(text))
            positions.insert(m.start());
        // Anchors are alternatives in order of preference. Once one is found the rest are not
        // tried, since a header that prints two of them would be cut in two.
        if (!positions.empty()) break;
    }
    if (positions.empty()) {
        static const Regex account(R"(\d{2}[.\s]\d{2}[.\s]\d{2}[.\s]\d{3})");
        for (const auto& m : account.find_all(text))
            positions.insert(m.start());
    }
    return {positions.begin(), positions.end()};
}

std::optional<SegmentHeader> parse_segment_header(const std::string& text,
                                                  const HeaderLabels& labels) {
    // The first date with a year of this century, else the first with a two-digit year.
    static const Regex long_date(R"(\d{2}[-–/.]\d{2}[-–/.]20\d{2})");
    static const Regex short_date(R"(\d{2}[-–/.]\d{2}[-–/.]\d{2}\b)");
    // A segment without a readable date gives no header, and read_segment() skips it with a
    // warning: the period end is what undated rows and rows without a year are dated by.
    std::optional<Regex::Match> found = long_date.search(text);
    if (!found) found = short_date.search(text);
    if (!found) return std::nullopt;
    const std::optional<Date> period_end = normaliser::try_parse_date(hyphenated(found->str()));
    if (!period_end) return std::nullopt;
    SegmentHeader h;
    h.period_end = *period_end;
    static const Regex account(R"((\d{2})[.\s](\d{2})[.\s](\d{2})[.\s](\d{3}))");
    if (auto m = account.search(text))
        h.account_number = m->str(1) + "." + m->str(2) + "." + m->str(3) + "." + m->str(4);
    auto number_after = [&](const std::string& label) {
        // A colon or a bar may stand between label and number: "Page: 3" gives 3. A label not
        // found gives 0, which read_segment() replaces in the case of the page number.
        const Regex re(label_pattern(label) + R"(\s*[:|]?\s*(\d+))", Regex::kIgnoreCase);
        auto m = re.search(text);
        return m ? to_int(m->view(1)) : 0;
    };
    h.ordering_key_value = number_after(labels.ordering_key);
    h.page_no = number_after(labels.page_number);
    h.total_pages = number_after(labels.total_pages);
    auto amount_after = [&](const std::string& label) {
        // Up to 50 characters that are neither digits nor line breaks may separate label and
        // figure, which lets a currency through: "New balance EUR 1.234,56" captures "1.234,56". A
        // missing or unreadable figure gives zero, so the caller cannot tell it from a printed
        // zero.
        const Regex re(label_pattern(label) + R"([^\d\n]{0,50}([\d.,]+))", Regex::kIgnoreCase);
        auto m = re.search(text);
        return m ? read_comma_decimal(m->str(1), LoneDots::kDecimalMark).value_or(Decimal())
                 : Decimal();
    };
    h.previous_balance = amount_after(labels.previous_balance);
    h.new_balance = amount_after(labels.new_balance);
    h.total_debit = amount_after(labels.total_debit);
    h.total_credit = amount_after(labels.total_credit);
    return h;
}

Date infer_transaction_year(int day, int month, const Date& stmt_date,
                            const std::optional<Date>& previous_txn_date) {
    // A month after the statement's own must lie in the year before: on a statement of 15 January
    // 2024, a row of 28 December becomes 2023-12-28.
    const int year = month <= stmt_date.month ? stmt_date.year : stmt_date.year - 1;
    // 29 February in a year without one takes the statement date instead of failing.
    if (!Date::valid(year, month, day)) return stmt_date;
    Date d{year, month, day};
    // Rows are expected in rising date order, so an earlier date moves up one year. On a statement
    // of 28 February 2024, a row of 1 March first reads as 2023-03-01; after a row of 20 February
    // 2024 it becomes 2024-03-01.
    if (previous_txn_date && d < *previous_txn_date && Date::valid(year + 1, month, day))
        d = Date{year + 1, month, day};
    return d;
}

DescriptionParts parse_abn_amro_description(const std::string& raw) {
    DescriptionParts p;
    const std::string up = to_upper(strip(raw));
    // The text must begin with the type, and the first entry that fits is taken. Without a type
    // the merchant name stays empty, and parse_transaction_rows() then uses the full description.
    for (const char* t : {"BEA", "SEPA", "IDEAL", "CCV", "ACC", "DIV", "GM"}) {
        if (up.rfind(t, 0) == 0) {
            p.txn_type = t;
            break;
        }
    }
    static const Regex ref(R"(NR:\s*([A-Za-z0-9]+))", Regex::kIgnoreCase);
    if (auto m = ref.search(raw)) p.reference = m->str(1);
    static const Regex time(R"(\d{2}:\d{2})");
    if (auto m = time.search(raw)) p.raw_time = m->str();
    if (p.txn_type == "BEA" || p.txn_type == "CCV" || p.txn_type == "IDEAL") {
        static const Regex prefix(R"(^\s*(?:BEA|CCV|IDEAL)\s*(?:NR:\s*[A-Za-z0-9]+)?\s*)",
                                  Regex::kIgnoreCase);
        static const Regex stamp(R"(,\s*\d{2}-\d{2}-\d{2}/\d{2}:\d{2})");
        static const Regex pas(R"(PAS\d+)", Regex::kIgnoreCase);
        // What remains after removing the known parts is the merchant. "BEA NR:AB12C3 Bakery,
        // 05-01-24/14:30 PAS123" loses the type and reference, then the time stamp, then the card
        // number, and leaves "Bakery".
        std::string name = prefix.replace(raw, "");
        name = stamp.replace(name, "");
        name = pas.replace(name, "");
        p.merchant_name = strip(name);
    } else if (p.txn_type == "SEPA") {
        const Regex& iban = labelled_iban_pattern(IbanWriting::kCompact);
        // The name ends at a comma or a line end, so on a merged line without commas it takes in
        // whatever follows.
        static const Regex name(R"((?:Naam|Name):\s*([^\n,]+))", Regex::kIgnoreCase);
        if (auto m = iban.search(raw)) p.counterparty_iban = m->str(1);
        if (auto m = name.search(raw)) {
            p.counterparty_name = strip(m->str(1));
            p.merchant_name = p.counterparty_name;
        }
    }
    return p;
}

namespace {

// The segment's lines; with `merge`, continuation lines joined to the row they continue.
std::vector<std::string> segment_lines(const std::string& segment_text, bool merge) {
    std::vector<std::string> lines;
    {
        std::istringstream in(segment_text);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
    }
    if (!merge) return lines;
    // A row may start with stray bars, exclamation marks or commas, and a number of two to four
    // digits may precede its date. Balance lines count as starts too, so that they are not joined
    // to the transaction above them.
    static const Regex starts_row(
        R"(^[|!,\s]*(?:(?:\d{2,4}\s+)?\d{2}[-–/.]\d{2}|[+-]?[\d.,]+\s+(?:Saldo|Balance|Opening|Closing)|(?:Saldo|Balance|Opening|Closing|Nuovo|Previous)))",
        Regex::kIgnoreCase);
    std::vector<std::string> merged;
    for (const std::string& l : lines) {
        if (strip(l).empty()) continue;
        if (starts_row.search(l) || merged.empty()) {
            // Text above the first row, such as the segment's header lines, is dropped in merge
            // mode. After that, "05-01 Rent" followed by "flat 12 650,00" becomes "05-01 Rent flat
            // 12 650,00", which the row pattern can match.
            if (!starts_row.search(l) && merged.empty()) continue;  // nothing to join to
            merged.push_back(l);
        } else {
            merged.back() += " " + l;
        }
    }
    return merged;
}

struct RowDate {
    Date date;
    bool read = true;  // false when taken from the row before or the period
};

// The row's date from its day, month and perhaps year (as hyphenated gives them); none when it
// is no real date.
std::optional<RowDate> row_date(const std::string& dt, const SegmentHeader& header,
                                const std::optional<Date>& previous, bool year_inference) {
    // A row without a date takes that of the last row whose date was read, or the period end
    // before there is one, and is marked as not read.
    if (dt.empty() || dt == "—") return RowDate{previous.value_or(header.period_end), false};
    // "19.01." ends in the dot that ends a German date.
    std::string_view printed = dt;
    if (printed.ends_with('-')) printed.remove_suffix(1);
    // With inference the context year is a placeholder that is replaced below: "28-12" under a
    // period ending 15 January 2024 reads as 28 December 2000 and ends as 2023-12-28. Without
    // inference the year of the period end is final.
    const int context_year = year_inference ? kAnyLeapYear : header.period_end.year;
    const std::optional<normaliser::ReadDate> read =
        normaliser::try_read_date(printed, context_year);
    if (!read) return std::nullopt;
    if (read->year_printed || !year_inference) return RowDate{read->date};
    return RowDate{
        infer_transaction_year(read->date.day, read->date.month, header.period_end, previous)};
}

// The row's amount: a credit capture as printed, else the amount capture (a debit when a credit
// column is mapped), each by the general reader, else with the comma as the decimal mark. A zero
// printed in the credit column beside a debit figure ("650,00 0,00") is the debit's row: reading
// the zero would lose the debit.
std::optional<Decimal> row_amount(const std::string& amount_text, const std::string& credit_text,
                                  bool credit_mapped) {
    if (!strip(credit_text).empty()) {
        std::optional<Decimal> credit = try_parse_amount(credit_text);
        if (!credit) credit = read_comma_decimal(credit_text, LoneDots::kThousandsMark);
        // An unreadable credit ends here as none, even beside a readable debit, and the caller
        // skips the row with a warning. For "650,00" with "0,00" in the credit column the code
        // goes on and returns -650.00.
        if (!credit || !credit->is_zero() || amount_text.empty()) return credit;
    }
    if (amount_text.empty()) return Decimal();
    std::optional<Decimal> amount = try_parse_amount(amount_text);
    if (!amount) amount = read_comma_decimal(amount_text, LoneDots::kThousandsMark);
    // With a credit column mapped, the amount column holds debits, which are printed without a
    // sign. A figure already negative is left alone, as negating it would turn the debit into a
    // credit.
    if (amount && credit_mapped && amount->is_positive()) amount = -*amount;
    return amount;
}

// Words of the description that settle a sign the page leaves open. Only for such a sign: a
// printed one stands whatever the words say.
void apply_sign_keywords(const std::string& up, Decimal& amount) {
    // The credit words are tested first and settle the matter even when the sign already agrees.
    // "RIMBORSO SPESE" holds a word from both lists and ends as a credit: -20 becomes 20. The text
    // must be in upper case, as the words are compared byte for byte.
    if (contains_any(up, {"RIMBORSO", "ACCREDITO", "STIPENDIO", "VERSAMENTO", "VERS. CONTANTE",
                          "ACCREDITO INTERESSI"})) {
        if (!amount.is_negative()) return;
        amount = -amount;
        debug_line("sign turned to credit by a keyword");
        return;
    }
    if (contains_any(up, {"ADDEBITO", "PAGAMENTO", "PRELIEVO", "COMMISSIONE", "SPESE", "CANONE",
                          "ONERI", "ADDEBITO INTERESSI"})) {
        if (!amount.is_positive()) return;
        amount = -amount;
        debug_line("sign turned to debit by a keyword");
    }
}

// One matched line's captures, by the column mapping.
struct RowCaptures {
    std::string date, description, amount, credit, balance;
};

RowCaptures captures_of(const Regex::Match& m, const RowPatterns& patterns) {
    auto capture = [&](const char* role) -> std::string {
        auto it = patterns.column_mapping.find(role);
        if (it == patterns.column_mapping.end()) return {};
        // Role numbers count from 0 for the date, while group 0 of a match is the whole line,
        // hence the shift by one. With the default mapping the description (1) is group 2, the
        // amount (2) group 3 and the balance (4) group 5.
        const size_t group = static_cast<size_t>(it->second) + 1;
        return m.matched(group) ? strip(m.str(group)) : std::string();
    };
    RowCaptures c;
    c.date = m.matched(1) ? m.str(1) : std::string();
    c.description = capture("description");
    c.amount = capture("amount");
    // A mapping may call the column "debit" instead of "amount"; the later code sees one field for
    // both.
    if (c.amount.empty()) c.amount = capture("debit");
    c.credit = capture("credit");
    c.balance = capture("balance");
    return c;
}

// A balance row sets the header's balance and is no transaction; false for any other row.
bool read_balance_row(const std::string& up, const RowCaptures& c, SegmentHeader& header) {
    const bool opening =
        contains_any(up, {"SALDO INIZIALE", "OPENING BALANCE", "BEGINSALDO", "SALDO AL"});
    const bool closing = contains_any(up, {"SALDO FINALE", "CLOSING BALANCE", "EINDSALDO"});
    if (!opening && !closing) return false;
    const auto v = try_parse_amount(c.amount.empty() ? c.credit : c.amount);
    // A balance text without a readable figure is not treated as a balance row; the caller goes on
    // with it as with any other row.
    if (!v) return false;
    (opening ? header.previous_balance : header.new_balance) = *v;
    return true;
}

}  // namespace

RowsResult parse_transaction_rows(const std::string& segment_text, SegmentHeader& header,
                                  const RowPatterns& patterns, bool year_inference) {
    // A date (day and month, perhaps a year), the description, an amount and up to two more.
    static const std::string kAmount = R"(-?(?:[\d.]+,\d{2}|[\d,.]+\.\d{2}))";
    // Figures need two decimals, which keeps house numbers and the like in the description. The
    // description is matched as short as possible: in "05-01 Rent 650,00 1.200,00" it is "Rent",
    // and both figures land in their own groups. A currency sign may close the line.
    static const std::string kDefaultRow =
        "^(\\d{2}[-–/.]\\d{2}(?:[-–/.]\\d{2,4})?)\\s+(.+?)\\s+(" + kAmount + ")(?:\\s+(" + kAmount +
        "))?(?:\\s+(" + kAmount + "))?\\s*[€$£¥]?\\s*$";
    RowsResult result;
    std::unique_ptr<Regex> row_re;
    try {
        // A pattern from the profile replaces the default. If it does not compile, the segment
        // yields one warning and no rows instead of ending the scan.
        row_re = std::make_unique<Regex>(patterns.row_pattern.value_or(kDefaultRow));
    } catch (const RegexError& e) {
        result.warnings.push_back(std::string("Bad row pattern: ") + e.what());
        return result;
    }
    const bool credit_mapped = patterns.column_mapping.count("credit") > 0;

    int matches = 0;
    std::optional<Date> previous;
    for (const std::string& line : segment_lines(segment_text, patterns.merge_multiline)) {
        auto m = row_re->search(line);
        if (!m) continue;
        // Counted before the checks below, so a line that is skipped, or read as a balance, still
        // lowers the confidence.
        ++matches;
        const RowCaptures c = captures_of(*m, patterns);
        if (c.amount.empty() && c.credit.empty()) continue;
        const std::string dt = hyphenated(c.date);
        const std::optional<RowDate> date = row_date(dt, header, previous, year_inference);
        if (!date) {
            result.warnings.push_back("Skipped row — bad date '" + dt +
                                      "': day is out of range for month");
            debug_line("skipped a row with an unreadable date");
            continue;
        }
        const std::string up = to_upper(c.description);
        // This must come before the amount is handled, or the opening or closing balance would be
        // added as a transaction. The header is the caller's own, so the balance found here
        // replaces the one read after its label.
        if (read_balance_row(up, c, header)) continue;
        // The page gives the sign when the figure carries one, or when the row prints both
        // a debit and a credit figure so that the credit's place says it; a lone figure in a
        // mapped column may be either.
        const bool both_printed = !strip(c.credit).empty() && !strip(c.amount).empty();
        const bool sign_printed =
            both_printed || normaliser::prints_sign(strip(c.credit).empty() ? c.amount : c.credit);
        std::optional<Decimal> amount = row_amount(c.amount, c.credit, credit_mapped);
        if (!amount) {
            result.warnings.push_back("Skipped row — bad amount");
            debug_line("skipped a row with an unreadable amount");
            continue;
        }
        if (!sign_printed) apply_sign_keywords(up, *amount);

        const DescriptionParts parts = parse_abn_amro_description(c.description);
        OcrRow row;
        row.id = uuid4();
        row.date = date->date;
        row.description = c.description;
        // Types without merchant parsing leave the merchant name empty; the printed description
        // then stands in.
        row.description_clean = parts.merchant_name.empty() ? c.description : parts.merchant_name;
        row.amount = *amount;
        // An unreadable balance leaves the field empty and the row is still kept, unlike an
        // unreadable amount.
        if (!c.balance.empty()) row.balance = try_parse_amount(c.balance);
        row.page_number = header.page_no;
        // The count covers accepted rows and restarts at 1 in each segment, so it is unique just
        // within its segment.
        row.row_number = static_cast<int>(result.rows.size()) + 1;
        row.counterparty_iban = parts.counterparty_iban;
        row.counterparty_name = parts.counterparty_name;
        row.date_read = date->read;
        row.sign_printed = sign_printed;
        // A filled-in date is no evidence for the years of the rows after it.
        if (date->read) previous = date->date;
        result.rows.push_back(std::move(row));
        debug_line(fmt::format("row {} accepted", result.rows.size()));
    }
    // Ten matched lines of which eight became rows give 0.8. A segment where no line fits the
    // pattern gives 1.0, since nothing was lost.
    result.confidence =
        matches == 0 ? 1.0 : std::min(1.0, static_cast<double>(result.rows.size()) / matches);
    return result;
}

// ---------------------------------------------------------------- the whole document

namespace {

struct PageSegment {
    std::string text;
    int col_x = 0;
};

std::vector<PageSegment> split_page(Pix* image, const std::string& layout_type,
                                    const std::vector<std::string>& anchors,
                                    const std::string& languages, const Deadline& deadline) {
    std::vector<PageSegment> out;
    if (layout_type != "multi_segment_grid") {
        out.push_back({columnar_ocr_text(image, languages, deadline), 0});
        return out;
    }
    const int width = static_cast<int>(pixGetWidth(image));
    const int height = static_cast<int>(pixGetHeight(image));
    // The halves are recognised separately so that lines of neighbouring statements do not run
    // into one. With an odd width the right half takes the spare pixel: 2481 splits into 1240 and
    // 1241.
    const int cut = width / 2;
    for (int col = 0; col < 2; ++col) {
        BOX* box = boxCreate(col == 0 ? 0 : cut, 0, col == 0 ? cut : width - cut, height);
        PixPtr half(pixClipRectangle(image, box, nullptr));
        // pixClipRectangle copies the pixels and does not take over the box, so it is freed here,
        // before the null check can leave the loop turn.
        boxDestroy(&box);
        if (!half) continue;
        const std::string text = columnar_ocr_text(half.get(), languages, deadline);
        const std::vector<size_t> bounds = detect_segment_boundaries(text, anchors);
        const int col_x = col == 0 ? 0 : cut;
        // With one anchor or none, the whole half is one segment, including text above the anchor.
        // A blank half passes through here as empty text and later gives a "could not parse
        // header" warning.
        if (bounds.size() <= 1) {
            out.push_back({text, col_x});
            continue;
        }
        for (size_t i = 0; i < bounds.size(); ++i) {
            // With anchors at 40 and 900 in a text of 1500 bytes the segments are 40 to 900 and
            // 900 to 1500. The first 40 bytes belong to no segment and are dropped.
            const size_t end = i + 1 < bounds.size() ? bounds[i + 1] : text.size();
            out.push_back({text.substr(bounds[i], end - bounds[i]), col_x});
        }
    }
    return out;
}

// The reader's own bound, or the end of the request's budget when that comes first.
Deadline scan_deadline(const OcrLimits& limits) {
    Deadline deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(limits.max_seconds));
    if (const std::optional<TimeBudget> budget = current_budget())
        deadline = std::min(*deadline, budget->deadline());
    return deadline;
}

// The bank read from the first page, lightly rendered.
std::string detected_bank(const pdf::Document& doc, BankProfiles& profiles,
                          const Deadline& deadline, std::vector<std::string>& warnings) {
    PixPtr first;
    try {
        first = render(doc.page(0), kDetectDpi, 0, pdf::ColourSpace::kRgb);
    } catch (const std::exception&) {
    }
    if (!first) throw std::runtime_error("Could not render first page");
    // The bank's languages are not known yet, so this reading uses "eng". If it runs past the
    // deadline, OcrTimeUp leaves parse_scanned_pdf(): no page has been read, so there is no
    // partial result to return.
    const BankDetectionResult found =
        detect_bank_from_ocr(columnar_ocr_text(first.get(), "eng", deadline), profiles);
    // Added on success as well, so the list of warnings always shows which bank was detected and
    // by what method.
    warnings.push_back(
        fmt::format("Bank auto-detected: {} (confidence {}%, method: {})", found.bank_id,
                    static_cast<int>(std::lround(found.confidence * 100)), found.method));
    if (found.confidence < kLowDetectionConfidence)
        warnings.push_back(
            "WARNING: Bank auto-detection confidence is low. Consider selecting bank "
            "manually for better accuracy.");
    return found.bank_id;
}

// The profile of `bank_id`, else the fallback's; `bank_id` becomes the one used.
std::shared_ptr<const BankProfile> chosen_profile(BankProfiles& profiles, std::string& bank_id,
                                                  std::vector<std::string>& warnings) {
    if (bank_id == "unknown") {
        bank_id = kFallbackProfile;
        warnings.push_back("Using ABN AMRO profile as fallback for unknown bank");
    }
    // find() gives null both for a missing profile and for one that cannot be read, and either
    // leads to the fallback. If the fallback has no usable profile, the scan ends with an
    // exception.
    if (auto profile = profiles.find(bank_id)) return profile;
    warnings.push_back("Profile " + bank_id + " not found; using abn_amro_nl");
    bank_id = kFallbackProfile;
    if (auto profile = profiles.find(bank_id)) return profile;
    throw std::runtime_error("Bank profile not found: " +
                             (profiles.folder() / (bank_id + ".json")).string());
}

// One scan being read: what its profile says and where the reading goes.
struct ScanReader {
    // Held by reference, like `result`: the caller must keep both alive while the pages are read.
    const BankProfile& profile;
    std::string languages;  // the profile's, joined with "+"
    Deadline deadline;
    ScannedStatementResult& result;

    const ScannedPdfFormat& format() const { return profile.formats.scanned_pdf; }
    bool separators() const {
        // Setting a pattern is enough to turn the check on, even where `present` is false.
        return format().separator_pages.pattern.has_value() || format().separator_pages.present;
    }

    // The page's own /Rotate is already applied when it is rendered; only a scan drawn
    // sideways needs turning.
    int page_turn(const pdf::Page& page, int i) {
        if (page.geometry().rotation != 0) {
            // Recorded for the caller, keyed by the page's index from 0. The answer is 0 because
            // rendering has already applied this rotation, and turning again would undo it.
            result.rotation_corrections[i] = page.geometry().rotation;
            return 0;
        }
        int turn = 0;
        try {
            PixPtr grey = render(page, kDetectDpi, 0, pdf::ColourSpace::kGray);
            turn = detect_orientation(grey.get());
        } catch (const std::exception&) {
            turn = 0;
        }
        if (turn != 0) result.rotation_corrections[i] = turn;
        return turn;
    }

    // The label of a separator page, read from a quick reading of the image at a third.
    std::optional<std::string> separator_label(Pix* image) const {
        // An A4 page at 300 dpi is about 2480 pixels wide and shrinks to 826, enough for a few
        // large words at a fraction of the time. The size is kept to at least one pixel each way.
        const int w = static_cast<int>(pixGetWidth(image)) / kQuickTextDivisor;
        const int h = static_cast<int>(pixGetHeight(image)) / kQuickTextDivisor;
        PixPtr small(pixScaleToSize(image, std::max(1, w), std::max(1, h)));
        if (small)
            pixSetResolution(small.get(), static_cast<int>(kRowDpi) / kQuickTextDivisor,
                             static_cast<int>(kRowDpi) / kQuickTextDivisor);
        const std::string quick =
            small ? columnar_ocr_text(small.get(), languages, deadline) : std::string();
        const SeparatorResult sep = is_separator_page(quick, format().separator_pages.pattern);
        if (!sep.separator) return std::nullopt;
        // A separator without a label gives an empty string, since none already means an ordinary
        // page.
        return sep.label.value_or("");
    }

    void read_segment(const PageSegment& seg, int i, size_t j) {
        std::optional<SegmentHeader> header =
            parse_segment_header(seg.text, format().header_field_labels);
        if (!header) {
            result.parse_warnings.push_back(
                fmt::format("Page {}, segment {}: could not parse header — skipped", i, j));
            return;
        }
        // Page numbers count from 1: a header without one takes the page's own.
        if (header->page_no <= 0) header->page_no = i + 1;
        // The header goes in by reference and balance rows may change it, so the segment below
        // must be filled after this call.
        RowsResult rows =
            parse_transaction_rows(seg.text, *header, profile.description_patterns.row_patterns(),
                                   format().date_format.year_inference_required);
        for (auto& w : rows.warnings)
            result.parse_warnings.push_back(std::move(w));
        StatementSegment s;
        s.ordering_key = header->ordering_key_value;
        // The index of the page in the file, from 0, which finish() sorts by. The rows carry the
        // header's printed page number instead.
        s.page_no = i;
        s.segment_index = static_cast<int>(j);
        s.account_number = header->account_number;
        // No start of the period is read from the page; the first accepted row stands for it, and
        // a segment without rows starts and ends on the same day.
        s.period_start = rows.rows.empty() ? header->period_end : rows.rows.front().date;
        s.period_end = header->period_end;
        s.previous_balance = header->previous_balance;
        s.new_balance = header->new_balance;
        s.total_debit = header->total_debit;
        s.total_credit = header->total_credit;
        s.transactions = std::move(rows.rows);
        s.ocr_confidence = rows.confidence;
        result.segments.push_back(std::move(s));
    }

    // Throws OcrTimeUp when recognition runs past the bound.
    void read_page(const pdf::Page& page, int i) {
        const int turn = page_turn(page, i);
        PixPtr image;
        try {
            // The detected angle is how far the page is turned clockwise, so the rendering turns
            // it the rest of the circle: 90 gives 270, and 0 stays 0 through the modulo.
            image = render(page, kRowDpi, (360 - turn) % 360, pdf::ColourSpace::kRgb);
        } catch (const std::exception&) {
        }
        if (!image) {
            result.parse_warnings.push_back(fmt::format("Page {}: could not render — skipped", i));
            return;
        }
        // Checked before the full reading, so a separator page costs one small recognition and
        // contributes a label but no segments.
        if (separators()) {
            if (auto label = separator_label(image.get())) {
                result.separator_pages_found.push_back(*label);
                return;
            }
        }
        // Recognition is finished for the whole page before the first segment is stored. Running
        // out of time therefore cannot leave half a page in the result.
        const std::vector<PageSegment> segs =
            split_page(image.get(), format().layout.type, format().segment_detection.anchor_text,
                       languages, deadline);
        for (size_t j = 0; j < segs.size(); ++j)
            read_segment(segs[j], i, j);
    }

    void read_pages(const pdf::Document& doc, const OcrLimits& limits) {
        const int pages = doc.page_count();
        const auto stop = [&](int read, const char* why) {
            log_stderr(
                fmt::format("[sidecar] OCR: stopped after {} of {} pages ({}).", read, pages, why));
            result.parse_warnings.push_back(
                fmt::format("OCR stopped after {} of {} pages ({})", read, pages, why));
        };
        for (int i = 0; i < pages; ++i) {
            // The page index equals the number of pages already handled: with a limit of 20 and 25
            // pages, the loop stops at index 20 and reports 20 of 25.
            if (i >= limits.max_pages) return stop(i, "page limit");
            if (std::chrono::steady_clock::now() > *deadline) return stop(i, "time limit");
            // A page whose recognition runs past the bound is left out whole.
            try {
                read_page(doc.page(i), i);
            } catch (const OcrTimeUp&) {
                return stop(i, "time limit");
            }
        }
    }
};

// Segments in reading order, the account, the overall confidence and the bank's name.
void finish(ScannedStatementResult& result, const BankProfile& profile) {
    // ocr_strategy() relies on this order, taking the opening balance from the first segment and
    // the closing one from the last. A segment without a statement number has key 0 and sorts to
    // the front, then by page and position.
    std::stable_sort(result.segments.begin(), result.segments.end(),
                     [](const StatementSegment& a, const StatementSegment& b) {
                         return std::tie(a.ordering_key, a.page_no, a.segment_index) <
                                std::tie(b.ordering_key, b.page_no, b.segment_index);
                     });
    std::vector<std::string> accounts;
    for (const auto& s : result.segments)
        if (s.account_number != "unknown" &&
            std::find(accounts.begin(), accounts.end(), s.account_number) == accounts.end())
            accounts.push_back(s.account_number);
    if (accounts.size() > 1)
        result.parse_warnings.push_back(
            "Multiple account numbers detected: " + join(accounts, ", ") +
            ". This PDF may contain statements for more than one "
            "account.");
    // Accounts are gathered in reading order, so the first known one stands for the document;
    // segments whose account was not found do not count as a second account.
    if (!accounts.empty()) result.account_number = accounts.front();
    double sum = 0;
    for (const auto& s : result.segments)
        sum += s.ocr_confidence;
    // A plain mean over the segments, whatever their number of rows: 1.0 and 0.5 give 0.75.
    // Without segments it is 0, where dividing would give no number.
    result.overall_confidence =
        result.segments.empty() ? 0.0 : sum / static_cast<double>(result.segments.size());
    result.bank_name = profile.bank_name.value_or(result.bank_id);
}

}  // namespace

ScannedStatementResult parse_scanned_pdf(BankProfiles& profiles, const std::filesystem::path& file,
                                         const std::optional<std::string>& bank_id_in,
                                         const OcrLimits& limits) {
    if (!ocr_available()) throw OcrUnavailable("OCR unavailable: " + ocr_unavailable_reason());
    const IdleCoresOnly idle_cores;
    // Taken before the file is opened, so that opening, detection and page reading share a single
    // bound.
    const Deadline deadline = scan_deadline(limits);
    const pdf::Document doc = pdf::Document::open(file);
    ScannedStatementResult result;
    result.source_file = file.string();

    // An empty id counts as none and starts detection.
    std::string bank_id = bank_id_in.value_or("");
    if (bank_id.empty()) bank_id = detected_bank(doc, profiles, deadline, result.parse_warnings);
    // The shared pointer must stay in scope while ScanReader and finish() use the reference to its
    // profile.
    const std::shared_ptr<const BankProfile> profile =
        chosen_profile(profiles, bank_id, result.parse_warnings);
    result.bank_id = bank_id;

    // Tesseract takes several languages joined with a plus sign: "nld" and "eng" become "nld+eng".
    const std::string languages =
        profile->languages.empty() ? std::string("eng") : join(profile->languages, "+");
    ScanReader{*profile, languages, deadline, result}.read_pages(doc, limits);
    finish(result, *profile);
    return result;
}

ScannedStatementResult parse_scanned_pdf(const std::filesystem::path& file,
                                         const std::optional<std::string>& bank_id,
                                         const OcrLimits& limits) {
    BankProfiles profiles(BankProfiles::shipped_folder());
    return parse_scanned_pdf(profiles, file, bank_id, limits);
}

OcrStrategy ocr_strategy(const OcrLimits& limits) {
    auto profiles = std::make_shared<BankProfiles>(BankProfiles::shipped_folder());
    OcrStrategy over = ocr_strategy(*profiles, limits);
    // `over` holds a bare reference to the profiles, so this lambda captures the shared pointer
    // beside it. Returning `over` itself would leave that reference dangling once this function
    // ends.
    return [profiles, over](const std::filesystem::path& file) { return over(file); };
}

OcrStrategy ocr_strategy(BankProfiles& profiles, const OcrLimits& limits) {
    // The limits are copied but the profiles are captured by reference, so the caller's
    // BankProfiles must outlive the returned callable. In return its cache serves each file read
    // through it. Failures come out as exceptions from parse_scanned_pdf().
    return [&profiles, limits](const std::filesystem::path& file) -> std::optional<OcrResult> {
        const ScannedStatementResult scanned =
            parse_scanned_pdf(profiles, file, std::nullopt, limits);
        OcrResult out;
        for (const StatementSegment& s : scanned.segments) {
            for (const OcrRow& r : s.transactions) {
                RawRow row;
                row.id = r.id;
                row.date = r.date.to_string();
                // The cleaned description goes on, the merchant name where one was found; the full
                // printed text stays behind in the scan result.
                row.description = r.description_clean;
                row.amount = r.amount.to_string();
                if (r.balance) row.balance = r.balance->to_string();
                row.page_number = std::max(1, r.page_number);
                // Row numbers restart in each segment, so rows of different segments can share
                // one; the id tells them apart.
                row.row_number = r.row_number;
                if (!r.counterparty_iban.empty()) row.counterparty_iban = r.counterparty_iban;
                if (!r.counterparty_name.empty()) row.counterparty_name = r.counterparty_name;
                row.date_read = r.date_read;
                row.sign_printed = r.sign_printed;
                out.rows.push_back(std::move(row));
            }
        }
        out.confidence = scanned.overall_confidence;
        // The segments form one run from the first opening to the last closing balance: 1000 to
        // 1200 followed by 1200 to 900 gives 1000 and 900. With no segments these fields keep
        // their defaults, and front() and back() must not be called.
        if (!scanned.segments.empty()) {
            out.account_number = scanned.segments.front().account_number;
            out.previous_balance = scanned.segments.front().previous_balance;
            out.new_balance = scanned.segments.back().new_balance;
        }
        out.bank_id = scanned.bank_id;
        out.bank_name = scanned.bank_name;
        log_stderr(fmt::format("[sidecar] OCR: {} rows from {} segments (bank {}).",
                               out.rows.size(), scanned.segments.size(), scanned.bank_id));
        return out;
    };
}

}  // namespace kestrova::ingestion::ocr
