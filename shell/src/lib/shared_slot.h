#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>

namespace kestrova::shell {

// A value that one thread sets and others read; empty until set.
template <class T>
class SharedSlot {
  public:
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = value;
    }
    std::optional<T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

// The service's port, empty until it answered its health check.
using PortState = SharedSlot<uint16_t>;
// The running service's process; the shell never stops it.
using SidecarChild = SharedSlot<pid_t>;

}  // namespace kestrova::shell
