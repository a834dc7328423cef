// The page view over the browser engine: the service's page with its scripts,
// the navigation filter asked before every navigation, nothing cached.

#include "ui/web/UnitWebEnginePageView.h"

#include "LoopbackHttpServer.h"

#include <QDir>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

using testsupport::THttpExchange;
using testsupport::TLoopbackHttpServer;
using testsupport::TServerReply;

constexpr int EngineTimeoutMs = 30000;

// Runs the event loop until the condition holds or the time is up. The engine
// does its work in the event loop, so waiting here must not sleep between
// rounds as QTest::qWaitFor does (that slows every load by seconds).
bool WaitFor(const std::function<bool()>& done, int timeoutMs = EngineTimeoutMs) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return done();
}

TServerReply Html(const QByteArray& body) {
    TServerReply reply;
    reply.Headers = {{"Content-Type", "text/html; charset=utf-8"}};
    reply.Body = body;
    return reply;
}

// A page like the service's: Japanese text, two buttons whose scripts go to
// the answer addresses, a plain link, and a script that marks the page once
// it has run.
QByteArray ServicePage(const QString& updateUrl, const QString& closeUrl) {
    return QStringLiteral(R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>loading</title>
<style>body{margin:0;background:#2b2d30;color:#fff;font-family:IPAPGothic,sans-serif;text-align:center}
h1{font-size:26px;margin:36px 0 12px}p{font-size:17px;line-height:1.7}
button{font-size:18px;padding:10px 34px;margin:18px 10px;border:0;border-radius:22px}
#update{background:#ffcc00;color:#222}#close{background:#5a5e63;color:#fff}a{color:#66caff}</style></head>
<body><h1>TarvisolPad アップデートのお知らせ</h1>
<p>新しいバージョン 3.2.0 を利用できます。<br>黒板の新しいテンプレートと、写真の取り込みの改善が含まれます。</p>
<p><a id="notes" href="/notes">更新内容の詳細</a></p>
<button id="close" onclick="location.href='%2'">あとで</button>
<button id="update" onclick="location.href='%1'">アップデートする</button>
<script>document.title = 'ready';</script></body></html>)")
        .arg(updateUrl, closeUrl)
        .toUtf8();
}

class WebPageView : public ::testing::Test {
protected:
    WebPageView()
        : server([this](const THttpExchange& request, int) {
              if (request.Target == "/notes")
                  return Html("<html><body><p>詳細</p></body></html>");
              return Html(ServicePage(UpdateUrl(), CloseUrl()));
          }) {
        view.resize(640, 400);
        view.SetNavigationFilter([this](const QUrl& url) {
            asked << url.toString();
            return !url.path().startsWith("/signal/");
        });
        view.show();
    }

    QString UpdateUrl() const { return server.Url("/signal/update"); }
    QString CloseUrl() const { return server.Url("/signal/close"); }

    QWebEnginePage* Page() { return view.Page(); }

    // Loads the address and waits until the load has finished. A navigation
    // refused just before may still cut the next load short (it ends failed):
    // such a load is tried again.
    bool Load(const QString& path) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            QSignalSpy loaded(Page(), &QWebEnginePage::loadFinished);
            view.Navigate(QUrl(server.Url(path)));
            if (!WaitFor([&] { return !loaded.isEmpty(); }))
                return false;
            if (loaded.last().first().toBool())
                return true;
        }
        return false;
    }
    bool RunScript(const QString& script) {
        bool done = false;
        Page()->runJavaScript(script, [&](const QVariant&) { done = true; });
        return WaitFor([&] { return done; });
    }
    QStringList Targets() const {
        QStringList targets;
        for (const THttpExchange& request : server.Requests())
            targets << QString::fromUtf8(request.Target);
        return targets;
    }

    TLoopbackHttpServer server;
    TWebEnginePageView view{nullptr};
    QStringList asked;
};

TEST_F(WebPageView, TheAnswerAddressesAreAskedAndNeverLoaded) {
    struct Case {
        const char* button;
        const char* signalPath;
    } cases[] = {{"update", "/signal/update"}, {"close", "/signal/close"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        asked.clear();
        ASSERT_TRUE(Load("/page"));
        EXPECT_EQ(Page()->title(), "ready"); // the page's own script ran
        ASSERT_TRUE(RunScript(QStringLiteral("document.getElementById('%1').click();").arg(c.button)));
        ASSERT_TRUE(WaitFor([&] { return asked.contains(server.Url(c.signalPath)); }));
        EXPECT_TRUE(asked.contains(server.Url("/page")));
        // Cancelled before any request: the page stays until the next load,
        // and the server never saw the answer address.
        EXPECT_EQ(Page()->url(), QUrl(server.Url("/page")));
    }
    ASSERT_TRUE(Load("/notes"));
    EXPECT_FALSE(Targets().contains("/signal/update"));
    EXPECT_FALSE(Targets().contains("/signal/close"));
}

TEST_F(WebPageView, AnOrdinaryLinkLoadsWithoutHistoryOrCache) {
    ASSERT_TRUE(Load("/page"));
    QSignalSpy loaded(Page(), &QWebEnginePage::loadFinished);
    ASSERT_TRUE(RunScript("document.getElementById('notes').click();"));
    ASSERT_TRUE(WaitFor([&] { return !loaded.isEmpty(); }));
    EXPECT_EQ(Page()->url(), QUrl(server.Url("/notes")));
    EXPECT_TRUE(asked.contains(server.Url("/notes")));
    // The page forgets where it has been.
    EXPECT_TRUE(WaitFor([&] { return !Page()->history()->canGoBack(); }));

    // The same page again is fetched again, not read from a cache.
    ASSERT_TRUE(Load("/page"));
    EXPECT_EQ(Targets().count("/page"), 2);
}

// The app-update page as a person sees it, for the screenshots of the test run.
TEST_F(WebPageView, Screenshot) {
    const QString folder = qEnvironmentVariable("TARVISOL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "TARVISOL_SCREENSHOT_DIR names no folder";
    ASSERT_TRUE(Load("/page"));
    // Painting follows the load by a few frames: wait for the heading's white
    // letters and the update button's colour.
    auto painted = [&] {
        const QImage shot = view.grab().toImage();
        bool white = false, button = false;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2) {
                const QColor c = shot.pixelColor(x, y);
                white = white || (c.red() > 240 && c.green() > 240 && c.blue() > 240);
                button = button || (c.red() > 240 && c.green() > 190 && c.green() < 215 && c.blue() < 30);
            }
        return white && button;
    };
    ASSERT_TRUE(WaitFor(painted));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(view.grab().save(folder + "/apk_update_page_webengine.png"));
}

} // namespace
