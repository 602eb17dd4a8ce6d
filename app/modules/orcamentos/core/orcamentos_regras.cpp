/*
 * Derives what a quote's card shows and offers, and what its lines look like when stored, from
 * plain JSON objects. The functions keep no state, so a result depends on the arguments alone.
 * Status and the pending flag drive the texts and the action list. Stored totals and the subtotal
 * both go through totalLinha, which keeps a quote's sum in step with its lines.
 */
#include "orcamentos_regras.h"

#include "core/data_br.h"
#include "core/numero_br.h"
#include "core/texto_json.h"

namespace OrcamentosRegras {

// A missing flag, or one that is not a JSON boolean, counts as not pending.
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
    // Trimmed before the test, so a title of spaces also falls back to the placeholder.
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

// Status decides which actions are listed, the pending flag whether some of them are enabled. An
// APROVADO quote gives documento, assinatura, editar, converter, excluir; while it is pending, the
// same list comes back with just editar and excluir enabled.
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
    // A converted quote loses editar and converter and gains abrir_os instead.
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
    // The empty tooltip keeps this action out of the wide layout, leaving it to the narrow menu.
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
        // Inserting an undefined value into a QJsonObject removes the key, so a field the editor
        // left out becomes an explicit null and the rows keep the same set of keys.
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
        // Worked out again from quantity and unit price; a valor_total already in the editor's
        // line is ignored.
        r.insert(QStringLiteral("valor_total"), totalLinha(l));
        const QJsonValue custo = l.value(QStringLiteral("custo_unitario"));
        // Unlike the fields above, a missing or null cost is stored as 0, not null.
        r.insert(QStringLiteral("custo_unitario"), custo.isNull() || custo.isUndefined() ? QJsonValue(0) : custo);
        r.insert(QStringLiteral("observacao"), ouNulo("observacao"));
        // Follows the array's order: three lines get 0, 1 and 2, whatever ordem they carried
        // before.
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
    // Adding doubles leaves binary residue (0.1 + 0.2 gives 0.30000000000000004), so the sum is
    // rounded once more.
    return NumeroBr::arredondadoAoCentavo(s);
}

double totalLinha(const QJsonObject& linha)
{
    return NumeroBr::totalLinha(NumeroBr::valor(linha.value(QStringLiteral("quantidade"))),
                                NumeroBr::valor(linha.value(QStringLiteral("valor_unitario"))));
}

} // namespace OrcamentosRegras
