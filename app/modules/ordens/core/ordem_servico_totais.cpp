/*
 * Adds up an order's service and product lines and works out what is left after both discounts.
 */
#include "ordem_servico_totais.h"

#include "core/numero_br.h"

#include <QJsonObject>

double OrdemServicoTotais::somaLinhas(const QJsonArray& linhas)
{
    double soma = 0;
    for (const QJsonValue& l : linhas)
        soma += NumeroBr::valor(l.toObject().value(QStringLiteral("valor_total")));
    return soma;
}

OrdemServicoTotais OrdemServicoTotais::de(const QJsonArray& servicos, const QJsonArray& produtos,
                                          double descontoPercentual, double descontoValor)
{
    return {somaLinhas(servicos), somaLinhas(produtos), descontoPercentual, descontoValor};
}

double OrdemServicoTotais::totalGeral() const
{
    const double s = subtotal();
    // Both discounts start from the subtotal: 200 with 10 percent and 30 off gives 200 - 20 - 30 =
    // 150. With 250 off alone the result would be -50 and becomes 0.
    const double total = s - descontoPercentual / 100.0 * s - descontoValor;
    return total < 0 ? 0 : total;
}
