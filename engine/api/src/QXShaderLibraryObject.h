#pragma once

// The library object behind QXShaderLibraryRef.

#include <Vantrel/QXShader.h>

#include "base/Refcount.h"
#include "shaders/CustomShader.h"

#include <atomic>
#include <cstdint>

struct QXShaderLibraryObject {
    QX::refcounted_ptr<QX::CustomShader::Library> library;
    std::atomic<uint32_t> count{1};
    // Shared libraries (the system, null and bundle libraries) are never released.
    bool shared = false;
};

namespace QX {

// A new library object (count 1) that takes over the reference to the engine library.
inline QXShaderLibraryRef adopt_shader_library(CustomShader::Library* library, bool shared = false) {
    auto* object = new QXShaderLibraryObject;
    object->library = refcounted_ptr<CustomShader::Library>::adopt(library);
    object->shared = shared;
    return object;
}

} // namespace QX
