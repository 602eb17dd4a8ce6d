// The dashboard against the test backend: every block of an empty company, charts drawn from the arrays, the
// customise dialog saving the user's blocks, and the CSV written through the save dialog's test answer.
#include "dialog_look.h"
#include "screen_test.h"
#include "sql_value.h"

#include "core/tutorial_service.h"
#include "indicadores/core/indicadores_regras.h"
#include "indicadores/indicadores_page.h"
#include "pages/pdf_document_preview_page.h"
#include "platform_ui/file_dialogs.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/bar_chart.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPdfDocument>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// Fixture behind the dashboard tests. It signs the company's administrator in, opens the page on a
// fixed month and offers finders that reach widgets by object name ("grafico", "valor") plus their
// "titulo" property, so a test names a block by the title shown on it.
class IndicadoresScreen : public vt::PageScreenTest<IndicadoresPage>
{
protected:
    // The base set-up runs before company.admin is read for the sign-in. The tutorial under this
    // key is marked complete here, before abrir() builds a page.
    void SetUp() override
    {
        vt::PageScreenTest<IndicadoresPage>::SetUp();
        signIn(company.admin);
        TutorialService::complete(QStringLiteral("indicadores_graficos"));
    }

    // Opens the page and pins the period to May 2026, so the figures don't depend on the day the
    // tests run. Rows the tests insert must carry a date in that month (they use 2026-05-05 and
    // 2026-05-15) to be counted. The period is set before the load that is waited for.
    void abrir()
    {
        page = showPage(std::make_unique<IndicadoresPage>(), 1280, 900);
        page->setPeriodo(QDate(2026, 5, 1), QDate(2026, 5, 31));
        reloadFiguras();
    }
    // Loads the figures and returns once the page has reported the end of the load. The spy is
    // connected before carregar(), so a signal emitted during the call itself is counted too.
    void reloadFiguras()
    {
        QSignalSpy pronto(page.get(), &IndicadoresPage::carregamentoConcluido);
        page->carregar();
        vt::waitUntil([&] { return pronto.count() > 0; }, "figuras");
        QCoreApplication::processEvents(); // the rebuilt blocks are shown by a queued event
    }

    // Finds a chart by title, or returns nullptr when there is none or it is hidden. isVisibleTo()
    // asks about the chart's own state inside the page, whether or not the window itself is on
    // screen, so a block the user switched off reads as absent.
    QWidget* grafico(const QString& titulo) const
    {
        for (QWidget* g : page->findChildren<QWidget*>(QStringLiteral("grafico")))
            if (g->property("titulo").toString() == titulo && g->isVisibleTo(page.get()))
                return g;
        return nullptr;
    }
    // Returns a card's text by title, or an empty string when no card has that title. Visibility
    // isn't looked at here, so a hidden card still answers; use blocoVisivel() to ask whether it
    // is shown.
    QString valor(const QString& titulo) const
    {
        for (QLabel* l : page->findChildren<QLabel*>(QStringLiteral("valor")))
            if (l->property("titulo").toString() == titulo)
                return l->text();
        return {};
    }
    // The page as it looks wide and narrow.
    void fotos(const QString& nome)
    {
        // The short wait lets the layout follow the resize before the picture is taken. The width
        // goes into the file name, as in "indicadores_vazio_1000", and the page is left 600 wide
        // for whatever the test does next.
        for (const int largura : {1000, 600}) {
            page->resize(largura, 900);
            QTest::qWait(50);
            vt::screenshot(page.get(), nome + u'_' + QString::number(largura));
        }
    }
    // False stands both for a hidden card and for a title that isn't on the page, so an
    // EXPECT_FALSE on a mistyped title would pass.
    bool blocoVisivel(const QString& titulo) const
    {
        for (QLabel* l : page->findChildren<QLabel*>(QStringLiteral("valor")))
            if (l->property("titulo").toString() == titulo)
                return l->isVisibleTo(page.get());
        return false;
    }
};

// The company has no sales, orders or payments here. Money reads "R$ 0,00", counts read "0", and
// zero against zero gives a change of +0,0%.
TEST_F(IndicadoresScreen, AnEmptyCompanyShowsEveryBlockWithZerosAndNoBars)
{
    const vt::AppLookOn tema;
    abrir();
    EXPECT_EQ(valor(QStringLiteral("Entradas")), QStringLiteral("R$ 0,00"));
    EXPECT_EQ(valor(QStringLiteral("Vendas realizadas")), QStringLiteral("0"));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("comparacao"))->text(),
              QStringLiteral("+0,0% vs. periodo anterior"));
    // One month of zeros: a blank chart, not "no data".
    QWidget* receitas = grafico(QStringLiteral("Receitas por mes"));
    ASSERT_TRUE(receitas);
    ASSERT_TRUE(receitas->findChild<BarChart*>());
    // A null rectangle means that no bar is drawn for the value. The BarChart itself still exists,
    // unlike in the status chart below, where the empty list puts a "semDados" label in its place.
    EXPECT_TRUE(receitas->findChild<BarChart*>()->barra(0).isNull());
    QWidget* status = grafico(QStringLiteral("Ordens de servico por status"));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->findChild<QLabel*>(QStringLiteral("semDados")));
    fotos(QStringLiteral("indicadores_vazio"));
    // At 1366 px the page has 1118 px beside the menu: "Exportar" stays on the filters' row, not under them.
    for (const int largura : {1118, 1032}) {
        page->resize(largura, 768);
        QTest::qWait(50);
        const auto* exportar = page->findChild<QToolButton*>(QStringLiteral("exportar"));
        const auto* periodo = page->findChild<QPushButton*>(QStringLiteral("periodo"));
        ASSERT_TRUE(exportar && periodo);
        // The two buttons may sit in different parents, so both positions are mapped to the page
        // before they are compared. An equal y means that they share a row.
        EXPECT_EQ(exportar->mapTo(page.get(), QPoint()).y(), periodo->mapTo(page.get(), QPoint()).y()) << largura;
        vt::screenshot(page.get(), QStringLiteral("indicadores_vazio_") + QString::number(largura));
    }
}

// Three orders of 100 each give figures that can be followed from the chart to the file: two
// ABERTA make 2 and 200,00, one CONCLUIDA makes 1, and the single customer has 3 orders and
// 300,00.
TEST_F(IndicadoresScreen, ChartBarsAreTheArraysAndTheCsvHoldsTheLists)
{
    // The name tests two CSV rules at once: a leading "=" must not run as a formula, and a ";"
    // inside a name must not split the column.
    const std::string cliente = vt::sqlValue(
        "insert into public.clientes (empresa_id, nome) values ($1, '=CLIENTE; A') returning id", {company.id});
    for (const char* status : {"ABERTA", "ABERTA", "CONCLUIDA"})
        vt::sqlAsSuperuser("insert into public.ordens_servico (empresa_id, cliente_id, status, data_abertura, "
                           "valor_final) values ($1, $2, $3, '2026-05-05', 100)",
                           {company.id, cliente, status});
    const vt::AppLookOn tema;
    abrir();
    QWidget* status = grafico(QStringLiteral("Ordens de servico por status"));
    ASSERT_TRUE(status);
    const BarChart* chart = status->findChild<BarChart*>();
    ASSERT_TRUE(chart);
    // The size is asserted before the elements are read, because an index past the end of the list
    // would crash the test instead of failing it.
    ASSERT_EQ(chart->valores().size(), 2);
    EXPECT_EQ(chart->valores()[0].rotulo, QStringLiteral("ABERTA"));
    EXPECT_EQ(chart->valores()[0].valor, 2);
    EXPECT_EQ(chart->valores()[1].valor, 1);
    // Bar heights are in proportion to the values, so 2 orders stand exactly twice as high as 1.
    EXPECT_EQ(chart->barra(0).height(), 2 * chart->barra(1).height());
    fotos(QStringLiteral("indicadores_dados"));
    vt::screenshot(status, QStringLiteral("indicadores_grafico_status"));
    vt::screenshot(grafico(QStringLiteral("Clientes com mais atendimentos")),
                   QStringLiteral("indicadores_grafico_clientes"));

    QTemporaryDir dir;
    // The answer is given without a suffix, and the file is then opened as "relatorio.csv": the
    // save adds the suffix that was left out.
    FileDialogs::answerNextSave(dir.filePath(QStringLiteral("relatorio")));
    QSignalSpy feito(page.get(), &IndicadoresPage::exportacaoConcluida);
    page->exportarCsv();
    ASSERT_TRUE(vt::waitUntil([&] { return feito.count() > 0; }, "csv"));
    EXPECT_EQ(message(), QStringLiteral("Planilha CSV salva."));
    QFile f(dir.filePath(QStringLiteral("relatorio.csv")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(texto.startsWith(QStringLiteral("secao;nome;quantidade;valor\nos;ABERTA;2;200,00\n")))
        << texto.toStdString();
    // The apostrophe is put in front of the "=", and the whole cell is then quoted because it
    // holds the separator.
    EXPECT_TRUE(texto.contains(QStringLiteral("clientes;\"'=CLIENTE; A\";3;300,00\n"))) << texto.toStdString();
}

TEST_F(IndicadoresScreen, UntickingFinanceiroHidesTheMoneyCardsAndTheMonthlyChartsAndIsSaved)
{
    const vt::AppLookOn tema;
    abrir();
    // A QPointer turns null when its dialog is destroyed. The connection is made before
    // personalizar(), so the opening can't be missed.
    QPointer<ThemedDialog> dialog;
    QObject::connect(page.get(), &IndicadoresPage::dialogoAberto,
                     [&](QDialog* d) { dialog = qobject_cast<ThemedDialog*>(d); });
    QSignalSpy salvo(page.get(), &IndicadoresPage::personalizacaoSalva);
    page->personalizar();
    ASSERT_TRUE(vt::waitUntil([&] { return !dialog.isNull(); }, "dialogo"));
    vt::expectThemedDialog(dialog, QStringLiteral("Personalizar dashboard"), {"Cancelar", "Salvar"});
    vt::screenshot(dialog, QStringLiteral("indicadores_personalizar"));
    // Unticking changes the dialog only; the page's blocks and the stored row change after the
    // click on the save button.
    dialog->findChild<QCheckBox*>(QStringLiteral("bloco_financeiro"))->setChecked(false);
    dialog->findChild<QPushButton*>(QStringLiteral("salvarPersonalizacao"))->click();
    ASSERT_TRUE(vt::waitUntil([&] { return salvo.count() > 0; }, "salvo"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->blocos().contains(QStringLiteral("financeiro")));
    EXPECT_FALSE(blocoVisivel(QStringLiteral("Entradas")));
    EXPECT_TRUE(blocoVisivel(QStringLiteral("A receber")));
    EXPECT_FALSE(grafico(QStringLiteral("Receitas por mes")));
    EXPECT_FALSE(grafico(QStringLiteral("Despesas por mes")));
    fotos(QStringLiteral("indicadores_sem_financeiro"));
    // Ten blocks are the default and one was unticked, so nine keys are stored for the company.
    EXPECT_EQ(vt::sqlValue("select jsonb_array_length(widgets)::text from public.dashboard_configuracoes "
                           "where empresa_id = $1",
                           {company.id}),
              "9");

    // A new page reads the saved blocks.
    page.reset();
    page = showPage(std::make_unique<IndicadoresPage>(), 1280, 900);
    // A user with nothing saved would get the ten default blocks, so nine can only have come from
    // the stored row. The first page was destroyed above and can't have passed them on.
    EXPECT_EQ(page->blocos().size(), 9);
}

// A technician's or customer's view keeps the company's money out, and says so on the cards and the chart.
TEST_F(IndicadoresScreen, UnderAFilterTheMoneyOutIsLabelledAsTheCompanys)
{
    vt::sqlAsSuperuser("insert into public.despesas (empresa_id, descricao, data_pagamento, valor_total, valor_pago, "
                       "status) values ($1, 'ALUGUEL', '2026-05-15', 30, 30, 'PAGO')",
                       {company.id});
    const vt::AppLookOn tema;
    abrir();
    // The single expense of 30 is the only movement: money out is 30 and, with nothing coming in,
    // the result is 0 - 30 = -30.
    EXPECT_EQ(valor(QStringLiteral("Saidas")), QStringLiteral("R$ 30,00"));
    EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("avisoFiltro")));
    ASSERT_GE(page->filtroTecnico()->count(), 2);
    QSignalSpy pronto(page.get(), &IndicadoresPage::carregamentoConcluido);
    // Changing the index is enough to start a load, which is why the spy is already connected and
    // carregar() isn't called.
    page->filtroTecnico()->setCurrentIndex(1);
    ASSERT_TRUE(vt::waitUntil([&] { return pronto.count() > 0; }, "figuras filtradas"));
    QCoreApplication::processEvents();
    EXPECT_EQ(valor(QStringLiteral("Saidas da empresa")), QStringLiteral("R$ 30,00"));
    EXPECT_EQ(valor(QStringLiteral("Resultado (saidas da empresa)")), QStringLiteral("-R$ 30,00"));
    // The card was renamed, not doubled: the old title no longer finds a label, and valor()
    // answers with an empty string.
    EXPECT_EQ(valor(QStringLiteral("Saidas")), QString());
    EXPECT_TRUE(grafico(QStringLiteral("Despesas por mes (toda a empresa)")));
    auto* aviso = page->findChild<QLabel*>(QStringLiteral("avisoFiltro"));
    ASSERT_TRUE(aviso);
    EXPECT_TRUE(aviso->isVisibleTo(page.get()));
    EXPECT_EQ(aviso->text(), IndicadoresRegras::avisoFiltro());
    fotos(QStringLiteral("indicadores_filtro_tecnico"));
}

TEST_F(IndicadoresScreen, ThePdfReportOpensInThePreviewUnderThePeriodsName)
{
    const vt::AppLookOn tema;
    abrir();
    page->exportarPdf();
    PdfDocumentPreviewPage* preview = nullptr;
    ASSERT_TRUE(vt::waitUntil(
        [&] {
            // The preview is a window of its own, not a child of the page, so it is looked for
            // among the application's top-level widgets. Its document loads after the window
            // shows, hence the wait for Ready before the text is read.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<PdfDocumentPreviewPage*>(w); p && p->isVisible())
                    preview = p;
            return preview && preview->document()->status() == QPdfDocument::Status::Ready;
        },
        "a previa do PDF"));
    EXPECT_EQ(preview->titulo(), QStringLiteral("Indicadores"));
    EXPECT_EQ(preview->nomeArquivo(), QStringLiteral("indicadores_2026-05-01_2026-05-31.pdf"));
    const QString texto = preview->document()->getAllText(0).text();
    EXPECT_TRUE(texto.contains(QStringLiteral("Periodo: 01/05/2026 a 31/05/2026"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Lucro total estimado"))) << texto.toStdString();
    preview->resize(1000, 900);
    QTest::qWait(200);
    vt::screenshot(preview, QStringLiteral("indicadores_pdf"));
    // Closed as its close button does; the deferred delete ends the export's wait.
    preview->close();
    // Deferred deletes are normally left until control returns to an event loop; this delivers
    // them now. The preview pointer must not be used after it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
