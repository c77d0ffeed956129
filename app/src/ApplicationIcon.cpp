/*
 * Turns the built-in SVG text into an icon holding several sizes. The text is wrapped as data,
 * parsed and rasterised once, and the smaller sizes are scaled from that one picture. If parsing,
 * rasterising or converting fails, the icon is empty.
 */
#include "ApplicationIcon.h"

#include "ApplicationIconData.h"

#include <FacetryModel/SVGDocumentRoutines.h>

#include <DKFoundation/DKBase.h>
#include <DKInterface/DKQtConversions.h>

#include <Scalvex/SCXDocument.h>

#include <QPixmap>

namespace facetry {

QIcon applicationIcon() {
    const std::string_view svg = applicationIconSVG();
    auto data =
        DKRef<DKDataRef>::adopt(DKDataCreate(reinterpret_cast<const std::uint8_t*>(svg.data()), DKIndex(svg.size())));
    const auto document = DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromData(data.get(), nullptr));
    if (!document) return {};
    const auto drawn = rasterisedSVGDocument(document.get());
    if (!drawn) return {};
    const QImage full = DKQImageForDisplay(*drawn);
    if (full.isNull()) return {};
    QIcon icon;
    // The sizes window managers and task bars ask for, each drawn down from the full picture.
    for (const int side : {16, 24, 32, 48, 64, 128}) {
        // Sizes that are not smaller than the picture are skipped, so nothing is enlarged: a
        // picture 64 wide gets 16, 24, 32 and 48, then itself.
        if (side < full.width())
            icon.addPixmap(QPixmap::fromImage(full.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    icon.addPixmap(QPixmap::fromImage(full));
    return icon;
}

} // namespace facetry
