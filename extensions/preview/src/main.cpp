// facetry-preview: large previews of icon documents.

#include "PreviewProvider.h"

int main(int argc, char** argv) {
    facetry::PreviewProvider provider;
    return facetry::host::runPreviewer(argc, argv, provider);
}
