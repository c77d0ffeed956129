// The engine's folders are layers: engine/src/README.md lists them from the bottom up with
// the folders each may include. These tests read every include of the engine's sources and
// hold it to that table, so that a change reaching up a layer fails here, and hold the
// folders below the interface to the engine's own C++ calls: no public function is defined
// or called outside api/.

#include "SourceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using qxtest::engine_dir;
using qxtest::read_file;

struct FolderLayer {
    int rank = 0;
    std::string folder;            // without the slash
    std::set<std::string> allowed; // folders it may include besides its own
};

std::vector<std::string> backticked(const std::string& text) {
    std::vector<std::string> names;
    static const std::regex name("`([^`]*)`");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

std::string folder_name(std::string name) {
    if (name.ends_with("/")) name.pop_back();
    return name;
}

// The rows of the table: "| rank | `folder/` | holds | `dep/`, ... |". A row whose last
// cell says "every folder above" may include every earlier row.
std::vector<FolderLayer> layer_table() {
    std::vector<FolderLayer> layers;
    std::istringstream lines(read_file(engine_dir / "src" / "README.md"));
    static const std::regex row(R"(^\|\s*(\d+)\s*\|\s*`([^`]+)`\s*\|(.*)\|(.*)\|\s*$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, row)) continue;
        FolderLayer layer{std::stoi(match[1]), folder_name(match[2]), {}};
        const std::string depends = match[4];
        if (depends.find("every folder above") != std::string::npos) {
            for (const FolderLayer& below : layers) layer.allowed.insert(below.folder);
        } else {
            for (const auto& name : backticked(depends)) layer.allowed.insert(folder_name(name));
        }
        layers.push_back(layer);
    }
    return layers;
}

// The layer folder of a source: its first folder under src/, or "api" for the interface.
std::string layer_of(const fs::path& file) {
    const fs::path relative = fs::relative(file, engine_dir);
    auto part = relative.begin();
    if (*part == "api") return "api";
    ++part; // "src"
    return part->string();
}

std::vector<fs::path> engine_sources() {
    std::vector<fs::path> files;
    for (const fs::path root : {engine_dir / "src", engine_dir / "api" / "src"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const auto extension = entry.path().extension();
            if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp")) files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Include {
    std::string path;
    bool angled;
};

std::vector<Include> includes_of(const fs::path& file) {
    std::vector<Include> found;
    std::istringstream lines(read_file(file));
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, include)) found.push_back({match[2], match[1] == "<"});
    }
    return found;
}

TEST(EngineLayers, TableOrdersEveryFolderBelowTheOnesThatUseIt) {
    const auto layers = layer_table();
    ASSERT_GE(layers.size(), 3u);
    std::map<std::string, int> rank;
    for (size_t i = 0; i < layers.size(); ++i) {
        const FolderLayer& layer = layers[i];
        EXPECT_EQ(layer.rank, int(i) + 1) << layer.folder;
        for (const auto& allowed : layer.allowed) {
            EXPECT_TRUE(rank.contains(allowed))
                << layer.folder << " may include " << allowed << ", which is not a layer below it";
        }
        rank[layer.folder] = layer.rank;
    }
    EXPECT_EQ(layers.front().folder, "base");
    EXPECT_TRUE(layers.front().allowed.empty());
    EXPECT_EQ(layers.back().folder, "api");
    // Every folder of the engine has its row, and every row but the interface's a folder.
    for (const auto& entry : fs::directory_iterator(engine_dir / "src")) {
        if (entry.is_directory()) EXPECT_TRUE(rank.contains(entry.path().filename().string())) << entry.path();
    }
    for (const FolderLayer& layer : layers) {
        if (layer.folder != "api") EXPECT_TRUE(fs::is_directory(engine_dir / "src" / layer.folder)) << layer.folder;
    }
}

TEST(EngineLayers, EveryIncludeStaysInItsLayerOrBelow) {
    const auto layers = layer_table();
    std::map<std::string, const FolderLayer*> by_folder;
    for (const FolderLayer& layer : layers) by_folder[layer.folder] = &layer;
    size_t checked = 0;
    for (const auto& file : engine_sources()) {
        const std::string own = layer_of(file);
        ASSERT_TRUE(by_folder.contains(own)) << file;
        const FolderLayer& layer = *by_folder.at(own);
        for (const auto& include : includes_of(file)) {
            if (include.path.starts_with("Vantrel/")) {
                // The public headers are the interface's; base/ is below everything, them too.
                EXPECT_NE(own, "base") << file << ": " << include.path;
                continue;
            }
            // Another library's, unless it names a file of the engine's own.
            if (include.angled && !fs::exists(engine_dir / "src" / include.path)) continue;
            const auto slash = include.path.find('/');
            if (slash == std::string::npos) continue; // a neighbour in the same folder
            const std::string folder = include.path.substr(0, slash);
            ++checked;
            if (folder == own) continue;
            EXPECT_TRUE(by_folder.contains(folder) && layer.allowed.contains(folder))
                << fs::relative(file, engine_dir).string() << " (" << own << ") includes " << include.path;
        }
    }
    EXPECT_GT(checked, 500u);
}

TEST(EngineLayers, PresentationSitsAboveTheRecordingsItPresents) {
    // Layers, their frames and snapshots draw finished recordings: the folder comes after
    // the display list and below the interface, and reaches no GPU device of its own.
    const auto layers = layer_table();
    std::map<std::string, const FolderLayer*> by_folder;
    for (const FolderLayer& layer : layers) by_folder[layer.folder] = &layer;
    ASSERT_TRUE(by_folder.contains("presentation"));
    const FolderLayer& presentation = *by_folder.at("presentation");
    EXPECT_GT(presentation.rank, by_folder.at("displaylist")->rank);
    EXPECT_GT(presentation.rank, by_folder.at("context2d")->rank);
    EXPECT_LT(presentation.rank, by_folder.at("api")->rank);
    EXPECT_TRUE(presentation.allowed.contains("displaylist"));
    EXPECT_FALSE(presentation.allowed.contains("gpu"));
}

// The public C functions: every name the public headers export as a function.
std::set<std::string> public_functions() {
    std::set<std::string> names;
    static const std::regex exported(R"(VANTREL_EXPORT\s+[^;{(]*?\b(QX\w+)\s*\()");
    for (const auto& entry : fs::directory_iterator(engine_dir / "api" / "include" / "Vantrel")) {
        const std::string text = read_file(entry.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), exported); it != std::sregex_iterator(); ++it)
            names.insert((*it)[1]);
    }
    return names;
}

// The public functions a source names as a call or definition, outside its comments.
std::vector<std::string> public_calls(const fs::path& file, const std::set<std::string>& functions) {
    std::vector<std::string> found;
    static const std::regex call(R"(\b(QX\w+)\s*\()");
    std::istringstream lines(read_file(file));
    for (std::string line; std::getline(lines, line);) {
        const std::string code = line.substr(0, line.find("//"));
        for (auto it = std::sregex_iterator(code.begin(), code.end(), call); it != std::sregex_iterator(); ++it)
            if (functions.contains((*it)[1])) found.push_back((*it)[1]);
    }
    return found;
}

TEST(EngineLayers, OnlyTheInterfaceCallsThePublicFunctions) {
    const auto functions = public_functions();
    // Display lists, drawing states, shapes, fills, paths and colours at least.
    for (const char* name : {"QXDisplayListCreate", "QXDrawingStateDrawShape", "QXShapeSetRect", "QXFillSetColor",
                             "QXPathMakeWithGXPath", "QXColorFromGXColor2"})
        EXPECT_TRUE(functions.contains(name)) << name;
    size_t recorder_files = 0;
    for (const auto& file : engine_sources()) {
        if (layer_of(file) == "api") continue;
        if (layer_of(file) == "context2d") ++recorder_files;
        for (const auto& name : public_calls(file, functions))
            ADD_FAILURE() << fs::relative(file, engine_dir).string() << " calls the public " << name
                          << "; the engine works through its own C++ calls";
    }
    EXPECT_GT(recorder_files, 0u);
}

TEST(EngineLayers, TheCallScanFindsCallsAndSkipsComments) {
    const fs::path probe = fs::temp_directory_path() / "engine-layers-call-probe.cpp";
    {
        std::ofstream out(probe);
        out << "// QXShapeSetRect(shape, r) in a comment\n"
               "void f() { QXShapeSetRect (shape, r); QXShapeRect value; }\n";
    }
    const auto found = public_calls(probe, {"QXShapeSetRect", "QXShapeRect"});
    fs::remove(probe);
    EXPECT_EQ(found, std::vector<std::string>{"QXShapeSetRect"});
}

} // namespace

namespace {

// The macros of a header that define a class named by their first parameter.
std::set<std::string> class_macros(const std::string& text) {
    static const std::regex macro(R"(#define\s+(\w+)\(\s*(\w+)\s*,((?:[^\n]*\\\n)*[^\n]*))");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), macro); it != std::sregex_iterator(); ++it) {
        const std::regex makes_class("\\b(?:class|struct)\\s+" + (*it)[2].str() + "\\b");
        if (std::regex_search((*it)[3].str(), makes_class)) found.insert((*it)[1]);
    }
    return found;
}

// The classes each folder's headers define (at the start of a line, so not nested ones, or
// through a macro of the header that defines classes); a name defined in more than one
// folder is left out, since which one a definition means takes the namespaces to tell.
std::map<std::string, std::string> class_folders() {
    std::map<std::string, std::string> folders;
    std::set<std::string> ambiguous;
    static const std::regex definition(R"(^(?:class|struct)\s+(\w+)(?:\s+final)?\s*(?::[^;{]*)?\{)");
    static const std::regex macro_use(R"(^(\w+)\(\s*(\w+)\s*,)");
    for (const auto& file : engine_sources()) {
        if (file.extension() != ".h") continue;
        const std::string folder = layer_of(file);
        const std::string text = read_file(file);
        const std::set<std::string> macros = class_macros(text);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            std::string name;
            if (std::regex_search(line, match, definition)) name = match[1];
            else if (std::regex_search(line, match, macro_use) && macros.contains(match[1])) name = match[2];
            else continue;
            const auto [at, added] = folders.emplace(name, folder);
            if (!added && at->second != folder) ambiguous.insert(name);
        }
    }
    for (const auto& name : ambiguous) folders.erase(name);
    return folders;
}

// The qualified name of every function a source defines at the start of a line: what comes
// before it is a return type (no call, assignment or body), and a declaration ends in ";".
// Each is the chain of names, outermost first, and the function's name.
std::vector<std::pair<std::vector<std::string>, std::string>> qualified_definitions(const std::string& text) {
    std::vector<std::pair<std::vector<std::string>, std::string>> found;
    std::istringstream lines(text);
    static const std::regex definition(R"(^[^(={]*?\b((?:\w+::)+)(~?\w+|operator\W+)\s*\()");
    static const std::regex part(R"((\w+)::)");
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || std::isspace(static_cast<unsigned char>(line[0])) || line[0] == '/' || line[0] == '#')
            continue;
        std::smatch match;
        if (!std::regex_search(line, match, definition) || line.ends_with(";")) continue;
        std::vector<std::string> chain;
        const std::string qualifier = match[1];
        for (auto it = std::sregex_iterator(qualifier.begin(), qualifier.end(), part); it != std::sregex_iterator();
             ++it)
            chain.push_back((*it)[1]);
        found.push_back({chain, match[2]});
    }
    return found;
}

// "Class::method" of every member function defined at the start of a line, the class being
// the outermost of the chain that folders define (namespaces are not classes).
std::vector<std::pair<std::string, std::string>> member_definitions(const std::string& text,
                                                                    const std::map<std::string, std::string>& classes) {
    // A name the source makes an alias of another type is its own.
    std::set<std::string> aliases;
    static const std::regex alias(R"(\busing\s+(\w+)\s*=)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), alias); it != std::sregex_iterator(); ++it)
        aliases.insert((*it)[1]);
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& [chain, name] : qualified_definitions(text)) {
        for (const auto& type : chain) {
            if (aliases.contains(type) || !classes.contains(type)) continue;
            found.push_back({type, name});
            break;
        }
    }
    return found;
}

} // namespace

// A class's methods are defined in its own layer: a method of a lower layer's class defined
// in a higher folder would hide the higher layer inside the lower one's type. A higher
// layer adds what it needs as free functions of its own.
TEST(EngineLayers, MethodsAreDefinedInTheirClassesLayer) {
    const auto folders = class_folders();
    ASSERT_TRUE(folders.contains("GXContext"));
    for (const auto& file : engine_sources()) {
        if (file.extension() != ".cpp") continue;
        const std::string own = layer_of(file);
        for (const auto& [type, method] : member_definitions(read_file(file), folders)) {
            const auto declared = folders.find(type);
            if (declared == folders.end() || declared->second == own) continue;
            const std::string where = fs::relative(file, engine_dir / "src").string() + " " + type + "::" + method;
            ADD_FAILURE() << where << ": a method of a class of " << declared->second << "/ defined in " << own << "/";
        }
    }
}

// A header's macro that defines a class named by its first parameter is read as one; a
// macro that defines none is not.
TEST(EngineLayers, TheClassScanReadsMacrosThatDefineClasses) {
    const std::set<std::string> found = class_macros("#define VALUE(Name, Type) \\\n"
                                                     "    class Name final : public Base { \\\n"
                                                     "        Type value; \\\n"
                                                     "    };\n"
                                                     "#define SUM(a, b) ((a) + (b))\n");
    EXPECT_EQ(found, std::set<std::string>{"VALUE"});
}

TEST(EngineLayers, TheMethodScanFindsDefinitionsOnly) {
    const std::map<std::string, std::string> classes = {{"GXContext", "cpu"}, {"Device", "gpu"}, {"Rect", "geometry"}};
    const auto found =
        member_definitions("void GXContext::apply_blur(float radius) {\n"
                           "bool Device::has_cache(CacheSlot slot) const;\n"
                           "    context.apply(Device::Cache{});\n"
                           "// Device::prune_caches(true, 0)\n"
                           "Rect unbounded(const Clip* clip) { return clip ? clip->bounds : Rect::infinite(); }\n"
                           "void GXContext::Raster::fill_triangle(Point2f p0) {\n"
                           "QX::Device::Device() : regions_{} {}\n"
                           "std::shared_ptr<void> Device::cache(CacheSlot slot, Cache (*make)()) {\n",
                           classes);
    const std::vector<std::pair<std::string, std::string>> expected = {{"GXContext", "apply_blur"},
                                                                       {"GXContext", "fill_triangle"},
                                                                       {"Device", "Device"},
                                                                       {"Device", "cache"}};
    EXPECT_EQ(found, expected);
}
