#pragma once

// The application's one colour panel: a non-modal Qt colour dialog shared by
// every control that edits a colour. One receiver at a time gets its changes;
// naming a new receiver cuts off the previous one. The colour handed to the panel
// stays as given (wide-gamut and extended colours included) until the user picks
// another one; only then does a Qt colour come back, as sRGB or extended sRGB.

#include <DKInterface/DKInterfaceExport.h>

#include <GXGraphics/GXColor.h>

#include <functional>
#include <memory>

class QColorDialog;

class DK_INTERFACE_EXPORT DKColorPanel {
public:
    using Receiver = std::function<void(const GXColor&)>;

    static DKColorPanel& shared();

    DKColorPanel();
    ~DKColorPanel();
    DKColorPanel(const DKColorPanel&) = delete;
    DKColorPanel& operator=(const DKColorPanel&) = delete;

    // Shows the colour without telling the receiver.
    void setColor(const GXColor& color);
    const GXColor& color() const { return color_; }
    void setShowsAlpha(bool showsAlpha);

    void setReceiver(Receiver receiver) { receiver_ = std::move(receiver); }
    void clearReceiver() { receiver_ = nullptr; }

    void show();
    void close();
    bool isVisible() const;
    QColorDialog& dialog() { return *dialog_; }

private:
    std::unique_ptr<QColorDialog> dialog_;
    GXColor color_ = GXColor::white();
    Receiver receiver_;
    bool settingColor_ = false;
};
