// docs/ARCHITECTURE.md is the map a newcomer reads first; these tests keep its two tables
// true: the deliverables with the project libraries each links, as the build links them,
// and the source areas of each library, as the tree holds them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Row = std::vector<std::string>;
using Names = std::set<std::string>;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The rows of the first table after `heading`, header and separator left out.
std::vector<Row> tableAfter(const std::string& document, const std::string& heading) {
    std::vector<Row> rows;
    auto at = document.find("\n" + heading + "\n");
    if (at == std::string::npos) return rows;
    std::istringstream lines(document.substr(at + heading.size() + 2));
    std::string line;
    bool inTable = false;
    int seen = 0;
    while (std::getline(lines, line)) {
        if (!line.starts_with("|")) {
            if (inTable) break;
            continue;
        }
        inTable = true;
        if (seen++ < 2) continue; // header and its separator
        Row cells;
        std::string cell;
        // Cells split at bars outside backticks.
        bool quoted = false;
        for (char c : line.substr(1)) {
            if (c == '`') quoted = !quoted;
            if (c == '|' && !quoted) {
                cells.push_back(trimmed(cell));
                cell.clear();
            } else {
                cell += c;
            }
        }
        rows.push_back(cells);
    }
    return rows;
}

// The text of a cell outside parentheses: what a row names, not what it says about it.
std::string outsideParentheses(const std::string& cell) {
    std::string text;
    int depth = 0;
    bool quoted = false;
    for (char c : cell) {
        if (c == '`') quoted = !quoted;
        if (!quoted && c == '(') ++depth;
        if (depth == 0) text += c;
        if (!quoted && c == ')' && depth > 0) --depth;
    }
    return text;
}

std::vector<std::string> backticked(const std::string& text) {
    std::vector<std::string> names;
    for (size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open)) {
        const auto close = text.find('`', open + 1);
        if (close == std::string::npos) break;
        names.push_back(text.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return names;
}

// The words of a cell outside parentheses and backticks' marks, split at commas and spaces.
Names words(const std::string& cell) {
    Names result;
    std::string word;
    for (char c : outsideParentheses(cell) + ",") {
        if (c == ',' || c == ' ' || c == '`') {
            if (!word.empty()) result.insert(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return result;
}

struct Target {
    std::string type;
    std::vector<std::string> links;
    bool deliverable = false;
};

std::map<std::string, Target> linkMap() {
    std::map<std::string, Target> targets;
    std::istringstream lines(readFile(FACETRY_LINK_MAP));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string field; std::getline(cells, field, '\t');) fields.push_back(field);
        if (fields.size() < 4) continue;
        Target target{fields[1], {}, fields[3] == "1"};
        std::istringstream links(fields[2]);
        for (std::string link; std::getline(links, link, ';');) {
            if (!link.empty()) target.links.push_back(link);
        }
        targets[fields[0]] = target;
    }
    return targets;
}

std::string architectureDocument() { return readFile(fs::path(FACETRY_SOURCE_DIR) / "docs" / "ARCHITECTURE.md"); }

// The project libraries a deliverable links, looking through the pieces it is built from
// (object and static libraries that are not deliverables themselves).
void collectLinks(const std::map<std::string, Target>& targets, const std::string& name, const Names& rowTargets,
                  Names& linked, Names& visited) {
    if (!visited.insert(name).second) return;
    for (const auto& link : targets.at(name).links) {
        auto found = targets.find(link);
        if (found == targets.end()) continue; // a system library
        const bool piece = (found->second.type == "OBJECT_LIBRARY" || found->second.type == "STATIC_LIBRARY") &&
                           !rowTargets.contains(link);
        if (piece) {
            collectLinks(targets, link, rowTargets, linked, visited);
        } else {
            linked.insert(link);
        }
    }
}

} // namespace

TEST(ArchitectureDocument, DeliverablesTableNamesWhatTheBuildLinks) {
    const auto targets = linkMap();
    ASSERT_FALSE(targets.empty()) << FACETRY_LINK_MAP;
    const auto rows = tableAfter(architectureDocument(), "## Deliverables and folders");
    ASSERT_FALSE(rows.empty());

    Names documented;
    for (const auto& row : rows) {
        ASSERT_GE(row.size(), 4u);
        SCOPED_TRACE(row[1]);
        Names rowTargets;
        for (const auto& name : backticked(row[1])) rowTargets.insert(name);
        ASSERT_FALSE(rowTargets.empty());
        for (const auto& folder : backticked(row[0])) {
            EXPECT_TRUE(fs::is_directory(fs::path(FACETRY_SOURCE_DIR) / folder)) << folder;
        }
        Names linked;
        for (const auto& name : rowTargets) {
            ASSERT_TRUE(targets.contains(name)) << name << " is not built";
            EXPECT_TRUE(targets.at(name).deliverable) << name << " is not installed";
            documented.insert(name);
            Names visited;
            collectLinks(targets, name, rowTargets, linked, visited);
        }
        Names namedLinks;
        for (const auto& word : words(row[3])) {
            if (targets.contains(word)) namedLinks.insert(word);
        }
        EXPECT_EQ(namedLinks, linked);
    }
    for (const auto& [name, target] : targets) {
        if (target.deliverable) {
            EXPECT_TRUE(documented.contains(name)) << name << " is missing from the table";
        }
    }
}

TEST(ArchitectureDocument, SourceAreasTableMatchesEachLibrarysFolders) {
    const auto document = architectureDocument();
    std::map<std::string, fs::path> folderOfTarget;
    for (const auto& row : tableAfter(document, "## Deliverables and folders")) {
        const auto folders = backticked(row[0]);
        const auto names = backticked(row[1]);
        if (folders.size() == 1 && names.size() == 1)
            folderOfTarget[names[0]] = fs::path(FACETRY_SOURCE_DIR) / folders[0];
    }
    const auto rows = tableAfter(document, "### Source areas as they stand");
    ASSERT_FALSE(rows.empty());
    Names described;
    for (const auto& row : rows) {
        ASSERT_GE(row.size(), 2u);
        const auto library = trimmed(outsideParentheses(row[0]));
        auto folder = folderOfTarget.find(library);
        if (folder == folderOfTarget.end()) continue; // a group of helpers, not one library
        SCOPED_TRACE(library);
        described.insert(library);
        const auto sources = folder->second / "src";
        ASSERT_TRUE(fs::is_directory(sources)) << sources;

        // Every name the row gives exists: an area folder, a file, or a path in the library.
        Names areas;
        for (auto name : backticked(outsideParentheses(row[1]))) {
            if (name.ends_with("/")) name.pop_back();
            areas.insert(name);
            bool exists = fs::exists(sources / name) || fs::exists(folder->second / name);
            for (const auto& entry : fs::recursive_directory_iterator(folder->second)) {
                if (exists) break;
                exists = entry.path().filename() == name || entry.path().stem() == name;
            }
            EXPECT_TRUE(exists) << name;
        }
        // Every area folder is named.
        for (const auto& entry : fs::directory_iterator(sources)) {
            if (entry.is_directory()) {
                EXPECT_TRUE(areas.contains(entry.path().filename().string())) << entry.path();
            }
        }
    }
    for (const auto& [library, folder] : folderOfTarget) {
        if (fs::is_directory(folder / "src")) {
            EXPECT_TRUE(described.contains(library)) << library;
        }
    }
}
