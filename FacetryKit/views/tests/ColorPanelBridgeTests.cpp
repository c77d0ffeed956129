#include "QtTestApplication.h"

#include <FacetryKitViews/ColorPanelBridge.h>

#include <DKInterface/DKColorPanel.h>
#include <DKInterface/DKQtConversions.h>

#include <QColorDialog>

#include <gtest/gtest.h>

#include <vector>

namespace facetry {
namespace {

// What a person does in the panel: picks a colour.
void pick(const QColor& color) { DKColorPanel::shared().dialog().setCurrentColor(color); }

TEST(ColorPanelBridge, OnlyTheLatestReceiverGetsColoursAndAStaleTokenLeavesItAlone) {
    std::vector<QColor> first, second;
    auto firstToken =
        showColorPanel(GXColor::white(), [&](const GXColor& c) { first.push_back(DKQColorFromGXColor(c)->toRgb()); });
    EXPECT_TRUE(DKColorPanel::shared().isVisible());
    pick(Qt::red);
    auto secondToken =
        showColorPanel(GXColor::black(), [&](const GXColor& c) { second.push_back(DKQColorFromGXColor(c)->toRgb()); });
    pick(Qt::green);
    // The first control went away after the second asked for the panel.
    firstToken.cancel();
    pick(Qt::blue);
    secondToken.cancel();
    pick(Qt::yellow);

    EXPECT_EQ(first, std::vector<QColor>{QColor(Qt::red)});
    EXPECT_EQ(second, (std::vector<QColor>{QColor(Qt::green), QColor(Qt::blue)}));
    // The panel stays open for whoever asks next.
    EXPECT_TRUE(DKColorPanel::shared().isVisible());
    DKColorPanel::shared().close();
}

} // namespace
} // namespace facetry
