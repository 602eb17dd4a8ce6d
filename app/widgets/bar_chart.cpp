/*
 * Paints a list of named values as vertical bars that share the widget's width in equal slots.
 * setValores stores the series and asks for a repaint; paintEvent then takes each rectangle from
 * barra and sets the two labels around it. The geometry is worked out from the current size at
 * every call, so nothing needs refreshing after a resize.
 */
#include "bar_chart.h"

#include "core/numero_br.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

BarChart::BarChart(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(120);
}

void BarChart::setValores(const QList<Valor>& valores, const QColor& cor)
{
    // The size test has to come before std::equal, which reads as many entries from m_valores as
    // valores has.
    const bool mesmo =
        cor == m_cor && valores.size() == m_valores.size() &&
        std::equal(valores.begin(), valores.end(), m_valores.begin(),
                   [](const Valor& a, const Valor& b) { return a.rotulo == b.rotulo && a.valor == b.valor; });
    if (mesmo)
        return;
    m_valores = valores;
    m_cor = cor;
    update();
}

QString BarChart::textoValor(double v)
{
    return NumeroBr::decimais(v, v == std::floor(v) ? 0 : 1);
}

double BarChart::maximo() const
{
    // Starting at 0 makes an empty or all-negative series return 0, which barra and paintEvent
    // take as nothing to draw and which keeps barra from dividing by zero.
    double m = 0;
    for (const Valor& v : m_valores)
        m = std::max(m, v.valor);
    return m;
}

QRectF BarChart::barra(int i) const
{
    const double max = maximo();
    if (max <= 0 || i < 0 || i >= m_valores.size())
        return {};
    const double w = double(width()) / m_valores.size();
    // 55 pixels stay free for labels, 35 below the bars and 20 above the tallest. At height 155
    // with a maximum of 10, a value of 5 gives 5 / 10 * 100 = 50, so its top lies at 155 - 35 - 50
    // = 70.
    const double h = std::max(0.0, m_valores[i].valor) / max * (height() - 55);
    return QRectF(i * w + 0.16 * w, height() - 35 - h, 0.68 * w, h);
}

void BarChart::paintEvent(QPaintEvent*)
{
    const double max = maximo();
    if (max <= 0 || m_valores.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = double(width()) / m_valores.size();
    const double altura = height();
    const QColor texto(0x1E, 0x29, 0x3B);
    QFont fonteValor = font();
    fonteValor.setPixelSize(10);
    QFont fonteNome = font();
    fonteNome.setPixelSize(9);
    for (int i = 0; i < m_valores.size(); ++i) {
        const QRectF r = barra(i);
        // Negative values draw no bar (a bar below the axis would cover the names).
        if (r.height() > 0) {
            QPainterPath path;
            path.addRoundedRect(r, 5, 5);
            p.fillPath(path, m_cor);
        }
        p.setPen(texto);
        p.setFont(fonteValor);
        const QFontMetricsF mv(fonteValor);
        const QString valor = textoValor(m_valores[i].valor);
        const double larguraValor = std::min(mv.horizontalAdvance(valor), w);
        p.drawText(QRectF(i * w + (w - larguraValor) / 2, altura - 50 - r.height(), larguraValor, mv.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, valor);
        p.setFont(fonteNome);
        const QFontMetricsF mn(fonteNome);
        p.drawText(QRectF(i * w + 2, altura - 28, std::max(0.0, w - 4), mn.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_valores[i].rotulo);
    }
}
