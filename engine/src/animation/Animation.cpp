/*
 * Evaluates timing curves kept as a flat run of 32-bit words, where each term is an opcode
 * followed by its arguments as float bits. Modifiers (speed, delay, repeat) come first and reshape
 * the time; the first known term that is not a modifier is the curve, and it turns that time into
 * progress. prepare works out the Bezier or spring coefficients into a State, which eval and speed
 * then read, so it has to run on the same words before them. The walks step by term_size, which
 * never reaches past the words given, so a truncated run reads missing arguments as 0. The same
 * terms can be written as XML elements or to and from a protobuf archive.
 */
#include "animation/Animation.h"

#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"
#include "xml/XMLDocument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace QX {

namespace {

// The most argument words a sampled function may carry in an archive.
constexpr uint32_t max_sampled_words = 1u << 20;

// Argument words of opcodes 0-17.
constexpr uint8_t argument_counts[Animation::sampled_function] = {1, 1, 1, 1, 1, 1, 1, 1, 5, 4, 5, 1, 1, 1, 1, 1, 1, 1};

// Indexed by opcode, so the order must follow the opcodes. The two springs share a name, as do the
// two repeats; xml_elements tells them apart by their attributes.
constexpr const char* element_names[Animation::opcode_count] = {
    "linear",
    "smoothstep",
    "ease-in",
    "ease-out",
    "ease-in-ease-out",
    "spring-0",
    "spring-1",
    "spring-2",
    "bezier",
    "spring",
    "spring",
    "speed",
    "delay",
    "repeat",
    "repeat",
    "circular-ease-in",
    "circular-ease-out",
    "circular-ease-in-ease-out",
    "sampled-function",
};

// The preset springs share one natural frequency (5 pi); their nominal duration maps onto
// 0.4 s of spring time.
constexpr float preset_omega0 = 15.70796f;
constexpr float preset_time_scale = 0.4f;

// The values are omega0, zeta, omega_d, A and B, worked out as prepare does for a spring that
// starts at rest: for spring_1, B = 0.7499382 * 15.70796 / 10.390939 = 1.13368. The zeta of
// spring_0 is just above 1, so it takes the critically damped branch, where omega_d is not read.
SpringTiming preset_spring(uint32_t opcode) {
    switch (opcode) {
    case Animation::spring_0: return {preset_omega0, 1.0001298f, 0, 1, 15.70796f};
    case Animation::spring_1: return {preset_omega0, 0.7499382f, 10.390939f, 1, 1.13368f};
    default: return {preset_omega0, 0.5497213f, 13.121615f, 1, 0.6580745f};
    }
}

// How far past its nominal duration a preset counts as active. Only active_duration applies it: a
// spring_0 of 0.4 s is active for 0.6 s, by when its value is about 0.999.
float preset_length_factor(uint32_t opcode) {
    switch (opcode) {
    case Animation::spring_0: return 1.5f;
    case Animation::spring_1: return 1.65f;
    default: return 2.0749998f;
    }
}

// The curves whose coefficients prepare puts in state.bezier; an opcode added here needs a case
// there too.
bool is_bezier_class(uint32_t opcode) {
    return opcode == Animation::ease_in || opcode == Animation::ease_out || opcode == Animation::ease_in_ease_out ||
           opcode == Animation::bezier;
}

bool is_preset_spring(uint32_t opcode) { return opcode >= Animation::spring_0 && opcode <= Animation::spring_2; }

// The spring time of a preset at tau: its nominal duration maps onto 0.4 s.
float preset_time(float tau, float duration) {
    if (!(duration > 0)) return tau > 0 ? INFINITY : 0.0f;
    // With a duration of 0.5 s, a tau of 0.25 s is 0.2 s of spring time. Times before the start
    // are held at 0.
    return std::max(tau * preset_time_scale / duration, 0.0f);
}

// The samples of a sampled-function term that the words really hold.
uint32_t sample_count(const Animation::TermOrArg* term, uint32_t available) {
    // Three words come before the samples: opcode, sample count and duration. Each sample is an x
    // and a y, so a term that claims 10 samples but has 8 words available yields (8 - 3) / 2 = 2.
    if (available < 3) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(term[1], (available - 3) / 2));
}

// The argument a of a term, or 0 past the words available.
float argument(const Animation::TermOrArg* term, uint32_t available, uint32_t a) {
    // Word 0 is the opcode, so argument a sits at a + 1.
    return a + 1 < available ? Animation::arg(term[a + 1]) : 0.0f;
}

float duration_of(const Animation::TermOrArg* term, uint32_t available) {
    // A sampled function holds its sample count before the duration.
    return term[0] == Animation::sampled_function ? (available > 2 ? Animation::arg(term[2]) : 0.0f)
                                                  : argument(term, available, 0);
}

// x normalised by the term's duration and clamped to [0, 1]; a curve of no length is a
// step at its start rather than a division by zero.
float normalized_time(float tau, float duration) {
    // Written as a negated comparison so that a NaN duration takes this branch too.
    if (!(duration > 0)) return tau > 0 ? 1.0f : 0.0f;
    return std::clamp(tau / duration, 0.0f, 1.0f);
}

// The sampled function's value at x, and its slope (dy/dx) there.
std::pair<float, float> sample(const Animation::TermOrArg* term, uint32_t available, float x) {
    const uint32_t n = sample_count(term, available);
    // With fewer than two samples there is nothing to interpolate, and the curve is the identity.
    if (n < 2) return {x, 1.0f};
    auto sx = [&](uint32_t i) { return Animation::arg(term[3 + 2 * i]); };
    auto sy = [&](uint32_t i) { return Animation::arg(term[4 + 2 * i]); };
    // Binary search for the first sample whose x is not below the one asked for. It relies on the
    // samples being in ascending x.
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (sx(mid) < x) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // Outside the sampled range the nearest end value holds, with a slope of 0.
    if (lo == 0) return {sy(0), 0.0f};
    if (lo == n) return {sy(n - 1), 0.0f};
    // Here x lies above x0 and at most at x1. With samples (0, 0), (0.5, 0.8), (1, 1) and x =
    // 0.75, lo is 2, the slope is 0.2 / 0.5 = 0.4 and the value is 0.8 + 0.25 * 0.4 = 0.9.
    const float x0 = sx(lo - 1), x1 = sx(lo), y0 = sy(lo - 1), y1 = sy(lo);
    const float slope = x1 != x0 ? (y1 - y0) / (x1 - x0) : 0.0f;
    return {y0 + (x - x0) * slope, slope};
}

// Walks the modifiers ahead of the curve, reshaping the time (and its rate, for speed).
// Returns the offset of the curve term, or count when the words end first.
uint32_t reshape_time(const Animation::TermOrArg* words, uint32_t count, float& tau, float& rate) {
    uint32_t i = 0;
    while (i < count) {
        const uint32_t opcode = words[i];
        const uint32_t available = count - i;
        const uint32_t size = Animation::term_size(words + i, available);
        // Modifiers apply in word order, and the order matters: at t = 1, speed 2 then delay 0.5
        // gives 1.5, while delay 0.5 then speed 2 gives 1.
        if (opcode == Animation::speed_term) {
            const float factor = argument(words + i, available, 0);
            tau *= factor;
            rate *= factor;
        } else if (opcode == Animation::delay) {
            tau = std::max(tau - argument(words + i, available, 0), 0.0f);
        } else if (opcode == Animation::repeat || opcode == Animation::repeat_autoreverses) {
            // One pass lasts as long as everything after the repeat, its modifiers included. The
            // repeat's count is not read here; it only lengthens active_duration.
            const float period = Animation::active_duration(words + i + size, count - i - size);
            // A pass of no length (or of no defined length) cannot be repeated: the time goes
            // on unchanged.
            if (period > 0 && std::isfinite(period)) {
                const float k = std::floor(tau / period);
                tau -= k * period;
                // Odd passes run backwards: with a period of 2, a tau of 2.5 is in pass 1 at 0.5
                // and becomes 1.5. The cap keeps the start of a backward pass just under the
                // period, since a repeat nested inside would wrap a full period round to 0.
                if (opcode == Animation::repeat_autoreverses && std::fmod(k, 2.0f) != 0) {
                    tau = std::min(period - tau, period - 1e-5f);
                }
            }
        } else if (opcode < Animation::opcode_count) {
            // The first known opcode that is not a modifier is the curve. Unknown opcodes fall
            // through and are stepped over.
            return i;
        }
        i += size;
    }
    return count;
}

} // namespace

// Coefficients of a*u^3 + b*u^2 + c*u, one axis of a cubic Bezier from 0 to 1 with inner controls
// p1 and p2. For 0.42 and 1 they are c = 1.26, b = 0.48 and a = -0.74; they sum to 1, so the curve
// ends at 1.
BezierTiming::Fn BezierTiming::Fn::with_controls(float p1, float p2) {
    Fn fn;
    fn.c = 3 * p1;
    fn.b = 3 * (p2 - p1) - fn.c;
    fn.a = 1 - fn.c - fn.b;
    return fn;
}

// Finds the curve parameter u whose value is x, to within epsilon in x rather than in u. Newton's
// method starts at u = x, a close guess for gentle curves, and gives up after 8 steps or where the
// slope is too flat to divide by.
double BezierTiming::Fn::solve(double x, double epsilon) const {
    double u = x;
    for (int i = 0; i < 8; ++i) {
        const double f = value(u) - x;
        if (std::fabs(f) < epsilon) return u;
        const double d = slope(u);
        if (std::fabs(d) < 1e-6) break;
        u -= f / d;
    }
    // Bisection covers only [0, 1], so an x outside it is pinned to the nearer end.
    if (x < 0) return 0;
    if (x > 1) return 1;
    double lo = 0, hi = 1;
    // Bisection halves [lo, hi] and relies on the value rising with u. The step limit ends the
    // loop even if epsilon is never met.
    u = x;
    for (int i = 0; i < 1024 && lo < hi; ++i) {
        const double f = value(u) - x;
        if (std::fabs(f) < epsilon) break;
        if (f < 0) {
            lo = u;
        } else {
            hi = u;
        }
        u = lo + (hi - lo) / 2;
    }
    return u;
}

float BezierTiming::eval(float at) const { return static_cast<float>(y.value(x.solve(at, 0.001))); }

float BezierTiming::derivative(float at) const { return static_cast<float>(y.slope(x.solve(at, 0.001))); }

// Solves for u once, where calling eval and derivative in turn would solve twice.
std::pair<float, float> BezierTiming::eval_with_derivative(float at) const {
    const double u = x.solve(at, 0.001);
    return {static_cast<float>(y.value(u)), static_cast<float>(y.slope(u))};
}

// One minus a decaying displacement: with A = 1 it starts at 0 and settles at 1. Below a zeta of 1
// it oscillates at omega_d; otherwise the critically damped form is used, which needs neither zeta
// nor omega_d.
float SpringTiming::eval(float t) const {
    if (zeta < 1) {
        return 1 - std::exp(-zeta * omega0 * t) * (A * std::cos(omega_d * t) + B * std::sin(omega_d * t));
    }
    return 1 - std::exp(-omega0 * t) * (A + B * t);
}

// The time derivative of eval, branch by branch. At t = 0 it comes to zeta * omega0 * A - omega_d
// * B, or omega0 * A - B in the critical form, which with the B that prepare chooses is the
// initial velocity.
float SpringTiming::derivative(float t) const {
    if (zeta < 1) {
        const float zw = zeta * omega0;
        return std::exp(-zw * t) *
               ((zw * A - omega_d * B) * std::cos(omega_d * t) + (zw * B + omega_d * A) * std::sin(omega_d * t));
    }
    return std::exp(-omega0 * t) * (omega0 * A + B * (omega0 * t - 1));
}

// Copies the bits, with no numeric conversion; memcpy does so without breaking the aliasing rules.
// word is the inverse.
float Animation::arg(TermOrArg word) {
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

Animation::TermOrArg Animation::word(float value) {
    TermOrArg w;
    std::memcpy(&w, &value, sizeof w);
    return w;
}

// The number of arguments is not checked, and it must match argument_counts or later walks will
// take arguments for opcodes. A sampled function cannot be added this way, because its sample
// count is stored as an integer and not as float bits.
void Animation::append_term(Opcode opcode, std::initializer_list<float> arguments) {
    words_.push_back(opcode);
    for (float a : arguments) words_.push_back(word(a));
}

// The words a term takes, opcode included: 6 for a bezier, 7 for a sampled function of 2 samples
// (3 + 2 * 2). An unknown opcode counts as one word. For a count above 0 the result is at least 1,
// which is what lets the walking loops end.
uint32_t Animation::term_size(const TermOrArg* words, uint32_t count) {
    if (count == 0) return 0;
    const TermOrArg opcode = words[0];
    uint64_t size = 1;
    if (opcode < sampled_function) {
        size += argument_counts[opcode];
    } else if (opcode == sampled_function) {
        // The sample count may be any 32-bit number, so the sum is made in 64 bits and cut to the
        // words available afterwards; in 32 bits it could wrap to a small size.
        size = count > 1 ? 3 + 2 * uint64_t(words[1]) : 3;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(size, count));
}

uint32_t Animation::size(const TermOrArg* words, uint32_t count) {
    uint32_t i = 0;
    while (i < count) {
        const TermOrArg opcode = words[i];
        i += term_size(words + i, count - i);
        if (!is_modifier(opcode)) break;
    }
    return i;
}

// Works on the raw words, as equal does, so runs that are equal hash alike. An empty run gives the
// starting value.
uint64_t Animation::hash(const TermOrArg* words, uint32_t count) {
    uint64_t h = 2166136261u;
    for (uint32_t i = 0; i < count; ++i) h = (h * 16777619u) ^ words[i];
    return h;
}

// Compares bits, not numbers: 0.0 and -0.0 differ, while NaNs with the same bits match. The count
// test comes first so that memcmp never reads past the shorter run.
bool Animation::equal(const TermOrArg* a, uint32_t a_count, const TermOrArg* b, uint32_t b_count) {
    return a_count == b_count && (a_count == 0 || std::memcmp(a, b, a_count * sizeof(TermOrArg)) == 0);
}

// The time until the curve has finished, on the clock outside all modifiers. Delay 1, repeat 3,
// speed 2, linear 4 gives 1 + 3 * (4 / 2) = 7.
float Animation::active_duration(const TermOrArg* words, uint32_t count) {
    // A repeat multiplies the duration of what follows it; walking on with an offset and a
    // factor keeps nested repeats from recursing.
    float offset = 0, factor = 1, sigma = 1, delta = 0;
    uint32_t i = 0;
    while (i < count) {
        const TermOrArg opcode = words[i];
        const uint32_t available = count - i;
        const uint32_t size = term_size(words + i, available);
        if (opcode == speed_term) {
            sigma *= argument(words + i, available, 0);
        } else if (opcode == delay) {
            // A delay that follows a speed runs on the sped-up clock, as in reshape_time: after
            // speed 2, a delay of 1 takes 0.5 outside.
            delta += argument(words + i, available, 0) / sigma;
        } else if (opcode == repeat || opcode == repeat_autoreverses) {
            // Closes the level outside the repeat: its delay happens once and goes into offset,
            // while the repeat count, divided by the speed so far, multiplies all that follows.
            // sigma and delta then start afresh for the repeated part.
            offset += factor * delta;
            factor *= argument(words + i, available, 0) / sigma;
            sigma = 1;
            delta = 0;
        } else if (opcode < opcode_count) {
            float length = duration_of(words + i, available);
            if (is_preset_spring(opcode)) length *= preset_length_factor(opcode);
            // With a speed of 0, a curve of positive length gives infinity here, which
            // reshape_time does not accept as a period.
            return offset + factor * (delta + length / sigma);
        }
        i += size;
    }
    // No curve was found, so only the delays count.
    return offset + factor * delta;
}

// Does the work that does not depend on time, so that eval and speed can be called repeatedly with
// one State. Curves without coefficients, such as linear or a sampled function, leave the state as
// it was, and so does a run with no curve.
void Animation::prepare(const TermOrArg* words, uint32_t count, State& state) {
    uint32_t i = 0;
    while (i < count && (is_modifier(words[i]) || words[i] >= opcode_count)) i += term_size(words + i, count - i);
    if (i >= count) return;
    const TermOrArg* term = words + i;
    const uint32_t available = count - i;
    switch (term[0]) {
    case ease_in: state.bezier = BezierTiming(0.42f, 0, 1, 1); break;
    case ease_out: state.bezier = BezierTiming(0, 0, 0.58f, 1); break;
    case ease_in_ease_out: state.bezier = BezierTiming(0.42f, 0, 0.58f, 1); break;
    case bezier:
        state.bezier = BezierTiming(argument(term, available, 1), argument(term, available, 2),
                                    argument(term, available, 3), argument(term, available, 4));
        break;
    case spring:
    case spring_velocity: {
        // Argument 0 is the duration, which plays no part in the motion; mass, stiffness and
        // damping follow. Mass 1, stiffness 100 and damping 10 give omega0 = 10, zeta = 0.5,
        // omega_d = 8.66 and, from rest, B = 5 / 8.66 = 0.577.
        const float m = argument(term, available, 1), k = argument(term, available, 2),
                    d = argument(term, available, 3);
        const float v = term[0] == spring_velocity ? argument(term, available, 4) : 0.0f;
        SpringTiming& s = state.spring;
        s.omega0 = std::sqrt(k / m);
        s.zeta = d / (2 * std::sqrt(k * m));
        s.A = 1;
        if (s.zeta < 1) {
            s.omega_d = s.omega0 * std::sqrt(1 - s.zeta * s.zeta);
            // B is chosen so that the slope at t = 0 equals v.
            s.B = (s.zeta * s.omega0 - v) / s.omega_d;
        } else {
            s.omega_d = 0;
            s.B = s.omega0 - v;
        }
        break;
    }
    case spring_0:
    case spring_1:
    case spring_2: state.spring = preset_spring(term[0]); break;
    default: break;
    }
}

// Progress at time t: the modifiers turn t into tau, then the curve maps tau to a value. Springs
// may go past 1 on the way.
float Animation::eval(float t, const TermOrArg* words, uint32_t count, const State& state) {
    float tau = t, rate = 1;
    const uint32_t i = reshape_time(words, count, tau, rate);
    // Without a curve the value is a step just after time 0, as reshaped by any modifiers.
    if (i >= count) return tau > 0 ? 1.0f : 0.0f;
    const TermOrArg* term = words + i;
    const uint32_t available = count - i;
    const float duration = duration_of(term, available);
    switch (term[0]) {
    case spring:
    // These springs run on tau in seconds; their duration is not consulted.
    case spring_velocity: return state.spring.eval(std::max(tau, 0.0f));
    case spring_0:
    case spring_1:
    case spring_2: return state.spring.eval(preset_time(tau, duration));
    default: break;
    }
    const float x = normalized_time(tau, duration);
    if (is_bezier_class(term[0])) return state.bezier.eval(x);
    switch (term[0]) {
    case smoothstep: return x * x * (3 - 2 * x);
    // The circular curves follow arcs of a circle: at x = 0.6 the ease-in gives 1 - 0.8 = 0.2, and
    // at x = 0.4 the ease-out gives 0.8.
    case circular_ease_in: return 1 - std::sqrt(1 - x * x);
    case circular_ease_out: return std::sqrt(1 - (x - 1) * (x - 1));
    case circular_ease_in_ease_out:
        // Two half-size arcs that meet at (0.5, 0.5): x = 0.25 gives about 0.067 and x = 0.75
        // about 0.933.
        return x < 0.5f ? 0.5f - 0.5f * std::sqrt(1 - 4 * x * x) : 0.5f + 0.5f * std::sqrt(8 * x - 4 * x * x - 3);
    case sampled_function: return sample(term, available, x).first;
    default: return x;
    }
}

// How fast the value changes per unit of t, without its sign. It follows the same path as eval,
// and phi gathers the product of the speed factors for the chain rule.
float Animation::speed(float t, const TermOrArg* words, uint32_t count, const State& state) {
    float tau = t, phi = 1;
    const uint32_t i = reshape_time(words, count, tau, phi);
    if (i >= count) return 0;
    const TermOrArg* term = words + i;
    const uint32_t available = count - i;
    const float duration = duration_of(term, available);
    switch (term[0]) {
    case spring:
    case spring_velocity: return std::fabs(state.spring.derivative(std::max(tau, 0.0f)) * phi);
    case spring_0:
    case spring_1:
    case spring_2:
        if (!(duration > 0)) return 0;
        // preset_time_scale / duration is the rate at which preset_time advances with tau.
        return std::fabs(state.spring.derivative(preset_time(tau, duration)) * phi * preset_time_scale / duration);
    default: break;
    }
    if (!(duration > 0)) return 0;
    const float x = normalized_time(tau, duration);
    // The rate of x against t: a linear curve of 0.5 s under speed 2 moves at 2 / 0.5 = 4 per
    // second.
    const float chain = phi / duration;
    float slope = 1;
    if (is_bezier_class(term[0])) {
        slope = state.bezier.derivative(x);
    } else {
        switch (term[0]) {
        case smoothstep: slope = 6 * x * (1 - x); break;
        case circular_ease_in: slope = x / std::sqrt(1 - x * x); break;
        case circular_ease_out: slope = (1 - x) / std::sqrt(x * (2 - x)); break;
        case circular_ease_in_ease_out:
            slope = x < 0.5f ? 2 * x / std::sqrt(1 - 4 * x * x) : (2 - 2 * x) / std::sqrt(8 * x - 4 * x * x - 3);
            break;
        case sampled_function: slope = sample(term, available, x).second; break;
        default: break;
        }
    }
    return std::fabs(slope * chain);
}

// Adds one element per known term under the document's current element, in word order, so
// modifiers come before their curve. Each push is matched by a pop, which leaves the current
// element as it was found.
void Animation::xml_elements(XML::Document& document) const {
    const uint32_t n = count();
    uint32_t i = 0;
    while (i < n) {
        const TermOrArg* term = words() + i;
        const uint32_t available = n - i;
        const uint32_t size = term_size(term, available);
        // Moves on before the opcode is checked, so that the continue for an unknown one still
        // makes progress.
        i += size;
        const TermOrArg opcode = term[0];
        if (opcode >= opcode_count) continue;
        document.push(element_names[opcode]);
        XML::Element& element = document.current();
        auto a = [&](uint32_t k) { return argument(term, available, k); };
        switch (opcode) {
        case bezier:
            element.set_float("duration", a(0));
            element.set("cp1", XML::Value::Vec2(a(1), a(2)));
            element.set("cp2", XML::Value::Vec2(a(3), a(4)));
            break;
        case spring:
        case spring_velocity:
            element.set_float("duration", a(0));
            element.set_float("mass", a(1));
            element.set_float("stiffness", a(2));
            element.set_float("damping", a(3));
            if (opcode == spring_velocity) element.set_float("initial-velocity", a(4));
            break;
        case speed_term: element.set_float("value", a(0)); break;
        case repeat:
        case repeat_autoreverses:
            element.set_float("count", a(0));
            if (opcode == repeat_autoreverses) element.set("autoreverses", true);
            break;
        case sampled_function: {
            element.set_float("duration", duration_of(term, available));
            std::vector<double> values;
            // The values alternate x and y, and only the samples that the words really hold are
            // written.
            const uint32_t samples = sample_count(term, available);
            for (uint32_t k = 0; k < 2 * samples; ++k) values.push_back(arg(term[3 + k]));
            element.set("values", std::make_shared<XML::Value::FloatArray>(std::move(values)));
            break;
        }
        // Covers delay as well, whose length is written as a duration.
        default: element.set_float("duration", a(0)); break;
        }
        document.pop();
    }
}

// Writes each term as a message in field 1: the opcode in field 1, the arguments as packed floats
// in field 2 and a sampled function's sample count in field 3. Two samples give a count of 2 and 5
// packed words, the duration and two pairs, which is the number decode expects.
void Animation::encode(ProtobufEncoder& encoder) const {
    const uint32_t n = count();
    for (uint32_t i = 0; i < n;) {
        const TermOrArg* term = words() + i;
        const uint32_t size = term_size(term, n - i);
        i += size;
        encoder.key(1, wire_length_delimited);
        encoder.begin_length_delimited();
        encoder.key(1, wire_varint);
        encoder.encode_varint(term[0]);
        // A sampled function keeps its sample count in the word after the opcode.
        uint32_t first_argument = 1;
        if (term[0] == sampled_function && size > 1) {
            // A count of 0 is left out, since decode takes a missing one as 0.
            if (term[1] != 0) {
                encoder.key(3, wire_varint);
                encoder.encode_varint(term[1]);
            }
            first_argument = 2;
        }
        if (size > first_argument) encoder.packed_fixed32_field(2, term + first_argument, size - first_argument);
        encoder.end_length_delimited();
    }
}

// Appends the terms it reads to the words already held. A term goes in only once it is complete
// and checked, but terms read before a failure stay.
void Animation::decode(ProtobufDecoder& decoder) {
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        if (ProtobufDecoder::field_number(field) != 1) {
            decoder.skip_field(field);
            continue;
        }
        if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
            decoder.fail();
            return;
        }
        // Optional, because opcode 0 is linear and a missing opcode must not be taken for it.
        std::optional<uint64_t> opcode;
        uint64_t samples = 0;
        vector<TermOrArg, 8> arguments;
        decoder.begin_message();
        while (const ProtobufDecoder::Field inner = decoder.next_field()) {
            switch (ProtobufDecoder::field_number(inner)) {
            case 1: opcode = decoder.uint_field(inner); break;
            case 2: arguments.push_back(word(decoder.float_field(inner))); break;
            case 3: samples = decoder.uint_field(inner); break;
            default: decoder.skip_field(inner); break;
            }
            // A term longer than any valid one is refused before it grows without bound.
            if (arguments.size() > max_sampled_words) decoder.fail();
        }
        decoder.end_message();
        if (decoder.error()) return;
        // A term with no opcode or an unknown one is dropped without failing the archive.
        if (!opcode || *opcode >= opcode_count) continue;
        // A sample count no term could carry is refused before it is doubled.
        if (samples > max_sampled_words) {
            decoder.fail();
            return;
        }
        const uint64_t expected = *opcode == sampled_function ? 1 + 2 * samples : uint64_t(argument_counts[*opcode]);
        // The match must be exact, because term_size later works out where the next term begins
        // from the opcode and the sample count alone.
        if (arguments.size() != expected) {
            decoder.fail();
            return;
        }
        words_.push_back(TermOrArg(*opcode));
        // The sample count goes back to its place between the opcode and the duration.
        if (*opcode == sampled_function) words_.push_back(TermOrArg(samples));
        words_.append(arguments.begin(), arguments.end());
    }
}

} // namespace QX
