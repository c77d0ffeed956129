// How a segment ends: cut hard at a join, whose corner the joins program fills beyond the
// cut, or with its cap: round (the disc of the half width), butt, square, pointed (a
// triangle whose tip lies one half width beyond the end) or notched (a square end with
// that triangle cut out of it).
const uint hard_end = 0u, round_end = 1u, butt_end = 2u, square_end = 3u, pointed_end = 4u, notched_end = 5u;
