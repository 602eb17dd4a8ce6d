#include "page_toolbar.h"

#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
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
    if (m_config.forma == Forma::Busca) {
        m_linha = new QGridLayout(m_extras);
        m_linha->setHorizontalSpacing(kEspaco);
        // The first control's column takes the stacked line's free width, even while it is hidden.
        m_linha->setColumnStretch(0, 1);
    } else {
        m_fluxo = new FlowLayout(m_extras, kEspaco);
    }
    m_extras->layout()->setContentsMargins(0, 0, 0, 0);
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
    if (!m_ajuda && !m_atualizar)
        m_ferramentas->hide(); // no empty column at the end
    if (m_pagina && m_config.tutorialAoMostrar && m_config.passos)
        m_pagina->installEventFilter(this);
    dispor();
}

QLineEdit* PageToolbar::campoBusca(const QString& objectName, const QString& dica, QWidget* parent)
{
    auto* busca = new QLineEdit(parent);
    busca->setObjectName(objectName);
    busca->setPlaceholderText(dica);
    busca->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    busca->setMinimumHeight(38);
    return busca;
}

QPushButton* PageToolbar::botaoNovo(const QString& texto, const QString& objectName, QWidget* parent)
{
    auto* novo = new QPushButton(MaterialIcon::icon(QStringLiteral("add"), Qt::white), texto, parent);
    novo->setObjectName(objectName);
    Theme::markPrimary(novo);
    novo->setMinimumHeight(38);
    return novo;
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
    w->setParent(m_extras);
    if (m_config.forma == Forma::Busca)
        m_linha->addWidget(w, 0, int(m_controles.size()));
    else
        m_fluxo->addWidget(w);
    m_controles.append(w);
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
    for (QWidget* w : m_controles) {
        if (w->isHidden())
            continue;
        total += std::max(w->sizeHint().width(), w->minimumWidth());
        ++itens;
    }
    if (!m_ferramentas->isHidden()) {
        total += m_ferramentas->sizeHint().width();
        ++itens;
    }
    return total + std::max(0, itens - 1) * kEspaco;
}

QSize PageToolbar::minimumSizeHint() const
{
    // Stacked: the first line (main control and the buttons) or the widest further control; as a search row, the
    // main control alone or the line below (the further controls and the buttons).
    const int principal = m_principal ? m_principal->minimumSizeHint().width() : 0;
    const int extras = m_extras->isHidden() ? 0 : m_extras->layout()->minimumSize().width();
    const int ferramentas = m_ferramentas->isHidden() ? 0 : m_ferramentas->minimumSizeHint().width();
    const auto lado = [](int a, int b) { return a > 0 && b > 0 ? a + kEspaco + b : a + b; };
    const int largura = podeEmpilhar() && m_config.forma == Forma::Busca
                            ? std::max(principal, lado(extras, ferramentas))
                            : std::max(lado(principal, ferramentas), extras);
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
    const bool empilhada = podeEmpilhar() && (m_sempreEmpilhada || width() < larguraEmLinha());
    if (empilhada == m_empilhada)
        return;
    m_empilhada = empilhada;
    dispor();
}

bool PageToolbar::podeEmpilhar() const
{
    // A search row can put its buttons below the search; otherwise only further controls leave the line.
    return !m_controles.isEmpty() || (m_config.forma == Forma::Busca && m_principal);
}

void PageToolbar::dispor()
{
    while (m_grade->count() > 0)
        delete m_grade->takeAt(0);
    const bool buscaSozinha = m_empilhada && m_config.forma == Forma::Busca;
    if (m_principal)
        m_grade->addWidget(m_principal, 0, 0, 1, buscaSozinha ? 3 : 1);
    else // the row stands at the right
        m_grade->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    if (buscaSozinha) {
        m_grade->addWidget(m_extras, 1, 0, 1, m_ferramentas->isHidden() ? 3 : 2); // no spacing for no buttons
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
