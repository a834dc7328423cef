#pragma once
// Downloading one update file (the desktop installer, an app package, the
// firmware, a template's files) into the work folder, and the checks that
// decide whether it is kept: a 2xx answer that announces its length and
// delivers all of it; for a file that is run or installed, either the MD5
// digest the update information carries or, where it carries none, an https
// address on the web service's own host or a configured download host (the
// certificate is always verified). A file that fails or is refused is
// deleted, and the reason goes to the log.

#include "kokuban/UnitKokubanTmpl.h"
#include "platform/HttpClient.h"

#include <QString>
#include <functional>

namespace UpdateDownload {

// The files of a downloaded template: template.xml, per supported colour a
// front and a background picture, the thumbnail web.png and revision (the
// revision as ANSI decimal text, no line break).
namespace TmplFile {
inline const QString Xml = QStringLiteral("template.xml");
inline const QString Thumbnail = QStringLiteral("web.png");
inline const QString Revision = QStringLiteral("revision");

struct TColorFiles {
    TKokubanColor Color;
    QString Front;
    QString Background;
};
inline const TColorFiles ColorFiles[] = {
    {TKokubanColor::kcGreen, QStringLiteral("black.png"), QStringLiteral("black_background.png")},
    {TKokubanColor::kcWhite, QStringLiteral("white.png"), QStringLiteral("white_background.png")},
    {TKokubanColor::kcJetBlack, QStringLiteral("jetblack.png"), QStringLiteral("jetblack_background.png")},
    {TKokubanColor::kcYellow, QStringLiteral("yellow.png"), QStringLiteral("yellow_background.png")},
};
} // namespace TmplFile

// The download address of a picture a template names: its address is
// relative to the web service's base address.
QString TmplImageUrl(const QString& AAddress);
// Writes the revision file into the folder; false when it cannot be written.
bool WriteRevisionFile(const QString& AFolder, int32_t ARevision);

// Percent 0..100 of the announced length, reported whenever it changes.
using TProgress = std::function<void(int APercent)>;
using TStopRequested = std::function<bool()>;

struct TDownloadRequest {
    QString Url;
    QString FilePath;    // created anew
    QString LogCategory; // where the reason of a refusal is logged
    // A file run or installed without a digest: only from a trusted address,
    // and no redirect to another scheme, host or port.
    bool TrustedAddressOnly = false;
    // The MD5 hex digest the file must have, compared without regard to case.
    QString ExpectedMD5;
    // Without it an empty ExpectedMD5 checks nothing; with it no file passes
    // an empty one.
    bool DigestRequired = false;
    TProgress Progress;
    // Asked also while no byte arrives, so a stop ends a stalled download at once.
    TStopRequested StopRequested;
    // A download slower than this for so long is broken off.
    int64_t LowSpeedBytesPerSecond = THttpClient::DownloadLowSpeedBytesPerSecond;
    int LowSpeedSeconds = THttpClient::DownloadLowSpeedSeconds;
};

enum class TDownloadOutcome {
    doDone,
    doStopped,      // asked to stop, before or during the transfer
    doRefused,      // not a trusted address
    doFailed,       // no answer, not 2xx, no length or not all of it
    doHashMismatch, // all of it, but not the expected digest
};

TDownloadOutcome DownloadFile(const TDownloadRequest& ARequest);

// Whether the address is https on the web service's host or on a host of the
// DownloadHosts setting, written so that every reader of it sees that host
// (no user part, no fragment, no backslash).
bool IsTrustedAddress(const QString& AUrl);

// The file's MD5 digest as 32 lower-case hexadecimal digits; empty when it
// cannot be read.
QString FileMD5Hex(const QString& APath);

// Empties a folder (files, links and sub-folders, without following links),
// or creates it when missing. Gives the error text, empty on success:
// "DeleteFile is Failed. (%s)", "RemoveDir is failed. (%s)" or "can not
// create directory. (%s)" with the path.
QString PrepareWorkFolder(const QString& AFolder);

} // namespace UpdateDownload
