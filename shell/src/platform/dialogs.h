// Native open and save dialogs, and the page's alert and confirm as native message boxes.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/command_result.h"
#include "platform/json.h"

namespace kestrova::platform {

// Options: multiple, directory, filters [{name, extensions}], defaultPath, title. Answers an
// absolute path, a list of paths (multiple), or null when cancelled. Main thread.
void show_file_dialog(GtkWindow* parent, bool save, const Json& options, Responder respond);

// Handler of the web view's "script-dialog" signal: alert and confirm block the page until the
// user answers, and confirm gives the page a real boolean.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer window);

// "*.[pP][dD][fF]": file patterns match case-sensitively, extensions should not.
std::string extension_pattern(const std::string& extension);

}  // namespace kestrova::platform
