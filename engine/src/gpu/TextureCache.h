#pragma once

// The textures an image fill draws with, kept per source and per device. A source (a
// platform image, a shared surface or a client texture) gets one cache; its entries are
// textures of that source at some level of detail, colour space and premultiplication.
// A request is first matched against the entries, then served by converting or
// downsampling an entry, and only then by making a base texture from the source itself.
// Textures no frame has used for a while are made volatile, and dropped later still.
//
// The cache draws nothing itself: making, copying and downsampling textures, and the
// platform's purgeable state, go through a TextureCacheFrame, which a GPU device
// implements and TextureRecording.h records for tests.

#include "color/ColorSpace.h"
#include "color/PixelFormat.h"
#include "gpu/Frame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace QX {

struct TextureCacheKey {
    enum Kind : uint8_t { platform_image = 0, shared_surface = 1, client_texture = 2 };
    uint64_t identifier = 0; // image id, surface's global id, or the client texture's address
    uint8_t kind = platform_image;
    std::optional<ColorSpace> color_space; // read only for client textures

    // A client texture's key is made from its address through the engine's pointer hash.
    static TextureCacheKey image(uint32_t image_id) { return {image_id, platform_image, std::nullopt}; }
    static TextureCacheKey surface(uint32_t global_id) { return {global_id, shared_surface, std::nullopt}; }
    static TextureCacheKey client(const void* texture, std::optional<ColorSpace> color_space);

    friend bool operator==(const TextureCacheKey& a, const TextureCacheKey& b) {
        return a.identifier == b.identifier && a.kind == b.kind && a.color_space == b.color_space;
    }
    uint64_t hash() const { return identifier ^ (uint64_t(kind) << 48); }
};

// A texture as the cache keeps it: the fill's texture with the life state the cache reads.
struct CachedTexture : Texture {
    enum Usage : uint8_t { sampled = 0, sampled_rendered = 1, wraps_outside = 6 };
    uint32_t mip_levels = 1;
    uint8_t usage = sampled;
    uint8_t swizzle = 0;        // 0: none
    bool is_view = false;       // a view of another texture: its memory is the parent's
    bool buffer_backed = false; // lives in a buffer the processor wrote
    bool keeps_surface_in_use = false;
    // Life: the frame and tick of the last use, and the purgeable state.
    uint32_t frame_id = 0, last_tick = 0;
    bool is_volatile = false;
    bool purgeable = true; // false for memory made elsewhere, whose state is not ours to change
    // The texture viewed, or the memory it lives in; shares the volatility.
    std::shared_ptr<CachedTexture> parent;

    // Marks this texture and its parents used by a frame, stopping at the first already marked.
    void set_frame_id(uint32_t frame, uint32_t tick);
};

// What a frame does for the caches: make textures, copy and downsample them, and set the
// platform's purgeable state of their memory.
class TextureCacheFrame {
public:
    virtual ~TextureCacheFrame() = default;
    virtual uint32_t frame_id() const = 0;
    virtual uint32_t tick() const = 0;
    // A new texture, or null when the device refuses.
    virtual std::shared_ptr<CachedTexture> alloc_texture(PixelFormat format, uint32_t width, uint32_t height,
                                                         uint32_t mip_levels, uint8_t usage, uint8_t swizzle,
                                                         std::optional<ColorSpace> color_space, bool buffer_backed) = 0;
    // Copies source into destination in the destination's colour space, premultiplying
    // when asked and building mipmaps when it has more than one level. False on failure.
    virtual bool copy_texture(const CachedTexture& source, CachedTexture& destination, bool premultiply) = 0;
    // Draws source, sampled bilinearly, into destination at half (one level) or a
    // quarter (two levels, four samples averaged) of its size.
    virtual bool downsample(const CachedTexture& source, CachedTexture& destination, uint32_t levels) = 0;
    // The platform's purgeable state of a texture's memory. Setting returns the state
    // before; discarded means its contents were thrown away while volatile.
    // refused: the memory could not be given the state (it was deleted).
    enum class Purgeable : uint8_t { non_volatile, volatile_, discarded, refused };
    virtual Purgeable set_purgeable(CachedTexture& texture, Purgeable state) = 0;
    virtual void generate_mipmaps(CachedTexture& texture) = 0;
};

class TextureCache {
public:
    // Request parameters: colour space, its presence, level and flags.
    struct Params {
        enum Flag : uint8_t {
            linear = 1,
            mipmapped = 2,
            not_premultiplied = 4, // entries only
            exact_color_space = 8,
            keep_surface_in_use = 16,
            uncached = 32,
            base_texture = 64, // entries only: made from the source's own memory
        };
        ColorSpace color_space{0};
        bool has_color_space = false;
        uint8_t level = 0;
        uint8_t flags = 0;
        std::optional<ColorSpace> space() const {
            return has_color_space ? std::optional<ColorSpace>(color_space) : std::nullopt;
        }
        uint32_t word() const {
            return uint32_t(color_space.value) | uint32_t(has_color_space) << 8 | uint32_t(level) << 16 |
                   uint32_t(flags) << 24;
        }
        friend bool operator==(const Params& a, const Params& b) { return a.word() == b.word(); }
    };

    // What a request is computed from: the frame's working colour space, the image data's
    // settings, whether its filter uses mipmaps, and the scale factors of the image
    // transform combined with the draw's (none without a transform).
    struct Request {
        ColorSpace working_space;
        bool linear_color = false;
        bool uncached = false;
        bool uses_mipmaps = false;
        bool level_interpolation = false; // linear-level, cubic-level or quadratic-level
        uint8_t image_mode = 0;
        // The image mode that never takes a reduced level.
        static constexpr uint8_t full_level_image_mode = 4;
        std::optional<std::pair<float, float>> scale;
        enum CallerFlag : uint32_t { caller_exact_color_space = 1, caller_keeps_surface_in_use = 2 };
        uint32_t caller_flags = 0;
    };
    static Params params(const Request& request, uint32_t base_width, uint32_t base_height);

    // The size an image is cached at: halved, both sides together, until each side is
    // at most 8192 and the area at most 16,777,216 pixels.
    static std::pair<uint32_t, uint32_t> image_base_size(uint32_t width, uint32_t height);

    struct Entry {
        Params params;
        std::shared_ptr<CachedTexture> texture;
    };

    TextureCache(const TextureCacheKey& key, std::weak_ptr<const void> source, uint32_t base_width,
                 uint32_t base_height, bool mask = false);

    const TextureCacheKey& key() const { return key_; }
    uint32_t base_width() const { return base_width_; }
    uint32_t base_height() const { return base_height_; }
    bool is_mask() const { return mask_; }
    bool source_alive() const { return !source_.expired(); }
    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<std::shared_ptr<CachedTexture>>& available() const { return available_; }
    uint32_t last_tick() const { return last_tick_; }

    // The texture of a matching entry, for drawing; no creation, no change of volatility.
    const CachedTexture* lookup(const Params& params) const;

    // Serves the request from the entries: a match, else a conversion of an entry at the
    // same level, else a downsampling of the nearest lower level. True when an entry for
    // the request exists afterwards.
    bool prepare_from_cache(TextureCacheFrame& frame, const Params& params);
    // Downsamples from source (an entry at level source_level) down to the request's level.
    bool prepare_from_base_level(TextureCacheFrame& frame, const Params& params, std::shared_ptr<CachedTexture> source,
                                 uint32_t source_level);

    // Wraps a client GPU texture as the base entry, then serves the request from it.
    bool prepare_client_texture(TextureCacheFrame& frame, const Params& params,
                                const std::shared_ptr<CachedTexture>& texture);
    // What is known of a shared surface's colours: the colour space its attachments name
    // (none when they name none), the hint its image gave (has_hint without a space: a hint
    // that names no colour space the engine knows), and whether its alpha is premultiplied.
    struct SurfaceColors {
        std::optional<ColorSpace> attached;
        bool has_hint = false;
        std::optional<ColorSpace> hint;
        bool premultiplied = true;
    };
    // Wraps a shared surface's memory (texture) as the base entry, then serves the request
    // from it. Fails when a hint was given and no colour space resolves.
    bool prepare_surface(TextureCacheFrame& frame, const Params& params, const std::shared_ptr<CachedTexture>& texture,
                         const SurfaceColors& colors);
    // Draws the source on the processor at the request's level size into a new or taken
    // texture (draw writes the pixels; false fails), then serves the request from it.
    using CpuDraw = std::function<bool(CachedTexture& texture, uint32_t width, uint32_t height)>;
    bool prepare_cpu_drawing(TextureCacheFrame& frame, const Params& params, PixelFormat format,
                             std::optional<ColorSpace> texture_space, uint8_t swizzle, const CpuDraw& draw);

    int find_entry(const Params& params) const;
    // The entry's texture made ready for drawing, or null when its memory was lost (the
    // entry is dropped then; a purged texture waits in the available list).
    std::shared_ptr<CachedTexture> use_entry(TextureCacheFrame& frame, int index, const Params& params);
    // A purged texture of exactly this description, with the colour space stored into it.
    std::shared_ptr<CachedTexture> take_available(PixelFormat format, uint32_t width, uint32_t height,
                                                  uint32_t mip_levels, std::optional<ColorSpace> color_space,
                                                  uint8_t usage, uint8_t swizzle, bool buffer_backed);
    // Drops every derived texture; base textures share the source's memory and stay.
    void invalidate_contents();
    // Ages the entries out; true when the cache holds nothing and should be removed.
    // time_a, time_b and time_c are now - 30, now - 600 and now - 2 ticks.
    bool prune(TextureCacheFrame& frame, uint32_t frame_id, uint32_t time_a, uint32_t time_b, uint32_t time_c);

    // The retained surface copied from an image's provider; released by pruning.
    void keep_surface(std::shared_ptr<const void> surface) { kept_surface_ = std::move(surface); }
    bool has_kept_surface() const { return kept_surface_ != nullptr; }

    // 0 done, 1 contents discarded, 2 could not be made non-volatile.
    static int set_volatile(TextureCacheFrame& frame, CachedTexture& texture, bool make_volatile);

private:
    void drop_entry(size_t index);
    CachedTexture& memory_of(CachedTexture& texture);

    TextureCacheKey key_;
    std::weak_ptr<const void> source_;
    uint32_t base_width_, base_height_;
    bool mask_;
    uint32_t last_tick_ = 0;
    std::shared_ptr<const void> kept_surface_;
    std::vector<Entry> entries_;
    std::vector<std::shared_ptr<CachedTexture>> available_;
};

// A device's caches, one per source: made by the first prepare of a source, looked up by
// every draw, aged out by pruning.
class TextureCaches {
public:
    // The cache of the key, or null. A client texture's cache whose source is gone is none.
    TextureCache* find(const TextureCacheKey& key);
    // The cache of the key, made with the base size when there is none, or replaced when
    // its source is gone (a client texture's address used again by a new texture).
    TextureCache& make(const TextureCacheKey& key, std::weak_ptr<const void> source, uint32_t base_width,
                       uint32_t base_height, bool mask = false);
    // Drops the derived textures of the key's cache.
    void invalidate(const TextureCacheKey& key);
    // The same for every cache of the source, whatever colour space its key names.
    void invalidate_source(uint8_t kind, uint64_t identifier);
    // Ages every cache at the frame's time, removing the empty ones; true while any remain.
    bool prune(TextureCacheFrame& frame, uint32_t completed_frame_id, uint32_t now);
    void purge() { caches_.clear(); }
    size_t size() const { return caches_.size(); }

private:
    struct Hash {
        size_t operator()(const TextureCacheKey& key) const { return size_t(key.hash()); }
    };
    std::unordered_map<TextureCacheKey, std::unique_ptr<TextureCache>, Hash> caches_;
};

} // namespace QX
