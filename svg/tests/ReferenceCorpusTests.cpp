#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestSupport.h"
#include "nodes/SVGNode.h"

using namespace scalvex;

// Every case of the shared reference suite reads without a crash; those that
// read are walked the way the drawing code walks them.
TEST(ReferenceCorpus, EveryCaseReads) {
    const std::filesystem::path folder = std::filesystem::path(FACETRY_SHARED_DIR) / "corpus/svg-reference/tests";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    size_t files = 0, documents = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().extension() != ".svg") continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        DKRef<SCXDocumentRef> document = test::readDocument(bytes);
        if (!document) continue;
        ++documents;
        SVGNode* root = test::rootOf(document);
        ASSERT_NE(root, nullptr) << entry.path();
        root->hasWideGamutColor();
        root->hasMonochromeColor();
        SVGNode::getBoundingBox(root, nullptr, kSCXNodeBoundingBoxWithVisibleStroke);
        GXPath* compound = SCXNodeCreateCompoundGXPath(SCXDocumentGetRootNode(document.get()), nullptr);
        delete compound;
    }
    EXPECT_GT(files, 100u);
    // The suite is meant to read; a handful of deliberately broken files may not.
    EXPECT_GT(documents, files * 9 / 10);
}
