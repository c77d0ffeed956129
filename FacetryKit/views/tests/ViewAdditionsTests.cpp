// What views attach to themselves: the standard commands they take, and the
// clean-up kept from their appearance until they go.

#include "QtTestApplication.h"

#include <FacetryKitViews/ViewAdditions.h>

#include <DKInterface/DKStandardCommands.h>

#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace facetry {
namespace {

TEST(ViewAdditions, AViewTakesACommandOnlyWhileItIsGivenAHandler) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* list = new QWidget(&window);
    list->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(list);
    window.show();
    list->setFocus(Qt::OtherFocusReason);

    std::vector<std::string> ran;
    onCommand(window, "delete:", [&] { ran.push_back("window"); });
    onCommand(*list, "delete:", [&] { ran.push_back("list"); });
    EXPECT_TRUE(DKStandardCommands::send("delete:", &window));
    // No handler this time: the list lets the command through to the window.
    onCommand(*list, "delete:", std::nullopt);
    EXPECT_TRUE(DKStandardCommands::send("delete:", &window));
    EXPECT_EQ(ran, (std::vector<std::string>{"list", "window"}));
}

TEST(ViewAdditions, TheCleanupOfAnAppearanceRunsWhenTheViewIsHiddenOrDestroyed) {
    std::vector<std::string> events;
    QWidget window;
    auto* view = new QWidget(&window);
    int appearances = 0;
    onAppear(*view, [&] {
        const int n = ++appearances;
        events.push_back("appear " + std::to_string(n));
        return [&events, n] { events.push_back("cleanup " + std::to_string(n)); };
    });
    EXPECT_TRUE(events.empty()) << "nothing appears before its window is shown";
    window.show();
    view->hide();
    view->show();
    window.hide();
    window.show();
    delete view;
    EXPECT_EQ(events,
              (std::vector<std::string>{"appear 1", "cleanup 1", "appear 2", "cleanup 2", "appear 3", "cleanup 3"}));
}

} // namespace
} // namespace facetry
