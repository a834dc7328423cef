/*
 * Runs the tablet reading code against simulated tablets and compares what it reports with what
 * was placed on them. A test describes a tablet, and a TabletAppSimulator built from that
 * description stays connected until it is destroyed. The test then either calls GetPadVersionInfo
 * for the whole path of search, identification and reading, or fills a TPadVersionInfo of its own
 * through a single reader. Readers that are handed bytes throw on a broken document. The Analyze
 * functions, which go to the device, turn such failures into ConnectError and a log entry.
 */
#include "padlink/UnitPadVersionInfo.h"

#include "PadlinkTestLog.h"
#include "standins/TabletAppSimulator.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

using standins::Pad2VersionForm;
using standins::TabletAppPackage;
using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletGeneration;

// Fields not named here keep the defaults of TabletDescription, so a test changes just what it is
// about. Tests that connect several tablets at once pass distinct serials, because the serial is
// also what tells them which tablet was found.
TabletDescription Pad2(const QString& model = "M555", const QString& serial = "PAD2-0001") {
    return {.Generation = TabletGeneration::Second, .Model = model, .Serial = serial};
}

// The marker is left at its default, which is present: KYT34 needs it, and tablets made here with
// that model are found by the walk.
TabletDescription Pad3(const QString& model = "KYT34", const QString& serial = "PAD3-0001") {
    return {.Generation = TabletGeneration::Third, .Model = model, .Serial = serial};
}

// The apps of an information object as "package=code/name" texts.
QStringList AppTexts(const TPadVersionInfo& info) {
    // The texts keep the order of the list, so comparing them also checks the order in which apps
    // were added.
    QStringList texts;
    // Each arg call replaces the lowest placeholder left, so package, code and name must be passed
    // in this order. Code 610 with name 6.1.0 gives "package=610/6.1.0".
    for (const TPadApkInfo* app : info.GetAllApkInfos())
        texts << QStringLiteral("%1=%2/%3")
                     .arg(app->PackageName())
                     .arg(app->VersionCode())
                     .arg(app->VersionName());
    return texts;
}

// --- the model walk ----------------------------------------------------------------------------------------

TEST(PadVersionInfo, ModelWalkFindsTheLatestModelFirst) {
    // Where two tablets are listed, the older model comes first. A walk that simply took the first
    // connected device would therefore give the wrong serial.
    struct Case {
        const char* Name;
        std::vector<TabletDescription> Tablets;
        QString Found; // serial; empty: none
        bool Pad3;
    } cases[] = {
        {"KYT34 before A8001", {Pad3("A8001", "A"), Pad3("KYT34", "K")}, "K", true},
        {"A8001 before K00F", {Pad2("K00F", "K"), Pad3("A8001", "A")}, "A", true},
        {"K00F alone is second generation", {Pad2("K00F", "K")}, "K", false},
        {"NS800-N2 without marker is skipped",
         {Pad2("K010", "K"), {.Model = "NS800-N2", .Serial = "N", .Manage1Marker = false}},
         "K",
         false},
        {"NS800-N2 with marker", {Pad2("K010", "K"), Pad3("NS800-N2", "N")}, "N", true},
        {"KYT34 without marker alone",
         {{.Model = "KYT34", .Serial = "N", .Manage1Marker = false}},
         "",
         false},
        {"unsupported model", {Pad3("SM-T500", "S")}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The simulators live for one round of the loop and are disconnected at its end, so the
        // next case starts without tablets. Holding them by pointer keeps their addresses fixed
        // while the vector grows.
        std::vector<std::unique_ptr<TabletAppSimulator>> tablets;
        for (const TabletDescription& description : c.Tablets)
            tablets.push_back(std::make_unique<TabletAppSimulator>(description));

        // An empty device id means that no device is given and the walk alone decides. The false
        // leaves the templates unread.
        const auto info = TPadVersionInfoUtils::GetPadVersionInfo(QString(), false);
        if (c.Found.isEmpty()) {
            EXPECT_EQ(info, nullptr);
            continue;
        }
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->DeviceSerial(), c.Found);
        EXPECT_EQ(info->DevicePnpId(), "folder#" + c.Found);
        EXPECT_EQ(info->IsTarvisolPad3(), c.Pad3);
        // A model that needs the marker is found only when it has it, so for a found tablet the
        // flag must equal the model's need. K00F gives false on both sides, NS800-N2 true on both.
        EXPECT_EQ(info->Pad3Manage1Exists(), TPadVersionInfoUtils::NeedsManage1(info->DeviceModel()));
        EXPECT_FALSE(info->ConnectError());
    }
}

// All supported models connected at once: the walk finds them newest first,
// each with its layout generation; only the two newest need the marker.
TEST(PadVersionInfo, EverySupportedModelInWalkOrder) {
    // The rows stand in the expected walk order, newest first. The second loop relies on this,
    // because it removes the tablet of a row after finding it and expects the next row to be found
    // next.
    struct Model {
        const char* Name;
        bool Pad3;
        bool Marker;
    } models[] = {
        {"KYT34", true, true},     {"NS800-N2", true, true}, {"KYT33", true, false}, {"KYT32", true, false},
        {"NS800-G1", true, false}, {"A8002", true, false},   {"A8001", true, false}, {"M555", false, false},
        {"K010", false, false},    {"K00F", false, false},
    };
    std::map<QString, std::unique_ptr<TabletAppSimulator>> tablets;
    for (const Model& m : models) {
        // The model doubles as the serial, which keeps the ten connected tablets apart.
        TabletDescription description = m.Pad3 ? Pad3(m.Name, m.Name) : Pad2(m.Name, m.Name);
        // Models below the two newest are connected without the marker, so finding them proves
        // that they are identified without it.
        description.Manage1Marker = m.Marker;
        tablets[m.Name] = std::make_unique<TabletAppSimulator>(description);
    }
    for (const Model& m : models) {
        SCOPED_TRACE(m.Name);
        const auto info = TPadVersionInfoUtils::GetPadVersionInfo(QString(), false);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->DeviceModel(), m.Name);
        EXPECT_EQ(info->IsTarvisolPad3(), m.Pad3);
        EXPECT_EQ(info->Pad3Manage1Exists(), m.Marker);
        EXPECT_FALSE(info->ConnectError());
        // Erasing the simulator disconnects the tablet, which uncovers the next older model for
        // the following round.
        tablets.erase(m.Name);
    }
    // With the last tablet gone, the walk ends in a null result and not in an object with
    // ConnectError set.
    EXPECT_EQ(TPadVersionInfoUtils::GetPadVersionInfo(QString(), false), nullptr);
}

// A given device wins even when a newer model is connected: K00F is returned although KYT34 is
// there. The device id is a preference and not a condition, so a caller can get back a different
// tablet from the one it named.
TEST(PadVersionInfo, GivenDeviceComesBeforeTheWalk) {
    TabletAppSimulator older(Pad2("K00F", "OLD"));
    TabletAppSimulator newer(Pad3("KYT34", "NEW"));
    TabletAppSimulator unmarked({.Model = "NS800-N2", .Serial = "N2", .Manage1Marker = false});

    // A null result becomes an empty serial, so a failed search shows up as a mismatch in the
    // comparison and does not end the run.
    auto serialFound = [](const QString& pnpId) {
        const auto info = TPadVersionInfoUtils::GetPadVersionInfo(pnpId, false);
        return info ? info->DeviceSerial() : QString();
    };
    EXPECT_EQ(serialFound(older.PnpId()), "OLD");
    // A device that is not identified gives way to the walk.
    EXPECT_EQ(serialFound(unmarked.PnpId()), "NEW");
    // An id that belongs to no connected device also falls through to the walk.
    EXPECT_EQ(serialFound("folder#gone"), "NEW");
}

// The sizes agree with the table of the walk test: seven third-generation models and three of the
// second. KYT3 is the beginning of three listed names and must still be refused, since a model has
// to match as a whole.
TEST(PadVersionInfo, ModelListsCompareWithoutCase) {
    EXPECT_EQ(TPadVersionInfoUtils::SupportedModels().size(), 10);
    EXPECT_EQ(TPadVersionInfoUtils::Pad3Models().size(), 7);
    EXPECT_TRUE(TPadVersionInfoUtils::IsSupportedModel("kyt34"));
    EXPECT_TRUE(TPadVersionInfoUtils::IsPad3Model("ns800-g1"));
    EXPECT_FALSE(TPadVersionInfoUtils::IsPad3Model("M555"));
    EXPECT_TRUE(TPadVersionInfoUtils::NeedsManage1("Ns800-N2"));
    EXPECT_FALSE(TPadVersionInfoUtils::NeedsManage1("KYT33"));
    EXPECT_FALSE(TPadVersionInfoUtils::IsSupportedModel("KYT3"));
}

// --- what the tablet reports -------------------------------------------------------------------------------

TEST(PadVersionInfo, ThirdGenerationTabletWithTemplates) {
    TabletDescription description = Pad3("KYT34", "SER-3");
    description.BuildId = "01.02.003";
    description.SdkVersion = 30;
    // The updater's code of 15 lies above the 14 that a firmware update needs, which is why
    // CanUpdateFirmware is expected to be true further down.
    description.Apps = {{"jp.morvi.tarvisolpad3", 610, "6.1.0"}, {"jp.morvi.tarvisolpadupdate", 15, "1.5"}};
    TabletAppSimulator tablet(description);
    // A template's revision and the revision of the template list are stored separately. The
    // different values 7 and 42 would reveal a mix-up of the two.
    tablet.AddTemplate(3, TabletAppSimulator::RevisionText(7));
    tablet.SetTemplateListRevision(TabletAppSimulator::RevisionText(42));

    const auto info = TPadVersionInfoUtils::GetPadVersionInfo(tablet.PnpId(), true);
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->ConnectError());
    EXPECT_EQ(info->PadModel(), "KYT34");
    EXPECT_EQ(info->PadSerial(), "SER-3");
    EXPECT_EQ(info->PadBuildId(), "01.02.003");
    EXPECT_EQ(info->PadSdkVersion(), 30);
    EXPECT_EQ(AppTexts(*info),
              (QStringList{"jp.morvi.tarvisolpad3=610/6.1.0", "jp.morvi.tarvisolpadupdate=15/1.5"}));
    EXPECT_EQ(info->PadVersionCode(), 610);
    EXPECT_EQ(info->PadVersionName(), "6.1.0");
    EXPECT_TRUE(info->CanUpdateFirmware());
    EXPECT_EQ(info->PadTmplListRevision(), 42);
    ASSERT_NE(info->FindTmplInfo(3), nullptr);
    EXPECT_EQ(info->FindTmplInfo(3)->Revision(), 7);
    // Templates 0 to 13 are built in, which makes 14. The scanned template 3 takes the place of
    // the built-in one with its number and so does not raise the count.
    EXPECT_EQ(info->GetAllTmplInfos().size(), 14u);

    // The same tablet read without templates is still found, but its template list stays empty.
    EXPECT_TRUE(TPadVersionInfoUtils::GetPadVersionInfo(tablet.PnpId(), false)->GetAllTmplInfos().empty());
}

TEST(PadVersionInfo, SecondGenerationTabletGetsItsUpdateFolder) {
    TabletDescription description = Pad2("M555", "SER-2");
    description.BuildId = "V01R30B";
    TabletAppSimulator tablet(description);
    // The revision is stored as four big-endian bytes: 300 is 00 00 01 2C, that is 1 * 256 + 44.
    tablet.AddTemplate(12, TabletAppSimulator::RevisionBinary(300));
    // The folder must be missing at first, or finding it afterwards would prove nothing. Looking
    // up a second-generation tablet is not a pure read: it creates the folder on the device.
    ASSERT_FALSE(tablet.Exists("TarvisolPad/Update"));

    const auto info = TPadVersionInfoUtils::GetPadVersionInfo(tablet.PnpId(), true);
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->ConnectError());
    EXPECT_TRUE(info->IsTarvisolPad2());
    EXPECT_TRUE(tablet.Exists("TarvisolPad/Update"));
    // The description lists no apps, so this one comes from what the simulator supplies for a
    // second-generation tablet.
    EXPECT_EQ(AppTexts(*info), QStringList{"jp.morvi.tarvisolpad=523/5.2.3"});
    EXPECT_EQ(info->PadSerial(), "SER-2");
    EXPECT_EQ(info->PadBuildId(), "V01R30B");
    EXPECT_EQ(info->FindTmplInfo(12)->Revision(), 300);
}

TEST(PadVersionInfo, SecondGenerationVersionFileChoice) {
    // Each file of a case gets a different code, so the code that is reported tells which file was
    // read.
    auto versionXml = [](int code) {
        return TabletAppSimulator::Pad2VersionXml(Pad2(), {{"jp.morvi.tarvisolpad", code, "v"}});
    };
    // Names are ordered as upper-case text. '_' is 0x5F, above 'A' at 0x41 but below 'a' at 0x61,
    // so ClientInfo__.xml comes after ClientInfo_a.xml; lower-case order would turn this round.
    // The case with Other.xml shows that the root file is passed over once the TarvisolPadVer
    // folder exists, even when the folder holds no ClientInfo file, and the result is then 0.
    struct Case {
        const char* Name;
        std::map<QString, QByteArray> Files; // under TarvisolPad
        int Code;                            // 0: nothing read
    } cases[] = {
        {"root file", {{"TarvisolPadVer.xml", versionXml(500)}}, 500},
        {"greatest ClientInfo file, root file ignored",
         {{"TarvisolPadVer.xml", versionXml(500)},
          {"TarvisolPadVer/ClientInfo_20200101.xml", versionXml(501)},
          {"TarvisolPadVer/ClientInfo_20210301.xml", versionXml(502)}},
         502},
        {"names compared without case",
         {{"TarvisolPadVer/clientinfo_20220101.xml", versionXml(503)},
          {"TarvisolPadVer/ClientInfo_20210301.xml", versionXml(502)}},
         503},
        {"upper-case order puts '_' after letters",
         {{"TarvisolPadVer/ClientInfo_a.xml", versionXml(504)},
          {"TarvisolPadVer/ClientInfo__.xml", versionXml(505)}},
         505},
        {"other files in the folder are not version files",
         {{"TarvisolPadVer/Other.xml", versionXml(506)}, {"TarvisolPadVer.xml", versionXml(500)}},
         0},
        {"no version file", {}, 0},
        {"empty version file", {{"TarvisolPadVer.xml", ""}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletAppSimulator tablet(Pad2());
        // The simulated tablet starts with a version file of its own. It has to go, or the cases
        // without a root file would read that one.
        tablet.Remove("TarvisolPad/TarvisolPadVer.xml");
        for (const auto& [path, bytes] : c.Files)
            tablet.Put("TarvisolPad/" + path, bytes);

        // No model is given here, and PadVersionCode still answers with the code of the
        // second-generation app.
        TPadVersionInfo info(tablet.PnpId(), QString(), QString(), false);
        TPadVersionInfoUtils::AnalyzePad2Version(info);
        // A missing or empty version file counts as nothing to read and not as a failed
        // connection.
        EXPECT_FALSE(info.ConnectError());
        EXPECT_EQ(info.PadVersionCode(), c.Code);
        EXPECT_EQ(info.GetAllApkInfos().size(), c.Code ? 1u : 0u);
    }
}

TEST(PadVersionInfo, SecondGenerationVersionXml) {
    // The two forms differ in their nesting. In the current one, Applications and DeviceInfo stand
    // side by side under ClientInfo; in the older one, Applications is the document element and
    // holds the DeviceInfo. The older info element has no build_id and yields V01R24A, while a
    // build_id that is present but empty stays empty. An app needs all three attributes and a code
    // of 0 or more, and of two package names that differ in case alone the first is kept.
    struct Case {
        const char* Name;
        const char* Xml;
        QStringList Apps;
        QString Serial;
        QString BuildId;
    } cases[] = {
        {"current form",
         R"(<ClientInfo><Applications><app packageName="jp.morvi.tarvisolpad" versionCode="405" versionName="4.0.5"/>)"
         R"(</Applications><DeviceInfo><info padserial="S1" build_id="B1"/></DeviceInfo></ClientInfo>)",
         {"jp.morvi.tarvisolpad=405/4.0.5"},
         "S1",
         "B1"},
        {"older form",
         R"(<Applications><app packageName="a" versionCode="1" versionName="1"/>)"
         R"(<DeviceInfo><info padserial="S2"/></DeviceInfo></Applications>)",
         {"a=1/1"},
         "S2",
         "V01R24A"},
        {"names without regard to case",
         R"(<CLIENTINFO><applications><APP packageName="a" versionCode="0" versionName="0"/></applications>)"
         R"(<deviceinfo><INFO build_id=""/></deviceinfo></CLIENTINFO>)",
         {"a=0/0"},
         "",
         ""},
        {"entries that are skipped",
         R"(<ClientInfo><Applications><app packageName="minus" versionCode="-1" versionName="x"/>)"
         R"(<app packageName="noname" versionCode="3"/><app packageName="nocode" versionName="x"/>)"
         R"(<app versionCode="3" versionName="x"/><other packageName="o" versionCode="3" versionName="x"/>)"
         R"(<app packageName="dup" versionCode="1" versionName="first"/><app packageName="DUP" versionCode="2" versionName="second"/>)"
         R"(</Applications></ClientInfo>)",
         {"dup=1/first"},
         "",
         ""},
        {"device information without info",
         R"(<ClientInfo><DeviceInfo><other/></DeviceInfo></ClientInfo>)",
         {},
         "",
         ""},
        {"document element without children", R"(<ClientInfo padserial="x"/>)", {}, "", ""},
        {"UTF-16 with byte-order mark", nullptr, {"u=9/9"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A null Xml stands for the UTF-16 document. It cannot be an ordinary literal in the
        // table, because its zero bytes would end the text early when the QByteArray is made from
        // a plain pointer.
        const QByteArray xml = c.Xml ? QByteArray(c.Xml)
                                     : testsupport::Utf16Le(QString::fromUtf8(
                                           "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                                           "<Applications><app packageName=\"u\" "
                                           "versionCode=\"9\" versionName=\"9\"/></Applications>"));
        TPadVersionInfo info("id", "", "", false);
        // The reader gets the bytes directly and needs no device, so the id given above is never
        // looked up.
        TPadVersionInfoUtils::ReadPad2VersionXml(info, xml);
        EXPECT_EQ(AppTexts(info), c.Apps);
        EXPECT_EQ(info.PadSerial(), c.Serial);
        EXPECT_EQ(info.PadBuildId(), c.BuildId);
    }
}

TEST(PadVersionInfo, BrokenVersionFileMarksConnectErrorAndKeepsWhatWasRead) {
    // A code that is not a number stops the reading, whereas a negative one merely skips its
    // entry. App "a" was added before "x2" was met and stays; app "c" comes after it and is not
    // reached. A document that is not well-formed yields no apps.
    struct Case {
        const char* Name;
        const char* Xml;
        QStringList Apps;
    } cases[] = {
        {"version code not a number",
         R"(<ClientInfo><Applications><app packageName="a" versionCode="1" versionName="1"/>)"
         R"(<app packageName="b" versionCode="x2" versionName="2"/><app packageName="c" versionCode="3" versionName="3"/>)"
         R"(</Applications></ClientInfo>)",
         {"a=1/1"}},
        {"not well-formed", R"(<ClientInfo><Applications>)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The log must be open before the reader runs, because the failure is checked through its
        // entry.
        padlinktest::ScopedLog log;
        TabletAppSimulator tablet(Pad2());
        tablet.Put("TarvisolPad/TarvisolPadVer.xml", c.Xml);
        TPadVersionInfo info(tablet.PnpId(), "", "", false);
        TPadVersionInfoUtils::AnalyzePad2Version(info);
        EXPECT_TRUE(info.ConnectError());
        EXPECT_EQ(AppTexts(info), c.Apps);
        ASSERT_EQ(log.ErrorEntries().size(), 1);
        // Just the beginning is compared, as the rest of the entry depends on the exception that
        // was raised.
        EXPECT_TRUE(log.ErrorEntries()[0].startsWith("TPadVersionInfoUtils.AnalyzePad2Version is Failed."));
    }
}

// The version file is read on the UI thread: a document nested deeper than any
// real one, or one declaring a document type, is refused before it is parsed.
TEST(PadVersionInfo, VersionXmlPassesTheDocumentGuard) {
    const QByteArray app = R"(<app packageName="a" versionCode="1" versionName="1"/>)";
    // The chain of x elements starts directly below ClientInfo, so the number of levels is the
    // depth below the document element. The app stands before the chain: a reader that collected
    // entries while still checking the depth would already have added it.
    const auto nested = [&](int levels) {
        return "<ClientInfo><Applications>" + app + "</Applications>" + QByteArray("<x>").repeated(levels) +
               QByteArray("</x>").repeated(levels) + "</ClientInfo>";
    };
    // The limit lies between the first two cases: 63 levels below the document element are read
    // and 64 are refused. The 40,000 levels show that a far deeper document ends in the same
    // ordinary error.
    struct Case {
        const char* Name;
        QByteArray Xml;
        QString Refused; // empty: read
    } cases[] = {
        {"63 levels below the document element", nested(63), ""},
        {"64 levels below it", nested(64), "TarvisolPadVer.xml is nested too deeply."},
        {"40,000 levels", nested(40000), "TarvisolPadVer.xml is nested too deeply."},
        {"a document type",
         "<!DOCTYPE ClientInfo [<!ENTITY v \"1\">]><ClientInfo><Applications>" + app +
             "</Applications></ClientInfo>",
         "TarvisolPadVer.xml must not declare a document type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPadVersionInfo info("", "", "M555", false);
        if (c.Refused.isEmpty()) {
            TPadVersionInfoUtils::ReadPad2VersionXml(info, c.Xml);
            EXPECT_EQ(AppTexts(info), QStringList{"a=1/1"});
            continue;
        }
        // The exception is caught by hand because its message is compared as well. An exception of
        // another type passes this handler and fails the test.
        try {
            TPadVersionInfoUtils::ReadPad2VersionXml(info, c.Xml);
            ADD_FAILURE() << "read";
        } catch (const EPadVersionInfoError& e) {
            EXPECT_EQ(e.Message(), c.Refused);
        }
        // A refused document must leave the object without apps.
        EXPECT_TRUE(AppTexts(info).isEmpty());
    }
}

TEST(PadVersionInfo, ThirdGenerationDeviceInfo) {
    // Members that are missing or of the wrong type are not errors: texts stay empty and
    // sdk_version becomes -1, also for the text "30" and the fraction 30.5. An app needs a package
    // name and an integer code of 0 or more. Unlike in the XML, versionName may be missing, so
    // "ok" is listed as "ok=0/". The later "OK" is a duplicate of it and is dropped.
    struct Case {
        const char* Name;
        const char* Json;
        QString Model, Serial, BuildId;
        int Sdk;
        QStringList Apps;
    } cases[] = {
        {"complete",
         R"({"device":{"model":"KYT34","serial":"S","build_id":"B","sdk_version":30},)"
         R"("applications":[{"packageName":"p","versionName":"1.0","versionCode":10}]})",
         "KYT34",
         "S",
         "B",
         30,
         {"p=10/1.0"}},
        {"no build_id", R"({"device":{"model":"M","serial":"S","sdk_version":28}})", "M", "S", "", 28, {}},
        {"members of the wrong type",
         R"({"device":{"model":7,"serial":null,"build_id":[],"sdk_version":"30"}})",
         "",
         "",
         "",
         -1,
         {}},
        {"sdk_version not an integer", R"({"device":{"sdk_version":30.5}})", "", "", "", -1, {}},
        {"no device", R"({"applications":[]})", "", "", "", -1, {}},
        {"device not an object", R"({"device":"KYT34"})", "", "", "", -1, {}},
        {"applications not an array",
         R"({"applications":{"packageName":"p","versionCode":1}})",
         "",
         "",
         "",
         -1,
         {}},
        {"entries that are skipped",
         R"({"applications":[1,{"packageName":"minus","versionCode":-1},{"packageName":"text","versionCode":"5"},)"
         R"({"versionCode":5},{"packageName":"nocode"},{"packageName":"ok","versionCode":0},)"
         R"({"packageName":"OK","versionCode":9,"versionName":"dup"}]})",
         "",
         "",
         "",
         -1,
         {"ok=0/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The object is created for KYT34, yet PadModel is expected to be empty when the document
        // names no model. What the tablet reports about itself is kept apart from the model it was
        // found under.
        TPadVersionInfo info("id", "", "KYT34", true);
        TPadVersionInfoUtils::ReadPad3DeviceInfo(info, c.Json);
        EXPECT_EQ(info.PadModel(), c.Model);
        EXPECT_EQ(info.PadSerial(), c.Serial);
        EXPECT_EQ(info.PadBuildId(), c.BuildId);
        EXPECT_EQ(info.PadSdkVersion(), c.Sdk);
        EXPECT_EQ(AppTexts(info), c.Apps);
    }
    // The document must be a JSON object. "[]" and "true" are valid JSON and are refused all the
    // same, as are empty and cut-off text. This reader throws and leaves the handling to its
    // caller.
    for (const char* broken : {"[]", "", "{\"device\":", "true"}) {
        SCOPED_TRACE(broken);
        TPadVersionInfo info("id", "", "KYT34", true);
        EXPECT_ANY_THROW(TPadVersionInfoUtils::ReadPad3DeviceInfo(info, broken));
    }
}

TEST(PadVersionInfo, ReadersOnIncompleteTablets) {
    // A missing parent folder is a failure, but a missing last step is not: without deviceInfo, or
    // without the template root, there is simply nothing to read. The failure text names the first
    // folder on the path that was not found, so removing TarvCamera gives a different message from
    // removing DCIM.
    struct Case {
        const char* Name;
        TabletDescription Description;
        const char* Removed;
        // The reader is part of the case because each generation has its own for versions and for
        // templates.
        std::function<void(TPadVersionInfo&)> Read;
        const char* Logged; // empty: no failure
    } cases[] = {
        {"no deviceInfo", Pad3(), "tarvisol/device/deviceInfo", TPadVersionInfoUtils::AnalyzePad3Version, ""},
        {"no device folder", Pad3(), "tarvisol/device", TPadVersionInfoUtils::AnalyzePad3Version,
         "TPadVersionInfoUtils.AnalyzePad3Version is Failed. ( EPadVersionInfoError Raised ( get device "
         "FolderId is "
         "failed. ) )"},
        {"no tarvisol folder", Pad3(), "tarvisol", TPadVersionInfoUtils::AnalyzePad3Version,
         "TPadVersionInfoUtils.AnalyzePad3Version is Failed. ( EPadVersionInfoError Raised ( get tarvisol "
         "FolderId is "
         "failed. ) )"},
        {"no TarvisolPad folder", Pad2(), "TarvisolPad", TPadVersionInfoUtils::AnalyzePad2Version,
         "TPadVersionInfoUtils.AnalyzePad2Version is Failed. ( EPadVersionInfoError Raised ( get TarvisolPad "
         "FolderId is "
         "failed. ) )"},
        {"no template root (3)", Pad3(), "tarvisol/.kokubantmpl", TPadVersionInfoUtils::AnalyzePadTmplInfo2,
         ""},
        {"no template root (2)", Pad2(), "DCIM/TarvCamera/.kokubanTmpl",
         TPadVersionInfoUtils::AnalyzePadTmplInfo, ""},
        {"no tarvisol folder for templates", Pad3(), "tarvisol", TPadVersionInfoUtils::AnalyzePadTmplInfo2,
         "TPadVersionInfoUtils.AnalyzePadTmplInfo2 is Failed. ( EPadVersionInfoError Raised ( get tarvisol "
         "FolderId is "
         "failed. ) )"},
        {"no DCIM folder", Pad2(), "DCIM", TPadVersionInfoUtils::AnalyzePadTmplInfo,
         "TPadVersionInfoUtils.AnalyzePadTmplInfo is Failed. ( EPadVersionInfoError Raised ( get DCIM "
         "FolderId is "
         "failed. ) )"},
        {"no TarvCamera folder", Pad2(), "DCIM/TarvCamera", TPadVersionInfoUtils::AnalyzePadTmplInfo,
         "TPadVersionInfoUtils.AnalyzePadTmplInfo is Failed. ( EPadVersionInfoError Raised ( get TarvCamera "
         "FolderId is "
         "failed. ) )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        padlinktest::ScopedLog log;
        TabletAppSimulator tablet(c.Description);
        tablet.Remove(c.Removed);
        TPadVersionInfo info(tablet.PnpId(), "", c.Description.Model, true);
        c.Read(info);
        EXPECT_EQ(info.ConnectError(), *c.Logged != '\0');
        // Whole lists are compared, so a second error entry fails the test just as a wrong one
        // does.
        EXPECT_EQ(log.ErrorEntries(), *c.Logged ? QStringList{c.Logged} : QStringList{});
        // This also holds when just the template root is missing: the built-in templates are not
        // added unless that folder is found.
        EXPECT_TRUE(info.GetAllTmplInfos().empty());
        EXPECT_TRUE(info.GetAllApkInfos().empty());
    }

    // An empty device id and an id that nobody has both end in ConnectError; neither reader lets
    // an exception out.
    TPadVersionInfo noDevice("", "", "KYT34", true);
    TPadVersionInfoUtils::AnalyzePad3Version(noDevice);
    EXPECT_TRUE(noDevice.ConnectError());
    TPadVersionInfo goneDevice("folder#gone", "", "KYT34", true);
    TPadVersionInfoUtils::AnalyzePadTmplInfo2(goneDevice);
    EXPECT_TRUE(goneDevice.ConnectError());
}

// --- templates ---------------------------------------------------------------------------------------------

TEST(PadVersionInfo, TemplateScanAddsTheBuiltInTemplates) {
    // The two generations keep their templates in different places and have separate readers, but
    // the same content must give the same result.
    for (const TabletDescription& description : {Pad3(), Pad2()}) {
        SCOPED_TRACE(description.Model.toStdString());
        TabletAppSimulator tablet(description);
        tablet.AddTemplate(3, TabletAppSimulator::RevisionText(12));
        // Without a revision file the template counts as revision 1, the same as a built-in one.
        // Its object id is then what shows that the folder was found.
        tablet.AddTemplate(12);
        tablet.AddTemplate(20, TabletAppSimulator::RevisionBinary(300));
        // A folder is taken as a template only if its name is a number and it holds a
        // template.xml. "abc" fails the first condition, "5" the second, and "7" is not a folder.
        // Numbers 5 and 7 therefore appear merely as built-in templates.
        tablet.MakeFolder(tablet.TemplateRoot() + "/abc");
        tablet.Put(tablet.TemplateRoot() + "/abc/template.xml", "<Template/>");
        tablet.MakeFolder(tablet.TemplateRoot() + "/5"); // no template.xml
        tablet.Put(tablet.TemplateRoot() + "/7", "a file, not a folder");
        tablet.SetTmplsInfo({{3, true}});

        TPadVersionInfo info(tablet.PnpId(), "", description.Model, true);
        if (description.Generation == TabletGeneration::Third)
            TPadVersionInfoUtils::AnalyzePadTmplInfo2(info);
        else
            TPadVersionInfoUtils::AnalyzePadTmplInfo(info);
        EXPECT_FALSE(info.ConnectError());
        // Without a file for the list revision the value is 0. A file that exists but cannot be
        // read gives 1 instead.
        EXPECT_EQ(info.PadTmplListRevision(), 0);

        std::map<int32_t, std::pair<bool, int32_t>> found; // id: (has a folder, revision)
        for (const TPadTmplInfo* tmpl : info.GetAllTmplInfos()) {
            EXPECT_EQ(tmpl->TmplIdText(), QString::number(tmpl->TmplId()));
            found[tmpl->TmplId()] = {!tmpl->ObjectId().isEmpty(), tmpl->Revision()};
        }
        std::map<int32_t, std::pair<bool, int32_t>> expected;
        // Built-in templates have no object id and revision 1. The scanned ones then replace 3 and
        // 12 and add 20, which makes 15 in total.
        for (int32_t id = 0; id <= 13; ++id)
            expected[id] = {false, 1};
        expected[3] = {true, 12};
        expected[12] = {true, 1};
        expected[20] = {true, 300};
        EXPECT_EQ(found, expected);
    }
}

TEST(PadVersionInfo, RevisionFiles) {
    // Four bytes are a big-endian number unless all four are digits. "1234" is thus 1234 and not
    // 0x31323334, which would be 825373492. Any other length is decimal text. Whatever does not
    // parse counts as 1, including 99999999999, which exceeds the 32-bit limit of 2147483647.
    struct Case {
        const char* Name;
        // The binary values are given with their length, since a zero byte would otherwise end
        // them.
        QByteArray Bytes;
        int32_t Revision;
    } cases[] = {
        {"four bytes big-endian", QByteArray("\x00\x00\x01\x2C", 4), 300},
        {"negative big-endian", QByteArray("\xFF\xFF\xFF\xFF", 4), -1},
        {"two ANSI digits", "12", 12},
        {"one digit", "7", 7},
        {"three characters of text", "-5", -5},
        {"not a number", "ab", 1},
        {"four ASCII digits are decimal text", "1234", 1234},
        {"9999", "9999", 9999},
        {"more digits are decimal text too", "12345", 12345},
        {"digits beyond 32 bits", "99999999999", 1},
        {"five other bytes", "12 45", 1},
        {"empty", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TPadVersionInfoUtils::ReadRevision(c.Bytes), c.Revision);
    }
}

TEST(PadVersionInfo, UnreadableRevisionFilesCountAsOne) {
    TabletAppSimulator tablet(Pad3());
    tablet.AddTemplate(3, TabletAppSimulator::RevisionText(12));
    // The files hold 12 and 5, so a 1 in both results can only be the fallback value and not
    // something that was read.
    tablet.SetTemplateListRevision("5");
    tablet.Device()->AddFault({TFolderDeviceOperation::ReadObject});

    TPadVersionInfo info(tablet.PnpId(), "", "KYT34", true);
    TPadVersionInfoUtils::AnalyzePadTmplInfo2(info);
    // A failing read of a revision file costs just that revision. The template itself is still
    // listed, and the tablet does not count as unreachable.
    EXPECT_FALSE(info.ConnectError());
    EXPECT_EQ(info.FindTmplInfo(3)->Revision(), 1);
    EXPECT_EQ(info.PadTmplListRevision(), 1);
}

// --- the object --------------------------------------------------------------------------------------------

TEST(PadVersionInfo, CapabilitiesFollowTheAppOfTheTabletsGeneration) {
    // For the second generation the code of its app decides: below 405 the update message is due,
    // from 405 the new colours are supported, and the new Eizen is there at 500 but not yet at
    // 405. The third generation has both at any code, even 100. A firmware update needs the
    // updater at 14 or more, and on the second generation also the app at 523 or more.
    struct Case {
        const char* Name;
        const char* Model;
        // The firmware case adds the updater before the app, so the answers must not depend on the
        // order of the list.
        std::vector<TabletAppPackage> Apps; // added in this order
        int32_t Code;
        bool UpdateMessage, NewColor, NewEizen, Firmware;
    } cases[] = {
        {"second generation 404",
         "M555",
         {{"jp.morvi.tarvisolpad", 404, "4.0.4"}},
         404,
         true,
         false,
         false,
         false},
        {"second generation 405",
         "M555",
         {{"jp.morvi.tarvisolpad", 405, "4.0.5"}},
         405,
         false,
         true,
         false,
         false},
        {"second generation 500", "M555", {{"jp.morvi.tarvisolpad", 500, ""}}, 500, false, true, true, false},
        {"no app yet", "K00F", {}, 0, true, false, false, false},
        {"firmware needs updater 14",
         "M555",
         {{"jp.morvi.tarvisolpad", 523, ""}, {"jp.morvi.tarvisolpadupdate", 13, ""}},
         523,
         false,
         true,
         true,
         false},
        {"firmware",
         "M555",
         {{"jp.morvi.tarvisolpadupdate", 14, ""}, {"jp.morvi.tarvisolpad", 523, ""}},
         523,
         false,
         true,
         true,
         true},
        {"firmware needs app 523",
         "M555",
         {{"jp.morvi.tarvisolpad", 522, ""}, {"jp.morvi.tarvisolpadupdate", 20, ""}},
         522,
         false,
         true,
         true,
         false},
        {"third generation whatever its code",
         "A8001",
         {{"jp.morvi.tarvisolpad3", 100, ""}},
         100,
         false,
         true,
         true,
         false},
        {"third generation firmware",
         "KYT34",
         {{"jp.morvi.tarvisolpad3", 600, ""}, {"jp.morvi.tarvisolpadupdate", 14, ""}},
         600,
         false,
         true,
         true,
         true},
        {"third generation ignores a listed second-generation app",
         "KYT34",
         {{"jp.morvi.tarvisolpad3", 405, "3"}, {"jp.morvi.tarvisolpad", 700, "2"}},
         405,
         false,
         true,
         true,
         false},
        {"second generation ignores a listed third-generation app",
         "M555",
         {{"jp.morvi.tarvisolpad", 404, "2"}, {"jp.morvi.tarvisolpad3", 700, "3"}},
         404,
         true,
         false,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The model given here fixes the generation, and with it which package supplies
        // PadVersionCode. An app of the other generation is ignored even if its code is higher, as
        // with 405 against 700.
        TPadVersionInfo info("id", "serial", c.Model, false);
        for (const TabletAppPackage& app : c.Apps)
            info.AddApkInfo(std::make_unique<TPadApkInfo>(app.PackageName, app.VersionCode, app.VersionName));
        EXPECT_EQ(info.PadVersionCode(), c.Code);
        EXPECT_EQ(info.NeedUpdateMessage(), c.UpdateMessage);
        EXPECT_EQ(info.SupportNewKokubanColor(), c.NewColor);
        EXPECT_EQ(info.SupportNewEizen(), c.NewEizen);
        EXPECT_EQ(info.CanUpdateFirmware(), c.Firmware);
    }
}

TEST(PadVersionInfo, ListsRefuseDuplicates) {
    // The add functions return the index of the new entry, or -1 for null and for duplicates.
    // Entries keep the order in which they were added, so "b.app" stays ahead of "a.app".
    TPadVersionInfo info("id", "", "KYT34", true);
    EXPECT_EQ(info.AddApkInfo(nullptr), -1);
    EXPECT_EQ(info.AddApkInfo(std::make_unique<TPadApkInfo>("b.app", 1, "1")), 0);
    EXPECT_EQ(info.AddApkInfo(std::make_unique<TPadApkInfo>("a.app", 2, "2")), 1);
    // Package names are compared without case. The refused entry leaves the first one unchanged,
    // with code 1.
    EXPECT_EQ(info.AddApkInfo(std::make_unique<TPadApkInfo>("B.APP", 3, "3")), -1);
    EXPECT_EQ(AppTexts(info), (QStringList{"b.app=1/1", "a.app=2/2"}));
    ASSERT_NE(info.FindApkInfo("A.App"), nullptr);
    EXPECT_EQ(info.FindApkInfo("A.App")->VersionCode(), 2);
    EXPECT_EQ(info.FindApkInfo("c.app"), nullptr);
    info.ClearApkInfos();
    EXPECT_TRUE(info.GetAllApkInfos().empty());

    EXPECT_EQ(info.AddTmplInfo(nullptr), -1);
    EXPECT_EQ(info.AddTmplInfo(std::make_unique<TPadTmplInfo>("o12", 12, 3)), 0);
    // Templates are told apart by number alone: the different object id does not help, and the
    // entry with "o12" remains.
    EXPECT_EQ(info.AddTmplInfo(std::make_unique<TPadTmplInfo>("", 12, 1)), -1);
    EXPECT_EQ(info.FindTmplInfo(12)->ObjectId(), "o12");
    EXPECT_EQ(info.FindTmplInfo(13), nullptr);
    info.ClearTmplInfos();
    EXPECT_TRUE(info.GetAllTmplInfos().empty());
}

} // namespace
