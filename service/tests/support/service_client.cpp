/*
 * Sends a test's request to the service and gives the answer back as a Reply, in the same form for
 * both transports. The short methods funnel into send, which picks in_process when the client was
 * built on an App and over_http otherwise. Both fill status, headers and text, and take_body tries
 * the text as JSON. A transport failure is kept in the Reply with status 0 instead of being
 * thrown, and expect later turns it into a test failure.
 */
#include "support/service_client.h"

#include <strings.h>

#include "core/http_app.h"

namespace kestrova::testing {
namespace {

httplib::Headers to_headers(const RequestHeaders& headers) {
    return httplib::Headers(headers.begin(), headers.end());
}

// Header names compare without regard to case, so a test that writes "host" also replaces the
// default Host.
bool names_header(const RequestHeaders& headers, const std::string& name) {
    for (const auto& [k, v] : headers)
        if (::strcasecmp(k.c_str(), name.c_str()) == 0) return true;
    return false;
}

void take_body(Reply& reply, std::string text) {
    reply.text = std::move(text);
    // Text that does not parse leaves body null and is_json false. The flag is needed because a
    // valid JSON null gives a null body too.
    if (auto j = parse_json(reply.text)) {
        reply.body = std::move(*j);
        reply.is_json = true;
    }
}

}  // namespace

std::string Reply::header(const std::string& name) const {
    const auto it = headers.find(name);
    // Absent and empty headers both give ""; has_header tells them apart.
    return it == headers.end() ? std::string() : it->second;
}

bool Reply::has_header(const std::string& name) const {
    return headers.find(name) != headers.end();
}

// Checks for a missing reply first, since its status 0 would otherwise read as an answer. The
// failure is non-fatal: the test goes on with the returned body, which may be null.
Json Reply::expect(int wanted, SourceLocation where) const {
    const std::string want = " (wanted " + std::to_string(wanted) + ")";
    std::string failure;
    if (!*this)
        failure = request + ": " + text + want;
    else if (status != wanted)
        failure = request + " answered " + std::to_string(status) + want + ": " + text;
    else if (!is_json)
        failure = request + " answered no JSON: " + text;
    if (!failure.empty()) ADD_FAILURE_AT(where.file_name(), where.line()) << failure;
    return body;
}

ServiceClient::ServiceClient(const SidecarProcess& sidecar, std::chrono::seconds read_timeout)
    : http_(sidecar.client()) {
    // Replaces the read timeout that sidecar.client() has set. URL encoding is off so that "%2F"
    // in a path is not encoded again.
    http_->set_read_timeout(read_timeout);
    http_->set_url_encode(false);
}

// Keeps a pointer, so the App must outlive this client.
ServiceClient::ServiceClient(App& app) : app_(&app) {}

Reply ServiceClient::get(const std::string& path, const RequestHeaders& headers) {
    return send("GET", path, "", "", headers);
}

Reply ServiceClient::del(const std::string& path, const RequestHeaders& headers) {
    return send("DELETE", path, "", "", headers);
}

Reply ServiceClient::post(const std::string& path, const Json& body) {
    return send("POST", path, dump_compact(body), "application/json");
}

Reply ServiceClient::patch(const std::string& path, const Json& body) {
    return send("PATCH", path, dump_compact(body), "application/json");
}

Reply ServiceClient::post_text(const std::string& path, const std::string& text,
                               const std::string& content_type) {
    return send("POST", path, text, content_type);
}

Reply ServiceClient::upload(const std::string& path, const httplib::MultipartFormDataItems& items) {
    // No content type is given: for a form httplib writes its own, with the boundary between the
    // parts.
    return send("POST", path, "", "", {}, items);
}

Reply ServiceClient::send(const std::string& method, const std::string& path,
                          const std::string& body, const std::string& content_type,
                          const RequestHeaders& headers,
                          const httplib::MultipartFormDataItems& items) {
    Reply reply = app_ ? in_process(method, path, body, content_type, headers, items)
                       : over_http(method, path, body, content_type, headers, items);
    reply.request = method + " " + path;
    return reply;
}

Reply ServiceClient::over_http(const std::string& method, const std::string& path,
                               const std::string& body, const std::string& content_type,
                               const RequestHeaders& headers,
                               const httplib::MultipartFormDataItems& items) {
    const httplib::Headers h = to_headers(headers);
    const char* p = path.c_str();
    httplib::Client& c = *http_;
    // GET and OPTIONS send no body, and form items go out with POST alone, where they take the
    // place of the body.
    httplib::Result r = method == "GET"       ? c.Get(p, h)
                        : method == "DELETE"  ? c.Delete(p, h, body, content_type)
                        : method == "OPTIONS" ? c.Options(p, h)
                        : method == "PUT"     ? c.Put(p, h, body, content_type)
                        : method == "PATCH"   ? c.Patch(p, h, body, content_type)
                        : !items.empty()      ? c.Post(p, h, items)
                                              : c.Post(p, h, body, content_type);
    Reply reply;
    if (!r) {
        reply.error = r.error();
        reply.text = "no reply: " + httplib::to_string(r.error());
        return reply;
    }
    reply.status = r->status;
    reply.headers = r->headers;
    take_body(reply, r->body);
    return reply;
}

Reply ServiceClient::in_process(const std::string& method, const std::string& path,
                                const std::string& body, const std::string& content_type,
                                const RequestHeaders& headers,
                                const httplib::MultipartFormDataItems& items) {
    // The request as the server hands it on: the path decoded and without its query, the
    // query as parameters, the files of a form.
    httplib::Request raw;
    raw.method = method;
    const auto query = path.find('?');
    // Without a query, find gives npos and substr takes the whole path. The false leaves plus
    // signs alone: "/a%20b+c?x=1" becomes "/a b+c" with parameter x = 1.
    raw.path = httplib::detail::decode_url(path.substr(0, query), false);
    if (query != std::string::npos)
        httplib::detail::parse_query_text(path.substr(query + 1), raw.params);
    RequestHeaders sent;
    // A default Host with the App's port, unless the test supplies its own to see how another one
    // is answered.
    if (!names_header(headers, "Host"))
        sent.emplace_back("Host", "127.0.0.1:" + std::to_string(app_->port()));
    if (!content_type.empty()) sent.emplace_back("Content-Type", content_type);
    sent.insert(sent.end(), headers.begin(), headers.end());
    raw.headers = to_headers(sent);
    raw.body = body;
    // Files are keyed by form field name, and several under one name are kept.
    for (const auto& item : items)
        raw.files.emplace(item.name, httplib::MultipartFormData{item.name, item.content,
                                                                item.filename, item.content_type});

    // The App gets the headers and body directly as well as inside `raw`, which adds the query
    // parameters and files.
    const Response r = app_->handle(method, raw.path, sent, body, &raw);
    Reply reply;
    reply.status = r.status;
    // The App's response holds its content type apart from the other headers; adding it here lets
    // header("Content-Type") work as it does over HTTP.
    reply.headers.emplace("Content-Type", r.content_type);
    for (const auto& [k, v] : r.headers)
        reply.headers.emplace(k, v);
    take_body(reply, r.body);
    return reply;
}

}  // namespace kestrova::testing
