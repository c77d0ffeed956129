#pragma once

// The one owner of each lcms2 handle type.

#include <lcms2.h>

#include <memory>
#include <type_traits>

struct GXLcmsProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct GXLcmsTransformDelete {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
struct GXLcmsToneCurveFree {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
struct GXLcmsMLUFree {
    void operator()(cmsMLU* mlu) const { cmsMLUfree(mlu); }
};

using GXLcmsProfile = std::unique_ptr<std::remove_pointer_t<cmsHPROFILE>, GXLcmsProfileClose>;
using GXLcmsTransform = std::unique_ptr<std::remove_pointer_t<cmsHTRANSFORM>, GXLcmsTransformDelete>;
using GXLcmsToneCurve = std::unique_ptr<cmsToneCurve, GXLcmsToneCurveFree>;
using GXLcmsMLU = std::unique_ptr<cmsMLU, GXLcmsMLUFree>;
