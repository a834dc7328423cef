#include "BufferedStream/UnitBufferedStream.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A memory stream that counts the calls reaching it and can refuse to take more
// than a given number of bytes, like a full disk.
class ProbeStream : public rtl::TMemoryStream {
public:
    int reads = 0;
    int writes = 0;
    int64_t writeLimit = -1;

    // Holds bytes (not counted as a write) and stands at 0.
    explicit ProbeStream(const QByteArray& bytes = {}) {
        rtl::TMemoryStream::Write(bytes.constData(), bytes.size());
        SetPosition(0);
    }

    int64_t Read(void* buffer, int64_t count) override {
        ++reads;
        return rtl::TMemoryStream::Read(buffer, count);
    }
    int64_t Write(const void* buffer, int64_t count) override {
        ++writes;
        if (writeLimit >= 0) {
            count = std::min(count, writeLimit);
            writeLimit -= count;
        }
        return rtl::TMemoryStream::Write(buffer, count);
    }
};

QByteArray Pattern(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

QByteArray ReadThrough(TStream& stream, int64_t count) {
    QByteArray bytes(count, '\0');
    bytes.resize(stream.Read(bytes.data(), count));
    return bytes;
}

TEST(BufferedStream, LongReadsRunAcrossFillsAndStopAtTheEnd) {
    const QByteArray data = Pattern(50000);
    ProbeStream wrapped(data);
    TBufferedStream buffered(wrapped, 16384);
    EXPECT_EQ(ReadThrough(buffered, 40000), data.left(40000));
    EXPECT_EQ(ReadThrough(buffered, 20000), data.mid(40000));
    EXPECT_EQ(ReadThrough(buffered, 1), QByteArray());
}

TEST(BufferedStream, ReadsOfAWholeBufferSkipTheExtraCopy) {
    const QByteArray data = Pattern(50000);
    ProbeStream wrapped(data);
    TBufferedStream buffered(wrapped, 16384);
    // 10 bytes fill the buffer; the next 40000 take its 16374 bytes and read the
    // rest (more than a buffer) straight into the caller's memory.
    EXPECT_EQ(ReadThrough(buffered, 10), data.left(10));
    EXPECT_EQ(ReadThrough(buffered, 40000), data.mid(10, 40000));
    EXPECT_EQ(wrapped.reads, 2);
    EXPECT_EQ(wrapped.Position(), 40010);
    EXPECT_EQ(buffered.Position(), 40010);
    // A rest shorter than a buffer goes through the buffer again.
    EXPECT_EQ(ReadThrough(buffered, 5), data.mid(40010, 5));
    EXPECT_EQ(wrapped.reads, 3);
    EXPECT_EQ(wrapped.Position(), 50000);
    EXPECT_EQ(buffered.Position(), 40015);
}

TEST(BufferedStream, SmallReadsAndWritesCostOneCallPerBuffer) {
    ProbeStream wrapped(Pattern(10000));
    {
        TBufferedStream buffered(wrapped, 16384);
        QByteArray all;
        for (int i = 0; i < 100; ++i)
            all += ReadThrough(buffered, 100);
        EXPECT_EQ(all, Pattern(10000));
        EXPECT_EQ(wrapped.reads, 1);
        EXPECT_EQ(buffered.Position(), 10000);
    }

    ProbeStream target;
    {
        TBufferedStream buffered(target, 4);
        EXPECT_EQ(buffered.Write("abcd", 4), 4);
        // A full buffer waits for the next write.
        EXPECT_EQ(target.writes, 0);
        EXPECT_EQ(buffered.Position(), 4);
        EXPECT_EQ(buffered.Write("efghij", 6), 6);
        EXPECT_EQ(target.writes, 2);
        EXPECT_EQ(target.Bytes(), "abcdefgh");
    }
    // Destruction flushed the rest and left the wrapped stream to its owner.
    EXPECT_EQ(target.Bytes(), "abcdefghij");
    EXPECT_EQ(target.Position(), 10);
}

TEST(BufferedStream, ModeChangesKeepTheWrappedPositionTrue) {
    ProbeStream wrapped(Pattern(100));
    TBufferedStream buffered(wrapped, 16384);

    // Read ahead is given back when the mode is left.
    EXPECT_EQ(ReadThrough(buffered, 10), Pattern(10));
    EXPECT_EQ(wrapped.Position(), 100);
    EXPECT_EQ(buffered.Position(), 10);
    EXPECT_EQ(buffered.Write("", 0), 0);
    EXPECT_EQ(wrapped.Position(), 10);

    // Written bytes are flushed before a read sees them.
    buffered.SetPosition(0);
    EXPECT_EQ(buffered.Write("xyz", 3), 3);
    EXPECT_EQ(wrapped.Position(), 0);
    EXPECT_EQ(buffered.Seek(0, TSeekOrigin::soBeginning), 0);
    EXPECT_EQ(ReadThrough(buffered, 3), "xyz");
    EXPECT_EQ(ReadThrough(buffered, 2), Pattern(5).mid(3));
    EXPECT_EQ(buffered.Seek(-1, TSeekOrigin::soCurrent), 4);
    EXPECT_EQ(ReadThrough(buffered, 1), Pattern(5).mid(4));

    buffered.SetSize(50);
    EXPECT_EQ(wrapped.Size(), 50);
    EXPECT_EQ(buffered.Mode(), TBufferedStreamMode::bsmNoBuffering);
}

TEST(BufferedStream, SizeKeepsTheBuffer) {
    ProbeStream wrapped(Pattern(100));
    TBufferedStream buffered(wrapped, 16384);
    EXPECT_EQ(ReadThrough(buffered, 10), Pattern(10));
    EXPECT_EQ(buffered.Size(), 100);
    EXPECT_EQ(buffered.Mode(), TBufferedStreamMode::bsmRead);
    EXPECT_EQ(ReadThrough(buffered, 90), Pattern(100).mid(10));
    EXPECT_EQ(wrapped.reads, 1); // no read-ahead was given back and read again

    // Held bytes written past the end count.
    buffered.SetPosition(98);
    EXPECT_EQ(buffered.Write("abcdef", 6), 6);
    EXPECT_EQ(buffered.Size(), 104);
    EXPECT_EQ(wrapped.Size(), 100);
    EXPECT_EQ(buffered.Mode(), TBufferedStreamMode::bsmWrite);
}

TEST(BufferedStream, SeekFromTheEndInEveryMode) {
    struct Case {
        const char* name;
        std::function<void(TBufferedStream&)> enterMode;
    };
    const Case cases[] = {
        {"fresh", [](TBufferedStream&) {}},
        {"reading", [](TBufferedStream& b) { ReadThrough(b, 10); }},
        {"writing", [](TBufferedStream& b) { b.Write("abc", 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeStream wrapped(Pattern(100));
        TBufferedStream buffered(wrapped, 16);
        c.enterMode(buffered);
        EXPECT_EQ(buffered.Seek(-4, TSeekOrigin::soEnd), 96);
        EXPECT_EQ(buffered.Size(), 100);
        EXPECT_EQ(ReadThrough(buffered, 10), Pattern(100).mid(96));
    }
}

// An empty vector hands out no memory at all: nothing may be copied from or to it.
TEST(BufferedStream, EmptyReadsAndWritesNeedNoMemory) {
    struct Case {
        const char* name;
        std::function<void(TBufferedStream&)> enterMode;
        QByteArray wrappedAfter;
    };
    const Case cases[] = {
        {"fresh", [](TBufferedStream&) {}, Pattern(10)},
        {"reading", [](TBufferedStream& b) { ReadThrough(b, 3); }, Pattern(10)},
        {"full buffer", [](TBufferedStream& b) { b.Write("abcd", 4); }, "abcd" + Pattern(10).mid(4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeStream wrapped(Pattern(10));
        TBufferedStream buffered(wrapped, 4);
        c.enterMode(buffered);
        const int64_t position = buffered.Position();
        const std::vector<char> none;
        EXPECT_EQ(buffered.Write(none.data(), 0), 0);
        EXPECT_EQ(buffered.Read(nullptr, 0), 0);
        EXPECT_EQ(buffered.Position(), position);
        EXPECT_EQ(wrapped.Bytes(), c.wrappedAfter);
    }
}

TEST(BufferedStream, ShortFlushRaisesAndKeepsTheRest) {
    ProbeStream wrapped;
    wrapped.writeLimit = 5;
    TBufferedStream buffered(wrapped, 4);
    EXPECT_EQ(buffered.Write("abcd", 4), 4);
    EXPECT_EQ(buffered.Write("efgh", 4), 4);
    // The disk takes one byte of the second buffer only.
    try {
        buffered.Write("ij", 2);
        FAIL() << "a flush that could not write everything went unnoticed";
    } catch (const EBufferedSTreamError& e) {
        EXPECT_EQ(e.Message(),
                  "TBufferedStream.FlushBuffer\r\n4 バイトのうち 1 バイトしか書き込めませんでした。");
    }
    EXPECT_EQ(wrapped.Bytes(), "abcde");
    // The rest stays held: a later flush tells again, or writes it once there is room.
    EXPECT_THROW(buffered.FlushBuffer(), EBufferedSTreamError);
    wrapped.writeLimit = -1;
    EXPECT_EQ(buffered.FlushBuffer(), 3);
    EXPECT_EQ(wrapped.Bytes(), "abcdefgh");
}

TEST(BufferedStream, RefusesBadSizesAndCounts) {
    ProbeStream wrapped;
    struct Case {
        const char* name;
        std::function<void()> call;
        QString message;
    };
    TBufferedStream buffered(wrapped, 8);
    char byte = 0;
    const Case cases[] = {
        {"size 0", [&] { TBufferedStream b(wrapped, 0); },
         "TBufferedStream.Create\r\n不正なバッファサイズ。"},
        {"size -1", [&] { TBufferedStream b(wrapped, -1); },
         "TBufferedStream.Create\r\n不正なバッファサイズ。"},
        {"read", [&] { buffered.Read(&byte, -1); }, "TBufferedStream.Read\r\nCountの指定が負です。"},
        {"write", [&] { buffered.Write(&byte, -1); }, "TBufferedStream.Write\r\nCountの指定が負です。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const EBufferedSTreamError& e) {
            EXPECT_EQ(e.ClassName(), "EBufferedSTreamError");
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

} // namespace
