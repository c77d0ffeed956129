/*
 * Exercises the pasteboard from its reading and writing calls down to the payload bytes that items
 * are encoded in. Contents are written through one board object and read back through the items it
 * hands out or through a second object of the same name, so shared contents are checked and not
 * one object's state. Unique names keep the tests apart, and each test that makes such a board
 * releases it globally at its end. The payload test needs no board.
 */
#include <DKFoundation/DKPasteboard.h>
#include <DKFoundation/DKPasteboardPayload.h>

#include <gtest/gtest.h>

namespace {

// Types are set in the order listed, and the tests rely on the item reporting them in that order;
// an empty list gives an item with no types.
DKPasteboardItem item(std::initializer_list<std::pair<std::string, std::string>> entries) {
    DKPasteboardItem result;
    for (const auto& [type, text] : entries) result.setString(text, type);
    return result;
}

TEST(PasteboardTest, ItemsOfferSeveralTypesAndTravelTogether) {
    auto board = DKPasteboard::withUniqueName();
    EXPECT_FALSE(board->types());
    EXPECT_FALSE(board->pasteboardItems());

    board->writeItems({item({{DKPasteboardTypePNG, "png"}, {DKPasteboardTypeString, "text"}}),
                       item({{DKPasteboardTypeFileURL, "file:///a.png"}, {DKPasteboardTypePNG, "other"}})});
    const auto items = board->pasteboardItems();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].types(), (std::vector<std::string>{DKPasteboardTypePNG, DKPasteboardTypeString}));
    EXPECT_EQ((*items)[1].stringForType(DKPasteboardTypeFileURL), "file:///a.png");
    // Types of all items, each once; data of a type comes from the first item offering it.
    EXPECT_EQ(board->types(),
              (std::vector<std::string>{DKPasteboardTypePNG, DKPasteboardTypeString, DKPasteboardTypeFileURL}));
    EXPECT_EQ(board->stringForType(DKPasteboardTypePNG), "png");
    // The caller's order decides: image/jpeg is not offered, so the file URL wins over PNG,
    // although the board itself lists PNG first.
    EXPECT_EQ(board->availableType({"image/jpeg", DKPasteboardTypeFileURL, DKPasteboardTypePNG}),
              DKPasteboardTypeFileURL);
    EXPECT_EQ(board->availableType({"image/jpeg"}), std::nullopt);
    EXPECT_EQ((*items)[0].availableType({"image/jpeg", DKPasteboardTypeString}), DKPasteboardTypeString);
    // Every read hands out the bytes the pasteboard holds, not a copy of them.
    const auto again = board->pasteboardItems();
    EXPECT_EQ((*again)[1].bytesForType(DKPasteboardTypePNG)->data(),
              (*items)[1].bytesForType(DKPasteboardTypePNG)->data());
    EXPECT_EQ((*items)[0].bytesForType("image/jpeg"), nullptr);
    board->releaseGlobally();
}

TEST(PasteboardTest, NamesShareContentsAndChangesRaiseTheCount) {
    auto first = DKPasteboard::withUniqueName();
    auto again = DKPasteboard::named(first->name());
    auto other = DKPasteboard::withUniqueName();
    EXPECT_NE(first->name(), other->name());

    const auto start = first->changeCount();
    first->setString("hello", DKPasteboardTypeString);
    first->setData({1, 2, 3}, "com.example.bytes");
    EXPECT_EQ(again->stringForType(DKPasteboardTypeString), "hello");
    EXPECT_EQ(again->dataForType("com.example.bytes"), (std::vector<std::uint8_t>{1, 2, 3}));
    // Both writes went to the one item the first write made.
    EXPECT_EQ(again->pasteboardItems()->size(), 1u);
    EXPECT_FALSE(other->types());
    EXPECT_GT(again->changeCount(), start);

    const auto beforeClear = again->changeCount();
    // Clearing counts as a change too, and the call returns the raised count, here compared with
    // the one read through the other object.
    EXPECT_GT(first->clearContents(), beforeClear);
    EXPECT_FALSE(again->types());
    first->releaseGlobally();
    other->releaseGlobally();
    EXPECT_EQ(DKPasteboard::general()->name(), DKPasteboardNameGeneral);
}

TEST(PasteboardTest, FactoryBackendsServeNewNames) {
    auto backend = std::make_shared<DKInMemoryPasteboardBackend>();
    DKPasteboard::setBackendFactory([&](const std::string&) { return backend; });
    // The board is made while the factory is set but written after the factory is reset, so the
    // write reaching `backend` shows that a board keeps the backend it got at creation.
    auto board = DKPasteboard::withUniqueName();
    DKPasteboard::setBackendFactory(nullptr);
    board->setString("x", DKPasteboardTypeString);
    EXPECT_EQ(backend->items().size(), 1u);
    board->releaseGlobally();
}

TEST(PasteboardTest, PayloadsRoundTripAndDamagedOnesAreRefused) {
    // These items cover the edges of the encoding: an empty string as a value, an item with no
    // types, and a further item that must still be found behind it.
    const std::vector<DKPasteboardItem> items{item({{"a", "1"}, {"b", ""}}), item({}), item({{"c", "three"}})};
    const auto payload = DKPasteboardEncodePayload(items);
    EXPECT_EQ(DKPasteboardDecodePayload(payload), items);
    // Decoded from shared bytes, the items hold slices of them.
    const DKPasteboardItem::Bytes shared(payload);
    const auto decoded = DKPasteboardDecodePayload(shared);
    ASSERT_EQ(decoded, items);
    const auto* three = (*decoded)[2].bytesForType("c");
    EXPECT_TRUE(three->data() >= shared.begin() && three->data() + three->size() <= shared.end());

    // Every truncation, a trailing byte, another signature and an absurd count are refused.
    for (size_t length = 0; length < payload.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(DKPasteboardDecodePayload(std::span(payload).first(length)));
    }
    auto longer = payload;
    longer.push_back(0);
    EXPECT_FALSE(DKPasteboardDecodePayload(longer));
    auto wrongSignature = payload;
    wrongSignature[0] ^= 1;
    EXPECT_FALSE(DKPasteboardDecodePayload(wrongSignature));
    auto hugeCount = DKPasteboardEncodePayload({});
    // The payload of no items ends in its count, so filling its last eight bytes with 0xFF claims
    // a huge number of items with no bytes behind them.
    for (size_t i = hugeCount.size() - 8; i < hugeCount.size(); ++i) hugeCount[i] = 0xFF;
    EXPECT_FALSE(DKPasteboardDecodePayload(hugeCount));
}

} // namespace
