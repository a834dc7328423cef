/*
 * Checks how a folder-backed tablet copies an object straight into an open file descriptor. The
 * tests run with the in-kernel copy on and off, as both ways must give the same bytes, counts and
 * errors. They put files into the device folder, open a session and pass ReadObjectToFile a target
 * that already holds five bytes, then look at the target and the reported counts.
 */
#include "platform/FolderDevice.h"

#include "TestSupport.h"
#include "TestTablet.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;
using testsupport::TestTablet;
using Op = TFolderDeviceOperation;

// Unsigned arithmetic, so the product wraps without undefined behaviour: byte 1 is 7919 / 8 = 989,
// kept as 221. A copy shifted by a few bytes does not compare equal.
QByteArray Pattern(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((uint32_t(i) * 7919u) >> 3);
    return bytes;
}

// A file opened for writing that already holds a few bytes, positioned at its end.
class TTargetFile {
public:
    explicit TTargetFile(const QString& path) : FPath(path) {
        // The write leaves the offset at 5, so a copy that rewinds or truncates the target loses
        // the head.
        FFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        (void)!::write(FFd, "head:", 5);
    }
    ~TTargetFile() { ::close(FFd); }
    int Fd() const { return FFd; }
    QByteArray Bytes() const { return testsupport::ReadFileBytes(FPath); }

private:
    QString FPath;
    int FFd;
};

class FolderDeviceFileRead : public ::testing::TestWithParam<bool> {
protected:
    // Photo and FTablet are declared below but are built before this body runs. 1000000 bytes is
    // 244 times 4096 and 576 over, so a copy by buffers ends on a short one.
    FolderDeviceFileRead() {
        FTablet.Device()->SetCopyInKernel(GetParam());
        FTablet.Device()->SetBufferSize(4096);
        FTablet.Put("Internal/DCIM/photo.jpg", Photo);
    }
    const QByteArray Photo = Pattern(1000000);
    TestTablet FTablet;
    TempDir FDir;
};

TEST_P(FolderDeviceFileRead, CopiesTheObjectBehindWhatTheFileHolds) {
    auto content = FTablet.Device()->Open(false);
    TTargetFile target(FDir.File("copy"));
    uint64_t size = 0, written = 0;
    ASSERT_TRUE(content->ReadObjectToFile("Internal/DCIM/photo.jpg", target.Fd(), size, written));
    EXPECT_EQ(size, uint64_t(Photo.size()));
    EXPECT_EQ(written, size);
    EXPECT_EQ(target.Bytes(), "head:" + Photo);
    EXPECT_EQ(FTablet.Device()->Calls(Op::ReadObject), 1);
}

TEST_P(FolderDeviceFileRead, AReadCutOffEndsAsTheDeviceEndsIt) {
    enum class TEnd { Raises, Quiet, Vanishes };
    const struct {
        const char* Name;
        TFolderDeviceFault Fault;
        TEnd End;
    } cases[] = {
        {"breaks off", {Op::ReadObject, 0, 1, 300}, TEnd::Raises},
        {"ends quietly", {Op::ReadObject, 0, 1, 300, true}, TEnd::Quiet},
        {"device unplugged", {Op::ReadObject, 0, 1, 300, false, true}, TEnd::Vanishes},
        {"refused at once", {Op::ReadObject, 0, 1}, TEnd::Raises},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new tablet for each case, as an unplugged one would spoil the next.
        TestTablet tablet("KYT34", "CUT");
        tablet.Device()->SetCopyInKernel(GetParam());
        tablet.Put("Internal/photo.jpg", Photo);
        tablet.Device()->AddFault(c.Fault);
        auto content = tablet.Device()->Open(false);
        TTargetFile target(FDir.File("cut"));
        uint64_t size = 0, written = 0;
        const auto read = [&] {
            return content->ReadObjectToFile("Internal/photo.jpg", target.Fd(), size, written);
        };
        switch (c.End) {
        case TEnd::Raises:
            EXPECT_THROW(read(), EPortableDeviceError);
            break;
        case TEnd::Quiet:
            EXPECT_TRUE(read());
            EXPECT_EQ(size, uint64_t(Photo.size()));
            EXPECT_EQ(written, 300u); // the caller sees the object came short
            break;
        case TEnd::Vanishes:
            EXPECT_THROW(read(), EPortableDeviceMissing);
            EXPECT_FALSE(tablet.Device()->IsPresent());
            break;
        }
        // An upper bound, since a read refused at once may leave just the five bytes of the head.
        EXPECT_LE(target.Bytes().size(), 5 + 300);
    }
}

TEST_P(FolderDeviceFileRead, OnlyRegularFilesOfTheDeviceFolderAreRead) {
    TempDir outside;
    testsupport::WriteFileBytes(outside.File("secret.jpg"), "secret");
    ASSERT_TRUE(QFile::link(outside.File("secret.jpg"), FTablet.Path("Internal/DCIM/link.jpg")));
    ASSERT_TRUE(QFile::link(outside.Path(), FTablet.Path("Internal/linked")));
    // A plain open of a FIFO for reading waits for a writer, so a read that skips the file type
    // check would hang here.
    ASSERT_EQ(mkfifo(QFile::encodeName(FTablet.Path("Internal/DCIM/fifo.jpg")).constData(), 0600), 0);
    auto content = FTablet.Device()->Open(false);
    // The path with .. would lead to the real photo and is refused all the same; the others are
    // links, a special file, folders, a missing file and an unknown storage.
    for (const char* id : {"Internal/DCIM/link.jpg", "Internal/linked/secret.jpg", "Internal/DCIM/fifo.jpg",
                           "Internal/DCIM", "Internal/DCIM/../DCIM/photo.jpg", "Internal/DCIM/missing.jpg",
                           "Internal", "Elsewhere/photo.jpg"}) {
        SCOPED_TRACE(id);
        TTargetFile target(FDir.File("refused"));
        uint64_t size = 0, written = 0;
        EXPECT_THROW(content->ReadObjectToFile(id, target.Fd(), size, written), EPortableDeviceError);
        EXPECT_EQ(target.Bytes(), "head:");
    }
}

INSTANTIATE_TEST_SUITE_P(InKernelAndByHand, FolderDeviceFileRead, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InKernel" : "ReadWrite"; });

} // namespace
