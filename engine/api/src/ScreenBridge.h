#pragma once

// The engine's view of a public screen, shared by the public layers: one per screen, kept for
// the life of the process, since the animation timer knows screens by identity.

#include <Vantrel/QXLayer.h>

namespace QX {
namespace Presentation {
class Screen;
}

Presentation::Screen* screen_for(QXScreen* screen);

} // namespace QX
