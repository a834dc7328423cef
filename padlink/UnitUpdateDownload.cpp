/*
 * Fetches one file over HTTP into a given path and decides whether it stays there, with helpers
 * for the work folder, template addresses and digests. DownloadFile hands THttpClient three
 * callbacks that share one TTransferState: the head callback accepts or rejects the answer, the
 * data callback writes and counts, and the stop callback remembers a stop. After the transfer that
 * state is judged step by step, and the first test that fails chooses the outcome and the logged
 * reason.
 */
#include "padlink/UnitUpdateDownload.h"

#include "foundation/UnitProxyUtils.h"
#include "foundation/UnitWebSettings.h"
#include "foundation/UnitWinInetUtils.h"
#include "padlink/UnitUpdateSettings.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/HttpClient.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>

namespace UpdateDownload {

namespace {

namespace Text {
const char16_t* const NotTaken = u"%s is not taken. (%s)";
const char16_t* const Untrusted = u"not an https address on the web service's host or a download host";
const char16_t* const HttpStatus = u"http status %d";
const char16_t* const NoLength = u"no content length";
const char16_t* const Incomplete = u"%d of %d bytes";
const char16_t* const DigestDiffers = u"MD5 %s, expected %s";
const char16_t* const Unreadable = u"cannot be read";
const char16_t* const DeleteFileFailed = u"DeleteFile is Failed. (%s)";
const char16_t* const RemoveDirFailed = u"RemoveDir is failed. (%s)";
const char16_t* const CreateDirFailed = u"can not create directory. (%s)";
} // namespace Text

// Accepts 0x21 to 0x7E without '@' and '\\'. A host name in non-ASCII letters therefore fails,
// while the colon before a port passes.
bool IsPlainAuthorityCharacter(QChar c) {
    return c.unicode() > 0x20 && c.unicode() < 0x7F && c != u'@' && c != u'\\';
}

QString HostOf(const QString& url) {
    TWinInetUtils::TUrlInfo info;
    return TWinInetUtils::CrackUrl(url, info) ? info.HostName : QString();
}

// The start values mean that no head has arrived: -1 is no announced length and 0 no status.
// LastProgress starts at 0, so 0 percent is not reported.
struct TTransferState {
    int64_t Length = -1;
    int64_t Received = 0;
    int Status = 0;
    int LastProgress = 0;
    bool Stopped = false;
};

// Empties the folder but leaves the folder itself. Sub-folders are emptied before rmdir, which
// removes only empty ones; hidden and system entries are listed too, since one left over would
// make rmdir fail. A link is removed as an entry and not entered. The first error ends the work
// and leaves the rest in place.
QString DeleteTree(const QString& folder) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.filePath();
        if (entry.isDir() && !entry.isSymLink()) {
            if (QString error = DeleteTree(path); !error.isEmpty())
                return error;
            if (!QDir().rmdir(path))
                return Format(Text::RemoveDirFailed, {path});
        } else if (!QFile::remove(path)) {
            return Format(Text::DeleteFileFailed, {path});
        }
    }
    return {};
}

} // namespace

QString TmplImageUrl(const QString& AAddress) {
    return WebSettings::WebServiceBaseUrl() + u'/' + AAddress;
}

// Revision 12 becomes the two bytes "12", without a line break or terminator.
bool WriteRevisionFile(const QString& AFolder, int32_t ARevision) {
    return SaveWholeFile(CombinePath(AFolder, TmplFile::Revision), QByteArray::number(ARevision));
}

// Tests the spelling of the address first and its host afterwards, and the first test that fails
// gives false. The host must equal the service host or a configured one, apart from case.
bool IsTrustedAddress(const QString& AUrl) {
    const qsizetype schemeEnd = AUrl.indexOf(QStringLiteral("://"));
    if (schemeEnd < 0 || !SameText(AUrl.left(schemeEnd), QStringLiteral("https")))
        return false;
    if (AUrl.contains(u'#') || AUrl.contains(u'\\'))
        return false;
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = AUrl.size();
    for (const QChar end : {u'/', u'?'}) {
        const qsizetype at = AUrl.indexOf(end, authorityStart);
        if (at >= 0)
            authorityEnd = std::min(authorityEnd, at);
    }
    const QString authority = AUrl.mid(authorityStart, authorityEnd - authorityStart);
    if (authority.isEmpty() || !std::all_of(authority.begin(), authority.end(), IsPlainAuthorityCharacter))
        return false;
    const QString host = HostOf(AUrl);
    if (host.isEmpty())
        return false;
    const QString serviceHost = HostOf(WebSettings::WebServiceBaseUrl());
    if (!serviceHost.isEmpty() && SameText(host, serviceHost))
        return true;
    // Whole names are compared, so an entry "example.com" does not cover "cdn.example.com". The
    // setting is read anew at each call that gets this far.
    const QStringList hosts = UpdateSettings::DownloadHosts();
    return std::any_of(hosts.begin(), hosts.end(),
                       [&](const QString& allowed) { return SameText(host, allowed); });
}

QString FileMD5Hex(const QString& APath) {
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

QString PrepareWorkFolder(const QString& AFolder) {
    const QFileInfo folder(AFolder);
    if (folder.isDir() && !folder.isSymLink())
        return DeleteTree(AFolder);
    // exists() is false for a link whose target is missing, so links are asked for separately. A
    // file or link under this name is reported as an error and not replaced.
    if (folder.exists() || folder.isSymLink() || !ForceDirectories(AFolder))
        return Format(Text::CreateDirFailed, {AFolder});
    return {};
}

TDownloadOutcome DownloadFile(const TDownloadRequest& ARequest) {
    // The callback is optional, and calling an empty std::function would throw.
    const auto stopRequested = [&] { return ARequest.StopRequested && ARequest.StopRequested(); };
    if (stopRequested())
        return TDownloadOutcome::doStopped;
    const QString fileName = ExtractFileName(ARequest.FilePath);
    const auto refuse = [&](TDownloadOutcome outcome, const QString& reason) {
        QFile::remove(ARequest.FilePath);
        AddLog(ARequest.LogCategory, Format(Text::NotTaken, {fileName, reason}));
        return outcome;
    };

    auto file = std::make_unique<rtl::TFileStream>(ARequest.FilePath, FileMode::fmCreate);
    if (ARequest.TrustedAddressOnly && !IsTrustedAddress(ARequest.Url))
        return refuse(TDownloadOutcome::doRefused, QString::fromUtf16(Text::Untrusted));

    THttpRequest request;
    request.Url = ARequest.Url;
    request.Verb = THttpVerb::hvGet;
    // The trust rule holds for the address the bytes come from, so a trusted
    // address may not hand the download on to another host.
    request.SameOriginOnly = ARequest.TrustedAddressOnly;
    request.LowSpeedBytesPerSecond = ARequest.LowSpeedBytesPerSecond;
    request.LowSpeedSeconds = ARequest.LowSpeedSeconds;
    TTransferState state;
    // A stop is heard also while no byte arrives.
    request.StopRequested = [&] {
        // Once seen, a stop stays set even if the caller's callback later answers false, so the
        // judgement after the transfer can rely on it.
        state.Stopped = state.Stopped || stopRequested();
        return state.Stopped;
    };
    request.CaFile = WebSettings::CaFile();
    if (const TProxyAuthInfo proxy = LoadProxyAuthInfo(); proxy.FUseProxy) {
        request.ProxyUserName = proxy.FUserId;
        request.ProxyPassword = proxy.FPassWord;
    }
    const THttpResult result = THttpClient::Perform(
        request,
        [&](const THttpResponseHead& head) {
            // Status and length are stored before the answer is judged, because the checks after
            // the transfer need them for a rejected answer too.
            state.Status = head.Status;
            state.Length = head.ContentLength;
            // An error page or an answer of unknown length is never stored.
            return head.Status >= 200 && head.Status <= 299 && head.ContentLength > 0;
        },
        [&](const char* data, int64_t size) {
            if (stopRequested()) {
                state.Stopped = true;
                return false;
            }
            file->WriteBuffer(data, size);
            state.Received += size;
            // Length is above zero here, since the head callback turned other answers away. 50 of
            // 200 bytes give 25; blocks that do not change the percentage cause no report.
            const int progress = RoundPercent(state.Received, state.Length);
            if (progress != state.LastProgress) {
                state.LastProgress = progress;
                if (ARequest.Progress)
                    ARequest.Progress(progress);
            }
            return true;
        });
    // Closes the file so that the digest below is taken from everything that was written.
    file.reset();

    // The order of these checks picks the reason logged. A stop also leaves the file short, so it
    // comes first; a 404 is named by its status before its length is looked at. With 600 of 1000
    // bytes received, the last of them logs "600 of 1000 bytes".
    if (state.Stopped)
        return refuse(TDownloadOutcome::doStopped, QStringLiteral("stopped"));
    if (!result.HeadReceived)
        return refuse(TDownloadOutcome::doFailed, InternetErrorMessage(result.Error));
    if (state.Status < 200 || state.Status > 299)
        return refuse(TDownloadOutcome::doFailed, Format(Text::HttpStatus, {state.Status}));
    if (state.Length <= 0)
        return refuse(TDownloadOutcome::doFailed, QString::fromUtf16(Text::NoLength));
    if (result.Error != 0 || state.Received != state.Length)
        return refuse(TDownloadOutcome::doFailed, Format(Text::Incomplete, {state.Received, state.Length}));
    // With DigestRequired and an empty ExpectedMD5 the comparison cannot succeed, so a forgotten
    // digest ends in doHashMismatch and not in doDone.
    if (ARequest.DigestRequired || !ARequest.ExpectedMD5.isEmpty()) {
        const QString digest = FileMD5Hex(ARequest.FilePath);
        if (digest.isEmpty())
            return refuse(TDownloadOutcome::doHashMismatch, QString::fromUtf16(Text::Unreadable));
        if (!SameText(digest, ARequest.ExpectedMD5))
            return refuse(TDownloadOutcome::doHashMismatch,
                          Format(Text::DigestDiffers, {digest, ARequest.ExpectedMD5}));
    }
    return TDownloadOutcome::doDone;
}

} // namespace UpdateDownload
