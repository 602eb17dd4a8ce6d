#pragma once

#include "core/documento_assinatura_service.h"
#include "core/documento_pdf.h"
#include "platform/pdf_layout.h"

#include <QByteArray>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// Everything one service-order receipt prints, gathered before the layout.
struct ReciboOsEntrada
{
    QJsonObject ordem;
    QJsonObject empresa;
    std::optional<QJsonObject> cliente; // none when the order's customer is not among the loaded ones
    QString formaPagamento;             // the method's name, or "Nao informado"
    QJsonArray servicos;
    QJsonArray produtos;
    QByteArray logo; // empty: no logo
    std::optional<DocumentoAssinatura> assinatura;
    QJsonObject configuracao; // the document settings
    bool incluirDeclaracao = true;
    QDate hoje;
};

// The service-order receipt: one flowing A4 document (header, customer, lines, payment and totals, optional
// declaration, the settings' texts, the valid signature, thanks, the company's contacts). Pure: the same
// input gives the same bytes.
namespace ReciboOsPdf {

struct Totais
{
    double produtos = 0;
    double servicos = 0;
    double desconto = 0; // what was taken off, shown only when above 0
    double total = 0;
};
// The total is `valor_final` whenever the order has one (0 included), else products plus services; the
// discount is what separates the two, so the printed amounts always add up.
Totais totais(const QJsonObject& ordem, const QJsonArray& servicos, const QJsonArray& produtos);

using DocumentoPdf::nomeEmpresa;
using DocumentoPdf::numeroPdf;
using DocumentoPdf::telefoneEmpresa;
using DocumentoPdf::textoPdf;
QString dataOsTexto(const QJsonObject& ordem, const QDate& hoje);
QString enderecoEmpresa(const QJsonObject& empresa);
QString enderecoCliente(const std::optional<QJsonObject>& cliente);
QStringList dadosEmpresa(const QJsonObject& empresa);
QString textoDeclaracao(const std::optional<QJsonObject>& cliente, double total);

// Throws std::runtime_error when a colour or an image cannot be read.
pdf::RenderResult montar(const ReciboOsEntrada& e);

} // namespace ReciboOsPdf
