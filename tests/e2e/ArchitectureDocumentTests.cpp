// docs/ARCHITECTURE.md is the map a newcomer reads first, and each library's page beside it
// holds that library's inventory. These tests keep their tables true: the deliverables with
// the project libraries each links, as the build links them, and the source areas of each
// library, as the tree holds them. They also keep the map short enough to be read.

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

const fs::path docs = fs::path(FACETRY_SOURCE_DIR) / "docs";

std::string architectureDocument() { return readFile(docs / "ARCHITECTURE.md"); }

// The pages a text links to with a relative Markdown link, "[title](page.md)".
std::vector<std::string> linkedPages(const std::string& text) {
    std::vector<std::string> pages;
    for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
        const auto close = text.find(')', at);
        if (close == std::string::npos) break;
        const auto target = text.substr(at + 2, close - at - 2);
        if (target.ends_with(".md") && target.find("://") == std::string::npos) pages.push_back(target);
    }
    return pages;
}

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

TEST(ArchitectureDocument, EachLibrarysPageNamesItsSourceAreas) {
    const auto targets = linkMap();
    ASSERT_FALSE(targets.empty()) << FACETRY_LINK_MAP;
    const auto rows = tableAfter(architectureDocument(), "## The libraries, and where to start reading");
    ASSERT_FALSE(rows.empty());
    Names described;
    for (const auto& row : rows) {
        ASSERT_GE(row.size(), 4u);
        SCOPED_TRACE(row[0]);
        for (const auto& name : backticked(row[0])) {
            EXPECT_TRUE(targets.contains(name)) << name << " is not built";
            described.insert(name);
        }
        const auto folders = backticked(row[2]);
        const auto pages = linkedPages(row[3]);
        ASSERT_EQ(folders.size(), 1u);
        ASSERT_EQ(pages.size(), 1u);
        auto folder = folders[0];
        if (folder.ends_with("/")) folder.pop_back();
        const auto sources = fs::path(FACETRY_SOURCE_DIR) / folder;
        // The library's folder: the one around its "src/", or the sources' own.
        const auto library = sources.filename() == "src" ? sources.parent_path() : sources;
        ASSERT_TRUE(fs::is_directory(sources)) << sources;
        const auto page = readFile(docs / pages[0]);
        const auto areaRows = tableAfter(page, "## Source areas");
        ASSERT_FALSE(areaRows.empty()) << pages[0] << " has no source areas";

        // Every name the first column gives exists: an area folder, a file, or a path in the library.
        Names areas;
        for (const auto& areaRow : areaRows) {
            ASSERT_GE(areaRow.size(), 2u);
            for (auto name : backticked(outsideParentheses(areaRow[0]))) {
                if (name.ends_with("/")) name.pop_back();
                areas.insert(name);
                bool exists = fs::exists(sources / name) || fs::exists(library / name);
                for (const auto& entry : fs::recursive_directory_iterator(library)) {
                    if (exists) break;
                    exists = entry.path().filename() == name || entry.path().stem() == name;
                }
                EXPECT_TRUE(exists) << pages[0] << ": " << name;
            }
        }
        // Every area folder is named.
        for (const auto& entry : fs::directory_iterator(sources)) {
            if (entry.is_directory()) {
                EXPECT_TRUE(areas.contains(entry.path().filename().string())) << pages[0] << ": " << entry.path();
            }
        }
    }
    for (const auto& [name, target] : targets) {
        if (target.deliverable) {
            EXPECT_TRUE(described.contains(name)) << name << " has no page";
        }
    }
}

// The map stays a page or two, and no page of the map hides a paragraph or a table cell
// too long to read; every page it links to exists.
TEST(ArchitectureDocument, MapAndPagesStayShort) {
    const auto overview = architectureDocument();
    EXPECT_LT(overview.size(), 15000u);
    for (const auto& page : linkedPages(overview)) {
        EXPECT_TRUE(fs::is_regular_file(docs / page)) << page;
    }
    for (const auto& entry : fs::directory_iterator(docs)) {
        if (entry.path().extension() != ".md") continue;
        std::istringstream lines(readFile(entry.path()));
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            EXPECT_LE(line.size(), 600u) << entry.path().filename() << ":" << number;
        }
    }
}
