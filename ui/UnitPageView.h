#pragma once
// The embedded web page of the app-update dialog, behind one small interface:
// the program built with the browser engine registers its page view here
// (ui/web); a build without it (the sanitizer build) gets a plain view that
// only names the address and can answer "close".

#include <QUrl>
#include <QWidget>
#include <functional>

class TPageView : public QWidget {
public:
    // Asked before each navigation of the page, also those its links and
    // scripts start; false cancels the navigation.
    using TNavigationFilter = std::function<bool(const QUrl&)>;

    explicit TPageView(QWidget* parent) : QWidget(parent) {}

    // Loads the address without a history entry and without reading or
    // writing the cache.
    virtual void Navigate(const QUrl& url) = 0;

    void SetNavigationFilter(TNavigationFilter filter) { FFilter = std::move(filter); }

protected:
    bool AcceptNavigation(const QUrl& url) const { return !FFilter || FFilter(url); }

private:
    TNavigationFilter FFilter;
};

// Makes the page view of the program, a child of parent.
using TPageViewFactory = std::function<TPageView*(QWidget* parent)>;

// The registered factory (empty: the plain view). Held here, in the header, so
// the browser engine's view can register itself without the rest of ui/.
inline TPageViewFactory& PageViewFactory() {
    static TPageViewFactory factory;
    return factory;
}

// A page view from the registered factory, else the plain view.
TPageView* CreatePageView(QWidget* parent);
