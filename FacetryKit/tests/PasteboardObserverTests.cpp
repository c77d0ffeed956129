// The pasteboard watcher: its count catches up at watched user events only, and
// observers hear of a move, never of an event that found nothing new.

#include <gtest/gtest.h>

#include <DKFoundation/DKEventMonitor.h>
#include <FacetryKit/PasteboardObserver.h>

namespace facetry {
namespace {

// Runs each event type against a pasteboard that has just changed, then sends two more key events
// to see whether a change was still waiting to be noticed.
TEST(PasteboardObserver, CatchesUpAtWatchedEventsOnly) {
    const auto pasteboard = DKPasteboard::withUniqueName();
    // Written before the watcher exists, so a count of 0 below shows that making a watcher does
    // not read the pasteboard's count.
    pasteboard->setString("before", DKPasteboardTypeString);
    const auto observer = PasteboardObserver::make(pasteboard);
    int announced = 0;
    const auto token = observer->observe(PasteboardObserver::changeCountKey, [&] { ++announced; });
    // Nothing is looked at before the first watched event.
    EXPECT_EQ(observer->changeCount(), 0);

    struct Case {
        DKEventType type;
        bool watched;
    };
    // The last four types are the unwatched ones: moving, scrolling, modifier changes and entering
    // an area.
    const Case cases[] = {
        {DKEventType::leftMouseDown, true},     {DKEventType::leftMouseUp, true},
        {DKEventType::rightMouseDown, true},    {DKEventType::rightMouseUp, true},
        {DKEventType::leftMouseDragged, true},  {DKEventType::rightMouseDragged, true},
        {DKEventType::keyDown, true},           {DKEventType::keyUp, true},
        {DKEventType::gestureBegin, true},      {DKEventType::gestureEnd, true},
        {DKEventType::otherMouseDown, true},    {DKEventType::otherMouseUp, true},
        {DKEventType::otherMouseDragged, true}, {DKEventType::magnify, true},
        {DKEventType::pressure, true},          {DKEventType::directTouch, true},
        {DKEventType::mouseMoved, false},       {DKEventType::scrollWheel, false},
        {DKEventType::flagsChanged, false},     {DKEventType::mouseEntered, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.type));
        pasteboard->setString("changed", DKPasteboardTypeString);
        // Taken after the write, so an unwatched event is measured against the count the watcher
        // held just before it.
        const auto seen = observer->changeCount();
        announced = 0;
        DKEventMonitor::dispatchLocalEvent(c.type);
        EXPECT_EQ(observer->changeCount(), c.watched ? pasteboard->changeCount() : seen);
        EXPECT_EQ(announced, c.watched ? 1 : 0);
        // An event that finds the pasteboard as it was announces nothing.
        announced = 0;
        DKEventMonitor::dispatchLocalEvent(DKEventType::keyDown);
        DKEventMonitor::dispatchLocalEvent(DKEventType::keyDown);
        // After an unwatched event the change is still pending, so the first key event announces
        // it and the second finds nothing: 1 in total. After a watched event both find nothing: 0.
        // Either way the watcher has caught up before the next case begins.
        EXPECT_EQ(announced, c.watched ? 0 : 1);
    }
    token->cancel();
}

TEST(PasteboardObserver, AnotherPasteboardIsAnnouncedAndTheSameOneIsNot) {
    const auto pasteboard = DKPasteboard::withUniqueName();
    const auto observer = PasteboardObserver::make(pasteboard);
    int announced = 0;
    const auto token = observer->observe(PasteboardObserver::observedPasteboardKey, [&] { ++announced; });
    // Asking for the pasteboard again by its name counts as the same one, so setting it announces
    // nothing.
    observer->setObservedPasteboard(DKPasteboard::named(pasteboard->name()));
    EXPECT_EQ(announced, 0);
    observer->setObservedPasteboard(DKPasteboard::withUniqueName());
    EXPECT_EQ(announced, 1);
    token->cancel();
}

TEST(PasteboardObserver, TheSharedWatcherFollowsTheGeneralPasteboard) {
    auto& shared = PasteboardObserver::shared();
    EXPECT_EQ(&shared, &PasteboardObserver::shared());
    EXPECT_EQ(shared.observedPasteboard()->name(), DKPasteboardNameGeneral);
    int rebuilt = 0;
    const auto dependency = PasteboardObserver::establishPasteboardContentDependency([&] { ++rebuilt; });
    DKPasteboard::general()->setString("copied elsewhere", DKPasteboardTypeString);
    // The write alone reaches nobody; the callback runs with the mouse event below.
    EXPECT_EQ(rebuilt, 0);
    DKEventMonitor::dispatchLocalEvent(DKEventType::leftMouseDown);
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(shared.changeCount(), DKPasteboard::general()->changeCount());
    // The shared watcher outlives this test and the callback refers to a local counter, so the
    // dependency must be cancelled before the counter goes out of scope.
    dependency->cancel();
    // The general pasteboard is shared as well, so the text is not left for other tests to find.
    DKPasteboard::general()->clearContents();
}

TEST(PasteboardObserver, AWatcherThatGoesTakesItsMonitorAlong) {
    const auto pasteboard = DKPasteboard::withUniqueName();
    std::weak_ptr<PasteboardObserver> gone;
    {
        const auto observer = PasteboardObserver::make(pasteboard);
        // A weak pointer watches the object without keeping it alive.
        gone = observer;
        EXPECT_TRUE(observer->token());
    }
    // Had the event monitor held a strong reference to the watcher, the watcher would still exist
    // here.
    EXPECT_TRUE(gone.expired());
    pasteboard->setString("later", DKPasteboardTypeString);
    // Nothing is asserted afterwards. A handler left registered would run now with no watcher
    // behind it.
    DKEventMonitor::dispatchLocalEvent(DKEventType::keyDown);
}

} // namespace
} // namespace facetry
