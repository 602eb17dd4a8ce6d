#pragma once

#include "vendas/core/vendas_regras.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The quick sale's writes: register online, edit a finished sale, queue on the device (or change a queued sale),
// cancel, and fetch what the receipt needs. Keeps the ids a new sale has from its first line until it is saved or
// its cart emptied, so a register whose answer was lost is sent again (online or queued) as the same sale.
class VendaSalvamento
{
public:
    static const QString kRecurso;

    // The sale as the page has put it together.
    struct Venda
    {
        QString empresaId;
        QString vendedorId;
        QString clienteId;
        QString formaId;
        QString observacao;
        QJsonArray linhas;
    };

    // A new sale's first line: it takes its ids unless it already has them.
    void iniciar();
    void esquecer();

    QCoro::Task<void> registrar(Venda venda);
    static QCoro::Task<void> editar(QString vendaId, Venda venda);
    // A new sale goes into the queue under its own ids; a queued one (`pendente`, the queue's row) keeps its ids.
    QCoro::Task<void> guardarNoAparelho(Venda venda, std::optional<QJsonObject> pendente);
    static QCoro::Task<void> cancelar(QString vendaId, QString motivo);
    // Zero rows: the queue has sent it already or is sending it now.
    static QCoro::Task<int> descartarPendente(QJsonObject pendente);
    static QCoro::Task<QJsonArray> pendentes();

    // The receipt of a sale just registered: its company (with logo) read from the backend.
    static QCoro::Task<QByteArray> recibo(QString empresaId, QJsonObject cliente, QJsonObject forma, QJsonArray linhas,
                                          QString observacao, double total);
    // The cart's lines as the receipt prints them.
    static QJsonArray linhasRecibo(const VendasRegras::Carrinho& carrinho);

private:
    QString m_documentoId, m_operacaoId;
};
