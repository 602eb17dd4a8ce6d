#pragma once

#include <QAbstractListModel>
#include <QList>

// The shown entries, by their index in the page's list; the delegate draws each from the page's texts.
class ModeloResumo final : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void definir(QList<int> linhas)
    {
        beginResetModel();
        m_linhas = std::move(linhas);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_linhas.size(); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::UserRole && index.isValid() && index.row() < m_linhas.size())
            return m_linhas[index.row()];
        return {};
    }

private:
    QList<int> m_linhas;
};
