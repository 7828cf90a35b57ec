/*
 * Finds and normalises words in bank text, working on UTF-8 strings without keeping any state
 * between calls. The word lists and the marker table are built once, on first use, and only read
 * afterwards. Two splitters upper-case the text and cut it into pieces, each with its own idea of
 * a separator, and the trade-word test looks those pieces up whole. Transfer markers are matched
 * as substrings in the table's longest-first order, which decides the result when one marker
 * contains another. Whole-word search finds raw bytes first and then decodes the code points on
 * either side of the hit.
 */
#include "services/categorise/vocabulary.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/regex.h"
#include "core/text.h"

namespace kestrova::categorise {
namespace {

// Decodes the code point that starts at byte `i` (a stray byte reads as itself).
char32_t code_point_at(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return b;
    // The lead byte tells how many continuation bytes follow. "É" is C3 89: extra is 1, c starts
    // as 0x03, and the loop gives (0x03 << 6) | 0x09 = 0xC9.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : b & 0x1F;
    if (!extra) return b;
    // A sequence cut off by the end of the string stops here with the bits read so far, so nothing
    // past the end is read.
    for (int k = 1; k <= extra && i + k < s.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return c;
}

// The code point that ends right before byte `i`.
char32_t code_point_before(std::string_view s, size_t i) {
    // Needs i > 0, since 0 - 1 would wrap to a huge index; at_word_bounds tests that first.
    size_t start = i - 1;
    // Bytes of the form 10xxxxxx continue a character, so the walk back ends on its lead byte, or
    // at the start of the text.
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    return code_point_at(s, start);
}

const std::unordered_set<std::string>& marker_names() {
    static const std::unordered_set<std::string> names = [] {
        std::unordered_set<std::string> out;
        // Stripping matters for the marker that carries a trailing blank: callers ask with a
        // trimmed name, which would not equal "swift ".
        for (const auto& [marker, mechanism] : transfer_markers())
            out.insert(text::strip(marker));
        return out;
    }();
    return names;
}

constexpr std::array<std::string_view, 8> kChequeWords = {"CHECK", "CHEQUE", "CHÈQUE",  "CHQ",
                                                          "CHEQ",  "SCHECK", "ASSEGNO", "CHEQUES"};

// Whole words, upper case. Words that are also common given names or surnames (BELL, ROGERS,
// MARTIN, BAKKER) are left to the merchant dictionary.
const std::unordered_set<std::string>& trade_words() {
    // Words are compared exactly and accents are not folded, so a spelling with and one without
    // accents each need their own entry.
    static const std::unordered_set<std::string> words = {
        // English
        "RENT", "RENTAL", "RENTALS", "MART", "MARKET", "DELI", "JEWELERS", "JEWELLERS", "TRANSIT",
        "TIRE", "TIRES", "TYRES", "FEE", "FEES", "CHARGE", "CHARGES", "SERVICE", "SERVICES",
        "PAYMENT", "INSURANCE", "ENERGY", "ELECTRIC", "GAS", "WATER", "UTILITIES", "WIRELESS",
        "MOBILE", "TELECOM", "CABLE", "DIGITAL", "AIRLINES", "AIRWAYS", "RAIL", "TRAVEL", "TAX",
        "TAXES", "TRANSPORT", "STORES", "STORAGE", "FOOD", "FOODS", "PIZZA", "GRILL", "KITCHEN",
        "BAKERY", "DENTAL", "MEDICAL", "HEALTH", "BEAUTY", "SALON", "FITNESS", "MOTORS", "AUTO",
        "DEPOT", "OUTLET", "WHOLESALE", "LIMITED", "LLC", "PLC", "LLP", "PTE", "COMPANY", "SCHOOL",
        "COLLEGE", "UNIVERSITY", "CHURCH", "COUNTY", "COUNCIL", "INTEREST", "MORTGAGE", "LOAN",
        "SAVINGS", "DEPOSIT", "WITHDRAWAL", "PURCHASE", "MONTHLY", "APARTMENT", "APARTMENTS",
        "PROPERTY", "REALTY", "CINEMAS", "THEATRES", "PHARMACY", "INS",
        // French
        "EPICERIE", "ÉPICERIE", "DEPANNEUR", "DÉPANNEUR", "LOYER", "FRAIS", "IMPOTS", "IMPÔTS",
        "REVENU", "ASSURANCE", "ASSURANCES", "PAIEMENT", "FACTURE", "HYPOTHECAIRE", "HYPOTHÉCAIRE",
        "BOUCHERIE", "BOULANGERIE", "PHARMACIE", "ÉNERGIE", "GAZ", "HYDRO", "SOCIETE", "SOCIÉTÉ",
        "MUNICIPALES", "MENSUELS", "VIREMENT", "RETRAIT", "DÉPÔT", "PAIE", "SALAIRE", "CAISSE",
        "BANQUE", "MAGASIN", "QUINCAILLERIE", "LTEE", "LTÉE", "CIE",
        // Dutch
        "HUUR", "KOSTEN", "WINKEL", "BAKKERIJ", "SLAGERIJ", "APOTHEEK", "VERZEKERING",
        "VERZEKERINGEN", "ENERGIE", "BETAALVERZOEK", "ABONNEMENT", "CONTRIBUTIE", "BELASTING",
        "TANKSTATION", "TANDARTS", "HUISARTS", "SUPERMARKT", "BOUWMARKT",
        // German
        "MIETE", "GEBÜHR", "GEBUEHR", "GEBÜHREN", "ENTGELT", "BÄCKEREI", "METZGEREI", "APOTHEKE",
        "VERSICHERUNG", "STADTWERKE", "GMBH", "MARKT", "STROM", "TANKSTELLE", "RUNDFUNK", "BEITRAG",
        "RECHNUNG",
        // Italian
        "AFFITTO", "CANONE", "SPA", "SRL", "FARMACIA", "COMMISSIONI", "BOLLETTA", "SUPERMERCATO",
        "MERCATO", "ALIMENTARI", "TABACCHI", "ASSICURAZIONE", "ENERGIA", "RATA", "NEGOZIO",
        // Spanish
        "ALQUILER", "RECIBO", "COMISION", "COMISIÓN", "SUPERMERCADO", "TIENDA", "SEGURO", "CUOTA",
        "IMPUESTO",
        // Portuguese
        "RENDA", "LDA", "FARMÁCIA", "COMISSÃO", "MERCADO", "LOJA", "SEGUROS", "IMPOSTO",
        "PRESTAÇÃO"};
    return words;
}

std::string without_leading_zeros(std::string_view digits) {
    const size_t first = digits.find_first_not_of('0');
    // A number made of zeros alone keeps one digit: "000" gives "0", while "000123" gives "123".
    return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

}  // namespace

// Upper-cases first, then collects code points until one is neither letter, digit nor apostrophe.
// "Joe's Deli-Mart" gives JOE'S, DELI and MART.
std::vector<std::string> upper_words(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for (char32_t c : text::to_u32(text::to_upper(text))) {
        if (text::is_letter(c) || text::is_digit(c) || c == '\'') {
            current += text::from_code_point(c);
            continue;
        }
        if (!current.empty()) words.push_back(std::move(current));
        // A moved-from string has an unspecified value, so it is cleared before the next word is
        // collected.
        current.clear();
    }
    // The last word has no separator after it to push it.
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

bool is_cheque_word(std::string_view upper_word) {
    return std::find(kChequeWords.begin(), kChequeWords.end(), upper_word) != kChequeWords.end();
}

std::optional<std::string> cheque_number(std::string_view text) {
    // A cheque word, an optional "paid", an optional number sign or abbreviation, the digits.
    static const Regex cheque(
        R"((?<![\w])(?:CHECK|CHEQUE|CHÈQUE|CHEQ|CHQ|SCHECK|ASSEGNO)S?(?:\s+PAID)?\s*)"
        R"((?:#|NO\.?|NR\.?|N°|NUM(?:BER)?\.?)?\s*#?\s*(\d{1,12})(?![\w]))",
        Regex::kIgnoreCase);
    // The bounds in the pattern keep "PAYCHECK 12" and "CHECK 12A" out, and a run of 13 or more
    // digits does not match in part. "CHECK CARD 1001" fails because only "paid" and a number sign
    // may stand between the cheque word and the digits.
    auto m = cheque.search(text);
    if (!m) return std::nullopt;
    return without_leading_zeros(m->view(1));
}

bool holds_trade_word(std::string_view text) {
    const auto& words = trade_words();
    // Whole words only: MARTIN does not count as MART.
    for (const auto& w : upper_words(text))
        if (words.contains(w)) return true;
    return false;
}

std::string trim_lower(std::string_view text) {
    return text::to_lower(text::strip(text));
}

std::string normalize_category(std::string_view name) {
    const std::string key = trim_lower(name);
    if (key == "entertainment" || key == "entertiment" || key == "entertinment") return "Leisure";
    // The trimmed, lower-case key serves the comparison only. Other names come back with their own
    // case and surrounding blanks.
    return std::string(name);
}

std::string normalize_subcategory(std::string_view name) {
    const std::string key = trim_lower(name);
    if (key == "adult entertainment") return "Adult Leisure";
    if (key == "retailer") return "Retail";
    return std::string(name);
}

// Unlike upper_words, this splits at a fixed set of separators and keeps other signs inside the
// token: "H&M" stays one token, while "JOE'S" becomes JOE and S. Runs of separators give no empty
// tokens.
std::vector<std::string> keyword_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::string current;
    for (char32_t c : text::to_u32(text::to_upper(text))) {
        const bool separator = text::is_space(c) || c == ',' || c == '.' || c == '_' || c == '/' ||
                               c == '-' || c == '\'';
        if (!separator) {
            current += text::from_code_point(c);
            continue;
        }
        if (!current.empty()) tokens.push_back(std::move(current));
        current.clear();
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

const std::vector<std::pair<std::string, std::string>>& transfer_markers() {
    static const std::vector<std::pair<std::string, std::string>> markers = [] {
        std::vector<std::pair<std::string, std::string>> m = {
            {"buitenlandse overschrijving", "International Wire"},
            {"bonifico internazionale", "International Wire"},
            {"international transfer", "International Wire"},
            {"buitenlandse betaling", "International Wire"},
            {"automatische incasso", "SEPA Direct Debit"},
            {"doorlopende opdracht", "Standing Order"},
            {"pagamento estero", "International Wire"},
            {"bonifico estero", "International Wire"},
            {"standing order", "Standing Order"},
            {"addebbito sdd", "SEPA Direct Debit"},
            {"wire transfer", "International Wire"},
            {"addebito sdd", "SEPA Direct Debit"},
            {"girotransfer", "Internal Transfer"},
            {"overboeking", "SEPA Credit Transfer"},
            {"bon. sepa", "SEPA Credit Transfer"},
            {"bonifico", "SEPA Credit Transfer"},
            {"incasso", "SEPA Direct Debit"},
            {"tikkie", "Tikkie (P2P)"},
            {"swift ", "International Wire"},
            {"sepa", "SEPA"},
        };
        // Longest first; the table's order breaks ties.
        std::stable_sort(m.begin(), m.end(), [](const auto& a, const auto& b) {
            // Length is counted in code points, not bytes, so an accented letter would not push a
            // marker forward. The order puts "bonifico estero" (15) before "bonifico" (8), which
            // it contains.
            return text::code_point_count(a.first) > text::code_point_count(b.first);
        });
        return m;
    }();
    return markers;
}

bool is_transfer_marker_name(std::string_view trimmed_lower) {
    // The argument must already be trimmed and lower case; the lookup is exact.
    return marker_names().contains(std::string(trimmed_lower));
}

std::optional<std::string> detect_transfer_mechanism(std::string_view lower) {
    // The first hit wins, so "bonifico estero eur 50" is an "International Wire" and never gets as
    // far as "bonifico", a "SEPA Credit Transfer". The text must be lower case, as the markers
    // are.
    for (const auto& [marker, mechanism] : transfer_markers())
        if (lower.find(marker) != std::string_view::npos) return mechanism;
    return std::nullopt;
}

bool is_word_char(char32_t c) {
    // ASCII is decided by range alone; the text helpers are asked only for characters beyond it,
    // so "é" counts as part of a word too.
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '_';
    return text::is_letter(c) || text::is_numeric(c);
}

bool at_word_bounds(std::string_view haystack, size_t start, size_t end) {
    // Both offsets are byte positions and must fall between characters. The start and the end of
    // the text count as bounds, which also keeps the two decoders within range.
    if (start > 0 && is_word_char(code_point_before(haystack, start))) return false;
    if (end < haystack.size() && is_word_char(code_point_at(haystack, end))) return false;
    return true;
}

bool contains_whole_word(std::string_view haystack, std::string_view needle) {
    // find() reports an empty needle at position 0, so without this test an empty keyword could
    // match.
    if (needle.empty()) return false;
    // A hit inside a longer word does not end the search. For "MART" in "SMART MART" the hit at 1
    // fails on the S before it, and the one at 6 succeeds.
    for (size_t at = haystack.find(needle); at != std::string_view::npos;
         at = haystack.find(needle, at + 1))
        if (at_word_bounds(haystack, at, at + needle.size())) return true;
    return false;
}

}  // namespace kestrova::categorise
