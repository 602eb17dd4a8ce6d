#include "comissoes_regras.h"

#include "core/numero_br.h"
#include "core/texto_json.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace ComissoesRegras {

double numero(const QJsonValue& v)
{
    if (v.isDouble())
        return v.toDouble();
    bool ok = false;
    const double d = textoDe(v).trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

double percentualDigitado(const QString& t)
{
    return numero(QJsonValue(QString(t).replace(u',', u'.')));
}

QString moeda(double v)
{
    static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    const double c = NumeroBr::centavos(v);
    const QString t = QStringLiteral("R$ ") + br.toString(std::fabs(c), 'f', 2);
    return c < 0 ? QStringLiteral("-") + t : t;
}

QString contagem(const QJsonValue& v)
{
    const QString t = textoDe(v);
    return t.isEmpty() && (v.isUndefined() || v.isNull()) ? QStringLiteral("0") : t;
}

QString periodo(const QDate& inicio, const QDate& fim)
{
    const QString f = QStringLiteral("dd/MM/yyyy");
    return inicio.toString(f) + QStringLiteral(" a ") + fim.toString(f);
}

QString descricaoDespesa(const QJsonObject& resultado, const Parametros& p)
{
    const QJsonValue nome = resultado.value(QStringLiteral("funcionario")).toObject().value(QStringLiteral("nome"));
    const QString n = nome.isUndefined() || nome.isNull() ? QStringLiteral("funcionário") : textoDe(nome);
    return QStringLiteral("Comissão ") + n + QStringLiteral(" — ") + periodo(p.inicio, p.fim);
}

QString observacaoDespesa(const QJsonObject& resultado, const Parametros& p)
{
    const QString pct =
        contagem(resultado.value(QStringLiteral("parametros")).toObject().value(QStringLiteral("percentual")));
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
    QStringList partes;
    const QString data = textoDe(doc.value(QStringLiteral("data")));
    QDate d = QDate::fromString(data.left(10), Qt::ISODate);
    if (d.isValid())
        partes << d.toString(QStringLiteral("dd/MM/yyyy"));
    const QString forma = textoDe(doc.value(QStringLiteral("forma_pagamento")));
    if (!forma.isEmpty())
        partes << forma;
    const double taxa = numero(doc.value(QStringLiteral("taxa")));
    if (taxa > 0)
        partes << QStringLiteral("taxa ") + moeda(taxa);
    return partes.join(QStringLiteral("  •  "));
}

} // namespace ComissoesRegras
