#pragma once
// A parsed statement saved to a new case through the workspace routes, as the interface saves
// it, and read back from the case.
#include <string>

#include "core/json.h"
#include "support/service_client.h"

namespace kestrova::testing {

struct CaseIds {
    std::string entity;
    std::string account;
};

// `parsed` is a /parse reply. Answers the statement as the case holds it (an object with the
// parsed statement's id and its transactions, wherever the snapshot nests it), or null after
// a test failure when a step failed or the case has no such statement.
Json save_to_new_case(ServiceClient& c, const CaseIds& ids, const Json& parsed);

}  // namespace kestrova::testing
