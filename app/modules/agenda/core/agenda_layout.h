#pragma once

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>

#include <optional>

// Where every piece of the calendar goes, for one view, one date and one size: pure geometry that the calendar
// widget paints and hit-tests, and that tests and the benchmark run without widgets.
namespace AgendaLayout {

enum class Visao { Dia, Semana, SemanaUtil, Mes, Agenda, LinhaDoTempo };

// One appointment as the calendar shows it.
struct Entrada
{
    QString id;
    QDateTime inicio;
    QDateTime fim; // after inicio; may fall on a later day
    QString assunto;
    QString texto;   // the tile's text
    QString cliente; // the customer's name
    QColor cor;
    // The schedule list's card.
    QString titulo; // title, service name, else "Compromisso"
    QString status; // label
    QString tecnico;
    QString endereco;
    bool temTelefone = false;
};

struct Parametros
{
    Visao visao = Visao::Semana;
    QDate data;           // the display date
    QDate diaSelecionado; // month view: the day whose entries the panel lists
    double largura = 800; // the area the calendar has
    double altura = 600;
    double horaInicio = 6; // decimal hours
    double horaFim = 21;
    QSet<int> diasTrabalho{1, 2, 3, 4, 5, 6};
    bool estreito = false;
};

// A day column or month cell that a tap on empty space turns into a new appointment.
struct Celula
{
    QDate dia;
    QRectF rect;      // the cell (time views: the whole day column under the header)
    QRectF cabecalho; // the day's header
    bool naoTrabalhado = false;
    bool foraDoMes = false; // month view: a day of the neighbouring month
};

struct Bloco
{
    int entrada = -1; // index into the entries
    QRectF rect;
    bool compacto = false; // less than 48 px high or 115 px wide: the text alone
};

// "+n" of a full month cell.
struct Mais
{
    QDate dia;
    int quantidade = 0;
    QRectF rect;
};

// A header line of the schedule list: a month or a day.
struct Rotulo
{
    QString texto;
    QRectF rect;
    bool mes = false;
    QDate dia;
};

// The schedule list's card and its three actions.
struct Cartao
{
    int entrada = -1;
    QRectF rect;
    QRectF rota, whatsapp, ligar;
};

struct Resultado
{
    Visao visao = Visao::Semana;
    QDate inicio, fim; // the days shown
    QList<Celula> celulas;
    QList<Bloco> blocos;
    QList<Mais> mais;
    QList<Rotulo> rotulos;
    QList<Cartao> cartoes;
    QList<QPair<double, QString>> horas; // time views: y (timeline: x) and "HH:mm" of each slot
    QRectF painelDia;                    // month view: the chosen day's panel
    QList<Bloco> blocosPainel;           // month view: rows of the panel
    double larguraConteudo = 0;          // the size to scroll over
    double alturaConteudo = 0;
};

inline constexpr double kAlturaSlot = 60;
inline constexpr double kLarguraHoras = 56;
inline constexpr double kAlturaCabecalho = 44;
inline constexpr double kLarguraSlotLinha = 64; // timeline: width of one hour
inline constexpr double kAlturaFaixaLinha = 56; // timeline: height of one lane

// The days a view shows around the display date (weeks start on Monday).
std::pair<QDate, QDate> periodo(Visao visao, const QDate& data, const QSet<int>& diasTrabalho);
// The display date one period back (-1) or forward (+1).
QDate mover(Visao visao, const QDate& data, int passo);

Resultado calcular(const Parametros& p, const QList<Entrada>& entradas);

// Where a moment falls on a time view's axis (timeline: x; day and week: y), kept within the visible hours;
// none when its day is not shown or the view has no time axis.
std::optional<double> posicaoDoMomento(const Resultado& r, const Parametros& p, const QDateTime& momento);

} // namespace AgendaLayout

namespace AgendaLayout {
// What a tap at a point hits. Entry taps win over cells; a cell gives its day and, in the time views, the
// hour under the point (minute 0).
struct Toque
{
    enum class Tipo { Nada, Celula, Entrada, Mais, Rota, Whatsapp, Ligar } tipo = Tipo::Nada;
    int entrada = -1;
    QDate dia;
    int hora = -1; // -1 where the view has no hours (month)
};
Toque tocar(const Resultado& r, const Parametros& p, const QPointF& ponto);
} // namespace AgendaLayout
