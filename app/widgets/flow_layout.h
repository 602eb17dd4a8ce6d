#pragma once

#include <QHash>
#include <QLayout>
#include <QList>

// Lays its items out left to right at their preferred widths and wraps them onto new rows, as chips and
// form fields of fixed widths do. An item wider than the row is narrowed to it.
class FlowLayout final : public QLayout
{
public:
    explicit FlowLayout(QWidget* parent, int espaco = 8) : QLayout(parent), m_espaco(espaco) {}
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override { m_itens.append(item); }
    using QLayout::addWidget;
    // A widget laid out at this width (narrowed to the row when wider) instead of its preferred one.
    void addWidget(QWidget* widget, int largura);
    // The width a widget added with one asks for from now on (still capped at the line's width).
    void setLargura(QWidget* widget, int largura)
    {
        m_larguras.insert(widget, largura);
        invalidate();
    }
    int count() const override { return int(m_itens.size()); }
    QLayoutItem* itemAt(int i) const override { return m_itens.value(i); }
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < m_itens.size() ? m_itens.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override { return dispor(QRect(0, 0, largura, 0), false); }
    void setGeometry(const QRect& r) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

private:
    int dispor(const QRect& r, bool aplicar) const;

    QList<QLayoutItem*> m_itens;
    QHash<const QWidget*, int> m_larguras;
    int m_espaco;
};
