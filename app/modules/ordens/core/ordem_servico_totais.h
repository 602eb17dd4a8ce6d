#pragma once

#include <QJsonArray>

// The order's totals: (services + products) less the percent discount of that sum less the amount discount,
// never below 0. Full precision; screens round to cents when they show it and the backend when it stores it.
struct OrdemServicoTotais
{
    double servicos = 0;
    double produtos = 0;
    double descontoPercentual = 0;
    double descontoValor = 0;

    static double somaLinhas(const QJsonArray& linhas); // `valor_total`, a missing one counting 0
    static OrdemServicoTotais de(const QJsonArray& servicos, const QJsonArray& produtos, double descontoPercentual,
                                 double descontoValor);

    double subtotal() const { return servicos + produtos; }
    double totalGeral() const;
};
