#pragma once
// libharu (libhpdf), the PDF writer, behind a small C++ face. libharu reports
// an error by calling an error handler from inside its C code; an exception
// thrown from there would cross C frames, so the handler only records the
// error and every call below checks the record afterwards and raises
// EPDFLibError from C++. A document is freed with its object, whatever way
// the caller leaves, and with it every font and image it loaded.

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <hpdf.h>

// A libharu failure: "ERROR: <error number>-<detail number>".
TARVISOL_EXCEPTION(EPDFLibError, Exception);

class THaruDocument {
public:
    // HPDF_New; raises EPDFLibError when libharu cannot make a document.
    THaruDocument();
    ~THaruDocument();
    THaruDocument(const THaruDocument&) = delete;
    THaruDocument& operator=(const THaruDocument&) = delete;

    void SetPageMode(HPDF_PageMode Mode);
    void SetCompressionMode(HPDF_UINT Mode);
    void UseJPEncodings();
    // Loads a TrueType font file (not a collection); gives the name to ask
    // GetFont for.
    QString LoadTTFontFromFile(const QString& Path, bool Embedding);
    HPDF_Font GetFont(const QString& FontName, const char* EncodingName);
    HPDF_Image LoadPngImageFromFile(const QString& Path);
    // An 8-bit RGB picture from its pixels, rows packed (3 * Width bytes each,
    // top row first). The document keeps the pixels deflated and gives them to
    // libharu only while it writes the picture, so a long document does not
    // hold every picture whole; the PDF is the same as from a PNG of them.
    HPDF_Image LoadRawRgbImage(const uchar* Pixels, int Width, int Height);
    HPDF_Page AddPage();
    // The whole document as PDF bytes.
    QByteArray SaveToBytes();

    // Page operations, each checked like the document's.
    void SetSize(HPDF_Page Page, HPDF_PageSizes Size, HPDF_PageDirection Direction);
    float Width(HPDF_Page Page);
    float Height(HPDF_Page Page);
    void SetFontAndSize(HPDF_Page Page, HPDF_Font Font, float Size);
    void SetRGBFill(HPDF_Page Page, float R, float G, float B);
    void SetRGBStroke(HPDF_Page Page, float R, float G, float B);
    void SetTextRenderingMode(HPDF_Page Page, HPDF_TextRenderingMode Mode);
    void BeginText(HPDF_Page Page);
    void EndText(HPDF_Page Page);
    // Text holds the bytes of the font's encoding (CP932 for "90ms-RKSJ-H").
    void TextOut(HPDF_Page Page, float X, float Y, const QByteArray& Text);
    void Rectangle(HPDF_Page Page, float X, float Y, float Width, float Height);
    void FillStroke(HPDF_Page Page);
    void DrawImage(HPDF_Page Page, HPDF_Image Image, float X, float Y, float Width, float Height);
    // How many bytes of Text fit in Width at Size, without word wrap (a
    // double-byte character is never split).
    int MeasureText(HPDF_Font Font, const QByteArray& Text, float Width, float Size);

    static int ImageWidth(HPDF_Image Image);
    static int ImageHeight(HPDF_Image Image);

private:
    struct TErrorRecord {
        HPDF_STATUS ErrorNo = HPDF_OK;
        HPDF_STATUS DetailNo = 0;
    };
    static void HPDF_STDCALL OnError(HPDF_STATUS ErrorNo, HPDF_STATUS DetailNo, void* UserData);
    // Raises EPDFLibError for a recorded error or a failed status, and clears
    // the document's error state first.
    void Check(HPDF_STATUS Status = HPDF_OK);
    // A handle libharu gave back; null means it failed.
    template <typename T> T CheckHandle(T Handle) {
        Check(Handle ? HPDF_OK : HPDF_FAILD_TO_ALLOC_MEM);
        return Handle;
    }

    // The pixels of a picture loaded by LoadRawRgbImage, until the document goes.
    struct THeldPixels {
        QByteArray Deflated;
        qsizetype Size = 0;
    };
    static HPDF_STATUS RestorePixels(HPDF_Dict Image);
    static HPDF_STATUS DropPixels(HPDF_Dict Image);

    TErrorRecord FError;
    HPDF_Doc FDoc = nullptr;
    std::deque<THeldPixels> FHeldPixels;
};
