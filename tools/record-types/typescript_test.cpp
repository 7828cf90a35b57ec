/*
 * Compares the whole generated text with an expected copy, for two small records of which one
 * holds the other, and checks that a bad list of records throws. Since the comparison is exact, a
 * change to spacing, order or the fixed comment in the generator has to be repeated in the
 * expected text.
 */
#include "typescript.h"

#include <gtest/gtest.h>

namespace kestrova::record_types {
namespace {

struct Leaf {
    std::string name;

    // The function-local static gives one schema object with a stable address, which entry() uses
    // as the record's identity.
    static const Schema<Leaf>& schema() {
        static const Schema<Leaf> s = Schema<Leaf>().field("name", &Leaf::name, req());
        return s;
    }
};

struct Shapes {
    std::optional<Decimal> amount;
    std::vector<std::optional<Date>> days;
    // A list inside a map: the value type is itself built by recursion, giving Record<string,
    // number[]>.
    TextMap<std::vector<int>> counts;
    std::vector<std::string> levels;
    // Its four literals and null would need 134 characters on one line, past the limit of 120, so
    // this field exercises the broken-up form.
    std::optional<std::string> band;
    std::optional<Leaf> leaf;
    std::vector<Leaf> leaves;
    Json anything;

    static const Schema<Shapes>& schema() {
        using T = Shapes;
        static const Schema<T> s =
            Schema<T>()
                .field("amount", &T::amount)
                .field("days", &T::days)
                .field("counts", &T::counts)
                .field("levels", &T::levels, opt().one_of({"low", "high"}))
                .field("band", &T::band,
                       opt().one_of({"a_rather_long_band_name_one", "a_rather_long_band_name_two",
                                     "a_rather_long_band_name_three", "a_rather_long_four"}))
                .field("leaf", &T::leaf)
                .field("leaves", &T::leaves)
                .field("anything", &T::anything);
        return s;
    }
};

TEST(RecordTypes, EachShapeIsWrittenAsTheRecordWritesAndReadsIt) {
    // Leaf is required in `name`, so LeafBody keeps "name:", while the fields of Shapes are
    // optional and get "?:" in ShapesBody.
    const std::string ts = typescript({entry<Leaf>("Leaf"), entry<Shapes>("Shapes")}, {"top"});
    const char* expected = R"(// top

export type Money = string;
export type IsoDate = string;
export type Timestamp = string;

export interface Leaf {
  name: string;
}

export interface Shapes {
  amount: Money | null;
  days: (IsoDate | null)[];
  counts: Record<string, number[]>;
  levels: ("low" | "high")[];
  band:
    | "a_rather_long_band_name_one"
    | "a_rather_long_band_name_two"
    | "a_rather_long_band_name_three"
    | "a_rather_long_four"
    | null;
  leaf: Leaf | null;
  leaves: Leaf[];
  anything: unknown;
}

// As the service accepts them in a request: a key it has a default for may be
// left out. A record as the service writes it is always one of these.

export interface LeafBody {
  name: string;
}

export interface ShapesBody {
  amount?: Money | null;
  days?: (IsoDate | null)[];
  counts?: Record<string, number[]>;
  levels?: ("low" | "high")[];
  band?:
    | "a_rather_long_band_name_one"
    | "a_rather_long_band_name_two"
    | "a_rather_long_band_name_three"
    | "a_rather_long_four"
    | null;
  leaf?: LeafBody | null;
  leaves?: LeafBody[];
  anything?: unknown;
}
)";
    EXPECT_EQ(ts, expected);
}

TEST(RecordTypes, ARecordTheListDoesNotNameIsRefused) {
    // Shapes refers to Leaf, which is not in the list, so the throw comes while the "leaf" member
    // is written.
    EXPECT_THROW(typescript({entry<Shapes>("Shapes")}, {}), IncompleteList);
    // Both entries carry the address of the same schema, so the second fails although its name is
    // new.
    EXPECT_THROW(typescript({entry<Leaf>("Leaf"), entry<Leaf>("Other")}, {}), IncompleteList);
}

}  // namespace
}  // namespace kestrova::record_types
