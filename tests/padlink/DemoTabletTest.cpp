// The demonstration's tablet must look like a real one to the system: its
// templates carry the pictures a tablet keeps, so the template updater builds
// boards that show their fields, and the second generation has the app's
// blackboard import folder.

#include "standins/DemoTablet.h"
#include "standins/TemplatePictures.h"

#include "WPD/WPDStorage.h"
#include "kokuban/UnitKokubanTmpl.h"
#include "kokuban/UnitKokubanTmplCache.h"
#include "kokuban/UnitKokubanTmplUpdator.h"

#include "ScopedLog.h"
#include "TestSupport.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

namespace demo = standins::demo;
using standins::TabletAppSimulator;
using TCallbackType = TKokubanTmplUpdator::TCallbackType;

// Pixels of a picture's rectangle (in board pixels) much brighter than the
// green board: lines and printed text.
int BrightPixels(const QImage& picture, const QRect& boardRect) {
    const double scale = double(picture.width()) / KokubanBoardWidth;
    const QRect rect(int(boardRect.left() * scale), int(boardRect.top() * scale),
                     int(boardRect.width() * scale), int(boardRect.height() * scale));
    int bright = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            bright += qGray(picture.pixel(x, y)) > 160 ? 1 : 0;
    return bright;
}

class DemoTablet : public ::testing::Test {
protected:
    DemoTablet() {
        ClearTmplCacheForTesting();
        TKokubanTmpl::ResetUseInnerTmplForTesting();
    }
    ~DemoTablet() override {
        ClearTmplCacheForTesting();
        TKokubanTmpl::ResetUseInnerTmplForTesting();
    }
};

TEST_F(DemoTablet, TemplateUpdaterBuildsBoardsThatShowTheirFields) {
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "second generation" : "third generation");
        testsupport::IsolatedHome home;
        testsupport::ScopedLog log;
        TabletAppSimulator tablet(demo::Description(second));
        demo::FillTablet(tablet);

        std::vector<TCallbackType> reports;
        TKokubanTmplUpdator updator(
            tablet.PnpId(), [&](TKokubanTmplUpdator*, TCallbackType type, int) { reports.push_back(type); });
        updator.SetIsTarvisolPad3(!second);
        ASSERT_TRUE(testsupport::RunToEnd(updator));
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), TCallbackType::ctCompleted);
        EXPECT_EQ(updator.DLKokubanTypes(), (TKokubanTypes{20, 21}));
        EXPECT_TRUE(log.ErrorEntries().isEmpty()) << log.ErrorEntries().join('\n').toStdString();

        for (const int type : demo::HeldTemplates) {
            SCOPED_TRACE(type);
            const TKokubanTmpl tmpl(type);
            for (const TKokubanColor color : {TKokubanColor::kcGreen, TKokubanColor::kcWhite,
                                              TKokubanColor::kcJetBlack, TKokubanColor::kcYellow}) {
                SCOPED_TRACE(int(color));
                EXPECT_FALSE(TKokubanTmpl::GetKokubanMiddleImage(type, color).isNull());
                EXPECT_FALSE(TKokubanTmpl::GetKokubanSmallImage(type, color).isNull());
            }
            // The kouji name's title is printed in the cell left of its box,
            // and the remarks below stay plain board.
            const QImage green = TKokubanTmpl::GetKokubanMiddleImage(type, TKokubanColor::kcGreen);
            const TKokubanEntry& name = tmpl.GetField(0).GetEntry(0);
            EXPECT_GT(BrightPixels(green, QRect(40, name.Top + 20, name.Left - 60, name.Height - 40)), 40);
            EXPECT_LT(BrightPixels(green, QRect(560, 450, 300, 150)), 5);
        }
    }
}

// A template folder carries what the system's template transfer puts there:
// the XML, a front picture per colour, the thumbnail and last the revision.
TEST_F(DemoTablet, TemplateFoldersHoldWhatTheTransferSends) {
    TabletAppSimulator tablet(demo::Description(false));
    demo::FillTablet(tablet);
    for (const int type : demo::HeldTemplates) {
        SCOPED_TRACE(type);
        const QString folder = tablet.TemplateRoot() + '/' + QString::number(type);
        EXPECT_EQ(tablet.Names(folder), (QStringList{"black.png", "jetblack.png", "revision", "template.xml",
                                                     "web.png", "white.png", "yellow.png"}));
        EXPECT_EQ(tablet.Read(folder + "/revision"), "1");
        EXPECT_EQ(tablet.Read(folder + "/template.xml"), demo::TemplateXml(type));
        const QImage front = QImage::fromData(tablet.Read(folder + "/black.png"), "PNG");
        EXPECT_EQ(front.size(), QSize(KokubanBoardWidth, KokubanBoardHeight));
        EXPECT_TRUE(front.hasAlphaChannel());
        EXPECT_EQ(qAlpha(front.pixel(600, 500)), 0); // the board shows through
        EXPECT_EQ(QImage::fromData(tablet.Read(folder + "/web.png"), "PNG").size(), QSize(200, 150));
    }
    const auto files = standins::TemplateFolderFiles(demo::TemplateXml(20), 1);
    EXPECT_EQ(files.front().first, "template.xml");
    EXPECT_EQ(files.back().first, "revision");
}

TEST_F(DemoTablet, SecondGenerationHasTheBlackboardImportFolder) {
    TabletAppSimulator tablet(demo::Description(true));
    demo::FillTablet(tablet);
    TWPDStorage storage(tablet.PnpId());
    ASSERT_TRUE(storage.Connect());
    QString folder = storage.FindRootFolderId("DCIM");
    for (const QString& name : {"TarvCamera", ".template", ".inport"}) {
        SCOPED_TRACE(name.toStdString());
        folder = storage.FindSubFolderId(folder, name);
        ASSERT_FALSE(folder.isEmpty());
    }
}

} // namespace
