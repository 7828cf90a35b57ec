#include "services/pdf/pdf_cache.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "services/pdf/pdf_context.h"
#include "services/pdf/pdf_tables.h"
#include "services/pdf/pdf_text.h"

namespace kestrova::pdf {
namespace {

bool same_options(const WordOptions& a, const WordOptions& b) {
    return a.x_tolerance == b.x_tolerance && a.y_tolerance == b.y_tolerance &&
           a.keep_blanks == b.keep_blanks;
}

// Threads reading one document's pages at once, the caller among them: enough to take most of
// the reading off a parse's time, few enough that the service's other requests and the
// process-wide allocator's locks keep their share of the machine.
constexpr unsigned kMaxReaders = 4;
// Pages the caller reads alone: opening the file again for a helper costs about as much as a
// page, so a short document gains nothing from helpers.
constexpr size_t kPagesReadAlone = 2;

// A helper's own MuPDF cache: it reads text alone (content streams and fonts, no images
// drawn), so a quarter of the default store keeps what its pages share, and the helpers
// together cannot hold much more than one reader would.
constexpr size_t kHelperStore = size_t{64} << 20;

unsigned reader_count(size_t pages) {
    const unsigned hardware = std::max(1U, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<size_t>({kMaxReaders, hardware, pages}));
}

// The scopes of this thread, innermost last.
thread_local std::vector<std::shared_ptr<CachedDocument>> t_scopes;

std::filesystem::path normal(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : p;
}

}  // namespace

bool TextRegion::keeps(int index, const Rect& box) const {
    const double y = box.mid_y();
    if (index > end_page || (index == end_page && y >= end_y)) return false;
    return std::none_of(dropped.begin(), dropped.end(),
                        [&](const Band& b) { return b.page == index && y >= b.y0 && y <= b.y1; });
}

bool TextRegion::whole(int index) const {
    return index < end_page && std::none_of(dropped.begin(), dropped.end(),
                                            [&](const Band& b) { return b.page == index; });
}

CachedDocument::CachedDocument(Document doc, std::filesystem::path path)
    : doc_(std::move(doc)), path_(std::move(path)) {}

CachedDocument::CachedDocument(std::shared_ptr<CachedDocument> base, TextRegion region)
    : base_(std::move(base)), region_(std::move(region)), path_(base_->path()) {}

int CachedDocument::page_count() const {
    if (!base_) return doc_->page_count();
    return std::min(base_->page_count(), region_->page_count());
}

CachedDocument::Entry& CachedDocument::entry(int index) {
    if (index < 0 || index >= page_count()) {
        throw PdfError(ErrorCode::kPageOutOfRange, "No page " + std::to_string(index + 1));
    }
    Entry& e = pages_[index];
    // A view draws its base's page; what it reads of it is filtered below.
    if (!e.page && !base_) e.page.emplace(doc_->page(index));
    return e;
}

bool CachedDocument::has_layout(const Entry& e, const WordOptions& options) {
    return std::any_of(e.layouts.begin(), e.layouts.end(),
                       [&](const Layout& l) { return same_options(l.options, options); });
}

CachedDocument::Layout& CachedDocument::layout(int index, const WordOptions& options) {
    Entry& e = entry(index);
    for (Layout& l : e.layouts)
        if (same_options(l.options, options)) return l;
    e.layouts.push_back(Layout{options, std::nullopt, std::nullopt});
    return e.layouts.back();
}

const Page& CachedDocument::page(int index) {
    Entry& e = entry(index);
    return base_ ? base_->page(index) : *e.page;
}

const TextPage& CachedDocument::chars(int index) {
    Entry& e = entry(index);
    if (e.chars) return *e.chars;
    if (!base_) {
        e.chars = e.page->text();
        return *e.chars;
    }
    TextPage kept = base_->chars(index);
    std::erase_if(kept.chars, [&](const TextChar& c) { return !region_->keeps(index, c.box); });
    e.chars = std::move(kept);
    return *e.chars;
}

const std::vector<Word>& CachedDocument::words(int index, const WordOptions& options) {
    Layout& l = layout(index, options);
    if (!l.words) l.words = group_words(chars(index).chars, options);
    return *l.words;
}

const std::vector<TextLine>& CachedDocument::lines(int index, const WordOptions& options) {
    const std::vector<Word>& w = words(index, options);
    Layout& l = layout(index, options);
    if (!l.lines) l.lines = group_lines(w, options);
    return *l.lines;
}

const std::string& CachedDocument::plain_text(int index) {
    Entry& e = entry(index);
    if (e.plain) return *e.plain;
    if (base_) {
        // A page cut by the region reads as its kept rows, one a line.
        e.plain = region_->whole(index) ? base_->plain_text(index) : join_lines(lines(index));
        return *e.plain;
    }
    if (e.chars) {
        e.plain = e.page->plain_text();
    } else {
        PageReading read = e.page->text_and_plain_text();
        e.chars = std::move(read.chars);
        e.plain = std::move(read.plain_text);
    }
    return *e.plain;
}

const std::vector<Table>& CachedDocument::tables(int index) {
    Entry& e = entry(index);
    if (!e.tables) {
        std::vector<Table> found = find_tables(page(index).rulings(), chars(index), TableOptions{});
        // A view keeps the tables that stand in its region.
        if (base_)
            std::erase_if(found, [&](const Table& t) { return !region_->keeps(index, t.box); });
        for (Table& t : found)
            t.page = index + 1;
        e.tables = std::move(found);
    }
    return *e.tables;
}

int CachedDocument::read_all_chars(const std::vector<WordOptions>& layouts) {
    // A view's words are grouped from its own region's characters, not its base's.
    return base_ ? base_->read_chars_before(page_count(), {})
                 : read_chars_before(page_count(), layouts);
}

// Pages are handed out one at a time from a shared counter, so each is read by one thread; a
// helper writes only its own pages' slots, which this thread takes once every helper is joined.
int CachedDocument::read_chars_before(int count, const std::vector<WordOptions>& layouts) {
    std::vector<int> wanted;
    for (int i = 0; i < count; ++i) {
        const auto it = pages_.find(i);
        if (it == pages_.end() || !it->second.chars) wanted.push_back(i);
    }
    const unsigned readers = wanted.size() <= kPagesReadAlone ? 1 : reader_count(wanted.size());
    struct Read {
        TextPage chars;
        std::vector<Layout> layouts;
    };
    std::vector<std::optional<Read>> read(wanted.size());
    int done = 0;  // pages this thread has read or taken from a helper
    std::atomic<size_t> next{0};
    // Set at the first failure: the pages left are read by chars(), which reports it.
    std::atomic<bool> stop{false};
    const auto claim = [&](size_t& k) {
        if (stop.load()) return false;
        k = next.fetch_add(1);
        return k < wanted.size();
    };
    const detail::Deadline limit = detail::deadline();
    const int pages = doc_->page_count();
    const auto help = [&] {
        const detail::DeadlineScope carried(limit);
        std::optional<detail::IsolatedContext> isolated;
        std::optional<Document> own;
        try {
            isolated.emplace(kHelperStore);
            own.emplace(doc_->reopen());
        } catch (...) {
            return;  // the other readers take this one's pages
        }
        if (own->page_count() != pages) return;
        try {
            for (size_t k = 0; claim(k);) {
                Read r{own->page(wanted[k]).text(), {}};
                for (const WordOptions& o : layouts) {
                    std::vector<Word> words = group_words(r.chars.chars, o);
                    std::vector<TextLine> lines = group_lines(words, o);
                    r.layouts.push_back(Layout{o, std::move(words), std::move(lines)});
                }
                read[k] = std::move(r);
            }
        } catch (...) {
            stop.store(true);
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            for (unsigned t = 1; t < readers; ++t)
                helpers.emplace_back(help);
        } catch (const std::system_error&) {
            // fewer helpers: the others and this thread read their pages
        }
        try {
            for (size_t k = 0; claim(k); ++done) {
                for (const WordOptions& o : layouts)
                    lines(wanted[k], o);
                chars(wanted[k]);
            }
        } catch (...) {
            stop.store(true);
        }
    }
    for (size_t k = 0; k < wanted.size(); ++k) {
        if (!read[k]) continue;
        Entry& e = pages_[wanted[k]];
        e.chars = std::move(read[k]->chars);
        for (Layout& l : read[k]->layouts)
            if (!has_layout(e, l.options)) e.layouts.push_back(std::move(l));
        ++done;
    }
    return done;
}

std::shared_ptr<CachedDocument> open_cached(const std::filesystem::path& path,
                                            std::string_view password) {
    return std::make_shared<CachedDocument>(Document::open(path, password), path);
}

SharedScope::SharedScope(std::shared_ptr<CachedDocument> doc) : doc_(std::move(doc)) {
    t_scopes.push_back(doc_);
}

SharedScope::~SharedScope() {
    const auto it = std::find(t_scopes.rbegin(), t_scopes.rend(), doc_);
    if (it != t_scopes.rend()) t_scopes.erase(std::next(it).base());
}

std::shared_ptr<CachedDocument> shared_document(const std::filesystem::path& path,
                                                std::string_view password) {
    if (!t_scopes.empty()) {
        const std::filesystem::path wanted = normal(path);
        for (auto it = t_scopes.rbegin(); it != t_scopes.rend(); ++it) {
            if (normal((*it)->path()) == wanted) return *it;
        }
    }
    return open_cached(path, password);
}

}  // namespace kestrova::pdf
