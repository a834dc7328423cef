#include "padlink/UnitWPDFileImporter.h"

#include "FileFunctions/UnitFileFunctions.h"
#include "album/UnitKoujiInfo.h"
#include "kokuban/UnitKokubanDataItem.h"
#include "platform/PortableDeviceManager.h"

#include "PadlinkTestLog.h"
#include "PhotoSamples.h"
#include "TestSupport.h"
#include "standins/TabletAppSimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>
#include <map>

namespace {

using phototest::Pad2InfoXml;
using phototest::Photo;
using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletGeneration;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using TType = TWPDFileImporter::TCallbackType;

// A blackboard data record of type 9: kouji name, kind and five text fields.
QByteArray Record(const QString& koujiName, const QString& kind) {
    TKokubanDataItem item;
    item.SetKokubanType(9);
    item.SetKoujiName(koujiName);
    item.SetKoujiKind(kind);
    item.SetValue("locate", "上端");
    item.SetValue("designSize", "");
    item.SetValue("realSize", "../x");
    item.SetValue("observer", "腹");
    item.SetValue("exInfo5", "五つ目");
    rtl::TMemoryStream stream;
    item.SaveToStream(stream, EncodeDateTime(2024, 3, 1));
    return stream.Bytes();
}

// Blackboard JSON of a public-standard photo folder.
QByteArray CalsJson(const QString& koujiName, int referenceNumber) {
    return QStringLiteral(
               "{\"version\":3,\"dataType\":\"cals\",\"data\":{\"mKokubanType\":20,"
               "\"calsReferenceNumber\":%2,\"AllItemDatas\":[{\"Index\":0,\"Key\":\"工事名\","
               "\"mTitle\":\"工事名\",\"mValue\":\"%1\"}],"
               "\"selectOrganizeInfo\":{\"daibunrui\":\"工事\",\"kubun\":\"\",\"kousyu\":\"土工\"}}}")
        .arg(koujiName)
        .arg(referenceNumber)
        .toUtf8();
}

struct TReport {
    TType Type;
    std::unique_ptr<TKoujiInfoItem> Item;
    int32_t ReferenceNumber;
    int32_t Progress;
};

struct TRun {
    std::vector<TReport> Reports;
    QString ErrorMessage;
    bool NotSupportInfoExists = false;
    int FailedPhotoCount = 0;

    std::vector<TType> Types() const {
        std::vector<TType> types;
        for (const auto& report : Reports)
            if (types.empty() || types.back() != report.Type || report.Type == TType::wfiImage)
                types.push_back(report.Type);
        return types;
    }
    // The reported photos, as paths relative to the import folder.
    QStringList Images(const QString& root) const {
        QStringList images;
        for (const auto& report : Reports)
            if (report.Type == TType::wfiImage)
                images << QDir(root).relativeFilePath(report.Item->Path());
        return images;
    }
};

class WPDFileImporter : public ::testing::Test {
protected:
    WPDFileImporter() {
        TWPDFileImporter::SetSleepProcForTesting([this](unsigned ms) { FPauses.push_back(ms); });
    }
    ~WPDFileImporter() override { TWPDFileImporter::SetSleepProcForTesting({}); }

    static TabletDescription Second() {
        TabletDescription description;
        description.Generation = TabletGeneration::Second;
        description.Model = "M555";
        return description;
    }
    QString Root() const { return GetMyPicturesFolder() + "/TarvisolPad"; }
    // A photo folder with its data file and photos (name, photo information).
    void AddFolder(const QString& kouji, const QString& folder, const QString& dataFile,
                   const QByteArray& data, const std::vector<std::pair<QString, QByteArray>>& photos) {
        const QString path = FTablet.Pad2PhotoFolder(kouji, folder);
        if (!dataFile.isEmpty())
            FTablet.Put(path + u'/' + dataFile, data);
        int grey = 10;
        // Written on the disk directly, so a name may hold anything a tablet stores.
        for (const auto& [name, info] : photos)
            WriteFileBytes(FTablet.Path(path) + u'/' + TFolderDevice::EncodeName(name),
                           Photo(info, grey += 10));
    }

    TRun Import(const QString& koujiName, const QString& pnpId = {}) {
        TRun run;
        TWPDFileImporter importer;
        importer.SetDevicePnpId(pnpId.isNull() ? FTablet.PnpId() : pnpId);
        importer.SetRootFolderName("TarvCamera");
        importer.SetKoujiName(koujiName);
        importer.SetCallback([&](TWPDFileImporter*, TType type, std::unique_ptr<TKoujiInfoItem> item,
                                 int32_t reference, int32_t progress) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            run.Reports.push_back({type, std::move(item), reference, progress});
        });
        EXPECT_TRUE(phototest::RunToEnd(importer));
        run.ErrorMessage = importer.ErrorMessage();
        run.NotSupportInfoExists = importer.NotSupportInfoExists();
        run.FailedPhotoCount = importer.FailedPhotoCount();
        return run;
    }

    std::map<QString, QByteArray> LocalFiles() const {
        return phototest::FilesWithBytes(GetMyPicturesFolder(), Root());
    }

    testsupport::IsolatedHome FHome;
    padlinktest::ScopedLog FLog;
    TabletAppSimulator FTablet{Second()};
    std::vector<unsigned> FPauses;
};

TEST_F(WPDFileImporter, ImportsTheChosenKoujiIntoFoldersOfItsBlackboard) {
    AddFolder("K1", "P1", "KokubanData.kd", Record("第1\r\n工事", "舗装"),
              {{"IMG_1.jpg", Pad2InfoXml("第1工事", "舗装", "No.1")},
               {"IMG_2.JPG", Pad2InfoXml("第1工事", "舗装", "No.2")},
               {"note.png", Pad2InfoXml("x", "x", "x")}});
    AddFolder("K1", "P2", "KokubanData.kd", Record("別工事", "土工"),
              {{"IMG_3.jpg", Pad2InfoXml("別", "土工", "")}});
    FTablet.Put("DCIM/TarvCamera/K1/created", "");
    AddFolder(".template", "P3", "KokubanData.kd", Record("第1工事", "舗装"),
              {{"IMG_4.jpg", Pad2InfoXml("第1工事", "", "")}});

    const TRun run = Import("第1\n工事");
    EXPECT_EQ(run.Types(), (std::vector{TType::wfiStarted, TType::wfiInfo, TType::wfiImage, TType::wfiImage,
                                        TType::wfiFinished}));
    const QString folder = "第1工事/舗装/上端/-.-x/腹";
    EXPECT_EQ(run.Images(Root()), QStringList({folder + "/IMG_1.jpg", folder + "/IMG_2.JPG"}));
    EXPECT_EQ(run.Reports[run.Reports.size() - 2].Progress, 100);
    const TKoujiInfoItem& item = *run.Reports[run.Reports.size() - 3].Item;
    EXPECT_EQ(item.KoujiName(), "第1工事");
    EXPECT_EQ(item.ThirdName(), "No.1");
    EXPECT_EQ(item.Size(), ReadFileBytes(item.Path()).size());
    EXPECT_EQ(LocalFiles().size(), 2u);
    EXPECT_EQ(FPauses, (std::vector<unsigned>{800}));

    // Without a kouji name every kouji is imported, the template folder still not.
    const TRun all = Import("");
    EXPECT_EQ(all.Images(Root()), QStringList({folder + "/IMG_1.jpg", folder + "/IMG_2.JPG",
                                               "別工事/土工/上端/-.-x/腹/IMG_3.jpg"}));
}

TEST_F(WPDFileImporter, PublicStandardFoldersTakeTheirHierarchy) {
    const QByteArray calsInfo = "<KoujiInfo dataType=\"cals\" referenceNumber=\"5\"><cals><kokubanInfo>"
                                "<item index=\"0\" name=\"工事名\" title=\"工事名\" value=\"第2工事\"/>"
                                "</kokubanInfo></cals></KoujiInfo>";
    AddFolder("K1", "P1", "KokubanData.json", CalsJson("第2\\n工事", 5), {{"a.jpg", calsInfo}});
    // With both data files in a folder, the one listed first decides: ".json" before ".kd".
    AddFolder("K1", "P2", "KokubanData.json", CalsJson("第2工事", 5), {{"b.jpg", calsInfo}});
    FTablet.Put("DCIM/TarvCamera/K1/P2/KokubanData.kd", Record("別工事", "土工"));
    const TRun run = Import("第2工事");
    EXPECT_EQ(run.Images(Root()),
              QStringList({"第2工事/工事/(未設定)/土工/a.jpg", "第2工事/工事/(未設定)/土工/b.jpg"}));
    for (const auto& report : run.Reports)
        if (report.Type == TType::wfiImage) {
            EXPECT_EQ(report.ReferenceNumber, 5);
            EXPECT_TRUE(report.Item->IsCals());
        }
}

TEST_F(WPDFileImporter, PhotosOnThePcAreComparedByContentAndNeverReplaced) {
    const QByteArray info = Pad2InfoXml("第1工事", "舗装", "");
    AddFolder("K1", "P1", "KokubanData.kd", Record("第1工事", ""),
              {{"same.jpg", info}, {"other.jpg", info}, {"../../evil.jpg", info}});
    const QString folder = Root() + "/第1工事/上端/-.-x/腹";
    QDir().mkpath(folder);
    const QByteArray same = Photo(info, 20);
    WriteFileBytes(folder + "/same.jpg", same);
    WriteFileBytes(folder + "/other.jpg", "the user's own photo");
    phototest::SetFileTime(folder + "/same.jpg", QDateTime(QDate(2020, 1, 1), QTime(0, 0)));

    const TRun run = Import("第1工事");
    EXPECT_EQ(run.Types().back(), TType::wfiFinished);
    const QString relative = "第1工事/上端/-.-x/腹/";
    // Listed by name on the tablet: "../../evil.jpg", "other.jpg", "same.jpg".
    EXPECT_EQ(run.Images(Root()),
              QStringList({relative + ".._.._evil.jpg", relative + "other(1).jpg", relative + "same.jpg"}));
    EXPECT_EQ(ReadFileBytes(folder + "/other.jpg"), "the user's own photo");
    // The same photo was left as it was.
    EXPECT_EQ(QFileInfo(folder + "/same.jpg").lastModified(), QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    EXPECT_EQ(LocalFiles().size(), 4u);

    // A second import finds every photo there.
    EXPECT_EQ(Import("第1工事").Images(Root()).size(), 3);
    EXPECT_EQ(LocalFiles().size(), 4u);
}

// A re-import of photos bigger than the beginning it compares.
class WPDFileImporterReimport : public WPDFileImporter {
protected:
    static constexpr int HeadBytes = 128 * 1024;

    WPDFileImporterReimport() {
        std::vector<std::pair<QString, QByteArray>> photos;
        for (const char* name : {"gone.jpg", "head.jpg", "same.jpg", "size.jpg", "tail.jpg", "touched.jpg"})
            photos.push_back({name, Pad2InfoXml("第1工事", "", name)});
        AddFolder("K1", "P1", "KokubanData.kd", Record("第1工事", ""), photos);
        for (const auto& [name, info] : photos) {
            // Past the photo's end the bytes are nobody's business but make it big.
            WriteFileBytes(TabletPhoto(name), ReadFileBytes(TabletPhoto(name)) + QByteArray(HeadBytes, 'p'));
            phototest::SetFileTime(TabletPhoto(name), Taken);
        }
    }
    QString TabletPhoto(const QString& name) {
        return FTablet.Path(FTablet.Pad2PhotoFolder("K1", "P1")) + u'/' + name;
    }
    // Changes one byte of the tablet's photo at offset.
    void ChangeByte(const QString& name, qsizetype offset) {
        QByteArray bytes = ReadFileBytes(TabletPhoto(name));
        bytes[offset] = char(bytes[offset] ^ 0x55);
        WriteFileBytes(TabletPhoto(name), bytes);
        phototest::SetFileTime(TabletPhoto(name), Taken);
    }
    int Calls(TFolderDeviceOperation operation) const { return FTablet.Device()->Calls(operation); }

    const QDateTime Taken{QDate(2024, 3, 1), QTime(9, 0)};
    const QString Folder = "第1工事/上端/-.-x/腹/";
};

TEST_F(WPDFileImporterReimport, AnUnchangedKoujiIsNotFetchedAgain) {
    const TRun first = Import("第1工事");
    ASSERT_EQ(first.Types().back(), TType::wfiFinished);
    const std::map<QString, QByteArray> copies = LocalFiles();
    ASSERT_EQ(copies.size(), 6u);
    const QDateTime written(QDate(2025, 1, 1), QTime(0, 0));
    for (const auto& [path, bytes] : copies)
        phototest::SetFileTime(Root() + u'/' + path, written);

    const int reads = Calls(TFolderDeviceOperation::ReadObject);
    const int heads = Calls(TFolderDeviceOperation::ReadObjectHead);
    const TRun again = Import("第1工事");
    EXPECT_EQ(again.Types().back(), TType::wfiFinished);
    EXPECT_EQ(again.Images(Root()), first.Images(Root()));
    // Only the blackboard data file came over whole; of each photo its beginning.
    EXPECT_EQ(Calls(TFolderDeviceOperation::ReadObject) - reads, 1);
    EXPECT_EQ(Calls(TFolderDeviceOperation::ReadObjectHead) - heads, 6);
    EXPECT_EQ(LocalFiles(), copies);
    for (const auto& [path, bytes] : copies)
        EXPECT_EQ(QFileInfo(Root() + u'/' + path).lastModified(), written) << path.toStdString();
}

TEST_F(WPDFileImporterReimport, ChangedOrMissingPhotosAreFetchedAndNeverReplaced) {
    ASSERT_EQ(Import("第1工事").Types().back(), TType::wfiFinished);
    const std::map<QString, QByteArray> copies = LocalFiles();
    const QDateTime written(QDate(2025, 1, 1), QTime(0, 0));
    for (const auto& [path, bytes] : copies)
        phototest::SetFileTime(Root() + u'/' + path, written);
    const QDateTime later = written.addDays(1);

    QFile::remove(Root() + u'/' + Folder + "gone.jpg");
    ChangeByte("head.jpg", HeadBytes - 1);
    WriteFileBytes(TabletPhoto("size.jpg"), ReadFileBytes(TabletPhoto("size.jpg")) + "more");
    phototest::SetFileTime(TabletPhoto("size.jpg"), Taken);
    // Changed beyond the beginning only: the tablet's time tells the photo is new.
    ChangeByte("tail.jpg", HeadBytes + 10);
    phototest::SetFileTime(TabletPhoto("tail.jpg"), later);
    // New by its time, but the same bytes.
    phototest::SetFileTime(TabletPhoto("touched.jpg"), later);

    const int reads = Calls(TFolderDeviceOperation::ReadObject);
    const TRun again = Import("第1工事");
    EXPECT_EQ(again.Types().back(), TType::wfiFinished);
    EXPECT_EQ(again.Images(Root()),
              QStringList({Folder + "gone.jpg", Folder + "head(1).jpg", Folder + "same.jpg",
                           Folder + "size(1).jpg", Folder + "tail(1).jpg", Folder + "touched.jpg"}));
    // The data file, and whole the five photos not taken by their beginnings.
    EXPECT_EQ(Calls(TFolderDeviceOperation::ReadObject) - reads, 6);
    const std::map<QString, QByteArray> now = LocalFiles();
    for (const char* name : {"gone.jpg", "head(1).jpg", "size(1).jpg", "tail(1).jpg"}) {
        const QString tabletName = QString::fromLatin1(name).remove("(1)");
        EXPECT_EQ(now.at(Folder + name), ReadFileBytes(TabletPhoto(tabletName))) << name;
    }
    // What was on the PC stays as it was.
    for (const auto& [path, bytes] : copies)
        if (!path.endsWith("gone.jpg"))
            EXPECT_EQ(now.at(path), bytes) << path.toStdString();
    EXPECT_EQ(now.size(), copies.size() + 3);
}

TEST_F(WPDFileImporter, PhotosWithoutUsableInformationAreCopiedButNotReported) {
    AddFolder(
        "K1", "P1", "KokubanData.kd", Record("第1工事", ""),
        {{"none.jpg", {}}, {"empty.jpg", "<KoujiInfo/>"}, {"good.jpg", Pad2InfoXml("第1工事", "", "")}});
    const TRun run = Import("第1工事");
    EXPECT_EQ(run.Types().back(), TType::wfiFinished);
    EXPECT_EQ(run.Images(Root()), QStringList({"第1工事/上端/-.-x/腹/good.jpg"}));
    EXPECT_EQ(LocalFiles().size(), 3u);
    const QStringList log = FLog.Entries("TWPDFileImporter");
    EXPECT_EQ(log.filter("is failed.").size(), 1);
    EXPECT_TRUE(
        log.filter("is failed.")[0].contains("originalName=empty.jpg) is failed. (not kouji image.)"));
}

TEST_F(WPDFileImporter, NewerOrganizeInformationEndsTheRun) {
    AddFolder("K1", "P1", "KokubanData.kd", Record("第1工事", ""),
              {{"a.jpg",
                "<KoujiInfo version=\"5\" dataType=\"cals\"><cals><kokubanInfo>"
                "<item name=\"工事名\" title=\"t\" value=\"第1工事\"/></kokubanInfo></cals></KoujiInfo>"}});
    const TRun run = Import("第1工事");
    EXPECT_EQ(run.Types().back(), TType::wfiFailed);
    EXPECT_TRUE(run.NotSupportInfoExists);
    EXPECT_TRUE(run.ErrorMessage.startsWith("ENotSupportXml raised : ")) << run.ErrorMessage.toStdString();
}

TEST_F(WPDFileImporter, ATabletUnpluggedDuringAPhotoLeavesOnlyWholePhotos) {
    AddFolder("K1", "P1", "KokubanData.kd", Record("第1工事", ""),
              {{"a.jpg", Pad2InfoXml("第1工事", "", "")}, {"b.jpg", Pad2InfoXml("第1工事", "", "")}});
    const auto device = TFolderDevice::Create(FTablet.Device()->Folder(), "folder#unplugged");
    TRegisteredPortableDevice registered(device);
    // Reads: the data file, a.jpg, then b.jpg breaks off.
    device->AddFault({TFolderDeviceOperation::ReadObject, 2, 1, 200, false, true});
    const TRun run = Import("第1工事", device->PnpId());
    EXPECT_EQ(run.Types().back(), TType::wfiFailed);
    EXPECT_EQ(run.FailedPhotoCount, 1);
    EXPECT_TRUE(run.ErrorMessage.startsWith("1 枚の写真を端末から読み込めませんでした。"));
    EXPECT_EQ(run.Images(Root()), QStringList({"第1工事/上端/-.-x/腹/a.jpg"}));
    EXPECT_EQ(LocalFiles().size(), 1u);
}

TEST_F(WPDFileImporter, RunsThatCannotStart) {
    // Without its inputs the thread ends without a report.
    for (const auto& [pnpId, root] : {std::pair<QString, QString>{"", "TarvCamera"}, {FTablet.PnpId(), ""}}) {
        TWPDFileImporter importer;
        importer.SetDevicePnpId(pnpId);
        importer.SetRootFolderName(root);
        int reports = 0;
        importer.SetCallback([&](auto...) { ++reports; });
        EXPECT_TRUE(phototest::RunToEnd(importer));
        EXPECT_EQ(reports, 0);
    }
    EXPECT_EQ(FLog.Entries("TWPDFileImporter"),
              QStringList({"failed. (DevicePnpId is empty.)", "failed. (RootFolderName is empty.)"}));

    // Without the camera folder it fails after its start.
    FTablet.Remove("DCIM/TarvCamera");
    const TRun run = Import("第1工事");
    EXPECT_EQ(run.Types(), (std::vector{TType::wfiStarted, TType::wfiFailed}));
    EXPECT_EQ(run.ErrorMessage, "EWPDFileImporter raised : TarvCamera is not found in DCIM");
}

} // namespace
