#include "services/pdf/pdf_context.h"

#include <mutex>
#include <new>

namespace kestrova::pdf::detail {
namespace {

std::mutex g_locks[FZ_LOCK_MAX];

void lock_fn(void*, int lock) {
    g_locks[lock].lock();
}
void unlock_fn(void*, int lock) {
    g_locks[lock].unlock();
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
        static fz_locks_context locks{nullptr, lock_fn, unlock_fn};
        fz_context* ctx = fz_new_context(nullptr, &locks, FZ_STORE_DEFAULT);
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
    ThreadContext() : ctx(fz_clone_context(base_context())) {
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

fz_context* context() {
    if (t_context_gone) {
        thread_local fz_context* late = [] {
            fz_context* ctx = fz_clone_context(base_context());
            if (ctx == nullptr) throw std::bad_alloc();
            silence(ctx);
            return ctx;
        }();
        return late;
    }
    thread_local ThreadContext tc;
    return tc.ctx;
}

void raise_caught(fz_context* ctx, ErrorCode code, const std::string& what) {
    if (fz_caught(ctx) == FZ_ERROR_MEMORY) throw std::bad_alloc();
    const char* message = fz_caught_message(ctx);
    std::string text = what;
    if (message != nullptr && *message != '\0') text += ": " + std::string(message);
    throw PdfError(code, text);
}

}  // namespace kestrova::pdf::detail
