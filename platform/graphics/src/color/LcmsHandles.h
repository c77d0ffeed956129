#pragma once

// The one owner of each lcms2 handle type (those of profiles and tone curves are shared
// with the engine through its seam).

#include <GXGraphicsInternal/EngineSupport.h>

#include <lcms2.h>

#include <memory>
#include <type_traits>

struct GXLcmsTransformDelete {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
struct GXLcmsMLUFree {
    void operator()(cmsMLU* mlu) const { cmsMLUfree(mlu); }
};

using GXLcmsTransform = std::unique_ptr<std::remove_pointer_t<cmsHTRANSFORM>, GXLcmsTransformDelete>;
using GXLcmsMLU = std::unique_ptr<cmsMLU, GXLcmsMLUFree>;
