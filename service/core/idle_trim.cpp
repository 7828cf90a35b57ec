#include "core/idle_trim.h"

#include <utility>

namespace kestrova {

IdleTrim::IdleTrim(std::chrono::milliseconds quiet, std::function<void()> trim)
    : quiet_(quiet), trim_(std::move(trim)) {}

IdleTrim::~IdleTrim() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void IdleTrim::large_request_ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    due_ = Clock::now() + quiet_;
    if (running_) {
        wake_.notify_one();
        return;
    }
    // The thread of the last trim has ended or is ending.
    if (thread_.joinable()) thread_.join();
    running_ = true;
    thread_ = std::thread([this] { loop(); });
}

void IdleTrim::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_ && due_) {
        // Another large request moves the time on; wait again until it passes.
        const Clock::time_point due = *due_;
        if (wake_.wait_until(lock, due) != std::cv_status::timeout || stopping_) continue;
        if (due_ != due) continue;
        due_.reset();
        lock.unlock();
        trim_();
        lock.lock();
    }
    running_ = false;
}

}  // namespace kestrova
