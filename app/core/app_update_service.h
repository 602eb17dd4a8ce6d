#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>
#include <string>

enum class AppUpdatePlatform { Windows, Android };

// One published version as the update screen shows it.
struct AppUpdateInfo
{
    QString version;
    QString installerUrl;
    AppUpdatePlatform platform = AppUpdatePlatform::Windows;
    std::optional<QString> releaseNotes;
    std::optional<QString> sha256Hash;
};

class AppUpdateException : public std::exception
{
public:
    explicit AppUpdateException(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const char* what() const noexcept override { return m_utf8.c_str(); }
    QString message() const { return m_message; }

private:
    QString m_message;
    std::string m_utf8;
};

// Published versions (`app_updates`), the installer download checked against its published SHA-256, and
// starting it. Nothing reaches the disk unless the digest matched.
class AppUpdateService final
{
public:
    static constexpr const char* kVersaoAtual = "1.0.7";

    // extraCa: roots trusted for the download besides the system's (the local backend's CA is added too).
    explicit AppUpdateService(QList<QSslCertificate> extraCa = {});

    static QStringList canais(AppUpdatePlatform platform);

    QCoro::Task<std::optional<AppUpdateInfo>> buscarUltimaVersao(AppUpdatePlatform platform);
    QCoro::Task<QMap<AppUpdatePlatform, std::optional<AppUpdateInfo>>> buscarTodasVersoes();

    static bool existeAtualizacao(const AppUpdateInfo& info, const QString& atual = QString::fromLatin1(kVersaoAtual));
    static int compareVersions(const QString& version, const QString& atual = QString::fromLatin1(kVersaoAtual));
    static QList<int> versionParts(const QString& version);

    // Checks a downloaded installer and answers the path it would be written to; throws on a bad digest.
    static void verificarIntegridade(const QByteArray& bytes, const std::optional<QString>& hashPublicado);
    static QString caminhoInstalador(const AppUpdateInfo& info, const QString& pastaTemporaria);
    // Checks the received bytes against the published digest and only then writes them; the file's path.
    static QUrl urlInstalador(const AppUpdateInfo& info); // throws unless it is an https link
    static QString gravarInstalador(const AppUpdateInfo& info, const QByteArray& dados);

    using Progresso = std::function<void(qint64 recebidos, qint64 total)>;
    QCoro::Task<QString> baixarInstalador(AppUpdateInfo info, Progresso progresso);
    QCoro::Task<void> abrirArquivo(QString caminho);
    void abrirLink(const AppUpdateInfo& info);

private:
    QList<QSslCertificate> m_extraCa;
};
