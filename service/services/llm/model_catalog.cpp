/*
 * Describes the model files that can be installed, with their download addresses, checksums, sizes
 * and display texts, and answers lookups over that list. get_catalog() builds the list afresh at
 * each call and reads the mirror and hub settings from the environment while doing so. The lookups
 * go through it and hand out copies, so a caller may change what it gets without touching anyone
 * else's.
 */
#include "services/llm/model_catalog.h"

#include <fmt/format.h>

#include <cstdlib>

#include "core/paths.h"

namespace kestrova::llm {
namespace {

// A variable that is set but empty counts as not set. Slashes at the end are cut off, from the
// fallback too, because the callers add their own: "host//" becomes "host".
std::string env_base(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    std::string base = (value != nullptr && *value != '\0') ? value : fallback;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

std::string hub_url(const std::string& hub, const std::string& repo, const std::string& file) {
    // The address follows the repository's main branch, so a file replaced there would no longer
    // fit the sha256 and size_bytes written in the catalogue.
    return hub + "/" + repo + "/resolve/main/" + file;
}

}  // namespace

std::string ModelSpec::size_label() const {
    // Counts in decimal gigabytes, so 1894532128 bytes show as "1.9 GB".
    return fmt::format("{:.1f} GB", static_cast<double>(size_bytes) / 1e9);
}

std::string ModelSpec::source_label() const {
    return self_hosted ? "Kestrova servers" : "Hugging Face";
}

fs::path models_dir() {
    return kestrova::data_root() / "models";
}

std::vector<ModelSpec> get_catalog() {
    const std::string mirror = env_base(kMirrorEnv, "");
    const std::string hub = env_base(kHubEnv, kDefaultHub);

    ModelSpec portable;
    portable.id = "qwen2.5-0.5b";
    portable.name = "Qwen 2.5 0.5B — Portable";
    portable.tier = "Portable";
    // The same constant that resolve_default_model_path() searches for, so this entry's file is
    // the one used when the settings select nothing.
    portable.filename = kDefaultModelFile;
    // The mirror comes first in the list when one is set, and the hub address follows in either
    // case.
    if (!mirror.empty()) portable.urls.push_back(mirror + "/models/" + portable.filename);
    portable.urls.push_back(hub_url(hub, "Qwen/Qwen2.5-0.5B-Instruct-GGUF", portable.filename));
    portable.sha256 = "ca59ca7f13d0e15a8cfa77bd17e65d24f6844b554a7b6c12e07a5f89ff76844e";
    portable.size_bytes = 675710816;
    portable.ram_hint = "Runs on any computer";
    portable.description =
        "The default engine. Smallest and fastest, and the only model Kestrova hosts itself — "
        "so it installs on every network, including locked-down corporate and court systems. "
        "Recommended unless you specifically need higher accuracy.";
    portable.self_hosted = true;
    portable.is_default = true;

    ModelSpec balanced;
    balanced.id = "qwen2.5-1.5b";
    balanced.name = "Qwen 2.5 1.5B — Balanced";
    balanced.tier = "Balanced";
    balanced.filename = "qwen2.5-1.5b-instruct-q8_0.gguf";
    // Offered from the hub only; a mirror that is set plays no part here.
    balanced.urls = {hub_url(hub, "Qwen/Qwen2.5-1.5B-Instruct-GGUF", balanced.filename)};
    balanced.sha256 = "d7efb072e7724d25048a4fda0a3e10b04bdef5d06b1403a1c93bd9f1240a63c8";
    balanced.size_bytes = 1894532128;
    balanced.ram_hint = "Needs ~4 GB free RAM";
    balanced.description =
        "Noticeably sharper categorisation and parse recovery than the portable model, while "
        "still light enough for most laptops. Downloads directly from Hugging Face "
        "(Apache-2.0).";

    ModelSpec powerful;
    powerful.id = "qwen2.5-7b";
    powerful.name = "Qwen 2.5 7B — Powerful";
    powerful.tier = "Powerful";
    powerful.filename = "qwen2.5-7b-instruct-q3_k_m.gguf";
    powerful.urls = {hub_url(hub, "Qwen/Qwen2.5-7B-Instruct-GGUF", powerful.filename)};
    powerful.sha256 = "a96b16179dc6cc9afdf0cf7a96a80c199cbd00b9be207c3465be21cb721cca5e";
    powerful.size_bytes = 3808391072;
    powerful.ram_hint = "Needs ~8 GB free RAM + a recent CPU/GPU";
    powerful.description =
        "The most capable engine — best on unusual merchants, foreign-language statements and "
        "hard reconciliations. Larger download and slower per transaction. Downloads directly "
        "from Hugging Face (Apache-2.0).";

    return {portable, balanced, powerful};
}

std::optional<ModelSpec> get_spec(const std::string& model_id) {
    if (model_id.empty()) return std::nullopt;
    // The loop keeps the temporary list alive until it ends, and the match is returned as a copy.
    for (auto& spec : get_catalog()) {
        if (spec.id == model_id) return spec;
    }
    return std::nullopt;
}

ModelSpec default_spec() {
    for (auto& spec : get_catalog()) {
        if (spec.is_default) return spec;
    }
    // Reached only if no entry carries the flag; it relies on the catalogue not being empty.
    return get_catalog().front();
}

std::set<std::string> catalog_filenames() {
    std::set<std::string> names;
    for (const auto& spec : get_catalog())
        names.insert(spec.filename);
    return names;
}

}  // namespace kestrova::llm
