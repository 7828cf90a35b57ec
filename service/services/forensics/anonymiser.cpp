/*
 * Makes a copy of a PDF statement in which words other than dates, amounts and a keep-list of
 * statement terms are replaced by random ones of the same shape. anonymise refuses thin or
 * unreadable text, then either redacts and redraws single words in place or, when the geometry
 * looks odd, leaves the file to anonymise_scaled, which rebuilds the whole text layer. Both read
 * from one opened document and edit another, and both end in leak_free, which compares the saved
 * bytes with the input text. A refused check or an escaping exception gives no output.
 */
#include "services/forensics/anonymiser.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/regex.h"
#include "core/text.h"
#include "services/forensics/forensic_tolerances.h"
#include "services/pdf/pdf_document.h"
#include "services/pdf/pdf_edit.h"
#include "services/pdf/pdf_text.h"
#include "services/pdf/pdf_types.h"

namespace kestrova::forensics {
using namespace text;
namespace {

// Below this share of vocabulary words the text is scrambled by a private encoding or in a
// language the keep-list does not cover.
constexpr double kMinLabelCoverage = 0.05;
constexpr size_t kMinCoverageWords = 30;
// Geometry that says the text is drawn through a scaling transformation.
constexpr int kGeometryPages = 3;
constexpr double kOffPageSlack = 2.0;
constexpr double kMaxOffShare = 0.5;
constexpr double kMaxMedianSpanSize = 50.0;
// The rebuild path's sanity bounds.
constexpr double kMinEstimatedSize = 2.0;
constexpr double kMaxEstimatedSize = 40.0;
constexpr double kMaxOffPageShareRebuild = 0.2;
// Replaced words shorter than this are not looked for in the output: fakes collide too easily.
constexpr size_t kMinLeakWordLength = 5;
constexpr int kFakeTries = 6;
constexpr double kMinFakeSize = 3.0;

// Lookups use lower-cased text, so entries must be in lower case. A word added here stays readable
// in the output, alone or joined to other kept words.
const std::unordered_set<std::string>& keep_list() {
    static const std::unordered_set<std::string> words = {
        // English statement terms
        "account", "accounts", "number", "holder", "name", "statement", "statements", "page",
        "pages", "date", "dates", "period", "balance", "balances", "opening", "closing", "previous",
        "new", "current", "available", "amount", "amounts", "credit", "credits", "debit", "debits",
        "description", "details", "reference", "transaction", "transactions", "value", "book",
        "bookdate", "valuedate", "currency", "iban", "bic", "swift", "sort", "code", "branch",
        "customer", "total", "totals", "subtotal", "brought", "carried", "forward", "summary",
        "from", "to", "of", "in", "and", "the", "no", "nr", "ref", "interest", "fee", "fees",
        "charge", "charges", "vat", "tax", "deposits", "deposit", "withdrawals", "withdrawal",
        "additions", "electronic", "checks", "check", "paid", "card", "cards", "posted", "memo",
        "beginning", "ending", "debited", "credited", "detail",
        // money in and out
        "bijschrijvingen", "crediteringen", "afschrijvingen", "debiteringen", "gutschriften",
        "eingange", "eingänge", "lastschriften", "ausgange", "ausgänge", "abonos", "creditos",
        "créditos", "ingresos", "retiros", "cargos", "debitos", "débitos", "accrediti", "entrate",
        "addebiti", "uscite", "perigrafn",
        // type and counterparty
        "type", "soort", "tipo", "nature", "tegenrekening", "tegenpartij", "counterparty",
        "counteraccount", "gegenkonto", "contrepartie", "controparte", "contrapartida",
        "begunstigde", "beneficiary",
        // Dutch
        "rekening", "rekeningnummer", "saldo", "begin", "eind", "beginsaldo", "eindsaldo", "datum",
        "omschrijving", "bedrag", "af", "bij", "tegoed", "overzicht", "periode", "bladzijde",
        "pagina", "bank", "naam", "betaling", "bijschrijving", "afschrijving", "mutatie",
        "mutaties", "valutadatum", "boekdatum", "totaal", "vorig", "nieuw", "nieuwe", "vorige",
        "rente", "kosten",
        // Italian
        "conto", "data", "descrizione", "importo", "dare", "avere", "estratto", "periodo", "banca",
        "totale", "valuta", "iniziale", "finale", "precedente", "movimenti", "movimento", "causale",
        // German
        "konto", "betrag", "soll", "haben", "kontoauszug", "seite", "wert", "anfangssaldo",
        "endsaldo", "buchung", "buchungstag", "verwendungszweck", "umsatz", "umsaetze",
        // French
        "compte", "solde", "montant", "relevé", "releve", "période", "banque", "initial", "final",
        "libelle", "libellé", "operation", "opération",
        // Spanish
        "cuenta", "fecha", "importe", "descripción", "descripcion", "extracto", "página", "banco",
        "movimientos", "concepto",
        // currency codes
        "eur", "usd", "gbp", "chf", "sek", "nok", "dkk", "pln", "czk", "huf", "ron",
        // payment terms
        "sepa", "incasso", "bonifico", "stipendio", "atm", "pos", "ideal", "tikkie", "transfer",
        "payment", "salary", "direct", "debet", "overboeking", "storting", "opname",
        "betaalautomaat", "geldautomaat", "incassant", "machtiging", "mandaat",
        // bank names and legal forms
        "abn", "amro", "ing", "rabobank", "rabo", "bunq", "sns", "asn", "knab", "revolut", "wise",
        "n26", "nv", "bv", "plc", "deutsche", "commerzbank", "santander", "bbva", "unicredit",
        "intesa", "sanpaolo", "bnp", "paribas",
        // months
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "sept", "oct", "nov", "dec",
        "january", "february", "march", "april", "june", "july", "august", "september", "october",
        "november", "december", "januari", "februari", "maart", "mei", "juni", "juli", "augustus",
        "oktober", "gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto",
        "settembre", "ottobre", "dicembre", "januar", "februar", "maerz", "märz", "mai", "dezember",
        "janvier", "fevrier", "février", "mars", "avril", "juin", "juillet", "aout", "août",
        "septembre", "octobre", "decembre", "décembre", "enero", "febrero", "abril", "mayo",
        "junio", "julio", "septiembre", "octubre", "noviembre", "diciembre"};
    return words;
}

// Groups 1 to 3 belong to the form that ends in an optional year, 4 to 6 to the form that begins
// with one; is_date_token relies on these numbers. One opening bracket and one closing mark are
// allowed around the date.
const Regex& date_re() {
    static const Regex re(
        R"(^[\(\[]?(?:(\d{1,2})[-/.](\d{1,2})(?:[-/.](\d{2,4}))?|(\d{4})[-/.](\d{1,2})[-/.](\d{1,2}))[\)\].,;:]?$)");
    return re;
}

// Starts with a digit or sign and ends in a decimal mark, two digits and at most one letter or
// sign. "1.234,56" and "12.50D" match; "1234", "$12.50" and "12.50CR" do not, and since they hold
// digits they are replaced.
const Regex& amount_re() {
    static const Regex re(R"(^[+-]?\d[\d.,]*[.,]\d{2}[A-Za-z+\-]?$)");
    return re;
}

const Regex& word_run_re() {
    static const Regex re(R"(\w+)");
    return re;
}

// Word characters without digits and underscore, which leaves the letters.
const Regex& letter_run_re() {
    static const Regex re(R"([^\W\d_]+)");
    return re;
}

// Does no checking of its own: it is given the day and month groups of date_re, at most two digits
// long, so it cannot overflow.
int to_int(std::string_view digits) {
    int v = 0;
    for (char c : digits)
        v = v * 10 + (c - '0');
    return v;
}

// Letters only, lower-cased.
std::string core_of(std::string_view word) {
    // Other characters are dropped and do not end the word: "Saldo:" gives "saldo", and
    // "debit/credit" gives "debitcredit".
    std::u32string kept;
    for (char32_t c : to_u32(word))
        if (is_letter(c)) kept.push_back(c);
    return to_lower(to_utf8(kept));
}

bool has_digit(std::string_view word) {
    for (char32_t c : to_u32(word))
        if (is_digit(c)) return true;
    return false;
}

std::vector<std::string> runs(const Regex& re, std::string_view text) {
    std::vector<std::string> out;
    for (const auto& m : re.find_all(text))
        out.push_back(m.str());
    return out;
}

// One generator per thread, so concurrent calls share no state. It is seeded once from
// random_device, so the fakes are not meant to be repeatable.
std::mt19937& shared_rng() {
    thread_local std::mt19937 rng{std::random_device{}()};
    return rng;
}

std::string join_page_texts(const pdf::Document& doc) {
    std::string text;
    for (int i = 0; i < doc.page_count(); ++i) {
        // Without the blank, the last word of a page and the first of the next would run together
        // into a word that neither page holds.
        if (i > 0) text += ' ';
        text += doc.page(i).plain_text();
    }
    return text;
}

// Splits into the same runs as leak_free does, so a fake can be tested against the words that scan
// will look for.
std::unordered_set<std::string> lower_words(std::string_view text) {
    std::unordered_set<std::string> out;
    for (const std::string& w : runs(word_run_re(), text))
        out.insert(to_lower(w));
    return out;
}

// Takes a copy because it sorts. An empty list gives 0, which geometry_fine lets pass but which
// lies under kMinEstimatedSize and so ends a rebuild.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Base-14 face for a span's font, from what its name says about its style.
pdf::StandardFont face_for(const std::string& font_name) {
    const std::string n = to_lower(font_name);
    auto has = [&](const char* s) { return n.find(s) != std::string::npos; };
    const bool bold = has("bold") || has("black") || has("heavy");
    const bool italic = has("italic") || has("oblique");
    using F = pdf::StandardFont;
    // Fixed-width names are tested before serif ones, and a name that matches neither group
    // becomes Helvetica: "Arial-BoldItalicMT" gives Helvetica Bold Oblique.
    if (has("courier") || has("mono")) {
        return bold ? (italic ? F::kCourierBoldOblique : F::kCourierBold)
                    : (italic ? F::kCourierOblique : F::kCourier);
    }
    // "serif" counts only without "sans", since "sans serif" contains it.
    if (has("times") || (has("serif") && !has("sans")) || has("roman") || has("georgia")) {
        return bold ? (italic ? F::kTimesBoldItalic : F::kTimesBold)
                    : (italic ? F::kTimesItalic : F::kTimes);
    }
    return bold ? (italic ? F::kHelveticaBoldOblique : F::kHelveticaBold)
                : (italic ? F::kHelveticaOblique : F::kHelvetica);
}

// The first span that holds the centre of the word wins; only when there is none does the largest
// overlap decide. Null means that nothing overlaps, and draw_fake then falls back on the box
// alone.
const pdf::Span* span_for(const pdf::Rect& box, const std::vector<pdf::Span>& spans) {
    for (const pdf::Span& s : spans)
        if (s.box.contains(box.mid_x(), box.mid_y())) return &s;
    const pdf::Span* best = nullptr;
    double best_area = 0;
    for (const pdf::Span& s : spans) {
        const double w = std::min(box.x1, s.box.x1) - std::max(box.x0, s.box.x0);
        const double h = std::min(box.y1, s.box.y1) - std::max(box.y0, s.box.y0);
        if (w <= 0 || h <= 0) continue;
        if (w * h > best_area) {
            best_area = w * h;
            best = &s;
        }
    }
    return best;
}

struct Replacement {
    pdf::Rect box;
    std::string fake;
    // Points into the page's span list, which must outlive the replacement; anonymise keeps both
    // within one turn of its page loop.
    const pdf::Span* span = nullptr;
};

void draw_fake(pdf::EditableDocument& doc, int page, const Replacement& r) {
    const double h = r.box.height();
    double size = r.span && r.span->size > 0 ? r.span->size : h;
    pdf::StandardFont font = r.span ? face_for(r.span->font) : pdf::StandardFont::kHelvetica;
    const uint32_t colour = r.span ? r.span->color : 0;
    // Without a span the baseline is put a fifth of the height above the bottom edge. As y grows
    // downwards, a box from 100 to 110 gives 108.
    const double baseline = r.span ? r.span->origin.y : r.box.y1 - h / 5;
    double width = 0;
    try {
        width = pdf::text_width(font, r.fake, size);
    } catch (const std::exception&) {
        // The second measurement is not caught here: if Helvetica fails too, the exception ends
        // the whole run in anonymise_pdf.
        font = pdf::StandardFont::kHelvetica;
        width = pdf::text_width(font, r.fake, size);
    }
    // Text is shrunk to fit and not stretched: a fake 50 wide at size 10 gets size 8 in a box 40
    // wide.
    if (width > r.box.width() && width > 0) size *= r.box.width() / width;
    // The lower bound can win over the fit, so text in a very narrow box may run past it. The
    // upper bound is at least 4 and so stays above the lower one, as std::clamp requires.
    size = std::clamp(size, kMinFakeSize, std::max(4.0, 1.5 * h));
    try {
        doc.insert_text(page, {r.box.x0, baseline}, r.fake, font, size, colour);
    } catch (const std::exception&) {
        try {
            // A second try with the plainest settings, Helvetica in black, when the chosen face,
            // size or colour made the first one fail.
            doc.insert_text(page, {r.box.x0, baseline}, r.fake, pdf::StandardFont::kHelvetica,
                            std::max(size, kMinFakeSize), 0);
        } catch (const std::exception&) {
            // The box stays empty; the leak scan has the last word.
        }
    }
}

// Words whose top or bottom lie beyond the page, or that are taller than a quarter page, or
// spans of absurd size: the text is drawn through a transformation we cannot trust.
bool geometry_fine(const pdf::Document& doc) {
    size_t words = 0, odd = 0;
    std::vector<double> sizes;
    for (int i = 0; i < doc.page_count() && i < kGeometryPages; ++i) {
        const pdf::Page page = doc.page(i);
        const pdf::TextPage text = page.text();
        const double height = page.geometry().height;
        for (const pdf::Word& w : pdf::group_words(text.chars, {})) {
            ++words;
            if (w.box.y0 < -kOffPageSlack || w.box.y1 > height + kOffPageSlack ||
                w.box.height() > height / 4)
                ++odd;
        }
        for (const pdf::Span& s : pdf::group_spans(text))
            sizes.push_back(s.size);
    }
    // Without words there is nothing to judge, and the share test below would mean nothing.
    if (words == 0) return true;
    // Both tests must pass. Of 10 words, 5 odd ones are still accepted and 6 are not.
    return static_cast<double>(odd) <= kMaxOffShare * static_cast<double>(words) &&
           median(sizes) <= kMaxMedianSpanSize;
}

double vocabulary_coverage(std::string_view text) {
    const std::vector<std::string> words = runs(letter_run_re(), text);
    std::vector<std::string> long_runs;
    // Single letters are left out of the count. Length is in code points, so one accented letter
    // is not taken for two.
    for (const std::string& w : words)
        if (code_point_count(w) >= 2) long_runs.push_back(w);
    // Too few runs say nothing about the encoding, so a short text counts as fully covered and is
    // not refused on this ground. From 30 runs on the share decides: 5 known ones in 100 just
    // reach kMinLabelCoverage.
    if (long_runs.size() < kMinCoverageWords) return 1.0;
    size_t known = 0;
    for (const std::string& w : long_runs)
        if (is_keep_word(core_of(w))) ++known;
    return static_cast<double>(known) / static_cast<double>(long_runs.size());
}

std::string password_of(const std::optional<std::string>& password) {
    return password.value_or("");
}

// Every page's text layer removed and redrawn upright in Helvetica from the word positions.
std::optional<std::string> anonymise_scaled(const std::filesystem::path& file,
                                            const std::optional<std::string>& password,
                                            const std::string& input_text) {
    const pdf::Document reader = pdf::Document::open(file, password_of(password));
    const std::unordered_set<std::string> inputs = lower_words(input_text);
    std::vector<std::vector<pdf::Word>> page_words;
    std::vector<double> ratios;
    for (int i = 0; i < reader.page_count(); ++i) {
        page_words.push_back(reader.page(i).words());
        for (const pdf::Word& w : page_words.back()) {
            // The width at size 1 gives the unit: a word 60 wide that measures 5 at size 1
            // suggests size 12. The median of these ratios becomes the one size for the whole
            // document, so a few odd boxes do not shift it.
            const double unit = pdf::text_width(pdf::StandardFont::kHelvetica, w.text, 1);
            if (unit > 0 && w.box.width() > 0) ratios.push_back(w.box.width() / unit);
        }
    }
    const double estimate = median(ratios);
    if (estimate < kMinEstimatedSize || estimate > kMaxEstimatedSize) return std::nullopt;

    pdf::EditableDocument doc = pdf::EditableDocument::open(file, password_of(password));
    // Pages of the two opened documents are paired by index, so a different count would put words
    // on the wrong page.
    if (doc.page_count() != reader.page_count()) return std::nullopt;
    std::mt19937& rng = shared_rng();
    for (int i = 0; i < doc.page_count(); ++i) {
        const pdf::PageGeometry g = reader.page_geometry(i);
        const auto& words = page_words[static_cast<size_t>(i)];
        size_t off = 0;
        struct Drawn {
            pdf::Point at;
            std::string text;
            double size;
        };
        std::vector<Drawn> drawn;
        for (const pdf::Word& w : words) {
            // The bottom edge of the word box serves as the baseline.
            const double baseline = w.box.y1;
            if (baseline < -kOffPageSlack || baseline > g.height + kOffPageSlack) {
                ++off;
                continue;
            }
            // Kept words are drawn again as well, because the redaction below clears the entire
            // page.
            std::string text = is_safe_word(w.text) ? w.text : fake_word(w.text, inputs, rng);
            double size = estimate;
            const double tw = pdf::text_width(pdf::StandardFont::kHelvetica, text, size);
            if (tw > w.box.width() && tw > 0) size *= w.box.width() / tw;
            drawn.push_back({{w.box.x0, baseline}, std::move(text), std::max(size, kMinFakeSize)});
        }
        // Words off the page are dropped, and too many of them mean that the positions cannot be
        // relied on. Of 50 words 10 may be lost; the 11th ends the rebuild, before this page is
        // edited.
        if (!words.empty() &&
            static_cast<double>(off) > kMaxOffPageShareRebuild * static_cast<double>(words.size()))
            return std::nullopt;
        // The box spans the whole page, so it takes in all text on it. Images are kept here, while
        // the in-place path asks for kPixels.
        doc.redact(i, {pdf::Rect{0, 0, g.width, g.height}}, pdf::RedactImages::kKeep);
        for (const Drawn& d : drawn) {
            try {
                doc.insert_text(i, d.at, d.text, pdf::StandardFont::kHelvetica, d.size, 0);
            } catch (const std::exception&) {
                // Skipped: a missing word leaks nothing.
            }
        }
    }
    // Has to come before saving, so that leak_free examines the same bytes the caller receives.
    doc.strip_to_pages();
    std::string bytes = doc.save_clean();
    if (!leak_free(bytes, input_text)) return std::nullopt;
    return bytes;
}

std::optional<std::string> anonymise(const std::filesystem::path& file,
                                     const std::optional<std::string>& password) {
    const pdf::Document reader = pdf::Document::open(file, password_of(password));
    const int pages = reader.page_count();
    const std::string text = join_page_texts(reader);
    const size_t chars = code_point_count(strip(text));
    // The refusals come before the choice of path, so text that is too thin or scrambled does not
    // reach the rebuild either.
    if (pages <= 0 || thin_text_layer(static_cast<int64_t>(chars), pages)) return std::nullopt;
    if (vocabulary_coverage(text) < kMinLabelCoverage) return std::nullopt;
    if (!geometry_fine(reader)) return anonymise_scaled(file, password, text);

    // Gathered from the whole document and not per page, because leak_free also compares whole
    // documents.
    const std::unordered_set<std::string> inputs = lower_words(text);
    pdf::EditableDocument doc = pdf::EditableDocument::open(file, password_of(password));
    std::mt19937& rng = shared_rng();
    for (int i = 0; i < pages; ++i) {
        const pdf::TextPage page_text = reader.page(i).text();
        const std::vector<pdf::Span> spans = pdf::group_spans(page_text);
        std::vector<Replacement> replaced;
        // Words are taken from reader, which is not edited, so the changes made to doc do not
        // shift what is read here.
        for (const pdf::Word& w : pdf::group_words(page_text.chars, {})) {
            // A kept word gets no box and so stays as the file draws it.
            if (is_safe_word(w.text)) continue;
            replaced.push_back({w.box, fake_word(w.text, inputs, rng), span_for(w.box, spans)});
        }
        // A page with nothing to replace is not edited.
        if (replaced.empty()) continue;
        std::vector<pdf::Rect> boxes;
        for (const Replacement& r : replaced)
            boxes.push_back(r.box);
        // The order matters: the redaction takes the old words out, the white fill covers what is
        // left in the boxes, and the fakes come last. All boxes of the page are cleared before the
        // first fake is drawn, since a later redaction or fill could wipe out a fake in an
        // adjoining box.
        doc.redact(i, boxes, pdf::RedactImages::kPixels);
        doc.fill_rects(i, boxes, 0xFFFFFF);
        for (const Replacement& r : replaced)
            draw_fake(doc, i, r);
    }
    doc.strip_to_pages();
    std::string bytes = doc.save_clean();
    if (!leak_free(bytes, text)) return std::nullopt;
    return bytes;
}

}  // namespace

// Does no lower-casing itself; a caller that passes "Saldo" gets false.
bool is_keep_word(std::string_view lower) {
    return keep_list().count(std::string(lower)) > 0;
}

bool is_date_token(std::string_view word) {
    const auto m = date_re().full_match(word);
    if (!m) return false;
    // Checks ranges only and not the length of the month, so 31-02 counts as a date.
    auto valid = [](int d, int mo) { return d >= 1 && d <= 31 && mo >= 1 && mo <= 12; };
    // Group 1 tells which form matched. With the year last or absent, day and month may stand in
    // either order: 13/02 and 02/13 both pass, 13/13 does not.
    if (m->matched(1)) {
        const int a = to_int(m->view(1)), b = to_int(m->view(2));
        return valid(a, b) || valid(b, a);
    }
    // In the form that begins with the year, the month is group 5 and the day group 6.
    return valid(to_int(m->view(6)), to_int(m->view(5)));
}

bool is_amount_token(std::string_view word) {
    return amount_re().full_match(word).has_value();
}

bool is_safe_word(std::string_view word) {
    // Dates and amounts must be tested first, because the next test turns down anything with a
    // digit.
    if (is_date_token(word) || is_amount_token(word)) return true;
    if (has_digit(word)) return false;
    const std::string core = core_of(word);
    // "IBAN:" stays through its core "iban", and a word without letters, such as a lone dash, has
    // an empty core and stays too.
    if (core.empty() || is_keep_word(core)) return true;
    const std::vector<std::string> letter_runs = runs(letter_run_re(), word);
    // A word of several letter runs stays only if each run is a kept word: "debit/credit" does,
    // although its core "debitcredit" is unknown, while "debit/xyz" is replaced as a whole.
    if (letter_runs.size() < 2) return false;
    return std::all_of(letter_runs.begin(), letter_runs.end(),
                       [](const std::string& r) { return is_keep_word(to_lower(r)); });
}

// Works character by character, so length, punctuation and the case of ASCII letters survive:
// "Ab-12" may become "Qk-70". A letter outside a to z becomes a small x, so the letters and digits
// of a fake are always ASCII.
std::string fake_once(std::string_view word, std::mt19937& rng) {
    std::uniform_int_distribution<int> digit(0, 9), letter(0, 25);
    std::u32string out;
    for (char32_t c : to_u32(word)) {
        if (is_digit(c)) {  // any script's digit becomes an ASCII one
            out.push_back(static_cast<char32_t>('0' + digit(rng)));
        } else if (c >= 'a' && c <= 'z') {
            out.push_back(static_cast<char32_t>('a' + letter(rng)));
        } else if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char32_t>('A' + letter(rng)));
        } else if (is_letter(c)) {
            out.push_back(U'x');
        } else {
            out.push_back(c);
        }
    }
    return to_utf8(out);
}

// Draws again while the fake equals a word of the input, which leak_free could take for the
// original. After kFakeTries the last fake is returned even if it collides, and the scan of the
// output then decides.
std::string fake_word(std::string_view word, const std::unordered_set<std::string>& lower_inputs,
                      std::mt19937& rng) {
    std::string fake;
    for (int i = 0; i < kFakeTries; ++i) {
        fake = fake_once(word, rng);
        if (lower_inputs.count(to_lower(fake)) == 0) return fake;
    }
    return fake;
}

// Gives false when a run of the input that should have been replaced turns up in the output,
// compared as whole runs in lower case. An output that cannot be opened or read counts as a leak
// too, so doubt ends in a refusal.
bool leak_free(const std::string& output_pdf, const std::string& input_text) {
    std::unordered_set<std::string> seen;
    try {
        const pdf::Document out = pdf::Document::open_memory(output_pdf);
        for (const std::string& w : runs(word_run_re(), join_page_texts(out)))
            seen.insert(to_lower(w));
        // What the raw file holds counts as well: strings, metadata, every stream.
        for (const std::string& w : runs(word_run_re(), pdf::raw_content(output_pdf)))
            seen.insert(to_lower(w));
    } catch (const std::exception&) {
        return false;
    }
    // Runs that are part of a kept word (the digits of an amount such as 12345.67) are
    // meant to stay.
    std::unordered_set<std::string> kept_runs;
    // Split at white space, so an amount or date is judged as a whole before its digit runs are
    // recorded as kept.
    static const Regex token_re(R"(\S+)");
    for (const std::string& token : runs(token_re, input_text))
        if (is_safe_word(token))
            for (const std::string& r : runs(word_run_re(), token))
                kept_runs.insert(to_lower(r));
    for (const std::string& w : runs(word_run_re(), input_text)) {
        // The length is in code points. Runs that is_safe_word accepts are skipped because the
        // output is meant to contain them.
        if (code_point_count(w) < kMinLeakWordLength || is_safe_word(w)) continue;
        const std::string lower = to_lower(w);
        if (kept_runs.count(lower) > 0) continue;
        if (seen.count(lower) > 0) return false;
    }
    return true;
}

// Failures that throw and checks that refuse both come back as nullopt, so a caller cannot tell a
// wrong password from a text that was turned down.
std::optional<std::string> anonymise_pdf(const std::filesystem::path& file,
                                         const std::optional<std::string>& password) {
    try {
        return anonymise(file, password);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace kestrova::forensics
