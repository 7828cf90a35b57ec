// The built-in layouts. A description may name a "base" whose keys it overrides.
#include "demo_layouts.h"
#include "engine_layouts.h"
#include "fixture.h"
#include "outside_layouts.h"
#include "scan_layouts.h"

namespace fixtures {
namespace {

// Builds one ordered list of name and JSON text pairs out of five sources. The caller's own
// layouts keep the front, then come the engine, demo, scan and outside lists, each in its own
// order. presets() calls this once, to fill its static list, and hands out references to the
// result from then on. The texts are only gathered here, not parsed, so a slip in a description's
// JSON does not show at this point. Names are not compared either: two entries with the same name
// would both stay in the list.
std::vector<std::pair<std::string, std::string>> with_engine_presets(
    std::vector<std::pair<std::string, std::string>> own) {
    // Each pair is copied, so the source list stays whole for its other callers. `own` was taken
    // by value and is free to grow.
    for (const auto& p : engine_presets())
        own.push_back(p);
    for (const auto& p : demo_presets())
        own.push_back(p);
    // Scan layouts are listed like the rest. Whether a default run writes them is a separate
    // question, answered by drawn_only_when_named(), which reads the same scan_presets() list.
    for (const auto& p : scan_presets())
        own.push_back(p);
    for (const auto& p : outside_presets())
        own.push_back(p);
    // A by-value parameter is moved out on return, so the strings gathered above are not copied a
    // second time.
    return own;
}

}  // namespace

// The reference stays valid until the program ends, and the list does not change after the first
// call, so callers may keep references to its entries.
const std::vector<std::pair<std::string, std::string>>& presets() {
    // Filled on the first call, and C++ makes other threads wait until that is done. None of the
    // list functions called on the way may call presets() itself, because entering a static's
    // initialiser again is undefined. Bases can be chained: geom_rotated builds on geom_landscape,
    // that on geom_421, and that on geom_a4, so a change to geom_a4 can reach all three. Row
    // counts fix the page counts: nine rows at 6 a page give two pages, and 670 at 34 give twenty.
    static const std::vector<std::pair<std::string, std::string>> all = with_engine_presets({
        // Dutch, A4, two pages: debit and credit lanes, printed totals, wrapped descriptions,
        // the account's IBAN twice on page 1 and one counterparty IBAN.
        {"two_lane_nl", R"({
  "name": "two_lane_nl", "style": "two_lane", "language": "nl",
  "page": {"size": "A4"}, "rows_per_page": 6,
  "statement": {
    "bank_name": "Rabobank", "account_holder": "M. de Vries", "iban": "NL44RABO0123456789",
    "currency": "EUR", "period_start": "2024-01-01", "period_end": "2024-01-31",
    "opening_balance": "1000.00",
    "transactions": [
      {"date": "2024-01-02", "description": "Albert Heijn 1021 Utrecht", "amount": "-45.30"},
      {"date": "2024-01-03", "description": "Salaris januari", "continuation": "Werkgever B.V.", "amount": "350.00"},
      {"date": "2024-01-05", "description": "NS Reizigers", "amount": "-12.50"},
      {"date": "2024-01-08", "description": "Overboeking M. Holt", "continuation": "IBAN NL91ABNA0417164300", "amount": "150.00"},
      {"date": "2024-01-10", "description": "Eneco Energie", "amount": "-62.20"},
      {"date": "2024-01-14", "description": "Jumbo Supermarkt", "amount": "-23.75"},
      {"date": "2024-01-17", "description": "Kruidvat 7731", "amount": "-8.99"},
      {"date": "2024-01-20", "description": "Bol.com", "amount": "-29.95"},
      {"date": "2024-01-24", "description": "Ziggo", "amount": "-17.31"}
    ]
  }
})"},
        // English, Letter: one signed amount column with "$", a running balance, no totals.
        {"running_balance_en", R"({
  "name": "running_balance_en", "style": "running_balance", "language": "en",
  "page": {"size": "Letter"}, "currency_in_rows": "$",
  "statement": {
    "bank_name": "Harbor Federal", "account_holder": "Jordan Lee", "iban": "GB29NWBK60161331926819",
    "currency": "USD", "period_start": "2024-01-01", "period_end": "2024-01-31",
    "opening_balance": "1234.56",
    "transactions": [
      {"date": "2024-01-02", "description": "Coffee Corner", "amount": "-4.50"},
      {"date": "2024-01-05", "description": "Payroll ACME Corp", "amount": "2100.00"},
      {"date": "2024-01-09", "description": "Rent January", "amount": "-1450.00"},
      {"date": "2024-01-15", "description": "Grocery Mart", "continuation": "Card 4471", "amount": "-86.23"},
      {"date": "2024-01-22", "description": "Transfer from savings", "amount": "300.00"},
      {"date": "2024-01-29", "description": "Electric Company", "amount": "-120.11"}
    ]
  }
})"},
        // Dutch, A4: a drawn grid with a title row above the column headers, a row without
        // an amount, and header figures that do not balance.
        {"ruled_nl", R"({
  "name": "ruled_nl", "style": "ruled", "language": "nl", "page": {"size": "A4"},
  "statement": {
    "bank_name": "ING", "account_holder": "P. Jansen", "iban": "NL20INGB0001234567",
    "currency": "EUR", "period_start": "2024-02-01", "period_end": "2024-02-29",
    "opening_balance": "1000.00", "closing_balance": "2000.00",
    "transactions": [
      {"date": "2024-02-01", "description": "Huur februari", "amount": "-750.00"},
      {"date": "2024-02-05", "description": "Belastingdienst teruggave", "amount": "1234.56"},
      {"date": "2024-02-09", "description": "Rente informatie", "amount": null},
      {"date": "2024-02-12", "description": "Parkeren Utrecht", "amount": "-12.50"},
      {"date": "2024-02-20", "description": "Spotify", "amount": "-10.99"}
    ]
  }
})"},
        // The same table with its dates in Dutch month words ("5 feb 2024").
        {"ruled_nl_months",
         R"({"name": "ruled_nl_months", "base": "ruled_nl", "date_format": "D mon YYYY"})"},
        // Twenty pages of generated rows, for timing.
        {"long_two_lane_nl", R"({
  "name": "long_two_lane_nl", "base": "two_lane_nl", "rows_per_page": 34,
  "statement": {"transactions": null, "period_start": "2024-01-01", "period_end": "2025-12-31",
                "generate": {"count": 670, "seed": 7, "start": "2024-01-01"}}
})"},
        {"rotated_nl", R"({"name": "rotated_nl", "base": "two_lane_nl", "page": {"rotate": 90}})"},
        {"origin_nl",
         R"({"name": "origin_nl", "base": "two_lane_nl", "page": {"origin": [40, 60]}})"},
        {"image_only_nl",
         R"({"name": "image_only_nl", "base": "two_lane_nl", "image_only": true})"},
        {"enc_aes", R"({"name": "enc_aes", "base": "two_lane_nl",
  "encryption": {"method": "aes-256", "user_password": "s3cret", "owner_password": "owner-s3cret"}})"},
        {"enc_rc4", R"({"name": "enc_rc4", "base": "two_lane_nl",
  "encryption": {"method": "rc4-128", "user_password": "s3cret", "owner_password": "owner-s3cret"}})"},
        {"enc_owner", R"({"name": "enc_owner", "base": "two_lane_nl",
  "encryption": {"method": "aes-256", "owner_password": "owner-s3cret"}})"},
        {"corrupt", R"({"name": "corrupt", "base": "two_lane_nl", "corrupt": "garbage"})"},
        {"truncated", R"({"name": "truncated", "base": "two_lane_nl", "corrupt": "truncated"})"},
        // Geometry: one word 50 pt from the left edge with its baseline 100 pt from the top,
        // word pairs 1.5 and 2.5 pt apart, and a word running past the bottom edge.
        {"geom_a4", R"({
  "name": "geom_a4", "style": "words", "page": {"size": [595, 842]},
  "words": [
    {"text": "Beginsaldo", "x": 50, "baseline": 100},
    {"text": "AB", "x": 50, "baseline": 200}, {"text": "CD", "gap": 1.5},
    {"text": "EF", "x": 50, "baseline": 230}, {"text": "GH", "gap": 2.5},
    {"text": "Onderrand", "x": 300, "baseline": 841}
  ]
})"},
        {"geom_421", R"({"name": "geom_421", "base": "geom_a4", "page": {"size": [595, 421]},
  "words": [{"text": "Beginsaldo", "x": 50, "baseline": 100}]})"},
        {"geom_letter",
         R"({"name": "geom_letter", "base": "geom_421", "page": {"size": "Letter"}})"},
        {"geom_origin",
         R"({"name": "geom_origin", "base": "geom_a4", "page": {"origin": [100, 200]}})"},
        {"geom_landscape",
         R"({"name": "geom_landscape", "base": "geom_421", "page": {"size": [842, 595]}})"},
        {"geom_rotated",
         R"({"name": "geom_rotated", "base": "geom_landscape", "page": {"rotate": 90}})"},
    });
    // Some figures above are tied together, so edit them as a set. The rows of two_lane_nl add up
    // to +300.00, which takes 1000.00 to 1300.00. Those of ruled_nl add up to +461.07, which would
    // make 1461.07, and its stated closing balance of 2000.00 differs from that on purpose, as the
    // comment there says.
    return all;
}

}  // namespace fixtures
