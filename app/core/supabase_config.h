#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The three build-time backend settings, checked at start-up before the backend client is created.
class SupabaseConfig final
{
public:
    struct Settings
    {
        QString ambiente;
        QString url;
        QString anonKey;
        QString providerDomain; // the URL must contain "." followed by it
        QString caFile;         // extra trusted root for local builds
    };

    static Settings buildSettings(); // the values fixed at build time

    // The first failing rule's message, or nothing when the settings are usable.
    static std::optional<QString> validate(const Settings& s);

    static QString rotuloAmbiente(const QString& ambiente);
    static bool isProducao(const QString& ambiente);
    static bool isHomologacao(const QString& ambiente);
    static QString appTitle(const QString& ambiente); // "Tremaso", plus " - " and the label outside production

    static QString rotuloAmbiente() { return rotuloAmbiente(buildSettings().ambiente); }
    static bool isProducao() { return isProducao(buildSettings().ambiente); }
    static bool isHomologacao() { return isHomologacao(buildSettings().ambiente); }

    // Validates the build settings (throws std::runtime_error with the message) and creates the backend
    // client, restoring a stored session.
    static QCoro::Task<void> init();
};
