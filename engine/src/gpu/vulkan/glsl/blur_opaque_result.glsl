// An opaque blur's colour at full alpha, as the processor's blur makes it: the colour is
// divided out of the bytes the pass would store, rounding as they do. Statements of the
// blur's main function, on its colour c.
const vec4 b = floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5);
c = b.a > 0.0 ? vec4(min(floor((b.rgb * 255.0 + floor(b.a / 2.0)) / b.a), vec3(255.0)) / 255.0, 1.0)
              : vec4(0.0, 0.0, 0.0, 1.0);
