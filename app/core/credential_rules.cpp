/*
 * Checks what is typed in the access forms and builds the texts that go with them: support
 * message, WhatsApp links and authentication error sentences. The checks are independent, hold no
 * state and return at their first failure, so a field shows one message at a time. They test only
 * the shape of a value; whether an account or password exists is not decided here.
 */
#include "credential_rules.h"

#include <QHash>
#include <QUrl>

namespace CredentialRules {

// Blanks around the address are ignored for the check, but the trimmed text is not handed back.
// Beyond that, an "@" anywhere is enough.
QString emailLogin(const QString& email)
{
    const QString e = email.trimmed();
    if (e.isEmpty())
        return QStringLiteral("Informe o e-mail");
    if (!e.contains(QLatin1Char('@')))
        return QStringLiteral("Informe um e-mail válido");
    return {};
}

// Nothing is trimmed, so blanks count as characters. The minimum here is six, while novaSenha asks
// for eight; the two limits are separate.
QString senhaLogin(const QString& senha)
{
    if (senha.isEmpty())
        return QStringLiteral("Informe a senha");
    if (senha.size() < 6)
        return QStringLiteral("A senha deve ter pelo menos 6 caracteres");
    return {};
}

QString novaSenha(const QString& senha)
{
    if (senha.isEmpty())
        return QStringLiteral("Informe a nova senha");
    if (senha.size() < 8)
        return QStringLiteral("Use pelo menos 8 caracteres");
    bool letra = false;
    bool digito = false;
    for (const QChar c : senha) {
        const char16_t u = c.unicode();
        // Only unaccented Latin letters and the digits 0 to 9 count. "ÁÉÍ12345" is long enough but
        // is refused because it has no letter in these ranges; other characters are allowed beside
        // them.
        letra = letra || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
        digito = digito || (u >= u'0' && u <= u'9');
    }
    if (!letra || !digito)
        return QStringLiteral("Inclua letras e numeros");
    return {};
}

// The comparison is exact, with case and blanks included. Two empty texts match, so an empty
// password has to be caught by novaSenha.
QString confirmacaoSenha(const QString& senha, const QString& confirmacao)
{
    return confirmacao == senha ? QString() : QStringLiteral("As senhas nao conferem");
}

// The caller's message is the result for a blank value, so it must not be empty itself, or the
// failure would read as acceptance.
QString obrigatorio(const QString& value, const QString& message)
{
    return value.trimmed().isEmpty() ? message : QString();
}

// Counts digits and ignores punctuation: "(11) 98765-4321" has eleven and passes, "98765-4321" has
// nine and fails. There is no upper limit.
QString telefone(const QString& telefone)
{
    int digitos = 0;
    for (const QChar c : telefone)
        digitos += (c.unicode() >= u'0' && c.unicode() <= u'9') ? 1 : 0;
    return digitos < 10 ? QStringLiteral("Informe um telefone válido") : QString();
}

// Unlike emailLogin, an empty address and one without "@" get the same message.
QString emailAcesso(const QString& email)
{
    const QString e = email.trimmed();
    return e.isEmpty() || !e.contains(QLatin1Char('@')) ? QStringLiteral("Informe um e-mail válido") : QString();
}

QString mensagemSuporte(const QString& email)
{
    return QStringLiteral("Olá, equipe Morvek! Preciso recuperar meu acesso ao Morvek - Calvetra.\n\n"
                          "E-mail da conta: %1\n\nPor favor, envie as orientações para redefinir minha senha.")
        .arg(email);
}

namespace {
// Percent-encodes the UTF-8 bytes, so that "&", "#", blanks and line breaks in a message cannot
// end or split the link's query. The result is plain ASCII.
QString encode(const QString& s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}
} // namespace

QString linkWhatsappApp(const QString& numero, const QString& mensagem)
{
    // Both values go into a single arg call, which fills the markers in one pass. With chained
    // calls, a number starting with "+" would be encoded as "%2B", and the second call would take
    // its "%2" for a marker.
    return QStringLiteral("whatsapp://send?phone=%1&text=%2").arg(encode(numero), encode(mensagem));
}

QString linkWhatsappWeb(const QString& numero, const QString& mensagem)
{
    return QStringLiteral("https://wa.me/%1?text=%2").arg(encode(numero), encode(mensagem));
}

QString mensagemErroAutenticacao(const QString& codigo, const QString& mensagem)
{
    // Built once, on the first call, and shared by later ones. Codes with the same meaning for the
    // user, such as the session and refresh token ones, repeat the same sentence.
    static const QHash<QString, QString> frases = {
        {QStringLiteral("invalid_credentials"), QStringLiteral("E-mail ou senha incorretos.")},
        {QStringLiteral("email_not_confirmed"),
         QStringLiteral("Este e-mail ainda não foi confirmado. Confirme-o antes de entrar.")},
        {QStringLiteral("over_request_rate_limit"),
         QStringLiteral("Muitas tentativas em pouco tempo. Aguarde alguns minutos e tente novamente.")},
        {QStringLiteral("over_email_send_rate_limit"),
         QStringLiteral("Muitos e-mails enviados em pouco tempo. Aguarde alguns minutos e tente novamente.")},
        {QStringLiteral("over_sms_send_rate_limit"),
         QStringLiteral("Muitas mensagens enviadas em pouco tempo. Aguarde alguns minutos e tente novamente.")},
        {QStringLiteral("user_banned"),
         QStringLiteral("Este acesso está bloqueado. Fale com o administrador da empresa.")},
        {QStringLiteral("user_not_found"), QStringLiteral("Usuário não encontrado.")},
        {QStringLiteral("session_not_found"), QStringLiteral("Sessão expirada. Entre novamente.")},
        {QStringLiteral("session_expired"), QStringLiteral("Sessão expirada. Entre novamente.")},
        {QStringLiteral("refresh_token_not_found"), QStringLiteral("Sessão expirada. Entre novamente.")},
        {QStringLiteral("refresh_token_already_used"), QStringLiteral("Sessão expirada. Entre novamente.")},
        {QStringLiteral("validation_failed"), QStringLiteral("Dados de acesso inválidos. Confira o e-mail e a senha.")},
        {QStringLiteral("email_address_invalid"), QStringLiteral("Informe um e-mail válido")},
        {QStringLiteral("request_timeout"),
         QStringLiteral("O servidor de autenticação demorou a responder. Tente novamente.")},
        {QStringLiteral("unexpected_failure"),
         QStringLiteral("O servidor de autenticação falhou. Tente novamente em instantes.")},
    };
    // An unlisted code falls back to the service's message unchanged, which may be in another
    // language or empty.
    return frases.value(codigo, mensagem);
}

} // namespace CredentialRules
