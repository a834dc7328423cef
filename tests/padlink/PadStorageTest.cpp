// The small files read whole from the tablet share one size limit: a file
// larger than any real one is reported as damaged, under that file's own
// error, before it fills the memory.

#include "padlink/UnitPadStorage.h"

#include "WPD/WPDStorage.h"
#include "padlink/UnitPad3Utils.h"
#include "padlink/UnitPadVersionInfo.h"

#include "PadlinkTestLog.h"
#include "standins/TabletAppSimulator.h"

#include <QDateTime>
#include <functional>
#include <gtest/gtest.h>

namespace {

using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletGeneration;

constexpr int64_t Limit = PadStorage::MaxWholeFileSize;

// A valid document padded with blanks to exactly size bytes.
QByteArray Padded(const QByteArray& document, int64_t size) {
    return document + QByteArray(qsizetype(size - document.size()), ' ');
}

// Whether a reader took the file as what it is, and the error it raised.
struct ReadResult {
    bool Taken = false;
    QString Raised;
};

TEST(PadStorage, TabletFilesReadWholeHaveASizeLimit) {
    SetNowForTesting(QDateTime(QDate(2024, 3, 5), QTime(9, 58, 30)));
    struct Case {
        const char* Name;
        TabletGeneration Generation;
        QString File;
        QByteArray Document;
        std::function<ReadResult(TabletAppSimulator&)> Read;
        QString OverLimit; // the error raised or logged just over the limit
    } cases[] = {
        // Just over the limit a claim is damaged, which counts as busy while it
        // may still be being written; the log tells it from a live one.
        {"claim", TabletGeneration::Third, "tarvisol/connect/action_start.json",
         R"({"version":1,"limitDate":"20240305100330","type":"import"})",
         [](TabletAppSimulator& t) {
             return ReadResult{TPad3Utils::PadIsWorking(t.PnpId(), false), {}};
         },
         "TPad3Utils.IsWorkingActionJson is Failed. ( EPad3UtilsError Raised ( action_start.json is larger "
         "than 16777216 bytes. ) )"},
        {"kouji list", TabletGeneration::Third, "tarvisol/koujidata.json", R"({"kouji":[]})",
         [](TabletAppSimulator& t) {
             TWPDStorage storage(t.PnpId());
             EXPECT_TRUE(storage.Connect());
             try {
                 return ReadResult{TPad3Utils::GetKoujiDataJsonEx(storage) != nullptr, {}};
             } catch (const EPad3UtilsError& e) {
                 return ReadResult{false, e.Message()};
             }
         },
         "koujidata.json is larger than 16777216 bytes."},
        {"device information", TabletGeneration::Third, "tarvisol/device/deviceInfo",
         R"({"device":{"model":"KYT34"},"applications":[]})",
         [](TabletAppSimulator& t) {
             TPadVersionInfo info(t.PnpId(), "", "KYT34", true);
             TPadVersionInfoUtils::AnalyzePad3Version(info);
             return ReadResult{info.PadModel() == "KYT34" && !info.ConnectError(), {}};
         },
         "TPadVersionInfoUtils.AnalyzePad3Version is Failed. ( EPadVersionInfoError Raised ( deviceInfo is "
         "larger than 16777216 bytes. ) )"},
        {"version XML", TabletGeneration::Second, "TarvisolPad/TarvisolPadVer.xml",
         R"(<ClientInfo><DeviceInfo><info padserial="S1"/></DeviceInfo></ClientInfo>)",
         [](TabletAppSimulator& t) {
             TPadVersionInfo info(t.PnpId(), "", "M555", false);
             TPadVersionInfoUtils::AnalyzePad2Version(info);
             return ReadResult{info.PadSerial() == "S1" && !info.ConnectError(), {}};
         },
         "TPadVersionInfoUtils.AnalyzePad2Version is Failed. ( EPadVersionInfoError Raised ( "
         "TarvisolPadVer.xml is larger than 16777216 bytes. ) )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletAppSimulator tablet({.Generation = c.Generation,
                                   .Model = c.Generation == TabletGeneration::Third ? "KYT34" : "M555"});
        const bool claim = c.File.endsWith("action_start.json");
        // Every reader reads through one function; the file at the limit is
        // read by the readers of JSON, the quicker to parse.
        std::vector<int64_t> sizes = {Limit + 1};
        if (!c.File.endsWith(".xml"))
            sizes.insert(sizes.begin(), Limit);
        for (const int64_t size : sizes) {
            SCOPED_TRACE(size);
            const bool over = size > Limit;
            tablet.Put(c.File, Padded(c.Document, size));
            padlinktest::ScopedLog log;
            const ReadResult result = c.Read(tablet);
            EXPECT_EQ(result.Taken, claim || !over);
            const QStringList errors =
                result.Raised.isEmpty() ? log.ErrorEntries() : QStringList{result.Raised};
            EXPECT_EQ(errors, over ? QStringList{c.OverLimit} : QStringList{});
        }
    }
    SetNowForTesting(QDateTime());
}

// The limit holds whatever size the tablet claims for the file: the read stops there.
TEST(PadStorage, BoundedStreamStopsAtItsLimit) {
    PadStorage::TBoundedMemoryStream stream(10);
    stream.WriteBuffer("0123456789", 10);
    EXPECT_FALSE(stream.Overflowed());
    EXPECT_THROW(stream.WriteBuffer("x", 1), EWriteError);
    EXPECT_TRUE(stream.Overflowed());
    EXPECT_EQ(stream.Bytes(), "0123456789");
}

} // namespace
