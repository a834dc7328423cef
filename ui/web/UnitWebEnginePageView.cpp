#include "ui/web/UnitWebEnginePageView.h"

#include <QCoreApplication>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

class TWebEnginePageView::TPage : public QWebEnginePage {
public:
    TPage(QWebEngineProfile* profile, TWebEnginePageView* view) : QWebEnginePage(profile), FView(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        return FView->AcceptNavigation(url);
    }

private:
    TWebEnginePageView* FView;
};

TWebEnginePageView::TWebEnginePageView(QWidget* parent)
    : TPageView(parent), FProfile(std::make_unique<QWebEngineProfile>()), FView(new QWebEngineView(this)) {
    // A profile without a name keeps nothing on disk.
    FProfile->setHttpCacheType(QWebEngineProfile::NoCache);
    FProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    FPage = std::make_unique<TPage>(FProfile.get(), this);
    FView->setPage(FPage.get());
    FView->setContextMenuPolicy(Qt::NoContextMenu);
    // No history entries: each finished load forgets where the page has been.
    QObject::connect(FPage.get(), &QWebEnginePage::loadFinished, FPage.get(),
                     [page = FPage.get()](bool) { page->history()->clear(); });
}

TWebEnginePageView::~TWebEnginePageView() {
    // The page goes before its profile, the view before its page.
    delete FView;
    FPage.reset();
    FProfile.reset();
}

QWebEnginePage* TWebEnginePageView::Page() const {
    return FPage.get();
}

void TWebEnginePageView::Navigate(const QUrl& url) {
    FPage->load(url);
}

void TWebEnginePageView::resizeEvent(QResizeEvent*) {
    FView->setGeometry(rect());
}

void RegisterWebEnginePageView() {
    // The engine shares its graphics contexts with the widgets; this must be
    // set before the application object is made.
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    PageViewFactory() = [](QWidget* parent) -> TPageView* { return new TWebEnginePageView(parent); };
}

namespace {
// Linked in as an object, this registers the engine when the program starts.
[[maybe_unused]] const bool Registered = (RegisterWebEnginePageView(), true);
} // namespace
