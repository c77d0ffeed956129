#pragma once

// Documents for the selection, pasteboard and layer-list tests: compositions made
// from an outline of named groups and layers, readable descriptions of what the
// list holds, and the fixtures of pasteboard payloads.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/NotificationCenter.h>
#include <DKFoundation/UndoManager.h>
#include <FacetryKit/IconDocument.h>
#include <FacetryKit/IconMemberSelection.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/IconCompositionSnapshot.h>

#include "DocumentTestSupport.h"

namespace facetry::testing {

inline constexpr SpecializationSlot pocketaDark{Idiom::Pocketa, Appearance::dark};

// One group of an outline: its name and its layers' names.
struct GroupOutline {
    std::string name;
    std::vector<std::string> layers;
};

inline std::shared_ptr<IconComposition> compositionWith(std::initializer_list<GroupOutline> outline) {
    IconComposition::GroupList groups;
    for (const auto& group : outline) {
        IconComposition::LayerList layers;
        for (const auto& layer : group.layers) layers.push_back(IconComposition::Layer::make(layer));
        groups.push_back(IconComposition::Group::make(group.name, layers));
    }
    return IconComposition::make(groups);
}

inline std::string nameOf(const SelectableIconMember& member) {
    return member.kind() == SelectableIconMember::Kind::icon ? "icon" : member.name().value_or("-");
}

// The list as the layer list shows it: "A[a1 a2] B[]".
inline std::string outlineOf(const IconComposition& composition) {
    std::string text;
    for (const auto& group : composition.groups()) {
        if (!text.empty()) text += " ";
        text += group->name().value_or("-") + "[";
        bool first = true;
        for (const auto& layer : group->layers()) {
            text += (first ? "" : " ") + layer->name().value_or("-");
            first = false;
        }
        text += "]";
    }
    return text;
}

// The names of members in list order (the icon first).
inline std::vector<std::string> namesInOrder(const IconMemberSelection& selection) {
    std::vector<std::string> names;
    for (const auto& member : selection.orderedMembers()) names.push_back(nameOf(member));
    return names;
}

// The member of that name (a group, or a layer of any group); "icon" is the icon.
inline SelectableIconMember memberNamed(const std::shared_ptr<IconComposition>& composition, const std::string& name) {
    if (name == "icon") return SelectableIconMember::icon(composition);
    for (const auto& group : composition->groups()) {
        if (group->name() == name) return SelectableIconMember::group(group);
        for (const auto& layer : group->layers()) {
            if (layer->name() == name) return SelectableIconMember::layer(layer);
        }
    }
    ADD_FAILURE() << "no member " << name;
    return SelectableIconMember::icon(composition);
}

inline IconMemberSelection selectionOf(const std::shared_ptr<IconComposition>& composition,
                                       std::initializer_list<std::string> names) {
    IconMemberSelection selection(composition);
    IconMemberSelection::MemberSet members;
    for (const auto& name : names) members.insert(memberNamed(composition, name));
    selection.setMembers(std::move(members));
    return selection;
}

inline std::string pasteboardFixturePath(const std::string& name) {
    return std::string(FACETRY_FIXTURES_DIR) + "/pasteboard/" + name;
}

inline std::vector<std::uint8_t> pasteboardFixture(const std::string& name) {
    return DKFileManager::contentsOfFile(pasteboardFixturePath(name));
}

inline std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A small SVG document as asset bytes; `mark` makes the bytes differ.
inline AssetFile::Data svgBytes(const std::string& mark) {
    const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' height='8' "
                             "fill='#" +
                             mark + "'/></svg>";
    return AssetFile::Data(text.begin(), text.end());
}

// A layer showing the named asset in every slot.
inline std::shared_ptr<IconComposition::Layer> layerShowingAsset(const std::string& name, const std::string& asset) {
    auto layer = IconComposition::Layer::make(name);
    layer->setImageName(
        SpecializableProperty<std::optional<AssetName>>({{SpecializationSlot::base(), AssetName(asset)}},
                                                        std::nullopt));
    return layer;
}

// Every group refers back to the composition that lists it and every layer to
// the group that lists it: an undo or redo that replays steps out of order
// leaves a member pointing at the wrong owner.
inline void expectConsistentLinks(const std::shared_ptr<IconComposition>& composition) {
    for (const auto& group : composition->groups()) {
        EXPECT_EQ(group->iconComposition(), composition) << group->name().value_or("-");
        for (const auto& layer : group->layers()) EXPECT_EQ(layer->group(), group) << layer->name().value_or("-");
    }
}

// A document on the main run loop with an undo manager, so that each command
// becomes one undo step once its burst has settled.
class SelectionDocumentTest : public DocumentRunLoopTest {
protected:
    void open(std::shared_ptr<IconComposition> composition) {
        document = IconDocument::make();
        // Set before the undo manager arrives, so opening is no edit.
        document->setIconComposition(std::move(composition));
        undoManager = std::make_shared<dk::UndoManager>(center);
        document->setUndoManager(undoManager);
    }

    void TearDown() override {
        DocumentRunLoopTest::TearDown();
        document.reset();
    }

    const std::shared_ptr<IconComposition>& composition() const { return document->iconComposition(); }

    // Runs a command as one burst under the action name, and checks that it made
    // exactly one undo step that restores the document, and that redo repeats it.
    void expectOneUndoStep(const std::string& actionName, const std::function<void()>& command) {
        const auto before = composition()->snapshot();
        const bool hadUndo = undoManager->canUndo();
        document->setPendingUndoActionName(actionName);
        command();
        settle();
        const auto after = composition()->snapshot();
        ASSERT_TRUE(undoManager->canUndo());
        EXPECT_EQ(undoManager->undoActionName(), actionName);
        undoManager->undo();
        settle();
        EXPECT_EQ(composition()->snapshot(), before);
        expectConsistentLinks(composition());
        EXPECT_EQ(undoManager->canUndo(), hadUndo);
        undoManager->redo();
        settle();
        EXPECT_EQ(composition()->snapshot(), after);
        expectConsistentLinks(composition());
    }

    dk::NotificationCenter center;
    std::shared_ptr<IconDocument> document;
    std::shared_ptr<dk::UndoManager> undoManager;
};

} // namespace facetry::testing
