#pragma once
// The root of every exception the program raises. It carries the message text that is shown
// to the user (or, for internal refusals, the qualified operation name).

#include <QString>
#include <QByteArray>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    ~Exception() override = default;

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Declares a named exception class deriving from a parent; the text is given at the throw.
#define VREL_DECLARE_EXCEPTION(Name, Parent)                                   \
    class Name : public Parent {                                               \
    public:                                                                    \
        explicit Name(QString message) : Parent(std::move(message)) {}         \
    };

// Stream and file errors of the class library that the program was written against.
VREL_DECLARE_EXCEPTION(EStreamError, Exception)
VREL_DECLARE_EXCEPTION(EReadError, EStreamError)
VREL_DECLARE_EXCEPTION(EWriteError, EStreamError)
VREL_DECLARE_EXCEPTION(EFOpenError, EStreamError)
VREL_DECLARE_EXCEPTION(EFCreateError, EStreamError)
VREL_DECLARE_EXCEPTION(EOutOfMemory, Exception)

// The standard texts of those errors.
namespace StreamTexts {
inline QString readError() { return QStringLiteral("ストリーム読み込みエラー"); }
inline QString writeError() { return QStringLiteral("ストリーム書き込みエラー"); }
inline QString outOfMemory() { return QStringLiteral("メモリが不足しています"); }
}
