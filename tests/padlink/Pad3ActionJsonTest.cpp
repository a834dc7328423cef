/*
 * Compares hand-shake JSON files byte for byte, so that member order, spacing and escaping count
 * as much as the values. The fixture stops the clock before each test and releases it afterwards,
 * because limit dates are the current time plus a number of seconds. Most cases give a build
 * function to ExpectBytes, which runs it under the stopped clock and compares the serialized
 * object with the expected text. The last test sets the clock itself to check limit dates across
 * the end of a day, month and year.
 */
#include "padlink/UnitPad3ActionJson.h"

#include "platform/DateUtils.h"

#include <QDateTime>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Every hand-shake file is written with the clock at 2024-03-05 09:58:30.
class Pad3ActionJson : public ::testing::Test {
protected:
    void SetUp() override { SetNowForTesting(QDateTime(QDate(2024, 3, 5), QTime(9, 58, 30))); }
    // A null date and time releases the clock; otherwise later tests in the same process would run
    // at the stopped time.
    void TearDown() override { SetNowForTesting(QDateTime()); }
};

struct FileCase {
    const char* Name;
    // A function instead of a finished object, so the build runs inside ExpectBytes, where a
    // failure is reported with the case's name.
    std::function<std::unique_ptr<TJSONObject>()> Build;
    QByteArray Expected;
};

void ExpectBytes(const std::vector<FileCase>& cases) {
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The temporary that owns the object lives until the full expression ends, so Bytes can
        // still read it.
        EXPECT_EQ(TPad3ActionJson::Bytes(*c.Build()), c.Expected);
    }
}

TEST_F(Pad3ActionJson, ClaimOfEveryJobHasItsMemberOrderAndLimit) {
    // One package without dependent apps and one with two, for the two forms an entry of apks can
    // take.
    const std::vector<TPad3SentApk> twoApks = {
        {"TarvisolPad3_6.1.0.apk", {}},
        {"PadUpdater_15.apk", {{"jp.morvi.tarvisolpad3", 610}, {"jp.morvi.helper", 3}}},
    };
    // The clock stands at 09:58:30, so 300 s end at 10:03:30, 1200 s at 10:18:30 and 45 s at
    // 09:59:15. Import and update get 300 s without the caller saying so.
    ExpectBytes({
        {"import lasts 300 s", [] { return TPad3ActionJson::ImportStart(); },
         R"({"version":1,"limitDate":"20240305100330","type":"import"})"},
        {"backup lasts the caller's seconds",
         [] { return TPad3ActionJson::StationStart(TPad3StationJob::psjBackup, 1200); },
         R"({"version":1,"limitDate":"20240305101830","type":"backup","data":{}})"},
        {"restore", [] { return TPad3ActionJson::StationStart(TPad3StationJob::psjRestore, 45); },
         R"({"version":1,"limitDate":"20240305095915","type":"restore","data":{}})"},
        {"update: type before limitDate, dependentApps only where present",
         [&] { return TPad3ActionJson::UpdateStart(twoApks); },
         R"({"version":1,"type":"update","limitDate":"20240305100330","data":{"apks":[)"
         R"({"filename":"TarvisolPad3_6.1.0.apk"},)"
         R"({"filename":"PadUpdater_15.apk","dependentApps":[{"packageName":"jp.morvi.tarvisolpad3","versionCode":610},)"
         R"({"packageName":"jp.morvi.helper","versionCode":3}]}]}})"},
        {"update: non-ASCII and '/' escaped",
         [] {
             return TPad3ActionJson::UpdateStart({{QString::fromUtf8("更新/1.apk"), {}}});
         },
         R"({"version":1,"type":"update","limitDate":"20240305100330","data":{"apks":[{"filename":"\u66F4\u65B0\/1.apk"}]}})"},
        {"update without packages", [] { return TPad3ActionJson::UpdateStart({}); },
         R"({"version":1,"type":"update","limitDate":"20240305100330","data":{"apks":[]}})"},
    });
}

TEST_F(Pad3ActionJson, ResultAndMediaScanFiles) {
    // A failed export keeps the kokubandata member with an empty text instead of leaving it out.
    // In the media scan path a backslash is doubled and a slash gets a backslash before it, both
    // by JSON escaping; t tells a file from a folder.
    ExpectBytes({
        {"success", [] { return TPad3ActionJson::Resume(true); },
         R"({"version":1,"data":{"result":"success"}})"},
        {"failure", [] { return TPad3ActionJson::Resume(false); },
         R"({"version":1,"data":{"result":"failure"}})"},
        {"blackboard export names its file",
         [] { return TPad3ActionJson::ImportResume(true, "kokuban_20240305095830.json"); },
         R"({"version":1,"data":{"result":"success","kokubandata":"kokuban_20240305095830.json"}})"},
        {"failed blackboard export names none", [] { return TPad3ActionJson::ImportResume(false, ""); },
         R"({"version":1,"data":{"result":"failure","kokubandata":""}})"},
        {"media scan of a file",
         [] { return TPad3ActionJson::MediaScan(QString::fromUtf8("tarvisol\\kouji\\写真/a.jpg"), false); },
         R"({"version":1,"p":"tarvisol\\kouji\\\u5199\u771F\/a.jpg","t":"file","data":[{}]})"},
        {"media scan of a folder", [] { return TPad3ActionJson::MediaScan("tarvisol\\kouji", true); },
         R"({"version":1,"p":"tarvisol\\kouji","t":"dir","data":[{}]})"},
    });
}

TEST_F(Pad3ActionJson, LimitDateCarriesOverDayAndYear) {
    // 300 s after 23:58:00 on 31 December is 00:03:00 in the next year. One second after 23:59:59
    // on 28 February 2024 is the 29th, a leap day. With 999 ms on the clock the second stays 30:
    // fractions are cut off, not rounded.
    struct Case {
        QDateTime Now;
        int Seconds;
        const char* Expected;
    } cases[] = {
        {QDateTime(QDate(2024, 12, 31), QTime(23, 58, 0)), 300, "20250101000300"},
        {QDateTime(QDate(2024, 2, 28), QTime(23, 59, 59)), 1, "20240229000000"},
        {QDateTime(QDate(2024, 3, 5), QTime(9, 58, 30, 999)), 0, "20240305095830"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected);
        // Replaces the fixture's time for this case; TearDown releases the clock in the end.
        SetNowForTesting(c.Now);
        EXPECT_EQ(TPad3ActionJson::LimitDate(c.Seconds), c.Expected);
    }
}

} // namespace
