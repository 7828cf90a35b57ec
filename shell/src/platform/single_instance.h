#pragma once
// One application per profile (data folder). A second start would run a second service over the
// same workspace beside the first window's, so the first start holds a lock in the data folder
// and listens on a socket beside it; a later start asks it to bring its window to the front and
// exits.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrova::platform {

class InstanceLock {
  public:
    // Claims the lock in `dir`. Null when another process of this user holds it; that process
    // has then been asked to show its window (`asked` says whether it answered).
    static std::unique_ptr<InstanceLock> claim(const std::filesystem::path& dir, bool* asked);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Called on the listener's thread whenever a later start asks for the window.
    void on_present(std::function<void()> present);
    // Gives the lock up for good (before this instance starts its successor).
    void release();

  private:
    InstanceLock(int lock_fd, int listen_fd, std::filesystem::path socket_path);
    void serve();

    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::filesystem::path socket_path_;
    std::mutex present_mutex_;
    std::function<void()> present_;
    std::thread listener_;
};

}  // namespace kestrova::platform
