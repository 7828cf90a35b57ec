/*
 * Exchanges merchant patterns and parser profiles with the community backend over HTTP. Downloads
 * are checked first, then go to a cache file or through the profile store callback. Both kinds of
 * upload ask the user's sharing switch before anything is posted, and a metadata patch is applied
 * to the local profiles before it is sent. The background calls copy their arguments into a task
 * for the one worker, which reads the same options as the direct calls. Transport errors travel as
 * exceptions inside the download and patch paths and end as a log line in the outer method.
 */
#include "services/community/community_sync.h"

#include <array>
#include <cstdlib>

#include "core/account_number.h"
#include "core/digest.h"
#include "core/executor.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "services/ingestion/profiles/profile_store.h"

namespace kestrova::community {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A pattern the user was not sure of is no example for anyone else.
constexpr double kMinShareConfidence = 0.8;
constexpr long kPostTimeoutSeconds = 5;
constexpr long kFetchTimeoutSeconds = 10;
// A value this short that holds a noise word is a header cell, not a name.
constexpr size_t kShortMetadataLength = 40;
// The install key's length: a full SHA-256 block's worth of secret.
constexpr size_t kInstallKeyBytes = 32;

// The maker's backend, where the deployment names no other address.
constexpr const char* kDefaultHost = "https://europe-west1-kestrova-cloud.cloudfunctions.net";

// Must be lower case, since is_garbage_metadata compares them with a lower-cased value. "ata val"
// catches "data valuta" when its first letter was cut off.
constexpr std::array<const char*, 21> kNoiseWords = {
    "data valuta",    "data contabile", "descrizione", "addebiti", "accrediti", "date",
    "value date",     "description",    "withdrawal",  "deposit",  "amount",    "pagina",
    "page",           "periodo",        "period",      "saldo",    "balance",   "ata val",
    "estratto conto", "movimenti",      "valuta"};

std::string endpoint(const char* variable, const char* path) {
    const char* env = std::getenv(variable);
    // The variable replaces the whole URL, path included, so its value must name the full
    // endpoint. A variable set to nothing counts as not set.
    if (env != nullptr && *env != '\0') return env;
    return std::string(kDefaultHost) + path;
}

// The bearer token travels only where it cannot be read on the way.
Headers request_headers(const std::string& url, const std::optional<std::string>& token,
                        bool json_body) {
    Headers headers;
    if (json_body) headers.emplace_back("Content-Type", "application/json");
    if (!token || token->empty()) return headers;
    if (!is_safe_for_credentials(url)) {
        log_stderr("[sidecar] Corvanet: sign-in token not sent to " + url +
                   ": only HTTPS carries it.");
        // The request itself still goes out, just without the Authorization header.
        return headers;
    }
    headers.emplace_back("Authorization", "Bearer " + *token);
    return headers;
}

// The reply is handed back unjudged: callers look at `ok` for the transport first and only then at
// the HTTP status.
HttpClientReply get(const std::string& url, const std::optional<std::string>& token) {
    HttpClientRequest req;
    req.url = url;
    req.headers = request_headers(url, token, false);
    req.timeout_s = kFetchTimeoutSeconds;
    return http_request(req);
}

HttpClientReply post(const std::string& url, const Json& body,
                     const std::optional<std::string>& token) {
    HttpClientRequest req;
    req.method = "POST";
    req.url = url;
    req.headers = request_headers(url, token, true);
    req.body = dump_compact(body);
    req.timeout_s = kPostTimeoutSeconds;
    return http_request(req);
}

// The list member of a 200 reply; throws when the reply is not a JSON object or the member
// is not a list.
Json reply_list(const HttpClientReply& reply, const char* member) {
    const auto doc = parse_json(reply.body);
    if (!doc || !doc->is_object()) throw std::runtime_error("the reply is not a JSON object");
    auto it = doc->find(member);
    // A missing or null member means an empty list, not an error. Only a member of another type
    // throws.
    if (it == doc->end() || it->is_null()) return Json::array();
    if (!it->is_array()) throw std::runtime_error(std::string("'") + member + "' is not a list");
    return *it;
}

bool ends_with(const std::string& s, std::string_view suffix) {
    // The size test comes first because the subtraction below would wrap for a string shorter than
    // the suffix.
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix.data(), suffix.size()) == 0;
}

bool non_empty_text(const Json& v) {
    // Patch values can be any JSON type, and get<std::string>() throws on one that is not a
    // string, so the type is tested first.
    return v.is_string() && !v.get<std::string>().empty();
}

}  // namespace

CommunitySyncOptions CommunitySyncOptions::service_defaults(workspace::Workspace& ws,
                                                            std::function<Json()> settings) {
    CommunitySyncOptions o;
    o.merchant_submit_url = endpoint("KESTROVA_COMMUNITY_API", "/submit_merchant_pattern");
    o.rules_url = endpoint("KESTROVA_RULES_API", "/community_merchant_patterns");
    o.fetch_profiles_url = [] {
        return endpoint("KESTROVA_FETCH_PROFILES_API", "/community_parser_profiles");
    };
    o.update_meta_url = [] {
        return endpoint("KESTROVA_UPDATE_META_API", "/update_profile_metadata");
    };
    o.install_key = [] { return read_or_make_install_key(data_root() / "install_key"); };
    o.rules_cache = data_root() / "community_rules.json";
    o.legacy_profiles = data_root() / "bank_profiles";
    o.sync_allowed = categorise::LearningStoreOptions::service_defaults(std::move(settings))
                         .community_sync_allowed;
    // The workspace is held by reference here and in the next callback, so it must outlive these
    // options and the client built from them.
    o.save_profile = [&ws](const Json& p) { return ingestion::save_profile(ws, p); };
    o.list_profiles = [&ws] { return ingestion::list_profiles(ws); };
    return o;
}

CommunitySync::CommunitySync(CommunitySyncOptions options)
    : options_(std::move(options)), worker_(std::make_unique<Executor>()) {}

// Defined here, where Executor is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it. Members go in reverse order, so the worker is destroyed before
// the options its tasks read.
CommunitySync::~CommunitySync() = default;

bool CommunitySync::sharing_allowed() const {
    // No switch at all means sharing is allowed, while a switch that throws means it is not.
    if (!options_.sync_allowed) return true;
    try {
        return options_.sync_allowed();
    } catch (const std::exception&) {
        return false;  // a switch that cannot be read shares nothing
    }
}

bool CommunitySync::submit_merchant(const categorise::CommunityShare& share) {
    const std::string keyword = text::strip(share.keyword);
    // Tells only whether a keyword was given; its text stays out of this line.
    log_stderr(std::string("[sidecar] DEBUG: submit_merchant called ") +
               (keyword.empty() ? "without a keyword" : "with a keyword"));
    // A confidence of exactly 0.8 is shared. These tests come before the switch is asked, so the
    // "skipped" line below appears only for a pattern that would otherwise have been sent.
    if (keyword.empty() || share.category.empty() || share.confidence < kMinShareConfidence)
        return false;
    if (!sharing_allowed()) {
        log_stderr("[sidecar] Community share skipped: allow_community_sync is off.");
        return false;
    }
    const std::string& url = options_.merchant_submit_url;
    // An empty subcategory travels as null rather than as an empty string, and a missing or empty
    // original description is replaced by the plain one.
    Json payload = {
        {"keyword", keyword},
        {"category", share.category},
        {"subcategory", share.subcategory.empty() ? Json(nullptr) : Json(share.subcategory)},
        {"confidence", share.confidence},
        {"original_description", share.original_description && !share.original_description->empty()
                                     ? *share.original_description
                                     : share.description},
        {"client_version", kClientVersion}};
    const HttpClientReply reply = post(url, payload, share.auth_token);
    // `ok` only says that a reply arrived, so the status has to be checked as well.
    if (reply.ok && (reply.status == 200 || reply.status == 201)) {
        log_stderr("Successfully shared a merchant pattern with Kestrova community.");
        return true;
    }
    if (reply.ok) {
        log_stderr("Community sync failed at " + url + ". Status: " + std::to_string(reply.status) +
                   ", Body: " + reply.body);
    } else if (reply.connect_failed) {
        log_stderr("Connection error: Could not reach " + url + ". Check your internet or DNS.");
    } else {
        log_stderr("Community sync network error for " + url + ": NetworkError: " + reply.error);
    }
    return false;
}

void CommunitySync::sync_merchant_background(const categorise::CommunityShare& share) {
    try {
        // The share is copied because the caller's object may be gone when the task runs. The
        // result is dropped, as submit_merchant logs how the request ended.
        worker_->post([this, share] { submit_merchant(share); });
    } catch (const std::exception&) {
        // Not scheduled: the share is not sent, and the correction stands without it.
    }
}

int CommunitySync::fetch_community_rules(const std::optional<std::string>& auth_token) {
    try {
        const HttpClientReply reply = get(options_.rules_url, auth_token);
        if (!reply.ok) throw std::runtime_error(reply.error);
        // Any other status leaves the cache alone. A result of 0 can also mean an empty list from
        // the backend, and in that case the cache is replaced by an empty one.
        if (reply.status != 200) return 0;
        Json patterns = reply_list(reply, "patterns");
        // The size is taken before the list is moved into the cache document below.
        const auto n = static_cast<int>(patterns.size());
        const Json cache = {{"patterns", std::move(patterns)}};
        // Reached only once the reply has been parsed and checked, so a bad reply cannot overwrite
        // the old patterns. The replace handler substitutes invalid UTF-8, where dump() would
        // throw by default.
        write_file_atomic(options_.rules_cache,
                          cache.dump(2, ' ', false, Json::error_handler_t::replace));
        log_stderr("Downloaded " + std::to_string(n) + " community patterns for Virere Zuredoro.");
        return n;
    } catch (const std::exception& e) {
        log_stderr(std::string("Failed to fetch community rules: ") + e.what());
        return 0;
    }
}

int CommunitySync::fetch_community_profiles(const std::optional<std::string>& auth_token) {
    try {
        const HttpClientReply reply = get(options_.fetch_profiles_url(), auth_token);
        if (!reply.ok) throw std::runtime_error(reply.error);
        if (reply.status != 200) return 0;
        int stored = 0;
        for (Json profile : reply_list(reply, "profiles")) {
            // Setting a member on a string or a number would throw and end the whole download, so
            // such entries are passed over.
            if (!profile.is_object()) continue;
            // Overwrites whatever the reply says about the flag, so a downloaded profile is stored
            // as a community one.
            profile["is_community"] = 1;
            options_.save_profile(profile);
            ++stored;
        }
        if (stored > 0)
            log_stderr("Synced " + std::to_string(stored) + " community profiles to SQLite.");
        return stored;
    } catch (const std::exception& e) {
        log_stderr(std::string("Community profile fetch error: ") + e.what());
        return 0;
    }
}

// Finds profiles by the file_hash in their sync_meta; more than one can match, and each match is
// patched. `patches` must be a JSON object, because key() throws on the elements of an array.
void CommunitySync::apply_patches_locally(const std::string& file_hash, const Json& patches) {
    for (Json profile : options_.list_profiles()) {
        const auto meta = profile.find("sync_meta");
        // A profile without sync_meta cannot be tied to a file and is left as it is.
        if (meta == profile.end() || !meta->is_object()) continue;
        const auto hash = meta->find("file_hash");
        if (hash == meta->end() || !hash->is_string() || hash->get<std::string>() != file_hash)
            continue;
        for (auto it = patches.begin(); it != patches.end(); ++it) {
            // Empty, non-text and noise values keep what is stored, so a patch can replace a field
            // but not clear it.
            if (!non_empty_text(it.value()) || is_garbage_metadata(it.value().get<std::string>()))
                continue;
            profile[it.key()] = it.value();
        }
        // `profile` is a copy from the list, so the changes reach the store only through this
        // call.
        options_.save_profile(profile);
    }
}

bool CommunitySync::send_profile_patch(const std::string& file_hash, const Json& patches,
                                       const std::optional<std::string>& auth_token) {
    if (!sharing_allowed()) {
        log_stderr("[sidecar] Profile metadata not shared: allow_community_sync is off.");
        return false;
    }
    // The bank's own details leave the machine; the account holder never does, and the
    // account number only as a hash.
    Json shared = Json::object();
    for (auto it = patches.begin(); it != patches.end(); ++it) {
        // The name is dropped by its exact key. Keys without a branch of their own are sent as
        // they are, so another private field would need one here.
        if (it.key() == "account_holder") continue;
        if (it.key() == "account_number") {
            // An empty number, or options without an install key, sends no hash either. The
            // `continue` below applies in each case, so the number itself is not copied into the
            // payload.
            if (non_empty_text(it.value()) && options_.install_key)
                shared["iban_hash"] =
                    iban_hash(options_.install_key(), it.value().get<std::string>());
            continue;
        }
        shared[it.key()] = it.value();
    }
    // Nothing is posted when no field is left, for example when the patch held only the account
    // holder.
    if (shared.empty()) return false;
    const Json payload = {{"file_hash", file_hash}, {"patches", std::move(shared)}};
    const HttpClientReply reply = post(options_.update_meta_url(), payload, auth_token);
    // A transport failure is thrown so that the caller logs it; an unwelcome status is just false.
    if (!reply.ok) throw std::runtime_error(reply.error);
    return reply.status == 200 || reply.status == 204;
}

bool CommunitySync::update_profile_metadata(const std::string& file_hash, const Json& patches,
                                            const std::optional<std::string>& auth_token) {
    try {
        // The local step comes first, and if it throws, nothing is sent. A false result does not
        // mean the profiles are unpatched: with sharing off they are patched and the answer is
        // still false.
        apply_patches_locally(file_hash, patches);
        return send_profile_patch(file_hash, patches, auth_token);
    } catch (const std::exception& e) {
        log_stderr(std::string("Metadata update failed: ") + e.what());
        return false;
    }
}

void CommunitySync::sync_profile_update_background(const std::string& file_hash,
                                                   const Json& patches,
                                                   const std::optional<std::string>& auth_token) {
    try {
        // Runs on the calling thread, so the stored profiles already hold the patch when this
        // method returns. A failure here also cancels the upload.
        apply_patches_locally(file_hash, patches);
    } catch (const std::exception& e) {
        log_stderr(std::string("Metadata update failed: ") + e.what());
        return;
    }
    // The switch as it stands when the user made the change, and again when it is sent.
    if (!sharing_allowed()) {
        log_stderr("[sidecar] Profile metadata not shared: allow_community_sync is off.");
        return;
    }
    try {
        // Hash, patches and token are captured by value, as the caller's references may not live
        // until the task runs.
        worker_->post([this, file_hash, patches, auth_token] {
            try {
                send_profile_patch(file_hash, patches, auth_token);
            } catch (const std::exception& e) {
                // Caught inside the task: the outer handler covers only the posting, not what the
                // worker runs later.
                log_stderr(std::string("Metadata update failed: ") + e.what());
            }
        });
    } catch (const std::exception&) {
        // Not scheduled: the profile's metadata waits for its next update.
    }
}

void CommunitySync::purge_legacy_profiles() {
    try {
        // directory_iterator throws on a missing folder, so the folder has to exist before the
        // loop starts.
        make_private_dirs(options_.legacy_profiles);
        int removed = 0;
        for (const auto& entry : fs::directory_iterator(options_.legacy_profiles)) {
            const std::string name = entry.path().filename().string();
            // Suffixes are compared with their case, so "A.JSON" stays. Subfolders are neither
            // entered nor removed, even when their name ends in one of the suffixes.
            if (entry.is_directory() || !(ends_with(name, ".kvp") || ends_with(name, ".json")))
                continue;
            // A file that cannot be removed throws and ends the loop; the files not yet reached
            // stay until the next call.
            fs::remove(entry.path());
            log_stderr("[sidecar] Corvanet: Purged legacy profile " + name);
            ++removed;
        }
        if (removed > 0)
            log_stderr("[sidecar] Corvanet: Successfully cleared " + std::to_string(removed) +
                       " legacy files.");
    } catch (const std::exception& e) {
        log_stderr(std::string("[sidecar] Corvanet: Failed to purge legacy profiles: ") + e.what());
    }
}

void CommunitySync::drain() {
    // The empty task queues behind the uploads posted earlier. This relies on the worker keeping
    // that order and on run() returning only once its task is done.
    worker_->run([] {});
}

bool is_garbage_metadata(std::string_view value) {
    if (value.empty()) return true;
    const std::string lower = text::to_lower(value);
    // Counted in code points, so accented letters do not make a value look longer. A value of
    // exactly 40 is no longer short.
    const bool short_text = text::code_point_count(lower) < kShortMetadataLength;
    const bool multi_line = lower.find_first_of("\r\n") != std::string::npos;
    for (const char* word : kNoiseWords) {
        if (lower == word) return true;
        // "Saldo finale" is short and holds "saldo", so it is noise. A single line of 40
        // characters or more may contain such a word and still pass, as a long bank name might; a
        // line break takes that allowance away.
        if ((short_text || multi_line) && lower.find(word) != std::string::npos) return true;
    }
    return false;
}

std::string iban_hash(std::string_view key, std::string_view account_number) {
    // White space is removed first, so a number printed in groups and the same number printed in
    // one piece give the same hash.
    return hmac_sha256_hex(key, account_without_whitespace(account_number)).substr(0, 16);
}

std::string read_or_make_install_key(const fs::path& file) {
    std::error_code ec;
    // The error_code overload makes a missing file a plain false instead of an exception.
    if (fs::is_regular_file(file, ec)) {
        const std::string key = text::strip(read_file(file));
        // 32 bytes written as hex are 64 characters. A shorter, cut-off or empty file is not
        // accepted and is replaced below; hashes made with the new key no longer match earlier
        // ones.
        if (key.size() >= kInstallKeyBytes * 2) return key;
    }
    const std::string key = random_hex(kInstallKeyBytes);
    // Saved before it is returned: if the write throws, no hash is made with a key that the next
    // call could not read back.
    write_file_atomic(file, key);
    return key;
}

}  // namespace kestrova::community
