/*
 * Strings are objects that hold UTF-8 text, its length and its hash in one block. The creators
 * check their input with isValidUTF8 and pass it to makeString, which fills the storage once; the
 * class callbacks and accessors then only read it. Constants are made the same way, but are kept
 * in a mutex-guarded table and given the immortal count, so equal constant text yields the same
 * object.
 */
#include "runtime/RuntimeInternal.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

using namespace dk::runtime;

namespace {

struct StringStorage {
    DKIndex length;
    DKHashCode hash;
    char text[]; // length bytes, then a NUL
};

// Comparing lengths first keeps memcmp inside both texts. Text may contain NUL bytes, so a
// comparison that stops at the first NUL would not do.
bool stringEqual(DKTypeRef a, DKTypeRef b) {
    const auto* x = storage<StringStorage>(a);
    const auto* y = storage<StringStorage>(b);
    return x->length == y->length && std::memcmp(x->text, y->text, size_t(x->length)) == 0;
}

// The hash was computed by makeString from the same bytes stringEqual compares, so equal strings
// have equal hashes.
DKHashCode stringHash(DKTypeRef object) { return storage<StringStorage>(object)->hash; }

DKStringRef stringDescription(DKTypeRef object) { return static_cast<DKStringRef>(DKRetain(object)); }

} // namespace

namespace dk::runtime {

const DKRuntimeClass kStringClass = {0, "DKString", nullptr, stringEqual, stringHash, stringDescription};

bool isValidUTF8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        uint32_t code;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, code = c & 0x07;
        } else {
            return false; // continuation byte, overlong lead or beyond U+10FFFF
        }
        // The lead byte needs "extra" bytes after it: with extra 2 and only two bytes left, the
        // sequence is cut short.
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (p[i] & 0x3F);
        }
        // Refuses longer forms of smaller codes, such as E0 80 80, and codes past the end, such as
        // F4 90 80 80 (0x110000).
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF))) return false;
        if (code >= 0xD800 && code <= 0xDFFF) return false; // surrogates are not characters
        p += extra + 1;
    }
    return true;
}

DKStringRef makeString(std::string_view text) {
    DKTypeRef object = DKRuntimeCreateInstance(kStringTypeID, sizeof(StringStorage) + text.size() + 1);
    auto* s = storage<StringStorage>(object);
    s->length = DKIndex(text.size());
    s->hash = hashBytes(text.data(), text.size());
    // An empty view may have a null data pointer, which memcpy must not be given.
    if (!text.empty()) std::memcpy(s->text, text.data(), text.size());
    s->text[text.size()] = '\0';
    return static_cast<DKStringRef>(object);
}

} // namespace dk::runtime

extern "C" {

DKTypeID DKStringGetTypeID(void) { return kStringTypeID; }

DKStringRef DKStringCreateWithCString(const char* cString) {
    if (!cString) return nullptr;
    return DKStringCreateWithBytes(cString, DKIndex(std::strlen(cString)));
}

DKStringRef DKStringCreateWithBytes(const char* bytes, DKIndex length) {
    // Null bytes with length 0 are accepted and make an empty string.
    if (length < 0 || (!bytes && length > 0)) return nullptr;
    std::string_view text(bytes ? bytes : "", size_t(length));
    if (!isValidUTF8(text)) return nullptr;
    return makeString(text);
}

DKStringRef DKStringMakeConstant(const char* cString) {
    if (!cString || !isValidUTF8(cString)) return nullptr;
    // Never destroyed: constants are used by static objects of other libraries.
    static auto* mutex = new std::mutex;
    static auto* constants = new std::unordered_map<std::string, DKStringRef>;
    // Held until the new entry is filled in, so no other thread can see the null placeholder or
    // make a second object for the same text.
    std::lock_guard lock(*mutex);
    auto [it, inserted] = constants->try_emplace(cString, nullptr);
    if (inserted) {
        DKStringRef string = makeString(cString);
        header(string)->retainCount.store(kImmortalCount, std::memory_order_relaxed);
        it->second = string;
    }
    return it->second;
}

// The pointer leads into the object itself, so it is valid only as long as the string lives.
const char* DKStringGetCStringPtr(DKStringRef string) {
    if (!string) return nullptr;
    requireType(string, kStringTypeID, __func__);
    return storage<StringStorage>(string)->text;
}

DKIndex DKStringGetByteLength(DKStringRef string) {
    if (!string) return 0;
    requireType(string, kStringTypeID, __func__);
    return storage<StringStorage>(string)->length;
}

} // extern "C"
