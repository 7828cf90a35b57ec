/*
 * Opens PDFs with MuPDF from a path or from bytes in memory, and reads page geometry, metadata,
 * text, drawn lines, tables, annotation types and pixels from them. A file passes plain
 * system-level checks before MuPDF parses it; the resulting Document hands out Page objects, which
 * hold their own references to the document and its bytes and so may outlive it. A
 * password-protected Document must be authenticated before pages are loaded. MuPDF reports errors
 * by a long jump, so its calls sit in fz_try blocks that set a flag, and the C++ exception is
 * raised only after the block has ended.
 */
#include "services/pdf/pdf_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "services/pdf/pdf_context.h"
#include "services/pdf/pdf_limits.h"
#include "services/pdf/pdf_tables.h"
#include "services/pdf/pdf_text.h"

namespace kestrova::pdf {

using detail::check_time_limit;
using detail::context;
using detail::raise_caught;

// The switch has no default, so a compiler can warn when a new enumerator lacks a name. A value
// outside the enumerators falls through to the last return and shares its string with kInternal.
std::string_view error_code_name(ErrorCode code) {
    switch (code) {
        case ErrorCode::kFileNotFound:
            return "FILE_NOT_FOUND";
        case ErrorCode::kEmptyFile:
            return "EMPTY_FILE";
        case ErrorCode::kNotPdf:
            return "NOT_PDF";
        case ErrorCode::kCorrupt:
            return "CORRUPT_PDF";
        case ErrorCode::kNeedsPassword:
            return "NEEDS_PASSWORD";
        case ErrorCode::kWrongPassword:
            return "WRONG_PASSWORD";
        case ErrorCode::kPageOutOfRange:
            return "PAGE_OUT_OF_RANGE";
        case ErrorCode::kIo:
            return "IO_ERROR";
        case ErrorCode::kTooLarge:
            return "FILE_TOO_LARGE";
        case ErrorCode::kRender:
            return "RENDER_FAILED";
        case ErrorCode::kEncode:
            return "ENCODE_FAILED";
        case ErrorCode::kInternal:
            return "PDF_ERROR";
    }
    return "PDF_ERROR";
}

// Grows this rectangle to the smallest one covering both: (0, 0, 10, 10) with (5, -2, 12, 8)
// becomes (0, -2, 12, 10). A rectangle of zeros counts as a point at the origin, so a union should
// start from its first real box.
void Rect::include(const Rect& other) {
    x0 = std::min(x0, other.x0);
    y0 = std::min(y0, other.y0);
    x1 = std::max(x1, other.x1);
    y1 = std::max(y1, other.y1);
}

namespace {

// A PDF may carry junk before its header; readers accept the header within the first 1024
// bytes.
bool has_pdf_header(std::string_view head) {
    // The five-character mark must lie wholly inside the window, so it can start at offset 1019 at
    // the latest. Input shorter than 1024 bytes is searched to its end.
    return head.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

}  // namespace

// Each kind of failure keeps its own code, and the order matters: an empty file is reported as
// empty before the header test could call it something other than a PDF. At most the first 1024
// bytes are read here; the structure is left to MuPDF.
void check_pdf_file(const std::filesystem::path& path) {
    check_readable_file(path);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw PdfError(ErrorCode::kIo, "Cannot read " + path.string() + ": " + ec.message());
    if (size == 0) throw PdfError(ErrorCode::kEmptyFile, "The file is empty: " + path.string());
    std::ifstream in(path, std::ios::binary);
    char head[1024];
    in.read(head, sizeof head);
    // A file shorter than the buffer sets the stream's eof and fail bits without being an error,
    // so the test uses bad() and the byte count. A 300-byte file gives a count of 300 and goes on
    // to the header test.
    if (in.bad() || in.gcount() <= 0) {
        throw PdfError(ErrorCode::kIo, "Cannot read " + path.string());
    }
    if (!has_pdf_header(std::string_view(head, static_cast<size_t>(in.gcount())))) {
        throw PdfError(ErrorCode::kNotPdf, "Not a PDF file: " + path.string());
    }
}

namespace {

// Owns one MuPDF reference and drops it on leaving the scope, including when an exception is
// thrown after fz_catch. It must be declared before fz_try, because a long jump out of the block
// runs no destructors. The pointer may stay null, which the drop call accepts. It must not be
// copied, or both copies would drop the same reference.
struct BufferRef {
    fz_context* ctx;
    fz_buffer* p = nullptr;
    ~BufferRef() { fz_drop_buffer(ctx, p); }
};

struct StextRef {
    fz_context* ctx;
    fz_stext_page* p = nullptr;
    ~StextRef() { fz_drop_stext_page(ctx, p); }
};

struct PixmapRef {
    fz_context* ctx;
    fz_pixmap* p = nullptr;
    ~PixmapRef() { fz_drop_pixmap(ctx, p); }
};

std::string buffer_text(fz_context* ctx, fz_buffer* buf) {
    unsigned char* data = nullptr;
    // The text is copied by length and not up to a zero byte, so binary content such as a whole
    // PDF survives, and the string no longer depends on the buffer.
    const size_t len = fz_buffer_storage(ctx, buf, &data);
    return std::string(reinterpret_cast<const char*>(data), len);
}

// MuPDF keeps coordinates as floats; a page size written as 595.28 should read back as
// 595.28, not as the float's binary neighbour 595.280029.
double clean(float f) {
    char buf[32];
    // Without a precision, to_chars writes the fewest digits that still read back as the same
    // float. Parsing those digits as a double gives the decimal value the file most likely wrote:
    // 595.28 and not its float neighbour.
    const auto end = std::to_chars(buf, buf + sizeof buf, f).ptr;
    // Starts from the plain conversion, because from_chars leaves its target untouched when it
    // cannot parse the text.
    double d = f;
    std::from_chars(buf, end, d);
    return d;
}

Rect to_rect(fz_rect r) {
    return Rect{clean(r.x0), clean(r.y0), clean(r.x1), clean(r.y1)};
}

// MuPDF snaps /Rotate to the nearest quarter turn before it lays the page out; the
// geometry reports the turn actually applied.
int snap_rotation(int rotate) {
    // The remainder first: negating the most negative /Rotate a file can hold overflows.
    rotate %= 360;
    // The remainder keeps the sign of its left operand, so -90 stays -90 above and becomes 270
    // here.
    if (rotate < 0) rotate += 360;
    // Adding 45 before the integer division rounds to the nearest quarter: 100 gives 145 / 90 = 1,
    // so 90. 350 gives 395 / 90 = 4, so 360, which the next line turns into 0.
    rotate = 90 * ((rotate + 45) / 90);
    return rotate >= 360 ? 0 : rotate;
}

// Reads the page's dictionary directly and does not load the page. The index counts from 0, the
// reported number from 1. Any MuPDF error makes the whole geometry fail, so no half-filled result
// is returned.
PageGeometry read_geometry(fz_context* ctx, fz_document* doc, int index) {
    PageGeometry g;
    g.number = index + 1;
    fz_rect bounds{}, media{}, crop{};
    int rotate = 0;
    bool has_crop = false;
    bool failed = false;
    // Variables changed inside fz_try and read after it need fz_var. Without it the compiler may
    // keep them in registers, and their values after a long jump would be unspecified.
    fz_var(bounds);
    fz_var(media);
    fz_var(crop);
    fz_var(rotate);
    fz_var(has_crop);
    fz_try(ctx) {
        pdf_document* pdf = pdf_specifics(ctx, doc);
        pdf_obj* obj = pdf_lookup_page_obj(ctx, pdf, index);
        fz_rect box;
        fz_matrix ctm;
        pdf_page_obj_transform(ctx, obj, &box, &ctm);
        // Width and height come from the box after the page transform, so they describe the page
        // as laid out: a 595 by 842 page with a /Rotate of 90 reports 842 by 595. The media and
        // crop boxes below are not turned.
        bounds = fz_transform_rect(box, ctm);
        // These entries may sit on a parent node of the page tree and apply to all pages under it,
        // so the lookup climbs the tree when the page itself has none.
        media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, obj, PDF_NAME(MediaBox)));
        pdf_obj* crop_obj = pdf_dict_get_inheritable(ctx, obj, PDF_NAME(CropBox));
        // A CropBox that is missing or not an array counts as absent, and the media box then
        // stands in for it below.
        has_crop = pdf_is_array(ctx, crop_obj);
        if (has_crop) crop = pdf_to_rect(ctx, crop_obj);
        rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, obj, PDF_NAME(Rotate)));
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed)
        raise_caught(ctx, ErrorCode::kCorrupt, "Cannot read page " + std::to_string(g.number));
    g.width = clean(bounds.x1 - bounds.x0);
    g.height = clean(bounds.y1 - bounds.y0);
    g.media_box = to_rect(media);
    g.crop_box = has_crop ? to_rect(crop) : g.media_box;
    g.rotation = snap_rotation(rotate);
    return g;
}

// The pages the page tree really holds, counted the way MuPDF finds a page by its index (a
// kid that is not a /Pages node is a page) and never more than the root claims. The /Count a
// file writes is only a claim: a few kilobytes can claim two billion pages, and nothing may
// be sized or looped over by that. Each indirect node is visited once, so a tree that loops
// back on itself ends too.
int count_page_leaves(fz_context* ctx, pdf_document* pdf, int claimed) {
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Pages");
    // Without a usable root there is nothing to walk. The zero makes count_pages() report a PDF
    // with no pages.
    if (!pdf_is_dict(ctx, root)) return 0;
    std::vector<pdf_obj*> stack{root};
    std::unordered_set<int> seen;
    int leaves = 0;
    // The walk ends as soon as the claim is met. The count can still overshoot inside one node,
    // since its kids are all looked at: a claim of 3 with five page kids counts 5, and the final
    // min brings it back to 3.
    while (!stack.empty() && leaves < claimed) {
        pdf_obj* node = stack.back();
        stack.pop_back();
        // Only indirect objects have a number to remember, and that is enough, since a loop has to
        // pass through an indirect reference. Pages are never pushed on the stack, so a page
        // listed twice counts twice.
        if (pdf_is_indirect(ctx, node) && !seen.insert(pdf_to_num(ctx, node)).second) continue;
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        const int n = pdf_array_len(ctx, kids);
        // Last kid first onto the stack, so kids are taken in order.
        for (int i = n - 1; i >= 0; --i) {
            pdf_obj* kid = pdf_array_get(ctx, kids, i);
            // Kids that do not resolve to a dictionary, such as null entries, count neither as a
            // page nor as a node.
            if (!pdf_is_dict(ctx, kid)) continue;
            pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
            // /Type decides where it is present. Without it, a kid that has Kids but no MediaBox
            // is taken for an inner node, and anything else for a page.
            const bool inner = type ? pdf_name_eq(ctx, type, PDF_NAME(Pages))
                                    : pdf_dict_get(ctx, kid, PDF_NAME(Kids)) != nullptr &&
                                          pdf_dict_get(ctx, kid, PDF_NAME(MediaBox)) == nullptr;
            if (inner) {
                stack.push_back(kid);
            } else {
                ++leaves;
            }
        }
    }
    return std::min(leaves, claimed);
}

}  // namespace

// Goes from path to descriptor: stat rejects missing paths, directories and devices before
// anything is opened, open shows that the file can be read, and fstat checks the very file that
// was opened. Both the missing and the non-regular case give kFileNotFound.
void check_readable_file(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw PdfError(ErrorCode::kFileNotFound, "File not found: " + path.string());
    }
    // Non-blocking, so a FIFO put in the file's place since the check cannot hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw PdfError(ErrorCode::kIo,
                       "Cannot read " + path.string() + ": " + std::strerror(errno));
    }
    // Refills st from the descriptor, so the size tested below belongs to the opened file and not
    // to whatever the path named earlier. A failed fstat counts as not regular.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) throw PdfError(ErrorCode::kFileNotFound, "File not found: " + path.string());
    // A file of exactly the limit passes. The shift by 30 in the message turns bytes into units of
    // 2^30.
    if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
        throw PdfError(ErrorCode::kTooLarge,
                       "The file is larger than " + std::to_string(kMaxFileBytes >> 30) + " GB");
    }
}

// ---------------------------------------------------------------- Document

Document::Document(fz_document* doc, std::shared_ptr<const std::string> memory)
    : doc_(doc), memory_(std::move(memory)) {
    // The constructor takes over the caller's reference to doc. No destructor runs when a
    // constructor throws, so each path that throws from here must drop the document itself first.
    fz_context* ctx = context();
    int locked = 0;
    bool encrypted = false;
    bool failed = false;
    fz_var(locked);
    fz_var(encrypted);
    fz_try(ctx) {
        pdf_document* pdf = pdf_specifics(ctx, doc_);
        // Encrypted and locked are separate facts. A file whose user password is empty is
        // encrypted, yet MuPDF opens it without asking, so it is not locked.
        encrypted = pdf != nullptr && pdf->crypt != nullptr;
        locked = fz_needs_password(ctx, doc_);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) {
        fz_drop_document(ctx, doc_);
        doc_ = nullptr;
        raise_caught(ctx, ErrorCode::kCorrupt, "Cannot read the PDF");
    }
    encrypted_ = encrypted;
    locked_ = locked != 0;
    if (!locked_) {
        count_pages_or_drop();
        return;
    }
    // A locked file's page tree may sit in encrypted object streams, which cannot be read yet:
    // then the pages are counted once the password has opened it.
    try {
        pages_ = count_pages();
    } catch (const std::exception&) {
        // Zero stands for a count not yet known; count_pages() never returns it. Whatever error
        // was swallowed here comes up again when authenticate() repeats the count.
        pages_ = 0;
    }
}

// Serves the constructor's unlocked path, where an exception would otherwise leave the document
// without an owner. The error is passed on unchanged.
void Document::count_pages_or_drop() {
    try {
        pages_ = count_pages();
    } catch (...) {
        fz_drop_document(context(), doc_);
        doc_ = nullptr;
        throw;
    }
}

// Returns a number from 1 to kMaxPages or throws, so callers need not test the result.
int Document::count_pages() const {
    fz_context* ctx = context();
    int pages = 0;
    bool failed = false;
    fz_var(pages);
    fz_try(ctx) {
        // The first figure only caps the walk on the next lines, which replaces it by the pages
        // found. A claim of 2000000000 over a tree with 12 pages ends as 12, and the limit below
        // is applied to that 12.
        pages = fz_count_pages(ctx, doc_);
        if (pdf_document* pdf = pdf_specifics(ctx, doc_); pdf != nullptr)
            pages = count_page_leaves(ctx, pdf, pages);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) raise_caught(ctx, ErrorCode::kCorrupt, "Cannot read the PDF");
    if (pages <= 0) throw PdfError(ErrorCode::kCorrupt, "The PDF has no pages");
    if (pages > kMaxPages) {
        throw PdfError(ErrorCode::kTooLarge,
                       "The PDF has more than " + std::to_string(kMaxPages) + " pages");
    }
    return pages;
}

// Identifies a file by device, inode, size and modification time in nanoseconds, so both a
// replaced file and one rewritten in place normally show up as a difference. Five seconds and 7 ns
// become 5000000007; the cast comes before the product, so it is computed in 64 bits. A failed
// stat yields a default stamp.
Document::FileStamp Document::stamp_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

Document Document::open(const std::filesystem::path& path) {
    check_pdf_file(path);
    // Taken before MuPDF opens the path, so a file put there afterwards no longer matches the
    // stamp, and reopen() refuses it.
    const FileStamp stamp = stamp_of(path);
    fz_context* ctx = context();
    const std::string name = path.string();
    pdf_document* doc = nullptr;
    bool failed = false;
    fz_var(doc);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, name.c_str());
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) raise_caught(ctx, ErrorCode::kCorrupt, "Cannot open the PDF");
    // The Document now owns the reference. The null second argument marks it as backed by a path,
    // which reopen() uses to choose between the path and the bytes.
    Document opened(&doc->super, nullptr);
    opened.path_ = path;
    opened.stamp_ = stamp;
    return opened;
}

// The password matters only when the file is locked; otherwise it is ignored. An empty one is
// reported as kNeedsPassword, so a caller can tell "ask for a password" from "that password was
// wrong".
Document Document::open(const std::filesystem::path& path, std::string_view password) {
    Document doc = open(path);
    if (doc.needs_password()) {
        if (password.empty()) {
            throw PdfError(ErrorCode::kNeedsPassword, "The PDF is password-protected");
        }
        if (!doc.authenticate(password)) {
            throw PdfError(ErrorCode::kWrongPassword, "The password does not open the PDF");
        }
    }
    return doc;
}

Document Document::open_memory(std::string bytes) {
    if (bytes.empty()) throw PdfError(ErrorCode::kEmptyFile, "The file is empty");
    if (!has_pdf_header(bytes)) throw PdfError(ErrorCode::kNotPdf, "Not a PDF file");
    // The bytes move into a shared, constant string so that this document, its pages and its
    // reopened copies can all read from one block.
    return open_bytes(std::make_shared<const std::string>(std::move(bytes)));
}

// MuPDF reads the string in place and does not copy it, so whoever holds the document must hold
// the string too. That is why the pointer is passed on into the Document.
Document Document::open_bytes(std::shared_ptr<const std::string> memory) {
    fz_context* ctx = context();
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    bool failed = false;
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx) {
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(memory->data()),
                                memory->size());
        doc = pdf_open_document_with_stream(ctx, stream);
    }
    fz_always(ctx) {
        // The document keeps its own reference to the stream, so this one is dropped on success as
        // well as on failure.
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) raise_caught(ctx, ErrorCode::kCorrupt, "Cannot open the PDF");
    return Document(&doc->super, std::move(memory));
}

// Gives a second, independent MuPDF document over the same content, unlocked with the password
// that was accepted earlier. Bytes in memory cannot change and need no check; a path is compared
// with the stamp from the first opening.
Document Document::reopen() const {
    const auto changed = [] {
        return PdfError(ErrorCode::kIo, "The PDF is no longer the file that was opened");
    };
    if (!memory_ && stamp_of(path_) != stamp_) throw changed();
    Document again = memory_ ? open_bytes(memory_) : open(path_);
    // Repeats the comparison with the stamp that open() has just taken, which covers a change
    // between the first check and the opening.
    if (!memory_ && again.stamp_ != stamp_) throw changed();
    if (again.needs_password() && !again.authenticate(password_))
        throw PdfError(ErrorCode::kWrongPassword, "The password does not open the PDF");
    return again;
}

// Ownership of the document passes over, and the null left behind makes the other object's
// destructor do nothing.
Document::Document(Document&& other) noexcept
    : doc_(std::exchange(other.doc_, nullptr)),
      memory_(std::move(other.memory_)),
      path_(std::move(other.path_)),
      stamp_(other.stamp_),
      password_(std::move(other.password_)),
      pages_(other.pages_),
      encrypted_(other.encrypted_),
      locked_(other.locked_) {}

Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) {
        // The old document goes before memory_ is replaced, because its stream may still read from
        // those bytes. The self-assignment test above keeps an object from dropping the document
        // it is about to keep.
        if (doc_ != nullptr) fz_drop_document(context(), doc_);
        doc_ = std::exchange(other.doc_, nullptr);
        memory_ = std::move(other.memory_);
        path_ = std::move(other.path_);
        stamp_ = other.stamp_;
        password_ = std::move(other.password_);
        pages_ = other.pages_;
        encrypted_ = other.encrypted_;
        locked_ = other.locked_;
    }
    return *this;
}

// The body runs before the members are destroyed, so the bytes in memory_ are still there while
// MuPDF lets go of the document.
Document::~Document() {
    if (doc_ != nullptr) fz_drop_document(context(), doc_);
}

bool Document::authenticate(std::string_view password) {
    fz_context* ctx = context();
    // A string_view need not end in a zero byte, which the C call requires, hence the copy.
    const std::string pw(password);
    int ok = 0;
    bool failed = false;
    fz_var(ok);
    fz_try(ctx) {
        ok = fz_authenticate_password(ctx, doc_, pw.c_str());
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) raise_caught(ctx, ErrorCode::kCorrupt, "Cannot check the password");
    if (ok == 0) return false;
    // The count comes before the state changes: if it throws, the document stays locked and no
    // password is stored. A document that was already unlocked keeps its count.
    if (locked_) pages_ = count_pages();
    locked_ = false;
    password_ = pw;
    return true;
}

void Document::require_unlocked() const {
    if (locked_) throw PdfError(ErrorCode::kNeedsPassword, "The PDF is password-protected");
}

int Document::page_count() const {
    // pages_ is 0 when a locked file's page tree could not be read, and then the caller is told a
    // password is needed. A locked file with a readable tree still reports its page count.
    if (pages_ == 0) require_unlocked();
    return pages_;
}

PageGeometry Document::page_geometry(int index) const {
    // The index counts from 0 while the message counts from 1. page_count() throws first if the
    // number of pages is not known yet.
    if (index < 0 || index >= page_count()) {
        throw PdfError(ErrorCode::kPageOutOfRange, "No page " + std::to_string(index + 1));
    }
    check_time_limit("Cannot load page " + std::to_string(index + 1));
    return read_geometry(context(), doc_, index);
}

std::string Document::info(std::string_view key) const {
    fz_context* ctx = context();
    const std::string name = "info:" + std::string(key);
    int need = 0;
    bool failed = false;
    fz_var(need);
    fz_try(ctx) {
        // With no buffer, the call only returns the size needed, including the closing zero byte.
        need = fz_lookup_metadata(ctx, doc_, name.c_str(), nullptr, 0);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) raise_caught(ctx, ErrorCode::kCorrupt, "Cannot read the document information");
    // A missing key gives a negative size and an empty value gives 1; both come back as an empty
    // string.
    if (need <= 1) return {};
    // Sized from the first answer, so a long entry is not cut at a fixed buffer.
    std::string buf(static_cast<size_t>(need), '\0');
    fz_try(ctx) {
        fz_lookup_metadata(ctx, doc_, name.c_str(), buf.data(), need);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) raise_caught(ctx, ErrorCode::kCorrupt, "Cannot read the document information");
    // Cuts the closing zero byte and anything after it. A title of "Report" needs 7 bytes and ends
    // with a size of 6.
    buf.resize(strnlen(buf.data(), buf.size()));
    return buf;
}

std::string Document::xmp_metadata() const {
    fz_context* ctx = context();
    BufferRef buf{ctx};
    bool failed = false;
    fz_var(buf.p);
    fz_try(ctx) {
        pdf_document* pdf = pdf_specifics(ctx, doc_);
        pdf_obj* meta =
            pdf != nullptr ? pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Metadata") : nullptr;
        // A document without metadata, or with an entry that is not a stream, gives an empty
        // string and no error. The stream arrives with its filters already decoded.
        if (pdf_is_stream(ctx, meta)) buf.p = pdf_load_stream(ctx, meta);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) raise_caught(ctx, ErrorCode::kCorrupt, "Cannot read the XMP metadata");
    return buf.p != nullptr ? buffer_text(ctx, buf.p) : std::string();
}

Page Document::page(int index) const {
    // page_geometry() alone would let a locked document through if its page count was readable, so
    // the lock is tested here first. The geometry call then does the range check before MuPDF
    // loads anything.
    require_unlocked();
    PageGeometry geometry = page_geometry(index);
    fz_context* ctx = context();
    fz_page* page = nullptr;
    bool failed = false;
    fz_var(page);
    fz_try(ctx) {
        page = fz_load_page(ctx, doc_, index);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) {
        raise_caught(ctx, ErrorCode::kCorrupt, "Cannot load page " + std::to_string(index + 1));
    }
    // The Page takes over the loaded page's reference and adds a reference of its own to the
    // document. Together with the shared bytes, this lets it live on after this Document is gone.
    return Page(doc_, page, geometry, memory_);
}

std::string Document::decrypted_bytes() const {
    require_unlocked();
    fz_context* ctx = context();
    BufferRef buf{ctx};
    fz_output* out = nullptr;
    bool failed = false;
    fz_var(buf.p);
    fz_var(out);
    fz_try(ctx) {
        pdf_write_options opts;
        // Zeroed options leave the writer's optional steps off; then encryption alone is chosen.
        std::memset(&opts, 0, sizeof opts);
        opts.do_encrypt = PDF_ENCRYPT_NONE;
        buf.p = fz_new_buffer(ctx, size_t{64} * 1024);
        out = fz_new_output_with_buffer(ctx, buf.p);
        pdf_write_document(ctx, pdf_specifics(ctx, doc_), out, &opts);
        // Closing flushes what the output still holds into the buffer and can itself fail, so it
        // belongs inside the try block. The drop below only releases the output.
        fz_close_output(ctx, out);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) raise_caught(ctx, ErrorCode::kInternal, "Cannot write the decrypted PDF");
    return buffer_text(ctx, buf.p);
}

void Document::save_decrypted(const std::filesystem::path& dest) const {
    // The bytes are complete before the destination is opened, so a failed conversion does not
    // truncate a file that already exists there.
    const std::string bytes = decrypted_bytes();
    // An existing file is emptied, and a symbolic link as the last path component is refused. The
    // mode 0600, read and write for the owner only, applies when this call creates the file.
    const int fd =
        ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw PdfError(ErrorCode::kIo,
                       "Cannot create " + dest.string() + ": " + std::strerror(errno));
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // One write may take fewer bytes than offered, so the loop goes on from where it stopped:
        // of 100000 bytes with 65536 taken, the next call offers the remaining 34464. An
        // interrupted call has written nothing and is simply repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved at once, because the close below may overwrite errno.
            const int err = errno;
            ::close(fd);
            throw PdfError(ErrorCode::kIo,
                           "Cannot write " + dest.string() + ": " + std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so the result is checked before the
    // save counts as done.
    if (::close(fd) != 0) {
        throw PdfError(ErrorCode::kIo,
                       "Cannot write " + dest.string() + ": " + std::strerror(errno));
    }
}

// ---------------------------------------------------------------- Page

Page::Page(fz_document* doc, fz_page* page, PageGeometry geometry,
           std::shared_ptr<const std::string> memory)
    : doc_(fz_keep_document(context(), doc)),
      page_(page),
      memory_(std::move(memory)),
      geometry_(geometry) {}

// Both references pass over together. The two nulls left behind let the other object's destructor
// return before it asks for a context.
Page::Page(Page&& other) noexcept
    : doc_(std::exchange(other.doc_, nullptr)),
      page_(std::exchange(other.page_, nullptr)),
      memory_(std::move(other.memory_)),
      geometry_(other.geometry_) {}

Page& Page::operator=(Page&& other) noexcept {
    if (this != &other) {
        fz_context* ctx = context();
        // The page is dropped before the document it belongs to, and the bytes are replaced last,
        // since the document may read from them.
        fz_drop_page(ctx, page_);
        fz_drop_document(ctx, doc_);
        doc_ = std::exchange(other.doc_, nullptr);
        page_ = std::exchange(other.page_, nullptr);
        memory_ = std::move(other.memory_);
        geometry_ = other.geometry_;
    }
    return *this;
}

Page::~Page() {
    if (page_ == nullptr && doc_ == nullptr) return;
    fz_context* ctx = context();
    fz_drop_page(ctx, page_);
    fz_drop_document(ctx, doc_);
}

namespace {

// A line whose baseline rises by less than this per unit of run (about 5 degrees) is read along
// its row: a figure set at a slight tilt is still the row's. A watermark or a margin label is
// turned far more.
constexpr float kMostUprightSlope = 0.09F;

// Flattens MuPDF's tree of blocks, lines and characters into one list in the same order. A first
// pass only counts, so the list is allocated once. Non-text blocks are skipped in both passes, and
// everything is copied, so the result does not need the MuPDF page.
TextPage to_text_page(fz_context* ctx, const fz_stext_page* text, const PageGeometry& geometry) {
    TextPage out;
    out.geometry = geometry;
    size_t count = 0;
    for (fz_stext_block* block = text->first_block; block != nullptr; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (fz_stext_line* line = block->u.t.first_line; line != nullptr; line = line->next) {
            for (fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next)
                ++count;
        }
    }
    out.chars.reserve(count);
    // Grows in step with out.fonts, so a font's position here is also the index of its name there.
    // Fonts are told apart by pointer, so two fonts with the same name get two entries.
    std::vector<fz_font*> font_keys;
    fz_font* last_font = nullptr;
    uint16_t last_id = 0;
    uint32_t line_no = 0;
    for (fz_stext_block* block = text->first_block; block != nullptr; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (fz_stext_line* line = block->u.t.first_line; line != nullptr; line = line->next) {
            // The direction is a unit vector, so its y part is the sine of the tilt: 3 degrees
            // gives about 0.05 and passes, 10 degrees gives about 0.17 and fails. A positive x
            // part rules out upside-down lines, and writing mode 0 rules out vertical ones.
            const bool upright =
                line->wmode == 0 && line->dir.x > 0 && std::fabs(line->dir.y) < kMostUprightSlope;
            for (fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next) {
                // Neighbouring characters mostly share a font, so the search through the known
                // fonts runs only when it changes.
                if (ch->font != last_font) {
                    size_t i = 0;
                    while (i < font_keys.size() && font_keys[i] != ch->font)
                        ++i;
                    if (i == font_keys.size()) {
                        font_keys.push_back(ch->font);
                        const char* name = ch->font != nullptr ? fz_font_name(ctx, ch->font) : "";
                        out.fonts.emplace_back(name != nullptr ? name : "");
                    }
                    last_font = ch->font;
                    last_id = static_cast<uint16_t>(std::min<size_t>(i, UINT16_MAX));
                }
                // The quad may be tilted; the box is the upright rectangle around it, so a tilted
                // character's box is larger than the character.
                const fz_rect box = fz_rect_from_quad(ch->quad);
                TextChar c;
                c.c = static_cast<char32_t>(ch->c);
                c.box = Rect{box.x0, box.y0, box.x1, box.y1};
                c.origin = Point{ch->origin.x, ch->origin.y};
                c.size = ch->size;
                // Keeps the low 24 bits, eight for each of red, green and blue: 0xFF102030 becomes
                // 0x102030.
                c.color = static_cast<uint32_t>(ch->color) & 0xFFFFFFu;
                c.font = last_id;
                c.upright = upright;
                c.line = line_no;
                out.chars.push_back(c);
            }
            // Numbers run on across blocks, so two characters share a number only if MuPDF put
            // them on the same line.
            ++line_no;
        }
    }
    return out;
}

// Blanks that MuPDF would infer from gaps are left out of the characters: word breaks are ours.
fz_stext_options char_options() {
    fz_stext_options opts;
    std::memset(&opts, 0, sizeof opts);
    opts.flags = FZ_STEXT_INHIBIT_SPACES;
    return opts;
}

// MuPDF's own plain text keeps its inferred blanks.
fz_stext_options plain_options() {
    fz_stext_options opts;
    std::memset(&opts, 0, sizeof opts);
    return opts;
}

// A device that hands every call on to two others, so one interpretation of a page's contents
// feeds two text devices. It offers exactly the calls its targets offer (the interpreter
// behaves as it would for either alone) and passes them through the public entry points,
// which keep each target's own clip stack as a direct run would.
struct TeeDevice {
    // The base struct must stay the first member, because MuPDF passes a pointer to it and first()
    // and second() cast that back to the whole. The two targets are borrowed: the tee never drops
    // them.
    fz_device super;
    fz_device* a;
    fz_device* b;
};

fz_device* first(fz_device* dev) {
    return reinterpret_cast<TeeDevice*>(dev)->a;
}
fz_device* second(fz_device* dev) {
    return reinterpret_cast<TeeDevice*>(dev)->b;
}

// What the interpreter sets on the device it runs (Type 3 glyph boxes and colour use) reaches
// both targets before each call.
void sync(fz_device* dev) {
    // The copy goes one way, from the tee to the targets; what a target changes in its own flags
    // is overwritten at the next call.
    for (fz_device* t : {first(dev), second(dev)}) {
        t->flags = dev->flags;
        t->d1_rect = dev->d1_rect;
    }
}

// `params` and `args` are the tails of a parameter and an argument list (KESTROVA_P), which
// parentheses would break.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KESTROVA_TEE(name, params, args)                      \
    void tee_##name(fz_context* ctx, fz_device* dev params) { \
        sync(dev);                                            \
        fz_##name(ctx, first(dev) args);                      \
        fz_##name(ctx, second(dev) args);                     \
    }
// NOLINTEND(bugprone-macro-parentheses)
#define KESTROVA_P(...) , __VA_ARGS__
// Each use defines one tee_ function that syncs, then calls the first target, then the second.
// Both thus see the same calls in the same order. If the first call throws, the second is not
// made.
KESTROVA_TEE(fill_path,
             KESTROVA_P(const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace* cs,
                        const float* color, float alpha, fz_color_params cp),
             KESTROVA_P(path, even_odd, ctm, cs, color, alpha, cp))
KESTROVA_TEE(stroke_path,
             KESTROVA_P(const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                        fz_colorspace* cs, const float* color, float alpha, fz_color_params cp),
             KESTROVA_P(path, stroke, ctm, cs, color, alpha, cp))
KESTROVA_TEE(clip_path,
             KESTROVA_P(const fz_path* path, int even_odd, fz_matrix ctm, fz_rect scissor),
             KESTROVA_P(path, even_odd, ctm, scissor))
KESTROVA_TEE(clip_stroke_path,
             KESTROVA_P(const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                        fz_rect scissor),
             KESTROVA_P(path, stroke, ctm, scissor))
KESTROVA_TEE(fill_text,
             KESTROVA_P(const fz_text* text, fz_matrix ctm, fz_colorspace* cs, const float* color,
                        float alpha, fz_color_params cp),
             KESTROVA_P(text, ctm, cs, color, alpha, cp))
KESTROVA_TEE(stroke_text,
             KESTROVA_P(const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                        fz_colorspace* cs, const float* color, float alpha, fz_color_params cp),
             KESTROVA_P(text, stroke, ctm, cs, color, alpha, cp))
KESTROVA_TEE(clip_text, KESTROVA_P(const fz_text* text, fz_matrix ctm, fz_rect scissor),
             KESTROVA_P(text, ctm, scissor))
KESTROVA_TEE(clip_stroke_text,
             KESTROVA_P(const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                        fz_rect scissor),
             KESTROVA_P(text, stroke, ctm, scissor))
KESTROVA_TEE(ignore_text, KESTROVA_P(const fz_text* text, fz_matrix ctm), KESTROVA_P(text, ctm))
KESTROVA_TEE(fill_shade,
             KESTROVA_P(fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params cp),
             KESTROVA_P(shade, ctm, alpha, cp))
KESTROVA_TEE(fill_image,
             KESTROVA_P(fz_image* image, fz_matrix ctm, float alpha, fz_color_params cp),
             KESTROVA_P(image, ctm, alpha, cp))
KESTROVA_TEE(fill_image_mask,
             KESTROVA_P(fz_image* image, fz_matrix ctm, fz_colorspace* cs, const float* color,
                        float alpha, fz_color_params cp),
             KESTROVA_P(image, ctm, cs, color, alpha, cp))
KESTROVA_TEE(clip_image_mask, KESTROVA_P(fz_image* image, fz_matrix ctm, fz_rect scissor),
             KESTROVA_P(image, ctm, scissor))
KESTROVA_TEE(pop_clip, , )
KESTROVA_TEE(begin_mask,
             KESTROVA_P(fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
                        fz_color_params cp),
             KESTROVA_P(area, luminosity, cs, bc, cp))
KESTROVA_TEE(end_mask, , )
KESTROVA_TEE(begin_group,
             KESTROVA_P(fz_rect area, fz_colorspace* cs, int isolated, int knockout, int blendmode,
                        float alpha),
             KESTROVA_P(area, cs, isolated, knockout, blendmode, alpha))
KESTROVA_TEE(end_group, , )
KESTROVA_TEE(end_tile, , )
KESTROVA_TEE(render_flags, KESTROVA_P(int set, int clear), KESTROVA_P(set, clear))
KESTROVA_TEE(set_default_colorspaces, KESTROVA_P(fz_default_colorspaces* cs), KESTROVA_P(cs))
KESTROVA_TEE(begin_layer, KESTROVA_P(const char* name), KESTROVA_P(name))
KESTROVA_TEE(end_layer, , )
#undef KESTROVA_P
#undef KESTROVA_TEE

// A tile the targets may cache is not run again; with two targets each must agree.
int tee_begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep,
                   float ystep, fz_matrix ctm, int id) {
    sync(dev);
    const int a = fz_begin_tile_id(ctx, first(dev), area, view, xstep, ystep, ctm, id);
    const int b = fz_begin_tile_id(ctx, second(dev), area, view, xstep, ystep, ctm, id);
    // A nonzero result tells the interpreter to skip the tile's contents. If one target returns 5
    // and the other 0, the answer is 0, so the contents run for the one that still needs them.
    return a != 0 && b != 0 ? a : 0;
}

// Closing the tee closes both targets, so its user must not close them as well.
void tee_close_device(fz_context* ctx, fz_device* dev) {
    fz_close_device(ctx, first(dev));
    fz_close_device(ctx, second(dev));
}

// Only what two devices of one kind offer alike can be shared: the same calls, the same hints.
bool same_shape(const fz_device* a, const fz_device* b) {
    // Records for each call only whether it is present, not which function it is. The list must
    // cover the calls that new_tee() passes on, or a difference between two devices would go
    // unnoticed.
    const auto offers = [](const fz_device* d) {
        return std::array<bool, 26>{
            d->close_device != nullptr,    d->drop_device != nullptr,
            d->fill_path != nullptr,       d->stroke_path != nullptr,
            d->clip_path != nullptr,       d->clip_stroke_path != nullptr,
            d->fill_text != nullptr,       d->stroke_text != nullptr,
            d->clip_text != nullptr,       d->clip_stroke_text != nullptr,
            d->ignore_text != nullptr,     d->fill_shade != nullptr,
            d->fill_image != nullptr,      d->fill_image_mask != nullptr,
            d->clip_image_mask != nullptr, d->pop_clip != nullptr,
            d->begin_mask != nullptr,      d->end_mask != nullptr,
            d->begin_group != nullptr,     d->end_group != nullptr,
            d->begin_tile != nullptr,      d->end_tile != nullptr,
            d->render_flags != nullptr,    d->set_default_colorspaces != nullptr,
            d->begin_layer != nullptr,     d->end_layer != nullptr};
    };
    return a->hints == b->hints && a->flags == b->flags && offers(a) == offers(b);
}

// The tee over `a` and `b`, offering the calls `a` offers.
fz_device* new_tee(fz_context* ctx, fz_device* a, fz_device* b) {
    // The memory comes zeroed, so a call not set below stays null and counts as not offered.
    // drop_device is one of these, which leaves both targets to their own holders.
    auto* tee = fz_new_derived_device(ctx, TeeDevice);
    tee->a = a;
    tee->b = b;
    fz_device& d = tee->super;
    d.hints = a->hints;
    d.flags = a->flags;
    d.close_device = tee_close_device;
// Only a is asked what it offers, so the caller must have compared both devices with same_shape()
// first.
#define KESTROVA_OFFER(name) d.name = a->name != nullptr ? tee_##name : nullptr
    KESTROVA_OFFER(fill_path);
    KESTROVA_OFFER(stroke_path);
    KESTROVA_OFFER(clip_path);
    KESTROVA_OFFER(clip_stroke_path);
    KESTROVA_OFFER(fill_text);
    KESTROVA_OFFER(stroke_text);
    KESTROVA_OFFER(clip_text);
    KESTROVA_OFFER(clip_stroke_text);
    KESTROVA_OFFER(ignore_text);
    KESTROVA_OFFER(fill_shade);
    KESTROVA_OFFER(fill_image);
    KESTROVA_OFFER(fill_image_mask);
    KESTROVA_OFFER(clip_image_mask);
    KESTROVA_OFFER(pop_clip);
    KESTROVA_OFFER(begin_mask);
    KESTROVA_OFFER(end_mask);
    KESTROVA_OFFER(begin_group);
    KESTROVA_OFFER(end_group);
    KESTROVA_OFFER(begin_tile);
    KESTROVA_OFFER(end_tile);
    KESTROVA_OFFER(render_flags);
    KESTROVA_OFFER(set_default_colorspaces);
    KESTROVA_OFFER(begin_layer);
    KESTROVA_OFFER(end_layer);
#undef KESTROVA_OFFER
    return &tee->super;
}

struct DeviceRef {
    fz_context* ctx;
    fz_device* p = nullptr;
    ~DeviceRef() { fz_drop_device(ctx, p); }
};

}  // namespace

// Interprets the page anew at each call and keeps no result. spans(), words(), lines() and
// tables() all start from here, so a caller that needs several of them pays for each.
TextPage Page::text() const {
    fz_context* ctx = context();
    StextRef text{ctx};
    bool failed = false;
    fz_var(text.p);
    fz_try(ctx) {
        const fz_stext_options opts = char_options();
        text.p = fz_new_stext_page_from_page(ctx, page_, &opts);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) raise_caught(ctx, ErrorCode::kCorrupt, "Cannot read the page text");
    return to_text_page(ctx, text.p, geometry_);
}

// Needs its own run, because the options fix at interpretation time whether blanks are inferred;
// they cannot be added to the characters from text() afterwards.
std::string Page::plain_text() const {
    fz_context* ctx = context();
    StextRef text{ctx};
    BufferRef buf{ctx};
    bool failed = false;
    fz_var(text.p);
    fz_var(buf.p);
    fz_try(ctx) {
        const fz_stext_options opts = plain_options();
        text.p = fz_new_stext_page_from_page(ctx, page_, &opts);
        buf.p = fz_new_buffer_from_stext_page(ctx, text.p);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) raise_caught(ctx, ErrorCode::kCorrupt, "Cannot read the page text");
    return buffer_text(ctx, buf.p);
}

// Gives the same pair as text() and plain_text() but interprets the contents once, through a tee
// that feeds two text devices with different options. It falls back to the two separate runs when
// the devices differ or anything fails.
PageReading Page::text_and_plain_text() const {
    fz_context* ctx = context();
    StextRef chars{ctx}, plain{ctx};
    // Declared after the text pages they write into, so the devices are destroyed before those
    // pages, and the tee before its targets.
    DeviceRef chars_dev{ctx}, plain_dev{ctx}, tee{ctx};
    BufferRef buf{ctx};
    bool failed = false, shared = true;
    fz_var(chars.p);
    fz_var(plain.p);
    fz_var(chars_dev.p);
    fz_var(plain_dev.p);
    fz_var(tee.p);
    fz_var(buf.p);
    fz_var(shared);
    fz_try(ctx) {
        // As MuPDF builds a text page from a page: the page's bounds, its contents only.
        const fz_rect bounds = fz_bound_page(ctx, page_);
        const fz_stext_options char_opts = char_options(), plain_opts = plain_options();
        chars.p = fz_new_stext_page(ctx, bounds);
        plain.p = fz_new_stext_page(ctx, bounds);
        chars_dev.p = fz_new_stext_device(ctx, chars.p, &char_opts);
        plain_dev.p = fz_new_stext_device(ctx, plain.p, &plain_opts);
        shared = same_shape(chars_dev.p, plain_dev.p);
        if (shared) {
            tee.p = new_tee(ctx, chars_dev.p, plain_dev.p);
            fz_run_page_contents(ctx, page_, tee.p, fz_identity, nullptr);
            // Closing comes before the text is taken out, since the devices finish their text
            // pages when they are closed.
            fz_close_device(ctx, tee.p);
            buf.p = fz_new_buffer_from_stext_page(ctx, plain.p);
        }
    }
    fz_catch(ctx) {
        failed = true;
    }
    // A page that fails is read again each way alone, so it fails (or not) as each would.
    if (failed || !shared) return PageReading{text(), plain_text()};
    return PageReading{to_text_page(ctx, chars.p, geometry_), buffer_text(ctx, buf.p)};
}

std::vector<Span> Page::spans() const {
    return group_spans(text());
}

std::vector<Word> Page::words(const WordOptions& options) const {
    return group_words(text().chars, options);
}

std::vector<TextLine> Page::lines(const WordOptions& options) const {
    // The same options steer both steps: first characters into words, then words into lines.
    return group_lines(group_words(text().chars, options), options);
}

namespace {

// Collects the straight, axis-aligned pieces of every stroked or filled path.
struct RulingCollector {
    std::vector<Segment> segments;
    // Set when the list could not grow. The collecting functions are called from MuPDF's C code,
    // which a C++ exception must not cross, so the failure is noted here and raised by rulings()
    // afterwards.
    bool failed = false;
};

// As with the tee, the base struct comes first so the device pointer can be cast back. The
// collector belongs to rulings() and outlives the device.
struct RulingDevice {
    fz_device super;
    RulingCollector* out;
};

// State for one path: where the current subpath began and where the pen is now. Both stay in the
// path's own coordinates; add_segment() applies the matrix.
struct PathWalk {
    fz_matrix ctm;
    RulingCollector* out;
    fz_point start{0, 0};
    fz_point cur{0, 0};
};

// Measured after the matrix is applied. The ends of a line may differ by up to this much across
// its direction and still count as straight.
constexpr float kAxisSlack = 0.5f;

// Turns one edge into a level or plumb segment, smaller end first, at the mean of the two ends:
// (10, 100.2) to (200, 100.4) becomes a level line at about 100.3 from 10 to 200. Slanted edges
// and edges of zero length are dropped. A tiny edge that would fit both cases is taken as level,
// because that test comes first.
void add_segment(PathWalk* w, fz_point a, fz_point b) {
    a = fz_transform_point(a, w->ctm);
    b = fz_transform_point(b, w->ctm);
    Segment s;
    if (std::fabs(a.y - b.y) <= kAxisSlack && a.x != b.x) {
        const double y = (a.y + b.y) / 2.0;
        s.a = Point{std::min(a.x, b.x), y};
        s.b = Point{std::max(a.x, b.x), y};
    } else if (std::fabs(a.x - b.x) <= kAxisSlack && a.y != b.y) {
        const double x = (a.x + b.x) / 2.0;
        s.a = Point{x, std::min(a.y, b.y)};
        s.b = Point{x, std::max(a.y, b.y)};
    } else {
        return;
    }
    try {
        w->out->segments.push_back(s);
    } catch (...) {
        w->out->failed = true;
    }
}

void walk_moveto(fz_context*, void* arg, float x, float y) {
    auto* w = static_cast<PathWalk*>(arg);
    w->start = w->cur = fz_make_point(x, y);
}
void walk_lineto(fz_context*, void* arg, float x, float y) {
    auto* w = static_cast<PathWalk*>(arg);
    const fz_point p = fz_make_point(x, y);
    add_segment(w, w->cur, p);
    w->cur = p;
}
// Curves give no segment, but the pen must still move to their end, or the next straight line
// would start from the wrong place. The other curve forms below work alike.
void walk_curveto(fz_context*, void* arg, float, float, float, float, float x3, float y3) {
    static_cast<PathWalk*>(arg)->cur = fz_make_point(x3, y3);
}
void walk_closepath(fz_context*, void* arg) {
    auto* w = static_cast<PathWalk*>(arg);
    // The closing edge is a real line on the page. If the pen is already back at the start, both
    // points are equal and add_segment() drops it.
    add_segment(w, w->cur, w->start);
    w->cur = w->start;
}
void walk_quadto(fz_context*, void* arg, float, float, float x2, float y2) {
    static_cast<PathWalk*>(arg)->cur = fz_make_point(x2, y2);
}
void walk_curvetov(fz_context*, void* arg, float, float, float x3, float y3) {
    static_cast<PathWalk*>(arg)->cur = fz_make_point(x3, y3);
}
void walk_rectto(fz_context*, void* arg, float x1, float y1, float x2, float y2) {
    auto* w = static_cast<PathWalk*>(arg);
    const fz_point p1 = fz_make_point(x1, y1), p2 = fz_make_point(x2, y1);
    const fz_point p3 = fz_make_point(x2, y2), p4 = fz_make_point(x1, y2);
    add_segment(w, p1, p2);
    add_segment(w, p2, p3);
    add_segment(w, p3, p4);
    add_segment(w, p4, p1);
    w->start = w->cur = p1;
}

void walk_curvetoy(fz_context*, void* arg, float, float, float x3, float y3) {
    static_cast<PathWalk*>(arg)->cur = fz_make_point(x3, y3);
}

// The entries are matched by position, so they must follow the field order of fz_path_walker.
const fz_path_walker kWalker = {walk_moveto, walk_lineto,   walk_curveto,  walk_closepath,
                                walk_quadto, walk_curvetov, walk_curvetoy, walk_rectto};

void collect_path(fz_context* ctx, fz_device* dev, const fz_path* path, fz_matrix ctm) {
    // Each path starts with fresh pen state, while the segments of all paths gather in the one
    // collector.
    PathWalk walk{ctm, reinterpret_cast<RulingDevice*>(dev)->out};
    fz_walk_path(ctx, path, &kWalker, &walk);
}

void ruling_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm,
                      fz_colorspace*, const float*, float alpha, fz_color_params) {
    // A fully transparent path leaves no mark and is skipped. The colour is not looked at, so a
    // line in the background colour counts too.
    if (alpha > 0) collect_path(ctx, dev, path, ctm);
}

// The stroke's width and dashes are not used: the segment follows the centre of the line, and a
// dashed line comes out as one piece.
void ruling_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                        const fz_stroke_state*, fz_matrix ctm, fz_colorspace*, const float*,
                        float alpha, fz_color_params) {
    if (alpha > 0) collect_path(ctx, dev, path, ctm);
}

}  // namespace

std::vector<Segment> Page::rulings() const {
    fz_context* ctx = context();
    RulingCollector collector;
    fz_device* dev = nullptr;
    bool failed = false;
    fz_var(dev);
    fz_try(ctx) {
        auto* rd = fz_new_derived_device(ctx, RulingDevice);
        rd->out = &collector;
        // Only these two calls are set, so text, images and shadings pass by. Clips are not
        // followed either, so a line partly hidden by one is reported at full length.
        rd->super.fill_path = ruling_fill_path;
        rd->super.stroke_path = ruling_stroke_path;
        dev = &rd->super;
        // Unlike the text functions, this runs annotations and form fields as well as the page
        // contents. The identity matrix keeps the segments in the page space that text() uses,
        // which tables() needs to match the two.
        fz_run_page(ctx, page_, dev, fz_identity, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) raise_caught(ctx, ErrorCode::kCorrupt, "Cannot read the page drawing");
    // Raised only now, when MuPDF has finished and the device has been dropped.
    if (collector.failed) throw std::bad_alloc();
    return std::move(collector.segments);
}

std::vector<Table> Page::tables(const TableOptions& options) const {
    return find_tables(rulings(), text(), options);
}

std::vector<std::string> Page::annotation_types() const {
    fz_context* ctx = context();
    pdf_obj* annots = nullptr;
    int count = 0;
    bool failed = false;
    fz_var(annots);
    fz_var(count);
    fz_try(ctx) {
        pdf_page* page = pdf_page_from_fz_page(ctx, page_);
        if (page != nullptr) annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
        // A page without annotations, or with an entry that is not an array, counts as 0 and
        // yields an empty list.
        count = pdf_array_len(ctx, annots);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) raise_caught(ctx, ErrorCode::kCorrupt, "Cannot read the page annotations");
    // Names point into objects the open document keeps; copied once MuPDF is done.
    std::vector<const char*> names;
    // Room for every entry is set aside before fz_try, so the push_back calls inside need no
    // memory and cannot throw through MuPDF's error handling.
    names.reserve(static_cast<size_t>(count));
    fz_try(ctx) {
        for (int i = 0; i < count; ++i) {
            pdf_obj* subtype = pdf_dict_get(ctx, pdf_array_get(ctx, annots, i), PDF_NAME(Subtype));
            // Form fields are annotations of subtype Widget and are left out, as are entries whose
            // subtype is not a name. The list can thus be shorter than the array; repeated types
            // stay, in the array's order.
            if (!pdf_is_name(ctx, subtype) || pdf_name_eq(ctx, subtype, PDF_NAME(Widget))) continue;
            names.push_back(pdf_to_name(ctx, subtype));
        }
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) raise_caught(ctx, ErrorCode::kCorrupt, "Cannot read the page annotations");
    return std::vector<std::string>(names.begin(), names.end());
}

Pixmap Page::render(const RenderOptions& options) const {
    // Written as a negated comparison so that NaN is refused too, since NaN compares false with
    // everything. The upper limit of 2400 itself is allowed.
    if (!(options.dpi > 0) || options.dpi > 2400) {
        throw PdfError(ErrorCode::kRender, "Unsupported resolution");
    }
    fz_context* ctx = context();
    PixmapRef pix{ctx};
    bool failed = false;
    fz_var(pix.p);
    fz_try(ctx) {
        // A PDF unit is 1/72 inch, so 144 dpi gives a zoom of 2, and a 595 by 842 page becomes
        // 1190 by 1684 pixels.
        const float zoom = static_cast<float>(options.dpi / 72.0);
        const fz_matrix ctm =
            fz_concat(fz_scale(zoom, zoom), fz_rotate(static_cast<float>(options.rotate)));
        fz_colorspace* cs =
            options.colour == ColourSpace::kGray ? fz_device_gray(ctx) : fz_device_rgb(ctx);
        pix.p = fz_new_pixmap_from_page(ctx, page_, ctm, cs, options.alpha ? 1 : 0);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed)
        raise_caught(ctx, ErrorCode::kRender,
                     "Cannot render page " + std::to_string(geometry_.number));

    Pixmap out;
    out.width = fz_pixmap_width(ctx, pix.p);
    out.height = fz_pixmap_height(ctx, pix.p);
    // The count includes the alpha channel: RGB gives 3, RGB with alpha gives 4.
    out.components = fz_pixmap_components(ctx, pix.p);
    out.alpha = fz_pixmap_alpha(ctx, pix.p) != 0;
    const size_t row = static_cast<size_t>(out.width) * static_cast<size_t>(out.components);
    // MuPDF's rows may be longer than their pixels need, so the stride steps through the source
    // and the packed row length through the result. At 1190 pixels of RGB, each packed row is 3570
    // bytes.
    const size_t stride = static_cast<size_t>(fz_pixmap_stride(ctx, pix.p));
    const unsigned char* src = fz_pixmap_samples(ctx, pix.p);
    out.samples.resize(row * static_cast<size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        std::memcpy(out.samples.data() + row * static_cast<size_t>(y),
                    src + stride * static_cast<size_t>(y), row);
    }
    return out;
}

}  // namespace kestrova::pdf
