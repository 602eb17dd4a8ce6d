/*
 * Holds quotes, their lines and the lookup lists as JSON arrays, lays unsent offline edits over
 * them, and answers searches from memory. Quotes and lines sit in separate arrays tied by
 * orcamento_id, so whatever replaces or removes a quote must do the same to its lines. Ids stored
 * in the arrays pass through OrcamentosRegras::idTexto before they are compared. paraCache and
 * deCache carry seven lists to a single object and back.
 */
#include "orcamentos_dados.h"

#include "core/data_br.h"
#include "core/numero_br.h"
#include "core/texto_json.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Copies the lines of every other quote in their existing order; the array passed in is left
// untouched.
QJsonArray semOrcamento(const QJsonArray& linhas, const QString& id)
{
    QJsonArray out;
    for (const QJsonValue& l : linhas)
        if (OrcamentosRegras::idTexto(l.toObject().value(QStringLiteral("orcamento_id"))) != id)
            out.append(l);
    return out;
}

void anexar(QJsonArray& destino, const QJsonArray& origem)
{
    for (const QJsonValue& v : origem)
        destino.append(v);
}

} // namespace

// Applies queued saves in the order given, putting each quote at the front. With quotes A, B and
// operations for B then C, the list becomes B, A and then C, B, A. If two operations carry the
// same quote, the later one replaces the earlier.
void OrcamentosDados::mesclarPendentes(const QJsonArray& operacoes)
{
    for (const QJsonValue& v : operacoes) {
        const QJsonObject op = v.toObject();
        const QJsonObject payload = op.value(QStringLiteral("data")).toObject();
        // A copy, so the marks added below stay out of the queued operation itself.
        QJsonObject doc = payload.value(QStringLiteral("documento")).toObject();
        doc.insert(QStringLiteral("_offline_pending"), true);
        doc.insert(QStringLiteral("_offline_queue_id"), op.value(QStringLiteral("id")));
        doc.insert(QStringLiteral("_offline_operation_id"), payload.value(QStringLiteral("operacao_id")));
        // Kept so an edit of a quote already sent goes again under the same base time, and so a quote the
        // backend refused as stale is re-saved without one.
        doc.insert(QStringLiteral("_offline_base_updated_at"), payload.value(QStringLiteral("base_updated_at")));
        doc.insert(QStringLiteral("_offline_erro"), op.value(QStringLiteral("ultimo_erro")));
        const QString id = OrcamentosRegras::idTexto(doc.value(QStringLiteral("id")));
        QJsonArray novos;
        novos.append(doc);
        // Skips the copy already listed under this id, so the quote appears once, in its pending
        // form.
        for (const QJsonValue& o : orcamentos)
            if (OrcamentosRegras::idTexto(o.toObject().value(QStringLiteral("id"))) != id)
                novos.append(o);
        orcamentos = novos;
        // The lines are replaced as a whole, not merged: an operation with no itens leaves the
        // quote without lines.
        itens = semOrcamento(itens, id);
        anexar(itens, payload.value(QStringLiteral("itens")).toArray());
    }
}

// Shows a quote just saved offline. Unlike mesclarPendentes, it keeps the position of a quote
// already listed; only a new one goes to the front.
void OrcamentosDados::aplicarPendente(const QJsonObject& pendente, const QJsonArray& linhas)
{
    const QString id = OrcamentosRegras::idTexto(pendente.value(QStringLiteral("id")));
    bool trocado = false;
    for (qsizetype i = 0; i < orcamentos.size(); ++i) {
        if (OrcamentosRegras::idTexto(orcamentos.at(i).toObject().value(QStringLiteral("id"))) == id) {
            orcamentos.replace(i, pendente);
            trocado = true;
            break;
        }
    }
    if (!trocado)
        orcamentos.prepend(pendente);
    itens = semOrcamento(itens, id);
    anexar(itens, linhas);
}

// Drops the quote and its lines together, so no lines stay behind without a quote. An unknown id
// changes nothing.
void OrcamentosDados::remover(const QString& orcamentoId)
{
    QJsonArray out;
    for (const QJsonValue& o : orcamentos)
        if (OrcamentosRegras::idTexto(o.toObject().value(QStringLiteral("id"))) != orcamentoId)
            out.append(o);
    orcamentos = out;
    itens = semOrcamento(itens, orcamentoId);
}

// The keys must match those in deCache: a list written under another name would come back empty.
QJsonObject OrcamentosDados::paraCache() const
{
    QJsonObject c;
    c.insert(QStringLiteral("orcamentos"), orcamentos);
    c.insert(QStringLiteral("clientes"), clientes);
    c.insert(QStringLiteral("servicos"), servicos);
    c.insert(QStringLiteral("produtos"), produtos);
    c.insert(QStringLiteral("tecnicos"), tecnicos);
    c.insert(QStringLiteral("itens"), itens);
    c.insert(QStringLiteral("formas_pagamento"), formasPagamento);
    return c;
}

// A missing key, or one that is not an array, gives an empty list, so a partial cache still loads.
OrcamentosDados OrcamentosDados::deCache(const QJsonObject& c)
{
    OrcamentosDados d;
    d.orcamentos = c.value(QStringLiteral("orcamentos")).toArray();
    d.clientes = c.value(QStringLiteral("clientes")).toArray();
    d.servicos = c.value(QStringLiteral("servicos")).toArray();
    d.produtos = c.value(QStringLiteral("produtos")).toArray();
    d.tecnicos = c.value(QStringLiteral("tecnicos")).toArray();
    d.itens = c.value(QStringLiteral("itens")).toArray();
    d.formasPagamento = c.value(QStringLiteral("formas_pagamento")).toArray();
    return d;
}

// Gives "Sem cliente" both for an unknown customer and for one without a name.
QString OrcamentosDados::clienteNome(const QJsonValue& clienteId) const
{
    const QString alvo = OrcamentosRegras::idTexto(clienteId);
    for (const QJsonValue& v : clientes) {
        const QJsonObject c = v.toObject();
        if (OrcamentosRegras::idTexto(c.value(QStringLiteral("id"))) == alvo) {
            const QString nome = textoDe(c.value(QStringLiteral("nome")));
            return nome.isEmpty() ? QStringLiteral("Sem cliente") : nome;
        }
    }
    return QStringLiteral("Sem cliente");
}

// Matches part of the number, title, status or customer name, ignoring case and outer spaces. "
// ANA " becomes "ana" and finds a quote for "Mariana". A blank search returns every quote in its
// current order.
QList<QJsonObject> OrcamentosDados::filtrar(const QString& busca) const
{
    const QString query = busca.trimmed().toLower();
    QList<QJsonObject> out;
    out.reserve(orcamentos.size());
    // Names looked up once per search, not once per quote.
    QHash<QString, QString> nomes;
    if (!query.isEmpty())
        for (const QJsonValue& v : clientes) {
            const QJsonObject c = v.toObject();
            nomes.insert(OrcamentosRegras::idTexto(c.value(QStringLiteral("id"))),
                         textoDe(c.value(QStringLiteral("nome"))));
        }
    for (const QJsonValue& v : orcamentos) {
        const QJsonObject o = v.toObject();
        if (!query.isEmpty()) {
            // Uses the same fallback label as clienteNome, so typing "sem cliente" finds the
            // quotes that have no named customer.
            QString nome = nomes.value(OrcamentosRegras::idTexto(o.value(QStringLiteral("cliente_id"))));
            if (nome.isEmpty())
                nome = QStringLiteral("Sem cliente");
            const bool achou = textoDe(o.value(QStringLiteral("numero"))).toLower().contains(query) ||
                               textoDe(o.value(QStringLiteral("titulo"))).toLower().contains(query) ||
                               textoDe(o.value(QStringLiteral("status"))).toLower().contains(query) ||
                               nome.toLower().contains(query);
            if (!achou)
                continue;
        }
        out.append(o);
    }
    return out;
}

// Lines come back in the order they have in itens; there is no sorting by ordem here.
QJsonArray OrcamentosDados::linhasDe(const QString& orcamentoId) const
{
    QJsonArray out;
    for (const QJsonValue& l : itens)
        if (OrcamentosRegras::idTexto(l.toObject().value(QStringLiteral("orcamento_id"))) == orcamentoId)
            out.append(l);
    return out;
}

// Sorts the whole list again instead of looking for the insertion point, so it also works when the
// list was not in order before.
void OrcamentosDados::adicionarCliente(const QJsonObject& cliente)
{
    QList<QJsonObject> lista;
    for (const QJsonValue& v : clientes)
        lista.append(v.toObject());
    // Appended last and sorted stably, so the new customer follows those with the same name.
    lista.append(cliente);
    // By character code, as the list is compared elsewhere: upper case before lower case.
    std::stable_sort(lista.begin(), lista.end(), [](const QJsonObject& a, const QJsonObject& b) {
        // For example, "Zeca" comes before "ana", and "Álvaro" after both, because accented
        // letters have higher codes.
        return textoDe(a.value(QStringLiteral("nome"))) < textoDe(b.value(QStringLiteral("nome")));
    });
    QJsonArray out;
    for (const QJsonObject& c : lista)
        out.append(c);
    clientes = out;
}
