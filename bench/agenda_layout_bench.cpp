// One redraw of the agenda's calendar: a month with 2,000 appointments (80 technicians, 600 customers) turned
// into entries, laid out and painted to an offscreen image at 1280x800, for the month, week and list views.
// Reports milliseconds per redraw (goal: <= 50 ms for the month and for the week).
// Usage: QT_QPA_PLATFORM=offscreen agenda_layout_bench [rounds]
#include "agenda/agenda_pintura.h"
#include "agenda/core/agenda_dados.h"
#include "agenda/core/agenda_layout.h"
#include "platform/clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Builds the rows as JSON, the form AgendaDados takes. The fixed seed gives each run the same
// appointments, so timings can be compared; adding or reordering a draw from rng changes all the
// rows after it.
AgendaDados gerar()
{
    QRandomGenerator rng(7);
    QJsonArray ags, clientes, tecnicos, servicos;
    // Only indexes divisible by 3 get a colour, 27 of the 80; the others carry a JSON null, so
    // both cases are drawn.
    for (int i = 0; i < 80; ++i)
        tecnicos.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("t%1").arg(i)},
                                    {QStringLiteral("nome"), QStringLiteral("TECNICO %1").arg(i)},
                                    {QStringLiteral("cor_agenda"), i % 3 ? QJsonValue() : QJsonValue("#7B1FA2")}});
    for (int i = 0; i < 600; ++i)
        clientes.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("c%1").arg(i)},
                                    {QStringLiteral("nome"), QStringLiteral("CLIENTE NUMERO %1 DA SILVA").arg(i)},
                                    {QStringLiteral("telefone"), QStringLiteral("(19) 9%1").arg(10000000 + i)}});
    for (int i = 0; i < 20; ++i)
        servicos.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("s%1").arg(i)},
                                    {QStringLiteral("nome"), QStringLiteral("INSTALACAO DE AR %1").arg(i)}});
    // ABERTO stands twice so that about two fifths of the appointments get it. The draw below uses
    // bounded(5), which must match the length of this list.
    const char* status[] = {"ABERTO", "ABERTO", "CONCLUIDO", "CANCELADO", "FALTA_PAGAMENTO"};
    for (int i = 0; i < 2000; ++i) {
        // Days run from 1 to 31, all valid in March, which makes about 65 appointments a day.
        const int dia = 1 + static_cast<int>(rng.bounded(31));
        // Hours run from 6 to 19 and minutes over 0, 15, 30 and 45, so starts lie between 06:00
        // and 19:45. Durations are 30, 60, 90 or 120 minutes, and the latest possible end is
        // 21:45.
        const int hora = 6 + static_cast<int>(rng.bounded(14));
        ags.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("a%1").arg(i)},
                               {QStringLiteral("cliente_id"), QStringLiteral("c%1").arg(rng.bounded(600))},
                               {QStringLiteral("tecnico_id"), QStringLiteral("t%1").arg(rng.bounded(80))},
                               {QStringLiteral("servico_id"), QStringLiteral("s%1").arg(rng.bounded(20))},
                               {QStringLiteral("status"), QLatin1String(status[rng.bounded(5)])},
                               {QStringLiteral("data_agendada"), QDate(2026, 3, dia).toString(Qt::ISODate)},
                               {QStringLiteral("hora_inicio"), QStringLiteral("%1:%2:00")
                                                                   .arg(hora, 2, 10, QLatin1Char('0'))
                                                                   .arg(rng.bounded(4) * 15, 2, 10, QLatin1Char('0'))},
                               {QStringLiteral("duracao_minutos"), 30 + static_cast<int>(rng.bounded(4)) * 30}});
    }
    return AgendaDados(ags, clientes, tecnicos, servicos);
}

// Sorts its own copy and picks the value at index p * n, cut to a whole number. With 30 samples,
// 0.5 reads index 15 and 0.9 index 27, while 1.0 gives 30 and is clamped to 29, the maximum. v
// must not be empty, or size() - 1 would wrap around.
double percentil(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Clock::keepLocalZoneLoaded(); // as the application does
    // atoi returns 0 for text that is not a number, and max turns that into one round, so
    // percentil gets at least one sample.
    const int rodadas = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const AgendaDados dados = gerar();
    // One image serves all rounds, which keeps its allocation out of the timings. Its size has to
    // agree with largura, altura and the painted rectangle below.
    QImage img(1280, 800, QImage::Format_ARGB32_Premultiplied);
    using V = AgendaLayout::Visao;
    const std::pair<const char*, V> visoes[] = {
        {"mes", V::Mes}, {"semana", V::Semana}, {"agenda", V::Agenda}, {"linha", V::LinhaDoTempo}};
    for (const auto& [nome, visao] : visoes) {
        std::vector<double> ms;
        for (int r = 0; r < rodadas; ++r) {
            QElapsedTimer t;
            t.start();
            // What one redraw does: rows to entries, entries to rectangles, rectangles to pixels.
            const QList<AgendaLayout::Entrada> entradas = dados.entradas();
            AgendaLayout::Parametros p;
            p.visao = visao;
            // The date lies in the seeded month; another month would leave the views with nothing
            // to lay out.
            p.data = QDate(2026, 3, 16);
            p.largura = 1280;
            p.altura = 800;
            const AgendaLayout::Resultado res = AgendaLayout::calcular(p, entradas);
            QPainter painter(&img);
            AgendaPintura::pintar(painter, p, res, entradas, QRectF(0, 0, 1280, 800));
            // Ending the painter before the clock is read keeps its closing work inside the
            // sample.
            painter.end();
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("%-7s 2000 appointments: median %.2f ms, p90 %.2f ms, max %.2f ms per redraw (%d rounds)\n", nome,
                    percentil(ms, 0.5), percentil(ms, 0.9), percentil(ms, 1.0), rodadas);
    }
    return 0;
}
