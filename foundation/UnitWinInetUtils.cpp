/*
 * Sends web requests: GET or POST for text answers, PUT uploads from a stream, and downloads into
 * a stream or file. HttpPost, HttpPut and UrlDownloadToStream run a Do function through
 * RunAttempts, which retries the operation's own error class; HttpPostOld makes a single HTTP/1.0
 * request. The Do functions check the address with CrackUrl, build the request with MakeRequest
 * and let THttpClient::Perform drive their callbacks. Their own errors travel as exceptions until
 * the last attempt, where they become an error text or false.
 */
#include "foundation/UnitWinInetUtils.h"

#include "foundation/UnitProxyUtils.h"
#include "foundation/UnitWebSettings.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/CodePage.h"
#include "platform/HttpClient.h"
#include "platform/SysUtils.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <atomic>

namespace {

using namespace InternetError;

constexpr int MaxAttempts = 5;
constexpr qsizetype MaxUrlLength = 2084;
constexpr unsigned RetryPauseStepMs = 1000;
constexpr int DefaultReceiveTimeoutMs = 5000;
constexpr int DefaultDownloadStallTimeoutMs = 60000;
constexpr int64_t PutChunkSize = 8192;

// Texts of the log and of the errors.
namespace Text {
const QString LogCategoryPrefix = QStringLiteral("TWinInetUtils.");
const QString Retry = QStringLiteral("retry(%d) to %s");
const QString AttemptFailedWithCode = QStringLiteral("Do%s failed. (code=%d: %s)");
const QString AttemptRaised = QStringLiteral("Do%s failed. (%s raised : %s)");
const QString ErrorCodeAnswer = QStringLiteral("{\"errorCode\":%d}");
const QString StepFailed = QStringLiteral("%s failed.(%s)");
const QString NeedProxyAuth = QStringLiteral("need proxy auth.");
const QString HttpStatus = QStringLiteral("http status");
const QString HttpStatusCode = QStringLiteral("http status %d");
const QString WriteCountDiffers =
    QStringLiteral("TotalWriteCount count not equal.(source=%d; TotalWriteCount=%d)");
} // namespace Text

// The operations, as their log category and attempt name show them.
namespace Operation {
const QString HttpPost = QStringLiteral("HttpPost");
const QString HttpPut = QStringLiteral("HttpPut");
const QString UrlDownloadToStream = QStringLiteral("UrlDownloadToStream");
} // namespace Operation

// The platform calls whose names the error texts carry.
namespace Step {
const QString HttpSendRequest = QStringLiteral("HttpSendRequest");
const QString HttpSendRequestEx = QStringLiteral("HttpSendRequestEx");
const QString InternetWriteFile = QStringLiteral("InternetWriteFile");
const QString HttpEndRequest = QStringLiteral("HttpEndRequest");
const QString InternetOpenUrl = QStringLiteral("InternetOpenUrl");
const QString HttpQueryInfo = QStringLiteral("HttpQueryInfo");
const QString InternetReadFile = QStringLiteral("InternetReadFile");
} // namespace Step

// Lock guards Sleep, because a std::function must not be copied while another thread assigns it.
// The timeouts are atomic and are read without the lock.
struct THooks {
    QMutex Lock;
    std::function<void(unsigned)> Sleep;
    std::atomic<int> ReceiveTimeoutMs{DefaultReceiveTimeoutMs};
    std::atomic<int> DownloadStallTimeoutMs{DefaultDownloadStallTimeoutMs};
};

// The local static is built at its first use, and only once even when several threads arrive
// together.
THooks& Hooks() {
    static THooks hooks;
    return hooks;
}

void Pause(unsigned milliseconds) {
    std::function<void(unsigned)> sleep;
    {
        // The function is copied under the lock and called outside it. A replacement may then run
        // long without holding up other threads, or set the hook again without a deadlock.
        QMutexLocker lock(&Hooks().Lock);
        sleep = Hooks().Sleep;
    }
    if (sleep)
        sleep(milliseconds);
    else
        Sleep(milliseconds);
}

} // namespace

// The address as the log shows it: without a user name and password. A
// password may hold "#", "?", "@" or "/" unencoded, and then no reader finds
// where it ends; so unless the address reads with its only "@" ending the
// user information, everything up to its last "@" is left out.
QString TWinInetUtils::UrlForLog(const QString& url) {
    const qsizetype lastAt = url.lastIndexOf(u'@');
    if (lastAt < 0)
        return url;
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.host().isEmpty()) {
        const QString withoutUser = parsed.toString(QUrl::RemoveUserInfo);
        if (!withoutUser.contains(u'@'))
            return withoutUser;
    }
    const qsizetype schemeEnd = url.indexOf(QStringLiteral("://"));
    const QString scheme = schemeEnd >= 0 && schemeEnd < lastAt ? url.left(schemeEnd + 3) : QString();
    return scheme + url.mid(lastAt + 1);
}

namespace {

// The code page for the charset an answer names; empty for none or one we
// cannot use. Shift_JIS answers are read as the system's CP932, as Windows does.
QByteArray CodePageOfCharset(const QByteArray& contentType) {
    // The parameter must begin the value or follow a ";", and quotes around the name are left out:
    // text/html; charset="EUC-JP" gives euc-jp after the change to lower case.
    static const QRegularExpression charsetParameter(
        QStringLiteral("(?:^|;)\\s*charset\\s*=\\s*\"?([^\";\\s]*)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9._:-]{1,40}$"));
    const QString charset = charsetParameter.match(QString::fromLatin1(contentType)).captured(1).toLower();
    // No match leaves the capture empty, so a missing parameter and a name of unusual form are
    // treated alike: no charset was named.
    if (charset.isEmpty() || !plainName.match(charset).hasMatch())
        return {};
    static const QStringList shiftJisNames = {"shift_jis", "shift-jis", "sjis",        "x-sjis",
                                              "ms_kanji",  "cp932",     "windows-31j", "csshiftjis"};
    if (shiftJisNames.contains(charset))
        return AnsiCodePageName;
    return charset.toLatin1();
}

} // namespace

// An answer's text: by the charset its Content-Type names, else as UTF-8, and
// only bytes that are not UTF-8 as the system's code page.
QString TWinInetUtils::DecodeAnswer(const QByteArray& body, const QByteArray& contentType) {
    const QByteArray codePage = CodePageOfCharset(contentType);
    if (!codePage.isEmpty()) {
        try {
            return DecodeCodePage(body, codePage.constData());
        } catch (const EEncodingError&) {
            // a charset the platform does not know: read it as if none were named
        }
    }
    // Text with non-ASCII characters in an older code page is rarely valid UTF-8 by chance, so
    // this test tells the two apart.
    if (IsValidUtf8(body)) {
        static const QByteArray utf8Bom("\xEF\xBB\xBF");
        return QString::fromUtf8(body.startsWith(utf8Bom) ? body.mid(utf8Bom.size()) : body);
    }
    return AnsiToUnicode(body);
}

// Rounds to the nearest whole percent with integers only: 1 of 3 gives (200 + 3) / 6 = 33, and 1
// of 200 gives (200 + 200) / 400 = 1. Because 995 of 1000 already gives 100, that value does not
// prove that all bytes are done. A total of zero or less counts as complete.
int RoundPercent(int64_t ADone, int64_t ATotal) {
    if (ATotal <= 0)
        return 100;
    return int((ADone * 200 + ATotal) / (ATotal * 2));
}

namespace {

// The caller chooses the error class, and RunAttempts retries only the class it was given.
template <class TError> [[noreturn]] void RaiseStepFailed(const QString& step, int error) {
    throw TError(Format(Text::StepFailed, {step, InternetErrorMessage(error)}), error);
}

// Runs an operation's attempts: its own errors are logged and retried after a
// growing pause, any other error is logged and passed on at once.
template <class TOwnError>
void RunAttempts(const QString& operation, const QString& url, const std::function<void()>& beforeRetry,
                 const std::function<void()>& attempt,
                 const std::function<void(const TOwnError&)>& onLastFailure) {
    const QString category = Text::LogCategoryPrefix + operation;
    for (int a = 1; a <= MaxAttempts; ++a) {
        if (a > 1) {
            AddLog(category, Format(Text::Retry, {a - 1, TWinInetUtils::UrlForLog(url)}));
            // The pauses before the second to fifth attempt are 1, 2, 3 and 4 seconds, ten seconds
            // in all.
            Pause(unsigned(a - 1) * RetryPauseStepMs);
            // Runs before repeats only, so the first attempt finds the caller's state untouched.
            if (beforeRetry)
                beforeRetry();
        }
        try {
            // An attempt that returns normally ends the loop, whatever its result. A cancelled
            // transfer or a refused address is therefore not repeated.
            attempt();
            return;
        } catch (const TOwnError& e) {
            AddLog(category, Format(Text::AttemptFailedWithCode, {operation, e.ErrorCode(), e.Message()}));
            // The last error is not passed on: onLastFailure turns it into the operation's result,
            // and the loop then ends.
            if (a == MaxAttempts)
                onLastFailure(e);
        } catch (const std::exception& e) {
            AddLog(category,
                   Format(Text::AttemptRaised, {operation, ExceptionClassName(e), ExceptionMessage(e)}));
            // A bare throw keeps the real type of the exception for the caller.
            throw;
        }
    }
}

// Called once for each attempt, so proxy credentials or a CA file changed during a pause already
// count for the next attempt. Stored credentials are left out of the request while the use of a
// proxy is switched off.
THttpRequest MakeRequest(const QString& url, THttpVerb verb, int stallTimeoutMs) {
    THttpRequest request;
    request.Url = url;
    request.Verb = verb;
    request.StallTimeoutMs = stallTimeoutMs;
    request.CaFile = WebSettings::CaFile();
    const TProxyAuthInfo proxy = LoadProxyAuthInfo();
    if (proxy.FUseProxy) {
        request.ProxyUserName = proxy.FUserId;
        request.ProxyPassword = proxy.FPassWord;
    }
    return request;
}

// 407 is the status with which a proxy asks for credentials. The operations call this before their
// general status test, which would otherwise report it as just another bad status.
void CheckProxyAuth(int status) {
    if (status == 407)
        throw EProxyAuthError(Text::NeedProxyAuth);
}

QList<QByteArray> HeaderLines(const QString& header) {
    QList<QByteArray> lines;
    // A run of CR and LF counts as one break, so "A: 1\r\n\r\nB: 2" gives two lines and no empty
    // one between them.
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]+"));
    for (const QString& line : header.split(lineBreak, Qt::SkipEmptyParts)) {
        if (!line.trimmed().isEmpty())
            lines.append(line.toUtf8());
    }
    return lines;
}

// One request of HttpPost; raises EPostError for a failed request or an answer other than 200.
QString DoHttpPost(const QString& url, const QString& header, const QString& postStr, bool http10) {
    TWinInetUtils::TUrlInfo info;
    // A refused address gives an empty answer and not an error, so it is not retried. CrackUrl
    // serves only as a check here; the request carries the address as it was given.
    if (!TWinInetUtils::CrackUrl(url, info))
        return {};
    // The verb follows from the body: without a text to post the request becomes a GET.
    THttpRequest request =
        MakeRequest(url, postStr.isEmpty() ? THttpVerb::hvGet : THttpVerb::hvPost, Hooks().ReceiveTimeoutMs);
    request.Http10 = http10;
    request.Headers = HeaderLines(header);
    request.Body = postStr.toUtf8();

    QByteArray body;
    QByteArray contentType;
    const THttpResult result = THttpClient::Perform(
        request,
        [&](const THttpResponseHead& head) {
            CheckProxyAuth(head.Status);
            // Raised as soon as the head is known, so the text of an error page is not taken for
            // an answer.
            if (head.Status != 200)
                throw TWinInetUtils::EPostError(Text::HttpStatus, head.Status);
            contentType = head.ContentType;
            return true;
        },
        [&](const char* data, int64_t size) {
            body.append(data, qsizetype(size));
            return true;
        });
    // The step named in the error depends on whether the head had come: before it the sending
    // failed, after it the reading.
    if (result.Error != 0)
        RaiseStepFailed<TWinInetUtils::EPostError>(
            result.HeadReceived ? Step::InternetReadFile : Step::HttpSendRequest, result.Error);
    return TWinInetUtils::DecodeAnswer(body, contentType);
}

// One upload of HttpPut; false when the address cannot be used or the caller cancelled.
bool DoHttpPut(const QString& url, TStream& stream, const QStringList& params,
               const TWinInetUtils::TCallback& callback) {
    TWinInetUtils::TUrlInfo info;
    if (!TWinInetUtils::CrackUrl(url, info))
        return false;
    THttpRequest request = MakeRequest(url, THttpVerb::hvPut, Hooks().ReceiveTimeoutMs);
    for (const QString& param : params) {
        if (!param.trimmed().isEmpty())
            request.Headers.append(param.toUtf8());
    }
    const int64_t size = stream.Size();
    int64_t written = 0;
    bool cancelled = false;
    // The stream is sent from its beginning wherever it stood, which also makes it ready for a
    // repeated attempt.
    stream.SetPosition(0);
    request.UploadSize = size;
    request.Read = [&](char* buffer, int64_t capacity) -> int64_t {
        // Reads the smallest of the buffer's room, one chunk and the rest: 20000 bytes with a
        // large enough buffer go out as 8192, 8192 and 3616. The limit by size keeps the upload
        // within the announced length even if the stream grows meanwhile.
        const int64_t count =
            stream.Read(buffer, std::max<int64_t>(0, std::min({capacity, PutChunkSize, size - written})));
        written += count;
        // Only a full chunk reports progress, so the closing 3616 bytes of that example pass
        // without a call.
        if (count == PutChunkSize && callback) {
            bool canContinue = true;
            callback(RoundPercent(written, size), canContinue);
            if (!canContinue) {
                cancelled = true;
                return -1;
            }
        }
        return count;
    };
    // Lets the body be sent again within the same request. The counter must go back together with
    // the position, or the reader would take part of the size as already sent and stop early.
    request.Rewind = [&] {
        stream.SetPosition(0);
        written = 0;
        return true;
    };
    int status = 0;
    const THttpResult result = THttpClient::Perform(
        request,
        [&](const THttpResponseHead& head) {
            // The status is only noted here and judged after the transfer, where a cancel and a
            // transfer error are dealt with first.
            status = head.Status;
            return true;
        },
        [](const char*, int64_t) { return true; });
    // Tested before the error code: breaking off the read may itself show as a failed request,
    // which would then be raised and retried.
    if (cancelled)
        return false;
    if (result.Error != 0) {
        // The step shows how far the upload came: the answer had begun, some of the body had been
        // read, or nothing had been read yet.
        const QString& step = result.HeadReceived ? Step::HttpEndRequest
                              : written > 0       ? Step::InternetWriteFile
                                                  : Step::HttpSendRequestEx;
        RaiseStepFailed<TWinInetUtils::EPutError>(step, result.Error);
    }
    // The request is over, so a wish to cancel has no effect any more. The status is tested only
    // afterwards, so 100 does not mean that the server accepted the upload.
    if (callback) {
        bool ignored = true;
        callback(100, ignored);
    }
    CheckProxyAuth(status);
    if (status != 200)
        throw TWinInetUtils::EPutError(Format(Text::HttpStatusCode, {status}), status);
    // A stream that yields fewer bytes than its Size announced is a failed upload even when the
    // server answers 200.
    if (written != size)
        throw TWinInetUtils::EPutError(Format(Text::WriteCountDiffers, {size, written}), 0);
    return true;
}

// One download of UrlDownloadToStream: the answer must be 2xx and announce its
// length; the bytes go to the stream as they arrive.
bool DoUrlDownloadToStream(const QString& url, TStream& stream, const TWinInetUtils::TCallback& callback) {
    // The callback gets 0 at the start of every attempt and can cancel before a request is made.
    bool canContinue = true;
    if (callback)
        callback(0, canContinue);
    if (!canContinue)
        return false;
    TWinInetUtils::TUrlInfo info;
    if (!TWinInetUtils::CrackUrl(url, info))
        return false;
    // Downloads have a stall limit of their own, by default 60 seconds against the 5 of the other
    // requests.
    THttpRequest request = MakeRequest(url, THttpVerb::hvGet, Hooks().DownloadStallTimeoutMs);
    // A server that trickles its answer is given up like one that stalls.
    request.LowSpeedBytesPerSecond = THttpClient::DownloadLowSpeedBytesPerSecond;
    request.LowSpeedSeconds = THttpClient::DownloadLowSpeedSeconds;

    int64_t length = 0;
    int64_t received = 0;
    int lastProgress = 0;
    bool cancelled = false;
    const THttpResult result = THttpClient::Perform(
        request,
        [&](const THttpResponseHead& head) {
            CheckProxyAuth(head.Status);
            if (head.Status < 200 || head.Status > 299)
                throw TWinInetUtils::EDownloadError(Text::HttpStatus, head.Status);
            // The length is needed for the percentages and for the completeness test at the end,
            // so an answer that gives none, or zero, counts as a failure.
            if (head.ContentLength <= 0)
                RaiseStepFailed<TWinInetUtils::EDownloadError>(Step::HttpQueryInfo,
                                                               ERROR_HTTP_HEADER_NOT_FOUND);
            length = head.ContentLength;
            return true;
        },
        [&](const char* data, int64_t size) {
            stream.WriteBuffer(data, size);
            received += size;
            const int progress = RoundPercent(received, length);
            // Many small parts within the same percent give one call only. The 0 was already
            // reported before the request.
            if (progress != lastProgress) {
                lastProgress = progress;
                if (callback) {
                    callback(progress, canContinue);
                    if (!canContinue) {
                        cancelled = true;
                        return false;
                    }
                }
            }
            return true;
        });
    // A cancel during the last part still counts as success, because every byte has arrived by
    // then.
    if (cancelled)
        return received == length;
    if (result.Error != 0)
        RaiseStepFailed<TWinInetUtils::EDownloadError>(
            result.HeadReceived ? Step::InternetReadFile : Step::InternetOpenUrl, result.Error);
    return received == length;
}

} // namespace

// When all attempts fail with EPostError, the answer is a short JSON text with the last code, such
// as {"errorCode":500}, so a caller has to look for it in the returned text. Errors of other
// classes reach the caller as exceptions.
QString TWinInetUtils::HttpPost(const QString& AUrl, const QString& AHeader, const QString& APostStr) {
    QString answer;
    RunAttempts<EPostError>(
        Operation::HttpPost, AUrl, nullptr, [&] { answer = DoHttpPost(AUrl, AHeader, APostStr, false); },
        [&](const EPostError& e) { answer = Format(Text::ErrorCodeAnswer, {e.ErrorCode()}); });
    return answer;
}

// Makes one attempt, without a pause or log entry of RunAttempts. A failure gives the same JSON
// error text as HttpPost.
QString TWinInetUtils::HttpPostOld(const QString& AUrl, const QString& AHeader, const QString& APostStr) {
    try {
        return DoHttpPost(AUrl, AHeader, APostStr, true);
    } catch (const EPostError& e) {
        return Format(Text::ErrorCodeAnswer, {e.ErrorCode()});
    }
}

bool TWinInetUtils::HttpPut(const QString& AUrl, TStream& ST, const QStringList& AParams,
                            const TCallback& ACallback) {
    // No step is needed before a retry, since DoHttpPut rewinds the stream itself. False stands
    // alike for a refused address, a cancel and a last failed attempt.
    bool done = false;
    RunAttempts<EPutError>(
        Operation::HttpPut, AUrl, nullptr, [&] { done = DoHttpPut(AUrl, ST, AParams, ACallback); },
        [&](const EPutError&) { done = false; });
    return done;
}

bool TWinInetUtils::UrlDownloadToStream(const QString& URL, TStream& ST, const TCallback& ACallback) {
    // Data is written from the stream's present position, so what lies before it is kept, and a
    // retry goes back to this position and size. Nothing is put back after a cancel or the last
    // failure: when the result is false, the stream may hold part of the download.
    const int64_t startPosition = ST.Position();
    const int64_t startSize = ST.Size();
    bool done = false;
    RunAttempts<EDownloadError>(
        Operation::UrlDownloadToStream, URL,
        [&] {
            // A download broken off half-way must not leave its part before the next copy.
            ST.SetSize(startSize);
            ST.SetPosition(startPosition);
        },
        [&] { done = DoUrlDownloadToStream(URL, ST, ACallback); },
        [&](const EDownloadError&) { done = false; });
    return done;
}

bool TWinInetUtils::UrlDownloadToFile(const QString& URL, const QString& SavePath,
                                      const TCallback& ACallback) {
    // The file is created, or an existing one emptied, before the download starts, and it is not
    // removed when the result is false.
    rtl::TFileStream file(SavePath, FileMode::fmCreate);
    return UrlDownloadToStream(URL, file, ACallback);
}

bool TWinInetUtils::CrackUrl(const QString& url, TUrlInfo& info) {
    // Cleared first, so that a refused address does not leave the parts of an earlier one behind.
    info = TUrlInfo{};
    if (url.size() > MaxUrlLength)
        return false;
    const qsizetype question = url.indexOf(u'?');
    const QString base = question < 0 ? url : url.left(question);
    const qsizetype schemeEnd = base.indexOf(QStringLiteral("://"));
    if (schemeEnd <= 0)
        return false;
    const QString scheme = base.left(schemeEnd);
    if (!SameText(scheme, QStringLiteral("http")) && !SameText(scheme, QStringLiteral("https")))
        return false;
    const QString rest = base.mid(schemeEnd + 3);
    const qsizetype pathStart = rest.indexOf(u'/');
    QString authority = pathStart < 0 ? rest : rest.left(pathStart);
    // The last "@" ends the user information, so one inside a password does not become part of the
    // host. Without any, lastIndexOf gives -1 and mid(0) keeps the whole text.
    authority = authority.mid(authority.lastIndexOf(u'@') + 1);

    QString host = authority;
    QString port;
    // An IPv6 address in brackets has colons of its own, so the port is looked for behind the
    // bracket: "[::1]:80" gives the host "[::1]" and the port ":80".
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        if (close < 0)
            return false;
        port = host.mid(close + 1);
        host = host.left(close + 1);
    } else if (const qsizetype colon = host.lastIndexOf(u':'); colon >= 0) {
        port = host.mid(colon);
        host = host.left(colon);
    }
    static const QRegularExpression portText(QStringLiteral("^:[0-9]{1,5}$"));
    // The pattern allows at most five digits, so toInt cannot overflow before the range test
    // refuses values such as 0 and 70000. A lone ":" is refused too.
    if (!port.isEmpty() &&
        (!portText.match(port).hasMatch() || port.mid(1).toInt() < 1 || port.mid(1).toInt() > 65535))
        return false;
    static const QRegularExpression badHostCharacter(QStringLiteral("[\\x00-\\x20\\\\%]"));
    // A percent sign in the host is refused, whereas in the path it is decoded.
    if (host.isEmpty() || host.contains(badHostCharacter))
        return false;

    info.Scheme = scheme;
    info.HostName = host;
    info.UrlPath = QString::fromUtf8(
        QByteArray::fromPercentEncoding((pathStart < 0 ? QString() : rest.mid(pathStart)).toUtf8()));
    info.Param = question < 0 ? QString() : url.mid(question);
    return true;
}

// An empty function brings the real pause back.
void TWinInetUtils::SetSleepForTesting(std::function<void(unsigned milliseconds)> sleep) {
    QMutexLocker lock(&Hooks().Lock);
    Hooks().Sleep = std::move(sleep);
}

// Each attempt reads its timeout when it builds its request, so a change does not touch a request
// already under way.
void TWinInetUtils::SetTimeoutsForTesting(int receiveTimeoutMs, int downloadStallTimeoutMs) {
    Hooks().ReceiveTimeoutMs = receiveTimeoutMs;
    Hooks().DownloadStallTimeoutMs = downloadStallTimeoutMs;
}

void TWinInetUtils::ResetForTesting() {
    SetSleepForTesting(nullptr);
    SetTimeoutsForTesting(DefaultReceiveTimeoutMs, DefaultDownloadStallTimeoutMs);
}
