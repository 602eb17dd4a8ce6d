#pragma once

#include "backend/supabase_client.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QList>

#include <vector>

// Reads a page starts together.
namespace Leituras {

// Awaits every read, in order, and gives their answers in that order. When any failed, the first failure is
// thrown once all have ended, so none is left running.
QCoro::Task<QList<QJsonArray>> todas(std::vector<QCoro::Task<QJsonArray>> leituras);

// Reads started together, each answer going to the list named beside its query, so the order of the lines
// cannot swap two tables.
class Lote
{
public:
    void ler(QJsonArray& destino, QCoro::Task<QJsonArray> leitura);
    // Awaits every read as todas() does; the lists are filled only when all have answered.
    QCoro::Task<void> todas();

private:
    std::vector<QJsonArray*> m_destinos;
    std::vector<QCoro::Task<QJsonArray>> m_leituras;
};

// The company's rows still in use (`ativo`) of a table, with the given columns.
sb::QueryBuilder ativosDaEmpresa(const QString& tabela, const QString& colunas, const QString& empresaId);

} // namespace Leituras
