/*
 * Turns stock balance and movement rows into search texts, filtered positions, totals, labels and
 * the reversal a movement may offer. Filtering works on positions and a parallel list of prepared
 * texts, so rows are not copied or their texts rebuilt for each search. Reversals take two steps:
 * documentosDesfeitos gathers the documents already undone, then reversao consults that set before
 * choosing by origin and type. The set knows only the movements it was built from, so an undo left
 * out of that list does not block a second offer.
 */
#include "estoque_regras.h"

#include "core/numero_br.h"
#include "core/texto_json.h"

#include <QHash>
#include <QStringList>

namespace EstoqueRegras {

// Lower-cased here because filtrar lowers only the search, not the texts it compares.
QString textoBusca(const QJsonObject& saldo)
{
    return (textoDe(saldo.value(QStringLiteral("nome"))) + QLatin1Char(' ') +
            textoDe(saldo.value(QStringLiteral("codigo_interno"))))
        .toLower();
}

// `textos` must run parallel to `saldos`, with textos[i] made from saldos[i]. The result holds
// positions in `saldos`, in their original order, so it stops being valid once that list changes.
QList<int> filtrar(const QList<QJsonObject>& saldos, const QList<QString>& textos, bool soBaixos, const QString& busca)
{
    const QString b = busca.trimmed().toLower();
    QList<int> out;
    out.reserve(saldos.size());
    for (int i = 0; i < saldos.size(); ++i) {
        if (soBaixos && !saldos[i].value(QStringLiteral("estoque_baixo")).toBool())
            continue;
        // value(i) gives empty text past the end, so a `textos` that is too short hides the row
        // instead of reading out of range.
        if (!b.isEmpty() && !textos.value(i).contains(b))
            continue;
        out.append(i);
    }
    return out;
}

// Covers exactly the rows passed in, so a filtered list gives filtered totals.
Resumo resumo(const QList<QJsonObject>& saldos)
{
    Resumo r;
    for (const QJsonObject& s : saldos) {
        r.valorCusto += NumeroBr::valor(s.value(QStringLiteral("valor_custo")));
        r.reservado += NumeroBr::valor(s.value(QStringLiteral("reservado")));
        if (s.value(QStringLiteral("estoque_baixo")).toBool())
            ++r.emAlerta;
    }
    return r;
}

// Origin and type must both match. An ENTRADA_EDICAO_VENDA movement of a VENDA_BALCAO document,
// for example, offers no reversal.
std::optional<Reversao> reversao(const QJsonObject& m)
{
    const QString origem = textoDe(m.value(QStringLiteral("origem_tipo")));
    const QString tipo = textoDe(m.value(QStringLiteral("tipo")));
    if (origem == QLatin1String("VENDA_BALCAO") && tipo == QLatin1String("SAIDA_VENDA"))
        return Reversao{QStringLiteral("Estornar"), QStringLiteral("Estornar venda"),
                        QStringLiteral("estornar_venda_balcao"), QStringLiteral("p_venda_id")};
    if (origem == QLatin1String("COMPRA_PRODUTOS") && tipo == QLatin1String("ENTRADA_COMPRA"))
        return Reversao{QStringLiteral("Devolver"), QStringLiteral("Devolver compra"),
                        QStringLiteral("devolver_compra_estoque"), QStringLiteral("p_compra_id")};
    return std::nullopt;
}

QString rotuloTipo(const QString& tipo)
{
    static const QHash<QString, QString> rotulos{
        {QStringLiteral("ENTRADA_COMPRA"), QStringLiteral("Entrada por compra")},
        {QStringLiteral("ENTRADA_AJUSTE"), QStringLiteral("Entrada por contagem")},
        {QStringLiteral("ENTRADA_CANCELAMENTO_VENDA"), QStringLiteral("Entrada por cancelamento de venda")},
        {QStringLiteral("ENTRADA_EDICAO_VENDA"), QStringLiteral("Entrada por edicao de venda")},
        {QStringLiteral("ENTRADA_ESTORNO_VENDA"), QStringLiteral("Entrada por estorno de venda")},
        {QStringLiteral("ENTRADA_ESTORNO_OS"), QStringLiteral("Entrada por estorno de OS")},
        {QStringLiteral("SAIDA_VENDA"), QStringLiteral("Saida por venda")},
        {QStringLiteral("SAIDA_OS"), QStringLiteral("Saida por OS")},
        {QStringLiteral("SAIDA_AJUSTE"), QStringLiteral("Saida por contagem")},
        {QStringLiteral("SAIDA_DEVOLUCAO_COMPRA"), QStringLiteral("Saida por devolucao de compra")},
    };
    if (const auto it = rotulos.constFind(tipo); it != rotulos.cend())
        return *it;
    // A type missing from the table is labelled by its prefix; anything not starting with ENTRADA,
    // even empty text, reads as "Saida".
    return tipo.startsWith(QLatin1String("ENTRADA")) ? QStringLiteral("Entrada") : QStringLiteral("Saida");
}

QString rotuloOrigem(const QString& origem)
{
    static const QHash<QString, QString> rotulos{
        {QStringLiteral("VENDA_BALCAO"), QStringLiteral("Venda balcao")},
        {QStringLiteral("COMPRA_PRODUTOS"), QStringLiteral("Compra de produtos")},
        {QStringLiteral("ORDEM_SERVICO"), QStringLiteral("Ordem de servico")},
        {QStringLiteral("AJUSTE"), QStringLiteral("Contagem fisica")},
    };
    // An unknown origin is shown as its stored code.
    return rotulos.value(origem, origem);
}

namespace {

// The key joins type and id, such as "VENDA_BALCAO:42", so a sale and a purchase with the same id
// stay apart.
QString documento(const QJsonObject& m)
{
    return textoDe(m.value(QStringLiteral("origem_tipo"))) + QLatin1Char(':') +
           textoDe(m.value(QStringLiteral("origem_id")));
}

} // namespace

// Relies on the undoing movement carrying the same origin type and id as the movement it undoes;
// otherwise their keys would differ.
QSet<QString> documentosDesfeitos(const QList<QJsonObject>& movimentos)
{
    static const QStringList desfazem = {QStringLiteral("ENTRADA_ESTORNO_VENDA"),
                                         QStringLiteral("ENTRADA_CANCELAMENTO_VENDA"),
                                         QStringLiteral("SAIDA_DEVOLUCAO_COMPRA")};
    QSet<QString> out;
    for (const QJsonObject& m : movimentos)
        if (desfazem.contains(textoDe(m.value(QStringLiteral("tipo")))))
            out.insert(documento(m));
    return out;
}

// With "VENDA_BALCAO:42" in the set, that sale's SAIDA_VENDA movement gives nothing; without it,
// the movement offers "Estornar".
std::optional<Reversao> reversao(const QJsonObject& movimento, const QSet<QString>& desfeitos)
{
    if (desfeitos.contains(documento(movimento)))
        return std::nullopt;
    return reversao(movimento);
}

std::optional<double> lerContagem(const QString& texto)
{
    const NumeroBr::Leitura l = NumeroBr::lerQuantidade(texto);
    // Zero is accepted, unlike in a purchase's quantity, because a count can find nothing on the
    // shelf.
    if (!l.ok() || l.valor < 0)
        return std::nullopt;
    return l.valor;
}

// Gives the column's text without the number formatting used elsewhere.
QString quantidade(const QJsonObject& row, const char* coluna)
{
    return textoDe(row.value(QLatin1String(coluna)));
}

} // namespace EstoqueRegras
