// Adds the fan triangle's turn into the coverage target's green channel. A triangle of
// clockwise corners on the screen (y down) is front-facing for the pipeline; those add
// minus one.
layout(location = 1) out vec4 coverage;
void main() { coverage = vec4(0.0, gl_FrontFacing ? -1.0 : 1.0, 0.0, 0.0); }
