/*
 * Drives the mapper page with scripts run in the web view, and works out from the service's word
 * layout where a user would draw the column boxes. open_mapper brings the page to its alignment
 * step, which is where map_by_hand has to start. From there the layout becomes four boxes, each
 * box is drawn on its field card, the balances are typed and the statement is parsed. Layout words
 * and boxes share one unit, fractions of the page, so they fit the picture at whatever size it is
 * shown. The __click and __setValue calls need kPageHelpers in the page beforehand.
 */
#include "support/window_mapper.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>

#include "support/window_harness.h"
#include "support/window_journey.h"

namespace kestrova::test {

namespace {

// Measures on a canvas at the picture's natural size, so box offsets in CSS pixels are scaled
// first: a 1600 pixel picture shown 800 wide gives scale 2, and a box from 10 to 20 covers pixels
// 20 to 40. Edges round outwards and are clamped to the canvas. The mask holds 0 or 1 a pixel, so
// overlapping boxes count their ink once. A pixel is ink when red, green and blue add up to 384 or
// less.
constexpr const char* kInkInBoxes = R"(
  const el = document.querySelector('[data-testid=mapper-page-1]');
  const img = el.querySelector('img');
  await img.decode();
  const canvas = document.createElement('canvas');
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const ctx = canvas.getContext('2d');
  ctx.drawImage(img, 0, 0);
  const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
  const scale = img.naturalWidth / el.clientWidth;
  const inBox = new Uint8Array(canvas.width * canvas.height);
  for (const b of el.querySelectorAll('.word-box')) {
    const x0 = Math.max(0, Math.floor(b.offsetLeft * scale));
    const y0 = Math.max(0, Math.floor(b.offsetTop * scale));
    const x1 = Math.min(canvas.width, Math.ceil((b.offsetLeft + b.offsetWidth) * scale));
    const y1 = Math.min(canvas.height, Math.ceil((b.offsetTop + b.offsetHeight) * scale));
    for (let y = y0; y < y1; y++) inBox.fill(1, y * canvas.width + x0, y * canvas.width + x1);
  }
  let ink = 0, inside = 0;
  for (let i = 0; i < inBox.length; i++) {
    const o = i * 4;
    if (data[o] + data[o + 1] + data[o + 2] > 3 * 128) continue;
    ink++;
    inside += inBox[i];
  }
  return { ink, share: inside / ink };)";

// A press at the box's one corner, a move in steps and the release at the other, as the
// mouse gives them: the press on the page picture, the rest on the window.
constexpr const char* kDrawBox = R"(
  const sheet = document.querySelector('[data-testid=mapper-page-1]');
  sheet.scrollIntoView({block: 'center'});
  const r = sheet.getBoundingClientRect();
  const at = (x, y) => ({clientX: r.left + x * r.width, clientY: r.top + y * r.height,
                         button: 0, bubbles: true, cancelable: true, view: window});
  sheet.dispatchEvent(new MouseEvent('mousedown', at(box.x0, box.y0)));
  for (let i = 1; i <= 6; i++)
    window.dispatchEvent(new MouseEvent('mousemove', at(box.x0 + (box.x1 - box.x0) * i / 6,
                                                        box.y0 + (box.y1 - box.y0) * i / 6)));
  window.dispatchEvent(new MouseEvent('mouseup', at(box.x1, box.y1)));
  return true;)";

// Selectors and texts of the mapper's field cards.
std::string field_card(const std::string& key) {
    // Gives a JavaScript expression, not a result, so callers can append a property or method to
    // it. The key goes in unescaped and has to be a plain name such as debit_column.
    return "document.querySelector('[data-testid=field-" + key + "]')";
}

// A card that is not in the page and a script that failed both come back as the empty string.
std::string card_text(WebKitWebView* view, const std::string& key) {
    auto t = page_eval(view, "return " + field_card(key) + "?.textContent ?? '';");
    return t && t->is_string() ? t->get<std::string>() : std::string();
}

// Horizontal extent and lowest edge of a column's words. It starts inside out (x0 = 1, x1 = 0), so
// the first word taken sets both sides: words at 0.10 to 0.16 and 0.12 to 0.18 give 0.10 to 0.18.
struct Lane {
    double x0 = 1, x1 = 0, bottom = 0;
    void take(const Json& w) {
        x0 = std::min(x0, w["x0"].get<double>());
        x1 = std::max(x1, w["x1"].get<double>());
        bottom = std::max(bottom, w["bottom"].get<double>());
    }
};

// First word with exactly this text, or null. The pointer leads into `words` and is valid only as
// long as that array is.
const Json* word_with_text(const Json& words, const std::string& text) {
    for (const auto& w : words)
        if (w["text"] == text) return &w;
    return nullptr;
}

double middle(const Json& w) {
    return (w["x0"].get<double>() + w["x1"].get<double>()) / 2;
}

::testing::AssertionResult draw_column(WebKitWebView* view, const std::string& key,
                                       const Json& box) {
    // Clicking the card chooses the field. The script returns false for a missing card, so that
    // case is reported at once and not as a timeout.
    if (!page_true(view, "const c = " + field_card(key) +
                             "; if (!c) return false; c.click(); "
                             "return true;"))
        return ::testing::AssertionFailure() << "no field card " << key;
    // The box goes to the field the page has made the one being mapped.
    const std::string active =
        "return " + field_card(key) + ".classList.contains('mapper-field-active');";
    if (!pump_until([&] { return page_true(view, active); }, std::chrono::seconds(10)))
        return ::testing::AssertionFailure() << key << " did not become the field being mapped";
    // The dumped JSON is also a JavaScript literal, which gives kDrawBox the `box` it reads. The
    // result is ignored because the card's text is what shows whether the drawing took.
    page_eval(view, "const box = " + box.dump() + ";" + kDrawBox);
    // The card shows the words the box holds in place of its hint.
    if (!pump_until([&] { return card_text(view, key).find("Select the") == std::string::npos; },
                    std::chrono::seconds(10)))
        return ::testing::AssertionFailure() << key << " was not mapped: " << card_text(view, key);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult type_value(WebKitWebView* view, const std::string& key,
                                      const std::string& value) {
    // A balance the service has already captured needs no typing, so the value given is left
    // unused and the field counts as done.
    if (card_text(view, key).find("Captured automatically") != std::string::npos)
        return ::testing::AssertionSuccess();
    if (!page_true(view, "const c = " + field_card(key) +
                             "; const b = c && [...c.querySelectorAll('button')].find("
                             "(x) => x.textContent.trim() === 'Enter value manually');"
                             " if (!b) return false; b.click(); return true;"))
        return ::testing::AssertionFailure() << "no manual entry on " << key;
    // Serves as the prefix of the input's selector and as the scope of the last click, so a
    // "Finish Editing" button on another card is not pressed.
    const std::string within = "[data-testid=field-" + key + "]";
    const bool typed = pump_until(
        [&] {
            // Dumping a string as JSON quotes and escapes it for the script. The input may appear
            // some time after the button press, so the script returns false until it is there.
            return page_true(view, "const i = document.querySelector(" +
                                       Json(within + " input").dump() +
                                       "); if (!i) return false; __setValue(i, " +
                                       Json(value).dump() + "); return true;");
        },
        std::chrono::seconds(10));
    if (!typed || !click(view, "Finish Editing", within))
        return ::testing::AssertionFailure() << "could not type " << key;
    return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult open_mapper(WebKitWebView* view) {
    // One script both looks for the offer and presses it, so polling ends with the first press
    // that succeeds.
    if (!pump_until([&] { return page_true(view, "return __click('MAP');"); },
                    std::chrono::seconds(240)))
        return ::testing::AssertionFailure() << "no MAP offer:\n" << text_of(view);
    if (!page_shows(view, "CENTER THIS BOX", std::chrono::seconds(30)))
        return ::testing::AssertionFailure() << "no alignment step:\n" << text_of(view);
    return ::testing::AssertionSuccess();
}

// Empty when the script failed, for example because no mapper page is shown, or gave something
// other than an object.
std::optional<Json> ink_in_boxes(WebKitWebView* view) {
    auto ink = page_eval(view, kInkInBoxes);
    if (!ink || !ink->is_object()) return std::nullopt;
    return ink;
}

// Uses the Date, Debit and Credit headers of the first page as anchors and returns a null Json
// when one of them is missing, which map_by_hand checks for.
Json column_boxes(const Json& layout) {
    const Json& words = layout["pages"][0]["words"];
    const Json* date = word_with_text(words, "Date");
    const Json* debit = word_with_text(words, "Debit");
    const Json* credit = word_with_text(words, "Credit");
    if (!date || !debit || !credit) return Json();
    // Starting just under the header's bottom edge keeps the header row out of the date and amount
    // search below.
    const double top = (*date)["bottom"].get<double>() + 0.003;
    // Both patterns must match the whole word: 03-01 is a day and 125,00 an amount, while
    // 03-01-2024 and 1.250,00 are neither.
    static const std::regex kDay(R"(^\d{2}-\d{2}$)"), kAmount(R"(^\d+,\d{2}$)");
    Lane dates, debits, credits;
    for (const auto& w : words) {
        if (w["top"].get<double>() < top) continue;
        const std::string text = w["text"].get<std::string>();
        if (std::regex_match(text, kDay)) dates.take(w);
        if (!std::regex_match(text, kAmount)) continue;
        // An amount belongs to the header whose centre is nearer. With Debit centred at 0.60 and
        // Credit at 0.80, an amount centred at 0.68 is 0.08 and 0.12 away and goes to debits; a
        // tie goes to credits.
        const bool nearer_debit =
            std::abs(middle(w) - middle(*debit)) < std::abs(middle(w) - middle(*credit));
        (nearer_debit ? debits : credits).take(w);
    }
    // Taking the headers in as well makes each box at least as wide as its title and gives a
    // column without amounts a proper extent.
    debits.take(*debit);
    credits.take(*credit);
    const double bottom = std::max({dates.bottom, debits.bottom, credits.bottom}) + 0.01;
    auto box = [&](double x0, double x1) {
        return Json{{"x0", x0 - 0.005}, {"y0", top}, {"x1", x1 + 0.005}, {"y1", bottom}};
    };
    // The description has no pattern of its own and gets the space between its neighbours. With
    // dates ending at 0.16 and debits starting at 0.55, the padding in `box` makes it run from
    // 0.165, where the date box ends, to 0.535, short of the debit box at 0.545.
    return Json{{"date_column", box(dates.x0, dates.x1)},
                {"description_column", box(dates.x1 + 0.01, debits.x0 - 0.02)},
                {"debit_column", box(debits.x0, debits.x1)},
                {"credit_column", box(credits.x0, credits.x1)}};
}

::testing::AssertionResult map_by_hand(WebKitWebView* view, httplib::Client& service,
                                       const fs::path& file,
                                       const std::function<void()>& before_parse) {
    auto layout =
        service.Post("/get-layout", Json{{"file_path", file.string()}}.dump(), "application/json");
    if (!layout || layout->status != 200)
        return ::testing::AssertionFailure() << "no layout of " << file;
    const Json boxes = column_boxes(Json::parse(layout->body));
    if (boxes.is_null()) return ::testing::AssertionFailure() << "no column headers in " << file;
    // The truth lies beside the statement under the same stem: ruled_nl.pdf becomes
    // ruled_nl.truth.json.
    fs::path truth_file = file;
    truth_file.replace_extension(".truth.json");
    std::ifstream truth_in(truth_file);
    const Json header = Json::parse(truth_in)["header"];

    // Boxes are drawn once the page has left its alignment step.
    const auto aligned = [&] {
        return text_of(view).find("Confirm Alignment") == std::string::npos;
    };
    if (!click(view, "Confirm Alignment & Start Mapping →") ||
        !pump_until(aligned, std::chrono::seconds(10)))
        return ::testing::AssertionFailure() << "no way on from the alignment";
    // The box keys are also the names of the field cards, so debit_column is drawn on the card
    // with test id field-debit_column. The first failure ends the mapping with its own message.
    for (const auto& [key, box] : boxes.items())
        if (auto drawn = draw_column(view, key, box); !drawn) return drawn;
    for (const char* key : {"opening_balance", "closing_balance"})
        if (auto typed = type_value(view, key, header[key].get<std::string>()); !typed)
            return typed;
    // The default is an empty function, which must not be called.
    if (before_parse) before_parse();
    if (!click(view, "Parse Statement"))
        return ::testing::AssertionFailure() << "Parse Statement stays disabled:\n"
                                             << text_of(view);
    // The return of the Home page is the sign that parsing is over, hence the long limit.
    if (!page_has(view, "[data-testid=home]", std::chrono::seconds(120)))
        return ::testing::AssertionFailure() << "not back on Home:\n" << text_of(view);
    return ::testing::AssertionSuccess();
}

}  // namespace kestrova::test
