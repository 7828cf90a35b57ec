#pragma once
// The model selection kept in the settings document: `ai_model` (a catalogue id or "custom")
// and `ai_model_custom_path`. Every write sets both keys.
#include <string>

namespace kestrova::settings {
class SettingsStore;
}

namespace kestrova::llm {

struct ModelSelection {
    std::string model_id;     // empty when the document names none (the default applies)
    std::string custom_path;  // empty unless a custom file is chosen
    bool operator==(const ModelSelection&) const = default;
};

// Throws std::runtime_error when the document cannot be read.
ModelSelection read_model_selection(settings::SettingsStore& settings);
// Throws std::runtime_error when the document cannot be written.
void write_model_selection(settings::SettingsStore& settings, const ModelSelection& selection);

}  // namespace kestrova::llm
