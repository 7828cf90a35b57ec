/*
 * Carries commands from the page to native code and events back, over WebKitGTK. The constructor
 * registers the message handler and injects the bridge script; each message then reaches handle,
 * which checks the page's address, parses the JSON text, and answers from the kept state or passes
 * the command to the runner. A PendingReply holds the way back until the result arrives. Until
 * attach has supplied the view, messages are refused and events are not delivered.
 */
#include "platform/bridge.h"

#include "platform/assets.h"
#include "platform/main_thread.h"

namespace kestrova::generated {
std::string_view bridge_script();
}

namespace kestrova::platform {

std::string_view bridge_script() {
    return generated::bridge_script();
}

namespace {

// Keeps the reply and its script context alive until the answer, which may come from any thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;

    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    void answer(const CommandResult& result) {
        if (result.ok) {
            // The page receives JSON text, not an object. Invalid UTF-8 is replaced, where the
            // default handler would throw, and a NUL inside a string is escaped, so c_str() does
            // not cut the text short.
            const std::string text =
                result.value.dump(-1, ' ', true, Json::error_handler_t::replace);
            JSCValue* value = jsc_value_new_string(context, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(reply, result.error.c_str());
        }
    }
};

}  // namespace

Bridge::Bridge(WebKitUserContentManager* manager, CommandRunner commands,
               std::function<bool(std::string_view uri)> origin_allowed)
    : commands_(std::move(commands)), origin_allowed_(std::move(origin_allowed)) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "kestrova",
                                                                           nullptr);
    // The signal keeps a bare pointer to this object, so the Bridge must outlive the manager's
    // message delivery.
    g_signal_connect(manager, "script-message-with-reply-received::kestrova",
                     G_CALLBACK(on_message), this);
    // Injected at document start so that it runs before the page's own scripts, and into the top
    // frame only.
    WebKitUserScript* script = webkit_user_script_new(
        std::string(bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<Bridge*>(self)->handle(value, reply);
    return TRUE;
}

void Bridge::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    // The address is read anew for each message, because the view may have navigated since the
    // last one, and is checked before the message is parsed.
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    if (!uri || !origin_allowed_(uri)) {
        pending->answer(CommandResult::failure("The bridge is not available to this page"));
        return;
    }
    Json message;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        // With exceptions off, bad JSON gives a discarded value that is not an object. It
        // therefore gets the same "Malformed" answer as a message that was not a string.
        message = Json::parse(text, nullptr, false);
        g_free(text);
    }
    if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
        pending->answer(CommandResult::failure("Malformed bridge message"));
        return;
    }
    const std::string command = message["command"].get<std::string>();
    const Json args = message.contains("args") ? message["args"] : Json::object();
    // Answered here without the command runner: a list of [event, payload] pairs, empty until
    // emit_state has been called.
    if (command == "__state") {
        Json list = Json::array();
        for (const auto& [name, payload] : state_)
            list.push_back(Json::array({name, payload}));
        pending->answer(CommandResult::success(std::move(list)));
        return;
    }
    // The shared pointer keeps the reply alive after this function returns. The result may arrive
    // on another thread, so the answer is moved to the main thread, where WebKit must be called.
    commands_(command, args, [pending](CommandResult result) {
        run_on_main([pending, result = std::move(result)] { pending->answer(result); });
    });
}

void Bridge::emit(const std::string& event, const Json& payload) {
    if (!view_) return;
    // Both arguments are dumped as JSON so that quotes and line breaks cannot end the script
    // literal: event "ready" with payload 5 calls _dispatch("ready", 5). The leading test makes
    // this a no-op in a page without the bridge object.
    const std::string script = "window.__KESTROVA__ && window.__KESTROVA__._dispatch(" +
                               Json(event).dump(-1, ' ', true, Json::error_handler_t::replace) +
                               ", " + payload.dump(-1, ' ', true, Json::error_handler_t::replace) +
                               ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void Bridge::emit_state(const std::string& event, const Json& payload) {
    // A later start replaces what an earlier one said: a page loaded now must not take the port
    // of a service that is gone.
    state_.clear();
    // Stored before sending, so the event is kept for a later "__state" request even when no view
    // is attached yet.
    state_.emplace_back(event, payload);
    emit(event, payload);
}

}  // namespace kestrova::platform
