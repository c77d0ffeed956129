// facettool: runs one command on an icon document.

#include "Driver.h"

#include <FacetryModel/ToolCommand.h>

#include <DKFoundation/DKError.h>

#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    // The model has no locks: it is only ever used from the thread the process started on.
    DK_ASSERT(::gettid() == ::getpid(), "facettool must run on the main thread");
    std::vector<std::string> commandLine =
        facetry::ToolCommand::translateLegacyArguments(std::vector<std::string>(argv, argv + argc));
    if (!commandLine.empty()) commandLine.erase(commandLine.begin());
    facettool::runToolOrExit(commandLine, argv);
    return 0;
}
