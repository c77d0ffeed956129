// facetry-thumbnailer: thumbnails of icon documents for file managers.

#include "ThumbnailProvider.h"

int main(int argc, char** argv) {
    facetry::ThumbnailProvider provider;
    return facetry::host::runThumbnailer(argc, argv, provider);
}
