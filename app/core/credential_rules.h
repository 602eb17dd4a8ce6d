#pragma once

#include <QString>

// Field rules of the sign-in, password change and access request forms. Each answers the message to
// show, or an empty text when the value is accepted.
namespace CredentialRules {

QString emailLogin(const QString& email);
QString senhaLogin(const QString& senha);
QString novaSenha(const QString& senha);
QString confirmacaoSenha(const QString& senha, const QString& confirmacao);
QString obrigatorio(const QString& value, const QString& message);
QString telefone(const QString& telefone);
QString emailAcesso(const QString& email);

// The support message that an administrator sends by WhatsApp, and the two links that carry it.
QString mensagemSuporte(const QString& email);
QString linkWhatsappApp(const QString& numero, const QString& mensagem);
QString linkWhatsappWeb(const QString& numero, const QString& mensagem);

// The sentence shown for an authentication failure: Portuguese for the error codes the auth service sends
// (wrong credentials, rate limits, unconfirmed e-mail...), the service's own message for any other code.
QString mensagemErroAutenticacao(const QString& codigo, const QString& mensagem);

} // namespace CredentialRules
