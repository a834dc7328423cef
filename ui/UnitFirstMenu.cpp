#include "ui/UnitFirstMenu.h"

#include "foundation/UnitBootUtils.h"
#include "foundation/UnitCopyDataUtils.h"

#include "Log/UnitCorvelLogFile.h"

const QString TFirstMenuForm::WindowClassName = QStringLiteral("TFirstMenuForm");

namespace {
constexpr QSize ClientSize(1008, 661);
const QString LogCategory = QStringLiteral("TFirstMenuForm");
} // namespace

TFirstMenuForm::TFirstMenuForm(QWidget* parent) : TBaseForm(parent) {
    FormCreate();
    // The window has one size.
    resize(ClientSize);
    setMaximumSize(ClientSize);
    winId(); // the window exists from here on, as others find it
    FBusWindow = std::make_unique<TBusWindow>(WindowClassName, windowTitle());
    FBusWindow->SetWindow(windowHandle());
    FBusWindow->SetHandler([this](const TWindowMessage& m) { return HandleMessage(m); });
    if (!FBusWindow->Register())
        AddLog(LogCategory, QStringLiteral("The window could not be registered for other programs."));
}

TFirstMenuForm::~TFirstMenuForm() = default;

void TFirstMenuForm::FormCreate() {
    TBaseForm::FormCreate();
    SetTitle(QString());
    SetBtnBackEnabled(false);
    SetBtnNextEnabled(false);
    SetNeedOptionBtn(true);
}

void TFirstMenuForm::BackClicked(QObject*) {}

void TFirstMenuForm::NextClicked(QObject*) {}

bool TFirstMenuForm::FormCloseQuery() {
    return true;
}

std::optional<int64_t> TFirstMenuForm::HandleMessage(const TWindowMessage& message) {
    switch (message.Msg) {
    case WindowMessage::WM_COPYDATA:
        WMCopyData(message);
        return 1;
    case WindowMessage::WM_SYSCOMMAND:
        if (message.WParam != WindowMessage::SC_RESTORE)
            return std::nullopt;
        showNormal();
        return 0;
    case WindowMessage::WM_CLOSE:
        close();
        return 0;
    default:
        return std::nullopt;
    }
}

// A command line handed over by a second instance.
void TFirstMenuForm::WMCopyData(const TWindowMessage& message) {
    const QString text = CopyDataText(message.CopyData);
    AddLog(LogCategory, QStringLiteral("WM_COPYDATA\t") + text);
    if (!text.isEmpty())
        TBootUtils::SetCmdLineData(text);
}
