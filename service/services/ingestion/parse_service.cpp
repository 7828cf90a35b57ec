#include "services/ingestion/parse_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "core/account_number.h"
#include "core/digest.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/time_budget.h"
#include "services/forensics/authenticity.h"
#include "services/ingestion/harvesters/account_sections.h"
#include "services/ingestion/harvesters/harvesters.h"
#include "services/ingestion/harvesters/header_grid.h"
#include "services/ingestion/harvesters/summary_figures.h"
#include "services/ingestion/normaliser/balance_verifier.h"
#include "services/ingestion/normaliser/normaliser.h"
#include "services/ingestion/profiles/profile_store.h"
#include "services/pdf/pdf_cache.h"
#include "services/pdf/pdf_document.h"
#include "services/pdf/pdf_limits.h"
#include "services/pdf/pdf_types.h"

namespace kestrova::ingestion {
namespace {

namespace nm = normaliser;
namespace fs = std::filesystem;

ParseResponse refusal(std::string error, std::string code) {
    ParseResponse r;
    r.error = std::move(error);
    r.error_code = std::move(code);
    return r;
}

// The refusal of a file that prints the summaries of several accounts, naming them by their
// numbers' last digits where each prints its own: their rows cannot be one statement's.
std::optional<std::string> several_accounts(StatementText& doc) {
    std::string text;
    for (const PageText& page : layout_page_texts(doc))
        text += page.text + "\n";
    const std::vector<AccountSummary> found = account_summaries(text);
    if (found.size() < 2) return std::nullopt;
    std::vector<std::string> endings;
    for (const AccountSummary& a : found)
        if (a.account_ending &&
            std::find(endings.begin(), endings.end(), "…" + *a.account_ending) == endings.end())
            endings.push_back("…" + *a.account_ending);
    const std::string named =
        endings.size() == found.size() ? " (" + text::join(endings, ", ") + ")" : "";
    return fmt::format("This file holds {} accounts{}; import them one at a time or map one.",
                       found.size(), named);
}

using Period = std::pair<Date, Date>;

std::string period_text(const Period& p) {
    return p.first.to_string() + " to " + p.second.to_string();
}

// The periods of a file that holds the statements of several (two monthly statements in one
// PDF), each printing its own period and summary, in order: their rows are never one
// statement's. Periods that lie within another (a year to date beside the month) are one
// statement's. Fewer than two for any other file.
std::vector<Period> several_periods(const std::vector<PlacedLine>& lines,
                                    std::string_view date_format) {
    std::string text;
    std::vector<std::string> texts;
    for (const PlacedLine& l : lines) {
        text += l.text + "\n";
        texts.push_back(l.text);
    }
    std::vector<AccountSummary> summaries;
    for (AccountSummary& a : summary_pairs(texts))
        if (std::none_of(summaries.begin(), summaries.end(), [&](const AccountSummary& b) {
                return a.opening == b.opening && a.closing == b.closing;
            }))
            summaries.push_back(std::move(a));
    if (summaries.size() < 2) return {};
    std::vector<Period> periods = printed_periods(text, date_format);
    std::sort(periods.begin(), periods.end());
    std::vector<Period> apart;
    for (const Period& p : periods)
        if (apart.empty() || apart.back().second < p.first) apart.push_back(p);
    return apart.size() < 2 ? std::vector<Period>{} : apart;
}

std::string holds_periods(const std::vector<Period>& apart) {
    std::vector<std::string> named;
    for (const Period& p : apart)
        named.push_back(period_text(p));
    return fmt::format("This file holds {} statements ({}); import them one at a time or map one.",
                       apart.size(), text::join(named, ", "));
}

// The first period's part of such a file, when it is one run of rows: every row printing a
// period within the first stands before the first row printing a later one, with the first
// period's summary before that row and a summary after it. The part ends at that row.
std::optional<FirstAccount> first_period(const std::vector<PlacedLine>& lines,
                                         const std::vector<Period>& apart,
                                         std::string_view date_format) {
    const Period& own = apart.front();
    std::optional<size_t> cut;
    for (size_t i = 0; i < lines.size(); ++i)
        for (const Period& p : printed_periods(lines[i].text, date_format)) {
            const bool within = !(p.first < own.first) && !(own.second < p.second);
            if (within && cut) return std::nullopt;  // the first period again after a later one
            if (!cut && own.second < p.first) cut = i;
        }
    if (!cut) return std::nullopt;
    std::vector<std::string> texts;
    for (const PlacedLine& l : lines)
        texts.push_back(l.text);
    const std::vector<AccountSummary> pairs = summary_pairs(texts);
    const auto before = [&](const AccountSummary& a) { return a.closing_line < *cut; };
    if (pairs.empty() || !before(pairs.front()) || before(pairs.back())) return std::nullopt;
    FirstAccount first;
    // From its first summary's opening to its last summary's closing (pages carried forward).
    first.account = pairs.front();
    first.account.closing = std::find_if_not(pairs.begin(), pairs.end(), before)[-1].closing;
    first.region.end_page = lines[*cut].page;
    first.region.end_y = lines[*cut].box.y0;
    return first;
}

// "This file also holds the statement for 2024-02-01 to 2024-02-29; it was left out: …"
std::string periods_left_out(const std::vector<Period>& apart) {
    std::vector<std::string> named;
    for (size_t i = 1; i < apart.size(); ++i)
        named.push_back(period_text(apart[i]));
    if (named.size() == 1)
        return "This file also holds the statement for " + named.front() +
               "; it was left out: import it on its own or map it.";
    return "This file also holds the statements for " + text::join(named, ", ") +
           "; they were left out: import them on their own or map them.";
}

struct PartRead {
    Statement statement;
    VerificationResult verification;
    // The file's accounts are certain but the first one's part does not reconcile alone: the
    // file is refused with what it holds.
    std::optional<std::string> refused;
};

// "This file holds 2 accounts (…0838, …2001); import them one at a time or map one."
std::string holds_accounts(const FirstAccount& first) {
    std::vector<std::string> endings = {"\u2026" + first.account.account_ending.value_or("")};
    for (const AccountSummary& a : first.left_out)
        endings.push_back("\u2026" + a.account_ending.value_or(""));
    return fmt::format("This file holds {} accounts ({}); import them one at a time or map one.",
                       endings.size(), text::join(endings, ", "));
}

// A part of a file of several accounts or periods whose first part is certain: read from its
// own lines alone, proven by its own printed balances (parts told apart by their summaries) or
// shown with its own balances' findings (parts told apart by their tables' headings), with
// `notice` naming what was left out. None when a summarised part does not reconcile alone; a
// refusal when a headed part reads no rows.
std::optional<PartRead> read_part(const std::shared_ptr<pdf::CachedDocument>& opened,
                                  const FirstAccount& first, const std::string& notice,
                                  const CascadeEngines& engines, const std::string& hash) {
    const auto view = std::make_shared<pdf::CachedDocument>(opened, first.region);
    // Readers that open the file by its path see the first part only.
    const pdf::SharedScope scope(view);
    StatementText part(view);
    CascadeEngines own = engines;
    // The scanned-page reader reads whole files, never a part of one.
    own.ocr = nullptr;
    own.ocr_unavailable_reason = "the file holds several statements and only the first is read";
    Statement st = parse_pdf(part, own, nullptr, hash);
    VerificationResult v = verify_statement(st, false);
    // Parts told apart by their headings print no summary: their rows are shown with what
    // their own balances say of them (a break is a finding), never mixed with another's.
    const bool proven = first.by_headings ? !v.requires_manual_mapping
                                          : v.is_clean && !v.requires_manual_mapping &&
                                                st.opening_balance == first.account.opening &&
                                                st.closing_balance == first.account.closing;
    if (st.transactions.empty() || !proven) {
        log_stderr("[sidecar] Several statements: the first part did not reconcile alone.");
        // Parts told apart by their summaries are refused by the caller unless the whole file
        // reconciles; accounts told apart by their headings only are never read whole.
        if (!first.by_headings) return std::nullopt;
        return PartRead{Statement{}, VerificationResult{}, holds_accounts(first)};
    }
    TextMap<Json> meta = st.parser_metadata.value_or(TextMap<Json>{});
    meta[std::string(kLeftOut)] = Json::array({notice});
    st.parser_metadata = std::move(meta);
    log_stderr("[sidecar] Several statements: the first part read, the others left out.");
    VerificationResult noted = verify_statement(st, false);
    return PartRead{std::move(st), std::move(noted)};
}

// The first of a file's several periods or accounts, read alone; a refusal naming the periods
// when they cannot be read apart. None for a file of one statement.
std::optional<PartRead> read_first_part(const std::shared_ptr<pdf::CachedDocument>& opened,
                                        StatementText& doc, const CascadeEngines& engines,
                                        const std::string& hash) {
    const std::vector<PlacedLine> lines = placed_lines(doc);
    std::string text;
    for (const PlacedLine& l : lines)
        text += l.text + "\n";
    const std::string date_format =
        autodetect_date_format(text).value_or(std::string(nm::kDayFirst));
    const std::vector<Period> apart = several_periods(lines, date_format);
    if (apart.empty()) {
        const std::optional<FirstAccount> first = first_account(lines);
        if (!first) return std::nullopt;
        return read_part(opened, *first, left_out_notice(*first), engines, hash);
    }
    std::optional<PartRead> part;
    if (auto first = first_period(lines, apart, date_format))
        part = read_part(opened, *first, periods_left_out(apart), engines, hash);
    if (!part) part = PartRead{Statement{}, VerificationResult{}, holds_periods(apart)};
    return part;
}

// A statement that prints no currency takes the one its account number gives, never another
// statement's; where nothing tells, it stays without one.
void settle_currency(Statement& st) {
    if (!text::strip(st.currency_symbol.value_or("")).empty()) return;
    const std::string symbol = currency_of_account(st.account_number.value_or(""));
    if (symbol.empty()) return;
    st.currency_symbol = symbol;
    if (text::strip(st.currency_position.value_or("")).empty()) st.currency_position = "prefix";
    for (Transaction& t : st.transactions)
        if (text::strip(t.currency_symbol.value_or("")).empty()) t.currency_symbol = symbol;
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(fs::path(path), ec);
}

// The statement opened once for every reader of one request: unlocked in memory when it needs
// a password, so no decrypted copy is ever written. A file that cannot be opened at all needs
// no password here; the reading that follows reports it.
std::optional<ParseResponse> open_statement(const fs::path& file,
                                            const std::optional<std::string>& password,
                                            std::shared_ptr<pdf::CachedDocument>& out) {
    std::optional<pdf::Document> doc;
    try {
        doc.emplace(pdf::Document::open(file));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (doc->needs_password()) {
        if (!password || password->empty()) return refusal(kPasswordRequired, "PASSWORD_REQUIRED");
        try {
            if (!doc->authenticate(*password))
                return refusal(kPasswordIncorrect, "PASSWORD_INCORRECT");
        } catch (const std::exception&) {
            return refusal(kDecryptFailed, "DECRYPT_FAILED");
        }
    }
    out = std::make_shared<pdf::CachedDocument>(std::move(*doc), file);
    return std::nullopt;
}

// What is at the path must be a regular file we can read and of a size a statement can have,
// before anything hashes or opens it: a FIFO or a device would hang the request.
std::optional<ParseResponse> refuse_unreadable(const fs::path& file) {
    try {
        pdf::check_readable_file(file);
    } catch (const pdf::PdfError& e) {
        if (e.code() == pdf::ErrorCode::kFileNotFound)
            return refusal(kFileNotFound, "FILE_NOT_FOUND");
        return refusal(std::string("Failed to parse statement: ") + e.what(), "PARSE_ERROR");
    }
    return std::nullopt;
}

// A file without a PDF header is answered before anything hashes, maps or verifies it: a
// large one would otherwise be read whole, several times, only to be refused; and what is no
// PDF gets no authenticity verdict.
std::optional<ParseResponse> refuse_non_pdf(const fs::path& file) {
    try {
        pdf::check_pdf_file(file);
    } catch (const pdf::PdfError& e) {
        if (e.code() != pdf::ErrorCode::kNotPdf) return std::nullopt;
        return refusal(std::string("Failed to parse statement: ") + e.what(), "PARSE_ERROR");
    }
    return std::nullopt;
}

std::optional<Date> row_date(const RawRow& r) {
    try {
        return nm::parse_date(r.date.value_or(""));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void write_debug_trace(const std::string& trace) {
    try {
        Json doc = Json::object();
        try {
            const auto existing = parse_json(read_file(debug_trace_path()));
            if (existing && existing->is_object()) doc = *existing;
        } catch (const std::exception&) {
            // no earlier trace
        }
        doc["traceback"] = trace;
        write_file_atomic(debug_trace_path(), dump_indented(doc));
    } catch (const std::exception&) {
        // the trace is a convenience; its failure changes nothing
    }
}

}  // namespace

fs::path debug_trace_path() {
    return private_temp_dir() / "kestrova_debug.json";
}

// ---------------------------------------------------------------- /parse

ParseResponse parse_statement(const ParseRequest& request, const CascadeEngines& engines,
                              const forensics::TrustSource& trust,
                              std::chrono::milliseconds budget) {
    const fs::path file(request.file_path);
    if (!file_exists(request.file_path)) return refusal(kFileNotFound, "FILE_NOT_FOUND");
    if (!is_supported(file)) return refusal(unsupported_format_message(file), "INVALID_FILE_TYPE");
    if (auto refused = refuse_unreadable(file)) return *refused;
    if (auto refused = refuse_non_pdf(file)) return *refused;

    const BudgetScope scope{TimeBudget(budget)};
    const LineLabelMemo labels;
    const GridMemo grids;
    const pdf::TimeLimit read_limit(budget + kReadGrace);
    std::optional<AuthenticityReport> report;
    try {
        const std::string hash = sha256_file_hex(file);
        // The file's name is the user's own words (often a person's): the hash names the file.
        log_stderr("[sidecar] Parsing file: (Hash: " + hash + ")");

        std::shared_ptr<pdf::CachedDocument> opened;
        if (auto refused = open_statement(file, request.pdf_password, opened)) return *refused;
        // Every reader of this request that opens the file by its path shares its pages.
        std::optional<pdf::SharedScope> shared;
        std::optional<StatementText> doc;
        if (opened) {
            shared.emplace(opened);
            doc.emplace(opened);
            // Every page's characters at once, on several threads, with the words and rows the
            // readers below ask for (the column engine groups words at 2 pt).
            opened->read_all_chars({pdf::WordOptions{}, pdf::WordOptions{2, 2, false}});
        }
        // The verdict reads the same open document, so each page is read once per request.
        report = forensics::analyze_authenticity(file, request.pdf_password, trust, opened.get());
        if (forensics::has_finding(*report, "NO_TEXT_LAYER")) {
            ParseResponse r = refusal(kNoTextLayer, "NO_TEXT_LAYER");
            r.authenticity = report;
            return r;
        }

        std::optional<PartRead> part;
        if (doc) part = read_first_part(opened, *doc, engines, hash);
        if (part && part->refused) {
            log_stderr("[sidecar] Several accounts or periods in one file; refused.");
            ParseResponse r = refusal(*part->refused, "RECONCILIATION_UNVERIFIED");
            r.manual_mapping_required = true;
            r.authenticity = report;
            return r;
        }
        Statement statement = part  ? std::move(part->statement)
                              : doc ? parse_pdf(*doc, engines, nullptr, hash)
                                    : parse_pdf(file, engines);
        VerificationResult verification =
            part ? std::move(part->verification) : verify_statement(statement, false);
        // Rows of several accounts are never one statement's: a file that holds several and
        // did not reconcile is refused with what it holds.
        if (doc && !part && (!verification.is_clean || verification.requires_manual_mapping)) {
            if (auto several = several_accounts(*doc)) {
                log_stderr("[sidecar] Several accounts in one file; refused.");
                ParseResponse r = refusal(*several, "RECONCILIATION_UNVERIFIED");
                r.manual_mapping_required = true;
                r.authenticity = report;
                return r;
            }
        }

        if (statement.transactions.empty()) {
            log_stderr("[sidecar] Recognition failed. Requiring manual mapping.");
            ParseResponse r = refusal(kNotRecognised, "RECOGNITION_FAILED");
            r.manual_mapping_required = true;
            r.authenticity = report;
            return r;
        }
        if (verification.requires_manual_mapping) {
            const std::string reason = verification.manual_mapping_reason.value_or("");
            log_stderr("[sidecar] Reconciliation unverified: " + reason);
            ParseResponse r =
                refusal(reason.empty() ? kUnverified : reason, "RECONCILIATION_UNVERIFIED");
            r.manual_mapping_required = true;
            r.authenticity = report;
            return r;
        }

        statement.id = hash;
        statement.file_hash = hash;
        statement.file_name = file.filename().string();
        statement.authenticity = report;
        settle_currency(statement);
        ParseResponse ok;
        ok.statement = std::move(statement);
        ok.verification = std::move(verification);
        ok.manual_mapping_required = false;
        return ok;
    } catch (const std::exception& e) {
        ParseResponse r =
            refusal(std::string("Failed to parse statement: ") + e.what(), "PARSE_ERROR");
        r.authenticity = report;
        return r;
    }
}

// ---------------------------------------------------------------- /parse-interactive

namespace {

// The user's typed values, which the column-first engine also reads back.
StatementMeta typed_meta(const InteractiveMappingRequest& request) {
    auto typed_amount = [](const std::optional<std::string>& v) -> std::optional<Decimal> {
        if (!v || text::strip(*v).empty()) return std::nullopt;
        return nm::try_parse_amount(*v);
    };
    StatementMeta meta;
    meta.bank_name = request.bank_name;
    meta.account_holder = request.account_holder;
    meta.account_number = request.account_number;
    meta.opening_balance = typed_amount(request.opening_balance);
    meta.closing_balance = typed_amount(request.closing_balance);
    meta.currency_symbol = request.currency_symbol;
    return meta;
}

// The balances the user gave, typed or as a drawn box, that no reader could read as an amount.
std::vector<std::string> balances_not_read(const InteractiveMappingRequest& request,
                                           const StatementMeta& meta) {
    auto given = [](const std::optional<std::string>& text, const std::optional<BoundingBox>& box) {
        return (text && !text::strip(*text).empty()) || box.has_value();
    };
    std::vector<std::string> out;
    if (given(request.opening_balance, request.opening_balance_bbox) && !meta.opening_balance)
        out.emplace_back("opening_balance");
    if (given(request.closing_balance, request.closing_balance_bbox) && !meta.closing_balance)
        out.emplace_back("closing_balance");
    return out;
}

struct MappedRows {
    std::vector<RawRow> rows;
    double confidence = 0.0;
};

// The rows the column-first engine reads under the user's mapping; its header values fill
// what the user left out.
MappedRows column_rows(const InteractiveMappingRequest& request, const CascadeEngines& engines,
                       StatementMeta& meta) {
    MappedRows found;
    if (!engines.column_engine) {
        log_stderr("[sidecar] parse-interactive: column-first engine not available.");
        return found;
    }
    InteractiveMappingRequest engine_request = request;
    // The engine finds the statement already open and unlocked under its path.
    engine_request.pdf_password.reset();
    ColumnEngineResult result = engines.column_engine(engine_request);
    found.rows = std::move(result.rows);
    found.confidence = result.confidence;
    StatementMeta engine_meta = result.meta;
    engine_meta.fill_unset(meta);
    meta = engine_meta;
    return found;
}

// When the engine found no rows: the date-anchored harvest of the same file.
void date_anchored_rows(const InteractiveMappingRequest& request, const fs::path& file,
                        const std::shared_ptr<pdf::CachedDocument>& opened,
                        const StatementMeta& meta, MappedRows& found) {
    try {
        StatementText doc = opened ? StatementText(opened) : StatementText(file);
        const std::string order =
            request.date_format && !text::strip(*request.date_format).empty()
                ? *request.date_format
                : autodetect_date_format(all_text(doc)).value_or(std::string(nm::kDayFirst));
        Harvest fallback = parse_date_anchored(doc, meta.opening_balance, order);
        if (fallback.rows.empty()) return;
        log_stderr(
            fmt::format("[sidecar] parse-interactive: column solver found 0 "
                        "rows; date-anchored harvester recovered {}.",
                        fallback.rows.size()));
        found.rows = std::move(fallback.rows);
        found.confidence = std::max(found.confidence, fallback.confidence);
    } catch (const std::exception& e) {
        log_stderr(std::string("[sidecar] parse-interactive date-anchored fallback "
                               "failed: ") +
                   e.what());
    }
}

// Real dates, not their printed text: "03/02/2024" must not sort by the day.
std::vector<RawRow> in_date_order(std::vector<RawRow> rows) {
    std::vector<std::pair<std::optional<Date>, RawRow>> dated;
    for (RawRow& r : rows)
        dated.emplace_back(row_date(r), std::move(r));
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
        if (!a.first || !b.first) return !a.first && b.first;
        return *a.first < *b.first;
    });
    rows.clear();
    for (auto& [d, r] : dated)
        rows.push_back(std::move(r));
    return rows;
}

// The years the statement's pages print, so that a year-less date the mapping filled in is a
// finding as it is on the parse path; none (no check) when the text cannot be read.
std::optional<std::set<int>> years_printed(const fs::path& file,
                                           const std::shared_ptr<pdf::CachedDocument>& opened) {
    try {
        StatementText doc = opened ? StatementText(opened) : StatementText(file);
        return nm::printed_years(all_text(doc));
    } catch (const std::exception& e) {
        log_stderr(std::string("[sidecar] parse-interactive: the page text for the year check "
                               "could not be read: ") +
                   e.what());
        return std::nullopt;
    }
}

Statement mapped_statement(MappedRows found, const fs::path& file, const StatementMeta& meta,
                           std::vector<std::string> not_read,
                           std::optional<std::set<int>> printed_years) {
    AssemblyInput in;
    in.printed_years = std::move(printed_years);
    in.rows = in_date_order(std::move(found.rows));
    in.file = file;
    in.opening_balance = meta.opening_balance;
    in.balances_not_read = std::move(not_read);
    // A typed closing balance of 0.00 counts as none: the rows' running value closes.
    if (meta.closing_balance && !meta.closing_balance->is_zero())
        in.closing_balance = meta.closing_balance;
    in.period_start = meta.period_start;
    in.period_end = meta.period_end;
    in.currency_symbol = meta.currency_symbol.value_or("");
    in.currency_position = meta.currency_position.value_or("prefix");
    Statement st = assemble_statement(std::move(in));
    st.source_format = "pdf_digital";
    st.bank_name =
        meta.bank_name && !meta.bank_name->empty() ? *meta.bank_name : std::string("User Defined");
    st.bank_id =
        meta.bank_id && !meta.bank_id->empty() ? *meta.bank_id : std::string("user_mapped");
    st.account_number = meta.account_number.value_or("");
    st.account_number_masked = meta.account_number_masked.value_or("");
    st.account_holder = meta.account_holder.value_or("");
    st.parse_method = "structured";
    st.parse_confidence = found.confidence;
    return st;
}

}  // namespace

ParseResponse parse_interactive(const InteractiveMappingRequest& request,
                                const CascadeEngines& engines, std::chrono::milliseconds budget) {
    const fs::path file(request.file_path);
    if (!file_exists(request.file_path)) return refusal(kFileNotFound, "FILE_NOT_FOUND");
    if (auto refused = refuse_unreadable(file)) return *refused;

    const BudgetScope scope{TimeBudget(budget)};
    const LineLabelMemo labels;
    const GridMemo grids;
    const pdf::TimeLimit read_limit(budget + kReadGrace);
    try {
        std::shared_ptr<pdf::CachedDocument> opened;
        if (auto refused = open_statement(file, request.pdf_password, opened)) return *refused;
        std::optional<pdf::SharedScope> shared;
        if (opened) shared.emplace(opened);

        StatementMeta meta = typed_meta(request);
        MappedRows found = column_rows(request, engines, meta);
        if (found.rows.empty()) date_anchored_rows(request, file, opened, meta, found);
        // A mapping that yields nothing is refused rather than answered as an empty success.
        if (found.rows.empty()) {
            ParseResponse r = refusal(kNotRecognised, "RECOGNITION_FAILED");
            r.manual_mapping_required = true;
            return r;
        }

        Statement st =
            mapped_statement(std::move(found), file, meta, balances_not_read(request, meta),
                             years_printed(file, opened));
        settle_currency(st);
        VerificationResult verification = verify_statement(st, true);
        ParseResponse ok;
        ok.statement = std::move(st);
        ok.verification = std::move(verification);
        ok.manual_mapping_required = false;
        return ok;
    } catch (const std::exception& e) {
        const std::string trace = std::string("parse-interactive failed: ") + e.what();
        write_debug_trace(trace);
        log_stderr(trace);
        return refusal(e.what(), "PARSE_ERROR");
    }
}

// ---------------------------------------------------------------- maintenance hooks

Json profile_metadata_patches(const UpdateProfileMetadataRequest& request) {
    Json patches = Json::object();
    auto present = [](const std::optional<std::string>& v) { return v && !v->empty(); };
    if (present(request.bank_name)) patches["bank_name"] = *request.bank_name;
    // A BIC is written the way an account number is.
    if (present(request.bic)) patches["bic"] = account_upper_without_whitespace(*request.bic);
    if (present(request.account_number))
        patches["account_number"] = account_upper_without_whitespace(*request.account_number);
    if (present(request.account_holder)) patches["account_holder"] = *request.account_holder;
    return patches;
}

Json update_profile_metadata(const UpdateProfileMetadataRequest& request,
                             const std::function<void(std::function<void()>)>& queue,
                             const ProfileSyncHook& sync) {
    const Json patches = profile_metadata_patches(request);
    if (patches.empty()) return Json{{"status", "ignored"}, {"message", "No patches provided"}};
    queue([file_hash = request.file_hash, patches, token = request.auth_token, sync] {
        if (!sync) {
            log_stderr("[sidecar] Profile update for " + file_hash +
                       " not sent: the community sync is not available.");
            return;
        }
        try {
            sync(file_hash, patches, token);
        } catch (const std::exception& e) {
            log_stderr(std::string("[sidecar] Profile update failed: ") + e.what());
        }
    });
    return Json{{"status", "success"}, {"message", "Profile update queued"}};
}

Json record_confirmation(const RecordConfirmationRequest& request) {
    try {
        get_profile_by_hash(request.file_hash);
    } catch (const std::exception&) {
        return Json{{"status", "error"}, {"message", "DB disconnected (AI-only mode)"}};
    }
    // Files are no longer linked to profiles, so there is never a fingerprint to confirm.
    return Json{{"status", "error"},
                {"message", "No layout fingerprint associated with this file"}};
}

}  // namespace kestrova::ingestion
