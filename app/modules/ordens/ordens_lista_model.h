#pragma once

#include "ordens/core/ordem_servico_filtro.h"

#include <QAbstractTableModel>
#include <QSet>

// The filtered orders as a model: the wide table's columns, and one role with everything a tile shows.
class OrdensListaModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Coluna { ColOs, ColCliente, ColTelefone, ColServico, ColTecnico, ColData, ColStatus, ColAcoes, NColunas };
    enum Papel { OrdemRole = Qt::UserRole + 1, LinhaPrincipalRole, LinhaSecundariaRole, PendenteRole, OcupadoRole };

    explicit OrdensListaModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setFiltro(const OrdemServicoFiltro* filtro, QVector<int> visiveis);
    void setOcupados(const QSet<QString>& ids); // orders whose quick status change runs

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    QJsonObject ordem(int row) const;
    QString linhaPrincipal(const QJsonObject& ordem) const;
    QString linhaSecundaria(const QJsonObject& ordem) const;
    QString telefoneCliente(const QJsonObject* cliente) const;
    static QString dataLista(const QJsonObject& ordem);

private:
    const OrdemServicoFiltro* m_filtro = nullptr;
    QVector<int> m_visiveis;
    QSet<QString> m_ocupados;
};

// "dd/MM/yyyy" of an ISO date or date-time; any other text unchanged.
QString formatarDataLista(const QString& texto);
