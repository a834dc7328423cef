/*
 * Checks how blackboards become PDF lists, from the single calculations up to whole runs. The
 * static functions for file names, page layout, picture scaling and item text are called directly
 * with tables of cases, and the text splitter is measured and drawn into images with the board
 * fonts. The tests of whole runs fill FBoards, let Run drive a creator to its end and compare its
 * reports, its log and the files it wrote. Finished pages are read back as text and as rendered
 * pixels, with the same layout functions giving the places to look at. The fixture pins the clock
 * and uses a home folder of its own.
 */
#include "kokuban_export/UnitPDFCreator.h"

#include "kokuban_export/UnitFontTextLines.h"
#include "kokuban_export/UnitFontUtils.h"

#include "ExportTestSupport.h"
#include "ScopedLog.h"
#include "TestSupport.h"
#include "platform/Bitmap.h"
#include "platform/DateUtils.h"

#include <QDir>
#include <QFontDatabase>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using exporttest::MakeBoard;
using Type = TPDFCreator::TPDFCreatorCallbackType;

// A4 as libharu gives it, in points.
constexpr float A4Width = 595.276f;
// PDF coordinates start at the bottom of the page, so this height is also needed to turn a y value
// into a pixel row of a rendered page.
constexpr float A4Height = 841.89f;

struct Reported {
    Type Kind;
    int Progress;
};

// Members are set up before SetUp runs, so the isolated home is in place when the front pictures
// are written. A test fills FBoards and then calls Run, which reads the boards from there.
class PDFCreator : public ::testing::Test {
protected:
    // Pictures are written for types 0, 5 and 6, the types this fixture's tests use. A test with a
    // board of another type has to add it here.
    void SetUp() override {
        SetNowForTesting(QDateTime(QDate(2024, 3, 5), QTime(9, 58, 30)));
        for (int type : {0, 5, 6})
            exporttest::WriteFrontPictures(type);
    }
    // The pinned time is global, so an empty date and time is passed to keep it from reaching the
    // tests that follow.
    void TearDown() override { SetNowForTesting(QDateTime()); }

    // Runs a creator over the boards into AFile and keeps its reports.
    std::vector<Reported> Run(TPDFCreator& creator, const QString& AFile,
                              const std::function<void(TPDFCreator*, Type)>& AOnReport = {}) {
        // The reports and the raw board pointers are locals of this method and the creator refers
        // to them, so the run has to end before Run returns. FBoards keeps ownership and must not
        // change meanwhile.
        std::vector<Reported> reports;
        std::vector<TKokubanDataItem*> items;
        for (const auto& board : FBoards)
            items.push_back(board.get());
        creator.SetKokubanDataItems(items);
        creator.SetPDFFilePath(AFile);
        creator.SetCompanyName(QStringLiteral("株式会社モルヴィ建設"));
        // The report is stored before AOnReport is called, so a report that triggers a termination
        // is still part of the result.
        creator.SetCallback([&](TPDFCreator* sender, Type kind, int progress) {
            EXPECT_EQ(sender, &creator);
            reports.push_back({kind, progress});
            if (AOnReport)
                AOnReport(sender, kind);
        });
        // EXPECT is used because gtest's ASSERT macros return without a value and so do not
        // compile in a method that returns one.
        EXPECT_TRUE(testsupport::RunToEnd(creator));
        return reports;
    }

    // Lists files and folders, hidden ones included, that a run left in the temporary folder. The
    // folder is read from TMPDIR. If that were unset, Qt would give an empty name and QDir would
    // look in the working folder.
    QStringList LeftoverTemporaries() const {
        return QDir(qEnvironmentVariable("TMPDIR"))
            .entryList({QStringLiteral("TarvisolPad*")}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    testsupport::IsolatedHome FHome;
    testsupport::TempDir FOut;
    std::vector<std::unique_ptr<TKokubanDataItem>> FBoards;
};

// The chunk counts from 0 and the name from 1, with at least two digits, so chunk 99 becomes _100.
// The number goes before the extension of the file name. A dot in a folder name does not count as
// one, and without an extension the number goes at the end.
TEST(PDFCreatorNames, EachChunkTakesANumberedName) {
    const struct {
        const char* Base;
        int Chunk;
        const char* Expected;
    } cases[] = {
        {"/pc/list.pdf", 0, "/pc/list_01.pdf"},
        {"/pc/list.pdf", 1, "/pc/list_02.pdf"},
        {"/pc/list.pdf", 99, "/pc/list_100.pdf"},
        {"/pc/黒板プレビュー_0305.pdf", 0, "/pc/黒板プレビュー_0305_01.pdf"},
        {"/pc/list", 0, "/pc/list_01"},
        {"/pc/a.b/list.PDF", 2, "/pc/a.b/list_03.PDF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Base);
        EXPECT_EQ(TPDFCreator::PdfFileName(QString::fromUtf8(c.Base), c.Chunk), QString::fromUtf8(c.Expected));
    }
}

// The number of boards decides which names are looked for, at 150 boards a file: 150 boards look
// for _01 alone, 151 also for _02, and 0 for nothing.
TEST(PDFCreatorNames, ExistenceLooksAtEveryFileOfTheList) {
    const struct {
        const char* Name;
        std::vector<const char*> Present;
        int Count;
        bool Exists;
    } cases[] = {
        {"nothing there", {}, 151, false},
        {"the first of two", {"list_01.pdf"}, 151, true},
        {"the second of two", {"list_02.pdf"}, 151, true},
        {"a third file is not part of 151 boards", {"list_03.pdf"}, 151, false},
        {"150 boards make one file", {"list_02.pdf"}, 150, false},
        {"the base name itself is never written", {"list.pdf"}, 3, false},
        {"no boards, no files", {"list_01.pdf"}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets an empty folder, so a file laid down for one case cannot make the next
        // one true.
        testsupport::TempDir dir;
        for (const char* name : c.Present)
            testsupport::WriteFileBytes(dir.File(QString::fromLatin1(name)), "%PDF");
        EXPECT_EQ(TPDFCreator::PdfFileExists(dir.File(QStringLiteral("list.pdf")), c.Count), c.Exists);
    }
}

// On A4 a band is (841.89 - 22) / 3, about 273.3 points, and a picture box about 251.3 high. The
// boxes start at about 568.6, 295.3 and 22 from the bottom of the page.
TEST(PDFCreatorLayout, ThreeSlotsShareThePage) {
    // band = (H - 22) / 3, boxes 22 points lower than their band.
    const float band = (A4Height - 22) / 3;
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        const auto layout = TPDFCreator::SlotLayout(A4Width, A4Height, slot);
        // Slot 0 is the top one and so has the largest y, because y grows upwards. Hence the
        // factor 2 - slot.
        const float bottom = band * float(2 - slot) + 22;
        EXPECT_FLOAT_EQ(layout.PictureBox.x(), 10);
        EXPECT_FLOAT_EQ(layout.PictureBox.y(), bottom);
        EXPECT_FLOAT_EQ(layout.PictureBox.width(), (A4Width - 20) * 2 / 3);
        EXPECT_FLOAT_EQ(layout.PictureBox.height(), band - 22);
        // The text column starts where the picture box ends. Together they fill the width between
        // two margins of 10 points, two thirds for the picture and one third for the text.
        EXPECT_FLOAT_EQ(layout.TextBox.x(), (A4Width - 20) * 2 / 3 + 10);
        EXPECT_FLOAT_EQ(layout.TextBox.width(), (A4Width - 20) / 3);
        EXPECT_FLOAT_EQ(layout.TextBox.y(), bottom);
        EXPECT_FLOAT_EQ(layout.NumberX, 36);
        // The number stands 6 points above its picture box. In slot 0 that is about 825.9, which
        // leaves room for 12 more points below the page's edge at 841.89, as checked after the
        // loop.
        EXPECT_FLOAT_EQ(layout.NumberY, bottom + band - 22 + 6);
    }
    // The top box ends below the page's top; the bottom one starts above the footer.
    EXPECT_LT(TPDFCreator::SlotLayout(A4Width, A4Height, 0).NumberY + 12, A4Height);
    EXPECT_FLOAT_EQ(TPDFCreator::SlotLayout(A4Width, A4Height, 2).PictureBox.y(), 22);
}

// In the third case the ratios are 300 / 1002 and 150 / 752. The second is smaller, so the height
// is filled, the width becomes about 199.9 and the rest is split left and right. Small pictures
// are enlarged: 10 x 5 grows to 50 x 25.
TEST(PDFCreatorLayout, PicturesScaleByTheSmallerRatioAndCentre) {
    const struct {
        QRectF Box;
        int Width, Height;
        QRectF Expected;
    } cases[] = {
        {QRectF(0, 0, 200, 100), 100, 100, QRectF(50, 0, 100, 100)},
        {QRectF(0, 0, 100, 200), 100, 100, QRectF(0, 50, 100, 100)},
        {QRectF(10, 20, 300, 150), 1002, 752, QRectF(10 + (300 - 1002 * 150.0 / 752) / 2, 20, 1002 * 150.0 / 752, 150)},
        {QRectF(0, 0, 50, 50), 10, 5, QRectF(0, 12.5, 50, 25)},
        {QRectF(0, 0, 50, 50), 0, 5, QRectF()},
    };
    for (const auto& c : cases) {
        // A picture without width has no ratio to scale by. The last case expects an empty
        // rectangle for it.
        const QRectF fitted = TPDFCreator::FitImage(c.Box, c.Width, c.Height);
        EXPECT_NEAR(fitted.x(), c.Expected.x(), 1e-6);
        EXPECT_NEAR(fitted.y(), c.Expected.y(), 1e-6);
        EXPECT_NEAR(fitted.width(), c.Expected.width(), 1e-6);
        EXPECT_NEAR(fitted.height(), c.Expected.height(), 1e-6);
    }
}

// Each titled item gives one line, and one without a value still keeps its title. The remarks come
// without a title and between blank lines, and both blank lines disappear when there are no
// remarks.
TEST(PDFCreatorInfoText, ListsTheItemsAfterTheirTitles) {
    testsupport::IsolatedHome home;
    // The backspace inside the place value must vanish on its own, without taking the character
    // before it along: No.1 and +20 join to No.1+20.
    auto type5 = MakeBoard(5, TKokubanColor::kcGreen, QStringLiteral("県道工事"),
                           {{QStringLiteral("AlbumName"), QStringLiteral("土工")},
                            {QStringLiteral("locate"), QStringLiteral("No.1\b+20")},
                            {QStringLiteral("KoujiComment"), QStringLiteral("掘削状況\r\n深さ1.2m")}});
    auto noRemarks = MakeBoard(5, TKokubanColor::kcGreen, QStringLiteral("県道工事"),
                               {{QStringLiteral("AlbumName"), QStringLiteral("土工")}});
    auto onlyFixed = MakeBoard(0, TKokubanColor::kcWhite, QStringLiteral("県道工事"));
    // The company is set so that the empty result proves it is left out and was not just missing.
    onlyFixed->SetCompanyName(QStringLiteral("会社"));
    const struct {
        const char* Name;
        // A reference to one of the boards above, which therefore have to be declared before the
        // table and outlive it.
        const TKokubanDataItem& Board;
        QString Expected;
    } cases[] = {
        {"items in order, remarks between blank lines, backspaces gone", *type5,
         QStringLiteral("工種：土工\r\n測点：No.1+20\r\n\r\n掘削状況\r\n深さ1.2m\r\n\r\n")},
        {"empty remarks leave nothing", *noRemarks, QStringLiteral("工種：土工\r\n測点：\r\n")},
        {"kouji name, company and date are not listed", *onlyFixed, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TPDFCreator::InfoText(c.Board), c.Expected);
    }
}

// Holds one set of board fonts for each test and builds the splitter with the half-width and
// full-width families, since a text may mix both kinds of character.
class FontTextLines : public ::testing::Test {
protected:
    FontTextLines() : FFonts(std::make_unique<TPdfBoardFonts>()) {}
    std::unique_ptr<TPdfBoardFonts> FFonts;
    TFontTextLines Lines(const QString& text) const {
        return TFontTextLines(text, FFonts->HalfFamily(), FFonts->FullFamily());
    }
};

// A line break becomes an item of its own with an empty value, and it already belongs to the new
// line. Half-width katakana does not count as full width. The last character lies outside the
// basic plane and takes two QChars, but it must stay one item.
TEST_F(FontTextLines, SplitsIntoCharactersOfTheirKind) {
    const TFontTextLines lines = Lines(QStringLiteral("a1 １工\r\nｱ") + QString::fromUcs4(U"\U0002000B"));
    const struct {
        const char16_t* Value;
        bool Full, FullNum, HalfNum, Space;
        int Line;
    } expected[] = {
        {u"a", false, false, false, false, 0},  {u"1", false, false, true, false, 0},
        {u" ", false, false, false, true, 0},   {u"１", true, true, false, false, 0},
        {u"工", true, false, false, false, 0}, {u"", false, false, false, false, 1},
        {u"ｱ", false, false, false, false, 1}, {u"\U0002000B", true, false, false, false, 1},
    };
    // The count has to match before the loop, which uses the expected table's index on the items.
    ASSERT_EQ(lines.Items().size(), std::size(expected));
    EXPECT_EQ(lines.LineCount(), 2);
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const TFontTextItem& item = lines.Items()[i];
        EXPECT_EQ(item.Value, QString::fromUtf16(expected[i].Value));
        EXPECT_EQ(item.IsFullWidth, expected[i].Full);
        EXPECT_EQ(item.IsFullNum, expected[i].FullNum);
        EXPECT_EQ(item.IsHalfNum, expected[i].HalfNum);
        EXPECT_EQ(item.IsHalfSpace, expected[i].Space);
        EXPECT_EQ(item.LineNum, expected[i].Line);
    }
}

// FitInto is given a box, the height to start from, the smallest height 17 and a line space of 4.
// Text that fits keeps the start height, other text gets smaller until it fits or reaches 17.
TEST_F(FontTextLines, ShrinksUntilTheTextFits) {
    const struct {
        const char* Name;
        QString Text;
        QSize Box;
        int Start;
        int ExpectedHeight; // -1: below the start, above the smallest
    } cases[] = {
        {"a short name keeps its size", QStringLiteral("県道"), QSize(746, 90), 60, 60},
        {"the box height caps the start, the line space must fit too", QStringLiteral("県道"), QSize(746, 40), 60, 36},
        {"a longer name shrinks to fit", QStringLiteral("県道１２３号線道路改良工事（その２）舗装"), QSize(746, 90), 60, -1},
        {"a very long company name stops at 17", QString(200, QChar(u'建')), QSize(668, 36), 32, 17},
        {"a tiny box still keeps 17", QStringLiteral("工"), QSize(5, 5), 60, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFontTextLines lines = Lines(c.Text);
        // In the second case the box is 40 high, so the start of 60 is cut to 36, because 36 + 4
        // just fits. The smallest height wins over the box: the 5 x 5 box still gets 17.
        lines.FitInto(c.Box, c.Start, 17, 4);
        if (c.ExpectedHeight > 0) {
            EXPECT_EQ(lines.FontHeight(), c.ExpectedHeight);
        } else {
            // The exact size of the longer name depends on the font, so the limits are checked
            // instead, and then that the text really fits the box in both directions.
            EXPECT_LT(lines.FontHeight(), c.Start);
            EXPECT_GT(lines.FontHeight(), 17);
            EXPECT_LE(lines.CalcTextWidth(), c.Box.width());
            EXPECT_LE(lines.CalcTextHeight(c.Box.width()), c.Box.height());
        }
        EXPECT_EQ(lines.LineHeight(), lines.FontHeight() + 4);
    }
}

TEST_F(FontTextLines, WrapsByCharacterAndStartsEachSourceLine) {
    TFontTextLines lines = Lines(QStringLiteral("工工工工\r\n工"));
    // The widths of the items are measured here for a 20-pixel font. With the 2 pixels of space a
    // line is 22 high, so three lines make 66.
    lines.AnalyzeTextWidth(20, 2);
    // The box widths below are multiples of a measured character, which keeps the test independent
    // of the font. A width of 0 would make them meaningless, hence the ASSERT.
    const int charWidth = lines.Items()[0].Width;
    ASSERT_GT(charWidth, 0);
    // Room for three characters: the first line wraps after three, the second
    // source line starts a line of its own.
    EXPECT_EQ(lines.CalcTextHeight(3 * charWidth), 3 * 22);
    std::vector<int> drawLines;
    for (const TFontTextItem& item : lines.Items())
        drawLines.push_back(item.DrawLineNum);
    EXPECT_EQ(drawLines, (std::vector<int>{0, 0, 0, 1, 2, 2}));
    // A character wider than the box still takes a line of its own.
    EXPECT_EQ(lines.CalcTextHeight(1), 5 * 22);
}

// Where the ink of a drawn text lies in its box.
QRect InkBounds(const QImage& image) {
    // A default QRect is empty, and uniting it with the first dark pixel gives just that pixel. An
    // image without ink therefore returns an empty rectangle, which the caller can test. Pale edge
    // pixels of 128 and above do not count.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

TEST_F(FontTextLines, PlacesTheBlockByItsAlignment) {
    // Lines of a 60-pixel text are 64 pixels: the fourth shows in part.
    const QRect box(0, 0, 300, 230);
    const struct {
        const char* Name;
        QString Text;
        TKokubanHorzAlign Horz;
        TKokubanVertAlign Vert;
        // The font height for the case. The drawing adds 4 pixels of line space to it.
        int Height;
        bool Left, Right, Top, Bottom; // ink near that edge
    } cases[] = {
        {"left top", QStringLiteral("工事"), TKokubanHorzAlign::khalLeft, TKokubanVertAlign::kvalTop, 40, true, false, true, false},
        {"right bottom", QStringLiteral("工事"), TKokubanHorzAlign::khalRight, TKokubanVertAlign::kvalBottom, 40, false, true, false, true},
        {"centred", QStringLiteral("工事"), TKokubanHorzAlign::khalCenter, TKokubanVertAlign::kvalCenter, 40, false, false, false, false},
        {"a block taller than the box starts at its top", QString(40, QChar(u'工')), TKokubanHorzAlign::khalLeft,
         TKokubanVertAlign::kvalBottom, 60, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QImage image(box.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        TFontTextLines lines = Lines(c.Text);
        // The order matters: the widths are measured first, then CalcTextHeight shares the items
        // out over lines for this box, and DrawText draws them. The height it returns is not
        // needed here.
        lines.AnalyzeTextWidth(c.Height, 4);
        lines.CalcTextHeight(box.width());
        lines.DrawText(painter, box, c.Horz, c.Vert);
        // Painting has to be finished before the pixels are read.
        painter.end();
        const QRect ink = InkBounds(image);
        ASSERT_FALSE(ink.isEmpty());
        // Ink within 15 pixels of an edge counts as standing at it, which leaves room for the
        // blank rim of the characters. Centred text must stay away from all four edges.
        EXPECT_EQ(ink.left() < 15, c.Left);
        EXPECT_EQ(ink.right() > box.width() - 15, c.Right);
        EXPECT_EQ(ink.top() < 15, c.Top);
        EXPECT_EQ(ink.bottom() > box.height() - 15, c.Bottom);
    }
}

TEST_F(FontTextLines, InfoColumnWrapsAtSpacesAndBreaksLongWords) {
    QFont font(FFonts->InfoFamily());
    font.setPixelSize(20);
    const QFontMetrics metrics(font);
    // The column is exactly five full-width characters wide, so the expected breaks can be counted
    // in characters. Two characters, a space and four more do not fit, so the second word moves
    // down and the space stays at the end of the first line. Seven in one word split into 5 and 2.
    const int width = metrics.horizontalAdvance(QStringLiteral("工工工工工"));
    const struct {
        const char* Name;
        QString Text;
        QStringList Expected;
    } cases[] = {
        {"short lines stay", QStringLiteral("工種：土工\r\n測点：No.1\r\n"),
         {QStringLiteral("工種：土工"), QStringLiteral("測点：No.1"), QString()}},
        {"a word moves to the next line", QStringLiteral("工工 工工工工"), {QStringLiteral("工工 "), QStringLiteral("工工工工")}},
        {"a word wider than the line breaks at its edge", QStringLiteral("工工工工工工工"),
         {QStringLiteral("工工工工工"), QStringLiteral("工工")}},
        {"empty text is one empty line", QString(), {QString()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Line breaks in the text are kept, so a text that ends with one gives an empty last line.
        EXPECT_EQ(TPDFCreator::WrapInfoText(c.Text, font, width), c.Expected);
    }
}

TEST_F(PDFCreator, BoardPictureCarriesItsTexts) {
    // The fonts object has to live through the drawing, since its family names are handed to
    // DrawKokubanImage.
    const TPdfBoardFonts fonts;
    auto board = MakeBoard(5, TKokubanColor::kcGreen, QStringLiteral("県道１２３号線道路改良工事"),
                           {{QStringLiteral("AlbumName"), QStringLiteral("土工")},
                            {QStringLiteral("locate"), QStringLiteral("No.12+5.0")},
                            {QStringLiteral("KoujiComment"), QStringLiteral("床掘り状況")}});
    board->SetKokubanFontSizeType(TKokubanFontSizeType::kfstBig);
    TKokubanPictureCache cache;
    const QImage picture = TPDFCreator::DrawKokubanImage(*board, QStringLiteral("株式会社モルヴィ建設"),
                                                         fonts.HalfFamily(), fonts.FullFamily(), cache);
    exporttest::KeepRender(picture, QStringLiteral("board_type5_green.png"));
    // The areas probed below are fixed pixel positions, so a picture of another size must stop the
    // test here.
    ASSERT_EQ(picture.size(), QSize(1002, 752));
    // White text on the green board in the kouji-name box (227,21,754,94),
    // nothing in a box left empty.
    const auto whiteIn = [&](const QRect& r, const QImage& image) {
        // Counts bright pixels in the area. QRect's right and bottom are its last pixels, so the
        // loops include them. The green of the board stays below the limit of 200, and only the
        // text is counted.
        int count = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                count += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
        return count;
    };
    EXPECT_GT(whiteIn(QRect(240, 30, 700, 70), picture), 500);
    EXPECT_GT(whiteIn(QRect(30, 340, 900, 300), picture), 2000); // remarks at 122 pixels

    // Centred, the remarks stand in the middle of their box, which takes the
    // whole lower part of the board (the company's box, which grows up into
    // it, prints no line through it).
    board->GetDataItem(QStringLiteral("KoujiComment"))->SetValueHAlign(TKokubanHorzAlign::khalCenter);
    board->GetDataItem(QStringLiteral("KoujiComment"))->SetValueVAlign(TKokubanVertAlign::kvalCenter);
    // The longer text has seven characters. At about 122 pixels each they take some 854 of the
    // board's 1002, so a centred line reaches the area on the right that is probed next.
    board->SetValue(QStringLiteral("KoujiComment"), QStringLiteral("床掘り状況確認"));
    const QImage centred = TPDFCreator::DrawKokubanImage(*board, QStringLiteral("株式会社モルヴィ建設"),
                                                         fonts.HalfFamily(), fonts.FullFamily(), cache);
    exporttest::KeepRender(centred, QStringLiteral("board_type5_centred.png"));
    // The area lies right of the middle and well below the top of the remarks box, so text still
    // aligned to the left and top would not reach it.
    EXPECT_GT(whiteIn(QRect(700, 450, 220, 120), centred), 1000);
}

TEST_F(PDFCreator, MamezuSitsAtTheRightOfItsBox) {
    const TPdfBoardFonts fonts;
    TKokubanPictureCache cache;
    // The picture is twice as wide as high. The room is 932 x 326, so the height limits it: a
    // factor of 6.52 gives 652 x 326.
    QImage red(100, 50, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString mamezu = FOut.File(QStringLiteral("mamezu.png"));
    // PNG keeps colours exactly, which lets the probes below compare with pure red.
    ASSERT_TRUE(red.save(mamezu, "PNG"));
    auto board = MakeBoard(5, TKokubanColor::kcGreen, QStringLiteral("県道工事"));
    board->ExternalImageData().SetFilePath(mamezu);
    const QImage picture = TPDFCreator::DrawKokubanImage(*board, QString(), fonts.HalfFamily(), fonts.FullFamily(), cache);
    // Type 5's mamezu box is 21,333,960,354: the picture is scaled to 652 x 326
    // (its room is 14 pixels smaller on each side), 14 pixels from the right.
    const auto isRed = [&](int x, int y) { return picture.pixelColor(x, y) == QColor(Qt::red); };
    // The right edge lies at 21 + 960 - 14 = 967, so 965 is red and 969 is not. The left edge is
    // 652 further left at 315, between the probes at 317 and 312.
    EXPECT_TRUE(isRed(21 + 960 - 14 - 2, 510));
    EXPECT_FALSE(isRed(21 + 960 - 14 + 2, 510));
    EXPECT_TRUE(isRed(21 + 960 - 14 - 650, 510));
    EXPECT_FALSE(isRed(21 + 960 - 14 - 655, 510));
    // The top edge is 333 + 14 = 347, probed at 349 and 345. Column 500 lies well inside the
    // picture.
    EXPECT_TRUE(isRed(500, 333 + 14 + 2));
    EXPECT_FALSE(isRed(500, 333 + 14 - 2));

    // A mamezu file that is no picture fails the board.
    testsupport::WriteFileBytes(mamezu, "not a picture");
    // The same cache is passed as for the good picture, so the error also shows that the replaced
    // file is read again and not covered by the earlier drawing.
    EXPECT_THROW(TPDFCreator::DrawKokubanImage(*board, QString(), fonts.HalfFamily(), fonts.FullFamily(), cache),
                 EInvalidGraphic);
}

// Four boards make two pages, three on the first and one on the second. Their colours differ so
// that a picture in the wrong slot would be noticed.
TEST_F(PDFCreator, WritesTheListAsPdfPagesOfThreeBoards) {
    testsupport::ScopedLog log;
    const std::vector<std::pair<int, TKokubanColor>> kinds = {
        {5, TKokubanColor::kcGreen}, {0, TKokubanColor::kcWhite}, {6, TKokubanColor::kcYellow}, {5, TKokubanColor::kcJetBlack}};
    for (size_t i = 0; i < kinds.size(); ++i)
        FBoards.push_back(MakeBoard(kinds[i].first, kinds[i].second, QStringLiteral("県道１２３号線道路改良工事"),
                                    {{QStringLiteral("AlbumName"), QStringLiteral("土工")},
                                     {QStringLiteral("locate"), QStringLiteral("No.%1+5.0").arg(i + 1)},
                                     {QStringLiteral("KoujiComment"), QStringLiteral("床掘り状況 %1 枚目").arg(i + 1)}}));
    TPDFCreator creator;
    const QString file = FOut.File(QStringLiteral("黒板プレビュー_0305095830.pdf"));
    const std::vector<Reported> reports = Run(creator, file);

    const QString written = FOut.File(QStringLiteral("黒板プレビュー_0305095830_01.pdf"));
    // Even a list that fits in one file gets the number _01. The path given to the creator is only
    // the base for the names.
    EXPECT_EQ(creator.GetSaveFileList(), QStringList{written});
    // Six reports are the start, one for each of the four boards, and the completion.
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(reports.front().Kind, Type::pcctStarted);
    std::vector<int> interim;
    // Leaves out the first and the last report, which are checked on their own.
    for (size_t i = 1; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].Kind, Type::pcctInterim);
        interim.push_back(reports[i].Progress);
    }
    EXPECT_EQ(interim, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(reports.back().Kind, Type::pcctCompleted);
    EXPECT_EQ(reports.back().Progress, 100);
    const QStringList entries = log.Entries();
    EXPECT_TRUE(entries.contains(QStringLiteral("TPDFCreator\tstarted.")));
    EXPECT_TRUE(entries.contains(QStringLiteral("TPDFCreator\tcompleted.")));

    EXPECT_EQ(exporttest::PdfPageCount(written), 2);
    const QString text = exporttest::PdfText(written);
    // The start of the footer text has to appear once on each of the two pages.
    EXPECT_EQ(text.count(TPDFCreator::FooterText.left(20)), 2) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("TarvisolPad上での改行位置が異なる場合がございます。")));
    // A board's number has to stand alone at the end of a line, after white space or at the start
    // of the text. Otherwise the digits in No.1+5.0 would pass for it.
    for (const char* number : {"1", "2", "3", "4"})
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("(^|\\s)%1\\n").arg(number)))) << number;

    // Rendered at 144 dpi: two pixels to the point, y from the top.
    constexpr int Dpi = 144;
    const QImage page1 = exporttest::RenderPage(written, 1, Dpi);
    const QImage page2 = exporttest::RenderPage(written, 2, Dpi);
    exporttest::KeepRender(page1, QStringLiteral("list_page1.png"));
    exporttest::KeepRender(page2, QStringLiteral("list_page2.png"));
    ASSERT_FALSE(page1.isNull());
    // Takes a point in PDF coordinates and gives the pixel there. With two pixels to the point, y
    // = 22 lands in row (841.89 - 22) * 2, cut to 1639.
    const auto pixel = [&](const QImage& page, double x, double y) {
        return page.pixelColor(int(x * 2), int((A4Height - y) * 2));
    };
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        const auto layout = TPDFCreator::SlotLayout(A4Width, A4Height, slot);
        // The same calculation that places the picture in the PDF gives the rectangle here, so the
        // probes follow the layout if it changes.
        const QRectF drawn = TPDFCreator::FitImage(layout.PictureBox, 1002, 752);
        const QColor inside = pixel(page1, drawn.left() + 4, drawn.center().y());
        // Half a point outside the left edge is one pixel, which is where a frame would be drawn.
        // Only the white board has one, since it could not be told from the paper without it.
        const QColor frame = pixel(page1, drawn.left() - 0.5, drawn.center().y());
        switch (slot) {
        case 0: // green board, no frame
            EXPECT_GT(inside.green(), inside.red() + 15);
            EXPECT_EQ(frame, QColor(Qt::white));
            break;
        case 1: // white board, grey frame around it
            EXPECT_GT(inside.lightness(), 200);
            // The frame is a thin line and rendering may blend it with its surroundings, so the
            // grey of 128 is allowed to be off by 12.
            EXPECT_NEAR(frame.red(), 128, 12);
            EXPECT_NEAR(frame.blue(), 128, 12);
            break;
        case 2: // yellow board
            EXPECT_GT(inside.red(), inside.blue() + 60);
            EXPECT_EQ(frame, QColor(Qt::white));
            break;
        }
        // The item column: white with dark text near its top.
        int dark = 0;
        // The box is in PDF coordinates, so QRectF's bottom, the larger y, is its upper edge on
        // the page. The 40 points below it are scanned in steps of half a point, one pixel each.
        for (double y = layout.TextBox.bottom() - 40; y < layout.TextBox.bottom(); y += 0.5)
            for (double x = layout.TextBox.left(); x < layout.TextBox.right(); x += 0.5)
                dark += pixel(page1, x, y).lightness() < 100 ? 1 : 0;
        EXPECT_GT(dark, 50);
    }
    const auto slot0 = TPDFCreator::SlotLayout(A4Width, A4Height, 0);
    const QRectF drawn0 = TPDFCreator::FitImage(slot0.PictureBox, 1002, 752);
    // The fourth board starts the second page, so it takes slot 0 there.
    const QColor jet = pixel(page2, drawn0.left() + 4, drawn0.center().y());
    EXPECT_LT(jet.lightness(), 60);
    EXPECT_TRUE(LeftoverTemporaries().isEmpty()) << LeftoverTemporaries().join(u' ').toStdString();
}

// One board more than a file holds makes the creator start a second one. The run stays one run,
// with a single start and a single completion.
TEST_F(PDFCreator, MakesOneFilePer150Boards) {
    // The same board over and over: its two pictures go into each file once.
    for (int i = 0; i < 151; ++i)
        FBoards.push_back(MakeBoard(0, TKokubanColor::kcGreen, QStringLiteral("県道工事")));
    TPDFCreator creator;
    const std::vector<Reported> reports = Run(creator, FOut.File(QStringLiteral("list.pdf")));
    const QStringList files = {FOut.File(QStringLiteral("list_01.pdf")), FOut.File(QStringLiteral("list_02.pdf"))};
    EXPECT_EQ(creator.GetSaveFileList(), files);
    // 150 boards at three a page fill 50 pages, and the remaining board takes one page of the
    // second file.
    EXPECT_EQ(exporttest::PdfPageCount(files[0]), 50);
    EXPECT_EQ(exporttest::PdfPageCount(files[1]), 1);
    // The numbers run on through the files. The first board of the second file is 151, not 1.
    EXPECT_TRUE(exporttest::PdfText(files[1]).contains(QStringLiteral("151")));
    // The first file holds 150 times as many boards but may not reach three times the size. That
    // works only if the pictures are stored once and used again on each page.
    EXPECT_LT(QFileInfo(files[0]).size(), 3 * QFileInfo(files[1]).size());
    // The start, 151 boards and the completion make 153. Index 0 is the start, so index 150 is the
    // report of the 150th board.
    ASSERT_EQ(reports.size(), 153u);
    EXPECT_EQ(reports[150].Progress, 99); // trunc(150 * 100 / 151 + 0.5)
    EXPECT_EQ(reports[151].Progress, 100);
    EXPECT_TRUE(TPDFCreator::PdfFileExists(FOut.File(QStringLiteral("list.pdf")), 151));
}

// Both failures come from a font: one file does not exist, the other exists but holds no font.
// Either way the run must end with a failed report, no output file and no temporaries.
TEST_F(PDFCreator, FailuresReportFailedAndLeaveNothingBehind) {
    testsupport::TempDir fonts;
    testsupport::WriteFileBytes(fonts.File(QStringLiteral("broken.ttf")), QByteArray("not a font at all"));
    const struct {
        const char* Name;
        const char* Variable;
        QString Value;
        // Only the beginning of the logged message is compared, since the rest comes from the
        // place that raised the error.
        QString LoggedStart;
    } cases[] = {
        {"a board font that is missing", "TARVISOL_BOARD_FULL_FONT", fonts.File(QStringLiteral("missing.ttf")),
         QStringLiteral("Failed. EFontUtilsError raised : font regist error.(") + fonts.File(QStringLiteral("missing.ttf"))},
        {"a PDF font libharu cannot read", "TARVISOL_PDF_FONT", fonts.File(QStringLiteral("broken.ttf")),
         QStringLiteral("Failed. EPDFLibError raised : ERROR: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The variable is set before the creator is made and goes back to its old value at the end
        // of each pass, so the second case does not meet the first one's font.
        testsupport::ScopedEnv setting(c.Variable, c.Value);
        testsupport::ScopedLog log;
        // The fixture lives through both passes, so the board of the first case has to be removed.
        FBoards.clear();
        FBoards.push_back(MakeBoard(5, TKokubanColor::kcGreen, QStringLiteral("県道工事")));
        TPDFCreator creator;
        const std::vector<Reported> reports = Run(creator, FOut.File(QStringLiteral("failed.pdf")));
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().Kind, Type::pcctFailed);
        // The failed report carries progress 100, so a reader of the reports has to go by the kind
        // to tell success from failure.
        EXPECT_EQ(reports.back().Progress, 100);
        EXPECT_TRUE(creator.GetSaveFileList().isEmpty());
        EXPECT_FALSE(QFile::exists(FOut.File(QStringLiteral("failed_01.pdf"))));
        const QStringList entries = log.Entries();
        // The lines are read from the end of the log, which needs at least two of them: the one
        // with the cause and the closing "failed." after it.
        ASSERT_GE(entries.size(), 2);
        EXPECT_TRUE(entries[entries.size() - 2].startsWith(QStringLiteral("TPDFCreator\t") + c.LoggedStart))
            << entries.join(u'\n').toStdString();
        EXPECT_EQ(entries.last(), QStringLiteral("TPDFCreator\tfailed."));
        EXPECT_TRUE(LeftoverTemporaries().isEmpty());
    }
}

// The stop is asked for during the report of the first of five boards. No file may remain, not
// even one with the board that was already drawn.
TEST_F(PDFCreator, TerminationStopsWithoutAFile) {
    testsupport::ScopedLog log;
    for (int i = 0; i < 5; ++i)
        FBoards.push_back(MakeBoard(5, TKokubanColor::kcGreen, QStringLiteral("県道工事")));
    TPDFCreator creator;
    const std::vector<Reported> reports =
        Run(creator, FOut.File(QStringLiteral("stopped.pdf")), [](TPDFCreator* sender, Type kind) {
            if (kind == Type::pcctInterim)
                sender->Terminate();
        });
    // Reports end once termination is asked for.
    ASSERT_EQ(reports.size(), 2u);
    // The two reports are the start and the interim one that asked for the stop. Unlike the tablet
    // exporter, the creator sends no report of the abort, and only the log tells of it.
    EXPECT_EQ(reports[1].Kind, Type::pcctInterim);
    EXPECT_TRUE(creator.GetSaveFileList().isEmpty());
    // The output folder is empty as a whole, so no partly written file is left under any other
    // visible name either.
    EXPECT_TRUE(QDir(FOut.Path()).isEmpty());
    EXPECT_EQ(log.Entries().last(), QStringLiteral("TPDFCreator\taborted."));
    EXPECT_TRUE(LeftoverTemporaries().isEmpty());
}

} // namespace
