#pragma once
// The service's output channels. Progress lines go to stderr or stdout as each component
// prescribes ("[sidecar] ..."), written whole and flushed. A logger has only warnings and errors,
// which reach stderr as bare text; there is no quieter level. Never log a secret.
#include <string>
#include <string_view>

namespace kestrova {

void log_stderr(std::string_view line);
void log_stdout(std::string_view line);

class Logger {
  public:
    explicit Logger(std::string name) : name_(std::move(name)) {}
    void warning(std::string_view message) const { log_stderr(message); }
    void error(std::string_view message) const { log_stderr(message); }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
};

}  // namespace kestrova
