/*
 * Builds the exceptions the backend layer throws, each constructor passing its message to
 * BackendException and keeping the failure's own fields for callers that branch on them.
 */
#include "backend_errors.h"

#include <utility>

namespace sb {

// The UTF-8 copy is made from m_message, not from the parameter, which has already been moved
// from; this relies on m_message being declared first. what() returns a pointer into that copy, so
// it stays valid as long as the exception does.
BackendException::BackendException(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

NetworkException::NetworkException(QString message, int networkError_, bool unreachable)
    : BackendException(std::move(message)), networkError(networkError_), m_unreachable(unreachable)
{
}

PostgrestException::PostgrestException(QString message, QString code_, QString details_, QString hint_, int status_)
    : BackendException(std::move(message)), code(std::move(code_)), details(std::move(details_)),
      hint(std::move(hint_)), status(status_)
{
}

AuthException::AuthException(QString message, int status_, QString code_)
    : BackendException(std::move(message)), status(status_), code(std::move(code_))
{
}

FunctionException::FunctionException(QString message, int status_, QJsonValue body_, QString reasonPhrase_)
    : BackendException(std::move(message)), status(status_), body(std::move(body_)),
      reasonPhrase(std::move(reasonPhrase_))
{
}

StorageException::StorageException(QString message, int status_, QString error_)
    : BackendException(std::move(message)), status(status_), error(std::move(error_))
{
}

} // namespace sb
