// The fast reader for large bodies against the JSON tree it stands in for: the same records
// from good bodies, the same 422 details (locations, messages, types, order) from bad ones,
// and through the HTTP app the same replies whichever reader a body's size picks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/http_app.h"
#include "core/json_fast.h"
#include "core/record.h"
#include "models/exchange_records.h"
#include "models/statement_records.h"
#include "report_fixtures.h"
#include "support/service_client.h"

using namespace kestrova;

namespace {

// What a reader made of a body: the record's JSON text, or the 422 detail.
template <class T>
std::string outcome(const std::function<T()>& read) {
    try {
        return "ok " + to_json_text(read());
    } catch (const ValidationError& e) {
        return "422 " + dump_compact(e.detail());
    }
}

// Checks that both readers agree and returns what they made of the body.
template <class T>
std::string expect_same(const std::string& body, const char* name) {
    const auto tree = parse_json(body);
    if (!tree) {
        ADD_FAILURE() << name << ": not JSON";
        return "";
    }
    std::string padded = body;
    padded.reserve(body.size() + FastDocument::padding());
    const auto fast = FastDocument::parse(padded);
    if (!fast) {
        ADD_FAILURE() << name << ": refused by the fast reader";
        return "";
    }
    const std::string expected = outcome<T>([&] { return from_json<T>(*tree); });
    EXPECT_EQ(outcome<T>([&] { return from_fast<T>(fast->root()); }), expected) << name;
    return expected;
}

// A whole transaction and statement as the service writes them; the cases edit their text.
const std::string kTxn =
    to_json_text(kestrova::testing::txn("t1", "2024-01-02", "-3.50", "96.50", "Coffee"));

std::string txn_with(const std::string& from, const std::string& to) {
    std::string t = kTxn;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) t.replace(at, from.size(), to);
    return t;
}

std::string statement_with(const std::string& transactions, const std::string& extra = "") {
    std::string s = to_json_text(kestrova::testing::statement("a.pdf", "ING", "2024-01-01",
                                                              "2024-01-31", "100.00", "96.50"));
    const std::string empty = R"("transactions":[])";
    s.replace(s.find(empty), empty.size(), R"("transactions":)" + transactions);
    return s.substr(0, s.size() - 1) + extra + "}";
}

TEST(FastReader, StatementsReadAlikeGoodAndBad) {
    struct Case {
        const char* name;
        std::string body;
        bool valid = false;
    };
    const std::vector<Case> cases = {
        {"good", statement_with("[" + kTxn + "]"), true},
        {"money as numbers", statement_with(R"([{"id":"t1","date":"2024-01-02","description":"x",)"
                                            R"("amount":-12.5,"balance":1E+2},)"
                                            R"({"id":"t2","date":"2024-01-02","description":"x",)"
                                            R"("amount":0,"balance":-0}])")},
        {"money kept as its text",
         statement_with(R"([{"id":"t1","date":"2024-01-02","description":"x",)"
                        R"("amount":"-12.50","balance":"0.000"}])")},
        {"required fields missing", R"({"transactions":[{}]})"},
        {"wrong kinds",
         statement_with(R"([{"id":7,"date":"02-01-2024","description":null,"amount":"abc",)"
                        R"("balance":true,"page_number":1.5,"row_number":"x"}])")},
        {"not a list", statement_with(R"({"a":1})")},
        {"items not objects", statement_with(R"([1,"x",null,[]])")},
        {"literal refused", statement_with("[" + kTxn + "]", R"(,"currency_position":"before")")},
        {"integer beyond int64",
         statement_with(R"([{"id":"t1","date":"2024-01-02","description":"x",)"
                        R"("amount":"1","page_number":18446744073709551615}])")},
        {"integer-valued float",
         statement_with(R"([{"id":"t1","date":"2024-01-02","description":"x",)"
                        R"("amount":"1","page_number":3.0}])")},
        {"booleans spelled",
         statement_with(R"([{"id":"t1","date":"2024-01-02","description":"x",)"
                        R"("amount":"1","is_flagged":"True","is_recovered":1}])")},
        {"date with a zero time", statement_with(R"([{"id":"t1","date":"2024-01-02T00:00:00",)"
                                                 R"("description":"x","amount":"1"}])")},
        {"escapes and unicode",
         statement_with(R"([{"id":"t\u00e9\n\"1\"","date":"2024-01-02",)"
                        R"("description":"Caf\u00e9 \ud83d\ude00 €","amount":"1"}])")},
        {"a key given twice, the last wins",
         statement_with(R"([{"id":"t1","date":"bad","date":"2024-01-02",)"
                        R"("description":"x","amount":"1","amount":"zz"}])")},
        {"unknown keys dropped",
         statement_with("[" + kTxn + "]", R"(,"accountId":"a1","nested":{"x":[1,2,{"y":null}]})"),
         true},
        {"top level not an object", R"([1,2])"},
        {"top level a string", R"("statement")"},
    };
    for (const Case& c : cases) {
        const std::string got = expect_same<Statement>(c.body, c.name);
        EXPECT_EQ(got.rfind(c.valid ? "ok " : "422 ", 0), 0u) << c.name << ": " << got;
    }
    // Money keeps the text it came with.
    const std::string kept = expect_same<Statement>(
        statement_with("[" + txn_with(R"("amount":"-3.50")", R"("amount":"-12.50")") + "]"),
        "kept");
    EXPECT_NE(kept.find(R"("amount":"-12.50")"), std::string::npos) << kept;
}

TEST(FastReader, ExchangeRecordsReadAlike) {
    struct Case {
        const char* name;
        std::string body;
    };
    const std::string st = statement_with("[" + kTxn + "]");
    const std::vector<Case> forensic = {
        {"defaults", R"({"statements":[)" + st + R"(],"verifications":[],"output_path":"/a.pdf"})"},
        {"scope refused", R"({"statements":[],"verifications":[],"output_path":"/a.pdf",)"
                          R"("scope":"custody","use_ai_narrative":"maybe"})"},
        {"maps and any values", R"({"statements":[],"verifications":[],"output_path":"/a.pdf",)"
                                R"("account_types":{"s1":"personal","s1":"business","s2":"nope"},)"
                                R"("case_identity":{"b":[1,2.5,"x",null,true],"a":{"c":-0}}})"},
        {"missing everything", R"({})"},
    };
    for (const Case& c : forensic)
        expect_same<ForensicReportRequest>(c.body, c.name);
    const std::vector<Case> table = {
        {"rows of any values", R"({"statement":)" + st +
                                   R"(,"verification":{"is_clean":true},"title":"T",)"
                                   R"("headers":["a","b"],"rows":[[1,"x",null,1.25,{"k":[true]}]],)"
                                   R"("output_path":"/a.pdf"})"},
        {"rows not lists", R"({"statement":)" + st +
                               R"(,"verification":{},"title":3,"headers":"a","rows":[1],)"
                               R"("output_path":"/a.pdf"})"},
    };
    for (const Case& c : table)
        expect_same<ReportTableExportRequest>(c.body, c.name);
    expect_same<MissingStatementResult>("{}", "empty result");
    expect_same<MissingStatementResult>(
        R"({"missing_months":[{"account_number":"NL1","bank_name":"ING","year":"2024","month":13}],)"
        R"("total_missing_flow":12.345})",
        "months");
}

// A kept parser reads each body as a new one would, whatever it read before (larger, smaller,
// refused), and a document keeps its parser while it lives: one read beside it is another's.
TEST(FastReader, KeptParsersReadEachBodyAsANewOne) {
    const auto with_capacity = [](std::string text) {
        text.reserve(text.size() + FastDocument::padding());
        return text;
    };
    std::string many = "[";
    for (int i = 0; i < 2000; ++i)
        many += (i ? "," : "") + kTxn;
    many += "]";
    const std::vector<std::string> bodies = {
        with_capacity(statement_with(many)),
        with_capacity(statement_with("[" + kTxn + "]")),
        with_capacity(statement_with("[" + kTxn + "]") + "}"),  // refused
        with_capacity(statement_with(many, R"(,"currency_position":"before")")),
        with_capacity(R"({"a":[1,2,{"b":null}]})"),
    };
    FastParsers parsers;
    for (const std::string& body : bodies) {
        const auto fresh = FastDocument::parse(body);
        const auto kept = parsers.parse(body);
        ASSERT_EQ(kept == nullptr, fresh == nullptr) << body.substr(0, 80);
        if (fresh) {
            EXPECT_EQ(kept->root().to_json(), fresh->root().to_json());
        }
    }
    const auto first = parsers.parse(bodies[1]);
    const auto beside = parsers.parse(bodies[4]);
    ASSERT_TRUE(first && beside);
    EXPECT_EQ(first->root().to_json(), *parse_json(bodies[1]));
    EXPECT_EQ(beside->root().to_json(), *parse_json(bodies[4]));
    parsers.release();
    EXPECT_EQ(first->root().to_json(), *parse_json(bodies[1]));
}

// `levels` arrays, one inside the other, around `inner`.
std::string nested(int levels, const std::string& inner) {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(FastReader, TheReaderPickedBySizeGivesTheSameReply) {
    App app;
    app.post("/statement", [](const Request& r) {
        return Response::json_text(to_json_text(r.body_as<Statement>()));
    });
    ASSERT_TRUE(app.bind(kestrova::testing::free_port()));
    kestrova::testing::ServiceClient client(app);
    // A long unknown member moves a body past the size from which the fast reader is used.
    const std::string filler = R"(,"note":")" + std::string(size_t{64} * 1024, 'n') + "\"";
    const std::vector<std::string> bodies = {
        statement_with("[" + kTxn + "]"),
        statement_with(R"([{"id":1,"amount":"x"},{}])"),
        statement_with("[" + kTxn + "]", R"(,"currency_position":"before")"),
        // Beyond what the fast reader takes: read the ordinary way, with the same answer.
        statement_with(R"([{"id":"t1","date":"2024-01-02","description":"x","amount":)"
                       R"(123456789012345678901234567890}])"),
        // Nested to the limit, in the shapes the fast reader takes or leaves at that depth,
        // and one level past it.
        statement_with("[" + kTxn + "]", R"(,"x":)" + nested(kMaxJsonDepth - 1, "")),
        statement_with("[" + kTxn + "]", R"(,"x":)" + nested(kMaxJsonDepth - 1, "1")),
        statement_with("[" + kTxn + "]", R"(,"x":)" + nested(kMaxJsonDepth, "")),
    };
    for (const std::string& body : bodies) {
        const auto small = client.post_text("/statement", body);
        const auto large =
            client.post_text("/statement", body.substr(0, body.size() - 1) + filler + "}");
        EXPECT_EQ(large.status, small.status) << body;
        EXPECT_EQ(large.text, small.text) << body;
    }
    const std::string too_deep = statement_with("[" + kTxn + "]", R"(,"x":)" + nested(300, ""));
    EXPECT_EQ(
        client.post_text("/statement", too_deep.substr(0, too_deep.size() - 1) + filler + "}").text,
        R"({"detail":[{"loc":["body"],"msg":"JSON nested deeper than 256 levels",)"
        R"("type":"json_too_deep"}]})");
    const std::string broken = statement_with("[" + kTxn + "]") + filler;
    EXPECT_EQ(client.post_text("/statement", broken).text,
              R"({"detail":[{"loc":["body",0],"msg":"JSON decode error","type":"json_invalid"}]})");
}

}  // namespace

// The text writers against the JSON tree's own writer: strings of every kind of character
// (invalid UTF-8 is replaced as the tree replaces it), numbers in every form, and values read
// by the fast reader, whose keys given twice keep the tree's place and value.
TEST(FastWriter, WritesWhatTheTreeWrites) {
    const std::vector<std::string> strings = {
        "",
        "plain ASCII, punctuation ~!@#$%^&*()",
        "quote \" backslash \\ slash /",
        "\b\f\n\r\t \x01 \x1f \x7f",
        "Café Zürich € 😀 日本",
        "\xff invalid",
        "overlong \xc0\xaf",
        "surrogate \xed\xa0\x80",
        "cut short \xe2\x82",
        "past U+10FFFF \xf4\x90\x80\x80",
        "\xe2\x82\xac at the end \xe2\x82",
    };
    // Bytes at the edges of what is escaped (and bytes beside them that are not), at every
    // place in and around a run of eight plain bytes: a run is copied whole.
    std::vector<std::string> placed = strings;
    for (const std::string special : {"\"", "\\", "\n", "\x01", "\x1f", " ", "!", "#", "[", "]",
                                      "\x7f", "\xc3\xa9", "\xff", "\xe2\x82"}) {
        for (size_t at = 0; at <= 18; ++at) {
            std::string s = "abcdefghijklmnopqrstuvwx";
            placed.push_back(s.insert(at, special));
        }
    }
    for (const std::string& s : placed) {
        std::string out = "prefix";
        append_compact_string(out, s);
        EXPECT_EQ(out, "prefix" + dump_compact(Json(s))) << s;
    }
    for (double d : {0.0, -0.0, 1.0, 1.5, -2.25, 0.1, 1e300, 5e-324, 123456789.125, 1e16, 3e-7}) {
        std::string out;
        append_compact_double(out, d);
        EXPECT_EQ(out, dump_compact(Json(d))) << d;
    }

    const std::vector<std::string> texts = {
        R"({})",
        R"([])",
        R"({"a": 1, "b": [true, false, null, {"c": "d"}], "e": {}})",
        R"({"s": "caf\u00e9 \u20ac \ud83d\ude00 \u0001 \u007f \/ \" \\"})",
        R"([1.5, 1E2, -0.0, 0.10, 1e300, 5e-324, -9223372036854775808, 18446744073709551615])",
        R"({"k": 1, "other": 2, "k": 3})",
        R"({"outer": [{"x": 1, "y": 2, "x": {"z": 1, "z": 2}}]})",
        R"("text")",
        R"(42)",
    };
    FastTextReader reader;
    for (const std::string& text : texts) {
        const FastValue* v = reader.read(text);
        ASSERT_TRUE(v) << text;
        std::string out;
        v->append_compact(out);
        const Json tree = *parse_json(text);
        EXPECT_EQ(out, dump_compact(tree)) << text;
        std::string from_tree = "prefix";
        append_compact(from_tree, tree);
        EXPECT_EQ(from_tree, "prefix" + dump_compact(tree)) << text;
    }
    // Beyond what the fast reader takes: no value, and the caller reads the ordinary way.
    EXPECT_EQ(reader.read(R"({"n": 123456789012345678901234567890})"), nullptr);
    EXPECT_EQ(reader.read("not json"), nullptr);
    EXPECT_EQ(reader.read(nested(kMaxJsonDepth + 1, "")), nullptr);
}
