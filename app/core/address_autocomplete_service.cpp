/*
 * Turns typed text into address suggestions and a chosen suggestion into its address parts. Both
 * requests go to one backend function through the same invoker, and the "action" field tells them
 * apart. A search also carries the session token, while a details request identifies the place by
 * the id and description that the search returned. Answers are read leniently, with incomplete
 * suggestions dropped and missing address parts left empty.
 */
#include "core/address_autocomplete_service.h"

#include "backend/supabase_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <stdexcept>

namespace {

const QString kFuncao = QStringLiteral("google-address");

QString texto(const QJsonObject& o, const char* chave)
{
    // Strings pass unchanged and a missing or null field gives an empty text. Other values go
    // through QVariant, so a house number sent as the JSON number 120 still arrives as "120".
    const QJsonValue v = o.value(QLatin1String(chave));
    if (v.isString())
        return v.toString();
    if (v.isNull() || v.isUndefined())
        return {};
    return v.toVariant().toString();
}

} // namespace

AddressAutocompleteService::AddressAutocompleteService(Invoker invoker)
    : m_invoker(std::move(invoker)), m_sessionToken(generateSessionToken())
{
    // An empty std::function tests false. The default looks up the shared client only when it is
    // called, so constructing the service doesn't need the client.
    if (!m_invoker) {
        m_invoker = [](QString funcao, QJsonValue corpo) -> QCoro::Task<QJsonValue> {
            co_return co_await sb::SupabaseClient::instance().functions().invoke(funcao, corpo);
        };
    }
}

QString AddressAutocompleteService::generateSessionToken()
{
    static const QString alfabeto = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString token;
    token.reserve(16);
    // bounded() draws without modulo bias; system() is the OS's cryptographic source.
    for (int i = 0; i < 16; ++i)
        token.append(alfabeto.at(QRandomGenerator::system()->bounded(alfabeto.size())));
    return token;
}

void AddressAutocompleteService::resetSession()
{
    m_sessionToken = generateSessionToken();
}

QCoro::Task<QList<AddressSuggestion>> AddressAutocompleteService::search(QString input)
{
    // Trimming is only for the count: " ab " counts as 2 and asks nothing, while longer text is
    // sent exactly as typed.
    if (input.trimmed().size() < 3)
        co_return {};
    QJsonObject corpo;
    corpo.insert(QStringLiteral("action"), QStringLiteral("search"));
    corpo.insert(QStringLiteral("input"), input);
    corpo.insert(QStringLiteral("sessionToken"), m_sessionToken);
    const QJsonValue resposta = co_await m_invoker(kFuncao, corpo);
    if (!resposta.isObject())
        co_return {};
    const QJsonValue lista = resposta.toObject().value(QStringLiteral("suggestions"));
    // A missing or null list means no matches; any other value that isn't an array is an error.
    if (lista.isUndefined() || lista.isNull())
        co_return {};
    if (!lista.isArray())
        throw std::runtime_error("Resposta de endereços inválida.");
    QList<AddressSuggestion> r;
    for (const QJsonValue& v : lista.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        AddressSuggestion s{texto(o, "placeId"), texto(o, "description")};
        // Both parts are needed later, because details() sends them back.
        if (!s.placeId.isEmpty() && !s.description.isEmpty())
            r.append(s);
    }
    co_return r;
}

QCoro::Task<std::optional<AddressDetails>> AddressAutocompleteService::details(AddressSuggestion suggestion)
{
    QJsonObject corpo;
    corpo.insert(QStringLiteral("action"), QStringLiteral("details"));
    corpo.insert(QStringLiteral("placeId"), suggestion.placeId);
    corpo.insert(QStringLiteral("description"), suggestion.description);
    const QJsonValue resposta = co_await m_invoker(kFuncao, corpo);
    // Without a details object there is no result. With one, the caller gets a value even if some
    // of its parts are empty.
    if (!resposta.isObject() || !resposta.toObject().value(QStringLiteral("details")).isObject())
        co_return std::nullopt;
    const QJsonObject d = resposta.toObject().value(QStringLiteral("details")).toObject();
    AddressDetails r;
    r.street = texto(d, "street");
    r.number = texto(d, "number");
    r.neighborhood = texto(d, "neighborhood");
    r.city = texto(d, "city");
    r.state = texto(d, "state");
    r.postalCode = texto(d, "postalCode");
    r.formattedAddress = texto(d, "formattedAddress");
    co_return r;
}
