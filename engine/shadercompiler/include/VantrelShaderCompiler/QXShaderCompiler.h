#pragma once

// The GLSL-to-SPIR-V compiler and the SPIR-V validator, in a library of their own that the
// engine's Vulkan device loads with its first shader: their tables take thousands of
// relocations, which every process loading the engine paid for at start-up. The interface is
// plain C, so that no C++ type crosses between the two libraries. Memory the library hands
// out is freed with QXShaderCompilerFree.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QX_SHADER_COMPILER_EXPORT __attribute__((visibility("default")))

typedef struct QXShaderCompiler QXShaderCompiler;

typedef enum QXShaderCompilerStage {
    QXShaderCompilerStageVertex = 0,
    QXShaderCompilerStageFragment = 1,
} QXShaderCompilerStage;

// What a compile gives: the SPIR-V words of a shader that compiled, or why it did not.
typedef struct QXShaderCompilerOutput {
    uint32_t* words;
    size_t wordCount;
    char* message; // null when it compiled, or when even the message could not be made
} QXShaderCompilerOutput;

// A compiler for Vulkan 1.3 that optimises for speed; null when it cannot be made.
QX_SHADER_COMPILER_EXPORT QXShaderCompiler* QXShaderCompilerCreate(void);
QX_SHADER_COMPILER_EXPORT void QXShaderCompilerDestroy(QXShaderCompiler* compiler);

// Compiles the GLSL text of a stage, named `name` in messages, with entry point "main".
// Returns 1 and fills the output's words, or 0 and its message. Several threads may compile
// with one compiler at once.
QX_SHADER_COMPILER_EXPORT int QXShaderCompilerCompile(QXShaderCompiler* compiler, const char* source, size_t length,
                                                      QXShaderCompilerStage stage, const char* name,
                                                      QXShaderCompilerOutput* output);

// Returns 1 when the module is valid SPIR-V for Vulkan 1.3; 0 otherwise, with the validator's
// message in *message (null when it gave none).
QX_SHADER_COMPILER_EXPORT int QXShaderCompilerValidate(const uint32_t* words, size_t wordCount, char** message);

// Frees words or a message the library handed out; null is ignored.
QX_SHADER_COMPILER_EXPORT void QXShaderCompilerFree(void* memory);

#ifdef __cplusplus
}
#endif
