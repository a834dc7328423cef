#pragma once
// The agreement page: the agreement text and the choice to agree or not.

#include "updater/UnitBaseFrame.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <functional>

class TLicenseFrame : public TBaseFrame {
    Q_OBJECT
public:
    // Called whenever either choice is clicked or set by code.
    using TAgreeCallback = std::function<void(TLicenseFrame* Sender, bool Agree)>;

    static const QString LicenseResource;

    explicit TLicenseFrame(QWidget* Parent = nullptr);

    bool LicenseAgree() const;
    void SetLicenseAgree(bool Agree);
    void SetOnAgree(TAgreeCallback Callback) { FOnAgree = std::move(Callback); }

    // The agreement text of a UTF-8 resource (its byte-order mark dropped);
    // empty when the resource is missing.
    static QString LoadLicenseText(const QString& Resource = LicenseResource);

    QLabel* Label1;
    QPlainTextEdit* Memo1;
    QRadioButton* RBAgree;
    QRadioButton* RBDisAgree;

private:
    void NotifyAgree();

    TAgreeCallback FOnAgree;
};
