#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace kestrova::shell {

// The service's port, empty until it answered its health check.
class PortState {
  public:
    void set(uint16_t port) {
        std::lock_guard lock(mutex_);
        port_ = port;
    }
    std::optional<uint16_t> get() const {
        std::lock_guard lock(mutex_);
        return port_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<uint16_t> port_;
};

}  // namespace kestrova::shell
