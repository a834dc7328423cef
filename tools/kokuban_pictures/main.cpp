// Draws our own board pictures for the built-in blackboard templates: each
// template's boxes on a plain board of each colour, as 500 x 375 and 200 x 150
// JPEGs, and the plain 1002 x 752 backgrounds as PNGs. Then writes the
// resource file that lists the templates and the pictures under the names the
// program looks up. Run it after changing a built-in template (see
// CMakeLists.txt beside it for the commands).

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <cstdio>

namespace {

// The templates give their boxes in pixels of a board of this size, and DrawBoard scales down from
// it.
constexpr int BoardWidth = 1002;
constexpr int BoardHeight = 752;
// Covers KOKUBAN_TMPL_00 to KOKUBAN_TMPL_13. Raising it needs the matching XML files first, as
// ReadBoxes ends the program on a missing one.
constexpr int TypeCount = 14;
constexpr int JpegQuality = 50;

// The letter becomes part of the picture's file name and alias, so changing it changes the names
// the program has to look up.
struct BoardColor {
    char letter;
    QColor board;
    QColor lines;
};
// In the order of the colour ordinals: green, white, jet black, yellow.
const BoardColor Colors[] = {
    {'G', QColor(38, 78, 56), QColor(226, 232, 226)},
    {'W', QColor(246, 246, 241), QColor(64, 64, 64)},
    {'B', QColor(26, 26, 28), QColor(222, 222, 222)},
    {'Y', QColor(242, 212, 84), QColor(56, 48, 24)},
};

// The suffix ends the picture's name: KOKUBAN_G01 is 500 x 375 and KOKUBAN_G01S is 200 x 150.
struct PictureSize {
    const char* suffix;
    int width;
    int height;
};
const PictureSize Sizes[] = {{"", 500, 375}, {"S", 200, 150}};

// Every entry box of a template, in board pixels.
QList<QRect> ReadBoxes(const QString& path) {
    QFile file(path);
    QDomDocument doc;
    // Ends the whole run with exit code 1. The resource file is written last in main, so it is
    // still the earlier one then, though pictures saved so far stay.
    if (!file.open(QIODevice::ReadOnly) || !doc.setContent(&file)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    QList<QRect> boxes;
    const QDomElement fields = doc.documentElement().firstChildElement("fields");
    // Fields and their entries are both stored as repeated "_" elements, hence the two nested
    // walks. A missing "fields" or "entrys" yields a null element without children and so adds no
    // box; a missing or non-numeric attribute counts as 0.
    for (QDomElement f = fields.firstChildElement("_"); !f.isNull(); f = f.nextSiblingElement("_")) {
        const QDomElement entries = f.firstChildElement("entrys");
        for (QDomElement e = entries.firstChildElement("_"); !e.isNull(); e = e.nextSiblingElement("_"))
            boxes << QRect(e.attribute("left").toInt(), e.attribute("top").toInt(),
                           e.attribute("width").toInt(), e.attribute("height").toInt());
    }
    return boxes;
}

QImage DrawBoard(const QList<QRect>& boxes, const BoardColor& color, const PictureSize& size) {
    QImage image(size.width, size.height, QImage::Format_RGB32);
    image.fill(color.board);
    QPainter painter(&image);
    // From here on everything is given in board pixels. At 500 wide the factor is about 0.499, so
    // a box at left 200 lands near 100 and the 4 pixel frame comes out about 2 wide. The axes have
    // separate factors because 1002 x 752 is not exactly 4:3.
    painter.scale(double(size.width) / BoardWidth, double(size.height) / BoardHeight);
    painter.setPen(QPen(color.lines, 4));
    painter.drawRect(QRect(8, 8, BoardWidth - 16, BoardHeight - 16));
    painter.setPen(QPen(color.lines, 3));
    for (const QRect& box : boxes)
        painter.drawRect(box);
    return image;
}

void Save(const QImage& image, const QString& path, const char* format, int quality) {
    if (!image.save(path, format, quality)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kokuban_pictures <resources folder>\n");
        return 2;
    }
    const QDir resources(QString::fromLocal8Bit(argv[1]));
    const QString pictures = resources.filePath("kokuban/pictures");
    // Saving an image does not create folders, so this has to come before the first Save.
    QDir().mkpath(pictures);

    QStringList entries;
    for (int type = 0; type < TypeCount; ++type) {
        const QString name = QStringLiteral("KOKUBAN_TMPL_%1").arg(type, 2, 10, QLatin1Char('0'));
        // The single argument fills both places, so the alias is the file's name without its
        // extension.
        entries << QStringLiteral("    <file alias=\"%1\">kokuban/%1.xml</file>").arg(name);
    }
    for (int type = 0; type < TypeCount; ++type) {
        const QList<QRect> boxes = ReadBoxes(resources.filePath(
            QStringLiteral("kokuban/KOKUBAN_TMPL_%1.xml").arg(type, 2, 10, QLatin1Char('0'))));
        for (const BoardColor& color : Colors) {
            for (const PictureSize& size : Sizes) {
                // Templates count from 0 but pictures from 1: KOKUBAN_TMPL_00 on the green board
                // gives KOKUBAN_G01 and KOKUBAN_G01S. In all, 14 templates, 4 colours and 2 sizes
                // make 112 pictures.
                const QString name = QStringLiteral("KOKUBAN_%1%2%3")
                                         .arg(QLatin1Char(color.letter))
                                         .arg(type + 1, 2, 10, QLatin1Char('0'))
                                         .arg(QLatin1String(size.suffix));
                Save(DrawBoard(boxes, color, size), pictures + "/" + name + ".jpg", "JPG", JpegQuality);
                entries << QStringLiteral("    <file alias=\"%1\">kokuban/pictures/%1.jpg</file>").arg(name);
            }
        }
    }
    for (const BoardColor& color : Colors) {
        QImage back(BoardWidth, BoardHeight, QImage::Format_RGB32);
        back.fill(color.board);
        const QString name = QStringLiteral("KOKUBAN_BACK_%1").arg(QLatin1Char(color.letter));
        // For PNG a quality of 0 asks for the strongest compression; the pixels stay exact.
        Save(back, pictures + "/" + name + ".png", "PNG", 0);
        entries << QStringLiteral("    <file alias=\"%1\">kokuban/pictures/%1.png</file>").arg(name);
    }

    // The paths listed inside are relative to this file's own folder, so it must lie directly in
    // the resources folder.
    QFile qrc(resources.filePath("kokuban.qrc"));
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(qrc.fileName()));
        return 1;
    }
    QTextStream out(&qrc);
    // With the prefix "/" an alias is reached as, for example, ":/KOKUBAN_G01".
    out << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n"
        << entries.join('\n') << "\n</qresource>\n</RCC>\n";
    return 0;
}
