/*
 * Builds small trees of render tasks, schedules and renders them through a logging context,
 * texture and task, then checks placement and order. Scheduling asks a task to make a texture, and
 * rendering a root's texture first renders the textures it depends on, then opens its own pass and
 * draws the tasks in it. These steps append lines to one shared log, so the order of its strings
 * is the order of the work. Two tests go without rendering: one moves children between tasks, the
 * other prints scheduled tasks.
 */
#include "TestPixelFormats.h"
#include "gpu/Recording.h"
#include "render/RenderTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using QX::refcounted_ptr;
using QX::RenderTask;
using QX::RenderTaskTexture;

namespace {

struct Log {
    std::vector<std::string> events;
};

class Context final : public QX::RenderTaskContext {
public:
    explicit Context(Log& log) : log(log) {}
    void resolve(QX::RenderPass&, QX::RenderGroup& group) override {
        // The entry count is logged because postprocess adds one entry a round: "resolve 1" after
        // the second round shows that the first round's entry was gone by then.
        log.events.push_back("resolve " + std::to_string(group.entries.size()));
    }
    // Held by reference, so a test must declare its Log before the Context.
    Log& log;
    QX::Device device;
    // Built from device, so it has to stay declared after it: members are initialized in
    // declaration order.
    QX::RecordingFrame frame{device};
    // Plain pointers that keep nothing alive. The tests read only the size, and a texture's index
    // here is also its number in the log.
    std::vector<QX::RenderTaskTexture*> textures;
};

// A texture that opens a recording pass for each generation it still holds tasks of.
class TestTexture final : public RenderTaskTexture {
public:
    TestTexture(int number, int32_t width, int32_t height) : number(number), width(width), height(height) {}
    void render(QX::RenderTaskContext& context, uint32_t generation) override {
        // Dependencies render before this texture opens its own pass, so their lines come first in
        // the log.
        render_dependencies(context, generation);
        // With no tasks left, or with tasks() at a lower generation than the one asked for, no
        // pass is opened and no "pass" line is logged.
        if (!tasks() || tasks()->generation() < generation) return;
        auto& c = static_cast<Context&>(context);
        c.log.events.push_back("pass T" + std::to_string(number));
        QX::RecordingPass pass(c.frame);
        render_tasks(pass, context, generation);
    }
    int number;
    int32_t width, height;
};

class TestTask final : public RenderTask {
public:
    TestTask(std::string name, int32_t w, int32_t h, QX::PixelFormat format = qxtest::bgra8_format,
             int postprocess_rounds = 0)
        : RenderTask(format, w, h, QX::srgb_space), name(std::move(name)), rounds(postprocess_rounds) {}
    void render(QX::RenderPass&, QX::RenderTaskContext& context) override {
        static_cast<Context&>(context).log.events.push_back(name + " @" + std::to_string(x()) + "," +
                                                            std::to_string(y()));
        // Asks for the first postprocessing round; a task made with 0 rounds never asks.
        needs_postprocess = rounds > 0;
    }
    void postprocess(QX::RenderPass&, QX::RenderGroup& group, QX::RenderTaskContext& context) override {
        static_cast<Context&>(context).log.events.push_back("postprocess " + name);
        group.entries.push_back(std::make_shared<int>(0));
        // Counts down before testing: from 2 rounds, the first call leaves 1 and asks again, the
        // second leaves 0 and stops.
        needs_postprocess = --rounds > 0;
    }
    refcounted_ptr<RenderTaskTexture> make_texture(QX::RenderTaskContext& context, int32_t w, int32_t h) override {
        auto& c = static_cast<Context&>(context);
        // The number is taken before the push, so it equals the index the texture gets in the
        // list.
        auto* texture = new TestTexture(int(c.textures.size()), w, h);
        c.textures.push_back(texture);
        c.log.events.push_back("texture T" + std::to_string(texture->number) + " for " + name + " " +
                               std::to_string(w) + "x" + std::to_string(h));
        return refcounted_ptr<RenderTaskTexture>::adopt(texture);
    }
    std::string name;
    int rounds;
};

refcounted_ptr<TestTask> task(std::string name, int32_t w, int32_t h, QX::PixelFormat format = qxtest::bgra8_format,
                              int rounds = 0) {
    return refcounted_ptr<TestTask>::adopt(new TestTask(std::move(name), w, h, format, rounds));
}

refcounted_ptr<RenderTask> as_task(const refcounted_ptr<TestTask>& t) { return refcounted_ptr<RenderTask>(t.get()); }

// Schedules the roots and renders every root's texture from generation 0.
std::vector<std::string> schedule_and_render(std::vector<RenderTask*> roots, Context& context) {
    // Must come first, as it is scheduling that gives the roots the textures read below.
    RenderTask::schedule_many(roots, 1024, 1024, context);
    std::vector<RenderTaskTexture*> root_textures;
    // Roots packed into one texture must render it once, so each texture is kept a single time, in
    // order of first appearance.
    for (RenderTask* root : roots)
        if (std::find(root_textures.begin(), root_textures.end(), root->texture()) == root_textures.end())
            root_textures.push_back(root->texture());
    for (RenderTaskTexture* texture : root_textures) texture->render(context, 0);
    return context.log.events;
}

} // namespace

// The simplest case, with the whole log pinned: one texture of exactly the task's size, one pass,
// one draw. At 4 bytes a pixel, 300 by 200 makes 240000 bytes.
TEST(RenderTask, SingleRootRendersAtTheOriginOfItsOwnTexture) {
    Log log;
    Context context(log);
    auto root = task("root", 300, 200);
    EXPECT_EQ(schedule_and_render({root.get()}, context),
              (std::vector<std::string>{"texture T0 for root 300x200", "pass T0", "root @0,0"}));
    EXPECT_EQ(root->generation(), 0u);
    EXPECT_EQ(root->bytes(), 300u * 200u * 4u);
}

TEST(RenderTask, TaskReadByTwoRootsIsOneGenerationDeeperAndRendersOnce) {
    Log log;
    Context context(log);
    auto a = task("a", 100, 100), b = task("b", 100, 100), shared = task("shared", 50, 50);
    // The flag decides ownership: a passes true and becomes the owner, b passes false and only
    // reads.
    a->add_child(as_task(shared), true);
    b->add_child(as_task(shared), false);
    EXPECT_EQ(shared->owner(), a.get());
    const auto events = schedule_and_render({a.get(), b.get()}, context);
    EXPECT_EQ(shared->generation(), 1u);
    EXPECT_EQ(std::count(events.begin(), events.end(), "shared @0,0"), 1);
    // The shared task's pass comes before the roots' pass, which packs both roots together.
    const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    // T0 is the roots' texture, so its pass may open only after the shared pixels are drawn.
    EXPECT_LT(at("shared @0,0"), at("pass T0"));
    EXPECT_EQ(context.textures.size(), 2u);
    EXPECT_EQ(a->texture(), b->texture());
    // Unequal sums prove that the two roots sit at different places in their common texture.
    EXPECT_NE(a->x() + a->y(), b->x() + b->y());
    // Children are released once their readers rendered.
    EXPECT_TRUE(a->children().empty());
    EXPECT_TRUE(b->children().empty());
}

TEST(RenderTask, ContinuationSharesTextureAndOffsetAndRendersAfterTheTaskItContinues) {
    Log log;
    Context context(log);
    auto first = task("first", 64, 64), second = task("second", 64, 64), child = task("child", 16, 16);
    // Only second is scheduled below; first is reached through this link and lands one generation
    // deeper, like the child.
    first->set_continuation(*second);
    second->add_child(as_task(child), true);
    EXPECT_TRUE(first->is_continued());
    EXPECT_EQ(second->continuation_of(), first.get());
    const auto events = schedule_and_render({second.get()}, context);
    EXPECT_EQ(first->generation(), 1u);
    EXPECT_EQ(child->generation(), 1u);
    EXPECT_EQ(first->texture(), second->texture());
    EXPECT_EQ(first->x(), second->x());
    EXPECT_EQ(first->y(), second->y());
    // Matches on the start of the line, so the test does not depend on the offsets the tasks were
    // given.
    const auto at = [&](const std::string& name) {
        return std::find_if(events.begin(), events.end(), [&](const std::string& e) { return e.starts_with(name); }) -
               events.begin();
    };
    EXPECT_LT(at("child @"), at("second @"));
    EXPECT_LT(at("first @"), at("second @"));
    // One texture for the continued pixels, one for the child's generation.
    EXPECT_EQ(context.textures.size(), 2u);
}

// Three children of equal size and generation differ only in format: plain and other share a
// texture, wide gets its own, and the root's makes three.
TEST(RenderTask, TasksOfDifferentFormatsOrSpacesNeverShareATexture) {
    Log log;
    Context context(log);
    auto root = task("root", 100, 100);
    auto plain = task("plain", 30, 30), wide = task("wide", 30, 30, qxtest::rgba16f_format),
         other = task("other", 30, 30);
    root->add_child(as_task(plain), true);
    root->add_child(as_task(wide), true);
    root->add_child(as_task(other), true);
    schedule_and_render({root.get()}, context);
    EXPECT_EQ(plain->generation(), 1u);
    EXPECT_EQ(wide->generation(), 1u);
    EXPECT_NE(plain->texture(), wide->texture());
    EXPECT_EQ(plain->texture(), other->texture());
    EXPECT_EQ(context.textures.size(), 3u);
}

// With 2 rounds, the log must show one draw followed by two pairs of postprocess and resolve, and
// no third.
TEST(RenderTask, PostprocessingRepeatsUntilNoTaskAsksAgain) {
    Log log;
    Context context(log);
    auto root = task("root", 10, 10, qxtest::bgra8_format, 2);
    EXPECT_EQ(schedule_and_render({root.get()}, context),
              (std::vector<std::string>{"texture T0 for root 10x10", "pass T0", "root @0,0", "postprocess root",
                                        "resolve 1", "postprocess root", "resolve 1"}));
}

TEST(RenderTask, DeepChainsLandOneGenerationAfterTheirLastReader) {
    Log log;
    Context context(log);
    // root reads a and b; a reads b too: b must come after a, two generations down.
    auto root = task("root", 10, 10), a = task("a", 10, 10), b = task("b", 10, 10);
    root->add_child(as_task(a), true);
    root->add_child(as_task(b), true);
    a->add_child(as_task(b), false);
    const auto events = schedule_and_render({root.get()}, context);
    // The longest path counts: b is one step from root directly but two through a, so it lands at
    // 2.
    EXPECT_EQ(a->generation(), 1u);
    EXPECT_EQ(b->generation(), 2u);
    EXPECT_EQ(std::count(events.begin(), events.end(), "b @0,0"), 1);
    const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    EXPECT_LT(at("b @0,0"), at("a @0,0"));
    EXPECT_LT(at("a @0,0"), at("root @0,0"));
}

TEST(RenderTask, MovedChildrenReverseAndChangeOwner) {
    auto from = task("from", 1, 1), to = task("to", 1, 1), x = task("x", 1, 1), y = task("y", 1, 1);
    // The first child is owned by from and the second is not, so the move can be checked for both
    // kinds.
    from->add_child(as_task(x), true);
    from->add_child(as_task(y), false); // children: y, x
    to->move_children(*from);
    std::vector<RenderTask*> order;
    for (const auto& child : to->children()) order.push_back(child.get());
    // Moving y, x gives x, y. The owned child now names to as its owner, while the unowned one
    // still has none.
    EXPECT_EQ(order, (std::vector<RenderTask*>{x.get(), y.get()}));
    EXPECT_TRUE(from->children().empty());
    EXPECT_EQ(x->owner(), to.get());
    EXPECT_EQ(y->owner(), nullptr);
}

TEST(RenderTask, DescriptionWritesATaskReachedTwiceOnceInFull) {
    Log log;
    Context context(log);
    auto a = task("a", 8, 8), b = task("b", 8, 8), shared = task("shared", 4, 4);
    a->add_child(as_task(shared), true);
    b->add_child(as_task(shared), false);
    std::vector<RenderTask*> roots{a.get(), b.get()};
    // Printing needs the schedule first, since the full form looked for below includes the
    // generation.
    RenderTask::schedule_many(roots, 1024, 1024, context);
    QX::SexpString s;
    s.push("tasks");
    a->print(s, false, 1000);
    b->print(s, false, 1000);
    s.pop();
    char reference[64];
    std::snprintf(reference, sizeof reference, "(task %p)", static_cast<void*>(shared.get()));
    const std::string& text = s.text();
    // Equal first and last positions mean at most one short reference. They are also equal when
    // nothing is found, so the next check rules that out.
    EXPECT_EQ(text.find(reference), text.rfind(reference));
    EXPECT_NE(text.find(reference), std::string::npos);
    char full[64];
    // The full form carries the address, the 4 by 4 size and generation 1, one below the roots.
    std::snprintf(full, sizeof full, "%p [4 4] @1", static_cast<void*>(shared.get()));
    EXPECT_NE(text.find(full), std::string::npos) << text;
}
