#include "kokuban/UnitKokubanThumbsnailMaker.h"

#include "KokubanTestSupport.h"
#include "LoopbackHttpServer.h"
#include "ScopedLog.h"
#include "WebTestSupport.h"
#include "platform/Bitmap.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>
#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include <zlib.h>

namespace {

using kokubantest::PngBytes;
using testsupport::ProcessEventsUntil;
using testsupport::THttpExchange;
using testsupport::TLoopbackHttpServer;
using testsupport::TServerReply;

const QString Category = QStringLiteral("TKokubanThumbsnailMaker");

TServerReply Png(const QByteArray& bytes) {
    TServerReply reply;
    reply.Headers.append({QByteArray("Content-Type"), QByteArray("image/png")});
    reply.Body = bytes;
    return reply;
}

// A server of 40 x 30 pictures that holds its first answer until released.
struct HeldFirstAnswer {
    QSemaphore FirstHeld;
    QSemaphore Release;
    TLoopbackHttpServer Server{[this](const THttpExchange&, int index) {
        if (index == 0) {
            FirstHeld.release();
            Release.acquire();
        }
        return Png(PngBytes(40, 30));
    }};
};

// The thumbnails the maker reported, in order.
struct Reports {
    std::vector<TTmplCacheItem*> Items;
    int Count() const { return int(Items.size()); }
};

class KokubanThumbsnailMaker : public ::testing::Test {
protected:
    KokubanThumbsnailMaker() { ClearTmplCacheForTesting(); }
    ~KokubanThumbsnailMaker() override { ClearTmplCacheForTesting(); }

    // An offered template whose thumbnail lies at path on the server.
    TTmplCacheItem* Offer(int32_t id, const QString& address) {
        return FindTmplCacheItem(id, 1, QStringLiteral("https://example.invalid/%1.xml").arg(id), address,
                                 true);
    }

    std::unique_ptr<TKokubanThumbsnailMaker> Maker(Reports& reports) {
        return std::make_unique<TKokubanThumbsnailMaker>(
            [&reports](TKokubanThumbsnailMaker*, TTmplCacheItem* item) { reports.Items.push_back(item); });
    }

    testsupport::ScopedLog Log;
    testsupport::ScopedWeb Web;
};

// Every offered template gets its thumbnail, in queue order, fitted into
// 200 x 200; one already cached is reported without a download.
TEST_F(KokubanThumbsnailMaker, MakesEveryQueuedThumbnailInOrder) {
    TLoopbackHttpServer server([](const THttpExchange& request, int) {
        // "/<width>x<height>.png"
        const QList<QByteArray> size = request.Target.mid(1).chopped(4).split('x');
        return Png(PngBytes(size.value(0).toInt(), size.value(1).toInt()));
    });
    struct Row {
        int32_t Id;
        QSize Picture;
        QSize Thumbnail;
    } rows[] = {
        {3, {400, 300}, {200, 150}}, {1, {300, 600}, {100, 200}}, {7, {50, 40}, {200, 160}},
        {2, {200, 200}, {200, 200}}, {5, {1, 900}, {1, 200}},
    };
    TTmplCacheItemArray queue;
    for (const Row& row : rows)
        queue.push_back(Offer(
            row.Id,
            server.Url(QStringLiteral("/%1x%2.png").arg(row.Picture.width()).arg(row.Picture.height()))));
    Reports reports;
    auto maker = Maker(reports);
    maker->start();
    maker->SetNextItems(queue);
    ASSERT_TRUE(ProcessEventsUntil([&] { return reports.Count() == int(queue.size()); }));
    EXPECT_EQ(reports.Items, queue);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Id);
        QImage thumbnail;
        ASSERT_TRUE(GetTmplCacheImage(TmplCacheItems().FindItem(row.Id), thumbnail));
        EXPECT_EQ(thumbnail.size(), row.Thumbnail);
    }
    // The picture's lower right keeps its colours; its transparent corner is black.
    QImage first;
    GetTmplCacheImage(queue[0], first);
    EXPECT_GT(qRed(first.pixel(190, 140)), 180);
    EXPECT_LT(qGray(first.pixel(10, 10)), 30);
    EXPECT_EQ(server.RequestCount(), int(queue.size()));

    // Offered again, a template is reported from the cache.
    maker->SetNextItems({queue[2], queue[0]});
    ASSERT_TRUE(ProcessEventsUntil([&] { return reports.Count() == int(queue.size()) + 2; }));
    EXPECT_EQ(reports.Items[queue.size()], queue[2]);
    EXPECT_EQ(reports.Items[queue.size() + 1], queue[0]);
    EXPECT_EQ(server.RequestCount(), int(queue.size()));
    EXPECT_TRUE(Log.Entries(Category).isEmpty());
}

// A new queue replaces the templates not yet taken; an empty one leaves the
// maker idle.
TEST_F(KokubanThumbsnailMaker, NewQueueReplacesTheOld) {
    HeldFirstAnswer held;
    TLoopbackHttpServer& server = held.Server;
    TTmplCacheItemArray old;
    for (int32_t id = 0; id < 30; ++id)
        old.push_back(Offer(id, server.Url(QStringLiteral("/old%1.png").arg(id))));
    TTmplCacheItemArray replacement = {Offer(100, server.Url("/new100.png")),
                                       Offer(101, server.Url("/new101.png"))};

    Reports reports;
    auto maker = Maker(reports);
    maker->start();
    maker->SetNextItems({});
    maker->SetNextItems(old);
    ASSERT_TRUE(held.FirstHeld.tryAcquire(1, 30000));
    maker->SetNextItems(replacement);
    held.Release.release();
    ASSERT_TRUE(ProcessEventsUntil([&] { return reports.Count() == 3; }));
    EXPECT_EQ(reports.Items, (std::vector<TTmplCacheItem*>{old[0], replacement[0], replacement[1]}));
    QStringList targets;
    for (const THttpExchange& request : server.Requests())
        targets << QString::fromLatin1(request.Target);
    EXPECT_EQ(targets, (QStringList{"/old0.png", "/new100.png", "/new101.png"}));

    maker->SetNextItems({});
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.Count(), 3);
    EXPECT_EQ(server.RequestCount(), 3);
}

// Each maker wakes on its own queue: an idle maker never swallows the wake-up
// of another one's work.
TEST_F(KokubanThumbsnailMaker, MakersWakeOnTheirOwnQueues) {
    TLoopbackHttpServer server([](const THttpExchange&, int) { return Png(PngBytes(20, 20)); });
    Reports idleReports;
    Reports busyReports;
    auto idle = Maker(idleReports);
    auto busy = Maker(busyReports);
    idle->start();
    busy->start();
    idle->SetNextItems({});
    TTmplCacheItemArray queue;
    for (int32_t id = 0; id < 5; ++id) {
        queue.push_back(Offer(id, server.Url(QStringLiteral("/%1.png").arg(id))));
        // One by one, each while the idle maker is awake too.
        busy->SetNextItems({queue.back()});
        idle->SetNextItems({});
        ASSERT_TRUE(ProcessEventsUntil([&] { return busyReports.Count() == id + 1; }));
    }
    EXPECT_EQ(busyReports.Items, queue);
    EXPECT_EQ(idleReports.Count(), 0);
}

// Addresses come from the web service's answer: only http and https are
// fetched, redirects included, and a picture is bounded in bytes and pixels.
TEST_F(KokubanThumbsnailMaker, RefusesHostileAddressesAndPictures) {
    // A PNG whose header claims 100000 x 100000 pixels.
    QByteArray huge = PngBytes(4, 4);
    qToBigEndian<quint32>(100000, huge.data() + 16);
    qToBigEndian<quint32>(100000, huge.data() + 20);
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(huge.constData() + 12), 17)),
                          huge.data() + 29);
    TLoopbackHttpServer server([&](const THttpExchange& request, int) {
        if (request.Target == "/redirect") {
            TServerReply reply;
            reply.Status = 302;
            reply.Headers.append({QByteArray("Location"), QByteArray("file:///etc/passwd")});
            return reply;
        }
        if (request.Target == "/huge.png")
            return Png(huge);
        if (request.Target == "/big.png")
            return Png(QByteArray(TKokubanThumbsnailMaker::MaxPictureBytes + 1, 'x'));
        if (request.Target == "/text.png")
            return Png("<html>not a picture</html>");
        return Png(PngBytes(40, 30));
    });
    const QString refused = QStringLiteral("EInnerError raised : thumbnail address is not http or https.");
    struct Row {
        QString Address;
        QString Logged; // the text after "(id=n) failed.(" of each line, in order
        int Lines;
        bool Made;
    } rows[] = {
        {"file:///etc/passwd", "MakeThumbsnail|" + refused, 1, false},
        {"ftp://127.0.0.1/x.png", "MakeThumbsnail|" + refused, 1, false},
        {"javascript:alert(1)", "MakeThumbsnail|" + refused, 1, false},
        {"//127.0.0.1/x.png", "MakeThumbsnail|" + refused, 1, false},
        {"", "MakeThumbsnail|" + refused, 1, false},
        {server.Url("/redirect"), "GetThmbsnailBmp|EInnerError raised : download image failed.", 2, false},
        {server.Url("/huge.png"),
         "GetThmbsnailBmp|EInnerError raised : downloaded image of 100000 x 100000 is too large.", 2, false},
        {server.Url("/big.png"),
         "GetThmbsnailBmp|EInnerError raised : downloaded image is larger than 16777216 bytes.", 2, false},
        {server.Url("/text.png"), "GetThmbsnailBmp|EInvalidGraphic raised : The PNG image is not valid.", 2,
         false},
        {server.Url("/fine.png").replace("http:", "HTTP:"), "", 0, true},
    };
    int32_t id = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Address.left(60).toStdString());
        ++id;
        TTmplCacheItem* item = Offer(id, row.Address);
        const int requestsBefore = server.RequestCount();
        const int linesBefore = int(Log.Entries(Category).size());
        Reports reports;
        auto maker = Maker(reports);
        maker->start();
        // The marker item ends the work on this row.
        TTmplCacheItem* marker = Offer(1000 + id, server.Url("/fine.png"));
        maker->SetNextItems({item, marker});
        ASSERT_TRUE(
            ProcessEventsUntil([&] { return !reports.Items.empty() && reports.Items.back() == marker; }));
        EXPECT_EQ(reports.Items.front() == item, row.Made);
        EXPECT_EQ(HasTmplCacheImage(item), row.Made);
        const QStringList lines = Log.Entries(Category).mid(linesBefore);
        EXPECT_EQ(lines.size(), row.Lines) << lines.join("\n").toStdString();
        const QString method = row.Logged.section(u'|', 0, 0);
        const QString text = row.Logged.section(u'|', 1);
        for (const QString& line : lines)
            EXPECT_EQ(line, QStringLiteral("%1(id=%2) failed.(%3)").arg(method).arg(id).arg(text));
        if (method == "MakeThumbsnail")
            EXPECT_EQ(server.RequestCount() - requestsBefore, 1); // the marker alone
    }
}

// An answer without a body counts as a failed download: tried once more after
// a short pause, nothing reported.
TEST_F(KokubanThumbsnailMaker, EmptyAnswerIsTriedTwiceAndNotReported) {
    TLoopbackHttpServer server([](const THttpExchange& request, int) {
        return request.Target == "/empty.png" ? Png(QByteArray()) : Png(PngBytes(10, 10));
    });
    TTmplCacheItem* empty = Offer(8, server.Url("/empty.png"));
    TTmplCacheItem* marker = Offer(9, server.Url("/fine.png"));
    Reports reports;
    auto maker = Maker(reports);
    maker->start();
    maker->SetNextItems({empty, marker});
    ASSERT_TRUE(ProcessEventsUntil([&] { return reports.Count() == 1; }));
    EXPECT_EQ(reports.Items.front(), marker);
    EXPECT_EQ(Log.Entries(Category),
              QStringList(2, "GetThmbsnailBmp(id=8) failed.(EInnerError raised : download image failed.)"));
    EXPECT_FALSE(HasTmplCacheImage(empty));
}

// Once terminated the maker reports nothing more, not even the picture it was
// downloading, and ends.
TEST_F(KokubanThumbsnailMaker, NothingAfterTerminate) {
    HeldFirstAnswer held;
    TLoopbackHttpServer& server = held.Server;
    TTmplCacheItemArray queue;
    for (int32_t id = 0; id < 30; ++id)
        queue.push_back(Offer(id, server.Url(QStringLiteral("/%1.png").arg(id))));
    Reports reports;
    auto maker = Maker(reports);
    maker->start();
    maker->SetNextItems(queue);
    ASSERT_TRUE(held.FirstHeld.tryAcquire(1, 30000));
    maker->Terminate();
    held.Release.release();
    ASSERT_TRUE(ProcessEventsUntil([&] { return maker->isFinished(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.Count(), 0);
    EXPECT_EQ(server.RequestCount(), 1);
    EXPECT_FALSE(HasTmplCacheImage(queue[0]));
}

// The form that owns the maker goes away while the maker waits for the form
// to take a report: the report never reaches the freed form, and neither a
// maker the form waits for nor one that frees itself hangs.
TEST_F(KokubanThumbsnailMaker, StopsWhileItsFormGoesAway) {
    struct Form {
        std::vector<TTmplCacheItem*> Shown;
        std::unique_ptr<TKokubanThumbsnailMaker> Owned;
        QPointer<TKokubanThumbsnailMaker> Freeing;
        ~Form() {
            if (Freeing)
                Freeing->Terminate(); // and forgotten
        }
    };
    TTmplCacheItem* item = Offer(4, "https://example.invalid/4.png");
    QImage cached = NewBitmap24(20, 20);
    ASSERT_TRUE(AddTmplCacheImage(item, cached));

    for (const bool freeOnTerminate : {false, true}) {
        SCOPED_TRACE(freeOnTerminate);
        auto form = std::make_unique<Form>();
        auto* maker = new TKokubanThumbsnailMaker(
            [shown = &form->Shown](TKokubanThumbsnailMaker*, TTmplCacheItem* i) { shown->push_back(i); });
        QPointer<TKokubanThumbsnailMaker> watch(maker);
        if (freeOnTerminate) {
            maker->SetFreeOnTerminate(true);
            form->Freeing = maker;
        } else {
            form->Owned.reset(maker);
        }
        maker->start();
        // A cached thumbnail is reported at once; this thread handles no event meanwhile.
        maker->SetNextItems({item});
        QThread::msleep(200);
        form.reset();
        ASSERT_TRUE(ProcessEventsUntil([&] { return watch.isNull(); }, 10000));
    }
}

} // namespace
