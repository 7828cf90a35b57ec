/*
 * Turns a JSON option object into a native GTK file chooser, and answers a page's alert and
 * confirm with GTK message boxes. Neither path waits for the user: each shows its window, returns
 * to the main loop and finishes in a response callback. What the callback needs travels as signal
 * user data, a heap-allocated DialogCall for the chooser and a referenced WebKitScriptDialog for
 * the message box. The callback uses up that data and lets go of the window, so it must run once
 * per dialog.
 */
#include "platform/dialogs.h"

#include <cctype>
#include <memory>
#include <string>

namespace kestrova::platform {

// Each letter becomes a two-case set while digits and dots pass through, so "mp3" gives
// "*.[mM][pP]3".
std::string extension_pattern(const std::string& extension) {
    std::string pattern = "*.";
    // The character classification functions are undefined for negative values, so bytes above 127
    // are taken as unsigned.
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // Brackets make a glob character literal: "*" yields "*.[*]", which matches a real
            // star and not every name.
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

namespace {

// State that outlives show_file_dialog; it carries the chooser's reference until on_response drops
// it.
struct DialogCall {
    GtkFileChooserNative* chooser;
    bool multiple;
    Responder respond;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes ownership back from the signal data, so the call is freed on each way out.
    std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
    // Stays null when the user cancels or closes the dialog.
    Json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (call->multiple) {
            // Set before the loop so that a single chosen file still answers as a list.
            result = Json::array();
            GSList* files = gtk_file_chooser_get_filenames(chooser);
            for (GSList* f = files; f; f = f->next) {
                result.push_back(static_cast<char*>(f->data));
                // The names and the list nodes are separate allocations; the JSON string is a
                // copy, so the name can go now.
                g_free(f->data);
            }
            g_slist_free(files);
        } else if (char* name = gtk_file_chooser_get_filename(chooser)) {
            result = name;
            g_free(name);
        }
    }
    call->respond(CommandResult::success(std::move(result)));
    // The native chooser is not owned by its parent window, so the reference from its creation is
    // dropped here, after the last use.
    g_object_unref(call->chooser);
}

// A missing key and a value of another type both read as empty. The contains test must come first,
// since operator[] on a const Json requires the key to exist.
std::string text_option(const Json& options, const char* key) {
    return options.contains(key) && options[key].is_string() ? options[key].get<std::string>() : "";
}

}  // namespace

void show_file_dialog(GtkWindow* parent, bool save, const Json& args, Responder respond) {
    // Accepts the options nested under "options" or given directly as the arguments.
    const Json& options =
        args.contains("options") && args["options"].is_object() ? args["options"] : args;
    // Saving names one file, so both flags are off then and their entries are not even read.
    const bool multiple = !save && options.value("multiple", false);
    const bool directory = !save && options.value("directory", false);
    std::string title = text_option(options, "title");
    if (title.empty()) title = save ? "Save File" : (directory ? "Choose Folder" : "Open File");

    GtkFileChooserAction action =
        save ? GTK_FILE_CHOOSER_ACTION_SAVE
             : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), parent, action, save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, multiple);
    gtk_file_chooser_set_local_only(fc, TRUE);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);

    if (options.contains("filters") && options["filters"].is_array()) {
        for (const auto& f : options["filters"]) {
            if (!f.is_object()) continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, text_option(f, "name").c_str());
            if (f.contains("extensions") && f["extensions"].is_array()) {
                for (const auto& ext : f["extensions"]) {
                    if (ext.is_string()) {
                        gtk_file_filter_add_pattern(
                            filter, extension_pattern(ext.get<std::string>()).c_str());
                    }
                }
            }
            // A new filter has a floating reference, which the chooser takes over here.
            gtk_file_chooser_add_filter(fc, filter);
        }
    }

    const std::string default_path = text_option(options, "defaultPath");
    if (!default_path.empty()) {
        // An existing folder becomes the starting folder in each mode. Otherwise saving
        // "/tmp/a.pdf" starts in /tmp with the name a.pdf, a relative "a.pdf" sets just the name,
        // and opening preselects the file only for an absolute path.
        if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(fc, default_path.c_str());
        } else if (save) {
            char* base = g_path_get_basename(default_path.c_str());
            if (g_path_is_absolute(default_path.c_str())) {
                char* dir = g_path_get_dirname(default_path.c_str());
                gtk_file_chooser_set_current_folder(fc, dir);
                g_free(dir);
            }
            gtk_file_chooser_set_current_name(fc, base);
            g_free(base);
        } else if (g_path_is_absolute(default_path.c_str())) {
            gtk_file_chooser_set_filename(fc, default_path.c_str());
        }
    }

    auto* call = new DialogCall{chooser, multiple, std::move(respond)};
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), call);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

namespace {

void on_message_response(GtkDialog* box, gint response, gpointer data) {
    auto* dialog = static_cast<WebKitScriptDialog*>(data);
    // The answer must be set before the close below, which lets the page continue. Cancel, Escape
    // and closing the box all count as false.
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    }
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
    gtk_widget_destroy(GTK_WIDGET(box));
}

}  // namespace

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer window) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    // FALSE leaves the other kinds, such as prompt, to WebKit's own handling.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    // The page's text goes through "%s" so that a percent sign in it is not read as a format
    // directive.
    GtkWidget* box = gtk_message_dialog_new(
        GTK_WINDOW(window),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
        confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
        webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), gtk_window_get_title(GTK_WINDOW(window)));
    if (confirm) gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
    // The page stays blocked until the dialog is closed, so confirm answers synchronously.
    webkit_script_dialog_ref(dialog);
    g_signal_connect(box, "response", G_CALLBACK(on_message_response), dialog);
    gtk_widget_show(box);
    // TRUE tells WebKit the dialog is handled; the reference taken above keeps it open until the
    // response arrives.
    return TRUE;
}

}  // namespace kestrova::platform
