#include "services/ingestion/parse_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/digest.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "services/forensics/authenticity.h"
#include "services/ingestion/normaliser/balance_verifier.h"
#include "services/ingestion/normaliser/normaliser.h"
#include "services/ingestion/profiles/profile_store.h"
#include "services/pdf/pdf.h"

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

bool file_exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(fs::path(path), ec);
}

// A decrypted copy of an encrypted statement, removed when the request ends however it ends.
class DecryptedCopy {
  public:
    DecryptedCopy() = default;
    DecryptedCopy(const DecryptedCopy&) = delete;
    DecryptedCopy& operator=(const DecryptedCopy&) = delete;
    ~DecryptedCopy() { remove(); }

    void make_from(const pdf::Document& doc) {
        path_ = make_private_temp_file("kestrova_dec_", ".pdf");
        doc.save_decrypted(path_);
    }
    void remove() {
        if (path_.empty()) return;
        std::error_code ec;
        fs::remove(path_, ec);  // a failure to delete is ignored
        path_.clear();
    }
    bool made() const { return !path_.empty(); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The password step shared by the routes that read a statement: the path to extract from,
// or the refusal. A file that cannot be opened at all needs no password here; the reading
// that follows reports it.
std::optional<ParseResponse> unlock(const fs::path& file,
                                    const std::optional<std::string>& password,
                                    DecryptedCopy& copy) {
    std::optional<pdf::Document> doc;
    try {
        doc.emplace(pdf::Document::open(file));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!doc->needs_password()) return std::nullopt;
    if (!password || password->empty()) return refusal(kPasswordRequired, "PASSWORD_REQUIRED");
    try {
        if (!doc->authenticate(*password)) return refusal(kPasswordIncorrect, "PASSWORD_INCORRECT");
        copy.make_from(*doc);
    } catch (const std::exception&) {
        copy.remove();
        return refusal(kDecryptFailed, "DECRYPT_FAILED");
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

// The parse's open statement lent to the authenticity analysis, so each page is read once.
class SharedPages final : public forensics::PageSource {
  public:
    explicit SharedPages(StatementText& doc) : doc_(doc) {}
    const std::string& plain_text(int index) override { return doc_.plain_text(index); }
    const pdf::TextPage& chars(int index) override { return doc_.chars(index); }

  private:
    StatementText& doc_;
};

}  // namespace

fs::path debug_trace_path() {
    return private_temp_dir() / "kestrova_debug.json";
}

// ---------------------------------------------------------------- /parse

ParseResponse parse_statement(const ParseRequest& request, const CascadeEngines& engines) {
    const fs::path file(request.file_path);
    if (!file_exists(request.file_path)) return refusal(kFileNotFound, "FILE_NOT_FOUND");
    if (!is_supported(file)) return refusal(unsupported_format_message(file), "INVALID_FILE_TYPE");

    DecryptedCopy copy;
    std::optional<AuthenticityReport> report;
    try {
        const std::string hash = sha256_file_hex(file);
        log_stderr("[sidecar] Parsing file: " + file.filename().string() + " (Hash: " + hash + ")");

        if (auto refused = unlock(file, request.pdf_password, copy)) return *refused;
        const fs::path source = copy.made() ? copy.path() : file;

        // The verdict reads the file as picked, never the copy: the open statement's pages are
        // shared with it only when they are that file's.
        std::optional<StatementText> doc;
        try {
            doc.emplace(source);
        } catch (const std::exception&) {
            doc.reset();  // the analysis reads what it can itself; the parse reports the rest
        }
        std::optional<SharedPages> shared;
        if (doc && !copy.made()) shared.emplace(*doc);
        report = forensics::analyze_authenticity(file, request.pdf_password,
                                                 shared ? &*shared : nullptr);
        if (forensics::has_finding(*report, "NO_TEXT_LAYER")) {
            ParseResponse r = refusal(kNoTextLayer, "NO_TEXT_LAYER");
            r.authenticity = report;
            return r;
        }

        Statement statement =
            doc ? parse_pdf(*doc, engines, nullptr,
                            copy.made() ? std::nullopt : std::optional<std::string>(hash))
                : parse_pdf(source, engines);
        VerificationResult verification = verify_statement(statement, false);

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

        // The copy was hashed and named by the extraction; the statement is the picked file.
        statement.id = hash;
        statement.file_hash = hash;
        statement.file_name = file.filename().string();
        statement.authenticity = report;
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

ParseResponse parse_interactive(const InteractiveMappingRequest& request,
                                const CascadeEngines& engines) {
    const fs::path file(request.file_path);
    if (!file_exists(request.file_path)) return refusal(kFileNotFound, "FILE_NOT_FOUND");

    DecryptedCopy copy;
    try {
        if (auto refused = unlock(file, request.pdf_password, copy)) return *refused;
        const fs::path source = copy.made() ? copy.path() : file;

        // The user's typed values, which the column-first engine also reads back.
        StatementMeta meta;
        auto typed_amount = [](const std::optional<std::string>& v) -> std::optional<Decimal> {
            if (!v || text::strip(*v).empty()) return std::nullopt;
            try {
                return nm::parse_amount(*v);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
        meta.bank_name = request.bank_name;
        meta.account_holder = request.account_holder;
        meta.account_number = request.account_number;
        meta.opening_balance = typed_amount(request.opening_balance);
        meta.closing_balance = typed_amount(request.closing_balance);
        meta.currency_symbol = request.currency_symbol;

        std::vector<RawRow> rows;
        double confidence = 0.0;
        if (engines.column_engine) {
            InteractiveMappingRequest engine_request = request;
            engine_request.file_path = source.string();
            engine_request.pdf_password.reset();
            ColumnEngineResult found = engines.column_engine(engine_request);
            rows = std::move(found.rows);
            confidence = found.confidence;
            StatementMeta engine_meta = found.meta;
            engine_meta.fill_unset(meta);
            meta = engine_meta;
        } else {
            log_stderr("[sidecar] parse-interactive: column-first engine not available.");
        }

        if (rows.empty()) {
            try {
                StatementText doc(source);
                Harvest fallback = parse_date_anchored(doc, meta.opening_balance);
                if (!fallback.rows.empty()) {
                    log_stderr(
                        fmt::format("[sidecar] parse-interactive: column solver found 0 "
                                    "rows; date-anchored harvester recovered {}.",
                                    fallback.rows.size()));
                    rows = std::move(fallback.rows);
                    confidence = std::max(confidence, fallback.confidence);
                }
            } catch (const std::exception& e) {
                log_stderr(std::string("[sidecar] parse-interactive date-anchored fallback "
                                       "failed: ") +
                           e.what());
            }
        }

        // A mapping that yields nothing is refused rather than answered as an empty success.
        if (rows.empty()) {
            ParseResponse r = refusal(kNotRecognised, "RECOGNITION_FAILED");
            r.manual_mapping_required = true;
            return r;
        }

        // Real dates, not their printed text: "03/02/2024" must not sort by the day.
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

        AssemblyInput in;
        in.rows = std::move(rows);
        in.file = file;
        in.opening_balance = meta.opening_balance;
        // A typed closing balance of 0.00 counts as none: the rows' running value closes.
        if (meta.closing_balance && !meta.closing_balance->is_zero())
            in.closing_balance = meta.closing_balance;
        in.period_start = meta.period_start;
        in.period_end = meta.period_end;
        in.currency_symbol = meta.currency_symbol.value_or("");
        in.currency_position = meta.currency_position.value_or("prefix");
        Statement st = assemble_statement(std::move(in));
        st.source_format = "pdf_digital";
        st.bank_name = meta.bank_name && !meta.bank_name->empty() ? *meta.bank_name
                                                                  : std::string("User Defined");
        st.bank_id =
            meta.bank_id && !meta.bank_id->empty() ? *meta.bank_id : std::string("user_mapped");
        st.account_number = meta.account_number.value_or("");
        st.account_number_masked = meta.account_number_masked.value_or("");
        st.account_holder = meta.account_holder.value_or("");
        st.parse_method = "structured";
        st.parse_confidence = confidence;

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
    static const Regex white(R"(\s+)");
    Json patches = Json::object();
    auto present = [](const std::optional<std::string>& v) { return v && !v->empty(); };
    if (present(request.bank_name)) patches["bank_name"] = *request.bank_name;
    if (present(request.bic)) patches["bic"] = text::to_upper(white.replace(*request.bic, ""));
    if (present(request.account_number))
        patches["account_number"] = text::to_upper(white.replace(*request.account_number, ""));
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
