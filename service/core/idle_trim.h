#pragma once
// Hands the allocator's free pages back to the system once the service has had no large request
// for a while. Trimming after every large request made the next one fault its 30-odd MB in
// again; a case is often sent again within moments (each page resends it).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrova {

class IdleTrim {
  public:
    using Clock = std::chrono::steady_clock;

    // `trim` runs `quiet` after the last large request ended, on a thread that lives only while
    // a trim is due.
    IdleTrim(std::chrono::milliseconds quiet, std::function<void()> trim);
    // A trim still due is skipped: the process is ending.
    ~IdleTrim();
    IdleTrim(const IdleTrim&) = delete;
    IdleTrim& operator=(const IdleTrim&) = delete;

    // A request with a large body or reply has ended: trim once the service stays quiet.
    void large_request_ended();

  private:
    void loop();

    const std::chrono::milliseconds quiet_;
    const std::function<void()> trim_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Clock::time_point> due_;
    bool stopping_ = false;
    bool running_ = false;  // the thread is waiting for the trim that is due
    std::thread thread_;
};

}  // namespace kestrova
