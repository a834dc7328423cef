#pragma once
// What the tests of the offered templates and the template updater share: no
// proxy from the surroundings and no real pauses between download attempts,
// and pictures made by the test.

#include "TestSupport.h"

#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <memory>
#include <vector>

namespace kokubantest {

// Loopback requests go straight to the test's server, and the pauses between
// download attempts are recorded instead of slept.
class ScopedWeb {
public:
    ScopedWeb();
    ~ScopedWeb();
    ScopedWeb(const ScopedWeb&) = delete;
    ScopedWeb& operator=(const ScopedWeb&) = delete;

    std::vector<unsigned> Pauses() const;

private:
    testsupport::ScopedEnv FNoProxy, FHttpProxy, FHttpsProxy, FAllProxy;
    struct State;
    std::shared_ptr<State> FState;
};

// PNG bytes of a picture of that size: a colour gradient, transparent in its
// upper left quarter.
QByteArray PngBytes(int width, int height);
QImage DecodePicture(const QByteArray& bytes);

} // namespace kokubantest
