#pragma once

#include "agenda/core/agenda_layout.h"

#include <QScrollArea>

// The calendar: the chosen view of the entries painted from AgendaLayout, scrolling where it is larger than
// the room it has. Taps come out as signals.
class AgendaCalendario final : public QScrollArea
{
    Q_OBJECT
public:
    explicit AgendaCalendario(QWidget* parent = nullptr);

    void setEntradas(QList<AgendaLayout::Entrada> entradas);
    void setParametros(const AgendaLayout::Parametros& p); // width and height are the calendar's own
    const AgendaLayout::Parametros& parametros() const { return m_param; }
    const AgendaLayout::Resultado& resultado() const { return m_resultado; }
    const QList<AgendaLayout::Entrada>& entradas() const { return m_entradas; }

    // Tests tap where the layout put things (content coordinates).
    void tocar(const QPointF& ponto);

signals:
    void celulaTocada(QDate dia, int hora); // hora -1 in the month view
    void entradaTocada(QString id);
    void acaoCartao(QString id, AgendaLayout::Toque::Tipo acao);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class AgendaTela;
    void recalcular();
    // The timeline opens at the current time.
    void rolarParaAgora();
    bool m_rolarParaAgora = false;

    QWidget* m_tela;
    AgendaLayout::Parametros m_param;
    AgendaLayout::Resultado m_resultado;
    QList<AgendaLayout::Entrada> m_entradas;
};
