#pragma once

#include "orcamentos_regras.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// What the quotes screen holds after a load: the quotes (pending ones merged on top) and the lookups the
// editor, the conversion and the document use. Also the cache entry "orcamentos".
struct OrcamentosDados
{
    QJsonArray orcamentos;
    QJsonArray clientes;
    QJsonArray servicos;
    QJsonArray produtos;
    QJsonArray tecnicos;
    QJsonArray itens;
    QJsonArray formasPagamento;

    // The queue's quotes ("PENDENTE" or "ERRO", newest first): each goes to the top in turn, so the one
    // queued first ends first; its queued lines replace the stored ones.
    void mesclarPendentes(const QJsonArray& operacoes);
    // A quote saved on the device: replaces the row with its id in place, or goes to the top.
    void aplicarPendente(const QJsonObject& pendente, const QJsonArray& linhas);
    // A quote and its lines leave the lists.
    void remover(const QString& orcamentoId);
    QJsonObject paraCache() const;
    static OrcamentosDados deCache(const QJsonObject& cache);

    QString clienteNome(const QJsonValue& clienteId) const;
    // The quotes whose number, title, status or customer name holds the trimmed, lower-cased query.
    QList<QJsonObject> filtrar(const QString& busca) const;
    // The screen's lines of one quote, in the screen's order.
    QJsonArray linhasDe(const QString& orcamentoId) const;
    void adicionarCliente(const QJsonObject& cliente);
};
