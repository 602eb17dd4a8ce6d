#pragma once

#include <QJsonValue>
#include <QString>

#include <exception>

namespace sb {

// Every backend failure; message() is the text screens show after their own prefix.
class BackendException : public std::exception
{
public:
    explicit BackendException(QString message);
    QString message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A failure reaching the backend at all. The message is the Portuguese sentence shown; networkError is the
// QNetworkReply::NetworkError behind it (-1 when not known) and unreachable() says whether the backend could
// not be reached (what the offline queue takes over) rather than answering badly.
class NetworkException : public BackendException
{
public:
    explicit NetworkException(QString message, int networkError = -1, bool unreachable = true);
    int networkError = -1;
    bool unreachable() const { return m_unreachable; }

private:
    bool m_unreachable = true;
};

class PostgrestException : public BackendException
{
public:
    PostgrestException(QString message, QString code = {}, QString details = {}, QString hint = {}, int status = 0);
    QString code;
    QString details;
    QString hint;
    int status = 0;
};

class AuthException : public BackendException
{
public:
    AuthException(QString message, int status = 0, QString code = {});
    int status = 0;
    QString code;
};

class FunctionException : public BackendException
{
public:
    FunctionException(QString message, int status, QJsonValue body, QString reasonPhrase);
    int status = 0;
    QJsonValue body; // decoded JSON, or the text when the answer is not JSON
    QString reasonPhrase;
};

class StorageException : public BackendException
{
public:
    StorageException(QString message, int status = 0, QString error = {});
    int status = 0;
    QString error;
};

} // namespace sb
