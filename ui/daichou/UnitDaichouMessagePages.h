#pragma once
// The ledger wizard's pages that say something: the confirmation of the
// public-standard target bookshelf with its link to the bookshelf list, and
// the two error pages of the album side.

#include "ui/UnitPaintBox.h"

#include <QLabel>
#include <QWidget>
#include <functional>

class TConfirmBookShelfCalsFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int StartPoints = 24;
    static constexpr int MinPoints = 8;

    explicit TConfirmBookShelfCalsFrame(QWidget* parent);

    QString BookShelfName() const { return FBookShelfName; }
    void SetBookShelfName(const QString& Value);
    int32_t ReferenceNumber() const { return FReferenceNumber; }
    void SetReferenceNumber(int32_t Value) { FReferenceNumber = Value; }
    void SetOnChange(std::function<void(QObject*)> Value) { FOnChange = std::move(Value); }
    // What a click on the link does.
    void LinkClick();
    QString MessageText() const;
    // The size the message is drawn at in the paint box: the largest at which
    // its lines, broken only between words, fit the box.
    int FittingPoints() const;
    // The lines the message is drawn in at that size.
    QStringList MessageLines() const;

    TPaintBox* PBMessage;
    QLabel* Label1;
    QLabel* LBLink;
    QLabel* Label2;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString FBookShelfName;
    int32_t FReferenceNumber = 0;
    std::function<void(QObject*)> FOnChange;
};

// A page of one centred, word-wrapped message at the top.
class TMessagePageFrame : public QWidget {
    Q_OBJECT
public:
    QLabel* LBMessage;

protected:
    TMessagePageFrame(QWidget* parent, const QString& ADefaultText);
    QString Text() const;
    // The text, white, at that size.
    void SetText(const QString& AText, int APoints);
    void resizeEvent(QResizeEvent* event) override;
};

class TBookShelfErrorFrame : public TMessagePageFrame {
    Q_OBJECT
public:
    static inline const QString DefaultText = QStringLiteral("Ostrabelを終了させてから再度試してください。");

    explicit TBookShelfErrorFrame(QWidget* parent) : TMessagePageFrame(parent, DefaultText) {}
    QString MessageText() const { return Text(); }
    void SetMessageText(const QString& Value) { SetText(Value, 12); }
};

class TRegistAlbumErrorFrame : public TMessagePageFrame {
    Q_OBJECT
public:
    static inline const QString DefaultText = QStringLiteral("Ostrabelを一旦終了させてから再度試してみてください。");

    explicit TRegistAlbumErrorFrame(QWidget* parent) : TMessagePageFrame(parent, DefaultText) {}
    QString InfoText() const { return Text(); }
    void SetInfoText(const QString& S) { SetText(S, 14); }
};
