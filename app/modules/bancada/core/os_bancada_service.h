#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// What the bench orders screen shows: the company, its active orders (with the embedded names of customer
// and technician), its customers and its active technicians.
struct BancadaDados
{
    QString empresaId;
    QJsonArray ordens;
    QJsonArray clientes;
    QJsonArray tecnicos;
};

// The bench orders' reads and writes. Failures are thrown with the text the screen shows after its prefix.
class OsBancadaService final
{
public:
    // The three reads run at the same time. Throws "Exception: Empresa do usuário não encontrada." without a
    // company.
    QCoro::Task<BancadaDados> carregar();
    // One step: exactly the given columns of the order. The database refuses a step its life cycle does not
    // allow.
    QCoro::Task<void> atualizarStatus(QString id, QJsonObject valores);
    // An intake; the backend gives the number, status, intake time and `ativo`.
    QCoro::Task<void> registrarEntrada(QJsonObject linha);
};
