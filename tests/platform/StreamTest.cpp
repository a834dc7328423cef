#include "platform/Stream.h"

#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

namespace {
using namespace FileMode;

TEST(FileStream, CreateWriteReopenAndRead) {
    testsupport::TempDir dir;
    const QString path = dir.File(QString::fromUtf16(u"工事 1.bin"));
    {
        rtl::TFileStream out(path, fmCreate);
        out.WriteBuffer(QByteArray("hello world"));
        EXPECT_EQ(out.Size(), 11);
    }
    rtl::TFileStream in(path, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(in.ReadBytes(5), "hello");
    EXPECT_EQ(in.Seek(-5, TSeekOrigin::soEnd), 6);
    EXPECT_EQ(in.ReadToEnd(), "world");
    char c;
    EXPECT_THROW(in.ReadBuffer(&c, 1), EReadError);
}

TEST(FileStream, OpenErrorsNameTheFile) {
    testsupport::TempDir dir;
    try {
        rtl::TFileStream in(dir.File("missing"), fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_TRUE(e.Message().startsWith("Cannot open file \"" + dir.File("missing") + "\"."));
    }
    EXPECT_THROW(rtl::TFileStream(dir.File("no/such/folder"), fmCreate), EFCreateError);
    EXPECT_THROW(rtl::TFileStream(dir.Path(), fmOpenRead), EFOpenError);
}

TEST(FileStream, DenyWriteKeepsASecondWriterOut) {
    testsupport::TempDir dir;
    rtl::TFileStream first(dir.File("log"), fmCreate | fmShareDenyWrite);
    EXPECT_THROW(rtl::TFileStream(dir.File("log"), fmOpenReadWrite | fmShareDenyWrite), EFOpenError);
    // A reader that shares everything may still look.
    rtl::TFileStream reader(dir.File("log"), fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(reader.Size(), 0);
}

// Every pair of a holder's and a second opener's mode, as the platform's file
// sharing decides it: the opener goes through only when the holder shares what
// the opener does and the opener shares what the holder does. Share mode 0 is
// exclusive. Two opens in one process meet as two processes do.
TEST(FileStream, SharingOfEveryHolderAndOpenerMode) {
    struct Mode {
        char name;
        uint16_t mode;
    };
    const Mode modes[] = {
        {'A', fmOpenRead | fmShareDenyNone},      {'B', fmOpenRead | fmShareDenyWrite},
        {'C', fmOpenRead},                        {'D', fmOpenReadWrite | fmShareDenyNone},
        {'E', fmOpenReadWrite | fmShareDenyWrite}, {'F', fmOpenReadWrite | fmShareDenyRead},
        {'G', fmOpenWrite | fmShareDenyNone},     {'H', fmCreate},
        {'I', fmCreate | fmShareDenyWrite},       {'J', fmOpenReadWrite | fmShareExclusive},
    };
    // Row: the holder; the letters of the openers that go through.
    const char* const allowed[] = {
        "AB.DE.G.I.", // A reads, shares everything
        "AB........", // B reads, lets others only read
        "..........", // C shares nothing
        "A..D..G...", // D reads and writes, shares everything
        "A.........", // E reads and writes, lets others only read
        "......G...", // F reads and writes, lets others only write
        "A..D.FG...", // G writes, shares everything
        "..........", // H creates, shares nothing
        "A.........", // I creates, lets others only read
        "..........", // J exclusive
    };
    testsupport::TempDir dir;
    const QString path = dir.File("shared.bin");
    for (size_t h = 0; h < std::size(modes); ++h) {
        for (size_t o = 0; o < std::size(modes); ++o) {
            SCOPED_TRACE(std::string("holder ") + modes[h].name + ", opener " + modes[o].name);
            testsupport::WriteFileBytes(path, "data");
            {
                rtl::TFileStream holder(path, modes[h].mode);
                const bool expected = allowed[h][o] == modes[o].name;
                bool opened = false;
                try {
                    rtl::TFileStream opener(path, modes[o].mode);
                    opened = true;
                } catch (const EFileStreamError& e) {
                    EXPECT_TRUE(e.Message().endsWith("The file is in use by another process."));
                }
                EXPECT_EQ(opened, expected);
                // A refused create leaves the holder's content alone.
                if (!opened && (modes[o].mode & fmCreate) == fmCreate && (modes[h].mode & fmCreate) != fmCreate)
                    EXPECT_EQ(holder.Size(), 4);
            }
            // The holder's share ends with it.
            EXPECT_NO_THROW(rtl::TFileStream(path, fmOpenReadWrite | fmShareExclusive));
        }
    }
}

TEST(FileStream, NewFilesGetTheRightsAsked) {
    testsupport::TempDir dir;
    const mode_t oldMask = umask(022);
    { rtl::TFileStream(dir.File("private"), fmCreate, 0600); }
    { rtl::TFileStream(dir.File("plain"), fmCreate); }
    umask(oldMask);
    EXPECT_EQ(QFile::permissions(dir.File("private")), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                          QFile::WriteUser);
    EXPECT_TRUE(QFile::permissions(dir.File("plain")) & QFile::ReadOther);
}

// A private new file is made only under a free name: an existing file and a
// link (even one to nowhere) stay as they are, and the file is open to read
// back what was written.
TEST(FileStream, PrivateNewFilesNeverReplaceOrFollow) {
    testsupport::TempDir dir;
    const QString existing = dir.File(QStringLiteral("existing.tmp"));
    testsupport::WriteFileBytes(existing, "kept");
    const QString target = dir.File(QStringLiteral("target"));
    const QString dangling = dir.File(QStringLiteral("dangling.tmp"));
    ASSERT_TRUE(QFile::link(target, dangling));
    for (const QString& path : {existing, dangling, QString()})
        EXPECT_THROW(rtl::TFileStream(path, rtl::TFileStream::TNewPrivateFile{}), EFCreateError)
            << path.toStdString();
    EXPECT_EQ(testsupport::ReadFileBytes(existing), QByteArray("kept"));
    EXPECT_FALSE(QFile::exists(target));

    const QString fresh = dir.File(QStringLiteral("fresh.tmp"));
    rtl::TFileStream file(fresh, rtl::TFileStream::TNewPrivateFile{});
    file.WriteBuffer("abc", 3);
    file.SetPosition(0);
    EXPECT_EQ(file.ReadBytes(3), QByteArray("abc"));
    // Nobody else knows the file, so nothing keeps another open out either.
    rtl::TFileStream other(fresh, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(other.Size(), 3);
}

TEST(MemoryStream, GrowsSeeksAndCopies) {
    rtl::TMemoryStream m;
    m.WriteBuffer(QByteArray("abcdef"));
    m.SetPosition(10);
    m.WriteBuffer(QByteArray("z"));
    EXPECT_EQ(m.Size(), 11);
    EXPECT_EQ(m.Bytes(), QByteArray("abcdef\0\0\0\0z", 11));
    m.SetSize(3);
    EXPECT_EQ(m.Position(), 3);
    rtl::TMemoryStream copy;
    EXPECT_EQ(copy.CopyFrom(m, 0), 3);
    EXPECT_EQ(copy.Bytes(), "abc");
}

TEST(MemoryStream, ANegativePositionReadsAndWritesNothing) {
    rtl::TMemoryStream m;
    m.WriteBuffer(QByteArray("abc"));
    EXPECT_EQ(m.Seek(-2, TSeekOrigin::soBeginning), -2);
    char buffer[4] = {};
    EXPECT_EQ(m.Read(buffer, 4), 0);
    EXPECT_EQ(m.Write("x", 1), 0);
    EXPECT_EQ(m.Bytes(), "abc");
}

TEST(MemoryStream, FileRoundTrip) {
    testsupport::TempDir dir;
    rtl::TMemoryStream m;
    m.WriteBuffer(QByteArray(100000, 'x'));
    m.SaveToFile(dir.File("m"));
    rtl::TMemoryStream back;
    back.LoadFromFile(dir.File("m"));
    EXPECT_EQ(back.Bytes(), m.Bytes());
    EXPECT_EQ(back.Position(), 0);
}

} // namespace
