/*
 * Converts between two text keys of the settings document and a ModelSelection, tolerating bad
 * values on reading.
 */
#include "services/llm/model_settings.h"

#include "core/json.h"
#include "services/settings/settings_store.h"

namespace kestrova::llm {
namespace {

std::string text_value(const Json& doc, const char* key) {
    auto it = doc.find(key);
    // A key holding a number, say 5, reads as "", just like a missing one.
    if (it == doc.end() || !it->is_string()) return "";
    return it->get<std::string>();
}

}  // namespace

ModelSelection read_model_selection(settings::SettingsStore& settings) {
    const Json doc = settings.read();
    return {text_value(doc, "ai_model"), text_value(doc, "ai_model_custom_path")};
}

void write_model_selection(settings::SettingsStore& settings, const ModelSelection& selection) {
    Json updates = Json::object();
    updates["ai_model"] = selection.model_id;
    // Written even when empty, so an earlier custom path does not linger.
    updates["ai_model_custom_path"] = selection.custom_path;
    settings.update(updates);
}

}  // namespace kestrova::llm
