// How the main window looks, as the application's configuration describes it.
#pragma once

#include <string>

namespace kestrova::platform {

struct WindowConfig {
    std::string label;
    std::string url;  // the first page, relative to the interface's origin
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool center = true;
    bool resizable = true;
};

}  // namespace kestrova::platform
