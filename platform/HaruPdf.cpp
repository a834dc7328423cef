/*
 * Wraps a libharu document so that errors of the C library surface as EPDFLibError. libharu
 * reports an error through OnError, which stores it in FError, and the wrapper methods call Check
 * after the library call to throw it from C++ code. Raw pictures take a second path:
 * LoadRawRgbImage keeps them deflated, and two hooks unpack and drop the pixels while SaveToBytes
 * has libharu write the document. Fonts, pages and images are handles belonging to the document
 * and end with it.
 */
#include "platform/HaruPdf.h"

#include <QFile>
#include <hpdf_objects.h>
#include <hpdf_streams.h>
#include <limits>
#include <zlib.h>

THaruDocument::THaruDocument() {
    // libharu keeps the address of FError for its error calls, so this object must stay where it
    // is while FDoc lives.
    FDoc = HPDF_New(&THaruDocument::OnError, &FError);
    if (!FDoc)
        throw EPDFLibError(QStringLiteral("ERROR: %1-0").arg(HPDF_FAILD_TO_ALLOC_MEM));
}

THaruDocument::~THaruDocument() {
    HPDF_Free(FDoc);
}

void HPDF_STDCALL THaruDocument::OnError(HPDF_STATUS ErrorNo, HPDF_STATUS DetailNo, void* UserData) {
    // Called from libharu's C code: record only, never throw.
    auto* record = static_cast<TErrorRecord*>(UserData);
    // Keeps the first error until Check clears it, since later ones are often just its
    // consequences.
    if (record->ErrorNo != HPDF_OK)
        return;
    record->ErrorNo = ErrorNo;
    record->DetailNo = DetailNo;
}

// An error can arrive by the returned status, by OnError or by both. The recorded one wins because
// it carries the detail number; a bare status is reported with detail 0.
void THaruDocument::Check(HPDF_STATUS Status) {
    if (FError.ErrorNo == HPDF_OK && Status == HPDF_OK)
        return;
    const HPDF_STATUS errorNo = FError.ErrorNo != HPDF_OK ? FError.ErrorNo : Status;
    const HPDF_STATUS detailNo = FError.ErrorNo != HPDF_OK ? FError.DetailNo : 0;
    // The document stays in its error state until reset; the next call on it
    // would fail again otherwise.
    FError = {};
    HPDF_ResetError(FDoc);
    throw EPDFLibError(QStringLiteral("ERROR: %1-%2").arg(errorNo).arg(detailNo));
}

void THaruDocument::SetPageMode(HPDF_PageMode Mode) {
    Check(HPDF_SetPageMode(FDoc, Mode));
}

void THaruDocument::SetCompressionMode(HPDF_UINT Mode) {
    Check(HPDF_SetCompressionMode(FDoc, Mode));
}

void THaruDocument::UseJPEncodings() {
    Check(HPDF_UseJPEncodings(FDoc));
}

// The name returned is the one libharu registered the font under, and it is what GetFont expects.
// Both convert it as Latin-1, so it comes back to the library byte for byte.
QString THaruDocument::LoadTTFontFromFile(const QString& Path, bool Embedding) {
    const QByteArray path = QFile::encodeName(Path);
    const char* name = HPDF_LoadTTFontFromFile(FDoc, path.constData(), Embedding ? HPDF_TRUE : HPDF_FALSE);
    return QString::fromLatin1(CheckHandle(name));
}

HPDF_Font THaruDocument::GetFont(const QString& FontName, const char* EncodingName) {
    const QByteArray name = FontName.toLatin1();
    return CheckHandle(HPDF_GetFont(FDoc, name.constData(), EncodingName));
}

HPDF_Image THaruDocument::LoadPngImageFromFile(const QString& Path) {
    const QByteArray path = QFile::encodeName(Path);
    return CheckHandle(HPDF_LoadPngImageFromFile(FDoc, path.constData()));
}

// Pixels must hold Width * Height * 3 bytes, rows following each other without padding. The caller
// may release them after the call, as both the deflated copy and libharu's stream are made here.
HPDF_Image THaruDocument::LoadRawRgbImage(const uchar* Pixels, int Width, int Height) {
    // Keeps the byte count within an int, and so within the narrower integer types of zlib and
    // libharu. The limit is 715827882 pixels: 30000 x 30000 is refused, while 4000 x 3000 passes
    // with 36000000 bytes. Widening Width first keeps the product itself from overflowing.
    if (Width <= 0 || Height <= 0 || qsizetype(Width) * Height > std::numeric_limits<int>::max() / 3)
        throw EPDFLibError(QStringLiteral("ERROR: %1-0").arg(HPDF_INVALID_IMAGE));
    const qsizetype size = qsizetype(Width) * Height * 3;
    THeldPixels held;
    held.Size = size;
    // compressBound gives the worst case, so compress2 cannot run out of room; the surplus is
    // given back below once the real size is known.
    uLongf deflatedSize = compressBound(uLong(size));
    held.Deflated.resize(qsizetype(deflatedSize));
    if (compress2(reinterpret_cast<Bytef*>(held.Deflated.data()), &deflatedSize, Pixels, uLong(size), Z_BEST_SPEED) !=
        Z_OK)
        throw EPDFLibError(QStringLiteral("ERROR: %1-0").arg(HPDF_FAILD_TO_ALLOC_MEM));
    held.Deflated.truncate(qsizetype(deflatedSize));
    held.Deflated.squeeze();

    // Compression comes before this call, so a failure there leaves no picture behind in the
    // document.
    HPDF_Image image = CheckHandle(HPDF_LoadRawImageFromMem(FDoc, Pixels, HPDF_UINT(Width), HPDF_UINT(Height),
                                                            HPDF_CS_DEVICE_RGB, 8));
    // libharu writes a picture's stream right after calling the dictionary's
    // before-write hook and calls the after-write hook next: the pixels are
    // there just for that time.
    HPDF_MemStream_FreeData(image->stream);
    FHeldPixels.push_back(std::move(held));
    // RestorePixels reads through this pointer at each save, so the held entry must keep its
    // address and stay unchanged as long as the document can be written.
    image->attr = &FHeldPixels.back();
    image->before_write_fn = &THaruDocument::RestorePixels;
    image->after_write_fn = &THaruDocument::DropPixels;
    return image;
}

// Runs inside libharu's C code during a save, so failures are returned as a status and recorded
// with HPDF_SetError instead of thrown; Check in SaveToBytes then raises them. Emptying the stream
// first keeps the pixels from being appended to what it still held.
HPDF_STATUS THaruDocument::RestorePixels(HPDF_Dict Image) {
    HPDF_MemStream_FreeData(Image->stream);
    const auto* held = static_cast<const THeldPixels*>(Image->attr);
    z_stream inflater{};
    if (inflateInit(&inflater) != Z_OK)
        return HPDF_SetError(Image->error, HPDF_FAILD_TO_ALLOC_MEM, 0);
    inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(held->Deflated.constData()));
    inflater.avail_in = uInt(held->Deflated.size());
    Bytef piece[65536];
    qsizetype restored = 0;
    int result = Z_OK;
    // Unpacks in pieces of 64 KiB, so no second full-size buffer is needed: 150000 bytes come as
    // 65536, 65536 and 18928. Damaged or cut-off data ends the loop with a result other than
    // Z_STREAM_END, which the check after it refuses.
    while (result == Z_OK) {
        inflater.next_out = piece;
        inflater.avail_out = sizeof(piece);
        result = inflate(&inflater, Z_NO_FLUSH);
        const HPDF_UINT got = HPDF_UINT(sizeof(piece) - inflater.avail_out);
        if ((result == Z_OK || result == Z_STREAM_END) && got > 0) {
            if (HPDF_Stream_Write(Image->stream, piece, got) != HPDF_OK) {
                inflateEnd(&inflater);
                return Image->error->error_no;
            }
            restored += got;
        }
    }
    inflateEnd(&inflater);
    if (result != Z_STREAM_END || restored != held->Size)
        return HPDF_SetError(Image->error, HPDF_INVALID_IMAGE, 0);
    return HPDF_OK;
}

// Limits the unpacked pixels to one picture at a time during a save. The deflated copy stays, so a
// further save can restore them again.
HPDF_STATUS THaruDocument::DropPixels(HPDF_Dict Image) {
    HPDF_MemStream_FreeData(Image->stream);
    return HPDF_OK;
}

HPDF_Page THaruDocument::AddPage() {
    return CheckHandle(HPDF_AddPage(FDoc));
}

QByteArray THaruDocument::SaveToBytes() {
    Check(HPDF_SaveToStream(FDoc));
    const HPDF_UINT32 size = HPDF_GetStreamSize(FDoc);
    // The size call has no status to return, so an error in it shows only in what OnError
    // recorded.
    Check();
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    // Goes in as the room in the buffer and comes back as the number of bytes copied.
    HPDF_UINT32 read = size;
    const HPDF_STATUS status = HPDF_ReadFromStream(FDoc, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &read);
    // Reading exactly to the end may report the end of the stream.
    if (status == HPDF_STREAM_EOF && read == size && (FError.ErrorNo == HPDF_OK || FError.ErrorNo == HPDF_STREAM_EOF)) {
        // Clears both the record and the document's state, as Check does before throwing;
        // otherwise the next call would raise this expected end of stream.
        FError = {};
        HPDF_ResetError(FDoc);
    } else {
        Check(status);
    }
    // A short read would leave uninitialised bytes at the end of the result, so it is refused.
    if (read != size)
        throw EPDFLibError(QStringLiteral("ERROR: %1-0").arg(HPDF_STREAM_EOF));
    return bytes;
}

void THaruDocument::SetSize(HPDF_Page Page, HPDF_PageSizes Size, HPDF_PageDirection Direction) {
    Check(HPDF_Page_SetSize(Page, Size, Direction));
}

// The getter returns the figure itself and no status, so Check goes by the recorded error; Height
// works the same way.
float THaruDocument::Width(HPDF_Page Page) {
    const float width = HPDF_Page_GetWidth(Page);
    Check();
    return width;
}

float THaruDocument::Height(HPDF_Page Page) {
    const float height = HPDF_Page_GetHeight(Page);
    Check();
    return height;
}

void THaruDocument::SetFontAndSize(HPDF_Page Page, HPDF_Font Font, float Size) {
    Check(HPDF_Page_SetFontAndSize(Page, Font, Size));
}

void THaruDocument::SetRGBFill(HPDF_Page Page, float R, float G, float B) {
    Check(HPDF_Page_SetRGBFill(Page, R, G, B));
}

void THaruDocument::SetRGBStroke(HPDF_Page Page, float R, float G, float B) {
    Check(HPDF_Page_SetRGBStroke(Page, R, G, B));
}

void THaruDocument::SetTextRenderingMode(HPDF_Page Page, HPDF_TextRenderingMode Mode) {
    Check(HPDF_Page_SetTextRenderingMode(Page, Mode));
}

// Opens the text object that TextOut needs; EndText must close it before shapes or images are
// drawn on the page.
void THaruDocument::BeginText(HPDF_Page Page) {
    Check(HPDF_Page_BeginText(Page));
}

void THaruDocument::EndText(HPDF_Page Page) {
    Check(HPDF_Page_EndText(Page));
}

// A zero byte inside Text ends the output there, whereas MeasureText passes the length explicitly.
void THaruDocument::TextOut(HPDF_Page Page, float X, float Y, const QByteArray& Text) {
    // libharu takes a zero-terminated text; the QByteArray keeps its terminator.
    Check(HPDF_Page_TextOut(Page, X, Y, Text.constData()));
}

// Only adds the outline to the current path; nothing shows until FillStroke paints it with the
// fill and stroke colours set before.
void THaruDocument::Rectangle(HPDF_Page Page, float X, float Y, float Width, float Height) {
    Check(HPDF_Page_Rectangle(Page, X, Y, Width, Height));
}

void THaruDocument::FillStroke(HPDF_Page Page) {
    Check(HPDF_Page_FillStroke(Page));
}

void THaruDocument::DrawImage(HPDF_Page Page, HPDF_Image Image, float X, float Y, float Width, float Height) {
    Check(HPDF_Page_DrawImage(Page, Image, X, Y, Width, Height));
}

// Gives how many bytes of Text, not characters, fit into Width at the given font size. Word wrap
// is off, so the cut can fall inside a word, and character and word spacing count as 0. The length
// limit keeps the result within an int.
int THaruDocument::MeasureText(HPDF_Font Font, const QByteArray& Text, float Width, float Size) {
    if (Text.size() > std::numeric_limits<int>::max() / 2)
        throw EPDFLibError(QStringLiteral("ERROR: %1-0").arg(HPDF_STRING_OUT_OF_RANGE));
    const HPDF_UINT fitting =
        HPDF_Font_MeasureText(Font, reinterpret_cast<const HPDF_BYTE*>(Text.constData()), HPDF_UINT(Text.size()),
                              Width, Size, 0, 0, HPDF_FALSE, nullptr);
    Check();
    return int(fitting);
}

// In pixels of the source picture; the size on the page is chosen separately in DrawImage.
int THaruDocument::ImageWidth(HPDF_Image Image) {
    return int(HPDF_Image_GetWidth(Image));
}

int THaruDocument::ImageHeight(HPDF_Image Image) {
    return int(HPDF_Image_GetHeight(Image));
}
