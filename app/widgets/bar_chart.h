#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

// A bar series in array order, drawn with QPainter: each value owns an equal slot, its bar 0.68 of the slot
// wide and scaled to the greatest value, its value label above and its name below. Nothing is drawn when no
// value is above 0.
class BarChart final : public QWidget
{
    Q_OBJECT
public:
    struct Valor
    {
        QString rotulo;
        double valor = 0;
    };

    explicit BarChart(QWidget* parent = nullptr);

    void setValores(const QList<Valor>& valores, const QColor& cor);
    const QList<Valor>& valores() const { return m_valores; }
    QColor cor() const { return m_cor; }

    // Where value i's bar is drawn at the current size (empty when nothing is drawn); tests read it.
    QRectF barra(int i) const;
    // "12" for a whole value, else one decimal ("12.3").
    static QString textoValor(double v);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double maximo() const;

    QList<Valor> m_valores;
    QColor m_cor;
};
