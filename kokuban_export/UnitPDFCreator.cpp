/*
 * Turns a list of blackboards into PDF files, one file for each chunk of KokubanPerFile boards.
 * Execute works through the chunks on the creator's thread, joined by one helper thread when there
 * are several; both draw chunk numbers from a shared TWork, which also collects the saved names
 * and the first error. For each board, DrawKokubanImage fills in a copy of a cached empty board,
 * DrawInfoImage sets its data as text, and TListDocument places both pictures on the page. The
 * threads read the list without a lock, so the items must be set before the run starts and stay
 * unchanged until it ends.
 */
#include "kokuban_export/UnitPDFCreator.h"

#include "kokuban_export/UnitFontTextLines.h"
#include "kokuban_export/UnitFontUtils.h"

#include "Image/UnitPngImage.h"
#include "Log/UnitCorvelLogFile.h"
#include "platform/Bitmap.h"
#include "platform/CodePage.h"
#include "platform/DateUtils.h"
#include "platform/HaruPdf.h"
#include "platform/SpecialFolders.h"
#include "platform/SysUtils.h"

#include <QHashFunctions>
#include <QFile>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

namespace Text {
const QString Category = QStringLiteral("TPDFCreator");
const QString Started = QStringLiteral("started.");
const QString Completed = QStringLiteral("completed.");
const QString Aborted = QStringLiteral("aborted.");
const QString Failed = QStringLiteral("failed.");
const char16_t* const FailedDetail = u"Failed. %s raised : %s";
const char16_t* const BadMamezu = u"mamezu picture cannot be read. (%s)";
const char16_t* const CannotSave = u"Cannot create file \"%s\". %s";
// libharu's name for the horizontal Windows Shift_JIS encoding. It has to match the CP932 bytes
// that TextOut produces, and libharu knows it only after UseJPEncodings.
const char* const Encoding = "90ms-RKSJ-H";
const char16_t* const InfoSeparator = u"%s：%s";
} // namespace Text

// Page measures are in points, counted from the lower left corner as PDF does, so a larger Y lies
// higher on the page.
constexpr float FooterX = 36;
constexpr float FooterY = 6;
constexpr float TextSize = 12;
constexpr float NumberX = 36;
constexpr float NumberAboveBox = 6;
constexpr float PageMargin = 10;
constexpr float BandBottom = 22;
constexpr float BoxGap = 22;
// From here on the sizes are pixels of the drawn pictures, except the two font limits, which are
// points.
constexpr int InfoImageHeight = 752;
constexpr int InfoLargestPoints = 30;
constexpr int InfoSmallestPoints = 9;
constexpr int MamezuInset = 14;
constexpr int TextStartHeight = 60;
constexpr int CompanyStartHeight = 32;
constexpr int TextSmallestHeight = 17;
constexpr int TextLineSpace = 4;
constexpr int RemarksLineSpace = 2;
constexpr int AdjustByDateWidth = 80;

// The remarks font height of each size type, in board pixels.
int RemarksFontHeight(TKokubanFontSizeType ASize) {
    switch (ASize) {
    case TKokubanFontSizeType::kfstSmall:
        return 33;
    case TKokubanFontSizeType::kfstMiddle:
        break;
    case TKokubanFontSizeType::kfstLarge:
        return 67;
    case TKokubanFontSizeType::kfstBig:
        return 122;
    }
    // The middle size and a value outside the enumeration both end here.
    return 44;
}

struct TColorFiles {
    const char16_t* Front;
    const char16_t* FrontFallback;
    const char16_t* Background;
};

// Green, and a value the switch does not know, get the black files.
TColorFiles ColorFiles(TKokubanColor AColor) {
    switch (AColor) {
    case TKokubanColor::kcGreen:
        break;
    case TKokubanColor::kcWhite:
        return {u"white.png", u"white.png", u"white_background.png"};
    case TKokubanColor::kcJetBlack:
        return {u"jetblack.png", u"black.png", u"jetblack_background.png"};
    case TKokubanColor::kcYellow:
        return {u"yellow.png", u"white.png", u"yellow_background.png"};
    }
    return {u"black.png", u"black.png", u"black_background.png"};
}

bool DarkBoard(TKokubanColor AColor) {
    return AColor == TKokubanColor::kcGreen || AColor == TKokubanColor::kcJetBlack;
}

QString PlainBoardResource(TKokubanColor AColor) {
    switch (AColor) {
    case TKokubanColor::kcGreen:
        break;
    case TKokubanColor::kcWhite:
        return PngResource::KokubanBackWhite;
    case TKokubanColor::kcJetBlack:
        return PngResource::KokubanBackJetBlack;
    case TKokubanColor::kcYellow:
        return PngResource::KokubanBackYellow;
    }
    return PngResource::KokubanBackGreen;
}

// The picture's pixels as 8-bit RGB rows packed one after the other.
QByteArray PackedRgb(const QImage& APicture) {
    const QImage rgb = APicture.convertToFormat(QImage::Format_RGB888);
    const qsizetype rowBytes = qsizetype(rgb.width()) * 3;
    if (rgb.isNull() || rgb.bytesPerLine() == rowBytes)
        return QByteArray(reinterpret_cast<const char*>(rgb.constBits()), rowBytes * rgb.height());
    // QImage pads its rows to a multiple of 4 bytes, so a picture 5 pixels wide has 16 bytes per
    // row where the packed form needs 15. The rows are then copied one by one without the padding;
    // at a width of 4 there are 12 bytes either way and the block is taken whole.
    QByteArray rows(rowBytes * rgb.height(), Qt::Uninitialized);
    for (int y = 0; y < rgb.height(); ++y)
        memcpy(rows.data() + rowBytes * y, rgb.constScanLine(y), size_t(rowBytes));
    return rows;
}

int Progress(int ADone, int ATotal) {
    // Rounds to the nearest percent: 2 of 3 is 66.67, plus 0.5 is 67.17, cut to 67. The total must
    // not be 0, which holds because a report is made only for a board of the list.
    return int(std::trunc(double(ADone) * 100.0 / double(ATotal) + 0.5));
}

int PointsToPixels(int APoints) {
    // Converts at 96 dpi, with 36 as half of the divisor for rounding: 11 points give 1092 / 72 =
    // 15 pixels, where the exact value is 14.67.
    return (APoints * 96 + 36) / 72;
}

} // namespace

const QString TPDFCreator::FooterText = QStringLiteral(
    "※文字の内容（アルファベット・記号など）により、TarvisolPad上での改行位置が異なる場合がございます。");

// What one run shares between the threads that make its files: the fonts
// registered for it, gone with the object, the count of boards begun and the
// files written.
class TPDFCreator::TWork {
public:
    // The list of names gets its full length here and is never resized, so two threads can write
    // to different elements without a lock.
    explicit TWork(int AChunks) : FSaved(size_t(AChunks)) {}

    const TPdfBoardFonts& Fonts() const { return FFonts; }
    // The next chunk no thread has taken, or -1.
    int TakeChunk() {
        // The atomic increment gives each caller a different number. It runs on past the end,
        // which is why the result is compared with the number of chunks.
        const int chunk = FNextChunk++;
        return chunk < int(FSaved.size()) ? chunk : -1;
    }
    int BeginBoard() { return ++FBegun; }
    void Saved(int AChunk, const QString& AFileName) { FSaved[size_t(AChunk)] = AFileName; }
    // The files written, in list order.
    QStringList SavedFiles() const {
        QStringList files;
        for (const QString& file : FSaved)
            if (!file.isEmpty())
                files << file;
        return files;
    }
    // Another thread failed: the others stop at their next board.
    void Fail(std::exception_ptr AError) {
        // The first error is kept and later ones are dropped, since a single one is rethrown at
        // the end.
        const std::lock_guard lock(FLock);
        if (!FError)
            FError = std::move(AError);
        FFailed = true;
    }
    bool Failed() const { return FFailed; }
    // Reads the error without the lock, so it is for use after the helper thread has been joined.
    void RaiseFailure() {
        if (FError)
            std::rethrow_exception(FError);
    }
    // Reports of the threads come one after another.
    std::mutex& ReportLock() { return FReportLock; }

private:
    TPdfBoardFonts FFonts;
    std::atomic<int> FNextChunk = 0;
    std::atomic<int> FBegun = 0;
    std::atomic<bool> FFailed = false;
    std::vector<QString> FSaved;
    std::mutex FLock;
    std::mutex FReportLock;
    std::exception_ptr FError;
};

TPDFCreator::TPDFCreator(QObject* AParent) : TThread(AParent) {
    SilenceReportsOnTerminate();
}

TPDFCreator::~TPDFCreator() {
    TerminateAndWait();
}

void TPDFCreator::SetKokubanDataItems(const std::vector<TKokubanDataItem*>& AItems) {
    // The pointers are stored as given, so the boards have to outlive the run. Nulls are left out
    // here, which lets the drawing code dereference the entries unchecked.
    FItems.clear();
    for (TKokubanDataItem* item : AItems)
        if (item)
            FItems.push_back(item);
}

void TPDFCreator::SetKokubanDataItems(const std::vector<TKokubanData*>& AItems) {
    FItems.clear();
    for (TKokubanData* data : AItems)
        if (data && data->KokubanDataItem())
            FItems.push_back(data->KokubanDataItem());
}

QStringList TPDFCreator::GetSaveFileList() const {
    return FSaveFileList;
}

QString TPDFCreator::PdfFileName(const QString& AFilePath, int AChunk) {
    // The number goes between name and extension and starts at 1: list.pdf with chunk 0 becomes
    // list_01.pdf.
    return ChangeFileExt(AFilePath, Format(u"_%.2d", {AChunk + 1}) + ExtractFileExt(AFilePath));
}

bool TPDFCreator::PdfFileExists(const QString& AFilePath, int AKokubanCount) {
    // Division rounding up: one board more than a full file already needs a second one. One
    // existing file among the expected names is enough for true.
    const int files = (AKokubanCount + KokubanPerFile - 1) / KokubanPerFile;
    for (int k = 0; k < files; ++k)
        if (QFileInfo::exists(PdfFileName(AFilePath, k)))
            return true;
    return false;
}

TPDFCreator::TSlotLayout TPDFCreator::SlotLayout(float W, float H, int ASlot) {
    // Three bands share the height left by the margins. On a page of 595 x 842, a band is 820 / 3
    // = 273.33 high and its boxes 251.33; slot 0, the top one, starts at 2 * 273.33 + 22 = 568.67
    // and slot 2 at 22. Of the usable width of 575, the picture takes 383.33 from x = 10 and the
    // text the last third, from 393.33.
    const float band = (H - 12 - 10) / 3;
    const float boxHeight = band - BoxGap;
    const float bottom = band * float(2 - ASlot) + BandBottom;
    const float usable = W - 2 * PageMargin;
    TSlotLayout layout;
    layout.PictureBox = QRectF(PageMargin, bottom, usable * 2 / 3, boxHeight);
    layout.TextBox = QRectF(usable * 2 / 3 + PageMargin, bottom, usable / 3, boxHeight);
    layout.NumberX = NumberX;
    layout.NumberY = bottom + boxHeight + NumberAboveBox;
    return layout;
}

QRectF TPDFCreator::FitImage(const QRectF& ABox, int AWidth, int AHeight) {
    if (AWidth <= 0 || AHeight <= 0)
        return {};
    // The smaller ratio keeps the whole picture inside the box. A picture of 400 x 300 in a box of
    // 300 x 150 has ratios 0.75 and 0.5, so it becomes 200 x 150 and is moved 50 to the right to
    // be centred.
    const double scale = std::min(ABox.width() / AWidth, ABox.height() / AHeight);
    const double width = AWidth * scale;
    const double height = AHeight * scale;
    return QRectF(ABox.x() + (ABox.width() - width) / 2, ABox.y() + (ABox.height() - height) / 2, width, height);
}

QImage TPDFCreator::EmptyKokubanImage(int32_t AType, TKokubanColor AColor) {
    const QString folder = IncludeTrailingPathDelimiter(GetKokubanTmplTypeFolder(AType));
    const TColorFiles files = ColorFiles(AColor);
    QString front = folder + QString::fromUtf16(files.Front);
    // The fallback has another name only for jet black and yellow. Whichever name is chosen, the
    // next test checks that the file is there.
    if (!FileExists(front))
        front = folder + QString::fromUtf16(files.FrontFallback);
    QImage board;
    if (FileExists(front)) {
        board = ComposeKokubanPng(front, folder + QString::fromUtf16(files.Background), int(AColor));
    } else {
        // Before the type's pictures have been downloaded: the board picture
        // the template offers, else the plain board of the colour.
        board = TKokubanTmpl::GetKokubanLargeImage(AType, AColor);
        if (board.isNull())
            board = LoadPngResource(PlainBoardResource(AColor));
    }
    // The template's boxes are in board pixels, whatever size the pictures have.
    if (board.size() != QSize(KokubanBoardWidth, KokubanBoardHeight))
        board = board.scaled(KokubanBoardWidth, KokubanBoardHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    MakeBitmap24(board);
    return board;
}

const TKokubanTmpl& TKokubanPictureCache::Tmpl(int32_t AType) {
    // The template sits behind a pointer, so the reference handed out stays valid while later
    // types are added to the cache.
    std::unique_ptr<TKokubanTmpl>& tmpl = FTmpls[AType];
    if (!tmpl)
        tmpl = std::make_unique<TKokubanTmpl>(AType);
    return *tmpl;
}

const QImage& TKokubanPictureCache::EmptyBoard(int32_t AType, TKokubanColor AColor) {
    // A null image marks a board not made yet; its first use composes it and later boards of the
    // same type and colour reuse it.
    QImage& board = FBoards[{AType, AColor}];
    if (board.isNull())
        board = TPDFCreator::EmptyKokubanImage(AType, AColor);
    return board;
}

QImage TPDFCreator::DrawKokubanImage(const TKokubanDataItem& AItem, const QString& ACompanyName,
                                     const QString& AHalfFontName, const QString& AFullFontName,
                                     TKokubanPictureCache& ACache) {
    const TKokubanTmpl& tmpl = ACache.Tmpl(AItem.KokubanType());
    // The drawing goes onto a copy, so the cached board stays empty for the next item.
    QImage board = ACache.EmptyBoard(AItem.KokubanType(), AItem.KokubanColor()).copy();
    QPainter canvas(&board);
    canvas.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);

    const QString mamezuPath = AItem.ExternalImageData().FilePath();
    // A path whose file no longer exists just leaves the space blank, whereas a file that exists
    // but cannot be decoded throws and so fails the run.
    if (tmpl.MamezuExists() && !mamezuPath.isEmpty() && FileExists(mamezuPath)) {
        QImageReader reader(mamezuPath);
        const QImage mamezu = reader.read();
        if (mamezu.isNull())
            throw EInvalidGraphic(Format(Text::BadMamezu, {mamezuPath}));
        // With a space of 228 x 128, the inset of 14 on each side leaves 200 x 100. A picture of
        // 100 x 200 shrinks to 50 x 100 and is set against the right side, at 228 - 14 - 50 = 164
        // from the left, and centred vertically. A space with nothing left inside the inset is
        // skipped, as there is no size to scale to.
        const QSize room(tmpl.MamezuWidth() - 2 * MamezuInset, tmpl.MamezuHeight() - 2 * MamezuInset);
        if (room.width() > 0 && room.height() > 0) {
            const QSize size = mamezu.size().scaled(room, Qt::KeepAspectRatio);
            const QRect target(tmpl.MamezuLeft() + tmpl.MamezuWidth() - MamezuInset - size.width(),
                               tmpl.MamezuTop() + (tmpl.MamezuHeight() - size.height()) / 2, size.width(),
                               size.height());
            canvas.drawImage(target, mamezu);
        }
    }

    canvas.setPen(DarkBoard(AItem.KokubanColor()) ? Qt::white : Qt::black);
    // Date fields show the day the file is made, not a value stored in the item.
    const QString today = FormatDateTime(u"yyyy/mm/dd", Now());
    const QRect boardRect(0, 0, KokubanBoardWidth, KokubanBoardHeight);
    for (int f = 0; f < tmpl.FieldCount(); ++f) {
        const TKokubanField& field = tmpl.GetField(f);
        for (int e = 0; e < field.EntryCount(); ++e) {
            const TKokubanEntry& entry = field.GetEntry(e);
            const bool isValue = entry.EntryType != TKokubanEntryType::ketTitle;
            const bool isCompany = isValue && field.FieldType() == TKokubanFieldType::kftCompany;
            const bool isRemarks = isValue && field.FieldType() == TKokubanFieldType::kftComment;
            QString text;
            if (!isValue)
                text = AItem.GetTitle(field.FieldName());
            else if (isCompany)
                text = ACompanyName;
            else if (field.FieldType() == TKokubanFieldType::kftDate)
                text = today;
            else
                text = AItem.GetValue(field.FieldName());
            if (text.isEmpty())
                continue;
            text.replace(u'\t', u' ');

            QRect box(entry.Left + 4, entry.Top + 2, entry.Width - 8, entry.Height - 4);
            // The extra width is added before the clipping below, so a widened company box still
            // ends at the board's edge: an entry 300 wide gives 292 after the inset and 372 with
            // the addition.
            if (isCompany && entry.AdjustWidthByDate)
                box.setWidth(box.width() + AdjustByDateWidth);
            box = box.intersected(boardRect);
            if (box.isEmpty())
                continue;

            TFontTextLines lines(text, AHalfFontName, AFullFontName);
            TKokubanHorzAlign horz = entry.HorzAlign;
            TKokubanVertAlign vert = entry.VertAlign;
            if (isRemarks) {
                // Remarks keep the font height chosen for the board and are wrapped to the box
                // width, while the other texts below are shrunk to fit.
                lines.AnalyzeTextWidth(RemarksFontHeight(AItem.KokubanFontSizeType()), RemarksLineSpace);
                lines.CalcTextHeight(box.width());
                // The item's own alignment takes precedence over the template's, which remains in
                // force when the item has no such entry.
                if (const TDataItem2* remarks = AItem.GetDataItem(field.FieldName())) {
                    horz = remarks->ValueHAlign();
                    vert = remarks->ValueVAlign();
                }
            } else {
                // The company name starts at 32 and other texts, titles included, at 60; neither
                // is set smaller than 17.
                lines.FitInto(box.size(), isCompany ? CompanyStartHeight : TextStartHeight, TextSmallestHeight,
                              TextLineSpace);
            }
            lines.DrawText(canvas, box, horz, vert);
        }
    }
    return board;
}

QString TPDFCreator::InfoText(const TKokubanDataItem& AItem) {
    // Titles and values can carry backspace characters (U+0008), which are taken out before they
    // are shown.
    const auto clean = [](QString s) { return s.remove(u'\b'); };
    QString text;
    for (int i = 0; i < AItem.DataCount(); ++i) {
        const TDataItem2* item = AItem.GetDataItem(i);
        switch (item->FieldType()) {
        case TKokubanFieldType::kftComment:
            // The breaks set the remarks off with a blank line before and after them. Empty
            // remarks add nothing, so they leave no gap.
            if (!item->Value().isEmpty())
                text += QStringLiteral("\r\n") + item->Value() + QStringLiteral("\r\n\r\n");
            break;
        case TKokubanFieldType::kftKoujiName:
        case TKokubanFieldType::kftCompany:
        case TKokubanFieldType::kftDate:
            break;
        default:
            text += Format(Text::InfoSeparator, {clean(item->Title()), clean(item->Value())}) + QStringLiteral("\r\n");
            break;
        }
    }
    return text;
}

QStringList TPDFCreator::WrapInfoText(const QString& AText, const QFont& AFont, int AWidth) {
    const QFontMetrics metrics(AFont);
    QStringList lines;
    QString normalised = AText;
    // The pair has to be replaced first; if the single carriage return came first, each CR LF
    // would turn into two line breaks.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    for (const QString& paragraph : normalised.split(u'\n')) {
        QString line;
        qsizetype i = 0;
        while (i < paragraph.size()) {
            const bool space = paragraph[i] == u' ';
            qsizetype j = i;
            while (j < paragraph.size() && (paragraph[j] == u' ') == space)
                ++j;
            const QString token = paragraph.mid(i, j - i);
            // Spaces hang at the end of a line; a word moves to the next line
            // when it does not fit, and is broken only when it is wider than a
            // whole line.
            if (space || metrics.horizontalAdvance(line + token) <= AWidth) {
                line += token;
                i = j;
                continue;
            }
            // The token is not consumed here: the line is closed and the loop tries the same token
            // again on an empty one. If it is still too wide there, it falls through to the
            // splitting below, so the loop cannot repeat this step for one token.
            if (!line.trimmed().isEmpty()) {
                lines << line;
                line.clear();
                continue;
            }
            for (qsizetype k = i; k < j;) {
                // The two halves of a surrogate pair are taken together, since a break between
                // them would leave two invalid characters.
                const qsizetype length =
                    token[k - i].isHighSurrogate() && k + 1 < j && paragraph[k + 1].isLowSurrogate() ? 2 : 1;
                const QString character = paragraph.mid(k, length);
                // The test for an empty line puts at least one character on each line, even when
                // the width is less than that character. With room for four equal characters,
                // abcdefghij becomes abcd, efgh and ij, and the next token continues after ij.
                if (!line.isEmpty() && metrics.horizontalAdvance(line + character) > AWidth) {
                    lines << line;
                    line.clear();
                }
                line += character;
                k += length;
            }
            i = j;
        }
        // Added even when empty, so blank lines between paragraphs are kept and count towards the
        // height.
        lines << line;
    }
    return lines;
}

QImage TPDFCreator::DrawInfoImage(const QString& AText, const QString& AFontName, const QSizeF& ABox) {
    // The picture gets the proportions of its box, so FitImage later fills the box almost exactly.
    // A box of 191.67 x 251.33 gives 191.67 * 752 / 251.33 = 573.5, which ends as 573 pixels.
    const int width = std::max(1, int(std::trunc(ABox.width() * InfoImageHeight / ABox.height() + 0.5)));
    QImage image = NewBitmap24(width, InfoImageHeight);
    image.fill(Qt::white);
    QFont font(AFontName);
    QStringList lines;
    // Tries 30 points (40 pixels) first and goes down to 9 (12 pixels), wrapping anew each time
    // because the breaks depend on the font. If even 9 points are too high, the loop ends with
    // that font and its lines, and the drawing below stops at the bottom edge.
    for (int points = InfoLargestPoints; points >= InfoSmallestPoints; --points) {
        font.setPixelSize(PointsToPixels(points));
        lines = WrapInfoText(AText, font, width);
        if (lines.size() * QFontMetrics(font).height() <= InfoImageHeight)
            break;
    }
    QPainter canvas(&image);
    canvas.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    canvas.setPen(Qt::black);
    canvas.setFont(font);
    const QFontMetrics metrics(font);
    for (int i = 0; i < lines.size(); ++i) {
        const int top = i * metrics.height();
        // Only whole lines are shown.
        if (top + metrics.height() > InfoImageHeight)
            break;
        // drawText places the baseline at the point, so the ascent is added to get from the top of
        // the line to it.
        canvas.drawText(QPoint(0, top + metrics.ascent()), lines[i]);
    }
    return image;
}

namespace {

// A PDF of one chunk: the page, font and picture steps in libharu terms.
class TListDocument {
public:
    explicit TListDocument(const QString& AFontFile) {
        FDoc.SetPageMode(HPDF_PAGE_MODE_USE_THUMBS);
        FDoc.SetCompressionMode(HPDF_COMP_ALL);
        // Has to come before GetFont, which asks for one of the Japanese encodings registered
        // here.
        FDoc.UseJPEncodings();
        const QString fontName = FDoc.LoadTTFontFromFile(AFontFile, true);
        FFont = FDoc.GetFont(fontName, Text::Encoding);
    }

    THaruDocument& Doc() { return FDoc; }

    void NewPage() {
        FPage = FDoc.AddPage();
        FDoc.SetSize(FPage, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
        FWidth = FDoc.Width(FPage);
        FHeight = FDoc.Height(FPage);
    }
    float Width() const { return FWidth; }
    float Height() const { return FHeight; }

    // Text in CP932 at (x, y); a text that would pass the page's right
    // margin is set smaller until it fits.
    void TextOut(float X, float Y, const QString& AText) {
        const QByteArray bytes = UnicodeToAnsi(AText);
        float size = TextSize;
        // The right margin equals the left one: at x = 36 on a page 595 wide, 523 points remain.
        const float room = FWidth - 2 * X;
        // MeasureText tells how many bytes fit into the room, so fewer than the whole text means
        // it is too wide. The size drops from 12 in steps of 0.5 and stops at 4, whether the text
        // fits by then or not.
        while (size > 4 && FDoc.MeasureText(FFont, bytes, room, size) < bytes.size())
            size -= 0.5f;
        FDoc.SetFontAndSize(FPage, FFont, size);
        FDoc.SetRGBFill(FPage, 0, 0, 0);
        FDoc.SetTextRenderingMode(FPage, HPDF_FILL);
        FDoc.BeginText(FPage);
        FDoc.TextOut(FPage, X, Y, bytes);
        FDoc.EndText(FPage);
    }

    // The picture scaled into the box and centred; a white board gets a grey
    // frame one point around it. A picture goes to libharu as its pixels, and
    // the same picture is loaded into the document only once.
    void PlacePicture(const QImage& APicture, const QRectF& ABox, bool AFrame) {
        HPDF_Image image = LoadImage(APicture);
        if (!image)
            return;
        const QRectF drawn = TPDFCreator::FitImage(ABox, THaruDocument::ImageWidth(image),
                                                   THaruDocument::ImageHeight(image));
        // The grey rectangle is filled and then covered by the picture, which leaves just the rim
        // of one point visible. Drawn after the picture, it would hide it.
        if (AFrame) {
            FDoc.SetRGBStroke(FPage, 0.5, 0.5, 0.5);
            FDoc.SetRGBFill(FPage, 0.5, 0.5, 0.5);
            FDoc.Rectangle(FPage, float(drawn.x() - 1), float(drawn.y() - 1), float(drawn.width() + 2),
                           float(drawn.height() + 2));
            FDoc.FillStroke(FPage);
        }
        FDoc.DrawImage(FPage, image, float(drawn.x()), float(drawn.y()), float(drawn.width()),
                       float(drawn.height()));
    }

private:
    // A picture that was not written leaves its box empty (nullptr).
    HPDF_Image LoadImage(const QImage& APicture) {
        const QByteArray key = PictureKey(APicture);
        if (const auto found = FImages.find(key); found != FImages.end())
            return found->second;
        const QByteArray pixels = PackedRgb(APicture);
        if (pixels.isEmpty())
            return nullptr;
        HPDF_Image image =
            FDoc.LoadRawRgbImage(reinterpret_cast<const uchar*>(pixels.constData()), APicture.width(), APicture.height());
        FImages.emplace(key, image);
        return image;
    }

    // Tells pictures apart by their size and two hashes of their pixels.
    static QByteArray PictureKey(const QImage& APicture) {
        const auto bits = reinterpret_cast<const char*>(APicture.constBits());
        const size_t size = size_t(APicture.sizeInBytes());
        QByteArray key;
        // Size and format are part of the key because the same bytes can stand for different
        // pictures, such as 10 x 20 and 20 x 10 pixels of one colour.
        for (const size_t value : {size_t(APicture.width()), size_t(APicture.height()), size_t(APicture.format()),
                                   qHashBits(bits, size, 0x2545F491u), qHashBits(bits, size, 0x9E3779B9u)})
            key.append(reinterpret_cast<const char*>(&value), sizeof(value));
        return key;
    }

    THaruDocument FDoc;
    HPDF_Font FFont = nullptr;
    HPDF_Page FPage = nullptr;
    float FWidth = 0;
    float FHeight = 0;
    // The handles belong to FDoc, so this cache is good for this one document and cannot be shared
    // between files.
    std::map<QByteArray, HPDF_Image> FImages;
};

} // namespace

void TPDFCreator::CreatePDFFileEx(TWork& AWork, int AChunk) {
    if (Terminated() || AWork.Failed())
        return;
    const int total = int(FItems.size());
    const int first = AChunk * KokubanPerFile;
    // The last chunk takes what is left of the list, which may be less than a full file.
    const int count = std::min(KokubanPerFile, total - first);
    // The cache and the document are local to the call, so the two threads share neither and need
    // no lock for them.
    TKokubanPictureCache pictures;
    TListDocument pdf(PdfFontSettings::PdfFontFile());
    for (int i = 0; i < count; ++i) {
        {
            // Counting and reporting happen under one lock. Otherwise a thread could count board
            // 5, be overtaken by the report for board 6, and make the progress go backwards.
            const std::lock_guard lock(AWork.ReportLock());
            Report(TPDFCreatorCallbackType::pcctInterim, Progress(AWork.BeginBoard(), total));
        }
        if (i % KokubanPerPage == 0) {
            pdf.NewPage();
            pdf.TextOut(FooterX, FooterY, FooterText);
        }
        if (Terminated() || AWork.Failed())
            break;
        const TKokubanDataItem& item = *FItems[size_t(first + i)];
        const TSlotLayout slot = SlotLayout(pdf.Width(), pdf.Height(), i % KokubanPerPage);
        // Numbers run through the whole list, so the second file goes on where the first one ends.
        pdf.TextOut(slot.NumberX, slot.NumberY, QString::number(first + i + 1));

        pdf.PlacePicture(DrawKokubanImage(item, FCompanyName, AWork.Fonts().HalfFamily(), AWork.Fonts().FullFamily(),
                                          pictures),
                         slot.PictureBox, item.KokubanColor() == TKokubanColor::kcWhite);
        pdf.PlacePicture(DrawInfoImage(InfoText(item), AWork.Fonts().InfoFamily(), slot.TextBox.size()),
                         slot.TextBox, false);
    }
    // A break out of the loop also leads here, and a file with boards missing is not written.
    if (Terminated() || AWork.Failed())
        return;
    const QString fileName = PdfFileName(FPDFFilePath, AChunk);
    QString error;
    if (!SaveWholeFile(fileName, pdf.Doc().SaveToBytes(), &error))
        throw EFCreateError(Format(Text::CannotSave, {fileName, error}));
    AWork.Saved(AChunk, fileName);
}

void TPDFCreator::CreateChunks(TWork& AWork) {
    for (int chunk; (chunk = AWork.TakeChunk()) >= 0 && !Terminated() && !AWork.Failed();) {
        try {
            CreatePDFFileEx(AWork, chunk);
        } catch (...) {
            // An exception that left the helper's thread function would end the program, so errors
            // are stored in the shared work and rethrown by Execute. Storing one also stops this
            // loop, as its condition tests Failed.
            AWork.Fail(std::current_exception());
        }
    }
}

void TPDFCreator::Report(TPDFCreatorCallbackType AType, int AProgress) {
    switch (AType) {
    case TPDFCreatorCallbackType::pcctStarted:
        AddLog(Text::Category, Text::Started);
        break;
    case TPDFCreatorCallbackType::pcctCompleted:
        AddLog(Text::Category, Text::Completed);
        break;
    case TPDFCreatorCallbackType::pcctAborted:
        AddLog(Text::Category, Text::Aborted);
        break;
    case TPDFCreatorCallbackType::pcctFailed:
        AddLog(Text::Category, Text::Failed);
        break;
    case TPDFCreatorCallbackType::pcctInterim:
        break;
    }
    // Once a termination is requested, the wizard no longer listens.
    if (!FCallback || Terminated())
        return;
    Synchronize(
        [&] { FCallback(this, AType, AProgress); },
        LastUnlessOneOf(AType, {TPDFCreatorCallbackType::pcctStarted, TPDFCreatorCallbackType::pcctInterim}));
}

void TPDFCreator::Execute() {
    Report(TPDFCreatorCallbackType::pcctStarted, 0);
    {
        const int chunks = (int(FItems.size()) + KokubanPerFile - 1) / KokubanPerFile;
        TWork work(chunks);
        {
            // A long list makes two files at a time; each file is one thread's.
            std::jthread helper;
            // An empty list gives 0 chunks: no thread is started, no file is written, and the run
            // still ends as completed.
            if (chunks > 1)
                helper = std::jthread([&] { CreateChunks(work); });
            // This thread takes chunks too. When it runs out, the end of the block joins the
            // helper, so the names and the error below are read with no other thread still
            // writing.
            CreateChunks(work);
        }
        // Taken over before the error is raised, so files finished before a failure are still in
        // the list.
        FSaveFileList << work.SavedFiles();
        work.RaiseFailure();
    }
    Report(Terminated() ? TPDFCreatorCallbackType::pcctAborted
                                     : TPDFCreatorCallbackType::pcctCompleted,
           100);
}

void TPDFCreator::run() {
    try {
        Execute();
    } catch (const std::exception& e) {
        // The details go only into the log; the callback learns just that the run failed.
        AddLog(Text::Category, Format(Text::FailedDetail, {ExceptionClassName(e), ExceptionMessage(e)}));
        Report(TPDFCreatorCallbackType::pcctFailed, 100);
    }
}
