#pragma once

// The bytes of one image asset: a base variant and optional per-language
// variants. Variants are shared objects whose bytes never change, so copies of
// an asset file share them and every value derived from their bytes can be
// cached in them for good.

#include <FacetryModel/FacetryModelExport.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKPasteboard.h>
#include <DKFoundation/DKURL.h>
#include <FacetryModel/AssetName.h>
#include <FacetryModel/HitMask.h>
#include <FacetryModel/IconColor.h>
#include <FacetryModel/Localization.h>
#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>
#include <GXGraphics/GXPath.h>
#include <Scalvex/SCXBase.h>

namespace facetry {

// The colour space taken for SVG colours that name none.
enum class AssumedSVGColorSpace { displayP3 };

class FACETRY_MODEL_EXPORT AssetFile {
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
                                              bool mirrorBaseAsset, std::optional<Localization::LanguageID> languageID);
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

        bool operator==(const ThumbnailSpecification&) const = default;
    };

    // The selected variant's raster image at its own size over a solid colour.
    struct BacktoppedImageSpecification {
        IconColor backstopColor;
        ResolutionContext context;

        bool operator==(const BacktoppedImageSpecification&) const = default;
    };

    // A decoded asset: a bitmap or an SVG document of the SVG framework.
    struct Image {
        std::variant<GXImage, DKRef<SCXDocumentRef>> value;
        // The reading asked for the base variant mirrored: a bitmap comes flipped
        // already, and so does a document, mirrored in place when it was read.
        bool mirrored = false;

        const GXImage* bitmap() const { return std::get_if<GXImage>(&value); }
        DKRef<SCXDocumentRef> svgDocument() const {
            const auto* document = std::get_if<DKRef<SCXDocumentRef>>(&value);
            return document ? *document : nullptr;
        }
        // A bitmap's pixel size or an SVG document's canvas size.
        GXSize size() const;
    };

    // An image with the size in points at which it is shown: the interface's
    // image objects are made from it.
    struct SizedImage {
        GXImage image;
        GXSize size;
        double scale = 1;
        std::string accessibilityLabel;

        bool operator==(const SizedImage&) const = default;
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

        // A thumbnail specification once the variant is chosen: the thumbnail caches' key.
        struct ThumbnailKey {
            GXSize size;
            double scale;
            std::optional<GXSize> sourceFocusSize;
            VariantResolvedContext context;
            bool operator==(const ThumbnailKey&) const = default;
        };
        struct BacktoppedKey {
            IconColor backstopColor;
            VariantResolvedContext context;
            bool operator==(const BacktoppedKey&) const = default;
        };

    private:
        friend class AssetFile;
        template <typename Value>
        using ByContext = std::map<VariantResolvedContext, std::optional<Value>>;
        template <typename Key, typename Value>
        using ByEqualKey = std::vector<std::pair<Key, std::optional<Value>>>;

        const std::shared_ptr<const Data> data_;
        // Every cache keeps failed derivations too, so they are not tried again.
        mutable ByEqualKey<ThumbnailKey, GXImage> cachedGXThumbnails_;
        mutable ByEqualKey<ThumbnailKey, SizedImage> cachedDKThumbnails_;
        mutable ByContext<HitMask> cachedHitMasks_;
        mutable ByContext<HitMask::RectangleIntersector> cachedRectangleIntersectors_;
        mutable ByContext<GXRect> cachedVisualBounds_;
        mutable ByContext<GXRect> cachedAlignmentBounds_;
        mutable ByContext<GXPath> strokeHighlights_;
        mutable ByContext<GXImage> fillHighlights_;
        mutable ByContext<GXImage> cachedGXImages_;
        mutable ByEqualKey<BacktoppedKey, GXImage> cachedGXBacktoppedImages_;
        mutable ByContext<SizedImage> cachedViewImages_;
        mutable std::map<VariantResolvedContext, DKRef<SCXDocumentRef>> cachedSVGs_;
        mutable ByContext<GXImage> cachedBitmaps_;
        // Every layer's frame asks for its content size, once per drawing read.
        mutable ByContext<GXSize> cachedImageSizes_;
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

    // The selected variant decoded: its SVG document when the context reads the
    // bytes as SVG and they parse, else its bitmap; none when neither can be read.
    // The base variant comes mirrored when the context asks. Cached in the variant.
    std::optional<Image> image(const ResolutionContext& context) const;
    // The size of that image: a bitmap's pixel size or an SVG document's canvas
    // size. Cached in the variant.
    std::optional<GXSize> imageSize(const ResolutionContext& context) const;

    // The selected variant's raster image: an SVG document drawn at one pixel
    // per canvas unit (canvas size truncated), or the bitmap. None when neither
    // can be read, or when the raster would exceed the graphics library's image
    // limits. Cached in the variant.
    std::optional<GXImage> gxImage(const ResolutionContext& context) const;
    // That raster image shown at one point per pixel, with an empty label.
    std::optional<SizedImage> viewImage(const ResolutionContext& context) const;
    // None for a thumbnail without pixels; a source that cannot be read leaves
    // the thumbnail transparent. SVG documents are drawn as vectors at the
    // thumbnail's scale. Cached in the variant.
    std::optional<GXImage> gxThumbnail(const ThumbnailSpecification& specification) const;
    // That thumbnail shown at the specification's size in points.
    std::optional<SizedImage> dkThumbnail(const ThumbnailSpecification& specification) const;
    // None when the variant gives no raster image. Cached.
    std::optional<GXImage> gxBacktoppedImage(const BacktoppedImageSpecification& specification) const;
    // The selected variant's own bytes under their image type, neither mirrored
    // nor converted; none when they are no readable image. Not cached.
    std::optional<DKPasteboardItem> writablePasteboardItem(const ResolutionContext& context) const;

    // The selected variant's coverage, one byte per pixel, in the asset's own
    // pixel space; an SVG document's is that of its raster image. Cached.
    std::optional<HitMask> hitMask(const ResolutionContext& context) const;
    // A quad tree over the hit mask with 32-pixel leaves. Cached.
    std::optional<HitMask::RectangleIntersector> rectangleIntersector(const ResolutionContext& context) const;
    // The smallest rectangle of covered pixels in the asset's own pixel space;
    // none without a hit mask or coverage. Cached in the variant.
    std::optional<GXRect> visualBounds(const ResolutionContext& context) const;
    // The box an asset is aligned by: a bitmap's visual bounds, or the box of an
    // SVG document's shape outlines (curve control points excluded). Cached.
    std::optional<GXRect> alignmentBounds(const ResolutionContext& context) const;
    // Black wherever the asset has ink, with the asset's own alpha. Cached.
    std::optional<GXImage> fillHighlight(const ResolutionContext& context) const;
    // The outline drawn around a selected layer: an SVG document's shapes, or the
    // traced and smoothed outlines of a bitmap's coverage, falling back to the
    // covered rectangle when tracing gives noisy outlines. Cached.
    std::optional<GXPath> strokeHighlight(const ResolutionContext& context) const;
    // One traced outline with straight runs reduced and staircases cut into
    // diagonals; none when its edges stay noisy.
    static std::optional<GXPath> highlightPath(const HitMask::Outline& outline);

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
    // parse, with the context's colour space for untagged colours; mirrored in
    // place when the context is.
    static DKRef<SCXDocumentRef> variantSVG(const Variant& variant, const VariantResolvedContext& resolved);
    // The variant's decoded bitmap, mirrored when asked; the assumed type is not consulted.
    static std::optional<GXImage> variantBitmap(const Variant& variant, const VariantResolvedContext& resolved);
    static std::optional<GXImage> variantGXImage(const Variant& variant, const VariantResolvedContext& resolved);
    static std::optional<GXImage> variantThumbnail(const Variant& variant, const Variant::ThumbnailKey& key);
    static std::optional<HitMask> variantHitMask(const Variant& variant, const VariantResolvedContext& resolved);

    std::shared_ptr<const Variant> baseVariant_;
    std::unordered_map<Localization::LanguageID, std::shared_ptr<const Variant>> localizedVariants_;
};

struct FACETRY_MODEL_EXPORT NamedAssetFile {
    AssetName name;
    AssetFile assetFile;

    bool operator==(const NamedAssetFile&) const = default;
};

// An image brought in from a file, a folder or the pasteboard: the bytes as the
// base variant of a new asset file, the file name to store it under and, for
// folder imports, the folder's name as a suggested group name. PNG, JPEG, HEIC,
// HEIF and SVG files are kept as they are; any other file the image decoders can
// read is stored as PNG. Import (IncomingImageAssetImport.cpp) throws the
// suite's errors, each naming the file in curly quotes.
struct FACETRY_MODEL_EXPORT IncomingImageAsset {
    std::string sourceFilename;
    AssetFile assetFile;
    std::optional<std::string> suggestedGroupName;

    // The bytes unchecked.
    static IncomingImageAsset fromData(AssetFile::Data data, std::string sourceFilename,
                                       std::optional<std::string> suggestedGroupName = std::nullopt);
    // One file; refused when its type is unknown, it cannot be read or converted,
    // or its bytes give no image.
    static IncomingImageAsset fromFile(const DKURL& url, std::optional<std::string> suggestedGroupName = std::nullopt);
    // A folder's image files, recursively and in name order (hidden files and the
    // insides of packages skipped), each suggesting its own folder's name as
    // group; anything else as one file. The first failing file fails the whole call.
    static std::vector<IncomingImageAsset> assets(const DKURL& url);

    // Whether the pasteboard offers what extraction takes (file URLs, image data of
    // a kind it reads) or text that looks like an SVG document, judged by the same
    // rules extraction follows.
    static bool canImportFromPasteboard(const DKPasteboard& pasteboard);
    // Through the item's first usable offer: file URLs, then image data, then text
    // that looks like an SVG document and parses as one. Missing data gives no
    // asset; a file that fails, and image data that gives no image, are thrown.
    static std::vector<IncomingImageAsset> extractAssetsFromPasteboardItem(const DKPasteboardItem& item);
    // Every item in order; an item that fails contributes nothing, and the first failure
    // is kept in `firstFailure` when one is given, for a caller left with nothing to paste.
    static std::vector<IncomingImageAsset> extractAssetsFromPasteboardItems(
        const std::vector<DKPasteboardItem>& items, std::optional<DKError>* firstFailure = nullptr);
    static std::vector<IncomingImageAsset> extractAssetsFromPasteboard(const DKPasteboard& pasteboard);

    // The content types the image decoders read, the ones stored unchanged, both
    // together, and what a drop or paste may offer (those types, file URLs and folders).
    static const std::set<std::string>& importableTypes();
    static const std::set<std::string>& directlySupportedTypes();
    static const std::set<std::string>& importableOrDirectlySupportedTypes();
    static const std::vector<std::string>& assetDropTypes();
    static const std::vector<std::string>& assetDropPasteboardTypes();

    AssetName assetName() const { return AssetName(sourceFilename); }
    NamedAssetFile namedAssetFile() const { return {assetName(), assetFile}; }
};

} // namespace facetry
