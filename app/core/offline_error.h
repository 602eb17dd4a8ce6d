#pragma once

#include <QString>

#include <exception>
#include <string>

// A failure of the offline store, carrying the Portuguese sentence shown to the user.
class OfflineException : public std::exception
{
public:
    explicit OfflineException(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const char* what() const noexcept override { return m_utf8.c_str(); }
    QString message() const { return m_message; }

private:
    QString m_message;
    std::string m_utf8;
};

// The offline key exists but cannot be used (unreadable, empty, not base64, wrong length). Start-up stops
// here and nothing is written over it: the queue and the cache can only be read with that key.
class OfflineKeyException final : public OfflineException
{
public:
    using OfflineException::OfflineException;
};
