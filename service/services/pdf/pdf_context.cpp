#include "services/pdf/pdf_context.h"

#include "services/pdf/pdf_limits.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace kestrova::pdf {
namespace {

// Every block MuPDF takes is counted against one process-wide budget, and a thread that reads
// under a time limit gets no more memory once its time is up. MuPDF then empties its cache,
// fails the operation and unwinds, so a hostile file ends in an error instead of taking the
// machine's memory or the service's time.
std::atomic<size_t> g_limit{kDefaultMemoryLimit};
std::atomic<size_t> g_in_use{0};
thread_local std::optional<std::chrono::steady_clock::time_point> t_deadline;
thread_local bool t_refused_for_time = false;
thread_local bool t_refused_for_memory = false;
// Set while this thread's own context is made: that is never refused, or no later reading
// could even report its error.
thread_local bool t_exempt = false;
// MuPDF locks other than the allocator's that this thread holds. A block refused under one of
// them makes MuPDF empty its cache right there, and dropping a cached font takes the FreeType
// lock again: the thread would wait on itself for ever. Such blocks (glyphs being loaded) are
// given; the next one taken outside the locks is refused.
thread_local int t_library_locks = 0;

// Keeps max_align_t alignment for the caller's block.
constexpr size_t kHeader = alignof(std::max_align_t);

bool may_take(size_t grow) {
    if (t_exempt || t_library_locks > 0) {
        g_in_use.fetch_add(grow);
        return true;
    }
    if (t_deadline && std::chrono::steady_clock::now() > *t_deadline) {
        t_refused_for_time = true;
        return false;
    }
    if (g_in_use.fetch_add(grow) + grow > g_limit.load()) {
        g_in_use.fetch_sub(grow);
        t_refused_for_memory = true;
        return false;
    }
    return true;
}

void* counted_malloc(void*, size_t size) {
    if (size > SIZE_MAX - kHeader || !may_take(size)) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        g_in_use.fetch_sub(size);
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    return block + kHeader;
}

void counted_free(void*, void* p) {
    if (p == nullptr) return;
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    g_in_use.fetch_sub(size);
    std::free(block);
}

void* counted_realloc(void* opaque, void* p, size_t size) {
    if (p == nullptr) return counted_malloc(opaque, size);
    if (size == 0) {
        counted_free(opaque, p);
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    size_t old = 0;
    std::memcpy(&old, block, sizeof old);
    if (size > SIZE_MAX - kHeader) return nullptr;
    if (size > old && !may_take(size - old)) return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (grown == nullptr) {
        if (size > old) g_in_use.fetch_sub(size - old);
        return nullptr;
    }
    if (size < old) g_in_use.fetch_sub(old - size);
    std::memcpy(grown, &size, sizeof size);
    return grown + kHeader;
}

fz_alloc_context g_alloc{nullptr, counted_malloc, counted_realloc, counted_free};

}  // namespace

void set_memory_limit(size_t bytes) {
    g_limit.store(bytes);
}

size_t memory_in_use() {
    return g_in_use.load();
}

TimeLimit::TimeLimit(std::chrono::milliseconds budget)
    : previous_(t_deadline), deadline_(std::chrono::steady_clock::now() + budget) {
    // A nested limit never extends the one around it.
    if (!t_deadline || deadline_ < *t_deadline) t_deadline = deadline_;
}

TimeLimit::~TimeLimit() {
    t_deadline = previous_;
}

namespace {

fz_context* clone_exempt(fz_context* base) {
    t_exempt = true;
    fz_context* ctx = fz_clone_context(base);
    t_exempt = false;
    return ctx;
}

}  // namespace

}  // namespace kestrova::pdf

namespace kestrova::pdf::detail {
namespace {

using LockSet = std::mutex[FZ_LOCK_MAX];

LockSet g_locks;

// `user` is the LockSet of the context's family.
void lock_fn(void* user, int lock) {
    (*static_cast<LockSet*>(user))[lock].lock();
    if (lock != FZ_LOCK_ALLOC) ++t_library_locks;
}
void unlock_fn(void* user, int lock) {
    if (lock != FZ_LOCK_ALLOC) --t_library_locks;
    (*static_cast<LockSet*>(user))[lock].unlock();
}

// MuPDF reports every recoverable oddity of a damaged file on stderr; failures reach us
// as errors anyway, so its own printing is switched off.
void quiet(void*, const char*) {}

void silence(fz_context* ctx) {
    fz_set_warning_callback(ctx, quiet, nullptr);
    fz_set_error_callback(ctx, quiet, nullptr);
}

// Lives for the whole process: thread contexts cloned from it may outlive any static.
fz_context* base_context() {
    static fz_context* base = [] {
        static fz_locks_context locks{&g_locks, lock_fn, unlock_fn};
        t_exempt = true;
        fz_context* ctx = fz_new_context(&g_alloc, &locks, FZ_STORE_DEFAULT);
        t_exempt = false;
        if (ctx == nullptr) throw std::bad_alloc();
        silence(ctx);
        return ctx;
    }();
    return base;
}

// Set once this thread's context is gone (thread-local destructors have run); objects
// released later, such as statics at exit, then get a context of their own that is kept.
thread_local bool t_context_gone = false;

struct ThreadContext {
    fz_context* ctx;
    ThreadContext() : ctx(clone_exempt(base_context())) {
        if (ctx == nullptr) throw std::bad_alloc();
        silence(ctx);
    }
    ~ThreadContext() {
        t_context_gone = true;
        fz_drop_context(ctx);
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
};

}  // namespace

namespace {

// The context of this thread's innermost IsolatedContext, if any.
thread_local fz_context* t_isolated = nullptr;

}  // namespace

struct IsolatedContext::Family {
    LockSet locks;
    fz_locks_context callbacks{&locks, lock_fn, unlock_fn};
};

IsolatedContext::IsolatedContext(size_t store_bytes)
    : family_(std::make_unique<Family>()), previous_(t_isolated) {
    t_exempt = true;
    ctx_ = fz_new_context(&g_alloc, &family_->callbacks, store_bytes);
    t_exempt = false;
    if (ctx_ == nullptr) throw std::bad_alloc();
    silence(ctx_);
    t_isolated = ctx_;
}

IsolatedContext::~IsolatedContext() {
    t_isolated = previous_;
    fz_drop_context(ctx_);
}

fz_context* context() {
    if (t_isolated != nullptr) return t_isolated;
    if (t_context_gone) {
        thread_local fz_context* late = [] {
            fz_context* ctx = clone_exempt(base_context());
            if (ctx == nullptr) throw std::bad_alloc();
            silence(ctx);
            return ctx;
        }();
        return late;
    }
    thread_local ThreadContext tc;
    return tc.ctx;
}

Deadline deadline() {
    return t_deadline;
}

DeadlineScope::DeadlineScope(Deadline limit) : previous_(std::exchange(t_deadline, limit)) {}

DeadlineScope::~DeadlineScope() {
    t_deadline = previous_;
}

void check_time_limit(const std::string& what) {
    if (t_deadline && std::chrono::steady_clock::now() > *t_deadline)
        throw PdfError(ErrorCode::kTooLarge, what + ": the PDF takes too long to read");
}

void raise_caught(fz_context* ctx, ErrorCode code, const std::string& what) {
    if (fz_caught(ctx) == FZ_ERROR_MEMORY) {
        const bool time = std::exchange(t_refused_for_time, false);
        const bool memory = std::exchange(t_refused_for_memory, false);
        if (time) throw PdfError(ErrorCode::kTooLarge, what + ": the PDF takes too long to read");
        if (memory) throw PdfError(ErrorCode::kTooLarge, what + ": the PDF needs too much memory");
        throw std::bad_alloc();
    }
    const char* message = fz_caught_message(ctx);
    std::string text = what;
    if (message != nullptr && *message != '\0') text += ": " + std::string(message);
    throw PdfError(code, text);
}

}  // namespace kestrova::pdf::detail
