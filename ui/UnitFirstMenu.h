#pragma once
// The main window of TarvisolConnect. For now it holds only what the program
// body relies on: it is the window that a second instance finds by its class
// name and title, brings to the front and hands its command line to.

#include "platform/WindowMessages.h"

#include <QWidget>
#include <memory>

class TFirstMenuForm : public QWidget {
    Q_OBJECT
public:
    // The class name under which other programs find this window.
    static const QString WindowClassName;

    explicit TFirstMenuForm(QWidget* parent = nullptr);
    ~TFirstMenuForm() override;

private:
    std::optional<int64_t> HandleMessage(const TWindowMessage& message);
    void WMCopyData(const TWindowMessage& message);

    std::unique_ptr<TBusWindow> FBusWindow;
};
