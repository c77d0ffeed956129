/*
 * Tests the texture cache without a graphics device. A recording frame supplies the textures, logs
 * the work the cache asks for as text, and lets a test set the frame number, the clock, allocation
 * failure and loss of memory by hand. A typical test turns a request into parameters, looks in the
 * cache, fills it through one of the prepare calls, then checks its entries and the log. Sources
 * are shared pointers held by the test, so resetting one is how a source disappears. Pruning
 * depends on the finished frame and on cutoffs worked out from the frame's clock, so the clock
 * must be moved before the prune it should affect.
 */
#include "TestPixelFormats.h"
#include "base/Table.h"
#include "gpu/TextureCache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using QX::CachedTexture;
using QX::ColorSpace;
using QX::TextureCache;
using QX::TextureCacheFrame;
using QX::TextureCacheKey;
using Params = TextureCache::Params;

namespace {

// A frame that keeps what the caches ask of it, and whose memory the test can discard.
class RecordingTextureFrame final : public TextureCacheFrame {
public:
    // The tests subtract up to 600 from now, which is unsigned, so it must start above that: 1000
    // - 600 = 400, while a start at 0 would wrap to a huge cutoff.
    uint32_t id = 1, now = 1000;
    bool refuse_allocations = false;
    // Tests compare these strings whole or by prefix, in order, so a change to their wording or to
    // the order of work breaks them. Changes of purgeable state are not logged.
    std::vector<std::string> calls;
    // Holding a reference here keeps an allocated texture alive after a cache drops it, so raw
    // pointers to it stay valid and its address cannot be reused as a key in states while the
    // frame lives.
    std::vector<std::shared_ptr<CachedTexture>> made;

    uint32_t frame_id() const override { return id; }
    uint32_t tick() const override { return now; }
    // Makes a description without pixel memory: the arguments are copied into the texture so tests
    // can read back the size, colour space and buffer backing the cache chose.
    std::shared_ptr<CachedTexture> alloc_texture(QX::PixelFormat format, uint32_t width, uint32_t height, uint32_t mips,
                                                 uint8_t usage, uint8_t swizzle, std::optional<ColorSpace> space,
                                                 bool buffer_backed) override {
        // Returns before anything is recorded, so a refused request leaves no trace in made or
        // calls.
        if (refuse_allocations) return nullptr;
        auto t = std::make_shared<CachedTexture>();
        t->width = width;
        t->height = height;
        t->format = format;
        t->color_space = space;
        t->mip_levels = mips;
        t->usage = usage;
        t->swizzle = swizzle;
        t->buffer_backed = buffer_backed;
        made.push_back(t);
        calls.push_back("alloc " + std::to_string(width) + "x" + std::to_string(height));
        return t;
    }
    bool copy_texture(const CachedTexture& source, CachedTexture& destination, bool premultiply) override {
        // The premultiply mark comes straight after the word copy, so a test can check for it by
        // prefix. A destination without a colour space is logged as -1.
        calls.push_back(std::string("copy") + (premultiply ? " premultiply" : "") + " " + std::to_string(source.width) +
                        " -> space " + std::to_string(destination.color_space ? destination.color_space->value : -1));
        return true;
    }
    bool downsample(const CachedTexture& source, CachedTexture& destination, uint32_t levels) override {
        // Logs the level count, the source width and the destination size: reducing 100x60 by two
        // levels gives "downsample 2 100 -> 25x15".
        calls.push_back("downsample " + std::to_string(levels) + " " + std::to_string(source.width) + " -> " +
                        std::to_string(destination.width) + "x" + std::to_string(destination.height));
        return true;
    }
    // Returns the state before the change, which is how the caller learns whether the contents
    // survived. A texture not seen before gets a value-initialised state from the map's
    // operator[].
    Purgeable set_purgeable(CachedTexture& texture, Purgeable state) override {
        Purgeable& current = states[&texture];
        const Purgeable before = current;
        if (discard_volatile && before == Purgeable::volatile_) {
            // The new state is stored before the loss is reported, so a texture made non-volatile
            // here reports discarded once, and the next call returns its ordinary state.
            current = state;
            return Purgeable::discarded;
        }
        current = state;
        return before;
    }
    void generate_mipmaps(CachedTexture& texture) override {
        calls.push_back("mipmaps " + std::to_string(texture.mip_levels));
    }
    // Throws away the contents of every volatile texture, as a platform short of memory does.
    bool discard_volatile = false;
    // Keyed by address without owning the texture; entries stay until the frame is destroyed.
    std::map<const CachedTexture*, Purgeable> states;
};

// Sets just the working space and leaves the other fields at their defaults, so a test shows the
// effect of the fields it changes itself.
TextureCache::Request plain_request() {
    TextureCache::Request r;
    r.working_space = QX::srgb_linear_space;
    return r;
}

// Draws by recording the size; the pixels themselves are the device's concern.
TextureCache::CpuDraw recording_draw(std::vector<std::pair<uint32_t, uint32_t>>& drawn) {
    // Captures the vector by reference, so the vector must outlive the returned callback.
    // Returning true reports a successful draw; FailedCreationAddsNoEntry passes a callback that
    // returns false instead.
    return [&drawn](CachedTexture&, uint32_t w, uint32_t h) {
        drawn.emplace_back(w, h);
        return true;
    };
}

} // namespace

TEST(TextureCache, KeysCompareIdentifierKindAndOptionalColorSpace) {
    // The object's value is irrelevant; it just supplies an address for the client keys.
    const int object = 0;
    EXPECT_EQ(TextureCacheKey::image(7), TextureCacheKey::image(7));
    EXPECT_NE(TextureCacheKey::image(7), TextureCacheKey::surface(7));
    EXPECT_EQ(TextureCacheKey::image(7).hash(), 7u);
    // The kind is mixed into bit 48, so image 7 and surface 7 hash differently although their
    // identifiers match: 7 against 281474976710663.
    EXPECT_EQ(TextureCacheKey::surface(7).hash(), 7u ^ (1ull << 48));
    EXPECT_EQ(TextureCacheKey::client(&object, std::nullopt), TextureCacheKey::client(&object, std::nullopt));
    EXPECT_NE(TextureCacheKey::client(&object, std::nullopt), TextureCacheKey::client(&object, QX::srgb_space));
    EXPECT_EQ(TextureCacheKey::client(&object, QX::srgb_space).identifier, QX::pointer_hash(&object));
}

// Sizes are halved with rounding up: 8193x10 becomes 4097x5. A limit on the sides alone does not
// explain the table, since 4097x4097 is halved too: it has 16,785,409 pixels, while the 8192x2048
// that is kept has 16,777,216.
TEST(TextureCache, LargeImagesAreCachedAtTheLargestPowerOfTwoReductionThatFits) {
    struct Case {
        uint32_t w, h, want_w, want_h;
    } cases[] = {
        {20000, 10000, 5000, 2500},
        {8192, 2048, 8192, 2048},
        {8193, 10, 4097, 5},
        {4097, 4097, 2049, 2049},
        {1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const auto [w, h] = TextureCache::image_base_size(c.w, c.h);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
}

// The expected level is the negated binary exponent of r, with r written as a fraction from 0.5 up
// to 1 times a power of two. An exact power of two therefore stays one level larger: 16 of 64
// gives r = 0.25 and level 1, which is 32 wide, not level 2, which is 16.
TEST(TextureCache, LevelIsTheSmallestReductionStillAtLeastTheDestination) {
    struct Case {
        bool level_interpolation;
        // Holds the drawn size in pixels, not a ratio: 6 on a 64 pixel image gives r = 6 / 64 =
        // 0.09375.
        std::optional<std::pair<float, float>> scale;
        bool mipmaps;
        uint8_t image_mode;
        uint8_t want;
    } cases[] = {
        {true, std::pair{6.f, 6.f}, false, 0, 2},  // r = 0.75 x 2^-3, stopped at 16 x 16
        {false, std::pair{6.f, 6.f}, false, 0, 0}, // plain linear interpolation
        {true, std::nullopt, false, 0, 0},         // no transform
        {true, std::pair{6.f, 6.f}, true, 0, 0},   // mipmaps choose their own level
        {true, std::pair{6.f, 6.f}, false, TextureCache::Request::full_level_image_mode, 0},
        {true, std::pair{16.f, 16.f}, false, 0, 1}, // r = 0.25 = 0.5 x 2^-1
        {true, std::pair{32.f, 32.f}, false, 0, 0}, // r = 0.5 = 0.5 x 2^0: nothing smaller is large enough
        {true, std::pair{33.f, 33.f}, false, 0, 0}, // r above one half
    };
    // The first row is the one that reaches level 2; the next four each change one condition from
    // it and must fall back to level 0.
    for (const Case& c : cases) {
        TextureCache::Request r = plain_request();
        r.level_interpolation = c.level_interpolation;
        r.scale = c.scale;
        r.uses_mipmaps = c.mipmaps;
        r.image_mode = c.image_mode;
        const Params p = TextureCache::params(r, 64, 64);
        EXPECT_EQ(p.level, c.want) << (c.scale ? c.scale->first : 0) << " " << c.level_interpolation;
    }
}

TEST(TextureCache, RequestFlagsComeFromTheImageDataAndCaller) {
    TextureCache::Request r = plain_request();
    // The plain request is already linear. Starting from the non-linear sRGB space means the
    // linear result below has to come from linear_color.
    r.working_space = QX::srgb_space;
    r.linear_color = true;
    r.uncached = true;
    r.caller_flags = TextureCache::Request::caller_exact_color_space |
                     TextureCache::Request::caller_keeps_surface_in_use;
    const Params p = TextureCache::params(r, 10, 10);
    EXPECT_TRUE(p.has_color_space);
    EXPECT_TRUE(p.color_space.is_linear());
    // Compares the whole flag set, so an unexpected extra bit fails as surely as a missing one.
    EXPECT_EQ(p.flags, Params::linear | Params::exact_color_space | Params::keep_surface_in_use | Params::uncached);
}

TEST(TextureCache, ImageDrawnOnTheProcessorAtTheRequestedLevelThenAgainAtFullSize) {
    RecordingTextureFrame frame;
    auto source = std::make_shared<int>(0);
    TextureCache cache(TextureCacheKey::image(1), source, 64, 64);
    std::vector<std::pair<uint32_t, uint32_t>> drawn;

    Params level2 = TextureCache::params(plain_request(), 64, 64);
    // Set by hand, so this test does not depend on how params picks a level. Level 2 of 64x64 is
    // 16x16.
    level2.level = 2;
    // False on an empty cache tells the caller that it has to draw; the prepare calls are meant to
    // be tried in this order.
    ASSERT_FALSE(cache.prepare_from_cache(frame, level2));
    ASSERT_TRUE(cache.prepare_cpu_drawing(frame, level2, qxtest::bgra8_format, QX::srgb_linear_space, 0,
                                          recording_draw(drawn)));
    Params level0 = level2;
    level0.level = 0;
    ASSERT_FALSE(cache.prepare_from_cache(frame, level0)); // a level is never scaled up
    ASSERT_TRUE(cache.prepare_cpu_drawing(frame, level0, qxtest::bgra8_format, QX::srgb_linear_space, 0,
                                          recording_draw(drawn)));
    // The second draw is at the full 64x64, and both results stay cached side by side, told apart
    // by level.
    EXPECT_EQ(drawn, (std::vector<std::pair<uint32_t, uint32_t>>{{16, 16}, {64, 64}}));
    ASSERT_NE(cache.lookup(level2), nullptr);
    EXPECT_EQ(cache.lookup(level2)->width, 16u);
    EXPECT_EQ(cache.lookup(level0)->width, 64u);
    EXPECT_TRUE(cache.lookup(level0)->buffer_backed); // drawn straight into GPU-visible memory
}

TEST(TextureCache, LevelsAreDownsampledTwoAtATimeFromTheNearestLowerLevel) {
    RecordingTextureFrame frame;
    auto source = std::make_shared<int>(0);
    TextureCache cache(TextureCacheKey::image(1), source, 100, 60);
    std::vector<std::pair<uint32_t, uint32_t>> drawn;
    Params level0 = TextureCache::params(plain_request(), 100, 60);
    ASSERT_TRUE(cache.prepare_cpu_drawing(frame, level0, qxtest::bgra8_format, QX::srgb_linear_space, 0,
                                          recording_draw(drawn)));
    // Drops the allocation of the 100x60 base from the log, so that just the reductions are
    // compared.
    frame.calls.clear();
    Params level3 = level0;
    level3.level = 3;
    ASSERT_TRUE(cache.prepare_from_cache(frame, level3));
    // Two levels at once take 100x60 to 25x15, and the one remaining level takes that to 12x7. Odd
    // sizes round down here, unlike the base size of large images, which rounds up.
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"alloc 25x15", "downsample 2 100 -> 25x15", "alloc 12x7",
                                                     "downsample 1 25 -> 12x7"}));
    EXPECT_EQ(cache.lookup(level3)->width, 12u);
    // Level 2 was kept on the way: a later request finds it without drawing.
    frame.calls.clear();
    Params level2 = level0;
    level2.level = 2;
    EXPECT_TRUE(cache.prepare_from_cache(frame, level2));
    EXPECT_TRUE(frame.calls.empty());
}

TEST(TextureCache, ClientTextureIsWrappedThenConvertedToTheRequestedSpace) {
    RecordingTextureFrame frame;
    auto client = std::make_shared<CachedTexture>();
    client->width = 32;
    client->height = 8;
    client->format = qxtest::bgra8_format;
    TextureCache cache(TextureCacheKey::client(client.get(), QX::display_p3_space), client, 32, 8);
    TextureCache::Request r = plain_request();
    // The key says Display P3 and the request asks for exactly linear sRGB, so the wrapped texture
    // cannot serve as it is and a second, converted entry is expected.
    r.caller_flags = TextureCache::Request::caller_exact_color_space;
    const Params p = TextureCache::params(r, 32, 8);
    ASSERT_TRUE(cache.prepare_client_texture(frame, p, client));
    ASSERT_EQ(cache.entries().size(), 2u);
    EXPECT_EQ(cache.entries()[0].texture, client);
    // The request's exact colour space flag is not carried over to the wrapped entry, which is
    // marked as the base alone.
    EXPECT_EQ(cache.entries()[0].params.flags, Params::base_texture);
    // The cache writes the usage into the very texture object it was given, not into a copy.
    EXPECT_EQ(client->usage, CachedTexture::wraps_outside);
    EXPECT_EQ(frame.calls.back(), "copy 32 -> space " + std::to_string(QX::srgb_linear_space.value));
    // Invalidation drops the conversion and keeps the wrapped texture.
    cache.invalidate_contents();
    // The conversion is stale once the contents change, while the wrapped entry refers to the
    // client's own texture and remains the base for a new conversion.
    ASSERT_EQ(cache.entries().size(), 1u);
    EXPECT_EQ(cache.entries()[0].texture, client);
}

TEST(TextureCache, NotPremultipliedEntriesArePremultipliedWhenConverted) {
    RecordingTextureFrame frame;
    auto client = std::make_shared<CachedTexture>();
    client->width = client->height = 4;
    TextureCache cache(TextureCacheKey::client(client.get(), std::nullopt), client, 4, 4);
    ASSERT_TRUE(cache.prepare_client_texture(frame, TextureCache::params(plain_request(), 4, 4), client));
    // The wrapped entry has no colour space: only its own texture's space applies.
    EXPECT_EQ(cache.entries().size(), 1u);
    // An entry whose alpha is straight never matches a request; a copy premultiplies it.
    Params straight;
    straight.flags = Params::not_premultiplied | Params::base_texture;
    TextureCache other(TextureCacheKey::image(3), client, 4, 4);
    std::vector<std::pair<uint32_t, uint32_t>> drawn;
    ASSERT_TRUE(
        other.prepare_cpu_drawing(frame, straight, qxtest::bgra8_format, std::nullopt, 0, recording_draw(drawn)));
    frame.calls.clear();
    // The log was cleared, so its two calls are the allocation of the copy and the premultiplying
    // copy itself.
    ASSERT_TRUE(other.prepare_from_cache(frame, Params{}));
    ASSERT_EQ(frame.calls.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(frame.calls[1].rfind("copy premultiply", 0), 0u);
}

TEST(TextureCache, PurgedTextureIsDrawnAgainIntoTheSameTexture) {
    RecordingTextureFrame frame;
    auto source = std::make_shared<int>(0);
    TextureCache cache(TextureCacheKey::image(1), source, 20, 20);
    std::vector<std::pair<uint32_t, uint32_t>> drawn;
    const Params p = TextureCache::params(plain_request(), 20, 20);
    ASSERT_TRUE(
        cache.prepare_cpu_drawing(frame, p, qxtest::bgra8_format, QX::srgb_linear_space, 0, recording_draw(drawn)));
    // A raw pointer is enough, because the frame's made list keeps the texture alive whatever the
    // cache does.
    const CachedTexture* first = cache.lookup(p);

    // Unused for more than two ticks: made volatile, and the platform discards it.
    frame.id = 2;
    frame.now += 5;
    // The arguments after the finished frame are cutoffs for wrapped textures, for old entries and
    // for marking volatile. With now at 1005 they are 975, 405 and 1003. The last use at tick 1000
    // is older than 1003 alone, so the texture is made volatile but its entry stays and the result
    // is false.
    EXPECT_FALSE(cache.prune(frame, frame.id, frame.now - 30, frame.now - 600, frame.now - 2));
    EXPECT_TRUE(first->is_volatile);
    frame.discard_volatile = true;

    // The next prepare finds the entry gone and draws again into the same texture.
    frame.id = 3;
    EXPECT_FALSE(cache.prepare_from_cache(frame, p));
    // The entry's texture is not released but set aside for reuse, which is why the next draw
    // needs no allocation.
    EXPECT_EQ(cache.available().size(), 1u);
    ASSERT_TRUE(
        cache.prepare_cpu_drawing(frame, p, qxtest::bgra8_format, QX::srgb_linear_space, 0, recording_draw(drawn)));
    EXPECT_EQ(cache.lookup(p), first);
    EXPECT_FALSE(first->is_volatile);
    // One allocation but two draws: the same texture was filled twice.
    EXPECT_EQ(frame.made.size(), 1u);
    EXPECT_EQ(drawn.size(), 2u);
}

TEST(TextureCache, PruningKeepsFramesInFlightAndDropsUncachedAndOldEntries) {
    RecordingTextureFrame frame;
    auto source = std::make_shared<int>(0);
    // Two caches drawn by uncached requests; a cached request adopts the first one's entry.
    TextureCache adopted(TextureCacheKey::image(1), source, 8, 8), uncached(TextureCacheKey::image(2), source, 8, 8);
    std::vector<std::pair<uint32_t, uint32_t>> drawn;
    TextureCache::Request request = plain_request();
    request.uncached = true;
    const Params p = TextureCache::params(request, 8, 8);
    for (TextureCache* cache : {&adopted, &uncached}) {
        ASSERT_TRUE(cache->prepare_cpu_drawing(frame, p, qxtest::bgra8_format, QX::srgb_linear_space, 0,
                                               recording_draw(drawn)));
        // Frame 1 is still in flight when the device has finished only frame 0.
        EXPECT_FALSE(cache->prune(frame, 0, frame.now - 30, frame.now - 600, frame.now - 2));
        EXPECT_EQ(cache->entries().size(), 1u);
    }
    Params cached = p;
    // The complement is computed as an int, so it is cast back to the width of the flags.
    cached.flags &= uint8_t(~Params::uncached);
    // Serving a request without the uncached flag must also clear that mark on the entry; the
    // prune below would otherwise drop it like the one in the other cache.
    ASSERT_TRUE(adopted.prepare_from_cache(frame, cached));
    // Once no frame uses it, the uncached entry goes with the first prune; the adopted one stays.
    EXPECT_TRUE(uncached.prune(frame, 1, frame.now - 30, frame.now - 600, frame.now - 2));
    EXPECT_FALSE(adopted.prune(frame, 1, frame.now - 30, frame.now - 600, frame.now - 2));
    EXPECT_EQ(adopted.entries().size(), 1u);
    // Ten seconds unused: dropped, and the cache asks to be removed.
    frame.now += 601;
    EXPECT_TRUE(adopted.prune(frame, 1, frame.now - 30, frame.now - 600, frame.now - 2));
    EXPECT_TRUE(adopted.entries().empty());
}

TEST(TextureCache, WrappedTexturesGoAfterHalfASecondAndEverythingWhenTheSourceGoes) {
    RecordingTextureFrame frame;
    auto client = std::make_shared<CachedTexture>();
    client->width = client->height = 4;
    TextureCache cache(TextureCacheKey::client(client.get(), std::nullopt), client, 4, 4);
    ASSERT_TRUE(cache.prepare_client_texture(frame, TextureCache::params(plain_request(), 4, 4), client));
    frame.now += 10;
    // At tick 1010 the wrapped cutoff is 980, so the entry stays. The volatile cutoff is 1008,
    // already past the last use, so a texture the cache had allocated itself would be marked by
    // now.
    EXPECT_FALSE(cache.prune(frame, 1, frame.now - 30, frame.now - 600, frame.now - 2));
    EXPECT_FALSE(client->is_volatile); // memory made elsewhere is never marked
    frame.now += 30;
    // At tick 1040 the wrapped cutoff is 1010, past the last use at 1000. True means the cache is
    // left empty and can be removed.
    EXPECT_TRUE(cache.prune(frame, 1, frame.now - 30, frame.now - 600, frame.now - 2));

    RecordingTextureFrame other;
    auto image = std::make_shared<int>(0);
    TextureCache gone(TextureCacheKey::image(2), image, 4, 4);
    std::vector<std::pair<uint32_t, uint32_t>> drawn;
    ASSERT_TRUE(gone.prepare_cpu_drawing(other, TextureCache::params(plain_request(), 4, 4), qxtest::bgra8_format,
                                         std::nullopt, 0, recording_draw(drawn)));
    gone.keep_surface(std::make_shared<int>(1));
    // Drops the last strong reference. The clock has not moved since the draw, so the prune below
    // can empty the cache just because its source is gone.
    image.reset();
    EXPECT_TRUE(gone.prune(other, 1, other.now - 30, other.now - 600, other.now - 2));
    EXPECT_FALSE(gone.has_kept_surface());
}

TEST(TextureCache, FailedCreationAddsNoEntry) {
    RecordingTextureFrame frame;
    frame.refuse_allocations = true;
    auto source = std::make_shared<int>(0);
    TextureCache cache(TextureCacheKey::image(1), source, 8, 8);
    std::vector<std::pair<uint32_t, uint32_t>> drawn;
    const Params p = TextureCache::params(plain_request(), 8, 8);
    EXPECT_FALSE(cache.prepare_cpu_drawing(frame, p, qxtest::bgra8_format, std::nullopt, 0, recording_draw(drawn)));
    frame.refuse_allocations = false;
    // Here the allocation succeeds and the drawing fails. The texture must still not become an
    // entry, or a later lookup would return one without valid contents.
    EXPECT_FALSE(cache.prepare_cpu_drawing(frame, p, qxtest::bgra8_format, std::nullopt, 0,
                                           [](CachedTexture&, uint32_t, uint32_t) { return false; }));
    EXPECT_TRUE(cache.entries().empty());
    EXPECT_EQ(cache.lookup(p), nullptr);
}

TEST(TextureCache, DeviceTableReplacesAClientCacheWhoseTextureIsGoneAndPrunesEmptyCaches) {
    RecordingTextureFrame frame;
    QX::TextureCaches caches;
    // The client's texture object, and the engine's wrapper of its memory.
    auto client = std::make_shared<int>(0);
    auto wrapper = std::make_shared<CachedTexture>();
    wrapper->width = wrapper->height = 4;
    const TextureCacheKey key = TextureCacheKey::client(client.get(), std::nullopt);
    TextureCache& first = caches.make(key, client, 4, 4);
    ASSERT_TRUE(first.prepare_client_texture(frame, TextureCache::params(plain_request(), 4, 4), wrapper));
    EXPECT_EQ(caches.find(key), &first);
    // While the source is alive, make returns the existing cache instead of starting a new one.
    EXPECT_EQ(&caches.make(key, client, 4, 4), &first);

    // A new texture at the same address: the old cache no longer answers and is replaced.
    client.reset();
    EXPECT_EQ(caches.find(key), nullptr);
    auto again = std::make_shared<int>(0);
    // The old key is passed on purpose, because the allocator need not give the new object the old
    // address. The reference first belongs to the replaced cache and must not be used from here
    // on.
    TextureCache& second = caches.make(key, again, 8, 8);
    // The width of 8 instead of 4 shows that this is a new cache, and the size of 1 below that it
    // took the old one's place.
    EXPECT_EQ(second.base_width(), 8u);
    EXPECT_TRUE(second.entries().empty());
    EXPECT_EQ(caches.size(), 1u);

    // An image's cache stays while used, and goes with its entries.
    auto image = std::make_shared<int>(0);
    TextureCache& cache = caches.make(TextureCacheKey::image(5), image, 8, 8);
    std::vector<std::pair<uint32_t, uint32_t>> drawn;
    ASSERT_TRUE(cache.prepare_cpu_drawing(frame, TextureCache::params(plain_request(), 8, 8), qxtest::bgra8_format,
                                          std::nullopt, 0, recording_draw(drawn)));
    // The result reads the other way round from the single cache's prune: true while caches
    // remain, false once the table is empty.
    EXPECT_TRUE(caches.prune(frame, 1, frame.now));
    EXPECT_EQ(caches.size(), 1u); // the empty client cache was removed
    EXPECT_TRUE(caches.find(TextureCacheKey::image(5)));
    EXPECT_FALSE(caches.prune(frame, 1, frame.now + 601));
    EXPECT_EQ(caches.size(), 0u);
}

TEST(TextureCache, SharedSurfaceTakesItsAttachedSpaceElseTheHintElseTheKeysOrSRGB) {
    using Colors = TextureCache::SurfaceColors;
    // The colours are listed as the attached space, whether a hint is given, the hinted space, and
    // whether alpha is premultiplied. A hint that is given but has no known space makes the
    // prepare fail even when the key has a space, so there is no fallback in that case.
    struct Case {
        const char* name;
        Colors colors;
        std::optional<ColorSpace> key_space;
        std::optional<uint8_t> want; // none: the prepare fails
    } cases[] = {
        {"nothing known", {}, std::nullopt, QX::srgb_space.value},
        {"key's space", {}, QX::display_p3_space, QX::display_p3_space.value},
        {"attached", {QX::display_p3_space, false, std::nullopt, true}, std::nullopt, QX::display_p3_space.value},
        {"attachment before hint",
         {QX::display_p3_space, true, QX::srgb_space, true},
         std::nullopt,
         QX::display_p3_space.value},
        {"hint", {std::nullopt, true, QX::display_p3_space, true}, std::nullopt, QX::display_p3_space.value},
        {"unknown hint", {std::nullopt, true, std::nullopt, true}, QX::display_p3_space, std::nullopt},
        {"gray as sRGB family", {QX::gray_space, false, std::nullopt, true}, std::nullopt, QX::srgb_space.value},
    };
    for (const Case& c : cases) {
        RecordingTextureFrame frame;
        auto surface = std::make_shared<int>(0);
        auto texture = std::make_shared<CachedTexture>();
        texture->width = texture->height = 4;
        TextureCacheKey key = TextureCacheKey::surface(9);
        // The surface key is made from the identifier alone, so its colour space is filled in
        // afterwards.
        key.color_space = c.key_space;
        TextureCache cache(key, surface, 4, 4);
        TextureCache::Request r = plain_request();
        r.caller_flags = TextureCache::Request::caller_keeps_surface_in_use;
        const bool prepared = cache.prepare_surface(frame, TextureCache::params(r, 4, 4), texture, c.colors);
        EXPECT_EQ(prepared, c.want.has_value()) << c.name;
        if (!c.want) {
            EXPECT_TRUE(cache.entries().empty()) << c.name;
            continue;
        }
        // Stops the test before entries()[0] is read from an empty list.
        ASSERT_FALSE(cache.entries().empty()) << c.name;
        EXPECT_EQ(cache.entries()[0].texture->color_space->value, *c.want) << c.name;
        // The request to keep the surface in use reaches both the entry's flags and the texture
        // itself.
        EXPECT_EQ(cache.entries()[0].params.flags, Params::base_texture | Params::keep_surface_in_use) << c.name;
        EXPECT_TRUE(texture->keeps_surface_in_use) << c.name;
        EXPECT_EQ(texture->usage, CachedTexture::wraps_outside) << c.name;
    }
}

TEST(TextureCache, SurfaceWithStraightAlphaIsPremultipliedIntoACopy) {
    RecordingTextureFrame frame;
    auto surface = std::make_shared<int>(0);
    auto texture = std::make_shared<CachedTexture>();
    texture->width = texture->height = 4;
    TextureCache cache(TextureCacheKey::surface(3), surface, 4, 4);
    TextureCache::SurfaceColors colors;
    // Straight alpha is the sole difference from default surface colours, so the second entry
    // below has to come from it.
    colors.premultiplied = false;
    const Params p = TextureCache::params(plain_request(), 4, 4);
    ASSERT_TRUE(cache.prepare_surface(frame, p, texture, colors));
    ASSERT_EQ(cache.entries().size(), 2u);
    EXPECT_EQ(cache.entries()[0].params.flags, Params::base_texture | Params::not_premultiplied);
    // The wrapped texture stays as the base, but a lookup must return the premultiplied copy,
    // since an entry with straight alpha does not match the request.
    EXPECT_NE(cache.lookup(p), texture.get());
    EXPECT_EQ(frame.calls.back().rfind("copy premultiply", 0), 0u);
}
