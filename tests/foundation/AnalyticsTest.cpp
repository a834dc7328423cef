/*
 * Checks the analytics request sent at start-up, both as a local HTTP server receives it and as
 * the log records its failure. The fixture supplies the API key through the environment and lifts
 * the adapter override after each test. The tests point the base URL at a loopback server, a
 * closed port or nothing, then call SendStartupAnalytics. Title encoding is also tested directly,
 * against the same constant the request test expects.
 */
#include "foundation/UnitAnalytics.h"

#include "platform/NetworkAdapters.h"

#include "TarvisolVersion.h"
#include "WebTestSupport.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScopedEnv;
using testsupport::THttpExchange;
using testsupport::TLoopbackHttpServer;
using testsupport::TServerReply;

const QString ApiKey = "AbAmJlGwMlMzUzShDnNxNwUkFm9046169645sora";
const QByteArray EncodedTitle = "Tarvisol%E3%82%B3%E3%83%8D%E3%82%AF%E3%83%88";

class Analytics : public testsupport::WebTest {
protected:
    // The adapter override is global, so it is cleared here to keep a test's made-up adapters from
    // reaching later tests.
    ~Analytics() override { SetNetworkAdaptersForTesting(std::nullopt); }
    ScopedEnv FApiKey{"TARVISOL_ANALYTICS_API_KEY", ApiKey};
};

TEST_F(Analytics, StartupRequestCarriesVersionAdapterAndTitle) {
    struct Case {
        const char* name;
        std::vector<TNetworkAdapter> adapters;
        QByteArray clientId;
    };
    // The loopback entry comes first in the list but must be passed over in favour of eth0. With
    // only loopback left, the client id falls back to a fixed 10-10-10-10-10-10.
    const Case cases[] = {
        {"adapter",
         {{"lo", 1, true, QByteArray(6, '\0')}, {"eth0", 2, false, QByteArray::fromHex("0a1b2c3d4e5f")}},
         "0A-1B-2C-3D-4E-5F"},
        {"no adapter", {{"lo", 1, true, QByteArray(6, '\0')}}, "10-10-10-10-10-10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetNetworkAdaptersForTesting(c.adapters);
        // A new server for each case keeps the request count at one. It must exist before the base
        // URL is set, since the URL comes from it.
        TLoopbackHttpServer server([](const THttpExchange&, int) { return TServerReply{}; });
        ScopedEnv base("TARVISOL_WEB_BASE_URL", server.Url("/"));

        SendStartupAnalytics();

        ASSERT_EQ(server.RequestCount(), 1);
        const THttpExchange request = server.Requests()[0];
        EXPECT_EQ(request.Method, "GET");
        EXPECT_EQ(request.Target, "/connect/analytics/startup?el=" TARVISOL_FILE_VERSION "&cid=" +
                                      c.clientId + "&ec=" + EncodedTitle);
        EXPECT_EQ(request.Header("x-api-key"), ApiKey.toLatin1());
        EXPECT_TRUE(request.Body.isEmpty());
    }
}

// Without the service the start-up goes on; the log tells why, never the key.
TEST_F(Analytics, FailuresOnlyReachTheLog) {
    {
        ScopedEnv base("TARVISOL_WEB_BASE_URL", QString("http://127.0.0.1:%1").arg(ClosedPort()));
        SendStartupAnalytics();
        // One call logs five failed attempts. 12029 is the WinHTTP code for a connection that
        // could not be made.
        EXPECT_EQ(Log.Entries().filter("DoHttpPost failed. (code=12029").size(), 5);
    }
    {
        // An empty address raises an exception inside the call, which must end up as a log line
        // and not reach the caller.
        ScopedEnv base("TARVISOL_WEB_BASE_URL", "");
        SendStartupAnalytics();
        EXPECT_TRUE(Log.Entries().contains(
            "Analytics is Failed. ( EArgumentException Raised ( The web service address is not set. ) )"));
    }
    // The log holds the entries of both failures above, so one check covers them.
    EXPECT_FALSE(Log.Text().contains(ApiKey));
}

TEST(EncodeAppTitle, KeepsLettersAndDigitsAndEncodesEveryOtherByte) {
    // Encoding works on UTF-8 bytes: each of the four katakana takes three bytes, giving twelve
    // escapes.
    EXPECT_EQ(EncodeAppTitle(QString::fromUtf16(u"Tarvisolコネクト")), QString::fromLatin1(EncodedTitle));
    // A space becomes %20, not a plus sign, and & and = are escaped so that a title cannot split
    // the query string.
    EXPECT_EQ(EncodeAppTitle("Tarvisol 2&x=y"), "Tarvisol%202%26x%3Dy");
    EXPECT_EQ(EncodeAppTitle(""), "");
}

} // namespace
