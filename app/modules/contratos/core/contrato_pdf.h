#pragma once

#include "core/documento_assinatura_service.h"
#include "platform/pdf_layout.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>

#include <optional>

// Everything one contract document prints, gathered before the layout.
struct ContratoPdfEntrada
{
    QJsonObject contrato;
    QJsonObject empresa;
    QJsonObject cliente; // empty when the customer is not among the active ones
    QJsonObject configuracao;
    QByteArray logo; // empty: no logo
    std::optional<DocumentoAssinatura> assinatura;
};

// The contract document: A4, margins of 34 points, the parties and value, the active clauses with their
// placeholders filled, and the valid signature. Pure: the same input gives the same bytes.
namespace ContratoPdf {

// Throws std::runtime_error when the colour or an image cannot be read.
pdf::RenderResult montar(const ContratoPdfEntrada& e);

// The reads, in order: the company row, the document settings, the valid signature, the logo (left out when it
// cannot be fetched). The customer is the screen's (empty when not among the active ones).
QCoro::Task<ContratoPdfEntrada> preparar(QString empresaId, QJsonObject contrato, QJsonObject cliente);

} // namespace ContratoPdf
