#include "services/llm/model_settings.h"

#include <mutex>
#include <stdexcept>
#include <system_error>

#include "core/json.h"
#include "core/paths.h"

namespace kestrova::llm {
namespace {

// Interim reader of the settings document until the settings module owns it: the same file,
// the same fallback for a document that does not parse.
std::mutex& settings_mutex() {
    static std::mutex m;
    return m;
}

fs::path settings_path() {
    return data_root() / "settings.json";
}

Json read_document() {
    const fs::path path = settings_path();
    std::error_code ec;
    if (!fs::exists(path, ec)) return Json::object();
    auto parsed = parse_json(read_file(path));
    if (!parsed || !parsed->is_object()) return Json{{"language", "en"}};
    return *parsed;
}

std::string text_value(const Json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return "";
    return it->get<std::string>();
}

}  // namespace

ModelSelection read_model_selection() {
    std::lock_guard lock(settings_mutex());
    const Json doc = read_document();
    return {text_value(doc, "ai_model"), text_value(doc, "ai_model_custom_path")};
}

void write_model_selection(const ModelSelection& selection) {
    std::lock_guard lock(settings_mutex());
    Json doc = read_document();
    doc["ai_model"] = selection.model_id;
    doc["ai_model_custom_path"] = selection.custom_path;
    write_file_atomic(settings_path(), dump_indented(doc));
}

}  // namespace kestrova::llm
