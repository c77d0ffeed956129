// vantrel-shader-compile: compiles one GLSL text in a process of its own, so that the engine
// can bound what a compile of text it did not write may take. Arguments: the stage ("vertex"
// or "fragment"), the bytes of address space and the seconds of processor time the process
// may use, and the text's name in messages. The text comes on the standard input; the answer goes to the standard output: 'W',
// the word count (4 bytes, host order) and the SPIR-V words, or 'E' and the compiler's
// message. A compile that runs out of its bounds ends the process without an answer.

#include <VantrelShaderCompiler/QXShaderCompiler.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

bool write_all(const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

int answer_error(const std::string& message) {
    return write_all("E", 1) && write_all(message.data(), message.size()) ? 0 : 1;
}

void limit(int resource, unsigned long long value) {
    const rlimit bound{rlim_t(value), rlim_t(value)};
    ::setrlimit(resource, &bound);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string stage = argv[1];
    if (stage != "vertex" && stage != "fragment") return 2;
    // The bounds hold before the text is read: nothing the text asks for escapes them.
    limit(RLIMIT_AS, std::strtoull(argv[2], nullptr, 10));
    limit(RLIMIT_CPU, std::strtoull(argv[3], nullptr, 10));
    limit(RLIMIT_CORE, 0);
    try {
        std::string source;
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return 1;
            if (got == 0) break;
            source.append(buffer, size_t(got));
        }
        QXShaderCompiler* compiler = QXShaderCompilerCreate();
        if (!compiler) return answer_error("the compiler cannot be made");
        QXShaderCompilerOutput output{};
        const QXShaderCompilerStage kind = stage == "vertex" ? QXShaderCompilerStageVertex
                                                             : QXShaderCompilerStageFragment;
        if (!QXShaderCompilerCompile(compiler, source.data(), source.size(), kind, argv[4], &output)) {
            const std::string message = output.message ? output.message : "the compiler gave no reason";
            QXShaderCompilerFree(output.message);
            return answer_error(message);
        }
        const uint32_t count = uint32_t(output.wordCount);
        const bool sent = write_all("W", 1) && write_all(&count, sizeof count) &&
                          write_all(output.words, size_t(count) * sizeof(uint32_t));
        QXShaderCompilerFree(output.words);
        return sent ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return answer_error("the compile needs more memory than a shader may take");
    }
}
