/*
 * Turns a list of installs into the plain text of a read-only memo, under one heading for each
 * status. AppItemLines does the work without touching a widget; SetOstra18AppItems joins its lines
 * and puts them in the memo. The caller picks the statuses, while the table here fixes their order
 * and headings.
 */
#include "updater/UnitConfirmUpdateFrame.h"

#include "platform/SysUtils.h"

#include <algorithm>

namespace {

struct TStatusGroup {
    TOstra18UpdateStatus Status;
    const char16_t* Heading;
};

// The groups in the order the memo shows them.
constexpr TStatusGroup StatusGroups[] = {
    {TOstra18UpdateStatus::gusUnknown, u"未対応"},
    {TOstra18UpdateStatus::gusNeedUpdate, u"アップデート対象"},
    {TOstra18UpdateStatus::gusAlreadyUpdated, u"アップデート済み"},
    {TOstra18UpdateStatus::gusJustUpdated, u"アップデート完了"},
    {TOstra18UpdateStatus::gusUpdateFailed, u"アップデート失敗"},
};

const QString HeadingIndent = QStringLiteral("　　");
const QString FolderCaption = QStringLiteral("インストール先 : ");

} // namespace

TConfirmUpdateFrame::TConfirmUpdateFrame(QWidget* Parent) : TBaseFrame(Parent) {
    LBInfo = new QLabel(PnlBase());
    LBInfo->setWordWrap(true);
    LBInfo->setTextFormat(Qt::PlainText);
    Memo1 = new QPlainTextEdit(PnlBase());
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    BaseLayout()->addWidget(LBInfo);
    BaseLayout()->addWidget(Memo1, 1);
}

void TConfirmUpdateFrame::SetTitleText(const QString& Text) {
    // Kept as given, so TitleText returns the CR LF breaks that the label does not get.
    FTitleText = Text;
    LBInfo->setText(DisplayText(Text));
}

void TConfirmUpdateFrame::SetOstra18AppItems(const TOstra18AppArray& AppArray,
                                             const QList<TOstra18UpdateStatus>& UseStatus) {
    Memo1->setPlainText(AppItemLines(AppArray, UseStatus).join(u'\n'));
}

QStringList TConfirmUpdateFrame::AppItemLines(const TOstra18AppArray& AppArray,
                                              const QList<TOstra18UpdateStatus>& UseStatus) {
    QStringList lines;
    for (const TStatusGroup& group : StatusGroups) {
        const auto hasStatus = [&](const auto& item) { return item->UpdateStatus() == group.Status; };
        // A status with no installs is skipped as well, so no heading stands without entries.
        if (!UseStatus.contains(group.Status) || std::none_of(AppArray.begin(), AppArray.end(), hasStatus))
            continue;
        // Blank lines go before headings and entries, so one install in one group gives five
        // lines: blank, heading, blank, title, folder.
        lines << QString() << HeadingIndent + QString::fromUtf16(group.Heading);
        for (const auto& item : AppArray) {
            if (!hasStatus(item))
                continue;
            lines << QString() << u'\t' + item->AppTitle()
                  << u'\t' + FolderCaption + ExtractFileDir(item->AppExePath());
        }
    }
    return lines;
}
