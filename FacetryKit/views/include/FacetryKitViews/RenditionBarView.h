#pragma once

// The strip of small previews under the canvas: a tile per platform and per
// appearance, each showing the icon rendered in its own configuration, a
// floating title over each, and the tinted tile's popover of tint options.
// Every change goes through the bar's binding to the window's configuration.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKitViews/DrawingRuns.h>
#include <FacetryKitViews/PopoverFrame.h>
#include <FacetryKitViews/WorkerDrawing.h>

#include <FacetryKit/RenditionBar.h>

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

class QCheckBox;
class QHBoxLayout;
class QRadioButton;

namespace facetry {

class ColorSliderView;

// Takes from a composition, on the main thread, what drawing it in a
// configuration at the configuration's preview size needs, and gives the
// drawing, which runs on a worker. The layer is the tile's own, kept from one
// drawing to the next, and so is what its last picture became for the screen.
using TileRenderer =
    std::function<WorkerDrawing::Drawing(lmf::IconLayer&, const ShownPictureMemory&,
                                         const std::shared_ptr<IconComposition>&, const RenderingConfiguration&)>;

// The icon as the renderer draws it, at the configuration's scale; the layer keeps
// what each drawing left, so an edit redraws only what it changed.
FACETRY_KIT_VIEWS_EXPORT WorkerDrawing::Drawing tilePreviewDrawing(lmf::IconLayer& layer,
                                                                   const ShownPictureMemory& shown,
                                                                   const std::shared_ptr<IconComposition>& composition,
                                                                   const RenderingConfiguration& configuration);

// A tile's preview: the icon in one configuration, drawn again when that
// configuration changes or the document is edited. The render model is taken at
// the tile's next paint, so any number of changes within one frame draw once; the
// picture is drawn on a worker and shown when it arrives, the last one until then.
class FACETRY_KIT_VIEWS_EXPORT RenditionTileView : public QAbstractButton {
public:
    RenditionTileView(double side, double padding, TileRenderer renderer, QWidget* parent);
    ~RenditionTileView() override;
    void setPreview(std::shared_ptr<IconComposition> composition, RenderingConfiguration configuration);
    const std::optional<RenderingConfiguration>& previewConfiguration() const { return configuration_; }
    // The composition was edited in place: the preview renders again at the next paint.
    // A shown tile keeps `run` open until that paint has asked for its picture.
    void compositionDidChange(DrawingRuns::Hold run = {});
    // The composition was edited, and the preview waits to draw it: the tile counts
    // as drawing until the paint after `compositionDidChange` starts its picture.
    void compositionWillChange() { waitsForComposition_ = true; }
    // Whether a picture is being drawn or waits to be (the twin's, when this tile shows it).
    bool isDrawing() const;
    // The tile showing the same preview (the same composition in the same configuration),
    // whose picture this one shows instead of drawing its own while that tile is shown;
    // none to draw its own.
    void setTwin(RenditionTileView* twin);
    RenditionTileView* twin() const { return twin_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A hidden tile gets no paint: it asks for nothing more of the run.
    void hideEvent(QHideEvent* event) override;

private:
    // Whether the picture shown is the twin's.
    bool showsTwin() const;

    double padding_;
    TileRenderer renderer_;
    std::unique_ptr<lmf::IconLayer> layer_;
    ShownPictureMemory shown_ = std::make_shared<std::optional<DKDisplayedPicture>>();
    std::shared_ptr<IconComposition> composition_;
    std::optional<RenderingConfiguration> configuration_;
    std::optional<QImage> image_;
    bool rendered_ = false;
    // Whether the last paint showed the twin's picture: one that no longer does draws its own.
    bool showedTwin_ = false;
    bool waitsForComposition_ = false;
    DrawingRuns::Hold run_;
    QPointer<RenditionTileView> twin_;
    // The tiles showing this one's picture, told when it arrives.
    std::vector<QPointer<RenditionTileView>> showing_;
    WorkerDrawing drawing_;
};

// A title floating over a tile: small secondary text on a capsule of material.
class FACETRY_KIT_VIEWS_EXPORT RenditionTitleButton : public QAbstractButton {
public:
    explicit RenditionTitleButton(QWidget* parent);
    QSize sizeHint() const override;
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double opacity_ = 1;
};

class FACETRY_KIT_VIEWS_EXPORT RenditionBarView : public QWidget {
public:
    explicit RenditionBarView(std::unique_ptr<RenditionBar> bar, QWidget* parent = nullptr,
                              TileRenderer renderer = tilePreviewDrawing);
    ~RenditionBarView() override;

    RenditionBar& bar() const { return *bar_; }
    // Shows the window's configuration again after it changed, by any means.
    void refresh();
    // Shows the document again after an edit: every tile renders anew at its
    // next paint, however many edits come before it.
    void documentDidChange();
    // The tiles alone show the composition again: each renders anew at its next paint,
    // keeping `run` open until then.
    void compositionDidChange(DrawingRuns::Hold run = {});
    // The composition was edited: the tiles count as drawing until they are told to show it.
    void compositionWillChange();
    // Whether a tile's picture is being drawn or waits to be.
    bool isDrawing() const;

    RenditionTileView* platformTile(Platform platform) const;
    RenditionTitleButton* platformTitle(Platform platform) const;
    RenditionTileView* appearanceTile(Appearance appearance) const;
    RenditionTitleButton* appearanceTitle(Appearance appearance) const;

    // What the pointer is over, by the bar's own tracking: a tile with its title and some room above and below.
    using HoverRegion = std::variant<Platform, Appearance>;
    std::optional<HoverRegion> hoverRegionAt(QPoint point) const;
    // Tells the bar where the pointer is now (none: it left the bar).
    void pointerMoved(std::optional<QPoint> point);

    // The tinted options popover while it is shown.
    PopoverFrame* tintedOptionsPopover() const { return popover_; }
    // Out of line: the header names these widgets' types without defining them.
    QRadioButton* lightButton() const;
    QRadioButton* darkButton() const;
    QCheckBox* tintedSwitch() const;
    ColorSliderView* spectrumSlider() const;
    ColorSliderView* strengthSlider() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Tile {
        RenditionTileView* tile;
        RenditionTitleButton* title;
    };
    void rebuild();
    void placeTitles();
    void updateTiles();
    void presentPopoverIfAsked();
    void updatePopover();

    std::unique_ptr<RenditionBar> bar_;
    TileRenderer renderer_;
    QHBoxLayout* row_;
    std::vector<Platform> shownPlatforms_;
    std::vector<Appearance> shownAppearances_;
    std::map<Platform, Tile> platformTiles_;
    std::map<Appearance, Tile> appearanceTiles_;
    std::optional<HoverRegion> hovered_;
    QPointer<PopoverFrame> popover_;
    QPointer<QRadioButton> light_;
    QPointer<QRadioButton> dark_;
    QPointer<QCheckBox> tinted_;
    QPointer<ColorSliderView> spectrum_;
    QPointer<ColorSliderView> strength_;
    std::optional<dk::Binding<std::optional<double>>> strengthBinding_;
    double strengthGradientPosition_ = 0;
};

} // namespace facetry
