// What the service writes to its two streams while a statement goes through it: counts, codes,
// hashes and timings, never the holder's name, an account number, an amount, a description or
// the file's name. The shell relays standard error to the desktop's log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "pdf_fixtures.h"
#include "support/service_client.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::truth;

class LogPrivacy : public testing::SidecarSuite<LogPrivacy> {};

// Every place a personal value appears in the logs, with the line it appears on.
std::vector<std::string> leaks(const std::string& log, const std::vector<std::string>& secrets) {
    std::vector<std::string> found;
    for (const auto& secret : secrets) {
        const size_t at = log.find(secret);
        if (at == std::string::npos) continue;
        const size_t begin = log.rfind('\n', at);
        const size_t end = log.find('\n', at);
        found.push_back(secret + "  in: " +
                        log.substr(begin == std::string::npos ? 0 : begin + 1,
                                   end == std::string::npos ? std::string::npos : end - begin - 1));
    }
    return found;
}

TEST_F(LogPrivacy, AStatementsPersonalValuesNeverReachEitherStream) {
    const std::string name = "two_lane_nl";
    const Json t = truth(name);
    // The file is given a name of the user's own, as a statement is.
    const fs::path file =
        fs::path(testing::make_temp_dir("kestrova-logs-")) / "Falk divorce 2024.pdf";
    fs::copy_file(fixture(name), file);

    auto c = service();
    const Json parsed = c.post("/parse", {{"file_path", file.string()}}).expect(200);
    ASSERT_TRUE(parsed["statement"].is_object()) << parsed.dump();
    c.post("/get-layout", {{"file_path", file.string()}}).expect(200);
    Json statement = parsed["statement"];
    c.post("/categorise", {{"statement", statement}}).expect(200);
    c.post("/categorise/override", {{"description_clean", "ALBERT HEIJN 1021 UTRECHT"},
                                    {"category", "Groceries"},
                                    {"keyword", "ALBERT HEIJN"}})
        .expect(200);
    c.post("/workspace/entity", {{"id", "e1"}, {"holderName", "M. de Vries"}}).expect(200);
    c.post("/workspace/account", {{"id", "a1"},
                                  {"entity_id", "e1"},
                                  {"bankName", "Rabobank"},
                                  {"accountNumber", "NL44RABO0123456789"},
                                  {"accountType", "personal"},
                                  {"accountHolder", "M. de Vries"}})
        .expect(200);
    c.post(
         "/workspace/statement",
         {{"account_id", "a1"}, {"statement", statement}, {"verification", parsed["verification"]}})
        .expect(200);
    c.post("/workspace/rejected",
           {{"account_id", "a1"},
            {"document", {{"id", "r1"}, {"file_name", "Falk divorce 2024.pdf"}}}});

    std::vector<std::string> secrets = {
        "de Vries",
        "NL44RABO0123456789",
        "NL44 RABO",
        "0123 4567 89",
        "NL91ABNA0417164300",
        "Falk divorce",
        "1300.00",
        "1000.00",
        "500.00",
        "200.00",
        "1.300,00",
        "1.000,00",
    };
    for (const auto& row : t["transactions"]) {
        secrets.push_back(row["description"].get<std::string>());
        std::string amount = row["amount"].get<std::string>();
        if (amount.front() == '-') amount.erase(0, 1);
        secrets.push_back(amount);
    }
    const auto out = leaks(sidecar().stdout_text(), secrets);
    const auto err = leaks(sidecar().stderr_text(), secrets);
    for (const auto& l : out)
        ADD_FAILURE() << "standard output: " << l;
    for (const auto& l : err)
        ADD_FAILURE() << "standard error: " << l;
    // The lines the logs must keep are still there, without their personal part.
    EXPECT_NE(sidecar().stderr_text().find("[sidecar] Parsing file: (Hash: " +
                                           parsed["statement"]["file_hash"].get<std::string>()),
              std::string::npos)
        << sidecar().stderr_text();
}

}  // namespace
}  // namespace kestrova
