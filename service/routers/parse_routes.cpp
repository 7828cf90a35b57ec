/*
 * Serves browser uploads, statement parsing, page layouts for the mapping screen, parsing from a
 * user's mapping, and two profile calls. An upload is written to its own folder and answered with
 * its path; a layout request then names a file by path. The layout work picks a page range,
 * extracts those pages, looks for header figures in the same opened document, and turns failures
 * into the reply's error text. Registration builds the engines and the time budget once, and the
 * handlers capture them, so the context must outlive the app's routes.
 */
#include "routers/parse_routes.h"

#include <httplib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/executor.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/time_budget.h"
#include "models/parse_records.h"
#include "routers/routes.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/ingestion/column_engine/page_layout.h"
#include "services/ingestion/harvesters/header_grid.h"
#include "services/ingestion/harvesters/summary_figures.h"
#include "services/ingestion/parse_service.h"
#include "services/llm/local_llm.h"
#include "services/pdf/pdf_cache.h"
#include "services/pdf/pdf_limits.h"
#include "services/pdf/pdf_types.h"

namespace kestrova {
namespace {

// The header figures for the mapping screen, from the header-figure finder.
DetectedMetadata find_header_figures(const fs::path& file,
                                     const std::optional<std::string>& password) {
    const ingestion::SummaryFigures figures = ingestion::discover_metadata(
        ingestion::synthesize_forensic_grid(file, password.value_or("")));
    // A figure that was not found stays empty instead of becoming "0", so the log line in
    // get_pdf_layout can tell "found" from "None".
    auto text = [](const std::optional<Decimal>& d) {
        return d ? std::optional<std::string>(d->to_string()) : std::nullopt;
    };
    DetectedMetadata m;
    m.bank_name = ingestion::kFinderName;
    // The finder reads no IBAN or holder: those stay empty for the user to map.
    m.opening_balance = text(figures.opening_balance);
    m.closing_balance = text(figures.closing_balance);
    m.total_debits = text(figures.total_debits);
    m.total_credits = text(figures.total_credits);
    return m;
}

// Within the system's 255-byte limit on one name.
constexpr size_t kMaxUploadNameBytes = 200;

// The last component of the name the browser sent (its folders are never used), with bytes
// that are not UTF-8 replaced by "_", so the path we answer is the file we wrote, and cut to
// kMaxUploadNameBytes keeping its extension. Empty when no usable name is left: an empty name,
// ".", "..", a name ending in a slash, or one holding NUL.
std::optional<std::string> safe_upload_name(const std::string& client_name) {
    // System calls read a path only up to its first NUL, so such a name would be stored under a
    // shorter one than the path we answer.
    if (client_name.find('\0') != std::string::npos) return std::nullopt;
    // Both kinds of slash count, whatever system the browser ran on: "C:\docs\may.pdf" gives
    // "may.pdf".
    const size_t slash = client_name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? client_name : client_name.substr(slash + 1);
    std::string clean;
    for (char32_t c : text::to_u32(base))
        clean += c == U'\uFFFD' ? std::string("_") : text::to_utf8(std::u32string(1, c));
    // Checked after the folders are cut off: "a/.." has become ".." by now and would point outside
    // the upload's own folder.
    if (clean.empty() || clean == "." || clean == "..") return std::nullopt;
    if (clean.size() <= kMaxUploadNameBytes) return clean;
    // A tail of up to 16 bytes, dot included, counts as the extension; a longer one is cut along
    // with the stem. A 250-byte ASCII name ending in ".pdf" keeps those 4 bytes and a stem of 196.
    const size_t dot = clean.rfind('.');
    std::string ext = dot != std::string::npos && clean.size() - dot <= 16 ? clean.substr(dot) : "";
    std::string stem = clean.substr(0, clean.size() - ext.size());
    // Drops whole code points, so no UTF-8 character is split. With ".pdf" and a stem of 3-byte
    // characters the cut stops at 195 bytes, since 196 would fall inside a character.
    while (stem.size() + ext.size() > kMaxUploadNameBytes)
        stem = text::truncate(stem, text::code_point_count(stem) - 1);
    return stem + ext;
}

Response upload_file(const Request& req) {
    // A request with no raw HTTP message behind it is answered like one that lacks the field.
    if (req.raw == nullptr || !req.raw->has_file("file")) {
        throw ValidationError({{Json::array({"body", "file"}), "Field required", "missing"}});
    }
    const httplib::MultipartFormData file = req.raw->get_file_value("file");
    const std::optional<std::string> base = safe_upload_name(file.filename);
    if (!base) throw HttpError(400, "The file name cannot be used");
    // A folder of its own for each upload keeps the name the user picked without one upload
    // replacing another of the same name.
    make_private_dirs(upload_dir());
    // mkdtemp needs an existing parent, hence the call above, and overwrites the six X's in place,
    // so templ then holds the real folder name. The path is absolute so that the answer does not
    // depend on the working directory.
    std::string templ = (fs::absolute(upload_dir()) / "XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error(std::string("cannot create upload folder: ") +
                                 std::strerror(errno));
    const fs::path target = fs::path(templ) / *base;
    write_file_atomic(target, file.content);
    // Logs the size but not the name, which comes from the user.
    log_stderr("[sidecar] Browser upload saved (" + std::to_string(file.content.size()) +
               " bytes)");
    Json body = Json::object();
    body["file_path"] = target.string();
    return Response::json(body);
}

// The pages a layout request asks for, within the document's `count` pages; the reason it
// cannot be answered otherwise.
struct PageChoice {
    // A zero-based first page and a count, unlike the request's inclusive range counted from 1.
    // Meaningful only when `error` is empty.
    ingestion::PageSpan span;
    std::string error;
};

PageChoice choose_pages(const LayoutRequest& request, int count) {
    const int64_t first = request.first_page.value_or(1);
    // With no last page a full window is taken: nothing given means 1 to 20, first page 21 means
    // 21 to 40. A last page of 5 alone means 1 to 5.
    const int64_t last = request.last_page ? *request.last_page : first + kMaxLayoutPages - 1;
    if (first < 1 || last < first)
        return {{},
                fmt::format("The page range {} to {} is not valid: pages are counted from 1.",
                            first, last)};
    // Also catches a document with no pages, since first is at least 1 here.
    if (first > count)
        return {{}, fmt::format("The PDF has {} pages: there is no page {}.", count, first)};
    // The difference is one less than the number of pages: 1 to 20 gives 19 and passes, 1 to 21
    // gives 20 and is refused. It tests the range as asked, before clipping, so 1 to 500 is
    // refused even for a 3-page PDF.
    if (last - first >= kMaxLayoutPages)
        return {{},
                fmt::format("At most {} pages are shown at a time: ask for a range of {} "
                            "pages or fewer (first_page and last_page).",
                            kMaxLayoutPages, kMaxLayoutPages)};
    // A range past the end is shortened, not refused: 41 to 60 of 45 pages ends at 45 and gives
    // the span {40, 5}. Both values lie within count, so the casts to int lose nothing.
    const int64_t end = std::min<int64_t>(last, count);
    return {{static_cast<int>(first - 1), static_cast<int>(end - first + 1)}, {}};
}

Response get_layout_route(const Request& req, std::chrono::milliseconds budget) {
    return Response::json_text(to_json_text(get_pdf_layout(req.body_as<LayoutRequest>(), budget)));
}

}  // namespace

fs::path upload_dir() {
    return private_temp_dir() / "kestrova_temp_uploads";
}

// Failures derived from std::exception inside the try block come back in the reply's error field
// and are not thrown to the caller.
PdfLayoutResponse get_pdf_layout(const LayoutRequest& request, std::chrono::milliseconds budget) {
    PdfLayoutResponse reply;
    std::error_code ec;
    // With the error code overload, a path that cannot be examined is reported as not found
    // instead of throwing.
    if (!fs::exists(fs::path(request.file_path), ec)) {
        reply.error = "File not found";
        return reply;
    }
    // Both limits are locals declared ahead of the try block, so they cover the extraction and the
    // header search alike. The read limit lies kReadGrace beyond the budget.
    const BudgetScope scope{TimeBudget(budget)};
    const pdf::TimeLimit read_limit(budget + ingestion::kReadGrace);
    const std::string password = request.pdf_password.value_or("");
    std::string message;
    try {
        // Opened once for the pages and the header figures.
        const auto doc = pdf::shared_document(request.file_path, password);
        // The calls below receive the path, not doc, so this scope has to stay alive until both
        // have finished.
        const pdf::SharedScope shared(doc);
        const PageChoice pages = choose_pages(request, doc->page_count());
        // Thrown so that a refused range takes the same logged path as other failures, before any
        // page is extracted.
        if (!pages.error.empty()) throw std::invalid_argument(pages.error);
        reply.pages = ingestion::extract_pdf_layout(request.file_path, true, password, pages.span);
        reply.page_count = doc->page_count();
        reply.detected_metadata = find_header_figures(request.file_path, request.pdf_password);
        if (const auto& m = reply.detected_metadata) {
            log_stderr("[sidecar] GET-LAYOUT: AI Metadata Discovery complete. Bank=" +
                       m->bank_name.value_or("None") + ", Balances=[" +
                       (m->opening_balance ? "found" : "None") + " -> " +
                       (m->closing_balance ? "found" : "None") + "]");
        }
        return reply;
    } catch (const pdf::PdfError& e) {
        // The two password cases get fixed texts instead of the exception's own wording; other
        // codes pass that wording through.
        switch (e.code()) {
            case pdf::ErrorCode::kNeedsPassword:
                message = ingestion::kPasswordRequired;
                break;
            case pdf::ErrorCode::kWrongPassword:
                message = ingestion::kPasswordIncorrect;
                break;
            default:
                message = e.what();
        }
    } catch (const std::exception& e) {
        message = e.what();
    }
    log_stderr("[sidecar] GET-LAYOUT ERROR: " + message);
    // Starts from an empty reply, so pages extracted before a later step failed are not sent
    // beside the error.
    PdfLayoutResponse failed;
    failed.error = message;
    return failed;
}

void register_parse_routes(App& app, ServiceContext& ctx) {
    // Shared and const: the two parsing handlers each hold a pointer to the same engines, which
    // live as long as a handler does.
    const auto engines = std::make_shared<const ingestion::CascadeEngines>(
        ingestion::default_engines(ctx.model_engine, ctx.ocr_profiles));
    // Read once here, so a later change to the context's budget does not reach these routes.
    const std::chrono::milliseconds budget = ctx.request_budget.value_or(ingestion::kRequestBudget);
    app.add("POST", "/upload", upload_file, RouteOptions{RouteMode::Loop, false});
    app.post(
        "/parse",
        [engines, budget, &trust = ctx.trust_roots](const Request& req) {
            return Response::json_text(to_json_text(
                ingestion::parse_statement(req.body_as<ParseRequest>(), *engines, trust, budget)));
        },
        RouteMode::Loop);
    app.post(
        "/get-layout", [budget](const Request& req) { return get_layout_route(req, budget); },
        RouteMode::Loop);
    app.post(
        "/parse-interactive",
        [engines, budget](const Request& req) {
            return Response::json_text(to_json_text(ingestion::parse_interactive(
                req.body_as<InteractiveMappingRequest>(), *engines, budget)));
        },
        RouteMode::Loop);
    // The service gets a function that posts tasks, so it can hand work to the executor without
    // knowing the executor itself.
    app.post(
        "/update-profile-metadata",
        [&ctx](const Request& req) {
            return Response::json(ingestion::update_profile_metadata(
                req.body_as<UpdateProfileMetadataRequest>(),
                [&ctx](std::function<void()> task) { ctx.executor.post(std::move(task)); },
                ctx.profile_sync));
        },
        RouteMode::Loop);
    app.post(
        "/record-confirmation",
        [](const Request& req) {
            return Response::json(
                ingestion::record_confirmation(req.body_as<RecordConfirmationRequest>()));
        },
        RouteMode::Loop);
}

}  // namespace kestrova
