#include "ExportTestSupport.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/Encoding.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

namespace exporttest {

namespace {
const QString LogName = QStringLiteral("export.log");
}

ScopedLog::ScopedLog() {
    StartLogFile(FDir.Path(), LogName);
}

ScopedLog::~ScopedLog() {
    EndLogFile();
}

QStringList ScopedLog::Entries() const {
    // The log is UTF-16LE after its byte-order mark.
    const QString text = TEncoding::Unicode()->GetString(testsupport::ReadFileBytes(FDir.File(LogName)).mid(2));
    QStringList entries;
    for (const QString& line : text.split(QStringLiteral("\r\n")))
        if (line.count(u'\t') >= 2)
            entries << line.section(u'\t', 1);
    return entries;
}

bool RunToEnd(QThread& AThread) {
    QEventLoop loop;
    QObject::connect(&AThread, &QThread::finished, &loop, &QEventLoop::quit);
    // Only a guard against a hanging thread; a normal run ends long before.
    QTimer::singleShot(240000, &loop, &QEventLoop::quit);
    AThread.start();
    loop.exec();
    return AThread.wait(QDeadlineTimer(240000));
}

std::unique_ptr<TKokubanDataItem> MakeBoard(int32_t AType, TKokubanColor AColor, const QString& AKoujiName,
                                            const std::vector<std::pair<QString, QString>>& AValues) {
    auto item = std::make_unique<TKokubanDataItem>();
    item->SetKokubanType(AType);
    item->SetKokubanColor(AColor);
    item->SetKoujiName(AKoujiName);
    for (const auto& [key, value] : AValues)
        item->SetValue(key, value);
    return item;
}

void WriteFrontPictures(int32_t AType) {
    const QString folder = GetKokubanTmplTypeFolder(AType);
    QDir().mkpath(folder);
    const TKokubanTmpl tmpl(AType);
    const struct {
        const char* Name;
        QColor Lines;
    } fronts[] = {{"black.png", QColor(235, 235, 235)}, {"white.png", QColor(40, 40, 40)}};
    for (const auto& front : fronts) {
        QImage image(KokubanBoardWidth, KokubanBoardHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setPen(QPen(front.Lines, 3));
        painter.drawRect(8, 8, KokubanBoardWidth - 17, KokubanBoardHeight - 17);
        for (int f = 0; f < tmpl.FieldCount(); ++f) {
            const TKokubanField& field = tmpl.GetField(f);
            for (int e = 0; e < field.EntryCount(); ++e) {
                const TKokubanEntry& entry = field.GetEntry(e);
                painter.drawRect(entry.Left, entry.Top, entry.Width, entry.Height);
            }
        }
        painter.end();
        image.save(folder + u'/' + QString::fromLatin1(front.Name), "PNG");
    }
}

namespace {

QByteArray RunTool(const QString& AProgram, const QStringList& AArguments) {
    QProcess process;
    process.start(AProgram, AArguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

} // namespace

int PdfPageCount(const QString& APdf) {
    const QString info = QString::fromUtf8(RunTool(QStringLiteral("pdfinfo"), {APdf}));
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"),
                                                             QRegularExpression::MultilineOption)
                                              .match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString PdfText(const QString& APdf) {
    return QString::fromUtf8(RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), APdf, QStringLiteral("-")}));
}

QImage RenderPage(const QString& APdf, int APage, int ADpi) {
    const QByteArray png = RunTool(QStringLiteral("pdftoppm"),
                                   {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(ADpi),
                                    QStringLiteral("-f"), QString::number(APage), QStringLiteral("-l"),
                                    QString::number(APage), APdf});
    return QImage::fromData(png, "PNG");
}

void KeepRender(const QImage& AImage, const QString& AName) {
    const QString folder = QStringLiteral(TARVISOL_BINARY_DIR) + QStringLiteral("/renders");
    QDir().mkpath(folder);
    AImage.save(folder + u'/' + AName, "PNG");
}

} // namespace exporttest
