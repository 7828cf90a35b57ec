/*
 * Creates a fixed demo entity with its bank accounts in a workspace and reports, per account,
 * which shipped statement belongs to it. One table drives the work: seeding walks it to save
 * accounts and build statuses, and the statement lookup accepts only its names. The automatic path
 * checks the settings flag, then whether the workspace is empty, and only then seeds; a direct
 * call to the seeding skips both checks. The flag is written after the entity is saved, so a
 * seeding that throws before that leaves it unset.
 */
#include "services/demo/demo_case.h"

#include <fmt/format.h>

#include "core/log.h"
#include "core/paths.h"
#include "services/settings/settings_store.h"
#include "services/workspace/workspace_store.h"

namespace kestrova::demo {
namespace {

const Logger kLog("demo_case");

struct DemoAccount {
    const char* id;
    const char* bank;
    const char* number;
    const char* type;
    const char* holder;
    const char* pdf;
};

// The pdf column is also the list of names that shipped_statement_file accepts. A new row needs
// its file in demo_statements, and the summary in seed_demo_case carries the total as a literal 3.
constexpr DemoAccount kAccounts[] = {
    {"demo-account-joint", "ABN AMRO", "02.46.81.3579", "joint", "Ruben Falk & Mira Holt",
     "TEST_Joint.pdf"},
    {"demo-account-mira-holt", "ING", "0987654321", "personal", "Mira Holt", "TEST_Mira_Holt.pdf"},
    {"demo-account-ruben-falk", "ING", "0123456789", "personal", "Ruben Falk",
     "TEST_Ruben_Falk.pdf"},
};

// The demo statements ship beside the service, so the interface can import them without
// reaching the network.
std::optional<std::string> shipped_statement(const char* pdf) {
    const std::optional<fs::path> file = shipped_statement_file(pdf);
    if (!file) return std::nullopt;
    return file->string();
}

// Filled by position, so the order must follow AccountSeedStatus: the 0 is txns and the nullopt is
// detail.
AccountSeedStatus status_of(const DemoAccount& a) {
    return AccountSeedStatus{
        a.holder, a.bank, a.pdf, "needs_import", 0, std::nullopt, shipped_statement(a.pdf), a.id};
}

bool demo_exists(workspace::Workspace& ws) {
    for (const Json& e : workspace::list_entities(ws))
        if (e.value("id", std::string()) == kDemoEntityId) return true;
    return false;
}

}  // namespace

std::optional<fs::path> shipped_statement_file(std::string_view pdf) {
    // Only the fixed names: the name never becomes part of a path otherwise.
    for (const DemoAccount& a : kAccounts) {
        if (pdf != a.pdf) continue;
        std::error_code ec;
        fs::path file = shipped_data_dir() / "demo_statements" / a.pdf;
        // The overload with an error code does not throw: a failed query reads as no regular file,
        // and so as no statement.
        if (!fs::is_regular_file(file, ec)) return std::nullopt;
        return file;
    }
    return std::nullopt;
}

bool is_seeded(settings::SettingsStore& settings) {
    const Json s = settings.read();
    auto it = s.find("demo_case_seeded");
    // A missing key or a value that is no boolean counts as not seeded; the type test must come
    // before get, which would throw on another type.
    return it != s.end() && it->is_boolean() && it->get<bool>();
}

void mark_seeded(settings::SettingsStore& settings, bool value) {
    settings.update(Json{{"demo_case_seeded", value}});
}

SeedResult seed_demo_case(workspace::Workspace& ws, settings::SettingsStore& settings, bool force) {
    SeedResult result;
    result.entity_id = kDemoEntityId;
    if (demo_exists(ws)) {
        // Without force the existing entity stays untouched, and the statuses are built from the
        // table, not from what the workspace holds.
        if (!force) {
            mark_seeded(settings);
            for (const DemoAccount& a : kAccounts)
                result.accounts.push_back(status_of(a));
            result.summary = "already exists";
            return result;
        }
        // A failed deletion is only logged, and the saves below still run.
        try {
            workspace::delete_entity(ws, kDemoEntityId);
        } catch (const std::exception& e) {
            kLog.warning(std::string("Could not delete existing demo entity for reseed: ") +
                         e.what());
        }
    }
    workspace::save_entity(ws, kDemoEntityId, kDemoEntityName);
    int saved = 0;
    for (const DemoAccount& a : kAccounts) {
        AccountSeedStatus st = status_of(a);
        // A failure stays with its own account and the loop goes on, so the result has an entry
        // for every row; one failure gives "2/3" in the summary.
        try {
            workspace::save_bank_account(ws, {a.id, a.bank, a.number, a.type, a.holder},
                                         kDemoEntityId);
            ++saved;
        } catch (const std::exception& e) {
            st.status = "account_save_failed";
            st.detail = e.what();
            kLog.error(fmt::format("Failed to save demo bank account {}: {}", a.id, e.what()));
        }
        result.accounts.push_back(std::move(st));
    }
    mark_seeded(settings);
    result.summary = fmt::format(
        "Created demo entity with {}/3 accounts. User downloads PDFs from cloud and drag-drops "
        "to import.",
        saved);
    return result;
}

std::optional<SeedResult> seed_if_needed(workspace::Workspace& ws,
                                         settings::SettingsStore& settings) {
    try {
        if (is_seeded(settings)) {
            return std::nullopt;
        }
        const Json entities = workspace::list_entities(ws);
        // A workspace in use is marked as seeded without getting the demo, so it does not appear
        // later when the user has deleted everything.
        if (!entities.empty()) {
            mark_seeded(settings);
            return std::nullopt;
        }
        return seed_demo_case(ws, settings, false);
    } catch (const std::exception& e) {
        kLog.error(std::string("Demo case auto-seed failed: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace kestrova::demo
