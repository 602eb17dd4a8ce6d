#include "page_toolbar.h"

#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kEspaco = 8;

// The further controls: on the first line they want their preferred widths side by side.
class Controles final : public QWidget
{
public:
    using QWidget::QWidget;
    QSize sizeHint() const override
    {
        int largura = 0;
        int altura = 0;
        int n = 0;
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w->isHidden())
                continue;
            largura += w->sizeHint().width();
            altura = std::max(altura, w->sizeHint().height());
            ++n;
        }
        return {largura + std::max(0, n - 1) * kEspaco, altura};
    }
};

} // namespace

PageToolbar::PageToolbar(QWidget* pagina, Config config, QWidget* parent)
    : QWidget(parent), m_pagina(pagina), m_config(std::move(config))
{
    m_grade = new QGridLayout(this);
    m_grade->setContentsMargins(0, 0, 0, 0);
    m_grade->setHorizontalSpacing(kEspaco);
    m_grade->setVerticalSpacing(kEspaco);
    m_extras = new Controles(this);
    m_extras->setObjectName(QStringLiteral("controles") + m_config.nome);
    if (m_config.ferramentasAbaixo) {
        auto* linha = new QHBoxLayout(m_extras);
        linha->setSpacing(kEspaco);
        m_fluxo = linha;
    } else {
        m_fluxo = new FlowLayout(m_extras, kEspaco);
    }
    m_fluxo->setContentsMargins(0, 0, 0, 0);
    m_extras->hide();

    m_ferramentas = new QWidget(this);
    auto* f = new QHBoxLayout(m_ferramentas);
    f->setContentsMargins(0, 0, 0, 0);
    f->setSpacing(2);
    if (!m_config.dicaAjuda.isEmpty()) {
        m_ajuda = PageParts::iconButton(QStringLiteral("help_outline"), m_config.dicaAjuda,
                                        QStringLiteral("tutorial") + m_config.nome, m_ferramentas);
        f->addWidget(m_ajuda);
        connect(m_ajuda, &QToolButton::clicked, this, [this] { mostrarTutorial(true); });
    }
    if (m_config.atualizar) {
        m_atualizar = PageParts::iconButton(QStringLiteral("refresh"), m_config.dicaAtualizar,
                                            QStringLiteral("atualizar") + m_config.nome, m_ferramentas);
        if (!m_config.textoAtualizar.isEmpty()) {
            m_atualizar->setText(m_config.textoAtualizar);
            m_atualizar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            m_atualizar->setIconSize(QSize(18, 18));
            m_atualizar->setMinimumHeight(36);
        }
        f->addWidget(m_atualizar);
        connect(m_atualizar, &QToolButton::clicked, this, [this] { m_config.atualizar(); });
    }
    if (m_pagina && m_config.tutorialAoMostrar && m_config.passos)
        m_pagina->installEventFilter(this);
    dispor();
}

void PageToolbar::setPrincipal(QWidget* w, int larguraPreferida)
{
    m_principal = w;
    m_larguraPrincipal = larguraPreferida;
    w->setParent(this);
    dispor();
}

void PageToolbar::adicionar(QWidget* w)
{
    if (auto* linha = qobject_cast<QHBoxLayout*>(m_fluxo))
        linha->addWidget(w, linha->count() == 0 ? 1 : 0); // the first takes the stacked line's free width
    else
        m_fluxo->addWidget(w);
    w->setParent(m_extras);
    m_extras->show();
    decidir();
}

void PageToolbar::mostrarTutorial(bool forcar)
{
    if (m_config.passos)
        showAppTutorial(m_pagina ? m_pagina : this, m_config.passos(), m_config.tituloTutorial, m_config.chaveTutorial,
                        forcar);
}

void PageToolbar::setSempreEmpilhada(bool sempre)
{
    m_sempreEmpilhada = sempre;
    decidir();
}

bool PageToolbar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pagina && event->type() == QEvent::Show && !m_tutorialAgendado) {
        m_tutorialAgendado = true;
        m_pagina->removeEventFilter(this);
        // After the first frame, and only while the screen is still the one shown.
        QTimer::singleShot(0, this, [this] {
            if (m_pagina->isVisible())
                mostrarTutorial(false);
        });
    }
    return QWidget::eventFilter(watched, event);
}

int PageToolbar::larguraEmLinha() const
{
    int total = 0;
    int itens = 0;
    if (m_principal) {
        total += std::max(m_larguraPrincipal > 0 ? m_larguraPrincipal : m_principal->sizeHint().width(),
                          m_principal->minimumSizeHint().width());
        ++itens;
    }
    for (int i = 0; i < m_fluxo->count(); ++i) {
        QWidget* w = m_fluxo->itemAt(i)->widget();
        if (!w || w->isHidden())
            continue;
        total += std::max(w->sizeHint().width(), w->minimumWidth());
        ++itens;
    }
    total += m_ferramentas->sizeHint().width();
    return total + itens * kEspaco;
}

QSize PageToolbar::minimumSizeHint() const
{
    // Stacked: the first line (main control and the buttons) or the widest further control; as a search row, the
    // main control alone or the line below (the further controls and the buttons).
    const int principal = m_principal ? m_principal->minimumSizeHint().width() : 0;
    const int extras = m_extras->isHidden() ? 0 : m_fluxo->minimumSize().width();
    const int ferramentas = m_ferramentas->minimumSizeHint().width();
    const int largura = m_config.ferramentasAbaixo && m_fluxo->count() > 0
                            ? std::max(principal, extras + kEspaco + ferramentas)
                            : std::max((m_principal ? principal + kEspaco : 0) + ferramentas, extras);
    return {largura, QWidget::minimumSizeHint().height()};
}

bool PageToolbar::event(QEvent* e)
{
    // A new width, or a control changed its text or was shown or hidden: the line may hold it no more, or hold it
    // again.
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize)
        decidir();
    return QWidget::event(e);
}

void PageToolbar::decidir()
{
    const bool empilhada = m_fluxo->count() > 0 && (m_sempreEmpilhada || width() < larguraEmLinha());
    if (empilhada == m_empilhada)
        return;
    m_empilhada = empilhada;
    dispor();
}

void PageToolbar::dispor()
{
    while (m_grade->count() > 0)
        delete m_grade->takeAt(0);
    const bool buscaSozinha = m_empilhada && m_config.ferramentasAbaixo;
    if (m_principal)
        m_grade->addWidget(m_principal, 0, 0, 1, buscaSozinha ? 3 : 1);
    if (buscaSozinha) {
        m_grade->addWidget(m_extras, 1, 0, 1, 2);
        m_grade->addWidget(m_ferramentas, 1, 2, Qt::AlignRight);
    } else if (m_empilhada) {
        m_grade->addWidget(m_ferramentas, 0, 2, Qt::AlignRight);
        m_grade->addWidget(m_extras, 1, 0, 1, 3);
    } else {
        m_grade->addWidget(m_extras, 0, 1);
        m_grade->addWidget(m_ferramentas, 0, 2, Qt::AlignRight);
    }
    m_grade->setColumnStretch(0, 1);
    m_grade->setColumnStretch(1, 0);
    m_grade->setColumnStretch(2, 0);
    // Laid out at once: the screen around takes the new height in the same pass as the width change.
    m_grade->activate();
    updateGeometry();
}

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
    for (int c = 0; c < std::max(colunas, m_grade->columnCount()); ++c)
        m_grade->setColumnStretch(c, c < colunas ? 1 : 0);
}
