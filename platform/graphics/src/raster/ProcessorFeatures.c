/*
 * Asks glibc whether AVX2 is usable on x86-64, and answers 0 elsewhere.
 */
#include "raster/ProcessorFeatures.h"

#if defined(__x86_64__)
#include <sys/platform/x86.h>
#endif

int gxProcessorHasAVX2(void) {
#if defined(__x86_64__)
    return CPU_FEATURE_ACTIVE(AVX2);
#else
    return 0;
#endif
}
