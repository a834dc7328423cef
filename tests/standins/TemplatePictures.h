#pragma once
// The pictures of a downloaded blackboard template, drawn from the template's
// own boxes: the front picture the web service serves and a tablet keeps in
// the template's folder (the board's frame, the lines of its rows and the
// printed field titles, transparent where the board shows through), and the
// thumbnail of the template list.

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace standins {

// The front picture (PNG, 1002 x 752) for dark boards (green and jet black:
// white print) or light ones (white and yellow: black print).
QByteArray TemplateFrontPng(const QByteArray& templateXml, bool darkBoard);

// The template list's thumbnail (PNG, 200 x 150): the template on a green board.
QByteArray TemplateThumbnailPng(const QByteArray& templateXml);

// The files of the template's folder as a tablet keeps it, in the order the
// system sends them: "template.xml", the front picture of each colour the
// template has ("black.png", "white.png", "jetblack.png", "yellow.png"),
// "web.png" and last "revision".
std::vector<std::pair<QString, QByteArray>> TemplateFolderFiles(const QByteArray& templateXml, int revision);

} // namespace standins
