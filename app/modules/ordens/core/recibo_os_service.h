#pragma once

#include "recibo_os_pdf.h"

#include <QCoro/QCoroTask>

// What the service-order receipt reads, one step after the other: the company row, the product and service
// lines, the logo (ten seconds at most; a failure means no logo), the valid signature and the settings.
namespace ReciboOsService {

struct Leituras
{
    QJsonObject empresa;
    QJsonArray produtos;
    QJsonArray servicos;
};
QCoro::Task<Leituras> lerEmpresaELinhas(QString empresaId, QString ordemId);

// The order as stored now: the receipt prints what the signature check reads, never a list's older copy.
QCoro::Task<QJsonObject> lerOrdem(QString ordemId);

// The whole input of the layout; throws what a read or the signature check throws.
QCoro::Task<ReciboOsEntrada> preparar(QString empresaId, QJsonObject ordem, std::optional<QJsonObject> cliente,
                                      QString formaPagamento, bool incluirDeclaracao);

} // namespace ReciboOsService
