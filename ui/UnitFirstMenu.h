#pragma once
// The main window of TarvisolConnect. For now it holds only what the program
// body relies on: it is the window that a second instance finds by its class
// name and title, brings to the front and hands its command line to; it wears
// the window skin of the form base.

#include "ui/UnitBaseForm.h"

#include "platform/WindowMessages.h"

#include <memory>

class TFirstMenuForm final : public TBaseForm {
    Q_OBJECT
public:
    // The class name under which other programs find this window.
    static const QString WindowClassName;

    explicit TFirstMenuForm(QWidget* parent = nullptr);
    ~TFirstMenuForm() override;

    void FormCreate() override;

protected:
    void BackClicked(QObject* Sender) override;
    void NextClicked(QObject* Sender) override;
    // The main window closes without closing the dialogs of the others.
    bool FormCloseQuery() override;

private:
    std::optional<int64_t> HandleMessage(const TWindowMessage& message);
    void WMCopyData(const TWindowMessage& message);

    std::unique_ptr<TBusWindow> FBusWindow;
};
