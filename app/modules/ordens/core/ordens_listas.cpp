/*
 * Holds the orders page's lists, converts them to and from the device copy and lays unsent saves
 * over what the backend returned. `kChaves` drives both conversions, so a list added there is
 * written and read under the same key. Queued saves pass through `aplicarDocumento`, which swaps
 * an order and its lines together. `anotarDisponivel` works on the products alone.
 */
#include "ordens_listas.h"

#include "ordem_servico_dados.h"

#include <QHash>

#include <utility>

namespace {

// Each list beside its key in the device copy.
const std::pair<const char*, QJsonArray OrdensListas::*> kChaves[] = {
    {"ordens", &OrdensListas::ordens},
    {"clientes", &OrdensListas::clientes},
    {"tecnicos", &OrdensListas::tecnicos},
    {"agendamentos", &OrdensListas::agendamentos},
    {"formas_pagamento", &OrdensListas::formasPagamento},
    {"contas", &OrdensListas::contas},
    {"produtos", &OrdensListas::produtos},
    {"servicos", &OrdensListas::servicos},
    {"os_servicos", &OrdensListas::osServicos},
    {"os_produtos", &OrdensListas::osProdutos},
    {"os_contas", &OrdensListas::osContas},
};

// Keeps the lines of the other orders, in their sequence. Ids are compared as text on both sides.
QJsonArray semOrdem(const QJsonArray& linhas, const QString& ordemId)
{
    QJsonArray out;
    for (const QJsonValue& l : linhas)
        if (OrdemServicoDados::idTexto(l.toObject().value(QStringLiteral("ordem_servico_id"))) != ordemId)
            out.append(l);
    return out;
}

void anexar(QJsonArray& destino, const QJsonArray& origem)
{
    for (const QJsonValue& v : origem)
        destino.append(v);
}

} // namespace

QJsonObject OrdensListas::paraCache() const
{
    QJsonObject o;
    for (const auto& [chave, lista] : kChaves)
        o.insert(QLatin1String(chave), this->*lista);
    return o;
}

OrdensListas OrdensListas::deCache(const QJsonObject& cache)
{
    OrdensListas d;
    // An absent key, or a value that is not an array, turns into an empty list.
    for (const auto& [chave, lista] : kChaves)
        d.*lista = cache.value(QLatin1String(chave)).toArray();
    return d;
}

void OrdensListas::mesclarPendentes(const QJsonArray& pendentes)
{
    // Each save goes in front of those applied before it, which is why the sequence of `pendentes`
    // decides the sequence on screen.
    for (const QJsonValue& v : pendentes) {
        const QJsonObject op = v.toObject();
        const QJsonObject payload = op.value(QStringLiteral("data")).toObject();
        QJsonObject doc = payload.value(QStringLiteral("documento")).toObject();
        // These marks exist only in the merged row. `_offline_queue_id` is the id of the queue
        // entry, while `_offline_operation_id` comes from inside its payload.
        doc.insert(QStringLiteral("_offline_pending"), true);
        doc.insert(QStringLiteral("_offline_queue_id"), op.value(QStringLiteral("id")));
        doc.insert(QStringLiteral("_offline_operation_id"), payload.value(QStringLiteral("operacao_id")));
        // Kept so an edit of a row already sent can go again under the same base time.
        doc.insert(QStringLiteral("_offline_base_updated_at"), payload.value(QStringLiteral("base_updated_at")));
        // The entry's last error travels with the order, so whoever holds the row has it without
        // reading the queue again.
        doc.insert(QStringLiteral("_offline_erro"), op.value(QStringLiteral("ultimo_erro")));
        aplicarDocumento(doc, payload.value(QStringLiteral("servicos")).toArray(),
                         payload.value(QStringLiteral("produtos")).toArray());
    }
}

void OrdensListas::aplicarDocumento(const QJsonObject& documento, const QJsonArray& servicosDoc,
                                    const QJsonArray& produtosDoc)
{
    const QString id = OrdemServicoDados::idTexto(documento.value(QStringLiteral("id")));
    QJsonArray novas;
    // The new document goes first and any row with the same id is skipped, so the order appears
    // once and the rest keep their sequence.
    novas.append(documento);
    for (const QJsonValue& o : ordens)
        if (OrdemServicoDados::idTexto(o.toObject().value(QStringLiteral("id"))) != id)
            novas.append(o);
    ordens = novas;
    // The old lines go before the new ones are appended; otherwise the order would show both sets.
    // A document saved without lines ends up with none.
    osServicos = semOrdem(osServicos, id);
    osProdutos = semOrdem(osProdutos, id);
    anexar(osServicos, servicosDoc);
    anexar(osProdutos, produtosDoc);
}

void OrdensListas::anotarDisponivel(const QJsonArray& saldos)
{
    // Balances are indexed by product id first, so the products need one pass. If a product had
    // two rows, the later one would count.
    QHash<QString, QJsonValue> disponivel;
    for (const QJsonValue& v : saldos)
        disponivel.insert(OrdemServicoDados::idTexto(v.toObject().value(QStringLiteral("produto_id"))),
                          v.toObject().value(QStringLiteral("disponivel")));
    for (qsizetype i = 0; i < produtos.size(); ++i) {
        // `at` yields a copy, so the changed product has to be written back with `replace`.
        QJsonObject p = produtos.at(i).toObject();
        const auto it = disponivel.constFind(OrdemServicoDados::idTexto(p.value(QStringLiteral("id"))));
        if (it == disponivel.constEnd())
            continue;
        p.insert(QStringLiteral("disponivel"), *it);
        produtos.replace(i, p);
    }
}
