#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <optional>

// The list's filter: status, technician and a search on equipment, customer name and order number. The
// lower-cased texts are made once per load, so a keystroke over thousands of orders only scans strings.
class BancadaFiltro
{
public:
    struct Criterios
    {
        std::optional<QString> status;  // none: every status
        std::optional<QString> tecnico; // a technician id; none: every technician
        QString busca;
    };

    void setOrdens(const QJsonArray& ordens);
    // Indexes of the orders that pass, in load order. The search is trimmed and case-blind; accents count.
    QVector<int> filtrar(const Criterios& criterios) const;

    int size() const { return int(m_ordens.size()); }
    const QJsonObject& ordem(int i) const { return m_ordens[i]; }

    // The embedded `nome` of the row's customer ("clientes") or technician ("empresa_usuarios"); empty when
    // the reference is null.
    static QString nomeEmbutido(const QJsonObject& ordem, const QString& tabela);

private:
    struct Chaves
    {
        QString status;
        QString tecnico;
        QString equipamento; // lower-cased
        QString cliente;     // lower-cased
        QString numero;
    };
    QVector<QJsonObject> m_ordens;
    QVector<Chaves> m_chaves;
};
