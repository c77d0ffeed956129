#pragma once

// Path-string rules shared by the file layer: components are separated by slashes,
// runs of slashes count as one, a trailing slash is dropped, and the extension is
// the part of the last component after its last dot (a leading dot, as in a hidden
// file's name, starts no extension).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dk::pathstring {

bool isAbsolute(std::string_view path);
// Collapses runs of slashes and drops a trailing slash (the root stays "/").
std::string standardized(std::string_view path);
std::string lastComponent(std::string_view path);
std::string extension(std::string_view path);
std::vector<std::string> components(std::string_view path);
std::string deletingLastComponent(std::string_view path);
std::string deletingExtension(std::string_view path);
std::string appendingComponent(std::string_view path, std::string_view component);
// None when the extension cannot be appended: it holds a slash, or the path has no last name.
std::optional<std::string> appendingExtension(std::string_view path, std::string_view extension);

// A name that is safe as one entry of a folder: not empty, not "." or "..", no slash, no NUL.
bool isPlainEntryName(std::string_view name);

} // namespace dk::pathstring
