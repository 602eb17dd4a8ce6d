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

// A failure reaching the backend at all (the message carries a lower-case marker such as "connection refused").
class NetworkException : public BackendException
{
public:
    using BackendException::BackendException;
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
