// Image elements after reading: what the reader loaded (kind), the size it
// completed and the box the node reports; and which files it refuses to read.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <DKFoundation/Base64.h>
#include <GXGraphics/GXImageCodecs.h>

#include "DrawingSupport.h"
#include "TestSupport.h"
#include "nodes/SVGImage.h"
#include "reader/SVGImageLoader.h"

using namespace scalvex;
using namespace scalvex::test;

namespace {

std::string pngDataURL(size_t width, size_t height) {
    std::vector<uint8_t> pixels(width * height * 4, 255);
    GXImage image = GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(),
                                            GXBitmapInfo{GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                            pixels);
    std::vector<uint8_t> png = GXImageEncodePNG(image);
    return "data:image/png;base64," + dk::base64Encode(png.data(), png.size());
}

// A red PNG; with overrunText, a text chunk ahead of its image data declares 1.5 GB
// that the file does not hold.
std::string redPNGDataURL(size_t side, bool overrunText) {
    std::vector<uint8_t> pixels(side * side * 4, 0);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 3] = 255;
    GXImage image = GXImage::makeWithBitmap(side, side, 8, side * 4, GXColorSpace::sRGB(),
                                            GXBitmapInfo{GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                            pixels);
    std::vector<uint8_t> png = GXImageEncodePNG(image);
    if (overrunText) {
        const uint8_t chunk[] = {0x60, 0, 0, 0x19, 't', 'E', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
        png.insert(png.begin() + 33, std::begin(chunk), std::end(chunk)); // after the signature and IHDR
    }
    return "data:image/png;base64," + dk::base64Encode(png.data(), png.size());
}

std::string svgDataURL(const std::string& text, const std::string& mediaType = "image/svg+xml") {
    return "data:" + mediaType + ";base64," +
           dk::base64Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A blue PNG of 40 x 20.
std::string bluePNG() {
    std::vector<uint8_t> pixels(40 * 20 * 4, 0);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i + 2] = pixels[i + 3] = 255;
    GXImage image = GXImage::makeWithBitmap(40, 20, 8, 40 * 4, GXColorSpace::sRGB(),
                                            GXBitmapInfo{GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                            pixels);
    std::vector<uint8_t> png = GXImageEncodePNG(image);
    return std::string(png.begin(), png.end());
}

// A document of 10 x 5 filled with blue.
const char* const kBlueSVG =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 5'><rect width='10' height='5' fill='blue'/></svg>";

// text in a gzip stream of one stored block.
std::string gzipped(const std::string& text) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : text) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    crc = ~crc;
    const auto size = static_cast<uint16_t>(text.size());
    std::string out = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, '\x03', 1};
    for (uint16_t half : {size, static_cast<uint16_t>(~size)}) out += {char(half & 0xFF), char(half >> 8)};
    out += text;
    for (uint32_t word : {crc, static_cast<uint32_t>(text.size())})
        for (int shift = 0; shift < 32; shift += 8) out += char((word >> shift) & 0xFF);
    return out;
}

SVGImage* firstImage(const DKRef<SCXDocumentRef>& document) {
    SVGRootNode* root = rootOf(document);
    if (!root || root->children().empty()) return nullptr;
    return dynamic_cast<SVGImage*>(root->children()[0]);
}

DKRef<DKDictionaryRef> securityLevel(int level) {
    DKRef<DKNumberRef> number = DKRef<DKNumberRef>::adopt(DKNumberCreateWithInt64(level));
    DKTypeRef keys[] = {SCXDocumentOptionSecurityLevelKey};
    DKTypeRef values[] = {number.get()};
    return DKRef<DKDictionaryRef>::adopt(DKDictionaryCreate(keys, values, 1));
}

} // namespace

TEST(ImageReading, NodesHoldTheirContentAndCompleteTheirSize) {
    const std::string png = pngDataURL(40, 20);
    const std::string nested = svgDataURL("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 5'/>");
    const std::string plain = svgDataURL("plain text");
    struct Case {
        const char* name;
        std::string attributes;
        SVGImage::Kind kind;
        GXRect box;
        const char* url; // the node's URL text; null for none
    };
    const Case cases[] = {
        {"raster with its own size", "href='" + png + "'", SVGImage::raster, GXRect(0, 0, 40, 20), png.c_str()},
        {"raster with a width only", "x='5' y='6' width='100' href='" + png + "'", SVGImage::raster,
         GXRect(5, 6, 100, 50), png.c_str()},
        {"raster with a height only", "height='10' href='" + png + "'", SVGImage::raster, GXRect(0, 0, 20, 10),
         png.c_str()},
        {"written view box has no effect", "viewBox='0 0 1 1' href='" + png + "'", SVGImage::raster,
         GXRect(0, 0, 40, 20), png.c_str()},
        {"nested document with a height only", "height='30' href='" + nested + "'", SVGImage::document,
         GXRect(0, 0, 60, 30), nested.c_str()},
        {"nothing loadable", "xlink:href='missing.png'", SVGImage::none, GXRect(0, 0, 300, 150), "missing.png"},
        {"spaces in the reference are dropped", "href=' images/a b.png '", SVGImage::none, GXRect(0, 0, 300, 150),
         "images/ab.png"},
        {"not a URL", "href='caf\xC3\xA9.png'", SVGImage::none, GXRect(0, 0, 300, 150), nullptr},
        {"no reference", "width='10' height='20'", SVGImage::none, GXRect(0, 0, 10, 20), nullptr},
        {"not an image", "width='7' href='" + plain + "'", SVGImage::none, GXRect(0, 0, 7, 150), plain.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DKRef<SCXDocumentRef> document = readDocument(svg("<image " + c.attributes + "/>"));
        SVGImage* image = firstImage(document);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->kind(), c.kind);
        EXPECT_EQ(image->boundingBox(kSCXNodeBoundingBoxPlain), c.box);
        EXPECT_EQ(image->rasterImage() != nullptr, c.kind == SVGImage::raster);
        EXPECT_EQ(image->svgImage() != nullptr, c.kind == SVGImage::document);
        if (!c.url) {
            EXPECT_EQ(image->url(), nullptr);
            continue;
        }
        ASSERT_NE(image->url(), nullptr);
        EXPECT_STREQ(DKStringGetCStringPtr(DKURLGetString(image->url())), c.url);
        EXPECT_EQ(DKURLGetBaseURL(image->url()), nullptr) << "made without a base";
    }
}

// Every kind of reference, read from a file at each security level: data in
// the document is always read, and waits to be asked for when the node's size
// does not need it; files only from level 1; nothing from the network. Once
// asked, the node holds what it held when everything was read at once, and
// draws its content, or the placeholder when asked to, or nothing.
TEST(ImageReading, EveryReferenceAnswersWhatItHoldsAtEachSecurityLevel) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("svg-image-levels-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "blue.svg") << kBlueSVG;
    std::ofstream(folder / "blue.png", std::ios::binary) << bluePNG();
    const std::string png = bluePNG();
    const std::string rasterURL =
        "data:image/png;base64," + dk::base64Encode(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    const std::string svgURL = svgDataURL(kBlueSVG);
    const std::string svgFile = "file://" + (folder / "blue.svg").string();
    // Resolving dot segments against the document's folder would make this
    // document's namespace end in "/b".
    const std::string dotted = "data:image/svg+xml,%3Csvg%20xmlns='http://www.w3.org/2000/svg'%20viewBox='0%200%2010"
                               "%205'%20id='a/../b'%3E%3Crect%20width='10'%20height='5'%20fill='blue'/%3E%3C/svg%3E";
    constexpr bool sized = true, byContent = false;
    struct Case {
        const char* name;
        std::string href;
        int level;
        bool sized; // both width and height written
        bool allowed;
        SVGImage::Kind kind;
        bool waits; // after reading, until asked
    };
    const Case cases[] = {
        {"raster", rasterURL, 0, sized, true, SVGImage::raster, true},
        {"raster sized by its content", rasterURL, 0, byContent, true, SVGImage::raster, false},
        {"document", svgURL, 0, sized, true, SVGImage::document, true},
        {"document sized by its content", svgURL, 1, byContent, true, SVGImage::document, false},
        {"document without a media type", svgDataURL(kBlueSVG, ""), 2, sized, true, SVGImage::document, true},
        // Not read as a document: its text is not XML.
        {"compressed document", svgDataURL(gzipped(kBlueSVG)), 0, sized, true, SVGImage::none, true},
        {"document with dot segments", dotted, 1, sized, true, SVGImage::document, true},
        {"unknown payload", svgDataURL("plain text", ""), 0, sized, true, SVGImage::none, true},
        {"unknown payload sized by its content", svgDataURL("plain text", ""), 0, byContent, true, SVGImage::none,
         false},
        {"file at level 0", svgFile, 0, sized, false, SVGImage::none, false},
        {"file at level 1", svgFile, 1, sized, true, SVGImage::document, false},
        {"file at level 2", svgFile, 2, byContent, true, SVGImage::document, false},
        {"file beside the document at level 0", "blue.png", 0, sized, false, SVGImage::none, false},
        {"file beside the document at level 1", "blue.png", 1, byContent, true, SVGImage::raster, false},
        {"network at level 1", "http://127.0.0.1:9/blue.png", 1, sized, false, SVGImage::none, false},
        {"network at level 2", "http://127.0.0.1:9/blue.png", 2, sized, true, SVGImage::none, false},
    };
    for (const Case& c : cases) {
        for (bool placeholder : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (placeholder ? ", placeholder shown" : ", placeholder hidden"));
            const std::string size = c.sized ? "width='80' height='40'" : "height='40'";
            std::ofstream(folder / "document.svg", std::ios::trunc)
                << svg("<image stroke-width='4' " + size + " href=\"" + c.href + "\"/>", "width='100' height='100'");
            DKRef<DKNumberRef> level = DKRef<DKNumberRef>::adopt(DKNumberCreateWithInt64(c.level));
            DKTypeRef keys[] = {SCXDocumentOptionSecurityLevelKey, SCXDocumentOptionShowPlaceholderKey};
            DKTypeRef values[] = {level.get(), placeholder ? kDKBooleanTrue : kDKBooleanFalse};
            DKRef<DKDictionaryRef> options = DKRef<DKDictionaryRef>::adopt(DKDictionaryCreate(keys, values, 2));
            DKRef<DKURLRef> url =
                DKRef<DKURLRef>::adopt(DKURLCreateWithFileSystemPath((folder / "document.svg").c_str(), false));
            DKRef<SCXDocumentRef> document =
                DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromURL(url.get(), options.get()));
            SVGImage* image = firstImage(document);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->contentPending(), c.waits);
            EXPECT_EQ(image->allowedByReader(), c.allowed);
            EXPECT_EQ(SCXImageGetType(RefFromObject<SCXNodeRef>(static_cast<SVGNode*>(image))), c.kind);
            EXPECT_EQ(image->showPlaceholder(), c.kind == SVGImage::none && placeholder);
            // Nothing to follow, an unwritten width is the default one.
            const bool defaultWidth = c.kind == SVGImage::none && !c.sized;
            EXPECT_EQ(image->boundingBox(kSCXNodeBoundingBoxPlain), GXRect(0, 0, defaultWidth ? 300 : 80, 40));
            ASSERT_NE(image->url(), nullptr);
            EXPECT_EQ(DKURLGetBaseURL(image->url()), nullptr) << "made without a base";

            const Canvas canvas = draw(document, 100, 100);
            const RGBA edge = c.kind != SVGImage::none ? kBlue : placeholder ? kRed : kClear;
            const RGBA inside = c.kind != SVGImage::none ? kBlue : kClear; // off the placeholder's diagonals
            expectNear(canvas.at(1, 20), edge, 40);
            expectNear(canvas.at(20, 15), inside);
        }
    }
    fs::remove_all(folder);
}

// A copy keeps its URL, made absolute, and outlives the original. One made
// without a base, as the reader makes them, is shared rather than parsed again.
TEST(ImageReading, CopyKeepsTheURL) {
    DKRef<SCXDocumentRef> document = readDocument(svg("<image href='data:,x'/>"));
    SVGImage* image = firstImage(document);
    ASSERT_NE(image, nullptr);
    SVGRef<SVGNode> copy = SVGRef<SVGNode>::adopt(image->copy());
    EXPECT_EQ(dynamic_cast<SVGImage*>(copy.get())->url(), image->url());
    document = DKRef<SCXDocumentRef>();
    auto* copied = dynamic_cast<SVGImage*>(copy.get());
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(copied->url(), nullptr);
    EXPECT_STREQ(DKStringGetCStringPtr(DKURLGetString(copied->url())), "data:,x");
}

// A data URL is judged by its scheme while the document is read and made
// into a URL only when its content is loaded: one whose text is no URL waits
// like any other, then holds nothing and shows the placeholder.
TEST(ImageReading, ADataURLIsMadeWhenItsContentIsLoaded) {
    DKRef<SCXDocumentRef> document =
        readDocument(svg("<image stroke-width='4' width='80' height='40' href='data:image/svg+xml,&lt;svg/&gt;'/>",
                         "width='100' height='100'"));
    SVGImage* image = firstImage(document);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->allowedByReader());
    EXPECT_TRUE(image->contentPending());
    EXPECT_EQ(image->kind(), SVGImage::none);
    EXPECT_EQ(image->url(), nullptr);
    const Canvas canvas = draw(document, 100, 100);
    expectNear(canvas.at(1, 20), kRed, 40);
}

// An href set after reading replaces the URL the reader made from the text:
// the new one is made from the new text, whether it lies in the document or
// out of it.
TEST(ImageReading, AnHrefSetLaterReplacesTheWrittenOne) {
    struct Case {
        const char* name;
        const char* written;
        const char* set;
    };
    const Case cases[] = {
        {"data for data", "data:,x", "data:,y"},
        {"data for a file", "data:,x", "file:///nowhere/picture.png"},
        {"a file for data", "file:///nowhere/picture.png", "data:,y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DKRef<SCXDocumentRef> document = readDocument(svg(std::string("<image href='") + c.written + "'/>"));
        SVGImage* image = firstImage(document);
        ASSERT_NE(image, nullptr);
        ASSERT_NE(image->url(), nullptr);
        EXPECT_STREQ(DKStringGetCStringPtr(DKURLGetString(image->url())), c.written);
        SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(image->attributes()->createShallowCopy());
        map->setAttribute(atom::href, c.set);
        image->setAttributes(map.get());
        ASSERT_NE(image->url(), nullptr);
        EXPECT_STREQ(DKStringGetCStringPtr(DKURLGetString(image->url())), c.set);
    }
}

TEST(ImageReading, OnlyRegularFilesOfBoundedSizeAreRead) {
    namespace fs = std::filesystem;
    fs::path directory = fs::temp_directory_path() / ("svg-image-files-" + std::to_string(getpid()));
    fs::create_directories(directory);
    fs::path fifo = directory / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::path regular = directory / "small.svg";
    std::ofstream(regular) << "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='4'/>";
    fs::path large = directory / "large.bin";
    {
        std::ofstream out(large, std::ios::binary);
        out.seekp(SVGImageLoader::kMaximumFileBytes);
        out.put('x');
    }
    struct Case {
        fs::path path;
        bool read;
    };
    // A device that never ends, a pipe no one writes to, a directory and a file
    // beyond the limit are refused without reading.
    const Case cases[] = {{"/dev/zero", false}, {fifo, false}, {directory, false}, {large, false}, {regular, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(ReadRegularFile(c.path.string(), SVGImageLoader::kMaximumFileBytes).has_value(), c.read);
        DKRef<DKDictionaryRef> options = securityLevel(2);
        DKRef<SCXDocumentRef> document =
            readDocument(svg("<image href='file://" + c.path.string() + "'/>"), options.get());
        SVGImage* image = firstImage(document);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->kind(), c.read ? SVGImage::document : SVGImage::none);
    }
    fs::remove_all(directory);
}

// What an image loaded belongs to its document: releasing the document
// releases it, and nothing is kept for later documents.
TEST(ImageReading, ContentGoesWithItsDocument) {
    const std::string nested = svgDataURL("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>");
    SVGRef<SVGDocument> content;
    {
        DKRef<SCXDocumentRef> document = readDocument(svg("<image href='" + nested + "'/>"));
        SVGImage* image = firstImage(document);
        ASSERT_NE(image, nullptr);
        ASSERT_NE(image->svgImage(), nullptr);
        content = SVGRef<SVGDocument>::retain(image->svgImage());
        EXPECT_GT(content->getRetainCount(), 1);
    }
    EXPECT_EQ(content->getRetainCount(), 1) << "only this test holds the nested document now";

    DKRef<SCXDocumentRef> again = readDocument(svg("<image href='" + nested + "'/>"));
    EXPECT_NE(firstImage(again)->svgImage(), content.get()) << "a new document loads its own content";
}

TEST(ImageReading, AnImageWhoseChunkOverrunsItsFileIsLeftOutAndTheRestDraws) {
    DKRef<SCXDocumentRef> document =
        readDocument(svg("<image width='50' height='100' preserveAspectRatio='none' href='" + redPNGDataURL(16, false) +
                             "'/><image x='50' width='50' height='100' href='" + redPNGDataURL(16, true) + "'/>",
                         "viewBox='0 0 100 100'"));
    ASSERT_TRUE(document.get());
    SVGRootNode* root = rootOf(document);
    ASSERT_EQ(root->children().size(), 2u);
    EXPECT_EQ(dynamic_cast<SVGImage*>(root->children()[0])->kind(), SVGImage::raster);
    EXPECT_EQ(dynamic_cast<SVGImage*>(root->children()[1])->kind(), SVGImage::none);

    const Canvas canvas = draw(document, 100, 100);
    expectNear(canvas.at(25, 50), kRed);
    expectNear(canvas.at(62, 50), kClear); // off the diagonals of a placeholder
}

// Embedded data (a raster image or a nested document) whose image is sized by
// its attributes is loaded when the image is first asked for it, once, on
// whichever thread asks first; until then the node answers as if it had been
// loaded while reading. A node kept past its document still loads it, and
// broken data gives the node that reading it at once gave.
TEST(ImageReading, EmbeddedDataIsLoadedWhenFirstAskedFor) {
    const std::string png = pngDataURL(40, 20);
    std::string broken = redPNGDataURL(16, false);
    broken.resize(broken.size() - 40); // the signature reads as PNG, the image data is cut short
    // The signature reads as PNG; the payload past it is not Base64, which
    // only decoding all of it tells.
    std::string notBase64 = redPNGDataURL(16, false);
    notBase64.insert(notBase64.size() - 20, "*");
    const std::string sized = "<image width='80' height='30' href='" + png + "'/>";

    struct Case {
        const char* name;
        std::string document;
        bool waits;
        SVGImage::Kind kind;
        GXRect viewBox;
    };
    const Case cases[] = {
        {"sized raster", svg(sized), true, SVGImage::raster, GXRect(0, 0, 40, 20)},
        {"sized broken raster", svg("<image width='80' height='30' href='" + broken + "'/>"), true, SVGImage::none,
         GXRect()},
        {"sized raster broken past its signature", svg("<image width='80' height='30' href='" + notBase64 + "'/>"),
         true, SVGImage::none, GXRect()},
        {"raster sized by its content", svg("<image width='80' href='" + png + "'/>"), false, SVGImage::raster,
         GXRect(0, 0, 40, 20)},
        {"broken raster sized by its content", svg("<image width='80' href='" + notBase64 + "'/>"), false,
         SVGImage::none, GXRect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DKRef<SCXDocumentRef> document = readDocument(c.document);
        SVGImage* image = firstImage(document);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->contentPending(), c.waits);
        EXPECT_EQ(image->viewBox(), c.viewBox);
        EXPECT_FALSE(image->contentPending());
        EXPECT_EQ(image->kind(), c.kind);
        EXPECT_EQ(image->showPlaceholder(), c.kind == SVGImage::none);
    }

    // Asked for on several threads at once, and past the document: each node
    // loads once, and two nodes naming the same data share one reading of it.
    struct Payload {
        const char* name;
        std::string href;
        SVGImage::Kind kind;
        GXRect viewBox;
    };
    const Payload payloads[] = {
        {"raster", png, SVGImage::raster, GXRect(0, 0, 40, 20)},
        {"document", svgDataURL("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 5'/>"), SVGImage::document,
         GXRect(0, 0, 10, 5)},
    };
    for (const Payload& payload : payloads) {
        const std::string twice = "<image width='80' height='30' href='" + payload.href + "'/>";
        for (bool keptPastDocument : {false, true}) {
            SCOPED_TRACE(std::string(payload.name) + (keptPastDocument ? " past its document" : " on several threads"));
            DKRef<SCXDocumentRef> document = readDocument(svg(twice + twice));
            SVGRootNode* root = rootOf(document);
            ASSERT_EQ(root->children().size(), 2u);
            SVGRef<SVGImage> first = SVGRef<SVGImage>::retain(dynamic_cast<SVGImage*>(root->children()[0]));
            SVGRef<SVGImage> second = SVGRef<SVGImage>::retain(dynamic_cast<SVGImage*>(root->children()[1]));
            ASSERT_TRUE(first && second);
            ASSERT_TRUE(first->contentPending());
            ASSERT_TRUE(second->contentPending());
            if (keptPastDocument) document = DKRef<SCXDocumentRef>();
            std::vector<const void*> seen(4, nullptr);
            std::vector<std::thread> threads;
            for (size_t i = 0; i < seen.size(); ++i) {
                threads.emplace_back([&, i] {
                    const SVGRef<SVGImage>& node = i % 2 ? second : first;
                    if (payload.kind == SVGImage::raster) seen[i] = node->rasterImage();
                    else seen[i] = node->svgImage();
                });
            }
            for (std::thread& thread : threads) thread.join();
            for (const void* content : seen) ASSERT_NE(content, nullptr);
            EXPECT_EQ(seen[0], seen[2]) << "one node loads once";
            if (payload.kind == SVGImage::document) EXPECT_EQ(seen[0], seen[1]) << "both nodes hold one reading";
            for (const SVGRef<SVGImage>& node : {first, second}) {
                EXPECT_EQ(node->kind(), payload.kind);
                EXPECT_EQ(node->viewBox(), payload.viewBox);
                EXPECT_EQ(node->boundingBox(kSCXNodeBoundingBoxPlain), GXRect(0, 0, 80, 30));
            }
            // A copy made before its original loaded holds the content too.
            DKRef<SCXDocumentRef> again = readDocument(svg(twice));
            SVGRef<SVGNode> copy = SVGRef<SVGNode>::adopt(firstImage(again)->copy());
            again = DKRef<SCXDocumentRef>();
            auto* copied = dynamic_cast<SVGImage*>(copy.get());
            ASSERT_NE(copied, nullptr);
            EXPECT_EQ(copied->kind(), payload.kind);
            EXPECT_EQ(copied->viewBox(), payload.viewBox);
        }
    }
}

namespace {
void collectImages(SVGNode* node, std::vector<SVGImage*>& images) {
    if (auto* image = dynamic_cast<SVGImage*>(node)) images.push_back(image);
    for (SVGNode* child : node->children()) collectImages(child, images);
    for (SVGNode* child : node->definitionChildren()) collectImages(child, images);
}
} // namespace

// A use of an embedded image copies it with its content still to be loaded:
// reading the document decodes nothing, and drawing decodes and draws it.
TEST(ImageReading, AUseOfEmbeddedDataLeavesItToBeLoadedWhenDrawn) {
    struct Case {
        const char* name;
        std::string href;
        SVGImage::Kind kind;
    };
    const std::string blueDocument = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'>"
                                     "<rect width='16' height='16' fill='blue'/></svg>";
    const Case cases[] = {
        {"raster", redPNGDataURL(16, false), SVGImage::raster},
        {"document", svgDataURL(blueDocument), SVGImage::document},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DKRef<SCXDocumentRef> document =
            readDocument(svg("<defs><image id='i' width='50' height='100' preserveAspectRatio='none' href='" + c.href +
                                 "'/></defs><use href='#i' x='50'/>",
                             "width='100' height='100'"));
        std::vector<SVGImage*> images;
        collectImages(rootOf(document), images);
        ASSERT_EQ(images.size(), 2u) << "the definition and the use's copy";
        for (SVGImage* image : images) {
            EXPECT_TRUE(image->contentPending());
            // The data stays the document's text, shared by the copy, rather
            // than copied into an attribute of each.
            EXPECT_NE(image->attributes()->writtenText(atom::href), nullptr);
        }
        EXPECT_EQ(images[0]->attributes()->writtenText(atom::href), images[1]->attributes()->writtenText(atom::href));

        const Canvas canvas = draw(document, 100, 100);
        expectNear(canvas.at(75, 50), c.kind == SVGImage::raster ? kRed : kBlue);
        expectNear(canvas.at(25, 50), kClear); // a definition is not drawn
        for (SVGImage* image : images) EXPECT_EQ(image->kind(), c.kind);
    }
}
