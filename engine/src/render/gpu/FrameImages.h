#pragma once

// The textures of a frame's image fills and particle strokes' images, made through the
// device's texture caches before any pass of the frame begins (the caches draw and copy in
// passes of their own).

#include "color/ColorSpace.h"
#include "gpu/vulkan/VulkanFrame.h"
#include "gpu/vulkan/VulkanTextureCache.h"
#include "render/gpu/ItemParts.h"

#include <unordered_map>

namespace QX::GPURender {

class FrameImages {
public:
    FrameImages(Vulkan::Device& device, Vulkan::Frame& frame, ColorSpace space);

    // Makes the textures of the image fills of the layer's items, of the layers in it and of
    // its soft masks' layers, base mapping the layer's space onto frame pixels; false when
    // the device could not make one.
    bool prepare(const Layer& layer, const AffineTransform& base);
    // The texture prepare made for the image fill; null when it made none.
    const Texture* texture(const Fill::Image& image) const;
    // The texture prepare found for the item's stroke object; null without one.
    const Texture* particle_texture(const CoverageItem& covered) const;

private:
    const Texture* image_texture(const Fill::Image& image, const AffineTransform& m);
    // Texels whose curve parts from the frame's (linear light against a curve, in the same
    // primaries) are converted into the frame's space before they are filtered, as the
    // processor converts an image before it resamples it: filtering them first and converting
    // the mix parts the two by tens of levels across sharp edges. An 8-bit curve's texels
    // are decoded by the sampler (the texture read through its decoding format); linear ones
    // are drawn converted into a copy. Others are converted as the program samples them.
    bool converts_before_filtering(const Vulkan::Image& texture) const;
    const Texture* filtered_in_frame_space(const Vulkan::TextureRef& texture);
    // A client's texture on the device, through the caches (which hold it weakly: a new
    // texture at the same address replaces it), in the space the fill names or its own.
    Vulkan::TextureRef client_texture(const Fill::Image& image, const AffineTransform& m);
    // A shared surface's pixels uploaded through the caches, as sRGB, premultiplied. Nothing
    // tells when a client writes into the surface's memory: the cache is keyed by what the
    // pixels hold as well, so that a changed surface is read again (the cache of what it
    // held before ages out unused).
    Vulkan::TextureRef shared_surface_texture(const Fill::Image& image, const AffineTransform& m);
    // A particle stroke's image, prepared once a frame through the device's caches as an
    // image fill's is: later frames find the texture the first one made. The image is read
    // at its full size with the default sampling (no transform), as its frames are cut from
    // its texels. A texture the device cannot make leaves the stroke without particles.
    void prepare_particle_image(const Coverage::CustomStroke& stroke);
    // The particle images of the stroke objects the chain clips by, as an item's are.
    void prepare_clip_particle_images(const DisplayList::ClipNode* chain);
    // The texture of the image's cache on the device, found or made for the request the
    // sampling data and transform (none: the image's own level) ask of it.
    Vulkan::TextureRef cached_texture(const ImageObject& image, const Fill::ImageData* data, const AffineTransform* m);

    Vulkan::Device& device_;
    Vulkan::Frame& frame_;
    const ColorSpace space_;
    std::unordered_map<const Fill::Image*, const Texture*> textures_;
    // Particle stroke objects' images' textures, by image (null: the device made none).
    std::unordered_map<const ImageObject*, const Texture*> particle_textures_;
};

} // namespace QX::GPURender
