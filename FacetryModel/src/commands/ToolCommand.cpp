/*
 * Supplies the behaviour that tool commands share: holding parsed arguments, gathering keyed
 * results, turning them into JSON and writing files. A concrete command replaces argumentGrammar
 * and run, whose defaults here are fatal. Results pass through output into a buffer that
 * consoleOutput renders later. One process-wide handle, when set, stands for the real standard
 * output, and both effectiveOutputFileHandle and overwrite consult it.
 */
#include "FacetryModel/ToolCommand.h"

#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/DKJSONCoding.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cxxabi.h>
#include <unistd.h>

namespace facetry {

namespace {

// The handle is a local static, built on first use, so it does not depend on the order in which
// source files initialize their globals. The reference lets the getter and the setter share one
// object.
std::shared_ptr<FileHandle>& explicitOutputFileHandleStorage() {
    static std::shared_ptr<FileHandle> handle;
    return handle;
}

// The folders made above the path, outermost first.
std::vector<std::string> createContainingFolderIgnoringFailure(const dk::FilePath& path) {
    try {
        return DKFileManager::createDirectory(path.deletingLastPathComponent().absolutePath(), true);
    } catch (const DKError&) {
        // The write that follows reports a folder that could not be made.
        return {};
    }
}

} // namespace

std::string runtimeTypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    // __cxa_demangle allocates with malloc, so the buffer goes back through free, after its text
    // has been copied into name. On failure the pointer is null, which free accepts.
    std::free(demangled);
    // Keeps what follows the last "::", so "facetry::ToolCommand" becomes "ToolCommand".
    if (auto separator = name.rfind("::"); separator != std::string::npos) name.erase(0, separator + 2);
    return name;
}

ToolCommand::ToolCommand(Arguments arguments) : arguments(std::move(arguments)) {}

ToolCommand::~ToolCommand() = default;

std::shared_ptr<FileHandle> ToolCommand::explicitOutputFileHandle() { return explicitOutputFileHandleStorage(); }

// Setting a null handle makes effectiveOutputFileHandle fall back to standard output again.
void ToolCommand::setExplicitOutputFileHandle(std::shared_ptr<FileHandle> handle) {
    explicitOutputFileHandleStorage() = std::move(handle);
}

std::shared_ptr<FileHandle> ToolCommand::effectiveOutputFileHandle() const {
    if (auto handle = explicitOutputFileHandle()) return handle;
    return FileHandle::standardOutput();
}

ToolCommand::Arguments::Grammar ToolCommand::argumentGrammar() {
    DK_FATAL("ToolCommand has not overridden required method");
}

// A second value under the same key replaces the first.
void ToolCommand::output(const std::string& key, AnyEncodable value) { bufferedOutput_[key] = std::move(value); }

void ToolCommand::run() { DK_FATAL(runtimeTypeName(typeid(*this)) + " has not overridden required method"); }

std::string ToolCommand::consoleOutput() const {
    // An empty buffer gives no text at all, unless the command always writes structured output;
    // then the empty buffer is still encoded.
    if (!alwaysWritesStructuredOutput() && bufferedOutput_.empty()) return {};
    return dk::jsonData(bufferedOutput_, /*appendingNewline=*/true, /*escapingSlashes=*/true);
}

// Each capital starts a new word, and nothing is stripped from the class name:
// "FacettoolExportImageCommand" gives "facettool-export-image-command". A run of capitals is split
// letter by letter.
std::string ToolCommand::commandName() const {
    std::string words;
    for (char c : runtimeTypeName(typeid(*this))) {
        const bool startsWord = std::isupper(static_cast<unsigned char>(c));
        if (startsWord && !words.empty()) words.push_back('-');
        words.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    }
    return words;
}

bool ToolCommand::canReplaceExistingDirectory(const dk::FilePath&) const { return false; }

// Passes when no folder stands at the path. An existing folder may be replaced only by another
// folder, and only when the command recognizes it through canReplaceExistingDirectory, which
// refuses by default.
void ToolCommand::refuseReplacingForeignDirectory(const dk::FilePath& path, bool writingDirectory) const {
    if (!path.directoryExistsInFileSystem()) return;
    if (writingDirectory && canReplaceExistingDirectory(path)) return;
    throw DKError::make("Could not replace " + curlyQuoted(path.absolutePath()) +
                        ": it is a folder that this command does not write.");
}

void ToolCommand::prepareToOverwrite(const dk::FilePath& path) const {
    createContainingFolderIgnoringFailure(path);
    refuseReplacingForeignDirectory(path, true);
    // Removal comes after the refusal check, which throws; in the other order a folder the command
    // does not own would already be gone.
    DKFileManager::removeItemIfPresent(path.absolutePath());
}

void ToolCommand::overwrite(const dk::FilePath& outputPath, const DKFileWrapper& wrapper,
                            bool creatingIntermediateDirectories) const {
    // While the tool runs a command, descriptor 1 leads to standard error; a path that names it
    // (/dev/stdout) means the standard output the user pipes or redirects.
    if (const auto realStandardOutput = explicitOutputFileHandle();
        realStandardOutput && wrapper.isRegularFile() &&
        DKFileManager::fileDescriptorNamedBy(outputPath.absolutePath()) == STDOUT_FILENO) {
        const auto& contents = wrapper.regularFileContents();
        if (!contents) {
            // Without contents, the wrapper's own load error is preferred because it names the
            // cause; a plain input/output error stands in when there is none.
            if (const auto error = wrapper.loadError()) throw *error;
            throw DKError::fromErrno(EIO, outputPath.absolutePath());
        }
        realStandardOutput->write(std::string_view(reinterpret_cast<const char*>(contents->data()), contents->size()));
        // Leaves before the folder steps below, which make no sense for a stream.
        return;
    }
    std::vector<std::string> createdFolders;
    // The list stays empty when folders are not requested, so a failed write then has none to
    // remove.
    if (creatingIntermediateDirectories) createdFolders = createContainingFolderIgnoringFailure(outputPath);
    try {
        refuseReplacingForeignDirectory(outputPath, wrapper.isDirectory());
        wrapper.write(outputPath.absolutePath());
    } catch (...) {
        // Folders made for this write go with it; one that something else filled meanwhile stays.
        DKFileManager::removeFoldersIfEmpty(createdFolders);
        throw;
    }
}

} // namespace facetry
