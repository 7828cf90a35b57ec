// Relays the service's output: each non-empty standard-error line goes to the shell's standard
// error as "[sidecar] LINE"; standard output is read and dropped so the service never blocks on a
// full pipe.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::shell {

// Splits a byte stream into lines at LF; a last line without one comes out at finish().
class LineSplitter {
  public:
    using Sink = std::function<void(std::string_view)>;
    void feed(std::string_view bytes, const Sink& sink);
    void finish(const Sink& sink);

  private:
    std::string partial_;
};

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);
// Removes Unicode white space at both ends of valid UTF-8.
std::string trim_space(std::string_view utf8);
// The relayed form of one raw standard-error line, or nothing for a blank line.
std::optional<std::string> relay_line(std::string_view raw);

// Reads both pipes until the child has ended, then reaps it and writes
// "[sidecar] process terminated". Closes the descriptors.
void forward_service_output(pid_t pid, int stdout_fd, int stderr_fd,
                            const std::function<void(std::string_view)>& err_line);

}  // namespace kestrova::shell
