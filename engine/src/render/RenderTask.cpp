/*
 * Sorts render tasks into generations, packs each generation into shared textures, and later draws
 * and postprocesses the tasks of a texture. Two fields change meaning on the way: count_ counts
 * incoming edges while the graph is built and holds the generation once schedule_many has run, and
 * next_ links first a generation and then a texture's task list. The graph must therefore be
 * complete before scheduling, and rendering must come after it.
 */
#include "render/RenderTask.h"

#include "coverage/BinPacker.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace QX {

namespace {

// QX_PRINT_TASKS: 1 prints every scheduling's roots, 2 with their items too.
int print_tasks_switch() {
    static const int value = [] {
        const char* text = std::getenv("QX_PRINT_TASKS");
        return text ? std::atoi(text) : 0;
    }();
    return value;
}

// Source of a fresh mark for each printed root, so print can tell which tasks it has already
// shown.
std::atomic<uint32_t> print_marks{0};

} // namespace

void RenderTask::add_child(refcounted_ptr<RenderTask> child, bool owned) {
    if (!child) return;
    if (owned) child->owner_ = this;
    // Each call counts one edge, even for a child added before; schedule_many releases one per
    // entry in children_.
    ++child->count_;
    children_.push_front(std::move(child));
}

// Edge counts stay as they are, because each edge only changes its parent. Children end up
// reversed in front of the present ones: moving a, b onto c gives b, a, c. The source must be
// another task, or the loop would not end.
void RenderTask::move_children(RenderTask& source) {
    while (!source.children_.empty()) {
        refcounted_ptr<RenderTask> child = std::move(source.children_.front());
        source.children_.pop_front();
        if (child->owner_ == &source) child->owner_ = this;
        children_.push_front(std::move(child));
    }
}

void RenderTask::set_continuation(RenderTask& next) {
    flags_ |= continued_flag;
    if (next.continuation_of_.get() != this) next.continuation_of_.reset(this);
    if (texture_) {
        next.texture_ = texture_;
        next.x_ = x_;
        next.y_ = y_;
    }
    // The edge counts against this task because next builds on its pixels. That places this task
    // in a later generation than next, and later generations are drawn first.
    ++count_;
}

void RenderTask::set_texture(refcounted_ptr<RenderTaskTexture> texture, int32_t x, int32_t y) {
    // Walks back through the tasks being continued, since they all draw into the same place. They
    // then have a texture by the time their own generation is packed.
    for (RenderTask* task = this; task; task = task->continuation_of_.get()) {
        task->texture_ = texture;
        task->x_ = x;
        task->y_ = y;
    }
}

uint64_t RenderTask::bytes() const {
    // Widening before the multiplication keeps large sizes from overflowing 32 bits, as 65536 by
    // 65536 would.
    return uint64_t(width_) * uint64_t(height_) * pixel_format_bytes_per_pixel(format_);
}

void RenderTask::schedule_many(std::span<RenderTask* const> roots, int32_t bin_width, int32_t bin_height,
                               RenderTaskContext& context) {
    // Layering: a task joins the list after its last reader or continuer is placed.
    RenderTask* list = nullptr;
    // Roots enter generation 0 without a look at count_, so they must have no incoming edges and
    // be listed once.
    for (RenderTask* root : roots) {
        root->next_ = list;
        list = root;
    }
    std::vector<RenderTask*> generations;
    // Places a task once its last edge is gone. If A reads B and C, and C also reads B, then A is
    // generation 0, C is 1 and B, held back by its second edge, is 2.
    auto release_edge = [](RenderTask* task, RenderTask*& next_list) {
        if (--task->count_ == 0) {
            task->next_ = next_list;
            next_list = task;
        }
    };
    for (uint32_t g = 0; list; ++g) {
        RenderTask* next_list = nullptr;
        // Tasks in this list have no edges left to count, which frees the field for the generation
        // number.
        for (RenderTask* t = list; t; t = t->next_) t->count_ = g;
        for (RenderTask* t = list; t; t = t->next_) {
            for (const auto& child : t->children_) release_edge(child.get(), next_list);
            if (t->continuation_of_) release_edge(t->continuation_of_.get(), next_list);
        }
        generations.push_back(list);
        list = next_list;
    }

    // Packing: each generation shares textures by pixel format and colour space. Tasks
    // continuing a texture's pixels already have one.
    for (RenderTask* head : generations) {
        BinPacker packer(bin_width, bin_height);
        RenderTask* t = head;
        while (t) {
            // Taken before next_ is relinked into a texture's list, which would lead the walk
            // astray.
            RenderTask* following = t->next_;
            if (t->texture_) {
                // Generations are handled in rising order and tasks go to the front, so the list
                // runs from the highest generation down. The rendering loops rely on that order to
                // stop early.
                t->next_ = t->texture_->tasks_;
                t->texture_->tasks_ = t;
            } else {
                // The key keeps tasks with different formats or colour spaces out of the same bin.
                // Format 3 with colour space 2 gives 0x20003.
                packer.add(t->width_, t->height_, t, uint64_t(t->format_) ^ (uint64_t(t->color_space_.value) << 16));
            }
            t = following;
        }
        packer.pack();
        for (const BinPacker::bin* bin = packer.bins(); bin; bin = bin->next) {
            if (!bin->placements) continue;
            auto* first = static_cast<RenderTask*>(bin->placements->user);
            refcounted_ptr<RenderTaskTexture> texture = first->make_texture(context, bin->extent_x, bin->extent_y);
            for (const BinPacker::placement* p = bin->placements; p; p = p->next) {
                auto* task = static_cast<RenderTask*>(p->user);
                task->set_texture(texture, int32_t(p->x), int32_t(p->y));
                // If no texture was made, the tasks stay off every texture's list.
                if (texture) {
                    task->next_ = texture->tasks_;
                    texture->tasks_ = task;
                }
            }
        }
    }

    if (const int level = print_tasks_switch(); level >= 1) {
        SexpString s;
        s.push("tasks");
        for (RenderTask* root : roots) root->print(s, level >= 2, ++print_marks);
        s.pop();
        std::printf("%s\n", s.text().c_str());
    }
}

void RenderTask::print(SexpString& s, bool verbose, uint32_t mark) {
    if (print_mark_ == mark) {
        s.printf(false, "(task %p)", static_cast<void*>(this));
        return;
    }
    print_mark_ = mark;
    s.push("task");
    s.printf(false, "%p [%d %d] @%u %s 0x%02x", static_cast<void*>(this), width_, height_, count_,
             pixel_format_name(format_), unsigned(color_space_.value));
    if (texture_) {
        s.push("texture");
        s.printf(false, "%p (offset %d %d)", static_cast<void*>(texture_.get()), x_, y_);
        s.pop();
    }
    s.push("children");
    for (const auto& child : children_) {
        // Children of the same or the next generation are expanded; deeper ones are only named,
        // which keeps the output short.
        if (child->count_ == count_ || child->count_ == count_ + 1) child->print(s, verbose, mark);
        else s.printf(false, "(task %p)", static_cast<void*>(child.get()));
    }
    s.pop();
    if (verbose) print_items(s);
    if (continuation_of_) {
        s.push("continuation-of");
        continuation_of_->print(s, verbose, mark);
        s.pop();
    }
    s.pop();
}

// Renders the textures this one reads before it is drawn itself, each up to the generation of the
// child concerned. Children without a texture are skipped.
void RenderTaskTexture::render_dependencies(RenderTaskContext& context, uint32_t generation) {
    for (RenderTask* t = tasks_; t && t->generation() >= generation; t = t->next_)
        for (const auto& child : t->children_)
            if (RenderTaskTexture* texture = child->texture_.get()) texture->render(context, child->generation());
}

void RenderTaskTexture::render_tasks(RenderPass& pass, RenderTaskContext& context, uint32_t generation) {
    RenderTask* end = tasks_;
    bool postprocess = false;
    for (; end && end->generation() >= generation; end = end->next_) {
        end->render(pass, context);
        postprocess = postprocess || end->needs_postprocess;
    }
    // Runs in rounds, because postprocessing a task may ask for another pass. The flag is cleared
    // before the call so that the call can raise it again, and each round's work is resolved
    // together as one group.
    while (postprocess) {
        postprocess = false;
        RenderGroup group;
        for (RenderTask* t = tasks_; t != end; t = t->next_) {
            if (!t->needs_postprocess) continue;
            t->needs_postprocess = false;
            t->postprocess(pass, group, context);
            postprocess = postprocess || t->needs_postprocess;
        }
        context.resolve(pass, group);
    }
    RenderTask* rendered = tasks_;
    // Cuts off the finished tasks, leaving those of lower generations for a later call.
    tasks_ = end;
    // The children have been read by now, so the references to them are dropped.
    for (RenderTask* t = rendered; t != end; t = t->next_) t->children_.clear();
}

} // namespace QX
