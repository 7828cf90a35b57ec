/*
 * Checks how JSON bodies become typed records and how those records are written back as JSON. Most
 * tests take a small valid body, change one thing, pass it through from_json and then compare
 * either what to_json gives back or the first issue of the ValidationError. An expected issue is
 * written as its dumped location, a space and its type, which is the form first_error_loc returns.
 * The last test holds the direct text writer, to_json_text, to the compact dump of to_json for the
 * same record, so a change to one way of writing has to be made in the other too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/record.h"
#include "models/exchange_records.h"
#include "models/statement_records.h"

using namespace kestrova;

namespace {

// The amount is a JSON number while the balances are strings, so both accepted forms of money run
// through each test that uses this body. Fields with defaults are left out on purpose: the tests
// below look at what gets filled in.
Json minimal_transaction() {
    return Json::parse(R"({"id": "t1", "date": "2024-01-03", "description": "Coffee",
        "description_clean": "Coffee", "amount": -12.5, "balance": "87.50",
        "balance_calculated": "87.50", "balance_discrepancy": "0", "page_number": 1,
        "row_number": 1})");
}

// The figures agree with each other: 100.00 less the one debit of 12.50 is 87.50, the closing
// balance. Each call builds a new value, so a test may erase or overwrite keys without affecting
// another.
Json minimal_statement() {
    Json s = Json::parse(R"({"id": "h1", "file_name": "jan.pdf", "file_hash": "h1",
        "period_start": "2024-01-01", "period_end": "2024-01-31", "opening_balance": "100.00",
        "closing_balance": "87.50", "closing_balance_calculated": "87.50",
        "total_credits": "0", "total_debits": "-12.50", "created_at": "2024-02-01T10:00:00.123456"})");
    // Later tests index transactions[0] directly, so the list has to keep at least one entry.
    s["transactions"] = Json::array({minimal_transaction()});
    return s;
}

// Returns the keys in iteration order, unsorted. The field order test compares them with a list
// that isn't alphabetical, so it depends on Json keeping the order in which keys were added.
std::vector<std::string> keys(const Json& o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it)
        k.push_back(it.key());
    return k;
}

// The loc of the first issue when `body` is not a valid T.
template <class T>
std::string first_error_loc(const Json& body) {
    // Only a ValidationError is turned into text. Another exception type escapes from here and
    // fails the calling test, so it can't pass for an expected result.
    try {
        from_json<T>(body);
    } catch (const ValidationError& e) {
        // The location is dumped without spaces and list positions stay bare numbers, as in
        // ["body","transactions",0,"amount"], followed by a space and the type. Expected strings
        // have to match this character for character.
        return e.detail()[0]["loc"].dump() + " " + e.detail()[0]["type"].get<std::string>();
    }
    return "valid";
}

// Text bounds: a name of one character or more, a code of two or three.
struct BoundedText {
    std::string name, code;
    // The schema is built on the first call and kept in a function-local static, so each later
    // call returns the same object by reference.
    static const Schema<BoundedText>& schema() {
        static const Schema<BoundedText> s =
            Schema<BoundedText>()
                .field("name", &BoundedText::name, req().at_least(1))
                .field("code", &BoundedText::code, opt().at_least(2).at_most(3));
        return s;
    }
};

// The codes sit on and just beyond the bounds: one letter is too short, two and three are
// accepted, four is too long. The message follows the number as well, with "character" for a bound
// of 1 and "characters" for 2 and 3.
TEST(RecordFieldsTest, TextBoundsCountCodePoints) {
    struct Case {
        Json body;
        std::string expected;  // the first issue's location, type and message; "valid"
    };
    // Inner braces that pair a string with a value become the members of a JSON object, so the
    // first body here is an object with an empty name.
    const std::vector<Case> cases = {
        {{{"name", ""}},
         R"(["body","name"] string_too_short: String should have at least 1 character)"},
        {{{"name", "x"}, {"code", "a"}},
         R"(["body","code"] string_too_short: String should have at least 2 characters)"},
        {{{"name", "x"}, {"code", "ab"}}, "valid"},
        {{{"name", "x"}, {"code", "\u00e4\u00f6\u00fc"}}, "valid"},  // six bytes, three letters
        {{{"name", "x"}, {"code", "abcd"}},
         R"(["body","code"] string_too_long: String should have at most 3 characters)"},
    };
    for (const auto& c : cases) {
        // Only the catch block overwrites this, so a body that is accepted compares as "valid".
        std::string got = "valid";
        try {
            from_json<BoundedText>(c.body);
        } catch (const ValidationError& e) {
            const Json issue = e.detail()[0];
            got = issue["loc"].dump() + " " + issue["type"].get<std::string>() + ": " +
                  issue["msg"].get<std::string>();
        }
        EXPECT_EQ(got, c.expected) << c.body.dump();
    }
}

// Ten keys go in and 28 come out, in a fixed order that is part of the expected result. Fields
// that were not given are written too, in their own place: description_normalised stands between
// description_clean and amount. A new or moved field has to be entered in this list.
TEST(StatementRecordsTest, TransactionFieldsInOrderWithDefaults) {
    Json out = to_json(from_json<Transaction>(minimal_transaction()));
    const std::vector<std::string> expected = {"id",
                                               "date",
                                               "description",
                                               "description_clean",
                                               "description_normalised",
                                               "amount",
                                               "balance",
                                               "balance_calculated",
                                               "balance_discrepancy",
                                               "page_number",
                                               "row_number",
                                               "counterparty_iban",
                                               "counterparty_name",
                                               "category",
                                               "subcategory",
                                               "payment_method",
                                               "category_confidence",
                                               "category_source",
                                               "household_relevance",
                                               "alimony_weight",
                                               "forensic_tier",
                                               "forensic_flags",
                                               "audit_note",
                                               "investigative_actions",
                                               "merchant_context",
                                               "flags",
                                               "currency_symbol",
                                               "currency_position"};
    EXPECT_EQ(keys(out), expected);
    // Money leaves as text whichever way it came in: the number -12.5 becomes a string, and the
    // string 87.50 keeps its final zero.
    EXPECT_EQ(out["amount"], "-12.5");
    EXPECT_EQ(out["balance"], "87.50");
    // Three kinds of default are told apart here: absent text becomes an empty string, an absent
    // list an empty array, and an absent optional value null with its key still present.
    EXPECT_EQ(out["description_normalised"], "");
    EXPECT_EQ(out["flags"], Json::array());
    EXPECT_EQ(out["forensic_flags"], Json::array());
    EXPECT_TRUE(out["currency_position"].is_null());
    EXPECT_TRUE(out["category_confidence"].is_null());
}

// Amounts are not brought to a common form. 1E+2 keeps its exponent, 100 gains no decimals and
// 0.10 keeps its zero; only the spaces around 7.00 go. A negative zero given as a number comes out
// as "-0", with its sign and without a fraction.
TEST(StatementRecordsTest, MoneyKeepsItsOwnText) {
    struct Case {
        Json in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"-12.50", "-12.50"}, {-12.5, "-12.5"}, {100, "100"},         {"1E+2", "1E+2"},
        {"0.10", "0.10"},     {-0.0, "-0"},     {1234.56, "1234.56"}, {" 7.00 ", "7.00"},
    };
    for (const auto& c : cases) {
        Json t = minimal_transaction();
        t["amount"] = c.in;
        EXPECT_EQ(to_json(from_json<Transaction>(t))["amount"], c.out) << c.in.dump();
    }
}

// The closing comparison feeds the full output back in, so each default that is written, nulls
// included, must also be accepted on reading.
TEST(StatementRecordsTest, StatementDefaultsAndRoundTrip) {
    Json body = minimal_statement();
    body["accountId"] = "a1";  // not a statement field: dropped
    Json out = to_json(from_json<Statement>(body));
    // Fixes the number of fields written, so a field added to the statement needs this count
    // changed with it.
    EXPECT_EQ(out.size(), 32u);
    EXPECT_FALSE(out.contains("accountId"));
    EXPECT_EQ(out["deleted_transactions"], Json::array());
    EXPECT_EQ(out["parse_method"], "text");
    EXPECT_EQ(out["source_format"], "pdf_digital");
    EXPECT_EQ(out["parse_confidence"], 1.0);
    EXPECT_EQ(out["closing_balance_detected"], true);
    EXPECT_TRUE(out["currency_position"].is_null());
    EXPECT_TRUE(out["authenticity"].is_null());
    // The timestamp keeps its six decimals and gains no zone suffix.
    EXPECT_EQ(out["created_at"], "2024-02-01T10:00:00.123456");
    EXPECT_EQ(out["transactions"][0]["amount"], "-12.5");
    // What comes out reads back to the same JSON.
    EXPECT_EQ(to_json(from_json<Statement>(out)), out);
}

// Each case breaks one field of a valid statement, so the first issue is the one under test. An
// erased key is reported as missing, while a null in a required text field is a string_type error
// at the same kind of location. Faults inside lists carry the zero-based position.
TEST(StatementRecordsTest, InvalidStatementsAreLocated) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"literal", [](Json& s) { s["currency_position"] = "before"; },
         R"(["body","currency_position"] literal_error)"},
        {"missing", [](Json& s) { s.erase("period_start"); }, R"(["body","period_start"] missing)"},
        {"bad date", [](Json& s) { s["period_end"] = "31-01-2024"; },
         R"(["body","period_end"] date_parsing)"},
        {"nested amount", [](Json& s) { s["transactions"][0]["amount"] = "twelve"; },
         R"(["body","transactions",0,"amount"] decimal_parsing)"},
        {"null required", [](Json& s) { s["file_name"] = nullptr; },
         R"(["body","file_name"] string_type)"},
        {"not a list", [](Json& s) { s["transactions"] = "none"; },
         R"(["body","transactions"] list_type)"},
        {"parse method", [](Json& s) { s["parse_method"] = "magic"; },
         R"(["body","parse_method"] literal_error)"},
        {"flag severity",
         [](Json& s) {
             // The outer braces list the array's elements and the next pair turns three key and
             // value pairs into one object. The bad severity therefore lies two lists deep, and
             // both positions appear in the location.
             s["transactions"][0]["flags"] =
                 Json::array({{{"flag_type", "x"}, {"severity", "huge"}, {"description", "d"}}});
         },
         R"(["body","transactions",0,"flags",0,"severity"] literal_error)"},
    };
    for (const auto& c : cases) {
        // A new statement for each case keeps one change from leaking into the next.
        Json s = minimal_statement();
        c.change(s);
        EXPECT_EQ(first_error_loc<Statement>(s), c.expected) << c.name;
    }
}

// Three faults are planted, one of them inside a nested transaction. Reading must carry on after
// the first and gather them in a single exception.
TEST(StatementRecordsTest, EveryProblemIsReported) {
    Json s = minimal_statement();
    s.erase("id");
    s["currency_position"] = "before";
    s["transactions"][0].erase("date");
    try {
        from_json<Statement>(s);
        // FAIL returns from the test, so a body that is wrongly accepted can't slip past the
        // checks, which all sit in the catch block.
        FAIL() << "expected a validation error";
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.issues().size(), 3u);
        EXPECT_EQ(e.detail()[0]["msg"], "Field required");
        EXPECT_EQ(e.detail()[0].size(), 3u);  // loc, msg, type
    }
}

// A flag type has two spellings: the value stored in a flag is lower case, as in
// balance_discrepancy, while flag_type_name gives the enumerator's own upper-case name.
TEST(StatementRecordsTest, FlagTypesAndSmallRecords) {
    EXPECT_EQ(all_flag_types().size(), 25u);
    EXPECT_EQ(TransactionFlag::make(FlagType::BALANCE_DISCREPANCY, "warning", "x").flag_type,
              "balance_discrepancy");
    EXPECT_EQ(flag_type_name(FlagType::FINANCIAL_ASSETS), "FINANCIAL_ASSETS");

    Json rejected =
        to_json(from_json<RejectedDocument>(Json{{"id", "r1"}, {"file_name", "scan.pdf"}}));
    EXPECT_EQ(rejected["error_code"], "NO_TEXT_LAYER");
    EXPECT_TRUE(rejected["authenticity"].is_null());

    // Built in C++ without from_json, so these values come from the record's own defaults and not
    // from reading a body.
    Json report = to_json(AuthenticityReport{});
    EXPECT_EQ(report, Json::parse(R"({"applicable":true,"risk_band":"clean","risk_score":0,
        "findings":[],"signature":null,"checks_run":[],"analyzer_version":"1.0"})"));
    EXPECT_EQ(to_json(SignatureInfo{})["status"], "unsigned");
    EXPECT_EQ(first_error_loc<SignatureInfo>(Json{{"status", "ok"}}),
              R"(["body","status"] literal_error)");
    // Evidence accepts nested values: a list of page numbers goes in and comes out as the same
    // list.
    Json finding = to_json(from_json<AuthenticityFinding>(Json::parse(
        R"({"code":"NO_TEXT_LAYER","title":"t","severity":"critical","detail":"d",
            "evidence":{"pages":[1,2],"note":null}})")));
    EXPECT_EQ(finding["evidence"]["pages"], Json::array({1, 2}));
}

// Each request is given few keys so that the rest show their defaults. An empty list counts as
// given, and MissingStatementResult can be read from an empty object, with its totals as the text
// "0".
TEST(ExchangeRecordsTest, RequestDefaults) {
    Json forensic = to_json(from_json<ForensicReportRequest>(Json{{"statements", Json::array()},
                                                                  {"verifications", Json::array()},
                                                                  {"output_path", "/x.xlsx"}}));
    EXPECT_EQ(forensic["scope"], "generic");
    EXPECT_EQ(forensic["language"], "en");
    EXPECT_EQ(forensic["use_ai_narrative"], true);
    EXPECT_EQ(forensic["account_types"], Json::object());
    EXPECT_EQ(forensic["rejected_documents"], Json::array());

    Json mapping = to_json(from_json<InteractiveMappingRequest>(Json{{"file_path", "/a.pdf"}}));
    EXPECT_EQ(mapping["v_offset"], 0.0);
    EXPECT_TRUE(mapping["date_column_bbox"].is_null());
    EXPECT_EQ(mapping.size(), 26u);  // with the optional password of an encrypted statement
    EXPECT_TRUE(mapping["pdf_password"].is_null());

    Json missing = to_json(from_json<MissingStatementResult>(Json::object()));
    EXPECT_EQ(missing, Json::parse(R"({"missing_accounts":[],"family_transfers":[],
        "missing_months":[],"total_missing_flow":"0","total_family_flow":"0"})"));

    // A reply with nothing set still writes its six keys, with null for the absent parts, so a
    // reader can tell "no value" from an unknown field.
    Json parse = to_json(ParseResponse{});
    EXPECT_EQ(parse, Json::parse(R"({"statement":null,"verification":null,
        "manual_mapping_required":false,"error":null,"error_code":null,"authenticity":null})"));
}

// Each case needs a different record type, which a table of bodies couldn't carry. The lambda
// fixes the template argument and returns plain text, so all cases fit one table.
TEST(ExchangeRecordsTest, RequiredAndLiteralFields) {
    // Holds no verifications: ExpensesReportRequest accepts that and ExportRequest does not. It is
    // const and captured by reference, so cases that change the body copy it first.
    const Json empty_lists = {{"statements", Json::array()}, {"output_path", "/x"}};
    struct Case {
        const char* name;
        std::function<std::string()> check;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"expenses without verifications",
         [&] { return first_error_loc<ExpensesReportRequest>(empty_lists); }, "valid"},
        {"export without verifications",
         [&] { return first_error_loc<ExportRequest>(empty_lists); },
         R"(["body","verifications"] missing)"},
        {"custody scope",
         [&] {
             Json b = empty_lists;
             // Supplied so that a missing list can't be reported ahead of the scope.
             b["verifications"] = Json::array();
             b["scope"] = "custody";
             return first_error_loc<ForensicReportRequest>(b);
         },
         R"(["body","scope"] literal_error)"},
        {"account type",
         [&] {
             Json b = empty_lists;
             // The first entry is accepted and the second is not. A fault inside a map is located
             // by its key, here h2, where a list would give a position.
             b["account_types"] = {{"h1", "joint"}, {"h2", "family"}};
             return first_error_loc<ExpensesReportRequest>(b);
         },
         R"(["body","account_types","h2"] literal_error)"},
        {"parse request without path", [] { return first_error_loc<ParseRequest>(Json::object()); },
         R"(["body","file_path"] missing)"},
        {"body not an object", [] { return first_error_loc<ParseRequest>(Json::array()); },
         R"(["body"] model_type)"},
        {"missing month out of range",
         [] {
             return first_error_loc<MissingMonthEntry>(Json{
                 {"account_number", "NL01"}, {"bank_name", "B"}, {"year", 2024}, {"month", 13}});
         },
         R"(["body","month"] less_than_equal)"},
        {"table rows hold any value",
         [] {
             // One row mixes a number, a text, a null and an object, and cells of such different
             // kinds must all be accepted.
             Json b = Json::parse(R"({"title":"t","headers":["a"],"rows":[[1,"x",null,{"k":2}]],
                 "output_path":"/x.xlsx","verification":{"is_clean":true,"discrepancy_count":0,
                 "discrepancies":[],"opening_balance":"0","closing_balance_printed":"0",
                 "closing_balance_calculated":"0","total_variance":"0"}})");
             b["statement"] = minimal_statement();
             return first_error_loc<ReportTableExportRequest>(b);
         },
         "valid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.check(), c.expected) << c.name;
}

// These amounts are plain text fields. The number 12.5 is refused with string_type, whereas a
// transaction's amount takes a number and turns it into text.
TEST(ExchangeRecordsTest, FlowGraphAmountsAreText) {
    Json node = to_json(from_json<FlowNode>(Json::parse(
        R"({"id":"n1","label":"L","node_type":"account","total_flow":"12.50","net_flow":"-3.00",
            "transaction_count":2})")));
    EXPECT_EQ(node["is_uploaded"], true);
    EXPECT_EQ(node["metadata"], Json::object());
    EXPECT_EQ(first_error_loc<FlowNode>(Json::parse(
                  R"({"id":"n1","label":"L","node_type":"account","total_flow":12.5,
                      "net_flow":"0","transaction_count":2})")),
              R"(["body","total_flow"] string_type)");
}

}  // namespace

namespace {

// Written straight from the record, a reply's text is what the JSON value of the record dumps
// to: every field kind, strings that need escapes or hold broken UTF-8, numbers of every
// size, empty and missing parts, and a map that names one key twice.
TEST(RecordTextTest, WrittenTextIsTheDumpOfTheJsonValue) {
    // Covers quotes, backslashes, control characters, empty text, letters of two to four bytes,
    // and a lead byte followed by an ordinary bracket, which is broken UTF-8.
    const std::vector<std::string> texts = {
        "plain",    "",         "quote \" and \\ back", "tab\tnew\nline", "\x01\x1f ctl \x7f",
        "zoë € Ελ", "\xC3(bad", "\xF0\x9F\x98\x80",     "</script>"};
    Statement st = from_json<Statement>(minimal_statement());
    st.bank_name = texts[2];
    st.parse_confidence = 0.1;
    st.parser_metadata = TextMap<Json>{};
    // The entries are a list of pairs, so k can stand in it twice, which a JSON object can't hold.
    // The text writer has to settle the repeat just as to_json does. The last key is the broken
    // UTF-8 text, so keys are tested as well as values.
    st.parser_metadata->entries = {{"k", 1},
                                   {"nested", Json::parse(R"({"a":[1,2.5,null,true]})")},
                                   {"k", "again"},
                                   {texts[6], 1e300}};
    // Taken as a copy because the loop appends to the same vector, and a reference to its first
    // element would dangle once the storage grows.
    Transaction base = st.transactions.front();
    for (size_t i = 0; i < texts.size(); ++i) {
        Transaction t = base;
        t.description = texts[i];
        // Shifted by three and wrapped round, so each text is also written in a second field: with
        // nine texts, index 7 takes text 1, the empty one.
        t.counterparty_name = texts[(i + 3) % texts.size()];
        t.category_confidence = i % 2 ? std::optional<double>(1.0 / 3) : std::nullopt;
        t.alimony_weight = -0.0;
        t.forensic_flags = {texts[i], texts[(i + 1) % texts.size()]};
        t.flags = {TransactionFlag::make(FlagType::BALANCE_DISCREPANCY, "high", texts[i])};
        // Runs from 0 down to -8. The cast comes before the minus sign because negating an
        // unsigned index would wrap to a huge number.
        t.page_number = -static_cast<int>(i);
        st.transactions.push_back(t);
    }
    AuthenticityReport report;
    AuthenticityFinding f;
    f.code = "NO_TEXT_LAYER";
    // The count is 1,099,511,627,776, beyond 32 bits. The shifted 1 has to be an int64_t, since
    // shifting a plain int that far is undefined.
    f.evidence.entries = {{"page_count", 3}, {"text_chars", int64_t{1} << 40}};
    report.findings = {f};
    report.signature = SignatureInfo{};
    st.authenticity = report;

    ParseResponse reply;
    reply.statement = st;
    reply.verification = VerificationResult{};
    reply.authenticity = report;
    EXPECT_EQ(to_json_text(reply), dump_compact(to_json(reply)));
    EXPECT_EQ(to_json_text(ParseResponse{}), dump_compact(to_json(ParseResponse{})));

    PdfLayoutResponse layout;
    PdfPageLayout page;
    page.width = 595.28;
    // Each value also appears doubled, increased by one and negated, which adds whole numbers,
    // both signs of zero and small exponents to the comparison.
    for (double v : {0.1, 1e-7, -0.0, 123456789.123, 1.0 / 3, 5.0})
        page.words.push_back(PdfWord{texts[1], v, v * 2, v + 1, -v});
    // The second page is left at its defaults, so a page without words is written too.
    layout.pages = {page, PdfPageLayout{}};
    EXPECT_EQ(to_json_text(layout), dump_compact(to_json(layout)));
}

}  // namespace
