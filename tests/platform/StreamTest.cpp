#include "platform/Stream.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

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
