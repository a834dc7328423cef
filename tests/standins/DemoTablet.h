#pragma once
// The tablet of a demonstration run (scripts/demo): three koujis with site
// photos and their blackboard data, two templates downloaded before, laid out
// as a tablet of either generation carries them.

#include "TabletAppSimulator.h"

#include <QByteArray>
#include <QList>

namespace standins::demo {

// Templates the tablet holds and those the web service offers besides.
inline const QList<int> HeldTemplates = {20, 21};
inline const QList<int> OfferedTemplates = {20, 21, 22, 23};
inline constexpr int TemplateRevision = 1;
inline constexpr int TemplateListRevision = 3;

// The description of the demo tablet: third generation, or the second.
TabletDescription Description(bool second);

// A downloaded template of a type: the fields of a built-in one, the
// addresses of its pictures under its own type.
QByteArray TemplateXml(int type);

// Fills a freshly made tablet: koujis, photos, blackboard data and templates,
// and on the second generation the app's blackboard import folder.
void FillTablet(TabletAppSimulator& tablet);

} // namespace standins::demo
