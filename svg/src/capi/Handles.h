#pragma once

// Conversions between C handles and framework objects.

#include "runtime/DKRetained.h"

namespace scalvex {

template <typename T, typename Ref>
T* ObjectFromRef(Ref ref) {
    return DKRetained::getObject<T>(static_cast<DKTypeRef>(ref));
}

template <typename Ref>
Ref RefFromObject(const DKRetained* object) {
    return object ? static_cast<Ref>(object->handle()) : nullptr;
}

} // namespace scalvex
