/*
 * Rewrites the numbers in a workbook's sheets and charts to the shortest text that reads back as
 * the same double. The workbook is taken apart as a zip through its central directory, the XML of
 * matching members is unpacked, changed and packed again, and a new archive is put together in
 * memory. Members that do not change keep their stored bytes. Each failure is thrown as a
 * runtime_error, and since the file is opened for writing only once the new bytes are complete,
 * one raised before that leaves it untouched.
 */
#include "services/reports/engine/xlsx/number_text.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kestrova::reports::xlsx {
namespace {

// Record signatures as read_u32 returns them, least significant byte first: 0x04034b50 stands in
// the file as the bytes 50 4b 03 04.
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndOfDirectory = 0x06054b50;
// Sizes of the fixed part of each record; names, extra fields and comments of varying length come
// after it.
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndSize = 22;
// The end record may be followed by a comment of up to 65535 bytes.
constexpr size_t kMaxCommentSize = 0xFFFF;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// When set, a member's checksum and sizes follow its data instead of standing in the local header.
constexpr uint16_t kDataDescriptorFlag = 0x0008;
// Raw deflate streams, as zip members hold them.
constexpr int kRawWindowBits = -15;
constexpr int kMemLevel = 8;

// Being noreturn, it can end a function that returns a value, as in end_record.
[[noreturn]] void bad_zip(const std::string& why) {
    throw std::runtime_error("Cannot rewrite workbook numbers: " + why);
}

// The bounds check here guards each header field read in the archive. The result is 32 bits wide
// so that read_u32 can shift it by 16; the bytes 34 12 give 0x1234.
uint32_t read_u16(std::string_view b, size_t at) {
    if (at + 2 > b.size()) bad_zip("truncated file");
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
uint32_t read_u32(std::string_view b, size_t at) {
    return read_u16(b, at) | read_u16(b, at + 2) << 16;
}
void put_u16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put_u32(std::string& out, uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

// `crc` and `size` describe the unpacked content, while `data` holds the stored bytes. Whoever
// replaces the content must set all of them, and `method`, together.
struct Member {
    std::string name;
    uint16_t flags = 0, method = 0, time = 0, date = 0;
    uint32_t crc = 0, size = 0;
    std::string data;  // as stored (compressed when method is deflate)
};

// `size` is the unpacked size from the directory. The output gets exactly that room and is filled
// in one call, so a stream that is longer, shorter or broken ends in an exception.
std::string inflate_raw(const std::string& data, uint32_t size) {
    std::string out(size, '\0');
    z_stream z{};
    if (inflateInit2(&z, kRawWindowBits) != Z_OK) bad_zip("inflate init");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (rc != Z_STREAM_END || z.total_out != size) bad_zip("damaged member");
    return out;
}

std::string deflate_raw(const std::string& text) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, kMemLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        bad_zip("deflate init");
    // deflateBound gives an upper limit for the packed size, so a single call with Z_FINISH can
    // complete. The string is cut to the bytes really written afterwards.
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) bad_zip("deflate failed");
    return out;
}

size_t end_record(std::string_view zip) {
    if (zip.size() < kEndSize) bad_zip("too short");
    // Searches backwards from the last place the record can start, no further than the longest
    // comment allows. In a file of 100 bytes the first position tried is 78 and the last is 0; the
    // decrement inside the condition lets the unsigned index reach 0 without wrapping.
    const size_t lowest =
        zip.size() > kEndSize + kMaxCommentSize ? zip.size() - kEndSize - kMaxCommentSize : 0;
    for (size_t at = zip.size() - kEndSize + 1; at-- > lowest;)
        if (read_u32(zip, at) == kEndOfDirectory) return at;
    bad_zip("no end of central directory");
}

// Takes sizes and checksums from the central directory, because local headers may leave them out
// when a data descriptor is used. Extra fields and comments are stepped over and not kept.
std::vector<Member> read_members(std::string_view zip) {
    const size_t end = end_record(zip);
    const uint32_t count = read_u16(zip, end + 10);
    size_t at = read_u32(zip, end + 16);
    std::vector<Member> members;
    for (uint32_t i = 0; i < count; ++i) {
        if (read_u32(zip, at) != kCentralHeader) bad_zip("bad central directory");
        Member m;
        // The flag is cleared because put_header writes the real checksum and sizes into the local
        // header and no descriptor follows the data.
        m.flags = static_cast<uint16_t>(read_u16(zip, at + 8) & ~kDataDescriptorFlag);
        m.method = static_cast<uint16_t>(read_u16(zip, at + 10));
        m.time = static_cast<uint16_t>(read_u16(zip, at + 12));
        m.date = static_cast<uint16_t>(read_u16(zip, at + 14));
        m.crc = read_u32(zip, at + 16);
        const uint32_t stored = read_u32(zip, at + 20);
        m.size = read_u32(zip, at + 24);
        const uint32_t name_len = read_u16(zip, at + 28), extra_len = read_u16(zip, at + 30),
                       comment_len = read_u16(zip, at + 32);
        const uint32_t local = read_u32(zip, at + 42);
        // All bits set means that the true value is in a zip64 extra field, which is not read
        // here.
        if (stored == UINT32_MAX || m.size == UINT32_MAX || local == UINT32_MAX)
            bad_zip("zip64 member");
        if (m.method != kStored && m.method != kDeflated) bad_zip("unknown compression");
        if (at + kCentralHeaderSize + name_len > zip.size()) bad_zip("truncated directory");
        m.name = std::string(zip.substr(at + kCentralHeaderSize, name_len));
        if (read_u32(zip, local) != kLocalHeader) bad_zip("bad local header");
        // The name and extra lengths are read again from the local header, since its extra field
        // may differ in length from the directory's.
        const size_t data_at =
            local + kLocalHeaderSize + read_u16(zip, local + 26) + read_u16(zip, local + 28);
        if (data_at + stored > zip.size()) bad_zip("truncated member");
        m.data = std::string(zip.substr(data_at, stored));
        members.push_back(std::move(m));
        at += kCentralHeaderSize + name_len + extra_len + comment_len;
    }
    return members;
}

// Writes either kind of header, as both share the fields from the needed version to the extra
// length. `local_offset` is used for the central kind only. The field order is the file format
// itself and must not change.
void put_header(std::string& out, const Member& m, bool central, uint32_t local_offset) {
    put_u32(out, central ? kCentralHeader : kLocalHeader);
    if (central) put_u16(out, 20);  // made by: version 2.0
    put_u16(out, 20);               // needed to extract: version 2.0
    put_u16(out, m.flags);
    put_u16(out, m.method);
    put_u16(out, m.time);
    put_u16(out, m.date);
    put_u32(out, m.crc);
    put_u32(out, static_cast<uint32_t>(m.data.size()));
    put_u32(out, m.size);
    put_u16(out, static_cast<uint32_t>(m.name.size()));
    put_u16(out, 0);  // extra field
    if (central) {
        put_u16(out, 0);  // comment
        put_u16(out, 0);  // disk
        put_u16(out, 0);  // internal attributes
        put_u32(out, 0);  // external attributes
        put_u32(out, local_offset);
    }
    out += m.name;
}

std::string write_members(const std::vector<Member>& members) {
    std::string out;
    std::vector<uint32_t> offsets;
    for (const auto& m : members) {
        // Noted before the header is written, since the directory must point at the start of the
        // local header, not at the data.
        offsets.push_back(static_cast<uint32_t>(out.size()));
        put_header(out, m, false, 0);
        out += m.data;
    }
    const auto directory = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < members.size(); ++i)
        put_header(out, members[i], true, offsets[i]);
    const auto directory_size = static_cast<uint32_t>(out.size()) - directory;
    put_u32(out, kEndOfDirectory);
    put_u16(out, 0);
    put_u16(out, 0);
    // The count is written twice: entries on this disk and entries in total, which are equal in an
    // archive of one part.
    put_u16(out, static_cast<uint32_t>(members.size()));
    put_u16(out, static_cast<uint32_t>(members.size()));
    put_u32(out, directory_size);
    put_u32(out, directory);
    put_u16(out, 0);
    return out;
}

// `xml` with the text between each `open` and `close` tag replaced by its shortest number
// text, unless `keep_as_is(xml, position of open)` or the text is no number.
template <class F>
std::string rewrite_values(std::string_view xml, std::string_view open, std::string_view close,
                           F keep_as_is) {
    std::string out;
    out.reserve(xml.size());
    size_t at = 0;
    for (;;) {
        const size_t start = xml.find(open, at);
        if (start == std::string_view::npos) break;
        const size_t text = start + open.size();
        const size_t stop = xml.find(close, text);
        if (stop == std::string_view::npos) break;
        // Copies everything up to and including the open tag, so only the value is left to decide
        // on.
        out.append(xml.substr(at, text - at));
        const std::string_view value = xml.substr(text, stop - text);
        if (keep_as_is(xml, start)) {
            out.append(value);
        } else {
            char* end = nullptr;
            const std::string copy(value);
            const double v = std::strtod(copy.c_str(), &end);
            // A number counts only if strtod used up the whole text: "0.10000000000000001" becomes
            // "0.1", while "12abc" and an empty value stay as they are.
            out +=
                end == copy.c_str() + copy.size() && !copy.empty() ? shortest_number_text(v) : copy;
        }
        // Continues at the close tag, which the next round or the final append copies. An open tag
        // without a close ends the loop, and the rest goes out unchanged.
        at = stop;
    }
    out.append(xml.substr(at));
    return out;
}

// rfind with position 0 can match only at the start, so it tests the prefix.
// "xl/worksheets/sheet1.xml" passes, but "xl/worksheets/_rels/sheet1.xml.rels" does not.
bool is_sheet(const std::string& name) {
    return name.rfind("xl/worksheets/sheet", 0) == 0 && name.ends_with(".xml");
}
bool is_chart(const std::string& name) {
    return name.rfind("xl/charts/chart", 0) == 0 && name.ends_with(".xml");
}

}  // namespace

std::string shortest_number_text(double value) {
    // Also catches negative zero, which to_chars would write as "-0".
    if (value == 0) return "0";
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back to the same double, in
    // fixed or exponent form, whichever is shorter: 100000 becomes "1e+05". The buffer is far
    // larger than the longest such text.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string shorten_sheet_numbers(std::string_view xml) {
    // A cell value is a number unless its cell names a type (t="s", "b", "str", ...).
    return rewrite_values(xml, "<v>", "</v>", [](std::string_view x, size_t v) {
        // The nearest "<c " before the value is taken as its cell. Returning true keeps the text,
        // so a value with no cell before it is left alone.
        const size_t cell = x.rfind("<c ", v);
        if (cell == std::string_view::npos) return true;
        // Only the cell's opening tag is searched for a type, and the blank before t keeps longer
        // attribute names ending in t from matching. Values of formula cells, with "<f" ahead of
        // the value, are kept too.
        const std::string_view tag = x.substr(cell, x.find('>', cell) - cell);
        return tag.find(" t=\"") != std::string_view::npos ||
               x.substr(cell, v - cell).find("<f") != std::string_view::npos;
    });
}

std::string shorten_chart_numbers(std::string_view xml) {
    // Only values inside a numeric cache; category texts (strCache) stay as written.
    return rewrite_values(xml, "<c:v>", "</c:v>", [](std::string_view x, size_t v) {
        // A value is inside a numeric cache when the last numCache opened before it has neither
        // been closed nor been followed by a strCache. With no numCache before it, the text is
        // kept.
        const size_t num = x.rfind("<c:numCache>", v);
        const size_t str = x.rfind("<c:strCache>", v);
        const size_t num_end = x.rfind("</c:numCache>", v);
        return num == std::string_view::npos || (str != std::string_view::npos && str > num) ||
               (num_end != std::string_view::npos && num_end > num);
    });
}

void shorten_workbook_numbers(const std::filesystem::path& xlsx) {
    std::string zip;
    {
        // Binary mode prevents newline translation, which would damage the archive. The enclosing
        // block closes the file before it is opened again for writing.
        std::ifstream in(xlsx, std::ios::binary);
        if (!in) bad_zip("cannot open " + xlsx.string());
        std::ostringstream ss;
        ss << in.rdbuf();
        zip = ss.str();
    }
    auto members = read_members(zip);
    for (auto& m : members) {
        if (!is_sheet(m.name) && !is_chart(m.name)) continue;
        const std::string xml = m.method == kDeflated ? inflate_raw(m.data, m.size) : m.data;
        const std::string changed =
            is_sheet(m.name) ? shorten_sheet_numbers(xml) : shorten_chart_numbers(xml);
        // An unchanged member skips repacking and keeps its packed bytes, checksum and method.
        if (changed == xml) continue;
        // A changed member is written deflated even if it was stored before; method, data, size
        // and checksum change together.
        m.method = kDeflated;
        m.data = deflate_raw(changed);
        m.size = static_cast<uint32_t>(changed.size());
        m.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(changed.data()),
                                            static_cast<uInt>(changed.size())));
    }
    // Written over the file itself: report builders save into a temporary file already.
    const std::string bytes = write_members(members);
    std::ofstream out(xlsx, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings a late write error, such as a full disk, to light as an exception; the
    // stream's destructor would say nothing.
    if (!out.flush()) bad_zip("cannot write " + xlsx.string());
}

}  // namespace kestrova::reports::xlsx
