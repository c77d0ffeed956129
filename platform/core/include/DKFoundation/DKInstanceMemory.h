#pragma once

/*
 * Instances placed in memory their caller provides.
 *
 * A library that makes many small instances which live and go together (the
 * nodes of one document) can place them in memory of its own, as an arena,
 * rather than have the runtime allocate and free each one. Such an instance
 * is an ordinary instance in every other way: it is retained, released and
 * finalized as any other, from any thread. When its last reference goes, the
 * runtime finalizes it and then hands its memory back through the caller's
 * function instead of freeing it; the caller decides when that memory is
 * reused (an arena typically counts the instances placed in it and frees its
 * blocks when the last one is handed back).
 */

#include <DKFoundation/DKBase.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called once with the memory and context given to DKRuntimeCreateInstanceInMemory,
   after the instance's finalize callback, on the thread that dropped the last
   reference. */
typedef void (*DKInstanceMemoryRelease)(void* memory, void* context);

/* The bytes an instance with `extraBytes` extra bytes takes in caller memory;
   0 when the size cannot be represented. */
DK_FOUNDATION_EXPORT size_t DKRuntimeInstanceSizeInMemory(size_t extraBytes);

/* The memory's alignment that DKRuntimeCreateInstanceInMemory requires. */
#define DK_RUNTIME_INSTANCE_MEMORY_ALIGNMENT 16

/* A new instance of a registered class, placed at `memory`, which holds at least
   DKRuntimeInstanceSizeInMemory(extraBytes) bytes aligned to
   DK_RUNTIME_INSTANCE_MEMORY_ALIGNMENT; its extra bytes are cleared. It holds one
   reference; when the last goes, `releaseMemory` (required) gets the memory back.
   NULL, using nothing, for an unknown type, a missing or misaligned memory or a
   missing release function. */
DK_FOUNDATION_EXPORT DKTypeRef DKRuntimeCreateInstanceInMemory(DKTypeID typeID, size_t extraBytes, void* memory,
                                                               DKInstanceMemoryRelease releaseMemory, void* context);

/* As DKRuntimeCreateInstanceInMemory, but the extra bytes are left as the memory
   holds them: for a caller that writes every byte it will read there itself (an
   object it constructs in them), which spares clearing what is written again at
   once. */
DK_FOUNDATION_EXPORT DKTypeRef DKRuntimeCreateUnclearedInstanceInMemory(DKTypeID typeID, size_t extraBytes,
                                                                        void* memory,
                                                                        DKInstanceMemoryRelease releaseMemory,
                                                                        void* context);

#ifdef __cplusplus
}
#endif
