#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>

// Where one order's save is written: the backend, in one call, or the device's queue. Made from what the form
// fixed when it opened (the row it started from, the order's id, the operation id), so a retried save stores the
// order once.
class OrdemServicoGravacao
{
public:
    struct Origem
    {
        QJsonObject inicial;         // empty for a new order
        QJsonArray produtosIniciais; // the stored order's product lines, when editing
        QString ordemId;
        QString operacaoId;
        bool editando = false;
        bool pendente = false; // the order still waits in the device's queue
    };
    // One save's content: the order's columns, its lines as the form holds them, and its instalments.
    struct Envio
    {
        QJsonObject ordem;
        QJsonArray servicos;
        QJsonArray produtos;
        QJsonObject financeiro;
    };
    // A save kept on the device, as the list shows it until it is sent.
    struct Pendente
    {
        QJsonObject documento; // with its queue id and base time
        QJsonArray servicos;
        QJsonArray produtos;
    };

    explicit OrdemServicoGravacao(Origem origem) : m_origem(std::move(origem)) {}

    // The stored row as the backend answers it. What the save adds to what the order already holds is first checked
    // against what stock can still give.
    QCoro::Task<QJsonValue> noServidor(Envio envio) const;
    // Queued, or the queued row rewritten; throws when the order cannot be kept on the device.
    QCoro::Task<Pendente> noAparelho(Envio envio) const;

private:
    Origem m_origem;
};
