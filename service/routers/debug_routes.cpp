// Diagnostic routes for looking into parsing problems without the interface. Failures are
// reported in the body with HTTP 200; an unreadable PDF is the framework's 500.
#include <filesystem>
#include <string>

#include "core/log.h"
#include "routers/debug_routes.h"
#include "routers/routes.h"
#include "services/ingestion/cascade/extraction_cascade.h"
#include "services/ingestion/profiles/profile_store.h"
#include "services/pdf/pdf_document.h"
#include "services/pdf/pdf_limits.h"
#include "services/pdf/pdf_types.h"

namespace kestrova {
namespace {

// Caps that keep the reply readable.
constexpr int kMaxPages = 3;
// The line and table caps count per page and the row cap per table, so a three-page reply holds at
// most 180 text lines, 6 tables and 30 table rows. Cells within a row are not capped.
constexpr size_t kMaxTextLines = 60;
constexpr size_t kMaxTables = 2;
constexpr size_t kMaxTableRows = 5;

// Gives an empty string when the body is not an object, the key is absent or its value is not a
// string, so a caller needs one empty() test for all of these. A number sent as "fingerprint_id"
// is therefore reported as missing.
std::string text_field(const Json& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return {};
    return body[key].get<std::string>();
}

Json table_rows(const pdf::Table& table) {
    Json rows = Json::array();
    for (size_t r = 0; r < table.rows.size() && r < kMaxTableRows; ++r) {
        Json row = Json::array();
        for (const auto& cell : table.rows[r]) {
            // An absent cell and an empty one both become null instead of being skipped, which
            // keeps later cells in their columns: "A", nothing, "C" gives ["A", null, "C"].
            if (cell && !cell->text.empty()) {
                row.push_back(cell->text);
            } else {
                row.push_back(nullptr);
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

Json page_entry(const pdf::Page& page) {
    Json lines = Json::array();
    for (const pdf::TextLine& line : page.lines()) {
        if (lines.size() >= kMaxTextLines) break;
        lines.push_back(line.text);
    }
    const std::vector<pdf::Table> tables = page.tables();
    Json shown = Json::array();
    for (size_t i = 0; i < tables.size() && i < kMaxTables; ++i)
        shown.push_back(Json{{"rows", table_rows(tables[i])}});
    Json entry = Json::object();
    entry["page"] = page.geometry().number;
    entry["text_lines"] = std::move(lines);
    // Counts the tables found, not those listed: a page with 5 tables reports 5 and shows 2. Text
    // lines have no such total, so 60 entries may mean that the page has more.
    entry["table_count"] = tables.size();
    entry["tables"] = std::move(shown);
    return entry;
}

Response debug_pdf(const Request& req) {
    const std::string file_path = text_field(req.body_json(), "file_path");
    // With an error code, exists() returns false on a failed lookup instead of throwing, so a path
    // that cannot be examined gets the same "File not found" reply as an absent one.
    std::error_code ec;
    if (file_path.empty() || !std::filesystem::exists(file_path, ec))
        return Response::json(Json{{"error", "File not found"}});
    const pdf::Document doc = pdf::Document::open(file_path);
    Json pages = Json::array();
    for (int i = 0; i < doc.page_count() && i < kMaxPages; ++i)
        pages.push_back(page_entry(doc.page(i)));
    return Response::json(Json{{"pages", std::move(pages)}});
}

Response debug_profiles(workspace::Workspace& ws) {
    Json legacy = Json::array();
    for (Json& p : ingestion::load_user_profiles(ws))
        legacy.push_back(std::move(p));
    Json mappings = Json::array();
    for (const ingestion::LayoutMapping& m : ingestion::list_layout_mappings(ws))
        mappings.push_back(to_json(m));
    Json body = Json::object();
    body["legacy_profiles"] = std::move(legacy);
    body["layout_mappings"] = std::move(mappings);
    return Response::json(body);
}

Response debug_purge_fingerprint(workspace::Workspace& ws, const Request& req) {
    const std::string id = text_field(req.body_json(), "fingerprint_id");
    if (id.empty()) return Response::json(Json{{"error", "Missing fingerprint_id"}});
    try {
        ingestion::purge_layout_fingerprint(ws, id);
    } catch (const std::exception& e) {
        return Response::json(Json{{"error", e.what()}});
    }
    // Reached only when the purge has returned without throwing, so neither the log line nor the
    // success reply can follow a failure caught above.
    log_stderr("[sidecar] Debug: Surgically PURGED fingerprint " + id + " from local brain.");
    Json body = Json::object();
    body["status"] = "success";
    body["purged"] = id;
    return Response::json(body);
}

}  // namespace

// The lambdas hold the workspace by reference, so it must outlive the app's use of these routes.
void add_debug_routes(App& app, workspace::Workspace& ws) {
    app.post("/debug/pdf", debug_pdf, RouteMode::Loop);
    app.get(
        "/debug/profiles", [&ws](const Request&) { return debug_profiles(ws); }, RouteMode::Loop);
    app.post(
        "/debug/purge-fingerprint",
        [&ws](const Request& req) { return debug_purge_fingerprint(ws, req); }, RouteMode::Loop);
}

void register_debug_routes(App& app, ServiceContext& ctx) {
    add_debug_routes(app, ctx.workspace);
}

}  // namespace kestrova
