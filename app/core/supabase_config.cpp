/*
 * Turns the build-time constants into settings, checks them and creates the backend client from
 * them. init has to finish before code asks for the client's instance; the environment helpers
 * work on plain text and need no client.
 */
#include "supabase_config.h"

#include "backend/supabase_client.h"
#include "build_config.h"

#include <stdexcept>

SupabaseConfig::Settings SupabaseConfig::buildSettings()
{
    Settings s;
    s.ambiente = QString::fromUtf8(buildconfig::ambiente);
    s.url = QString::fromUtf8(buildconfig::supabaseUrl);
    s.anonKey = QString::fromUtf8(buildconfig::supabaseAnonKey);
    s.providerDomain = QString::fromUtf8(buildconfig::providerDomain);
    s.caFile = QString::fromUtf8(buildconfig::caFile);
    return s;
}

std::optional<QString> SupabaseConfig::validate(const Settings& s)
{
    const QString amb = s.ambiente.toLower();
    if (amb != QLatin1String("producao") && amb != QLatin1String("homologacao") && amb != QLatin1String("local"))
        return QStringLiteral("AMBIENTE invalido: %1.").arg(s.ambiente);
    // An empty domain is refused first: the search would otherwise be for "." alone, which nearly
    // any URL contains.
    const bool domainOk = !s.providerDomain.isEmpty() && s.url.contains(QLatin1Char('.') + s.providerDomain);
    if (!s.url.startsWith(QLatin1String("https://")) || !domainOk)
        return QStringLiteral("SUPABASE_URL invalida para o ambiente %1.").arg(s.ambiente);
    // Counted without surrounding blanks, as init passes it on: 45 characters of which 10 are
    // outer spaces leave 35 and fail.
    if (s.anonKey.trimmed().size() < 40)
        return QStringLiteral("SUPABASE_ANON_KEY ausente ou invalida.");
    return std::nullopt;
}

QString SupabaseConfig::rotuloAmbiente(const QString& ambiente)
{
    const QString amb = ambiente.toLower();
    if (amb == QLatin1String("homologacao"))
        return QStringLiteral("HOMOLOGACAO");
    if (amb == QLatin1String("local"))
        return QStringLiteral("AMBIENTE LOCAL");
    // Text other than the two names above gets this label, whatever isProducao says of it.
    return QStringLiteral("PRODUCAO");
}

bool SupabaseConfig::isProducao(const QString& ambiente)
{
    return ambiente.toLower() == QLatin1String("producao");
}

bool SupabaseConfig::isHomologacao(const QString& ambiente)
{
    return ambiente.toLower() == QLatin1String("homologacao");
}

QString SupabaseConfig::appTitle(const QString& ambiente)
{
    if (isProducao(ambiente))
        return QStringLiteral("Tremaso");
    return QStringLiteral("Tremaso - ") + rotuloAmbiente(ambiente);
}

// Being a coroutine, it delivers the validation error where the task is awaited.
QCoro::Task<void> SupabaseConfig::init()
{
    const Settings s = buildSettings();
    if (auto error = validate(s))
        throw std::runtime_error(error->toStdString());
    sb::ClientOptions options;
    options.url = s.url;
    options.anonKey = s.anonKey.trimmed();
    options.caFile = s.caFile;
    sb::SupabaseClient::initialize(options);
    co_return;
}
