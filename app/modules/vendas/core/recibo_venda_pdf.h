#pragma once

#include <QByteArray>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// Everything one quick-sale receipt prints, kept by the save before it emptied the cart.
struct ReciboVendaEntrada
{
    QJsonObject empresa;
    std::optional<QJsonObject> cliente;        // none: the final consumer
    std::optional<QJsonObject> formaPagamento; // none: not informed
    QJsonArray linhas;                         // nome, codigo, quantidade, valor_unitario, valor_total, in cart order
    QString observacao;
    double total = 0;
    QByteArray logo; // empty, or bytes that are no image: the company name takes its place
    QDate hoje;
};

// The quick-sale receipt: one flowing A4 document (header, customer, items, payment and totals, thanks,
// signature line). Pure: the same input gives the same bytes.
namespace ReciboVendaPdf {

QByteArray montar(const ReciboVendaEntrada& e);

} // namespace ReciboVendaPdf
