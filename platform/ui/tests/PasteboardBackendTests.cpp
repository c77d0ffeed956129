/*
 * Runs one set of pasteboard checks against three backends, then checks what is particular to the
 * Qt ones. The shared checks write through one pasteboard and read through a second on the same
 * backend, so a result has to travel through the backend. The Qt checks reach past the pasteboard
 * to the application's clipboard, both to act as a foreign writer and to see what other readers
 * get. Since that clipboard is shared by the tests, they clear or overwrite it before relying on
 * its contents.
 */
#include "QtTestApplication.h"

#include <DKInterface/DKQtPasteboard.h>

#include <DKFoundation/NotificationCenter.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <any>
#include <memory>

namespace {

// Adds the entries in the order given, which matters because the tests compare the order that
// types() reports.
DKPasteboardItem item(std::initializer_list<std::pair<std::string, std::string>> entries) {
    DKPasteboardItem result;
    for (const auto& [type, text] : entries) result.setString(text, type);
    return result;
}

struct BackendKind {
    const char* name;
    // A function and not a ready backend: the array below is built during static initialisation,
    // before the test environment has created the application, and each test needs a backend of
    // its own.
    std::function<std::shared_ptr<DKPasteboardBackend>()> make;
};

const BackendKind backendKinds[] = {
    {"InMemory", [] { return std::make_shared<DKInMemoryPasteboardBackend>(); }},
    {"QtClipboard", [] { return std::make_shared<DKQtClipboardPasteboardBackend>(); }},
    {"QtInProcess", [] { return std::make_shared<DKInProcessPasteboardBackend>("test.named"); }},
};

// The behaviours every backend must show; each test sees two pasteboards on
// one fresh backend, as two holders of one name do. The clipboard outlives a
// backend, so each test starts by emptying it.
class PasteboardBackendTest : public testing::TestWithParam<BackendKind> {
protected:
    void SetUp() override {
        backend_ = GetParam().make();
        board_ = std::make_unique<DKPasteboard>("board", backend_);
        other_ = std::make_unique<DKPasteboard>("board", backend_);
        board_->clearContents();
    }
    std::shared_ptr<DKPasteboardBackend> backend_;
    std::unique_ptr<DKPasteboard> board_;
    std::unique_ptr<DKPasteboard> other_;
};

TEST_P(PasteboardBackendTest, SeveralItemsOfSeveralTypesRoundTrip) {
    // An emptied pasteboard answers with no value at all, not with an empty list.
    EXPECT_FALSE(other_->pasteboardItems());
    EXPECT_FALSE(other_->types());

    // The PNG text is built with an explicit length of 6 because it contains a zero byte, at which
    // a plain C string would end. The last item has an entry with empty text, to show that an
    // empty entry survives the trip.
    const std::vector<DKPasteboardItem> written{
        item({{DKPasteboardTypePNG, std::string("\x89PNG\0\x01", 6)}, {DKPasteboardTypeString, "first"}}),
        item({{"com.tessaly.Facetry.layer", "{\"name\":\"Layer\"}"},
              {DKPasteboardTypeFileURL, "file:///tmp/a%20b.png"}}),
        item({{"application/x-empty", ""}}),
    };
    board_->writeItems(written);
    EXPECT_EQ(other_->pasteboardItems(), written);
    // The types of the items are joined in item order, and within an item in the order they were
    // set: 2 + 2 + 1 gives the five names here.
    EXPECT_EQ(other_->types(),
              (std::vector<std::string>{DKPasteboardTypePNG, DKPasteboardTypeString, "com.tessaly.Facetry.layer",
                                        DKPasteboardTypeFileURL, "application/x-empty"}));
    EXPECT_EQ(other_->dataForType(DKPasteboardTypePNG), (DKPasteboardItem::Data{0x89, 'P', 'N', 'G', 0, 1}));
    EXPECT_EQ(other_->stringForType("com.tessaly.Facetry.layer"), "{\"name\":\"Layer\"}");
    // Present but empty gives an empty string; a type that is absent gives nullopt, as the check
    // after clearing in the next test shows.
    EXPECT_EQ(other_->stringForType("application/x-empty"), "");
    // The absent type asked for first is passed over and the one that is present is returned.
    EXPECT_EQ(other_->availableType({"image/jpeg", DKPasteboardTypeFileURL}), DKPasteboardTypeFileURL);
    EXPECT_EQ(other_->availableType({"image/jpeg"}), std::nullopt);

    // Writing appends to what is there.
    board_->writeItems({item({{DKPasteboardTypeString, "fourth"}})});
    ASSERT_EQ(other_->pasteboardItems()->size(), 4u);
    EXPECT_EQ(other_->pasteboardItems()->back().stringForType(DKPasteboardTypeString), "fourth");
}

TEST_P(PasteboardBackendTest, EveryChangeRaisesTheCount) {
    // Read through the second pasteboard, so the count has to live in the shared backend and not
    // in the object that writes. The comparisons ask for growth alone and leave open how much a
    // write adds.
    const auto start = other_->changeCount();
    board_->setString("hello", DKPasteboardTypeString);
    const auto afterString = other_->changeCount();
    EXPECT_GT(afterString, start);
    board_->setData({1, 2, 3}, "com.example.bytes");
    EXPECT_GT(other_->changeCount(), afterString);
    // Both writes went to the one item the first made.
    ASSERT_EQ(other_->pasteboardItems()->size(), 1u);
    EXPECT_EQ(other_->pasteboardItems()->front().types(),
              (std::vector<std::string>{DKPasteboardTypeString, "com.example.bytes"}));

    const auto beforeClear = other_->changeCount();
    // clearContents returns a count itself, and clearing has to raise it just as writing does.
    EXPECT_GT(board_->clearContents(), beforeClear);
    EXPECT_FALSE(other_->types());
    EXPECT_EQ(other_->dataForType(DKPasteboardTypeString), std::nullopt);
}

// The names become part of the test names, so googletest accepts only letters, digits and
// underscores in them.
INSTANTIATE_TEST_SUITE_P(Backends, PasteboardBackendTest, testing::ValuesIn(backendKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Records the changes announced for one pasteboard name.
class ChangeRecorder {
public:
    explicit ChangeRecorder(std::string name) : name_(std::move(name)) {
        token_ = dk::NotificationCenter::defaultCenter().observe(
            DKPasteboardDidChangeNotification, nullptr, [this](const dk::Notification& notification) {
                // The notification centre is shared by the process, so changes of other
                // pasteboards arrive here too and are dropped by name. The casts need exactly
                // std::string and std::int64_t in userInfo; another type, or a missing key,
                // throws.
                if (std::any_cast<std::string>(notification.userInfo.at(DKPasteboardNameKey)) != name_) return;
                counts.push_back(std::any_cast<std::int64_t>(notification.userInfo.at(DKPasteboardChangeCountKey)));
            });
    }
    // The observer holds a pointer to this recorder, so it has to be withdrawn before the members
    // go.
    ~ChangeRecorder() { token_->cancel(); }
    std::vector<std::int64_t> counts;

private:
    std::string name_;
    std::shared_ptr<dk::NotificationCenter::NotificationToken> token_;
};

TEST(QtPasteboardTest, ChangesAreAnnouncedWithTheNewCount) {
    const std::shared_ptr<DKPasteboardBackend> backends[] = {
        std::make_shared<DKQtClipboardPasteboardBackend>("announced.general"),
        std::make_shared<DKInProcessPasteboardBackend>("announced.named")};
    const char* names[] = {"announced.general", "announced.named"};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        ChangeRecorder recorder(names[i]);
        DKPasteboard board(names[i], backends[i]);
        board.setString("a", DKPasteboardTypeString);
        board.clearContents();
        // Two changes must give exactly two announcements, one count apart: if the board ends at
        // 7, the recorder holds 6 and 7.
        EXPECT_EQ(recorder.counts, (std::vector<std::int64_t>{board.changeCount() - 1, board.changeCount()}));
    }
}

TEST(QtPasteboardTest, ClipboardChangesByOthersCountAndReadAsOneItem) {
    auto backend = std::make_shared<DKQtClipboardPasteboardBackend>("foreign");
    DKPasteboard board("foreign", backend);
    ChangeRecorder recorder("foreign");
    board.setString("ours", DKPasteboardTypeString);
    ASSERT_EQ(board.stringForType(DKPasteboardTypeString), "ours");
    // Forgets the announcement of our own write, so that what is recorded from here on comes from
    // the foreign one.
    recorder.counts.clear();
    const auto start = board.changeCount();

    // Another writer takes the clipboard with plain text and an image.
    auto* foreign = new QMimeData;
    foreign->setText(QStringLiteral("from elsewhere"));
    foreign->setData(QStringLiteral("image/png"), QByteArray("png bytes"));
    // The clipboard takes ownership of the data, so the test does not delete it. No turn of the
    // event loop follows before the checks, so the change has to be counted without one.
    QGuiApplication::clipboard()->setMimeData(foreign);
    EXPECT_EQ(board.changeCount(), start + 1);
    EXPECT_EQ(recorder.counts, (std::vector<std::int64_t>{start + 1}));

    const auto items = board.pasteboardItems();
    ASSERT_TRUE(items);
    // Two formats from a foreign writer make one item with two types, not two items.
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().stringForType(DKPasteboardTypeString), "from elsewhere");
    EXPECT_EQ(items->front().stringForType(DKPasteboardTypePNG), "png bytes");
}

// Reading the clipboard copies none of its bytes: the items share the byte arrays the
// clipboard holds, and our own payload's entries are slices of it.
TEST(QtPasteboardTest, ItemsShareTheClipboardsBytes) {
    DKPasteboard board("shared", std::make_shared<DKQtClipboardPasteboardBackend>("shared"));
    const QByteArray text(1 << 20, 'x');
    auto* foreign = new QMimeData;
    foreign->setData(QStringLiteral("text/plain"), text);
    QGuiApplication::clipboard()->setMimeData(foreign);
    auto items = board.pasteboardItems();
    ASSERT_TRUE(items);
    const auto* bytes = items->front().bytesForType(DKPasteboardTypeString);
    ASSERT_NE(bytes, nullptr);
    // Compares addresses, not contents: QByteArray shares its buffer between copies, so equal
    // pointers show that the megabyte was not duplicated. Reading through constData matters,
    // because a non-const access could detach the array and move its bytes.
    EXPECT_EQ(reinterpret_cast<const char*>(bytes->data()), text.constData());
    EXPECT_EQ(bytes->size(), std::size_t(text.size()));

    board.clearContents();
    board.writeItems({item({{"com.example.one", "first"}, {"com.example.two", "second"}})});
    const QByteArray payload = QGuiApplication::clipboard()->mimeData()->data(DKPasteboardPayloadMIMEType);
    items = board.pasteboardItems();
    ASSERT_TRUE(items);
    const auto* second = items->front().bytesForType("com.example.two");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(), "second");
    const auto* start = reinterpret_cast<const std::uint8_t*>(payload.constData());
    // The entry has to lie wholly within the payload's buffer, from its first byte to one past its
    // last.
    EXPECT_TRUE(second->data() >= start && second->data() + second->size() <= start + payload.size());
    board.clearContents();
}

TEST(QtPasteboardTest, OtherApplicationsSeeTheFirstItemPlainly) {
    DKPasteboard board("plain", std::make_shared<DKQtClipboardPasteboardBackend>("plain"));
    board.clearContents();
    // The plain formats below carry the first item's text and image; the text "second" must not
    // show up in them.
    board.writeItems({item({{DKPasteboardTypeString, "shared text"}, {DKPasteboardTypePNG, "png"}}),
                      item({{DKPasteboardTypeString, "second"}})});
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("shared text"));
    EXPECT_EQ(data->data(QStringLiteral("image/png")), QByteArray("png"));
    EXPECT_TRUE(data->hasFormat(DKPasteboardPayloadMIMEType));
}

TEST(QtPasteboardTest, DamagedPayloadsFallBackToThePlainFormats) {
    // An empty payload, the 18 opening characters alone, the same followed by eight 0xff bytes (18
    // + 8 = 26), and unrelated text. The length is given because the bytes are not plain text.
    const QByteArray damaged[] = {QByteArray(), QByteArray("DKPasteboardItems1"),
                                  QByteArray("DKPasteboardItems1\xff\xff\xff\xff\xff\xff\xff\xff", 26),
                                  QByteArray("not a payload at all")};
    for (const auto& payload : damaged) {
        SCOPED_TRACE(payload.toHex().toStdString());
        QMimeData data;
        data.setData(DKPasteboardPayloadMIMEType, payload);
        data.setText(QStringLiteral("still here"));
        EXPECT_FALSE(DKPasteboardPayloadItems(data));
        const auto items = DKPasteboardItemsFromMimeData(data);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items.front().stringForType(DKPasteboardTypeString), "still here");
        // The unreadable payload must not turn up as an ordinary entry of the fallback item.
        EXPECT_FALSE(items.front().hasType(DKPasteboardPayloadMIMEType));
    }
    // Data without formats gives no items, not one empty item.
    EXPECT_TRUE(DKPasteboardItemsFromMimeData(QMimeData()).empty());
}

TEST(QtPasteboardTest, InstalledBackendsPutTheGeneralPasteboardOnTheClipboard) {
    // Lets go of a general pasteboard that an earlier test may have made, so that the one fetched
    // below can come from the backends installed here.
    DKPasteboard::general()->releaseGlobally();
    DKInstallQtPasteboardBackends();
    auto general = DKPasteboard::general();
    auto named = DKPasteboard::withUniqueName();
    // The factory is needed only while the two pasteboards are made; they keep their backends
    // after it is gone, and later tests do not inherit it.
    DKPasteboard::setBackendFactory(nullptr);

    general->setString("on the clipboard", DKPasteboardTypeString);
    named->setString("in the process", DKPasteboardTypeString);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("on the clipboard"));
    // Looked up by name after the factory was reset, so this has to reach the contents already
    // written.
    EXPECT_EQ(DKPasteboard::named(named->name())->stringForType(DKPasteboardTypeString), "in the process");
    general->releaseGlobally();
    named->releaseGlobally();
}

} // namespace
