#pragma once

#include "clientes/core/cliente_filtro.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>

// The filtered customers as a list model: one line each with its avatar letter, name and subtitle.
class ClientesListaModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Papel { ClienteRole = Qt::UserRole + 1, LetraRole, SubtituloRole, AtivoRole };

    explicit ClientesListaModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setFiltro(const ClienteFiltro* filtro, QVector<int> visiveis);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QJsonObject cliente(int row) const;

private:
    const ClienteFiltro* m_filtro = nullptr;
    QVector<int> m_visiveis;
};

// Paints a customer line: a round avatar with the letter, the name over the subtitle, the actions button.
class ClientesDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kAltura = 64;
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where a line's actions button ("Ações") sits.
    static QRect areaAcoes(const QRect& item);
};
