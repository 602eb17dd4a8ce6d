// The stock monitor against the test backend: the three tabs and their figures, the search and the low-stock
// filter, counts read the Brazilian way (or refused), and a sale's exit reversed once.
#include "erros_que_somem.h"
#include "quantidades_digitadas.h"
#include "screen_test.h"

#include "core/tutorial_service.h"
#include "estoque/estoque_lista.h"
#include "estoque/estoque_page.h"
#include "platform_ui/themed_dialog.h"
#include "sql_value.h"
#include "widgets/material_icon.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <optional>
#include <tuple>
#include <utility>

namespace {

using vt::q;

// The open dialog of that name, once shown; null when none shows before the deadline.
QDialog* dialogo(const QString& nome)
{
    // Polls the application's top-level windows until one matches. The lambda writes to this
    // variable by reference, so a timeout leaves it null; callers check with ASSERT_NE before they
    // touch the dialog.
    QDialog* achado = nullptr;
    vt::waitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == nome && w->isVisible())
                    achado = qobject_cast<QDialog*>(w);
            return achado != nullptr;
        },
        "dialogo");
    return achado;
}

// Looks once and does not wait, unlike `dialogo`. A test that expects no dialog must first give
// one time to appear, or wait for the reload that follows its closing.
bool aberto(const QString& nome)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == nome && w->isVisible())
            return true;
    return false;
}

TEST(EstoqueIcones, EveryIconDrawnIsInTheFont)
{
    // Streams the name with each failure, so a missing glyph is reported by icon and the loop
    // still checks the remaining ones.
    for (const char* nome :
         {"inventory_2", "history", "insights", "payments", "warning", "lock_clock", "arrow_downward", "arrow_upward",
          "hourglass_empty", "trending_up", "checklist", "help_outline", "refresh"})
        EXPECT_FALSE(MaterialIcon::glyph(QString::fromLatin1(nome)).isEmpty()) << nome;
}

// Every test starts from the same stock: CABO 7 (10 less a sale of 3), LAMPADA 1 with a minimum of
// 5, PARADO 0 with a minimum of 0. Rows a test adds must go in before `showPage` or be followed by
// a reload, since the page shows what it read when loading.
class EstoqueTela : public vt::PageScreenTest<EstoquePage>
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once for the whole suite, before the first test's SetUp, so every page is built
        // with the theme already applied.
        vt::initScreenTestClient();
        Theme::apply(*qApp); // the screenshots show the application's look
    }
    vt::CompanyOptions companyOptions() const override
    {
        // One employee whose only permission is "produtos". The count test signs in as this user
        // to get a refusal from the backend; the other tests do not use it.
        return {.employees = {{.perfil = "TECNICO", .permissoes = {"produtos"}}}};
    }
    void SetUp() override
    {
        // The base goes first because every row below is inserted under `company.id`.
        vt::PageScreenTest<EstoquePage>::SetUp();
        TutorialService::complete(QStringLiteral("controle_estoque"));
        // The arguments after the name are stock, cost, minimum and internal code. CABO starts
        // well above its minimum, LAMPADA below it (1 of 5), and PARADO has neither stock nor
        // code.
        cabo = produto("CABO", "10", "2", "2", "C-1");
        lampada = produto("LAMPADA", "1", "3.5", "5", "L-7");
        parado = produto("PARADO", "0", "0", "0", "");
        // The sale has only a total here, with no item lines. Tests that reverse or cancel it
        // insert the line of 3 x 10 = 30 themselves.
        venda = vt::sqlValue("insert into vendas_balcao (empresa_id, valor_total) values ($1, 30) returning id::text",
                             {company.id});
        // Leaves CABO at 10 - 3 = 7 and gives every test one movement tied to a sale.
        movimentar(cabo, "-3", "SAIDA_VENDA", "VENDA_BALCAO", venda, "VENDA");
    }

    // Inserts a product directly and returns its id as text. Numbers are passed as strings with a
    // decimal point, and an empty code is stored as NULL rather than as an empty string.
    std::string produto(const std::string& nome, const std::string& estoque, const std::string& custo,
                        const std::string& minimo, const std::string& codigo)
    {
        return vt::sqlValue("insert into produtos (empresa_id, nome, estoque_atual, custo, estoque_minimo, "
                            "codigo_interno) values ($1, $2, $3, $4, $5, nullif($6, '')) returning id::text",
                            {company.id, nome, estoque, custo, minimo, codigo});
    }
    void movimentar(const std::string& p, const std::string& delta, const std::string& tipo, const std::string& origem,
                    const std::string& origemId, const std::string& obs)
    {
        // The delta is signed: negative takes stock out. `nullif` runs before the uuid cast
        // because an empty string is not a valid uuid; an empty `origemId` therefore means a
        // movement without an origin. Going through the backend's function changes the balance and
        // records the movement in one call.
        vt::sqlAsSuperuser("select public.estoque_movimentar($1, $2, $3::numeric, $4, $5, nullif($6, '')::uuid, $7)",
                           {company.id, p, delta, tipo, origem, origemId, obs});
    }
    double estoque(const std::string& p)
    {
        // Reads the database, not the page, so an assertion on it proves what was really stored
        // whatever the screen shows.
        return std::stod(vt::sqlValue("select estoque_atual::text from produtos where id = $1", {p}));
    }
    QStringList nomes(const QList<QJsonObject>& linhas)
    {
        // Keeps the order of the rows, so comparing the result also checks how the page sorts
        // them.
        QStringList out;
        for (const QJsonObject& r : linhas)
            out << r.value(QStringLiteral("nome")).toString();
        return out;
    }
    QJsonObject saldo(const QString& nome)
    {
        // Searches all the balances rather than the filtered ones. A missing product is recorded
        // as a failure that does not stop the test, because gtest's fatal assertions cannot be
        // used in a function that returns a value; the caller then gets an empty object.
        for (const QJsonObject& r : page->saldos())
            if (r.value(QStringLiteral("nome")).toString() == nome)
                return r;
        ADD_FAILURE() << "sem saldo " << nome.toStdString();
        return {};
    }
    void esperarRecarga(const std::function<void()>& acao)
    {
        // The spy must be connected before the action runs: a reload that finished during `acao`
        // would otherwise go unseen and the wait would time out. `page` must already exist.
        QSignalSpy carregou(page.get(), &EstoquePage::carregamentoConcluido);
        acao();
        EXPECT_TRUE(vt::waitUntil([&] { return carregou.count() > 0; }, "recarregado"));
    }

    // Ids as text, created anew by SetUp for each test and passed back as query parameters.
    std::string cabo, lampada, parado, venda;
};

// Fractional stock reads with a decimal comma everywhere on the monitor; at 420 px a movement's title keeps its
// quantity whole and shortens the rest.
TEST_F(EstoqueTela, FractionalQuantitiesReadWithACommaAndKeepTheirPlaceWhenNarrow)
{
    // Created with stock 0 and then moved by 97.5, so the same fraction shows both in the balance
    // and in a movement.
    const std::string gas = produto("GAS REFRIGERANTE R410A", "0", "1.25", "0", "");
    movimentar(gas, "97.5", "ENTRADA_AJUSTE", "AJUSTE", "", "");
    page = showPage(std::make_unique<EstoquePage>(), 420, 700);
    // Row 1 because the balances are sorted by name: CABO, GAS REFRIGERANTE R410A, LAMPADA,
    // PARADO.
    EXPECT_TRUE(page->listaSaldos()->linha(1).detalhe.startsWith(
        QStringLiteral("Fisico: 97,5 | Reservado: 0 | Disponivel: 97,5 | Minimo: 0\n")))
        << page->listaSaldos()->linha(1).detalhe.toStdString();
    page->abas()->setCurrentIndex(1);
    // Row 0 is the newest movement, the entry just made; CABO's exit from SetUp comes after it.
    const EstoqueLinha& mov = page->listaMovimentos()->linha(0);
    EXPECT_EQ(mov.titulo, QStringLiteral("Entrada por contagem - Quantidade 97,5"));
    // `fimTitulo` is the number of characters at the end of the title that must stay whole. Here
    // it has to cover " - Quantidade 97,5", 18 characters, so only "Entrada por contagem" may be
    // shortened.
    EXPECT_EQ(mov.titulo.right(mov.fimTitulo), QStringLiteral(" - Quantidade 97,5"));
    EXPECT_TRUE(mov.detalhe.startsWith(QStringLiteral("GAS REFRIGERANTE R410A | 0 para 97,5 | ")))
        << mov.detalhe.toStdString();
    vt::screenshot(page.get(), QStringLiteral("estoque_movimentos_420"));
}

TEST_F(EstoqueTela, TheTabsShowTheBackendsFiguresAndSearch)
{
    // Stock after these three: LAMPADA 1 + 2 - 1 = 2 and CABO 7 + 1 = 8. The order matters too,
    // since the movements tab is checked newest first.
    movimentar(lampada, "2", "ENTRADA_AJUSTE", "AJUSTE", "", "AJUSTE: CONTAGEM");
    movimentar(cabo, "1", "ENTRADA_ESTORNO_VENDA", "VENDA_BALCAO", venda, "ESTORNO: TROCA");
    // A sale's exit with no origin id, used below to show that `reverter` needs one.
    movimentar(lampada, "-1", "SAIDA_VENDA", "VENDA_BALCAO", "", "SEM ORIGEM");
    page = showPage(std::make_unique<EstoquePage>(), 1000, 700);
    auto* abas = page->abas();
    ASSERT_EQ(abas->count(), 3);
    EXPECT_EQ(abas->tabText(0), QStringLiteral("Posicao e inventario"));
    EXPECT_EQ(abas->tabText(1), QStringLiteral("Movimentacoes"));
    EXPECT_EQ(abas->tabText(2), QStringLiteral("Giro e valorizacao"));
    EXPECT_EQ(abas->currentIndex(), 0);

    // CABO 8 x 2 and LAMPADA 2 x 3,5 at cost; LAMPADA below its minimum; nothing reserved.
    EXPECT_EQ(page->figuras(), (QStringList{QStringLiteral("R$\u00a023,00"), "1", "0"}));
    // PARADO is listed although it has no stock, and it is not low: 0 against a minimum of 0 does
    // not count, which is why the low-stock figure is 1.
    EXPECT_EQ(nomes(page->saldosFiltrados()), (QStringList{"CABO", "LAMPADA", "PARADO"}));
    const EstoqueLista* saldos = page->listaSaldos();
    EXPECT_EQ(saldos->linha(0).detalhe,
              QStringLiteral("Fisico: 8 | Reservado: 0 | Disponivel: 8 | Minimo: 2\nCusto total: R$\u00a016,00"));
    // LAMPADA has 2 against a minimum of 5, so its row gets the warning icon and a background
    // colour. CABO, 8 against 2, keeps an invalid colour, meaning none.
    EXPECT_EQ(saldos->linha(1).icone, QStringLiteral("warning"));
    EXPECT_TRUE(saldos->linha(1).fundo.isValid());
    EXPECT_FALSE(saldos->linha(0).fundo.isValid());
    vt::screenshot(page.get(), QStringLiteral("estoque_posicao_1000"));

    const struct
    {
        // The cases show that the search ignores case and outer spaces, matches part of a name as
        // well as the internal code, and combines with the low-stock filter: "cabo" finds nothing
        // once only low products are shown.
        const char* busca;
        bool soBaixos;
        QStringList nomes;
    } casos[] = {
        {"l-7", false, {"LAMPADA"}}, {"cab", false, {"CABO"}},
        {"  c-1 ", false, {"CABO"}}, {"", true, {"LAMPADA"}},
        {"cabo", true, {}},          {"lamp", true, {"LAMPADA"}},
        {"nada", false, {}},         {"", false, {"CABO", "LAMPADA", "PARADO"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.busca) + (c.soBaixos ? " baixos" : ""));
        // Both filters are set in every case, so none inherits from the one before, and the last
        // case leaves both off. The results are read with no wait, so filtering must take effect
        // at once.
        page->setSoBaixos(c.soBaixos);
        page->campoBusca()->setText(QString::fromUtf8(c.busca));
        EXPECT_EQ(nomes(page->saldosFiltrados()), c.nomes);
        // Checks the list on screen apart from the page's filtered data, as the two could drift
        // apart.
        EXPECT_EQ(page->listaSaldos()->visiveis(), c.nomes.size());
        // The figures stay those of every row.
        EXPECT_EQ(page->figuras().value(1), QStringLiteral("1"));
    }

    // Movements, newest first: only the sale's exit with an origin offers its reversal.
    abas->setCurrentIndex(1);
    const EstoqueLista* movs = page->listaMovimentos();
    // SetUp's exit plus the three movements made at the top of this test.
    ASSERT_EQ(movs->visiveis(), 4);
    // Row 0 is LAMPADA's exit without an origin id: it does show "Estornar", but `reverter` opens
    // nothing for it. Row 3 is CABO's exit, whose sale already has a reversal entry in row 1.
    QStringList titulos, acoes;
    for (int i = 0; i < movs->visiveis(); ++i) {
        titulos << movs->linha(i).titulo;
        acoes << movs->linha(i).acao;
    }
    // Each names its product and reads in Portuguese, never the database's codes.
    EXPECT_EQ(titulos, (QStringList{"Saida por venda - Quantidade 1", "Entrada por estorno de venda - Quantidade 1",
                                    "Entrada por contagem - Quantidade 2", "Saida por venda - Quantidade 3"}));
    // The sale reversed since offers no second reversal.
    EXPECT_EQ(acoes, (QStringList{"Estornar", "", "", ""}));
    // When it happened, on the company's clock, before its note.
    const QString quando = QString::fromStdString(vt::sqlValue(
        "select to_char(created_at at time zone 'America/Sao_Paulo', 'DD/MM/YYYY HH24:MI') from estoque_movimentos "
        "where produto_id = $1 and tipo = 'ENTRADA_AJUSTE'",
        {lampada}));
    // The first line gives the product, the stock before and after (1 para 3) and the origin; the
    // second gives the time and the note.
    EXPECT_EQ(movs->linha(2).detalhe, QStringLiteral("LAMPADA | 1 para 3 | Contagem fisica\n") + quando +
                                          QStringLiteral(" | AJUSTE: CONTAGEM"));
    EXPECT_TRUE(movs->linha(1).detalhe.startsWith(QStringLiteral("CABO | "))) << movs->linha(1).detalhe.toStdString();
    EXPECT_TRUE(movs->linha(1).detalhe.contains(QStringLiteral("| Venda balcao\n")));
    // The arrow points down for stock coming in.
    EXPECT_EQ(movs->linha(2).icone, QStringLiteral("arrow_downward"));
    // A reversible movement without an origin asks nothing.
    page->reverter(page->movimentos().first());
    // `aberto` does not wait, so this pause gives a wrongly opened dialog time to show before the
    // check.
    QTest::qWait(100);
    EXPECT_FALSE(aberto(QStringLiteral("motivoDialog")));
    vt::screenshot(page.get(), QStringLiteral("estoque_movimentos_1000"));

    // Turnover: the most sold first, a product that never left stock marked.
    abas->setCurrentIndex(2);
    const EstoqueLista* giro = page->listaGiro();
    ASSERT_EQ(giro->visiveis(), 3);
    EXPECT_EQ(giro->linha(0).titulo, QStringLiteral("CABO"));
    // This value is the stock at cost, 8 x 2 = 16, not the amount sold.
    EXPECT_EQ(giro->linha(0).valor, QStringLiteral("R$\u00a016,00"));
    // PARADO's place in the list is not fixed by this test, so it is searched for. The flag makes
    // the test fail if the row is absent, when the checks inside the loop would never run.
    bool viuParado = false;
    for (int i = 0; i < giro->visiveis(); ++i)
        if (giro->linha(i).titulo == QLatin1String("PARADO")) {
            viuParado = true;
            EXPECT_TRUE(giro->linha(i).detalhe.endsWith(QStringLiteral("Ultima saida: Sem movimentacao")));
            EXPECT_EQ(giro->linha(i).icone, QStringLiteral("hourglass_empty"));
        }
    EXPECT_TRUE(viuParado);
    vt::screenshot(page.get(), QStringLiteral("estoque_giro_1000"));
    page->resize(600, 700);
    // Lets the resize and the new layout take effect before the screenshot.
    QApplication::processEvents();
    vt::screenshot(page.get(), QStringLiteral("estoque_giro_600"));
    abas->setCurrentIndex(0);
    page->setSoBaixos(false);
    page->campoBusca()->clear();
    QApplication::processEvents();
    vt::screenshot(page.get(), QStringLiteral("estoque_posicao_600"));
}

TEST_F(EstoqueTela, ACountIsReadAsTypedOrRefused)
{
    page = showPage(std::make_unique<EstoquePage>(), 1000, 700);
    const QJsonObject row = saldo(QStringLiteral("LAMPADA"));
    // `ajustar` must return while its dialog is still open: the test goes on to drive the dialog
    // from here.
    page->ajustar(row);
    QDialog* d = dialogo(QStringLiteral("contagemDialog"));
    ASSERT_NE(d, nullptr);
    auto* contada = d->findChild<QLineEdit*>(QStringLiteral("quantidadeContada"));
    auto* motivo = d->findChild<QLineEdit*>(QStringLiteral("motivoDivergencia"));
    auto* registrar = d->findChild<QPushButton*>(QStringLiteral("registrarContagem"));
    auto* erroContada = d->findChild<QLabel*>(QStringLiteral("quantidadeContadaErro"));
    auto* erroMotivo = d->findChild<QLabel*>(QStringLiteral("motivoDivergenciaErro"));
    EXPECT_EQ(contada->text(), QStringLiteral("1"));
    // Blank, negative or unreadable counts never reach the backend (an emptied field would zero the product).
    const struct
    {
        // The typed count and reason, then the text expected under each field. An empty expected
        // text means that field must show no error, so each case blames only the field at fault.
        const char* contada;
        const char* motivo;
        const char* erroContada;
        const char* erroMotivo;
    } recusados[] = {
        {"-1", "QUEBRA", "Saldo invalido", ""},
        {"", "QUEBRA", "Saldo invalido", ""},
        {"doze", "QUEBRA", "Saldo invalido", ""},
        {"12,5", "  ", "", "Informe o motivo"},
    };
    for (const auto& c : recusados) {
        SCOPED_TRACE(c.contada);
        contada->setText(QString::fromUtf8(c.contada));
        motivo->setText(QString::fromUtf8(c.motivo));
        registrar->click();
        // Leaves time for a request sent by mistake to reach the database before the stock is
        // read.
        QTest::qWait(50);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(erroContada->text(), QString::fromUtf8(c.erroContada));
        EXPECT_EQ(erroMotivo->text(), QString::fromUtf8(c.erroMotivo));
        EXPECT_DOUBLE_EQ(estoque(lampada), 1);
        // The labels are emptied so that the next case cannot pass on an error left over from this
        // one.
        erroContada->clear();
        erroMotivo->clear();
    }
    contada->setText(QStringLiteral("12,5"));
    motivo->setText(QStringLiteral("recontagem"));
    // The field puts the reason in capitals as it is set, and the stored note below carries that
    // form after "AJUSTE: ".
    EXPECT_EQ(motivo->text(), QStringLiteral("RECONTAGEM"));
    vt::screenshot(d, QStringLiteral("estoque_contagem"));
    esperarRecarga([&] { registrar->click(); });
    EXPECT_FALSE(aberto(QStringLiteral("contagemDialog")));
    // The count replaces the stock instead of being added to it: 1 becomes 12.5, recorded as an
    // entry because the count is higher.
    EXPECT_DOUBLE_EQ(estoque(lampada), 12.5);
    EXPECT_EQ(vt::sqlValue("select tipo || ' ' || observacao from estoque_movimentos where produto_id = $1 order by "
                           "created_at desc limit 1",
                           {lampada}),
              "ENTRADA_AJUSTE AJUSTE: RECONTAGEM");
    EXPECT_EQ(page->figuras().value(1), QStringLiteral("0")); // no longer below its minimum

    // Refused by the backend (no stock key): told in red, the dialog stays with what was typed. Without the key
    // the balances are not read either, so the count starts from the row read before.
    const QJsonObject caboLido = saldo(QStringLiteral("CABO"));
    // Comes after `caboLido` is read: once this user reloads, the page has no balances and `saldo`
    // would find no CABO.
    signIn(company.employees[0]);
    reload();
    EXPECT_TRUE(page->saldos().isEmpty());
    page->ajustar(caboLido);
    d = dialogo(QStringLiteral("contagemDialog"));
    ASSERT_NE(d, nullptr);
    d->findChild<QLineEdit*>(QStringLiteral("quantidadeContada"))->setText(QStringLiteral("4"));
    d->findChild<QLineEdit*>(QStringLiteral("motivoDivergencia"))->setText(QStringLiteral("X"));
    // Looked up again because this is a new dialog; the pointers taken from the first one must not
    // be used for it.
    registrar = d->findChild<QPushButton*>(QStringLiteral("registrarContagem"));
    registrar->click();
    EXPECT_TRUE(
        vt::waitUntil([&] { return message().startsWith(QStringLiteral("Ajuste nao permitido: ")); }, "recusado"));
    EXPECT_TRUE(d->isVisible());
    // The button must be usable again after a refusal, so the user can correct the count and
    // retry.
    EXPECT_TRUE(registrar->isEnabled());
    EXPECT_DOUBLE_EQ(estoque(cabo), 7);
    // The refusal leaves the dialog open, so the test closes it.
    d->reject();
}

// The count starts from the stock written as the field reads it (no thousands dot: "1.500" is refused there), so
// confirming it unchanged keeps the stock; typed quantities read or are refused as in every quantity field.
TEST_F(EstoqueTela, ACountStartsFromTheStockAsItsFieldReadsAndTypedQuantitiesReadAsEverywhere)
{
    // Both stocks are above 999, where a thousands dot could appear, one with decimals and one
    // without. They are inserted before the page loads so that its first read includes them.
    const std::string fita = produto("FITA", "1234.5", "1", "0", "");
    const std::string tubo = produto("TUBO", "1500", "1", "0", "");
    page = showPage(std::make_unique<EstoquePage>(), 1000, 700);
    // Opens the count of `nome`; with `texto`, types it; then a reason and "Registrar contagem".
    auto contar = [&](const QString& nome, const std::optional<QString>& texto) {
        page->ajustar(saldo(nome));
        // A QPointer because the dialog may be deleted once it closes; it then turns null instead
        // of dangling.
        QPointer<QDialog> d = dialogo(QStringLiteral("contagemDialog"));
        auto* contada = d->findChild<QLineEdit*>(QStringLiteral("quantidadeContada"));
        // Taken before any typing, so it is the text the dialog itself put in the field.
        const QString inicial = contada->text();
        if (texto)
            contada->setText(*texto);
        d->findChild<QLineEdit*>(QStringLiteral("motivoDivergencia"))->setText(QStringLiteral("CONFERIDO"));
        d->findChild<QPushButton*>(QStringLiteral("registrarContagem"))->click();
        return std::make_pair(inicial, d);
    };
    auto fechado = [](const QPointer<QDialog>& d) {
        // Closed means either deleted or just hidden, so both are accepted.
        return vt::waitUntil([&] { return !d || !d->isVisible(); }, "contagem registrada");
    };
    // Each tuple holds the name, the id, the text expected in the field and the stock expected
    // after confirming: 1234.5 must appear as "1234,5" and be stored as 1234.5 again.
    for (const auto& [nome, id, campo, valor] :
         {std::tuple{"FITA", fita, "1234,5", 1234.5}, std::tuple{"TUBO", tubo, "1500", 1500.0}}) {
        SCOPED_TRACE(nome);
        esperarRecarga([&] {
            // The click happens inside `esperarRecarga`, whose spy is already listening. With
            // `nullopt` the field is left untouched, and even an unchanged count must cause a
            // reload.
            const auto [inicial, d] = contar(QString::fromUtf8(nome), std::nullopt);
            EXPECT_EQ(inicial, QString::fromUtf8(campo));
            EXPECT_TRUE(fechado(d));
        });
        EXPECT_DOUBLE_EQ(estoque(id), valor);
    }
    // The last stock accepted. It moves with each accepted quantity, so a refused one is compared
    // with the stock just before it and not with the initial 1.
    double antes = estoque(lampada);
    for (const vt::QuantidadeDigitada& c : vt::quantidadesDigitadas()) {
        SCOPED_TRACE(c.texto);
        // A case with a value must be accepted and stored as that value; one without must be
        // refused with the dialog still open.
        if (c.valor) {
            esperarRecarga([&] { EXPECT_TRUE(fechado(contar(QStringLiteral("LAMPADA"), c.digitado()).second)); });
            EXPECT_DOUBLE_EQ(estoque(lampada), *c.valor);
            antes = *c.valor;
            continue;
        }
        const QPointer<QDialog> d = contar(QStringLiteral("LAMPADA"), c.digitado()).second;
        ASSERT_TRUE(d && d->isVisible());
        // When the shared table gives a reason for the refusal, the field shows it; an empty
        // reason means this dialog's own "Saldo invalido".
        EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("quantidadeContadaErro"))->text(),
                  *c.motivo ? QString::fromUtf8(c.motivo) : QStringLiteral("Saldo invalido"));
        EXPECT_DOUBLE_EQ(estoque(lampada), antes);
        // Closed before the next case, otherwise `dialogo` could find this dialog instead of the
        // new one.
        d->reject();
    }
}

// Each error of the count goes once its field is valid, not at any key while it is still wrong.
TEST_F(EstoqueTela, AFieldsErrorGoesOnceTheFieldIsValid)
{
    page = showPage(std::make_unique<EstoquePage>(), 1000, 700);
    // Each row names the error label and its message, then three entries: one that raises the
    // error, one that is valid, and one that is still wrong. "1.500" is refused as ambiguous,
    // "1500" is accepted, and "-5" is a different mistake that must not clear the message.
    const std::vector<vt::CampoComErro> tabela = {
        {"contagem", "quantidadeContadaErro", "Use 1500 ou 1.500,5", vt::digitar("quantidadeContada", "1.500"),
         vt::digitar("quantidadeContada", "1500"), vt::digitar("quantidadeContada", "-5")},
        {"contagem", "motivoDivergenciaErro", "Informe o motivo", vt::digitar("motivoDivergencia", " "),
         vt::digitar("motivoDivergencia", "conferido"), vt::digitar("motivoDivergencia", "   ")},
    };
    // The shared check is given three callbacks: open the dialog, submit it, close it. They ignore
    // the name they receive because both rows use the same dialog.
    vt::errosSomemAoCorrigir(
        tabela,
        [&](const std::string&) -> QWidget* {
            page->ajustar(saldo(QStringLiteral("LAMPADA")));
            return dialogo(QStringLiteral("contagemDialog"));
        },
        [](const std::string&, QWidget* w) {
            w->findChild<QPushButton*>(QStringLiteral("registrarContagem"))->click();
        },
        [](const std::string&, QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    // Correcting a field only clears its error; no count was recorded along the way.
    EXPECT_DOUBLE_EQ(estoque(lampada), 1);
}

TEST_F(EstoqueTela, ASaleIsReversedOnce)
{
    // Gives SetUp's sale its item line: 3 CABO at 10, matching both the exit of 3 and the total of
    // 30.
    vt::sqlAsSuperuser("insert into venda_balcao_itens (venda_id, tipo, produto_id, quantidade, valor_unitario, "
                       "valor_total) values ($1, 'PRODUTO', $2, 3, 10, 30)",
                       {venda, cabo});
    page = showPage(std::make_unique<EstoquePage>(), 1000, 700);
    page->abas()->setCurrentIndex(1);
    ASSERT_EQ(page->movimentos().size(), 1);
    const QJsonObject saida = page->movimentos().first();

    // "Cancelar" sends nothing; "Confirmar" waits for a reason.
    page->reverter(saida);
    QDialog* d = dialogo(QStringLiteral("motivoDialog"));
    ASSERT_NE(d, nullptr);
    // Checked first because the next line calls a method through the same cast, which is null for
    // any other kind of dialog.
    ASSERT_NE(qobject_cast<ThemedDialog*>(d), nullptr);
    EXPECT_EQ(qobject_cast<ThemedDialog*>(d)->title(), QStringLiteral("Estornar venda"));
    // Confirms with the reason still empty, which must keep the dialog open.
    d->findChild<QPushButton*>(QStringLiteral("confirmarMotivo"))->click();
    QTest::qWait(50);
    EXPECT_TRUE(d->isVisible());
    d->reject();
    // Gives a request time to arrive, so that a stock still at 7 shows that cancelling sent
    // nothing.
    QTest::qWait(100);
    EXPECT_DOUBLE_EQ(estoque(cabo), 7);

    // Clicking the card's button asks again; with a reason the stock comes back, once.
    const QRect area = page->listaMovimentos()->areaAcao(0);
    // The click goes to the viewport, which receives a scroll area's mouse events, at the spot the
    // list reports for row 0's action.
    QTest::mouseClick(page->listaMovimentos()->viewport(), Qt::LeftButton, {}, area.center());
    d = dialogo(QStringLiteral("motivoDialog"));
    ASSERT_NE(d, nullptr);
    // The outer spaces are dropped before storing: the note checked below is "ESTORNO: troca".
    // Unlike the count's reason, it keeps its lower case.
    d->findChild<QPlainTextEdit*>(QStringLiteral("motivoObrigatorio"))->setPlainText(QStringLiteral(" troca "));
    vt::screenshot(d, QStringLiteral("estoque_motivo"));
    d->findChild<QPushButton*>(QStringLiteral("confirmarMotivo"))->click();
    EXPECT_TRUE(vt::waitUntil([&] { return message() == QStringLiteral("Operacao realizada e estoque atualizado."); },
                              "estornado"));
    // The 3 units sold are back: 7 + 3 = 10. The movements are read next with no further wait, so
    // they must already be reloaded when the success message shows.
    EXPECT_DOUBLE_EQ(estoque(cabo), 10);
    ASSERT_EQ(page->movimentos().size(), 2);
    EXPECT_EQ(page->movimentos().first().value(QStringLiteral("observacao")).toString(),
              QStringLiteral("ESTORNO: troca"));
    // The reversal's own movement offers nothing, nor does the reversed sale's exit; the backend refuses anyway.
    EXPECT_EQ(page->listaMovimentos()->linha(0).acao, QString());
    EXPECT_EQ(page->listaMovimentos()->linha(1).acao, QString());
    // Row 1 is the original exit. Calling `reverter` directly gets past the missing button; the
    // exit has an origin, so the dialog still opens and the refusal has to come from the backend.
    page->reverter(page->movimentos().at(1));
    d = dialogo(QStringLiteral("motivoDialog"));
    ASSERT_NE(d, nullptr);
    d->findChild<QPlainTextEdit*>(QStringLiteral("motivoObrigatorio"))->setPlainText(QStringLiteral("de novo"));
    d->findChild<QPushButton*>(QStringLiteral("confirmarMotivo"))->click();
    EXPECT_TRUE(
        vt::waitUntil([&] { return message().startsWith(QStringLiteral("Operacao nao permitida: ")); }, "recusado"));
    EXPECT_TRUE(message().contains(QStringLiteral("ja foi estornado"))) << message().toStdString();
    // A second reversal would have made it 13.
    EXPECT_DOUBLE_EQ(estoque(cabo), 10);
}

// A cancelled sale gave its stock back: its exits offer no reversal (the backend would refuse it).
TEST_F(EstoqueTela, ACancelledSalesExitsOfferNoReversal)
{
    vt::sqlAsSuperuser("insert into venda_balcao_itens (venda_id, tipo, produto_id, quantidade, valor_unitario, "
                       "valor_total) values ($1, 'PRODUTO', $2, 3, 10, 30)",
                       {venda, cabo});
    // A second sale that stays live, so the test can tell its exit from the cancelled sale's.
    const auto outra = vt::sqlValue(
        "insert into vendas_balcao (empresa_id, valor_total) values ($1, 10) returning id::text", {company.id});
    movimentar(lampada, "-1", "SAIDA_VENDA", "VENDA_BALCAO", outra, "VENDA");
    // Cancelled through the backend's own function as the company's administrator, so the entry
    // that returns the stock is written by it and not by the test.
    const auto r =
        vt::sqlAsUser(company.admin.authUserId,
                      "select public.cancelar_venda_rapida_configuravel($1::uuid, 'desistiu')::text", {venda});
    ASSERT_TRUE(r.ok) << r.message;
    page = showPage(std::make_unique<EstoquePage>(), 1000, 700);
    page->abas()->setCurrentIndex(1);
    // The two exits plus the entry made by the cancellation.
    ASSERT_EQ(page->movimentos().size(), 3);
    QStringList tipos, acoes;
    // One index serves both the page's data and the list, which relies on the two keeping the same
    // order.
    for (int i = 0; i < page->movimentos().size(); ++i) {
        tipos << page->movimentos().at(i).value(QStringLiteral("tipo")).toString();
        acoes << page->listaMovimentos()->linha(i).acao;
    }
    EXPECT_EQ(tipos, (QStringList{"ENTRADA_CANCELAMENTO_VENDA", "SAIDA_VENDA", "SAIDA_VENDA"}));
    EXPECT_EQ(acoes, (QStringList{"", "Estornar", ""})); // only the other, live sale's exit
}

TEST_F(EstoqueTela, AReceivedPurchaseIsReturnedOnce)
{
    const auto fornecedor = vt::sqlValue("insert into fornecedores (empresa_id, nome) values ($1, 'FORN') returning "
                                         "id::text",
                                         {company.id});
    // The id is generated beforehand so it can go into the JSON below and be used at the end to
    // read the purchase back.
    const auto compra = vt::sqlValue("select gen_random_uuid()::text");
    // Saving the purchase as already received puts its 4 units into stock, taking PARADO from 0 to
    // 4.
    const auto salva =
        vt::sqlAsUser(company.admin.authUserId, "select public.salvar_compra_produtos($1::jsonb, $2::jsonb)::text",
                      {"{\"id\":\"" + compra + "\",\"fornecedor_id\":\"" + fornecedor +
                           "\",\"data_compra\":\"2026-03-10\",\"status\":\"RECEBIDA\",\"tipo_pagamento\":\"A_VISTA\"}",
                       "[{\"produto_id\":\"" + parado + "\",\"quantidade\":4,\"valor_unitario\":2}]"});
    ASSERT_TRUE(salva.ok) << salva.message;
    ASSERT_DOUBLE_EQ(estoque(parado), 4);
    page = showPage(std::make_unique<EstoquePage>(), 1000, 700);
    page->abas()->setCurrentIndex(1);
    // The newest movement is the purchase's entry. Its action reads "Devolver", where a sale's
    // exit reads "Estornar", though both go through `reverter` and the same reason dialog.
    ASSERT_EQ(page->listaMovimentos()->linha(0).acao, QStringLiteral("Devolver"));
    page->reverter(page->movimentos().first());
    QDialog* d = dialogo(QStringLiteral("motivoDialog"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(qobject_cast<ThemedDialog*>(d)->title(), QStringLiteral("Devolver compra"));
    d->findChild<QPlainTextEdit*>(QStringLiteral("motivoObrigatorio"))->setPlainText(QStringLiteral("avaria"));
    d->findChild<QPushButton*>(QStringLiteral("confirmarMotivo"))->click();
    EXPECT_TRUE(vt::waitUntil([&] { return message() == QStringLiteral("Operacao realizada e estoque atualizado."); },
                              "devolvida"));
    // The 4 units received leave again.
    EXPECT_DOUBLE_EQ(estoque(parado), 0);
    // The purchase itself is marked as returned, besides the stock going back.
    EXPECT_EQ(vt::sqlValue("select estoque_devolvido::text from compras_produtos where id = $1", {compra}), "true");
    // The return's own movement offers nothing.
    EXPECT_EQ(page->movimentos().first().value(QStringLiteral("tipo")).toString(),
              QStringLiteral("SAIDA_DEVOLUCAO_COMPRA"));
    EXPECT_EQ(page->listaMovimentos()->linha(0).acao, QString());
}

} // namespace
