/*
 * Paints the agenda from a layout computed beforehand: rectangles and hour positions come from
 * Resultado, texts and colours from the list of Entrada. pintar clears the area and picks the
 * month, the list or the column grid according to the view. Blocks and cards refer to entries by
 * index, so the list passed in must be the one the layout was made from. Items outside the
 * requested area are skipped to keep partial repaints cheap. The helpers share one QPainter and
 * leave pen, brush and font changed, so each step sets what it needs before drawing.
 */
#include "agenda_pintura.h"

#include "core/fuso_empresa.h"
#include "widgets/material_icon.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace AgendaPintura {

using namespace AgendaLayout;

namespace {

const QColor kLinha(0xE5, 0xE7, 0xEB);
const QColor kTextoFraco(0x6B, 0x72, 0x80);
const QColor kTexto(0x1F, 0x29, 0x37);
const QColor kNaoTrabalhado(0xF5, 0xF6, 0xF8);
const QColor kHoje(0x25, 0x63, 0xEB);

// Fixed Brazilian Portuguese locale for day and month names, independent of the system's language.
// It is built once, on first use.
const QLocale& br()
{
    static const QLocale l(QLocale::Portuguese, QLocale::Brazil);
    return l;
}

// Short weekday name without the locale's full stop and with a capital: "seg." becomes "Seg". The
// empty test covers an invalid date, which yields no text to index.
QString diaSemanaCurto(const QDate& d)
{
    QString s = br().toString(d, QStringLiteral("ddd")).remove(QLatin1Char('.'));
    if (!s.isEmpty())
        s[0] = s.at(0).toUpper();
    return s;
}

// Starts from the painter's current font, so the family set by the widget is kept and only size
// and weight change.
QFont fonte(const QPainter& p, double pontos, bool negrito)
{
    QFont f = p.font();
    f.setPointSizeF(pontos);
    f.setBold(negrito);
    return f;
}

// The tile of every view but the schedule list: a light fill, a stripe of the full colour, dark bold text.
void tile(QPainter& p, const Entrada& e, const QRectF& r, bool compacto)
{
    // The entry's colour at 13 % opacity is laid over a white fill. Without the white, grid lines
    // and grey non-working days would show through the tile.
    QColor fundo = e.cor;
    fundo.setAlphaF(0.13);
    p.fillRect(r, Qt::white);
    p.fillRect(r, fundo);
    p.fillRect(QRectF(r.x(), r.y(), std::min(4.0, r.width()), r.height()), e.cor);
    // The left inset of 7 clears the 4-pixel stripe. When less than 6 pixels remain in either
    // direction, the tile stays a plain coloured block without text.
    const QRectF txt = r.adjusted(7, 2, -3, -2);
    if (txt.width() < 6 || txt.height() < 6)
        return;
    p.setPen(kTexto);
    const QFont f = fonte(p, compacto ? 7.5 : 8.5, true);
    p.setFont(f);
    const QFontMetricsF fm(f);
    QStringList ls;
    // Number of whole lines that fit, but at least one: a height of 40 with 15-pixel lines gives
    // 2, and a height of 10 still gives 1.
    const int maxPorAltura = std::max(1, static_cast<int>(txt.height() / fm.height()));
    if (compacto) {
        ls = linhas(fm, e.texto, txt.width(), std::min(2, maxPorAltura));
    } else {
        // A full tile puts the customer on a new line after the text and shows up to three lines;
        // a compact one has the text alone, in two at most.
        ls = linhas(fm, e.texto + QLatin1Char('\n') + e.cliente, txt.width(), std::min(3, maxPorAltura));
    }
    double y = txt.y();
    for (const QString& l : ls) {
        p.drawText(QRectF(txt.x(), y, txt.width(), fm.height()), Qt::AlignLeft | Qt::AlignTop, l);
        y += fm.height();
    }
}

// Draws the background of the day, week and timeline views: columns with their headings, then the
// hour lines. The tiles aren't drawn here; pintar adds them afterwards so they cover the lines.
void grade(QPainter& p, const Parametros& par, const Resultado& r, const QRectF& area)
{
    const QDate hoje = FusoEmpresa::hoje();
    const double fimY = r.alturaConteudo;
    for (const Celula& c : r.celulas) {
        // Cell and heading are tested together, because a repaint may touch only the heading.
        if (!c.rect.united(c.cabecalho).intersects(area))
            continue;
        if (c.naoTrabalhado)
            p.fillRect(c.rect, kNaoTrabalhado);
        p.setPen(kLinha);
        p.drawLine(QPointF(c.rect.left(), 0), QPointF(c.rect.left(), fimY));
        const bool eHoje = c.dia == hoje;
        p.setPen(eHoje ? kHoje : kTextoFraco);
        p.setFont(fonte(p, 8, false));
        // The timeline has a single-line heading such as "Seg 05/05", then moves on to the next
        // cell. The other views stack the weekday above a larger day number.
        if (r.visao == Visao::LinhaDoTempo) {
            p.drawText(c.cabecalho.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       diaSemanaCurto(c.dia) + QLatin1Char(' ') + c.dia.toString(QStringLiteral("dd/MM")));
            continue;
        }
        const QRectF cab = c.cabecalho;
        p.drawText(QRectF(cab.x(), cab.y() + 2, cab.width(), 16), Qt::AlignCenter, diaSemanaCurto(c.dia));
        p.setFont(fonte(p, 12, true));
        p.setPen(eHoje ? kHoje : kTexto);
        p.drawText(QRectF(cab.x(), cab.y() + 17, cab.width(), 24), Qt::AlignCenter, QString::number(c.dia.day()));
    }
    p.setPen(kLinha);
    if (r.visao == Visao::LinhaDoTempo) {
        p.setFont(fonte(p, 7, false));
        // In the timeline the first value of each pair is a horizontal position; in the column
        // views below, it is a vertical one.
        for (const auto& [x, texto] : r.horas) {
            // A label extends one slot to the right of its line, so lines up to one slot left of
            // the area are still drawn; otherwise their text would be cut in a partial repaint.
            if (x < area.left() - kLarguraSlotLinha || x > area.right())
                continue;
            p.setPen(kLinha);
            p.drawLine(QPointF(x, kAlturaCabecalho / 2), QPointF(x, fimY));
            p.setPen(kTextoFraco);
            p.drawText(QRectF(x + 3, kAlturaCabecalho / 2, kLarguraSlotLinha - 4, kAlturaCabecalho / 2),
                       Qt::AlignLeft | Qt::AlignVCenter, texto);
        }
        p.setPen(kLinha);
        p.drawLine(QPointF(0, kAlturaCabecalho), QPointF(r.larguraConteudo, kAlturaCabecalho));
        return;
    }
    p.drawLine(QPointF(0, kAlturaCabecalho), QPointF(r.larguraConteudo, kAlturaCabecalho));
    p.setFont(fonte(p, 7.5, false));
    for (const auto& [y, texto] : r.horas) {
        if (y < area.top() - kAlturaSlot || y > area.bottom())
            continue;
        p.setPen(kLinha);
        p.drawLine(QPointF(kLarguraHoras, y), QPointF(r.larguraConteudo, y));
        p.setPen(kTextoFraco);
        p.drawText(QRectF(0, y + 2, kLarguraHoras - 6, 16), Qt::AlignRight | Qt::AlignTop, texto);
    }
    Q_UNUSED(par);
}

// Draws the month from back to front: weekday names, day cells, entry tiles, the "+n" counters and
// last the panel of the chosen day. Without a valid selected day, the panel and the highlight use
// the displayed date.
void mes(QPainter& p, const Parametros& par, const Resultado& r, const QList<Entrada>& es, const QRectF& area)
{
    const QDate hoje = FusoEmpresa::hoje();
    const QDate escolhido = par.diaSelecionado.isValid() ? par.diaSelecionado : par.data;
    p.setFont(fonte(p, 8, true));
    p.setPen(kTextoFraco);
    // The first seven cells are the first week, so their dates supply the column titles. The size
    // check covers a layout with fewer cells.
    for (int i = 0; i < 7 && i < r.celulas.size(); ++i) {
        const QRectF c = r.celulas[i].rect;
        p.drawText(QRectF(c.x(), 0, c.width(), 28), Qt::AlignCenter, diaSemanaCurto(r.celulas[i].dia));
    }
    for (const Celula& c : r.celulas) {
        if (!c.rect.intersects(area))
            continue;
        // The chosen day's blue takes precedence over the grey of a non-working day.
        if (c.dia == escolhido)
            p.fillRect(c.rect, QColor(0xEF, 0xF4, 0xFF));
        else if (c.naoTrabalhado)
            p.fillRect(c.rect, kNaoTrabalhado);
        p.setPen(kLinha);
        p.drawRect(c.rect);
        const QRectF numero(c.rect.x() + 4, c.rect.y() + 2, 22, 18);
        if (c.dia == hoje) {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setBrush(kHoje);
            p.setPen(Qt::NoPen);
            p.drawEllipse(numero.adjusted(2, 0, -2, 0));
            // The brush must be cleared here: the next cell's drawRect would otherwise be filled
            // with today's blue and hide its background.
            p.setBrush(Qt::NoBrush);
            p.setPen(Qt::white);
        } else {
            p.setPen(c.foraDoMes ? QColor(0xB0, 0xB7, 0xC3) : kTexto);
        }
        p.setFont(fonte(p, 8, true));
        p.drawText(numero, Qt::AlignCenter, QString::number(c.dia.day()));
    }
    for (const Bloco& b : r.blocos)
        if (b.rect.intersects(area))
            tile(p, es[b.entrada], b.rect, true);
    p.setFont(fonte(p, 7.5, true));
    p.setPen(kTextoFraco);
    for (const Mais& m : r.mais)
        if (m.rect.intersects(area))
            p.drawText(m.rect.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("+%1").arg(m.quantidade));

    // The chosen day's panel.
    const QRectF painel = r.painelDia;
    if (!painel.intersects(area))
        return;
    p.fillRect(painel, QColor(0xF8, 0xFA, 0xFC));
    p.setPen(kLinha);
    p.drawLine(painel.topLeft(), painel.topRight());
    p.setPen(kTexto);
    p.setFont(fonte(p, 10, true));
    // The quotes keep "de" as literal text, since a bare d would be read as the day. Together with
    // the capital set below, a title reads like "Segunda-feira, 05 de maio".
    QString titulo = br().toString(escolhido, QStringLiteral("dddd, dd 'de' MMMM"));
    if (!titulo.isEmpty())
        titulo[0] = titulo.at(0).toUpper();
    p.drawText(QRectF(painel.x() + 12, painel.y() + 6, painel.width() - 24, 24), Qt::AlignLeft | Qt::AlignVCenter,
               titulo);
    if (r.blocosPainel.isEmpty()) {
        p.setPen(kTextoFraco);
        p.setFont(fonte(p, 9, false));
        p.drawText(QRectF(painel.x() + 12, painel.y() + 36, painel.width() - 24, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Nenhum agendamento neste dia."));
        return;
    }
    for (const Bloco& b : r.blocosPainel) {
        if (!b.rect.intersects(area))
            continue;
        const Entrada& e = es[b.entrada];
        p.fillRect(b.rect, Qt::white);
        p.fillRect(QRectF(b.rect.x(), b.rect.y(), 4, b.rect.height()), e.cor);
        p.setPen(e.cor);
        p.setFont(fonte(p, 9, true));
        p.drawText(QRectF(b.rect.x() + 12, b.rect.y(), 92, b.rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   e.inicio.toString(QStringLiteral("HH:mm")) + QStringLiteral(" - ") +
                       e.fim.toString(QStringLiteral("HH:mm")));
        // Row layout: stripe in the first 4 pixels, hours from 12 to 104, text from 110. The width
        // takes off 118, those 110 plus a right margin of 8.
        const QRectF txt(b.rect.x() + 110, b.rect.y() + 4, b.rect.width() - 118, b.rect.height() - 8);
        // Measured with the same 9-point bold font that is still set on the painter, so the
        // shortened text matches what is drawn.
        const QFontMetricsF fm(fonte(p, 9, true));
        p.setPen(kTexto);
        p.drawText(QRectF(txt.x(), txt.y(), txt.width(), txt.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(e.texto, Qt::ElideRight, txt.width()));
        p.setFont(fonte(p, 8.5, false));
        p.setPen(kTextoFraco);
        p.drawText(QRectF(txt.x(), txt.center().y(), txt.width(), txt.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(e.cliente + QStringLiteral(" • ") + e.status, Qt::ElideRight,
                                                      txt.width()));
    }
}

// Pill-shaped label: the corner radius is half the height. It writes in the painter's current
// font, which the caller must set and also use to measure the width. The pen is left in the chip's
// darkened colour.
void chip(QPainter& p, const QRectF& r, const QString& texto, const QColor& cor)
{
    QColor fundo = cor;
    fundo.setAlphaF(0.14);
    p.setPen(Qt::NoPen);
    p.setBrush(fundo);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(cor.darker(115));
    p.drawText(r, Qt::AlignCenter, texto);
}

// Draws a card button, in grey when disabled. This affects the look only; whether a tap does
// anything isn't decided here.
void botaoCartao(QPainter& p, const QRectF& r, const QString& texto, const QColor& cor, bool habilitado)
{
    QColor fundo = habilitado ? cor : QColor(0x9C, 0xA3, 0xAF);
    QColor claro = fundo;
    claro.setAlphaF(0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(claro);
    p.drawRoundedRect(r, 8, 8);
    p.setBrush(Qt::NoBrush);
    p.setPen(habilitado ? fundo.darker(120) : fundo);
    p.drawText(r, Qt::AlignCenter, texto);
}

// Draws the month and day labels first, then either the empty message or the cards. The labels
// come before the empty test, so they appear even for a period without appointments.
void lista(QPainter& p, const Parametros& par, const Resultado& r, const QList<Entrada>& es, const QRectF& area)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const Rotulo& l : r.rotulos) {
        if (!l.rect.intersects(area))
            continue;
        if (l.mes) {
            p.fillRect(l.rect, QColor(0xEF, 0xF4, 0xFF));
            p.setPen(kHoje);
            p.setFont(fonte(p, 11, true));
            p.drawText(l.rect.adjusted(12, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, l.texto);
        } else {
            p.setPen(l.dia == FusoEmpresa::hoje() ? kHoje : kTexto);
            p.setFont(fonte(p, 9, true));
            p.drawText(l.rect, Qt::AlignHCenter | Qt::AlignTop, l.texto);
        }
    }
    if (r.cartoes.isEmpty()) {
        p.setPen(kTextoFraco);
        p.setFont(fonte(p, 10, false));
        p.drawText(QRectF(0, 0, r.larguraConteudo, 60), Qt::AlignCenter,
                   QStringLiteral("Nenhum agendamento neste período."));
        return;
    }
    for (const Cartao& c : r.cartoes) {
        if (!c.rect.intersects(area))
            continue;
        const Entrada& e = es[c.entrada];
        p.setPen(kLinha);
        p.setBrush(Qt::white);
        p.drawRoundedRect(c.rect, 12, 12);
        p.setBrush(Qt::NoBrush);
        const double x0 = c.rect.x() + 12;
        p.setPen(e.cor);
        p.setFont(fonte(p, 11, true));
        p.drawText(QRectF(x0, c.rect.y() + 10, 52, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   e.inicio.toString(QStringLiteral("HH:mm")));
        p.setPen(kTextoFraco);
        p.setFont(fonte(p, 8, false));
        p.drawText(QRectF(x0, c.rect.y() + 30, 52, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   e.fim.toString(QStringLiteral("HH:mm")));
        // The bar starts 10 pixels below the card's top and is 64 shorter than the card, which
        // leaves 54 pixels free at the bottom, clear of the buttons.
        p.fillRect(QRectF(x0 + 54, c.rect.y() + 10, 3, c.rect.height() - 64), e.cor);
        const double tx = x0 + 66;
        // Text width up to a 12-pixel right margin. For a card 400 wide at x = 100, tx is 178, the
        // right edge 500, and tw = 500 - 12 - 178 = 310.
        const double tw = c.rect.right() - 12 - tx;
        double y = c.rect.y() + 10;
        p.setFont(fonte(p, 8, true));
        const QFontMetricsF fmChip(p.font());
        const double wStatus = fmChip.horizontalAdvance(e.status) + 18;
        chip(p, QRectF(tx, y, wStatus, 20), e.status, e.cor);
        if (!par.estreito) {
            // The technician's chip gets what the status chip leaves: 26 covers the gap of 6 and
            // the chip's own padding of 18, with 2 to spare. With tw 310 and a status of 80, the
            // text may take 204; it is never limited below 40.
            const QString t = fmChip.elidedText(e.tecnico + QStringLiteral(" • Técnico"), Qt::ElideRight,
                                                std::max(40.0, tw - wStatus - 26));
            chip(p, QRectF(tx + wStatus + 6, y, fmChip.horizontalAdvance(t) + 18, 20), t, QColor(0x47, 0x55, 0x69));
        }
        y += 26;
        p.setPen(kTexto);
        p.setFont(fonte(p, 10, true));
        p.drawText(QRectF(tx, y, tw, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(e.titulo, Qt::ElideRight, tw));
        y += 20;
        p.setFont(fonte(p, 8.5, false));
        p.setPen(kTextoFraco);
        // In the narrow layout the technician's chip is left out, so the name joins the customer's
        // line instead.
        const QString cli =
            QStringLiteral("Cliente: ") + e.cliente + (par.estreito ? QStringLiteral(" • ") + e.tecnico : QString());
        p.drawText(QRectF(tx, y, tw, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(cli, Qt::ElideRight, tw));
        y += 18;
        if (!par.estreito && !e.endereco.isEmpty()) {
            constexpr double kIcone = 14;
            // The icon takes the pen's colour to match the address beside it, and the text's width
            // is reduced by the icon plus a gap of 4.
            MaterialIcon::icon(QStringLiteral("place_outlined"), p.pen().color(), int(kIcone))
                .paint(&p, QRectF(tx, y + 2, kIcone, kIcone).toRect());
            const double texto = tw - kIcone - 4;
            p.drawText(QRectF(tx + kIcone + 4, y, texto, 18), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(p.font()).elidedText(e.endereco, Qt::ElideRight, texto));
        }
        p.setFont(fonte(p, 8.5, true));
        botaoCartao(p, c.rota, par.estreito ? QStringLiteral("Rota") : QStringLiteral("Abrir rota"),
                    QColor(0x25, 0x63, 0xEB), true);
        // WhatsApp and calling need a phone number, so both turn grey without one; the route
        // button is always drawn enabled.
        botaoCartao(p, c.whatsapp, par.estreito ? QStringLiteral("Whats") : QStringLiteral("WhatsApp"),
                    QColor(0x16, 0xA3, 0x4A), e.temTelefone);
        botaoCartao(p, c.ligar, QStringLiteral("Ligar"), QColor(0x0F, 0x76, 0x6E), e.temTelefone);
    }
}

} // namespace

// Greedy word wrap: words are added while the line fits, and a line break in the text always
// starts a new line. Repeated spaces collapse, and an empty paragraph still takes up a line. The
// result never has more than maxLinhas lines.
QStringList linhas(const QFontMetricsF& fm, const QString& texto, double largura, int maxLinhas)
{
    QStringList r;
    if (maxLinhas <= 0)
        return r;
    const QStringList paragrafos = texto.split(QLatin1Char('\n'));
    for (int pi = 0; pi < paragrafos.size(); ++pi) {
        const QStringList palavras = paragrafos[pi].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QString atual;
        for (int i = 0; i < palavras.size(); ++i) {
            const QString tentativa = atual.isEmpty() ? palavras[i] : atual + QLatin1Char(' ') + palavras[i];
            // The first word of a line is accepted even if it is wider than the line; otherwise it
            // could never be placed. Such a line is shortened later by elidedText.
            if (fm.horizontalAdvance(tentativa) <= largura || atual.isEmpty()) {
                atual = tentativa;
                continue;
            }
            r.append(atual);
            atual = palavras[i];
            if (r.size() == maxLinhas) {
                // The limit is reached with at least one word left over. The added dots mark the
                // lost text, and elidedText trims the line again if they make it too wide.
                r.last() = fm.elidedText(r.last() + QStringLiteral(" …………"), Qt::ElideRight, largura);
                return r;
            }
        }
        r.append(atual);
        if (r.size() == maxLinhas) {
            // The last allowed line has just been filled by a paragraph's end, so dots are added
            // only if another paragraph follows. With two lines allowed, "a\nb" is complete, while
            // "a\nb\nc" ends in dots.
            const bool sobra = pi + 1 < paragrafos.size();
            r.last() = fm.elidedText(r.last() + (sobra ? QStringLiteral(" …………") : QString()), Qt::ElideRight, largura);
            return r;
        }
    }
    // Reached only when the text took fewer lines than allowed; here just the lines made of one
    // overlong word get shortened.
    for (QString& l : r)
        l = fm.elidedText(l, Qt::ElideRight, largura);
    return r;
}

// Entry point: the view comes from the layout result, not from the parameters, so the painting
// always matches the rectangles it receives. Views other than month and list share the grid, with
// the tiles drawn over it.
void pintar(QPainter& p, const Parametros& par, const Resultado& r, const QList<Entrada>& es, const QRectF& area)
{
    p.fillRect(area, Qt::white);
    switch (r.visao) {
    case Visao::Mes:
        mes(p, par, r, es, area);
        return;
    case Visao::Agenda:
        lista(p, par, r, es, area);
        return;
    default:
        break;
    }
    grade(p, par, r, area);
    for (const Bloco& b : r.blocos)
        if (b.rect.intersects(area))
            tile(p, es[b.entrada], b.rect, b.compacto);
}

} // namespace AgendaPintura
