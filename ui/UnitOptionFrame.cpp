/*
 * Stacks the option switches with separator lines and ties each switch to a named option. Rows()
 * is the one table that loading, comparing and saving walk, so a new option has to be entered
 * there as well as in the layout. A click writes nothing: it reports through FOnChanged whether
 * the page now differs from the stored options. The values are stored when UpdateOptions is
 * called.
 */
#include "ui/UnitOptionFrame.h"

#include "ui/UnitSkinResources.h"

#include "foundation/UnitConnectOptions.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

const QString SelectRegistAlbumTitle = QStringLiteral("指定した台帳の写真を取り込む");
const QString CSVTreeTitle = QStringLiteral("写真整理情報CSV連携");
const QString KokubanTimeTitle = QStringLiteral("写真を黒板登録順に取り込む");
const QString UseSelectRegistAlbum = QStringLiteral("UseSelectRegistAlbum");
const QString UseCSVTree = QStringLiteral("UseCSVTree");
const QString UseKokubanTime = QStringLiteral("UseKokubanTime");
// Both colours are greys with three equal bytes (25 and 60), so the byte order of BgrColor does
// not affect them.
constexpr uint32_t LineDarkColor = 1644825;
constexpr uint32_t LineLightColor = 3947580;
constexpr int LineHeight = 2;

TPaintBox* SeparatorLine(QWidget* parent) {
    auto* line = new TPaintBox(parent);
    line->setFixedHeight(LineHeight);
    // The line owns this handler, so the captured pointer lives as long as the handler can be
    // called.
    line->OnPaint = [line](QPainter& painter) {
        const QPen pen = painter.pen();
        painter.setPen(BgrColor(LineDarkColor));
        painter.drawLine(0, 0, line->width() - 1, 0);
        painter.setPen(BgrColor(LineLightColor));
        painter.drawLine(0, 1, line->width() - 1, 1);
        painter.setPen(pen);
    };
    return line;
}

} // namespace

TOptionFrame::TOptionFrame(QWidget* parent)
    : QWidget(parent), OptionSelectRegistAlbum(new TOptionBoolean(this)), PBLine1(SeparatorLine(this)),
      OptionCSVTree(new TOptionBoolean(this)), PBLine2(SeparatorLine(this)),
      OptionKokubanTime(new TOptionBoolean(this)), PBLine3(SeparatorLine(this)) {
    setFont(UiFontPx(FontPixels));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* row : std::initializer_list<QWidget*>{OptionSelectRegistAlbum, PBLine1, OptionCSVTree,
                                                        PBLine2, OptionKokubanTime, PBLine3})
        layout->addWidget(row);
    layout->addStretch();

    for (const TRow& row : Rows()) {
        row.Switch->SetTitle(row.Title);
        // The stored value is set before OnChange is assigned. The other order would report a
        // change for each row while the page is still being built.
        row.Switch->SetOptionValue(ReadOptionBool(row.Name));
        row.Switch->OnChange = [this](QObject*) { OptionChanged(); };
    }
    // No feature reads this option yet; its row stays hidden but keeps the value.
    OptionKokubanTime->hide();
}

// Returns a fresh array of pointers and texts; the switches themselves stay owned by the page as
// child widgets.
std::array<TOptionFrame::TRow, 3> TOptionFrame::Rows() const {
    return {{{OptionSelectRegistAlbum, UseSelectRegistAlbum, SelectRegistAlbumTitle},
             {OptionCSVTree, UseCSVTree, CSVTreeTitle},
             {OptionKokubanTime, UseKokubanTime, KokubanTimeTitle}}};
}

bool TOptionFrame::Modified() const {
    const auto rows = Rows();
    // Compares with the stored value and not with a "touched" flag, so a switch turned on and back
    // off counts as unmodified. The hidden row is compared too.
    return std::any_of(rows.begin(), rows.end(),
                       [](const TRow& row) { return row.Switch->OptionValue() != ReadOptionBool(row.Name); });
}

void TOptionFrame::UpdateOptions() {
    for (const TRow& row : Rows())
        WriteOptionBool(row.Name, row.Switch->OptionValue());
}

// Runs at the click and again when the knob has settled, because the switch reports both. The
// receiver gets the state of the whole page, not that of the clicked switch.
void TOptionFrame::OptionChanged() {
    if (FOnChanged)
        FOnChanged(this, Modified());
}

void TOptionFrame::paintEvent(QPaintEvent*) {
    // Leaving before a QPainter is made keeps a page without a handler free of painting of its
    // own.
    if (!OnPaintBackground)
        return;
    QPainter painter(this);
    OnPaintBackground(painter);
}
