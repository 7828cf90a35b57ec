#pragma once
// One worker thread that runs tasks one at a time, in order: the service's "event loop" for
// the routes that must not run concurrently (parse, export, categorise, settings, ...), and
// every other one-thread queue of the service.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace kestrova {

class Executor {
  public:
    // `thread_name` names the thread in ps and debuggers (15 characters at most).
    explicit Executor(std::string thread_name = "event-loop");
    // Runs what is queued, then ends the thread.
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Runs `fn` on the executor thread and waits for its result (exceptions travel back).
    // Called from the executor thread itself, it runs inline.
    template <class F>
    auto run(F&& fn) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (std::this_thread::get_id() == thread_.get_id()) return fn();
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
        std::future<R> result = task->get_future();
        post([task] { (*task)(); });
        return result.get();
    }

    // Queues `fn` without waiting. An exception it throws is logged and the queue goes on.
    void post(std::function<void()> fn);

  private:
    void loop();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kestrova
