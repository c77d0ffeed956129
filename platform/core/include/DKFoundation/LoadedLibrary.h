#pragma once

// Libraries loaded with their first use rather than linked, and bound function by
// function: what a run that never needs them does not load, it does not pay for.

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

namespace dk {

// The real path of the loaded file that holds `address`: a library, or the program. The
// loader names a program by what started it, which may be relative to a folder the
// process has since left, so a program is named by the kernel's link to it instead.
inline std::optional<std::string> loadedFilePath(const void* address) {
    Dl_info info;
    link_map* object = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 || !object) {
        return std::nullopt;
    }
    const char* name = object->l_name && object->l_name[0] ? object->l_name : "/proc/self/exe";
    char resolved[PATH_MAX];
    if (!::realpath(name, resolved)) return std::nullopt;
    return std::string(resolved);
}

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
