/*
 * Implements byte buffers, immutable or growable, whose bookkeeping lies in the object's extra
 * bytes and whose contents lie in a separate heap block. Creating from bytes, copying and
 * appending all go through append, which grows the block as needed. Null objects are let through
 * quietly, but a wrong type, or an append to immutable data, is fatal.
 */
#include "runtime/RuntimeInternal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace dk::runtime;

namespace {

struct DataStorage {
    uint8_t* bytes;
    DKIndex length;
    DKIndex capacity;
    bool isMutable;
};

void dataFinalize(DKTypeRef object) { std::free(storage<DataStorage>(object)->bytes); }

bool dataEqual(DKTypeRef a, DKTypeRef b) {
    const auto* x = storage<DataStorage>(a);
    const auto* y = storage<DataStorage>(b);
    return x->length == y->length && (x->length == 0 || std::memcmp(x->bytes, y->bytes, size_t(x->length)) == 0);
}

DKHashCode dataHash(DKTypeRef object) {
    // The length and the first bytes: enough to spread keys without reading large data.
    const auto* d = storage<DataStorage>(object);
    // Equal data share length and prefix, so they hash alike. Data of one length that differ only
    // after the first 80 bytes collide and are told apart by dataEqual.
    return hashBytes(d->bytes, size_t(std::min<DKIndex>(d->length, 80))) ^ DKHashCode(d->length);
}

// Relies on the runtime clearing the extra bytes: a null pointer with zero length and capacity is
// a valid empty buffer, which realloc and free both accept.
DataStorage* makeData(bool isMutable) {
    DKTypeRef object = DKRuntimeCreateInstance(kDataTypeID, sizeof(DataStorage));
    auto* d = storage<DataStorage>(object);
    d->isMutable = isMutable;
    return d;
}

// Steps back over the header that lies just before the extra bytes.
DKMutableDataRef objectOf(DataStorage* d) {
    return static_cast<DKMutableDataRef>(static_cast<void*>(reinterpret_cast<char*>(d) - sizeof(InstanceHeader)));
}

void append(DataStorage* d, const uint8_t* bytes, DKIndex length) {
    if (length <= 0) return;
    // Subtracting avoids the overflow that computing the sum first would risk.
    if (length > PTRDIFF_MAX - d->length) DK_FATAL("Data grew beyond the address space");
    DKIndex needed = d->length + length;
    // Appending a data's own bytes must survive the buffer moving.
    bool fromSelf = d->bytes && bytes >= d->bytes && bytes < d->bytes + d->length;
    ptrdiff_t selfOffset = fromSelf ? bytes - d->bytes : 0;
    if (needed > d->capacity) {
        // Doubling keeps repeated appends cheap: a full buffer of 5 grows to 10 for one more byte.
        // Where doubling could overflow, only the needed size is taken.
        DKIndex capacity = std::max<DKIndex>(needed, d->capacity < PTRDIFF_MAX / 2 ? d->capacity * 2 : needed);
        auto* grown = static_cast<uint8_t*>(std::realloc(d->bytes, size_t(capacity)));
        if (!grown) DK_FATAL("Out of memory growing data");
        d->bytes = grown;
        d->capacity = capacity;
        if (fromSelf) bytes = d->bytes + selfOffset;
    }
    std::memmove(d->bytes + d->length, bytes, size_t(length));
    d->length = needed;
}

} // namespace

namespace dk::runtime {
const DKRuntimeClass kDataClass = {0, "DKData", dataFinalize, dataEqual, dataHash, nullptr};
}

extern "C" {

DKTypeID DKDataGetTypeID(void) { return kDataTypeID; }

DKDataRef DKDataCreate(const uint8_t* bytes, DKIndex length) {
    if (length < 0 || (!bytes && length > 0)) return nullptr;
    DataStorage* d = makeData(false);
    append(d, bytes, length);
    return objectOf(d);
}

DKMutableDataRef DKDataCreateMutable(void) { return objectOf(makeData(true)); }

DKMutableDataRef DKDataCreateMutableCopy(DKDataRef data) {
    if (!data) return nullptr;
    requireType(data, kDataTypeID, __func__);
    const auto* source = storage<DataStorage>(data);
    DataStorage* d = makeData(true);
    append(d, source->bytes, source->length);
    return objectOf(d);
}

void DKDataAppendBytes(DKMutableDataRef data, const uint8_t* bytes, DKIndex length) {
    if (!data || !bytes) return;
    requireType(data, kDataTypeID, __func__);
    auto* d = storage<DataStorage>(data);
    if (!d->isMutable) DK_FATAL("DKDataAppendBytes was given immutable data");
    append(d, bytes, length);
}

// The pointer holds until an append moves the buffer or the data is freed. Empty data gives null.
const uint8_t* DKDataGetBytePtr(DKDataRef data) {
    if (!data) return nullptr;
    requireType(data, kDataTypeID, __func__);
    const auto* d = storage<DataStorage>(data);
    return d->length > 0 ? d->bytes : nullptr;
}

DKIndex DKDataGetLength(DKDataRef data) {
    if (!data) return 0;
    requireType(data, kDataTypeID, __func__);
    return storage<DataStorage>(data)->length;
}

} // extern "C"
