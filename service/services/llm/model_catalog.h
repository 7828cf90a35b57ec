#pragma once
// The catalogue of language models the user can pick from, and where their files live.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova::llm {

namespace fs = std::filesystem;

inline constexpr const char* kCustomModelId = "custom";
inline constexpr const char* kDefaultModelFile = "qwen2.5-0.5b-instruct-q8_0.gguf";

// Base addresses of the download locations (environment variables override them). The
// maker's mirror has no built-in address: without it the default model comes from the hub.
inline constexpr const char* kMirrorEnv = "KESTROVA_MODEL_MIRROR_URL";
inline constexpr const char* kHubEnv = "KESTROVA_MODEL_HUB_URL";
inline constexpr const char* kDefaultHub = "https://huggingface.co";

struct ModelSpec {
    std::string id;
    std::string name;
    std::string tier;
    std::string filename;
    std::vector<std::string> urls;  // tried in order
    std::string sha256;             // 64 lower-case hex digits
    int64_t size_bytes = 0;
    std::string ram_hint;
    std::string description;
    bool self_hosted = false;
    bool is_default = false;

    // "0.7 GB"
    std::string size_label() const;
    // "Kestrova servers" or "Hugging Face"
    std::string source_label() const;
};

// <home>/.kestrova/models
fs::path models_dir();
// The catalogue in display order, the default first; addresses from the environment.
std::vector<ModelSpec> get_catalog();
// The entry of an id; nothing for an empty or unknown id.
std::optional<ModelSpec> get_spec(const std::string& model_id);
ModelSpec default_spec();
std::set<std::string> catalog_filenames();

}  // namespace kestrova::llm
