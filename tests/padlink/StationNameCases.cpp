/*
 * Holds a table of awkward tablet names with their expected station names, and takes one case of
 * it through a full round trip. The case's files are written straight into a simulated tablet's
 * folder, backed up, compared by name on the station, then restored to a second tablet and
 * compared by content. Both tablets are emptied first, because the comparisons are exact and a
 * stray file would fail them.
 */
#include "StationNameCases.h"

#include "platform/FolderDevice.h"
#include "standins/TabletAppSimulator.h"

#include "StationBackupSupport.h"
#include "StationRestoreSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace stationtest {

namespace {

QString U(const char16_t* text) {
    return QString::fromUtf16(text);
}

// A third-generation tablet with nothing but the kouji folder.
void ClearPad3(standins::TabletAppSimulator& app) {
    app.Remove("tarvisol/device");
    app.Remove("tarvisol/koujidata.json");
    // Removing the folder before making it again drops whatever it held.
    app.Remove("tarvisol/kouji");
    app.MakeFolder("tarvisol/kouji");
}

} // namespace

// A replaced character becomes its hexadecimal code between "%%__" and "__%%", or Tab, CR or LF by
// name: "/" gives "%%__2F__%%". A name that already looks like a marker has its first "%" replaced
// (25), so it cannot be mistaken for one.
const std::vector<NameCase>& NameCases() {
    // The first spelling listed stays plain and later ones get a letter replaced. Beside "X.JPG",
    // "x.JPG" has its x replaced (78). Doing the same to "x.jpg" would again differ from that
    // result in case alone, so its j is replaced instead (6A).
    static const std::vector<NameCase> cases = {
        {"names that differ in letter case",
         {{{"IMG.jpg"}, "IMG.jpg"}, {{"Img.jpg"}, "%%__49__%%mg.jpg"}, {{"img.jpg"}, "%%__69__%%mg.jpg"}}},
        {"folders and files that differ in letter case",
         {{{"DIR"}, "DIR"},
          {{"Dir", "x.jpg"}, "%%__44__%%ir/x.jpg"},
          {{"dir", "X.JPG"}, "%%__64__%%ir/X.JPG"},
          {{"dir", "x.JPG"}, "%%__64__%%ir/%%__78__%%.JPG"},
          {{"dir", "x.jpg"}, "%%__64__%%ir/x.%%__6A__%%pg"}}},
        {"separators",
         {{{"a/b.jpg"}, "a%%__2F__%%b.jpg"}, {{"a\\b.jpg"}, "a%%__5C__%%b.jpg"}, {{"a_b.jpg"}, "a_b.jpg"}}},
        {"characters a share refuses",
         {{{"a:b.jpg"}, "a%%__3A__%%b.jpg"},
          {{"q?*.jpg"}, "q%%__3F__%%%%__2A__%%.jpg"},
          {{"\"q\"<l>|.jpg"}, "%%__22__%%q%%__22__%%%%__3C__%%l%%__3E__%%%%__7C__%%.jpg"}}},
        {"characters a share holds",
         {{{U(u"del\u007F.jpg")}, U(u"del\u007F.jpg")},
          {{U(u"c1\u0085\u009F.jpg")}, U(u"c1\u0085\u009F.jpg")},
          {{U(u"写真 1.jpg")}, U(u"写真 1.jpg")}}},
        {"line breaks, tabs, other controls and marker texts",
         {{{"a\tb.jpg"}, "a%%__Tab__%%b.jpg"},
          {{"c\r\n.jpg"}, "c%%__CR__%%%%__LF__%%.jpg"},
          {{"x\x01.jpg"}, "x%%__01__%%.jpg"},
          {{"%%__CR__%%.jpg"}, "%%__25__%%%__CR__%%.jpg"},
          {{"%%__2F__%%"}, "%%__25__%%%__2F__%%"},
          {{"%%__%%"}, "%%__25__%%%__%%"}}},
    };
    return cases;
}

void CheckNameCase(const NameCase& ACase, const QString& AStation, const QString& ASerial,
                   const std::function<QString(const QString& sharePath)>& ALocal) {
    SCOPED_TRACE(ACase.What);
    standins::TabletDescription description;
    description.Serial = ASerial;
    standins::TabletAppSimulator source(description);
    ClearPad3(source);
    QStringList expected;
    int n = 0;
    for (const NameFile& file : ACase.Files) {
        // Each name is encoded before it is joined: "a/b.jpg" is one name, and its raw slash would
        // split it into a folder and a file.
        QString path = source.Path("tarvisol/kouji");
        for (const QString& part : file.TabletParts)
            path += u'/' + TFolderDevice::EncodeName(part);
        QDir().mkpath(path.left(path.lastIndexOf(u'/')));
        // The contents run "FILE 1", "FILE 2" and so on, so two files that swapped names fail the
        // last comparison.
        testsupport::WriteFileBytes(path, "FILE " + QByteArray::number(++n));
        expected << file.StationPath;
    }
    // List equality depends on order, and the table is not in sorted order.
    expected.sort();

    BackupRequest backup;
    backup.Station = AStation;
    backup.Serial = ASerial;
    const BackupResult stored = RunBackup(source, backup);
    ASSERT_TRUE(stored.Finished()) << stored.Message.toStdString();
    EXPECT_EQ(testsupport::FilesBelow(ALocal(stored.Folder + "\\tarvisol\\kouji")), expected);

    standins::TabletAppSimulator target;
    ClearPad3(target);
    RestoreRequest restore;
    restore.Station = AStation;
    restore.Folder = stored.Folder;
    const RestoreResult result = RunRestore(target, restore);
    ASSERT_TRUE(result.Finished()) << result.Message.toStdString();
    EXPECT_EQ(Snapshot(target, "tarvisol/kouji"), Snapshot(source, "tarvisol/kouji"));
}

} // namespace stationtest
