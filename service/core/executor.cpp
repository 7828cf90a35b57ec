#include "core/executor.h"

#include <pthread.h>

#include <exception>

#include "core/log.h"

namespace kestrova {

namespace {
const Logger kLog("executor");
}  // namespace

// name_ is declared before thread_: it is set before the thread reads it.
Executor::Executor(std::string thread_name)
    : name_(std::move(thread_name)), thread_([this] { loop(); }) {}

Executor::~Executor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Executor::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    wake_.notify_one();
}

void Executor::loop() {
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // A posted task owns its errors; the queue must keep running.
        try {
            task();
        } catch (const std::exception& e) {
            kLog.error("A task queued on " + name_ + " failed: " + e.what());
        } catch (...) {
            kLog.error("A task queued on " + name_ + " failed with an unknown error");
        }
    }
}

}  // namespace kestrova
