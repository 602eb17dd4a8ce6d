#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// What the quick sale works on, under the keys its device copy ("venda_rapida") keeps it.
struct VendaRapidaDados
{
    static const QString kCopia;

    QJsonObject empresaUsuario; // the seller's company-user record
    QJsonArray produtos, clientes, formasPagamento, servicos, vendas;

    QJsonObject paraCache() const;
    static VendaRapidaDados deCache(const QJsonObject& cache); // a missing list is empty

    // The signed-in user's company, from their company-user record; empty when they have none.
    static QCoro::Task<QString> empresaDoUsuario();
    // The company's active products, customers, payment methods and services, and its last 100 sales with their
    // lines, read together.
    static QCoro::Task<VendaRapidaDados> ler(QString empresaId);
};
