#pragma once
// The template updater the blackboard wizard runs before the user picks
// templates: a thread that copies every changed template folder of the tablet
// into the template folder of the data root, builds the board pictures of
// each copied template in three sizes, notes which types the tablet has and
// which it hides (in its results and in the offer cache), and at the end lets
// CheckUseInnerTmpl decide between built-in and copied templates.
//
// A tablet template folder is named by its type number; its local copy by the
// number as the system writes it ("012" is type 12, copied to "12"), so the
// copy is the one the template readers find.

#include "kokuban/UnitKokubanTmpl.h"
#include "platform/Thread.h"

#include "platform/Exceptions.h"

#include <QMutex>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

class TWPDStorage;

// Names in a template folder.
namespace KokubanTmplFiles {
inline const QString TemplateXml = QStringLiteral("template.xml");
inline const QString TmplsInfo = QStringLiteral("tmplsInfo.xml");
// The picture state: [IMAGES] VERSION and DATETIME.
inline const QString Info = QStringLiteral("info");
inline const QString InfoSection = QStringLiteral("IMAGES");
inline const QString InfoVersion = QStringLiteral("VERSION");
inline const QString InfoDateTime = QStringLiteral("DATETIME");
inline constexpr int32_t PicturesVersion = 1;
} // namespace KokubanTmplFiles

class TKokubanTmplUpdator : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EUpdatorError, Exception);

    // ctProgress is never reported.
    enum class TCallbackType { ctStart, ctInterim, ctProgress, ctCompleted, ctAborted, ctFailed };
    // Runs on the creating (UI) thread; no report comes once the thread is terminated.
    using TCallback = std::function<void(TKokubanTmplUpdator* Sender, TCallbackType AType, int AProgress)>;

    TKokubanTmplUpdator(const QString& ADevicePnpId, TCallback ACallback, QObject* AParent = nullptr);
    ~TKokubanTmplUpdator() override;

    // Set before the start: the tablet uses the third-generation layout.
    bool IsTarvisolPad3() const { return FIsTarvisolPad3; }
    void SetIsTarvisolPad3(bool Value) { FIsTarvisolPad3 = Value; }

    // The types whose template folder on the tablet was found usable, and the
    // types the tablet hides; ascending copies.
    TKokubanTypes DLKokubanTypes() const { return FDLKokubanTypes.AllTypes(); }
    TKokubanTypes NotUseKokubanTypes() const { return FNotUseKokubanTypes.AllTypes(); }
    bool Canceled() const { return FCanceled; }
    // "<class> raised : <message>" of a failed run, empty otherwise.
    QString FailedMsg() const;

    // Builds the board pictures of a local template folder holding
    // "template.xml": per supported colour the large picture composed from the
    // front and background pictures, the middle (500 x 500) and small
    // (200 x 200) ones scaled from it, then "info". The pictures of a colour
    // are removed before they are made again, and "info" is written only when
    // every picture was made; false otherwise.
    static bool SetupKokubanTmpl(const QString& ATmplFolder);
    // The type a tablet template folder stands for: a name of decimal digits
    // only, within the 32-bit range.
    static bool ParseKokubanType(const QString& AName, int32_t& AType);

protected:
    void run() override;

private:
    void Execute();
    QString FindTmplsFolder(TWPDStorage& AStorage) const;
    void ReadNotUseTypes(TWPDStorage& AStorage, const QString& ATmplsFolderId);
    void CopyKokubanTmpls(TWPDStorage& AStorage, const QString& ATmplsFolderId);
    // True when at least one file was written.
    bool CopyKokubanTmplFolder(TWPDStorage& AStorage, const QString& AFolderId, const QString& ALocalFolder);
    void Report(TCallbackType AType, int AProgress);

    const QString FDevicePnpId;
    const TCallback FCallback;
    std::atomic<bool> FIsTarvisolPad3{false};
    TKokubanTypeList FDLKokubanTypes;
    TKokubanTypeList FNotUseKokubanTypes;
    std::atomic<bool> FCanceled{false};
    mutable QMutex FLock;
    QString FFailedMsg;
};
