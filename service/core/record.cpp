/*
 * Decides whether one JSON scalar fits a field's type, and words the issue when it does not. The
 * header's codecs reduce a value from either JSON reader to a Scalar before calling in here, so
 * both readers share the same rules. Each read_scalar either sets `out` and returns true, or
 * records one issue, leaves `out` as it was and returns false. Because bad input is recorded and
 * not thrown, a record can go on to its next field and report all its problems together. Locations
 * are built only when an issue is recorded.
 */
#include "core/record.h"

#include "core/text.h"

#include <cmath>
#include <limits>

namespace kestrova {

// Climbs to the Loc that holds the prefix and appends one step per level on the way back, so the
// outermost comes first: prefix ["body"], key "transactions" and index 0 give ["body",
// "transactions", 0]. Parents, prefix and key text are only pointed to, so they must still be
// alive here; the result is a copy that an issue can keep.
Json Loc::json() const {
    if (!parent_) return *prefix_;
    Json l = parent_->json();
    if (is_key_)
        l.push_back(std::string(key_));
    else
        l.push_back(index_);
    return l;
}

// what() carries only this fixed sentence; the particulars are in issues_.
ValidationError::ValidationError(Issues issues)
    : std::runtime_error("request validation failed"), issues_(std::move(issues)) {}

Json ValidationError::detail() const {
    Json d = Json::array();
    for (const auto& i : issues_)
        d.push_back(Json{{"loc", i.loc}, {"msg", i.msg}, {"type", i.type}});
    return d;
}

namespace record_detail {

// Commas part the values except before the last: a, b and c give "Input should be 'a', 'b' or
// 'c'".
std::string literal_message(const std::vector<std::string>& literals) {
    std::string m = "Input should be ";
    for (size_t i = 0; i < literals.size(); ++i) {
        if (i > 0) m += (i + 1 == literals.size()) ? " or " : ", ";
        m += "'" + literals[i] + "'";
    }
    return m;
}

bool check_literal(std::string_view value, const FieldSpec& spec, const Loc& loc, Issues& issues) {
    // An empty list means that any text is allowed, not that none is.
    if (spec.literals.empty()) return true;
    for (const auto& l : spec.literals)
        if (l == value) return true;
    add(issues, loc, literal_message(spec.literals), "literal_error");
    return false;
}

}  // namespace record_detail

using record_detail::add;

namespace {

// "1 character", "20 characters".
std::string characters(size_t n) {
    return std::to_string(n) + (n == 1 ? " character" : " characters");
}

}  // namespace

using Kind = Scalar::Kind;

bool Codec<std::string>::read_scalar(const Scalar& j, std::string& out, const Loc& loc,
                                     Issues& issues, const FieldSpec& spec) {
    if (j.kind != Kind::kString) {
        // A field with fixed values lists them even when the input is not text, so the number 5
        // and an unknown word get the same message.
        if (!spec.literals.empty())
            add(issues, loc, record_detail::literal_message(spec.literals), "literal_error");
        else
            add(issues, loc, "Input should be a valid string", "string_type");
        return false;
    }
    const std::string_view s = j.text;
    if (!record_detail::check_literal(s, spec, loc, issues)) return false;
    // The limits count code points, not bytes: "é" counts as one although it may take two bytes in
    // UTF-8.
    const size_t length = text::code_point_count(s);
    if (spec.min_length && length < *spec.min_length) {
        add(issues, loc, "String should have at least " + characters(*spec.min_length),
            "string_too_short");
        return false;
    }
    if (spec.max_length && length > *spec.max_length) {
        add(issues, loc, "String should have at most " + characters(*spec.max_length),
            "string_too_long");
        return false;
    }
    out.assign(s);
    return true;
}

// Besides JSON booleans this takes the integers 0 and 1 and six exact spellings. The integer 2, a
// float 1.0, "TRUE" and "yes" are all issues.
bool Codec<bool>::read_scalar(const Scalar& j, bool& out, const Loc& loc, Issues& issues,
                              const FieldSpec&) {
    if (j.kind == Kind::kBool) {
        out = j.boolean;
        return true;
    }
    if (j.kind == Kind::kInt && (j.integer == 0 || j.integer == 1)) {
        out = j.integer == 1;
        return true;
    }
    if (j.kind == Kind::kString) {
        const std::string_view s = j.text;
        if (s == "true" || s == "True" || s == "1") {
            out = true;
            return true;
        }
        if (s == "false" || s == "False" || s == "0") {
            out = false;
            return true;
        }
    }
    add(issues, loc, "Input should be a valid boolean", "bool_type");
    return false;
}

namespace {

// Converts without regard to bounds; the caller below applies the field's range to the result.
bool read_int(const Scalar& j, int64_t& out, const Loc& loc, Issues& issues);

}  // namespace

bool Codec<int64_t>::read_scalar(const Scalar& j, int64_t& out, const Loc& loc, Issues& issues,
                                 const FieldSpec& spec) {
    int64_t v = 0;
    if (!read_int(j, v, loc, issues)) return false;
    // Both bounds are inclusive: range(1, 12) accepts 1 and 12. The value stays in `v` until both
    // tests pass, so a rejected one never reaches `out`.
    if (spec.min && v < *spec.min) {
        add(issues, loc, "Input should be greater than or equal to " + std::to_string(*spec.min),
            "greater_than_equal");
        return false;
    }
    if (spec.max && v > *spec.max) {
        add(issues, loc, "Input should be less than or equal to " + std::to_string(*spec.max),
            "less_than_equal");
        return false;
    }
    out = v;
    return true;
}

namespace {

bool read_int(const Scalar& j, int64_t& out, const Loc& loc, Issues& issues) {
    // This kind is refused whatever its value, while the double and Decimal codecs accept it.
    if (j.kind == Kind::kUnsigned) {
        add(issues, loc, "Input should be a valid integer", "int_type");
        return false;
    }
    if (j.kind == Kind::kInt) {
        out = j.integer;
        return true;
    }
    if (j.kind == Kind::kFloat) {
        double d = j.number;
        // A whole float passes: 12.0 gives 12, while 12.5 is an issue. The limit lies just below
        // 2^53, beyond which a double no longer holds every whole number, and it also keeps the
        // cast within int64_t. Infinity and NaN fail the first test.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15) {
            out = static_cast<int64_t>(d);
            return true;
        }
        add(issues, loc, "Input should be a valid integer, got a number with a fractional part",
            "int_from_float");
        return false;
    }
    if (j.kind == Kind::kString) {
        const std::string s(j.text);
        try {
            size_t used = 0;
            long long v = std::stoll(s, &used);
            // stoll stops at the first character it cannot use, so the count must cover the whole
            // text: "12abc" and "12.0" both stop at 2 and are refused. Empty or out-of-range text
            // makes it throw, which ends in the same issue.
            if (used == s.size()) {
                out = v;
                return true;
            }
        } catch (const std::exception&) {
        }
        add(issues, loc, "Input should be a valid integer, unable to parse string as an integer",
            "int_parsing");
        return false;
    }
    add(issues, loc, "Input should be a valid integer", "int_type");
    return false;
}

}  // namespace

// Parsing and the field's bounds are left to the int64_t codec, which has already recorded the
// issue when it returns false.
bool Codec<int>::read_scalar(const Scalar& j, int& out, const Loc& loc, Issues& issues,
                             const FieldSpec& s) {
    int64_t v = 0;
    if (!Codec<int64_t>::read_scalar(j, v, loc, issues, s)) return false;
    // Without this test 3000000000 would pass as int64_t and change its value in the cast below.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        add(issues, loc, "Input should be a valid integer", "int_type");
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

bool Codec<double>::read_scalar(const Scalar& j, double& out, const Loc& loc, Issues& issues,
                                const FieldSpec&) {
    if (j.kind == Kind::kInt) {
        out = static_cast<double>(j.integer);
        return true;
    }
    if (j.kind == Kind::kUnsigned) {
        out = static_cast<double>(j.unsigned_integer);
        return true;
    }
    if (j.kind == Kind::kFloat) {
        out = j.number;
        return true;
    }
    if (j.kind == Kind::kString) {
        const std::string s(j.text);
        char* end = nullptr;
        double v = std::strtod(s.c_str(), &end);
        // Empty text needs its own test, since strtod then stops at the start, which is also the
        // end. The finite test is needed because strtod accepts "inf" and "nan" and turns "1e999"
        // into infinity.
        if (!s.empty() && end == s.c_str() + s.size() && std::isfinite(v)) {
            out = v;
            return true;
        }
        add(issues, loc, "Input should be a valid number, unable to parse string as a number",
            "float_parsing");
        return false;
    }
    add(issues, loc, "Input should be a valid number", "float_type");
    return false;
}

bool Codec<Decimal>::read_scalar(const Scalar& j, Decimal& out, const Loc& loc, Issues& issues,
                                 const FieldSpec&) {
    // A DecimalError from any of the numeric conversions becomes an issue here instead of leaving
    // the reader. Text is handled after the try, through parse, which reports failure by an empty
    // result.
    try {
        if (j.kind == Kind::kUnsigned) {
            // Goes through the digits and not through a double, which could lose the last ones of
            // a large value.
            out = Decimal::from_string(std::to_string(j.unsigned_integer));
            return true;
        }
        if (j.kind == Kind::kInt) {
            out = Decimal(j.integer);
            return true;
        }
        if (j.kind == Kind::kFloat) {
            out = Decimal::from_double(j.number);
            return true;
        }
    } catch (const DecimalError&) {
        add(issues, loc, "Input should be a finite number", "finite_number");
        return false;
    }
    if (j.kind == Kind::kString) {
        if (auto d = Decimal::parse(j.text)) {
            out = *d;
            return true;
        }
        add(issues, loc, "Input should be a valid decimal", "decimal_parsing");
        return false;
    }
    add(issues, loc, "Decimal input should be an integer, float, string or Decimal object",
        "decimal_type");
    return false;
}

bool Codec<Date>::read_scalar(const Scalar& j, Date& out, const Loc& loc, Issues& issues,
                              const FieldSpec&) {
    if (j.kind == Kind::kString) {
        // A date-time with a zero time of day is a date too.
        std::string_view v = j.text;
        // Position 10 is just past YYYY-MM-DD, so a 'T' or a blank there marks a time of day.
        // "2024-03-01T00:00:00" is cut to its first ten characters; with "T09:30" the text goes to
        // Date::parse uncut.
        if (v.size() > 10 && (v[10] == 'T' || v[10] == ' ')) {
            // The whole text must parse as a timestamp before it is cut, so its first ten
            // characters alone do not decide.
            auto ts = Timestamp::parse(v);
            std::string_view rest = v.substr(11);
            if (ts && (rest == "00:00" || rest == "00:00:00" || rest.starts_with("00:00:00.0")))
                v = v.substr(0, 10);
        }
        if (auto d = Date::parse(v)) {
            out = *d;
            return true;
        }
    }
    add(issues, loc, "Input should be a valid date in the format YYYY-MM-DD", "date_parsing");
    return false;
}

// Only text is accepted: a number is not taken as seconds since an epoch, and it gets the same
// issue as text that does not parse.
bool Codec<Timestamp>::read_scalar(const Scalar& j, Timestamp& out, const Loc& loc, Issues& issues,
                                   const FieldSpec&) {
    if (j.kind == Kind::kString) {
        if (auto t = Timestamp::parse(j.text)) {
            out = *t;
            return true;
        }
    }
    add(issues, loc, "Input should be a valid datetime", "datetime_parsing");
    return false;
}

}  // namespace kestrova
