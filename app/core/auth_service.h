#pragma once

#include "backend/supabase_client.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Where the identity records come from. The application reads them through the backend client; tests
// give their own to count lookups and decide when they finish.
class IdentitySource
{
public:
    virtual ~IdentitySource();
    virtual QString currentUserId() = 0; // empty without a session
    virtual QCoro::Task<std::optional<QJsonObject>> buscarEmpresaUsuario(QString authUserId) = 0;
    virtual QCoro::Task<std::optional<QJsonObject>> buscarPlataformaUsuario(QString authUserId) = 0;
};

// Who is signed in: the session's user, the company-user record (with the company's display data) and the
// platform-operator record, kept in one cache shared by every instance for 300 seconds.
class AuthService final
{
public:
    static constexpr qint64 kCacheLifetimeMs = 300 * 1000;

    AuthService() = default;

    std::optional<QJsonObject> currentUser() const;
    // The backend session of the signed-in user; none before the client is set up or when nobody is signed in.
    static std::optional<sb::Session> sessaoAtual();

    QCoro::Task<std::optional<QJsonObject>> getEmpresaUsuarioLogado(bool forceRefresh = false);
    QCoro::Task<QString> getEmpresaIdUsuarioLogado(); // null text when there is none
    QCoro::Task<std::optional<QJsonObject>> getPlataformaUsuarioLogado();

    QCoro::Task<sb::Session> signIn(QString email, QString password);
    QCoro::Task<void> signOut(); // forced: the user's device data goes at once
    // The user's own sign-out: a last synchronisation first; when operations still wait on this device,
    // confirmDiscard is asked with their count and a refusal ends nothing (false).
    using ConfirmDiscard = std::function<QCoro::Task<bool>(int)>;
    QCoro::Task<bool> signOutConfirmingDiscard(ConfirmDiscard confirmDiscard);
    QCoro::Task<void> alterarMinhaSenha(QString novaSenha);

    QCoro::Task<void> solicitarSenhaFuncionario(QString email);
    QCoro::Task<void> solicitarCadastroCliente(QString nome, QString empresa, QString telefone, QString email,
                                               QString canalSenha, QString tipoSolicitacao);
    QCoro::Task<QJsonObject> solicitarExclusaoConta();
    QCoro::Task<void> cancelarExclusaoConta(QString solicitacaoId);

    static void clearCache();
    // Tests: replaces where records come from (null: back to the backend client).
    static void setIdentitySourceForTests(std::unique_ptr<IdentitySource> source);

private:
    static std::shared_ptr<IdentitySource> source();
};

// The backend's reading of the records, also used directly by tests of the queries.
class BackendIdentitySource final : public IdentitySource
{
public:
    QString currentUserId() override;
    QCoro::Task<std::optional<QJsonObject>> buscarEmpresaUsuario(QString authUserId) override;
    QCoro::Task<std::optional<QJsonObject>> buscarPlataformaUsuario(QString authUserId) override;
};
