#include "services/ingestion/cascade/extraction_cascade.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

#include "core/account_number.h"
#include "core/digest.h"
#include "core/log.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time_budget.h"
#include "services/ingestion/cascade/statement_assembly.h"
#include "services/ingestion/column_engine/row_extraction.h"
#include "services/ingestion/harvesters/summary_figures.h"
#include "services/ingestion/normaliser/amounts.h"
#include "services/ingestion/normaliser/balance_verifier.h"
#include "services/ingestion/ocr/ocr_parser.h"
#include "services/ingestion/profiles/profile_store.h"

namespace kestrova::ingestion {
namespace {

namespace nm = normaliser;

// A strategy this sure of its rows (the column proof reports 1.0) keeps the signs it read.
constexpr double kTrustedSignsConfidence = 0.95;

bool text_empty(const std::optional<std::string>& s) {
    return !s || s->empty();
}

using normaliser::zero_cents;

StatementMeta meta_from_figures(const SummaryFigures& f) {
    StatementMeta m;
    m.opening_balance = f.opening_balance;
    m.closing_balance = f.closing_balance;
    m.total_debits = f.total_debits;
    m.total_credits = f.total_credits;
    return m;
}

}  // namespace

// ---------------------------------------------------------------- registry

namespace {

struct BankCode {
    const char* code;
    const char* name;
    bool iban;
    bool bic;
};

const std::vector<BankCode>& bank_codes() {
    static const std::vector<BankCode> codes = {
        {"ABNA", "ABN AMRO", true, true},
        {"RABO", "Rabobank", true, true},
        {"INGB", "ING", true, true},
        {"BUNQ", "Bunq", true, true},
        {"KNAB", "Knab", true, true},
        {"TRIO", "Triodos Bank", true, true},
        {"SNSB", "SNS Bank", true, true},
        {"ASNB", "ASN Bank", true, true},
        {"REGB", "RegioBank", true, true},
        {"FTSB", "Fidor Bank", true, true},
        {"BARC", "Barclays", true, true},
        {"HSBC", "HSBC", true, false},
        {"MIDL", "HSBC", false, true},
        {"LOYD", "Lloyds Bank", true, true},
        {"NWBK", "NatWest", true, true},
        {"SANT", "Santander", true, true},
        {"HALI", "Halifax", true, true},
        {"MONZ", "Monzo", true, true},
        {"STAR", "Starling Bank", true, true},
        {"REVO", "Revolut", true, true},
        {"WISE", "Wise", true, true},
        {"BOFA", "Bank of America", false, true},
        {"CHAS", "Chase Bank", false, true},
        {"CITI", "Citibank", false, true},
        {"PNBP", "Wells Fargo", false, true},
        {"WELL", "Wells Fargo", false, true},
        {"USBK", "US Bank", false, true},
        {"DBSS", "DBS Bank", false, true},
        {"SCBL", "Standard Chartered", false, true},
        {"BKCH", "Bank of China", false, true},
        {"ICBK", "ICBC", false, true},
    };
    return codes;
}

std::optional<std::string> lookup(std::string_view value, size_t offset, bool iban_table) {
    if (value.empty() || text::code_point_count(value) < 8) return std::nullopt;
    // The bank code is read from the identity, so a number printed with dashes or dots names
    // its bank too.
    const std::string v = account_identity(value);
    if (v.size() < offset + 4) return std::nullopt;
    const std::string code = v.substr(offset, 4);
    for (const BankCode& b : bank_codes()) {
        if (code == b.code && (iban_table ? b.iban : b.bic)) return std::string(b.name);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> get_bank_name_from_iban(std::string_view iban) {
    return lookup(iban, 4, true);
}

std::optional<std::string> get_bank_name_from_bic(std::string_view bic) {
    return lookup(bic, 0, false);
}

// ---------------------------------------------------------------- stored profiles

std::vector<Json> load_user_profiles(workspace::Workspace& ws) {
    try {
        std::vector<Json> out;
        for (Json p : list_profiles(ws)) {
            auto filled = [&](const char* key) {
                return p.contains(key) && p[key].is_string() && !p[key].get<std::string>().empty();
            };
            if (!filled("iban_normalized") && !filled("bank_anchor")) continue;
            p["rules"] = p.contains("mapping_rules") && p["mapping_rules"].is_object()
                             ? p["mapping_rules"]
                             : Json::object();
            if (!filled("bic_signature")) p["bic_signature"] = p.value("bic_normalized", Json());
            if (!filled("iban_signature")) p["iban_signature"] = p.value("iban_normalized", Json());
            out.push_back(std::move(p));
        }
        log_stderr(fmt::format(
            "[sidecar] Recognition: Successfully loaded {} profiles from SQLite.", out.size()));
        return out;
    } catch (const std::exception& e) {
        log_stderr(std::string("[sidecar] Recognition Error: Failed to query database: ") +
                   e.what());
        return {};
    }
}

// ---------------------------------------------------------------- small steps

bool is_supported(const std::filesystem::path& path) {
    return text::to_lower(path.extension().string()) == ".pdf";
}

std::string unsupported_format_message(const std::filesystem::path& path) {
    return "Unsupported file format: '" + text::to_lower(path.extension().string()) +
           "'. Kestrova requires original digital bank statements in PDF format.";
}

namespace {

struct PrintedPeriod {
    Date start, end;
};

// A period printed with numeric dates: "Period 15-12-2023 - 15-01-2024", "Periode ... t/m ...",
// "du ... au ...", "as of 01.10.2025 to 31.10.2025", a card's cycle "Opening/Closing Date
// 06/01/2025 - 06/30/2025" (else the span of its dates would end on the payment's due date).
const Regex& numeric_period_shape() {
    static const std::string date_shape =
        R"((\d{2}-\d{2}-\d{4}|\d{4}-\d{2}-\d{2}|\d{2}/\d{2}/\d{4}|\d{2}\.\d{2}\.\d{4}))";
    static const Regex printed_period(
        R"(\b(?:period[e]?|p[ée]riode|from|van|du|vom|as\s+of|closing\s+dates?)\b[^\n\d]{0,20})" +
            date_shape + R"(\s*(?:-|–|t/m|to|tot|until|au|bis)\s*)" + date_shape,
        Regex::kIgnoreCase);
    return printed_period;
}

std::optional<PrintedPeriod> numeric_period_of(const Regex::Match& m,
                                               std::string_view date_format) {
    const auto start = nm::try_parse_date(m.view(1), std::nullopt, date_format);
    const auto end = nm::try_parse_date(m.view(2), std::nullopt, date_format);
    if (!start || !end || *end < *start) return std::nullopt;
    return PrintedPeriod{*start, *end};
}

std::optional<PrintedPeriod> numeric_period(std::string_view text, std::string_view date_format) {
    const auto m = numeric_period_shape().search(text);
    return m ? numeric_period_of(*m, date_format) : std::nullopt;
}

// A period printed with month words, the year once at the end or with each date: "March 1 –
// March 31, 2024", "January 14, 2021 through February 10, 2021", "1 February to 1 March, 2019",
// "12th Feb 2022 to 11th Mar 2022". A start later than the end lies in the year before.
std::vector<PrintedPeriod> worded_periods(std::string_view text) {
    static const std::string to = R"(\s*(?:-|–|—|to|through|thru|until|till|au|bis|tot|t/m)\s*)";
    static const std::string month_day = R"((\p{L}{3,}\.?\s+\d{1,2}(?:st|nd|rd|th)?))";
    static const std::string day_month = R"((\d{1,2}(?:st|nd|rd|th)?\s+\p{L}{3,}\.?))";
    static const std::string year = R"((?:,?\s+(\d{4}))?)";
    static const Regex shapes[] = {
        Regex(month_day + year + to + month_day + R"(,?\s+(\d{4}))", Regex::kIgnoreCase),
        Regex(day_month + year + to + day_month + R"(,?\s+(\d{4}))", Regex::kIgnoreCase),
    };
    std::vector<PrintedPeriod> out;
    for (const Regex& shape : shapes) {
        for (const Regex::Match& m : shape.find_all(text)) {
            const std::string end_year = m.str(4);
            const std::string start_year = m.matched(2) ? m.str(2) : end_year;
            const auto start = nm::try_parse_date(m.str(1) + " " + start_year);
            const auto end = nm::try_parse_date(m.str(3) + " " + end_year);
            if (!start || !end) continue;
            Date first = *start;
            if (!m.matched(2) && *end < first) first.year -= 1;
            if (*end < first || !Date::valid(first.year, first.month, first.day)) continue;
            out.push_back(PrintedPeriod{first, *end});
        }
    }
    return out;
}

std::optional<PrintedPeriod> worded_period(std::string_view text) {
    const std::vector<PrintedPeriod> all = worded_periods(text);
    return all.empty() ? std::nullopt : std::optional(all.front());
}

}  // namespace

std::vector<std::pair<Date, Date>> printed_periods(std::string_view text,
                                                   std::string_view date_format) {
    std::vector<std::pair<Date, Date>> out;
    for (const Regex::Match& m : numeric_period_shape().find_all(text))
        if (auto p = numeric_period_of(m, date_format)) out.emplace_back(p->start, p->end);
    for (const PrintedPeriod& p : worded_periods(text))
        out.emplace_back(p.start, p.end);
    return out;
}

StatementMeta extract_metadata(std::string_view all_text, std::string_view date_format,
                               std::optional<std::string_view> header) {
    StatementMeta meta;
    if (auto account = holder_account_number(header.value_or(all_text))) {
        const std::string run = text::strip(*account);
        meta.account_number = run;
        meta.account_number_masked = masked_account_number(run);
        log_stderr("[sidecar] Parser: account number read from the statement header.");
    }

    // The period the statement prints as one; else every full date printed bounds it.
    auto period = numeric_period(all_text, date_format);
    if (!period) period = worded_period(all_text);
    if (period) {
        meta.period_start = period->start;
        meta.period_end = period->end;
    } else {
        // One date printed (a statement date) is no period: the rows' dates give it instead.
        const PrintedSpan span = printed_date_span(all_text, date_format);
        if (span.first && span.last && *span.first < *span.last) {
            meta.period_start = span.first;
            meta.period_end = span.last;
        }
    }

    // A balance after its label: a date printed between them is passed over, as is a currency
    // sign or code before the figure ("Opening balance SGD 15,450.75"); the amount has exactly
    // two decimals and goes through the amount parser ("1.234,56" and "1,234.56").
    const std::string balance_tail =
        R"([ \t:]*(?:(?:\d{1,2}[./\-]\d{1,2}[./\-]\d{2,4}|\d{4}-\d{2}-\d{2})[ \t:]*)?)"
        R"((?:(?:[$€£¥]|S\$|US\$|HK\$|\b(?:USD|EUR|GBP|SGD|HKD|CAD|AUD|NZD|CHF|PLN|SEK|NOK|DKK)\b)[ \t]*)?)"
        R"((\(?[+\-]?\d[\d.,]*[.,]\d{2}\)?)(?![\d.,])(?:[ \t]*\b(CR|DR|D)\b)?)";
    static const Regex opening(
        R"((?:Beginsaldo|Opening balance|Openingsaldo|Vorig saldo|Saldo iniziale|Saldo al))" +
            balance_tail,
        Regex::kIgnoreCase);
    static const Regex closing(
        R"((?:Eindsaldo|Closing balance|Slototsaldo|Saldo finale))" + balance_tail,
        Regex::kIgnoreCase);
    auto read = [&](const Regex& re) -> std::optional<Decimal> {
        const auto m = re.search(all_text);
        if (!m) return std::nullopt;
        // The amount reader takes the parentheses and a mark right after the figure.
        const std::string printed = m->str(1) + (m->matched(2) ? m->str(2) : std::string());
        if (m->matched(2) && text::to_upper(m->str(2)) == "D") {
            const auto v = nm::try_parse_amount(m->view(1));
            return v ? std::optional<Decimal>(-v->abs()) : std::nullopt;
        }
        return nm::try_parse_amount(printed);
    };
    meta.opening_balance = read(opening);
    meta.closing_balance = read(closing);
    return meta;
}

std::optional<SummaryQuad> correct_degenerate_binding(const std::optional<Decimal>& o,
                                                      const std::optional<Decimal>& c,
                                                      const std::optional<Decimal>& d,
                                                      const std::optional<Decimal>& k,
                                                      const Decimal& captured_d,
                                                      const Decimal& captured_k) {
    if (!o || !c || !d || !k) return std::nullopt;
    const Decimal tol = Decimal::from_string("0.05");
    auto near = [&](const Decimal& a, const Decimal& b) { return (a - b).abs() <= tol; };
    if (!near(captured_d, *o) || !near(captured_k, *c)) return std::nullopt;
    if (near(captured_d, *d) && near(captured_k, *k)) return std::nullopt;
    if ((*d + *c - *o - *k).abs() > tol) return std::nullopt;
    log_stderr(fmt::format(
        "[sidecar] PARSE_PDF: Degenerate binding detected \u2014 swapping balances/totals roles: "
        "opening {}\u2192{}, closing {}\u2192{}, totals \u2192({}, {}).",
        o->to_string(), d->to_string(), c->to_string(), k->to_string(), o->to_string(),
        c->to_string()));
    return SummaryQuad{*d, *k, *o, *c};
}

// ---------------------------------------------------------------- the cascade

CascadeEngines default_engines(llm::ModelTasks& model, ocr::BankProfiles& ocr_profiles) {
    CascadeEngines engines;
    engines.column_engine = column_first_engine(model);
    // Refuses with OcrUnavailable when Tesseract or its language data is missing.
    engines.ocr = ocr::ocr_strategy(ocr_profiles);
    return engines;
}

CascadeEngines default_engines(llm::ModelTasks& model) {
    CascadeEngines engines;
    engines.column_engine = column_first_engine(model);
    engines.ocr = ocr::ocr_strategy();
    return engines;
}

Statement parse_file(const std::filesystem::path& path, const CascadeEngines& engines,
                     CascadeTrace* trace) {
    if (!is_supported(path)) throw std::invalid_argument(unsupported_format_message(path));
    return parse_pdf(path, engines, trace);
}

Statement parse_pdf(const std::filesystem::path& path, const CascadeEngines& engines,
                    CascadeTrace* trace) {
    StatementText doc(path);
    return parse_pdf(doc, engines, trace);
}

namespace {

// Fewer code points of text than this and the file is a scan or photo: no text strategy can
// read it, and a digital statement prints far more on its first page alone.
constexpr size_t kTextGateCodePoints = 100;
// Below this confidence the next strategies are tried: the column proof reports 1.0, the line
// harvesters 0.5 to 0.6, so only a proof or a better harvest stops the search.
constexpr double kConfidentRows = 0.5;
// The printed-totals bridge lends the engine's header values only above this confidence.
constexpr double kBridgeMetaConfidence = 0.8;
// Below this confidence OCR is tried: the text strategies found next to nothing.
constexpr double kOcrBelow = 0.4;
// The date-anchored harvest replaces rows already found when it has at least this many times
// as many: a low-confidence strategy that kept a handful of rows missed the rest.
constexpr size_t kRescueFactor = 3;

// What the strategies read and what they leave for the assembly.
struct CascadeRun {
    StatementText& doc;
    const CascadeEngines& engines;
    CascadeTrace& trace;
    std::string date_format;
    std::string currency;
    StatementMeta meta;
    std::vector<RawRow> rows;
    double confidence = 0.0;
    // A card statement: its balances are what the holder owes, and its rows are read and proven
    // in that sense.
    bool card = false;

    void take(std::vector<RawRow> found, double found_confidence, const char* strategy,
              bool proven = false) {
        rows = std::move(found);
        confidence = found_confidence;
        trace.strategy = strategy;
        trace.signs_proven = proven;
    }
};

// One strategy: whether it runs on what is known so far, and the run itself.
struct Strategy {
    const char* name;
    bool (*gate)(const CascadeRun&);
    void (*run)(CascadeRun&);
};

// The header figures hold the bank name from the start, naming none: the header values a
// strategy brings never fill it. Only OCR and the account number's registry entry name the
// bank.
StatementMeta without_bank_name(StatementMeta m) {
    m.bank_name.reset();
    return m;
}

bool has_bank_name(const std::optional<std::string>& name) {
    return name && !text::strip(*name).empty() && text::to_lower(text::strip(*name)) != "generic";
}

InteractiveMappingRequest engine_request(const CascadeRun& c) {
    InteractiveMappingRequest req;
    req.file_path = c.doc.path().string();
    req.date_format = c.date_format;
    if (!c.currency.empty()) req.currency_symbol = c.currency;
    return req;
}

bool printed_totals_gate(const CascadeRun& c) {
    if (!c.meta.total_debits || !c.meta.total_credits) {
        log_stderr(
            "[sidecar] AGNOSTIC MATH HARVESTER: Missing TD or TC. Mathematical proof impossible.");
        return false;
    }
    if (!c.engines.column_engine) {
        log_stderr("[sidecar] AGNOSTIC MATH HARVESTER: column-first engine not available.");
        return false;
    }
    return true;
}

void printed_totals(CascadeRun& c) {
    try {
        InteractiveMappingRequest req = engine_request(c);
        req.opening_balance = c.meta.opening_balance ? c.meta.opening_balance->to_string() : "0";
        req.closing_balance = c.meta.closing_balance ? c.meta.closing_balance->to_string() : "0";
        if (has_bank_name(c.meta.bank_name)) req.bank_name = c.meta.bank_name;
        req.account_holder = c.meta.account_holder;
        req.account_number = c.meta.account_number;
        ColumnEngineResult a = c.engines.column_engine(req);
        if (a.rows.empty()) {
            log_stderr(
                "[sidecar] AGNOSTIC BRIDGE FAILED: Forensic Engine could not find a "
                "mathematical proof.");
            return;
        }
        log_stderr(
            fmt::format("[sidecar] AGNOSTIC BRIDGE SUCCESS: Reconstructed {} "
                        "transactions (AI-Forensics unified).",
                        a.rows.size()));
        // The rows stand whatever the confidence; only a confident engine lends its header.
        c.take(std::move(a.rows), c.confidence, "printed_totals", a.signs_proven);
        if (a.confidence > kBridgeMetaConfidence) {
            c.confidence = a.confidence;
            c.meta.merge_missing(without_bank_name(a.meta));
        }
    } catch (const std::exception& e) {
        log_stderr(std::string("[sidecar] AGNOSTIC MATH HARVESTER ERROR: ") + e.what());
    }
}

bool column_first_gate(const CascadeRun& c) {
    return c.confidence < kConfidentRows && c.meta.opening_balance && c.meta.closing_balance;
}

void column_first(CascadeRun& c) {
    log_stderr("[sidecar] PARSE_PDF: Attempting COLUMN-FIRST Auto-Detection...");
    if (!c.engines.column_engine) return;
    try {
        InteractiveMappingRequest req = engine_request(c);
        req.opening_balance = c.meta.opening_balance->to_string();
        req.closing_balance = c.meta.closing_balance->to_string();
        ColumnEngineResult b = c.engines.column_engine(req);
        if (b.rows.empty()) return;
        c.take(std::move(b.rows), b.confidence, "column_first", b.signs_proven);
        if (b.meta.opening_balance) c.meta.opening_balance = b.meta.opening_balance;
        if (b.meta.closing_balance) c.meta.closing_balance = b.meta.closing_balance;
    } catch (const std::exception&) {
        // the column-first attempt is optional
    }
}

bool unsure(const CascadeRun& c) {
    return c.confidence < kConfidentRows;
}

void tables(CascadeRun& c) {
    log_stderr("[sidecar] PARSE_PDF: Low confidence. Trying secondary fallbacks...");
    Harvest h = extract_tables(c.doc);
    if (h.confidence > c.confidence) c.take(std::move(h.rows), h.confidence, "tables");
}

void generic_lines(CascadeRun& c) {
    Harvest h = parse_generic(c.doc);
    if (h.confidence <= c.confidence) return;
    c.take(std::move(h.rows), h.confidence, "generic");
    c.meta.merge_missing(without_bank_name(h.meta));
}

void date_anchored(CascadeRun& c) {
    Harvest h;
    try {
        h = parse_date_anchored(c.doc, c.meta.opening_balance, c.date_format, c.card);
    } catch (const std::exception& ex) {
        log_stderr(std::string("[sidecar] DATE-ANCHORED FALLBACK error: ") + ex.what());
        return;
    }
    if (h.rows.empty()) return;
    if (!c.rows.empty() && h.rows.size() < kRescueFactor * c.rows.size()) return;
    if (!c.rows.empty()) {
        log_stderr(
            fmt::format("[sidecar] DATE-ANCHORED RESCUE: replacing {} "
                        "low-confidence rows with {} date-anchored rows.",
                        c.rows.size(), h.rows.size()));
    }
    c.take(std::move(h.rows), h.confidence, "date_anchored");
    c.meta.merge_missing(without_bank_name(h.meta));
}

// A page's text layer holds the page's words when it has at least this many readable words,
// and they are at least this share of its words. A page of a statement prints a hundred words
// or more; a scan carries at most a sentence or two typed over its picture (a disclaimer, a
// stamp), and a font without a character map gives words of replacement or private-use
// glyphs: on such pages only the picture tells what the page says.
constexpr size_t kPageWords = 40;
constexpr double kReadableWordShare = 0.5;

// A word of letters or digits with no glyph the text layer could not name.
bool readable_word(const pdf::Word& word) {
    bool alnum = false;
    for (const char32_t c : text::to_u32(word.text)) {
        const bool private_use = (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
        if (c == 0xFFFD || private_use || c < 0x20) return false;
        alnum = alnum || text::is_alnum(c);
    }
    return alnum;
}

// Whether any page lacks usable words: OCR reads what a text layer does not hold; on pages
// whose words the text layer holds it would read them again, slowly, and find what the text
// strategies found.
bool some_page_lacks_text(StatementText& doc) {
    for (int page = 0; page < doc.page_count(); ++page) {
        const auto& words = doc.words(page);
        const auto readable =
            static_cast<size_t>(std::count_if(words.begin(), words.end(), readable_word));
        if (readable < kPageWords ||
            static_cast<double>(readable) < kReadableWordShare * static_cast<double>(words.size()))
            return true;
    }
    return false;
}

constexpr const char* kTextLayerRead = "every page has a readable text layer";

bool ocr_gate(const CascadeRun& c) {
    if (c.confidence >= kOcrBelow) return false;
    if (!some_page_lacks_text(c.doc)) {
        c.trace.ocr_skipped = kTextLayerRead;
        log_stderr("[sidecar] PARSE_PDF: OCR strategy not run: " + std::string(kTextLayerRead) +
                   ".");
        return false;
    }
    if (budget_spent()) {
        c.trace.ocr_skipped = kBudgetSpent;
        log_stderr("[sidecar] PARSE_PDF: OCR strategy not run: " + std::string(kBudgetSpent) + ".");
        return false;
    }
    if (c.engines.ocr) return true;
    c.trace.ocr_skipped = c.engines.ocr_unavailable_reason;
    log_stderr("[sidecar] PARSE_PDF: OCR strategy not run: " + c.engines.ocr_unavailable_reason +
               ".");
    return false;
}

void ocr(CascadeRun& c) {
    try {
        auto f = c.engines.ocr(c.doc.path());
        if (!f || f->rows.empty() || f->confidence <= c.confidence) return;
        c.take(std::move(f->rows), f->confidence, "ocr");
        StatementMeta& meta = c.meta;
        if (text_empty(meta.account_number_masked) && f->account_number &&
            *f->account_number != "unknown") {
            const std::string n = account_without_whitespace(*f->account_number);
            meta.account_number = n;
            meta.account_number_masked = masked_account_number(n);
        }
        if (!meta.opening_balance || meta.opening_balance->is_zero())
            meta.opening_balance = f->previous_balance;
        if (!meta.closing_balance || meta.closing_balance->is_zero())
            meta.closing_balance = f->new_balance;
        meta.parse_method = "ocr";
        if (f->bank_id) meta.bank_id = f->bank_id;
        if (f->bank_name) meta.bank_name = f->bank_name;
    } catch (const std::exception& e) {
        c.trace.ocr_skipped = e.what();
        log_stderr(std::string("[sidecar] PARSE_PDF: OCR strategy failed: ") + e.what());
    }
}

// The strategies in the order they are tried; each gate sees what the earlier ones left.
const std::vector<Strategy>& strategies() {
    static const std::vector<Strategy> table = {
        {"printed_totals", printed_totals_gate, printed_totals},
        {"column_first", column_first_gate, column_first},
        {"tables", unsure, tables},
        {"generic", unsure, generic_lines},
        {"date_anchored", unsure, date_anchored},
        {"ocr", ocr_gate, ocr},
    };
    return table;
}

}  // namespace

namespace {

// The statement's date order, when its text shows it, else the caller's default.
std::string date_format_of(const std::string& all) {
    std::string format(nm::kDayFirst);
    if (const auto detected = autodetect_date_format(all); detected && *detected != format) {
        log_stderr("[sidecar] DATE FORMAT: auto-detected " + *detected + " (caller default was " +
                   format + ")");
        format = *detected;
    }
    return format;
}

// The header figures found before any strategy runs.
StatementMeta header_figures(StatementText& doc) {
    // The header figures name no bank; the log keeps the finder's name for that case.
    StatementMeta meta = meta_from_figures(discover_metadata(header_grid(doc)));
    log_stderr(fmt::format(
        "[sidecar] PARSE_PDF: AI Metadata Discovery complete. Bank={}, Balances=[{} -> {}]",
        text_empty(meta.bank_name) ? std::string("math brain") : text::to_lower(*meta.bank_name),
        meta.opening_balance ? "found" : "None", meta.closing_balance ? "found" : "None"));
    return meta;
}

// Balances and totals bound as each other's are swapped back when the rows' debits and
// credits show it.
void correct_binding(const std::vector<RawRow>& rows, StatementMeta& meta, CascadeTrace& tr) {
    if (rows.empty() || !meta.closing_balance || !meta.opening_balance) return;
    try {
        Decimal debits = zero_cents(), credits = zero_cents();
        for (const RawRow& r : rows) {
            const Decimal a = nm::parse_amount(r.amount.value_or(""));
            if (a.is_negative())
                debits += a.abs();
            else
                credits += a;
        }
        const auto q =
            correct_degenerate_binding(meta.opening_balance, meta.closing_balance,
                                       meta.total_debits, meta.total_credits, debits, credits);
        if (!q) return;
        meta.opening_balance = q->opening;
        meta.closing_balance = q->closing;
        meta.total_debits = q->total_debits;
        meta.total_credits = q->total_credits;
        tr.degenerate_binding = true;
    } catch (const std::exception& e) {
        log_stderr(std::string("[sidecar] PARSE_PDF: degenerate-binding check skipped: ") +
                   e.what());
    }
}

// What the statement assembly takes from the run: balances, normalisation, sign passes, totals
// and period.
AssemblyInput assembly_input(CascadeRun& c, const std::filesystem::path& path,
                             const std::optional<std::string>& file_hash) {
    const StatementMeta& meta = c.meta;
    AssemblyInput in;
    in.rows = std::move(c.rows);
    in.file = path;
    in.file_hash = file_hash;
    in.opening_balance = meta.opening_balance;
    in.closing_balance = meta.closing_balance;
    in.period_start = meta.period_start;
    in.period_end = meta.period_end;
    in.date_format = c.date_format;
    in.currency_symbol = c.currency;
    if (!text_empty(meta.currency_symbol)) in.statement_currency_symbol = meta.currency_symbol;
    in.currency_position = *meta.currency_position;
    in.sign_passes = true;
    in.signs_trusted = c.confidence >= kTrustedSignsConfidence;
    in.signs_proven = c.trace.signs_proven;
    return in;
}

// The statement's own fields from the header values.
void describe(Statement& st, const StatementMeta& meta, double confidence) {
    st.source_format = meta.parse_method == "ocr" ? "pdf_scanned" : "pdf_digital";
    st.bank_name = text_empty(meta.bank_name) ? std::string("GENERIC") : *meta.bank_name;
    st.bank_id = text_empty(meta.bank_id)
                     ? std::nullopt
                     : std::optional<std::string>(text::remove_whitespace(*meta.bank_id));
    st.account_number =
        text_empty(meta.account_number)
            ? std::nullopt
            : std::optional<std::string>(account_without_whitespace(*meta.account_number));
    st.account_number_masked =
        text_empty(meta.account_number_masked)
            ? std::nullopt
            : std::optional<std::string>(account_without_whitespace(*meta.account_number_masked));
    st.account_holder = meta.account_holder.value_or("");
    st.printed_total_debits = meta.total_debits;
    st.printed_total_credits = meta.total_credits;
    st.parse_method = meta.parse_method == "ocr" ? "ocr" : "text";
    st.parse_confidence = confidence;
}

// A card statement: a minimum payment, the date it is due and a balance the card owes (previous,
// new, last month's, total amount due). Card words alone ("pay your credit card's minimum payment
// online" in a current account's footer) make none: a statement read as owed turns every sign
// and balance, which proves as well as the account's own sense.
bool is_card_statement(std::string_view all) {
    static const Regex minimum(R"(\bminimum\s+(?:payment|amount|due)\b)", Regex::kIgnoreCase);
    static const Regex due(R"(\b(?:payment\s+due|due\s+date)\b)", Regex::kIgnoreCase);
    static const Regex owed(
        R"(\b(?:(?:new|previous|statement|last\s+month['’]?s)\s+balance|total\s+amount\s+due)\b)",
        Regex::kIgnoreCase);
    return minimum.contains(all) && due.contains(all) && owed.contains(all);
}

// What a card owes now, printed on a line of its own after its label ("Total amount due
// S$1,234.56", "New balance 1,234.56"), in the sense of what is owed: a card printing no previous
// balance still prints this. None when no such line stands, or two of them disagree.
std::optional<Decimal> card_amount_owed(StatementText& doc) {
    static const Regex labelled(
        R"(^(?:total\s+amount\s+due|new\s+balance|statement\s+balance)\s*:?\s*(?:[A-Za-z]{1,3})?\s*[$€£¥]?\s*(.+)$)",
        Regex::kIgnoreCase);
    std::optional<Decimal> owed;
    for (const PageText& page : layout_page_texts(doc)) {
        const std::string_view all = page.text;
        for (size_t from = 0; from < all.size();) {
            const size_t end = std::min(all.find('\n', from), all.size());
            const std::string line = text::strip(all.substr(from, end - from));
            from = end + 1;
            const auto m = labelled.full_match(line);
            if (!m) continue;
            const auto value = nm::read_owed_amount(text::strip(m->view(1)));
            if (!value) continue;
            if (owed && !(*owed == *value)) return std::nullopt;
            owed = value;
        }
    }
    return owed;
}

// An amount printed in the sense of what is owed, in the account's sense; the text as it was
// when it is no amount.
std::optional<std::string> turned(const std::optional<std::string>& printed) {
    if (!printed) return printed;
    const auto v = nm::read_owed_amount(*printed);
    if (!v || v->is_zero()) return printed;
    return (-*v).to_string();
}

// A card statement's balances are what the holder owes and its rows are read or proven in that
// sense (purchases add to it, payments and refunds take from it), whichever text strategy read
// them. The account's own sense turns every one of them: a purchase is money out, a payment
// money in, the balance owed negative.
void as_account_owed(CascadeRun& c) {
    for (RawRow& r : c.rows) {
        r.amount = turned(r.amount);
        r.balance = turned(r.balance);
    }
    StatementMeta& m = c.meta;
    if (m.opening_balance) m.opening_balance = -*m.opening_balance;
    if (m.closing_balance) m.closing_balance = -*m.closing_balance;
    std::swap(m.total_credits, m.total_debits);
    log_stderr("[sidecar] PARSE_PDF: card statement; balances read as owed.");
}

}  // namespace

Statement parse_pdf(StatementText& doc, const CascadeEngines& engines, CascadeTrace* trace,
                    const std::optional<std::string>& file_hash) {
    CascadeTrace local_trace;
    CascadeTrace& tr = trace ? *trace : local_trace;
    tr = CascadeTrace{};

    const std::string all = all_text(doc);
    if (text::code_point_count(text::strip(all)) < kTextGateCodePoints)
        throw std::invalid_argument(kDigitalPdfRequired);

    CascadeRun c{doc, engines, tr, date_format_of(all), {}, {}, {}, 0.0};
    c.card = is_card_statement(all);
    c.meta = header_figures(doc);
    c.currency = nm::scavenge_currency_from_text(all).value_or("");
    for (const Strategy& s : strategies())
        if (s.gate(c)) s.run(c);

    StatementMeta& meta = c.meta;
    // Header values from the text, the bank's name from the account number.
    meta.fill_unset(extract_metadata(all, c.date_format, header_text(doc)));
    if (text_empty(meta.account_holder)) meta.account_holder = printed_holder(doc);
    if (!text_empty(meta.account_number) && !has_bank_name(meta.bank_name))
        meta.bank_name = get_bank_name_from_iban(*meta.account_number);
    correct_binding(c.rows, meta, tr);
    // The scanned pages' reader keeps its own sense; every text strategy reads a card as owed.
    const bool read_as_owed = c.card && tr.strategy != "ocr";
    // What was owed before the rows: without it the rows prove nothing.
    const bool previous_unprinted = read_as_owed && !meta.opening_balance;
    // The rows are then checked against what the card owes now, from nothing owed before; the
    // missing previous balance is a finding that asks for confirmation.
    if (previous_unprinted && !meta.closing_balance) meta.closing_balance = card_amount_owed(doc);
    if (read_as_owed) as_account_owed(c);
    if (!c.currency.empty() && text_empty(meta.currency_symbol)) meta.currency_symbol = c.currency;
    meta.currency_position = nm::currency_position_in(all);

    AssemblyInput in = assembly_input(c, doc.path(), file_hash);
    in.printed_years = nm::printed_years(all);
    if (previous_unprinted) in.balances_not_read.emplace_back(kPreviousBalanceNotPrinted);
    Statement st = assemble_statement(std::move(in));
    describe(st, meta, c.confidence);
    return st;
}

}  // namespace kestrova::ingestion
