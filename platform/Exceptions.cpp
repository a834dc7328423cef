/*
 * Supplies the texts of errors, asking the system's own exceptions for class name and message and
 * falling back to what() or fixed names for others.
 */
#include "platform/Exceptions.h"

Exception::Exception(QString message) : FMessage(std::move(message)) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept {
    // Built on first use, because the virtual ClassName would not reach the derived class from the
    // constructor.
    if (FWhat.isEmpty())
        FWhat = (ClassName() + QStringLiteral(": ") + FMessage).toUtf8();
    return FWhat.constData();
}

QString ExceptionClassName(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e))
        return own->ClassName();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("EOutOfMemory");
    return QStringLiteral("Exception");
}

QString ExceptionRaisedText(const std::exception& e) {
    return ExceptionClassName(e) + QStringLiteral(" raised : ") + ExceptionMessage(e);
}

QString ExceptionMessage(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e))
        return own->Message();
    return QString::fromUtf8(e.what());
}
