#pragma once
// Declarative records: each record type lists its fields once (name, member, options) and gets
// validation from JSON (every problem collected, each with its location) and serialisation to
// JSON (every field, in declared order, nulls written). Defaults are the members' initialisers;
// keys a record does not declare are ignored.
#include <charconv>
#include <concepts>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/json.h"
#include "core/json_fast.h"

namespace kestrova {

struct ValidationIssue {
    Json loc;  // e.g. ["body", "transactions", 0, "amount"]
    std::string msg;
    std::string type;
};
using Issues = std::vector<ValidationIssue>;

// Thrown for an invalid request body; the HTTP layer answers 422 with detail().
class ValidationError : public std::runtime_error {
  public:
    explicit ValidationError(Issues issues);
    const Issues& issues() const { return issues_; }
    // [{"loc": [...], "msg": ..., "type": ...}, ...]
    Json detail() const;

  private:
    Issues issues_;
};

struct FieldSpec {
    bool required = false;
    // Allowed values of a text field (or of the items / values of a list or map of text).
    std::vector<std::string> literals;
    // Bounds of an integer field.
    std::optional<int64_t> min, max;
    // The most code points a text field may hold.
    std::optional<size_t> max_length;
    // The fewest code points a text field must hold.
    std::optional<size_t> min_length;

    FieldSpec& must() {
        required = true;
        return *this;
    }
    FieldSpec& one_of(std::vector<std::string> values) {
        literals = std::move(values);
        return *this;
    }
    FieldSpec& range(int64_t lo, int64_t hi) {
        min = lo;
        max = hi;
        return *this;
    }
    FieldSpec& at_most(size_t code_points) {
        max_length = code_points;
        return *this;
    }
    FieldSpec& at_least(size_t code_points) {
        min_length = code_points;
        return *this;
    }
};
inline FieldSpec req() {
    return FieldSpec{true, {}, {}, {}, {}};
}
inline FieldSpec opt() {
    return FieldSpec{};
}

// A JSON object with text keys in insertion order and values of one type.
template <class V>
struct TextMap {
    std::vector<std::pair<std::string, V>> entries;

    const V* find(const std::string& key) const {
        for (const auto& [k, v] : entries)
            if (k == key) return &v;
        return nullptr;
    }
    V& operator[](const std::string& key) {
        for (auto& [k, v] : entries)
            if (k == key) return v;
        entries.emplace_back(key, V{});
        return entries.back().second;
    }
    bool empty() const { return entries.empty(); }
    size_t size() const { return entries.size(); }
    auto begin() const { return entries.begin(); }
    auto end() const { return entries.end(); }
    bool operator==(const TextMap&) const = default;
};

template <class R>
class Schema;

template <class R>
concept Record = requires {
    { R::schema() } -> std::same_as<const Schema<R>&>;
};

// Where a value sits in a body: the readers pass it down as they descend, and it becomes the
// JSON location of an issue only when one is recorded.
class Loc {
  public:
    explicit Loc(const Json& prefix) : prefix_(&prefix) {}
    Loc(const Loc& parent, std::string_view key) : parent_(&parent), key_(key), is_key_(true) {}
    Loc(const Loc& parent, size_t index) : parent_(&parent), index_(index) {}
    Json json() const;

  private:
    const Json* prefix_ = nullptr;
    const Loc* parent_ = nullptr;
    std::string_view key_;
    size_t index_ = 0;
    bool is_key_ = false;
};

namespace record_detail {

inline void add(Issues& issues, const Loc& loc, std::string msg, std::string type) {
    issues.push_back({loc.json(), std::move(msg), std::move(type)});
}
std::string literal_message(const std::vector<std::string>& literals);
bool check_literal(std::string_view value, const FieldSpec& spec, const Loc& loc, Issues& issues);

// The members of an object with a key given twice kept once, at its first place with its last
// value, as a JSON tree holds them.
template <class V>
std::vector<std::pair<std::string_view, V>> members_of(const V& obj) {
    std::vector<std::pair<std::string_view, V>> members;
    if constexpr (std::is_same_v<V, Json>) {
        members.reserve(obj.size());
        json_value::for_each_member(
            obj, [&](std::string_view k, const V& v) { members.emplace_back(k, v); });
    } else {
        std::unordered_map<std::string_view, size_t> seen;
        json_value::for_each_member(obj, [&](std::string_view k, const V& v) {
            auto [it, fresh] = seen.emplace(k, members.size());
            if (fresh)
                members.emplace_back(k, v);
            else
                members[it->second].second = v;
        });
    }
    return members;
}

}  // namespace record_detail

// Codec<T>::read(json, out, loc, issues, spec) -> bool, Codec<T>::write(value) -> Json, and
// optionally Codec<T>::write_text(value, out), which appends what dump_compact(write(value))
// gives without building the JSON value.
template <class T>
struct Codec;

namespace record_detail {

// The compact JSON text of `v`: its codec's own writer, else the text of its JSON value.
template <class T>
void write_text(const T& v, std::string& out) {
    if constexpr (requires { Codec<T>::write_text(v, out); })
        Codec<T>::write_text(v, out);
    else
        append_compact(out, Codec<T>::write(v));
}

template <class I>
void write_integer(I v, std::string& out) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, end);
}

}  // namespace record_detail

// The rules for each kind of value, applied to what either reader saw.
template <>
struct Codec<std::string> {
    static bool read_scalar(const Scalar& j, std::string& out, const Loc& loc, Issues& issues,
                            const FieldSpec& spec);
    template <class V>
    static bool read(const V& j, std::string& out, const Loc& loc, Issues& issues,
                     const FieldSpec& spec) {
        return read_scalar(json_value::scalar(j), out, loc, issues, spec);
    }
    static Json write(const std::string& v) { return v; }
    static void write_text(const std::string& v, std::string& out) {
        append_compact_string(out, v);
    }
};
template <>
struct Codec<bool> {
    static bool read_scalar(const Scalar& j, bool& out, const Loc& loc, Issues& issues,
                            const FieldSpec&);
    template <class V>
    static bool read(const V& j, bool& out, const Loc& loc, Issues& issues, const FieldSpec& spec) {
        return read_scalar(json_value::scalar(j), out, loc, issues, spec);
    }
    static Json write(bool v) { return v; }
    static void write_text(bool v, std::string& out) { out += v ? "true" : "false"; }
};
template <>
struct Codec<int64_t> {
    static bool read_scalar(const Scalar& j, int64_t& out, const Loc& loc, Issues& issues,
                            const FieldSpec& spec);
    template <class V>
    static bool read(const V& j, int64_t& out, const Loc& loc, Issues& issues,
                     const FieldSpec& spec) {
        return read_scalar(json_value::scalar(j), out, loc, issues, spec);
    }
    static Json write(int64_t v) { return v; }
    static void write_text(int64_t v, std::string& out) { record_detail::write_integer(v, out); }
};
template <>
struct Codec<int> {
    static bool read_scalar(const Scalar& j, int& out, const Loc& loc, Issues& issues,
                            const FieldSpec& spec);
    template <class V>
    static bool read(const V& j, int& out, const Loc& loc, Issues& issues, const FieldSpec& spec) {
        return read_scalar(json_value::scalar(j), out, loc, issues, spec);
    }
    static Json write(int v) { return v; }
    static void write_text(int v, std::string& out) { record_detail::write_integer(v, out); }
};
template <>
struct Codec<double> {
    static bool read_scalar(const Scalar& j, double& out, const Loc& loc, Issues& issues,
                            const FieldSpec&);
    template <class V>
    static bool read(const V& j, double& out, const Loc& loc, Issues& issues,
                     const FieldSpec& spec) {
        return read_scalar(json_value::scalar(j), out, loc, issues, spec);
    }
    static Json write(double v) { return v; }
};
template <>
struct Codec<Decimal> {
    static bool read_scalar(const Scalar& j, Decimal& out, const Loc& loc, Issues& issues,
                            const FieldSpec&);
    template <class V>
    static bool read(const V& j, Decimal& out, const Loc& loc, Issues& issues,
                     const FieldSpec& spec) {
        return read_scalar(json_value::scalar(j), out, loc, issues, spec);
    }
    static Json write(const Decimal& v) { return v.to_string(); }
    static void write_text(const Decimal& v, std::string& out) {
        append_compact_string(out, v.to_string());
    }
};
template <>
struct Codec<Date> {
    static bool read_scalar(const Scalar& j, Date& out, const Loc& loc, Issues& issues,
                            const FieldSpec&);
    template <class V>
    static bool read(const V& j, Date& out, const Loc& loc, Issues& issues, const FieldSpec& spec) {
        return read_scalar(json_value::scalar(j), out, loc, issues, spec);
    }
    static Json write(const Date& v) { return v.to_string(); }
    static void write_text(const Date& v, std::string& out) {
        append_compact_string(out, v.to_string());
    }
};
template <>
struct Codec<Timestamp> {
    static bool read_scalar(const Scalar& j, Timestamp& out, const Loc& loc, Issues& issues,
                            const FieldSpec&);
    template <class V>
    static bool read(const V& j, Timestamp& out, const Loc& loc, Issues& issues,
                     const FieldSpec& spec) {
        return read_scalar(json_value::scalar(j), out, loc, issues, spec);
    }
    static Json write(const Timestamp& v) { return v.text; }
    static void write_text(const Timestamp& v, std::string& out) {
        append_compact_string(out, v.text);
    }
};
// Any JSON value, kept as it came.
template <>
struct Codec<Json> {
    template <class V>
    static bool read(const V& j, Json& out, const Loc&, Issues&, const FieldSpec&) {
        out = json_value::to_json(j);
        return true;
    }
    static Json write(const Json& v) { return v; }
    static void write_text(const Json& v, std::string& out) { append_compact(out, v); }
};

template <class T>
struct Codec<std::optional<T>> {
    template <class V>
    static bool read(const V& j, std::optional<T>& out, const Loc& loc, Issues& issues,
                     const FieldSpec& spec) {
        if (json_value::scalar(j).kind == Scalar::Kind::kNull) {
            out.reset();
            return true;
        }
        T value{};
        if (!Codec<T>::read(j, value, loc, issues, spec)) return false;
        out = std::move(value);
        return true;
    }
    static Json write(const std::optional<T>& v) { return v ? Codec<T>::write(*v) : Json(nullptr); }
    static void write_text(const std::optional<T>& v, std::string& out) {
        if (v)
            record_detail::write_text(*v, out);
        else
            out += "null";
    }
};

template <class T>
struct Codec<std::vector<T>> {
    template <class V>
    static bool read(const V& j, std::vector<T>& out, const Loc& loc, Issues& issues,
                     const FieldSpec& spec) {
        if (json_value::scalar(j).kind != Scalar::Kind::kArray) {
            record_detail::add(issues, loc, "Input should be a valid list", "list_type");
            return false;
        }
        std::vector<T> items;
        items.reserve(json_value::size(j));
        bool ok = true;
        json_value::for_each_item(j, [&](const V& value, size_t i) {
            T item{};
            if (Codec<T>::read(value, item, Loc(loc, i), issues, spec))
                items.push_back(std::move(item));
            else
                ok = false;
        });
        if (ok) out = std::move(items);
        return ok;
    }
    static Json write(const std::vector<T>& v) {
        Json a = Json::array();
        for (const auto& item : v)
            a.push_back(Codec<T>::write(item));
        return a;
    }
    static void write_text(const std::vector<T>& v, std::string& out) {
        out += '[';
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) out += ',';
            record_detail::write_text(v[i], out);
        }
        out += ']';
    }
};

template <class V>
struct Codec<TextMap<V>> {
    template <class J>
    static bool read(const J& j, TextMap<V>& out, const Loc& loc, Issues& issues,
                     const FieldSpec& spec) {
        if (json_value::scalar(j).kind != Scalar::Kind::kObject) {
            record_detail::add(issues, loc, "Input should be a valid dictionary", "dict_type");
            return false;
        }
        TextMap<V> map;
        bool ok = true;
        for (const auto& [key, item] : record_detail::members_of(j)) {
            V value{};
            if (Codec<V>::read(item, value, Loc(loc, key), issues, spec))
                map.entries.emplace_back(std::string(key), std::move(value));
            else
                ok = false;
        }
        if (ok) out = std::move(map);
        return ok;
    }
    static Json write(const TextMap<V>& m) {
        Json o = Json::object();
        o.get_ref<Json::object_t&>().reserve(m.entries.size());
        for (const auto& [k, v] : m.entries)
            o[k] = Codec<V>::write(v);
        return o;
    }
    static void write_text(const TextMap<V>& m, std::string& out) {
        // A key given twice is written once, where it first stood, with its last value.
        std::unordered_set<std::string_view> keys;
        for (const auto& [k, v] : m.entries)
            if (!keys.insert(k).second) return append_compact(out, write(m));
        out += '{';
        for (size_t i = 0; i < m.entries.size(); ++i) {
            if (i) out += ',';
            append_compact_string(out, m.entries[i].first);
            out += ':';
            record_detail::write_text(m.entries[i].second, out);
        }
        out += '}';
    }
};

template <Record R>
struct Codec<R> {
    template <class V>
    static bool read(const V& j, R& out, const Loc& loc, Issues& issues, const FieldSpec&) {
        if (json_value::scalar(j).kind != Scalar::Kind::kObject) {
            record_detail::add(issues, loc, "Input should be a valid dictionary or object",
                               "model_type");
            return false;
        }
        return R::schema().read(j, out, loc, issues);
    }
    static Json write(const R& r) { return R::schema().write(r); }
    static void write_text(const R& r, std::string& out) { R::schema().write_text(r, out); }
};

// The shape a field's value has in the JSON the records write, for the tools that describe the
// records in another language (the interface's types are generated from it).
struct WireType {
    enum class Kind {
        kText,
        kBool,
        kInteger,
        kNumber,
        kDecimal,  // written as its text, "-12.50"
        kDate,     // "2024-03-01"
        kTimestamp,
        kAny,
        kOptional,  // the value of `items[0]`, or null
        kList,      // of `items[0]`
        kMap,       // text keys, values of `items[0]`
        kRecord,
    };
    Kind kind = Kind::kAny;
    std::vector<WireType> items;
    // A record's identity: the address of its schema. A function, so that describing a field
    // never builds another record's schema while this one is being built.
    const void* (*record)() = nullptr;
};

template <class T>
struct WireOf;
template <>
struct WireOf<std::string> {
    static WireType type() { return {WireType::Kind::kText, {}}; }
};
template <>
struct WireOf<bool> {
    static WireType type() { return {WireType::Kind::kBool, {}}; }
};
template <>
struct WireOf<int64_t> {
    static WireType type() { return {WireType::Kind::kInteger, {}}; }
};
template <>
struct WireOf<int> {
    static WireType type() { return {WireType::Kind::kInteger, {}}; }
};
template <>
struct WireOf<double> {
    static WireType type() { return {WireType::Kind::kNumber, {}}; }
};
template <>
struct WireOf<Decimal> {
    static WireType type() { return {WireType::Kind::kDecimal, {}}; }
};
template <>
struct WireOf<Date> {
    static WireType type() { return {WireType::Kind::kDate, {}}; }
};
template <>
struct WireOf<Timestamp> {
    static WireType type() { return {WireType::Kind::kTimestamp, {}}; }
};
template <>
struct WireOf<Json> {
    static WireType type() { return {WireType::Kind::kAny, {}}; }
};
template <class T>
struct WireOf<std::optional<T>> {
    static WireType type() { return {WireType::Kind::kOptional, {WireOf<T>::type()}}; }
};
template <class T>
struct WireOf<std::vector<T>> {
    static WireType type() { return {WireType::Kind::kList, {WireOf<T>::type()}}; }
};
template <class V>
struct WireOf<TextMap<V>> {
    static WireType type() { return {WireType::Kind::kMap, {WireOf<V>::type()}}; }
};
template <Record R>
struct WireOf<R> {
    static WireType type() {
        return {WireType::Kind::kRecord, {}, [] { return static_cast<const void*>(&R::schema()); }};
    }
};

// One field as a schema declares it.
struct FieldDescription {
    std::string name;
    bool required = false;
    std::vector<std::string> literals;
    WireType type;
};

template <class R>
class Schema {
  public:
    template <class V>
    Schema& field(std::string name, V R::*member, FieldSpec spec = {}) {
        Field f;
        f.name = name;
        append_compact_string(f.key_text, name);
        f.key_text += ':';
        f.required = spec.required;
        f.read = [member, spec](const Json& j, R& r, const Loc& loc, Issues& issues) {
            return Codec<V>::read(j, r.*member, loc, issues, spec);
        };
        f.read_fast = [member, spec](const FastValue& j, R& r, const Loc& loc, Issues& issues) {
            return Codec<V>::read(j, r.*member, loc, issues, spec);
        };
        index_.emplace(name, fields_.size());
        f.write = [member](const R& r) { return Codec<V>::write(r.*member); };
        f.write_text = [member](const R& r, std::string& out) {
            record_detail::write_text(r.*member, out);
        };
        f.described = {name, spec.required, spec.literals, WireOf<V>::type()};
        fields_.push_back(std::move(f));
        return *this;
    }

    // Reads the declared fields of `obj` into `out` (which already holds the defaults), in
    // their declared order, so the issues come in that order whatever the body's.
    bool read(const Json& obj, R& out, const Loc& loc, Issues& issues) const {
        size_t before = issues.size();
        for (const auto& f : fields_) {
            auto it = obj.find(f.name);
            const Loc where(loc, f.name);
            if (it == obj.end()) {
                if (f.required) record_detail::add(issues, where, "Field required", "missing");
                continue;
            }
            f.read(*it, out, where, issues);
        }
        return issues.size() == before;
    }
    // The same from the fast reader: one pass over the members finds each field's value (the
    // last one when a key repeats, as a JSON tree keeps it).
    bool read(const FastValue& obj, R& out, const Loc& loc, Issues& issues) const {
        size_t before = issues.size();
        // On the stack for every record of ours; a record with more fields takes the heap.
        constexpr size_t kOnStack = 64;
        FastValue found_here[kOnStack];
        char given_here[kOnStack] = {};
        std::vector<FastValue> found_heap;
        std::vector<char> given_heap;
        if (fields_.size() > kOnStack) {
            found_heap.resize(fields_.size());
            given_heap.resize(fields_.size(), 0);
        }
        FastValue* found = fields_.size() > kOnStack ? found_heap.data() : found_here;
        char* given = fields_.size() > kOnStack ? given_heap.data() : given_here;
        json_value::for_each_member(obj, [&](std::string_view key, const FastValue& value) {
            auto it = index_.find(key);
            if (it == index_.end()) return;
            found[it->second] = value;
            given[it->second] = 1;
        });
        for (size_t i = 0; i < fields_.size(); ++i) {
            const Field& f = fields_[i];
            const Loc where(loc, f.name);
            if (!given[i]) {
                if (f.required) record_detail::add(issues, where, "Field required", "missing");
                continue;
            }
            f.read_fast(found[i], out, where, issues);
        }
        return issues.size() == before;
    }

    Json write(const R& r) const {
        Json o = Json::object();
        // An ordered object copies (never moves) its members when it grows; room for every
        // field up front keeps a large list from being copied once per later field.
        o.get_ref<Json::object_t&>().reserve(fields_.size());
        for (const auto& f : fields_)
            o.get_ref<Json::object_t&>().emplace_back(f.name, f.write(r));
        return o;
    }

    // What dump_compact(write(r)) gives, written field by field.
    void write_text(const R& r, std::string& out) const {
        out += '{';
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (i) out += ',';
            out += fields_[i].key_text;
            fields_[i].write_text(r, out);
        }
        out += '}';
    }

    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& f : fields_)
            n.push_back(f.name);
        return n;
    }

    std::vector<FieldDescription> describe() const {
        std::vector<FieldDescription> d;
        for (const auto& f : fields_)
            d.push_back(f.described);
        return d;
    }

  private:
    struct Field {
        std::string name;
        std::string key_text;  // the name as JSON text and its colon, written once
        bool required = false;
        std::function<bool(const Json&, R&, const Loc&, Issues&)> read;
        std::function<bool(const FastValue&, R&, const Loc&, Issues&)> read_fast;
        std::function<Json(const R&)> write;
        std::function<void(const R&, std::string&)> write_text;
        FieldDescription described;
    };
    std::vector<Field> fields_;
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> index_;
};

// Validates a JSON value as a record; throws ValidationError. `loc` prefixes every location
// ("body" for a request body).
template <class T, class V>
T read_value(const V& j, const Json& prefix) {
    Issues issues;
    T out{};
    const Loc loc(prefix);
    if (!Codec<T>::read(j, out, loc, issues, FieldSpec{})) {
        if (issues.empty()) record_detail::add(issues, loc, "Invalid value", "value_error");
        throw ValidationError(std::move(issues));
    }
    return out;
}

template <class T>
T from_json(const Json& j, const Json& loc = Json::array({"body"})) {
    return read_value<T>(j, loc);
}

// The same validation over a body read by the fast reader: the same records, issues and
// locations.
template <class T>
T from_fast(const FastValue& j, const Json& loc = Json::array({"body"})) {
    return read_value<T>(j, loc);
}

template <class T>
Json to_json(const T& value) {
    return Codec<T>::write(value);
}

// dump_compact(to_json(value)), written without building the JSON value first: a reply of
// thousands of transactions is not held twice.
template <class T>
std::string to_json_text(const T& value) {
    std::string out;
    record_detail::write_text(value, out);
    return out;
}

}  // namespace kestrova
