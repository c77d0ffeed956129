#pragma once

// The bytes of one image asset: a base variant and optional per-language
// variants. Variants are shared objects whose bytes never change, so copies of
// an asset file share them and every value derived from their bytes can be
// cached in them for good.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include <FacetryModel/AssetName.h>
#include <FacetryModel/HitMask.h>
#include <FacetryModel/IconColor.h>
#include <GXGraphics/GXImage.h>
#include <FacetryModel/Localization.h>
#include <GXGraphics/GXGeometry.h>

// A parsed SVG document of the SVG framework.
struct SCXOpaqueDocument;

namespace facetry {

// The colour space taken for SVG colours that name none.
enum class AssumedSVGColorSpace { displayP3 };

class AssetFile {
public:
    using Data = std::vector<std::uint8_t>;

    // How to read an asset: which variant, as which type, with which colour space.
    struct ResolutionContext {
        std::optional<AssetFileType> assumedFileType;
        std::optional<AssumedSVGColorSpace> assumedSVGColorSpace;
        bool mirrorBaseAsset = false;
        std::optional<Localization::LanguageID> languageID;

        // The file type from the name's extension; no name gives none.
        static ResolutionContext forAssetName(const std::optional<AssetName>& assetName,
                                              std::optional<AssumedSVGColorSpace> assumedSVGColorSpace,
                                              bool mirrorBaseAsset,
                                              std::optional<Localization::LanguageID> languageID);
        static ResolutionContext unqualified(std::optional<AssetFileType> assumedFileType) {
            return {assumedFileType, std::nullopt, false, std::nullopt};
        }
        // The type presumed from the file name's extension.
        static ResolutionContext unqualifiedFileName(const std::string& fileName) {
            return unqualified(AssetName(fileName).presumedFileType());
        }

        bool operator==(const ResolutionContext&) const = default;
    };

    // What is left of a context once a variant is chosen: the key of the caches.
    struct VariantResolvedContext {
        bool mirrored = false;
        std::optional<AssetFileType> assumedFileType;
        std::optional<AssumedSVGColorSpace> assumedSVGColorSpace;

        auto operator<=>(const VariantResolvedContext&) const = default;
    };

    // A thumbnail: the selected variant fitted, centred, into `size` points at
    // `scale` pixels per point; only a centred part of `sourceFocusSize` when given.
    struct ThumbnailSpecification {
        GXSize size;
        double scale = 1;
        std::optional<GXSize> sourceFocusSize;
        ResolutionContext context;
    };

    // The selected variant's raster image at its own size over a solid colour.
    struct BacktoppedImageSpecification {
        IconColor backstopColor;
        ResolutionContext context;
    };

    class Variant {
    public:
        explicit Variant(Data data) : data_(std::make_shared<const Data>(std::move(data))) {}
        explicit Variant(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
        Variant(const Variant&) = delete;
        Variant& operator=(const Variant&) = delete;

        const Data& data() const { return *data_; }
        // The bytes never change, so snapshots share them instead of copying.
        const std::shared_ptr<const Data>& sharedData() const { return data_; }

    private:
        friend class AssetFile;
        const std::shared_ptr<const Data> data_;
        mutable std::map<VariantResolvedContext, std::optional<GXSize>> imageSizes_;
        mutable std::map<VariantResolvedContext, std::optional<HitMask>> hitMasks_;
        mutable std::map<VariantResolvedContext, std::optional<GXRect>> visualBounds_;
        mutable std::map<VariantResolvedContext, std::optional<GXRect>> alignmentBounds_;
        mutable std::map<bool, std::optional<GXImage>> bitmaps_;
        mutable std::map<VariantResolvedContext, std::shared_ptr<const SCXOpaqueDocument>> svgs_;
        mutable std::map<VariantResolvedContext, std::optional<GXImage>> gxImages_;
        mutable std::vector<std::pair<std::tuple<double, double, double, std::optional<std::pair<double, double>>,
                                                 VariantResolvedContext>,
                                      std::optional<GXImage>>>
            thumbnails_;
        mutable std::vector<std::pair<std::pair<IconColor, VariantResolvedContext>, std::optional<GXImage>>>
            backtoppedImages_;
    };

    explicit AssetFile(Data data);
    explicit AssetFile(std::shared_ptr<const Data> data);
    // The whole file at the path; the file system's error is passed on unchanged.
    static AssetFile copyingDataFrom(const std::string& path);

    // The plain bytes of the base variant and of each language's variant.
    struct Snapshot {
        Data baseVariantData;
        std::unordered_map<Localization::LanguageID, Data> variantData;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot() const;
    // Keeps the very base variant object (sharing its caches) and gives every
    // language a new variant object with the same bytes.
    AssetFile clone() const;

    const std::shared_ptr<const Variant>& baseVariant() const { return baseVariant_; }
    const std::unordered_map<Localization::LanguageID, std::shared_ptr<const Variant>>& localizedVariants() const {
        return localizedVariants_;
    }

    // With data, the language gets a new variant (empty caches, even for equal
    // bytes); with none, its variant is removed when it has one.
    void setLocalizedVariant(std::optional<Data> data, const Localization::LanguageID& languageID);
    void setLocalizedVariant(std::shared_ptr<const Data> data, const Localization::LanguageID& languageID);
    template <typename LanguageIDs>
    void removeVariants(const LanguageIDs& languageIDs) {
        for (const auto& languageID : languageIDs) localizedVariants_.erase(languageID);
    }
    bool hasExplicitVariant(const Localization::LanguageID& languageID) const {
        return localizedVariants_.contains(languageID);
    }
    std::vector<Localization::LanguageID> variants() const;

    // A language's own variant is never mirrored; the base variant is mirrored
    // when the context asks for it.
    std::pair<std::shared_ptr<const Variant>, VariantResolvedContext> resolvedVariant(
        const ResolutionContext& context) const;
    // Runs the body with the chosen variant and what is left of the context.
    template <typename Body>
    auto withResolvedVariant(const ResolutionContext& context, Body&& body) const {
        const auto [variant, resolved] = resolvedVariant(context);
        return body(*variant, resolved);
    }

    // A bitmap's pixel size or an SVG document's canvas size; none when the
    // selected variant's bytes cannot be read as either (bytes typed as SVG that
    // do not parse are tried as a bitmap). Cached in the variant.
    std::optional<GXSize> imageSize(const ResolutionContext& context) const;

    // The selected variant's raster image: an SVG document drawn at one pixel
    // per canvas unit (canvas size truncated), or the bitmap; mirrored with the
    // variant. None when neither can be read. Cached in the variant.
    std::optional<GXImage> gxImage(const ResolutionContext& context) const;

    // The selected variant's image for drawing at any size: its SVG document when
    // the context reads the bytes as SVG and they parse, else its decoded bitmap
    // (mirrored with the variant). None when neither can be read. Cached in the variant.
    struct Image {
        std::variant<GXImage, std::shared_ptr<const SCXOpaqueDocument>> value;
        // An SVG document is kept unmirrored; this says it is to be drawn mirrored.
        bool mirrored = false;

        const GXImage* bitmap() const { return std::get_if<GXImage>(&value); }
        std::shared_ptr<const SCXOpaqueDocument> svgDocument() const {
            const auto* document = std::get_if<std::shared_ptr<const SCXOpaqueDocument>>(&value);
            return document ? *document : nullptr;
        }
    };
    std::optional<Image> image(const ResolutionContext& context) const;

    // The selected variant's coverage, one byte per pixel, mirrored with the
    // variant; an SVG document's is that of its raster image. Cached in the variant.
    std::optional<HitMask> hitMask(const ResolutionContext& context) const;
    // The smallest rectangle of covered pixels in the asset's own pixel space;
    // none without a hit mask or coverage. Cached in the variant.
    std::optional<GXRect> visualBounds(const ResolutionContext& context) const;
    // None for a thumbnail without pixels; a source that cannot be read leaves
    // the thumbnail transparent. SVG documents are drawn as vectors at the
    // thumbnail's scale. Cached in the variant.
    std::optional<GXImage> gxThumbnail(const ThumbnailSpecification& specification) const;
    // None when the variant gives no raster image. Cached.
    std::optional<GXImage> gxBacktoppedImage(const BacktoppedImageSpecification& specification) const;

    // The box an asset is aligned by: a bitmap's visual bounds, or the box of an
    // SVG document's shape outlines (curve control points excluded). Cached.
    std::optional<GXRect> alignmentBounds(const ResolutionContext& context) const;

    // The requested name when it is free, else its stem followed by " 2", " 3"...
    // with the requested extension appended.
    template <typename Names>
    static AssetName uniqueFilename(const AssetName& like, const Names& namesInUse) {
        AssetNameSet taken(namesInUse.begin(), namesInUse.end());
        return uniqueFilenameIn(like, taken);
    }
    static AssetName uniqueFilenameIn(const AssetName& like, const AssetNameSet& taken);

    // Equal bytes in the base variant and the same languages with equal bytes.
    bool operator==(const AssetFile& other) const;

private:
    // The variant's SVG document when the context reads its bytes as SVG and they
    // parse, with the context's colour space for untagged colours.
    static std::shared_ptr<const SCXOpaqueDocument> variantSVG(const Variant& variant,
                                                               const VariantResolvedContext& resolved);
    // The variant's decoded bitmap, mirrored when asked; the assumed type is not consulted.
    static std::optional<GXImage> variantBitmap(const Variant& variant, const VariantResolvedContext& resolved);
    // The document drawn at one pixel per canvas unit, mirrored when asked.
    static std::optional<GXImage> rasterisedSVG(const SCXOpaqueDocument& document, bool mirrored);

    std::shared_ptr<const Variant> baseVariant_;
    std::unordered_map<Localization::LanguageID, std::shared_ptr<const Variant>> localizedVariants_;
};

struct NamedAssetFile {
    AssetName name;
    AssetFile assetFile;

    bool operator==(const NamedAssetFile&) const = default;
};

// An image brought in from a file, a folder or the pasteboard.
struct IncomingImageAsset {
    std::string sourceFilename;
    AssetFile assetFile;
    std::optional<std::string> suggestedGroupName;
};

} // namespace facetry
