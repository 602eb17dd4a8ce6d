/*
 * Holds the fixed lists of request types and statuses and answers questions about a privacy
 * request from its JSON: which label to show, whether a deletion is pending, whether the typed
 * confirmation matches. The administrator flag is passed in by the caller and changes both which
 * deletions count and which phrase must be typed. Nothing here changes after the lists are first
 * built, so the functions can be called in any order.
 */
#include "privacidade_regras.h"

#include "core/fuso_empresa.h"

#include <QDateTime>

namespace PrivacidadeRegras {

const QList<TipoSolicitacao>& tipos()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<TipoSolicitacao> t = {
        {QStringLiteral("ACESSO"), QStringLiteral("Acesso aos dados"), QStringLiteral("Acesso aos dados")},
        {QStringLiteral("CORRECAO"), QStringLiteral("Correção de dados"), QStringLiteral("Correção")},
        {QStringLiteral("PORTABILIDADE"), QStringLiteral("Portabilidade"), QStringLiteral("Portabilidade")},
        {QStringLiteral("ANONIMIZACAO"), QStringLiteral("Anonimização"), QStringLiteral("Anonimização")},
        {QStringLiteral("EXCLUSAO"), QStringLiteral("Exclusão"), QStringLiteral("Exclusão")},
        {QStringLiteral("REVOGACAO_CONSENTIMENTO"), QStringLiteral("Revogar consentimento"),
         QStringLiteral("Revogação de consentimento")},
        {QStringLiteral("OUTRO"), QStringLiteral("Outro assunto"), QStringLiteral("Outro")},
    };
    return t;
}

const QList<QPair<QString, QString>>& status()
{
    static const QList<QPair<QString, QString>> s = {
        {QStringLiteral("RECEBIDA"), QStringLiteral("Recebida")},
        {QStringLiteral("EM_ANALISE"), QStringLiteral("Em análise")},
        {QStringLiteral("AGUARDANDO_TITULAR"), QStringLiteral("Aguardando titular")},
        {QStringLiteral("CONCLUIDA"), QStringLiteral("Concluída")},
        {QStringLiteral("RECUSADA"), QStringLiteral("Recusada")},
    };
    return s;
}

QString rotuloTipo(const QString& tipo)
{
    // The match is exact, so a key in another case, such as "acesso", comes back unchanged.
    for (const auto& t : tipos())
        if (t.chave == tipo)
            return t.rotuloLista;
    return tipo;
}

QString rotuloStatus(const QString& s)
{
    for (const auto& p : status())
        if (p.first == s)
            return p.second;
    return s;
}

bool isAdmin(const std::optional<QJsonObject>& registro)
{
    // No record means not an administrator. Case is ignored but spaces are not: "admin" passes, "
    // admin" does not.
    return registro && registro->value(QStringLiteral("perfil")).toString().toUpper() == QLatin1String("ADMIN");
}

namespace {

// A missing key, a JSON null and "" all count as empty; 0, false or a string of blanks do not.
bool vazio(const QJsonValue& v)
{
    return v.isNull() || v.isUndefined() || (v.isString() && v.toString().isEmpty());
}

} // namespace

std::optional<QJsonObject> exclusaoPendente(const QJsonArray& solicitacoes, const QString& authUserId, bool admin)
{
    // The first match wins, so the result depends on the order of the array, which is not sorted
    // here.
    for (const QJsonValue& v : solicitacoes) {
        const QJsonObject s = v.toObject();
        if (s.value(QStringLiteral("tipo")).toString() != QLatin1String("EXCLUSAO") ||
            vazio(s.value(QStringLiteral("exclusao_agendada_em"))) ||
            !vazio(s.value(QStringLiteral("exclusao_cancelada_em"))) ||
            !vazio(s.value(QStringLiteral("exclusao_processada_em"))))
            continue;
        // A row without a requester reads as "", which would equal an empty user id; the isEmpty
        // test stops such a row from counting as the caller's own.
        const bool propria =
            !authUserId.isEmpty() && s.value(QStringLiteral("solicitante_auth_user_id")).toString() == authUserId;
        // An administrator matches a company-wide deletion whoever requested it.
        const bool fechamento =
            admin && s.value(QStringLiteral("exclusao_escopo")).toString() == QLatin1String("EMPRESA");
        if (propria || fechamento)
            return s;
    }
    return std::nullopt;
}

QString fraseConfirmacao(bool admin)
{
    return admin ? QStringLiteral("EXCLUIR EMPRESA") : QStringLiteral("EXCLUIR CONTA");
}

bool fraseConfere(const QString& digitado, bool admin)
{
    // Only the ends are trimmed: " excluir conta " matches for a non-administrator, while two
    // spaces between the words do not.
    return digitado.trimmed().toUpper() == fraseConfirmacao(admin);
}

QString dataHoraLocal(const QJsonValue& valor)
{
    const QString t = valor.toString().trimmed();
    // A value that is not a string reads as "", fails both parses and gives an empty result.
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(t, Qt::ISODate);
    if (!d.isValid())
        return {};
    return FusoEmpresa::naEmpresa(d).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString mensagemAgendamento(const QJsonObject& resposta)
{
    QString m = QStringLiteral("Exclusão programada para ") +
                dataHoraLocal(resposta.value(QStringLiteral("exclusao_agendada_em"))) + QStringLiteral(".");
    // A missing or non-boolean flag reads as false, which leaves the e-mail sentence out.
    if (resposta.value(QStringLiteral("email_enviado")).toBool())
        m += QStringLiteral(" Enviamos a confirmação por e-mail.");
    return m;
}

} // namespace PrivacidadeRegras
