// One search keystroke on the notes board: 5,000 notes from 30 authors, the filter over every note, the grid
// laid out again at 1200 px (4 columns) and the visible cards redrawn. Reports milliseconds per keystroke
// (goal: p99 <= 16). Usage: QT_QPA_PLATFORM=offscreen anotacoes_bench [rounds]
#include "anotacoes/anotacoes_delegate.h"
#include "anotacoes/anotacoes_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QListView>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// gerar draws an index with bounded(8), so a change in the number of titles has to be made there
// too.
const char* const kTitulos[] = {"PEÇA EM FALTA",     "RETORNAR CLIENTE",   "AVISO PARA O TÉCNICO",
                                "COMPRAR CAPACITOR", "ORÇAMENTO PENDENTE", "LIGAR PARA O FORNECEDOR",
                                "VISITA REMARCADA",  "GÁS R410A"};
const char* const kCorpo = "VERIFICAR COM O CLIENTE O HORÁRIO DA VISITA, LEVAR ESCADA, MANGUEIRA E SUPORTE. "
                           "CONFIRMAR O ENDEREÇO E O MODELO DO EQUIPAMENTO ANTES DE SAIR. ";

// The fixed seed makes each run search the same notes, which keeps results comparable between
// builds.
QList<QJsonObject> gerar()
{
    QRandomGenerator rng(7);
    QList<QJsonObject> notas;
    for (int i = 0; i < 5000; ++i) {
        const int autor = int(rng.bounded(30));
        QString corpo;
        // The number of copies, 1 to 6, is drawn once in the loop's initialiser, so the notes
        // differ in length.
        for (int k = 0, n = 1 + int(rng.bounded(6)); k < n; ++k)
            corpo += QString::fromUtf8(kCorpo);
        // The title ends in the note's number, which gives the search for "4999" something to
        // find. About two thirds of the notes are shared and one in twenty is pinned. Days stay
        // within 1 to 28 and minutes within 0 to 59: note 100 gets day 17 and 10:40. The colour
        // draw needs a palette of at least six entries.
        notas.append(
            QJsonObject{{"id", QStringLiteral("n%1").arg(i)},
                        {"autor_id", QStringLiteral("u%1").arg(autor)},
                        {"autor", QJsonObject{{"nome", QStringLiteral("FUNCIONÁRIO %1").arg(autor)}}},
                        {"titulo", QStringLiteral("%1 %2").arg(QString::fromUtf8(kTitulos[rng.bounded(8)])).arg(i)},
                        {"conteudo", corpo},
                        {"compartilhada", rng.bounded(3) != 0},
                        {"fixada", rng.bounded(20) == 0},
                        {"cor", AnotacoesRegras::paleta()[int(rng.bounded(6))]},
                        {"updated_at", QStringLiteral("2026-12-%1T10:%2:00+00:00")
                                           .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                           .arg(i % 60, 2, 10, QLatin1Char('0'))}});
    }
    return notas;
}

// Sorts its own copy and reads the value at index p * n. The default 20 rounds give 1,680 samples,
// so p99 is the one at index 1663. An empty list is not handled; main passes at least one round's
// samples.
void relatorio(const char* nome, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    auto pct = [&ms](double p) { return ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
    std::printf("%-7s keystrokes=%zu  p50=%.2f ms  p99=%.2f ms  max=%.2f ms\n", nome, ms.size(), pct(0.50), pct(0.99),
                ms.back());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rodadas = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    // "u0" is also one of the generated author ids, so some of the notes belong to this user.
    const AnotacoesRegras::Usuario eu{QStringLiteral("u0"), QStringLiteral("e"), QStringLiteral("FUNCIONÁRIO 0")};
    AnotacoesModel model;
    QElapsedTimer carga;
    carga.start();
    model.setNotas(gerar(), eu);
    std::printf("index built in %.1f ms (once per load)\n", carga.nsecsElapsed() / 1e6);

    // The board's grid as the page sets it up, 1200 px wide: 4 columns of card plus gap.
    QListView grade;
    // The parent frees the delegate; setItemDelegate does not take ownership.
    auto* delegate = new AnotacoesDelegate(&grade);
    grade.setModel(&model);
    grade.setItemDelegate(delegate);
    grade.setFlow(QListView::LeftToRight);
    grade.setWrapping(true);
    grade.setResizeMode(QListView::Adjust);
    grade.setUniformItemSizes(true);
    grade.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A scroll bar that is always there keeps the viewport's width the same however few notes a
    // search leaves, so the cell size computed once below stays right.
    grade.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grade.resize(1200, 800);
    grade.show();
    const int cols = AnotacoesRegras::colunas(1200);
    // The division rounds down so that the columns fit: a viewport of 1186 px with 4 columns gives
    // cells of 296 px and leaves 2 px over.
    const QSize celula(grade.viewport()->width() / cols, AnotacoesRegras::kAlturaCartao + AnotacoesRegras::kEspaco);
    delegate->setTamanhoCelula(celula);
    grade.setGridSize(celula);
    // Handles the events left by show and the new grid size now, so that the first keystroke does
    // not pay for them.
    app.processEvents();

    const QStringList textos = {QStringLiteral("capacitor"), QStringLiteral("funcionário 1"),
                                QStringLiteral("escada mangueira"), QStringLiteral("4999")};
    std::vector<double> ms;
    for (int r = 0; r < rodadas; ++r) {
        for (const QString& t : textos) {
            // Typing and then erasing "4999" gives 4, 49, 499, 4999, 499, 49, 4 and the empty
            // text. A text of n characters makes 2n steps, 84 per round for the four texts, and
            // each text starts from an emptied search.
            QStringList passos;
            for (int i = 1; i <= t.size(); ++i)
                passos.append(t.left(i));
            for (int i = t.size() - 1; i >= 0; --i)
                passos.append(t.left(i));
            for (const QString& busca : passos) {
                QElapsedTimer tempo;
                tempo.start();
                model.filtrar(AnotacoesRegras::Filtro::Todas, busca);
                grade.doItemsLayout(); // what the next paint would do first
                // repaint draws at once, where update would only queue the paint and leave it
                // outside the sample.
                grade.viewport()->repaint();
                ms.push_back(tempo.nsecsElapsed() / 1e6);
            }
        }
    }
    relatorio("grid", ms);
    return 0;
}
