/*
 * Finds or makes a texture of an image at a requested level, color space and mipmap setting, and
 * ages out those not used lately. Each TextureCache holds one source's entries. prepare_from_cache
 * tries a matching entry, then a converted copy, then downsampling; the client, surface and
 * drawing variants add a new entry and go through it again. Use stamps a texture with frame id and
 * tick, which prune reads to make memory volatile or drop it. lookup only searches, without
 * stamping or reclaiming volatile memory, so a prepare has to come first.
 */
#include "gpu/TextureCache.h"

#include "base/Table.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace QX {

namespace {

// Ticks wrap around; a time is at or before a limit when the difference is not positive.
bool at_or_before(uint32_t time, uint32_t limit) { return int32_t(time - limit) <= 0; }

// Shifting a 32-bit value by 32 or more is undefined, so such levels are treated as 0 and raised
// to 1. A base of 100 is 12 at level 3 and 1 at level 7.
uint32_t level_size(uint32_t base, uint32_t level) { return std::max<uint32_t>(level >= 32 ? 0 : base >> level, 1); }

} // namespace

TextureCacheKey TextureCacheKey::client(const void* texture, std::optional<ColorSpace> color_space) {
    return {pointer_hash(texture), client_texture, color_space};
}

void CachedTexture::set_frame_id(uint32_t frame, uint32_t tick) {
    // A texture that shares a parent's memory must keep the parent marked as in use too. The walk
    // stops at the first one already stamped with this frame, taking its ancestors as done.
    for (CachedTexture* t = this; t && t->frame_id != frame; t = t->parent.get()) {
        t->frame_id = frame;
        t->last_tick = tick;
    }
}

TextureCache::Params TextureCache::params(const Request& request, uint32_t base_width, uint32_t base_height) {
    Params p;
    p.color_space = request.working_space;
    p.has_color_space = true;
    if (request.linear_color) {
        p.color_space = ColorSpace(uint8_t(p.color_space.value & 15));
        p.flags |= Params::linear;
    }
    if (request.uses_mipmaps) p.flags |= Params::mipmapped;
    if (request.caller_flags & Request::caller_exact_color_space) p.flags |= Params::exact_color_space;
    if (request.caller_flags & Request::caller_keeps_surface_in_use) p.flags |= Params::keep_surface_in_use;
    if (request.uncached) p.flags |= Params::uncached;
    // A smaller level is picked only for interpolated draws without mipmaps and with a known size;
    // otherwise the level is left as it was.
    if (request.scale && !request.uses_mipmaps && request.image_mode != Request::full_level_image_mode &&
        request.level_interpolation && base_width && base_height) {
        const double ratio =
            (double(request.scale->first) / base_width + double(request.scale->second) / base_height) / 2;
        if (ratio > 0 && ratio <= 0.5) {
            int exponent = 0;
            // frexp gives ratio = f * 2^exponent with f from 0.5 up to 1, so the chosen level is
            // never smaller than the average drawn scale. A 1000-pixel square drawn at 100 has
            // ratio 0.1 = 0.8 * 2^-3, hence level 3 and 125 pixels; a ratio of exactly 0.5 has
            // exponent 0 and stays at level 0.
            std::frexp(ratio, &exponent);
            uint32_t w = base_width, h = base_height;
            // Halving ends once either side is 16 or less: 40x400 with exponent -3 goes to 20x200
            // and 10x100, then stops at level 2.
            while (exponent < 0 && w > 16 && h > 16) {
                w >>= 1;
                h >>= 1;
                ++p.level;
                ++exponent;
            }
        }
    }
    return p;
}

std::pair<uint32_t, uint32_t> TextureCache::image_base_size(uint32_t width, uint32_t height) {
    // Both sides halve together, rounding up, until each side and the pixel count fit: 8192x4096
    // passes the side limit but not the count, and becomes 4096x2048.
    while (width > 8192 || height > 8192 || uint64_t(width) * height > 16777216) {
        width = (width + 1) / 2;
        height = (height + 1) / 2;
    }
    return {width, height};
}

TextureCache::TextureCache(const TextureCacheKey& key, std::weak_ptr<const void> source, uint32_t base_width,
                           uint32_t base_height, bool mask)
    : key_(key), source_(std::move(source)), base_width_(base_width), base_height_(base_height), mask_(mask) {}

// Returns the first entry that can serve the request, or -1. The mipmapped and keep_surface_in_use
// tests go one way: an entry offering more than was asked passes, one offering less does not.
// Color spaces are compared only for an exact request, and only when both sides record one.
int TextureCache::find_entry(const Params& request) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Params& e = entries_[i].params;
        if (e.level != request.level) continue;
        if ((e.flags & Params::not_premultiplied) != (request.flags & Params::not_premultiplied)) continue;
        if ((request.flags & Params::mipmapped) && !(e.flags & Params::mipmapped)) continue;
        if ((request.flags & Params::keep_surface_in_use) && !(e.flags & Params::keep_surface_in_use)) continue;
        if ((request.flags & Params::exact_color_space) && request.has_color_space && e.has_color_space &&
            e.color_space.value != request.color_space.value)
            continue;
        // The entry's flag is not enough; the texture's own color space has to be linear as well.
        if (request.flags & Params::linear) {
            const auto& space = entries_[i].texture->color_space;
            if (!(e.flags & Params::linear) || !space || !space->is_linear()) continue;
        }
        return int(i);
    }
    return -1;
}

const CachedTexture* TextureCache::lookup(const Params& params) const {
    const int index = find_entry(params);
    return index < 0 ? nullptr : entries_[size_t(index)].texture.get();
}

// A buffer-backed texture with a parent lives in the parent's memory, so volatility is set on the
// parent.
CachedTexture& TextureCache::memory_of(CachedTexture& texture) {
    return texture.buffer_backed && texture.parent ? *texture.parent : texture;
}

// Returns 0 when the texture is held with its contents, 1 when it is volatile or its contents were
// discarded, and 2 when the memory could not be taken back. After a refusal is_volatile stays
// true. Textures that are not purgeable only change their flag.
int TextureCache::set_volatile(TextureCacheFrame& frame, CachedTexture& texture, bool make_volatile) {
    if (texture.is_volatile == make_volatile) return make_volatile ? 1 : 0;
    using P = TextureCacheFrame::Purgeable;
    P before = texture.is_volatile ? P::volatile_ : P::non_volatile;
    if (texture.purgeable) {
        before = frame.set_purgeable(texture, make_volatile ? P::volatile_ : P::non_volatile);
        if (!make_volatile && before == P::refused) return 2;
    }
    texture.is_volatile = make_volatile;
    if (before == P::discarded) return 1;
    return make_volatile ? 1 : 0;
}

void TextureCache::drop_entry(size_t index) {
    // The last entry takes the freed index, so order is not kept and indices found earlier are
    // stale. Loops that drop entries either run backwards or look at the same index again.
    std::swap(entries_[index], entries_.back());
    entries_.pop_back();
}

// Makes the entry's texture usable for this frame, or drops the entry and returns null. Callers
// must not use the index after a null.
std::shared_ptr<CachedTexture> TextureCache::use_entry(TextureCacheFrame& frame, int index, const Params& request) {
    Entry& entry = entries_[size_t(index)];
    // One ordinary request is enough to keep an entry that was made as uncached; otherwise prune
    // drops it once its frame has completed.
    if (!(request.flags & Params::uncached)) entry.params.flags &= uint8_t(~Params::uncached);
    // This copy keeps the texture alive after drop_entry, which also leaves the entry reference
    // pointing at a different or removed element.
    std::shared_ptr<CachedTexture> texture = entry.texture;
    if (texture->is_view) {
        // A view is not reclaimed through set_volatile here, so one whose parent is volatile is
        // given up.
        if (texture->parent && texture->parent->is_volatile) {
            drop_entry(size_t(index));
            return nullptr;
        }
        return texture;
    }
    switch (set_volatile(frame, memory_of(*texture), false)) {
    case 0: return texture;
    case 1:
        // The contents are gone but the memory is held again, so take_available can offer it as a
        // destination.
        available_.push_back(texture);
        drop_entry(size_t(index));
        return nullptr;
    default: drop_entry(size_t(index)); return nullptr;
    }
}

std::shared_ptr<CachedTexture> TextureCache::take_available(PixelFormat format, uint32_t width, uint32_t height,
                                                            uint32_t mip_levels, std::optional<ColorSpace> color_space,
                                                            uint8_t usage, uint8_t swizzle, bool buffer_backed) {
    for (size_t i = 0; i < available_.size(); ++i) {
        const CachedTexture& t = *available_[i];
        // Everything fixed at allocation must match. The color space is only a label on the
        // texture and is rewritten for the new use.
        if (t.width != width || t.height != height || t.format != format || t.mip_levels != mip_levels ||
            t.usage != usage || t.swizzle != swizzle || t.buffer_backed != buffer_backed)
            continue;
        std::shared_ptr<CachedTexture> taken = std::move(available_[i]);
        available_[i] = std::move(available_.back());
        available_.pop_back();
        taken->color_space = color_space;
        return taken;
    }
    return nullptr;
}

bool TextureCache::prepare_from_cache(TextureCacheFrame& frame, const Params& request) {
    // Stamped even when nothing is found, since prune measures the kept surface's age from it.
    last_tick_ = frame.tick();
    if (const int index = find_entry(request); index >= 0) {
        if (auto texture = use_entry(frame, index, request)) {
            texture->set_frame_id(frame.frame_id(), frame.tick());
            return true;
        }
    }
    // Conversion of an entry at the same level. Indices are rechecked: a failed use drops
    // the entry it tried.
    for (size_t i = 0; i < entries_.size();) {
        if (entries_[i].params.level != request.level) {
            ++i;
            continue;
        }
        // Copied because use_entry may drop the entry. Passing the entry's own parameters as the
        // request also leaves its uncached mark as it was.
        const Params entry_params = entries_[i].params;
        const size_t before = entries_.size();
        std::shared_ptr<CachedTexture> source = use_entry(frame, int(i), entry_params);
        if (!source) {
            if (entries_.size() == before) ++i;
            continue;
        }
        ++i;
        // The target is the requested space only when both sides record one; otherwise the
        // source's label carries over.
        std::optional<ColorSpace> target = entry_params.has_color_space && request.has_color_space
                                               ? std::optional<ColorSpace>(request.color_space)
                                               : source->color_space;
        if ((request.flags & Params::linear) && target) target = target->linear_form();
        // A full chain down to one pixel: bit_width gives 9 levels for 256 and 7 for 100.
        const uint32_t mips =
            (request.flags & Params::mipmapped) ? uint32_t(std::bit_width(std::max(source->width, source->height))) : 1;
        std::shared_ptr<CachedTexture> destination = take_available(source->format, source->width, source->height, mips,
                                                                    target, CachedTexture::sampled_rendered, 0, false);
        if (!destination)
            destination = frame.alloc_texture(source->format, source->width, source->height, mips,
                                              CachedTexture::sampled_rendered, 0, target, false);
        if (!destination || destination == source ||
            !frame.copy_texture(*source, *destination, (entry_params.flags & Params::not_premultiplied) != 0))
            continue;
        // Both ends of the copy are stamped, so prune leaves the source alone while this frame is
        // in flight.
        source->set_frame_id(frame.frame_id(), frame.tick());
        destination->set_frame_id(frame.frame_id(), frame.tick());
        Params added = request;
        // A copy is derived content, so without the base mark invalidate_contents drops it.
        added.flags &= uint8_t(~Params::base_texture);
        entries_.push_back({added, std::move(destination)});
        return true;
    }
    // Downsampling from the nearest lower level.
    for (int level = int(request.level) - 1; level >= 0; --level) {
        Params lower = request;
        lower.level = uint8_t(level);
        // The source need not have mipmaps, since each reduced level is a texture of its own.
        lower.flags &= uint8_t(~Params::mipmapped);
        const int index = find_entry(lower);
        if (index < 0) continue;
        if (std::shared_ptr<CachedTexture> source = use_entry(frame, index, lower))
            return prepare_from_base_level(frame, request, std::move(source), uint32_t(level));
    }
    return false;
}

bool TextureCache::prepare_from_base_level(TextureCacheFrame& frame, const Params& request,
                                           std::shared_ptr<CachedTexture> source, uint32_t source_level) {
    uint32_t level = source_level;
    while (level < request.level) {
        // Goes down two levels at a time while it can: from 0 to 5 makes levels 2, 4 and 5. Each
        // is kept as an entry, so a later request for level 4 is served directly.
        const uint32_t step = request.level - level >= 2 ? 2 : 1;
        level += step;
        const uint32_t width = level_size(base_width_, level), height = level_size(base_height_, level);
        std::shared_ptr<CachedTexture> destination = take_available(source->format, width, height, 1,
                                                                    source->color_space,
                                                                    CachedTexture::sampled_rendered, 0, false);
        if (!destination)
            destination = frame.alloc_texture(source->format, width, height, 1, CachedTexture::sampled_rendered, 0,
                                              source->color_space, false);
        if (!destination || !frame.downsample(*source, *destination, step)) return false;
        source->set_frame_id(frame.frame_id(), frame.tick());
        destination->set_frame_id(frame.frame_id(), frame.tick());
        Params added = request;
        added.flags &= uint8_t(~(Params::mipmapped | Params::base_texture));
        added.level = uint8_t(level);
        // The texture keeps its source's color space, so an entry whose space differs from the
        // request does not claim the requested one.
        if (request.has_color_space && destination->color_space &&
            destination->color_space->value != request.color_space.value)
            added.has_color_space = false;
        entries_.push_back({added, destination});
        source = std::move(destination);
    }
    return true;
}

bool TextureCache::prepare_client_texture(TextureCacheFrame& frame, const Params& request,
                                          const std::shared_ptr<CachedTexture>& texture) {
    // The given texture is touched only when the cached entries cannot serve the request. It then
    // becomes the base entry, and the second call uses it directly or derives a copy from it.
    if (prepare_from_cache(frame, request)) return true;
    if (!texture) return false;
    texture->color_space = key_.color_space;
    // This usage puts the texture under prune's shorter limit, and it is dropped there rather than
    // made volatile.
    texture->usage = CachedTexture::wraps_outside;
    texture->swizzle = 0;
    texture->purgeable = false;
    Params base;
    if (key_.color_space) {
        base.color_space = *key_.color_space;
        base.has_color_space = true;
    }
    base.flags = uint8_t(Params::base_texture | (texture->mip_levels > 1 ? Params::mipmapped : 0) |
                         (request.flags & Params::uncached));
    entries_.push_back({base, texture});
    return prepare_from_cache(frame, request);
}

bool TextureCache::prepare_surface(TextureCacheFrame& frame, const Params& request,
                                   const std::shared_ptr<CachedTexture>& texture, const SurfaceColors& colors) {
    if (prepare_from_cache(frame, request)) return true;
    if (!texture) return false;
    // The attached space comes first, then the hint, then the key's own space, then sRGB. A hint
    // that is announced but empty fails the call instead of falling through to the key.
    std::optional<ColorSpace> space = colors.attached;
    if (!space && colors.has_hint) space = colors.hint;
    if (!space && colors.has_hint) return false;
    if (!space) space = key_.color_space.value_or(srgb_space);
    // Gray keeps its transfer function but takes the sRGB primaries.
    if (space->primaries() == ColorSpace::gray) space = ColorSpace::make(ColorSpace::srgb, space->transfer_fn());
    texture->color_space = space;
    texture->usage = CachedTexture::wraps_outside;
    texture->purgeable = false;
    texture->keeps_surface_in_use = request.flags & Params::keep_surface_in_use;
    Params base;
    base.flags = uint8_t(Params::base_texture | (colors.premultiplied ? 0 : Params::not_premultiplied) |
                         (request.flags & (Params::keep_surface_in_use | Params::uncached)));
    entries_.push_back({base, texture});
    return prepare_from_cache(frame, request);
}

bool TextureCache::prepare_cpu_drawing(TextureCacheFrame& frame, const Params& request, PixelFormat format,
                                       std::optional<ColorSpace> texture_space, uint8_t swizzle, const CpuDraw& draw) {
    // The image is drawn straight at the requested level's size, so no larger level is needed
    // first. Only a texture without mipmaps is asked for as buffer-backed.
    const uint32_t width = level_size(base_width_, request.level), height = level_size(base_height_, request.level);
    const bool mipmapped = request.flags & Params::mipmapped;
    const uint32_t mips = mipmapped ? uint32_t(std::bit_width(std::max(width, height))) : 1;
    std::shared_ptr<CachedTexture> texture =
        take_available(format, width, height, mips, texture_space, CachedTexture::sampled, swizzle, !mipmapped);
    if (!texture)
        texture = frame.alloc_texture(format, width, height, mips, CachedTexture::sampled, swizzle, texture_space,
                                      !mipmapped);
    if (!texture || !draw(*texture, width, height)) return false;
    // Has to follow the drawing, because the smaller levels are made from what was drawn.
    if (texture->mip_levels >= 2) frame.generate_mipmaps(*texture);
    texture->set_frame_id(frame.frame_id(), frame.tick());
    Params added = request;
    // Without a recorded color space a mask passes the exact test for any requested one.
    if (mask_) added.has_color_space = false;
    entries_.push_back({added, std::move(texture)});
    return prepare_from_cache(frame, request);
}

void TextureCache::invalidate_contents() {
    // Base entries stay because they wrap the source itself rather than a copy of its content.
    // Going backwards is safe with drop_entry: the entry moved into the gap has already been
    // visited.
    for (size_t i = entries_.size(); i-- > 0;)
        if (!(entries_[i].params.flags & Params::base_texture)) drop_entry(i);
}

// Returns true when nothing is left and the cache itself can go. frame_id is the last completed
// frame; the three limits are ticks, with time_b the oldest and time_c the most recent as
// TextureCaches::prune passes them.
bool TextureCache::prune(TextureCacheFrame& frame, uint32_t frame_id, uint32_t time_a, uint32_t time_b,
                         uint32_t time_c) {
    const bool source_gone = source_.expired();
    for (size_t i = entries_.size(); i-- > 0;) {
        CachedTexture& texture = *entries_[i].texture;
        if (int32_t(texture.frame_id - frame_id) > 0) continue; // a frame in flight uses it
        if (source_gone || (entries_[i].params.flags & Params::uncached) || at_or_before(texture.last_tick, time_b)) {
            drop_entry(i);
        } else if (texture.is_view || texture.usage == CachedTexture::wraps_outside) {
            if (at_or_before(texture.last_tick, time_a)) drop_entry(i);
        } else if (at_or_before(texture.last_tick, time_c)) {
            // Volatile memory stays in its entry, so a later use can still get the contents back
            // if they were not discarded.
            CachedTexture& memory = memory_of(texture);
            if (!memory.is_volatile) set_volatile(frame, memory, true);
        }
    }
    // The kept surface outlasts the views: with time_a at now - 30, it goes after 240 ticks
    // without a prepare.
    if (kept_surface_ && (source_gone || at_or_before(last_tick_, time_a - 210))) kept_surface_.reset();
    // Spare textures are offered only until the next prune.
    available_.clear();
    return entries_.empty() && !kept_surface_;
}

TextureCache* TextureCaches::find(const TextureCacheKey& key) {
    const auto found = caches_.find(key);
    if (found == caches_.end()) return nullptr;
    // The key is made from an address, which a new object can reuse once the old one is gone. A
    // cache whose source has died must therefore not be found.
    if (key.kind == TextureCacheKey::client_texture && !found->second->source_alive()) return nullptr;
    return found->second.get();
}

TextureCache& TextureCaches::make(const TextureCacheKey& key, std::weak_ptr<const void> source, uint32_t base_width,
                                  uint32_t base_height, bool mask) {
    auto& slot = caches_[key];
    // An existing live cache is returned as it is, and the size and mask arguments are then
    // ignored. A client cache with a dead source is replaced together with its entries.
    if (!slot || (key.kind == TextureCacheKey::client_texture && !slot->source_alive()))
        slot = std::make_unique<TextureCache>(key, std::move(source), base_width, base_height, mask);
    return *slot;
}

void TextureCaches::invalidate(const TextureCacheKey& key) {
    if (const auto found = caches_.find(key); found != caches_.end()) found->second->invalidate_contents();
}

void TextureCaches::invalidate_source(uint8_t kind, uint64_t identifier) {
    // The color space is left out of the comparison, so the caches of one source in every space
    // are invalidated; this takes a walk over the whole map.
    for (auto& [key, cache] : caches_)
        if (key.kind == kind && key.identifier == identifier) cache->invalidate_contents();
}

bool TextureCaches::prune(TextureCacheFrame& frame, uint32_t completed_frame_id, uint32_t now) {
    for (auto it = caches_.begin(); it != caches_.end();) {
        // At tick 1000, memory last used at 998 or before turns volatile, views and wrapped
        // textures go at 970, and the rest at 400. The result tells the caller whether caches
        // remain to be pruned later.
        if (it->second->prune(frame, completed_frame_id, now - 30, now - 600, now - 2)) it = caches_.erase(it);
        else ++it;
    }
    return !caches_.empty();
}

} // namespace QX
