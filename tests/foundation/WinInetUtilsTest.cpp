#include "foundation/UnitWinInetUtils.h"

#include "foundation/UnitProxyUtils.h"

#include "platform/CodePage.h"

#include "WebTestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using testsupport::ScopedEnv;
using testsupport::THttpExchange;
using testsupport::TLoopbackHttpServer;
using testsupport::TServerReply;

TServerReply Reply(int status, const QByteArray& body = {}) {
    TServerReply reply;
    reply.Status = status;
    reply.Body = body;
    return reply;
}

// Bytes that show where a copy went wrong.
QByteArray Payload(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class WinInet : public testsupport::WebTest {
protected:
    QStringList EntriesOf(const QString& operation) const {
        return Log.Entries().filter("TWinInetUtils." + operation + "\t");
    }
};

// ---- HttpPost ----

TEST_F(WinInet, PostSendsGetWithoutBodyAndPostWithOne) {
    TLoopbackHttpServer server([](const THttpExchange&, int) { return Reply(200, "{\"code\":200}"); });
    const QString header = "Content-type:application/json\r\nx-api-key: abc123";
    const QString body = QString::fromUtf16(u"{\"name\":\"現場\"}");

    EXPECT_EQ(TWinInetUtils::HttpPost(server.Url("/connect/tarvpad/getinfo?x=1"), header, body),
              "{\"code\":200}");
    EXPECT_EQ(TWinInetUtils::HttpPost(server.Url("/connect/analytics/startup?el=1"), header, ""),
              "{\"code\":200}");

    const QList<THttpExchange> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Target, "/connect/tarvpad/getinfo?x=1");
    EXPECT_EQ(requests[0].Body, body.toUtf8());
    EXPECT_EQ(requests[0].Header("Content-type"), "application/json");
    EXPECT_EQ(requests[0].Header("x-api-key"), "abc123");
    EXPECT_FALSE(requests[0].HasHeader("Expect"));
    EXPECT_FALSE(requests[0].HasHeader("User-Agent"));
    EXPECT_FALSE(requests[0].HasHeader("Accept"));
    EXPECT_EQ(requests[1].Method, "GET");
    EXPECT_EQ(requests[1].Target, "/connect/analytics/startup?el=1");
    EXPECT_TRUE(requests[1].Body.isEmpty());
    EXPECT_EQ(requests[1].Header("x-api-key"), "abc123");
    EXPECT_FALSE(requests[1].HasHeader("Accept"));
    EXPECT_TRUE(Web.Pauses().empty());
    EXPECT_TRUE(EntriesOf("HttpPost").isEmpty());
}

// Every failed attempt is logged with its code, then retried after 1, 2, 3
// and 4 s; the last failure's code is the answer.
TEST_F(WinInet, FiveFailuresGiveFourRetriesAndTheErrorCode) {
    TLoopbackHttpServer failing([](const THttpExchange&, int) { return Reply(500, "broken"); });
    TLoopbackHttpServer https([](const THttpExchange&, int) { return Reply(200, "secret"); },
                              TLoopbackHttpServer::TScheme::Https);
    struct Case {
        QString name;
        QString url;
        int code;
        QString message;
    };
    const Case cases[] = {
        {"status 500", failing.Url("/api"), 500, "http status"},
        {"nothing listens", QString("http://127.0.0.1:%1/api").arg(ClosedPort()), 12029,
         "HttpSendRequest failed.(A connection with the server could not be established)"},
        {"untrusted certificate", https.Url("/api"), 12045,
         "HttpSendRequest failed.(The certificate authority is invalid or incorrect)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Web.ClearPauses();
        const int before = int(EntriesOf("HttpPost").size());

        EXPECT_EQ(TWinInetUtils::HttpPost(c.url, "", ""), QString("{\"errorCode\":%1}").arg(c.code));

        EXPECT_EQ(Web.Pauses(), (std::vector<unsigned>{1000, 2000, 3000, 4000}));
        const QString failed =
            QString("TWinInetUtils.HttpPost\tDoHttpPost failed. (code=%1: %2)").arg(c.code).arg(c.message);
        QStringList expected;
        for (int retry = 1; retry <= 4; ++retry)
            expected << failed << QString("TWinInetUtils.HttpPost\tretry(%1) to %2").arg(retry).arg(c.url);
        expected << failed;
        EXPECT_EQ(EntriesOf("HttpPost").mid(before), expected);
    }
    EXPECT_EQ(failing.RequestCount(), 5);
}

TEST_F(WinInet, RecoversWhenALaterAttemptSucceeds) {
    TLoopbackHttpServer server([](const THttpExchange&, int index) {
        return index < 2 ? Reply(503, "busy") : Reply(200, "{\"code\":200}");
    });
    EXPECT_EQ(TWinInetUtils::HttpPost(server.Url("/api"), "", "{}"), "{\"code\":200}");
    EXPECT_EQ(server.RequestCount(), 3);
    EXPECT_EQ(Web.Pauses(), (std::vector<unsigned>{1000, 2000}));
}

TEST_F(WinInet, AnswerWithoutBytesForTheReceiveTimeOutIsATimeOut) {
    TWinInetUtils::SetTimeoutsForTesting(200, 200);
    TLoopbackHttpServer server([](const THttpExchange&, int index) {
        TServerReply reply = Reply(200, "{\"code\":200}");
        if (index == 0)
            reply.StallAfter = 2; // the head and two bytes, then nothing
        return reply;
    });
    EXPECT_EQ(TWinInetUtils::HttpPost(server.Url("/api"), "", "{}"), "{\"code\":200}");
    EXPECT_EQ(EntriesOf("HttpPost").value(0), "TWinInetUtils.HttpPost\tDoHttpPost failed. (code=12002: "
                                              "InternetReadFile failed.(The operation timed out))");
    EXPECT_EQ(server.RequestCount(), 2);
}

TEST_F(WinInet, OnlyHttpAddressesUpTo2084CharactersAreSent) {
    TLoopbackHttpServer server([](const THttpExchange&, int) { return Reply(200, "ok"); });
    const QString base = server.Url("/p?q=");
    struct Case {
        QString url;
        QString answer;
    };
    const Case cases[] = {
        {base + QString(2084 - base.size(), u'a'), "ok"},
        {base + QString(2085 - base.size(), u'a'), ""},
        {"ftp://127.0.0.1/file", ""},
        {"127.0.0.1/no-scheme", ""},
        {"http:///no-host", ""},
        {"http://127.0.0.1:99999/bad-port", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.left(60).toStdString());
        EXPECT_EQ(TWinInetUtils::HttpPost(c.url, "", ""), c.answer);
        rtl::TMemoryStream memory;
        EXPECT_EQ(TWinInetUtils::UrlDownloadToStream(c.url, memory, nullptr), !c.answer.isEmpty());
    }
    EXPECT_EQ(server.RequestCount(), 2); // the 2084-character address, once for each operation
    EXPECT_TRUE(Web.Pauses().empty());
}

TEST_F(WinInet, CrackUrlSplitsTheAddress) {
    struct Case {
        QString url;
        QString scheme, host, path, param;
    };
    const Case cases[] = {
        {"https://api.example.jp/connect/tarvpad/getinfo", "https", "api.example.jp",
         "/connect/tarvpad/getinfo", ""},
        {"http://host:8443/a%20b/c?x=%20&y=?", "http", "host", "/a b/c", "?x=%20&y=?"},
        {"HTTPS://user:pw@host/path", "HTTPS", "host", "/path", ""},
        {"http://host?only=query", "http", "host", "", "?only=query"},
        {"http://[::1]:8080/v6", "http", "[::1]", "/v6", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        TWinInetUtils::TUrlInfo info;
        ASSERT_TRUE(TWinInetUtils::CrackUrl(c.url, info));
        EXPECT_EQ(info.Scheme, c.scheme);
        EXPECT_EQ(info.HostName, c.host);
        EXPECT_EQ(info.UrlPath, c.path);
        EXPECT_EQ(info.Param, c.param);
    }
    TWinInetUtils::TUrlInfo info;
    for (const QString bad :
         {"", "http://", "http://host:0/", "http://host:x/", "http://ho st/", "mailto:a@b"})
        EXPECT_FALSE(TWinInetUtils::CrackUrl(bad, info)) << bad.toStdString();
}

// The answer is read by the charset it names, else as UTF-8, else as CP932.
TEST_F(WinInet, DecodesTheAnswerByItsCharset) {
    const QString japanese = QString::fromUtf16(u"{\"message\":\"黒板テンプレート①\"}");
    const QString cp932Text = QString::fromUtf16(u"{\"message\":\"黒板テンプレート\"}");
    struct Case {
        const char* name;
        QByteArray contentType;
        QByteArray body;
        QString expected;
    };
    const Case cases[] = {
        {"UTF-8 without charset", "application/json", japanese.toUtf8(), japanese},
        {"UTF-8 named", "application/json; charset=UTF-8", japanese.toUtf8(), japanese},
        {"UTF-8 with byte-order mark", "", "\xEF\xBB\xBF" + japanese.toUtf8(), japanese},
        {"Shift_JIS named", "text/plain; charset=\"Shift_JIS\"", UnicodeToAnsi(japanese), japanese},
        {"CP932 bytes without charset", "text/plain", UnicodeToAnsi(cp932Text), cp932Text},
        {"unknown charset", "text/plain; charset=x-unknown-thing", japanese.toUtf8(), japanese},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLoopbackHttpServer server([&c](const THttpExchange&, int) {
            TServerReply reply = Reply(200, c.body);
            if (!c.contentType.isEmpty())
                reply.Headers.append(std::pair<QByteArray, QByteArray>("Content-Type", c.contentType));
            return reply;
        });
        EXPECT_EQ(TWinInetUtils::HttpPost(server.Url("/api"), "", ""), c.expected);
    }
}

TEST_F(WinInet, HttpsWithTheTrustedAuthorityAndThePortInTheAddress) {
    ScopedEnv ca("TARVISOL_CA_FILE", TLoopbackHttpServer::CaFile());
    TLoopbackHttpServer server([](const THttpExchange&, int) { return Reply(200, "{\"code\":200}"); },
                               TLoopbackHttpServer::TScheme::Https);
    EXPECT_EQ(TWinInetUtils::HttpPost(server.Url("/secure?a=b"), "", ""), "{\"code\":200}");
    ASSERT_EQ(server.RequestCount(), 1);
    EXPECT_EQ(server.Requests()[0].Target, "/secure?a=b");

    rtl::TMemoryStream stream;
    EXPECT_TRUE(TWinInetUtils::UrlDownloadToStream(server.Url("/file"), stream, nullptr));
    EXPECT_EQ(stream.Bytes(), "{\"code\":200}");
}

// A certificate from a trusted authority but issued for another name is no
// proof that the server is the one asked for.
TEST_F(WinInet, ACertificateForAnotherHostNameIsRefused) {
    ScopedEnv ca("TARVISOL_CA_FILE", TLoopbackHttpServer::CaFile());
    TLoopbackHttpServer server([](const THttpExchange&, int) { return Reply(200, "{\"code\":200}"); },
                               TLoopbackHttpServer::TScheme::HttpsOtherName);
    EXPECT_EQ(TWinInetUtils::HttpPost(server.Url("/secure"), "x-api-key: abc123", ""),
              "{\"errorCode\":12045}");
    rtl::TMemoryStream stream;
    EXPECT_FALSE(TWinInetUtils::UrlDownloadToStream(server.Url("/file"), stream, nullptr));
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(WinInet, HttpPostOldMakesOneAttempt) {
    TLoopbackHttpServer server([](const THttpExchange&, int) { return Reply(500); });
    EXPECT_EQ(TWinInetUtils::HttpPostOld(server.Url("/api"), "", "x"), "{\"errorCode\":500}");
    EXPECT_EQ(server.RequestCount(), 1);
    EXPECT_TRUE(Web.Pauses().empty());
}

// ---- proxy ----

class WinInetProxy : public WinInet {
protected:
    // A proxy that wants "user" / "pa:ss" and passes nothing on.
    static TServerReply Proxy(const THttpExchange& request) {
        const QByteArray expected = "Basic " + QByteArray("user:pa:ss").toBase64();
        if (request.Header("Proxy-Authorization") != expected) {
            TServerReply reply = Reply(407, "<html>proxy</html>");
            reply.Headers.append(
                std::pair<QByteArray, QByteArray>("Proxy-Authenticate", "Basic realm=\"office\""));
            return reply;
        }
        return Reply(200, "through the proxy");
    }
    const QString Url = "http://service.invalid/connect/tarvpad/getinfo";
};

TEST_F(WinInetProxy, ProxyAskingForCredentialsIsNotRetried) {
    TLoopbackHttpServer proxy([](const THttpExchange& request, int) { return Proxy(request); });
    ScopedEnv httpProxy("http_proxy", proxy.Url(""));

    try {
        TWinInetUtils::HttpPost(Url, "", "{}");
        ADD_FAILURE() << "no EProxyAuthError";
    } catch (const EProxyAuthError& e) {
        EXPECT_EQ(e.Message(), "need proxy auth.");
    }
    rtl::TMemoryStream stream;
    EXPECT_THROW(TWinInetUtils::UrlDownloadToStream(Url, stream, nullptr), EProxyAuthError);
    EXPECT_EQ(stream.Size(), 0);
    rtl::TMemoryStream upload;
    upload.WriteBuffer(QByteArray("data"));
    EXPECT_THROW(TWinInetUtils::HttpPut(Url, upload, {}, nullptr), EProxyAuthError);

    EXPECT_EQ(proxy.RequestCount(), 3);
    ASSERT_FALSE(proxy.Requests().isEmpty());
    EXPECT_EQ(proxy.Requests()[0].Target, Url);
    EXPECT_TRUE(Web.Pauses().empty());
    EXPECT_EQ(Log.Entries(),
              QStringList({
                  "TWinInetUtils.HttpPost\tDoHttpPost failed. (EProxyAuthError raised : need proxy auth.)",
                  "TWinInetUtils.UrlDownloadToStream\tDoUrlDownloadToStream failed. (EProxyAuthError "
                  "raised : need proxy auth.)",
                  "TWinInetUtils.HttpPut\tDoHttpPut failed. (EProxyAuthError raised : need proxy auth.)",
              }));
}

TEST_F(WinInetProxy, ProxyRefusingTheTunnelToHttpsAsksForCredentialsToo) {
    TLoopbackHttpServer proxy([](const THttpExchange& request, int) { return Proxy(request); });
    ScopedEnv httpsProxy("https_proxy", proxy.Url(""));
    EXPECT_THROW(TWinInetUtils::HttpPost("https://service.invalid/connect/tarvpad/getinfo", "", "{}"),
                 EProxyAuthError);
    ASSERT_EQ(proxy.RequestCount(), 1);
    EXPECT_EQ(proxy.Requests()[0].Method, "CONNECT");
    EXPECT_TRUE(Web.Pauses().empty());
}

TEST_F(WinInetProxy, StoredCredentialsAnswerTheProxy) {
    TLoopbackHttpServer proxy([](const THttpExchange& request, int) { return Proxy(request); });
    ScopedEnv httpProxy("http_proxy", proxy.Url(""));
    TProxyUtils::SetProxyAuth(true, "user", "pa:ss");

    EXPECT_EQ(TWinInetUtils::HttpPost(Url, "", ""), "through the proxy");
    EXPECT_EQ(proxy.Requests().last().Header("Proxy-Authorization"),
              "Basic " + QByteArray("user:pa:ss").toBase64());

    // Stored but switched off: not offered.
    TProxyUtils::SetProxyAuth(false, "user", "pa:ss");
    EXPECT_THROW(TWinInetUtils::HttpPost(Url, "", ""), EProxyAuthError);
    EXPECT_FALSE(Log.Text().contains("pa:ss"));
}

// As the platform does, a redirect is followed and only the final answer counts.
TEST_F(WinInet, FollowsRedirectsToTheFinalAnswer) {
    TLoopbackHttpServer server([](const THttpExchange& request, int) {
        if (request.Target != "/old")
            return Reply(200, "here");
        TServerReply moved = Reply(302, "moved away");
        moved.Headers.append(std::pair<QByteArray, QByteArray>("Location", "/new"));
        return moved;
    });
    EXPECT_EQ(TWinInetUtils::HttpPost(server.Url("/old"), "", ""), "here");
    rtl::TMemoryStream stream;
    EXPECT_TRUE(TWinInetUtils::UrlDownloadToStream(server.Url("/old"), stream, nullptr));
    EXPECT_EQ(stream.Bytes(), "here");
}

// As the platform does, an https request is not redirected to plain http:
// the API key would follow it in the clear.
TEST_F(WinInet, HttpsIsNotRedirectedToPlainHttp) {
    ScopedEnv ca("TARVISOL_CA_FILE", TLoopbackHttpServer::CaFile());
    TLoopbackHttpServer plain([](const THttpExchange&, int) { return Reply(200, "in the clear"); });
    TLoopbackHttpServer secure(
        [&plain](const THttpExchange&, int) {
            TServerReply moved = Reply(302, "moved away");
            moved.Headers.append(std::pair<QByteArray, QByteArray>("Location", plain.Url("/new").toLatin1()));
            return moved;
        },
        TLoopbackHttpServer::TScheme::Https);

    EXPECT_EQ(TWinInetUtils::HttpPost(secure.Url("/old"), "x-api-key: abc123", ""), "{\"errorCode\":12040}");
    EXPECT_EQ(
        EntriesOf("HttpPost").value(0),
        "TWinInetUtils.HttpPost\tDoHttpPost failed. (code=12040: HttpSendRequest failed.(The application "
        "is moving from an SSL to an non-SSL connection because of a redirect))");
    rtl::TMemoryStream stream;
    EXPECT_FALSE(TWinInetUtils::UrlDownloadToStream(secure.Url("/old"), stream, nullptr));
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(plain.RequestCount(), 0);
}

// The caller's header lines (the API key) go only where the address points:
// a redirect to another scheme, host or port is refused when there are any,
// and followed as before when there are none.
TEST_F(WinInet, HeaderLinesDoNotFollowARedirectToAnotherOrigin) {
    ScopedEnv ca("TARVISOL_CA_FILE", TLoopbackHttpServer::CaFile());
    QByteArray location;
    const auto handler = [&location](const THttpExchange& request, int) {
        if (request.Target != "/old")
            return Reply(200, "arrived");
        TServerReply moved = Reply(307, "moved away");
        moved.Headers.append(std::pair<QByteArray, QByteArray>("Location", location));
        return moved;
    };
    TLoopbackHttpServer secure(handler, TLoopbackHttpServer::TScheme::Https);
    TLoopbackHttpServer otherPort(handler, TLoopbackHttpServer::TScheme::Https);
    TLoopbackHttpServer plain(handler, TLoopbackHttpServer::TScheme::Http);
    const auto at = [](const TLoopbackHttpServer& server, const char* scheme, const char* host) {
        return QString("%1://%2:%3/new").arg(scheme, host).arg(server.Port()).toLatin1();
    };
    const QString refused = "{\"errorCode\":12168}";

    struct Case {
        const char* name;
        TLoopbackHttpServer* from;
        QByteArray location;
        TLoopbackHttpServer* to;
        QString header;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"another port", &secure, at(otherPort, "https", "127.0.0.1"), &otherPort, "x-api-key: abc123",
         refused},
        {"another host name", &secure, at(secure, "https", "localhost"), &secure, "x-api-key: abc123",
         refused},
        {"another scheme", &plain, at(secure, "https", "127.0.0.1"), &secure, "x-api-key: abc123", refused},
        {"the same place written in capitals", &secure, at(secure, "HTTPS", "127.0.0.1"), &secure,
         "x-api-key: abc123", "arrived"},
        {"a path on the same server", &secure, "/new", &secure, "x-api-key: abc123", "arrived"},
        {"no header lines", &secure, at(otherPort, "https", "127.0.0.1"), &otherPort, "", "arrived"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        location = c.location;
        const auto arrivals = [&c] {
            QList<THttpExchange> found;
            for (const THttpExchange& request : c.to->Requests())
                if (request.Target == "/new")
                    found << request;
            return found;
        };
        const qsizetype before = arrivals().size();
        EXPECT_EQ(TWinInetUtils::HttpPost(c.from->Url("/old"), c.header, "{}"), c.expected);
        const QList<THttpExchange> arrived = arrivals().mid(before);
        if (c.expected == refused) {
            EXPECT_TRUE(arrived.isEmpty());
            continue;
        }
        ASSERT_EQ(arrived.size(), 1);
        EXPECT_EQ(arrived[0].Header("x-api-key"), c.header.mid(11).toLatin1());
    }
    EXPECT_EQ(
        EntriesOf("HttpPost").value(0),
        "TWinInetUtils.HttpPost\tDoHttpPost failed. (code=12168: HttpSendRequest failed.(The redirection "
        "requires user confirmation))");
}

// A password may hold the characters that end a host, written as they are or
// percent-encoded; none of it reaches the log.
TEST_F(WinInet, PasswordsWithDelimitersStayOutOfTheLog) {
    struct Case {
        QString url;
        QString logged;
    };
    const std::vector<Case> cases = {
        {"http://alice:pa#ss@127.0.0.1:1/c", "http://127.0.0.1:1/c"},
        {"http://alice:pa?ss@127.0.0.1:1/c", "http://127.0.0.1:1/c"},
        {"http://alice:pa@ss@127.0.0.1:1/c", "http://127.0.0.1:1/c"},
        {"http://alice:pa/ss@127.0.0.1:1/c", "http://127.0.0.1:1/c"},
        {"http://alice:12#ss@127.0.0.1:1/c", "http://127.0.0.1:1/c"},
        {"http://alice:12/ss@127.0.0.1:1/c?q=1", "http://127.0.0.1:1/c?q=1"},
        {"https://alice:pa%23s%3Fs%40x%2F@example.com/c?q=1#top", "https://example.com/c?q=1#top"},
        {"https://alice@example.com/", "https://example.com/"},
        {"https://example.com/c?q=1#top", "https://example.com/c?q=1#top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(TWinInetUtils::UrlForLog(c.url), c.logged);
    }

    // As measured: the retries of a request to such an address.
    TLoopbackHttpServer server([](const THttpExchange&, int) { return Reply(500); });
    const QString url = QString("http://alice:pa#ss@127.0.0.1:%1/c").arg(server.Port());
    TWinInetUtils::HttpPost(url, "", "");
    EXPECT_TRUE(
        EntriesOf("HttpPost")
            .contains(
                QString("TWinInetUtils.HttpPost\tretry(1) to http://127.0.0.1:%1/c").arg(server.Port())));
    EXPECT_FALSE(Log.Text().contains("pa#ss"));
}

// ---- downloads ----

TEST_F(WinInet, DownloadsOnlyComplete2xxAnswers) {
    TWinInetUtils::SetTimeoutsForTesting(5000, 200);
    const QByteArray data = Payload(300 * 1024);
    const QByteArray before = "kept";
    struct Case {
        const char* name;
        std::function<TServerReply(int index)> answer;
        bool result;
        QByteArray content; // after what the stream held before
        int requests;
        QString firstFailure;
    };
    const Case cases[] = {
        {"whole", [&](int) { return Reply(200, data); }, true, data, 1, ""},
        {"no content length",
         [&](int) {
             TServerReply r = Reply(200, data);
             r.SendContentLength = false;
             return r;
         },
         false, "", 5, "code=12150: HttpQueryInfo failed.(The requested header could not be located)"},
        {"broken off and retried",
         [&](int index) {
             TServerReply r = Reply(200, data);
             if (index == 0)
                 r.CutAfter = 100 * 1024;
             return r;
         },
         true, data, 2,
         "code=12030: InternetReadFile failed.(The connection with the server was terminated abnormally)"},
        {"error page", [&](int) { return Reply(404, "<html>not found</html>"); }, false, "", 5,
         "code=404: http status"},
        {"stalled, then whole",
         [&](int index) {
             TServerReply r = Reply(200, data);
             if (index == 0)
                 r.StallAfter = 50 * 1024;
             return r;
         },
         true, data, 2, "code=12002: InternetReadFile failed.(The operation timed out)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLoopbackHttpServer server([&c](const THttpExchange&, int index) { return c.answer(index); });
        rtl::TMemoryStream stream;
        stream.WriteBuffer(before);
        std::vector<int> progress;
        const int entriesBefore = int(EntriesOf("UrlDownloadToStream").size());

        const bool result = TWinInetUtils::UrlDownloadToStream(server.Url("/tmpl/21/template.xml"), stream,
                                                               [&](int p, bool&) { progress.push_back(p); });

        EXPECT_EQ(result, c.result);
        EXPECT_EQ(stream.Bytes(), before + c.content);
        EXPECT_EQ(server.RequestCount(), c.requests);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), 0);
        if (c.result) {
            EXPECT_EQ(progress.back(), 100);
        }
        const QStringList entries = EntriesOf("UrlDownloadToStream").mid(entriesBefore);
        if (c.firstFailure.isEmpty()) {
            EXPECT_TRUE(entries.isEmpty());
        } else {
            EXPECT_EQ(entries.value(0), "TWinInetUtils.UrlDownloadToStream\tDoUrlDownloadToStream failed. (" +
                                            c.firstFailure + ")");
            EXPECT_EQ(entries.size(), c.result ? (c.requests - 1) * 2 : c.requests * 2 - 1);
        }
    }
}

TEST_F(WinInet, DownloadProgressRisesToHundredAndCancelStopsIt) {
    const QByteArray data = Payload(2 * 1024 * 1024);
    TLoopbackHttpServer server([&](const THttpExchange&, int) { return Reply(200, data); });

    std::vector<int> progress;
    rtl::TMemoryStream whole;
    ASSERT_TRUE(TWinInetUtils::UrlDownloadToStream(server.Url("/app.apk"), whole,
                                                   [&](int p, bool&) { progress.push_back(p); }));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end()); // each value once
    EXPECT_EQ(progress.back(), 100);

    int last = -1;
    rtl::TMemoryStream part;
    EXPECT_FALSE(
        TWinInetUtils::UrlDownloadToStream(server.Url("/app.apk"), part, [&](int p, bool& canContinue) {
            last = p;
            canContinue = p < 40;
        }));
    EXPECT_GE(last, 40);
    EXPECT_LT(last, 45);
    EXPECT_EQ(int((part.Size() * 200 + data.size()) / (data.size() * 2)), last);
    EXPECT_EQ(part.Bytes(), data.left(part.Size()));

    // Cancelled once every byte has arrived: the download is complete.
    const QByteArray small = Payload(1000);
    TLoopbackHttpServer smallServer([&](const THttpExchange&, int) { return Reply(200, small); });
    rtl::TMemoryStream complete;
    EXPECT_TRUE(TWinInetUtils::UrlDownloadToStream(
        smallServer.Url("/web.png"), complete,
        [&](int, bool& canContinue) { canContinue = complete.Size() < small.size(); }));
    EXPECT_EQ(complete.Bytes(), small);

    // Cancelled before anything was asked.
    rtl::TMemoryStream none;
    EXPECT_FALSE(TWinInetUtils::UrlDownloadToStream(server.Url("/app.apk"), none,
                                                    [](int, bool& canContinue) { canContinue = false; }));
    EXPECT_EQ(server.RequestCount(), 2);
    EXPECT_TRUE(Web.Pauses().empty());
}

TEST_F(WinInet, DownloadToFileReplacesTheFile) {
    const QByteArray data = Payload(5000);
    TLoopbackHttpServer server([&](const THttpExchange&, int) { return Reply(200, data); });
    testsupport::TempDir dir;
    const QString path = dir.File("web.png");
    testsupport::WriteFileBytes(path, QByteArray(9000, 'x'));

    EXPECT_TRUE(TWinInetUtils::UrlDownloadToFile(server.Url("/thumbs/21.png"), path, nullptr));
    EXPECT_EQ(testsupport::ReadFileBytes(path), data);
    EXPECT_THROW(TWinInetUtils::UrlDownloadToFile(server.Url("/x"), dir.File("missing/web.png"), nullptr),
                 EFCreateError);
}

// ---- uploads ----

TEST_F(WinInet, PutSendsTheWholeStreamWithItsHeaders) {
    const QByteArray data = Payload(3 * 8192 + 2000);
    TLoopbackHttpServer server([](const THttpExchange&, int index) { return Reply(index == 0 ? 500 : 200); });
    rtl::TMemoryStream stream;
    stream.WriteBuffer(data);
    std::vector<int> progress;

    EXPECT_TRUE(TWinInetUtils::HttpPut(server.Url("/upload/photo.jpg"), stream,
                                       {"Content-Type: image/jpeg", "x-amz-acl: private"},
                                       [&](int p, bool&) { progress.push_back(p); }));

    ASSERT_EQ(server.RequestCount(), 2);
    const THttpExchange request = server.Requests()[1];
    EXPECT_EQ(request.Method, "PUT");
    EXPECT_EQ(request.Body, data);
    EXPECT_EQ(request.Header("Content-Type"), "image/jpeg");
    EXPECT_EQ(request.Header("x-amz-acl"), "private");
    // Both attempts: after each full chunk of 8192 bytes, and 100 at the end.
    EXPECT_EQ(progress, (std::vector<int>{31, 62, 92, 100, 31, 62, 92, 100}));
    EXPECT_EQ(EntriesOf("HttpPut").value(0),
              "TWinInetUtils.HttpPut\tDoHttpPut failed. (code=500: http status 500)");
}

} // namespace
