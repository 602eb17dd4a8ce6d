/*
 * Switches one grid layout between a single row and a stacked form as the width changes. Resizes,
 * layout requests and setSempreEmpilhada all lead to decidir, which compares the width with what
 * the visible controls ask for and calls dispor only when the form flips. dispor records the form,
 * has montar refill the grid and activates it.
 */
#include "widgets/barra_responsiva.h"

#include <QEvent>
#include <QGridLayout>
#include <QResizeEvent>
#include <QSpacerItem>

#include <algorithm>

BarraResponsiva::BarraResponsiva(QWidget* principal, const QList<QWidget*>& outros, int larguraPrincipal,
                                 QWidget* parent, Empilhada empilhada)
    : QWidget(parent), m_principal(principal), m_outros(outros), m_larguraPrincipal(larguraPrincipal),
      m_empilhada(empilhada)
{
    m_grade = new QGridLayout(this);
    m_grade->setContentsMargins(0, 0, 0, 0);
    m_grade->setHorizontalSpacing(8);
    m_grade->setVerticalSpacing(8);
    m_grade->setColumnStretch(0, 1);
    // Called directly because decidir acts only on a change of form: m_emLinha starts true, so a
    // wide first resize would leave the grid empty.
    dispor(true);
}

BarraResponsiva::BarraResponsiva(const QList<QWidget*>& botoes, QWidget* parent)
    : BarraResponsiva(nullptr, botoes, 0, parent)
{
}

QList<QWidget*> BarraResponsiva::visiveis(const QList<QWidget*>& lista)
{
    QList<QWidget*> out;
    for (QWidget* w : lista)
        if (!w->isHidden())
            out.append(w);
    return out;
}

int BarraResponsiva::soma(const QList<QWidget*>& lista, int espaco, bool minimos)
{
    // n controls have n - 1 gaps, and the maximum keeps an empty list at 0 instead of a negative
    // gap. Three controls of 80 with a spacing of 8 need 2 * 8 + 240 = 256.
    int total = std::max<int>(0, lista.size() - 1) * espaco;
    for (QWidget* w : lista)
        total += std::max(minimos ? w->minimumSizeHint().width() : w->sizeHint().width(), w->minimumWidth());
    return total;
}

QSize BarraResponsiva::minimumSizeHint() const
{
    // The stacked form's width: its first line alone, or the rest side by side.
    QList<QWidget*> resto = visiveis(m_outros);
    QWidget* primeira = m_principal ? m_principal : (resto.isEmpty() ? nullptr : resto.takeFirst());
    const int linha1 = primeira ? std::max(primeira->minimumSizeHint().width(), primeira->minimumWidth()) : 0;
    // The width is the stacked form's even while in line; reporting the row's width would stop a
    // parent layout from shrinking the widget to the point where it stacks. The height follows the
    // grid as it stands now.
    return {std::max(linha1, soma(resto, m_grade->horizontalSpacing(), true)), m_grade->totalMinimumSize().height()};
}

void BarraResponsiva::setSempreEmpilhada(bool sempre)
{
    m_sempreEmpilhada = sempre;
    decidir(width());
}

void BarraResponsiva::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    decidir(event->size().width());
}

bool BarraResponsiva::event(QEvent* event)
{
    // A control shown or hidden (a "clear" button) changes what the row needs.
    if (event->type() == QEvent::LayoutRequest)
        decidir(width());
    return QWidget::event(event);
}

void BarraResponsiva::decidir(int largura)
{
    const int espaco = m_grade->horizontalSpacing();
    // The main control counts with its least width, since it can shrink. Two buttons of 100 and a
    // main control of 220 need 208 + 220 + 8 = 436 pixels to stay in line.
    int precisa = soma(visiveis(m_outros), espaco, false);
    if (m_principal)
        precisa += std::max(m_larguraPrincipal, m_principal->minimumSizeHint().width()) + espaco;
    const bool emLinha = !m_sempreEmpilhada && largura >= precisa;
    // Acting only on a change also ends the cycle through event(): refilling the grid brings
    // another LayoutRequest, which gets the same answer here and stops.
    if (emLinha != m_emLinha)
        dispor(emLinha);
}

void BarraResponsiva::dispor(bool emLinha)
{
    m_emLinha = emLinha;
    montar();
    // Laid out at once: the screen around takes the new height in the same pass as the width change.
    m_grade->activate();
    updateGeometry();
}

void BarraResponsiva::montar()
{
    // Deleting a taken item frees the layout item, not its widget, so the controls survive to be
    // added again below.
    while (m_grade->count() > 0)
        delete m_grade->takeAt(0);
    // Column 0 takes the free width: the main control, or an empty column pushing the row to the right.
    if (m_emLinha) {
        if (m_principal)
            m_grade->addWidget(m_principal, 0, 0);
        else
            m_grade->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
        for (int i = 0; i < m_outros.size(); ++i)
            m_grade->addWidget(m_outros[i], 0, i + 1);
        return;
    }
    QList<QWidget*> resto = m_outros;
    QWidget* primeira = m_principal ? m_principal : (resto.isEmpty() ? nullptr : resto.takeFirst());
    // With ADireita a spacer holds column 0 of the second line and the controls start at column 1,
    // so the first line must span one column more: 3 instead of 2 for two remaining controls.
    const int desvio = m_empilhada == Empilhada::ADireita ? 1 : 0;
    if (primeira)
        m_grade->addWidget(primeira, 0, 0, 1, std::max<int>(1, resto.size() + desvio));
    if (desvio > 0)
        m_grade->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    for (int i = 0; i < resto.size(); ++i)
        m_grade->addWidget(resto[i], 1, i + desvio);
}
