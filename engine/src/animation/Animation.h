#pragma once

// Animation timing programs: runs of 32-bit words in which terms (opcodes) are followed
// by their float arguments. Modifier terms (speed, delay, repeat) reshape the time that
// reaches the curve term closing the run; the curve maps it to a progress value. The
// functions take word arrays so that programs stored back to back in a shared pool (the
// interpolator's interned animations) evaluate in place.

#include "base/Vector.h"

#include <cstdint>
#include <utility>

namespace QX {

class ProtobufEncoder;
class ProtobufDecoder;
namespace XML {
class Document;
}

// A cubic Bezier timing curve from (0, 0) to (1, 1), kept as polynomial coefficients.
struct BezierTiming {
    struct Fn {
        float c = 0, b = 0, a = 0; // linear, quadratic, cubic
        static Fn with_controls(float p1, float p2);
        double value(double u) const { return ((double(a) * u + b) * u + c) * u; }
        double slope(double u) const { return (3 * double(a) * u + 2 * double(b)) * u + c; }
        // The curve parameter whose value is x.
        double solve(double x, double epsilon) const;
    };
    Fn x, y;

    BezierTiming() = default;
    BezierTiming(float x1, float y1, float x2, float y2) : x(Fn::with_controls(x1, x2)), y(Fn::with_controls(y1, y2)) {}
    float eval(float at) const;
    // dy/du at the parameter whose x is at (not divided by dx/du).
    float derivative(float at) const;
    std::pair<float, float> eval_with_derivative(float at) const;
};

// A damped harmonic oscillator settling from 0 to 1.
struct SpringTiming {
    float omega0 = 0, zeta = 0, omega_d = 0, A = 0, B = 0;
    float eval(float t) const;
    float derivative(float t) const;
};

class Animation {
public:
    using TermOrArg = uint32_t;

    enum Opcode : uint32_t {
        linear = 0,
        smoothstep = 1,
        ease_in = 2,
        ease_out = 3,
        ease_in_ease_out = 4,
        spring_0 = 5,
        spring_1 = 6,
        spring_2 = 7,
        bezier = 8,
        spring = 9,
        spring_velocity = 10,
        speed_term = 11,
        delay = 12,
        repeat = 13,
        repeat_autoreverses = 14,
        circular_ease_in = 15,
        circular_ease_out = 16,
        circular_ease_in_ease_out = 17,
        sampled_function = 18,
        opcode_count = 19,
    };

    // What prepare derives once from the curve term: Bezier coefficients or a spring.
    struct State {
        BezierTiming bezier;
        SpringTiming spring;
    };

    Animation() = default;
    Animation(const TermOrArg* words, uint32_t count) { words_.append(words, words + count); }

    const TermOrArg* words() const { return words_.data(); }
    uint32_t count() const { return words_.size(); }
    bool empty() const { return words_.empty(); }
    void append_term(Opcode opcode, std::initializer_list<float> arguments);
    void append_words(const TermOrArg* words, uint32_t count) { words_.append(words, words + count); }
    void clear() { words_.clear(); }

    uint64_t hash() const { return hash(words(), count()); }
    friend bool operator==(const Animation& a, const Animation& b) {
        return equal(a.words(), a.count(), b.words(), b.count());
    }

    static bool is_modifier(TermOrArg opcode) { return opcode >= speed_term && opcode <= repeat_autoreverses; }
    // Words of the term at words[0] (opcode and arguments); 1 for unknown opcodes.
    static uint32_t term_size(const TermOrArg* words, uint32_t count);
    // Words of the first animation: modifiers, then the curve that ends it.
    static uint32_t size(const TermOrArg* words, uint32_t count);
    static uint64_t hash(const TermOrArg* words, uint32_t count);
    static bool equal(const TermOrArg* a, uint32_t a_count, const TermOrArg* b, uint32_t b_count);
    static float active_duration(const TermOrArg* words, uint32_t count);
    static void prepare(const TermOrArg* words, uint32_t count, State& state);
    static float eval(float t, const TermOrArg* words, uint32_t count, const State& state);
    static float speed(float t, const TermOrArg* words, uint32_t count, const State& state);

    static float arg(TermOrArg word);
    static TermOrArg word(float value);

    // One child element per term of the document's current element.
    void xml_elements(XML::Document& document) const;
    // One term message per term, in program order.
    void encode(ProtobufEncoder& encoder) const;
    // Appends the terms read; unknown opcodes are dropped, a term whose argument count
    // does not fit its opcode fails the decoder.
    void decode(ProtobufDecoder& decoder);

private:
    vector<TermOrArg, 6> words_;
};

} // namespace QX
