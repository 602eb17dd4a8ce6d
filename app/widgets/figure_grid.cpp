/*
 * Spreads cards over equal columns, asking the rule for the count both when a card is added and
 * when the widget is resized.
 */
#include "widgets/figure_grid.h"

#include <QGridLayout>

#include <algorithm>

FigureGrid::FigureGrid(Regra colunas, QWidget* parent, int espaco) : QWidget(parent), m_regra(std::move(colunas))
{
    m_grade = new QGridLayout(this);
    m_grade->setContentsMargins(0, 0, 0, 0);
    m_grade->setSpacing(espaco);
}

void FigureGrid::adicionar(QWidget* cartao)
{
    cartao->setParent(this);
    m_cartoes.append(cartao);
    // Zero can't equal a count of at least 1, so the new card is placed even when the columns stay
    // the same.
    m_colunas = 0;
    dispor(std::max(1, m_regra(width())));
}

QSize FigureGrid::minimumSizeHint() const
{
    int largura = 0;
    for (QWidget* c : m_cartoes)
        largura = std::max(largura, c->minimumSizeHint().width());
    return {largura, QWidget::minimumSizeHint().height()};
}

void FigureGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    dispor(std::max(1, m_regra(width())));
}

void FigureGrid::dispor(int colunas)
{
    if (colunas == m_colunas)
        return;
    m_colunas = colunas;
    while (m_grade->count() > 0)
        delete m_grade->takeAt(0);
    for (int i = 0; i < m_cartoes.size(); ++i)
        m_grade->addWidget(m_cartoes[i], i / colunas, i % colunas);
    // The grid keeps columns it once had: going from 4 to 2, columns 2 and 3 need stretch 0 or
    // they would still take width.
    for (int c = 0; c < std::max(colunas, m_grade->columnCount()); ++c)
        m_grade->setColumnStretch(c, c < colunas ? 1 : 0);
}
