/*
 * Puts shaderc and SPIRV-Tools behind plain C functions that report through integers and malloc
 * memory. A compile runs the text through shaderc, copies the words or the message out of
 * shaderc's result and releases that result before it returns, so the caller owns whatever the
 * output holds. Validation needs no compiler handle: it makes a SPIRV-Tools context for the one
 * call and copies the diagnostic's text in the same way.
 */
#include "VantrelShaderCompiler/QXShaderCompiler.h"

#include <shaderc/shaderc.h>
#include <spirv-tools/libspirv.h>

#include <cstdlib>
#include <cstring>

struct QXShaderCompiler {
    shaderc_compiler_t compiler;
};

namespace {

// A copy of the text in memory the caller frees with QXShaderCompilerFree; null when there is
// no text or no memory for it.
char* copied_message(const char* text) {
    if (!text) return nullptr;
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

// Copies the SPIR-V out of the result, whose length is in bytes: 20 bytes give a wordCount of 5.
// Returns false, with words null, when there is no memory.
bool take_words(shaderc_compilation_result_t result, QXShaderCompilerOutput& output) {
    const size_t length = shaderc_result_get_length(result);
    // malloc(0) may return null, which would read as a lack of memory; asking for at least one
    // byte keeps null for a real failure.
    output.words = static_cast<uint32_t*>(std::malloc(length ? length : 1));
    if (!output.words) return false;
    std::memcpy(output.words, shaderc_result_get_bytes(result), length);
    output.wordCount = length / sizeof(uint32_t);
    return true;
}

} // namespace

extern "C" {

QXShaderCompiler* QXShaderCompilerCreate(void) {
    shaderc_compiler_t compiler = shaderc_compiler_initialize();
    if (!compiler) return nullptr;
    auto* made = static_cast<QXShaderCompiler*>(std::malloc(sizeof(QXShaderCompiler)));
    if (!made) {
        // Nothing owns the shaderc compiler yet, so it is released here.
        shaderc_compiler_release(compiler);
        return nullptr;
    }
    made->compiler = compiler;
    return made;
}

void QXShaderCompilerDestroy(QXShaderCompiler* compiler) {
    if (!compiler) return;
    shaderc_compiler_release(compiler->compiler);
    std::free(compiler);
}

int QXShaderCompilerCompile(QXShaderCompiler* compiler, const char* source, size_t length, QXShaderCompilerStage stage,
                            const char* name, QXShaderCompilerOutput* output) {
    *output = QXShaderCompilerOutput{};
    // Options are made per compile: the compiler is shared between threads, options are not.
    shaderc_compile_options_t options = shaderc_compile_options_initialize();
    if (!options) return 0;
    shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_3);
    shaderc_compile_options_set_optimization_level(options, shaderc_optimization_level_performance);
    const shaderc_shader_kind kind = stage == QXShaderCompilerStageVertex ? shaderc_vertex_shader
                                                                          : shaderc_fragment_shader;
    shaderc_compilation_result_t result =
        shaderc_compile_into_spv(compiler->compiler, source, length, kind, name, "main", options);
    shaderc_compile_options_release(options);
    bool compiled = false;
    if (!result) {
        output->message = copied_message("the compiler could not start");
    } else if (shaderc_result_get_compilation_status(result) != shaderc_compilation_status_success) {
        output->message = copied_message(shaderc_result_get_error_message(result));
    } else {
        compiled = take_words(result, *output);
    }
    // This frees the bytes and the message shaderc handed out, so both must have been copied by
    // now.
    shaderc_result_release(result);
    return compiled ? 1 : 0;
}

int QXShaderCompilerValidate(const uint32_t* words, size_t wordCount, char** message) {
    *message = nullptr;
    spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_3);
    spv_diagnostic diagnostic = nullptr;
    spv_const_binary_t binary{words, wordCount};
    const spv_result_t valid = spvValidate(context, &binary, &diagnostic);
    // The text belongs to the diagnostic, so it is copied before the diagnostic is destroyed.
    if (valid != SPV_SUCCESS && diagnostic && diagnostic->error) *message = copied_message(diagnostic->error);
    spvDiagnosticDestroy(diagnostic);
    spvContextDestroy(context);
    return valid == SPV_SUCCESS ? 1 : 0;
}

void QXShaderCompilerFree(void* memory) { std::free(memory); }

} // extern "C"
