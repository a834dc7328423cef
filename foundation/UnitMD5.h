#pragma once
// MD5 digests of texts, and of byte streams taken on a thread of their own.
// The album work log names its stored files by the text digests, so the bytes
// hashed must stay exactly as they are.

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// The 16-byte MD5 of the first N bytes of the text's UTF-16LE data, where N is
// the text's number of UTF-16 units (N bytes, not 2N): "abcd" hashes the four
// bytes of "ab".
QByteArray GetStringMD5Digest(const QString& Text);
// The same as 32 lower-case hexadecimal digits.
QString GetStringMD5Hex(const QString& Text);

// The MD5 of a stream of bytes, hashed on a thread of its own while the caller
// goes on moving the next bytes. The bytes are gathered into a few pieces of
// PieceBytes and hashed in order; a caller that fills the pieces itself
// (Space, Commit) hands them over without a copy. The thread ends with the
// object, whatever the caller is doing at the time.
class TBackgroundMD5 {
public:
    static constexpr int64_t PieceBytes = 1024 * 1024;
    static constexpr int Pieces = 4;

    TBackgroundMD5();
    ~TBackgroundMD5();
    TBackgroundMD5(const TBackgroundMD5&) = delete;
    TBackgroundMD5& operator=(const TBackgroundMD5&) = delete;

    // Copies the bytes in and hands them over as pieces fill.
    void Add(const void* AData, int64_t ACount);
    // Room at the end of the piece being filled (waits until one is free):
    // write up to its size there and Commit what was written.
    std::pair<char*, int64_t> Space();
    void Commit(int64_t ACount);
    // The digest of every byte since the last Reset, as 32 upper-case
    // hexadecimal digits (waits until they are hashed); starts afresh.
    QString ResultHex();
    // Drops every byte not yet hashed and starts afresh.
    void Reset();

private:
    void Run();
    void HandOver(std::unique_lock<std::mutex>& ALock);
    void WaitIdle(std::unique_lock<std::mutex>& ALock);

    std::vector<QByteArray> FPieces;
    int64_t FCounts[Pieces] = {};
    // Pieces by number: [FHashed, FFilled) are handed over, FFilled is being
    // filled (FFill bytes so far) once it is free.
    uint64_t FHashed = 0;
    uint64_t FFilled = 0;
    uint64_t FDropBelow = 0;
    int64_t FFill = 0;
    bool FStop = false;
    QCryptographicHash FHash{QCryptographicHash::Md5};
    std::mutex FLock;
    std::condition_variable FChanged;
    std::thread FThread;
};
