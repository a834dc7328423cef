/*
 * Shows an agreement text with two radio buttons and reports the choice through a callback. Clicks
 * and SetLicenseAgree both end in NotifyAgree, which passes on whether the agree button is
 * checked. The callback has to be set before SetLicenseAgree if the owner is to hear the starting
 * choice.
 */
#include "updater/UnitLicenseFrame.h"

#include <QFile>

const QString TLicenseFrame::LicenseResource = QStringLiteral(":/updater/LicenseTXT");

namespace {
const QString Prompt = QStringLiteral(
    "以下の使用許諾契約書をお読みください。インストールを続行するにはこの契約書に同意する必要があります。");
} // namespace

TLicenseFrame::TLicenseFrame(QWidget* Parent) : TBaseFrame(Parent) {
    Label1 = new QLabel(Prompt, PnlBase());
    Label1->setWordWrap(true);
    Memo1 = new QPlainTextEdit(PnlBase());
    Memo1->setReadOnly(true);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the lines wrap
    Memo1->setPlainText(DisplayText(LoadLicenseText()));
    RBAgree = new QRadioButton(QStringLiteral("同意する(&A)"), PnlBase());
    RBDisAgree = new QRadioButton(QStringLiteral("同意しない(&D)"), PnlBase());
    BaseLayout()->addWidget(Label1);
    BaseLayout()->addWidget(Memo1, 1);
    BaseLayout()->addWidget(RBAgree);
    BaseLayout()->addWidget(RBDisAgree);
    // A click is reported once, whereas toggled would fire for both buttons on one change. Setting
    // a button by code emits no click, so SetLicenseAgree notifies by itself.
    connect(RBAgree, &QRadioButton::clicked, this, [this] { NotifyAgree(); });
    connect(RBDisAgree, &QRadioButton::clicked, this, [this] { NotifyAgree(); });
}

bool TLicenseFrame::LicenseAgree() const {
    // False as well while neither button is checked.
    return RBAgree->isChecked();
}

void TLicenseFrame::SetLicenseAgree(bool Agree) {
    (Agree ? RBAgree : RBDisAgree)->setChecked(true);
    NotifyAgree();
}

void TLicenseFrame::NotifyAgree() {
    if (FOnAgree)
        FOnAgree(this, LicenseAgree());
}

QString TLicenseFrame::LoadLicenseText(const QString& Resource) {
    QFile file(Resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}
