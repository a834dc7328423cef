#include "ui/UnitPageView.h"

#include "ui/UnitCustomBackForm.h"
#include "ui/UnitSkinResources.h"
#include "ui/UnitUiSettings.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString NoBrowserText = QStringLiteral("このビルドにはページを表示する機能がありません。");
const QString CloseText = QStringLiteral("閉じる");
constexpr int TextFontSize = 12;

// The page view of a build without the browser engine: it names the address
// and offers the page's "close" answer, so a flow waiting for the page goes on.
class TPlainPageView : public TPageView {
public:
    explicit TPlainPageView(QWidget* parent)
        : TPageView(parent), FAddress(NewDialogLabel(this, QString(), TextFontSize)),
          FClose(new TLinkLabel(this, CloseText, UiFontPt(TextFontSize))) {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, QColor(0x33, 0x35, 0x37));
        setPalette(palette);
        auto* layout = new QVBoxLayout(this);
        layout->addStretch();
        auto* text = NewDialogLabel(this, NoBrowserText, TextFontSize);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        FAddress->setWordWrap(true);
        FAddress->setAlignment(Qt::AlignCenter);
        layout->addWidget(FAddress);
        layout->addWidget(FClose, 0, Qt::AlignCenter);
        layout->addStretch();
        // The close address is only offered to the filter and nothing is loaded, so the answer is
        // dropped. With no filter set, the click has no effect.
        FClose->OnClick = [this] { AcceptNavigation(QUrl(UiSettings::ApkCloseSignalUrl())); };
    }

    void Navigate(const QUrl& url) override {
        // A refused address leaves the previous text standing.
        if (AcceptNavigation(url))
            FAddress->setText(url.toString());
    }

private:
    QLabel* FAddress;
    TLinkLabel* FClose;
};

} // namespace

TPageView* CreatePageView(QWidget* parent) {
    // An empty std::function tests false, so a factory registered after this call affects later
    // views only.
    if (const TPageViewFactory& factory = PageViewFactory())
        return factory(parent);
    return new TPlainPageView(parent);
}
