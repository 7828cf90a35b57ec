// Bounds on what reading one PDF may cost, so a hostile or broken file ends in an error.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace kestrova::pdf {

// What MuPDF may hold at once in the whole process (documents, pages, its cache).
inline constexpr size_t kDefaultMemoryLimit = size_t{2} << 30;
// More pages than any statement has; a document that holds more is refused.
inline constexpr int kMaxPages = 10000;

void set_memory_limit(size_t bytes);
size_t memory_in_use();

// While it lives, this thread's PDF reading fails with PdfError(kTooLarge) once `budget` has
// passed. Nested limits keep the earlier deadline.
class TimeLimit {
  public:
    explicit TimeLimit(std::chrono::milliseconds budget);
    ~TimeLimit();
    TimeLimit(const TimeLimit&) = delete;
    TimeLimit& operator=(const TimeLimit&) = delete;

  private:
    std::optional<std::chrono::steady_clock::time_point> previous_;
    std::chrono::steady_clock::time_point deadline_;
};

}  // namespace kestrova::pdf
