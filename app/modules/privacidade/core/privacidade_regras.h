#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The privacy centre's rules that need no screen: labels, the administrator rule, the pending deletion and the
// typed confirmation.
namespace PrivacidadeRegras {

// (key, form label, list label), in the form's order.
struct TipoSolicitacao
{
    QString chave;
    QString rotuloFormulario;
    QString rotuloLista;
};
const QList<TipoSolicitacao>& tipos();
const QList<QPair<QString, QString>>& status(); // (key, label), in order
QString rotuloTipo(const QString& tipo);        // the list label, or the key itself
QString rotuloStatus(const QString& status);    // the label, or the key itself

bool isAdmin(const std::optional<QJsonObject>& registro);

// The caller's own pending deletion (and, for an administrator, the company's closure): the first row, newest
// first, of type EXCLUSAO with a scheduled date, neither cancelled nor carried out. The answer's status plays no
// part: the database cancels a refused closure and never lets an answer end a deletion otherwise.
std::optional<QJsonObject> exclusaoPendente(const QJsonArray& solicitacoes, const QString& authUserId, bool admin);

QString fraseConfirmacao(bool admin);
bool fraseConfere(const QString& digitado, bool admin);

// A backend instant as local "dd/MM/yyyy HH:mm"; empty when it is not a date-time.
QString dataHoraLocal(const QJsonValue& valor);

// The scheduling message: "Exclusão programada para <data>." plus the e-mail sentence when it went out.
QString mensagemAgendamento(const QJsonObject& resposta);

} // namespace PrivacidadeRegras
