/*
 * Checks how the updater builds its request, sends it, and turns the JSON answer into update
 * information for one tablet. Small factories describe a tablet of each generation, and Summary
 * flattens a parsed result into one line so that table rows can state the whole outcome. The web
 * tests send the request to the loopback service and read back what arrived there, while the
 * answer tests call the parser directly. Further tables cover the lists and flags, file names
 * taken from addresses, and the update mode read from the registry.
 */
#include "padlink/UnitUpdaterInfo.h"

#include "foundation/UnitMacAddress.h"
#include "kokuban/UnitKokubanTmplCache.h"
#include "padlink/UnitPadVersionInfo.h"

#include "UpdateTestSupport.h"
#include "VersionInfo/UnitVersionInfo.h"
#include "platform/CommandLine.h"
#include "platform/Json.h"
#include "platform/Registry.h"

#include <QFile>
#include <gtest/gtest.h>
#include <optional>

namespace {

using testsupport::ScopedEnv;

// The web fixture passes this through the environment. The tests expect it in the request header
// and nowhere in the log.
const QString ApiKey = QStringLiteral("Upc9VsvHkCoRxTgEbOxEhDsTaLnLlGyZn3467746");

struct App {
    QString Package;
    int32_t Code;
    QString Name;
};

struct Tmpl {
    int32_t Id;
    int32_t Revision;
};

// Builds the tablet's side of the comparison: installed apps, firmware build and template
// revisions. The manage1 flag is the management marker, which shows up in the request as "_pad3"
// after the model.
std::unique_ptr<TPadVersionInfo> Tablet(const QString& model, const QString& serial, bool manage1,
                                        const std::vector<App>& apps, const QString& buildId = {},
                                        const std::vector<Tmpl>& tmpls = {}) {
    auto info = std::make_unique<TPadVersionInfo>("folder#" + serial, serial, model, manage1);
    for (const App& app : apps)
        info->AddApkInfo(std::make_unique<TPadApkInfo>(app.Package, app.Code, app.Name));
    info->SetPadBuildId(buildId);
    for (const Tmpl& tmpl : tmpls)
        info->AddTmplInfo(std::make_unique<TPadTmplInfo>(QString(), tmpl.Id, tmpl.Revision));
    return info;
}

// The numbers are chosen against the answers below: app 402 is older than the offered 410,
// template 21 at revision 2 is older than the offered 3, and 22 at revision 3 is level with its
// offer.
std::unique_ptr<TPadVersionInfo> Pad2Tablet() {
    return Tablet("M555", "PAD2-0001", false,
                  {{"jp.morvi.tarvisolpad", 402, "4.0.2"}, {"jp.morvi.tarvisolpadupdate", 14, "1.4"}},
                  "V01R30A", {{21, 2}, {22, 3}});
}

// Has the same templates as the second-generation tablet, but its app goes by another package name
// and its build is not in the firmware list used below.
std::unique_ptr<TPadVersionInfo> Pad3Tablet() {
    return Tablet("KYT34", "PAD3-0001", true, {{"jp.morvi.tarvisolpad3", 610, "6.1.0"}}, "V02R10A",
                  {{21, 2}, {22, 3}});
}

// The update information as one text per part, so a table row can say it all.
QString Summary(const TUpdaterInfo* info) {
    // A rejected answer gives no object at all, which the tables tell apart from an answer with
    // nothing in it.
    if (!info)
        return QStringLiteral("null");
    QStringList parts;
    // Flags print as 0 or 1. Strings handed to one arg call are filled in together, so a percent
    // sign in an address is not taken for a placeholder.
    parts << QStringLiteral("desktop %1 '%2' '%3' reg %4")
                 .arg(info->NeedUpdate())
                 .arg(info->ServerVersion(), info->UpdaterUrl())
                 .arg(info->RegistryParamEnabled());
    // The width is tested as well as the address, so a page object without members still shows, as
    // "page '' -1x-1".
    if (!info->ApkUpdateDisplayUrl().isEmpty() || info->ApkUpdateDisplayWidth() != 0)
        parts << QStringLiteral("page '%1' %2x%3")
                     .arg(info->ApkUpdateDisplayUrl())
                     .arg(info->ApkUpdateDisplayWidth())
                     .arg(info->ApkUpdateDisplayHeight());
    for (const TApkInfo* apk : info->GetAllApkInfos()) {
        QString text = QStringLiteral("app %1 %2/%3 has %4/%5 need %6 url '%7'")
                           .arg(apk->PackageName())
                           .arg(apk->VersionCode())
                           .arg(apk->VersionName())
                           .arg(apk->ExistsVersionCode())
                           .arg(apk->ExistsVersionName())
                           .arg(apk->NeedUpdate())
                           .arg(apk->Url());
        for (const TDipendentInfo* dependency : apk->GetDipendentInfoArray())
            text +=
                QStringLiteral(" dep %1:%2").arg(dependency->PackageName()).arg(dependency->VersionCode());
        parts << text;
    }
    if (!info->UpdateXmlText().isEmpty())
        parts << "xml " + info->UpdateXmlText();
    // A version alone is enough to print this part, which lets a row show firmware that is offered
    // but has no package for the tablet's build.
    if (!info->FirmVersion().isEmpty() || !info->FirmUrl().isEmpty())
        parts << QStringLiteral("firm '%1' '%2' '%3' need %4")
                     .arg(info->FirmVersion(), info->FirmUrl(), info->FirmHash())
                     .arg(info->NeedFirmUpdate());
    // Printed for every result; 0 stands for an answer without kokuban_info and -1 for one whose
    // list revision is absent.
    parts << QStringLiteral("tmpls rev %1").arg(info->TmplListRevision());
    for (const TTmplInfo* tmpl : info->GetAllTmplInfos())
        parts << QStringLiteral("tmpl %1 rev %2 '%3' '%4'")
                     .arg(tmpl->TmplId())
                     .arg(tmpl->Revision())
                     .arg(tmpl->TmplUrl(), tmpl->ThumbsUrl());
    return parts.join(" | ");
}

// --- the request -------------------------------------------------------------------------------------------

TEST(UpdaterInfoRequest, BodyBytesForBothGenerations) {
    struct Case {
        const char* Name;
        std::unique_ptr<TPadVersionInfo> Info;
        const char* Body;
    } cases[] = {
        {"second generation, app at 402", Pad2Tablet(),
         R"({"connect_version":"3.1.6.0","device_id":"PAD2-0001","device_type":"M555",)"
         R"("client_id":"0A-1B-2C-3D-4E-5F","connect_type":"18","apk_versioncode_list":)"
         R"({"jp.morvi.tarvisolpad":{"version_code":402},"jp.morvi.tarvisolpadupdate":{"version_code":14}}})"},
        {"third generation with the management marker", Pad3Tablet(),
         R"({"connect_version":"3.1.6.0","device_id":"PAD3-0001","device_type":"KYT34_pad3",)"
         R"("client_id":"0A-1B-2C-3D-4E-5F","connect_type":"18","apk_versioncode_list":)"
         R"({"jp.morvi.tarvisolpad3":{"version_code":610}}})"},
        {"third generation without a marker, no apps, a serial beyond ASCII",
         Tablet("A8001", QString::fromUtf8("端末1"), false, {}),
         R"({"connect_version":"3.1.6.0","device_id":"\u7AEF\u672B1","device_type":"A8001",)"
         R"("client_id":"0A-1B-2C-3D-4E-5F","connect_type":"18","apk_versioncode_list":{}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(UpdaterInfoRequest::MakeRequestBody(*c.Info, "3.1.6.0", "0A-1B-2C-3D-4E-5F").toUtf8(),
                  QByteArray(c.Body));
    }
}

TEST(UpdaterInfoRequest, ClientIdAndHeader) {
    // With no network address to report, a fixed id takes its place, so the field is not sent
    // empty.
    EXPECT_EQ(UpdaterInfoRequest::ClientIdOf(""), "10:10:10:10:10:10");
    EXPECT_EQ(UpdaterInfoRequest::ClientIdOf("0A-1B-2C-3D-4E-5F"), "0A-1B-2C-3D-4E-5F");
    // Header lines are joined by CR LF, with none after the last.
    EXPECT_EQ(UpdaterInfoRequest::MakeRequestHeader("KEY"), "Content-type:application/json\r\nx-api-key:KEY");
}

// Adds the key to the web fixture. The variable is set when the fixture is built, which is before
// the test body makes a request.
class UpdaterInfoWebTest : public updatetest::UpdateWebTest {
protected:
    ScopedEnv FApiKey{"TARVISOL_UPDATER_API_KEY", ApiKey};
};

TEST_F(UpdaterInfoWebTest, PostsTheTabletToTheServiceAndReadsTheAnswer) {
    Files.Put(
        "/connect/tarvpad/getinfo",
        R"({"code":200,"connect_info":{"has_update":true,"latest_version":"3.2.0.0",)"
        R"("download_url":"https://example.invalid/setup.exe","registry_param_enabled":false},)"
        R"("apk_info":{"update_list":[{"package_name":"jp.morvi.tarvisolpad","version_name":"4.1.0",)"
        R"("latest_versioncode":410,"download_url":"https://example.invalid/app-release.apk?token=1"}]}})");
    const auto tablet = Pad2Tablet();
    // The tablet is needed twice: it goes into the request, and the answer is compared with it to
    // fill in versions such as the installed 402.
    const auto info = RequestUpdaterInfo(tablet.get());
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->NeedUpdate());
    EXPECT_EQ(info->ServerVersion(), "3.2.0.0");
    ASSERT_EQ(info->GetAllApkInfos().size(), 1u);
    const TApkInfo* app = info->GetAllApkInfos()[0];
    EXPECT_TRUE(app->NeedUpdate());
    EXPECT_EQ(app->ExistsVersionCode(), 402);
    // The name is the last part of the address without its query, so "?token=1" does not end up in
    // the file name.
    EXPECT_EQ(app->ApkFileName(), "app-release.apk");

    const auto requests = FServer->Requests();
    // A good answer at the first attempt must not lead to a second request.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Target, "/connect/tarvpad/getinfo");
    EXPECT_EQ(requests[0].Header("Content-type"), "application/json");
    EXPECT_EQ(requests[0].Header("x-api-key"), ApiKey.toLatin1());
    // Looked up here in place of a fixed text, because the version and the network address depend
    // on the program and the machine that run the test.
    const QString connectVersion =
        GetFileVersionInfoValue(ApplicationExeName(), TVersionInfoKey::FileVersion);
    const QString clientId = UpdaterInfoRequest::ClientIdOf(GetFirstMacAddress());
    EXPECT_EQ(requests[0].Body,
              UpdaterInfoRequest::MakeRequestBody(*tablet, connectVersion, clientId).toUtf8());
    EXPECT_FALSE(Log.Text().contains(ApiKey));
}

TEST_F(UpdaterInfoWebTest, FailedRequestsGiveNothingAndKeepTheKeyOutOfTheLog) {
    struct Case {
        const char* Name;
        testsupport::TServerReply Reply;
        // Requests the case should cost. Only the server error is repeated, up to five in all,
        // even though its body would parse with code 200; an answer with status 200 that cannot be
        // used is given up after one.
        int Requests;
    } cases[] = {
        {"server error five times", {.Status = 500, .Body = R"({"code":200,"connect_info":{}})"}, 5},
        {"code other than 200", {.Body = R"({"code":404,"connect_info":{}})"}, 1},
        {"no connect_info", {.Body = R"({"code":200})"}, 1},
        {"not JSON", {.Body = "<html>maintenance</html>"}, 1},
    };
    // The server counts over the whole test, so each case is measured from where the previous one
    // ended.
    int before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Files.PutReply("/connect/tarvpad/getinfo", c.Reply);
        const auto tablet = Pad3Tablet();
        EXPECT_EQ(RequestUpdaterInfo(tablet.get()), nullptr);
        EXPECT_EQ(FServer->RequestCount() - before, c.Requests);
        before = FServer->RequestCount();
    }
    // With no tablet there is nothing to ask about, and the request count checked next shows that
    // the service is not contacted.
    EXPECT_EQ(RequestUpdaterInfo(nullptr), nullptr);
    EXPECT_EQ(FServer->RequestCount(), before);
    EXPECT_FALSE(Log.Text().contains(ApiKey));
    // Written during the server error case; the log is collected over all the cases.
    EXPECT_TRUE(Log.Text().contains("retry(4)"));
}

// --- the answer --------------------------------------------------------------------------------------------

TEST(UpdaterInfoAnswer, Table) {
    // Members without the surrounding braces, so that the rows can put them into an object of
    // their own.
    const QString desktop =
        R"("connect_info":{"has_update":false,"latest_version":"3.1.6.0","download_url":"u"})";
    // Adds the comma only when there is more to say: answer("") gives
    // {"code":200,"connect_info":{...}}, which stays valid JSON.
    const auto answer = [&](const QString& rest) {
        return QStringLiteral(R"({"code":200,%1%2})").arg(desktop, rest.isEmpty() ? QString() : "," + rest);
    };
    // Leaves the apk_info object open. A row closes it with "}" or first adds dependency_info, and
    // one that forgets to do so fails as text that is not JSON.
    const QString apps =
        R"("apk_info":{"update_info":{"url":"https://example.invalid/page","width":800,"height":600},)"
        R"("update_list":[{"package_name":"jp.morvi.tarvisolpad","version_name":"4.1.0","latest_versioncode":410,)"
        R"("download_url":"https://example.invalid/a.apk"},)"
        R"({"package_name":"jp.morvi.other","version_name":"1.0","latest_versioncode":3,"download_url":"https://example.invalid/o.apk"}])";
    // Of the four entries for the app, the one with an empty name and the one with version -1 are
    // dropped, while version 0 is kept. A package that is not offered and a value that is not an
    // array are passed over without spoiling the rest.
    const QString dependencies =
        R"({"jp.morvi.tarvisolpad":[{"packageName":"jp.morvi.dep","versionCode":7},)"
        R"({"packageName":"","versionCode":1},{"packageName":"jp.morvi.neg","versionCode":-1},)"
        R"({"packageName":"jp.morvi.dep2","versionCode":0}],"jp.morvi.absent":[{"packageName":"x","versionCode":1}],)"
        R"("jp.morvi.other":"not an array"})";
    const QString pad2App =
        "app jp.morvi.tarvisolpad 410/4.1.0 has 402/4.0.2 need 1 url 'https://example.invalid/a.apk'";
    // The third-generation tablet reports its app under another package name, so this one counts
    // as not installed: version 0, no name, and an update needed.
    const QString pad3OwnApp =
        "app jp.morvi.tarvisolpad 410/4.1.0 has 0/ need 1 url 'https://example.invalid/a.apk'";
    const QString otherApp = "app jp.morvi.other 3/1.0 has 0/ need 1 url 'https://example.invalid/o.apk'";
    const QString base = "desktop 0 '3.1.6.0' 'u' reg 0";
    const QString page = "page 'https://example.invalid/page' 800x600";
    // Two keys equal the tablet's build V01R30A when case is ignored, and the expected result is
    // the one written first. Reading the members in sorted order would put the capital V first and
    // choose second.zip.
    const QString firmware =
        R"("firmware_info":{"latest_version":"V01R40A","can_update_version_list":{)"
        R"("V01R20A":{"url":"https://example.invalid/old.zip","hash":"aa"},)"
        R"("v01r30a":{"url":"https://example.invalid/fw_1.2.zip?sig=abc","hash":"0123ABCD"},)"
        R"("V01R30A":{"url":"https://example.invalid/second.zip","hash":"bb"}}})";
    // Only 21 becomes an entry, as revision 3 is above the tablet's 2. Template 22 is level, 23 is
    // not on the tablet, and the last three have a bad id, no id or no object.
    const QString templates =
        R"("kokuban_info":{"template_list_revision":5,"template_list":[)"
        R"({"id":21,"revision":3,"template_url":"https://example.invalid/21.xml","thumbnail_url":"https://example.invalid/21.png"},)"
        R"({"id":22,"revision":3,"template_url":"https://example.invalid/22.xml","thumbnail_url":"t22"},)"
        R"({"id":23,"revision":9,"template_url":"https://example.invalid/23.xml","thumbnail_url":"t23"},)"
        R"({"id":-1,"revision":9},{"revision":9},"not an object"]})";

    struct Case {
        const char* Name;
        QString Answer;
        // Chooses the tablet the answer is read for, which changes the meaning of some parts. A
        // dependency_info given as text is parsed as JSON for the third generation and kept as
        // update XML for the second.
        bool Pad3;
        QString Expected;
    } cases[] = {
        {"not JSON", "{code:200", false, "null"},
        {"an array", "[200]", false, "null"},
        {"no code", "{" + desktop + "}", false, "null"},
        {"code as text", R"({"code":"200",)" + desktop + "}", false, "null"},
        {"code 500", R"({"code":500,)" + desktop + "}", false, "null"},
        {"connect_info not an object", R"({"code":200,"connect_info":"x"})", false, "null"},
        {"only connect_info", answer(""), false, base + " | tmpls rev 0"},
        {"flags are only JSON true",
         R"({"code":200,"connect_info":{"has_update":"true","registry_param_enabled":1}})", false,
         "desktop 0 '' '' reg 0 | tmpls rev 0"},
        {"flags set",
         R"({"code":200,"connect_info":{"has_update":true,"latest_version":3,"registry_param_enabled":true}})",
         false, "desktop 1 '' '' reg 1 | tmpls rev 0"},
        {"apps on a second-generation tablet", answer(apps + "}"), false,
         base + " | " + page + " | " + pad2App + " | " + otherApp + " | tmpls rev 0"},
        {"apps on a third-generation tablet", answer(apps + "}"), true,
         base + " | " + page + " | " + pad3OwnApp + " | " + otherApp + " | tmpls rev 0"},
        {"missing members of an app read as empty and -1",
         answer(R"("apk_info":{"update_info":{},"update_list":[{"package_name":"p"},7]})"), false,
         base + " | page '' -1x-1 | app p -1/ has 0/ need 0 url '' | tmpls rev 0"},
        {"dependencies as an object", answer(apps + R"(,"dependency_info":)" + dependencies + "}"), false,
         base + " | " + page + " | " + pad2App + " dep jp.morvi.dep:7 dep jp.morvi.dep2:0 | " + otherApp +
             " | tmpls rev 0"},
        {"dependencies as JSON text on a third-generation tablet",
         answer(apps + R"(,"dependency_info":)" + JsonQuote(dependencies) + "}"), true,
         base + " | " + page + " | " + pad3OwnApp + " dep jp.morvi.dep:7 dep jp.morvi.dep2:0 | " + otherApp +
             " | tmpls rev 0"},
        {"dependencies as text on a second-generation tablet are its update XML",
         answer(apps + R"(,"dependency_info":"<updateInfo><app name=\"a\"/></updateInfo>"})"), false,
         base + " | " + page + " | " + pad2App + " | " + otherApp +
             R"( | xml <updateInfo><app name="a"/></updateInfo> | tmpls rev 0)"},
        {"dependency text that is no JSON object on a third-generation tablet",
         answer(apps + R"(,"dependency_info":"[1,2]"})"), true,
         base + " | " + page + " | " + pad3OwnApp + " | " + otherApp + " | tmpls rev 0"},
        {"firmware for the tablet's build, matched without regard to case", answer(firmware), false,
         base + " | firm 'V01R40A' 'https://example.invalid/fw_1.2.zip?sig=abc' '0123ABCD' need 1 | tmpls "
                "rev 0"},
        {"firmware without the tablet's build", answer(firmware), true,
         base + " | firm 'V01R40A' '' '' need 0 | tmpls rev 0"},
        {"template revisions", answer(templates), false,
         base + " | tmpls rev 5 | tmpl 21 rev 3 'https://example.invalid/21.xml' "
                "'https://example.invalid/21.png'"},
        {"kokuban_info without a list revision", answer(R"("kokuban_info":{"template_list":[]})"), false,
         base + " | tmpls rev -1"},
    };
    const auto pad2 = Pad2Tablet();
    const auto pad3 = Pad3Tablet();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The row's tablet decides what counts as newer, so the same answer gives different
        // summaries for the two generations.
        const auto info = UpdaterInfoRequest::ParseAnswer(c.Answer, c.Pad3 ? *pad3 : *pad2);
        EXPECT_EQ(Summary(info.get()), c.Expected);
    }
}

// Every offered template joins the run's cache, marked by whether the tablet
// holds it in any revision; only newer ones become entries of the answer.
TEST(UpdaterInfoAnswer, OfferedTemplatesJoinTheCache) {
    // The table before this parses template offers too, and what it left in the cache would upset
    // the count below.
    ClearTmplCacheForTesting();
    // Template 23 comes first here, so the listing further down shows that items come back by id
    // and not in the order offered.
    const QString answer =
        R"({"code":200,"connect_info":{},"kokuban_info":{"template_list_revision":5,"template_list":[)"
        R"({"id":23,"revision":9,"template_url":"x23","thumbnail_url":"t23"},)"
        R"({"id":21,"revision":3,"template_url":"x21","thumbnail_url":"t21"},)"
        R"({"id":22,"revision":3,"template_url":"x22","thumbnail_url":"t22"},)"
        R"({"id":-1,"revision":1}]}})";
    const auto pad = Pad2Tablet(); // holds 21 at revision 2 and 22 at revision 3
    const auto info = UpdaterInfoRequest::ParseAnswer(answer, *pad);
    ASSERT_NE(info, nullptr);
    // Template 23 is newer than nothing the tablet has, so it joins the cache without becoming an
    // entry.
    ASSERT_EQ(info->GetAllTmplInfos().size(), 1u);
    EXPECT_EQ(info->GetAllTmplInfos()[0]->TmplId(), 21);

    TTmplCacheItemArray items;
    // Three of the four offers count; the one with id -1 is left out.
    ASSERT_EQ(ListupTmplCacheItems(items), 3);
    QStringList texts;
    for (const TTmplCacheItem* item : items)
        texts << QStringLiteral("%1 rev %2 %3 %4 downloaded %5")
                     .arg(item->Id())
                     .arg(item->Revision())
                     .arg(item->XmlUrl(), item->ThumbsUrl())
                     .arg(item->Downloaded());
    // The mark says that the tablet has the template, not that it is current: 21 is marked
    // although revision 2 is on the tablet and 3 is offered.
    EXPECT_EQ(texts, QStringList({"21 rev 3 x21 t21 downloaded 1", "22 rev 3 x22 t22 downloaded 1",
                                  "23 rev 9 x23 t23 downloaded 0"}));

    // A later answer for another tablet keeps the first offer's revision and
    // marks the items by what this tablet holds.
    const auto other = Tablet("KYT34", "PAD3-0002", true, {}, "", {{23, 1}});
    // The replacement touches template 23 alone, the one offer with revision 9.
    ASSERT_NE(UpdaterInfoRequest::ParseAnswer(QString(answer).replace(R"("revision":9)", R"("revision":10)"),
                                              *other),
              nullptr);
    EXPECT_EQ(FindTmplCacheItem(23, 0, "", "", false)->Revision(), 9);
    EXPECT_TRUE(FindTmplCacheItem(23, 0, "", "", false)->Downloaded());
    // Template 21 was marked for the first tablet and loses the mark, because the second one does
    // not have it.
    EXPECT_FALSE(FindTmplCacheItem(21, 0, "", "", false)->Downloaded());
    ClearTmplCacheForTesting();
}

TEST(UpdaterInfo, ListsAndFlags) {
    TUpdaterInfo info(false, "", "", false);
    // A null item is refused with -1, while a real one returns its index in the list, starting at
    // 0.
    EXPECT_EQ(info.AddApkInfo(nullptr), -1);
    EXPECT_EQ(info.AddTmplInfo(nullptr), -1);
    EXPECT_FALSE(info.NeedUpdateApk());
    EXPECT_FALSE(info.NeedUpdateTmpl());
    EXPECT_FALSE(info.NeedUpdateSubApk());
    EXPECT_FALSE(info.IsTarvisoPadUpdated());

    EXPECT_EQ(
        info.AddApkInfo(std::make_unique<TApkInfo>("jp.morvi.TarvisolPad", "4.1", 410, "https://h/a.apk")),
        0);
    // The name differs from the first in case only, and the list still takes it as a second entry.
    EXPECT_EQ(
        info.AddApkInfo(std::make_unique<TApkInfo>("jp.morvi.tarvisolpad", "4.2", 420, "https://h/b.apk")),
        1);
    EXPECT_EQ(info.GetAllApkInfos().size(), 2u);
    ASSERT_NE(info.FindApkInfo("JP.MORVI.TARVISOLPAD"), nullptr);
    // The lookup ignores case and gives the entry added first, so the result is 410 and not 420.
    EXPECT_EQ(info.FindApkInfo("jp.morvi.tarvisolpad")->VersionCode(), 410);
    EXPECT_EQ(info.FindApkInfo("jp.morvi.absent"), nullptr);
    EXPECT_TRUE(info.NeedUpdateApk());

    // Downloaded counts only while its file is there.
    testsupport::TempDir dir;
    // The list keeps ownership; this pointer is for changing the entry in place.
    TApkInfo* first = info.GetAllApkInfos()[0];
    first->SetDownloaded(true);
    first->SetDownloadPath(dir.File("a.apk"));
    EXPECT_FALSE(info.ApkDownloaded());
    testsupport::WriteFileBytes(dir.File("a.apk"), "apk");
    // The second app has no file and no mark, so one downloaded app is enough for the answer.
    EXPECT_TRUE(info.ApkDownloaded());
    first->SetUpdated(true);
    // The package is recognised although it was added with capital letters in its name.
    EXPECT_TRUE(info.IsTarvisoPadUpdated());

    EXPECT_EQ(info.AddTmplInfo(std::make_unique<TTmplInfo>(21, 3, "x", "t")), 0);
    // The same id is taken again with another revision; the list does not merge entries.
    EXPECT_EQ(info.AddTmplInfo(std::make_unique<TTmplInfo>(21, 4, "y", "u")), 1);
    EXPECT_TRUE(info.NeedUpdateTmpl());
    EXPECT_FALSE(info.TmplDownloaded());
    // Marking one of the two templates is enough, as with the apps, but no file is looked for
    // here.
    info.GetAllTmplInfos()[1]->SetDownloaded(true);
    EXPECT_TRUE(info.TmplDownloaded());
    EXPECT_TRUE(info.HasTmplInfos());

    // The firmware needs its version, address and digest.
    info.SetFirmVersion("V1");
    EXPECT_FALSE(info.NeedFirmUpdate());
    // An empty digest keeps the firmware from being offered, even with the version and address in
    // place.
    info.SetFirmware("https://h/fw.zip", "");
    EXPECT_FALSE(info.NeedFirmUpdate());
    info.SetFirmware("https://h/fw.zip", "00");
    EXPECT_TRUE(info.NeedFirmUpdate());
}

// Names from download addresses never leave their folder.
TEST(UpdaterInfo, FileNamesFromAddresses) {
    // The name is what follows the last slash, cut at its last question mark unless that is the
    // first character: "a.apk?x=1?y=2" keeps "a.apk?x=1", and "?only" stays whole. Backslashes and
    // control characters become underscores. A name that is nothing but one or two dots has them
    // replaced as well, after the cut, so "..?q=1" gives "__"; an empty name gives "_".
    const struct {
        QString Url;
        QString Name;
    } cases[] = {
        {"https://h/dl/app-release.apk?token=1", "app-release.apk"},
        {"https://h/dl/fw_1.2.zip?sig=abc", "fw_1.2.zip"},
        {"https://h/dl/a.apk?x=1?y=2", "a.apk?x=1"},
        {"https://h/dl/?only", "?only"},
        {"https://h/dl/..", "__"},
        {"https://h/dl/.", "_"},
        {"https://h/dl/", "_"},
        {"https://h/dl/..?q=1", "__"},
        {"https://h/a\\..\\..\\evil.apk", "a_.._.._evil.apk"},
        {"https://h/x/evil\x01\x7f.apk", "evil__.apk"},
        {"no address at all", "no address at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Url.toStdString());
        EXPECT_EQ(UpdateFileNameOfUrl(c.Url), c.Name);
        // The app entry must follow the same rule as the free function, so both are checked
        // against one table.
        EXPECT_EQ(TApkInfo("p", "1", 1, c.Url).ApkFileName(), c.Name);
    }
}

// --- the update mode ---------------------------------------------------------------------------------------

TEST(UpdaterInfo, UpdateModeTable) {
    struct Case {
        const char* Name;
        // Passed to the constructor as the answer's registry flag. Without it the stored mode is
        // ignored, as the first two rows show.
        bool Allowed;
        std::optional<QString> Mode; // nullopt: no value; "<int>": an integer value
        bool Key;
        // Only the exact texts "1" and "2" select a mode. A blank before the digit, an empty text
        // and an integer value of 2 all leave the normal one.
        TUpdateType Expected;
    } cases[] = {
        {"not allowed, skip set", false, QString("2"), true, TUpdateType::utNormal},
        {"not allowed, message set", false, QString("1"), true, TUpdateType::utNormal},
        {"message", true, QString("1"), true, TUpdateType::utMessage},
        {"skip", true, QString("2"), true, TUpdateType::utSkip},
        {"zero", true, QString("0"), true, TUpdateType::utNormal},
        {"blank around the digit", true, QString(" 2"), true, TUpdateType::utNormal},
        {"empty", true, QString(""), true, TUpdateType::utNormal},
        {"no value", true, std::nullopt, true, TUpdateType::utNormal},
        {"an integer value", true, QString("<int>"), true, TUpdateType::utNormal},
        {"no key", true, std::nullopt, false, TUpdateType::utNormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::IsolatedHome home;
        if (c.Key) {
            // The scope ends before the object under test is made, so the writing key is closed by
            // then.
            TRegistry machine(TRootKey::HKEY_LOCAL_MACHINE);
            ASSERT_TRUE(machine.OpenKey("SOFTWARE\\Morvi\\TarvisolConnect", true));
            // The marker is compared before the general branch, which would otherwise store
            // "<int>" as text. An empty optional equals no string, so a row without a mode writes
            // nothing.
            if (c.Mode == "<int>")
                machine.WriteInteger("UpdateMode", 2);
            else if (c.Mode)
                machine.WriteString("UpdateMode", *c.Mode);
        }
        // The user's hive never decides the machine-wide mode.
        TRegistry user(TRootKey::HKEY_CURRENT_USER);
        ASSERT_TRUE(user.OpenKey("SOFTWARE\\Morvi\\TarvisolConnect", true));
        // Set to skip in every row: if this hive were consulted, the rows without a machine-wide
        // value would come out as utSkip.
        user.WriteString("UpdateMode", "2");

        // Made after both hives are filled, so the result does not depend on whether the mode is
        // read on construction or on demand.
        const TUpdaterInfo info(false, "", "", c.Allowed);
        EXPECT_EQ(info.UpdateType(), c.Expected);
    }
}

} // namespace
