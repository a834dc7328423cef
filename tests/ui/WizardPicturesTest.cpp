// The pictures the main window and the wizards load by name: each one is
// carried, at the size the layouts are built around.

#include "ui/UnitSkinResources.h"

#include "Image/UnitPngImage.h"
#include "platform/Bitmap.h"

#include <QSize>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Ties a group of resource names to the one size they share, then loads each through
// LoadBitmapResource and compares. States() builds the names by joining stems and suffixes, and
// Bitmaps() holds the resulting table. Two smaller tests cover the limits of the lookup: a picture
// reachable only through the PNG loader, and names that are nearly right. A picture added to the
// table also changes the total checked at the end of the loop.
struct Family {
    QStringList names;
    QSize size;
};

// Names joined from a stem and its state suffixes.
QStringList States(const QString& stem, const QStringList& suffixes) {
    QStringList names;
    for (const QString& suffix : suffixes)
        names << stem + suffix;
    // The names keep the order of the suffixes: "BTN_PREVIEW" with ND gives BTN_PREVIEW_N and
    // BTN_PREVIEW_D.
    return names;
}

QStringList States(const QStringList& stems, const QStringList& suffixes) {
    QStringList names;
    for (const QString& stem : stems)
        names << States(stem, suffixes);
    // The inner lists are appended name by name, giving one flat list: four stems with three
    // suffixes make 12 names.
    return names;
}

const QStringList NSD = {"_N", "_S", "_D"};
const QStringList NS = {"_N", "_S"};
const QStringList ND = {"_N", "_D"};
const QStringList OnOff = {"_ON", "_OFF"};

// Built on the first call, which comes from a running test, so the suffix lists above are already
// initialised. The names are matched exactly, which is why REGIST_ALBUM_OFF and REGIST_ALBUM_Off
// both have an entry.
const std::vector<Family>& Bitmaps() {
    static const std::vector<Family> families = {
        // The main window's tiles: title 220 and description 270 pixels down.
        {States({"KOKUBAN", "DAICHOU", "PDF", "BACKUP"}, NSD), {216, 333}},
        // The blackboard wizard's own buttons.
        {States({"BTN_ADD_MAMEZU_ANY", "BTN_DL_KOKUBAN"}, ND), {180, 36}},
        {{"BTN_TEXT_ALIGN"}, {160, 36}},
        {States("BTN_PREVIEW", ND), {168, 52}},
        {States({"BTN_GREEN", "BTN_WHITE", "BTN_BLACK", "BTN_YELLOW"}, NS), {36, 36}},
        {{"KOKUBAN_TAG"}, {200, 28}},
        // The two blackboard grids.
        {States("BTN_MAMEZU", ND), {96, 25}},
        {{"BTN_MAMEZU2"}, {42, 42}},
        {{"BTN_DELETE"}, {36, 36}},
        {{"GRID_ICON_CALS", "GRID_ICON_EIZEN"}, {54, 32}},
        {{"GRID_SP_GREEN_BLUE", "GRID_SP_BLUE_ORANGE", "GRID_SP_ORANGE_GREEN", "GRID_SP_BLUE_GREEN",
          "GRID_SP_BLACK_GREEN"},
         {11, 32}},
        {{"GRID_KOKUBAN_ICON"}, {37, 28}},
        {States({"GRID_PLUS", "GRID_MINUS"}, ND), {20, 18}},
        // Lists with check marks, the kouji page's separator.
        {{"CHECK_S_IMAGE", "CHECK_N_IMAGE"}, {28, 28}},
        {{"SEPALATE2"}, {960, 8}},
        // Result page, remarks layout dialog.
        {States("BTN_UPDATE", NS), {220, 50}},
        {{"NOKOUJI_CANCEL_N"}, {168, 52}},
        {States({"FONT_SMALL", "FONT_MIDDLE", "FONT_LARGE", "FONT_BIG", "HORZ_LEFT", "HORZ_CENTER", "HORZ_RIGHT",
                 "VERT_TOP", "VERT_CENTER", "VERT_BOTTOM"},
                OnOff),
         {32, 32}},
        // Bookshelf and classification pages.
        {States({"KIJUN_NORMAL2", "KIJUN_CALS"}, NS), {360, 260}},
        {{"CALS_COLLAPSED", "CALS_EXPANDED"}, {20, 20}},
        {{"CALS_CHECK_ON", "CALS_CHECK_OFF", "CALS_CHECK_GRAY"}, {24, 24}},
        {{"CALS_BUNRUI", "CALS_KUBUN", "CALS_KOUSHU", "CALS_SHUBETU", "CALS_SAIBETU", "CALS_TITLE", "EIZEN_SHUMOKU",
          "EIZEN_SEKOU", "EIZEN_SHOUSAI"},
         {100, 26}},
        {{"BTN_CSV_OPEN"}, {120, 40}},
        // Ledger wizard pages.
        {States({"NOT_USE_BOX", "USE_BOX"}, NS), {150, 100}},
        {States({"CALS_ALBUM_KOUSHU", "CALS_ALBUM_SHUBETU", "CALS_ALBUM_KUBUN", "CALS_ALBUM_SAIBETU"}, NS), {216, 333}},
        {States({"EIZEN_ALBUM_SEKOU", "EIZEN_ALBUM_SHOUSAI", "EIZEN_ALBUM_SHUMOKU", "CALS_CHANGE_ALBUM",
                 "EIZEN_CHANGE_ALBUM"},
                NS),
         {286, 333}},
        {{"BOOK_ICON"}, {26, 30}},
        {{"BTN_USEBOX", "BTN_NOTUSEBOX"}, {180, 32}},
        {{"PDF_CHECK_ON", "PDF_CHECK_OFF", "REGIST_ALBUM_ON", "REGIST_ALBUM_OFF", "REGIST_ALBUM_Off"}, {28, 28}},
        // Drawings wizard pages.
        {States({"PDF_EXPORT", "PDF_IMPORT"}, NS), {240, 300}},
        {{"PDF_FOLDER"}, {28, 24}},
        {States({"PDF_FOLDER_CLOSE", "PDF_FOLDER_OPEN"}, NS), {36, 30}},
        {States({"BTN_SELECT_PDF", "BTN_ADD_ANY_PDF"}, ND), {240, 44}},
        {States("BTN_SELECT_PDF_FOLDER", ND), {200, 44}},
    };
    return families;
}

// One pixel that is not fully transparent is enough. An image without an alpha channel converts to
// opaque pixels and passes even if it is all black, while a null image has no rows and gives
// false.
bool HasVisiblePixels(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 0)
                return true;
    return false;
}

TEST(WizardPictures, EveryNamedBitmapLoadsAtItsLayoutSize) {
    int count = 0;
    for (const Family& family : Bitmaps()) {
        for (const QString& name : family.names) {
            SCOPED_TRACE(name.toStdString());
            QImage image;
            // A missing picture ends the test here, as there is nothing to measure; a wrong size
            // is only noted and the loop goes on. The trace adds the name to either message.
            ASSERT_NO_THROW(image = LoadBitmapResource(name));
            EXPECT_EQ(image.size(), family.size);
            EXPECT_TRUE(HasVisiblePixels(image));
            ++count;
        }
    }
    // Guards the table itself, since an entry lost from it would otherwise go unnoticed. The total
    // counts names, not families: the first row alone adds 12.
    EXPECT_EQ(count, 134);
}

TEST(WizardPictures, TheRemarksDialogCardIsAPngResource) {
    // The two loaders do not share their names: this one loads as a PNG, and asking for it as a
    // bitmap throws.
    const QImage card = LoadPngResource("TEXT_ALIGN_BACK");
    EXPECT_EQ(card.size(), QSize(560, 420));
    // The dialog's picture, not a skin bitmap.
    EXPECT_THROW(LoadBitmapResource("TEXT_ALIGN_BACK"), EResNotFound);
}

TEST(WizardPictures, AMisspeltNameIsNotFound) {
    // Four near misses: an unknown suffix, one letter too many, the wrong case, and a stem without
    // its state suffix. None may fall back to a similar picture.
    for (const char* name : {"KOKUBAN_X", "CHECK_S_IMAGES", "check_s_image", "FONT_SMALL"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(LoadBitmapResource(name), EResNotFound);
    }
}

} // namespace
