#pragma once

/*
 * The base-type runtime: small reference-counted objects that cross C interfaces.
 *
 * Every object is an instance of a run-time class, known by its type identifier.
 * Instances start with one reference owned by their creator; DKRetain adds one,
 * DKRelease drops one, and the last release calls the class's finalize callback
 * once and frees the instance. Counts are atomic, so references may be taken and
 * dropped from any thread; the objects themselves are not otherwise synchronised
 * (a mutable dictionary, array or data is used by one thread at a time).
 *
 * Ownership follows the naming rule: functions named Create or Copy return a
 * reference the caller must release; Get functions return borrowed references.
 *
 * The functions of a built-in type treat NULL as nothing to do and return their
 * default; an object of another type is a programming error that stops the
 * process with the fatal line.
 *
 * Everything here is plain C so that C programs and the C interfaces of the
 * suite's libraries can use it.
 */

#include <DKFoundation/DKFoundationExport.h>

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const void* DKTypeRef;
/* Unsigned and of pointer width. 0 is never a registered type. */
typedef uintptr_t DKTypeID;
typedef intptr_t DKIndex;
typedef uintptr_t DKHashCode;

#define kDKNotATypeID ((DKTypeID)0)

typedef const struct DKOpaqueString* DKStringRef;
typedef const struct DKOpaqueData* DKDataRef;
typedef struct DKOpaqueData* DKMutableDataRef;
typedef const struct DKOpaqueNumber* DKNumberRef;
typedef const struct DKOpaqueBoolean* DKBooleanRef;
typedef const struct DKOpaqueDictionary* DKDictionaryRef;
typedef struct DKOpaqueDictionary* DKMutableDictionaryRef;
typedef const struct DKOpaqueArray* DKArrayRef;
typedef struct DKOpaqueArray* DKMutableArrayRef;
typedef const struct DKOpaqueURL* DKURLRef;

/* ---- Run-time classes ---------------------------------------------------- */

/*
 * A class record. Registration copies the record and its name, so the caller's
 * copy need not outlive the call. Only finalize may be set for classes that
 * compare by identity, hash by address and take the default description.
 */
typedef struct DKRuntimeClass {
    long version;          /* 0 */
    const char* className; /* required, UTF-8 */
    /* Called once, when the last reference goes; frees what the extra bytes own.
       The instance memory itself is freed by the runtime afterwards. */
    void (*finalize)(DKTypeRef object);
    /* Called only for two distinct instances of this class. */
    bool (*equal)(DKTypeRef a, DKTypeRef b);
    DKHashCode (*hash)(DKTypeRef object);
    /* Returns a new string, or NULL for the default description. */
    DKStringRef (*copyDescription)(DKTypeRef object);
} DKRuntimeClass;

/* Registers a class and returns its new type identifier. Thread-safe. Registering
   the same name twice gives two distinct types; callers that want one type per
   name keep their own table. A record without a class name is refused with
   kDKNotATypeID. */
DK_FOUNDATION_EXPORT DKTypeID DKRuntimeRegisterClass(const DKRuntimeClass* cls);

/* The registered record's name, or NULL for an unknown identifier. */
DK_FOUNDATION_EXPORT const char* DKRuntimeGetClassName(DKTypeID typeID);

/* A new instance of a registered class with `extraBytes` zero-filled bytes after
   the runtime's header, holding one reference. NULL for an unknown type. */
DK_FOUNDATION_EXPORT DKTypeRef DKRuntimeCreateInstance(DKTypeID typeID, size_t extraBytes);

/* The first extra byte of an instance made by DKRuntimeCreateInstance; aligned
   for any fundamental type. NULL for NULL. */
DK_FOUNDATION_EXPORT void* DKRuntimeGetExtraBytes(DKTypeRef object);

/* ---- Every object ----------------------------------------------------------- */

/* Both accept NULL: DKRetain returns it, DKRelease does nothing. */
DK_FOUNDATION_EXPORT DKTypeRef DKRetain(DKTypeRef object);
DK_FOUNDATION_EXPORT void DKRelease(DKTypeRef object);
/* The current count, for diagnostics; 0 for NULL. Constants report a very large count. */
DK_FOUNDATION_EXPORT DKIndex DKGetRetainCount(DKTypeRef object);
/* kDKNotATypeID for NULL. */
DK_FOUNDATION_EXPORT DKTypeID DKGetTypeID(DKTypeRef object);

/* Identity first, then the class's equality for two instances of one class.
   False when either is NULL (unless both are). */
DK_FOUNDATION_EXPORT bool DKEqual(DKTypeRef a, DKTypeRef b);
/* Equal objects have equal hashes. 0 for NULL. */
DK_FOUNDATION_EXPORT DKHashCode DKHash(DKTypeRef object);
/* A new string describing the object: the class's own description, or
   "<ClassName 0x...>". NULL for NULL. */
DK_FOUNDATION_EXPORT DKStringRef DKCopyDescription(DKTypeRef object);

/* ---- Strings (immutable UTF-8) ----------------------------------------------- */

DK_FOUNDATION_EXPORT DKTypeID DKStringGetTypeID(void);
/* NULL when the text is NULL or not valid UTF-8. */
DK_FOUNDATION_EXPORT DKStringRef DKStringCreateWithCString(const char* cString);
DK_FOUNDATION_EXPORT DKStringRef DKStringCreateWithBytes(const char* bytes, DKIndex length);
/* An immortal string, one per distinct text for the process (retain and release
   do nothing), for exported key constants. NULL when not valid UTF-8. */
DK_FOUNDATION_EXPORT DKStringRef DKStringMakeConstant(const char* cString);
/* The UTF-8 text, NUL-terminated; valid while the string lives. NULL for NULL. */
DK_FOUNDATION_EXPORT const char* DKStringGetCStringPtr(DKStringRef string);
/* The UTF-8 length in bytes, without the terminator. */
DK_FOUNDATION_EXPORT DKIndex DKStringGetByteLength(DKStringRef string);

/* ---- Data (bytes) --------------------------------------------------------- */

DK_FOUNDATION_EXPORT DKTypeID DKDataGetTypeID(void);
/* A copy of the bytes (`bytes` may be NULL when `length` is 0). NULL for a negative length. */
DK_FOUNDATION_EXPORT DKDataRef DKDataCreate(const uint8_t* bytes, DKIndex length);
DK_FOUNDATION_EXPORT DKMutableDataRef DKDataCreateMutable(void);
DK_FOUNDATION_EXPORT DKMutableDataRef DKDataCreateMutableCopy(DKDataRef data);
DK_FOUNDATION_EXPORT void DKDataAppendBytes(DKMutableDataRef data, const uint8_t* bytes, DKIndex length);
/* NULL when the data holds no bytes; appending may move the bytes. */
DK_FOUNDATION_EXPORT const uint8_t* DKDataGetBytePtr(DKDataRef data);
DK_FOUNDATION_EXPORT DKIndex DKDataGetLength(DKDataRef data);
/* The bytes a URL denotes: the whole file of a file URL, or the payload of a "data:"
   URL (percent escapes decoded, then Base64 when the URL says ";base64"). NULL when
   the file cannot be read, the payload is malformed, or the scheme is another one
   (nothing is fetched from the network). */
DK_FOUNDATION_EXPORT DKDataRef DKDataCreateWithContentsOfURL(DKURLRef url);

/* ---- Numbers ------------------------------------------------------------------ */

DK_FOUNDATION_EXPORT DKTypeID DKNumberGetTypeID(void);
DK_FOUNDATION_EXPORT DKNumberRef DKNumberCreateWithInt64(int64_t value);
DK_FOUNDATION_EXPORT DKNumberRef DKNumberCreateWithDouble(double value);
/* True for numbers made from a double. */
DK_FOUNDATION_EXPORT bool DKNumberIsFloatType(DKNumberRef number);
/* Each getter writes the value converted to the asked type (doubles truncated
   toward zero and clamped to the type's range, NaN as 0) and returns whether the
   conversion was exact. False without writing for NULL. */
DK_FOUNDATION_EXPORT bool DKNumberGetInt32(DKNumberRef number, int32_t* value);
DK_FOUNDATION_EXPORT bool DKNumberGetInt64(DKNumberRef number, int64_t* value);
DK_FOUNDATION_EXPORT bool DKNumberGetDouble(DKNumberRef number, double* value);

/* ---- Booleans --------------------------------------------------------------------- */

DK_FOUNDATION_EXPORT DKTypeID DKBooleanGetTypeID(void);
/* The two only Boolean objects; retain and release do nothing to them. */
extern DK_FOUNDATION_EXPORT const DKBooleanRef kDKBooleanTrue;
extern DK_FOUNDATION_EXPORT const DKBooleanRef kDKBooleanFalse;
DK_FOUNDATION_EXPORT bool DKBooleanGetValue(DKBooleanRef boolean);

/* ---- Dictionaries ------------------------------------------------------------------ */

/* Keys are any objects, compared with DKEqual and DKHash (strings by their text),
   and must not change while they are keys. A dictionary retains its keys and values
   and releases them when it drops them. Entries keep the order in which their keys
   were first set. */
DK_FOUNDATION_EXPORT DKTypeID DKDictionaryGetTypeID(void);
/* `keys` and `values` hold `count` non-NULL objects; a later duplicate key replaces
   the earlier value. */
DK_FOUNDATION_EXPORT DKDictionaryRef DKDictionaryCreate(const DKTypeRef* keys, const DKTypeRef* values, DKIndex count);
DK_FOUNDATION_EXPORT DKMutableDictionaryRef DKDictionaryCreateMutable(void);
DK_FOUNDATION_EXPORT DKIndex DKDictionaryGetCount(DKDictionaryRef dictionary);
/* Borrowed; NULL when absent. */
DK_FOUNDATION_EXPORT DKTypeRef DKDictionaryGetValue(DKDictionaryRef dictionary, DKTypeRef key);
/* The same lookup with a string key given as UTF-8 text. */
DK_FOUNDATION_EXPORT DKTypeRef DKDictionaryGetValueForCStringKey(DKDictionaryRef dictionary, const char* key);
DK_FOUNDATION_EXPORT bool DKDictionaryContainsKey(DKDictionaryRef dictionary, DKTypeRef key);
/* NULL keys or values are ignored. */
DK_FOUNDATION_EXPORT void DKDictionarySetValue(DKMutableDictionaryRef dictionary, DKTypeRef key, DKTypeRef value);
DK_FOUNDATION_EXPORT void DKDictionaryRemoveValue(DKMutableDictionaryRef dictionary, DKTypeRef key);
typedef void (*DKDictionaryApplierFunction)(DKTypeRef key, DKTypeRef value, void* context);
/* Calls the function for each entry in order; the dictionary must not change meanwhile. */
DK_FOUNDATION_EXPORT void DKDictionaryApplyFunction(DKDictionaryRef dictionary, DKDictionaryApplierFunction applier,
                                                    void* context);

/* ---- Arrays ------------------------------------------------------------------------ */

/* An array retains its elements. */
DK_FOUNDATION_EXPORT DKTypeID DKArrayGetTypeID(void);
DK_FOUNDATION_EXPORT DKArrayRef DKArrayCreate(const DKTypeRef* values, DKIndex count);
DK_FOUNDATION_EXPORT DKMutableArrayRef DKArrayCreateMutable(void);
DK_FOUNDATION_EXPORT DKIndex DKArrayGetCount(DKArrayRef array);
/* Borrowed; NULL when the index is out of range. */
DK_FOUNDATION_EXPORT DKTypeRef DKArrayGetValueAtIndex(DKArrayRef array, DKIndex index);
/* A NULL value is ignored. */
DK_FOUNDATION_EXPORT void DKArrayAppendValue(DKMutableArrayRef array, DKTypeRef value);

/* ---- URLs ---------------------------------------------------------------------------- */

/* A URL is its text, optionally relative to a base URL. Text is accepted when it is
   made of the characters URLs allow (percent escapes included); anything else, such as
   a space or a non-ASCII byte, gives NULL. */
DK_FOUNDATION_EXPORT DKTypeID DKURLGetTypeID(void);
DK_FOUNDATION_EXPORT DKURLRef DKURLCreateWithString(DKStringRef string, DKURLRef baseURL);
DK_FOUNDATION_EXPORT DKURLRef DKURLCreateWithCString(const char* string, DKURLRef baseURL);
/* A "file://" URL of an absolute path (a relative path is taken against the current
   directory), percent-encoded; a directory URL ends in "/". */
DK_FOUNDATION_EXPORT DKURLRef DKURLCreateWithFileSystemPath(const char* path, bool isDirectory);
/* The text the URL was made with (relative to the base, if any). */
DK_FOUNDATION_EXPORT DKStringRef DKURLGetString(DKURLRef url);
/* Borrowed; NULL when the URL has no base. */
DK_FOUNDATION_EXPORT DKURLRef DKURLGetBaseURL(DKURLRef url);
/* The URL resolved against its base (a new reference to the URL itself when it has none). */
DK_FOUNDATION_EXPORT DKURLRef DKURLCopyAbsoluteURL(DKURLRef url);
/* The scheme of the absolute URL in lower case ("file", "http", "data"), or NULL. */
DK_FOUNDATION_EXPORT DKStringRef DKURLCopyScheme(DKURLRef url);
DK_FOUNDATION_EXPORT bool DKURLIsFileURL(DKURLRef url);
/* The percent-decoded path of an absolute file URL, without a trailing "/" (except
   for the root); NULL for other URLs. */
DK_FOUNDATION_EXPORT DKStringRef DKURLCopyFileSystemPath(DKURLRef url);
/* True when the absolute URL's path ends in "/". */
DK_FOUNDATION_EXPORT bool DKURLHasDirectoryPath(DKURLRef url);
/* The absolute URL without its last path component, as a directory URL: "file:///a/b.svg"
   gives "file:///a/". The root stays the root. */
DK_FOUNDATION_EXPORT DKURLRef DKURLCreateCopyDeletingLastPathComponent(DKURLRef url);

#ifdef __cplusplus
} /* extern "C" */

#include <utility>

/* A retaining pointer for C++ callers: holds one reference and drops it when it goes. */
template <typename Ref>
class DKRef {
public:
    DKRef() = default;
    DKRef(std::nullptr_t) {}
    /* Takes over a reference the caller owns (the result of a Create or Copy function). */
    static DKRef adopt(Ref ref) {
        DKRef r;
        r.ref_ = ref;
        return r;
    }
    /* Adds a reference of its own (to a borrowed object). */
    static DKRef retain(Ref ref) {
        DKRetain(ref);
        return adopt(ref);
    }

    DKRef(const DKRef& other) : ref_(other.ref_) { DKRetain(ref_); }
    DKRef(DKRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    DKRef& operator=(DKRef other) noexcept {
        std::swap(ref_, other.ref_);
        return *this;
    }
    ~DKRef() { DKRelease(ref_); }

    Ref get() const { return ref_; }
    /* Hands the reference to the caller. */
    Ref release() { return std::exchange(ref_, nullptr); }
    explicit operator bool() const { return ref_ != nullptr; }
    friend bool operator==(const DKRef& a, const DKRef& b) { return a.ref_ == b.ref_; }

private:
    Ref ref_ = nullptr;
};
#endif
