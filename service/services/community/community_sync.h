#pragma once
// The exchange with the community backend: downloads of community merchant patterns (examples
// for the local model) and parser profiles at start, merchant patterns shared from the user's
// scrubbed corrections, and profile metadata patches. Network work runs on the client's own
// thread, never on the route executor; every failure is one log line and a false or zero
// result, and leaves the local files as they were.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "services/categorise/learning_store.h"

namespace kestrova {
class Executor;
}

namespace kestrova::workspace {
class Workspace;
}

namespace kestrova::community {

// The text the merchant payload carries as `client_version`.
inline constexpr const char* kClientVersion = "3.1";

struct CommunitySyncOptions {
    // Fixed when the client is built.
    std::string merchant_submit_url;
    std::string rules_url;
    // Read at every call.
    std::function<std::string()> fetch_profiles_url;
    std::function<std::string()> update_meta_url;

    // The key of this installation's account-number hashes, made once and kept private, so
    // the backend can tell patches of one account apart from another's but cannot work the
    // number out from its hash.
    std::function<std::string()> install_key;
    std::filesystem::path rules_cache;      // community_rules.json
    std::filesystem::path legacy_profiles;  // the old profile folder, emptied at load
    // The user's community-sync switch, asked before every share; empty allows sharing.
    std::function<bool()> sync_allowed;
    // The parser profile store of the current scope.
    std::function<std::string(const Json&)> save_profile;
    std::function<std::vector<Json>()> list_profiles;

    // Endpoints from their environment variables, files under ~/.kestrova, the switch of the
    // settings document that `settings` reads and the workspace's profile store.
    static CommunitySyncOptions service_defaults(workspace::Workspace& ws,
                                                 std::function<Json()> settings);
};

class CommunitySync {
  public:
    explicit CommunitySync(CommunitySyncOptions options);
    ~CommunitySync();
    CommunitySync(const CommunitySync&) = delete;
    CommunitySync& operator=(const CommunitySync&) = delete;

    // Posts one scrubbed pattern; true when the backend accepted it. Sends nothing without a
    // keyword or category, below the confidence floor, or when the user turned sharing off.
    bool submit_merchant(const categorise::CommunityShare& share);
    // The same on the client's thread; returns at once.
    void sync_merchant_background(const categorise::CommunityShare& share);

    // Replaces the pattern cache with the backend's patterns; their number, or 0 on any
    // failure (the cache then stays byte for byte as it was).
    int fetch_community_rules(const std::optional<std::string>& auth_token = std::nullopt);
    // Stores the backend's parser profiles as community profiles; the number stored.
    int fetch_community_profiles(const std::optional<std::string>& auth_token = std::nullopt);

    // Applies the patches to the stored profiles of the file, then sends them without the
    // account number (its hash instead) or the holder's name; true when the backend
    // accepted them.
    bool update_profile_metadata(const std::string& file_hash, const Json& patches,
                                 const std::optional<std::string>& auth_token = std::nullopt);
    // The local part at once, the upload on the client's thread.
    void sync_profile_update_background(const std::string& file_hash, const Json& patches,
                                        const std::optional<std::string>& auth_token);

    // Deletes the .kvp and .json files of the old profile folder.
    void purge_legacy_profiles();

    // Waits until every queued upload has run (tests, shutdown).
    void drain();

  private:
    void apply_patches_locally(const std::string& file_hash, const Json& patches);
    bool send_profile_patch(const std::string& file_hash, const Json& patches,
                            const std::optional<std::string>& auth_token);
    bool sharing_allowed() const;

    CommunitySyncOptions options_;
    std::unique_ptr<Executor> worker_;
};

// Values that are header words or noise, never stored as profile metadata.
bool is_garbage_metadata(std::string_view text);
// The first 16 hex digits of the HMAC-SHA256, under `key`, of the account number without white
// space. (An unkeyed digest of an IBAN is reversed by trying the few numbers a bank issues.)
std::string iban_hash(std::string_view key, std::string_view account_number);
// This installation's key in `file`, made (random, mode 0600) on first use.
std::string read_or_make_install_key(const std::filesystem::path& file);

}  // namespace kestrova::community
