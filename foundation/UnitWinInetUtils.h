#pragma once
// The system's HTTP client: send a request and get the answer text, upload a
// stream, download into a stream or a file. Every operation tries up to five
// times with a growing pause, logs its retries and failures, and offers the
// stored proxy credentials. Calls block the calling thread.

#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <QString>
#include <QStringList>
#include <functional>

// Whole percent of ADone in ATotal, 0.5 rounding up; 100 when there is
// nothing to do. Every progress figure of a transfer is counted this way.
int RoundPercent(int64_t ADone, int64_t ATotal);

// The proxy asked for credentials (HTTP 407); never retried.
TARVISOL_EXCEPTION(EProxyAuthError, Exception);

class TWinInetUtils {
public:
    // Progress in percent 0..100; setting CanContinue to false cancels.
    using TCallback = std::function<void(int AProgress, bool& CanContinue)>;

    TARVISOL_EXCEPTION_WITH_CODE(EInnerError, Exception);
    TARVISOL_EXCEPTION(EPostError, EInnerError);
    TARVISOL_EXCEPTION(EPutError, EInnerError);
    TARVISOL_EXCEPTION(EDownloadError, EInnerError);

    struct TUrlInfo {
        QString HostName;
        QString UrlPath; // escapes decoded
        QString Param;   // the "?" and everything after it, verbatim
        QString Scheme;
    };

    // GET without a body, POST with one; AHeader holds raw header lines
    // separated by CR LF. Gives the answer's text, empty for an address that
    // cannot be used, or "{\"errorCode\":n}" when the last attempt failed.
    static QString HttpPost(const QString& AUrl, const QString& AHeader, const QString& APostStr);
    // One attempt over HTTP/1.0; failures give "{\"errorCode\":n}".
    static QString HttpPostOld(const QString& AUrl, const QString& AHeader, const QString& APostStr);
    // Uploads the whole stream; AParams holds one header line per entry. True
    // when the server answered 200 and took every byte.
    static bool HttpPut(const QString& AUrl, TStream& ST, const QStringList& AParams,
                        const TCallback& ACallback);
    // Appends the answer to ST. True only for a 2xx answer whose bytes all
    // arrived as announced; a retry first puts ST back as it was.
    static bool UrlDownloadToStream(const QString& URL, TStream& ST, const TCallback& ACallback);
    // The same into a file that is created anew (or emptied) first.
    static bool UrlDownloadToFile(const QString& URL, const QString& SavePath, const TCallback& ACallback);

    // Cuts a URL of at most 2084 characters into its parts; false when it is
    // longer or not an http or https address.
    static bool CrackUrl(const QString& url, TUrlInfo& info);

    // An answer's text: by the charset its Content-Type names (Shift_JIS as the
    // system's code page), else as UTF-8, and bytes that are no UTF-8 as the
    // system's code page.
    static QString DecodeAnswer(const QByteArray& body, const QByteArray& contentType);

    // The address as the log shows it: without user name and password, also
    // when the password holds "#", "?", "@" or "/" unencoded.
    static QString UrlForLog(const QString& url);

    // The pause between attempts, and how long a request may go without
    // receiving a byte (an answer: 5 s; a download: 60 s).
    static void SetSleepForTesting(std::function<void(unsigned milliseconds)> sleep);
    static void SetTimeoutsForTesting(int receiveTimeoutMs, int downloadStallTimeoutMs);
    static void ResetForTesting();
};
