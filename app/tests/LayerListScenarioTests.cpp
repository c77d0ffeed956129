// The layer list of the application's window, offscreen, used with the mouse and
// the keyboard as a designer uses it: a click anywhere on an unselected row
// selects it and renames nothing; renaming starts with a click on the name of
// the selected row, a double click or Return; rows dragged with the mouse reorder
// within a group, go into another group and out of it into a group of their own.
// A nudge on the canvas draws the list's rows and thumbnails no more, and the
// rendition tiles under the canvas show the moved layer. The model, the saved
// icon.json and the pixels show each step.

#include "SampleWindowScenario.h"

#include "DesktopIconDocument.h"
#include "FacetryApplication.h"
#include "IconDocumentWindow.h"

#include <FacetryKitViews/ColorControlViews.h>
#include <FacetryKitViews/DocumentWindowContent.h>
#include <FacetryKitViews/IconCanvasView.h>
#include <FacetryKitViews/LayerOutlineView.h>
#include <FacetryKitViews/LayerSidebarView.h>
#include <FacetryKitViews/RenditionBarView.h>

#include <DKFoundation/DKFileManager.h>
#include <DKInterface/DKRunLoopBridge.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/IconCompositionSnapshot.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace facetry {
namespace {

using Part = FCOutlineView::Part;

class LayerListScenario : public SampleWindowScenario {
protected:
    LayerListScenario() : SampleWindowScenario("LayerList") {}

    QWidget* viewport() { return outline().viewport(); }
    std::vector<std::string> namesIn(std::size_t group) {
        std::vector<std::string> names;
        for (const auto& layer : composition()->groups().at(group)->layers()) names.push_back(layer->inspectedName());
        return names;
    }
    QPoint at(const std::shared_ptr<Layer>& layer, Part part) {
        return outline().partRect(outline().indexOf(SelectableIconMember::layer(layer)), part).center();
    }
    QRect rowOf(const SelectableIconMember& member) { return outline().visualRect(outline().indexOf(member)); }
    // A press on one point of the list, a move in steps to another, a release there.
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 5; ++step) QTest::mouseMove(viewport(), from + (to - from) * step / 5);
        EXPECT_TRUE(outline().isDraggingRows());
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);
        EXPECT_FALSE(outline().isDraggingRows());
        settle();
    }
    nlohmann::json saved() {
        document->save();
        const auto bytes = DKFileManager::contentsOfFile(path + "/icon.json");
        return nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
    }
};

TEST_F(LayerListScenario, AClickSelectsWhereverItLandsAndRenamingStartsOnTheSelectedRow) {
    const auto sun = layerNamed("Sun"), rays = layerNamed("Rays"), hills = layerNamed("Hills");
    ASSERT_TRUE(sun && rays && hills);

    // A click on an unselected row selects it, on its picture, its name or the
    // eye's empty slot alike, and never starts renaming.
    const std::pair<std::shared_ptr<Layer>, Part> clicks[] = {
        {sun, Part::name}, {rays, Part::image}, {hills, Part::eye}, {sun, Part::image}, {rays, Part::name}};
    for (const auto& [layer, part] : clicks) {
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, at(layer, part));
        EXPECT_EQ(selected(), (std::unordered_set<SelectableIconMember>{SelectableIconMember::layer(layer)}))
            << layer->inspectedName();
        EXPECT_EQ(outline().nameEditor(), nullptr) << layer->inspectedName();
    }
    settle();
    EXPECT_FALSE(document->isDocumentEdited());

    // A click on the name of the row that is selected renames it.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, at(rays, Part::name));
    QLineEdit* field = outline().nameEditor();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Rays"));
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Beams"));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(rays->name(), "Beams");
    EXPECT_EQ(outline().nameEditor(), nullptr);

    // A double click renames; Escape leaves the name as it was.
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, at(hills, Part::name));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at(hills, Part::name));
    ASSERT_NE(outline().nameEditor(), nullptr);
    EXPECT_EQ(selected(), (std::unordered_set<SelectableIconMember>{SelectableIconMember::layer(hills)}));
    QTest::keyClick(outline().nameEditor(), Qt::Key_Escape);
    EXPECT_EQ(hills->name(), "Hills");

    // Return on the selected row renames it.
    outline().setFocus();
    QTest::keyClick(&outline(), Qt::Key_Return);
    ASSERT_NE(outline().nameEditor(), nullptr);
    outline().nameEditor()->selectAll();
    QTest::keyClicks(outline().nameEditor(), QStringLiteral("Dawn"));
    QTest::keyClick(outline().nameEditor(), Qt::Key_Return);
    settle();
    EXPECT_EQ(hills->name(), "Dawn");

    // The names reach the file, and the row draws the new one.
    const auto manifest = saved();
    EXPECT_EQ(manifest["groups"][1]["layers"][0]["name"], "Beams");
    EXPECT_EQ(manifest["groups"][2]["layers"][0]["name"], "Dawn");
}

TEST_F(LayerListScenario, RowsDraggedWithTheMouseReorderGoIntoAGroupAndOutOfIt) {
    const auto lens = layerNamed("Lens"), rays = layerNamed("Rays"), sun = layerNamed("Sun");
    const auto hillsGroup = composition()->groups().at(2);
    ASSERT_TRUE(lens && rays && sun);
    const int layouts = outline().layoutCount();

    // Sun above Rays, within their group: the drop lands in the upper half of Rays' row.
    const QRect raysRow = rowOf(SelectableIconMember::layer(rays));
    drag(at(sun, Part::name), QPoint(raysRow.center().x(), raysRow.top() + 4));
    EXPECT_EQ(namesIn(1), (std::vector<std::string>{"Sun", "Rays"}));
    EXPECT_EQ(document->undoManager().undoActionName(), "Reorder");
    EXPECT_EQ(selected(), (std::unordered_set<SelectableIconMember>{SelectableIconMember::layer(sun)}));
    EXPECT_GT(outline().layoutCount(), layouts);
    // The list shows the new order.
    EXPECT_LT(rowOf(SelectableIconMember::layer(sun)).top(), rowOf(SelectableIconMember::layer(rays)).top());

    // Lens onto the middle of the Hills group's row: into that group, at its end.
    drag(at(lens, Part::name), rowOf(SelectableIconMember::group(hillsGroup)).center());
    EXPECT_EQ(lens->group(), hillsGroup);
    EXPECT_EQ(hillsGroup->layers().back(), lens);

    // Lens out of it, above the first group's row: a group of its own at the top.
    const QRect firstGroup = rowOf(SelectableIconMember::group(composition()->groups().front()));
    drag(at(lens, Part::name), QPoint(firstGroup.center().x(), firstGroup.top() + 2));
    ASSERT_NE(lens->group(), nullptr);
    EXPECT_EQ(composition()->groups().front(), lens->group());
    EXPECT_EQ(lens->group()->layers(), (IconComposition::LayerList{lens}));
    const auto hills = hillsGroup->layers();
    EXPECT_EQ(std::count(hills.begin(), hills.end(), lens), 0);

    // Escape ends a drag where it is: nothing moves.
    const auto before = composition()->snapshot();
    const QPoint home = at(sun, Part::name);
    QTest::mousePress(viewport(), Qt::LeftButton, {}, home);
    QTest::mouseMove(viewport(), home + QPoint(0, 20));
    QTest::mouseMove(viewport(), home + QPoint(0, 40));
    ASSERT_TRUE(outline().isDraggingRows());
    QTest::keyClick(&outline(), Qt::Key_Escape);
    EXPECT_FALSE(outline().isDraggingRows());
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, home + QPoint(0, 40));
    settle();
    EXPECT_EQ(composition()->snapshot(), before);

    // Undo takes the steps back one by one.
    document->undoManager().undo();
    settle();
    EXPECT_EQ(lens->group(), hillsGroup);

    const auto manifest = saved();
    ASSERT_EQ(manifest["groups"].size(), composition()->groups().size());
    EXPECT_EQ(manifest["groups"][1]["layers"][0]["name"], "Sun");
    EXPECT_EQ(manifest["groups"][1]["layers"][1]["name"], "Rays");
    EXPECT_EQ(manifest["groups"][2]["layers"].back()["name"], "Lens");
}

TEST_F(LayerListScenario, RowsSelectedFromTheBottomUpAndDraggedTogetherKeepTheirOrder) {
    const auto lens = layerNamed("Lens"), rays = layerNamed("Rays"), hills = layerNamed("Hills");
    ASSERT_TRUE(lens && rays && hills);
    // Hills first, then Rays above it with Control.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, at(hills, Part::name));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ControlModifier, at(rays, Part::name));
    settle();
    ASSERT_EQ(selected(), (std::unordered_set<SelectableIconMember>{SelectableIconMember::layer(hills),
                                                                    SelectableIconMember::layer(rays)}));
    // Both onto the middle of the Lens group's row: into that group, in the order the rows showed.
    drag(at(rays, Part::name), rowOf(SelectableIconMember::group(lens->group())).center());
    EXPECT_EQ(lens->group()->layers(), (IconComposition::LayerList{lens, rays, hills}));
}

TEST_F(LayerListScenario, TheRenditionTilesShowANudgedLayerWhereItWentTo) {
    const auto sun = layerNamed("Sun");
    ASSERT_TRUE(sun);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, at(sun, Part::name));
    IconCanvasView* canvas = window->canvas();
    canvas->setFocus(Qt::OtherFocusReason);
    settle();
    RenditionTileView* tile = window->content()->renditionBar()->appearanceTile(Appearance::light);
    ASSERT_NE(tile, nullptr);
    const QImage before = tile->grab().toImage();
    QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile->grab().toImage() != before; }, 5000))
        << "the light tile still shows the layer where it was";
}

TEST_F(LayerListScenario, ANudgeRedrawsNoRowOfTheList) {
    const auto sun = layerNamed("Sun");
    ASSERT_TRUE(sun);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, at(sun, Part::name));
    settle();
    IconCanvasView* canvas = window->canvas();
    canvas->setFocus(Qt::OtherFocusReason);
    settle();
    const QImage rowBefore = viewport()->grab(rowOf(SelectableIconMember::layer(sun))).toImage();
    const int layouts = outline().layoutCount(), thumbnails = outline().thumbnailCount();
    const SpecializationSlot slot = window->renderingConfiguration().validatedSpecializationSlot();
    const double x = sun->position().effectiveValue(slot).translationInPoints.dx;

    QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
    settle();
    EXPECT_DOUBLE_EQ(sun->position().effectiveValue(slot).translationInPoints.dx, x + 10);

    // The list laid nothing out and made no thumbnail again; its row looks the same.
    EXPECT_EQ(outline().layoutCount(), layouts);
    EXPECT_EQ(outline().thumbnailCount(), thumbnails);
    EXPECT_EQ(viewport()->grab(rowOf(SelectableIconMember::layer(sun))).toImage(), rowBefore);

    // A change of the layer's fill makes its thumbnail, and no other, again.
    auto fill = sun->fill();
    fill.setEffectiveValue(IconFill::solid(IconColor::sRGB(0.1, 0.8, 0.2, 1)), slot);
    sun->setFill(fill);
    settle();
    viewport()->grab();
    EXPECT_EQ(outline().thumbnailCount(), thumbnails + 1);
    EXPECT_EQ(outline().layoutCount(), layouts);

    // The saved file holds the moved layer where the canvas put it.
    const auto manifest = saved();
    EXPECT_EQ(manifest["groups"][1]["layers"][1]["name"], "Sun");
    const auto reread = createFromFilePath<IconComposition>(path);
    ASSERT_TRUE(reread);
    const auto moved = reread->groups().at(1)->layers().at(1);
    EXPECT_DOUBLE_EQ(moved->position().effectiveValue(slot).translationInPoints.dx, x + 10);
}

// An edit draws again the rows that show what it changed, and no other: a layer's
// own row, or a group's row and its layers' rows, which a hidden group subdues.
TEST_F(LayerListScenario, AnEditRedrawsTheRowsThatShowWhatItChanged) {
    const auto sun = layerNamed("Sun"), rays = layerNamed("Rays"), hills = layerNamed("Hills");
    ASSERT_TRUE(sun && rays && hills);
    const auto group = sun->group();
    ASSERT_EQ(rays->group(), group);
    ASSERT_NE(hills->group(), group);
    window->view().setIconMemberSelection(IconMemberSelection(composition()));
    settle();
    const SpecializationSlot slot = window->renderingConfiguration().validatedSpecializationSlot();
    const auto row = [&](const SelectableIconMember& member) { return viewport()->grab(rowOf(member)).toImage(); };
    const auto layerRow = [&](const std::shared_ptr<Layer>& layer) { return row(SelectableIconMember::layer(layer)); };

    struct Case {
        const char* what;
        std::function<void()> edit;
        // The rows drawn anew, the layers whose rows look different after it, and those that look the same.
        int rowsTaken;
        std::vector<std::shared_ptr<Layer>> changed, same;
    };
    const Case cases[] = {
        {"a layer renamed", [&] { sun->setName("Star"); }, 1, {sun}, {rays, hills}},
        {"a layer moved",
         [&] {
             auto position = sun->position();
             auto value = position.effectiveValue(slot);
             value.translationInPoints.dx += 10;
             position.setEffectiveValue(value, slot);
             sun->setPosition(position);
         },
         1,
         {},
         {sun, rays, hills}},
        {"its group hidden",
         [&] {
             auto hidden = group->isHidden();
             hidden.setEffectiveValue(true, slot);
             group->setIsHidden(hidden);
         },
         3,
         {sun, rays},
         {hills}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QImage> changedBefore, sameBefore;
        for (const auto& layer : c.changed) changedBefore.push_back(layerRow(layer));
        for (const auto& layer : c.same) sameBefore.push_back(layerRow(layer));
        const int looks = outline().lookCount(), layouts = outline().layoutCount();
        c.edit();
        settle();
        EXPECT_EQ(outline().lookCount(), looks + c.rowsTaken);
        EXPECT_EQ(outline().layoutCount(), layouts);
        for (std::size_t i = 0; i < c.changed.size(); ++i) EXPECT_NE(layerRow(c.changed[i]), changedBefore[i]) << i;
        for (std::size_t i = 0; i < c.same.size(); ++i) EXPECT_EQ(layerRow(c.same[i]), sameBefore[i]) << i;
    }
}

} // namespace
} // namespace facetry
