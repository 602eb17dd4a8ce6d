#pragma once

#include "core/texto_json.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// The order list's search and period filter, without screens. The search text of each order (its own fields,
// its technician's name and its customer's data) is built once per load, so a keystroke only scans texts.
class OrdemServicoFiltro
{
public:
    struct Periodo
    {
        std::optional<QDate> inicio;
        std::optional<QDate> fim;
        bool definido() const { return inicio || fim; }
    };

    // Trimmed, lower-cased, Portuguese accents folded ("João" -> "joao").
    static QString normalizarBusca(const QString& texto);
    // `data_execucao`, else `data_abertura`: the first that gives a day.
    static std::optional<QDate> dataReferencia(const QJsonObject& ordem);
    static bool passaPeriodo(const std::optional<QDate>& referencia, const Periodo& periodo);

    // `servicos`: the orders' service lines, whose descriptions name an order that has no equipment.
    void setDados(const QJsonArray& ordens, const QJsonArray& clientes, const QJsonArray& tecnicos,
                  const QJsonArray& servicos = {});
    // Indexes into the orders given to setDados, in their order.
    QVector<int> filtrar(const QString& busca, const Periodo& periodo) const;

    int size() const { return int(m_ordens.size()); }
    const QJsonObject& ordem(int i) const { return m_ordens[i]; }
    // The customer of an order; null when not among the loaded customers.
    const QJsonObject* cliente(const QJsonObject& ordem) const;
    // "Técnico não encontrado" when the id matches no technician or the name is null.
    QString nomeTecnico(const QJsonValue& id) const;
    QString textoBusca(int i) const { return m_textos[i]; }
    // The order's service lines' descriptions, joined by ", "; empty when it has none.
    QString servicos(const QJsonObject& ordem) const;

private:
    QVector<QJsonObject> m_ordens;
    QVector<QJsonObject> m_clientes;
    QHash<QString, int> m_clientePorId;
    QHash<QString, QString> m_tecnicoPorId; // null name kept as a null QString
    QHash<QString, QStringList> m_servicosPorOrdem;
    QVector<QString> m_textos;
    QVector<std::optional<QDate>> m_datas;
};
