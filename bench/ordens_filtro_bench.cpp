// One search keystroke in the service-order list: 10,000 orders, 3,000 customers, 50 technicians; the filter
// runs over every order and the visible list is redrawn. Reports milliseconds per keystroke (goal: p99 <= 16).
// Usage: QT_QPA_PLATFORM=offscreen ordens_filtro_bench [rounds]
#include "bench_stats.h"
#include "ordens/core/ordem_servico_filtro.h"
#include "ordens/ordens_delegate.h"
#include "ordens/ordens_lista_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QListView>
#include <QRandomGenerator>
#include <QTableView>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Measures what one typed character costs: filtering the orders, handing the visible rows to the
// model and redrawing the view. Synthetic orders, customers and technicians are indexed once by
// the filter, outside the keystroke timing. A table and a tile list share one model, and the same
// typing sequence is run first against the table, then against the tiles. One clock is read after
// each of the three phases, so wall time can be split by phase, with processor time taken beside
// it.
const char* const kNomes[] = {"JOÃO",      "MARIA",  "JOSÉ",  "ANA",   "ANTÔNIO",
                              "FRANCISCA", "CARLOS", "PAULA", "LUCAS", "BEATRIZ"};
// Names cycle with periods 10 and 8, so a pair returns every 40 customers: JOÃO SILVA appears at
// 0, 40, 80 and so on, 75 times in 3,000. The data is accented upper case, while the search texts
// are unaccented lower case.
const char* const kSobrenomes[] = {"SILVA", "SANTOS", "OLIVEIRA", "SOUZA", "LIMA", "PEREIRA", "CONCEIÇÃO", "ARAÚJO"};
const char* const kEquip[] = {"SPLIT 12000 BTUS", "GELADEIRA", "MÁQUINA DE LAVAR", "CÂMERA", "PORTÃO", "AR JANELA"};
const char* const kStatus[] = {"ABERTA", "EM_ANDAMENTO", "CONCLUIDA", "CANCELADA"};

struct Dados
{
    QJsonArray ordens, clientes, tecnicos;
};

// The fixed seed makes every run filter the same data, so results can be compared. The draws
// inside each order's braces happen from left to right; reordering the random fields changes the
// data set.
Dados gerar()
{
    QRandomGenerator rng(42);
    Dados d;
    for (int i = 0; i < 50; ++i)
        d.tecnicos.append(
            QJsonObject{{"id", QStringLiteral("t%1").arg(i)}, {"nome", QStringLiteral("TÉCNICO %1").arg(i)}});
    // Phone numbers come from the index, so the search for 9123 has something to find: customer
    // 230 gets (11) 91230-2610.
    for (int i = 0; i < 3000; ++i)
        d.clientes.append(
            QJsonObject{{"id", QStringLiteral("c%1").arg(i)},
                        {"nome", QStringLiteral("%1 %2 %3")
                                     .arg(QString::fromUtf8(kNomes[i % 10]), QString::fromUtf8(kSobrenomes[i % 8]))
                                     .arg(i)},
                        {"telefone", QStringLiteral("(11) 9%1-%2").arg(1000 + i % 9000).arg(1000 + (i * 7) % 9000)},
                        {"logradouro", QStringLiteral("RUA DAS FLORES")},
                        {"numero", QString::number(i % 500)},
                        {"bairro", QStringLiteral("CENTRO")},
                        {"cidade", QStringLiteral("SÃO PAULO")},
                        {"uf", QStringLiteral("SP")}});
    // Order numbers fall from 10000 to 1, and the drawn ids stay within c0 to c2999 and t0 to t49,
    // so each order refers to an existing customer and technician.
    for (int i = 0; i < 10000; ++i)
        d.ordens.append(
            QJsonObject{{"id", QStringLiteral("o%1").arg(i)},
                        {"numero_os", 10000 - i},
                        {"status", kStatus[rng.bounded(4)]},
                        {"equipamento", QString::fromUtf8(kEquip[rng.bounded(6)])},
                        {"cliente_id", QStringLiteral("c%1").arg(rng.bounded(3000))},
                        {"tecnico_id", QStringLiteral("t%1").arg(rng.bounded(50))},
                        {"data_abertura", QDate(2024, 1, 1).addDays(rng.bounded(700)).toString(Qt::ISODate)},
                        {"ativo", true}});
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rodadas = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const Dados d = gerar();
    // The model is given a pointer to this filter, so it is declared first and destroyed after the
    // model and the views.
    OrdemServicoFiltro filtro;
    QElapsedTimer carga;
    carga.start();
    filtro.setDados(d.ordens, d.clientes, d.tecnicos);
    std::printf("index built in %.1f ms (once per load)\n", carga.nsecsElapsed() / 1e6);

    OrdensListaModel model;
    QTableView tabela;
    tabela.setModel(&model);
    tabela.setItemDelegate(new OrdensDelegate(OrdensDelegate::Modo::Tabela, &tabela));
    tabela.verticalHeader()->setDefaultSectionSize(52);
    tabela.setWordWrap(false);
    tabela.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tabela.verticalHeader()->hide();
    tabela.resize(1200, 800);
    tabela.show();
    QListView tiles;
    tiles.setModel(&model);
    tiles.setItemDelegate(new OrdensDelegate(OrdensDelegate::Modo::Tile, &tiles));
    tiles.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lays out 40 tiles at a time and leaves later batches to the event loop, so a long result
    // isn't placed in one go.
    tiles.setLayoutMode(QListView::Batched);
    tiles.setBatchSize(40);
    tiles.resize(600, 800);
    tiles.show();
    // An empty search puts up the starting list, and the events are then processed so that the
    // first show and paint don't fall into the first keystroke.
    model.setFiltro(&filtro, filtro.filtrar(QString(), {}));
    app.processEvents();

    // Typing and erasing a customer's name, a phone fragment and a status, one character at a time.
    const QStringList textos = {QStringLiteral("joao silva"), QStringLiteral("9123"), QStringLiteral("andamento"),
                                QStringLiteral("geladeira sao")};
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(&tabela), static_cast<QAbstractItemView*>(&tiles)}) {
        // Declared inside the view loop, so table and tiles each start with empty samples and get
        // their own report.
        std::vector<double> ms;
        std::vector<double> cpu;
        std::vector<double> partes[3];
        for (int r = 0; r < rodadas; ++r) {
            for (const QString& t : textos) {
                for (const QString& busca : digitarEApagar(t)) {
                    QElapsedTimer tempo;
                    const double c0 = cpuMs();
                    tempo.start();
                    auto visiveis = filtro.filtrar(busca, {});
                    const qint64 t1 = tempo.nsecsElapsed();
                    // Both views listen to this model, so this phase includes what either of them
                    // does at once on its signals.
                    model.setFiltro(&filtro, std::move(visiveis));
                    const qint64 t2 = tempo.nsecsElapsed();
                    // Layout and repaint are forced here because the view would otherwise leave
                    // them to the event loop, which doesn't run between keystrokes, and the
                    // drawing would escape the clock.
                    view->doItemsLayout(); // what the next paint would do first
                    view->viewport()->repaint();
                    const qint64 t3 = tempo.nsecsElapsed();
                    ms.push_back(t3 / 1e6);
                    cpu.push_back(cpuMs() - c0);
                    // Printed after the wall and processor times are stored, so the output itself
                    // isn't measured.
                    if (qEnvironmentVariableIsSet("ORDENS_BENCH_PARTES") && t3 / 1e6 > 16)
                        std::printf("  slow: %.1f ms, %lld rows, '%s'\n", t3 / 1e6, (long long)model.rowCount(),
                                    qPrintable(busca));
                    // The clock readings are cumulative, so the phases are differences: readings
                    // of 2, 3 and 9 ms give 2 for the filter, 1 for the model and 6 for the paint.
                    partes[0].push_back(t1 / 1e6);
                    partes[1].push_back((t2 - t1) / 1e6);
                    partes[2].push_back((t3 - t2) / 1e6);
                }
            }
        }
        relatorio(view == &tabela ? "table" : "tiles", ms);
        relatorio(" cpu", cpu);
        if (qEnvironmentVariableIsSet("ORDENS_BENCH_PARTES")) {
            relatorio(" filter", partes[0]);
            relatorio(" model", partes[1]);
            relatorio(" paint", partes[2]);
        }
    }
    return 0;
}
