#pragma once

#include "agenda_layout.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The agenda's loaded rows with their look-ups by id, and the calendar entries made from them.
class AgendaDados
{
public:
    AgendaDados() = default;
    AgendaDados(QJsonArray agendamentos, QJsonArray clientes, QJsonArray tecnicos, QJsonArray servicos);

    const QJsonArray& agendamentos() const { return m_agendamentos; }
    const QJsonArray& clientes() const { return m_clientes; }
    const QJsonArray& tecnicos() const { return m_tecnicos; }
    const QJsonArray& servicos() const { return m_servicos; }
    void setClientes(QJsonArray clientes);

    // The first row with the id (as text); an empty object when there is none.
    QJsonObject agendamento(const QString& id) const;
    QJsonObject cliente(const QString& id) const;
    QJsonObject tecnico(const QString& id) const;
    QString nomeCliente(const QString& id) const; // "Sem cliente"
    QString nomeTecnico(const QString& id) const; // "Sem técnico"
    QString nomeServico(const QString& id) const; // empty

    QColor corAgendamento(const QJsonObject& agendamento) const;
    QColor corTecnico(const QString& tecnicoId) const;
    // One entry per appointment, in the list's order.
    QList<AgendaLayout::Entrada> entradas() const;

    QJsonObject paraCache() const;
    static AgendaDados doCache(const QJsonObject& cache);

private:
    static QHash<QString, int> indexar(const QJsonArray& linhas);

    QJsonArray m_agendamentos, m_clientes, m_tecnicos, m_servicos;
    QHash<QString, int> m_idxAgendamentos, m_idxClientes, m_idxTecnicos, m_idxServicos;
};
