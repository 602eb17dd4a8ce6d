/*
 * Keeps a list of field widgets in one box layout and turns that layout between a line and a stack
 * as the width changes. The constructor and each resize hand the width to aplicar, which compares
 * the narrowest weighted share with the minimum through the two static helpers. A resize that
 * keeps the direction normally leaves the fields as they are.
 */
#include "widgets/responsive_form_row.h"

#include <QBoxLayout>
#include <QResizeEvent>

#include <algorithm>
#include <numeric>

ResponsiveFormRow::ResponsiveFormRow(const QList<QWidget*>& children, int minFieldWidth, const QList<int>& flex,
                                     int spacing, QWidget* parent)
    : QWidget(parent), m_children(children), m_flex(flex), m_min(minFieldWidth), m_spacing(spacing)
{
    // One weight per child keeps m_flex[i] in range in aplicar; a list of another length, the
    // empty default included, becomes all ones.
    if (m_flex.size() != m_children.size())
        m_flex = QList<int>(m_children.size(), 1);
    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(m_spacing);
    for (int i = 0; i < m_children.size(); ++i)
        m_layout->addWidget(m_children[i], 0, Qt::Alignment());
    if (m_children.isEmpty())
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    aplicar(width());
}

double ResponsiveFormRow::larguraMaisEstreita(double disponivel, const QList<int>& pesos, int espacamento)
{
    if (pesos.isEmpty())
        return disponivel;
    const int total = std::accumulate(pesos.begin(), pesos.end(), 0);
    const int menor = *std::min_element(pesos.begin(), pesos.end());
    if (total <= 0)
        return 0;
    // The gaps come off first: 600 px with weights {2, 1} and spacing 12 leaves 588, so the
    // narrowest field gets 588 / 3 * 1 = 196.
    return (disponivel - (pesos.size() - 1) * espacamento) / total * menor;
}

bool ResponsiveFormRow::cabeEmLinha(double disponivel, const QList<int>& pesos, int minimo, int espacamento)
{
    if (pesos.size() < 2)
        return true;
    return larguraMaisEstreita(disponivel, pesos, espacamento) >= minimo;
}

void ResponsiveFormRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    aplicar(event->size().width());
}

void ResponsiveFormRow::aplicar(int largura)
{
    const bool linha = m_children.size() >= 2 && cabeEmLinha(largura, m_flex, m_min, m_spacing);
    if (linha == m_row && m_layout->count() > 0 && largura > 0)
        return;
    m_row = linha;
    m_layout->setDirection(linha ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    for (int i = 0; i < m_children.size(); ++i) {
        QWidget* w = m_children[i];
        QSizePolicy p = w->sizePolicy();
        // Side by side the weights alone share the width; stacked every field takes the full width.
        p.setHorizontalPolicy(linha ? QSizePolicy::Ignored : QSizePolicy::Expanding);
        w->setSizePolicy(p);
        m_layout->setStretch(i, linha ? m_flex[i] : 0);
        // Top alignment keeps fields of unequal height level in a line.
        m_layout->setAlignment(w, linha ? Qt::AlignTop : Qt::Alignment());
    }
}
