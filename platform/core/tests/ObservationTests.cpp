/*
 * Tests two ways to observe: notifications posted through a NotificationCenter, and changes of a
 * key announced by a DKObject. Both hand out a token whose cancel ends the observation and may be
 * called only once. They differ when a token is released without cancel: the centre goes on
 * calling the observer, while the object's observer is no longer called.
 */
#include <DKFoundation/DKObject.h>
#include <DKFoundation/NotificationCenter.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using dk::Notification;
using dk::NotificationCenter;

namespace {

// A minimal observable subject: its setters wrap the write in willChange and didChange for the
// same key, and those calls must balance.
class Box : public DKObject {
public:
    void setWidth(int width) {
        willChange("width");
        width_ = width;
        didChange("width");
    }
    void setHeight(int height) {
        willChange("height");
        height_ = height;
        didChange("height");
    }
    // One announced change made of two nested ones.
    void setSize(int width, int height) {
        // Width is announced twice, one pair inside the other, so its observers hear of it once,
        // when the outer pair closes. Height has only the pair in setHeight and counts as a change
        // of its own.
        willChange("width");
        setWidth(width);
        setHeight(height);
        didChange("width");
    }

private:
    int width_ = 0;
    int height_ = 0;
};

} // namespace

TEST(Notifications, DeliveredByNameAndSender) {
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    std::vector<std::string> log;
    auto record = [&](const char* observer) {
        return [&log, observer](const Notification& n) {
            auto it = n.userInfo.find("key");
            // The any_cast throws unless the value is exactly a std::string, which is why the post
            // below wraps "v" instead of passing a literal.
            log.push_back(std::string(observer) +
                          (it == n.userInfo.end() ? "" : "+" + std::any_cast<std::string>(it->second)));
        };
    };
    auto anyMoved = center.observe("Moved", nullptr, record("any"));
    auto aMoved = center.observe("Moved", &senderA, record("a"));
    auto anySized = center.observe("Sized", nullptr, record("sized"));

    struct Case {
        const char* name;
        const void* sender;
        std::vector<std::string> expected;
    };
    // An observer registered with a null sender hears every sender, but a post with a null sender
    // does not reach the observer tied to senderA. Where both match, they run in the order they
    // registered.
    const Case cases[] = {
        {"Moved", &senderA, {"any+v", "a+v"}}, {"Moved", &senderB, {"any+v"}}, {"Moved", nullptr, {"any+v"}},
        {"Sized", &senderA, {"sized+v"}},      {"Other", &senderA, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        center.post(c.name, c.sender, {{"key", std::string("v")}});
        EXPECT_EQ(log, c.expected);
    }
    for (auto* token : {&anyMoved, &aMoved, &anySized}) (*token)->cancel();
}

TEST(Notifications, OnlyCancelEndsARegistration) {
    NotificationCenter center;
    int first = 0, second = 0, dropped = 0;
    std::shared_ptr<NotificationCenter::NotificationToken> secondToken;
    auto firstToken = center.observe("Tick", nullptr, [&](const Notification&) {
        ++first;
        // The token is captured by reference and still empty when this observer is registered; it
        // is filled before the first post.
        if (secondToken) secondToken->cancel(); // during the post: the later observer is skipped
    });
    secondToken = center.observe("Tick", nullptr, [&](const Notification&) { ++second; });
    center.observe("Tick", nullptr, [&](const Notification&) { ++dropped; }); // token released at once

    center.post("Tick");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(dropped, 1) << "releasing a token does not end its registration";
    // Cancelling clears the token's link to its registration and to the centre, though the token
    // itself is still held.
    EXPECT_EQ(secondToken->handle(), nullptr);
    EXPECT_EQ(secondToken->center(), nullptr);
    secondToken = nullptr;

    EXPECT_EQ(firstToken->center(), &center);
    firstToken->cancel();
    // Only the observer whose token was dropped is left, so its count goes from 1 to 2 while first
    // stays at 1.
    center.post("Tick");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(dropped, 2);
}

TEST(Notifications, TokenOutlivingItsCentreCancelsHarmlessly) {
    std::shared_ptr<NotificationCenter::NotificationToken> token;
    {
        NotificationCenter center;
        token = center.observe("Tick", nullptr, [](const Notification&) {});
    }
    // The centre is already destroyed here, so cancel has to notice that and still leave the
    // handle empty.
    token->cancel();
    EXPECT_EQ(token->handle(), nullptr);
}

TEST(KeyValueObservation, BodyRunsAfterEachOutermostChangeOfItsKey) {
    auto box = std::make_shared<Box>();
    int widthChanges = 0, heightChanges = 0;
    auto width = box->observe("width", [&] { ++widthChanges; });
    auto height = box->observe("height", [&] { ++heightChanges; });
    EXPECT_EQ(width->subject(), box);
    EXPECT_EQ(width->keyPath(), "width");

    box->setWidth(3);
    EXPECT_EQ(widthChanges, 1);
    EXPECT_EQ(heightChanges, 0);
    // Adds one to both counts: width goes from 1 to 2 despite its two announcements, and height
    // from 0 to 1.
    box->setSize(4, 5);
    EXPECT_EQ(widthChanges, 2) << "nested announcements of one key count once";
    EXPECT_EQ(heightChanges, 1);

    width->cancel();
    EXPECT_EQ(width->subject(), nullptr);
    box->setWidth(6);
    EXPECT_EQ(widthChanges, 2);
    height->cancel();
}

TEST(KeyValueObservation, TokenKeepsItsSubjectAliveAndAReleasedTokenIsNotCalled) {
    std::weak_ptr<Box> weakBox;
    int changes = 0;
    std::shared_ptr<DKObject::KVOToken> token;
    {
        auto box = std::make_shared<Box>();
        weakBox = box;
        token = box->observe("width", [&] { ++changes; });
        // The weight of 100 tells the observers apart: if this one still ran, changes would be 101
        // instead of 1.
        box->observe("width", [&] { changes += 100; }); // released without cancel
        box->setWidth(1);
    }
    EXPECT_EQ(changes, 1);
    // The local box pointer is gone, so the token alone keeps the object alive. Cancelling gives
    // up that hold at once, even though the token still exists.
    ASSERT_FALSE(weakBox.expired());
    token->cancel();
    EXPECT_TRUE(weakBox.expired());
}

TEST(ObservationTokenDeathTest, CancellingTwiceStopsTheProcess) {
    // EXPECT_DEATH runs the block in a child process, so the abort does not end the test run. The
    // pattern covers the whole message but accepts any line number, so edits to the library source
    // do not break it.
    EXPECT_DEATH(
        {
            NotificationCenter center;
            auto token = center.observe("Tick", nullptr, [](const Notification&) {});
            token->cancel();
            token->cancel();
        },
        "^DKFoundation/NotificationCenter:[0-9]+: Assertion Failure: Already canceled\n$");
    EXPECT_DEATH(
        {
            auto box = std::make_shared<Box>();
            auto token = box->observe("width", [] {});
            token->cancel();
            token->cancel();
        },
        "^DKFoundation/DKObject:[0-9]+: Assertion Failure: Already canceled\n$");
}
