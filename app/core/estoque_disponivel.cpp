/*
 * Adds up a document's lines per product and compares the totals with stock. `conferir` picks the
 * products to look up and fetches their rows, then hands them to `falta`, which repeats the sums
 * and words the first refusal without touching the database. Both go through `somar` and
 * `acrescenta`, so the products fetched are the ones judged.
 */
#include "core/estoque_disponivel.h"

#include "backend/supabase_client.h"
#include "core/numero_br.h"
#include "core/texto_json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QVariantList>

namespace {

struct Somas
{
    QHash<QString, double> pedido, retido;
    // QHash keeps no order, so this list is what makes the query and the refusal follow the
    // document's lines.
    QList<std::pair<QString, QString>> ordem; // id and the line's name, as first asked
};

Somas somar(const QJsonArray& linhas, const QJsonArray& retidas)
{
    Somas s;
    for (const QJsonValue& v : linhas) {
        const QJsonObject l = v.toObject();
        const QString id = textoDe(l, "produto_id");
        if (id.isEmpty())
            continue;
        if (!s.pedido.contains(id))
            s.ordem.append({id, textoDe(l, "descricao")});
        // Repeated products add up: lines of 3 and 5 ask for 8.
        s.pedido[id] += NumeroBr::valor(l.value(QStringLiteral("quantidade")));
    }
    for (const QJsonValue& v : retidas) {
        const QJsonObject l = v.toObject();
        s.retido[textoDe(l, "produto_id")] += NumeroBr::valor(l.value(QStringLiteral("quantidade")));
    }
    return s;
}

bool acrescenta(const Somas& s, const QString& id)
{
    // Strictly more: with 5 stored and 5 asked nothing new is needed, so the product passes even
    // at a zero balance.
    return s.pedido.value(id, 0) > s.retido.value(id, 0);
}

} // namespace

namespace EstoqueDisponivel {

QString falta(const QJsonArray& linhas, const QJsonArray& saldos, const QJsonArray& retidas)
{
    const Somas s = somar(linhas, retidas);
    QSet<QString> conhecidos;
    for (const QJsonValue& v : saldos) {
        const QJsonObject row = v.toObject();
        const QString id = textoDe(row, "produto_id");
        conhecidos.insert(id);
        if (!acrescenta(s, id))
            continue;
        const double precisa = s.pedido.value(id);
        // With 5 stored, 8 asked and `disponivel` at 2, 8 exceeds 2 + 5: refused, naming 7 as
        // available.
        const double disponivel = NumeroBr::valor(row.value(QStringLiteral("disponivel"))) + s.retido.value(id, 0);
        if (precisa > disponivel)
            return QStringLiteral("O produto %1 nao possui estoque disponivel. Disponivel: %2, necessario: %3.")
                .arg(textoDe(row, "nome"), NumeroBr::curto(disponivel), NumeroBr::curto(precisa));
    }
    for (const auto& [id, nome] : s.ordem)
        if (acrescenta(s, id) && !conhecidos.contains(id))
            return QStringLiteral("Nao foi possivel conferir o estoque do produto %1.").arg(nome);
    return {};
}

// The arrays come by value because they are read again after the query suspends the coroutine.
QCoro::Task<QString> conferir(QJsonArray linhas, QJsonArray retidas)
{
    const Somas s = somar(linhas, retidas);
    QVariantList ids;
    for (const auto& [id, nome] : s.ordem)
        if (acrescenta(s, id))
            ids.append(id);
    if (ids.isEmpty())
        co_return QString();
    const QJsonArray saldos = co_await sb::SupabaseClient::instance()
                                  .from(QStringLiteral("estoque_saldos"))
                                  .select(QStringLiteral("produto_id, nome, disponivel"))
                                  .in_(QStringLiteral("produto_id"), ids)
                                  .execute();
    co_return falta(linhas, saldos, retidas);
}

} // namespace EstoqueDisponivel
