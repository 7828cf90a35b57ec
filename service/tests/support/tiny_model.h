#pragma once
// A tiny random-weight qwen2 model with the real tokenizer, made once per test program.
#include <string>

namespace kestrova::testing {

// Path of the model file (in a private temporary folder that lives as long as the program).
const std::string& tiny_model_path();

}  // namespace kestrova::testing
