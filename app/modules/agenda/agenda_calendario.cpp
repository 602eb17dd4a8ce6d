/*
 * Paints the chosen calendar view on a canvas inside a scroll area and turns clicks into signals.
 * New entries, parameters or sizes go through recalcular, which stores one layout result; painting
 * and hit-testing both read that result, so what is clicked is what was drawn.
 */
#include "agenda_calendario.h"

#include "agenda_pintura.h"
#include "core/fuso_empresa.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

class AgendaTela final : public QWidget
{
public:
    explicit AgendaTela(AgendaCalendario* cal) : QWidget(cal), m_cal(cal)
    {
        setObjectName(QStringLiteral("agendaTela"));
        // Qt does not clear the background first, so the painting has to cover the whole exposed
        // rectangle.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        AgendaPintura::pintar(p, m_cal->m_param, m_cal->m_resultado, m_cal->m_entradas, QRectF(e->rect()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            m_cal->tocar(e->position());
    }

private:
    AgendaCalendario* m_cal;
};

AgendaCalendario::AgendaCalendario(QWidget* parent) : QScrollArea(parent), m_tela(new AgendaTela(this))
{
    setObjectName(QStringLiteral("agendaCalendario"));
    setWidget(m_tela);
    // recalcular sets the canvas size itself; automatic resizing would overrule it.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tela->setCursor(Qt::PointingHandCursor);
}

void AgendaCalendario::setEntradas(QList<AgendaLayout::Entrada> entradas)
{
    m_entradas = std::move(entradas);
    recalcular();
}

void AgendaCalendario::setParametros(const AgendaLayout::Parametros& p)
{
    // Compared before m_param is overwritten, so that a mere refresh leaves the scroll position
    // alone.
    const bool outraVisao = p.visao != m_param.visao || p.data != m_param.data;
    m_param = p;
    recalcular();
    if (outraVisao && p.visao == AgendaLayout::Visao::LinhaDoTempo) {
        m_rolarParaAgora = true;
        rolarParaAgora();
    } else if (outraVisao && p.visao != AgendaLayout::Visao::Mes && p.visao != AgendaLayout::Visao::Agenda) {
        // Working hours in view: the start of the visible day.
        verticalScrollBar()->setValue(0);
    }
}

void AgendaCalendario::rolarParaAgora()
{
    // Scrolled once the sizes are known: a hidden calendar waits for its first showing.
    if (!m_rolarParaAgora || !isVisible())
        return;
    m_rolarParaAgora = false;
    // With now at 500 and a slot 100 wide the view starts at 400; a negative result is clamped by
    // the scroll bar.
    const std::optional<double> x = AgendaLayout::posicaoDoMomento(m_resultado, m_param, FusoEmpresa::agora());
    // The hour before now stays in view; a week without today opens at its start.
    horizontalScrollBar()->setValue(x ? static_cast<int>(*x - AgendaLayout::kLarguraSlotLinha) : 0);
}

void AgendaCalendario::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    recalcular();
    rolarParaAgora();
}

void AgendaCalendario::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    rolarParaAgora();
}

void AgendaCalendario::recalcular()
{
    const QSize vp = viewport()->size();
    // Replaces the caller's size by the viewport's, with a floor of 200 for a calendar not yet
    // laid out.
    m_param.largura = std::max(200, vp.width());
    m_param.altura = std::max(200, vp.height());
    m_resultado = AgendaLayout::calcular(m_param, m_entradas);
    // Rounded up so that the last fraction of a pixel is not cut off, and at least as large as the
    // viewport.
    m_tela->resize(static_cast<int>(std::ceil(std::max(m_resultado.larguraConteudo, m_param.largura))),
                   static_cast<int>(std::ceil(std::max(m_resultado.alturaConteudo, m_param.altura))));
    m_tela->update();
}

void AgendaCalendario::tocar(const QPointF& ponto)
{
    using T = AgendaLayout::Toque::Tipo;
    const AgendaLayout::Toque t = AgendaLayout::tocar(m_resultado, m_param, ponto);
    // Hits outside an entry carry no valid index and give an empty id.
    const QString id = t.entrada >= 0 && t.entrada < m_entradas.size() ? m_entradas[t.entrada].id : QString();
    switch (t.tipo) {
    case T::Celula:
        if (m_param.visao == AgendaLayout::Visao::Mes) {
            // The chosen day is part of the layout's input, so the layout is computed again before
            // the signal goes out.
            m_param.diaSelecionado = t.dia;
            recalcular();
        }
        emit celulaTocada(t.dia, t.hora);
        break;
    case T::Mais:
        m_param.diaSelecionado = t.dia;
        recalcular();
        break;
    case T::Entrada:
        emit entradaTocada(id);
        break;
    case T::Rota:
    case T::Whatsapp:
    case T::Ligar:
        emit acaoCartao(id, t.tipo);
        break;
    case T::Nada:
        break;
    }
}
