#pragma once

#include <functional>

namespace kestrova::platform {
// Runs fn on the GTK main thread (at once when called there). Every GTK and WebKit call goes
// through here from other threads.
void run_on_main(std::function<void()> fn);
}  // namespace kestrova::platform
