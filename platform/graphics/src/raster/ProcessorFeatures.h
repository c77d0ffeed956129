#pragma once

// What the processor offers, as the C library learnt it when the process started. The
// compiler's own check links a copy of its processor probe into every library that asks,
// each run when the library loads, and on virtual machines every probe instruction is a
// trip to the host; the C library has already probed once for all. Written in C: the C
// library's header for this is not C++.

#ifdef __cplusplus
extern "C" {
#endif

// Nonzero when 256-bit integer vectors can be used (the processor has them and the system
// saves their registers).
int gxProcessorHasAVX2(void);

#ifdef __cplusplus
}
#endif
