// The work log of a bookshelf: its XML bytes and its stored file names.

#include "album/UnitOstrabelLog.h"

#include "TestSupport.h"
#include "foundation/UnitAppConfig.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using testsupport::IsolatedHome;
using testsupport::ReadFileBytes;

// The one-digit month, day, hour, minute and second show that the date text pads each of them to
// two digits: 2024/05/01 09:08:07.
const TDateTime May1 = EncodeDateTime(2024, 5, 1, 9, 8, 7);

TEST(OstrabelLog, DocumentBytes) {
    TOstrabelLog log("第1工区", May1);
    // The names go in as b, 舗装工, a, B but are expected as B, a, b, 舗装工: the output is sorted by
    // character code, capitals before small letters. Setting "a" again changes its entry from 3 to
    // 5 instead of adding a second one.
    log.SetPhotoCount("b", 1);
    log.SetPhotoCount("舗装工", 12);
    log.SetPhotoCount("a", 3);
    log.SetPhotoCount("B", 0);
    log.SetPhotoCount("a", 5); // the later count wins
    EXPECT_EQ(
        log.ToXml(),
        QByteArray(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<BookShelfData name=\"\xE7\xAC\xAC"
            "1\xE5\xB7\xA5\xE5\x8C\xBA\" date=\"2024/05/01 09:08:07\">"
            "<Albums><_ name=\"B\" count=\"0\"/><_ name=\"a\" count=\"5\"/><_ name=\"b\" count=\"1\"/>"
            "<_ name=\"\xE8\x88\x97\xE8\xA3\x85\xE5\xB7\xA5\" count=\"12\"/></Albums></BookShelfData>\r\n"));

    // With no counts set, the list shrinks to the single tag <Albums/>, and the empty name is
    // still written as an attribute.
    TOstrabelLog empty("", May1);
    EXPECT_EQ(empty.ToXml(), QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                        "<BookShelfData name=\"\" date=\"2024/05/01 09:08:07\"><Albums/>"
                                        "</BookShelfData>\r\n"));
}

TEST(OstrabelLog, NamesAreEscapedSoTheyReadBack) {
    TOstrabelLog log("A&B \"工区\" <1>", May1);
    // A raw tab or line break inside an attribute would be read back as a blank, so they are
    // written as &#9;, &#13; and &#10;. U+0001 is not allowed in XML 1.0 and becomes U+FFFD (EF BF
    // BD). The surrogate pair has to come out as one four-byte sequence, F0 A0 80 8B.
    log.SetPhotoCount(QString::fromUtf16(u"x\ty\r\nz\u0001\U0002000B"), -1);
    EXPECT_EQ(log.ToXml(),
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                         "<BookShelfData name=\"A&amp;B &quot;\xE5\xB7\xA5\xE5\x8C\xBA&quot; &lt;1&gt;\" "
                         "date=\"2024/05/01 09:08:07\"><Albums>"
                         "<_ name=\"x&#9;y&#13;&#10;z\xEF\xBF\xBD\xF0\xA0\x80\x8B\" count=\"-1\"/>"
                         "</Albums></BookShelfData>\r\n"));
}

TEST(OstrabelLog, FileNameIsTheMD5TextOfTheName) {
    IsolatedHome home;
    const QString folder = GetAlbumDataFolder() + "/registed/";
    EXPECT_EQ(TOstrabelLog::LogFolder() + "/", folder);
    // The digest covers as many bytes of the UTF-16 text as it has characters.
    const std::pair<QString, QString> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},        {"ab", "4144e195f46de78a3623da7364d04f11"},
        {"第1工区", "1af5dfa4b1684ee731f2a1f66e56de99"}, {"第1工区A", "c8f01edea798cc08aff68c0ed0e57e91"},
        {"abcd", "aa3a791e273bce9cf4a2a7caa9028b36"},    {"abXY", "aa3a791e273bce9cf4a2a7caa9028b36"},
    };
    // For "abcd" the four characters allow four bytes, 61 00 62 00, which is just "ab". So "abXY"
    // gives the same digest, and the two names share one file.
    for (const auto& [name, digest] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(TOstrabelLog::LogFileName(name), folder + digest + ".xml");
    }
}

TEST(OstrabelLog, SavingReplacesTheBookShelfsLog) {
    IsolatedHome home;
    TOstrabelLog first("第1工区", May1);
    first.SetPhotoCount("舗装工", 12);
    first.SetPhotoCount("区画線工", 4);
    first.SaveLog();
    const QString fileName = TOstrabelLog::LogFileName("第1工区");
    EXPECT_EQ(ReadFileBytes(fileName), first.ToXml());

    TOstrabelLog second("第1工区", EncodeDateTime(2024, 5, 2));
    second.SetPhotoCount("舗装工", 13);
    second.SaveLog();
    EXPECT_EQ(ReadFileBytes(fileName), second.ToXml());
    // Hidden files are listed too, so a temporary file left behind by the second save would also
    // fail this check.
    EXPECT_EQ(QDir(TOstrabelLog::LogFolder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(fileName).fileName()});

    // The time of creation is the log's date.
    SetNowForTesting(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)));
    // The test clock is cleared before ToXml runs, so the expected date can only come from the
    // constructor.
    const TOstrabelLog now("x");
    SetNowForTesting(QDateTime());
    EXPECT_TRUE(now.ToXml().contains("date=\"2025/01/02 03:04:05\""));
}

TEST(OstrabelLog, AFileThatCannotBeWrittenRaises) {
    IsolatedHome home;
    const TOstrabelLog log("第1工区", May1);
    QDir().mkpath(TOstrabelLog::LogFileName("第1工区")); // a folder in the file's place
    // mkpath has also made the parent folders, so the error comes from creating the file and not
    // from a missing folder.
    EXPECT_THROW(log.SaveLog(), EFCreateError);
}

} // namespace
