#pragma once

#include "core/endereco_sugestao.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Address suggestions while the user types, and the parts of a chosen suggestion, through the backend
// function "google-address". One service per screen; its session token groups the searches of one address and
// is renewed by the callers once a suggestion was used.
class AddressAutocompleteService final
{
public:
    // Calls an edge function with a JSON body; the default goes through the shared backend client.
    using Invoker = std::function<QCoro::Task<QJsonValue>(QString funcao, QJsonValue corpo)>;

    explicit AddressAutocompleteService(Invoker invoker = {});

    QString sessionToken() const { return m_sessionToken; }

    // Fewer than 3 characters (trimmed) ask nothing and give an empty list. Failures of the call are thrown.
    QCoro::Task<QList<AddressSuggestion>> search(QString input);
    // None when the answer carries no details. Failures of the call are thrown.
    QCoro::Task<std::optional<AddressDetails>> details(AddressSuggestion suggestion);
    void resetSession();

    // 16 characters of [a-zA-Z0-9] from the system's secure random source.
    static QString generateSessionToken();

private:
    Invoker m_invoker;
    QString m_sessionToken;
};
