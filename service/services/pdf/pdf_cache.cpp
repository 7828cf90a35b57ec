#include "services/pdf/pdf_cache.h"

#include <algorithm>
#include <utility>

#include "services/pdf/pdf_tables.h"
#include "services/pdf/pdf_text.h"

namespace kestrova::pdf {
namespace {

bool same_options(const WordOptions& a, const WordOptions& b) {
    return a.x_tolerance == b.x_tolerance && a.y_tolerance == b.y_tolerance &&
           a.keep_blanks == b.keep_blanks;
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
