#pragma once
// The blackboard list PDF: three blackboards to an A4 page, each as its
// number, a picture of the filled-in board and a column with its items, one
// PDF file per 150 blackboards ("list_01.pdf", "list_02.pdf", ...).
// TPDFCreator is the worker thread that makes them: it draws each board and
// its item column into temporary PNG files in a private folder of its own,
// places them on the page with libharu and removes them again.

#include "kokuban/UnitKokubanDataItem.h"

#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class TPdfBoardFonts;
class THaruDocument;

// What the board pictures of one list share: each type's template and each
// empty board, read and composed once.
class TKokubanPictureCache {
public:
    const TKokubanTmpl& Tmpl(int32_t AType);
    const QImage& EmptyBoard(int32_t AType, TKokubanColor AColor);

private:
    std::map<int32_t, std::unique_ptr<TKokubanTmpl>> FTmpls;
    std::map<std::pair<int32_t, TKokubanColor>, QImage> FBoards;
};

class TPDFCreator : public TThread {
    Q_OBJECT
public:
    enum class TPDFCreatorCallbackType { pcctStarted, pcctInterim, pcctCompleted, pcctAborted, pcctFailed };
    // Runs on the thread that created the creator while the creator waits.
    using TPDFCreatorCallback =
        std::function<void(TPDFCreator* Sender, TPDFCreatorCallbackType AType, int AProgress)>;

    static constexpr int KokubanPerFile = 150;
    static constexpr int KokubanPerPage = 3;
    // The footer of every page.
    static const QString FooterText;

    explicit TPDFCreator(QObject* AParent = nullptr);
    // Waits for the run to end.
    ~TPDFCreator() override;

    // The path the user chose; the files take numbered names beside it.
    const QString& PDFFilePath() const { return FPDFFilePath; }
    void SetPDFFilePath(const QString& Value) { FPDFFilePath = Value; }
    // Printed in every company box.
    const QString& CompanyName() const { return FCompanyName; }
    void SetCompanyName(const QString& Value) { FCompanyName = Value; }
    void SetCallback(TPDFCreatorCallback Value) { FCallback = std::move(Value); }
    // The boards in list order. The list is copied; the boards stay the
    // caller's and must outlive the run.
    void SetKokubanDataItems(const std::vector<TKokubanDataItem*>& AItems);
    void SetKokubanDataItems(const std::vector<TKokubanData*>& AItems);
    // The files written, in order.
    QStringList GetSaveFileList() const;

    // The file of chunk AChunk (from 0): the extension replaced by "_" and the
    // chunk's number (two digits at least) and the extension.
    static QString PdfFileName(const QString& AFilePath, int AChunk);
    // Whether a file of a list of that many boards exists.
    static bool PdfFileExists(const QString& AFilePath, int AKokubanCount);

    // Where slot ASlot (0 top, 2 bottom) of a page W x H points puts a board.
    struct TSlotLayout {
        QRectF PictureBox;
        QRectF TextBox;
        float NumberX = 0;
        float NumberY = 0;
    };
    static TSlotLayout SlotLayout(float W, float H, int ASlot);
    // A picture of AWidth x AHeight pixels scaled into the box by the smaller
    // ratio and centred.
    static QRectF FitImage(const QRectF& ABox, int AWidth, int AHeight);

    // The board's picture (1002 x 752): its empty board composed from the
    // template folder's pictures, the mamezu and every text of the template's
    // boxes. Raises when the template or a picture cannot be read.
    static QImage DrawKokubanImage(const TKokubanDataItem& AItem, const QString& ACompanyName,
                                   const QString& AHalfFontName, const QString& AFullFontName,
                                   TKokubanPictureCache& ACache);
    // The empty board of a type and colour.
    static QImage EmptyKokubanImage(int32_t AType, TKokubanColor AColor);
    // The text of the item column.
    static QString InfoText(const TKokubanDataItem& AItem);
    // The item column drawn for a text box of that size (points): white,
    // 752 pixels high, the text at the largest size from 30 down to 9 points
    // at which it fits.
    static QImage DrawInfoImage(const QString& AText, const QString& AFontName, const QSizeF& ABox);
    // The lines of the item column at a font: words wrap at spaces, a word
    // wider than the line breaks where it reaches the edge.
    static QStringList WrapInfoText(const QString& AText, const QFont& AFont, int AWidth);

protected:
    void run() override;

private:
    class TWork;

    void Execute();
    void CreatePDFFileEx(TWork& AWork, int AChunk);
    void Report(TPDFCreatorCallbackType AType, int AProgress);

    QString FPDFFilePath;
    QString FCompanyName;
    TPDFCreatorCallback FCallback;
    std::vector<const TKokubanDataItem*> FItems;
    QStringList FSaveFileList;
};
