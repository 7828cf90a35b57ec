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
    void reset() {
        std::lock_guard lock(mutex_);
        value_.reset();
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

}  // namespace kestrova::shell
