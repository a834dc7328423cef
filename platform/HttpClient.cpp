/*
 * Runs one HTTP request per call over libcurl and reports failures as WinInet error numbers.
 * Perform sets up an easy handle and a TTransfer, which libcurl's callbacks reach through their
 * user pointer; RunTransfer drives the handle to its end, and Perform turns the curl code and the
 * flags left in TTransfer into a THttpResult. The callbacks that run the caller's functions store
 * an exception instead of letting it cross libcurl's C frames, and Perform raises it again after
 * the transfer. The flags are looked at before the curl code is translated, because different
 * causes end in the same code.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace {

using namespace InternetError;

struct TErrorText {
    int Error;
    const char* Text;
};

// Searched by InternetErrorMessage. A number without a row gets only the generic text, so a new
// error number needs a row here too.
const TErrorText ErrorTexts[] = {
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command"},
    {ERROR_INTERNET_TIMEOUT, "The operation timed out"},
    {ERROR_INTERNET_INTERNAL_ERROR, "An internal error occurred in the Internet functions"},
    {ERROR_INTERNET_INVALID_URL, "The URL is invalid"},
    {ERROR_INTERNET_UNRECOGNIZED_SCHEME, "The URL does not use a recognized protocol"},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "The server name or address could not be resolved"},
    {ERROR_INTERNET_OPERATION_CANCELLED, "The operation was canceled"},
    {ERROR_INTERNET_CANNOT_CONNECT, "A connection with the server could not be established"},
    {ERROR_INTERNET_CONNECTION_ABORTED, "The connection with the server was terminated abnormally"},
    {ERROR_INTERNET_CONNECTION_RESET, "The connection with the server was reset"},
    {ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR,
     "The application is moving from an SSL to an non-SSL connection because of a redirect"},
    {ERROR_INTERNET_INVALID_CA, "The certificate authority is invalid or incorrect"},
    {ERROR_HTTP_HEADER_NOT_FOUND, "The requested header could not be located"},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server returned an invalid or unrecognized response"},
    {ERROR_HTTP_REDIRECT_FAILED, "The redirection failed"},
    {ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "An error occurred in the secure channel support"},
    {ERROR_HTTP_REDIRECT_NEEDS_CONFIRMATION, "The redirection requires user confirmation"},
};

constexpr long ConnectTimeoutMs = 60000; // the platform's own connect time-out
// The eleventh redirect ends the transfer with CURLE_TOO_MANY_REDIRECTS, which becomes
// ERROR_HTTP_REDIRECT_FAILED.
constexpr long MaxRedirects = 10;

// Folds many curl codes into a few WinInet numbers; a code not listed becomes
// ERROR_INTERNET_INTERNAL_ERROR. Perform comes here only after its own flags: a stall or a refused
// redirect also ends as an abort or a write error and would read as a cancellation.
int ErrorFromCurl(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return 0;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_SEND_ERROR:
        return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_RECV_ERROR:
    // The connection closed before the announced length had arrived, so this counts as a broken
    // connection, not as a bad answer.
    case CURLE_PARTIAL_FILE:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_TOO_MANY_REDIRECTS:
        return ERROR_HTTP_REDIRECT_FAILED;
    // These codes arise when a callback tells libcurl to stop.
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
        return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

// curl_global_init has to come before other use of libcurl, and call_once makes requests that
// start together on several threads wait for the one that runs it.
void InitializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TMultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
// Frees the whole chain, so the pointer it guards must be the head of the list.
struct TSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using TCurlHandle = std::unique_ptr<CURL, TCurlDeleter>;
using TCurlList = std::unique_ptr<curl_slist, TSlistDeleter>;
using TCurlMulti = std::unique_ptr<CURLM, TMultiDeleter>;
struct TUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using TCurlUrl = std::unique_ptr<CURLU, TUrlDeleter>;

// Scheme, host and port of an address, as libcurl reads it.
struct TOrigin {
    QByteArray Scheme;
    QByteArray Host;
    QByteArray Port;
    friend bool operator==(const TOrigin&, const TOrigin&) = default;
};

// Gives one part in lower case, so that origins compare without regard to case; empty when the
// part is missing. The text is allocated by libcurl and has to go back through curl_free once it
// is copied.
QByteArray UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        return {};
    QByteArray value(text);
    curl_free(text);
    return value.toLower();
}

// The origin of address, read relative to base the way libcurl follows a
// Location (base may be empty); nothing when either cannot be read.
std::optional<TOrigin> OriginOf(const QByteArray& base, const QByteArray& address) {
    TCurlUrl url(curl_url());
    if (!url)
        return std::nullopt;
    // The base goes in first because curl_url_set resolves a relative address against the URL
    // already in the handle: "/y" keeps the base's scheme, host and port.
    if (!base.isEmpty() && curl_url_set(url.get(), CURLUPART_URL, base.constData(), 0) != CURLUE_OK)
        return std::nullopt;
    // An address with a scheme libcurl does not support still parses with these flags, so it can
    // be compared and found to be another origin.
    if (curl_url_set(url.get(), CURLUPART_URL, address.constData(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK)
        return std::nullopt;
    // CURLU_DEFAULT_PORT fills in the scheme's port when none is written, so an https address
    // without a port equals the same one with :443.
    TOrigin origin{UrlPart(url.get(), CURLUPART_SCHEME), UrlPart(url.get(), CURLUPART_HOST),
                   UrlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    if (origin.Scheme.isEmpty() || origin.Host.isEmpty())
        return std::nullopt;
    return origin;
}

// What the callbacks of one request share.
class TTransfer {
public:
    // Keeps references to the request and the handlers, so they must outlive the transfer. The
    // stall clock starts here, which makes the time spent connecting count as well.
    TTransfer(CURL* handle, const THttpRequest& request, const THttpClient::THeadHandler& onHead,
              const THttpClient::TDataHandler& onData)
        : Handle(handle), Request(request), OnHead(onHead), OnData(onData),
          LastMove(std::chrono::steady_clock::now()) {}

    // Reads the latest answer from the handle. Status stays 0 when no answer came, which Perform
    // uses to tell whether a head was received.
    THttpResponseHead CurrentHead() const {
        THttpResponseHead head;
        long status = 0;
        curl_easy_getinfo(Handle, CURLINFO_RESPONSE_CODE, &status);
        head.Status = int(status);
        curl_off_t length = -1;
        curl_easy_getinfo(Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        head.ContentLength = length;
        const char* type = nullptr;
        curl_easy_getinfo(Handle, CURLINFO_CONTENT_TYPE, &type);
        // The string belongs to the handle and may be null, so it is copied, and only when there
        // is one.
        if (type)
            head.ContentType = QByteArray(type);
        return head;
    }

    // Hands the head over once; false when the caller stops the request.
    bool DeliverHead(const THttpResponseHead& head) {
        // Set before the handler is asked, so that the same head is not offered again, whatever
        // the handler answers.
        HeadDelivered = true;
        if (OnHead && !OnHead(head)) {
            Stopped = true;
            return false;
        }
        return true;
    }

    // The first piece of the body triggers the head: by then libcurl has followed the redirects,
    // and the handle describes the final answer. An answer without a body may never get here;
    // Perform hands its head over afterwards.
    static size_t Write(char* data, size_t size, size_t count, void* user) {
        auto& t = *static_cast<TTransfer*>(user);
        const size_t bytes = size * count;
        try {
            if (!t.HeadDelivered && !t.DeliverHead(t.CurrentHead()))
                return CURL_WRITEFUNC_ERROR;
            if (bytes > 0 && t.OnData && !t.OnData(data, int64_t(bytes))) {
                t.Stopped = true;
                return CURL_WRITEFUNC_ERROR;
            }
        } catch (...) {
            t.Failure = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
        return bytes;
    }

    // Fills libcurl's upload buffer. Returning 0 ends the body, so a request without Read sends
    // nothing. A negative count must be caught before the cast, since -1 as size_t would be a huge
    // length.
    static size_t Read(char* buffer, size_t size, size_t count, void* user) {
        auto& t = *static_cast<TTransfer*>(user);
        try {
            const int64_t filled = t.Request.Read ? t.Request.Read(buffer, int64_t(size * count)) : 0;
            if (filled < 0) {
                t.Stopped = true;
                return CURL_READFUNC_ABORT;
            }
            return size_t(filled);
        } catch (...) {
            t.Failure = std::current_exception();
            return CURL_READFUNC_ABORT;
        }
    }

    static int Seek(void* user, curl_off_t offset, int origin) {
        auto& t = *static_cast<TTransfer*>(user);
        // Rewind can only go back to the start, so any other position is refused. CANTSEEK leaves
        // libcurl free to find another way, while FAIL ends the transfer.
        if (offset != 0 || origin != SEEK_SET || !t.Request.Rewind)
            return CURL_SEEKFUNC_CANTSEEK;
        try {
            return t.Request.Rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
        } catch (...) {
            t.Failure = std::current_exception();
            return CURL_SEEKFUNC_FAIL;
        }
    }

    // Watches the heads of redirects: the caller's header lines must not
    // follow one to another origin, nor may a request that must stay at its
    // origin, so such a redirect ends the request before libcurl can follow it.
    static size_t Header(char* data, size_t size, size_t count, void* user) {
        auto& t = *static_cast<TTransfer*>(user);
        const size_t bytes = size * count;
        const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
        // Each head opens with its status line: "HTTP/1.1 302 Found" split at blanks gives 302 as
        // part 1. The number holds for the lines that follow, until the next head replaces it.
        if (line.startsWith("HTTP/")) {
            t.HeadStatus = line.split(' ').value(1).toInt();
            return bytes;
        }
        static const QByteArray location("location:");
        // Only a Location in a 3xx head is a redirect; in a 201 answer, for one, it passes
        // untouched.
        if (!t.GuardedOrigin || t.HeadStatus < 300 || t.HeadStatus > 399 ||
            line.left(location.size()).toLower() != location)
            return bytes;
        // The effective URL is the address now answering, so after an earlier redirect a relative
        // Location is resolved against that hop and not against the first address.
        const char* current = nullptr;
        curl_easy_getinfo(t.Handle, CURLINFO_EFFECTIVE_URL, &current);
        const std::optional<TOrigin> target =
            OriginOf(QByteArray(current ? current : ""), line.mid(location.size()).trimmed());
        // An address that could not be read gives an empty target, which never equals the guarded
        // origin and is therefore refused below.
        if (target == t.GuardedOrigin)
            return bytes;
        // From https to plain http libcurl refuses on its own, as the platform does.
        if (target && t.GuardedOrigin->Scheme == "https" && target->Scheme == "http")
            return bytes;
        // Taking fewer bytes than offered makes libcurl fail with CURLE_WRITE_ERROR; the flag
        // tells Perform the real reason.
        t.RedirectRefused = true;
        return 0;
    }

    // Ends a request on which no byte has moved for the stall time-out.
    static int Progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
        auto& t = *static_cast<TTransfer*>(user);
        const auto now = std::chrono::steady_clock::now();
        // Movement in either direction restarts the clock. The test is for a difference, not for
        // growth, so a counter that starts over counts too.
        if (received != t.LastReceived || sent != t.LastSent) {
            t.LastReceived = received;
            t.LastSent = sent;
            t.LastMove = now;
            return 0;
        }
        // With 30000, the request ends at the first call made more than 30 seconds after the last
        // movement; 0 turns the watch off.
        if (t.Request.StallTimeoutMs > 0 &&
            now - t.LastMove > std::chrono::milliseconds(t.Request.StallTimeoutMs)) {
            // A nonzero return reaches Perform as CURLE_ABORTED_BY_CALLBACK, and this flag turns
            // it into a time-out instead of a cancellation.
            t.StallTimedOut = true;
            return 1;
        }
        return 0;
    }

    CURL* Handle;
    const THttpRequest& Request;
    const THttpClient::THeadHandler& OnHead;
    const THttpClient::TDataHandler& OnData;
    bool HeadDelivered = false;
    bool Stopped = false;
    bool StallTimedOut = false;
    bool RedirectRefused = false;
    // Where a request with the caller's header lines, or one kept at its
    // origin, may go; none when it may go anywhere.
    std::optional<TOrigin> GuardedOrigin;
    int HeadStatus = 0; // of the head being received
    std::exception_ptr Failure;
    curl_off_t LastReceived = 0;
    curl_off_t LastSent = 0;
    std::chrono::steady_clock::time_point LastMove;
};

// Runs the transfer, waking at least every StopPollMs to ask whether the
// caller wants it stopped, which ends it at once.
CURLcode RunTransfer(CURL* handle, const std::function<bool()>& stopRequested, bool& stopped) {
    TCurlMulti multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    // Remains the result when the multi interface itself fails before the transfer is done;
    // ErrorFromCurl makes it the internal error.
    CURLcode code = CURLE_FAILED_INIT;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            break;
        // Nothing running means the transfer has ended, well or badly. Its result comes only
        // through the message queue, which must be read before the handle is removed.
        if (running == 0) {
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued))
                if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
                    code = message->data.result;
            break;
        }
        // Asked only while the transfer is unfinished, so a request that has just completed is not
        // marked as stopped.
        if (stopRequested && stopRequested()) {
            stopped = true;
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, THttpClient::StopPollMs, nullptr) != CURLM_OK)
            break;
    }
    // Detaches the handle before the multi handle is cleaned up; the easy handle stays usable, and
    // Perform still reads the status from it.
    curl_multi_remove_handle(multi.get(), handle);
    return code;
}

// Compares the trimmed text before the colon without regard to case, so "accept : text/html"
// counts as Accept. A line without a colon never matches.
bool HasHeader(const QList<QByteArray>& headers, const QByteArray& name) {
    for (const QByteArray& line : headers) {
        const qsizetype colon = line.indexOf(':');
        if (colon >= 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

QString InternetErrorMessage(int error) {
    for (const TErrorText& entry : ErrorTexts) {
        if (entry.Error == error)
            return QString::fromLatin1(entry.Text);
    }
    return QStringLiteral("Internet error %1").arg(error);
}

QByteArray THttpClient::EncodeUrl(const QString& url) {
    const QByteArray utf8 = url.toUtf8();
    QByteArray out;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // A percent sign passes unchanged, so an address that is already encoded is not encoded
        // twice.
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            // Padding keeps two digits for small bytes: a tab, 0x09, becomes "%09". The two UTF-8
            // bytes C3 A9 become "%C3%A9".
            out += QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

// libcurl copies most option strings, but it only points to the POST body, the header list and the
// TTransfer, so these must live until RunTransfer returns.
THttpResult THttpClient::Perform(const THttpRequest& request, const THeadHandler& onHead,
                                 const TDataHandler& onData) {
    InitializeCurlOnce();
    THttpResult result;
    TCurlHandle handle(curl_easy_init());
    if (!handle) {
        result.Error = ERROR_NOT_ENOUGH_MEMORY;
        return result;
    }
    CURL* h = handle.get();
    TTransfer transfer(h, request, onHead, onData);

    const QByteArray url = EncodeUrl(request.Url);
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // libcurl speaks other protocols too, local files among them; this confines the address to the
    // two.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Like the platform, an https request does not follow a redirect to plain
    // http, which would carry its headers (API keys) in the clear.
    const bool secure = url.left(8).compare("https://", Qt::CaseInsensitive) == 0;
    // A refused step to http shows up as CURLE_UNSUPPORTED_PROTOCOL, which is recognised after the
    // transfer with the help of secure.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, MaxRedirects);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, request.Http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = request.CaFile.toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());

    // The platform sends only what the caller gives: no "Expect: 100-continue",
    // no accepted types and no form content type of its own.
    TCurlList headers;
    // curl_slist_append returns the head of the list, which is the old pointer once the list has
    // an entry. The old ownership is released first, as reset would otherwise free the list it is
    // about to hold. On failure the list stays as it was.
    auto addHeader = [&headers](const QByteArray& line) {
        curl_slist* list = curl_slist_append(headers.get(), line.constData());
        if (list) {
            (void)headers.release();
            headers.reset(list);
        }
    };
    for (const QByteArray& line : request.Headers)
        addHeader(line);
    // A name with nothing after the colon tells libcurl to leave out a header it would add by
    // itself.
    addHeader("Expect:");
    if (!HasHeader(request.Headers, "Accept"))
        addHeader("Accept:");
    if (request.Verb == THttpVerb::hvPost && !HasHeader(request.Headers, "Content-Type"))
        addHeader("Content-Type:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    switch (request.Verb) {
    case THttpVerb::hvGet:
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        break;
    case THttpVerb::hvPost:
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The explicit size lets the body contain zero bytes, which would otherwise end it.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.Body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.Body.constData());
        break;
    case THttpVerb::hvPut:
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.UploadSize));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &TTransfer::Read);
        curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &TTransfer::Seek);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &transfer);
        break;
    }
    if (!request.Headers.isEmpty() || request.SameOriginOnly) {
        // An empty GuardedOrigin means that any redirect is allowed, so an address whose origin
        // cannot be read has to fail here instead of running unguarded.
        transfer.GuardedOrigin = OriginOf({}, url);
        if (!transfer.GuardedOrigin) {
            result.Error = ERROR_INTERNET_INVALID_URL;
            return result;
        }
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TTransfer::Header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TTransfer::Write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // Progress reporting is off by default; without this line Progress is never called and the
    // stall time-out has no effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TTransfer::Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    const QByteArray proxyUser = request.ProxyUserName.toUtf8();
    const QByteArray proxyPassword = request.ProxyPassword.toUtf8();
    if (!proxyUser.isEmpty() || !proxyPassword.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        // Lets libcurl choose among the methods the proxy offers. That can take a first refused
        // attempt, after which an upload has to be rewound.
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }

    // Both values are needed, else there is no floor. With 1024 and 60, a minute below 1024 bytes
    // a second ends in CURLE_OPERATION_TIMEDOUT, reported as ERROR_INTERNET_TIMEOUT.
    if (request.LowSpeedBytesPerSecond > 0 && request.LowSpeedSeconds > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, long(request.LowSpeedBytesPerSecond));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(request.LowSpeedSeconds));
    }

    const CURLcode code = RunTransfer(h, request.StopRequested, transfer.Stopped);
    // Comes before the result is built, because a callback's exception would otherwise look like a
    // cancellation.
    if (transfer.Failure)
        std::rethrow_exception(transfer.Failure);

    THttpResponseHead head = transfer.CurrentHead();
    // The proxy's answer to CONNECT is kept apart from the server's status and is 0 when no tunnel
    // was asked for.
    long tunnelStatus = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
    result.HeadReceived = head.Status > 0;
    if (code != CURLE_OK) {
        if (tunnelStatus >= 300 && !transfer.StallTimedOut) {
            // The proxy refused the tunnel: its answer is the answer.
            head = THttpResponseHead{};
            // A proxy answering 407 gives Status 407 with Error still 0, just as a server's own
            // 407 would.
            head.Status = int(tunnelStatus);
            result.HeadReceived = true;
        } else if (transfer.StallTimedOut) {
            result.Error = ERROR_INTERNET_TIMEOUT;
        } else if (transfer.RedirectRefused) {
            // The redirect is no answer: the request fails in its sending.
            result.Error = ERROR_HTTP_REDIRECT_NEEDS_CONFIRMATION;
            result.HeadReceived = false;
        } else if (secure && code == CURLE_UNSUPPORTED_PROTOCOL) {
            // Only a redirect leads an https request to another protocol; the
            // request fails in its sending, the redirect is no answer.
            result.Error = ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR;
            result.HeadReceived = false;
        } else {
            result.Error = ErrorFromCurl(code);
        }
    }
    // Covers answers that had no body and the proxy's refusal. Refused redirects have cleared
    // HeadReceived, so their head is not handed over.
    if (result.HeadReceived && !transfer.HeadDelivered && !transfer.Stopped)
        transfer.DeliverHead(head);
    result.StoppedByCaller = transfer.Stopped;
    // Applies when the handler rejects a refused tunnel's head just above, where no error was set.
    // If the exchange completed, Error stays 0 and only StoppedByCaller tells of the stop.
    if (transfer.Stopped && result.Error == 0 && code != CURLE_OK)
        result.Error = ERROR_INTERNET_OPERATION_CANCELLED;
    result.Head = head;
    return result;
}
