#pragma once

#include "anotacoes/core/anotacoes_regras.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>

// The filtered notes as a list model; the board shows it as a grid of cards.
class AnotacoesModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { NotaRole = Qt::UserRole + 1, PropriaRole, AutorRole, DataRole };

    using QAbstractListModel::QAbstractListModel;

    void setNotas(QList<QJsonObject> notas, const AnotacoesRegras::Usuario& usuario);
    // Narrows the shown rows; nothing is read from the backend.
    void filtrar(AnotacoesRegras::Filtro filtro, const QString& busca);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QJsonObject nota(int row) const;
    const QList<QJsonObject>& todas() const { return m_notas; }
    const AnotacoesRegras::Usuario& usuario() const { return m_usuario; }

private:
    QList<QJsonObject> m_notas;
    AnotacoesRegras::Usuario m_usuario;
    AnotacoesRegras::Indice m_indice;
    QList<int> m_visiveis;
};
