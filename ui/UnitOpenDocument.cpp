/*
 * Hands a path or address to the shell and, when that fails, shows a warning whose text depends on
 * whether it was a web address.
 */
#include "ui/UnitOpenDocument.h"

#include "ui/UnitStandardDialogs.h"

#include "FileFunctions/UnitFileFunctions.h"

#include <QWidget>

namespace {

const QString FileNotOpened =
    QStringLiteral("次のファイルを開けませんでした。\r\nファイルを開くソフトがこのパソコンにあるか確認してください。\r\n%1");
const QString PageNotOpened =
    QStringLiteral("次のページを開けませんでした。\r\nブラウザーでこのアドレスを開いてください。\r\n%1");

} // namespace

bool OpenDocument(QWidget* AOwner, const QString& APathOrAddress) {
    if (ShellOpen(APathOrAddress))
        return true;
    const bool page = APathOrAddress.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
                      APathOrAddress.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
    MessageDlg(AOwner, (page ? PageNotOpened : FileNotOpened).arg(APathOrAddress), {}, TMsgDlgType::mtWarning,
               TMsgDlgButtons::mbOK);
    return false;
}
