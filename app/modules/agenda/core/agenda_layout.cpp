/*
 * Turns entries and view parameters into rectangles, labels and hour marks, and later tells which
 * of them a point or a moment falls on. calcular sets the period first and then hands the result
 * to one builder; the month and schedule builders read that period back, so it must be set before
 * they run. The day, week and timeline views cut entries into segments measured in hours, spread
 * overlapping segments over lanes, and only then convert them to pixels. No layout is kept between
 * calls, so tocar and posicaoDoMomento need the parameters that produced the result.
 */
#include "agenda_layout.h"

#include <QHash>
#include <QLocale>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace AgendaLayout {

namespace {

// dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Wednesday moves back 2 days and a Sunday
// 6.
QDate segunda(const QDate& d)
{
    return d.addDays(1 - d.dayOfWeek());
}

// One entry's part of one shown day. segmentos fills the first four fields by position, so their
// order matters; distribuirFaixas sets the lane fields afterwards.
struct Segmento
{
    int entrada;
    double a; // start and end along the time axis, in hours from the day's first visible hour
    double b;
    int coluna; // day index
    int faixa = 0;
    int faixas = 1;
};

// Side by side: each group of overlapping segments shares its width among as many lanes as it needs.
void distribuirFaixas(QList<Segmento*>& segs)
{
    // Earlier starts come first and, on a tie, the longer segment, so long tiles take the lower
    // lanes. The grouping below works only in this order.
    std::sort(segs.begin(), segs.end(),
              [](const Segmento* x, const Segmento* y) { return x->a != y->a ? x->a < y->a : x->b > y->b; });
    int inicioGrupo = 0;
    double fimGrupo = -1e9;
    QList<double> fimFaixa;
    // Gives the whole group the same lane count, which is known only once its last segment has
    // been placed.
    auto fecharGrupo = [&](int ate) {
        for (int i = inicioGrupo; i < ate; ++i)
            segs[i]->faixas = std::max(1, static_cast<int>(fimFaixa.size()));
    };
    for (int i = 0; i < segs.size(); ++i) {
        Segmento* s = segs[i];
        // Touching is not overlapping: 8 to 9 and 9 to 10 form two groups and each gets the full
        // width.
        if (s->a >= fimGrupo) {
            fecharGrupo(i);
            inicioGrupo = i;
            fimFaixa.clear();
        }
        int faixa = 0;
        // Takes the first lane that is free at this start. With 1 to 3, 1 to 2 and 2 to 4, the
        // lanes are 0, 1 and 1 again, since lane 1 is free from 2, so the group needs two.
        while (faixa < fimFaixa.size() && fimFaixa[faixa] > s->a)
            ++faixa;
        if (faixa == fimFaixa.size())
            fimFaixa.append(s->b);
        else
            fimFaixa[faixa] = s->b;
        s->faixa = faixa;
        fimGrupo = std::max(fimGrupo, s->b);
    }
    // No later segment follows to close the last group.
    fecharGrupo(segs.size());
}

// Cuts each entry into the visible window of each shown day.
constexpr double kMinimo = 0.3; // hours: the shortest tile drawn
QList<Segmento> segmentos(const QList<QDate>& dias, const Parametros& p, const QList<Entrada>& entradas)
{
    QHash<qint64, int> indice;
    for (int i = 0; i < dias.size(); ++i)
        indice.insert(dias[i].toJulianDay(), i);
    // At least one hour, so an empty or reversed range still gives a window of positive size. The
    // builders and posicaoDoMomento repeat this formula and must stay in step with it.
    const double janela = std::max(1.0, p.horaFim - p.horaInicio);
    QList<Segmento> r;
    for (int e = 0; e < entradas.size(); ++e) {
        const Entrada& en = entradas[e];
        if (!en.inicio.isValid() || !en.fim.isValid())
            continue;
        const qint64 d0 = en.inicio.date().toJulianDay();
        const qint64 d1 = en.fim.date().toJulianDay();
        // Covers at most the start day and the day after, however late the entry ends.
        for (qint64 d = d0; d <= d1 && d - d0 < 2; ++d) {
            const auto it = indice.constFind(d);
            if (it == indice.constEnd())
                continue;
            const QDateTime base(QDate::fromJulianDay(d), QTime(0, 0));
            if (d > d0 && base.secsTo(en.fim) <= 0)
                continue; // ends at midnight: nothing of it on this day
            // Both ends count from this day's midnight, so they can fall outside the window. With
            // hours 6 to 21, an entry from 22:00 to 01:00 has a = 16 on its first day and gets the
            // bottom edge; on the next day a = -8 and b = -5, which gives the top edge.
            const double a = base.secsTo(en.inicio) / 3600.0 - p.horaInicio;
            const double b = base.secsTo(en.fim) / 3600.0 - p.horaInicio;
            // What lies wholly before or after the shown hours keeps a thin tile at that edge (its text
            // gives the real times), so a day's appointments are all on it.
            if (a >= janela) {
                r.append({e, janela - kMinimo, janela, *it});
                continue;
            }
            if (b <= 0) {
                r.append({e, 0.0, kMinimo, *it});
                continue;
            }
            const double ca = std::max(0.0, a);
            const double cb = std::min(janela, b);
            // An entry from 8:00 to 8:10 with first hour 6 runs from 2 to 2.17 and is stretched to
            // 2.3. Stretching before the lanes are chosen keeps short tiles from covering their
            // neighbours.
            r.append({e, ca, std::max(cb, ca + kMinimo), *it});
        }
    }
    return r;
}

bool compacto(const QRectF& r)
{
    return r.height() < 48 || r.width() < 115;
}

// periodo returns the full week for SemanaUtil too, and the days off are dropped here. A column
// number is therefore a position in this list, not a weekday.
QList<QDate> diasDaVisao(const Parametros& p)
{
    const auto [ini, fim] = periodo(p.visao, p.data, p.diasTrabalho);
    QList<QDate> dias;
    for (QDate d = ini; d <= fim; d = d.addDays(1)) {
        if (p.visao == Visao::SemanaUtil && !p.diasTrabalho.contains(d.dayOfWeek()))
            continue;
        dias.append(d);
    }
    return dias;
}

// Labels count from horaInicio, not from full hours: 8.5 to 12 is 3.5 hours and gives 08:30,
// 09:30, 10:30 and 11:30.
void horasDaGrade(Resultado& r, const Parametros& p, double origem)
{
    const double janela = std::max(1.0, p.horaFim - p.horaInicio);
    for (int i = 0; i <= static_cast<int>(std::ceil(janela)) - 1; ++i) {
        const double h = p.horaInicio + i;
        const int hh = static_cast<int>(std::floor(h));
        const int mm = static_cast<int>(std::lround((h - hh) * 60));
        r.horas.append(
            {origem + i * kAlturaSlot,
             QStringLiteral("%1:%2").arg(hh % 24, 2, 10, QLatin1Char('0')).arg(mm, 2, 10, QLatin1Char('0'))});
    }
}

void calcularTempo(Resultado& r, const Parametros& p, const QList<Entrada>& entradas)
{
    const QList<QDate> dias = diasDaVisao(p);
    // Avoids a division by zero when the working week has no days.
    const int n = std::max(1, static_cast<int>(dias.size()));
    const double janela = std::max(1.0, p.horaFim - p.horaInicio);
    // Columns stop shrinking at 40, so the content can be wider than the area. With width 300 and
    // 7 days, 244 / 7 is about 34.9, so 40 is used and the content is 336 wide.
    const double larguraCol = std::max(40.0, (p.largura - kLarguraHoras) / n);
    const double altura = janela * kAlturaSlot;
    r.larguraConteudo = kLarguraHoras + larguraCol * n;
    r.alturaConteudo = kAlturaCabecalho + altura;
    for (int i = 0; i < dias.size(); ++i) {
        const double x = kLarguraHoras + i * larguraCol;
        r.celulas.append({dias[i], QRectF(x, kAlturaCabecalho, larguraCol, altura),
                          QRectF(x, 0, larguraCol, kAlturaCabecalho), !p.diasTrabalho.contains(dias[i].dayOfWeek()),
                          false});
    }
    horasDaGrade(r, p, kAlturaCabecalho);
    // The lane step works through pointers into this list, so it must not grow or be reordered
    // while they are in use.
    QList<Segmento> segs = segmentos(dias, p, entradas);
    QVector<QList<Segmento*>> porDia(dias.size());
    for (Segmento& s : segs)
        porDia[s.coluna].append(&s);
    // Each day is spread on its own, so a busy day does not narrow the tiles of the others.
    for (auto& lista : porDia)
        distribuirFaixas(lista);
    r.blocos.reserve(segs.size());
    for (const Segmento& s : segs) {
        // In a 100 px column, the second of two lanes from hour 2 to 3 gives x = 56 + 50 + 1 =
        // 107, y = 44 + 120 + 1 = 165, width 48 and height 58.
        const double w = larguraCol / s.faixas;
        const QRectF rect(kLarguraHoras + s.coluna * larguraCol + s.faixa * w + 1,
                          kAlturaCabecalho + s.a * kAlturaSlot + 1, w - 2, (s.b - s.a) * kAlturaSlot - 2);
        r.blocos.append({s.entrada, rect, compacto(rect)});
    }
}

void calcularLinha(Resultado& r, const Parametros& p, const QList<Entrada>& entradas)
{
    const QList<QDate> dias = diasDaVisao(p);
    const double janela = std::max(1.0, p.horaFim - p.horaInicio);
    const double larguraDia = janela * kLarguraSlotLinha;
    QList<Segmento> segs = segmentos(dias, p, entradas);
    // Lanes run across the whole week: one time axis.
    for (Segmento& s : segs) {
        // Moves the segment to its day's place on the shared axis: with 15 visible hours, 8:00 on
        // the second day goes from 2 to 17. Without this, distribuirFaixas would treat the same
        // hour of different days as overlapping.
        s.a += s.coluna * janela;
        s.b += s.coluna * janela;
    }
    QList<Segmento*> todos;
    for (Segmento& s : segs)
        todos.append(&s);
    distribuirFaixas(todos);
    int faixas = 1;
    for (const Segmento& s : segs)
        faixas = std::max(faixas, s.faixa + 1);
    // Lanes have a fixed height here, so only the highest lane in use counts. The cells still fill
    // the area below the header when there are few lanes.
    const double altura = std::max(p.altura - kAlturaCabecalho, faixas * kAlturaFaixaLinha);
    r.larguraConteudo = larguraDia * dias.size();
    r.alturaConteudo = kAlturaCabecalho + altura;
    for (int i = 0; i < dias.size(); ++i)
        r.celulas.append({dias[i], QRectF(i * larguraDia, kAlturaCabecalho, larguraDia, altura),
                          QRectF(i * larguraDia, 0, larguraDia, kAlturaCabecalho / 2),
                          !p.diasTrabalho.contains(dias[i].dayOfWeek()), false});
    for (int i = 0; i < dias.size(); ++i)
        for (int h = 0; h < static_cast<int>(std::ceil(janela)); ++h) {
            const double hora = p.horaInicio + h;
            r.horas.append({i * larguraDia + h * kLarguraSlotLinha,
                            QStringLiteral("%1:00").arg(static_cast<int>(hora) % 24, 2, 10, QLatin1Char('0'))});
        }
    for (const Segmento& s : segs) {
        const QRectF rect(s.a * kLarguraSlotLinha + 1, kAlturaCabecalho + s.faixa * kAlturaFaixaLinha + 2,
                          (s.b - s.a) * kLarguraSlotLinha - 2, kAlturaFaixaLinha - 4);
        r.blocos.append({s.entrada, rect, compacto(rect)});
    }
}

void calcularMes(Resultado& r, const Parametros& p, const QList<Entrada>& entradas)
{
    const double cabecalhoSemana = 28;
    const double alturaGrade = std::max(300.0, p.altura * (p.estreito ? 0.58 : 0.64));
    const double larguraCel = p.largura / 7;
    const double alturaCel = (alturaGrade - cabecalhoSemana) / 6;
    const double linha = 20;
    // Rows that fit below the 22 px kept at the top of a cell. With height 600 and estreito off,
    // the grid is 384 and a cell about 59.3, which leaves one row.
    const int capacidade = std::max(0, static_cast<int>((alturaCel - 22) / linha));
    // Entries are filed under their start day alone, so one that runs past midnight shows once.
    QHash<qint64, QList<int>> porDia;
    for (int e = 0; e < entradas.size(); ++e)
        if (entradas[e].inicio.isValid())
            porDia[entradas[e].inicio.date().toJulianDay()].append(e);
    auto porInicio = [&](QList<int>& l) {
        // A stable sort keeps the order of entradas for equal starts.
        std::stable_sort(l.begin(), l.end(), [&](int a, int b) { return entradas[a].inicio < entradas[b].inicio; });
    };
    QDate d = r.inicio;
    for (int semana = 0; semana < 6; ++semana)
        for (int dia = 0; dia < 7; ++dia, d = d.addDays(1)) {
            const QRectF cel(dia * larguraCel, cabecalhoSemana + semana * alturaCel, larguraCel, alturaCel);
            r.celulas.append({d, cel, QRectF(cel.x(), cel.y(), cel.width(), 20),
                              !p.diasTrabalho.contains(d.dayOfWeek()), d.month() != p.data.month()});
            auto it = porDia.find(d.toJulianDay());
            if (it == porDia.end())
                continue;
            porInicio(*it);
            const int total = it->size();
            // When not everything fits, one row is given up for the count: with four rows and six
            // entries, three tiles are shown and the count is 3.
            const int mostrados = total <= capacidade ? total : std::max(0, capacidade - 1);
            for (int i = 0; i < mostrados; ++i) {
                const QRectF b(cel.x() + 2, cel.y() + 22 + i * linha, cel.width() - 4, linha - 2);
                r.blocos.append({(*it)[i], b, true});
            }
            if (mostrados < total)
                r.mais.append({d, total - mostrados,
                               QRectF(cel.x() + 2, cel.y() + 22 + mostrados * linha, cel.width() - 4, linha - 2)});
        }
    const QDate escolhido = p.diaSelecionado.isValid() ? p.diaSelecionado : p.data;
    QList<int> doDia = porDia.value(escolhido.toJulianDay());
    // The chosen day may lie outside the grid and so not be sorted yet.
    porInicio(doDia);
    const double topoPainel = alturaGrade + 8;
    const double alturaLinha = 52;
    // With height 600 and estreito off, the panel starts at 392 and has 208 px, enough for three
    // rows; four rows need 36 + 208 = 244, and the content grows to 636.
    r.painelDia = QRectF(0, topoPainel, p.largura, std::max(p.altura - topoPainel, 36 + doDia.size() * alturaLinha));
    for (int i = 0; i < doDia.size(); ++i)
        r.blocosPainel.append(
            {doDia[i], QRectF(8, topoPainel + 36 + i * alturaLinha, p.largura - 16, alturaLinha - 6), false});
    r.larguraConteudo = p.largura;
    r.alturaConteudo = r.painelDia.bottom();
}

void calcularAgenda(Resultado& r, const Parametros& p, const QList<Entrada>& entradas)
{
    QList<int> doPeriodo;
    for (int e = 0; e < entradas.size(); ++e) {
        const QDate d = entradas[e].inicio.date();
        if (d >= r.inicio && d <= r.fim)
            doPeriodo.append(e);
    }
    std::stable_sort(doPeriodo.begin(), doPeriodo.end(),
                     [&](int a, int b) { return entradas[a].inicio < entradas[b].inicio; });
    static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    const double alturaCartao = p.estreito ? 140 : 154;
    const double larguraDia = p.estreito ? 48 : 64;
    double y = 0;
    QString mesAtual;
    QDate diaAtual;
    for (int e : doPeriodo) {
        const QDate d = entradas[e].inicio.date();
        QString mes = br.toString(d, QStringLiteral("MMMM yyyy"));
        if (!mes.isEmpty())
            mes[0] = mes.at(0).toUpper();
        if (mes != mesAtual) {
            r.rotulos.append({mes, QRectF(0, y, p.largura, 40), true, d});
            // Only the month heading moves y down. The day label below does not, so it stands to
            // the left of that day's first card.
            y += 44;
            mesAtual = mes;
        }
        if (d != diaAtual) {
            r.rotulos.append({br.toString(d, QStringLiteral("ddd")).toUpper().remove(QLatin1Char('.')) +
                                  QLatin1Char('\n') + QString::number(d.day()),
                              QRectF(0, y, larguraDia, 48), false, d});
            diaAtual = d;
        }
        const QRectF c(larguraDia + 4, y, std::max(120.0, p.largura - larguraDia - 12), alturaCartao - 8);
        // Three equal buttons with 12 px at each side and two gaps of 8 px: a card 340 wide gives
        // (340 - 40) / 3 = 100 each.
        const double bw = (c.width() - 24 - 16) / 3;
        const double by = c.bottom() - 44;
        r.cartoes.append({e, c, QRectF(c.x() + 12, by, bw, 34), QRectF(c.x() + 20 + bw, by, bw, 34),
                          QRectF(c.x() + 28 + 2 * bw, by, bw, 34)});
        y += alturaCartao;
    }
    r.larguraConteudo = p.largura;
    r.alturaConteudo = std::max(y, 60.0);
}

} // namespace

std::pair<QDate, QDate> periodo(Visao visao, const QDate& data, const QSet<int>& diasTrabalho)
{
    Q_UNUSED(diasTrabalho);
    switch (visao) {
    case Visao::Dia:
        return {data, data};
    case Visao::Semana:
    case Visao::SemanaUtil:
    case Visao::LinhaDoTempo:
        return {segunda(data), segunda(data).addDays(6)};
    case Visao::Mes: {
        const QDate primeiro(data.year(), data.month(), 1);
        // A 31-day month that starts on a Sunday needs 6 + 31 = 37 days, so 42 hold every month
        // and the grid height stays the same.
        return {segunda(primeiro), segunda(primeiro).addDays(41)};
    }
    case Visao::Agenda: {
        const QDate primeiro(data.year(), data.month(), 1);
        return {primeiro, primeiro.addMonths(1).addDays(-1)};
    }
    }
    return {data, data};
}

QDate mover(Visao visao, const QDate& data, int passo)
{
    switch (visao) {
    case Visao::Dia:
        return data.addDays(passo);
    case Visao::Mes:
    case Visao::Agenda:
        // addMonths falls back to the last valid day, so 31 January moves to the end of February,
        // and moving back does not return to the 31st.
        return data.addMonths(passo);
    default:
        return data.addDays(7 * passo);
    }
}

Resultado calcular(const Parametros& p, const QList<Entrada>& entradas)
{
    Resultado r;
    r.visao = p.visao;
    std::tie(r.inicio, r.fim) = periodo(p.visao, p.data, p.diasTrabalho);
    switch (p.visao) {
    case Visao::Dia:
    case Visao::Semana:
    case Visao::SemanaUtil:
        calcularTempo(r, p, entradas);
        break;
    case Visao::LinhaDoTempo:
        calcularLinha(r, p, entradas);
        break;
    case Visao::Mes:
        calcularMes(r, p, entradas);
        break;
    case Visao::Agenda:
        calcularAgenda(r, p, entradas);
        break;
    }
    return r;
}

std::optional<double> posicaoDoMomento(const Resultado& r, const Parametros& p, const QDateTime& momento)
{
    const bool linha = r.visao == Visao::LinhaDoTempo;
    if (!linha && r.visao != Visao::Dia && r.visao != Visao::Semana && r.visao != Visao::SemanaUtil)
        return std::nullopt;
    const double janela = std::max(1.0, p.horaFim - p.horaInicio);
    const QTime t = momento.time();
    // At 13:30 with first hour 6 this is 7.5, so y = 44 + 450 = 494 in the day view, or 480 px
    // from the day's left edge in the timeline. Seconds are ignored.
    const double horas = std::clamp(t.hour() + t.minute() / 60.0 - p.horaInicio, 0.0, janela);
    for (const Celula& c : r.celulas)
        if (c.dia == momento.date())
            return linha ? c.rect.x() + horas * kLarguraSlotLinha : c.rect.y() + horas * kAlturaSlot;
    return std::nullopt;
}

// The point must be in content coordinates, scroll offset included, like the rectangles. The order
// of the checks decides which target wins where rectangles overlap.
Toque tocar(const Resultado& r, const Parametros& p, const QPointF& ponto)
{
    using T = Toque::Tipo;
    for (const Cartao& c : r.cartoes) {
        if (!c.rect.contains(ponto))
            continue;
        // The buttons lie inside the card, so they are tested before the card as a whole.
        if (c.rota.contains(ponto))
            return {T::Rota, c.entrada, {}, -1};
        if (c.whatsapp.contains(ponto))
            return {T::Whatsapp, c.entrada, {}, -1};
        if (c.ligar.contains(ponto))
            return {T::Ligar, c.entrada, {}, -1};
        return {T::Entrada, c.entrada, {}, -1};
    }
    // Walking backwards lets the tile appended last win where tiles overlap.
    for (auto it = r.blocos.crbegin(); it != r.blocos.crend(); ++it)
        if (it->rect.contains(ponto))
            return {T::Entrada, it->entrada, {}, -1};
    for (const Bloco& b : r.blocosPainel)
        if (b.rect.contains(ponto))
            return {T::Entrada, b.entrada, {}, -1};
    for (const Mais& m : r.mais)
        if (m.rect.contains(ponto))
            return {T::Mais, -1, m.dia, -1};
    for (const Celula& c : r.celulas) {
        if (!c.rect.contains(ponto))
            continue;
        int hora = -1;
        // Minutes are dropped: with first hour 6.5, a point 96 px into the day is at hour 8.
        if (r.visao == Visao::LinhaDoTempo)
            hora = static_cast<int>(std::floor(p.horaInicio + (ponto.x() - c.rect.x()) / kLarguraSlotLinha));
        else if (r.visao != Visao::Mes)
            hora = static_cast<int>(std::floor(p.horaInicio + (ponto.y() - c.rect.y()) / kAlturaSlot));
        return {T::Celula, -1, c.dia, hora};
    }
    return {};
}

} // namespace AgendaLayout
