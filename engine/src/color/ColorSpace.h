#pragma once

// The engine's colour spaces: one byte naming primaries (low four bits) and a transfer
// function (high four bits), and the conversion of RGB values between two spaces and
// headrooms: decode, change primaries, tone-map high dynamic range, encode.

#include "base/Half.h"

#include <cstdint>
#include <optional>

namespace QX {

struct float3v {
    float r = 0, g = 0, b = 0;
    friend bool operator==(const float3v&, const float3v&) = default;
};

struct half3 {
    half r, g, b;
};

struct ColorSpace {
    uint8_t value = 0x11;

    enum Primaries : uint8_t {
        gray = 0,
        srgb = 1,
        display_p3 = 2,
        bt2020 = 3,
        ebu = 4,
        smpte_c = 5,
        dci_p3 = 6,
        adobe_rgb = 7,
        romm = 8
    };
    enum TransferType : uint8_t {
        linear_transfer = 0,
        srgb_transfer = 1,
        power_transfer = 2,
        pq_transfer = 3,
        hlg_transfer = 4
    };

    constexpr ColorSpace() = default;
    constexpr explicit ColorSpace(uint8_t byte) : value(byte) {}
    static constexpr ColorSpace make(uint8_t primaries, uint8_t transfer_fn) {
        return ColorSpace(static_cast<uint8_t>((primaries & 15) | (transfer_fn << 4)));
    }

    uint8_t primaries() const { return value & 15; }
    uint8_t transfer_fn() const { return value >> 4; }
    // The transfer functions' ids every space can be put in: linear, and the sRGB curve.
    static constexpr uint8_t linear_transfer_id = 0, srgb_transfer_id = 1;
    bool is_linear() const { return transfer_fn() == linear_transfer_id; }
    // The same primaries, linear or with the sRGB curve.
    ColorSpace linear_form() const { return make(primaries(), linear_transfer_id); }
    ColorSpace srgb_curve_form() const { return make(primaries(), srgb_transfer_id); }
    TransferType transfer_type() const;
    bool wide_gamut() const;
    // False for PQ and HLG, which vector image conversion cannot follow.
    bool supports_pixelvec_conversion() const;
    // The space's name, "Custom" for unnamed bytes.
    const char* name() const;

    friend bool operator==(const ColorSpace&, const ColorSpace&) = default;

    // A 3x3 matrix held as three columns; applied as column0 x r + column1 x g + column2 x b.
    struct Matrix {
        float3v columns[3];
        Matrix(); // the identity
        Matrix(uint8_t source_primaries, uint8_t destination_primaries);
        float3v operator()(float3v v) const;
    };

    // The tone curve that brings a source headroom down to a destination headroom.
    struct ToneMapParams {
        float source_headroom, destination_headroom, knee, tail_intercept, tail_slope, exponent, curve_start;
        float bezier_a, bezier_b, start_value, denominator, bezier_constant, bezier_offset;
        float3v operator()(float3v v) const;
    };
    struct ToneMap : ToneMapParams {
        ToneMap(float source_headroom, float destination_headroom);
    };

    struct PowerParams {
        float exponent = 1, slope = 0, threshold = 0;
    };

    class Conversion {
    public:
        Conversion(ColorSpace source, float source_headroom, ColorSpace destination, float destination_headroom);
        float3v operator()(float3v v) const;
        half3 operator()(half3 v) const;

        bool tone_maps() const { return flags_ & tone_map_flag; }
        bool has_first_matrix() const { return flags_ & first_matrix_flag; }
        bool has_second_matrix() const { return flags_ & second_matrix_flag; }
        uint8_t source_transfer() const { return flags_ & transfer_mask; }
        uint8_t destination_transfer() const { return (flags_ >> destination_transfer_shift) & transfer_mask; }
        // The stages' parameters, for shaders that convert on the GPU.
        const PowerParams& decode_params() const { return decode_; }
        const PowerParams& encode_params() const { return encode_; }
        const Matrix& first_matrix() const { return first_; }
        const Matrix& second_matrix() const { return second_; }
        const ToneMapParams& tone_map_params() const { return tone_map_; }
        bool is_identity() const;

    private:
        // The flags hold the source transfer type in bits 0-2 and the destination's in bits 3-5.
        static constexpr uint16_t transfer_mask = 7, destination_transfer_shift = 3;
        static constexpr uint16_t tone_map_flag = 1 << 6, first_matrix_flag = 1 << 7, second_matrix_flag = 1 << 8;
        float3v decode(float3v v) const;     // source signal to linear
        float3v to_working(float3v v) const; // primaries and tone map
        float3v encode(float3v v) const;     // linear to destination signal

        uint16_t flags_ = 0;
        PowerParams decode_;
        PowerParams encode_;
        ToneMap tone_map_{1, 1};
        Matrix first_;
        Matrix second_;
    };
};

// Named bytes.
inline constexpr ColorSpace gray_linear_space{0x00}, srgb_linear_space{0x01}, display_p3_linear_space{0x02},
    gray_space{0x10}, srgb_space{0x11}, display_p3_space{0x12}, pq_space{0x23}, hlg_space{0x33};

// Transfer curves; each works on magnitudes and keeps the sign (except the HLG decode of
// negative signals, see unapply_hlg).
float srgb_decode(float x);
float srgb_encode(float x);
float power_curve(float x, const ColorSpace::PowerParams& params);
float3v unapply_pq(float3v v);
float3v apply_pq(float3v v);
float3v unapply_hlg(float3v v);
float3v apply_hlg(float3v v);

// The decode (signal to linear) and encode parameters of a power-curve transfer id.
ColorSpace::PowerParams power_decode_params(uint8_t transfer_fn);
ColorSpace::PowerParams power_encode_params(uint8_t transfer_fn);

} // namespace QX
