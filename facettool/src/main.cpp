// facettool: runs one command on an icon document.

#include "Driver.h"

#include <FacetryModel/ToolCommand.h>

#include <DKFoundation/DKError.h>

#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    // The model has no locks: it is only ever used from the thread the process started on.
    DK_ASSERT(::gettid() == ::getpid(), "facettool must run on the main thread");
    // One process does one command and ends. Memory a finished step gives back is what the
    // next one should use: large blocks come from the heap rather than from mappings of
    // their own (which go back to the system when freed, and cost a fault per page when
    // the next is touched), and the heap is not trimmed.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
    std::vector<std::string> commandLine =
        facetry::ToolCommand::translateLegacyArguments(std::vector<std::string>(argv, argv + argc));
    if (!commandLine.empty()) commandLine.erase(commandLine.begin());
    facettool::runToolOrExit(commandLine, argv);
    return 0;
}
