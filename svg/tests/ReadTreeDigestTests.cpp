#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "TestSupport.h"
#include "nodes/SVGGradient.h"
#include "nodes/SVGImage.h"
#include "nodes/SVGShapeNode.h"
#include "nodes/SVGViewBoxNode.h"

using namespace scalvex;

// What every SVG file of the reference suite and of the shared fixtures reads
// into, down to each attribute's type and text and each message the reader
// logs, kept as one digest per file in data/read-trees.txt. A change to how
// documents are read that is meant to read them the same must leave every
// digest as it was.
//
// After a change that is meant to read differently, write the file anew with
// SCALVEX_WRITE_READ_TREES=1, and look at what changed first: with
// SCALVEX_READ_TREE_DUMPS=<folder> each file's whole description is written
// there, to compare with the same from the build before.

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string number(SCXLength length) { return number(length.value) + '/' + std::to_string(length.type); }

std::string rect(const GXRect& r) {
    return number(r.origin.x) + "," + number(r.origin.y) + "," + number(r.size.width) + "," + number(r.size.height);
}

void describeKind(SVGNode* node, std::ostream& out) {
    if (auto* shape = dynamic_cast<SVGShapeNode*>(node)) {
        out << " shape " << shape->primitive();
        for (SVGAtom::Name length : {atom::x, atom::y, atom::x2, atom::y2, atom::width, atom::height, atom::rx,
                                     atom::ry, atom::cx, atom::cy, atom::r})
            out << ' ' << number(shape->length(length));
    }
    if (auto* viewport = dynamic_cast<SVGViewBoxNode*>(node)) {
        out << " viewport " << number(viewport->origin().x) << ',' << number(viewport->origin().y) << ' '
            << number(viewport->size().width) << ',' << number(viewport->size().height) << ' '
            << rect(viewport->viewBox()) << ' ' << viewport->alignment() << ' ' << viewport->meetOrSlice();
    }
    if (auto* image = dynamic_cast<SVGImage*>(node)) {
        out << " image " << image->kind() << ' ' << image->showPlaceholder() << image->allowedByReader();
        if (const GXImage* raster = image->rasterImage())
            out << ' ' << number(raster->size().width) << 'x' << number(raster->size().height);
    }
    if (auto* gradient = dynamic_cast<SVGGradient*>(node)) {
        out << " gradient " << gradient->type() << ' ' << number(gradient->start().x) << ','
            << number(gradient->start().y) << ' ' << number(gradient->end().x) << ',' << number(gradient->end().y)
            << ' ' << number(gradient->center().x) << ',' << number(gradient->center().y) << ' '
            << number(gradient->focal().x) << ',' << number(gradient->focal().y) << ' ' << number(gradient->radius())
            << ' ' << gradient->spreadMethod();
        const GXAffineTransform& t = gradient->gradientTransform();
        for (double v : {t.a, t.b, t.c, t.d, t.tx, t.ty}) out << ' ' << number(v);
        for (const SVGRef<SVGGradientStop>& stop : gradient->stops()) {
            const SVGColor& c = stop->color();
            out << " stop " << number(stop->offset()) << ' ' << number(stop->opacity()) << ' ' << number(c.red) << ','
                << number(c.green) << ',' << number(c.blue) << ',' << number(c.alpha) << '/' << c.colorSpace;
        }
    }
}

void describeNode(SVGNode* node, int depth, std::ostream& out) {
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    out << indent << node->name() << " (" << typeid(*node).name() << ')';
    describeKind(node, out);
    out << '\n';
    // Types first: asking for a typed attribute's text must not hide how it was read.
    for (const auto& [name, attribute] : node->attributes()->entries()) {
        const char* text = SVGAtom::ToString(name);
        out << indent << "  @" << (text ? text : "?") << ' ' << attribute->type() << ' ' << attribute->stringValue()
            << '\n';
    }
    if (node->text()) out << indent << "  text " << *node->text() << '\n';
    if (node->href()) out << indent << "  href " << *node->href() << '\n';
    for (SVGNode* child : node->children()) describeNode(child, depth + 1, out);
    for (SVGNode* definition : node->definitionChildren()) {
        out << indent << "  definition:\n";
        describeNode(definition, depth + 2, out);
    }
    for (const auto& [identifier, definition] : node->definitions())
        out << indent << "  defines " << identifier << " as " << definition->name() << '\n';
}

// Whatever the reader writes to standard error while one document is read.
class ErrorCapture {
public:
    ErrorCapture() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        file_ = std::tmpfile();
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~ErrorCapture() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::fclose(file_);
    }
    std::string take() {
        std::fflush(stderr);
        std::string text;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
        std::rewind(file_);
        if (ftruncate(fileno(file_), 0) != 0) text += "(not truncated)";
        return text;
    }

private:
    int saved_ = -1;
    FILE* file_ = nullptr;
};

std::string describeRead(const std::string& bytes, ErrorCapture& errors) {
    std::ostringstream out;
    {
        DKRef<SCXDocumentRef> document = test::readDocument(bytes);
        out << "messages:\n" << errors.take();
        if (!document) return out.str() + "no document\n";
        GXSize canvas = ObjectFromRef<SVGDocument>(document.get())->canvasSize();
        out << "canvas " << number(canvas.width) << 'x' << number(canvas.height) << '\n';
        describeNode(test::rootOf(document), 0, out);
    }
    out << "messages on release:\n" << errors.take();
    return out.str();
}

uint64_t digest(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Every SVG file of both folders, by a name relative to its folder's parent.
std::vector<std::pair<std::string, std::filesystem::path>> inputs() {
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    for (const std::filesystem::path& folder : {std::filesystem::path(FACETRY_SHARED_DIR) / "corpus/svg-reference",
                                                std::filesystem::path(FACETRY_FIXTURES_DIR)}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.path().extension() != ".svg") continue;
            files.emplace_back(std::filesystem::relative(entry.path(), folder.parent_path()).string(), entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

const std::filesystem::path kDigestFile = std::filesystem::path(FACETRY_SOURCE_DIR) / "svg/tests/data/read-trees.txt";

// Runs in a process of its own, with the reader's messages switched on; exits
// with 0 when every file reads as recorded, and names the others.
int compareReadTrees() {
    setenv("SCALVEX_VERBOSE", "1", 1);
    const char* dumpFolder = std::getenv("SCALVEX_READ_TREE_DUMPS");
    const bool writing = std::getenv("SCALVEX_WRITE_READ_TREES") != nullptr;
    std::map<std::string, std::string> recorded;
    {
        // A digest, a space and the file's name (which may hold spaces) on each line.
        std::ifstream in(kDigestFile);
        for (std::string line; std::getline(in, line);) {
            const size_t space = line.find(' ');
            if (space != std::string::npos) recorded[line.substr(space + 1)] = line.substr(0, space);
        }
    }
    std::map<std::string, std::string> found;
    std::vector<std::string> problems;
    {
        ErrorCapture errors;
        for (const auto& [name, path] : inputs()) {
            std::ifstream in(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string description = describeRead(bytes, errors);
            char value[17];
            std::snprintf(value, sizeof value, "%016" PRIx64, digest(description));
            found[name] = value;
            if (dumpFolder) {
                std::filesystem::path dump = std::filesystem::path(dumpFolder) / (name + ".txt");
                std::filesystem::create_directories(dump.parent_path());
                std::ofstream(dump) << description;
            }
        }
    }
    if (writing) {
        std::ofstream out(kDigestFile);
        for (const auto& [name, value] : found) out << value << ' ' << name << '\n';
        return 0;
    }
    for (const auto& [name, value] : found) {
        auto known = recorded.find(name);
        // Files added since the digests were written are not held against the reader.
        if (known != recorded.end() && known->second != value) problems.push_back(name + " reads differently");
    }
    if (found.size() < 500) problems.push_back("only " + std::to_string(found.size()) + " files found");
    // A lost or emptied digest file would hold nothing against the reader.
    if (recorded.size() < 500) problems.push_back("only " + std::to_string(recorded.size()) + " digests recorded");
    for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
    return problems.empty() ? 0 : 1;
}

} // namespace

TEST(ReadTrees, EveryFileReadsAsRecorded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(compareReadTrees()), ::testing::ExitedWithCode(0), "");
}
