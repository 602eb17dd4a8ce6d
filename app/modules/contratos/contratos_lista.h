#pragma once

#include <QAbstractListModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QListView>
#include <QStyledItemDelegate>

// The contracts as a list model; each card's texts are worked out once, when the list is set.
class ContratosListaModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Papel { ContratoRole = Qt::UserRole + 1 };
    struct Cartao
    {
        QJsonObject contrato;
        QString numero;
        QString titulo;
        QString cliente; // empty: the customer is not among the active ones
        QStringList tags;
        bool ativo = false;
    };

    explicit ContratosListaModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    void setContratos(const QJsonArray& contratos, const QJsonArray& clientes);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Cartao& cartao(int row) const { return m_cartoes.at(row); }

private:
    QList<Cartao> m_cartoes;
};

// Paints a contract card: the number's badge, the title, the customer and the status, periodicity and value tags
// (wrapping onto more lines when narrow), and the actions button at the right.
class ContratosDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where the card's actions button sits.
    static QRect areaMenu(const QRect& item);
};

// The cards' list: never scrolls sideways. Enter, space, the menu key and a right click open the current card's
// actions, as a click on its button does.
class ContratosListView final : public QListView
{
    Q_OBJECT
public:
    explicit ContratosListView(QWidget* parent = nullptr);

signals:
    void acoesPedidas(const QModelIndex& index, const QPoint& posicao);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
