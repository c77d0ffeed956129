#pragma once

// Values of different types held in one map and encoded as themselves: the JSON of an
// AnyEncodable is exactly the JSON of the value it wraps, with nothing around it.

#include <FacetryModel/FacetryModelExport.h>

#include <DKFoundation/DKJSONCoding.h>

#include <memory>
#include <utility>

namespace facetry {

class FACETRY_MODEL_EXPORT ErasedSomeEncodable {
public:
    virtual ~ErasedSomeEncodable() = default;
    // Every concrete holder encodes its payload; the base form stops the process.
    virtual void encode(dk::Encoder& encoder) const;
};

template <typename T>
class SomeEncodable final : public ErasedSomeEncodable {
public:
    explicit SomeEncodable(T payload) : payload(std::move(payload)) {}
    void encode(dk::Encoder& encoder) const override { encoder.encode(payload); }

    T payload;
};

struct FACETRY_MODEL_EXPORT AnyEncodable {
    std::shared_ptr<const ErasedSomeEncodable> payload;

    template <typename T>
    static AnyEncodable wrapping(T value) {
        return AnyEncodable{std::make_shared<const SomeEncodable<T>>(std::move(value))};
    }

    void encode(dk::Encoder& encoder) const { payload->encode(encoder); }
};

} // namespace facetry
