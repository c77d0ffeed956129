// The engine's background queue: one worker for every post, in order, and the caller's own
// thread when no worker can be had; large recordings are freed there.

#include "base/BackgroundQueue.h"
#include "displaylist/Contents.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace {

TEST(BackgroundQueue, ABurstRunsInOrderOnOneWorkerAndDestroyingWaitsForIt) {
    std::vector<std::pair<int, std::thread::id>> ran;
    {
        QX::BackgroundQueue queue;
        ASSERT_TRUE(queue.has_worker());
        for (int i = 0; i < 200; ++i) queue.post([&ran, i] { ran.emplace_back(i, std::this_thread::get_id()); });
    }
    ASSERT_EQ(ran.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(ran[i].first, i);
        EXPECT_EQ(ran[i].second, ran[0].second);
    }
    EXPECT_NE(ran[0].second, std::this_thread::get_id());
}

TEST(BackgroundQueue, WithoutAThreadWorkRunsOnTheCaller) {
    QX::BackgroundQueue queue([](QX::BackgroundQueue::Work) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    EXPECT_FALSE(queue.has_worker());
    std::thread::id ran_on;
    queue.post([&ran_on] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// Tells, from its destructor, the thread the contents were freed on.
struct FreedOn {
    explicit FreedOn(std::promise<std::thread::id>* freed) : freed(freed) {}
    std::promise<std::thread::id>* freed;
    ~FreedOn() { freed->set_value(std::this_thread::get_id()); }
};

TEST(BackgroundQueue, LargeContentsAreFreedOnTheSharedWorker) {
    struct Case {
        size_t filler;  // bytes put in the arena beside the marker
        bool on_worker; // freed by the queue (an arena of several blocks) or at once
    };
    for (const Case c : {Case{0, false}, Case{1 << 20, true}}) {
        SCOPED_TRACE(c.filler);
        std::promise<std::thread::id> freed;
        auto* contents = new QX::DisplayList::Contents(1);
        for (size_t used = 0; used < c.filler; used += 4096) contents->heap.alloc(4096, 15);
        contents->destroy_later(contents->heap.emplace<FreedOn>(&freed));
        contents->release();
        const std::thread::id thread = freed.get_future().get();
        EXPECT_EQ(thread != std::this_thread::get_id(), c.on_worker);
    }
    // A burst of releases shares the one worker.
    std::array<std::promise<std::thread::id>, 8> freed;
    for (auto& promise : freed) {
        auto* contents = new QX::DisplayList::Contents(1);
        for (size_t used = 0; used < (1 << 20); used += 4096) contents->heap.alloc(4096, 15);
        contents->destroy_later(contents->heap.emplace<FreedOn>(&promise));
        contents->release();
    }
    std::vector<std::thread::id> threads;
    for (auto& promise : freed) threads.push_back(promise.get_future().get());
    for (const auto& thread : threads) EXPECT_EQ(thread, threads.front());
}

// Background work goes through the queue: no source of the engine lets a thread go.
TEST(BackgroundQueue, NoEngineSourceDetachesAThread) {
    namespace fs = std::filesystem;
    const fs::path engine = VANTREL_SOURCE_DIR;
    size_t read = 0;
    for (const fs::path root : {engine / "src", engine / "api" / "src"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(text.str().find(".detach()"), std::string::npos) << entry.path();
            ++read;
        }
    }
    EXPECT_GT(read, 100u);
}

} // namespace
