// Pasteboard contents from anywhere: every damaged, dangerous or oversized
// payload is refused with nothing pasted and the document as it was; what the
// formats allow to be ignored is ignored.

#include <gtest/gtest.h>

#include <FacetryKit/PasteboardMembers.h>
#include <FacetryKit/PasteboardPropertySet.h>
#include <FacetryKit/PropertiesPasteboardCommandHandler.h>
#include <FacetryModel/AssetFile.h>

#include "PasteboardTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using Items = std::vector<DKPasteboardItem>;

// Holds items as they are, so a large payload is not copied on its way in.
class ItemsBackend final : public DKPasteboardBackend {
public:
    // Builds pasteboard contents by hand, sends them down each way into a document and checks what
    // was pasted and, after a refusal, that the document's snapshot is unchanged. Small builders
    // nest: a list of assets goes into assets(), that into a layer's or style's item, and the item
    // onto a pasteboard backed by ItemsBackend. The fixture's tests open a new document for every
    // case, so no outcome depends on the case before. The properties pasteboard is shared and is
    // cleared around each use. The last test needs no document and asks IncomingImageAsset
    // directly.
    void setItems(std::vector<DKPasteboardItem> items) override {
        items_ = std::move(items);
        // Goes up with every write, so new contents can be told from old even if they are equal.
        ++changeCount_;
    }
    // Returned by value, so a caller's list stays valid when setItems replaces this one.
    std::vector<DKPasteboardItem> items() const override { return items_; }
    std::int64_t changeCount() const override { return changeCount_; }

private:
    std::vector<DKPasteboardItem> items_;
    std::int64_t changeCount_ = 0;
};

// Makes one item that holds several types, each given as type, then text. A layer and its assets
// travel as two types of the same item.
DKPasteboardItem item(std::initializer_list<std::pair<std::string, std::string>> payloads) {
    DKPasteboardItem result;
    for (const auto& [type, text] : payloads) result.setString(text, type);
    return result;
}

// Filler for the size limits. The default is a space because JSON allows spaces after a value: a
// padded payload still parses, which leaves its size as the only reason to refuse it.
std::string repeated(std::size_t bytes, char c = ' ') { return std::string(bytes, c); }

// Names a.png as its image, so the assets sent along have to list that name for the layer to be
// pasted whole.
const std::string layer = R"({"name":"pasted","image-name":"a.png"})";
// Both lists are flat: name, Base64, name, Base64 in baseData, and language, list, language, list
// in variantData. The arguments are spliced in as they stand, so a case can pass a broken list.
std::string assets(const std::string& baseData, const std::string& variantData = "[]") {
    return R"({"baseData":)" + baseData + R"(,"variantData":)" + variantData + "}";
}
Items layerWithAssets(const std::string& assetsJSON, const std::string& layerJSON = layer) {
    return {item({{layerPasteboardType, layerJSON}, {assetsPasteboardType, assetsJSON}})};
}
// The containers are again a flat list, property name and then Base64. The kind is spliced in
// without quotes, so a caller passes null or a string that brings its own.
std::string styleSet(const std::string& containers, const std::string& kind = "null") {
    return R"({"encoded-property-containers":)" + containers + R"(,"required-target-kind":)" + kind + "}";
}
// {"universal" : 0.25} as a container.
const std::string opacityContainer = "eyJ1bml2ZXJzYWwiOjAuMjV9";
// A style can come without assets, as the readable one below does, so their type is added only
// when given.
Items style(const std::string& set, std::optional<std::string> assetsJSON = std::nullopt) {
    DKPasteboardItem result = item({{PasteboardPropertySet::propertySetType, set}});
    if (assetsJSON) result.setString(*assetsJSON, assetsPasteboardType);
    return {result};
}

// [name, Base64, ...] for `count` assets named a0.png, a1.png...
std::string manyAssets(std::size_t count, const std::string& bytes = "QQ==") {
    std::string list = "[";
    // The comma goes before every pair but the first: two assets give
    // ["a0.png","QQ==","a1.png","QQ=="], none give [].
    for (std::size_t i = 0; i < count; ++i)
        list += (i ? ",\"a" : "\"a") + std::to_string(i) + ".png\",\"" + bytes + "\"";
    return list + "]";
}

// The layers are empty objects to keep the text short: 10001 of them take about 30 KB, far below
// the size limit, so it is their number that is refused.
std::string groupWithLayers(std::size_t count) {
    std::string layers;
    for (std::size_t i = 0; i < count; ++i) layers += i ? ",{}" : "{}";
    return R"({"name":"many","layers":[)" + layers + "]}";
}

// The ways in: paste is the selection's own paste, drop reads the members and then moves or
// inserts them, pasteStyle goes through the properties pasteboard.
enum class Road { paste, drop, pasteStyle };
enum class Outcome { refused, pasted };

// The selection and snapshot are optionals because there is nothing to select before a document is
// open. Each call of pastedIntoFreshDocument replaces both.
class HostilePasteboards : public SelectionDocumentTest {
protected:
    // Tells three outcomes apart: pasted, refused with a message, and neither, which means there
    // was nothing to paste.
    struct Paste {
        bool pasted = false;
        std::optional<std::string> refusal;
    };
    // Pastes the items onto layer "a" of a fresh document, kept in `before` as it was.
    Paste pastedIntoFreshDocument(const Items& items) {
        // The order matters: the selection is made on the composition just opened, and the
        // snapshot is taken before the pasteboard is touched.
        open(compositionWith({{"G", {"a"}}}));
        selection.emplace(selectionOf(composition(), {"a"}));
        before = composition()->snapshot();
        DKPasteboard pasteboard("hostile", std::make_shared<ItemsBackend>());
        pasteboard.writeItems(items);
        // A refusal arrives as a DKError. Its message is handed back so that callers can compare
        // it along with the document.
        try {
            return {selection->paste(pasteboard), std::nullopt};
        } catch (const DKError& error) {
            return {false, error.localizedDescription()};
        }
    }

    std::optional<IconMemberSelection> selection;
    std::optional<IconComposition::Snapshot> before;
};

// The items come from a function rather than a value, so the payloads of many megabytes exist one
// case at a time and a drag can carry the id of the document just opened.
TEST_F(HostilePasteboards, AreRefusedWithTheDocumentUnchanged) {
    // A sound list of assets, used where some other part of the payload is to be the one reason
    // for a refusal.
    const std::string ok = R"(["a.png","QQ=="])";
    struct Case {
        const char* what;
        Road road;
        std::function<Items(const DKUUID& document)> items;
        Outcome outcome;
    };
    const Case cases[] = {
        // Members.
        {"a member that is not JSON", Road::paste, [&](auto&) { return layerWithAssets(assets(ok), "{\"name\":"); },
         Outcome::refused},
        {"assets that are not JSON", Road::paste, [&](auto&) { return layerWithAssets("[1,2"); }, Outcome::refused},
        {"a member of the wrong shape", Road::paste, [&](auto&) { return layerWithAssets(assets(ok), "[]"); },
         Outcome::refused},
        {"an odd list of names", Road::paste, [&](auto&) { return layerWithAssets(assets(R"(["a.png"])")); },
         Outcome::refused},
        {"an odd list of languages", Road::paste, [&](auto&) { return layerWithAssets(assets(ok, R"(["fr"])")); },
         Outcome::refused},
        {"bytes that are no Base64", Road::paste, [&](auto&) { return layerWithAssets(assets(R"(["a.png","%%%%"])")); },
         Outcome::refused},
        {"a name with a slash", Road::paste,
         [&](auto&) { return layerWithAssets(assets(R"(["..\/etc\/a.png","QQ=="])")); }, Outcome::refused},
        {"a name that is \"..\"", Road::paste, [&](auto&) { return layerWithAssets(assets(R"(["..","QQ=="])")); },
         Outcome::refused},
        {"a name with NUL", Road::paste, [&](auto&) { return layerWithAssets(assets(R"(["a\u0000.png","QQ=="])")); },
         Outcome::refused},
        {"a hidden name", Road::paste, [&](auto&) { return layerWithAssets(assets(R"([".a.png","QQ=="])")); },
         Outcome::refused},
        {"a language that is no language", Road::paste,
         [&](auto&) { return layerWithAssets(assets(ok, R"(["..",["a.png","QQ=="]])")); }, Outcome::refused},
        {"a language with spaces", Road::paste,
         [&](auto&) { return layerWithAssets(assets(ok, R"(["en US",["a.png","QQ=="]])")); }, Outcome::refused},
        {"a member payload over 4 MB", Road::paste,
         [&](auto&) { return layerWithAssets(assets(ok), layer + repeated(std::size_t(4) << 20)); }, Outcome::refused},
        {"an assets payload over 64 MB", Road::paste,
         [&](auto&) { return layerWithAssets(assets(ok) + repeated(std::size_t(64) << 20)); }, Outcome::refused},
        {"a value nested a million deep", Road::paste,
         [&](auto&) {
             // 2^20 opening and as many closing brackets make about 2 MB, below the 4 MB limit on
             // a member, so the depth and not the size is what is refused.
             const std::size_t depth = std::size_t(1) << 20;
             return layerWithAssets(assets(ok), R"({"name":"pasted","image-name":"a.png","fill":)" +
                                                    repeated(depth, '[') + repeated(depth, ']') + "}");
         },
         Outcome::refused},
        {"more than ten thousand layers", Road::paste,
         [&](auto&) {
             return Items{item({{groupPasteboardType, groupWithLayers(10001)}, {assetsPasteboardType, assets("[]")}})};
         },
         Outcome::refused},
        {"nine hundred thousand assets", Road::paste,
         [&](auto&) { return layerWithAssets(assets(manyAssets(900000))); }, Outcome::refused},
        {"forty thousand assets in each of two languages", Road::paste,
         [&](auto&) {
             // Neither language is past the count alone, as forty thousand in one list are
             // accepted in the next test. The eighty thousand of both together are too many.
             return layerWithAssets(assets(ok, "[\"fr\"," + manyAssets(40000) + ",\"de\"," + manyAssets(40000) + "]"));
         },
         Outcome::refused},
        {"groups and layers together", Road::paste,
         [&](auto&) {
             // The first item is one that pastes when it is alone; the group beside it is what
             // makes the contents mixed.
             auto items = layerWithAssets(assets(ok));
             items.push_back(item({{groupPasteboardType, groupWithLayers(1)}, {assetsPasteboardType, assets("[]")}}));
             return items;
         },
         Outcome::refused},
        {"keys the format does not know are ignored", Road::paste,
         [&](auto&) { return layerWithAssets(assets(ok), R"({"name":"pasted","image-name":"a.png","x":[1]})"); },
         Outcome::pasted},
        // Drags.
        {"a drag from a document that is not open arrives as a copy", Road::drop,
         [&](auto&) {
             // The drag source is added to an item that already holds the layer and its assets, so
             // there is something to copy when the source leads nowhere.
             auto items = layerWithAssets(assets(ok));
             items[0].setString(
                 R"({"documentID":"00000000-0000-4000-8000-000000000000","groupAndLayerIndex":{"groupIndex":0,"layerIndex":0}})",
                 pasteboardMemberItemDragSourceType);
             return items;
         },
         Outcome::pasted},
        {"a drag from this document naming no layer arrives as a copy", Road::drop,
         [&](const DKUUID& document) {
             auto items = layerWithAssets(assets(ok));
             // With the document's own id this looks like a move inside it, but the document has a
             // single group and -1 is no layer, so the drop has to fall back on the copy in the
             // item.
             items[0].setString(R"({"documentID":")" + document.uuidString() +
                                    R"(","groupAndLayerIndex":{"groupIndex":7,"layerIndex":-1}})",
                                pasteboardMemberItemDragSourceType);
             return items;
         },
         Outcome::pasted},
        {"assets no member names are not taken, nor their bytes read", Road::drop,
         [&](auto&) { return layerWithAssets(assets(R"(["a.png","QQ==","b.png","%%%%"])")); }, Outcome::pasted},
        // Styles.
        {"a style that is not JSON", Road::pasteStyle, [&](auto&) { return style("{"); }, Outcome::refused},
        {"an odd list of containers", Road::pasteStyle, [&](auto&) { return style(styleSet(R"(["opacity"])")); },
         Outcome::refused},
        {"a property the format does not name", Road::pasteStyle,
         [&](auto&) { return style(styleSet(R"(["colour",")" + opacityContainer + R"("])")); }, Outcome::refused},
        {"a container that is no Base64", Road::pasteStyle,
         [&](auto&) { return style(styleSet(R"(["opacity","*"])")); }, Outcome::refused},
        {"a kind that is no kind", Road::pasteStyle,
         [&](auto&) { return style(styleSet(R"(["opacity",")" + opacityContainer + R"("])", R"("planet")")); },
         Outcome::refused},
        {"style assets with a name that leaves the package", Road::pasteStyle,
         [&](auto&) {
             // The container is the one from the readable style at the end of the list, so the
             // asset's name is the only thing wrong here.
             return style(styleSet(R"(["opacity",")" + opacityContainer + R"("])"), assets(R"(["..\/a.png","QQ=="])"));
         },
         Outcome::refused},
        {"a style over 1 MB", Road::pasteStyle,
         [&](auto&) { return style(styleSet(R"([])") + repeated(std::size_t(1) << 20)); }, Outcome::refused},
        {"style assets over 64 MB", Road::pasteStyle,
         [&](auto&) {
             // Sound assets followed by 64 MB of spaces: the text would still parse, and only its
             // length is over the limit.
             return style(styleSet(R"(["opacity",")" + opacityContainer + R"("])"),
                          assets(ok) + repeated(std::size_t(64) << 20));
         },
         Outcome::refused},
        {"style assets past the count", Road::pasteStyle,
         [&](auto&) {
             // One more than the forty thousand that are accepted for a layer.
             return style(styleSet(R"(["opacity",")" + opacityContainer + R"("])"), assets(manyAssets(40001)));
         },
         Outcome::refused},
        {"a readable style", Road::pasteStyle,
         [&](auto&) { return style(styleSet(R"(["opacity",")" + opacityContainer + R"("])")); }, Outcome::pasted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened anew for each case, so a layer pasted by one case is not found by the next. The
        // local selection and snapshot hide the fixture's members of the same names.
        open(compositionWith({{"G", {"a"}}}));
        auto selection = selectionOf(composition(), {"a"});
        const auto before = composition()->snapshot();
        // Built after the document is opened, because one of the drags names it by its id.
        const auto items = c.items(document->id());
        bool pasted = false;
        switch (c.road) {
        case Road::paste: {
            DKPasteboard pasteboard("hostile", std::make_shared<ItemsBackend>());
            pasteboard.writeItems(items);
            // A refusal leaves `pasted` false, and it has to bring a message that can be shown.
            try {
                pasted = selection.paste(pasteboard);
            } catch (const DKError& error) {
                EXPECT_FALSE(error.localizedDescription().empty());
            }
            break;
        }
        case Road::drop: {
            DKPasteboard pasteboard("hostile", std::make_shared<ItemsBackend>());
            pasteboard.writeItems(items);
            const auto read = PasteboardMembers::read(pasteboard, *document);
            // Ends the test here if nothing was read, as the next lines dereference the result.
            ASSERT_TRUE(read);
            // Each drop names a.png alone, so one asset is expected. That holds for the payload
            // that also lists b.png, whose bytes are not Base64: reading them would have failed.
            EXPECT_EQ(read->assetStore.assets.size(), 1u);
            selection.moveOrInsert(*read, {0, 1});
            pasted = true;
            break;
        }
        case Road::pasteStyle: {
            // This pasteboard is not made for the case but fetched from a static function, so it
            // is cleared before writing and again after the checks, or a style could reach a later
            // test.
            auto& properties = *PasteboardPropertySet::propertiesPasteboard();
            properties.clearContents();
            properties.writeItems(items);
            int beeps = 0;
            // A refused style does not arrive here as an exception: paste returns false and calls
            // the beep once.
            pasted = PropertiesPasteboardCommandHandler{selection, composition(), [&] { ++beeps; }}.paste(
                {CopyablePropertyType::opacity}, std::nullopt);
            EXPECT_EQ(beeps, pasted ? 0 : 1);
            // Pastes the style a second time through the helper, which has to agree with the
            // handler. The contents must still be there, so clearing comes afterwards.
            EXPECT_EQ(pasteStyle(selection), pasted);
            properties.clearContents();
            break;
        }
        }
        EXPECT_EQ(pasted, c.outcome == Outcome::pasted);
        // A refusal may change neither the composition nor the selection, which still holds layer
        // "a" alone.
        if (c.outcome == Outcome::refused) {
            EXPECT_EQ(composition()->snapshot(), before);
            EXPECT_EQ(namesInOrder(selection), std::vector<std::string>{"a"});
        }
    }
}

// The assets a payload lists are counted on its text before it is parsed: past the count
// it is refused as too large whatever follows, a name or byte of it never read.
TEST_F(HostilePasteboards, AssetsPastTheCountAreRefusedBeforeAnyIsRead) {
    // Compared word for word, since the message is what tells a refusal by count from one for
    // broken text or a bad name.
    const std::string tooLarge = "The contents of the pasteboard are too large to paste.";
    const std::string many = assets(manyAssets(41000));
    struct Case {
        const char* what;
        std::string assets;
        // False both for a paste that works and for a refusal with some other reason.
        bool refusedAsTooLarge;
        Outcome outcome;
    };
    const Case cases[] = {
        {"forty-one thousand", many, true, Outcome::refused},
        {"forty-one thousand, the text cut short", many.substr(0, many.size() - 2), true, Outcome::refused},
        {"forty-one thousand whose bytes are no Base64", assets(manyAssets(41000, "%%%%")), true, Outcome::refused},
        {"forty-one thousand with hidden names", assets(manyAssets(41000).replace(1, 2, "\".a")), true,
         Outcome::refused},
        {"forty-one thousand under a key spelled with an escape",
         R"({"base\u0044ata":)" + manyAssets(41000) + R"(,"variantData":[]})", true, Outcome::refused},
        {"twenty and twenty-one thousand in two languages",
         assets("[]", "[\"fr\"," + manyAssets(20000) + ",\"de\"," + manyAssets(21000) + "]"), true, Outcome::refused},
        {"forty thousand, only the named one read", assets(manyAssets(40000)), false, Outcome::pasted},
        {"a few, the text cut short", assets(manyAssets(3)).substr(0, 20), false, Outcome::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The layer asks for a0.png, the first name manyAssets makes, so the list of forty
        // thousand contains what it needs.
        const auto [pasted, refusal] =
            pastedIntoFreshDocument(layerWithAssets(c.assets, R"({"name":"pasted","image-name":"a0.png"})"));
        EXPECT_EQ(pasted, c.outcome == Outcome::pasted);
        // An empty refusal never equals the text, so a case that pastes gives false here, as its
        // flag says.
        EXPECT_EQ(refusal == tooLarge, c.refusedAsTooLarge) << refusal.value_or("no message");
        if (c.outcome == Outcome::refused) {
            EXPECT_TRUE(refusal);
            EXPECT_EQ(composition()->snapshot(), before);
        } else {
            // Of the forty thousand assets listed, just the one the layer names reaches the
            // document.
            EXPECT_EQ(composition()->assetStore().assets.size(), 1u);
        }
    }
}

// Pasted text that looks like SVG but is too large to read is refused with the import's
// message, the document as it was; other text is simply nothing to paste.
TEST_F(HostilePasteboards, TextTooLargeForSVGIsRefusedWithTheImportsMessage) {
    // Stops inside an open comment, where the filler goes. With "--></svg>" after it the whole is
    // a well-formed document, so its size alone is the reason to refuse it.
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10"/><!--)";
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> refusal;
    };
    // The plain text is twice as long as the SVG and still brings no message: length counts only
    // for text that looks like SVG.
    const Case cases[] = {
        {"SVG text past four megabytes", svg + repeated(std::size_t(4) << 20, 'x') + "--></svg>",
         "Could not load image from pasteboard item"},
        {"plain text of eight megabytes", repeated(std::size_t(8) << 20, 'x'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [pasted, refusal] = pastedIntoFreshDocument({item({{DKPasteboardTypeString, c.text}})});
        // Both cases paste nothing; whether there is a message is the difference between too large
        // and nothing to paste.
        EXPECT_FALSE(pasted);
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(composition()->snapshot(), before);
        EXPECT_EQ(namesInOrder(*selection), std::vector<std::string>{"a"});
    }
}

// Text from any program on the clipboard: whether it may be an SVG document is judged
// on its first bytes; text too large to parse within bounds is refused with the
// import's message.
TEST(HostilePastedText, IsJudgedOnItsFirstBytesAndRefusedPastTheCap) {
    // Left without its end tag so that each case can add filler before closing it.
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10"/>)";
    // `offered` is the quick answer for the pasteboard, `extracted` the number of assets the
    // reader then finds. They can differ: the document in capitals is offered and gives none, and
    // the oversized one is offered and then refused.
    struct Case {
        const char* what;
        std::string text;
        bool offered;
        std::size_t extracted;
        std::optional<std::string> refusal;
    };
    // Where the filler stands decides the outcome. A quarter megabyte of spaces before the
    // document hides it from the first look, so it is neither offered nor refused. Four megabytes
    // after its beginning leave it recognisable, so it is offered and only fails when it is read.
    const Case cases[] = {
        {"an SVG document", svg + "</svg>", true, 1, std::nullopt},
        // Judged in any case; the reader then finds no SVG element.
        {"in any case", R"(<SVG xmlns="http://www.w3.org/2000/svg" VIEWBOX = "0 0 10 10"></SVG>)", true, 0,
         std::nullopt},
        {"plain text", "viewBox= is not <sv g", false, 0, std::nullopt},
        {"an SVG document after a quarter megabyte", repeated(std::size_t(256) << 10) + svg + "</svg>", false, 0,
         std::nullopt},
        {"an SVG document past four megabytes", svg + "<!--" + repeated(std::size_t(4) << 20, 'x') + "--></svg>", true,
         0, "Could not load image from pasteboard item"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same item is judged on a pasteboard and then handed straight to the reader, so both
        // answers are about the same text.
        const DKPasteboardItem pasted = item({{DKPasteboardTypeString, c.text}});
        DKPasteboard pasteboard("text", std::make_shared<ItemsBackend>());
        pasteboard.writeItems({pasted});
        EXPECT_EQ(IncomingImageAsset::canImportFromPasteboard(pasteboard), c.offered);
        try {
            const auto assets = IncomingImageAsset::extractAssetsFromPasteboardItem(pasted);
            // Reached only if nothing was thrown, so a case that expects a refusal fails here when
            // it does not get one.
            EXPECT_FALSE(c.refusal);
            EXPECT_EQ(assets.size(), c.extracted);
        } catch (const DKError& error) {
            // The substitute text makes an unexpected refusal fail the comparison and print its
            // message.
            EXPECT_EQ(error.localizedDescription(), c.refusal.value_or("no refusal"));
        }
    }
}

} // namespace
} // namespace facetry
