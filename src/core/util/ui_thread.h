// The UI-thread contract, checked: the start-up binds the thread that runs the event loop, and
// entry points that must run on it say so with QOR_ASSERT_UI_THREAD(). Builds with thread checks
// (debug and dev builds) abort with the function's name when it is called from another thread;
// release builds compile the check out. Before a thread is bound nothing is checked (unit tests
// drive the core from their own thread).
#pragma once

namespace qor {

// Binds the calling thread as the UI thread.
void bind_ui_thread();

// True on the bound UI thread, and while none is bound.
bool on_ui_thread();

[[noreturn]] void ui_thread_violation(const char* function);

}  // namespace qor

#if defined(QOR_THREAD_CHECKS)
#define QOR_ASSERT_UI_THREAD()                \
  do {                                        \
    if (!::qor::on_ui_thread()) {             \
      ::qor::ui_thread_violation(__func__);   \
    }                                         \
  } while (false)
#else
#define QOR_ASSERT_UI_THREAD() static_cast<void>(0)
#endif
