// facetry-save-probe: opens a package as the application opens a document, renames
// its first group between "A" and "B", and saves it in place as the application
// saves. It says "S" on standard output as the save begins and "D" once it is done,
// so a test that kills it can tell where the kill landed.

#include "DesktopIconDocument.h"

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionGroup.h>

#include <DKFoundation/DKError.h>

#include <QGuiApplication>

#include <cstdio>
#include <unistd.h>

namespace {

void say(char c) { [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, &c, 1); }

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: facetry-save-probe PACKAGE\n", stderr);
        return 2;
    }
    QGuiApplication application(argc, argv);
    const std::string path = argv[1];
    try {
        auto document = facetry::DesktopIconDocument::make();
        document->read(path);
        const auto groups = document->composition()->groups();
        if (groups.empty()) throw DKError::make("The package has no group to rename.");
        groups.front()->setName(groups.front()->name() == "A" ? "B" : "A");
        say('S');
        document->saveTo(path);
        say('D');
    } catch (const DKError& error) {
        std::fprintf(stderr, "facetry-save-probe: %s\n", error.localizedDescription().c_str());
        return 1;
    }
    return 0;
}
