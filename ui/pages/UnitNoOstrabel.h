#pragma once
// The page that tells that the album program is missing, with a button to its
// page on the maker's web site.

#include <QLabel>
#include <QPushButton>
#include <QWidget>

class TNoOstrabelFrame : public QWidget {
    Q_OBJECT
public:
    static inline const QString DefaultText = QStringLiteral(
        "工事写真台帳の作成には「Ostrabel」のVer15以降がインストールされている必要があります。");
    static inline const QString ButtonText = QStringLiteral("「Ostrabel」の詳細はこちらへ");
    static inline const QString DetailPath = QStringLiteral("/software/harvane/v1/redirect/?action=daichou");

    explicit TNoOstrabelFrame(QWidget* parent);

    QString Text() const { return Label1->text(); }
    void SetText(const QString& Value);
    // What the button does: opens the album program's page; nothing while the
    // web site's address is not set.
    void ButtonClick();

    QLabel* Label1;
    QPushButton* Button1;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
