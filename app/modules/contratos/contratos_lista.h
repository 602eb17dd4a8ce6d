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

// A painted card list's delegate: where a card's one action sits, and its tooltip.
class CartaoDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    virtual QRect areaAcao(const QRect& item) const = 0;
    virtual QString dicaAcao() const = 0;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// Paints a contract card: the number's badge, the title, the customer and the status, periodicity and value tags
// (wrapping onto more lines when narrow), and the actions button at the right.
class ContratosDelegate final : public CartaoDelegate
{
    Q_OBJECT
public:
    using CartaoDelegate::CartaoDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QRect areaAcao(const QRect& item) const override { return areaMenu(item); }
    QString dicaAcao() const override { return QStringLiteral("Ações do contrato"); }

    // Where the card's actions button sits.
    static QRect areaMenu(const QRect& item);
};

// The unresolved alerts as a list model.
class AlertasListaModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit AlertasListaModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    void setAlertas(const QJsonArray& alertas);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QJsonObject alerta(int row) const { return m_alertas.at(row).toObject(); }

private:
    QJsonArray m_alertas;
};

// Paints an alert card: a red warning for an overdue charge, else an orange bell; the message over the type; the
// resolve button at the right.
class AlertasDelegate final : public CartaoDelegate
{
    Q_OBJECT
public:
    using CartaoDelegate::CartaoDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QRect areaAcao(const QRect& item) const override;
    QString dicaAcao() const override { return QStringLiteral("Marcar como resolvido"); }
};

// A list of painted cards that never scrolls sideways. A click on a card's action button, Enter or space run the
// current card's action; the menu key and a right click ask for its menu.
class CartoesListView final : public QListView
{
    Q_OBJECT
public:
    explicit CartoesListView(QWidget* parent = nullptr);

signals:
    void acaoPedida(const QModelIndex& index, const QPoint& posicao);
    void menuPedido(const QModelIndex& index, const QPoint& posicao);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect areaAcao(const QModelIndex& index) const;
};
