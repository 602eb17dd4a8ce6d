#pragma once

#include "core/documento_assinatura_service.h"
#include "platform/pdf_layout.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// Everything one quote document prints, gathered before the layout.
struct OrcamentoPdfEntrada
{
    QJsonObject orcamento;
    QJsonObject empresa;
    QJsonObject cliente;
    QJsonArray linhas; // by `ordem`
    QString formaPagamento;
    QByteArray logo; // empty: no logo
    std::optional<DocumentoAssinatura> assinatura;
    QJsonObject configuracao; // the document settings
};

// The quote document: one flowing A4 document with 32-point margins. Pure: the same input gives the same bytes.
namespace OrcamentoPdf {

// The customer's full address and its complement (the company's lines are DocumentoPdf's).
QString enderecoCliente(const QJsonObject& cliente);
// The name of the quote's payment method among the loaded ones; "A combinar" when none matches.
QString formaPagamento(const QJsonValue& id, const QJsonArray& formas);

// Throws std::runtime_error when a colour or an image cannot be read.
pdf::RenderResult montar(const OrcamentoPdfEntrada& e);

// The reads, one after the other: company, customer, lines, valid signature, settings, logo.
QCoro::Task<OrcamentoPdfEntrada> preparar(QString empresaId, QJsonObject orcamento, QJsonArray formasPagamento);

} // namespace OrcamentoPdf
