/*
 * Finds missing statements in a submitted list and lets a client mark an entry of the result as a
 * family transfer. The handlers share no state: the client sends the whole earlier result back to
 * the second route, which edits that copy and returns it. The client must therefore keep the
 * latest reply for its next call.
 */
#include <optional>
#include <string>
#include <vector>

#include "routers/routes.h"
#include "services/forensics/missing_statements.h"

namespace kestrova {
namespace {

struct DetectMissingRequest {
    std::vector<Statement> statements;
    std::optional<CaseIdentity> identity;

    static const Schema<DetectMissingRequest>& schema() {
        using T = DetectMissingRequest;
        static const Schema<T> s =
            Schema<T>().field("statements", &T::statements, req()).field("identity", &T::identity);
        return s;
    }
};

struct ValidateFamilyRequest {
    MissingStatementResult result;
    std::optional<std::string> iban;
    std::optional<std::string> counterparty_name;
    // The schema requires this field despite the default, so a request must state true or false.
    bool validated = false;

    static const Schema<ValidateFamilyRequest>& schema() {
        using T = ValidateFamilyRequest;
        static const Schema<T> s = Schema<T>()
                                       .field("result", &T::result, req())
                                       .field("iban", &T::iban)
                                       .field("counterparty_name", &T::counterparty_name)
                                       .field("validated", &T::validated, req());
        return s;
    }
};

Response detect(const Request& request) {
    const auto body = request.body_as<DetectMissingRequest>();
    // The schema requires the field but sets no minimum length, so an empty list is turned away
    // here.
    if (body.statements.empty()) return Response::detail(400, "No statements provided");
    return Response::json(
        to_json(forensics::detect_missing_statements(body.statements, body.identity)));
}

Response validate_family(const Request& request) {
    // Not const, because the marking changes body.result in place and that same object is the
    // reply. A false return means no entry matched, and gives 404 instead of an unchanged result.
    auto body = request.body_as<ValidateFamilyRequest>();
    if (!forensics::mark_family_transfer(body.result, body.iban, body.counterparty_name,
                                         body.validated))
        return Response::detail(404, "Family transfer entry not found in result");
    return Response::json(to_json(body.result));
}

}  // namespace

void register_missing_routes(App& app, ServiceContext&) {
    app.post("/missing/detect", detect);
    app.post("/missing/validate-family", validate_family);
}

}  // namespace kestrova
