#include "padlink/UnitKoujiNameGetter.h"
#include "padlink/UnitKoujiNameGetter2.h"

#include "kokuban/UnitKokubanDataItem.h"
#include "padlink/UnitPadStorage.h"

#include "PadlinkTestLog.h"
#include "PhotoSamples.h"
#include "standins/TabletAppSimulator.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletGeneration;
using standins::TabletKouji;
using TKng = TKoujiNameGetter::TCallbackType;

QByteArray Record(const QString& koujiName) {
    TKokubanDataItem item;
    item.SetKokubanType(5);
    item.SetKoujiName(koujiName);
    rtl::TMemoryStream stream;
    item.SaveToStream(stream, EncodeDateTime(2024, 3, 1));
    return stream.Bytes();
}

QByteArray CalsJson(const QString& koujiName, int referenceNumber) {
    return QStringLiteral("{\"version\":3,\"dataType\":\"cals\",\"data\":{\"calsReferenceNumber\":%2,"
                          "\"AllItemDatas\":[{\"Index\":0,\"Key\":\"工事名\",\"mTitle\":\"工事名\","
                          "\"mValue\":\"%1\"}]}}")
        .arg(koujiName)
        .arg(referenceNumber)
        .toUtf8();
}

// --- second generation
// --------------------------------------------------------------------------------------

struct TPad2Report {
    TKng Type;
    QString Kouji; // "name|cals|reference|images|yyyymmdd-hhnnss" of an item
    int32_t Progress;
    bool operator==(const TPad2Report&) const = default;
};

class KoujiNameGetter : public ::testing::Test {
protected:
    static TabletDescription Second() {
        TabletDescription description;
        description.Generation = TabletGeneration::Second;
        description.Model = "M555";
        return description;
    }
    void PutDated(const QString& relative, const QByteArray& bytes) {
        FTablet.Put(relative, bytes);
        phototest::SetFileTime(FTablet.Path(relative), QDateTime(QDate(2024, 3, 1), QTime(9, 30)));
    }
    // The camera folder: ".inport", ".template", K1 to K4, a loose file, beside the app's own.
    void LayOut() {
        const QString camera = "DCIM/TarvCamera/";
        PutDated(camera + "K1/P1/KokubanData.kd", Record("第1工事"));
        FTablet.Put(camera + "K1/P1/photo.JPEG", "jpeg");
        PutDated(camera + "K2/P1/KokubanData.json", CalsJson("第2\\r\\n工事", 5));
        PutDated(camera + "K3/A/B/KokubanData.kd", Record("深い工事"));
        FTablet.Put(camera + "K3/A/photo.jpg", "jpeg"); // not where the kouji was found
        FTablet.MakeFolder(camera + "K4/empty");
        PutDated(camera + ".inport/P/KokubanData.kd", Record("取込中"));
        PutDated(camera + ".template/T1/KokubanData.kd", Record("テンプレ工事"));
        FTablet.Put(camera + "file.txt", "x");
    }
    std::vector<TPad2Report> Run(bool needPhoto, const QString& pnpId = {}) {
        std::vector<TPad2Report> reports;
        TKoujiNameGetter getter;
        getter.SetDevicePnpId(pnpId.isNull() ? FTablet.PnpId() : pnpId);
        getter.SetNeedPhoto(needPhoto);
        getter.SetCallback([&](TKoujiNameGetter*, TKng type, const TKoujiNameItem* item, int32_t progress) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            QString kouji;
            if (item)
                kouji = QString("%1|%2|%3|%4|%5")
                            .arg(item->KoujiName())
                            .arg(item->IsCals())
                            .arg(item->ReferenceNumber())
                            .arg(item->HasImages())
                            .arg(FormatDateTime(u"yyyymmdd-hhnnss", item->LastModified()));
            reports.push_back({type, kouji, progress});
        });
        EXPECT_TRUE(phototest::RunToEnd(getter));
        FPartlyRead = getter.PartlyRead();
        return reports;
    }
    static QStringList Koujis(const std::vector<TPad2Report>& reports) {
        QStringList koujis;
        for (const auto& report : reports)
            if (report.Type == TKng::kngInterim)
                koujis << report.Kouji;
        return koujis;
    }

    padlinktest::ScopedLog FLog;
    TabletAppSimulator FTablet{Second()};
    bool FPartlyRead = false;
};

TEST_F(KoujiNameGetter, FindsTheKoujisOfTheCameraFolderAndItsTemplates) {
    LayOut();
    const auto reports = Run(false);
    EXPECT_EQ(reports.front(), (TPad2Report{TKng::kngStart, {}, 0}));
    EXPECT_EQ(reports.back().Type, TKng::kngFinish);
    EXPECT_EQ(Koujis(reports),
              QStringList({"第1工事|0|0|0|20240301-093000", "第2\r\n工事|1|5|0|20240301-093000",
                           "深い工事|0|0|0|20240301-093000", "テンプレ工事|0|0|0|20240301-093000"}));
    std::vector<int32_t> progress;
    for (const auto& report : reports)
        if (report.Type == TKng::kngProgress)
            progress.push_back(report.Progress);
    // Eight entries in the camera folder (with the app's ".kokubanTmpl"), then one in ".template".
    EXPECT_EQ(progress, (std::vector<int32_t>{13, 25, 38, 50, 63, 75, 88, 100, 100}));
    EXPECT_FALSE(FPartlyRead);
}

TEST_F(KoujiNameGetter, WithPhotosItTellsWhichKoujiHasSomeAndLeavesTheTemplatesOut) {
    LayOut();
    EXPECT_EQ(Koujis(Run(true)),
              QStringList({"第1工事|0|0|1|20240301-093000", "第2\r\n工事|1|5|0|20240301-093000",
                           "深い工事|0|0|0|20240301-093000"}));
}

TEST_F(KoujiNameGetter, AListReadOnlyInPartSaysSo) {
    LayOut();
    FTablet.Put("DCIM/TarvCamera/K0/P/KokubanData.kd", "not a record");
    PutDated("DCIM/TarvCamera/K0/Q/KokubanData.kd", Record("次の工事"));
    const auto reports = Run(true);
    EXPECT_EQ(reports.back().Type, TKng::kngFinish);
    // The damaged file gives no kouji; the next folder of the kouji still does.
    EXPECT_EQ(Koujis(reports).front(), "次の工事|0|0|0|20240301-093000");
    EXPECT_TRUE(FPartlyRead);
    EXPECT_TRUE(FLog.Entries("TKoujiNameGetter").contains("the kouji list was read only in part."));
}

TEST_F(KoujiNameGetter, FailsWithoutTheCameraFolder) {
    FTablet.Remove("DCIM/TarvCamera");
    const auto reports = Run(false);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].Type, TKng::kngStart);
    EXPECT_EQ(reports[1].Type, TKng::kngFailed);
    EXPECT_TRUE(FLog.Entries("TKoujiNameGetter").contains("failed. (TarvCamera is not found in DCIM)"));
    EXPECT_TRUE(Run(false, "").empty()); // no device: no report at all
}

// --- third generation
// ---------------------------------------------------------------------------------------

struct TPad3Report {
    TWPDCallbackType Type;
    QString Kouji; // "id|name|company|reference|created|updated|date|company shown|images" of an item
    int32_t Progress;
    bool operator==(const TPad3Report&) const = default;
};

class KoujiNameGetter2 : public ::testing::Test {
protected:
    KoujiNameGetter2() {
        FTablet.AddKouji(TabletKouji{1, "第1工事", "A建設", 0});
        FTablet.AddKouji(TabletKouji{3, "第3工事", "C建設", 7});
    }
    std::vector<TPad3Report> Run(bool needPhoto, const QString& pnpId = {}) {
        std::vector<TPad3Report> reports;
        TKoujiNameGetter2 getter;
        getter.SetDevicePnpId(pnpId.isNull() ? FTablet.PnpId() : pnpId);
        getter.SetNeedPhoto(needPhoto);
        getter.SetCallback(
            [&](TKoujiNameGetter2*, TWPDCallbackType type, const TKoujiNameItem2* item, int32_t progress) {
                QString kouji;
                if (item)
                    kouji = QString("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                                .arg(item->KoujiId())
                                .arg(item->KoujiName(), item->CompanyName())
                                .arg(item->ReferenceNumber())
                                .arg(FormatDateTime(u"yyyymmdd-hhnn", item->CreatedDate()),
                                     FormatDateTime(u"yyyymmdd-hhnn", item->LastModified()))
                                .arg(item->ShowDate())
                                .arg(item->ShowCompany())
                                .arg(item->HasImages());
                reports.push_back({type, kouji, progress});
            });
        EXPECT_TRUE(phototest::RunToEnd(getter));
        FErrorMessage = getter.ErrorMessage();
        FEmpty = getter.LoadKoujiDataJsonFailed();
        FPartlyRead = getter.PartlyRead();
        return reports;
    }

    padlinktest::ScopedLog FLog;
    TabletAppSimulator FTablet{TabletDescription{}};
    QString FErrorMessage;
    bool FEmpty = false;
    bool FPartlyRead = false;
};

TEST_F(KoujiNameGetter2, ReportsEveryElementOfTheKoujiList) {
    FTablet.Put(
        "tarvisol/koujidata.json",
        "{\"kouji\":["
        "{\"id\":1,\"name\":\"第1工事\",\"companyName\":\"A建設\",\"calsReferenceNumber\":0,"
        "\"createdAt\":1709251200000,\"updatedAt\":1709254800000,\"isDate\":true,\"isCompany\":\"true\"},"
        "{\"id\":2,\"name\":\"会社なし\",\"calsReferenceNumber\":0},"
        "5,"
        "{\"id\":3,\"name\":\"第3工事\",\"companyName\":\"C建設\",\"calsReferenceNumber\":7,\"createdAt\":"
        "\"x\"}"
        "]}");
    FTablet.AddPhoto(1, "20240301", "a.jpg", "jpeg");
    FTablet.MakeFolder(TabletAppSimulator::KoujiFolder(3) + "/pic/empty");
    using enum TWPDCallbackType;
    EXPECT_EQ(Run(true), (std::vector<TPad3Report>{
                             {wctStarted, {}, 0},
                             // Unix milliseconds in Japan time, whatever the zone of this machine.
                             {wctInterim, "1|第1工事|A建設|0|20240301-0900|20240301-1000|1|0|1", 25},
                             {wctInterim, {}, 50},
                             {wctInterim, {}, 75},
                             {wctInterim, "3|第3工事|C建設|7|18991230-0000|18991230-0000|0|0|0", 100},
                             {wctFinished, {}, 100},
                         }));
    EXPECT_TRUE(FPartlyRead);
    const QStringList log = FLog.Entries("TKoujiNameGetter2");
    EXPECT_EQ(log.filter("raised in CreateKoujiNameItem").size(), 2);
    EXPECT_TRUE(log.contains("the kouji list was read only in part."));

    // Without NeedPhoto nobody looks at the photos.
    EXPECT_EQ(Run(false)[1].Kouji, "1|第1工事|A建設|0|20240301-0900|20240301-1000|1|0|0");
}

TEST_F(KoujiNameGetter2, AnEmptyListIsNoFailure) {
    FTablet.Put("tarvisol/koujidata.json", "{\"kouji\":[]}");
    using enum TWPDCallbackType;
    EXPECT_EQ(Run(true), (std::vector<TPad3Report>{{wctStarted, {}, 0}, {wctFinished, {}, 100}}));
    EXPECT_FALSE(FPartlyRead);
}

TEST_F(KoujiNameGetter2, FailsWithoutAReadableList) {
    const struct {
        const char* Name;
        std::function<void(TabletAppSimulator&)> Damage;
        QString PnpId;
        const char* Message;
        bool Empty;
    } cases[] = {
        {"no device", {}, "", "EInnerError raised : DevicePnpId is empty.", false},
        {"no root folder",
         [](TabletAppSimulator& t) { t.Remove("tarvisol"); },
         {},
         "EInnerError raised : tarvisol not found.",
         false},
        {"no kouji folder",
         [](TabletAppSimulator& t) { t.Remove("tarvisol/kouji"); },
         {},
         "EInnerError raised : kouji not found.",
         false},
        {"no list",
         [](TabletAppSimulator& t) { t.Remove("tarvisol/koujidata.json"); },
         {},
         "EInnerError raised : koujidata.json not found.",
         false},
        {"empty list",
         [](TabletAppSimulator& t) { t.Put("tarvisol/koujidata.json", ""); },
         {},
         "EKoujiDataJsonError raised : koujidata.json empty.",
         true},
        {"no object",
         [](TabletAppSimulator& t) { t.Put("tarvisol/koujidata.json", "[1]"); },
         {},
         "EInnerError raised : KoujiDataJson is not assigned.",
         false},
        {"no array",
         [](TabletAppSimulator& t) { t.Put("tarvisol/koujidata.json", "{\"kouji\":{}}"); },
         {},
         "EInnerError raised : JsonArray \"Kouji\" not exists.",
         false},
        {"larger than any list",
         [](TabletAppSimulator& t) {
             t.Put("tarvisol/koujidata.json", QByteArray(PadStorage::MaxWholeFileSize + 1, ' '));
         },
         {},
         "EInnerError raised : koujidata.json is larger than 16777216 bytes.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletDescription own;
        own.Serial = "CASE0001"; // a device of its own beside the fixture's
        TabletAppSimulator tablet{own};
        if (c.Damage)
            c.Damage(tablet);
        TKoujiNameGetter2 getter;
        std::vector<TWPDCallbackType> types;
        getter.SetDevicePnpId(c.PnpId.isNull() ? tablet.PnpId() : c.PnpId);
        getter.SetCallback([&](auto*, TWPDCallbackType type, const TKoujiNameItem2*, int32_t progress) {
            types.push_back(type);
            if (type == TWPDCallbackType::wctFailed)
                EXPECT_EQ(progress, 100);
        });
        EXPECT_TRUE(phototest::RunToEnd(getter));
        EXPECT_EQ(types, (std::vector{TWPDCallbackType::wctStarted, TWPDCallbackType::wctFailed}));
        EXPECT_EQ(getter.ErrorMessage(), QString::fromUtf8(c.Message));
        EXPECT_EQ(getter.LoadKoujiDataJsonFailed(), c.Empty);
    }
}

} // namespace
