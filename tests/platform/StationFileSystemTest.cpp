// The station's share as a file system: the path rule, the same contract from
// the local-folder station and from libsmbclient against a real Samba server,
// the log-on, and links in the local folder.

#include "platform/FolderStationFileSystem.h"
#include "platform/SmbStationFileSystem.h"

#include "SambaServer.h"
#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/statvfs.h>
#include <unistd.h>

using testsupport::SambaServer;
using testsupport::TempDir;

namespace {

TEST(StationPathTest, TakesApartOnlyPlainSharePaths) {
    // Root and Parts are compared only for valid paths; for the others a throw is all that is
    // expected.
    struct Case {
        QString Path;
        bool Valid;
        QString Root;
        QStringList Parts;
    };
    // A closing backslash is dropped and leaves no empty part. Both "." and ".." are refused
    // outright and not resolved, so a parsed path cannot climb out of the share. The control
    // characters are added as QChar because a single byte such as 0x85 in a narrow literal is not
    // valid UTF-8. The last row ends in half a surrogate pair, which has no UTF-8 form.
    const std::vector<Case> cases = {
        {"\\\\10.0.0.5\\Tarv_And", true, "\\\\10.0.0.5\\Tarv_And", {}},
        {"\\\\10.0.0.5\\Tarv_And\\", true, "\\\\10.0.0.5\\Tarv_And", {}},
        {"\\\\host\\Tarv_And\\4.x\\20240131093000_A1B2",
         true,
         "\\\\host\\Tarv_And",
         {"4.x", "20240131093000_A1B2"}},
        {"\\\\host\\Tarv_And\\写真 1.jpg", true, "\\\\host\\Tarv_And", {"写真 1.jpg"}},
        {"\\\\\\Tarv_And", false, {}, {}},            // no address
        {"\\\\host", false, {}, {}},                  // no share
        {"\\host\\Tarv_And", false, {}, {}},          // one backslash
        {"//host/Tarv_And", false, {}, {}},           // slashes
        {"\\\\host\\Tarv_And\\..\\x", false, {}, {}}, // leaves the share
        {"\\\\host\\Tarv_And\\.\\x", false, {}, {}},
        {"\\\\host\\Tarv_And\\a\\\\b", false, {}, {}}, // empty part
        {"\\\\host\\Tarv_And\\a/b", false, {}, {}},
        {"\\\\host\\Tarv_And\\a\tb", false, {}, {}},
        // A share holds DEL and the C1 controls, but not these.
        {QStringLiteral("\\\\host\\Tarv_And\\a") + QChar(0x85) + QChar(0x7F) + "b", true, "\\\\host\\Tarv_And",
         {QStringLiteral("a") + QChar(0x85) + QChar(0x7F) + "b"}},
        {"\\\\host\\Tarv_And\\a:b", false, {}, {}},
        {"\\\\host\\Tarv_And\\a*b", false, {}, {}},
        {"\\\\host\\Tarv_And\\a?b", false, {}, {}},
        {"\\\\host\\Tarv_And\\a\"b", false, {}, {}},
        {"\\\\host\\Tarv_And\\a<b>", false, {}, {}},
        {"\\\\host\\Tarv_And\\a|b", false, {}, {}},
        {QStringLiteral("\\\\host\\Tarv_And\\a") + QChar(0xD800), false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        if (!c.Valid) {
            EXPECT_THROW(TStationPath::Parse(c.Path), EStationFileError);
            // Parse() throws for these rows, so there is no path to compare.
            continue;
        }
        const TStationPath path = TStationPath::Parse(c.Path);
        EXPECT_EQ(path.Root(), c.Root);
        EXPECT_EQ(path.Parts, c.Parts);
    }
}

TEST(StationPathTest, SmbUrlsEncodeEveryPart) {
    // The last part mixes characters that would change the meaning of a URL if left bare: "%"
    // starts an escape and "#" starts a fragment. They become %25 and %23, a space becomes %20,
    // and 写 becomes its three UTF-8 bytes E5 86 99. The separators between parts turn into plain
    // slashes and are not encoded.
    const TStationPath path = TStationPath::Parse("\\\\127.0.0.1\\Tarv_And\\a b\\写真%#&.jpg");
    EXPECT_EQ(TSmbStationFileSystem::Url(path),
              QByteArray("smb://127.0.0.1/Tarv_And/a%20b/%E5%86%99%E7%9C%9F%25%23%26.jpg"));
}

// The contract both file systems keep, run against each.
class StationContract {
public:
    // The fixture deletes the object through a pointer to this class, so the destructor must be
    // virtual for the derived members to be cleaned up.
    virtual ~StationContract() = default;
    virtual TStationFileSystem& Fs() = 0;
    virtual QString Root() = 0; // logged on
    // Takes a path with forward slashes and gives the place on this machine's disk behind the
    // share, so a test can check results without using the file system under test.
    virtual QString Local(const QString& relative) = 0;
};

class FolderContract : public StationContract {
public:
    // The folder layout is <base>/<address>/<share>, matching Root() below. The share folder has
    // to be made first, and no log-on is done because the folder station works here without one.
    FolderContract() : FFs(FDir.Path()) { QDir().mkpath(FDir.Path() + "/10.1.2.3/Tarv_And"); }
    TStationFileSystem& Fs() override { return FFs; }
    QString Root() override { return "\\\\10.1.2.3\\Tarv_And"; }
    QString Local(const QString& relative) override { return FDir.Path() + "/10.1.2.3/Tarv_And/" + relative; }

private:
    // Must stay declared before FFs: members are built in this order, and FFs is given the path of
    // this folder.
    TempDir FDir;
    TFolderStationFileSystem FFs;
};

class SmbContract : public StationContract {
public:
    explicit SmbContract(SambaServer& server) : FServer(server), FFs(server.Port()) {
        // The result is kept and not asserted, since a constructor cannot use ASSERT_; SetUp()
        // checks it through Connected(). Calling the virtual Root() here runs this class's own
        // version, which needs no member that is not yet built.
        FConnected = FFs.Connect(Root(), server.UserName(), server.Password());
    }
    ~SmbContract() override { FFs.Disconnect(Root()); }
    bool Connected() const { return FConnected; }
    TStationFileSystem& Fs() override { return FFs; }
    QString Root() override { return SambaServer::RootPath(); }
    QString Local(const QString& relative) override { return FServer.ShareFolder() + "/" + relative; }

private:
    SambaServer& FServer;
    TSmbStationFileSystem FFs;
    bool FConnected = false;
};

// The parameter picks the station: false for the local folder, true for the Samba server.
class StationFileSystemTest : public ::testing::TestWithParam<bool> {
protected:
    // One server serves the whole suite, so it is not started again for each test. In return the
    // share keeps its files between tests, and SetUp() has to empty it.
    static void SetUpTestSuite() { FServer = new SambaServer(); }
    static void TearDownTestSuite() {
        delete FServer;
        // Reset so that a repeated run in the same process starts from a clean pointer.
        FServer = nullptr;
    }

    // FContract is set only when the station is usable. A skip or a fatal failure in here keeps
    // gtest from running the test body, so the body can use FContract without a check.
    void SetUp() override {
        if (!GetParam()) {
            FContract = std::make_unique<FolderContract>();
            return;
        }
        if (!FServer->Available())
            GTEST_SKIP() << FServer->Reason().toStdString();
        auto smb = std::make_unique<SmbContract>(*FServer);
        ASSERT_TRUE(smb->Connected());
        // The sweep that follows works on the server's folder directly and not through the file
        // system under test, so a fault in deleting cannot spoil the next test. The casts to void
        // give both branches of the conditional the same type.
        FContract = std::move(smb);
        // Each test starts from an empty share.
        for (const QString& name :
             QDir(FServer->ShareFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QFileInfo(FServer->ShareFolder() + "/" + name).isDir()
                ? (void)QDir(FServer->ShareFolder() + "/" + name).removeRecursively()
                : (void)QFile::remove(FServer->ShareFolder() + "/" + name);
    }

    TStationFileSystem& Fs() { return FContract->Fs(); }
    // An empty argument gives the share itself with no closing backslash; "4.x" gives the root, a
    // backslash and 4.x.
    QString P(const QString& relative) {
        QString path = FContract->Root();
        if (!relative.isEmpty())
            path += "\\" + relative;
        return path;
    }

    static SambaServer* FServer;
    std::unique_ptr<StationContract> FContract;
};

SambaServer* StationFileSystemTest::FServer = nullptr;

void WriteAll(TStationFileSystem& fs, const QString& path, TStationOpenMode mode, const QByteArray& bytes) {
    // The stream is destroyed on return, which closes the file, so callers can check its content
    // straight away.
    const std::unique_ptr<TStream> stream = fs.OpenFile(path, mode);
    stream->WriteBuffer(bytes);
}

// Gives the errno value carried by the exception, or 0 when nothing was thrown. A test that
// expects EEXIST therefore also fails when the action succeeds. Other exception types pass
// through.
int ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EStationFileError& e) {
        return e.ErrorCode();
    }
    return 0;
}

TEST_P(StationFileSystemTest, FoldersFilesAndTheirEntries) {
    EXPECT_TRUE(Fs().DirectoryExists(P("")));
    ASSERT_TRUE(Fs().ForceDirectories(P("4.x\\20240131093000_A1\\tarvisol\\kouji")));
    EXPECT_TRUE(Fs().ForceDirectories(P("4.x"))); // already there

    // The five characters take 3 bytes each in UTF-8, so the size is 15 + 100000 = 100015 bytes,
    // with non-ASCII data at the front for the seek test below.
    const QByteArray bytes = QByteArray("写真データ") + QByteArray(100000, 'x');
    const QString file = P("4.x\\20240131093000_A1\\tarvisol\\kouji\\写真 1.jpg");
    WriteAll(Fs(), file, TStationOpenMode::CreateOrTruncate, bytes);
    // Read from the disk behind the share, which also proves that the Japanese file name arrives
    // there in the expected encoding.
    EXPECT_EQ(testsupport::ReadFileBytes(FContract->Local("4.x/20240131093000_A1/tarvisol/kouji/写真 1.jpg")),
              bytes);
    EXPECT_EQ(Fs().ReadWholeFile(file, bytes.size()), bytes);
    // The second argument is a limit and not an amount to read: a file of exactly that size
    // passes, and one byte more is an error, not a shortened result.
    EXPECT_EQ(ErrorOf([&] { Fs().ReadWholeFile(file, bytes.size() - 1); }), EFBIG);

    const std::optional<TStationEntry> entry = Fs().Stat(file);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->IsDirectory);
    EXPECT_EQ(entry->Size, bytes.size());
    EXPECT_EQ(entry->Name, "写真 1.jpg");
    EXPECT_GT(entry->Modified, 0);
    EXPECT_TRUE(Fs().FileExists(file));
    EXPECT_FALSE(Fs().DirectoryExists(file));
    // A missing entry is an empty result and no exception, so callers can ask before they act.
    EXPECT_FALSE(Fs().Stat(P("nothing")));

    const std::vector<TStationEntry> list = Fs().ListDirectory(P("4.x\\20240131093000_A1\\tarvisol"));
    // Only direct children are listed, without "." and ".." and without the photo one level
    // further down.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Name, "kouji");
    EXPECT_TRUE(list[0].IsDirectory);

    // A stream reads, seeks, truncates and tells its size.
    {
        // The scope closes the stream before the tree that holds this file is deleted.
        const std::unique_ptr<TStream> stream = Fs().OpenFile(file, TStationOpenMode::Read);
        EXPECT_EQ(stream->Size(), bytes.size());
        stream->SetPosition(3);
        // Skips the 3 bytes of the first character and reads the 12 bytes of the next four.
        EXPECT_EQ(stream->ReadBytes(12), bytes.mid(3, 12));
    }

    EXPECT_TRUE(Fs().DeleteTree(P("4.x")));
    EXPECT_FALSE(Fs().Stat(P("4.x")));
    EXPECT_TRUE(Fs().DeleteTree(P("4.x"))); // nothing left is success
}

TEST_P(StationFileSystemTest, ExclusiveCreateAndReplacingRename) {
    const QString lock = P("lock");
    // CreateNew lets just one caller succeed, which is what makes such a file usable as a lock.
    WriteAll(Fs(), lock, TStationOpenMode::CreateNew, "first");
    EXPECT_EQ(ErrorOf([&] { WriteAll(Fs(), lock, TStationOpenMode::CreateNew, "second"); }), EEXIST);
    // The losing attempt must not have emptied or changed the file before it failed.
    EXPECT_EQ(Fs().ReadWholeFile(lock, 100), "first");

    WriteAll(Fs(), P("lock.tmp"), TStationOpenMode::CreateNew, "replaced");
    // The target already exists, so the rename has to replace it and not fail with EEXIST as
    // CreateNew does.
    Fs().Rename(P("lock.tmp"), lock);
    EXPECT_EQ(Fs().ReadWholeFile(lock, 100), "replaced");
    EXPECT_FALSE(Fs().Stat(P("lock.tmp")));

    WriteAll(Fs(), lock, TStationOpenMode::CreateOrTruncate, "x");
    // The old content was 8 bytes long; without truncation "eplaced" would still follow the new
    // byte.
    EXPECT_EQ(Fs().ReadWholeFile(lock, 100), "x");

    Fs().CreateDirectory(P("d"));
    EXPECT_EQ(ErrorOf([&] { Fs().CreateDirectory(P("d")); }), EEXIST);
    // Only the fact that it fails is checked, not which error number it gives.
    EXPECT_NE(ErrorOf([&] { Fs().RemoveDirectory(P("missing")); }), 0);
    EXPECT_EQ(ErrorOf([&] { Fs().OpenFile(P("missing"), TStationOpenMode::Read); }), ENOENT);
    Fs().DeleteFile(lock);
    EXPECT_FALSE(Fs().FileExists(lock));
}

TEST_P(StationFileSystemTest, ReportsTheSpaceFreeToTheAccount) {
    const std::optional<TStationSpace> space = Fs().DiskSpace(P(""));
    ASSERT_TRUE(space);
    EXPECT_GT(space->TotalBytes, 0u);
    EXPECT_LE(space->FreeBytesAvailable, space->TotalBytes);
    EXPECT_GT(space->FreeBytesAvailable, 0u);
    // The same figures as the disk behind the share gives, give or take what
    // others write meanwhile.
    struct statvfs local {};
    // The struct keyword in the declaration above is needed because statvfs is also the name of
    // this function.
    ASSERT_EQ(::statvfs(QFile::encodeName(FContract->Local("")).constData(), &local), 0);
    // f_blocks counts in units of f_frsize, not of f_bsize, so this product is the size in bytes.
    const double total = double(local.f_blocks) * double(local.f_frsize);
    EXPECT_NEAR(double(space->TotalBytes), total, total * 0.02);
    // f_bavail leaves out blocks reserved for the superuser, which f_bfree would include. Both
    // comparisons allow 2 % of the total, because a share of a nearly full disk's free space would
    // be too tight a margin.
    const double free = double(local.f_bavail) * double(local.f_frsize);
    EXPECT_NEAR(double(space->FreeBytesAvailable), free, total * 0.02);
}

// The names end up in the test names, such as
// Stations/StationFileSystemTest.ExclusiveCreateAndReplacingRename/Samba, so a failure tells which
// station broke the contract.
INSTANTIATE_TEST_SUITE_P(Stations, StationFileSystemTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Samba" : "Folder"; });

class SmbLogOnTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FServer.Available())
            GTEST_SKIP() << FServer.Reason().toStdString();
    }
    // A plain member, so each test has a server of its own and one test can stop it without harm
    // to the others.
    SambaServer FServer;
};

TEST_F(SmbLogOnTest, OnlyTheRightAccountGetsIn) {
    TSmbStationFileSystem fs(FServer.Port());
    const QString root = SambaServer::RootPath();
    struct Case {
        const char* Name;
        QString User;
        QString Password;
        bool Accepted;
    };
    // The right account comes first, so the refusals after it also show that an earlier log-on
    // that was ended does not let a wrong password through.
    const std::vector<Case> cases = {
        {"right", FServer.UserName(), FServer.Password(), true},
        {"wrong password", FServer.UserName(), FServer.Password() + "x", false},
        {"empty password", FServer.UserName(), "", false},
        {"unknown user", "nobody-here", FServer.Password(), false},
        {"guest", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(fs.Connect(root, c.User, c.Password), c.Accepted);
        // Ends the one log-on just made, so the count is back at zero for the next row and for the
        // checks after the loop.
        if (c.Accepted)
            EXPECT_TRUE(fs.Disconnect(root));
    }
    // Nothing is reachable without a log-on.
    EXPECT_FALSE(fs.Stat(root));
    // Listing throws while Stat() above only gives an empty result, so the reason for the refusal
    // can be learned from the listing alone.
    EXPECT_EQ(ErrorOf([&] { fs.ListDirectory(root); }), EACCES);
    EXPECT_FALSE(fs.Disconnect(root));
    // A share that is not there.
    EXPECT_FALSE(fs.Connect("\\\\127.0.0.1\\NoSuchShare", FServer.UserName(), FServer.Password()));
}

TEST_F(SmbLogOnTest, LogOnsCountAndOpenFilesKeepTheirs) {
    TSmbStationFileSystem fs(FServer.Port());
    const QString root = SambaServer::RootPath();
    ASSERT_TRUE(fs.Connect(root, FServer.UserName(), FServer.Password()));
    ASSERT_TRUE(fs.Connect(root, FServer.UserName(), FServer.Password()));
    // Every successful Connect() needs its own Disconnect(); the first of the two only lowers the
    // count.
    EXPECT_TRUE(fs.Disconnect(root));
    EXPECT_TRUE(fs.DirectoryExists(root)); // one log-on is left
    std::unique_ptr<TStream> open = fs.OpenFile(root + "\\a", TStationOpenMode::CreateNew);
    EXPECT_TRUE(fs.Disconnect(root));
    // With the count at zero, new requests are refused although a stream on the same share is
    // still open.
    EXPECT_FALSE(fs.DirectoryExists(root));
    // The open stream keeps working after the last log-off and is not cut off half-way through a
    // file.
    open->WriteBuffer(QByteArray("kept"));
    // Closes the file before its content is read from the server's folder.
    open.reset();
    EXPECT_EQ(testsupport::ReadFileBytes(FServer.ShareFolder() + "/a"), "kept");
}

TEST_F(SmbLogOnTest, AStoppedServerGivesErrorsNotHangs) {
    TSmbStationFileSystem fs(FServer.Port());
    const QString root = SambaServer::RootPath();
    ASSERT_TRUE(fs.Connect(root, FServer.UserName(), FServer.Password()));
    std::unique_ptr<TStream> open = fs.OpenFile(root + "\\big", TStationOpenMode::CreateNew);
    open->WriteBuffer(QByteArray(1 << 16, 'a'));
    FServer.Stop();
    // Up to 64 writes of 64 KiB, 4 MiB in all, so it does not matter which of them is the first to
    // notice that the server has gone.
    EXPECT_THROW(
        {
            for (int i = 0; i < 64; ++i)
                open->WriteBuffer(QByteArray(1 << 16, 'b'));
        },
        EStationFileError);
    // Closing a stream whose server is gone must end without an exception as well.
    open.reset();
    EXPECT_FALSE(fs.Stat(root));
    EXPECT_THROW(fs.OpenFile(root + "\\x", TStationOpenMode::CreateNew), EStationFileError);
    fs.Disconnect(root);
}

TEST(FolderStationTest, LinksLeadNowhere) {
    TempDir dir;
    TempDir outside;
    testsupport::WriteFileBytes(outside.File("secret"), "outside");
    const QString share = dir.Path() + "/host/Tarv_And";
    QDir().mkpath(share + "/real");
    // One link to a folder and one to a file, both leading out of the share, so that links are
    // tested as the last part of a path and in the middle of one.
    ASSERT_EQ(
        ::symlink(outside.Path().toLocal8Bit().constData(), (share + "/dirlink").toLocal8Bit().constData()),
        0);
    ASSERT_EQ(::symlink(outside.File("secret").toLocal8Bit().constData(),
                        (share + "/filelink").toLocal8Bit().constData()),
              0);
    TFolderStationFileSystem fs(dir.Path());
    const QString root = "\\\\host\\Tarv_And";

    // A link is refused with ELOOP and not followed, whether it is the last part or, as in the
    // next check, a folder on the way.
    EXPECT_EQ(ErrorOf([&] { fs.ReadWholeFile(root + "\\filelink", 100); }), ELOOP);
    EXPECT_EQ(ErrorOf([&] { fs.ReadWholeFile(root + "\\dirlink\\secret", 100); }), ELOOP);
    EXPECT_EQ(ErrorOf([&] { WriteAll(fs, root + "\\dirlink\\new", TStationOpenMode::CreateNew, "x"); }),
              ELOOP);
    EXPECT_EQ(ErrorOf([&] { fs.DeleteFile(root + "\\dirlink\\secret"); }), ELOOP);
    // Stat() keeps to its rule of an empty result here too, where the other calls throw.
    EXPECT_FALSE(fs.Stat(root + "\\dirlink\\secret"));
    // Listing leaves links out; deleting the tree takes them, never what they point to.
    const std::vector<TStationEntry> list = fs.ListDirectory(root);
    // The disk holds three entries in this folder: real, dirlink and filelink.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Name, "real");
    // Confirms on the disk that the refused delete and the refused create above had no effect
    // outside the share.
    EXPECT_TRUE(QFile::exists(outside.File("secret")));
    EXPECT_FALSE(QFile::exists(outside.File("new")));
}

TEST(FolderStationTest, AccountGoneAndSpaceSwitches) {
    TempDir dir;
    QDir().mkpath(dir.Path() + "/vrnt1-a/Tarv_And");
    TFolderStationFileSystem fs(dir.Path());
    // The address is in upper case while the folder on disk is in lower case, so the station must
    // find the folder without regard to the case of the address.
    const QString root = "\\\\VRNT1-A\\Tarv_And";
    // Until SetAccount() is called, the station accepts whatever name and password it is given.
    EXPECT_TRUE(fs.Connect(root, "any", "thing"));
    fs.SetAccount("tarvisol", "Pw123456");
    EXPECT_FALSE(fs.Connect(root, "tarvisol", "wrong"));
    EXPECT_TRUE(fs.Connect(root, "tarvisol", "Pw123456"));
    // Counts the two accepted log-ons, the one before the account was set included; the refused
    // one adds nothing.
    EXPECT_EQ(fs.LogOnCount(root), 2);
    // The account is right, but there is no folder for this address, so the log-on is refused.
    EXPECT_FALSE(fs.Connect("\\\\other\\Tarv_And", "tarvisol", "Pw123456"));

    fs.SetFreeSpace(12345);
    ASSERT_TRUE(fs.DiskSpace(root));
    EXPECT_EQ(fs.DiskSpace(root)->FreeBytesAvailable, 12345u);
    fs.SetDiskSpaceFails(true);
    EXPECT_FALSE(fs.DiskSpace(root));

    fs.SetGone(true);
    // Once gone, the station answers queries as if nothing were there, while a change such as
    // CreateDirectory() throws.
    EXPECT_FALSE(fs.DirectoryExists(root));
    EXPECT_EQ(ErrorOf([&] { fs.CreateDirectory(root + "\\x"); }), EHOSTDOWN);
}

} // namespace

namespace {

// Which file system the program takes is settled once per process, so the
// choice is made in a fresh one.
TEST(StationFileSystemChoiceTest, ALocalFolderStandsForTheSharesWhenNamed) {
    // In this style the child process starts the test program again and runs this test from the
    // top, so no earlier choice of file system is carried into it. The folder and the file below
    // are therefore made in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    QDir().mkpath(dir.Path() + "/127.0.0.1/Tarv_And");
    testsupport::WriteFileBytes(dir.Path() + "/127.0.0.1/Tarv_And/complete", "x");
    // The variable is set only in the child and before the first call of StationFileSystem(),
    // which settles the choice. Exit code 0 needs both the right type and a file found through it.
    // _Exit() ends the child at once, without running exit handlers or the rest of the test.
    EXPECT_EXIT(
        {
            qputenv("TARVISOL_STATION_DIR", dir.Path().toUtf8());
            const std::shared_ptr<TStationFileSystem> fs = StationFileSystem();
            const bool folder = dynamic_cast<TFolderStationFileSystem*>(fs.get()) != nullptr;
            std::_Exit(folder && fs->FileExists("\\\\127.0.0.1\\Tarv_And\\complete") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
