#include "reader/SVGPlainXML.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace scalvex {

namespace {

// Below the general parser's own limits (nesting 256, a name 50,000 bytes, a
// text, value, comment or section 10,000,000 bytes, and as much looked ahead
// at once within any construct, whitespace in a tag too), so that a document
// it refuses for its size is declined here rather than read. A document
// smaller than that last limit cannot reach it.
constexpr size_t kMaxDocumentBytes = 9'000'000;
constexpr size_t kMaxDepth = 200;
constexpr size_t kMaxNameBytes = 1000;
// Duplicate attributes are found pair by pair and prefixes among the
// declarations in scope, so both stay few: a document beyond them is
// declined rather than read in time that grows with their square.
constexpr size_t kMaxAttributes = 64;
constexpr size_t kMaxBindings = 64;
// Names are remembered by their text, up to this many (and bytes of them)
// per thread: documents use a few hundred at most.
constexpr size_t kMaxRememberedNames = 1024;
constexpr size_t kMaxRememberedBytes = 32 * 1024;

constexpr std::string_view kSVGNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kXMLNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXMLNSNamespace = "http://www.w3.org/2000/xmlns/";

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t'; }
// Names of ASCII letters, digits, '_', '-' and '.', not starting with a
// digit, '-' or '.': a name of any other character is left to the general
// parser, as is a colon anywhere but between a prefix and a local name.
enum NameByte : uint8_t { notInNames = 0, inNames = 1, startsNames = 2 };
constexpr auto kNameBytes = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') table[c] = inNames | startsNames;
        else if ((c >= '0' && c <= '9') || c == '-' || c == '.') table[c] = inNames;
    }
    return table;
}();

// A name as read, with what finds it among the names met before: its first
// sixteen bytes as two words (zero beyond its end), and a hash of them and
// its length, so that a name met again is told without reading it twice.
struct ScannedName {
    std::string_view text;
    uint64_t words[2] = {0, 0};
    uint64_t hash = 0;

    // Whether the name is the one of these words, length and bytes beyond the
    // sixteenth: without a call for names of up to sixteen bytes.
    bool is(const uint64_t (&otherWords)[2], size_t length, const char* otherText) const {
        return words[0] == otherWords[0] && words[1] == otherWords[1] && text.size() == length &&
               (length <= 16 || std::memcmp(text.data() + 16, otherText + 16, length - 16) == 0);
    }
    bool operator==(const ScannedName& other) const {
        return hash == other.hash && is(other.words, other.text.size(), other.text.data());
    }

    void finish(const char* start, size_t length) {
        text = std::string_view(start, length);
        uint64_t hashed = (words[0] * 0x9E3779B97F4A7C15ull) ^ (words[1] * 0xC2B2AE3D27D4EB4Full) ^ length;
        hashed ^= hashed >> 31;
        hashed *= 0xD6E8FEB86659FD93ull;
        hash = hashed ^ (hashed >> 29);
    }
};

// Sixteen bytes read from 16 - n on keep the first n bytes of a vector.
constexpr std::array<uint8_t, 32> kFirstBytesMasks = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0,
                                                      0,    0,    0,    0,    0,    0,    0,    0,    0,    0};

// The word "xmlns" makes as a scanned name's first word (its bytes in memory order).
constexpr uint64_t kXMLNSWord = std::endian::native == std::endian::little ? 0x736E6C6D78ull : 0x786D6C6E73ull << 24;

// The first byte from p on that is one of the three given or is not
// printable ASCII (a control byte, or a byte of a multi-byte character): the
// bytes at which a text, a value or a comment needs a closer look.
const char* skipPlainASCII(const char* p, const char* end, char a, char b, char c) {
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(a);
    const __m128i second = _mm_set1_epi8(b);
    const __m128i third = _mm_set1_epi8(c);
    // Compared as signed bytes, every byte from 0x80 up is below a space too.
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second)),
                                           _mm_or_si128(_mm_cmpeq_epi8(bytes, third), _mm_cmplt_epi8(bytes, space)));
        if (const int mask = _mm_movemask_epi8(stops)) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == static_cast<unsigned char>(a) || byte == static_cast<unsigned char>(b) ||
            byte == static_cast<unsigned char>(c) || byte < 0x20 || byte >= 0x80)
            return p;
    }
    return end;
}

// The whitespace from p on: where it ends, with the line feeds in it added
// to lineFeeds. Sixteen bytes at a time, so that an indent of any depth takes
// no loop whose end the processor would mispredict.
const char* skipWhitespace(const char* p, const char* end, size_t& lineFeeds) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i feeds = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
        const __m128i spaces = _mm_or_si128(feeds, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
        const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(spaces)) & 0xFFFFu;
        const auto feedBits = static_cast<unsigned>(_mm_movemask_epi8(feeds));
        if (others) {
            const int length = __builtin_ctz(others);
            lineFeeds += static_cast<size_t>(__builtin_popcount(feedBits & ((1u << length) - 1)));
            return p + length;
        }
        lineFeeds += static_cast<size_t>(__builtin_popcount(feedBits));
        p += 16;
    }
#endif
    for (; p < end && isSpace(*p); ++p) lineFeeds += *p == '\n';
    return p;
}

// The length of the UTF-8 sequence at p of a character XML allows, or 0.
size_t characterLength(const char* p, const char* end) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(p[i]); };
    const auto continues = [&](size_t i) { return p + i < end && (at(i) & 0xC0) == 0x80; };
    const unsigned char lead = at(0);
    if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continues(1) || !continues(2)) return 0;
        if (lead == 0xE0 && at(1) < 0xA0) return 0;                   // overlong
        if (lead == 0xED && at(1) >= 0xA0) return 0;                  // a surrogate
        if (lead == 0xEF && at(1) == 0xBF && at(2) >= 0xBE) return 0; // U+FFFE, U+FFFF
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continues(1) || !continues(2) || !continues(3)) return 0;
        if (lead == 0xF0 && at(1) < 0x90) return 0;  // overlong
        if (lead == 0xF4 && at(1) >= 0x90) return 0; // beyond U+10FFFF
        return 4;
    }
    return 0;
}

// What a public identifier may hold: ASCII letters, digits, space, line
// feed and a few marks (never a zero byte, nor anything beyond ASCII).
bool isPublicIdentifierByte(unsigned char byte) {
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
    return byte != 0 &&
           std::string_view(" \n-'()+,./:=?;!*#@$_%").find(static_cast<char>(byte)) != std::string_view::npos;
}

bool isXMLCharacter(uint32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

void appendUTF8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool equalsIgnoringASCIICase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if ((text[i] >= 'A' && text[i] <= 'Z' ? text[i] | 0x20 : text[i]) != lower[i]) return false;
    return true;
}

// What a thread knows of the local names it has met, by their text: each
// is looked up in the atom table once rather than at every use.
class RememberedNames {
public:
    struct Known {
        SVGAtom::Name atom = 0;
        // The atom table's own text of a consecutive built-in name (which
        // lives as long as the process), or null.
        const char* text = nullptr;
    };

    Known lookUp(const ScannedName& name) {
        const uint32_t tag = tagOf(name.hash);
        for (size_t at = name.hash & mask_;; at = (at + 1) & mask_) {
            const uint32_t slot = slots_[at];
            if (!slot) return learn(name);
            if ((slot >> 16) != tag) continue;
            const Entry& entry = entries_[(slot & 0xFFFF) - 1];
            if (name.is(entry.words, entry.length, texts_.data() + entry.offset)) return entry.known;
        }
    }

private:
    // The probed table holds only a tag of each name's hash and where its
    // entry is, four bytes a slot, so that a probe stays within a few cache
    // lines; the entries lie side by side in the order learnt.
    struct Entry {
        uint64_t words[2];
        uint64_t hash;
        uint32_t offset;
        uint32_t length;
        Known known;
    };
    static_assert(kMaxRememberedNames < 0xFFFF);

    static uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 48); }

    [[gnu::noinline]] Known learn(const ScannedName& name) {
        if (entries_.size() >= kMaxRememberedNames || texts_.size() + name.text.size() > kMaxRememberedBytes) {
            // A document full of made-up names must not grow this without end.
            std::fill(slots_.begin(), slots_.end(), 0);
            entries_.clear();
            texts_.clear();
        }
        Known known;
        known.atom = SVGAtom::ToName(name.text);
        if (known.atom && known.atom <= SVGAtom::kLastConsecutiveBuiltIn) known.text = SVGAtom::ToString(known.atom);
        entries_.push_back(Entry{{name.words[0], name.words[1]},
                                 name.hash,
                                 static_cast<uint32_t>(texts_.size()),
                                 static_cast<uint32_t>(name.text.size()),
                                 known});
        texts_.append(name.text);
        if (2 * entries_.size() > slots_.size()) resize(std::max<size_t>(64, 2 * slots_.size()));
        else place(entries_.size() - 1);
        return known;
    }

    void place(size_t entry) {
        const uint64_t hash = entries_[entry].hash;
        size_t at = hash & mask_;
        while (slots_[at]) at = (at + 1) & mask_;
        slots_[at] = (tagOf(hash) << 16) | static_cast<uint32_t>(entry + 1);
    }

    void resize(size_t size) {
        slots_.assign(size, 0);
        mask_ = size - 1;
        for (size_t entry = 0; entry < entries_.size(); ++entry) place(entry);
    }

    // Never empty, so that a probe needs no test for it.
    std::vector<uint32_t> slots_ = std::vector<uint32_t>(64, 0);
    size_t mask_ = 63;
    std::vector<Entry> entries_;
    std::string texts_;
};

// A name as written, split at its colon.
struct QualifiedName {
    std::string_view whole;
    std::string_view prefix; // empty without one
    ScannedName local;
};

struct RawAttribute {
    QualifiedName name;
    // The value in the document, or, when references or whitespace had to
    // be replaced, its place in the element's value scratch.
    const char* text;
    size_t offset;
    size_t length;
    bool rewritten;
};

// A namespace prefix in scope (empty for the default namespace) and what it
// stands for, as the tree keeps it (null: no namespace).
struct Binding {
    std::string_view prefix;
    const char* uri;
    bool isSVG;
};

struct OpenElement {
    QualifiedName name;
    XMLNode* node;
    size_t bindingsBefore;
};

// What a thread reads with, kept from one document to the next.
struct ReadingRoom {
    RememberedNames names;
    std::vector<RawAttribute> attributes;
    std::vector<Binding> bindings;
    std::vector<OpenElement> open;
    std::string values;
    std::string text;

    // Room one large document needed goes back once it is read.
    void giveBackLargeRoom() {
        constexpr size_t kKept = size_t(1) << 16;
        if (values.capacity() > kKept) std::string().swap(values);
        if (text.capacity() > kKept) std::string().swap(text);
    }
};

class PlainReader {
public:
    PlainReader(const char* bytes, size_t length, XMLTree& tree, ReadingRoom& room)
        : p_(bytes), end_(bytes + length), tree_(tree), room_(room) {}

    // False when the document is declined.
    bool read() {
        room_.bindings.clear();
        room_.open.clear();
        if (startsWith("\xEF\xBB\xBF")) p_ += 3;
        if (startsWith("<?xml") && end_ - p_ > 5 && isSpace(p_[5]) && !declaration()) return false;
        if (!prolog() || !element()) return false;
        while (!room_.open.empty()) {
            if (!content()) return false;
            // At the '<' that ended the content.
            if (startsWith("</")) {
                if (!endTag()) return false;
            } else if (startsWith("<!--")) {
                if (!comment()) return false;
            } else if (startsWith("<![CDATA[")) {
                if (!characterData()) return false;
            } else if (startsWith("<?")) {
                if (!instruction()) return false;
            } else if (!element()) {
                return false;
            }
        }
        return epilog();
    }

private:
    bool startsWith(std::string_view text) const {
        return static_cast<size_t>(end_ - p_) >= text.size() && std::memcmp(p_, text.data(), text.size()) == 0;
    }
    // Of a literal, so that the comparison is made inline.
    template <size_t N>
    bool startsWith(const char (&text)[N]) const {
        return static_cast<size_t>(end_ - p_) >= N - 1 && std::memcmp(p_, text, N - 1) == 0;
    }
    bool skipSpace() {
        // Inside a tag, names and values are mostly apart by nothing or by
        // one space, told without a look at the sixteen bytes.
        if (p_ == end_ || !isSpace(*p_)) return false;
        if (*p_ == ' ' && end_ - p_ >= 2 && !isSpace(p_[1])) {
            ++p_;
            return true;
        }
        p_ = skipWhitespace(p_, end_, lineFeeds_);
        return true;
    }
    // The line the parser is on: every line feed read is counted as it is
    // stepped over (skipSpace, stepOverOther, values and public identifiers).
    int line() const {
        const size_t line = lineFeeds_ + 1;
        return line > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(line);
    }

    bool name(ScannedName& out) {
        const char* start = p_;
        if (p_ == end_ || !(kNameBytes[static_cast<unsigned char>(*p_)] & startsNames)) return false;
#if defined(__SSE2__)
        // Most names are shorter than sixteen bytes: one load finds the end
        // and gives the words.
        if (end_ - p_ >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
            const auto within = [](__m128i values, char low, char high) {
                return _mm_and_si128(_mm_cmpgt_epi8(values, _mm_set1_epi8(static_cast<char>(low - 1))),
                                     _mm_cmplt_epi8(values, _mm_set1_epi8(static_cast<char>(high + 1))));
            };
            // Bytes from 0x80 up compare as negative, outside every range.
            const __m128i letters = within(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 'z');
            const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')),
                                               _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')),
                                                            _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
            const __m128i inName = _mm_or_si128(_mm_or_si128(letters, within(bytes, '0', '9')), marks);
            const auto length = static_cast<size_t>(__builtin_ctz(~static_cast<unsigned>(_mm_movemask_epi8(inName))));
            if (length < 16) {
                // Masked by a table rather than by tests of the length, which
                // the processor would mispredict as names of either side of
                // eight bytes follow one another.
                const __m128i kept = _mm_and_si128(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                              kFirstBytesMasks.data() + 16 - length)));
                out.words[0] = static_cast<uint64_t>(_mm_cvtsi128_si64(kept));
                out.words[1] = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(kept, 8)));
                p_ += length;
                out.finish(start, length);
                return true;
            }
        }
#endif
        while (++p_ < end_ && (kNameBytes[static_cast<unsigned char>(*p_)] & inNames)) {
        }
        const auto length = static_cast<size_t>(p_ - start);
        char first[16] = {};
        std::memcpy(first, start, std::min<size_t>(length, 16));
        std::memcpy(out.words, first, 16);
        out.finish(start, length);
        return length <= kMaxNameBytes;
    }
    bool name(std::string_view& out) {
        ScannedName scanned;
        const bool read = name(scanned);
        out = scanned.text;
        return read;
    }
    // A name of at most one colon, with a name on either side of it; what
    // follows must end it (a byte beyond ASCII would have belonged to it).
    bool qualifiedName(QualifiedName& out) {
        const char* start = p_;
        if (!name(out.local)) return false;
        out.prefix = {};
        if (p_ < end_ && *p_ == ':') {
            ++p_;
            out.prefix = out.local.text;
            if (!name(out.local)) return false;
        }
        out.whole = std::string_view(start, static_cast<size_t>(p_ - start));
        return p_ < end_ && (isSpace(*p_) || *p_ == '>' || *p_ == '/' || *p_ == '=') &&
               out.whole.size() <= kMaxNameBytes;
    }

    // A reference at p_ ('&'), its text appended to out.
    bool reference(std::string& out) {
        ++p_;
        if (p_ < end_ && *p_ == '#') {
            ++p_;
            const bool hex = p_ < end_ && *p_ == 'x';
            if (hex) ++p_;
            uint32_t code = 0;
            int digits = 0;
            for (; p_ < end_ && *p_ != ';'; ++p_, ++digits) {
                const char c = *p_;
                uint32_t digit;
                if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
                else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                    digit = static_cast<uint32_t>((c | 0x20) - 'a' + 10);
                else return false;
                // Eight digits hold every character; more are declined rather than overflowed.
                if (digits == 8) return false;
                code = code * (hex ? 16 : 10) + digit;
            }
            if (p_ == end_ || digits == 0 || !isXMLCharacter(code)) return false;
            ++p_;
            appendUTF8(out, code);
            return true;
        }
        struct Predefined {
            std::string_view name;
            char text;
        };
        static constexpr Predefined kPredefined[] = {
            {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
        for (const Predefined& entity : kPredefined) {
            if (startsWith(entity.name)) {
                p_ += entity.name.size();
                out += entity.text;
                return true;
            }
        }
        // Any other entity is declared in a document type, or undeclared.
        return false;
    }

    // At a byte skipPlainASCII stopped at that is none of its three: a tab or
    // a line feed, or a whole character beyond ASCII, is stepped over; any
    // other control byte (a carriage return too) declines the document.
    bool stepOverOther() {
        const auto byte = static_cast<unsigned char>(*p_);
        if (byte == '\n' || byte == '\t') {
            lineFeeds_ += byte == '\n';
            ++p_;
            return true;
        }
        const size_t length = byte >= 0x80 ? characterLength(p_, end_) : 0;
        p_ += length;
        return length != 0;
    }

    // The declaration a document may start with, of version 1.0 and in UTF-8.
    bool declaration() {
        p_ += 5;
        const auto attribute = [&](std::string_view key, std::string_view& value) {
            if (!skipSpace() || !startsWith(key)) return false;
            p_ += key.size();
            skipSpace();
            if (p_ == end_ || *p_ != '=') return false;
            ++p_;
            skipSpace();
            if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
            const char quote = *p_++;
            const char* start = p_;
            while (p_ < end_ && *p_ != quote && *p_ != '<' && *p_ != '>') ++p_;
            if (p_ == end_ || *p_ != quote) return false;
            value = std::string_view(start, static_cast<size_t>(p_++ - start));
            return true;
        };
        std::string_view value;
        if (!attribute("version", value) || value != "1.0") return false;
        // An attribute not written is read again as the next one: the
        // whitespace stepped over before it is counted once.
        const auto optional = [&](std::string_view key) {
            const char* before = p_;
            const size_t lineFeedsBefore = lineFeeds_;
            if (attribute(key, value)) return true;
            p_ = before;
            lineFeeds_ = lineFeedsBefore;
            return false;
        };
        if (optional("encoding") && !equalsIgnoringASCIICase(value, "utf-8")) return false;
        if (optional("standalone") && value != "yes" && value != "no") return false;
        skipSpace();
        if (!startsWith("?>")) return false;
        p_ += 2;
        return true;
    }

    // What may come before the root: whitespace, comments, processing
    // instructions and one document type without an internal subset.
    bool prolog() {
        bool typed = false;
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                if (!comment()) return false;
            } else if (startsWith("<?")) {
                if (!instruction()) return false;
            } else if (startsWith("<!DOCTYPE")) {
                if (typed || !documentType()) return false;
                typed = true;
            } else {
                return startsWith("<");
            }
        }
    }

    bool epilog() {
        for (;;) {
            skipSpace();
            if (p_ == end_) return true;
            if (startsWith("<!--")) {
                if (!comment()) return false;
            } else if (startsWith("<?")) {
                if (!instruction()) return false;
            } else {
                return false;
            }
        }
    }

    // A document type naming its definition at most: the parser loads no
    // external definition, so it changes nothing read.
    bool documentType() {
        p_ += 9;
        std::string_view typeName;
        if (!skipSpace() || !name(typeName)) return false;
        const auto literal = [&](bool publicIdentifier) {
            if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
            const char quote = *p_++;
            const char* start = p_;
            for (; p_ < end_ && *p_ != quote; ++p_) {
                const auto byte = static_cast<unsigned char>(*p_);
                if (publicIdentifier ? !isPublicIdentifierByte(byte) : (byte < 0x20 || byte >= 0x80 || byte == '<'))
                    return false;
                lineFeeds_ += byte == '\n';
            }
            if (p_ == end_ || p_ - start > static_cast<ptrdiff_t>(kMaxNameBytes)) return false;
            ++p_;
            return true;
        };
        const bool spaced = skipSpace();
        if (spaced && startsWith("SYSTEM")) {
            p_ += 6;
            if (!skipSpace() || !literal(false)) return false;
        } else if (spaced && startsWith("PUBLIC")) {
            p_ += 6;
            if (!skipSpace() || !literal(true) || !skipSpace() || !literal(false)) return false;
        }
        skipSpace();
        if (p_ == end_ || *p_ != '>') return false;
        ++p_;
        return true;
    }

    // Characters XML allows, up to the first terminator; p_ is left at it.
    // False at the end of the document or at any other character.
    bool charactersUpTo(std::string_view terminator) {
        const char first = terminator.front();
        for (;;) {
            p_ = skipPlainASCII(p_, end_, first, first, first);
            if (p_ == end_) return false;
            if (*p_ == first) {
                if (startsWith(terminator)) return true;
                ++p_;
            } else if (!stepOverOther()) {
                return false;
            }
        }
    }

    bool comment() {
        p_ += 4;
        // "--" may only end the comment.
        if (!charactersUpTo("--") || !startsWith("-->")) return false;
        p_ += 3;
        return true;
    }

    bool instruction() {
        p_ += 2;
        std::string_view target;
        if (!name(target) || equalsIgnoringASCIICase(target, "xml")) return false;
        if (!startsWith("?>") && (!skipSpace() || !charactersUpTo("?>"))) return false;
        p_ += 2;
        return true;
    }

    bool characterData() {
        p_ += 9;
        const char* start = p_;
        if (!charactersUpTo("]]>")) return false;
        tree_.addText(room_.open.back().node, XMLNode::cdata, start, static_cast<size_t>(p_ - start));
        p_ += 3;
        return true;
    }

    // The text up to the next tag, with its references replaced.
    bool content() {
        const char* start = p_;
        // Most text between tags is a line's end and the next line's indent.
        skipSpace();
        if (p_ < end_ && *p_ == '<') {
            if (p_ != start && room_.open.back().node->textRead)
                tree_.addCharacters(room_.open.back().node, start, static_cast<size_t>(p_ - start));
            return true;
        }
        const char* run = start;
        std::string& text = room_.text;
        text.clear();
        bool rewritten = false;
        for (;;) {
            p_ = skipPlainASCII(p_, end_, '<', '&', ']');
            if (p_ == end_) return false;
            const char c = *p_;
            if (c == '<') break;
            if (c == '&') {
                text.append(run, p_);
                if (!reference(text)) return false;
                run = p_;
                rewritten = true;
            } else if (c == ']') {
                if (startsWith("]]>")) return false;
                ++p_;
            } else if (!stepOverOther()) {
                return false;
            }
        }
        if (rewritten) text.append(run, p_);
        const std::string_view characters = rewritten ? std::string_view(text)
                                                      : std::string_view(start, static_cast<size_t>(p_ - start));
        XMLNode* parent = room_.open.back().node;
        // Where the reader never reads text, whitespace is dropped, and the
        // general parser's pieces of any other run would be kept as it splits
        // them.
        if (!parent->textRead) return IsXMLWhitespace(characters.data(), characters.size());
        tree_.addText(parent, XMLNode::text, characters.data(), characters.size());
        return true;
    }

    // An attribute's value at its opening quote: references replaced, and
    // whitespace written as such made spaces, as the general parser does.
    bool attributeValue(RawAttribute& attribute) {
        const char quote = *p_++;
        const char* start = p_;
        const char* run = p_;
        std::string& values = room_.values;
        const size_t offset = values.size();
        bool rewritten = false;
        for (;;) {
            p_ = skipPlainASCII(p_, end_, quote, '<', '&');
            if (p_ == end_) return false;
            const char c = *p_;
            if (c == quote) break;
            if (c == '<') return false;
            if (c == '&') {
                values.append(run, p_);
                if (!reference(values)) return false;
                run = p_;
                rewritten = true;
            } else if (c == '\n' || c == '\t') {
                values.append(run, p_);
                values += ' ';
                lineFeeds_ += c == '\n';
                run = ++p_;
                rewritten = true;
            } else if (!stepOverOther()) {
                return false;
            }
        }
        if (rewritten) {
            values.append(run, p_);
            attribute.text = nullptr;
            attribute.offset = offset;
            attribute.length = values.size() - offset;
        } else {
            attribute.text = start;
            attribute.length = static_cast<size_t>(p_ - start);
        }
        attribute.rewritten = rewritten;
        ++p_;
        return true;
    }

    const Binding* bound(std::string_view prefix) const {
        for (auto binding = room_.bindings.rbegin(); binding != room_.bindings.rend(); ++binding)
            if (binding->prefix == prefix) return &*binding;
        return nullptr;
    }

    // A namespace declared on the element being read.
    bool declare(std::string_view prefix, const RawAttribute& attribute, size_t bindingsBefore) {
        const std::string_view uri = attribute.rewritten
                                         ? std::string_view(room_.values).substr(attribute.offset, attribute.length)
                                         : std::string_view(attribute.text, attribute.length);
        if (prefix == "xml" || prefix == "xmlns" || uri == kXMLNamespace || uri == kXMLNSNamespace) return false;
        if (!prefix.empty() && uri.empty()) return false;
        // The general parser keeps an ampersand written by reference in a
        // namespace as the reference "&#38;", which only attribute values
        // have replaced again.
        if (uri.find('&') != std::string_view::npos) return false;
        for (size_t i = bindingsBefore; i < room_.bindings.size(); ++i)
            if (room_.bindings[i].prefix == prefix) return false;
        if (room_.bindings.size() >= kMaxBindings) return false;
        const char* stored = uri.empty() ? nullptr : tree_.copy(uri.data(), uri.size());
        room_.bindings.push_back(Binding{prefix, stored, uri == kSVGNamespace});
        return true;
    }

    // A start tag at its '<', with the element it opens.
    bool element() {
        ++p_;
        QualifiedName elementName;
        if (!qualifiedName(elementName)) return false;
        std::vector<RawAttribute>& attributes = room_.attributes;
        attributes.clear();
        room_.values.clear();
        const size_t bindingsBefore = room_.bindings.size();
        bool empty = false;
        uint64_t hashBits = 0;
        bool prefixed = false;
        for (;;) {
            const bool spaced = skipSpace();
            if (p_ == end_) return false;
            if (*p_ == '>' || *p_ == '/') {
                if (*p_ == '/') {
                    if (end_ - p_ < 2 || p_[1] != '>') return false;
                    empty = true;
                    ++p_;
                }
                ++p_;
                break;
            }
            if (!spaced) return false;
            // Read in place; a namespace declaration is then taken back off.
            if (attributes.size() == kMaxAttributes) return false;
            RawAttribute& attribute = attributes.emplace_back();
            if (!qualifiedName(attribute.name)) return false;
            skipSpace();
            if (p_ == end_ || *p_ != '=') return false;
            ++p_;
            skipSpace();
            if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
            if (!attributeValue(attribute)) return false;
            // Told without a test of the name's length, which varies.
            const ScannedName& local = attribute.name.local;
            if (((local.words[0] == kXMLNSWord) & (local.words[1] == 0) & attribute.name.prefix.empty()) != 0) {
                if (!declare({}, attribute, bindingsBefore)) return false;
                attributes.pop_back();
            } else if (attribute.name.prefix == "xmlns") {
                if (!declare(attribute.name.local.text, attribute, bindingsBefore)) return false;
                attributes.pop_back();
            } else {
                // The same local name twice, in one namespace or two, is left
                // to the general parser, which refuses the one and keeps the
                // other. Names are compared only when their hashes share a bit
                // of this set, which is rare.
                const uint64_t bit = uint64_t(1) << (local.hash >> 58);
                if (hashBits & bit)
                    for (size_t j = 0; j + 1 < attributes.size(); ++j)
                        if (attributes[j].name.local == local) return false;
                hashBits |= bit;
                prefixed |= !attribute.name.prefix.empty();
            }
        }
        if (room_.open.size() >= kMaxDepth) return false;

        const Binding* space = bound(elementName.prefix);
        if (!elementName.prefix.empty() && !space) return false;
        // Prefixes are looked up once the tag has declared all it declares.
        if (prefixed)
            for (const RawAttribute& attribute : attributes)
                if (!attribute.name.prefix.empty() && attribute.name.prefix != "xml" && !bound(attribute.name.prefix))
                    return false;

        RememberedNames& names = room_.names;
        const auto stored = [&](std::string_view text, const RememberedNames::Known& known) {
            return known.text ? known.text : tree_.copy(text.data(), text.size());
        };
        XMLNode* parent = room_.open.empty() ? nullptr : room_.open.back().node;
        const RememberedNames::Known known = names.lookUp(elementName.local);
        XMLNode* node = tree_.addElement(parent, known.atom, stored(elementName.local.text, known), line());
        if (space && space->uri) {
            node->namespaceURI = space->uri;
            node->inSVGNamespace = space->isSVG;
        }
        tree_.reserveAttributes(node, attributes.size());
        // The values as written lie between the first one's start and the
        // last one's closing quote: that stretch is copied at once, each
        // value ended in the copy where its quote was, rather than each
        // copied by a call of its own length (whose size tests the processor
        // mispredicts as lengths vary). The names and quotes copied with them
        // are a few bytes a value.
        const char* first = nullptr;
        const char* last = nullptr;
        for (const RawAttribute& attribute : attributes) {
            if (attribute.rewritten) continue;
            if (!first) first = attribute.text;
            last = attribute.text + attribute.length;
        }
        char* copied = first ? tree_.textArena()->copyToWrite(first, static_cast<size_t>(last - first)) : nullptr;
        for (const RawAttribute& attribute : attributes) {
            const RememberedNames::Known attributeName = names.lookUp(attribute.name.local);
            const char* name = stored(attribute.name.local.text, attributeName);
            if (attribute.rewritten) {
                tree_.addAttribute(node, name, attributeName.atom, room_.values.data() + attribute.offset,
                                   attribute.length);
                continue;
            }
            char* value = copied + (attribute.text - first);
            value[attribute.length] = 0;
            tree_.addStoredAttribute(node, name, attributeName.atom, value, attribute.length);
        }
        if (empty) room_.bindings.resize(bindingsBefore);
        else room_.open.push_back(OpenElement{elementName, node, bindingsBefore});
        return true;
    }

    bool endTag() {
        p_ += 2;
        QualifiedName closed;
        const QualifiedName& opened = room_.open.back().name;
        if (!qualifiedName(closed) || !(closed.local == opened.local) || closed.prefix != opened.prefix) return false;
        skipSpace();
        if (p_ == end_ || *p_ != '>') return false;
        ++p_;
        room_.bindings.resize(room_.open.back().bindingsBefore);
        room_.open.pop_back();
        return true;
    }

    const char* p_;
    const char* const end_;
    size_t lineFeeds_ = 0;
    XMLTree& tree_;
    ReadingRoom& room_;
};

} // namespace

XMLTreePtr ReadPlainXML(const char* bytes, size_t length) {
    if (length > kMaxDocumentBytes) return nullptr;
    thread_local ReadingRoom room;
    auto tree = std::make_unique<XMLTree>(length);
    const bool read = PlainReader(bytes, length, *tree, room).read();
    room.giveBackLargeRoom();
    if (!read || !tree->root()) return nullptr;
    return tree;
}

} // namespace scalvex
