#include "orcamentos_dados.h"

#include "core/numero_br.h"
#include "core/data_br.h"
#include "core/texto_json.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

QJsonArray semOrcamento(const QJsonArray& linhas, const QString& id)
{
    QJsonArray out;
    for (const QJsonValue& l : linhas)
        if (Orcamento::idTexto(l.toObject().value(QStringLiteral("orcamento_id"))) != id)
            out.append(l);
    return out;
}

void anexar(QJsonArray& destino, const QJsonArray& origem)
{
    for (const QJsonValue& v : origem)
        destino.append(v);
}

} // namespace

void OrcamentosDados::mesclarPendentes(const QJsonArray& operacoes)
{
    for (const QJsonValue& v : operacoes) {
        const QJsonObject op = v.toObject();
        const QJsonObject payload = op.value(QStringLiteral("data")).toObject();
        QJsonObject doc = payload.value(QStringLiteral("documento")).toObject();
        doc.insert(QStringLiteral("_offline_pending"), true);
        doc.insert(QStringLiteral("_offline_queue_id"), op.value(QStringLiteral("id")));
        doc.insert(QStringLiteral("_offline_operation_id"), payload.value(QStringLiteral("operacao_id")));
        // Kept so an edit of a quote already sent goes again under the same base time, and so a quote the
        // backend refused as stale is re-saved without one.
        doc.insert(QStringLiteral("_offline_base_updated_at"), payload.value(QStringLiteral("base_updated_at")));
        doc.insert(QStringLiteral("_offline_erro"), op.value(QStringLiteral("ultimo_erro")));
        const QString id = Orcamento::idTexto(doc.value(QStringLiteral("id")));
        QJsonArray novos;
        novos.append(doc);
        for (const QJsonValue& o : orcamentos)
            if (Orcamento::idTexto(o.toObject().value(QStringLiteral("id"))) != id)
                novos.append(o);
        orcamentos = novos;
        itens = semOrcamento(itens, id);
        anexar(itens, payload.value(QStringLiteral("itens")).toArray());
    }
}

void OrcamentosDados::aplicarPendente(const QJsonObject& pendente, const QJsonArray& linhas)
{
    const QString id = Orcamento::idTexto(pendente.value(QStringLiteral("id")));
    bool trocado = false;
    for (qsizetype i = 0; i < orcamentos.size(); ++i) {
        if (Orcamento::idTexto(orcamentos.at(i).toObject().value(QStringLiteral("id"))) == id) {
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

void OrcamentosDados::remover(const QString& orcamentoId)
{
    QJsonArray out;
    for (const QJsonValue& o : orcamentos)
        if (Orcamento::idTexto(o.toObject().value(QStringLiteral("id"))) != orcamentoId)
            out.append(o);
    orcamentos = out;
    itens = semOrcamento(itens, orcamentoId);
}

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

QString OrcamentosDados::clienteNome(const QJsonValue& clienteId) const
{
    const QString alvo = Orcamento::idTexto(clienteId);
    for (const QJsonValue& v : clientes) {
        const QJsonObject c = v.toObject();
        if (Orcamento::idTexto(c.value(QStringLiteral("id"))) == alvo) {
            const QString nome = textoDe(c.value(QStringLiteral("nome")));
            return nome.isEmpty() ? QStringLiteral("Sem cliente") : nome;
        }
    }
    return QStringLiteral("Sem cliente");
}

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
            nomes.insert(Orcamento::idTexto(c.value(QStringLiteral("id"))), textoDe(c.value(QStringLiteral("nome"))));
        }
    for (const QJsonValue& v : orcamentos) {
        const QJsonObject o = v.toObject();
        if (!query.isEmpty()) {
            QString nome = nomes.value(Orcamento::idTexto(o.value(QStringLiteral("cliente_id"))));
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

QJsonArray OrcamentosDados::linhasDe(const QString& orcamentoId) const
{
    QJsonArray out;
    for (const QJsonValue& l : itens)
        if (Orcamento::idTexto(l.toObject().value(QStringLiteral("orcamento_id"))) == orcamentoId)
            out.append(l);
    return out;
}

void OrcamentosDados::adicionarCliente(const QJsonObject& cliente)
{
    QList<QJsonObject> lista;
    for (const QJsonValue& v : clientes)
        lista.append(v.toObject());
    lista.append(cliente);
    // By character code, as the list is compared elsewhere: upper case before lower case.
    std::stable_sort(lista.begin(), lista.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return textoDe(a.value(QStringLiteral("nome"))) < textoDe(b.value(QStringLiteral("nome")));
    });
    QJsonArray out;
    for (const QJsonObject& c : lista)
        out.append(c);
    clientes = out;
}

namespace Orcamento {

bool pendente(const QJsonObject& orcamento)
{
    return orcamento.value(QStringLiteral("_offline_pending")).toBool(false);
}

QString idTexto(const QJsonValue& v)
{
    return textoDe(v);
}

QString moeda(double v)
{
    return NumeroBr::moedaAgrupada(v);
}

QString titulo(const QJsonObject& orcamento)
{
    const QString t = textoDe(orcamento.value(QStringLiteral("titulo"))).trimmed();
    return t.isEmpty() ? QStringLiteral("Sem título") : t;
}

QString detalhe(const QJsonObject& orcamento)
{
    return titulo(orcamento) + QLatin1Char('\n') + textoDe(orcamento.value(QStringLiteral("status"))) +
           QStringLiteral("  •  Válido até ") + DataBr::deIso(orcamento.value(QStringLiteral("validade_ate")));
}

QString badge(const QJsonObject& orcamento)
{
    if (pendente(orcamento))
        return {};
    const QString n = textoDe(orcamento.value(QStringLiteral("numero")));
    return n.isEmpty() ? QStringLiteral("-") : n;
}

QList<Acao> acoes(const QJsonObject& orcamento)
{
    const QString status = textoDe(orcamento.value(QStringLiteral("status")));
    const bool enviado = !pendente(orcamento);
    QList<Acao> out;
    out.append({QStringLiteral("documento"),
                QStringLiteral("Visualizar documento"),
                QStringLiteral("Pré-visualizar documento"),
                QStringLiteral("picture_as_pdf_outlined"),
                {},
                enviado});
    if (status == QLatin1String("ENVIADO") || status == QLatin1String("APROVADO") ||
        status == QLatin1String("CONVERTIDO"))
        out.append({QStringLiteral("assinatura"),
                    QStringLiteral("Coletar assinatura"),
                    QStringLiteral("Coletar assinatura"),
                    QStringLiteral("draw_outlined"),
                    {},
                    enviado});
    if (status != QLatin1String("CONVERTIDO"))
        out.append({QStringLiteral("editar"),
                    QStringLiteral("Editar"),
                    QStringLiteral("Editar"),
                    QStringLiteral("edit_outlined"),
                    {},
                    true});
    if (status == QLatin1String("APROVADO"))
        out.append({QStringLiteral("converter"), QStringLiteral("Converter em OS"), QStringLiteral("Converter em OS"),
                    QStringLiteral("assignment_turned_in_outlined"), QStringLiteral("#16A34A"), enviado});
    if (status == QLatin1String("CONVERTIDO"))
        out.append({QStringLiteral("abrir_os"), QStringLiteral("Abrir OS convertida"), QString(),
                    QStringLiteral("open_in_new"), QStringLiteral("#2563EB"), true});
    out.append({QStringLiteral("excluir"),
                QStringLiteral("Excluir"),
                QStringLiteral("Excluir"),
                QStringLiteral("delete_outline"),
                {},
                true});
    return out;
}

QJsonArray linhasRegistro(const QJsonArray& linhasEditor, const QString& empresaId, const QString& orcamentoId)
{
    QJsonArray out;
    int i = 0;
    for (const QJsonValue& v : linhasEditor) {
        const QJsonObject l = v.toObject();
        auto ouNulo = [&](const char* k) {
            const QJsonValue x = l.value(QLatin1String(k));
            return x.isUndefined() ? QJsonValue() : x;
        };
        QJsonObject r;
        r.insert(QStringLiteral("empresa_id"), empresaId);
        r.insert(QStringLiteral("orcamento_id"), orcamentoId);
        r.insert(QStringLiteral("tipo"), ouNulo("tipo"));
        r.insert(QStringLiteral("item_ref_id"), ouNulo("item_ref_id"));
        r.insert(QStringLiteral("descricao"), ouNulo("descricao"));
        r.insert(QStringLiteral("quantidade"), ouNulo("quantidade"));
        r.insert(QStringLiteral("valor_unitario"), ouNulo("valor_unitario"));
        r.insert(QStringLiteral("valor_total"), totalLinha(l));
        const QJsonValue custo = l.value(QStringLiteral("custo_unitario"));
        r.insert(QStringLiteral("custo_unitario"), custo.isNull() || custo.isUndefined() ? QJsonValue(0) : custo);
        r.insert(QStringLiteral("observacao"), ouNulo("observacao"));
        r.insert(QStringLiteral("ordem"), i++);
        out.append(r);
    }
    return out;
}

double subtotal(const QJsonArray& linhas)
{
    double s = 0;
    for (const QJsonValue& v : linhas)
        s += totalLinha(v.toObject());
    return NumeroBr::centavos(s);
}

double totalLinha(const QJsonObject& linha)
{
    return NumeroBr::totalLinha(NumeroBr::valor(linha.value(QStringLiteral("quantidade"))),
                                NumeroBr::valor(linha.value(QStringLiteral("valor_unitario"))));
}

} // namespace Orcamento
