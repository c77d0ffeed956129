#pragma once

// The base of every facettool command. A command is made from its parsed command line,
// runs once, buffers named results that the tool writes to standard output as one JSON
// object afterwards, and sends free-form output to effectiveOutputFileHandle().
//
// Command classes are found by their runtime class name ("Facettool" + the capitalised
// words of the command word + "Command"): a class registers itself with
// FACETRY_REGISTER_TOOL_COMMAND in the library or executable that defines it, so loading
// that code makes the command known.

#include <FacetryModel/FacetryModelExport.h>

#include <DKFoundation/DKClassRegistry.h>
#include <DKFoundation/DKFileWrapper.h>
#include <DKFoundation/FilePath.h>
#include <FacetryModel/AnyEncodable.h>
#include <FacetryModel/FileHandle.h>
#include <FacetryModel/ToolCommandArguments.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace facetry {

class IconComposition;
struct LeftOutPackageEntry;

class FACETRY_MODEL_EXPORT ToolCommand {
public:
    using Arguments = ToolCommandArguments;

    class IconMutatingCommand;
    // Commands defined by the tool and by the interface library.
    class Help;
    class Version;
    class Upgrade;
    class ExportIntermediateRepresentation;
    class ExportImage;

    // What the registry keeps for a command class: its grammar and its constructor.
    struct ClassFactory {
        std::function<Arguments::Grammar()> argumentGrammar;
        std::function<std::unique_ptr<ToolCommand>(Arguments)> make;

        // Parses the command line against the class's grammar and makes the command; the
        // parse error is thrown unchanged.
        std::unique_ptr<ToolCommand> command(const std::vector<std::string>& processArguments) const {
            return make(Arguments(processArguments, argumentGrammar()));
        }
    };
    template <typename Command>
    static ClassFactory classFactory() {
        return ClassFactory{[] { return Command::argumentGrammar(); },
                            [](Arguments arguments) { return std::make_unique<Command>(std::move(arguments)); }};
    }
    // A command of the class from a command line without the program path.
    template <typename Command>
    static std::unique_ptr<Command> command(const std::vector<std::string>& processArguments) {
        return std::make_unique<Command>(Arguments(processArguments, Command::argumentGrammar()));
    }

    explicit ToolCommand(Arguments arguments);
    virtual ~ToolCommand();
    ToolCommand(const ToolCommand&) = delete;
    ToolCommand& operator=(const ToolCommand&) = delete;

    // explicitOutputFileHandle() when set, else the process's standard output.
    virtual std::shared_ptr<FileHandle> effectiveOutputFileHandle() const;

    // The named arguments a command accepts. Every concrete command hides this with its own;
    // the base form stops the process.
    static Arguments::Grammar argumentGrammar();

    // Buffers a result under the key, replacing an earlier one under the same key.
    template <typename T>
    void output(const std::string& key, T value) {
        output(key, AnyEncodable::wrapping(std::move(value)));
    }
    virtual void output(const std::string& key, AnyEncodable value);

    // The command's work; the base form stops the process.
    virtual void run();

    // False for a command that writes its own output and buffers nothing.
    virtual bool alwaysWritesStructuredOutput() const { return true; }

    // The buffered results as one pretty-printed JSON object with keys sorted at every level,
    // every "/" escaped, and a line feed; nothing at all when the command buffered nothing and
    // does not always write structured output. An encoding error is thrown.
    virtual std::string consoleOutput() const;

    // Creates the folder that contains the path and clears the path for a new output.
    virtual void prepareToOverwrite(const dk::FilePath& path) const;
    // Puts the file or folder tree at the path in place of what was there. The tree is written
    // beside the path and swapped in, so a failed write leaves the earlier item untouched.
    virtual void overwrite(const dk::FilePath& outputPath, const DKFileWrapper& wrapper,
                           bool creatingIntermediateDirectories) const;

    // The command word of the object's class: "ExportImage" gives "export-image".
    virtual std::string commandName() const;

    // Whether an existing folder at an output path is an output of this command, which it may
    // replace. Other folders are never removed to make room for an output: a mistyped path
    // must not delete a folder of the user's. None by default.
    virtual bool canReplaceExistingDirectory(const dk::FilePath& path) const;

    // Where free-form output goes while the tool runs a command; none outside a run.
    static std::shared_ptr<FileHandle> explicitOutputFileHandle();
    static void setExplicitOutputFileHandle(std::shared_ptr<FileHandle> handle);

    // Rewrites the older command-line forms (the program path first) into command form;
    // any other list comes back unchanged.
    static std::vector<std::string> translateLegacyArguments(const std::vector<std::string>& processArguments);

    const Arguments arguments;

private:
    // Stops with an error when a folder that is not this command's output is at the path.
    void refuseReplacingForeignDirectory(const dk::FilePath& path, bool writingDirectory) const;

    std::map<std::string, AnyEncodable> bufferedOutput_;
};

// Commands that read the input document, change it and write it back: in place, or to the
// "output-file" value when it is given.
class FACETRY_MODEL_EXPORT ToolCommand::IconMutatingCommand : public ToolCommand {
public:
    explicit IconMutatingCommand(Arguments arguments);

    // Reads, processes and writes the document. Asset files the document names but that could not
    // be read stop a write over the input document, which would delete them, naming each; a write
    // elsewhere goes ahead and names them on standard error.
    void run() override;
    // Changes the document in place; the base form stops the process.
    virtual void process(IconComposition& icon);

    // An icon package (a folder holding an "icon.json" file) or an empty folder.
    bool canReplaceExistingDirectory(const dk::FilePath& path) const override;

private:
    virtual void write(IconComposition& icon);
    // The "output-file" value, or the input document.
    dk::FilePath targetPath() const;
    void answerForLeftOutEntries(const std::vector<LeftOutPackageEntry>& leftOut) const;
};

// The short class name of an object's dynamic type, without namespaces or outer classes.
FACETRY_MODEL_EXPORT std::string runtimeTypeName(const std::type_info& type);

} // namespace facetry

// At namespace scope in a source file of the library or executable that defines the command.
#define FACETRY_REGISTER_TOOL_COMMAND(CommandClass, RuntimeClassName) \
    DK_REGISTER_CLASS(facetry::ToolCommand, RuntimeClassName, facetry::ToolCommand::classFactory<CommandClass>())
