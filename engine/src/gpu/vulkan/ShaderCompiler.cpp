#include "gpu/vulkan/ShaderCompiler.h"

#include <DKFoundation/LoadedLibrary.h>
#include <VantrelShaderCompiler/QXShaderCompiler.h>

#include <sys/stat.h>

#include <filesystem>

namespace QX::Vulkan {

struct ShaderCompiler::Functions {
    decltype(&QXShaderCompilerCreate) create = nullptr;
    decltype(&QXShaderCompilerDestroy) destroy = nullptr;
    decltype(&QXShaderCompilerCompile) compile = nullptr;
    decltype(&QXShaderCompilerValidate) validate = nullptr;
    decltype(&QXShaderCompilerFree) free = nullptr;
};

namespace {

std::optional<std::string> library_beside_engine() {
    // The engine's library, or a program that links the engine's objects.
    const std::optional<std::string> engine = dk::loadedFilePath(reinterpret_cast<const void*>(&library_beside_engine));
    if (!engine) return std::nullopt;
    return (std::filesystem::path(*engine).parent_path() / VANTREL_SHADER_COMPILER_LIBRARY).string();
}

// The text the library handed out, which is then freed.
std::string taken_message(decltype(&QXShaderCompilerFree) free, char* message, const char* otherwise) {
    std::string text = message ? message : otherwise;
    free(message);
    return text;
}

} // namespace

ShaderCompiler::ShaderCompiler() = default;

ShaderCompiler::ShaderCompiler(std::string library) : library_(std::move(library)) {}

ShaderCompiler::~ShaderCompiler() {
    // The library stays loaded: the compiler's front end keeps tables for the process.
    if (compiler_) functions_->destroy(compiler_);
}

std::optional<std::string> ShaderCompiler::library_path() const {
    return library_ ? library_ : library_beside_engine();
}

std::string ShaderCompiler::identity() const {
    const std::optional<std::string> path = library_path();
    struct stat info;
    if (!path || ::stat(path->c_str(), &info) != 0) return {};
    return *path + ":" + std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

bool ShaderCompiler::load() {
    std::call_once(loaded_, [this] {
        if (!library_) library_ = library_beside_engine();
        if (!library_) {
            failure_ = "the engine's own file cannot be found, so neither can the shader compiler beside it";
            return;
        }
        const std::string named = "the shader compiler \u201c" + *library_ + "\u201d";
        void* library = dk::loadLibrary(library_->c_str());
        if (!library) {
            const char* reason = ::dlerror();
            failure_ = named + " cannot be loaded: " + (reason ? reason : "no reason given");
            return;
        }
        auto functions = std::make_unique<Functions>();
        const std::pair<const char*, bool> bound[] = {
            {"QXShaderCompilerCreate", dk::bindFunction(library, "QXShaderCompilerCreate", functions->create)},
            {"QXShaderCompilerDestroy", dk::bindFunction(library, "QXShaderCompilerDestroy", functions->destroy)},
            {"QXShaderCompilerCompile", dk::bindFunction(library, "QXShaderCompilerCompile", functions->compile)},
            {"QXShaderCompilerValidate", dk::bindFunction(library, "QXShaderCompilerValidate", functions->validate)},
            {"QXShaderCompilerFree", dk::bindFunction(library, "QXShaderCompilerFree", functions->free)},
        };
        for (const auto& [name, found] : bound) {
            if (found) continue;
            failure_ = named + " has no function \u201c" + name + "\u201d";
            return;
        }
        compiler_ = functions->create();
        if (!compiler_) {
            failure_ = named + " cannot make a compiler";
            return;
        }
        functions_ = std::move(functions);
    });
    return functions_ != nullptr;
}

std::optional<std::vector<uint32_t>> ShaderCompiler::compile(std::string_view source, ShaderStage stage,
                                                             const std::string& name, std::string& message) {
    if (!load()) {
        message = failure_;
        return std::nullopt;
    }
    QXShaderCompilerOutput output{};
    const QXShaderCompilerStage kind = stage == ShaderStage::vertex ? QXShaderCompilerStageVertex
                                                                    : QXShaderCompilerStageFragment;
    if (!functions_->compile(compiler_, source.data(), source.size(), kind, name.c_str(), &output)) {
        message = taken_message(functions_->free, output.message, "the compiler gave no reason");
        return std::nullopt;
    }
    std::vector<uint32_t> words(output.words, output.words + output.wordCount);
    functions_->free(output.words);
    return words;
}

bool ShaderCompiler::validate(std::span<const uint32_t> words, std::string& message) {
    if (!load()) {
        message = failure_;
        return false;
    }
    char* refusal = nullptr;
    if (functions_->validate(words.data(), words.size(), &refusal)) return true;
    message = taken_message(functions_->free, refusal, "the validator refused it");
    return false;
}

} // namespace QX::Vulkan
