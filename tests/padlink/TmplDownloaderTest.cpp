/*
 * Runs the template downloader against a simulated tablet and a loopback web service, then
 * compares the progress reports, the tablet's folders and its visibility index with what each
 * outcome should leave. The fixture puts three templates on the service; a test builds a tablet,
 * offers cache items and hands both to Run, which wires the device, the callback and the offers
 * before starting the downloader. The template cache is shared by the whole process, so it is
 * emptied around each test and, in two of them, between cases.
 */
#include "padlink/UnitTmplDownloader.h"

#include "foundation/UnitAppConfig.h"

#include "UpdateTestSupport.h"
#include "standins/TabletAppSimulator.h"

#include <QDir>
#include <QDomDocument>
#include <gtest/gtest.h>

namespace {

using Type = TTmplDownloader::TCallbackType;
using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletGeneration;

QString TypeName(Type type) {
    switch (type) {
    case Type::tdctStarted:
        return "started";
    case Type::tdctInterim:
        return "interim";
    case Type::tdctCompleted:
        return "completed";
    case Type::tdctAborted:
        return "aborted";
    case Type::tdctFailed:
        return "failed";
    }
    return "?";
}

TabletDescription Pad2() {
    return {.Generation = TabletGeneration::Second, .Model = "M555", .Serial = "PAD2-0001"};
}

TabletDescription Pad3() {
    return {.Generation = TabletGeneration::Third, .Model = "KYT34", .Serial = "PAD3-0001"};
}

// The entries of tmplsInfo.xml as "id=visible".
QStringList Visibility(const TabletAppSimulator& tablet) {
    // An index that does not parse is reported here and then gives an empty list, since a null
    // root has no child elements. Entries keep document order, so callers check the order along
    // with the flags.
    QDomDocument document;
    EXPECT_TRUE(document.setContent(tablet.Read(tablet.TemplateRoot() + "/tmplsInfo.xml")));
    QStringList entries;
    for (QDomElement entry = document.documentElement().firstChildElement(); !entry.isNull();
         entry = entry.nextSiblingElement())
        entries << entry.attribute("id") + "=" + entry.attribute("visible");
    return entries;
}

// The files of a template folder on the tablet as "name:content".
QStringList TemplateFiles(const TabletAppSimulator& tablet, int id) {
    // The content of template.xml is replaced by the word "xml", so a comparison proves that the
    // file is there but not what it says. The other files are compared by content.
    QStringList files;
    const QString folder = tablet.TemplateRoot() + "/" + QString::number(id);
    for (const QString& name : tablet.Names(folder))
        files << name + ":" +
                     (name == "template.xml" ? QString("xml")
                                             : QString::fromUtf8(tablet.Read(folder + "/" + name)));
    return files;
}

// The names differ from those on the service: black_bg.png arrives as black_background.png and the
// thumbnail as web.png. The contents must match what PutTemplate serves, and the list must stay in
// name order because it is compared with a folder listing.
QStringList NewTemplateFiles(int id, int revision) {
    const QString n = QString::number(id);
    return {"black.png:front-black-" + n,
            "black_background.png:back-black-" + n,
            "revision:" + QString::number(revision),
            "template.xml:xml",
            "web.png:thumbnail-" + n,
            "white.png:front-white-" + n};
}

class TmplDownloaderTest : public updatetest::UpdateWebTest {
protected:
    TmplDownloaderTest() {
        // Items from an earlier test would bring their revision and downloaded mark along, so the
        // cache is emptied before the test as well as after it.
        ClearTmplCacheForTesting();
        for (int id : {21, 22, 23})
            updatetest::PutTemplate(Files, id);
    }
    ~TmplDownloaderTest() override { ClearTmplCacheForTesting(); }

    // Passing true registers the offer in the cache. The checks after a run look the same item up
    // by id with revision 0, blank addresses and false.
    TTmplCacheItem* Offer(int id, int revision) {
        return FindTmplCacheItem(id, revision, Url(QStringLiteral("/t/%1.xml").arg(id)),
                                 Url(QStringLiteral("/t/%1.png").arg(id)), true);
    }

    // Sets everything up before the start and returns one text per callback, such as "interim 50".
    // The callback refers to the local list and to the hook, so the downloader must not be run
    // again after this returns without a new callback.
    QStringList Run(TTmplDownloader& downloader, const TabletAppSimulator& tablet,
                    const TTmplCacheItemArray& items,
                    const std::function<void(TTmplDownloader&, Type)>& hook = {}) {
        downloader.SetDevicePnpId(tablet.PnpId());
        downloader.SetIsTarvisolPad3(tablet.Generation() == TabletGeneration::Third);
        downloader.SetDLTmpls(items);
        QStringList reports;
        downloader.SetCallback([&](TTmplDownloader* sender, Type type, int32_t progress) {
            EXPECT_EQ(sender, &downloader);
            // The hook goes first, so a report during which it stops the downloader is still
            // recorded.
            if (hook)
                hook(downloader, type);
            reports << QStringLiteral("%1 %2").arg(TypeName(type)).arg(progress);
        });
        EXPECT_TRUE(testsupport::RunToEnd(downloader));
        return reports;
    }

    static bool WorkFolderEmpty() {
        // Hidden entries count as leftovers too. A folder that does not exist has no entries and
        // passes as empty.
        return QDir(GetDLTmplsFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

TEST_F(TmplDownloaderTest, InstallsTheChosenTemplatesAndShowsThem) {
    // The two generations keep their templates under different roots, so the same expectations are
    // checked on both.
    for (const TabletDescription& description : {Pad3(), Pad2()}) {
        SCOPED_TRACE(description.Model.toStdString());
        TabletAppSimulator tablet(description);
        // Template 21 is an older revision with a stray file that must vanish, 5 is installed but
        // not offered, and 22 and 30 are listed in the index without a folder.
        tablet.AddTemplate(21, TabletAppSimulator::RevisionText(2));
        tablet.Put(tablet.TemplateRoot() + "/21/old-only.png", "left from revision 2");
        tablet.AddTemplate(5, TabletAppSimulator::RevisionText(1));
        tablet.SetTmplsInfo({{5, true}, {21, false}, {22, false}, {30, false}});

        TTmplDownloader downloader;
        // Progress is the share of templates finished: 1 of 2 gives 50, 2 of 2 gives 100, and the
        // closing report repeats 100.
        EXPECT_EQ(Run(downloader, tablet, {Offer(21, 3), Offer(22, 1)}),
                  QStringList({"started 0", "interim 50", "interim 100", "completed 100"}));
        EXPECT_EQ(downloader.DLCount(), 2);
        EXPECT_TRUE(FindTmplCacheItem(21, 0, "", "", false)->Downloaded());
        EXPECT_TRUE(FindTmplCacheItem(22, 0, "", "", false)->Downloaded());
        // The new revision replaces the old template as a whole.
        EXPECT_EQ(TemplateFiles(tablet, 21), NewTemplateFiles(21, 3));
        EXPECT_EQ(TemplateFiles(tablet, 22), NewTemplateFiles(22, 1));
        // Names sort as text, which puts "5" after "22". The exact list also shows that no
        // temporary folder is left beside the templates.
        EXPECT_EQ(tablet.Names(tablet.TemplateRoot()), QStringList({"21", "22", "5", "tmplsInfo.xml"}));
        // The installed templates 21 and 22 turn visible, while 5 and 30 were not offered and keep
        // their flags and places.
        EXPECT_EQ(Visibility(tablet), QStringList({"5=true", "21=true", "22=true", "30=false"}));
        EXPECT_TRUE(WorkFolderEmpty());
        // The second tablet must start with items not yet marked as downloaded, or the checks
        // above would pass without an install.
        ClearTmplCacheForTesting();
    }
}

TEST_F(TmplDownloaderTest, AnIndexWithNothingToChangeIsNotRewritten) {
    TabletAppSimulator tablet(Pad3());
    // Template 21 is visible already. The attribute order and spacing are part of the check,
    // because the bytes are compared and writing the same entries in another layout would show.
    const QByteArray index = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tmplsInfo>\n"
                             "  <tmpl visible=\"true\" id=\"21\" />\n  <tmpl visible=\"false\" id=\"7\" />\n"
                             "</tmplsInfo>\n";
    tablet.Put(tablet.TemplateRoot() + "/tmplsInfo.xml", index);
    TTmplDownloader downloader;
    EXPECT_EQ(Run(downloader, tablet, {Offer(21, 3)}).last(), "completed 100");
    EXPECT_EQ(tablet.Read(tablet.TemplateRoot() + "/tmplsInfo.xml"), index);
    EXPECT_EQ(TemplateFiles(tablet, 21), NewTemplateFiles(21, 3));
}

// The first failing template ends the run; those before it stay and are shown.
TEST_F(TmplDownloaderTest, AFailingTemplateEndsTheRun) {
    Files.Put("/tmpl/22/white.png", QByteArray());
    // This takes the place of the entry stored for the same path, so the white picture of template
    // 22 answers 404.
    Files.PutReply("/tmpl/22/white.png", {.Status = 404});
    TabletAppSimulator tablet(Pad3());
    tablet.SetTmplsInfo({{21, false}, {22, false}});
    tablet.AddTemplate(22, TabletAppSimulator::RevisionText(1));
    TTmplDownloader downloader;
    // One of three templates done gives 100 / 3 = 33. The run then fails on 22 and does not get to
    // 23.
    EXPECT_EQ(Run(downloader, tablet, {Offer(21, 3), Offer(22, 2), Offer(23, 1)}),
              QStringList({"started 0", "interim 33", "failed 0"}));
    EXPECT_EQ(downloader.DLCount(), 1);
    EXPECT_EQ(TemplateFiles(tablet, 21), NewTemplateFiles(21, 3));
    // These are the files the old revision 1 came with; the pictures of 22 fetched before the
    // failure have not reached the tablet.
    EXPECT_EQ(tablet.Names(tablet.TemplateRoot() + "/22"), QStringList({"revision", "template.xml"}));
    EXPECT_FALSE(tablet.Exists(tablet.TemplateRoot() + "/23"));
    EXPECT_EQ(Visibility(tablet), QStringList({"21=true", "22=false"}));
    EXPECT_FALSE(FindTmplCacheItem(22, 0, "", "", false)->Downloaded());
    // The entry is the category, a tab and the message, which names the template id and the file
    // that could not be fetched.
    EXPECT_TRUE(Log.Entries().contains("TTmplDownloader\tTTmplDownloader failed. (EInnerError raised : "
                                       "download front image failed. (22 : white.png))"));
    EXPECT_TRUE(WorkFolderEmpty());
}

// A send or a rename that fails leaves the template the tablet had, whole, and
// nothing of the new one.
TEST_F(TmplDownloaderTest, AFailedInstallLeavesTheOldTemplate) {
    struct Case {
        const char* Name;
        // Times = 1 confines the fault to one call. In the rename case this matters, since the old
        // folder needs a further rename to get its name back.
        TFolderDeviceFault Fault;
    } cases[] = {
        {"a send breaks off",
         {.Operation = TFolderDeviceOperation::CreateObject, .AfterCalls = 2, .Times = 1}},
        // Six files are sent (each renamed from its travelling name), the old
        // folder steps aside, and the new one cannot take its name.
        {"the new folder cannot take its name",
         {.Operation = TFolderDeviceOperation::RenameObject, .AfterCalls = 7, .Times = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletAppSimulator tablet(Pad3());
        tablet.AddTemplate(21, TabletAppSimulator::RevisionText(2));
        tablet.SetTmplsInfo({{21, false}});
        // Taken before the fault is added, so it describes the tablet as the downloader finds it.
        const QStringList old = TemplateFiles(tablet, 21);
        tablet.Device()->AddFault(c.Fault);
        TTmplDownloader downloader;
        EXPECT_EQ(Run(downloader, tablet, {Offer(21, 3)}).last(), "failed 0");
        tablet.Device()->ClearFaults();
        EXPECT_EQ(TemplateFiles(tablet, 21), old);
        // Neither the half-sent folder nor the old one under its set-aside name may remain.
        EXPECT_EQ(tablet.Names(tablet.TemplateRoot()), QStringList({"21", "tmplsInfo.xml"}));
        EXPECT_EQ(Visibility(tablet), QStringList({"21=false"}));
        EXPECT_EQ(downloader.DLCount(), 0);
        ClearTmplCacheForTesting();
    }
}

// A tablet that keeps the names it was given gets its files in place.
TEST_F(TmplDownloaderTest, ATabletThatRefusesRenamesGetsTheFilesInPlace) {
    TabletAppSimulator tablet(Pad2());
    tablet.AddTemplate(21, TabletAppSimulator::RevisionText(2));
    // No call count is given, because the tablet is to refuse renames for the whole run and not
    // once as in the test before.
    tablet.Device()->AddFault({.Operation = TFolderDeviceOperation::RenameObject});
    TTmplDownloader downloader;
    EXPECT_EQ(Run(downloader, tablet, {Offer(21, 3), Offer(22, 1)}).last(), "completed 100");
    tablet.Device()->ClearFaults();
    EXPECT_EQ(TemplateFiles(tablet, 21), NewTemplateFiles(21, 3));
    EXPECT_EQ(TemplateFiles(tablet, 22), NewTemplateFiles(22, 1));
    // The tablet had no tmplsInfo.xml, and the run does not make one.
    EXPECT_EQ(tablet.Names(tablet.TemplateRoot()), QStringList({"21", "22"}));
}

TEST_F(TmplDownloaderTest, MissingFoldersFailTheRun) {
    struct Case {
        const char* Name;
        TabletDescription Tablet;
        // A path on the tablet to take away before the run; empty leaves the tablet as it was
        // built.
        QString Remove;
        bool NoDevice = false;
        // The text after the class name in the log. Both generations report a missing template
        // root with the same spelling, though the folder on the second-generation tablet is
        // written with a capital T.
        QString Message;
    } cases[] = {
        {"no device id", Pad3(), "", true, "EInnerError raised : DevicePnpId is empty."},
        {"no tarvisol", Pad3(), "tarvisol", false, R"(EInnerError raised : "tarvisol" folder is not found.)"},
        {"no template root", Pad3(), "tarvisol/.kokubantmpl", false,
         R"(EInnerError raised : ".kokubantmpl" folder is not found.)"},
        {"no DCIM", Pad2(), "DCIM", false, "EInnerError raised : DCIM folder is not found."},
        {"no camera folder", Pad2(), "DCIM/TarvCamera", false,
         "EInnerError raised : TarvCamera is not found in DCIM"},
        {"no second-generation template root", Pad2(), "DCIM/TarvCamera/.kokubanTmpl", false,
         R"(EInnerError raised : ".kokubantmpl" folder is not found.)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletAppSimulator tablet(c.Tablet);
        if (!c.Remove.isEmpty())
            tablet.Remove(c.Remove);
        TTmplDownloader downloader;
        QStringList reports;
        // Run would set the device id, so this case wires the downloader by hand and leaves the id
        // unset.
        if (c.NoDevice) {
            downloader.SetCallback([&](TTmplDownloader*, Type type, int32_t progress) {
                reports << QStringLiteral("%1 %2").arg(TypeName(type)).arg(progress);
            });
            downloader.SetDLTmpls({Offer(21, 3)});
            EXPECT_TRUE(testsupport::RunToEnd(downloader));
        } else {
            reports = Run(downloader, tablet, {Offer(21, 3)});
        }
        EXPECT_EQ(reports, QStringList({"started 0", "failed 0"}));
        EXPECT_EQ(Log.Entries().last(), "TTmplDownloader\tTTmplDownloader failed. (" + c.Message + ")");
        // The folders are checked before anything is fetched, so no case costs a request.
        EXPECT_EQ(FServer->RequestCount(), 0);
    }
}

TEST_F(TmplDownloaderTest, AskedToStopEndsWithAbortedAndShowsWhatIsInstalled) {
    TabletAppSimulator tablet(Pad3());
    tablet.SetTmplsInfo({{21, false}, {22, false}});
    TTmplDownloader downloader;
    // The stop comes during the report for the first of two templates, so 50 is still recorded and
    // the second template is not begun.
    EXPECT_EQ(Run(downloader, tablet, {Offer(21, 3), Offer(22, 1)},
                  [](TTmplDownloader& sender, Type type) {
                      if (type == Type::tdctInterim)
                          sender.Stop();
                  }),
              QStringList({"started 0", "interim 50", "aborted 0"}));
    EXPECT_EQ(downloader.DLCount(), 1);
    // Stopping does not skip the index: template 21 was installed before the stop and is shown,
    // while 22 stays hidden.
    EXPECT_EQ(Visibility(tablet), QStringList({"21=true", "22=false"}));
    EXPECT_FALSE(tablet.Exists(tablet.TemplateRoot() + "/22"));
}

} // namespace
