/*
 * Builds the shell's AppContext from the embedded JSON configuration and renders its policy as a
 * header for one page. The lookup helpers at the top turn an absent key or a value of the wrong
 * type into an error that names the key, and generate_app_context reads the sections through them
 * in turn; the first problem throws, so no half-filled context is returned. csp_header later
 * combines the directives stored here with script hashes from the context's own assets.
 */
#include "lib/app_context.h"

#include <stdexcept>

#include "platform/json.h"

namespace kestrova::shell {

namespace {

// A value that is not an object is reported like a missing key, which lets calls be nested. The
// result refers into obj and is valid only while obj lives.
const Json& member(const Json& obj, const char* key) {
    if (!obj.is_object() || !obj.contains(key)) {
        throw std::runtime_error(std::string("configuration lacks \"") + key + "\"");
    }
    return obj.at(key);
}

std::string text(const Json& obj, const char* key) {
    const Json& v = member(obj, key);
    if (!v.is_string()) throw std::runtime_error(std::string("\"") + key + "\" must be text");
    return v.get<std::string>();
}

// Fractional notation is refused: 800 passes, but 800.0 is parsed as floating point and throws.
int number(const Json& obj, const char* key) {
    const Json& v = member(obj, key);
    if (!v.is_number_integer())
        throw std::runtime_error(std::string("\"") + key + "\" must be a number");
    return v.get<int>();
}

}  // namespace

std::string AppContext::csp_header(std::string_view html_path) const {
    std::string out;
    for (const auto& [name, sources] : csp) {
        if (!out.empty()) out += "; ";
        out += name;
        for (const auto& s : sources)
            out += " " + s;
        // Hashes join an existing script-src only; without that directive none are sent. With one
        // hash, script-src holding 'self' becomes "script-src 'self' 'sha256-...'". The quotes are
        // added here because configured sources are written as they stand and must carry their
        // own.
        if (name == "script-src" && assets) {
            for (const auto& h : assets->csp_hashes(html_path))
                out += " '" + h + "'";
        }
    }
    return out;
}

AppContext generate_app_context(std::string_view config_json, const platform::AssetTable& table,
                                std::vector<std::string> shell_script_hashes,
                                UpdateSettings build_update_settings) {
    Json cfg;
    try {
        cfg = Json::parse(config_json);
    } catch (const Json::exception& e) {
        throw std::runtime_error(std::string("configuration is not valid JSON: ") + e.what());
    }
    AppContext ctx;
    ctx.product_name = text(cfg, "productName");
    ctx.version = text(cfg, "version");
    ctx.identifier = text(cfg, "identifier");
    ctx.description = text(cfg, "description");
    ctx.dev_url = text(member(cfg, "build"), "devUrl");

    const Json& app = member(cfg, "app");
    const Json& windows = member(app, "windows");
    if (!windows.is_array() || windows.empty())
        throw std::runtime_error("configuration has no window");
    // Only the first configured window is used; its label also selects the capabilities below.
    const Json& w = windows.front();
    ctx.window.label = text(w, "label");
    ctx.window.url = text(w, "url");
    ctx.window.title = text(w, "title");
    ctx.window.width = number(w, "width");
    ctx.window.height = number(w, "height");
    ctx.window.min_width = number(w, "minWidth");
    ctx.window.min_height = number(w, "minHeight");
    ctx.window.center = w.value("center", true);
    ctx.window.resizable = w.value("resizable", true);

    const Json& csp = member(member(app, "security"), "csp");
    if (!csp.is_object()) throw std::runtime_error("\"csp\" must be an object");
    for (const auto& [name, sources] : csp.items()) {
        std::vector<std::string> list;
        for (const auto& s : sources)
            list.push_back(s.get<std::string>());
        ctx.csp.emplace_back(name, std::move(list));
    }

    // Permissions are the union over the capabilities that list this window's label, with
    // duplicates collapsing in the set. Other capabilities are skipped before their permissions
    // are read.
    for (const auto& cap : member(cfg, "capabilities")) {
        bool for_window = false;
        for (const auto& win : member(cap, "windows"))
            for_window |= win == ctx.window.label;
        if (!for_window) continue;
        for (const auto& p : member(cap, "permissions"))
            ctx.capability.insert(p.get<std::string>());
    }

    for (const auto& bin : member(member(cfg, "bundle"), "externalBin")) {
        ctx.external_bins.push_back(bin.get<std::string>());
    }

    const Json& updater = member(member(cfg, "plugins"), "updater");
    // The build's settings are moved in whole first, then both flags are overwritten from the
    // configuration. In the reverse order the move would discard the configured flags.
    ctx.updater = std::move(build_update_settings);
    ctx.updater.active = updater.value("active", false);
    ctx.updater.dialog = updater.value("dialog", false);

    ctx.assets = std::make_unique<platform::EmbeddedAssets>(table, std::move(shell_script_hashes));
    return ctx;
}

}  // namespace kestrova::shell
