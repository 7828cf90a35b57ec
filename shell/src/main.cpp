/*
 * Hands the embedded interface files and configuration to the shell and returns its status.
 */
#include "lib/app.h"

int main(int argc, char** argv) {
    kestrova::shell::ShellOptions options;
    options.assets = &kestrova::generated::ui_assets();
    options.config_json = kestrova::generated::app_config_json();
    return kestrova::shell::start_desktop_shell(argc, argv, options);
}
