#include "DynamicSymbols.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace dynamic_symbols {

namespace {

std::vector<char> fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

template <typename T>
const T& at(const std::vector<char>& bytes, std::uint64_t offset, const std::string& path) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) throw std::runtime_error("truncated " + path);
    return *reinterpret_cast<const T*>(bytes.data() + offset);
}

// ---- Itanium-mangled names -------------------------------------------------------

// Reads a mangled name far enough to know the outermost scope it belongs to: the first
// namespace or class of a qualified name, the name itself at global scope, and for a
// global operator the first of our names among its parameter types.
class ScopeReader {
public:
    explicit ScopeReader(std::string_view text) : text_(text) {}

    std::string encoding() {
        if (take("TV") || take("TT") || take("TI") || take("TS")) return type();
        if (take("TC")) return type();
        // Thunks: their offsets, then the function they lead to.
        if (take("Th")) return offset() ? encoding() : std::string();
        if (take("Tv")) return offset() && offset() ? encoding() : std::string();
        if (take("Tc")) return callOffset() && callOffset() ? encoding() : std::string();
        if (take("TW") || take("TH") || take("GV") || take("GR")) return name();
        return name();
    }

    bool isOperator() const { return operator_; }
    std::string_view rest() const { return text_.substr(pos_); }

private:
    bool take(std::string_view prefix) {
        if (text_.substr(pos_).starts_with(prefix)) {
            pos_ += prefix.size();
            return true;
        }
        return false;
    }
    char peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

    // A thunk's [n]<number>_, stepped over.
    bool offset() {
        take("n");
        while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
        return take("_");
    }
    bool callOffset() {
        if (take("h")) return offset();
        return take("v") && offset() && offset();
    }

    std::string sourceName() {
        size_t length = 0;
        while (std::isdigit(static_cast<unsigned char>(peek())))
            length = length * 10 + static_cast<size_t>(text_[pos_++] - '0');
        if (length == 0 || pos_ + length > text_.size()) return {};
        std::string name(text_.substr(pos_, length));
        pos_ += length;
        return name;
    }

    // The first component of an unqualified or nested name.
    std::string component() {
        if (take("St")) return "std";
        if (peek() == 'S' && std::islower(static_cast<unsigned char>(peek(1)))) return "std"; // Sa, Ss, So...
        if (std::isdigit(static_cast<unsigned char>(peek()))) return sourceName();
        return {};
    }

    std::string name() {
        if (take("N")) {
            while (peek() == 'r' || peek() == 'V' || peek() == 'K') ++pos_;
            if (peek() == 'R' || peek() == 'O') ++pos_;
            return component();
        }
        if (take("Z")) return encoding(); // a local entity: whose function it is in
        take("L");                        // internal linkage changes nothing about the scope
        if (std::islower(static_cast<unsigned char>(peek())) && std::islower(static_cast<unsigned char>(peek(1)))) {
            operator_ = true;
            pos_ += 2;
            return "operator";
        }
        return component();
    }

    std::string type() {
        while (peek() == 'P' || peek() == 'R' || peek() == 'O' || peek() == 'K' || peek() == 'V') ++pos_;
        // A function type (what a std::function's target type names) belongs to its return type.
        if (take("F")) return type();
        return name();
    }

    std::string_view text_;
    size_t pos_ = 0;
    bool operator_ = false;
};

constexpr std::array<std::string_view, 7> ourNamespaces = {"dk", "facetry", "scalvex", "lmf",
                                                           "QX", "gxpath",  "gxpixel"};
constexpr std::array<std::string_view, 6> ourPrefixes = {"DK", "GX", "SCX", "QX", "LMF", "facetry"};
constexpr std::array<std::string_view, 3> runtimeNamespaces = {"std", "__gnu_cxx", "__cxxabiv1"};
// What the static linker itself adds to every shared object.
constexpr std::array<std::string_view, 5> linkerMarkers = {"_init", "_fini", "_edata", "_end", "__bss_start"};
// The standard library's inline placement forms of new and delete, which unoptimised builds emit.
constexpr std::array<std::string_view, 4> placementOperators = {"_ZnwmPv", "_ZnamPv", "_ZdlPvS_", "_ZdaPvS_"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// A prefixed name, allowing the leading underscores of private names and the "k" of constants.
bool carriesOurPrefix(std::string_view name) {
    while (name.starts_with('_')) name.remove_prefix(1);
    for (auto prefix : ourPrefixes) {
        if (name.starts_with(prefix)) return true;
        if (name.size() > 1 && name[0] == 'k' && name.substr(1).starts_with(prefix)) return true;
    }
    return false;
}

bool isOurName(std::string_view name) { return contains(ourNamespaces, name) || carriesOurPrefix(name); }

// Every source name in the rest of a mangled name (the parameter types of a global operator).
bool mentionsOurName(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        size_t length = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            length = length * 10 + static_cast<size_t>(text[i++] - '0');
        if (length > text.size() - i) break;
        if (isOurName(text.substr(i, length))) return true;
        i += length;
    }
    return false;
}

} // namespace

std::vector<std::string> exportedSymbols(const std::string& libraryPath) {
    auto bytes = fileBytes(libraryPath);
    const auto& header = at<Elf64_Ehdr>(bytes, 0, libraryPath);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not a 64-bit ELF object: " + libraryPath);
    std::vector<std::string> names;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        const auto& section =
            at<Elf64_Shdr>(bytes, header.e_shoff + std::uint64_t{i} * header.e_shentsize, libraryPath);
        if (section.sh_type != SHT_DYNSYM || section.sh_entsize == 0) continue;
        const auto& strings =
            at<Elf64_Shdr>(bytes, header.e_shoff + std::uint64_t{section.sh_link} * header.e_shentsize, libraryPath);
        for (std::uint64_t offset = section.sh_entsize; offset < section.sh_size; offset += section.sh_entsize) {
            const auto& symbol = at<Elf64_Sym>(bytes, section.sh_offset + offset, libraryPath);
            unsigned binding = ELF64_ST_BIND(symbol.st_info);
            unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
            if (symbol.st_shndx == SHN_UNDEF) continue;
            if (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) continue;
            if (visibility != STV_DEFAULT && visibility != STV_PROTECTED) continue;
            if (symbol.st_name >= strings.sh_size) throw std::runtime_error("bad symbol name in " + libraryPath);
            const char* start = bytes.data() + strings.sh_offset + symbol.st_name;
            names.emplace_back(start, strnlen(start, strings.sh_size - symbol.st_name));
        }
    }
    return names;
}

Owner ownerOf(std::string_view symbol) {
    // Symbol versions ("name@@VERSION") do not change whose a name is.
    symbol = symbol.substr(0, symbol.find('@'));
    if (contains(placementOperators, symbol)) return Owner::runtime;
    if (!symbol.starts_with("_Z")) {
        if (contains(linkerMarkers, symbol)) return Owner::runtime;
        return carriesOurPrefix(symbol) ? Owner::suite : Owner::foreign;
    }
    ScopeReader reader(symbol.substr(2));
    std::string scope = reader.encoding();
    if (reader.isOperator()) return mentionsOurName(reader.rest()) ? Owner::suite : Owner::foreign;
    if (contains(runtimeNamespaces, scope)) return Owner::runtime;
    return isOurName(scope) ? Owner::suite : Owner::foreign;
}

std::string demangled(const std::string& symbol) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && text ? std::string(text.get()) : symbol;
}

} // namespace dynamic_symbols
