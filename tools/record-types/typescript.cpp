/*
 * Turns lists of record fields into the text of TypeScript interfaces. The entry point first maps
 * the address of each record's schema to its name, then writes the header, the aliases and two
 * passes of interfaces, one for each form. An interface is built member by member, and a member's
 * type comes from a recursive walk that returns its union as separate strings. They stay separate
 * until the end, so that the caller can decide on parentheses and line breaks. The name map must
 * be complete before the first interface is written, because a field may refer to a record that
 * comes later in the list.
 */
#include "typescript.h"

#include <map>

namespace kestrova::record_types {
namespace {

// Prettier's line width for the interface's sources: a longer member is written one
// alternative a line, as prettier writes it, so the generated file passes its check.
constexpr size_t kLineWidth = 120;

using Kind = WireType::Kind;
using Names = std::map<const void*, std::string>;

// The two forms of each record: as the service writes it, and as it accepts it in a request.
enum class Form { kWritten, kAccepted };
// Added both where an interface is declared and where a field refers to it, so the two spellings
// agree: "Leaf" becomes "LeafBody" in both places.
constexpr const char* kAcceptedSuffix = "Body";

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// The alternatives of a value's type; more than one is a union.
struct Context {
    // Borrowed from the map in typescript(), so a Context must not outlive that call.
    const Names& names;
    Form form;
    // Record and field, as in "Shapes.leaf"; used only in the error message.
    std::string where;
};

// `literals` belongs to the field and is handed down through optionals, lists and maps until a
// text type uses it, so a list of texts limited to "low" and "high" becomes ("low" | "high")[].
std::vector<std::string> alternatives(const WireType& t, const std::vector<std::string>& literals,
                                      const Context& c);

std::string joined(const std::vector<std::string>& alts) {
    std::string out;
    for (const auto& a : alts)
        out += (out.empty() ? "" : " | ") + a;
    return out;
}

// In TypeScript [] binds tighter than |, so a union needs parentheses before it: (IsoDate |
// null)[] is a list with gaps, while IsoDate | null[] would be a date or a list of nulls.
std::string single(const WireType& t, const std::vector<std::string>& literals, const Context& c) {
    const auto alts = alternatives(t, literals, c);
    return alts.size() == 1 ? alts.front() : "(" + joined(alts) + ")";
}

std::vector<std::string> alternatives(const WireType& t, const std::vector<std::string>& literals,
                                      const Context& c) {
    switch (t.kind) {
        case Kind::kText: {
            if (literals.empty()) return {"string"};
            std::vector<std::string> alts;
            for (const auto& l : literals)
                alts.push_back(quoted(l));
            return alts;
        }
        case Kind::kBool:
            return {"boolean"};
        case Kind::kInteger:
        case Kind::kNumber:
            return {"number"};
        case Kind::kDecimal:
            return {"Money"};
        case Kind::kDate:
            return {"IsoDate"};
        case Kind::kTimestamp:
            return {"Timestamp"};
        case Kind::kAny:
            return {"unknown"};
        case Kind::kOptional: {
            auto alts = alternatives(t.items.at(0), literals, c);
            alts.push_back("null");
            return alts;
        }
        case Kind::kList:
            return {single(t.items.at(0), literals, c) + "[]"};
        case Kind::kMap:
            // The angle brackets already enclose the value type, so a union needs no parentheses
            // here.
            return {"Record<string, " + joined(alternatives(t.items.at(0), literals, c)) + ">"};
        case Kind::kRecord: {
            // Looked up by schema address, the same key typescript() stores, so the name chosen
            // for the output need not match the C++ type.
            auto it = c.names.find(t.record());
            if (it == c.names.end())
                throw IncompleteList(c.where + " holds a record the list does not name; add it");
            return {c.form == Form::kAccepted ? it->second + kAcceptedSuffix : it->second};
        }
    }
    return {"unknown"};
}

// A key the service fills with its default may be left out of a request.
std::string member(const FieldDescription& f, const Context& c) {
    const auto alts = alternatives(f.type, f.literals, c);
    const std::string key = "  " + f.name + (c.form == Form::kAccepted && !f.required ? "?:" : ":");
    std::string line = key + " " + joined(alts) + ";";
    // The length counts the indent and the semicolon but not the newline, and exactly 120 still
    // fits. The test's "band" would take 134, so it is broken up; a lone alternative has no place
    // to break and stays on its line.
    if (line.size() <= kLineWidth || alts.size() == 1) return line + "\n";
    std::string out = key + "\n";
    for (size_t i = 0; i < alts.size(); ++i)
        out += "    | " + alts[i] + (i + 1 == alts.size() ? ";\n" : "\n");
    return out;
}

std::string declaration(const RecordEntry& r, const Names& names, Form form) {
    const std::string name = form == Form::kAccepted ? r.name + kAcceptedSuffix : r.name;
    std::string out = "\nexport interface " + name + " {\n";
    for (const auto& f : r.fields)
        out += member(f, {names, form, r.name + "." + f.name});
    return out + "}\n";
}

}  // namespace

std::string typescript(const std::vector<RecordEntry>& records,
                       const std::vector<std::string>& header) {
    Names names;
    // Keyed by schema address, so one record listed under two names is refused here, before any
    // text is built.
    for (const auto& r : records)
        if (!names.emplace(r.identity, r.name).second)
            throw IncompleteList("the record " + r.name + " is named twice");
    std::string out;
    for (const auto& line : header)
        out += line.empty() ? "//\n" : "// " + line + "\n";
    out +=
        "\nexport type Money = string;\nexport type IsoDate = string;\nexport type Timestamp = "
        "string;\n";
    for (const auto& r : records)
        out += declaration(r, names, Form::kWritten);
    out +=
        "\n// As the service accepts them in a request: a key it has a default for may be\n"
        "// left out. A record as the service writes it is always one of these.\n";
    for (const auto& r : records)
        out += declaration(r, names, Form::kAccepted);
    return out;
}

}  // namespace kestrova::record_types
