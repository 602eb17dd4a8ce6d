#pragma once

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace OrdemServicoDados {

bool pendente(const QJsonObject& ordem);
QString idTexto(const QJsonValue& v);

// A copy to open as a new order: no id, timestamps or queue marks; status "ABERTA"; no appointment,
// execution or payment date, nor payment term; opened today; `_duplicar_de_id` = the source's id.
QJsonObject copiaParaDuplicar(const QJsonObject& ordem, const QDate& hoje);

// Quick-customer search and its one-line text.
QString textoClienteBusca(const QJsonObject& cliente);
QJsonArray filtrarClientes(const QJsonArray& clientes, const QString& texto, int limite = 20);

// The lines as a save sends them, with the order id and company filled in.
QJsonArray linhasServico(const QJsonArray& linhas, const QString& empresaId, const QString& ordemId);
QJsonArray linhasProduto(const QJsonArray& linhas, const QString& empresaId, const QString& ordemId);

// Queued payload of resource "ORDEM_SERVICO", operation "SALVAR".
QJsonObject payloadOffline(const QString& operacaoId, const QJsonObject& ordem, const QString& ordemId,
                           const QJsonArray& servicos, const QJsonArray& produtos, const QJsonObject& financeiro,
                           const QJsonValue& baseUpdatedAt);

// The stock check of a new order: the first product whose needed quantity exceeds what `estoque_saldos`
// reports available, or the first whose figure is missing (not read, so not known to be there), as the refusal
// message; empty when all fit.
QString faltaEstoque(const QJsonArray& linhasProduto, const QJsonArray& saldos);

} // namespace OrdemServicoDados
