#pragma once
// The exception model of the system: every error carries the class name that
// log lines and messages show ("%s raised : %s") and a message text.

#include <QString>
#include <QByteArray>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message = {});
    ~Exception() override;

    // The system's class name of the error, as log lines and messages show it.
    virtual QString ClassName() const { return QStringLiteral("Exception"); }
    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override;

private:
    QString FMessage;
    mutable QByteArray FWhat;
};

// Declares an error class named after the system's class name.
//   TARVISOL_EXCEPTION(EFileFunctionsError, Exception)
#define TARVISOL_EXCEPTION(Name, Base)                                                                       \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        QString ClassName() const override { return QStringLiteral(#Name); }                                 \
    }

// The same for an error class that carries a numeric ErrorCode.
#define TARVISOL_EXCEPTION_WITH_CODE(Name, Base)                                                             \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        explicit Name(QString message = {}, int errorCode = 0) : Base(std::move(message)), FErrorCode(errorCode) {} \
        QString ClassName() const override { return QStringLiteral(#Name); }                                 \
        int ErrorCode() const { return FErrorCode; }                                                         \
                                                                                                             \
    private:                                                                                                 \
        int FErrorCode;                                                                                      \
    }

// The platform's own error classes that the system catches or shows.
TARVISOL_EXCEPTION(EAbort, Exception);
TARVISOL_EXCEPTION(EConvertError, Exception);
TARVISOL_EXCEPTION(EArgumentException, Exception);
TARVISOL_EXCEPTION(EListError, Exception);
TARVISOL_EXCEPTION(EStringListError, Exception);
TARVISOL_EXCEPTION(EStreamError, Exception);
TARVISOL_EXCEPTION(EFileStreamError, EStreamError);
TARVISOL_EXCEPTION(EFCreateError, EFileStreamError);
TARVISOL_EXCEPTION(EFOpenError, EFileStreamError);
TARVISOL_EXCEPTION(EReadError, EStreamError);
TARVISOL_EXCEPTION(EWriteError, EStreamError);
TARVISOL_EXCEPTION(EInOutError, Exception);
TARVISOL_EXCEPTION(EEncodingError, Exception);
TARVISOL_EXCEPTION(EVariantError, Exception);
TARVISOL_EXCEPTION(EVariantTypeCastError, EVariantError);
TARVISOL_EXCEPTION_WITH_CODE(EOSError, Exception);

// Class name and message of anything caught with catch (...) or as std::exception,
// for the "%s raised : %s" texts of the system.
QString ExceptionClassName(const std::exception& e);
QString ExceptionMessage(const std::exception& e);
// "<class> raised : <message>".
QString ExceptionRaisedText(const std::exception& e);
