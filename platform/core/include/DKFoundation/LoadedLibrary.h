#pragma once

// Libraries loaded with their first use rather than linked, and bound function by
// function: what a run that never needs them does not load, it does not pay for.

#include <dlfcn.h>

namespace dk {

// The library by its file name, its symbols bound at once and kept to itself; null when
// it cannot be loaded (dlerror() says why).
inline void* loadLibrary(const char* fileName) { return ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL); }

// Points function at the library's function of that name; false when it has none.
template <class Function>
bool bindFunction(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

} // namespace dk
