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

// What a save asks of stock, as the server counts it: the new content's product lines, none when it is cancelled,
// or inactive and not concluded.
QJsonArray produtosPedidos(const QJsonObject& ordem, const QJsonArray& produtos);
// What the stored order already holds: an open, active order its lines; a concluded one what it took.
QJsonArray produtosRetidos(const QJsonObject& guardada, const QJsonArray& produtos);

} // namespace OrdemServicoDados
