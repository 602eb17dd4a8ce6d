#pragma once

#include <QJsonArray>
#include <QJsonObject>

// The lists the orders page works on, under the keys its device copy ("ordens_servico") keeps them.
struct OrdensListas
{
    QJsonArray ordens, clientes, tecnicos, agendamentos, formasPagamento, contas, produtos, servicos;
    QJsonArray osServicos, osProdutos, osContas;

    QJsonObject paraCache() const;
    static OrdensListas deCache(const QJsonObject& cache); // a missing list is empty

    // Puts the queued saves (pendingOperations rows, newest first) in front of the list in place of the
    // backend's version of the same order, with their own lines: the oldest queued save ends up first.
    void mesclarPendentes(const QJsonArray& pendentes);
    // Replaces (or puts on top) an order and its lines after a save on the device.
    // Each product's `disponivel` from the rows of `estoque_saldos` (a product without one keeps none).
    void anotarDisponivel(const QJsonArray& saldos);
    void aplicarDocumento(const QJsonObject& documento, const QJsonArray& servicos, const QJsonArray& produtos);
};
