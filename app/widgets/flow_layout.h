#pragma once

#include <QLayout>
#include <QList>

// Lays its items out left to right and wraps them onto new rows, as chips do.
class FlowLayout final : public QLayout
{
public:
    explicit FlowLayout(QWidget* parent, int espaco = 8) : QLayout(parent), m_espaco(espaco) {}
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override { m_itens.append(item); }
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
    int m_espaco;
};
