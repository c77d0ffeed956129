// Where a coverage paint writes its coverage (clip_mode, inverse): the clip modes put it
// (or what it leaves uncovered) into the clip mask in red; the others keep it in green for
// the pass's later draws.
layout(location = 1) out vec4 coverage;
void write_coverage(float c) {
    coverage = clip_mode ? vec4(inverse ? 1.0 - c : c, 0.0, 0.0, 0.0) : vec4(0.0, c, 0.0, 0.0);
}
