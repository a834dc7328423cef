/*
 * Holds the data of one blackboard and moves it to and from a versioned binary record, a file and
 * a JSON object. Loading parses into a fresh item and replaces the live one at the end; saving
 * builds the whole record in memory before it touches the stream. Texts exist twice: in the data
 * items, which come from the record or from the type's template, and in the fixed items of the old
 * layout. Saving copies data items to fixed items, and reading a record of version 10 or lower
 * goes the other way. Created keys and registration times share process-wide state under one
 * mutex.
 */
#include "kokuban/UnitKokubanDataItem.h"

#include "BufferedStream/UnitBufferedStream.h"
#include "Log/UnitCorvelLogFile.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "platform/Json.h"
#include "platform/SysUtils.h"

#include <QMutex>
#include <cmath>
#include <limits>

namespace {

struct TFixedItemDef {
    const char16_t* Key;
    const char16_t* Title;
};
// In record order.
const TFixedItemDef FixedItemDefs[TKokubanDataItem::FixedItemCount] = {
    {u"name", u"工事名"},       {u"kind", u"工種"},           {u"locate", u"測点"},
    {u"comment", u"コメント"},  {u"designSize", u"設計寸法"}, {u"realSize", u"実測寸法"},
    {u"observer", u"立会人"},   {u"exInfo5", u"巾止筋"},      {u"exInfo6", u"exInfo6"},
    {u"exInfo7", u"exInfo7"},   {u"exInfo8", u"exInfo8"},     {u"exInfo9", u"exInfo9"},
    {u"exInfo10", u"exInfo10"},
};
// Positions in FixedItemDefs, so both have to change together. fiObserver, fiExInfo5 and fiExInfo6
// also bound the loops that read and write the record: items 0 to 6 are in every version, item 7
// from version 2 and items 8 to 12 from version 6.
enum TFixedIndex {
    fiName = 0,
    fiKind = 1,
    fiLocate = 2,
    fiComment = 3,
    fiObserver = 6,
    fiExInfo5 = 7,
    fiExInfo6 = 8
};
// The fixed items that carry the texts of text fields, in order.
const int TextFixedItems[] = {2, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// The key of the fixed item at a place of the record, whatever key the record
// stores there.
QString FixedItemKey(int Index) {
    return QString::fromUtf16(FixedItemDefs[Index].Key);
}

// The data item for the remarks has this key, while the fixed item is called "comment", so the two
// cannot be matched by key like the text fields.
const QString KoujiCommentKey = QStringLiteral("KoujiComment");
const QString LogCategory = QStringLiteral("TKokubanDataItem");
const QString DataTypeNormal = QStringLiteral("normal");
const QString DataTypeCals = QStringLiteral("cals");

// Types from here on are downloaded ones: their text fields fill the old fixed
// items in turn instead of by key.
constexpr int32_t FirstDownloadedType = InnerKokubanTypeCount;

constexpr int32_t FieldItemVersion = 1;
// The length prefix of a string has 16 bits.
constexpr qsizetype MaxStringBytes = 0xFFFF;
// Start, end and color, 4 bytes each. Both the writer's and the reader's Spans depend on this
// layout.
constexpr int64_t SpanBytes = 12;
// A field data item with empty texts and no spans.
constexpr int64_t MinFieldItemBytes = 4 + 4 + 2 + 4 + 1 + 4 + 4 + 4 + 1 + 4 + 4 + 4;
constexpr int32_t FileBufferSize = 64 * 1024;
// Japan time is 9 hours ahead of UTC: 540 of the 1440 minutes of a day, or 0.375 days.
constexpr double JstOffsetDays = 540.0 / 1440.0;

namespace Json {
const QString Type = QStringLiteral("type");
const QString Color = QStringLiteral("color");
const QString FontSize = QStringLiteral("fSize");
const QString CreatedAt = QStringLiteral("cAt");
const QString UpdatedAt = QStringLiteral("uAt");
const QString Items = QStringLiteral("items");
const QString Index = QStringLiteral("i");
const QString Key = QStringLiteral("k");
const QString FieldType = QStringLiteral("ty");
const QString FieldTitle = QStringLiteral("ft");
const QString Title = QStringLiteral("t");
const QString TitleHAlign = QStringLiteral("tHA");
const QString TitleVAlign = QStringLiteral("tVA");
const QString Value = QStringLiteral("v");
const QString ValueHAlign = QStringLiteral("vHA");
const QString ValueVAlign = QStringLiteral("vVA");
} // namespace Json

// Created keys and registration times are unique within the process.
QMutex uniqueLock;
// These three are read and changed only while uniqueLock is held.
QString lastKeyStamp;
int keyCounter = 0;
// The lowest value lets the first clock reading through as it is.
int64_t lastRegistMs = std::numeric_limits<int64_t>::min();

// A key is the time to the second plus a counter that starts again when the second changes. Two
// keys made within one second end in 000 and 001.
QString NewCreatedKey() {
    QMutexLocker lock(&uniqueLock);
    const QString stamp = FormatDateTime(u"yymmddhhnnss", Now());
    if (stamp != lastKeyStamp) {
        lastKeyStamp = stamp;
        keyCounter = 0;
    }
    return stamp + Format(u"%.3d", {keyCounter++});
}

// The current time; a reading not later than the last time handed out gives
// that time plus 1 ms, so no two calls get the same time, also when the clock
// is read several times within a millisecond. Made from the time value, so a
// record written and read back holds the very same date-time.
TDateTime NewUniqueRegistDate() {
    // The lock covers reading the clock as well as the update. If the last time was 5000 and the
    // clock says 5000 twice, the callers get 5001 and 5002.
    QMutexLocker lock(&uniqueLock);
    int64_t ms = DateTimeToJstUnixMSec(Now());
    if (ms <= lastRegistMs)
        ms = lastRegistMs + 1;
    lastRegistMs = ms;
    return JstUnixMSecToDateTime(ms);
}

// Setters change the modified flag only when the value changes.
template <typename T> void SetMarked(T& Field, const T& Value, bool& Modified) {
    if (Field == Value)
        return;
    Field = Value;
    Modified = true;
}

// Records hold bare line feeds and the program works with CR LF. CR is removed first, so a stored
// CR LF does not turn into CR CR LF; a CR standing alone disappears.
QString FromRecordText(const QByteArray& Utf8) {
    QString text = QString::fromUtf8(Utf8);
    text.remove(u'\r');
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

// Builds a record in memory, so nothing reaches the stream before the whole
// record is known to be writable.
class TKdWriter {
public:
    TKdWriter() { FOut.reserve(4096); }
    void Int32(int32_t Value) { BigEndian(uint64_t(uint32_t(Value)), 4); }
    void Int64(int64_t Value) { BigEndian(uint64_t(Value), 8); }
    // Used for the kouji image id, the one number of the record with its lowest byte first: 1 is
    // written as 01 followed by seven zero bytes.
    void Int64LittleEndian(int64_t Value) {
        for (int i = 0; i < 8; ++i)
            FOut.append(char(uint64_t(Value) >> (8 * i)));
    }
    void Bool(bool Value) { FOut.append(char(Value ? 1 : 0)); }
    // CR is dropped; the byte count must fit 16 bits. What and Owner name the
    // text in the error ("title" of "locate").
    void String(const QString& Text, const char* What, const QString& Owner = QString()) {
        // The limit applies to the UTF-8 bytes after CR is dropped, not to characters. 22,000
        // kanji of 3 bytes make 66,000 bytes and are refused, as the limit is 65,535.
        const QByteArray utf8 = Text.contains(u'\r') ? QString(Text).remove(u'\r').toUtf8() : Text.toUtf8();
        if (utf8.size() > MaxStringBytes)
            throw EKokubanDataError(QStringLiteral("%1 is too long for kokuban data. (%2 bytes; at most %3)")
                                        .arg(Owner.isEmpty() ? QString::fromLatin1(What)
                                                             : QString::fromLatin1(What) + u' ' + Owner)
                                        .arg(utf8.size())
                                        .arg(MaxStringBytes));
        BigEndian(uint64_t(utf8.size()), 2);
        FOut.append(utf8);
    }
    // The flag tells that the text is empty, not that it is present: an empty text is the single
    // byte 01, and "ab" is 00 00 02 61 62.
    void OptString(const QString& Text, const char* What, const QString& Owner = QString()) {
        if (Text.isEmpty()) {
            FOut.append(char(1));
            return;
        }
        FOut.append(char(0));
        String(Text, What, Owner);
    }
    // A count and then 12 bytes for each span, so two spans take 28 bytes.
    void Spans(const TSpanDataList& Spans) {
        Int32(int32_t(Spans.size()));
        for (const TSpanData& span : Spans) {
            Int32(span.StartOfSpan);
            Int32(span.EndOfSpan);
            Int32(span.ColorOfSpan);
        }
    }
    void Time(TDateTime Value) { Int64(DateTimeToJstUnixMSec(Value)); }
    // The order of these values is the format: TKokubanDataReader::FixedItem reads them in the
    // same order, and nothing in the record marks where a value begins.
    void FixedItem(const TDataItem& Item) {
        String(Item.Key(), "key", Item.Key());
        Bool(Item.Use());
        OptString(Item.Title(), "title of", Item.Key());
        OptString(Item.Value(), "value of", Item.Key());
    }
    // Mirrors TKokubanDataReader::FieldItem value for value. With empty key, title and value and
    // no spans it comes to 40 bytes, which is MinFieldItemBytes; a value added here has to be
    // added there and in the reader as well.
    void FieldItem(const TDataItem2& Item) {
        Int32(FieldItemVersion);
        Int32(Item.FieldIndex());
        String(Item.Key(), "key", Item.Key());
        Int32(int32_t(Item.FieldType()));
        OptString(Item.Title(), "title of", Item.Key());
        Spans(Item.TitleSpans());
        Int32(int32_t(Item.TitleHAlign()));
        Int32(int32_t(Item.TitleVAlign()));
        OptString(Item.Value(), "value of", Item.Key());
        Spans(Item.ValueSpans());
        Int32(int32_t(Item.ValueHAlign()));
        Int32(int32_t(Item.ValueVAlign()));
    }
    const QByteArray& Bytes() const { return FOut; }

private:
    // Bytes may be at most 8, the size of the buffer. For 258 in 2 bytes the shifts are 8 and 0,
    // giving 01 02.
    void BigEndian(uint64_t Value, int Bytes) {
        char bytes[8];
        for (int i = 0; i < Bytes; ++i)
            bytes[i] = char(Value >> (8 * (Bytes - 1 - i)));
        FOut.append(bytes, Bytes);
    }
    QByteArray FOut;
};

} // namespace

// Reads one record. Every count is checked against the bytes left before
// anything is allocated for it, every ordinal against its enumeration.
class TKokubanDataReader {
public:
    // The bytes left are counted once, from the stream's position at this moment, and then kept by
    // Take. A position past the end counts as nothing left. The record may start anywhere in the
    // stream.
    explicit TKokubanDataReader(TStream& Stream)
        : FStream(Stream), FLeft(std::max<int64_t>(0, Stream.Size() - Stream.Position())) {}

    void Read(TKokubanDataItem& Item);

private:
    // The offset counts from the start of the record, not of the stream. When bytes are missing it
    // points at the value that failed; when a value has been read and then refused, it points just
    // behind it.
    [[noreturn]] void Broken(const QString& Why) const {
        throw EKokubanDataError(
            QStringLiteral("kokuban data is broken: %1 (offset %2)").arg(Why).arg(FOffset));
    }
    void Need(int64_t Count, const char* What) const {
        if (Count > FLeft)
            Broken(QStringLiteral("%1 runs past the end").arg(QLatin1String(What)));
    }
    // All reading goes through here, which keeps FLeft and FOffset in step with the stream. They
    // move only after a successful read.
    void Take(void* Buffer, int64_t Count, const char* What) {
        Need(Count, What);
        try {
            // The stream can fail although its size promised the bytes. Its error is turned into
            // EKokubanDataError, so callers see a bad record as one kind of error.
            FStream.ReadBuffer(Buffer, Count);
        } catch (const EStreamError&) {
            Broken(QStringLiteral("%1 cannot be read").arg(QLatin1String(What)));
        }
        FLeft -= Count;
        FOffset += Count;
    }
    // Bytes may be at most 8. Each round shifts what was read so far up by one byte: 01 02 gives 1
    // and then 258.
    uint64_t BigEndian(int Bytes, const char* What) {
        unsigned char b[8];
        Take(b, Bytes, What);
        uint64_t value = 0;
        for (int i = 0; i < Bytes; ++i)
            value = (value << 8) | b[i];
        return value;
    }
    // Going through the unsigned 32-bit type restores the sign: FF FF FF FF becomes -1.
    int32_t Int32(const char* What) { return int32_t(uint32_t(BigEndian(4, What))); }
    int64_t Int64(const char* What) { return int64_t(BigEndian(8, What)); }
    int64_t Int64LittleEndian(const char* What) {
        unsigned char b[8];
        Take(b, 8, What);
        uint64_t value = 0;
        // The last byte is the highest one, so the loop runs backwards to build the value.
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | b[i];
        return int64_t(value);
    }
    uint8_t Byte(const char* What) { return uint8_t(BigEndian(1, What)); }
    bool Bool(const char* What) { return Byte(What) != 0; }
    QString StringOfLength(int64_t Length, const char* What) {
        if (Length == 0)
            return QString();
        // Checked before the buffer is allocated; Take would find the shortage only after memory
        // for a false length had been claimed.
        Need(Length, What);
        QByteArray bytes(qsizetype(Length), Qt::Uninitialized);
        Take(bytes.data(), Length, What);
        return FromRecordText(bytes);
    }
    QString String(const char* What) { return StringOfLength(int64_t(BigEndian(2, What)), What); }
    // Any flag other than 0 means an empty text, and then no length follows.
    QString OptString(const char* What) { return Byte(What) == 0 ? String(What) : QString(); }
    TDateTime Time(const char* What) { return JstUnixMSecToDateTime(Int64(What)); }
    TSpanDataList Spans(const char* What) {
        const int32_t count = Int32(What);
        // The product is made in 64 bits, as a 32-bit one could overflow and slip under the limit:
        // 400,000,000 spans would need 4,800,000,000 bytes. A count of 3 needs 36 bytes left, and
        // 0 is valid.
        if (count < 0 || int64_t(count) * SpanBytes > FLeft)
            Broken(QStringLiteral("%1 count %2 does not fit the record").arg(QLatin1String(What)).arg(count));
        TSpanDataList spans(static_cast<size_t>(count));
        for (TSpanData& span : spans) {
            span.StartOfSpan = Int32(What);
            span.EndOfSpan = Int32(What);
            span.ColorOfSpan = Int32(What);
        }
        return spans;
    }
    // The strict form, used for the field type. That value decides which fixed item or name a text
    // belongs to, so an unknown one ends the reading instead of being replaced.
    template <typename E> E Ordinal(bool (*Valid)(int), const char* What) {
        const int32_t value = Int32(What);
        if (!Valid(value))
            Broken(QStringLiteral("%1 %2 is out of range").arg(QLatin1String(What)).arg(value));
        return E(value);
    }
    // A value that only changes how the board looks: one this system does not
    // know gives the default, and the texts are kept.
    template <typename E> E DisplayOrdinal(bool (*Valid)(int), E Default, const char* What) {
        // Taken before the value is read, so the log names the place where the value starts.
        const int64_t offset = FOffset;
        const int32_t value = Int32(What);
        if (Valid(value))
            return E(value);
        AddLog(LogCategory, QStringLiteral("%1 %2 is unknown; read as %3. (offset %4)")
                                .arg(QLatin1String(What))
                                .arg(value)
                                .arg(int(Default))
                                .arg(offset));
        return Default;
    }
    TKokubanHorzAlign HorzAlign(const char* What) {
        return DisplayOrdinal(IsValidKokubanHorzAlign, TKokubanHorzAlign::khalLeft, What);
    }
    TKokubanVertAlign VertAlign(const char* What) {
        return DisplayOrdinal(IsValidKokubanVertAlign, TKokubanVertAlign::kvalTop, What);
    }
    // The fields are set directly and not through the setters, so reading leaves the item's
    // modified flag clear. SaveToStream relies on this flag to see whether the remarks changed
    // since.
    void FixedItem(TDataItem& Item) {
        // The record's order says which item it is; the stored key is kept.
        Item.FKey = String("fixed item key");
        Item.FUse = Bool("fixed item use");
        Item.FTitle = OptString("fixed item title");
        Item.FValue = OptString("fixed item value");
    }
    std::unique_ptr<TDataItem2> FieldItem();
    // Written as an opt-string by this system, as a plain string by others.
    QString DataTypeText();

    TStream& FStream;
    int64_t FLeft;
    int64_t FOffset = 0;
};

// Reads in the order in which TKdWriter::FieldItem writes. Index, key and type come first because
// the constructor takes them.
std::unique_ptr<TDataItem2> TKokubanDataReader::FieldItem() {
    // Read to get past it; any version number is accepted.
    Int32("field item version");
    const int32_t index = Int32("field index");
    const QString key = String("field key");
    const auto type = Ordinal<TKokubanFieldType>(IsValidKokubanFieldType, "field type");
    auto item = std::make_unique<TDataItem2>(index, key, type);
    item->FTitle = OptString("field title");
    item->FTitleSpans = Spans("title spans");
    item->FTitleHAlign = HorzAlign("title horizontal alignment");
    item->FTitleVAlign = VertAlign("title vertical alignment");
    item->FValue = OptString("field value");
    item->FValueSpans = Spans("value spans");
    item->FValueHAlign = HorzAlign("value horizontal alignment");
    item->FValueVAlign = VertAlign("value vertical alignment");
    return item;
}

// Takes both forms. As a plain string "cals" starts with 00 04, so the length is 4 at once. As an
// opt-string it starts with 00 00 04: the first two bytes give 0, and the next byte gives the
// length 4.
QString TKokubanDataReader::DataTypeText() {
    const int64_t length = int64_t(BigEndian(2, "data type"));
    if (length != 0)
        return StringOfLength(length, "data type");
    // Two zero bytes: a flag 0 and the high byte of the length. Reading again
    // from the second byte gives a length of the next byte alone.
    return StringOfLength(Byte("data type"), "data type");
}

// The blocks follow the order in which versions added values to the record, and each condition
// tells the first version that has them. Values that an older record lacks keep what the new item
// started with, unless set at the end. SaveToStream writes the same sequence.
void TKokubanDataReader::Read(TKokubanDataItem& Item) {
    const int32_t version = Int32("version");
    if (version < 1)
        Broken(QStringLiteral("version %1 is unknown").arg(version));
    Item.FVersion = version;
    // A record newer than this code is read by the current layout, and what follows that is left
    // in the stream. FVersion keeps the number that was stored.
    const int32_t v = std::min(version, TKokubanDataItem::CurrentVersion);

    Item.FKokubanType = Int32("kokuban type");
    Item.FKokubanColor = DisplayOrdinal(IsValidKokubanColor, TKokubanColor::kcGreen, "kokuban color");
    Item.FKokubanAlpha = Int32("kokuban alpha");
    Item.FUseDate = Bool("use date");
    Item.FUseConpanyName = Bool("use company name");
    Item.FCompanyName = OptString("company name");
    Item.FKoujiImageIdOld = Int32("kouji image id");
    Item.FKoujiImagePath = OptString("kouji image path");

    for (int i = 0; i <= fiObserver; ++i)
        FixedItem(Item.FFixedItems[size_t(i)]);
    if (v > 1)
        FixedItem(Item.FFixedItems[fiExInfo5]);
    if (v > 3) {
        TExternalImageData& mamezu = Item.FExternalImageData;
        mamezu.FLeft = Int32("mamezu left");
        mamezu.FTop = Int32("mamezu top");
        mamezu.FWidth = Int32("mamezu width");
        mamezu.FHeight = Int32("mamezu height");
        mamezu.FFilePath = OptString("mamezu file path");
    }
    if (v > 4) {
        Item.FExternalImageRegisted = Bool("external image registered");
        const int32_t fontSize = Int32("font size type");
        // An unknown size is skipped without an entry in the log, and the item keeps the size it
        // had.
        if (IsValidKokubanFontSizeType(fontSize))
            Item.FKokubanFontSizeType = TKokubanFontSizeType(fontSize);
    }
    if (v > 5) {
        for (int i = fiExInfo6; i < TKokubanDataItem::FixedItemCount; ++i)
            FixedItem(Item.FFixedItems[size_t(i)]);
    }
    if (v > 6)
        Item.FCreatedKey = OptString("created key");
    // The 64-bit id comes in addition to the 32-bit one read above, which every version carries.
    if (v > 7)
        Item.FKoujiImageId = Int64LittleEndian("kouji image id");
    if (v > 8)
        Item.FRemarksSpans = Spans("remarks spans");
    if (v > 9) {
        Item.FRemarksHAlign = HorzAlign("remarks horizontal alignment");
        Item.FRemarksVAlign = VertAlign("remarks vertical alignment");
    }
    if (v > 10) {
        const int32_t count = Int32("field item count");
        // Each field item takes at least 40 bytes, so 1,000 of them need 40,000 bytes left. A
        // false count is refused here before the first item is built.
        if (count < 0 || int64_t(count) * MinFieldItemBytes > FLeft)
            Broken(QStringLiteral("field item count %1 does not fit the record").arg(count));
        std::vector<std::unique_ptr<TDataItem2>> items;
        for (int32_t i = 0; i < count; ++i)
            items.push_back(FieldItem());
        // The items are handed over only when all of them were read, and the handing over also
        // finds the kouji name and album name items.
        Item.AdoptDataItems(std::move(items));
    }
    Item.FKokubanVersion = v >= 12 ? Int32("kokuban version") : 0;
    Item.FLastModified = v >= 13 ? Time("last modified") : 0;
    if (v >= 14) {
        // Any text other than "cals" counts as normal.
        Item.FDataType = DataTypeText() == DataTypeCals ? TKokubanDataItem::TDataType::kdtCals
                                                        : TKokubanDataItem::TDataType::kdtNormal;
        Item.FRegistDate = Time("registration date");
    }
    // From version 11 on the record brings its own data items. Older ones hold only fixed items,
    // and their data items are built from the template of the kokuban type.
    if (v > 10)
        return;
    try {
        Item.FillFromFixedItems();
    } catch (const std::exception& e) {
        // The record is what cannot be read without its template.
        throw EKokubanDataError(
            QStringLiteral("kokuban data of type %1 cannot be read without its template: %2")
                .arg(Item.FKokubanType)
                .arg(ExceptionMessage(e)));
    }
}

// The date-time is Japan time. The 9 hours and the days up to the Unix epoch are taken off and the
// rest is rounded to milliseconds, so 09:00 on the epoch's day gives 0.
int64_t DateTimeToJstUnixMSec(TDateTime ADateTime) {
    // Whole milliseconds, as the date-time splits into date, time and
    // milliseconds; kept within 64 bits whatever a record held.
    const double ms = std::round((ADateTime - JstOffsetDays - UnixDateDelta) * MSecsPerDay);
    // NaN compares false with both limits below and has no defined conversion to an integer.
    if (std::isnan(ms))
        return 0;
    if (ms <= double(std::numeric_limits<int64_t>::min()))
        return std::numeric_limits<int64_t>::min();
    // As a double the highest 64-bit value is rounded up to 2^63, which no longer fits. The
    // comparison therefore has to include equality.
    if (ms >= double(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    return int64_t(ms);
}

// Reverses DateTimeToJstUnixMSec. Both parts carry the sign of the value, so their sum is right
// before the epoch too: -1500 splits into -1 second and -500 milliseconds.
TDateTime JstUnixMSecToDateTime(int64_t AValue) {
    const int64_t seconds = AValue / 1000; // toward zero
    const int64_t msec = AValue % 1000;
    return UnixDateDelta + double(seconds) / 86400.0 + double(msec) / MSecsPerDay + JstOffsetDays;
}

void TExternalImageData::SetLeft(int32_t Value) {
    SetMarked(FLeft, Value, FModified);
}
void TExternalImageData::SetTop(int32_t Value) {
    SetMarked(FTop, Value, FModified);
}
void TExternalImageData::SetWidth(int32_t Value) {
    SetMarked(FWidth, Value, FModified);
}
void TExternalImageData::SetHeight(int32_t Value) {
    SetMarked(FHeight, Value, FModified);
}
void TExternalImageData::SetFilePath(const QString& Value) {
    // SameText ignores case, so a path that differs only in case is not taken over and does not
    // mark the data as modified.
    if (SameText(FFilePath, Value))
        return;
    FFilePath = Value;
    FModified = true;
}

void TDataItem::SetUse(bool Value) {
    SetMarked(FUse, Value, FModified);
}
void TDataItem::SetTitle(const QString& Value) {
    SetMarked(FTitle, Value, FModified);
}
void TDataItem::SetValue(const QString& Value) {
    SetMarked(FValue, Value, FModified);
}

TDataItem2::TDataItem2(int32_t FieldIndex, QString Key, TKokubanFieldType FieldType)
    : FFieldIndex(FieldIndex), FKey(std::move(Key)), FFieldType(FieldType) {}

void TDataItem2::SetTitle(const QString& Value) {
    SetMarked(FTitle, Value, FModified);
}
void TDataItem2::SetTitleHAlign(TKokubanHorzAlign Value) {
    SetMarked(FTitleHAlign, Value, FModified);
}
void TDataItem2::SetTitleVAlign(TKokubanVertAlign Value) {
    SetMarked(FTitleVAlign, Value, FModified);
}
void TDataItem2::SetValue(const QString& Value) {
    SetMarked(FValue, Value, FModified);
}
void TDataItem2::SetValueHAlign(TKokubanHorzAlign Value) {
    SetMarked(FValueHAlign, Value, FModified);
}
void TDataItem2::SetValueVAlign(TKokubanVertAlign Value) {
    SetMarked(FValueVAlign, Value, FModified);
}

// Gives the default fixed items but no created key. LoadFromStream starts from this one, so
// loading does not use up a number of the key counter.
TKokubanDataItem::TKokubanDataItem(TNoKey) {
    // Copies share the texts of one set.
    static const std::vector<TDataItem> defaults = [] {
        std::vector<TDataItem> items;
        for (const TFixedItemDef& def : FixedItemDefs)
            items.emplace_back(QString::fromUtf16(def.Key), QString::fromUtf16(def.Title));
        return items;
    }();
    FFixedItems = defaults;
}

TKokubanDataItem::TKokubanDataItem() : TKokubanDataItem(TNoKey{}) {
    FCreatedKey = NewCreatedKey();
}

TKokubanDataItem::~TKokubanDataItem() = default;

// Reads into a separate item and takes it over at the end, so a broken record leaves this item as
// it was. The stream is not moved back in that case.
void TKokubanDataItem::LoadFromStream(TStream& ST) {
    TKokubanDataItem loaded{TNoKey{}};
    loaded.FCreatedKey = FCreatedKey; // records before version 7 carry none
    TKokubanDataReader(ST).Read(loaded);
    // Filling an old record's data items goes through setters, which mark them. A loaded item has
    // to start unmodified.
    loaded.ResetModified();
    *this = std::move(loaded);
}

// ALastModified of 0 or less means the current time. The modified flag of the item is not cleared
// here; that takes a call of ResetModified.
void TKokubanDataItem::SaveToStream(TStream& ST, TDateTime ALastModified) {
    // The record is made from copies: a record that cannot be written leaves
    // the item as it was.
    std::vector<TDataItem> fixed = FFixedItems;
    TRemarks remarks{FRemarksSpans, FRemarksHAlign, FRemarksVAlign};
    // Brings the old layout up to date with the data items, so that readers which know only the
    // fixed items find the current texts.
    CopyToFixedItems(fixed, remarks);
    const TDateTime lastModified = ALastModified > 0 ? ALastModified : Now();
    // A registration date is made on the first save and then kept, so later saves write the same
    // one.
    const TDateTime registDate = FRegistDate != 0 ? FRegistDate : NewUniqueRegistDate();

    TKdWriter w;
    w.Int32(CurrentVersion);
    w.Int32(FKokubanType);
    w.Int32(int32_t(FKokubanColor));
    w.Int32(FKokubanAlpha);
    w.Bool(FUseDate);
    w.Bool(FUseConpanyName);
    w.OptString(FCompanyName, "CompanyName");
    w.Int32(FKoujiImageIdOld);
    w.OptString(FKoujiImagePath, "KoujiImagePath");
    // The fixed items are split into 0 to 7 here and 8 to 12 after the external image and the font
    // size, since the later ones joined the record in a later version. One loop over all of them
    // would shift everything behind.
    for (int i = 0; i <= fiExInfo5; ++i)
        w.FixedItem(fixed[size_t(i)]);
    w.Int32(FExternalImageData.Left());
    w.Int32(FExternalImageData.Top());
    w.Int32(FExternalImageData.Width());
    w.Int32(FExternalImageData.Height());
    w.OptString(FExternalImageData.FilePath(), "mamezu FilePath");
    w.Bool(FExternalImageRegisted);
    w.Int32(int32_t(FKokubanFontSizeType));
    for (int i = fiExInfo6; i < FixedItemCount; ++i)
        w.FixedItem(fixed[size_t(i)]);
    w.OptString(FCreatedKey, "CreatedKey");
    w.Int64LittleEndian(FKoujiImageId);
    // Old readers take the remarks spans of the old layout only while the
    // remarks were never changed through the fixed item.
    w.Spans(fixed[fiComment].Modified() ? TSpanDataList() : remarks.Spans);
    w.Int32(int32_t(remarks.HAlign));
    w.Int32(int32_t(remarks.VAlign));
    w.Int32(DataCount());
    for (const std::unique_ptr<TDataItem2>& item : FDataItems)
        w.FieldItem(*item);
    w.Int32(FKokubanVersion);
    w.Time(lastModified);
    w.OptString(FDataType == TDataType::kdtCals ? DataTypeCals : DataTypeNormal, "data type");
    w.Time(registDate);
    // The only access to the stream: an over-long text has thrown before this and left the stream
    // untouched.
    ST.WriteBuffer(w.Bytes());

    // Taken over only after the write succeeded. If the stream throws, the item still has its old
    // fixed items and dates.
    FFixedItems = std::move(fixed);
    FRemarksSpans = std::move(remarks.Spans);
    FRemarksHAlign = remarks.HAlign;
    FRemarksVAlign = remarks.VAlign;
    FLastModified = lastModified;
    FRegistDate = registDate;
}

// Others may read the file meanwhile but not write to it. The buffer spares a file access for each
// of the many values of a few bytes.
void TKokubanDataItem::LoadFromFile(const QString& APath) {
    TFileStream file(APath, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
    TBufferedStream buffered(file, FileBufferSize);
    LoadFromStream(buffered);
}

void TKokubanDataItem::SaveToFile(const QString& APath) {
    TMemoryStream record;
    SaveToStream(record, 0);
    QString error;
    // fromRawData does not copy the bytes, so the memory stream has to live until the file is
    // written.
    if (!SaveWholeFile(APath, QByteArray::fromRawData(record.Memory(), record.Size()), &error))
        throw EFCreateError(Format(u"Cannot create file \"%s\". %s", {APath, error}));
}

void TKokubanDataItem::SetKokubanVersion(int32_t Value) {
    SetMarked(FKokubanVersion, Value, FModified);
}
void TKokubanDataItem::SetNewKokubanVersion(bool Value) {
    SetKokubanVersion(Value ? 2 : 0);
}

// The same type is ignored only when data items exist. A new item has none, so setting even the
// type it already has builds them. Otherwise the texts are replaced by those of the template.
void TKokubanDataItem::SetKokubanType(int32_t Value) {
    if (Value == FKokubanType && !FDataItems.empty())
        return;
    // Comes before the type is changed: if the template throws, the old type and its items stay
    // together.
    RebuildFromTmpl(Value);
    FKokubanType = Value;
    FModified = true;
}

void TKokubanDataItem::SetKokubanColor(TKokubanColor Value) {
    SetMarked(FKokubanColor, Value, FModified);
}
void TKokubanDataItem::SetKokubanAlpha(int32_t Value) {
    SetMarked(FKokubanAlpha, Value, FModified);
}
void TKokubanDataItem::SetUseDate(bool Value) {
    SetMarked(FUseDate, Value, FModified);
}
void TKokubanDataItem::SetUseConpanyName(bool Value) {
    SetMarked(FUseConpanyName, Value, FModified);
}
void TKokubanDataItem::SetCompanyName(const QString& Value) {
    SetMarked(FCompanyName, Value, FModified);
}
void TKokubanDataItem::SetKoujiImageIdOld(int32_t Value) {
    SetMarked(FKoujiImageIdOld, Value, FModified);
}
void TKokubanDataItem::SetKoujiImageId(int64_t Value) {
    SetMarked(FKoujiImageId, Value, FModified);
}
void TKokubanDataItem::SetKoujiImagePath(const QString& Value) {
    SetMarked(FKoujiImagePath, Value, FModified);
}
void TKokubanDataItem::SetExternalImageRegisted(bool Value) {
    SetMarked(FExternalImageRegisted, Value, FModified);
}
void TKokubanDataItem::SetKokubanFontSizeType(TKokubanFontSizeType Value) {
    SetMarked(FKokubanFontSizeType, Value, FModified);
}
void TKokubanDataItem::SetRemarksHAlign(TKokubanHorzAlign Value) {
    SetMarked(FRemarksHAlign, Value, FModified);
}
void TKokubanDataItem::SetRemarksVAlign(TKokubanVertAlign Value) {
    SetMarked(FRemarksVAlign, Value, FModified);
}
void TKokubanDataItem::SetLastModified(TDateTime Value) {
    SetMarked(FLastModified, Value, FModified);
}
void TKokubanDataItem::SetRegistDate(TDateTime Value) {
    SetMarked(FRegistDate, Value, FModified);
}
void TKokubanDataItem::SetDataType(TDataType Value) {
    SetMarked(FDataType, Value, FModified);
}

TDataItem& TKokubanDataItem::GetFixedItem(int Index) {
    // The negative check is needed because the cast to size_t would make a huge index of it.
    if (Index < 0 || Index >= FixedItemCount)
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FFixedItems[size_t(Index)];
}

const TDataItem& TKokubanDataItem::GetFixedItem(int Index) const {
    // Uses the other overload for its range check; the item comes back as const.
    return const_cast<TKokubanDataItem*>(this)->GetFixedItem(Index);
}

// The item stays owned by this object. The pointer is valid until the data items are replaced, by
// a new kokuban type or by loading.
TDataItem2* TKokubanDataItem::GetDataItem(int Index) const {
    if (Index < 0 || Index >= DataCount())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FDataItems[size_t(Index)].get();
}

// Ignores case and gives the first match, or null when the board has no such field. The title and
// value accessors by key turn that into an empty text or into doing nothing.
TDataItem2* TKokubanDataItem::GetDataItem(const QString& Key) const {
    for (const std::unique_ptr<TDataItem2>& item : FDataItems) {
        if (SameText(item->Key(), Key))
            return item.get();
    }
    return nullptr;
}

QString TKokubanDataItem::KoujiName() const {
    return FKoujiNameItem ? FKoujiNameItem->Value() : QString();
}
// A board whose type has no kouji name field ignores the text.
void TKokubanDataItem::SetKoujiName(const QString& Value) {
    if (FKoujiNameItem)
        FKoujiNameItem->SetValue(Value);
}
QString TKokubanDataItem::KoujiKind() const {
    return FAlbumNameItem ? FAlbumNameItem->Value() : QString();
}
void TKokubanDataItem::SetKoujiKind(const QString& Value) {
    if (FAlbumNameItem)
        FAlbumNameItem->SetValue(Value);
}

QString TKokubanDataItem::GetTitle(const QString& Key) const {
    const TDataItem2* item = GetDataItem(Key);
    return item ? item->Title() : QString();
}
void TKokubanDataItem::SetTitle(const QString& Key, const QString& Value) {
    if (TDataItem2* item = GetDataItem(Key))
        item->SetTitle(Value);
}
QString TKokubanDataItem::GetValue(const QString& Key) const {
    const TDataItem2* item = GetDataItem(Key);
    return item ? item->Value() : QString();
}
void TKokubanDataItem::SetValue(const QString& Key, const QString& Value) {
    if (TDataItem2* item = GetDataItem(Key))
        item->SetValue(Value);
}

// The flags of the fixed items do not count here, and ResetModified leaves them alone. They only
// follow the data items and serve SaveToStream.
bool TKokubanDataItem::Modified() const {
    if (FModified || FExternalImageData.Modified())
        return true;
    return std::any_of(FDataItems.begin(), FDataItems.end(),
                       [](const std::unique_ptr<TDataItem2>& item) { return item->Modified(); });
}

void TKokubanDataItem::ResetModified() {
    FModified = false;
    FExternalImageData.SetModified(false);
    for (const std::unique_ptr<TDataItem2>& item : FDataItems)
        item->SetModified(false);
}

void TKokubanDataItem::ResetRegistDate() {
    FRegistDate = NewUniqueRegistDate();
}

// Gives the board the fields of the template with their preset texts, dropping the present ones.
// The new list is complete before it is adopted, so an exception leaves the old items in place.
void TKokubanDataItem::RebuildFromTmpl(int32_t AType) {
    const TKokubanTmpl tmpl(AType);
    std::vector<std::unique_ptr<TDataItem2>> items;
    for (int i = 0; i < tmpl.FieldCount(); ++i) {
        const TKokubanField& field = tmpl.GetField(i);
        auto item = std::make_unique<TDataItem2>(field.FieldIndex(), field.FieldName(), field.FieldType());
        item->SetTitle(field.FieldTitle());
        item->SetValue(field.FieldValue());
        item->SetIsEditableTitle(field.IsEditableTitle());
        // The setters above have marked the item, but preset texts are not a change by the user.
        item->SetModified(false);
        items.push_back(std::move(item));
    }
    AdoptDataItems(std::move(items));
}

// The one place that replaces the data items, because the two name pointers refer into the list.
// They are cleared first, as the old items are gone by then, and stay null when no field has the
// type. With several fields of one type the last one is used.
void TKokubanDataItem::AdoptDataItems(std::vector<std::unique_ptr<TDataItem2>> AItems) {
    FDataItems = std::move(AItems);
    FKoujiNameItem = nullptr;
    FAlbumNameItem = nullptr;
    for (const std::unique_ptr<TDataItem2>& item : FDataItems) {
        if (item->FieldType() == TKokubanFieldType::kftKoujiName)
            FKoujiNameItem = item.get();
        else if (item->FieldType() == TKokubanFieldType::kftAlbumName)
            FAlbumNameItem = item.get();
    }
}

// Builds the data items of a record older than version 11. FKokubanType and the fixed items have
// to be read before. The kouji name is taken in any case, the other texts only from fixed items
// marked as used.
void TKokubanDataItem::FillFromFixedItems() {
    RebuildFromTmpl(FKokubanType);
    SetKoujiName(FFixedItems[fiName].Value());
    const TDataItem& kind = FFixedItems[fiKind];
    if (kind.Use())
        SetKoujiKind(kind.Value());
    for (const int index : TextFixedItems) {
        const TDataItem& fixed = FFixedItems[size_t(index)];
        if (fixed.Use())
            SetValue(FixedItemKey(index), fixed.Value());
    }
    const TDataItem& comment = FFixedItems[fiComment];
    if (comment.Use()) {
        // The remarks are not among TextFixedItems: their key differs, and they bring spans along
        // with the text.
        if (TDataItem2* remarks = GetDataItem(KoujiCommentKey)) {
            remarks->SetValue(comment.Value());
            remarks->ValueSpans() = FRemarksSpans;
        }
    }
    // These types have editable titles that the old layout kept in the fixed items.
    if ((FKokubanType == 1 || FKokubanType == 4) && FAlbumNameItem)
        FAlbumNameItem->SetTitle(kind.Title());
    // For type 4 the title of the measuring point could be edited as well.
    if (FKokubanType == 4)
        SetTitle(FixedItemKey(fiLocate), FFixedItems[fiLocate].Title());
}

// Works on the caller's copies, so a failed save changes nothing here. A fixed item without a
// matching field keeps its contents. As the setters mark only real changes, copying equal texts
// leaves the flag as it was.
void TKokubanDataItem::CopyToFixedItems(std::vector<TDataItem>& AFixedItems, TRemarks& ARemarks) const {
    const auto copy = [](TDataItem& fixed, const TDataItem2& item) {
        fixed.SetUse(true);
        fixed.SetTitle(item.Title());
        fixed.SetValue(item.Value());
    };
    // Counts the text fields placed so far, for downloaded types only. Their first three go to the
    // fixed items 2, 4 and 5; number 3 is left out because it holds the remarks. There are ten
    // places, and further text fields stay in the data items alone.
    size_t nextText = 0;
    for (const std::unique_ptr<TDataItem2>& item : FDataItems) {
        switch (item->FieldType()) {
        case TKokubanFieldType::kftKoujiName:
            copy(AFixedItems[fiName], *item);
            break;
        case TKokubanFieldType::kftAlbumName:
            copy(AFixedItems[fiKind], *item);
            break;
        case TKokubanFieldType::kftComment:
            copy(AFixedItems[fiComment], *item);
            ARemarks.HAlign = item->ValueHAlign();
            ARemarks.VAlign = item->ValueVAlign();
            ARemarks.Spans = item->ValueSpans();
            break;
        case TKokubanFieldType::kftText:
            if (FKokubanType < FirstDownloadedType) {
                for (const int index : TextFixedItems) {
                    // A built-in type's text field whose key is no fixed item's key is not copied.
                    if (SameText(FixedItemKey(index), item->Key())) {
                        copy(AFixedItems[size_t(index)], *item);
                        break;
                    }
                }
            } else if (nextText < std::size(TextFixedItems)) {
                copy(AFixedItems[size_t(TextFixedItems[nextText++])], *item);
            }
            break;
        default: // company, date and CALS fields have no fixed item
            break;
        }
    }
}

// Changes the item: each call gives it a new registration date, different from any other handed
// out in this process. Creation and update time in the JSON are both that moment.
void TKokubanDataItem::AddJsonMembers(TJSONObject& AObject) {
    ResetRegistDate();
    const int64_t registered = DateTimeToJstUnixMSec(FRegistDate);
    AObject.AddPair(Json::Type, FKokubanType);
    AObject.AddPair(Json::Color, int(FKokubanColor));
    AObject.AddPair(Json::FontSize, int(FKokubanFontSizeType));
    AObject.AddPair(Json::CreatedAt, registered);
    AObject.AddPair(Json::UpdatedAt, registered);
    auto items = std::make_unique<TJSONArray>();
    for (const std::unique_ptr<TDataItem2>& item : FDataItems) {
        auto object = std::make_unique<TJSONObject>();
        object->AddPair(Json::Index, item->FieldIndex());
        object->AddPair(Json::Key, item->Key());
        object->AddPair(Json::FieldType, TKokubanField::FieldTypeString(item->FieldType()));
        object->AddPair(Json::FieldTitle, item->Title());
        // The title is written under both names, "ft" and "t".
        object->AddPair(Json::Title, item->Title());
        object->AddPair(Json::TitleHAlign, int(item->TitleHAlign()));
        object->AddPair(Json::TitleVAlign, int(item->TitleVAlign()));
        object->AddPair(Json::Value, item->Value());
        object->AddPair(Json::ValueHAlign, int(item->ValueHAlign()));
        object->AddPair(Json::ValueVAlign, int(item->ValueVAlign()));
        items->Add(std::move(object));
    }
    AObject.AddPair(Json::Items, std::move(items));
}

TKokubanData::TKokubanData(std::unique_ptr<TKokubanDataItem> DataItem)
    : FKokubanDataItem(std::move(DataItem)) {}

bool TKokubanData::Modified() const {
    // A deletion counts as a change even when there is no data item.
    return FDelete || (FKokubanDataItem && FKokubanDataItem->Modified());
}

QString TKokubanData::KoujiName() const {
    return FKokubanDataItem ? FKokubanDataItem->KoujiName() : QString();
}

int32_t TKokubanData::KokubanType() const {
    // -1 stands for no data item.
    return FKokubanDataItem ? FKokubanDataItem->KokubanType() : -1;
}

TKokubanColor TKokubanData::KokubanColor() const {
    return FKokubanDataItem ? FKokubanDataItem->KokubanColor() : TKokubanColor::kcGreen;
}

QString TKokubanData::CreatedKey() const {
    return FKokubanDataItem ? FKokubanDataItem->CreatedKey() : QString();
}

void TKokubanData::ResetModified() {
    FDelete = false;
    if (FKokubanDataItem)
        FKokubanDataItem->ResetModified();
}

// An index runs through all types of one color before it goes on to the next color. With N inner
// types, index 2N + 1 is type 1 here and color 2 in KokubanIndexToColor.
int32_t TKokubanData::KokubanIndexToType(int32_t Index) {
    return Index % InnerKokubanTypeCount;
}

TKokubanColor TKokubanData::KokubanIndexToColor(int32_t Index) {
    const int32_t color = Index / InnerKokubanTypeCount;
    // An index beyond the last color falls back to green, the same default as for a record with an
    // unknown color.
    return IsValidKokubanColor(color) ? TKokubanColor(color) : TKokubanColor::kcGreen;
}
