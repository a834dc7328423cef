#pragma once
// The platform's HTTP client in the shape of the WinInet calls the system makes,
// over libcurl: one synchronous request per call, the answer's head and body
// handed to callbacks as they arrive, failures as WinInet error numbers with
// the platform's texts for them. Proxies come from the environment as for any
// Linux program (http_proxy, https_proxy, no_proxy); certificates are always
// checked, an https request is never redirected to plain http, and a request
// carrying the caller's header lines (API keys), or asked to stay where its
// address points, is never redirected to another scheme, host or port.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

// The WinInet error numbers the system logs and reports.
namespace InternetError {
inline constexpr int ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr int ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr int ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr int ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr int ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr int ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr int ERROR_INTERNET_OPERATION_CANCELLED = 12017;
inline constexpr int ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr int ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr int ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr int ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR = 12040;
inline constexpr int ERROR_INTERNET_INVALID_CA = 12045;
inline constexpr int ERROR_HTTP_HEADER_NOT_FOUND = 12150;
inline constexpr int ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr int ERROR_HTTP_REDIRECT_FAILED = 12156;
inline constexpr int ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
inline constexpr int ERROR_HTTP_REDIRECT_NEEDS_CONFIRMATION = 12168;
} // namespace InternetError

// The platform's text for an error number ("The operation timed out").
QString InternetErrorMessage(int error);

enum class THttpVerb { hvGet, hvPost, hvPut };

struct THttpRequest {
    THttpVerb Verb = THttpVerb::hvGet;
    // The whole address, http or https; a port in it is used. Characters
    // outside printable ASCII are sent percent-encoded as UTF-8.
    QString Url;
    bool Http10 = false;
    // Header lines ("Name: value") added to the request. They go only where
    // the address points: a redirect elsewhere fails the request with
    // ERROR_HTTP_REDIRECT_NEEDS_CONFIRMATION.
    QList<QByteArray> Headers;
    // The answer counts only from where the address points: a redirect to
    // another scheme, host or port fails the request in the same way.
    bool SameOriginOnly = false;
    // The body of a POST.
    QByteArray Body;
    // The body of a PUT, UploadSize bytes handed over by Read (which gives the
    // bytes it filled, or -1 to stop the request); Rewind starts the body again
    // when a proxy asks for credentials first.
    int64_t UploadSize = 0;
    std::function<int64_t(char* buffer, int64_t size)> Read;
    std::function<bool()> Rewind;
    // Ends the request with ERROR_INTERNET_TIMEOUT when no byte moves for so long.
    int StallTimeoutMs = 0;
    // Ends the request with ERROR_INTERNET_TIMEOUT when it moves fewer than
    // LowSpeedBytesPerSecond for LowSpeedSeconds on end (0: no floor), so a
    // server that trickles its answer cannot hold the caller forever.
    int64_t LowSpeedBytesPerSecond = 0;
    int LowSpeedSeconds = 0;
    // Asked at least every StopPollMs while the request runs, also when no
    // byte moves; true stops the request as a callback returning false does.
    std::function<bool()> StopRequested;
    // A PEM file of further certificate authorities to trust (empty: only the system's).
    QString CaFile;
    // Credentials for a proxy that asks for them.
    QString ProxyUserName;
    QString ProxyPassword;
};

struct THttpResponseHead {
    int Status = 0;
    int64_t ContentLength = -1; // -1 when the answer does not announce it
    QByteArray ContentType;
};

struct THttpResult {
    // 0 when the exchange completed, else the WinInet error number.
    int Error = 0;
    // Whether an answer's head arrived (a failure after it is a read failure).
    bool HeadReceived = false;
    // Whether a callback stopped the request.
    bool StoppedByCaller = false;
    // The answer's head; a proxy that refused the tunnel to an https server
    // gives its own status here.
    THttpResponseHead Head;
};

class THttpClient {
public:
    static constexpr int StopPollMs = 100;
    // The floor a download's speed must keep: a minute under a kilobyte a
    // second ends it.
    static constexpr int64_t DownloadLowSpeedBytesPerSecond = 1024;
    static constexpr int DownloadLowSpeedSeconds = 60;

    // The head of the final answer, once, before its body (or at the end when
    // the body is empty or the request failed after the head). Returning false
    // stops the request.
    using THeadHandler = std::function<bool(const THttpResponseHead& head)>;
    // Each piece of the body; returning false stops the request.
    using TDataHandler = std::function<bool(const char* data, int64_t size)>;

    // Runs the request on the calling thread. An exception thrown by a
    // callback ends the request and passes to the caller.
    static THttpResult Perform(const THttpRequest& request, const THeadHandler& onHead,
                               const TDataHandler& onData);

    // The URL bytes the request sends (UTF-8, non-ASCII and blanks percent-encoded).
    static QByteArray EncodeUrl(const QString& url);
};
