// The export routes: each writes one file chosen by the user and answers with its path, or
// with HTTP 500, the failure's own text and the route's error code. They run one at a time on
// the service's loop, so a second export waits for the first.
#include <functional>
#include <memory>

#include "models/exchange_records.h"
#include "models/export_records.h"
#include "routers/routes.h"
#include "services/reports/advisor/advisor_report.h"
#include "services/reports/certificate/integrity_certificate.h"
#include "services/reports/expenses/expenses_report.h"
#include "services/reports/exports/plain_exports.h"
#include "services/reports/forensic/forensic_report.h"

namespace kestrova {
namespace {

// Runs the build before returning, which is why the callers' lambdas may capture their local body
// by reference. Success is reported only once the build has returned, and the path in the reply is
// the requested one, not a value from the builder. Only exceptions derived from std::exception
// become an error reply; others pass through.
Response export_reply(const std::string& error_code, const std::string& output_path,
                      const std::function<void()>& build) {
    try {
        build();
    } catch (const std::exception& e) {
        return Response::json(
            Json{{"success", false}, {"error", e.what()}, {"error_code", error_code}}, 500);
    }
    return Response::json(Json{{"success", true}, {"path", output_path}});
}

// What the routes take from the service: the firm's branding, in the settings, for the reports
// that carry it, and the modes of the user's own files for every file they write.
struct ExportContext {
    // Held by reference and read during each branded export, so the branding is looked up anew per
    // request. The modes below are a copy taken when the routes are registered.
    settings::SettingsStore& settings;
    UserFileModes modes;
};

// The body is parsed before export_reply is entered, here and in the other handlers, so an
// exception from parsing does not carry the route's error code. The branding lookup sits inside
// the lambda, so its failure is reported as CERTIFICATE_ERROR.
Response integrity_certificate_export(const ExportContext& with, const Request& req) {
    const auto body = req.body_as<IntegrityCertificateRequest>();
    return export_reply("CERTIFICATE_ERROR", body.output_path, [&] {
        reports::certificate::build_integrity_certificates(
            body.statements, body.verifications, body.output_path, body.language,
            branding::get_branding(with.settings), with.modes);
    });
}

// Shares EXPORT_ERROR with the CSV and table exports, so the code alone does not tell a client
// which of the three failed.
Response excel_export(const ExportContext& with, const Request& req) {
    const auto body = req.body_as<ExportRequest>();
    return export_reply("EXPORT_ERROR", body.output_path, [&] {
        reports::exports::export_excel(body.statements, body.verifications, body.output_path,
                                       body.missing_result, with.modes);
    });
}

Response csv_export(const ExportContext& with, const Request& req) {
    const auto body = req.body_as<CSVExportRequest>();
    return export_reply("EXPORT_ERROR", body.output_path, [&] {
        reports::exports::export_csv(body.statements, body.output_path, body.missing_result,
                                     with.modes);
    });
}

// Exports headers and rows supplied in the request, with a single statement and its verification.
// The verification is passed by address, which stays valid because body lives until export_reply
// has returned.
Response report_export(const ExportContext& with, const Request& req) {
    const auto body = req.body_as<ReportTableExportRequest>();
    return export_reply("EXPORT_ERROR", body.output_path, [&] {
        reports::exports::export_report_table(body.statement, &body.verification, body.title,
                                              body.headers, body.rows, body.output_path,
                                              body.missing_result, with.modes);
    });
}

Response forensic_report_export(const ExportContext& with, const Request& req) {
    const auto body = req.body_as<ForensicReportRequest>();
    return export_reply("FORENSIC_REPORT_ERROR", body.output_path, [&] {
        // The input starts from the request; branding and modes come from the service instead and
        // must be set before the build call, which receives everything through this one object.
        auto in = reports::forensic::input_from(body);
        in.branding = branding::get_branding(with.settings);
        in.modes = with.modes;
        reports::forensic::build_forensic_report(in);
    });
}

// Takes the same request type and prepares the same input as the forensic_report_export route;
// only the builder and the error code differ. A change to how the input is filled belongs in both.
Response forensic_report_export_pdf(const ExportContext& with, const Request& req) {
    const auto body = req.body_as<ForensicReportRequest>();
    return export_reply("FORENSIC_PDF_ERROR", body.output_path, [&] {
        auto in = reports::forensic::input_from(body);
        in.branding = branding::get_branding(with.settings);
        in.modes = with.modes;
        reports::forensic::build_forensic_report_pdf(in);
    });
}

Response advisor_report_export(const ExportContext& with, const Request& req) {
    const auto body = req.body_as<AdvisorReportRequest>();
    return export_reply("ADVISOR_REPORT_ERROR", body.output_path, [&] {
        auto in = reports::advisor::input_from(body);
        in.branding = branding::get_branding(with.settings);
        in.modes = with.modes;
        reports::advisor::build_advisor_report(in);
    });
}

// No branding is looked up for the expenses reports, so these two handlers use only the modes from
// the context.
Response expenses_report_export(const ExportContext& with, const Request& req) {
    const auto body = req.body_as<ExpensesReportRequest>();
    return export_reply("EXPENSES_REPORT_ERROR", body.output_path, [&] {
        reports::expenses::build_expenses_report(body.statements, body.output_path, body.language,
                                                 with.modes);
    });
}

Response expenses_report_export_pdf(const ExportContext& with, const Request& req) {
    const auto body = req.body_as<ExpensesReportRequest>();
    return export_reply("EXPENSES_PDF_ERROR", body.output_path, [&] {
        reports::expenses::build_expenses_report_pdf(body.statements, body.output_path,
                                                     body.language, with.modes);
    });
}

// The counterpart of advisor_report_export, with the same request and input, so the two must be
// kept in step.
Response advisor_report_export_pdf(const ExportContext& with, const Request& req) {
    const auto body = req.body_as<AdvisorReportRequest>();
    return export_reply("ADVISOR_PDF_ERROR", body.output_path, [&] {
        auto in = reports::advisor::input_from(body);
        in.branding = branding::get_branding(with.settings);
        in.modes = with.modes;
        reports::advisor::build_advisor_report_pdf(in);
    });
}

}  // namespace

void register_export_routes(App& app, ServiceContext& ctx) {
    // Shared ownership keeps the context alive after this function returns, for as long as a
    // handler holds a copy of the pointer. That does not extend to the settings it refers to,
    // which must outlive the handlers.
    const auto with = std::make_shared<const ExportContext>(
        ExportContext{.settings = ctx.settings, .modes = ctx.user_file_modes});
    // Turns a two-argument handler into the one-argument form the app calls. Both captures are by
    // value, since route is a parameter that is gone once bound returns.
    auto bound = [with](Response (*route)(const ExportContext&, const Request&)) {
        return [with, route](const Request& req) { return route(*with, req); };
    };
    // The explicit Loop mode is what keeps exports from overlapping, so a new export route has to
    // pass it too.
    app.post("/export/integrity-certificate", bound(integrity_certificate_export), RouteMode::Loop);
    app.post("/export/excel", bound(excel_export), RouteMode::Loop);
    app.post("/export/csv", bound(csv_export), RouteMode::Loop);
    app.post("/export/report", bound(report_export), RouteMode::Loop);
    app.post("/export/forensic-report", bound(forensic_report_export), RouteMode::Loop);
    app.post("/export/advisor-report", bound(advisor_report_export), RouteMode::Loop);
    app.post("/export/forensic-report-pdf", bound(forensic_report_export_pdf), RouteMode::Loop);
    app.post("/export/expenses-report", bound(expenses_report_export), RouteMode::Loop);
    app.post("/export/expenses-report-pdf", bound(expenses_report_export_pdf), RouteMode::Loop);
    app.post("/export/advisor-report-pdf", bound(advisor_report_export_pdf), RouteMode::Loop);
}

}  // namespace kestrova
