// Backing up 1 GB of generated tablet data (256 files of 4 MiB in the
// third-generation layout) to a private Samba server on loopback, every file
// read back and checked by MD5, against smbclient on the same share doing the
// same work by hand: `mput` of the tree, `mget` of it back and `md5sum` of the
// files, in the same run. Prints our throughput over the peer's as
// "ratio: <ours / smbclient mput + mget + md5sum>" (target: 1 or more), and
// over the least a checked copy through our own SMB layer costs: every file
// written to the share and read back through TSmbStationFileSystem in 1 MiB
// pieces, nothing hashed, plus one md5sum pass over the files, as
// "ratio: <ours / own SMB write + read-back + md5sum>" (target: 0.8 or more).
//
// The tablet app is answered by the benchmark itself: it reports its scan as
// done at once, and the waits of the hand-shake do not sleep.

#include "padlink/UnitBackupThread.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitTarvStationPad.h"
#include "padlink/UnitTarvStationUtils.h"
#include "platform/SmbStationFileSystem.h"

#include "BenchRatio.h"
#include "BenchRun.h"
#include "SambaServer.h"
#include "TestTablet.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace {

constexpr int FileCount = 256;
constexpr int FileBytes = 4 << 20;
const char* const OursName = "StationBackup";
const char* const PeerName = "SmbclientPutGetMd5sum";
const char* const FloorName = "OwnSmbWriteReadMd5sum";
const QString Station = QStringLiteral("VRNT1-BENCH");

class TBenchSetup {
public:
    TBenchSetup() {
        qputenv("TARVISOL_REGISTRY_DIR", FDir.File("registry").toLocal8Bit());
        FServer = std::make_unique<testsupport::SambaServer>();
        if (!FServer->Available())
            throw std::runtime_error(FServer->Reason().toStdString());

        FTree = FTablet.Path("Internal/tarvisol");
        FConnect = FTree + "/connect";
        QDir().mkpath(FConnect);
        std::mt19937_64 random(20240131);
        for (int i = 0; i < FileCount; ++i) {
            const QByteArray bytes = RandomBytes(FileBytes, random);
            testsupport::WriteFileBytes(
                FTree + QString::asprintf("/kouji/%08d/pic/0001/IMG_%04d.JPG", 1 + i / 64, i), bytes);
            FBytes += bytes.size();
        }

        TTarvStationUtils::RegistFixedIPAddress(Station, testsupport::SambaServer::Host());
        TarvStationAccount::SetAccount(FServer->UserName(), FServer->Password());
        FStationRegistration = std::make_unique<TRegisteredStationFileSystem>(
            std::make_shared<TSmbStationFileSystem>(FServer->Port()));
        // The app: once claimed, its scan is done.
        TTarvStationPad::SetSleepProcForTesting([this](unsigned) {
            if (QFile::exists(FConnect + "/action_start.json") && !QFile::exists(FConnect + "/action_running.json")) {
                QFile running(FConnect + "/action_running.json");
                if (running.open(QIODevice::WriteOnly))
                    running.write(R"({"limitDate":"99991231235959","state":"waiting"})");
            }
        });
    }

    int64_t Bytes() const { return FBytes; }
    QString PnpId() const { return FTablet.PnpId(); }
    const QString& Tree() const { return FTree; }
    // Where smbclient gets the tree back to.
    QString PeerBack() const { return FDir.File("back"); }
    QString ShareFolder() const { return FServer->ShareFolder(); }
    uint16_t Port() const { return FServer->Port(); }
    const QString& UserName() const { return FServer->UserName(); }
    const QString& Password() const { return FServer->Password(); }
    // The account for smbclient, in a file of the user's alone rather than on
    // its command line.
    QString AuthFile() {
        const QString path = FDir.File("smbclient.auth");
        if (!QFile::exists(path)) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) ||
                !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                throw std::runtime_error("cannot write the smbclient account file");
            file.write(("username = " + FServer->UserName() + "\npassword = " + FServer->Password() + "\n").toUtf8());
        }
        return path;
    }
    // The tablet as the app leaves it after a job, and an empty share.
    void Reset() {
        QDir(FConnect).removeRecursively();
        QDir().mkpath(FConnect);
        QDir(ShareFolder() + "/4.x").removeRecursively();
        QDir(ShareFolder() + "/peer").removeRecursively();
        QDir(ShareFolder() + "/floor").removeRecursively();
        QDir(PeerBack()).removeRecursively();
        QDir().mkpath(PeerBack());
    }

private:
    testsupport::TempDir FDir;
    std::unique_ptr<testsupport::SambaServer> FServer;
    testsupport::TestTablet FTablet{"KYT34", "BENCH"};
    QString FTree;
    QString FConnect;
    int64_t FBytes = 0;
    std::unique_ptr<TRegisteredStationFileSystem> FStationRegistration;
};

TBenchSetup& Setup() {
    static TBenchSetup setup;
    return setup;
}

void BackUp() {
    TBackupThread thread;
    thread.SetDevicePnpId(Setup().PnpId());
    thread.SetDeviceSerial("BENCH");
    thread.SetDeviceModel("KYT34");
    thread.SetIsPad3(true);
    thread.SetVersionCode(120);
    thread.SetStationName(Station);
    RunWorker(thread);
    if (thread.ErrorType() != TBackupThread::TBackupErrorType::netNone)
        throw std::runtime_error(thread.ErrorMessage().toStdString());
}

QStringList TreeFiles() {
    QStringList files;
    QDirIterator entries(Setup().Tree(), QDir::Files, QDirIterator::Subdirectories);
    while (entries.hasNext())
        files << entries.next();
    return files;
}

void RunTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start(program, arguments);
    if (!tool.waitForFinished(-1) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        throw std::runtime_error((program + " failed").toStdString());
}

// The tree put on the share, got back, and the files' MD5 taken, by hand.
void SmbclientPutGetMd5sum() {
    const QString commands = QStringLiteral("prompt off; recurse on; mkdir peer; cd peer; lcd \"%1\"; mput *; "
                                            "lcd \"%2\"; mget *")
                                 .arg(Setup().Tree(), Setup().PeerBack());
    RunTool(QStringLiteral("smbclient"),
            {QStringLiteral("//%1/%2").arg(testsupport::SambaServer::Host(), testsupport::SambaServer::ShareName()),
             QStringLiteral("-p"), QString::number(Setup().Port()), QStringLiteral("-A"), Setup().AuthFile(),
             QStringLiteral("-c"), commands});
    RunTool(QStringLiteral("md5sum"), QStringList{QStringLiteral("--")} + TreeFiles());
}

// The same files through our SMB layer alone: written, read back, nothing
// hashed; then md5sum over them once.
void OwnSmbWriteReadMd5sum() {
    constexpr int64_t Piece = 1024 * 1024;
    TSmbStationFileSystem fs(Setup().Port());
    const QString root = TTarvStationUtils::GetRootPath(Station);
    if (!fs.Connect(root, Setup().UserName(), Setup().Password()))
        throw std::runtime_error("cannot log on to the share");
    const QStringList files = TreeFiles();
    const QString base = root + QStringLiteral("\\floor");
    TStationFolders folders(fs);
    QByteArray piece(qsizetype(Piece), Qt::Uninitialized);
    QStringList stored;
    for (const QString& local : files) {
        QString relative = QDir(Setup().Tree()).relativeFilePath(local);
        const QString path = base + u'\\' + relative.replace(u'/', u'\\');
        if (!folders.Force(path.left(path.lastIndexOf(u'\\'))))
            throw std::runtime_error("cannot make a folder on the share");
        QFile source(local);
        if (!source.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read a tablet file");
        const std::unique_ptr<TStream> target = fs.OpenFile(path, TStationOpenMode::CreateOrTruncate);
        for (qint64 got; (got = source.read(piece.data(), Piece)) > 0;)
            target->WriteBuffer(piece.constData(), got);
        stored << path;
    }
    for (const QString& path : stored) {
        const std::unique_ptr<TStream> file = fs.OpenFile(path, TStationOpenMode::Read);
        while (file->Read(piece.data(), Piece) > 0) {
        }
    }
    fs.Disconnect(root);
    RunTool(QStringLiteral("md5sum"), QStringList{QStringLiteral("--")} + files);
}

void Run(benchmark::State& state, void (*copy)()) {
    TimeEachRun(
        state, Setup().Bytes(), [] { Setup().Reset(); }, copy);
}

void BM_StationBackup(benchmark::State& state) {
    Run(state, &BackUp);
}

void BM_SmbclientPutGetMd5sum(benchmark::State& state) {
    Run(state, &SmbclientPutGetMd5sum);
}

void BM_OwnSmbWriteReadMd5sum(benchmark::State& state) {
    Run(state, &OwnSmbWriteReadMd5sum);
}

} // namespace

BENCHMARK(BM_SmbclientPutGetMd5sum)->Name(PeerName)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnSmbWriteReadMd5sum)->Name(FloorName)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StationBackup)->Name(OursName)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("smbclient")).isEmpty()) {
        std::printf("station_backup: smbclient is not installed (Debian smbclient)\n");
        return 1;
    }
    {
        // Without a Samba server of its own there is nothing to measure.
        testsupport::SambaServer probe;
        if (!probe.Available()) {
            std::printf("station_backup: skipped, %s\n", qPrintable(probe.Reason()));
            return 0;
        }
    }
    try {
        // Both read the freshly made files once before any timing.
        Setup().Reset();
        SmbclientPutGetMd5sum();
        Setup().Reset();
        OwnSmbWriteReadMd5sum();
        Setup().Reset();
        BackUp();
    } catch (const std::exception& e) {
        std::printf("station_backup: %s\n", e.what());
        return 1;
    }
    TRunTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("%.0f MB backed up per run\n", double(Setup().Bytes()) / 1e6);
    // Throughput is the inverse of the time for the same tree.
    PrintRatio(reporter.Rate(OursName), reporter.Rate(PeerName), "smbclient mput + mget + md5sum",
               "bytes backed up and checked per second", 1.0);
    PrintRatio(reporter.Rate(OursName), reporter.Rate(FloorName), "own SMB write + read-back + md5sum",
               "bytes backed up and checked per second", 0.8);
    TTarvStationPad::SetSleepProcForTesting({});
    return 0;
}
