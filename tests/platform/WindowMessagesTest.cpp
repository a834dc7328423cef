/*
 * Exercises the window message bus and the named mutex, which stand on sockets and lock files in a
 * per-user runtime folder. Windows register there, are found by class and title, and get sent or
 * posted messages through the event loop of the thread that owns them; a test that sends from
 * outside therefore runs the sender on a second thread while its own thread pumps events. The
 * later tests place dead, old, foreign or linked entries in those folders and check which are
 * taken over, replaced or refused. Environment variables point everything at temporary folders.
 */
#include "platform/WindowMessages.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWindow>
#include <atomic>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace WindowMessage;

// Every test gets its own runtime folder, so the bus starts empty.
class WindowMessages : public ::testing::Test {
protected:
    // Declared before xdg, whose initialiser needs the path; members are destroyed in reverse, so
    // the variable is dealt with before the folder goes.
    testsupport::TempDir runtime;
    testsupport::ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.Path()};

    // Runs f on another thread (as another program would call) while this
    // thread's event loop delivers the messages.
    template <class F> static auto FromAnotherThread(F f) {
        // f must return a value of a type that can be default-constructed, as the result exists
        // before the thread starts.
        decltype(f()) result{};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            result = f();
            done = true;
        });
        // Joining at once would block the event loop that has to answer f, so f would wait in
        // vain.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // done is set after result, and the join ends the thread before its captured locals go out
        // of scope.
        worker.join();
        return result;
    }

    static TWindowMessage CopyData(uint32_t value, const QByteArray& data) {
        TWindowMessage m;
        m.Msg = WM_COPYDATA;
        m.CopyDataValue = value;
        m.CopyData = data;
        return m;
    }
};

TEST_F(WindowMessages, FindsRegisteredWindowsByClassAndTitle) {
    TBusWindow main(QStringLiteral("TFirstMenuForm"), QString::fromUtf16(u"Tarvisolコネクト"));
    TBusWindow other(QStringLiteral("TOtherForm"), QStringLiteral("Other"));
    ASSERT_TRUE(main.Register());
    ASSERT_TRUE(other.Register());
    EXPECT_NE(main.Handle(), other.Handle());

    struct Case {
        const char* name;
        QString className, title;
        TWindowHandle expected;
    };
    // An empty title matches whatever the title is, while {} as the expected handle stands for
    // nothing found.
    const std::vector<Case> cases = {
        {"exact", "TFirstMenuForm", QString::fromUtf16(u"Tarvisolコネクト"), main.Handle()},
        {"without regard to case", "tfirstmenuform", QString::fromUtf16(u"TARVISOLコネクト"), main.Handle()},
        {"any title", "TOtherForm", "", other.Handle()},
        {"wrong title", "TFirstMenuForm", "Other", {}},
        {"unknown class", "TNoSuchForm", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindWindow(c.className, c.title), c.expected);
    }
    EXPECT_EQ(EnumWindows().size(), 2);
}

TEST_F(WindowMessages, WindowLeavesTheBusWhenDestroyed) {
    QString address;
    {
        TBusWindow window(QStringLiteral("TFirstMenuForm"), QStringLiteral("T"));
        ASSERT_TRUE(window.Register());
        address = window.Handle().Address();
        ASSERT_TRUE(QFile::exists(address));
    }
    // The destructor takes the socket file away, so a later search finds no stale entry and a send
    // to the remembered address gives 0 instead of waiting for an answer.
    EXPECT_FALSE(QFile::exists(address));
    EXPECT_TRUE(FindWindow(QStringLiteral("TFirstMenuForm"), {}).IsNull());
    EXPECT_EQ(SendMessage(TWindowHandle(address), CopyData(0, "x"), 1000), 0);
}

TEST_F(WindowMessages, SendDeliversDataAndReturnsTheAnswer) {
    TBusWindow window(QStringLiteral("TFirstMenuForm"), QStringLiteral("T"));
    ASSERT_TRUE(window.Register());
    std::vector<TWindowMessage> received;
    // The two answers differ so that the sender's result also shows which kind of message the
    // handler saw. The handler runs on this thread, so received needs no lock.
    window.SetHandler([&](const TWindowMessage& m) -> std::optional<int64_t> {
        received.push_back(m);
        return m.Msg == WM_COPYDATA ? 1 : 7;
    });
    // Larger than one socket buffer, with zeros inside: the data arrives whole.
    QByteArray big(300000, 'a');
    big[10] = '\0';
    const TWindowHandle h = window.Handle();
    EXPECT_EQ(FromAnotherThread([&] { return SendMessage(h, CopyData(42, big)); }), 1);
    TWindowMessage plain;
    plain.Msg = 0xC123;
    // All 64 bits set, and a negative LParam below: narrowing to 32 bits or losing the sign on the
    // way would show.
    plain.WParam = 0xFFFFFFFFFFFFFFFFull;
    plain.LParam = -5;
    EXPECT_EQ(FromAnotherThread([&] { return SendMessage(h, plain); }), 7);
    // A send from the window's own thread is handled at once.
    EXPECT_EQ(SendMessage(h, CopyData(1, "own")), 1);

    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].CopyDataValue, 42u);
    EXPECT_EQ(received[0].CopyData, big);
    EXPECT_EQ(received[1].Msg, 0xC123u);
    EXPECT_EQ(received[1].WParam, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(received[1].LParam, -5);
    EXPECT_EQ(received[2].CopyData, "own");
}

TEST_F(WindowMessages, PostedMessageArrivesFromTheEventLoop) {
    TBusWindow window(QStringLiteral("TFirstMenuForm"), QStringLiteral("T"));
    ASSERT_TRUE(window.Register());
    int handled = 0;
    window.SetHandler([&](const TWindowMessage&) -> std::optional<int64_t> {
        ++handled;
        return 0;
    });
    TWindowMessage m;
    m.Msg = 0xC200;
    EXPECT_TRUE(PostMessage(window.Handle(), m));
    // Posting only queues the message: even from the window's own thread the handler must not run
    // inside the call, unlike with a send.
    EXPECT_EQ(handled, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 1);
}

TEST_F(WindowMessages, ConnectionOfAnotherUserIsRefused) {
    TBusWindow window(QStringLiteral("TFirstMenuForm"), QStringLiteral("T"));
    ASSERT_TRUE(window.Register());
    // The test cannot connect as a second user, so the window is given another id as its own
    // instead; the real user then looks like a stranger to it.
    window.SetOwnUserIdForTesting(CurrentUserId() + 1);
    bool handled = false;
    window.SetHandler([&](const TWindowMessage&) -> std::optional<int64_t> {
        handled = true;
        return 1;
    });
    const TWindowHandle h = window.Handle();
    // A refused sender just gets 0, which a handler could also answer, so the handler flag and the
    // count of refusals tell the two apart.
    EXPECT_EQ(FromAnotherThread([&] { return SendMessage(h, CopyData(0, "mode=x"), 2000); }), 0);
    EXPECT_FALSE(handled);
    EXPECT_EQ(window.RefusedConnections(), 1);

    window.SetOwnUserIdForTesting(CurrentUserId());
    EXPECT_EQ(FromAnotherThread([&] { return SendMessage(h, CopyData(0, "mode=x"), 2000); }), 1);
    EXPECT_TRUE(handled);
}

TEST_F(WindowMessages, BusAndLockAreOnlyForTheUser) {
    TBusWindow window(QStringLiteral("TFirstMenuForm"), QStringLiteral("T"));
    ASSERT_TRUE(window.Register());
    // Kept alive through the loop, because its lock file is one of the paths checked and goes away
    // with it.
    TNamedMutex mutex(QStringLiteral("{APP-ID}"));
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The folders are checked as well as the files in them, from the outermost one down to the
    // socket and the lock.
    for (const QString& path : {UserRuntimeFolder(), QFileInfo(window.Handle().Address()).path(),
                                window.Handle().Address(), mutex.FileName()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(QFile::permissions(path) & others, 0);
    }
}

TEST_F(WindowMessages, RestoresMinimisedWindowAndBringsItToTheFront) {
    QWindow screenWindow;
    screenWindow.showMinimized();
    TBusWindow window(QStringLiteral("TFirstMenuForm"), QStringLiteral("T"));
    // Ties the bus window to the real one. No handler is set in this test, so restoring and
    // closing rest on the bus window's own treatment of these messages.
    window.SetWindow(&screenWindow);
    ASSERT_TRUE(window.Register());
    const TWindowHandle h = window.Handle();

    EXPECT_TRUE(FromAnotherThread([&] { return IsIconic(h); }));
    TWindowMessage restore;
    restore.Msg = WM_SYSCOMMAND;
    restore.WParam = SC_RESTORE;
    FromAnotherThread([&] { return SendMessage(h, restore); });
    EXPECT_FALSE(FromAnotherThread([&] { return IsIconic(h); }));
    EXPECT_TRUE(FromAnotherThread([&] { return SetForegroundWindow(h); }));

    TWindowMessage close;
    close.Msg = WM_CLOSE;
    FromAnotherThread([&] { return SendMessage(h, close); });
    // Closing a QWindow hides it but does not delete it, so the object on the stack can still be
    // asked.
    EXPECT_FALSE(screenWindow.isVisible());
}

TEST_F(WindowMessages, EntriesOfEndedProgramsAreRemoved) {
    // What a program killed while registered leaves behind: its socket and its
    // description, naming a process that no longer exists.
    const QString folder = UserRuntimeFolder() + "/bus";
    QDir().mkpath(folder);
    // Far above the largest process id Linux gives out (4194304), so no running process can match
    // it by chance.
    const QString address = folder + "/w999999999-1";
    testsupport::WriteFileBytes(address, "socket");
    testsupport::WriteFileBytes(address + ".info",
                                R"({"class":"TFirstMenuForm","title":"T","pid":999999999})");
    // The search itself does the cleaning: it meets the entry, finds its process gone, and removes
    // both the description and the socket.
    EXPECT_TRUE(FindWindow(QStringLiteral("TFirstMenuForm"), {}).IsNull());
    EXPECT_FALSE(QFile::exists(address + ".info"));
    EXPECT_FALSE(QFile::exists(address));

    TBusWindow window(QStringLiteral("TFirstMenuForm"), QStringLiteral("T"));
    ASSERT_TRUE(window.Register());
    EXPECT_EQ(FindWindow(QStringLiteral("TFirstMenuForm"), {}), window.Handle());
}

TEST_F(WindowMessages, NamedMutexIsHeldOnceAndTakenOverFromEndedProcess) {
    QByteArray contents;
    QString fileName;
    {
        TNamedMutex first(QStringLiteral("{APP-ID}"));
        ASSERT_EQ(first.State(), TNamedMutex::TState::Created);
        // A second object in the same process is refused too, so the lock belongs to the object
        // and not to the process.
        TNamedMutex second(QStringLiteral("{APP-ID}"));
        EXPECT_EQ(second.State(), TNamedMutex::TState::AlreadyExists);
        TNamedMutex otherName(QStringLiteral("{OTHER-ID}"));
        EXPECT_EQ(otherName.State(), TNamedMutex::TState::Created);
        // Name and contents are read while the lock is held, since its file is deleted at the end
        // of the block.
        fileName = first.FileName();
        contents = testsupport::ReadFileBytes(fileName);
    }
    EXPECT_FALSE(QFile::exists(fileName));

    // The same lock left by a process that has ended (a process id above the
    // system's largest).
    const QByteArray ownPid = QByteArray::number(QCoreApplication::applicationPid());
    ASSERT_TRUE(contents.startsWith(ownPid + '\n'));
    // Only the process id on the first line is exchanged. With an own id of 1234, "1234\n..."
    // becomes "999999999\n...", and the remaining lines still describe this program and machine,
    // so the id alone decides.
    testsupport::WriteFileBytes(fileName, "999999999" + contents.mid(ownPid.size()));
    TNamedMutex recovered(QStringLiteral("{APP-ID}"));
    EXPECT_EQ(recovered.State(), TNamedMutex::TState::Created);
}

// Locks whose process cannot be judged by its id: left half-written by a
// process killed while making it, or written under a host name the machine no
// longer has. Once they are old and nobody holds them they are taken over; a
// lock that its program still holds never is, however old.
TEST_F(WindowMessages, NamedMutexTakesOverOldLocksNobodyHolds) {
    // Moves the modification time back an hour. Setting it needs an open file, and ReadWrite opens
    // without emptying it, so the contents stay as written.
    const auto makeOld = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    };
    struct Case {
        const char* name;
        QByteArray contents;
        bool old;
        TNamedMutex::TState expected;
    };
    const QByteArray ownPid = QByteArray::number(QCoreApplication::applicationPid());
    // A process id means something only on its own host: with another host named, even the id of
    // this running test does not protect an old lock. The last case shows that age matters, as a
    // fresh empty file may belong to a program still writing it.
    const std::vector<Case> cases = {
        {"empty, old", "", true, TNamedMutex::TState::Created},
        {"another host, old", "999999999\nTarvisolConnect\nanother-host\n", true,
         TNamedMutex::TState::Created},
        {"another host, live process id, old", ownPid + "\ntests\nanother-host\n", true,
         TNamedMutex::TState::Created},
        {"empty, just made", "", false, TNamedMutex::TState::AlreadyExists},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString fileName;
        {
            // Taken and released only to learn the file name; it must be gone before the leftover
            // is written, or the lock would really be held.
            const TNamedMutex own(QStringLiteral("{LEFT-ID}"));
            ASSERT_EQ(own.State(), TNamedMutex::TState::Created);
            fileName = own.FileName();
        }
        testsupport::WriteFileBytes(fileName, c.contents);
        if (c.old)
            makeOld(fileName);
        // The temporary lives to the end of this statement, so a lock it did get is released
        // before the next line.
        EXPECT_EQ(TNamedMutex(QStringLiteral("{LEFT-ID}")).State(), c.expected);
        // A lock that was refused leaves the file in place, and the next round's own lock would
        // then fail.
        QFile::remove(fileName);
    }

    TNamedMutex holder(QStringLiteral("{HELD-ID}"));
    ASSERT_EQ(holder.State(), TNamedMutex::TState::Created);
    makeOld(holder.FileName());
    // The file is as old as the leftovers above, but holder is still alive, so its age must not
    // count.
    EXPECT_EQ(TNamedMutex(QStringLiteral("{HELD-ID}")).State(), TNamedMutex::TState::AlreadyExists);
}

// Without a runtime folder from the login, Qt's own per-user one serves; where
// the runtime folder is not the user's alone, the bus and the lock live in a
// private folder in the user's cache folder instead.
class RuntimeFolder : public ::testing::Test {
protected:
    // First, because the three variables below take their paths from it or must be dealt with
    // before it is deleted.
    testsupport::TempDir home;
    testsupport::ScopedEnv tmp{"TMPDIR", home.File("tmp")};
    testsupport::ScopedEnv cache{"XDG_CACHE_HOME", home.File("cache")};
    testsupport::ScopedEnv xdg{"XDG_RUNTIME_DIR", ""};

    // Only the temporary folder is made in advance; the cache folder does not exist yet, so the
    // code under test has to create it when it falls back to it.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(home.File("tmp"))); }

    // What Qt falls back to without a runtime folder.
    QString QtFallback() const {
        // The name comes from the effective user id and not from an environment variable; an
        // unknown user gives an empty name rather than a null pointer.
        const passwd* user = ::getpwuid(::geteuid());
        return home.File("tmp") + "/runtime-" + QString::fromLocal8Bit(user ? user->pw_name : "");
    }
    static mode_t Mode(const QString& path) {
        // lstat looks at a link itself and not at its target. The struct starts zeroed, so a path
        // that cannot be read gives mode 0 and fails the comparisons.
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        // Drops the file type but keeps the set-id and sticky bits, so an unexpected one of those
        // fails the test too.
        return info.st_mode & 07777;
    }
};

TEST_F(RuntimeFolder, OneThatIsNotTheUsersAloneIsReplacedByAPrivateOne) {
    const QString ownRuntime = home.File("run");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString expected;
    };
    // The order matters, as the cases share one home: the first leaves Qt's folder behind, the
    // second replaces it with a file, and the third relies on that file still blocking the
    // fallback.
    const std::vector<Case> cases = {
        {"none set, Qt's own per-user folder", [] {}, QtFallback() + "/tarvisol"},
        {"none set, the fallback made first by someone else",
         [&] {
             QDir(QtFallback()).removeRecursively();
             // A plain file stands in for a folder of someone else, which an ordinary user could
             // not create here.
             testsupport::WriteFileBytes(QtFallback(), "not a folder");
         },
         home.File("cache") + "/tarvisol-runtime"},
        {"open to everyone, the fallback taken",
         [&] {
             // The mode is set separately after creation, because the umask would take bits away
             // from it.
             QDir().mkpath(ownRuntime);
             ::chmod(QFile::encodeName(ownRuntime).constData(), 0777);
             qputenv("XDG_RUNTIME_DIR", QFile::encodeName(ownRuntime));
         },
         home.File("cache") + "/tarvisol-runtime"},
        {"the user's own",
         [&] {
             QDir().mkpath(ownRuntime);
             ::chmod(QFile::encodeName(ownRuntime).constData(), 0700);
             qputenv("XDG_RUNTIME_DIR", QFile::encodeName(ownRuntime));
         },
         ownRuntime + "/tarvisol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const QString folder = UserRuntimeFolder();
        EXPECT_EQ(folder, c.expected);
        EXPECT_EQ(Mode(folder), 0700u);
        // The folder must also be usable, so a lock and a window are made in it for each case.
        TNamedMutex mutex(QStringLiteral("{APP-ID}"));
        EXPECT_EQ(mutex.State(), TNamedMutex::TState::Created);
        EXPECT_TRUE(mutex.FileName().startsWith(c.expected + "/"));
        TBusWindow window(QStringLiteral("TFirstMenuForm"), QStringLiteral("T"));
        EXPECT_TRUE(window.Register());
    }
}

// A link where our folders belong is refused, and what it points to keeps its
// permissions.
TEST_F(RuntimeFolder, LinksInPlaceOfOurFoldersAreNotFollowed) {
    const QString elsewhere = home.File("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ::chmod(QFile::encodeName(elsewhere).constData(), 0755);
    const QString ownRuntime = home.File("run");
    ASSERT_TRUE(QDir().mkpath(ownRuntime));
    ::chmod(QFile::encodeName(ownRuntime).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(ownRuntime));

    // The bus folder.
    const QString folder = UserRuntimeFolder();
    ASSERT_EQ(folder, ownRuntime + "/tarvisol");
    // The call above has already created the folder, so only the bus folder inside it is still
    // free for the link.
    ASSERT_TRUE(QFile::link(elsewhere, folder + "/bus"));
    TBusWindow window(QStringLiteral("TFirstMenuForm"), QStringLiteral("T"));
    EXPECT_FALSE(window.Register());
    // A chmod on the link would have followed it and turned 0755 into 0700 on the target.
    EXPECT_EQ(Mode(elsewhere), 0755u);
    EXPECT_TRUE(EnumWindows().isEmpty());

    // The folder of the bus and the locks: the private one in the cache serves instead.
    QDir(folder).removeRecursively();
    // The runtime folder itself is still private; only the subfolder in it is a link, and that is
    // enough to move to the cache.
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    EXPECT_EQ(UserRuntimeFolder(), home.File("cache") + "/tarvisol-runtime");
    EXPECT_EQ(Mode(elsewhere), 0755u);

    // And the private one in the cache itself: no folder at all.
    QFile::remove(home.File("cache") + "/tarvisol-runtime");
    // The previous call left a real folder here, which must go before a link can take its name;
    // the remove above covers a file or link.
    QDir(home.File("cache") + "/tarvisol-runtime").removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere, home.File("cache") + "/tarvisol-runtime"));
    EXPECT_EQ(UserRuntimeFolder(), "");
    EXPECT_EQ(Mode(elsewhere), 0755u);
    const TNamedMutex mutex(QStringLiteral("{APP-ID}"));
    // Failed is kept apart from AlreadyExists, so having no place for a lock is not mistaken for
    // another running instance.
    EXPECT_EQ(mutex.State(), TNamedMutex::TState::Failed);
    EXPECT_FALSE(mutex.ErrorText().isEmpty());
}

// A link at the lock's place, its target gone or not, is no running instance.
TEST_F(WindowMessages, NamedMutexReplacesALinkAtItsPlace) {
    QString fileName;
    {
        const TNamedMutex own(QStringLiteral("{APP-ID}"));
        ASSERT_EQ(own.State(), TNamedMutex::TState::Created);
        fileName = own.FileName();
    }
    const QString target = runtime.File("elsewhere.lock");
    for (const bool targetExists : {false, true}) {
        SCOPED_TRACE(targetExists ? "target exists" : "dangling");
        if (targetExists)
            testsupport::WriteFileBytes(target, "999999999\nother\nhost\n");
        // The name is free in both rounds: the lock above, and later the one of the round before,
        // deleted its file when it ended.
        ASSERT_TRUE(QFile::link(target, fileName));
        {
            const TNamedMutex mutex(QStringLiteral("{APP-ID}"));
            EXPECT_EQ(mutex.State(), TNamedMutex::TState::Created);
            // The link is replaced by a real file and not written through, so the second attempt
            // below meets a proper lock.
            EXPECT_FALSE(QFileInfo(fileName).isSymLink());
            EXPECT_EQ(TNamedMutex(QStringLiteral("{APP-ID}")).State(), TNamedMutex::TState::AlreadyExists);
        }
        // The target must keep its contents, which shows that neither taking nor releasing the
        // lock reached through the link.
        if (targetExists)
            EXPECT_EQ(testsupport::ReadFileBytes(target), "999999999\nother\nhost\n");
    }
}

} // namespace
