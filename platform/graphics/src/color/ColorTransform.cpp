// A small most-recently-used cache of lcms2 transforms.

#include "color/ColorTransform.h"

#include "color/ColorSpaceDescription.h"

#include <list>
#include <mutex>

namespace {

// Keeps recently used lcms2 transforms so that repeated conversions between the same spaces need
// not build them again. An entry is found by both spaces, both pixel formats, the intent and the
// flags; a hit moves to the front of the list, and the entry at the back is dropped once the list
// is over capacity. The list is shared by the whole process and guarded by one mutex. Two helpers
// translate the library's colour models and intents into lcms2's constants.
struct CacheEntry {
    GXColorSpace source;
    cmsUInt32Number sourceFormat;
    GXColorSpace destination;
    cmsUInt32Number destinationFormat;
    GXRenderingIntent intent;
    cmsUInt32Number flags;
    // Shared with callers, so a transform dropped from the cache stays alive while one of them
    // still holds it.
    std::shared_ptr<const GXLcmsTransform> transform;
};

// Images decoded from files each bring their own profile space, so the cache is
// bounded; a miss costs one transform build.
constexpr size_t kCacheCapacity = 32;

} // namespace

std::shared_ptr<const GXLcmsTransform> GXCachedTransform(const GXColorSpace& source, cmsUInt32Number sourceFormat,
                                                         const GXColorSpace& destination,
                                                         cmsUInt32Number destinationFormat, GXRenderingIntent intent,
                                                         cmsUInt32Number extraFlags) {
    static std::mutex mutex;
    static std::list<CacheEntry> entries;
    // Turns off the one-pixel cache inside an lcms2 transform, which would otherwise be changed by
    // each run and keep threads from sharing the transform.
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | extraFlags;

    // Held through the build as well, so two threads that miss on the same key do not both create
    // it.
    std::lock_guard lock(mutex);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // The plain values are compared first because comparing two profile spaces may walk all
        // their ICC bytes.
        if (it->sourceFormat == sourceFormat && it->destinationFormat == destinationFormat && it->intent == intent &&
            it->flags == flags && it->source == source && it->destination == destination) {
            entries.splice(entries.begin(), entries, it);
            return entries.front().transform;
        }
    }
    cmsHPROFILE input = source.description().lcmsProfile();
    cmsHPROFILE output = destination.description().lcmsProfile();
    // Failures are not stored, so the next call with the same key tries again.
    if (!input || !output) return nullptr;
    auto transform = std::make_shared<GXLcmsTransform>(
        cmsCreateTransform(input, sourceFormat, output, destinationFormat, GXLcmsIntent(intent), flags));
    if (!*transform) return nullptr;
    entries.push_front({source, sourceFormat, destination, destinationFormat, intent, flags, transform});
    if (entries.size() > kCacheCapacity) entries.pop_back();
    return transform;
}

cmsUInt32Number GXLcmsPixelFormat(GXColorSpaceModel model, GXLcmsSample sample) {
    switch (model) {
    case GXColorSpaceModel::monochrome:
        return sample == GXLcmsSample::uint8    ? TYPE_GRAY_8
               : sample == GXLcmsSample::uint16 ? TYPE_GRAY_16
                                                : TYPE_GRAY_DBL;
    case GXColorSpaceModel::rgb:
        return sample == GXLcmsSample::uint8 ? TYPE_RGB_8 : sample == GXLcmsSample::uint16 ? TYPE_RGB_16 : TYPE_RGB_DBL;
    case GXColorSpaceModel::cmyk:
        return sample == GXLcmsSample::uint8    ? TYPE_CMYK_8
               : sample == GXLcmsSample::uint16 ? TYPE_CMYK_16
                                                : TYPE_CMYK_DBL;
    // Lab is offered only as doubles. For other samples, and for the unknown and pattern models,
    // the result is 0, which callers must test for before building a transform.
    case GXColorSpaceModel::lab: return sample == GXLcmsSample::float64 ? TYPE_Lab_DBL : 0;
    case GXColorSpaceModel::unknown:
    case GXColorSpaceModel::pattern: break;
    }
    return 0;
}

cmsUInt32Number GXLcmsIntent(GXRenderingIntent intent) {
    switch (intent) {
    case GXRenderingIntent::perceptual: return INTENT_PERCEPTUAL;
    case GXRenderingIntent::saturation: return INTENT_SATURATION;
    case GXRenderingIntent::absoluteColorimetric: return INTENT_ABSOLUTE_COLORIMETRIC;
    case GXRenderingIntent::defaultIntent:
    case GXRenderingIntent::relativeColorimetric: break;
    }
    return INTENT_RELATIVE_COLORIMETRIC;
}
