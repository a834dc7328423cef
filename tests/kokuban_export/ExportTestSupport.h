#pragma once
// What the tests of the PDF list and the drawings share: boards and their
// template pictures in an isolated data root, a worker thread run to its end,
// and the poppler tools that read the PDFs back the way a user's viewer would.

#include "kokuban/UnitKokubanDataItem.h"

#include "TestSupport.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QThread>
#include <memory>

namespace exporttest {

// The run's log opened in a temporary folder for one test.
class ScopedLog {
public:
    ScopedLog();
    ~ScopedLog();
    ScopedLog(const ScopedLog&) = delete;
    ScopedLog& operator=(const ScopedLog&) = delete;

    // Every entry's text after its time ("<category>\t<message>"), in order.
    QStringList Entries() const;

private:
    testsupport::TempDir FDir;
};

// Runs the thread while this (the creating) thread handles its reports;
// true when it ended within the guard time.
bool RunToEnd(QThread& AThread);

// A board of the type and colour with the kouji name and, by key, values.
std::unique_ptr<TKokubanDataItem> MakeBoard(int32_t AType, TKokubanColor AColor, const QString& AKoujiName,
                                            const std::vector<std::pair<QString, QString>>& AValues = {});

// Writes the type's front pictures (a frame around each box of its template,
// transparent where the board shows) into its folder of the data root, as the
// template update leaves them.
void WriteFrontPictures(int32_t AType);

// The poppler tools: page count (pdfinfo), the text (pdftotext, UTF-8) and one
// page rendered at the resolution (pdftoppm). An empty result when the tool
// fails.
int PdfPageCount(const QString& APdf);
QString PdfText(const QString& APdf);
QImage RenderPage(const QString& APdf, int APage, int ADpi);
// Keeps a copy of a rendered page under build/test/renders for a person to look at.
void KeepRender(const QImage& AImage, const QString& AName);

} // namespace exporttest
