#pragma once
// The ledger wizard's sorting-type pages: standard or custom sorting for a
// kouji of no public standard, the four (building works: three) public-standard
// types as picture buttons, and the question whether to keep the remembered
// public-standard type.

#include "ui/UnitPaintBox.h"

#include "album/UnitRegistAlbums.h"

#include <QImage>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <vector>

// The picture stem and caption of a public-standard type; an empty stem for a
// type the kouji is not offered.
struct TRegistTypeLook {
    QString Stem;
    QString Caption;
};
TRegistTypeLook RegistTypeLook(TAlbumRegistType AType, bool AIsEizen);
// The second line under a type's caption ("BOXは、..."); empty for artCalsKubun.
QString RegistTypeBoxLine(TAlbumRegistType AType, bool AIsEizen);
// The types offered, in button order.
std::vector<TAlbumRegistType> OfferedCalsTypes(bool AIsEizen);

class TSelectRegistTypeFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int PanelHeight = 128;

    explicit TSelectRegistTypeFrame(QWidget* parent);

    bool UseBox() const { return FUseBox; }
    void SetUseBox(bool Value);

    TPaintBox* PanelNormal;
    TPaintBox* PanelBox;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void DrawPanel(QPainter& painter, TPaintBox* panel, bool chosen, bool box);

    bool FUseBox = false;
};

class TSelectRegistTypeCalsFrame : public QWidget {
    Q_OBJECT
public:
    using TCallback = std::function<void(QObject* Sender, TAlbumRegistType AType)>;
    static constexpr QSize PictureSize{216, 333};

    explicit TSelectRegistTypeCalsFrame(QWidget* parent);

    bool IsEizenKouji() const { return FIsEizenKouji; }
    void SetIsEizenKouji(bool Value);
    // Whether a type is chosen (the page starts without one).
    bool HasType() const { return FHasType; }
    TAlbumRegistType AlbumRegistType() const { return FType; }
    void SetAlbumRegistType(TAlbumRegistType Value);
    bool UseBox() const;
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }

    std::vector<TPaintBox*> Buttons;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutButtons();

    bool FIsEizenKouji = false;
    bool FHasType = false;
    TAlbumRegistType FType = TAlbumRegistType::artNormal;
    std::vector<TAlbumRegistType> FTypes;
    std::vector<bool> FDown;
    TCallback FCallback;
};

class TConfirmSameRegistTypeFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize PictureSize{286, 333};

    explicit TConfirmSameRegistTypeFrame(QWidget* parent);

    // Only the four public-standard types are taken.
    void SetRegistType(TAlbumRegistType rt, bool isEizen);
    TAlbumRegistType RegistType() const { return FType; }
    bool IsEizenKouji() const { return FIsEizen; }
    bool NeedChangeRegistType() const { return FNeedChange; }
    void SetNeedChangeRegistType(bool Value);

    TPaintBox* PBSame;   // tag 0
    TPaintBox* PBChange; // tag 1

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void DrawButton(QPainter& painter, bool change);
    void LayoutButtons();

    TAlbumRegistType FType = TAlbumRegistType::artCalsKoushu;
    bool FIsEizen = false;
    bool FNeedChange = false;
    bool FDown[2] = {false, false};
};
