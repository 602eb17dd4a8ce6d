// The indicators' own rules: reading the backend's figures, the comparison with the previous period, the saved
// blocks, the bar chart's geometry and both exports, without a backend.
#include "core/numero_br.h"
#include "indicadores/core/indicadores_regras.h"

#include "docs_test_support.h"
#include "platform_ui/file_dialogs.h"
#include "widgets/bar_chart.h"

#include "qt_test_support.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace IndicadoresRegras;

namespace {

// Parses a test literal. Text that isn't valid JSON gives an empty object and no error, so a typo
// in a literal shows up as missing values in the checks.
QJsonObject json(const char* texto)
{
    return QJsonDocument::fromJson(texto).object();
}

// The change is divided by the size of the previous value without its sign, so the sign of the
// result follows the direction of the move: from -100 to 50 is 150 / 100 = +150,0%, and from -100
// to -150 is -50 / 100 = -50,0%.
TEST(IndicadoresRegras, ComparisonSignAndColourFollowTheChange)
{
    using Cor = Comparacao::Cor;
    struct Caso
    {
        double anterior, atual;
        const char* texto;
        Cor cor;
    };
    // A previous value of 0 can't be divided by. Zero to zero counts as no change, in green, while
    // zero to another value shows a dash in grey instead of a percentage.
    const Caso casos[] = {
        {0, 0, "+0,0% vs. periodo anterior", Cor::Verde},
        {0, -50, "— vs. periodo anterior", Cor::Cinza},
        {-100, 50, "+150,0% vs. periodo anterior", Cor::Verde},
        {100, 112.5, "+12,5% vs. periodo anterior", Cor::Verde},
        {80, 60, "-25,0% vs. periodo anterior", Cor::Vermelho},
        {-100, -150, "-50,0% vs. periodo anterior", Cor::Vermelho},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.anterior) + " -> " + std::to_string(c.atual));
        // percent() takes the current value first and the previous one second, the reverse of the
        // order in the table.
        const Comparacao r = percent(c.atual, c.anterior);
        EXPECT_EQ(r.texto, QString::fromUtf8(c.texto));
        EXPECT_EQ(r.cor, c.cor);
    }
}

// Figures of the wrong kind fall back to zero or to an empty container and don't raise an error.
// The literal holds a word where a number belongs, a number written as text, a list where a map is
// asked for and a map where a list is asked for.
TEST(IndicadoresRegras, ValuesOfAnyKindReadAsTheRulesSay)
{
    const QJsonObject d = json(R"({"vendas": {"quantidade": 7, "valor": "abc", "ticket_medio": "12.5"},
                                   "estoque": [1], "os_status": {"a": 1}})");
    const QJsonObject vendas = mapa(d, QStringLiteral("vendas"));
    EXPECT_EQ(contagem(vendas.value(QStringLiteral("quantidade"))), QStringLiteral("7"));
    EXPECT_EQ(contagem(vendas.value(QStringLiteral("falta"))), QStringLiteral("0"));
    EXPECT_EQ(moeda(NumeroBr::valor(vendas.value(QStringLiteral("valor")))), QStringLiteral("R$ 0,00"));
    // A number sent as text is read with its decimal point. The exact comparison holds because
    // 12.5 has an exact binary form.
    EXPECT_EQ(NumeroBr::valor(vendas.value(QStringLiteral("ticket_medio"))), 12.5);
    EXPECT_TRUE(mapa(d, QStringLiteral("estoque")).isEmpty());
    EXPECT_TRUE(lista(d, QStringLiteral("os_status")).isEmpty());
    // Two decimals, rounded: 1234567.891 becomes 1.234.567,89. For a negative amount the sign goes
    // before the currency symbol, as the next check shows.
    EXPECT_EQ(moeda(1234567.891), QStringLiteral("R$ 1.234.567,89"));
    EXPECT_EQ(moeda(-10), QStringLiteral("-R$ 10,00"));

    // Whole values are written without decimals and others with one, so 12.26 rounds to "12,3".
    // Thousands are separated by a dot.
    EXPECT_EQ(BarChart::textoValor(12.0), QStringLiteral("12"));
    EXPECT_EQ(BarChart::textoValor(12.26), QStringLiteral("12,3"));
    EXPECT_EQ(BarChart::textoValor(1234), QStringLiteral("1.234"));
    EXPECT_EQ(BarChart::textoValor(7), QStringLiteral("7"));
}

TEST(IndicadoresRegras, SavedBlocksKeepKnownKeysOnceInTheirOrder)
{
    const QStringList todos = blocosPadrao();
    // The page test that unticks one block and expects nine relies on this count of ten.
    ASSERT_EQ(todos.size(), 10);
    EXPECT_EQ(todos.first(), QStringLiteral("financeiro"));
    struct Caso
    {
        const char* widgets;
        QStringList esperado;
    };
    // A missing value, an empty list and a value that isn't a list all mean "nothing chosen" and
    // give the default blocks. A list with only unknown keys stays a choice and gives no blocks.
    // In the last case the repeated "os" and the unknown "zzz" are dropped, and "os" stays ahead
    // of "financeiro", although the default order starts with the latter.
    const Caso casos[] = {
        {R"({"w": ["x", "y"]})", {}},
        {R"({"w": []})", todos},
        {R"({})", todos},
        {R"({"w": "os"})", todos},
        {R"({"w": ["os", "financeiro", "os", "zzz"]})", {QStringLiteral("os"), QStringLiteral("financeiro")}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.widgets);
        EXPECT_EQ(blocosSalvos(json(c.widgets).value(QStringLiteral("w"))), c.esperado);
    }
}

// Two values in a width of 400 get 200 each. A bar takes 0.68 of its slot, 136, and the rest is
// split into margins of 32. The tallest bar is 230 - 55 = 175 high.
TEST(IndicadoresRegras, BarsFollowTheArrayAndNothingIsDrawnWithoutAPositiveValue)
{
    BarChart chart;
    chart.resize(400, 230);
    chart.setValores({{QStringLiteral("A"), 10}, {QStringLiteral("B"), 5}}, Qt::blue);
    // Slot 200 wide: bar from 32 for 136; the tallest reaches 55 below the top, its bottom 35 above the floor.
    EXPECT_EQ(chart.barra(0), QRectF(32, 20, 136, 175));
    // Half the value gives half the height, 87.5. The bottoms stay level at 195, so the top is 195
    // - 87.5 = 107.5, and the left edge is 200 + 32.
    EXPECT_EQ(chart.barra(1), QRectF(232, 107.5, 136, 87.5));
    chart.setValores({{QStringLiteral("A"), 0}, {QStringLiteral("B"), 0}}, Qt::blue);
    // With zeros only there is no largest value to scale by, so the bar is a null rectangle.
    EXPECT_TRUE(chart.barra(0).isNull());
    chart.setValores({{QStringLiteral("UNICO"), 3}}, Qt::blue);
    EXPECT_EQ(chart.barra(0).width(), 0.68 * 400);
}

// Each list element as both exports write it: the CSV in numbers a spreadsheet opened in Brazil reads as numbers
// (a decimal comma, no thousands dot; a name that would run as a formula neutralised), the PDF's tables as its
// summary writes them, money as money.
TEST(IndicadoresRegras, TheExportsWriteEachCellTheBrazilianWay)
{
    struct Caso
    {
        const char* lista;
        const char* elemento;
        const char* linhaCsv;
        QStringList celulasPdf;
    };
    // The count comes under a different key in each kind of list: "quantidade", "concluidas" or
    // "atendimentos". Technicians have no value, so their last cell is empty but the separator
    // before it stays. The literals use the delimiter R"j( because the text =SUM(A1)" contains the
    // )" that would end a plain raw string.
    const Caso casos[] = {
        {"os_status",
         R"j({"status": "ABERTA", "quantidade": 4, "valor": 4297.83})j",
         "os;ABERTA;4;4297,83",
         {"ABERTA", "4", "R$ 4.297,83"}},
        {"servicos_top",
         R"j({"nome": "=SUM(A1)", "quantidade": 2.5, "valor": "10.00"})j",
         "servicos;'=SUM(A1);2,5;10,00",
         {"=SUM(A1)", "2,5", "R$ 10,00"}},
        {"produtos_top",
         R"j({"nome": "CABO", "quantidade": 1500, "valor": 1234567.8})j",
         "produtos;CABO;1500;1234567,80",
         {"CABO", "1.500", "R$ 1.234.567,80"}},
        {"tecnicos", R"j({"nome": "TECNICO UM", "concluidas": 3})j", "tecnicos;TECNICO UM;3;", {"TECNICO UM", "3", ""}},
        {"clientes_top",
         R"j({"nome": "JOAO; MARIA", "atendimentos": 1, "valor": -123.45})j",
         "clientes;\"JOAO; MARIA\";1;-123,45",
         {"JOAO; MARIA", "1", "-R$ 123,45"}},
    };
    const QString cabecalho = QStringLiteral("secao;nome;quantidade;valor\n");
    QJsonObject todas;
    QString csvTodas = cabecalho;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.lista);
        const QJsonObject elemento = json(c.elemento);
        // The cells are made from the element alone, without the name of its list. The PDF keeps
        // "=SUM(A1)" as it is, since the apostrophe is for spreadsheets only.
        EXPECT_EQ(celulasTopPdf(elemento), c.celulasPdf);
        // One list is given at a time; the absent ones add no lines, not even an empty section.
        EXPECT_EQ(QString::fromUtf8(csv(QJsonObject{{QString::fromUtf8(c.lista), QJsonArray{elemento}}})),
                  cabecalho + QString::fromUtf8(c.linhaCsv) + QLatin1Char('\n'));
        // QJsonObject doesn't keep the order of insertion, so the order of the sections checked
        // below has to come from the export's own list order.
        todas.insert(QString::fromUtf8(c.lista), QJsonArray{elemento});
        csvTodas += QString::fromUtf8(c.linhaCsv) + QLatin1Char('\n');
    }
    // Together, in the lists' order; the report's tables hold the same cells.
    EXPECT_EQ(QString::fromUtf8(csv(todas)), csvTodas);
    // No figures still give a file with its header line.
    EXPECT_EQ(csv({}), cabecalho.toUtf8());
    const QString relatorio =
        dt::pdfPagesText(pdf(todas, QDate(2024, 5, 1), QDate(2024, 5, 31))).join(QLatin1Char('\n'));
    for (const Caso& c : casos)
        for (const QString& celula : c.celulasPdf)
            EXPECT_TRUE(relatorio.contains(celula)) << celula.toStdString();
    // These are the raw forms with a decimal point. Finding one in the report would mean that a
    // number was printed without formatting.
    for (const char* ingles : {"4297.83", "2.5", "1234567.8"})
        EXPECT_FALSE(relatorio.contains(QLatin1String(ingles))) << ingles;
    EXPECT_EQ(nomeArquivo(QDate(2024, 5, 1), QDate(2024, 5, 31), QStringLiteral("csv")),
              QStringLiteral("indicadores_2024-05-01_2024-05-31.csv"));
}

TEST(IndicadoresRegras, SaveDialogAnswerGetsTheDefaultSuffix)
{
    struct Caso
    {
        QString resposta, caminho;
    };
    // The suffix is added only when it is missing, and the check ignores case: ".CSV" is kept as
    // the user typed it.
    const Caso casos[] = {{QStringLiteral("/tmp/relatorio"), QStringLiteral("/tmp/relatorio.csv")},
                          {QStringLiteral("/tmp/RELATORIO.CSV"), QStringLiteral("/tmp/RELATORIO.CSV")}};
    for (const Caso& c : casos) {
        FileDialogs::answerNextSave(c.resposta);
        EXPECT_EQ(vt::wait(FileDialogs::saveFile(nullptr, QStringLiteral("Salvar"), QStringLiteral("x.csv"),
                                                 QStringLiteral("csv"))),
                  c.caminho);
    }
    // std::nullopt stands for a cancelled dialog, which must come back as no path and not as a
    // bare ".csv".
    FileDialogs::answerNextSave(std::nullopt);
    EXPECT_EQ(vt::wait(FileDialogs::saveFile(nullptr, QStringLiteral("Salvar"), QStringLiteral("x.csv"),
                                             QStringLiteral("csv"))),
              std::nullopt);
}

TEST(IndicadoresRegras, ReportHasNineSummaryRowsFiveHeadingsAndRepeatsTheHeaderOnAnotherPage)
{
    // Eighty customers are more than one page can take, so the table has to continue. The last
    // one, "CLIENTE 79", is looked for on the last page.
    QJsonArray muitos;
    for (int i = 0; i < 80; ++i)
        muitos.append(QJsonObject{{QStringLiteral("nome"), QStringLiteral("CLIENTE %1").arg(i)},
                                  {QStringLiteral("atendimentos"), 80 - i},
                                  {QStringLiteral("valor"), 10.5}});
    // The figures are left incomplete on purpose: one amount is a number, one is text, and the
    // missing ones must read as zero.
    QJsonObject d = json(R"({"resumo_financeiro": {"entradas": 1500.5}, "contratos": {"ativos": 3},
                             "lucratividade": {"lucro_total_estimado": "99.9"}})");
    d.insert(QStringLiteral("clientes_top"), muitos);
    const QStringList paginas = dt::pdfPagesText(pdf(d, QDate(2024, 5, 1), QDate(2024, 5, 31)));
    ASSERT_GE(paginas.size(), 2);
    const QString primeira = paginas.first();
    EXPECT_TRUE(primeira.contains(QStringLiteral("Indicadores do sistema")));
    EXPECT_TRUE(primeira.contains(QStringLiteral("Periodo: 01/05/2024 a 31/05/2024")));
    for (const QStringList& linha : resumoPdf(d))
        EXPECT_TRUE(primeira.contains(linha[0])) << linha[0].toStdString();
    EXPECT_EQ(resumoPdf(d).size(), 9);
    // The summary rows are read by position: 0 is the money in, 6 the estimated profit and 7 the
    // active contracts. Moving a row in the summary means changing these indexes.
    EXPECT_EQ(resumoPdf(d)[0][1], QStringLiteral("R$ 1.500,50"));
    EXPECT_EQ(resumoPdf(d)[6][1], QStringLiteral("R$ 99,90"));
    EXPECT_EQ(resumoPdf(d)[7][1], QStringLiteral("3"));
    EXPECT_EQ(resumoPdf({})[0][1], QStringLiteral("R$ 0,00"));
    // Each list's heading is printed even when the list is empty; here only clientes_top has
    // elements.
    for (const ListaTop& l : listasTop())
        EXPECT_TRUE(paginas.join(u'\n').contains(l.titulo)) << l.titulo.toStdString();
    EXPECT_TRUE(paginas.last().contains(QStringLiteral("Quantidade"))); // the header again on the next page
    EXPECT_TRUE(paginas.last().contains(QStringLiteral("CLIENTE 79")));
}

// Under a filter the report names it and says that the money out is the company's, on the rows made of it.
TEST(IndicadoresRegras, AFilteredReportLabelsTheCompanysMoneyOut)
{
    // An empty name is left out of the text, so no filter at all gives an empty string. With both
    // names the parts are joined by "; ".
    EXPECT_EQ(textoFiltro(QString(), QString()), QString());
    EXPECT_EQ(textoFiltro(QStringLiteral("TECNICO UM"), QStringLiteral("CLIENTE A")),
              QStringLiteral("Tecnico: TECNICO UM; Cliente: CLIENTE A"));
    const QJsonObject d = json(R"({"resumo_financeiro": {"entradas": 100, "saidas": 250, "resultado": -150}})");
    const QString filtrado =
        dt::pdfPagesText(pdf(d, QDate(2024, 5, 1), QDate(2024, 5, 31), QStringLiteral("Cliente: CLIENTE A"))).first();
    for (const QString& t : {QStringLiteral("Filtro: Cliente: CLIENTE A"), avisoFiltro(),
                             QStringLiteral("Saidas da empresa"), QStringLiteral("Resultado (saidas da empresa)")})
        EXPECT_TRUE(filtrado.contains(t)) << t.toStdString();
    // The second argument switches the labels to the filtered wording, while the amount stays the
    // same.
    EXPECT_EQ(resumoPdf(d, true)[1], (QStringList{QStringLiteral("Saidas da empresa"), QStringLiteral("R$ 250,00")}));
    // Without a filter text the same figures must carry neither the company wording nor a filter
    // line.
    const QString todos = dt::pdfPagesText(pdf(d, QDate(2024, 5, 1), QDate(2024, 5, 31))).first();
    EXPECT_FALSE(todos.contains(QStringLiteral("da empresa")));
    EXPECT_FALSE(todos.contains(QStringLiteral("Filtro")));
}

} // namespace
