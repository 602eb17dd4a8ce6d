/*
 * Turns a commission result and the parameters kept with it into the Portuguese texts for the page
 * and for the expense, and reads the typed percentage. The functions hold no state: numbers go
 * through NumeroBr, dates through DataBr and loose JSON values through textoDe. Both expense texts
 * share periodo, so the description and the note show the same dates.
 */
#include "comissoes_regras.h"

#include "core/data_br.h"
#include "core/numero_br.h"
#include "core/texto_json.h"

#include <QStringList>

#include <cmath>

namespace ComissoesRegras {

double percentualDigitado(const QString& t)
{
    // The argument is copied before the replacement, so the caller's text stays as typed; "7,5" is
    // read as "7.5".
    return NumeroBr::valor(QJsonValue(QString(t).replace(u',', u'.')));
}

QString moeda(double v)
{
    // The sign is taken after rounding, so -0.001 shows no minus, while -3.5 becomes "-" followed
    // by the text of 3.5.
    const double c = NumeroBr::arredondadoAoCentavo(v);
    const QString t = NumeroBr::moeda(std::fabs(c));
    return c < 0 ? QStringLiteral("-") + t : t;
}

QString contagem(const QJsonValue& v)
{
    const QString t = textoDe(v);
    // Only a missing or null value becomes "0"; a value that is present keeps its own text.
    return t.isEmpty() && (v.isUndefined() || v.isNull()) ? QStringLiteral("0") : t;
}

QString periodo(const QDate& inicio, const QDate& fim)
{
    return DataBr::texto(inicio) + QStringLiteral(" a ") + DataBr::texto(fim);
}

QString descricaoDespesa(const QJsonObject& resultado, const Parametros& p)
{
    const QJsonValue nome = resultado.value(QStringLiteral("funcionario")).toObject().value(QStringLiteral("nome"));
    const QString n = nome.isUndefined() || nome.isNull() ? QStringLiteral("funcionário") : textoDe(nome);
    return QStringLiteral("Comissão ") + n + QStringLiteral(" — ") + periodo(p.inicio, p.fim);
}

QString observacaoDespesa(const QJsonObject& resultado, const Parametros& p)
{
    // "7,5", as the database writes the same note.
    const QString pct = NumeroBr::quantidade(
        NumeroBr::valor(resultado.value(QStringLiteral("parametros")).toObject().value(QStringLiteral("percentual"))));
    return QStringLiteral("Comissão de ") + pct + QStringLiteral("% sobre ") +
           (p.base == QStringLiteral("SERVICOS") ? QStringLiteral("somente serviços")
                                                 : QStringLiteral("total das vendas")) +
           (p.liquidoTaxa ? QStringLiteral(", líquido da taxa de cartão") : QString()) + QStringLiteral(". Período ") +
           periodo(p.inicio, p.fim) + u'.';
}

QString tituloDocumento(const QJsonObject& doc, bool ordem)
{
    const QString cliente = textoDe(doc.value(QStringLiteral("cliente")));
    if (ordem)
        return QStringLiteral("OS ") + textoDe(doc.value(QStringLiteral("numero"))) + QStringLiteral(" • ") + cliente;
    return QStringLiteral("Venda • ") + cliente;
}

QString subtituloDocumento(const QJsonObject& doc)
{
    // Only the parts that exist are joined, so an unreadable date, a blank payment method or a
    // zero fee leaves no stray separator.
    QStringList partes;
    if (const auto d = DataBr::lerIso(textoDe(doc.value(QStringLiteral("data")))))
        partes << DataBr::texto(*d);
    const QString forma = textoDe(doc.value(QStringLiteral("forma_pagamento")));
    if (!forma.isEmpty())
        partes << forma;
    const double taxa = NumeroBr::valor(doc.value(QStringLiteral("taxa")));
    if (taxa > 0)
        partes << QStringLiteral("taxa ") + moeda(taxa);
    return partes.join(QStringLiteral("  •  "));
}

} // namespace ComissoesRegras
