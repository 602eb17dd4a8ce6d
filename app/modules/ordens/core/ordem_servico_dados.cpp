/*
 * Pure JSON work around a service order: copying it, searching customers, shaping its lines for a
 * save, building the queued payload and choosing the product lines that count for stock. Nothing
 * here keeps state or does I/O; the functions build new values and leave their arguments as they
 * were. The keys written by `payloadOffline` are read back by OrdensListas::mesclarPendentes and
 * by the offline handler, so a renamed key has to change in all three.
 */
#include "ordem_servico_dados.h"

#include "core/data_br.h"
#include "core/numero_br.h"
#include "ordem_servico_filtro.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace OrdemServicoDados {

bool pendente(const QJsonObject& ordem)
{
    // Only a JSON true counts: a missing mark, a number or the text "true" reads as false.
    return ordem.value(QStringLiteral("_offline_pending")).toBool(false);
}

QString idTexto(const QJsonValue& v)
{
    return textoDe(v);
}

QJsonObject copiaParaDuplicar(const QJsonObject& ordem, const QDate& hoje)
{
    QJsonObject c = ordem;
    for (const char* k : {"id", "created_at", "updated_at", "_offline_queue_id", "_offline_operation_id"})
        c.remove(QLatin1String(k));
    c.insert(QStringLiteral("status"), QStringLiteral("ABERTA"));
    // Written as null rather than removed, so the copy still carries these keys.
    for (const char* k : {"agendamento_id", "data_execucao", "data_pagamento", "tipo_recebimento"})
        c.insert(QLatin1String(k), QJsonValue::Null);
    c.insert(QStringLiteral("data_abertura"), DataBr::iso(hoje));
    // Read from `ordem`, because the copy has already lost its id.
    c.insert(QStringLiteral("_duplicar_de_id"), ordem.value(QStringLiteral("id")));
    return c;
}

QString textoClienteBusca(const QJsonObject& cliente)
{
    // The name goes in even when its text is empty; an empty phone or document is skipped together
    // with its separator.
    QStringList partes{textoDe(cliente.value(QStringLiteral("nome")))};
    for (const char* k : {"telefone", "cpf_cnpj"}) {
        const QString t = textoDe(cliente.value(QLatin1String(k)));
        if (!t.isEmpty())
            partes.append(t);
    }
    return partes.join(QStringLiteral(" - "));
}

QJsonArray filtrarClientes(const QJsonArray& clientes, const QString& texto, int limite)
{
    const QString busca = texto.trimmed().toLower();
    // The digits of the search alone: "(11) 9876" gives "119876".
    QString digitos = busca;
    digitos.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    QJsonArray out;
    for (const QJsonValue& v : clientes) {
        // Checked before each customer, so a limit of 0 returns nothing. The first matches in
        // input order are kept, without ranking.
        if (out.size() >= limite)
            break;
        const QJsonObject c = v.toObject();
        auto campo = [&c](const char* k) { return textoDe(c.value(QLatin1String(k))).toLower(); };
        // An empty search matches every customer, so the result is the first `limite` of them.
        bool ok = busca.isEmpty();
        if (!ok)
            ok = campo("nome").contains(busca) || campo("telefone").contains(busca) ||
                 campo("telefone2").contains(busca) || campo("cpf_cnpj").contains(busca);
        // The address is searched as one text, so a search may span neighbouring fields: "rua a
        // 10" finds street "Rua A" with number "10".
        if (!ok) {
            QStringList endereco;
            for (const char* k : {"logradouro", "numero", "bairro", "cidade", "uf", "cep", "complemento", "referencia"})
                endereco.append(campo(k));
            ok = endereco.join(QLatin1Char(' ')).contains(busca);
        }
        // Punctuation is ignored on both sides: "(11) 9876" finds "11 98765-4321", compared as
        // "119876" in "11987654321". Below four digits this step is skipped, as so short a run
        // would match too many phones.
        if (!ok && digitos.size() >= 4) {
            QString fones = campo("telefone") + QLatin1Char(' ') + campo("telefone2");
            fones.remove(QRegularExpression(QStringLiteral("[^0-9]")));
            ok = fones.contains(digitos);
        }
        if (ok)
            out.append(c);
    }
    return out;
}

namespace {

// Rebuilds each line from the listed columns alone, so extra keys such as the line's own id are
// dropped. Company and order id come from the arguments, not from the source line.
QJsonArray linhas(const QJsonArray& origem, const QString& empresaId, const QString& ordemId,
                  std::initializer_list<const char*> colunas)
{
    QJsonArray out;
    for (const QJsonValue& v : origem) {
        const QJsonObject l = v.toObject();
        QJsonObject r;
        r.insert(QStringLiteral("empresa_id"), empresaId);
        r.insert(QStringLiteral("ordem_servico_id"), ordemId);
        // A column the line lacks is sent as null, which gives all rows the same set of keys.
        for (const char* k : colunas)
            r.insert(QLatin1String(k), l.contains(QLatin1String(k)) ? l.value(QLatin1String(k)) : QJsonValue());
        out.append(r);
    }
    return out;
}

} // namespace

QJsonArray linhasServico(const QJsonArray& origem, const QString& empresaId, const QString& ordemId)
{
    return linhas(origem, empresaId, ordemId,
                  {"servico_id", "descricao", "quantidade", "valor_unitario", "valor_total", "observacao"});
}

QJsonArray linhasProduto(const QJsonArray& origem, const QString& empresaId, const QString& ordemId)
{
    return linhas(origem, empresaId, ordemId,
                  {"produto_id", "descricao", "quantidade", "valor_unitario", "valor_total", "custo_unitario",
                   "custo_total", "observacao"});
}

QJsonObject payloadOffline(const QString& operacaoId, const QJsonObject& ordem, const QString& ordemId,
                           const QJsonArray& servicos, const QJsonArray& produtos, const QJsonObject& financeiro,
                           const QJsonValue& baseUpdatedAt)
{
    QJsonObject doc = ordem;
    // The id comes from the argument and replaces whatever `ordem` carried, so the queued document
    // and its lines can share one id.
    doc.insert(QStringLiteral("id"), ordemId);
    doc.insert(QStringLiteral("_offline_pending"), true);
    doc.insert(QStringLiteral("_offline_operation_id"), operacaoId);
    QJsonObject p;
    p.insert(QStringLiteral("operacao_id"), operacaoId);
    p.insert(QStringLiteral("documento"), doc);
    p.insert(QStringLiteral("servicos"), servicos);
    p.insert(QStringLiteral("produtos"), produtos);
    p.insert(QStringLiteral("financeiro"), financeiro);
    // Inserting an undefined value into a QJsonObject removes the key; turning it into null keeps
    // `base_updated_at` in the payload.
    p.insert(QStringLiteral("base_updated_at"), baseUpdatedAt.isUndefined() ? QJsonValue() : baseUpdatedAt);
    return p;
}

QJsonArray produtosPedidos(const QJsonObject& ordem, const QJsonArray& produtos)
{
    const QString status = textoDe(ordem, "status").toUpper();
    const bool ativo = ordem.value(QStringLiteral("ativo")).toBool(true);
    // An inactive order that is "CONCLUIDA" still asks for its lines, while an inactive "ABERTA"
    // asks for none. A missing `ativo` counts as active.
    if (status == QLatin1String("CANCELADA") || (!ativo && status != QLatin1String("CONCLUIDA")))
        return {};
    return produtos;
}

QJsonArray produtosRetidos(const QJsonObject& guardada, const QJsonArray& produtos)
{
    const QString status = textoDe(guardada, "status").toUpper();
    const bool aberta = status == QLatin1String("ABERTA") || status == QLatin1String("EM_ANDAMENTO");
    // `estoque_baixado` is enough by itself, whatever the status. Without it, only an active order
    // that is open or in progress holds its lines.
    if (guardada.value(QStringLiteral("estoque_baixado")).toBool(false) ||
        (aberta && guardada.value(QStringLiteral("ativo")).toBool(true)))
        return produtos;
    return {};
}

} // namespace OrdemServicoDados
