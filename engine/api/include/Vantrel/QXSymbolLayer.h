#pragma once

// Symbol layers: a layer that shows one animated symbol. It observes a symbol animator and,
// at each layout or animation tick, shows the animator's symbol at that time through one
// sublayer, chosen per update: the glyph's template image tinted by the symbol's colour
// (a static, plain symbol under no transform), a presentation layer drawing the symbol
// into its image queue, or a drawing layer whose recording the window system draws on the
// CPU. While anything moves it asks the animation timer to call it back when the symbol
// next changes, and stops asking once it is still.
//
// The window system's side is the layer's host: it gives the layer its geometry and
// visibility, calls display() when asked to, and shows what the sublayer holds: the frame
// takeFrame() hands out, the recording drawSublayer() draws, or the template image.

#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDevice.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXLayer.h>
#include <Vantrel/QXSymbolAnimator.h>
#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace dk {
class Decoder;
} // namespace dk

class VANTREL_EXPORT QXSymbolLayer {
public:
    // What shows the symbol.
    enum class Sublayer : uint8_t { none = 0, contents = 1, drawing = 2, templateImage = 3 };
    // Drawing option bits: draw on the CPU through a drawing layer instead of a presentation
    // layer; never show the template image.
    enum : uint32_t { drawsOnCPU = 1, neverTemplate = 2 };

    class Host : public QXLayer::Host {
    public:
        // The drawing sublayer has a new recording: draw it again with drawSublayer().
        virtual void drawingChanged() {}
        // The template-image sublayer shows a new image, tint, opacity or frame.
        virtual void templateChanged() {}
        // A new sublayer is about to show the symbol; type 0 template image, 1 presentation
        // layer, 2 drawing layer.
        virtual void configureSublayer(QXSymbolLayer& layer, uint32_t type) {
            (void)layer;
            (void)type;
        }
        // The device the layer's drawing should use when none is set; none leaves the
        // choice to the engine.
        virtual QXDevice* defaultDevice(QXSymbolLayer& layer) {
            (void)layer;
            return nullptr;
        }
    };

    // Scale, then translation, of the symbol inside the layer.
    struct SymbolTransform {
        double scale[2] = {1, 1};
        double translation[2] = {0, 0};
        bool operator==(const SymbolTransform&) const = default;
    };

    // What the template-image sublayer shows: the image, whose alpha the host replicates
    // into every channel and multiplies by the tint; the device pixels per point it was made
    // for; the sublayer's opacity; and its frame in the layer's points, y up, whose
    // bottom-left corner the image sits at.
    struct TemplateImage {
        GXImage image;
        double scale = 1;
        float opacity = 1;
        QXColor tint{1, 0, 1, 1};
        GXRect frame;
    };

    // Colour of a style (and colour name, for named colours); QXColorNull for none.
    using StyleResolver = std::function<QXColor(QXSymbolStyle style, const char* colorName)>;
    // Sets up the fill for a rectangle of a style; false when it did not.
    using FillResolver = std::function<bool(QXFillRef fill, GXRect rect, QXSymbolStyle style, const char* colorName)>;

    static std::shared_ptr<QXSymbolLayer> make();
    // The copy the window system shows while the layer changes: the same geometry, animator
    // (kept and observed), symbol transform, drawing options and resolvers, with no host,
    // no sublayer and hidden until told otherwise.
    static std::shared_ptr<QXSymbolLayer> makeWithLayer(const QXSymbolLayer& layer);
    // A layer read from an archive: an object with the layer's "bounds"
    // ([x, y, width, height]) and "contentsScale", each optional. The symbol's own state is
    // not archived: the layer has the identity symbol transform, no animator, no resolvers
    // and no drawing options. Throws the coder's error for a malformed archive (non-finite
    // or negative sizes, a scale that is not positive).
    static std::shared_ptr<QXSymbolLayer> makeWithCoder(const dk::Decoder& decoder);
    // Stops observing the animator and cancels the scheduled tick.
    ~QXSymbolLayer();
    QXSymbolLayer(const QXSymbolLayer&) = delete;
    QXSymbolLayer& operator=(const QXSymbolLayer&) = delete;

    void setHost(Host* host);
    // The host's default device, asked each time; none without a host or an answer.
    QXDevice* defaultDevice();

    // The layer keeps the animator it shows alive and observes it.
    QXSymbolAnimatorRef animator() const;
    void setAnimator(QXSymbolAnimatorRef animator);
    SymbolTransform symbolTransform() const;
    void setSymbolTransform(const SymbolTransform& transform);
    // Setting the resolver the layer already holds lays nothing out again.
    std::shared_ptr<const StyleResolver> styleResolver() const;
    void setStyleResolver(std::shared_ptr<const StyleResolver> resolver);
    std::shared_ptr<const FillResolver> fillResolver() const;
    void setFillResolver(std::shared_ptr<const FillResolver> resolver);
    // Takes effect at the next update.
    uint32_t drawingOptions() const;
    void setDrawingOptions(uint32_t options);

    GXRect bounds() const;
    void setBounds(GXRect bounds);
    double contentsScale() const;
    void setContentsScale(double scale);
    void didBecomeVisible(bool visible);

    // The style resolver's colour, or QXColorNull.
    QXColor resolveStyle(QXSymbolStyle style, const char* colorName);
    // The fill resolver's answer when it sets the fill; else the resolved colour, set on the
    // fill; false when there is none.
    bool resolveFill(QXFillRef fill, GXRect rect, QXSymbolStyle style, const char* colorName);

    // Ignored while an update runs; otherwise cancels the scheduled tick and asks the host.
    void setNeedsLayout();
    // Shows the symbol at the media clock's time.
    void layoutSublayers();
    void display();

    Sublayer sublayer() const;
    // The sublayer's frame in the layer's points (y up).
    GXRect sublayerFrame() const;
    // The presentation sublayer's newest frame; none unless that sublayer shows.
    std::optional<GXImage> takeFrame();
    // Draws the drawing sublayer's recording into the context, in the sublayer's space.
    void drawSublayer(::GXContext& context);
    std::optional<TemplateImage> templateImage() const;
    // With the switch QX_COLOR_SYMBOLS (read once), the see-through background the host
    // gives the sublayer, telling which kind shows the symbol: green (0, 1, 0, 0.5) for the
    // template image, yellow (1, 1, 0, 0.5) for the presentation layer, red (1, 0, 0, 0.5)
    // for the drawing layer; sRGB, not premultiplied. The template image's frame is then
    // the layer's bounds. None without the switch or a sublayer.
    std::optional<QXColor> sublayerBackgroundColor() const;
    // The latest time the layer was shown for; it never goes back.
    double lastTime() const;

    // Draws the symbol as the layer shows it now into the context, in the layer's space
    // (y up), without changing the animator's time. A context that records into a display
    // list records the symbol's drawing; any other is drawn into through a recording.
    void renderInContext(QXContext2D& context);
    void renderInContext(::GXContext& context);

private:
    struct Internals;
    QXSymbolLayer();
    std::unique_ptr<Internals> internals_;
};
