/*
 * Builds what the export tests feed in and reads back what comes out. Boards, pictures and
 * simulated tablets are made here, and the tablet can be short of space, refuse a send or vanish
 * part-way. Files are looked up by name after a run, while PDFs are examined through external
 * command-line tools whose failure shows as an empty result. The clock has to be fixed before a
 * run whose file stamps are compared, and the free space is set through one filler file that is
 * put and removed under a shared name.
 */
#include "ExportTestSupport.h"

#include "WPD/WPDStorage.h"
#include "kokuban_export/UnitKokubanExportUtils.h"

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace exporttest {

namespace {
// SetFreeSpace writes this file and FreeFiller removes it; both rely on the same name.
const QString Filler = QStringLiteral("filler.bin");
} // namespace

FixedClock::FixedClock(const QDateTime& start) : testsupport::FixedClock(start) {
    // A stamp of another moment, so the first stamp at the new time gets no counter.
    Set(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    // Only the side effect matters: the stamp generator now remembers the year 2000 as its last
    // moment. Otherwise two tests starting at the same time would share a counter, and the second
    // would get names with -1.
    KokubanExport::NextFileStamp();
    Set(start);
}

// Fills only the type, kouji name and remark; all other fields keep the defaults of a new board.
std::unique_ptr<TKokubanDataItem> MakeBoard(int32_t type, const QString& kouji, const QString& remark) {
    auto board = std::make_unique<TKokubanDataItem>();
    board->SetKokubanType(type);
    board->SetKoujiName(kouji);
    board->SetValue(QStringLiteral("KoujiComment"), remark);
    return board;
}

standins::TabletDescription Tablet(standins::TabletGeneration generation, uint64_t capacity) {
    standins::TabletDescription description;
    description.Generation = generation;
    // Any generation other than the third gets the second model name.
    description.Model =
        generation == standins::TabletGeneration::Third ? QStringLiteral("KYT34") : QStringLiteral("M555");
    description.Capacity = capacity;
    return description;
}

std::unique_ptr<standins::TabletAppSimulator> Pad2Tablet(uint64_t capacity, const QString& serial) {
    standins::TabletDescription description = Tablet(standins::TabletGeneration::Second, capacity);
    // Set before the simulator is built from the description. Tests with two tablets need
    // different serials to tell them apart.
    description.Serial = serial;
    auto tablet = std::make_unique<standins::TabletAppSimulator>(description);
    // The exporter refuses a tablet without this folder, so it must exist before the run.
    tablet->MakeFolder(Pad2Inport);
    return tablet;
}

// Leaves out the names used while a file is still being sent, so a broken transfer does not count
// as a delivered file.
QStringList SentNames(const standins::TabletAppSimulator& tablet, const QString& folder) {
    QStringList names;
    for (const QString& name : tablet.Names(folder))
        if (!TWPDStorage::IsTemporarySendName(name))
            names << name;
    return names;
}

QStringList ImportNames(const standins::TabletAppSimulator& tablet) {
    return SentNames(tablet, Pad2Inport);
}

QStringList EventNames(const std::vector<standins::TabletEvent>& events) {
    QStringList names;
    for (const auto& event : events)
        names << event.Name;
    return names;
}

// With no calls let through and a single repeat, exactly the next CreateObject fails and the ones
// after it work.
void RefuseFirstSend(standins::TabletAppSimulator& tablet) {
    tablet.Device()->AddFault(
        {.Operation = TFolderDeviceOperation::CreateObject, .AfterCalls = 0, .Times = 1});
}

void UnplugDuringSend(standins::TabletAppSimulator& tablet, int wholeFiles, int64_t bytes) {
    // A small buffer makes a file go in several pieces, so that the break can fall inside it. With
    // wholeFiles 2 and bytes 1000, two files arrive whole and the third stops after 1000 bytes.
    tablet.Device()->SetBufferSize(1000);
    tablet.Device()->AddFault({.Operation = TFolderDeviceOperation::CreateObject,
                               .AfterCalls = wholeFiles,
                               .AfterBytes = bytes,
                               .Vanish = true});
}

// The picture path is set before the board is moved into the entry, as item is empty afterwards.
std::unique_ptr<TKokubanData> ChangedEntry(const QString& kouji, const QString& remark,
                                           const QString& picture) {
    auto item = MakeBoard(0, kouji, remark);
    item->ExternalImageData().SetFilePath(picture);
    return std::make_unique<TKokubanData>(std::move(item));
}

// Writes a real file into the fixture's folder and returns its full path, which is what a board
// stores as its picture.
QString ExportTest::Picture(const QString& name, const QByteArray& bytes) const {
    const QString path = FFiles.File(name);
    testsupport::WriteFileBytes(path, bytes);
    return path;
}

// Gives the entries in the same order without taking them over, so the list is good only while the
// owning vector keeps them.
std::vector<TKokubanData*> EntryList(const std::vector<std::unique_ptr<TKokubanData>>& entries) {
    std::vector<TKokubanData*> list;
    for (const auto& entry : entries)
        list.push_back(entry.get());
    return list;
}

int64_t FreeSpace(const QString& pnpId) {
    return TWPDStorage::GetWpdStorageInfo(pnpId).FFreeSpace;
}

void SetFreeSpace(standins::TabletAppSimulator& tablet, int64_t bytes) {
    // An earlier filler has to go first, or its size would be missing from the free space measured
    // next.
    FreeFiller(tablet);
    const int64_t free = FreeSpace(tablet.PnpId());
    // ASSERT leaves only this function, so the calling test goes on after a failure here.
    ASSERT_GE(free, bytes) << "the tablet's capacity is too small for the test";
    // The filler takes the difference: with 150 MiB free and 100 MiB + 1 wanted, it is 50 MiB - 1
    // bytes long.
    tablet.Put(Filler, QByteArray(qsizetype(free - bytes), 'f'));
    // Measured again because tests depend on the exact byte, so any overhead of storing the file
    // must show up here.
    ASSERT_EQ(FreeSpace(tablet.PnpId()), bytes);
}

// Does nothing without a filler, which lets SetFreeSpace call it the first time too.
void FreeFiller(standins::TabletAppSimulator& tablet) {
    if (tablet.Exists(Filler))
        tablet.Remove(Filler);
}

// The fuller form, for tests that need a colour and several fields; the values are set in the
// order given.
std::unique_ptr<TKokubanDataItem> MakeBoard(int32_t type, TKokubanColor color, const QString& kouji,
                                            const std::vector<std::pair<QString, QString>>& values) {
    auto item = std::make_unique<TKokubanDataItem>();
    item->SetKokubanType(type);
    item->SetKokubanColor(color);
    item->SetKoujiName(kouji);
    for (const auto& [key, value] : values)
        item->SetValue(key, value);
    return item;
}

// Draws the printed front of a board for one template type, as light lines for the black board and
// dark lines for the white one, so that tests have template pictures to work with.
void WriteFrontPictures(int32_t type) {
    const QString folder = GetKokubanTmplTypeFolder(type);
    QDir().mkpath(folder);
    const TKokubanTmpl tmpl(type);
    const struct {
        const char* Name;
        QColor Lines;
    } fronts[] = {{"black.png", QColor(235, 235, 235)}, {"white.png", QColor(40, 40, 40)}};
    for (const auto& front : fronts) {
        QImage image(KokubanBoardWidth, KokubanBoardHeight, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before drawing; what is not a
        // line stays see-through.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setPen(QPen(front.Lines, 3));
        // The outline runs from 8 to the width minus 9, which leaves the same 8 pixels free on
        // both sides.
        painter.drawRect(8, 8, KokubanBoardWidth - 17, KokubanBoardHeight - 17);
        // A box that grows into another one (the company's into the remarks)
        // is printed only where it runs outside the other box's inside.
        std::vector<QRect> boxes;
        for (int f = 0; f < tmpl.FieldCount(); ++f) {
            const TKokubanField& field = tmpl.GetField(f);
            for (int e = 0; e < field.EntryCount(); ++e) {
                const TKokubanEntry& entry = field.GetEntry(e);
                // QRect's right edge is left + width - 1. The added 1 puts it at Left + Width:
                // Left 10 and Width 50 give 60.
                boxes.emplace_back(entry.Left, entry.Top, entry.Width + 1, entry.Height + 1);
            }
        }
        // The comparisons are strict, so a point on an edge is not inside its own box, and an edge
        // shared by two boxes is still drawn.
        const auto inside = [&](const QPoint& at) {
            return std::any_of(boxes.begin(), boxes.end(), [&](const QRect& box) {
                return at.x() > box.left() && at.x() < box.right() && at.y() > box.top() && at.y() < box.bottom();
            });
        };
        for (const QRect& box : boxes) {
            // The corners go round the box in order, so each side runs from one to the next and
            // the remainder by 4 closes the last side.
            const QPoint corners[] = {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
            for (int side = 0; side < 4; ++side) {
                const QPoint from = corners[side];
                const QPoint to = corners[(side + 1) % 4];
                // The sign of the distance on each axis, such as (1, 0) along the top and (0, -1)
                // up the left side.
                const QPoint step((to.x() > from.x()) - (to.x() < from.x()), (to.y() > from.y()) - (to.y() < from.y()));
                // Stops one step past the end so that the corner itself is included. A side of no
                // length has step zero and draws nothing.
                for (QPoint at = from; at != to + step; at += step)
                    if (!inside(at))
                        painter.drawPoint(at);
            }
        }
        // The painter has to let go of the image before it is saved.
        painter.end();
        image.save(folder + u'/' + QString::fromLatin1(front.Name), "PNG");
    }
}

namespace {

// Returns what the tool printed on standard output, or nothing if it could not start, ran over two
// minutes, crashed or gave a non-zero exit code. Callers cannot tell these cases apart.
QByteArray RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

} // namespace

int PdfPageCount(const QString& pdf) {
    const QString info = QString::fromUtf8(RunTool(QStringLiteral("pdfinfo"), {pdf}));
    // The multiline option lets ^ match at the start of any line, since the page count is not on
    // the first one. A line "Pages: 12" gives 12; an empty output from a failed tool gives -1.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"),
                                                             QRegularExpression::MultilineOption)
                                              .match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString PdfText(const QString& pdf) {
    // The last dash sends the text to standard output instead of a file. A failed run gives an
    // empty string, just like a PDF without text.
    return QString::fromUtf8(RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}));
}

QImage RenderPage(const QString& pdf, int page, int dpi) {
    // The same number as first and last page picks a single page, counted from 1. Without an
    // output name the PNG goes to standard output; if the tool fails, the image is null.
    const QByteArray png = RunTool(QStringLiteral("pdftoppm"),
                                   {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                    QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                    QString::number(page), pdf});
    return QImage::fromData(png, "PNG");
}

// Keeps a rendered page in the build folder for looking at by eye. A later call with the same name
// replaces it.
void KeepRender(const QImage& image, const QString& name) {
    const QString folder = QStringLiteral(TARVISOL_BINARY_DIR) + QStringLiteral("/renders");
    QDir().mkpath(folder);
    image.save(folder + u'/' + name, "PNG");
}

} // namespace exporttest
