// The transaction normaliser: printed dates and amounts, description keys, counterparties,
// currencies and the row walk.
#include "services/ingestion/normaliser/normaliser.h"

#include <gtest/gtest.h>

namespace {

using namespace kestrova;
using namespace kestrova::normaliser;

// Runs f and hands back the text of the ValueError it throws, so a refusal can be compared like
// any other string. An exception of another type is not caught here and fails the test. The fixed
// text returned when nothing is thrown matches no expected message, so an input that is wrongly
// accepted shows up as a mismatch.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "(no error)";
}

// Two-digit years turn over between 49 and 50: "05-03-49" is 2049 and "05-03-50" is 1950. Month
// words are matched across languages, abbreviations, letter case and accents.
TEST(ParseDate, PrintedShapes) {
    const struct {
        const char* text;
        // The order is a preference for numeric dates that could be read both ways. "05/03/2024"
        // is 5 March with the day first and 3 May with the month first, but 13 can only be a day,
        // so "13/05/2024" gives 13 May under both.
        std::string_view order;
        // Supplies the year where the text prints none: "05/03" with 2023 becomes 2023-03-05. It
        // stays empty for rows that carry their own year.
        std::optional<int> context_year;
        const char* expected;
    } cases[] = {
        {"2024-03-05", kDayFirst, {}, "2024-03-05"},
        {"2024.03.05.", kDayFirst, {}, "2024-03-05"},
        {"2024/3/5", kDayFirst, {}, "2024-03-05"},
        {"  05/03/2024 ", kDayFirst, {}, "2024-03-05"},
        {"05/03/2024", kMonthFirst, {}, "2024-05-03"},
        {"13/05/2024", kDayFirst, {}, "2024-05-13"},
        {"13/05/2024", kMonthFirst, {}, "2024-05-13"},  // a month above 12 swaps back
        {"05/13/2024", kDayFirst, {}, "2024-05-13"},
        {"05.03.2024", kDayFirst, {}, "2024-03-05"},
        {"05-03-49", kDayFirst, {}, "2049-03-05"},
        {"05-03-50", kDayFirst, {}, "1950-03-05"},
        {"05/03", kDayFirst, 2023, "2023-03-05"},
        {"5 mei 2024", kDayFirst, {}, "2024-05-05"},
        {"3 Feb 2023", kDayFirst, {}, "2023-02-03"},
        {"03-okt-2024", kDayFirst, {}, "2024-10-03"},
        {"12 déc 2024", kDayFirst, {}, "2024-12-12"},
        {"3 févr. 2024", kDayFirst, {}, "2024-02-03"},  // an abbreviated month word
        {"Feb 3 2023", kDayFirst, {}, "2023-02-03"},
        {"Mar-7,2022", kDayFirst, {}, "2022-03-07"},
        {"3 Feb", kDayFirst, 2022, "2022-02-03"},
        {"Sept 9", kDayFirst, 2021, "2021-09-09"},
        {"5 ΜΑΡ 2024", kDayFirst, {}, "2024-03-05"},
        {"5 Μάρτιος 2024", kDayFirst, {}, "2024-03-05"},  // accented Greek
        {"10 Ιουνίου 2024", kDayFirst, {}, "2024-06-10"},
        {"10 Ιουλίου 2024", kDayFirst, {}, "2024-07-10"},
        {"1 Νοεμβρίου 2024", kDayFirst, {}, "2024-11-01"},
    };
    for (const auto& c : cases) {
        // The context year comes before the order in the call, the reverse of the table's columns.
        // The result is compared as ISO text, and the input is streamed so that a failure names
        // its row.
        EXPECT_EQ(parse_date(c.text, c.context_year, c.order).to_string(), c.expected) << c.text;
    }
    // With neither a printed year nor a context year, the current local year is used. The expected
    // value is therefore read from the clock and not written down.
    EXPECT_EQ(parse_date("5 mei").year, Date::today_local().year);
}

// Two kinds of refusal are told apart. Text with the shape of a date but impossible numbers gets a
// calendar message; "13/13/2024" stays refused because swapping day and month does not help. Text
// of no known shape is quoted back after trimming, so " 2024 " is reported as '2024'. A comma
// followed by a space, as in "Feb 3, 2023", is no known shape, though "Mar-7,2022" is.
TEST(ParseDate, Refusals) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"31/02/2024", "day is out of range for month"},
        {"2024-13-01", "month must be in 1..12"},
        {"13/13/2024", "month must be in 1..12"},
        {"Feb 3, 2023", "Cannot parse date: 'Feb 3, 2023'"},
        {"12 Xyz 2024", "Cannot parse date: '12 Xyz 2024'"},
        {"", "Cannot parse date: ''"},
        {" 2024 ", "Cannot parse date: '2024'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { parse_date(c.text); }), c.message) << c.text;
    }
}

// The marks are told apart by position. When both occur, the last one is the decimal mark, so
// "1.234,56" and "1,234.56" both give 1234.56. A lone mark followed by three digits groups
// thousands ("1.234" is 1234), while one or two digits after it are decimals ("1.5"). A repeated
// mark is grouping. A minus may stand before or after the number.
TEST(ParseAmount, PrintedShapes) {
    const struct {
        const char* text;
        const char* expected;  // the decimal's own text: places as printed
    } cases[] = {
        {"1.234,56", "1234.56"},
        {"1,234.56", "1234.56"},
        {"-1,234.56", "-1234.56"},
        {"1,5", "1.5"},
        {"1,234", "1234"},
        {"1.234.567", "1234567"},
        {"1.234", "1234"},
        {"1.5", "1.5"},
        {"12.50", "12.50"},
        {"12,50-", "-12.50"},
        {"-12,50", "-12.50"},
        {"--7", "-7"},
        {"€ 3,00", "3.00"},
        {"+7", "7"},
        {"$1,000.00", "1000.00"},
        {"-$12.50", "-12.50"},
        {"£5", "5"},
        {"1 234,56", "1234.56"},
        {"1\u00A0234,56", "1234.56"},
        {"1.234.567,89", "1234567.89"},
        {"1,234,567", "1234567"},
        {"0,00", "0.00"},
        {"-0,00", "-0.00"},
        {" 42 ", "42"},
        // An apostrophe groups thousands.
        {"1'427.25", "1427.25"},
        {"-12'345'678.90", "-12345678.90"},
        {"1\u2019427.25", "1427.25"},
    };
    for (const auto& c : cases) {
        // Comparing text is stricter than comparing values: 12.5 and 12.50 are equal as numbers,
        // but only the second keeps the printed places.
        EXPECT_EQ(parse_amount(c.text).to_string(), c.expected) << c.text;
    }
    // Negative zero equals zero in value, so the sign has to be asked for directly to show that a
    // printed minus survives.
    EXPECT_TRUE(parse_amount("-0,00").sign_bit());
}

// The quoted text is what is left after clean-up, which is why "12,50 XR" is reported as '12.50XR'
// and blanks as ''. Dots that do not part groups of three are refused rather than guessed at. NaN,
// Infinity and exponents are refused too, although many number parsers take them. A text holding
// an apostrophe is quoted in double quotes.
TEST(ParseAmount, Refusals) {
    // Signs printed beside an amount ("(412.16)", "12,50 DR") are read: see the amount
    // reader's table of printed signs.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "Empty amount string"},
        {"1.23.4", "Ambiguous amount (multiple dots): '1.23.4'"},
        {"1.234.5678", "Ambiguous amount (multiple dots): '1.234.5678'"},
        {"abc", "Cannot parse amount: 'abc'"},
        {"   ", "Cannot parse amount: ''"},
        {"(412.16", "Cannot parse amount: '(412.16'"},
        {"12,50 XR", "Cannot parse amount: '12.50XR'"},
        {"NaN", "Cannot parse amount: 'NaN'"},
        {"Infinity", "Cannot parse amount: 'Infinity'"},
        {"1e5", "Cannot parse amount: '1e5'"},
        {"it's", "Cannot parse amount: \"it's\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { parse_amount(c.text); }), c.message) << c.text;
    }
}

// "1234.56" shows how far the readings part: 1234.56 as a header, 123456 as a fallback. A dot at
// the end is dropped before the choice, so "1.234." reads like "1.234". Two commas leave no
// reading in either mode.
TEST(ParseAmount, CommaDecimalReadings) {
    // A scanned header's balance reads a lone dot as the decimal mark; an OCR row's fallback
    // reads it as a thousands mark. With a comma both read the comma as the decimal mark.
    const struct {
        const char* text;
        const char* header;    // LoneDots::kDecimalMark, "" for none
        const char* fallback;  // LoneDots::kThousandsMark, "" for none
    } cases[] = {
        {"1.234,56", "1234.56", "1234.56"},
        {"12,50", "12.50", "12.50"},
        {" 12,50. ", "12.50", "12.50"},
        {"1.234", "1.234", "1234"},
        {"1234.56", "1234.56", "123456"},
        {"1.234.", "1.234", "1234"},
        {"1,234,56", "", ""},
        {"abc", "", ""},
        {"", "", ""},
    };
    // Turns an empty optional into "", which no printed decimal equals, so "no amount" can sit in
    // the same text columns as the amounts.
    auto text_of = [](const std::optional<Decimal>& d) { return d ? d->to_string() : ""; };
    for (const auto& c : cases) {
        // The same text goes through both modes, so a difference between the two columns can come
        // only from how a lone dot is read.
        EXPECT_EQ(text_of(read_comma_decimal(c.text, LoneDots::kDecimalMark)), c.header) << c.text;
        EXPECT_EQ(text_of(read_comma_decimal(c.text, LoneDots::kThousandsMark)), c.fallback)
            << c.text;
    }
}

// Brackets, a minus on either side and "CR" all make the amount negative, while "DR" leaves it
// positive: "12.00 CR" is -12.00 and "12.00 DR" is 12.00.
TEST(ParseAmount, OwedOnACardStatement) {
    // What the holder owes: a purchase adds to it; a payment, credit or refund takes from it
    // however the card marks it, and "CR" / "DR" are the card's, not the account's.
    const struct {
        const char* text;
        const char* owed;  // "" for no amount
    } cases[] = {
        {"4.20", "4.20"},         {"(412.16)", "-412.16"},  {"-50.00", "-50.00"},
        {"50.00-", "-50.00"},     {"12.00 CR", "-12.00"},   {"12,00CR", "-12.00"},
        {"12.00 DR", "12.00"},    {"$1,234.50", "1234.50"}, {"", ""},
        {"PREVIOUS BALANCE", ""},
    };
    for (const auto& c : cases) {
        // Text without an amount gives an empty optional here, where parse_amount throws; a
        // heading such as "PREVIOUS BALANCE" is an ordinary input.
        const auto v = read_owed_amount(c.text);
        EXPECT_EQ(v ? v->to_string() : "", c.owed) << c.text;
    }
}

// Cleaning keeps letter case and later numbers, and takes off only a leading reference: digits,
// with or without a single letter, before a capitalised word. Runs of blanks become one space, a
// combining accent joins its letter, and zero-width and control characters go.
TEST(Descriptions, CleanedText) {
    const struct {
        const char* raw;
        const char* expected;
    } cases[] = {
        {"0012 A. Payment  to\tshop", "Payment to shop"},
        {"  7 B  Rent", "Rent"},
        {"Cafe\u0301 Noir", "Café Noir"},
        {"Café\u200B Noir\u0007", "Café Noir"},
        {"12 apples", "12 apples"},  // no capital after the number: no reference
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_description(c.raw), c.expected) << c.raw;
}

// The key is meant to be equal for the same merchant however the bank prints the line: the first
// two rows differ in case, prefix, date and time, yet both give "ALBERT HEIJN AMSTERDAM". Numbers,
// dates, times, IBANs, codes and payment words are removed and the rest is put in capitals.
// Nothing may be left, so an empty key is a valid result.
TEST(Descriptions, MerchantKeys) {
    const struct {
        const char* raw;
        const char* expected;
    } cases[] = {
        {"BETALING ALBERT HEIJN 1234 AMSTERDAM 05-03-2024 14:22", "ALBERT HEIJN AMSTERDAM"},
        {"Albert Heijn 1234 Amsterdam 5/3/24 14:22:05", "ALBERT HEIJN AMSTERDAM"},
        {"CARTE DE DÉBIT 1234 café de flore paris", "CAFÉ FLORE PARIS"},
        {"Overboeking naar J. de Vries NL91ABNA0417164300", "VRIES"},
        {"Ref:ABC123 Bakker Bart", "BAKKER BART"},
        {"V-PAY Jumbo Zeist AB12CD", "JUMBO ZEIST"},
        {"NS Groep B.V.", "NS GROEP"},
        // A US card purchase names the merchant after its marker.
        {"POS DB KROGER 567", "KROGER"},
        {"POS DEBIT BLUE HARBOR", "BLUE HARBOR"},
        {"Straße 12", "STRASSE 12"},
        {"ΠΛΗΡΩΜΗ κάρτας 12/03/2024", "ΠΛΗΡΩΜΗ ΚΆΡΤΑΣ"},
        // A lone word of eight or eleven letters is shaped like a BIC and goes.
        {"SUPERMARKET", ""},
        {"Betaling", ""},
        // Filler words go only as whole words: not inside a word, after a non-ASCII letter
        // or joined by an underscore; a hyphen parts words.
        {"Belastingdienst Den Haag", "BELASTINGDIENST HAAG"},
        {"Zoë Pinto-Pas", "ZOË PINTO-"},
        {"ÉBA Café", "ÉBA CAFÉ"},
        {"Tankstation PINDE_LA", "PINDE_LA"},
        {"Visa-Refund Monza", "-REFUND MONZA"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalise_description(c.raw), c.expected) << c.raw;
}

// A transfer prefix does not stop a name from counting as a person, but a company word such as
// "Holding" does.
TEST(Counterparty, PersonsAndNames) {
    const struct {
        const char* text;
        bool person;
    } persons[] = {
        {"OVERBOEKING NAAR R. Falk", true},  {"Ruben Falk", true},
        {"Albert Heijn 1234", false},        {"Overboeking naar Falk Holding", false},
        {"Betaling kaart 1234 5678", false},
    };
    for (const auto& c : persons)
        EXPECT_EQ(is_likely_person(c.text), c.person) << c.text;

    using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;
    const struct {
        const char* text;
        // The IBAN comes first and the name second, each empty on its own when not found. The IBAN
        // is returned without spaces and cut at its country's length: 18 characters for NL, which
        // drops a BIC glued to its end. A name needs a label or a word such as "naar" or "van"
        // before it, so "Albert Heijn" after a bare IBAN gives none. Names come back capitalised,
        // hence "J. De Vries".
        Pair expected;
    } cases[] = {
        {"Naam: Mira Holt IBAN: NL91ABNA0417164300", {"NL91ABNA0417164300", "Mira Holt"}},
        {"IBAN: NL91 ABNA 0417 1643 00 BIC: ABNANL2A", {"NL91ABNA0417164300", std::nullopt}},
        {"IBAN/NL91ABNA0417164300ABNANL2A Huur", {"NL91ABNA0417164300", std::nullopt}},
        {"Betaling NL20INGB0001234567 Albert Heijn", {"NL20INGB0001234567", std::nullopt}},
        {"OVERBOEKING NAAR R. Falk", {std::nullopt, "R. Falk"}},
        {"Overboeking van J. de Vries ID 77", {std::nullopt, "J. De Vries"}},
        {"Tikkie betaling van Jan Smit voor pizza", {std::nullopt, "Jan Smit"}},
        {"Naam: 12345", {std::nullopt, std::nullopt}},
        {"Albert Heijn 1234", {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extract_counterparty(c.text), c.expected) << c.text;
}

// Codes are returned as symbols where one is known, "CHF" staying a code, and the first symbol in
// the text wins. For a bare "$" the named dollars are counted: two USD against one SGD give "$".
// The two CAD amounts stand on dated rows and do not count, so that page stays "$".
TEST(Currency, ScavengedFromText) {
    const struct {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        {"", std::nullopt},
        {"Saldo 12,00 zonder teken", std::nullopt},
        {"Paid $5 and €3", "$"},
        {"Amount (in EUR)", "€"},
        {"Amount (IN GBP)", "£"},
        {"total 100 usd", "$"},
        {"Kwota 12 zł", "zł"},
        {"Összesen 500 Ft.", "Ft"},
        {"Soft drinks", std::nullopt},  // "ft" inside a word is no forint
        {"Celkem 100 Kč", "Kč"},
        {"Сума 5 лв", "лв"},
        {"Bedrag in euros", "€"},
        {"CHF 20", "CHF"},
        // A bare "$" is the dollar the page names by code or prefixed sign, the most named.
        {"Balance SGD 15,450.75 insured up to S$100,000", "S$"},
        {"Balance Carried Forward in SGD: 1,024.43; fee $2.00", "S$"},
        {"Total HKD 54,736.10 fee of $200.00", "HK$"},
        {"Limit A$5,000", "A$"},
        {"Paid US$20", "$"},  // the "S$" inside "US$" is no Singapore dollar
        {"USD 10.00 USD 12.00 ATM SGD 50.00 $22.00", "$"},
        {"SGD 1.00 HKD 2.00 $3.00", "$"},  // two dollars named alike: none chosen
        {"Paid $5 and 12.00 GBP", "$"},    // only another dollar's name settles a "$"
        // A row's foreign amount names what was bought in, not the account's dollar.
        {"New balance $1,204.10\n03/15 CAFE TORONTO ON 5.25 CAD\n03/18 HOTEL MONTREAL 120.00 CAD",
         "$"},
        {"03/15 ATM SINGAPORE SGD 50.00\nBalance carried forward in SGD: 1,024.43\nFee $2.00",
         "S$"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scavenge_currency_from_text(c.text), c.expected) << c.text;
}

TEST(NormaliseTransactions, RunningBalancesAndRefusals) {
    // The rows are filled by position: id, date, description, amount, balance, page, row,
    // currency, IBAN, name. Reordering the fields of RawRow would silently shift these values.
    std::vector<RawRow> rows(6);
    // No printed balance, so it is worked out from the opening one: 1000.00 - 12.50 = 987.50.
    rows[0] = {{}, "03-01-2024", "Albert Heijn 1234 Utrecht", "-12,50", {}, 1, 1};
    // A row whose date cannot be read is dropped, and its 5,00 does not enter the running balance.
    rows[1] = {{}, "not a date", "skipped", "5,00", {}, 1, 2};
    // A row with a date but no readable amount is kept with amount 0, leaving the balance at
    // 987.50.
    rows[2] = {{}, "04-01-2024", "Unreadable", "abc", {}, 1, 3};
    rows[3] = {"txn_1", "05-01-2024", "Salaris", "100,00", "1.087,50", 2, 4, "€"};
    // The printed 1100.00 disagrees with 1087.50 - 50 = 1037.50. The printed figure becomes the
    // balance, and the discrepancy is printed less calculated, 62.50.
    rows[4] = {{},
               "06-01-2024",
               "Overboeking naar R. Falk IBAN: nl91 abna 0417 1643 00",
               "-50",
               "1.100,00"};
    // The walk goes on from the printed balance: 1100.00 + 1 = 1101.00, not 1038.50, so one
    // mismatch does not spread to later rows. The IBAN and name are given on the row instead of in
    // its description.
    rows[5] = {{}, "2024-01-07", "Given", "1", {}, {}, {}, {}, "NL20INGB0001234567", "P. Jansen"};

    // The "$" is the fallback for rows that bring no currency of their own.
    const auto out = normalise_transactions(rows, Decimal::from_string("1000.00"), kDayFirst, "$");
    // Stops the test at a wrong size, because the loop and the fixed indexes below would otherwise
    // run past the end of an array.
    ASSERT_EQ(out.size(), 5u);
    const struct {
        const char* date;
        const char* amount;
        const char* balance;
        const char* calculated;
        const char* discrepancy;
    } expected[] = {
        {"2024-01-03", "-12.50", "987.50", "987.50", "0.00"},
        {"2024-01-04", "0", "987.50", "987.50", "0.00"},
        {"2024-01-05", "100.00", "1087.50", "1087.50", "0.00"},
        {"2024-01-06", "-50", "1100.00", "1037.50", "62.50"},
        {"2024-01-07", "1", "1101.00", "1101.00", "0.00"},
    };
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].date.to_string(), expected[i].date);
        EXPECT_EQ(out[i].amount.to_string(), expected[i].amount);
        EXPECT_EQ(out[i].balance.to_string(), expected[i].balance);
        EXPECT_EQ(out[i].balance_calculated.to_string(), expected[i].calculated);
        EXPECT_EQ(out[i].balance_discrepancy.to_string(), expected[i].discrepancy);
    }
    EXPECT_EQ(out[0].description_clean, "Albert Heijn 1234 Utrecht");
    EXPECT_EQ(out[0].description_normalised, "ALBERT HEIJN UTRECHT");
    // A row without an id gets a generated one. Its value cannot be predicted, so only the length
    // of a hyphenated UUID and the difference between two rows are checked.
    EXPECT_EQ(out[0].id.size(), 36u);
    EXPECT_NE(out[0].id, out[1].id);
    EXPECT_EQ(out[0].currency_symbol, "$");
    EXPECT_EQ(out[0].page_number, 1);
    // After the dropped row the output runs one behind the input: out[2] comes from rows[3], whose
    // id, currency, page and row number are kept as given.
    EXPECT_EQ(out[2].id, "txn_1");
    EXPECT_EQ(out[2].currency_symbol, "€");
    EXPECT_EQ(out[2].page_number, 2);
    EXPECT_EQ(out[2].row_number, 4);
    EXPECT_EQ(out[3].counterparty_iban, "NL91ABNA0417164300");
    EXPECT_EQ(out[3].counterparty_name, "R. Falk");
    EXPECT_EQ(out[4].counterparty_iban, "NL20INGB0001234567");
    EXPECT_EQ(out[4].counterparty_name, "P. Jansen");
    // A row that names no position gets page 1 and row number 0, not its place in the list.
    EXPECT_EQ(out[4].page_number, 1);
    EXPECT_EQ(out[4].row_number, 0);
    EXPECT_FALSE(out[0].category.has_value());
}

}  // namespace
