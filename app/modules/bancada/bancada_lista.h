#pragma once

#include "bancada/core/bancada_filtro.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

// The filtered bench orders as a list model: one card per row.
class BancadaListaModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Papel { OrdemRole = Qt::UserRole + 1, TituloRole, ClienteRole, RecebidoRole, StatusRole, FinalRole };

    explicit BancadaListaModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setFiltro(const BancadaFiltro* filtro, QVector<int> visiveis);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QJsonObject ordem(int row) const;

    // The card's three lines.
    static QString titulo(const QJsonObject& ordem);
    static QString linhaCliente(const QJsonObject& ordem);
    static QString linhaRecebido(const QJsonObject& ordem);

private:
    const BancadaFiltro* m_filtro = nullptr;
    QVector<int> m_visiveis;
};

// Paints whole cards: three lines at the left, the status pill and, unless the order is closed, the steps
// button at the right. Every card has the same height, so thousands of them lay out at once.
class BancadaCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kAltura = 100;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the steps button of a card sits, given the item's rectangle.
    static QRect areaMenu(const QRect& item);
};
