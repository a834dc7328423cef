#pragma once
// The page view over the browser engine (Qt WebEngine): scripts run, every
// navigation of the page, its frames, links and scripts is asked of the
// navigation filter first, and nothing is kept: no history entry, no cache,
// no stored cookies. Linked into the program when the engine is there and the
// build has no sanitizers; it registers itself as the program's page view.

#include "ui/UnitPageView.h"

#include <memory>

class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineView;

class TWebEnginePageView : public TPageView {
public:
    explicit TWebEnginePageView(QWidget* parent);
    ~TWebEnginePageView() override;

    void Navigate(const QUrl& url) override;

    QWebEngineView* View() const { return FView; }
    QWebEnginePage* Page() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class TPage;

    std::unique_ptr<QWebEngineProfile> FProfile;
    std::unique_ptr<TPage> FPage;
    QWebEngineView* FView;
};

// Makes the engine's view the program's page view; also done when the program
// starts, before the application object exists.
void RegisterWebEnginePageView();
