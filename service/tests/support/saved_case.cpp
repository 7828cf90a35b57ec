/*
 * Creates an entity, an account under it and a statement under that, then reads the entity back
 * and searches its snapshot for the statement. The order matters because the later requests carry
 * ids from the earlier ones.
 */
#include "support/saved_case.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrova::testing {

Json save_to_new_case(ServiceClient& c, const CaseIds& ids, const Json& parsed) {
    const Json& st = parsed.at("statement");
    c.post("/workspace/entities", Json{{"id", ids.entity}, {"holderName", "Jordan Lee"}})
        .expect(200);
    c.post("/workspace/account", Json{{"id", ids.account},
                                      {"entity_id", ids.entity},
                                      {"bankName", st["bank_name"]},
                                      {"accountNumber", st["account_number"]},
                                      {"accountType", "checking"}})
        .expect(200);
    const Json saved =
        c.post("/workspace/statement", Json{{"account_id", ids.account},
                                            {"statement", st},
                                            {"verification", parsed["verification"]}})
            .expect(200);
    EXPECT_EQ(saved["status"], "ok") << saved.dump();

    const Reply snapshot = c.get("/workspace/entities/" + ids.entity);
    EXPECT_EQ(snapshot.status, 200) << snapshot.text;
    // EXPECT does not leave the function, so this returns null before the search.
    if (snapshot.status != 200) return Json();
    Json stored;
    // A std::function because the lambda calls itself. It visits nested objects and arrays at any
    // depth; the last match wins.
    std::function<void(const Json&)> find = [&](const Json& j) {
        if (j.is_object()) {
            // Requiring transactions as well passes over objects that merely carry the same id.
            if (j.contains("id") && j["id"] == st["id"] && j.contains("transactions")) stored = j;
            for (const auto& [k, v] : j.items())
                find(v);
        } else if (j.is_array()) {
            for (const auto& v : j)
                find(v);
        }
    };
    find(snapshot.body);
    EXPECT_TRUE(stored.is_object()) << "no statement " << st["id"] << " in " << snapshot.text;
    return stored;
}

}  // namespace kestrova::testing
