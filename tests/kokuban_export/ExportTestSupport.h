#pragma once
// What the export tests share: a fixed clock, boards
// of the built-in types and their template pictures, the free space of a
// folder tablet, and the poppler tools that read the PDFs back the way a
// user's viewer would.

#include "kokuban/UnitKokubanDataItem.h"
#include "standins/TabletAppSimulator.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QImage>
#include <QStringList>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace exporttest {

inline constexpr int64_t MiB = 1024 * 1024;
inline constexpr int64_t GiB = 1024 * MiB;

// The local time stands still at the given moment until moved or the object ends.
// The file stamps of the exports start afresh at the new time, whatever an
// earlier test stamped at that moment.
class FixedClock : public testsupport::FixedClock {
public:
    explicit FixedClock(const QDateTime& start);
};

// A board of a built-in type for the kouji, with a remark.
std::unique_ptr<TKokubanDataItem> MakeBoard(int32_t type, const QString& kouji, const QString& remark);

// One report of an export thread.
template <typename TType> struct Reported {
    TType Type;
    int Progress;
    int Total;
    bool operator==(const Reported&) const = default;
};

template <typename TType> std::ostream& operator<<(std::ostream& out, const Reported<TType>& r) {
    return out << "{" << int(r.Type) << "," << r.Progress << "," << r.Total << "}";
}

// A tablet of the generation with its usual model, by default with room to
// spare whatever the disk below it has free.
standins::TabletDescription Tablet(standins::TabletGeneration generation, uint64_t capacity = 64 * GiB);

// The second-generation app's import folder.
inline const QString Pad2Inport = QStringLiteral("DCIM/TarvCamera/.template/.inport");

// A second-generation tablet with its import folder, by default with room for
// boards beyond the 100 MiB the app keeps for itself.
std::unique_ptr<standins::TabletAppSimulator> Pad2Tablet(uint64_t capacity = 101 * MiB,
                                                         const QString& serial = QStringLiteral("PAD2"));
// The names in a folder of the tablet, leaving out sends still on their way.
QStringList SentNames(const standins::TabletAppSimulator& tablet, const QString& folder);
// The same for the second-generation import folder.
QStringList ImportNames(const standins::TabletAppSimulator& tablet);
// The names of tablet events, in their order.
QStringList EventNames(const std::vector<standins::TabletEvent>& events);

// The app as it should be, and one that leaves every file in its folder alone:
// an export has to deliver to both. Index numbers them from 0.
struct TabletApp {
    const char* Name;
    bool LeavesFilesAlone;
    int Index;
};
inline constexpr TabletApp TabletApps[] = {{"faithful app", false, 0},
                                           {"app that leaves every file alone", true, 1}};

// The tablet refuses the first file sent to it.
void RefuseFirstSend(standins::TabletAppSimulator& tablet);
// The tablet takes the first `wholeFiles` files and is unplugged once `bytes`
// of the next one have gone (it moves 1000 bytes at a time).
void UnplugDuringSend(standins::TabletAppSimulator& tablet, int wholeFiles, int64_t bytes);

// A changed board of type 0 for the kouji with a remark and, when given, a
// mamezu picture; and the list of such entries as an export takes it.
std::unique_ptr<TKokubanData> ChangedEntry(const QString& kouji, const QString& remark,
                                           const QString& picture = {});
std::vector<TKokubanData*> EntryList(const std::vector<std::unique_ptr<TKokubanData>>& entries);

// What the tablet export tests share: the pictures on the PC in a folder of
// their own, and changed boards of the kouji 現場A.
class ExportTest : public ::testing::Test {
protected:
    // Writes a picture file with the bytes and gives its path.
    QString Picture(const QString& name, const QByteArray& bytes) const;
    static std::unique_ptr<TKokubanData> Entry(const QString& remark, const QString& picture = {}) {
        return ChangedEntry(QStringLiteral("現場A"), remark, picture);
    }

    testsupport::TempDir FFiles;
};

// The free space of the tablet's storage as the tablet reports it.
int64_t FreeSpace(const QString& pnpId);
// Makes the tablet report the given free space with a filler file on its
// storage (the storage needs a capacity; free space only shrinks this way).
void SetFreeSpace(standins::TabletAppSimulator& tablet, int64_t bytes);
// Removes the filler file again.
void FreeFiller(standins::TabletAppSimulator& tablet);

// A board of the type and colour with the kouji name and, by key, values.
std::unique_ptr<TKokubanDataItem> MakeBoard(int32_t type, TKokubanColor color, const QString& kouji,
                                            const std::vector<std::pair<QString, QString>>& values = {});

// Writes the type's front pictures (a frame around each box of its template,
// transparent where the board shows) into its folder of the data root, as the
// template update leaves them.
void WriteFrontPictures(int32_t type);

// The poppler tools: page count (pdfinfo), the text (pdftotext, UTF-8) and one
// page rendered at the resolution (pdftoppm). An empty result when the tool
// fails.
int PdfPageCount(const QString& pdf);
QString PdfText(const QString& pdf);
QImage RenderPage(const QString& pdf, int page, int dpi);
// Keeps a copy of a rendered page under build/test/renders for a person to look at.
void KeepRender(const QImage& image, const QString& name);

} // namespace exporttest
