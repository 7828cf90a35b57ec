#include "typescript.h"

#include <map>

namespace kestrova::record_types {
namespace {

// Prettier's line width for the interface's sources: a longer member is written one
// alternative a line, as prettier writes it, so the generated file passes its check.
constexpr size_t kLineWidth = 120;

using Kind = WireType::Kind;
using Names = std::map<const void*, std::string>;

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// The alternatives of a value's type; more than one is a union.
std::vector<std::string> alternatives(const WireType& t, const std::vector<std::string>& literals,
                                      const Names& names, const std::string& where);

std::string joined(const std::vector<std::string>& alts) {
    std::string out;
    for (const auto& a : alts)
        out += (out.empty() ? "" : " | ") + a;
    return out;
}

std::string single(const WireType& t, const std::vector<std::string>& literals, const Names& names,
                   const std::string& where) {
    const auto alts = alternatives(t, literals, names, where);
    return alts.size() == 1 ? alts.front() : "(" + joined(alts) + ")";
}

std::vector<std::string> alternatives(const WireType& t, const std::vector<std::string>& literals,
                                      const Names& names, const std::string& where) {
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
            auto alts = alternatives(t.items.at(0), literals, names, where);
            alts.push_back("null");
            return alts;
        }
        case Kind::kList:
            return {single(t.items.at(0), literals, names, where) + "[]"};
        case Kind::kMap:
            return {"Record<string, " +
                    joined(alternatives(t.items.at(0), literals, names, where)) + ">"};
        case Kind::kRecord: {
            auto it = names.find(t.record());
            if (it == names.end())
                throw IncompleteList(where + " holds a record the list does not name; add it");
            return {it->second};
        }
    }
    return {"unknown"};
}

std::string member(const FieldDescription& f, const Names& names, const std::string& where) {
    const auto alts = alternatives(f.type, f.literals, names, where);
    std::string line = "  " + f.name + ": " + joined(alts) + ";";
    if (line.size() <= kLineWidth || alts.size() == 1) return line + "\n";
    std::string out = "  " + f.name + ":\n";
    for (size_t i = 0; i < alts.size(); ++i)
        out += "    | " + alts[i] + (i + 1 == alts.size() ? ";\n" : "\n");
    return out;
}

}  // namespace

std::string typescript(const std::vector<RecordEntry>& records,
                       const std::vector<std::string>& header) {
    Names names;
    for (const auto& r : records)
        if (!names.emplace(r.identity, r.name).second)
            throw IncompleteList("the record " + r.name + " is named twice");
    std::string out;
    for (const auto& line : header)
        out += line.empty() ? "//\n" : "// " + line + "\n";
    out +=
        "\nexport type Money = string;\nexport type IsoDate = string;\nexport type Timestamp = "
        "string;\n";
    for (const auto& r : records) {
        out += "\nexport interface " + r.name + " {\n";
        for (const auto& f : r.fields)
            out += member(f, names, r.name + "." + f.name);
        out += "}\n";
    }
    return out;
}

}  // namespace kestrova::record_types
