#pragma once

// Offscreen work of a frame, as a graph of render tasks. A task renders one rectangle of
// pixels (an isolated layer, a filter's input, an intermediate result) that other tasks
// sample later. Its children are the tasks whose results it reads, rendered before it; a
// task that continues another keeps drawing into the same pixels, after it.
//
// Scheduling arranges the graph into generations (a task lands one generation deeper than
// the deepest task reading or continuing it) and packs each generation's tasks side by side
// into shared textures, one texture per pixel format and colour space. Rendering walks
// each texture from the deepest generation up.
//
// Tasks and textures here are abstract: the display list's layer tasks and the frame's
// textures implement render, postprocess and make_texture.

#include "base/Refcount.h"
#include "base/SexpString.h"
#include "color/ColorSpace.h"
#include "color/PixelFormat.h"
#include "gpu/Frame.h"

#include <cstdint>
#include <forward_list>
#include <memory>
#include <span>
#include <vector>

namespace QX {

class RenderTask;
class RenderTaskTexture;

// What postprocessing of a pass's tasks collects for the frame to resolve at once: each
// entry owns one object.
class RenderGroup {
public:
    std::vector<std::shared_ptr<void>> entries;
};

// The state the tasks render with: the frame's render state implements it.
class RenderTaskContext {
public:
    virtual ~RenderTaskContext() = default;
    // Carries out what postprocessing collected in a group.
    virtual void resolve(RenderPass& pass, RenderGroup& group) = 0;
};

class RenderTask : public Refcount<RenderTask, uint32_t> {
public:
    RenderTask(PixelFormat format, int32_t width, int32_t height, ColorSpace color_space)
        : format_(format), width_(width), height_(height), color_space_(color_space) {}

    virtual void render(RenderPass& pass, RenderTaskContext& context) = 0;
    // Further work after every task of the pass rendered; may ask for another round.
    virtual void postprocess(RenderPass&, RenderGroup&, RenderTaskContext&) {}
    // A texture at least as large as the size, for a bin of this task's kind.
    virtual refcounted_ptr<RenderTaskTexture> make_texture(RenderTaskContext& context, int32_t width,
                                                           int32_t height) = 0;
    virtual void print_items(SexpString&) const {}

    // Makes child a dependency of this task: rendered before it. With owned true, this task
    // becomes its owner.
    void add_child(refcounted_ptr<RenderTask> child, bool owned);
    // Takes over every child of source, from its head, so their order is reversed.
    void move_children(RenderTask& source);
    // Makes next continue drawing into this task's pixels.
    void set_continuation(RenderTask& next);
    // Places this task, and every task it continues, in a texture.
    void set_texture(refcounted_ptr<RenderTaskTexture> texture, int32_t x, int32_t y);
    uint64_t bytes() const;

    // Schedules the roots and every task reachable from them, packing each generation into
    // textures of bin_size (at least 1024 x 1024 from callers).
    static void schedule_many(std::span<RenderTask* const> roots, int32_t bin_width, int32_t bin_height,
                              RenderTaskContext& context);

    // A description for debugging: every task written once in full, later as a reference.
    void print(SexpString& s, bool verbose, uint32_t mark);

    PixelFormat format() const { return format_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    ColorSpace color_space() const { return color_space_; }
    RenderTask* owner() const { return owner_; }
    RenderTaskTexture* texture() const { return texture_.get(); }
    RenderTask* continuation_of() const { return continuation_of_.get(); }
    bool is_continued() const { return flags_ & continued_flag; }
    // After scheduling: the generation (0 for the roots).
    uint32_t generation() const { return count_; }
    // After scheduling: the next task of the same texture, of this generation or a later one.
    RenderTask* next_in_texture() const { return next_; }
    const std::forward_list<refcounted_ptr<RenderTask>>& children() const { return children_; }
    bool needs_postprocess = false;

protected:
    ~RenderTask() override = default;

private:
    friend class RenderTaskTexture;
    PixelFormat format_;
    int32_t width_, height_;
    int32_t x_ = 0, y_ = 0;
    RenderTask* owner_ = nullptr;
    std::forward_list<refcounted_ptr<RenderTask>> children_;
    refcounted_ptr<RenderTask> continuation_of_;
    refcounted_ptr<RenderTaskTexture> texture_;
    RenderTask* next_ = nullptr;
    uint32_t count_ = 0;
    uint32_t print_mark_ = 0;
    ColorSpace color_space_;
    static constexpr uint8_t continued_flag = 1;
    uint8_t flags_ = 0;
};

class RenderTaskTexture : public Refcount<RenderTaskTexture, uint32_t> {
public:
    // Renders the textures of this texture's dependencies, opens a pass on the texture and
    // calls render_tasks for the generation asked.
    virtual void render(RenderTaskContext& context, uint32_t generation) = 0;

    // The tasks still to render, deepest generation first.
    RenderTask* tasks() const { return tasks_; }
    // Renders the children's textures of this texture's tasks of generation or deeper.
    void render_dependencies(RenderTaskContext& context, uint32_t generation);
    // Renders this texture's tasks of generation or deeper into the pass, postprocesses
    // them until none asks for more, and releases their children.
    void render_tasks(RenderPass& pass, RenderTaskContext& context, uint32_t generation);

protected:
    ~RenderTaskTexture() override = default;

private:
    friend class RenderTask;
    RenderTask* tasks_ = nullptr;
};

} // namespace QX
