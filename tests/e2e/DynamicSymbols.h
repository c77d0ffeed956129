#pragma once

// What a shared library exports, and whose each exported name is. A library should
// export only names in the suite's namespaces or with its prefixes; what the compiler
// instantiates from the standard library is allowed beside them.

#include <string>
#include <string_view>
#include <vector>

namespace dynamic_symbols {

// The names of the symbols a shared library defines and lets other code bind to (its
// dynamic symbol table, without undefined and hidden entries), as they are stored.
// Throws std::runtime_error when the file cannot be read or is not a 64-bit ELF object.
std::vector<std::string> exportedSymbols(const std::string& libraryPath);

enum class Owner {
    suite,   // in one of our namespaces, or carrying one of our prefixes
    runtime, // the linker's markers and the standard library's instantiations
    foreign, // anything else: an unprefixed global function, another library's name
};

// Whose a stored (possibly mangled) symbol name is.
Owner ownerOf(std::string_view symbol);

// The readable form of a mangled name; the name itself when it is not mangled.
std::string demangled(const std::string& symbol);

} // namespace dynamic_symbols
