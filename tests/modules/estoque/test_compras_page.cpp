// The purchases screen against the test backend: the new form's defaults and checks, a purchase saved through
// the form (after a failed try) and again as received entering stock once, frozen lines, the lines that cannot
// be read, the paid-instalment refusal, the delete rules, the quick product under the purchases' key, and a
// product line or quick product answered twice (double click, Enter with a click) taken once.
#include "screen_test.h"

#include "duplo_aceite.h"

#include "backend/supabase_client.h"
#include "core/numero_br.h"
#include "core/tutorial_service.h"
#include "estoque/compras_form.h"
#include "estoque/compras_produtos_page.h"
#include "estoque/core/compras_regras.h"
#include "platform/clock.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/themed_dialog.h"
#include "sql_value.h"
#include "widgets/page_parts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

using vt::waitUntil;

// What the widget shows once its pending layout has run.
void screenshot(QWidget* w, const char* nome)
{
    // Layout changes wait in the event queue, so a picture taken before this call could still show
    // the old geometry.
    QApplication::processEvents();
    vt::screenshot(w, QString::fromLatin1(nome));
}

// Fixture for the purchases screen. A test assigns `page` from abrir() first, because
// formulario(), dialogo() and salvarEEsperar() all dereference it. Widgets are then driven by
// object name, and results are read back by SQL, so what the screen shows and what the database
// holds are checked apart.
class ComprasTela : public vt::PageScreenTest<ComprasProdutosPage>
{
protected:
    vt::CompanyOptions companyOptions() const override
    {
        // One employee whose sole listed permission is the purchases' key; the quick product test
        // signs in as this employee.
        return {.employees = {{.perfil = "TECNICO", .permissoes = {"compras_produtos"}}}};
    }

    void SetUp() override
    {
        // The base set-up has to run first: the inserts below need the company it provides.
        vt::PageScreenTest<ComprasProdutosPage>::SetUp();
        // The clock is fixed so that dates filled in by the form can be compared with literals
        // such as 10/03/2026.
        setNow(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
        fornecedor = vt::sqlValue("insert into fornecedores (empresa_id, nome) values ($1, 'ELETRO SUL') "
                                  "returning id::text",
                                  {company.id});
        // Cost 7.5 and stock 0 are what later checks rest on: the picker must read "Custo: R$
        // 7,50", and receiving 3 units must leave exactly 3.000.
        produto = vt::sqlValue("insert into produtos (empresa_id, nome, unidade, custo, estoque_atual) values "
                               "($1, 'CABO', 'UN', 7.5, 0) returning id::text",
                               {company.id});
        // Marked before a page is shown. The test that signs in as the employee marks it again
        // after its signIn.
        TutorialService::complete(QStringLiteral("compra_produtos"));
    }

    std::unique_ptr<ComprasProdutosPage> abrir(int largura = 1000)
    {
        return showPage(std::make_unique<ComprasProdutosPage>(), largura, 700);
    }

    // Without an argument this opens a new purchase, with a row from the list it opens that
    // purchase for editing. The form is handed over by the page's signal rather than returned by
    // abrirFormulario, hence the wait for a pointer that is also visible. The QPointer turns null
    // when the form is destroyed, so callers assert it before use.
    QPointer<CompraForm> formulario(std::optional<QJsonObject> compra = {})
    {
        QPointer<CompraForm> form;
        QObject::connect(page.get(), &ComprasProdutosPage::formularioAberto, page.get(),
                         [&form](CompraForm* f) { form = f; });
        page->abrirFormulario(std::move(compra));
        waitUntil([&] { return form && form->isVisible(); }, "formulario aberto");
        return form;
    }

    // The visible dialog of that name over the form.
    template <typename W = ThemedDialog> W* dialogo(const QString& nome)
    {
        // Stays null when no such dialog shows up in time, so callers assert the result. Hidden
        // dialogs of the same name can still be children of the page, which is why visibility
        // decides and not the name alone.
        W* achado = nullptr;
        waitUntil(
            [&] {
                for (auto* d : page->findChildren<W*>(nome))
                    if (d->isVisible())
                        achado = d;
                return achado != nullptr;
            },
            "dialogo aberto");
        return achado;
    }

    template <typename W> static W* campo(QWidget* w, const char* nome)
    {
        auto* c = w->findChild<W*>(QString::fromLatin1(nome));
        // ASSERT needs a void function, so a missing widget is recorded here by name and the null
        // pointer still goes back to the caller.
        EXPECT_TRUE(c) << nome;
        return c;
    }

    // Reads the label under a field; empty text means the field has no error.
    static QString erro(QWidget* w, const char* nome) { return campo<QLabel>(w, nome)->text(); }

    void salvarEEsperar(CompraForm* form)
    {
        // The spy is set up before the click so that a reload finishing during the click is
        // counted too. Waiting for the reload, not just for the save, means filtradas() holds the
        // stored state when this returns.
        QSignalSpy carregou(page.get(), &CatalogoPage::carregamentoConcluido);
        campo<QPushButton>(form, "salvarCompra")->click();
        EXPECT_TRUE(waitUntil([&] { return carregou.count() > 0; }, "salvo e recarregado"));
    }

    // Picks the product in "Consultar produto" and gives quantity and value.
    void adicionarPeloSeletor(CompraForm* form, const QString& qtd, const QString& valor)
    {
        // Walks the user's path: picker, product, detail dialog, new line. A failed ASSERT in here
        // leaves this helper only, and the calling test goes on.
        campo<QPushButton>(form, "consultarProdutoCompra")->click();
        // Held by QPointer because the picker may already be destroyed when its closing is checked
        // at the end.
        QPointer<ThemedDialog> seletor = dialogo(QStringLiteral("consultarProduto"));
        ASSERT_TRUE(seletor);
        auto* lista = campo<QListWidget>(seletor, "listaProdutosCompra");
        ASSERT_GE(lista->count(), 1);
        // The text holds for the product as SetUp leaves it, so this helper fits only while the
        // stock is still 0.
        EXPECT_EQ(lista->item(0)->text(), "CABO\nEstoque: 0 UN - Custo: R$ 7,50");
        screenshot(seletor, "compra_consultar_produto");
        // The signal is emitted directly, which runs the picker's handler without working out
        // where the item lies on screen.
        emit lista->itemClicked(lista->item(0));
        ThemedDialog* detalhe = dialogo(QStringLiteral("detalheProdutoCompra"));
        ASSERT_TRUE(detalhe);
        EXPECT_EQ(campo<QLineEdit>(detalhe, "quantidadeDetalhe")->text(), "1");
        EXPECT_EQ(campo<QLineEdit>(detalhe, "valorDetalhe")->text(), "7,5"); // the product's cost
        campo<QLineEdit>(detalhe, "quantidadeDetalhe")->setText(qtd);
        campo<QLineEdit>(detalhe, "valorDetalhe")->setText(valor);
        // Counted before the click, so the wait works for the first line as well as for a fifth
        // one.
        const auto antes = form->linhas().size();
        campo<QPushButton>(detalhe, "adicionarDetalhe")->click();
        waitUntil([&] { return form->linhas().size() > antes; }, "linha escolhida");
        EXPECT_TRUE(!seletor || !seletor->isVisible());
    }

    // Binds the company's id as $1, so the query has to use that parameter; queries by product or
    // purchase id call vt::sqlValue themselves.
    std::string sql(const std::string& s) { return vt::sqlValue(s, {company.id}); }

    // Ids as the text the inserts returned. The combo boxes carry the same ids as item data, which
    // is how findData locates the supplier.
    std::string fornecedor;
    std::string produto;
};

TEST_F(ComprasTela, ANewFormStartsWithItsDefaultsAndChecksTheInstalments)
{
    // The steps share one form and build on each other: defaults first, then the receipt date,
    // then the instalments, and last the missing lines.
    page = abrir();
    QPointer<CompraForm> form = formulario();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->title(), "Nova compra de produtos");
    EXPECT_EQ(campo<QComboBox>(form, "statusCompra")->currentText(), "Pendente");
    EXPECT_EQ(campo<QComboBox>(form, "pagamentoCompra")->currentText(), "A vista");
    // Instalments and due date have no use in a cash purchase; they stay hidden until "FATURADA"
    // is chosen further down.
    EXPECT_FALSE(campo<QLineEdit>(form, "parcelasCompra")->isVisible());
    EXPECT_FALSE(campo<QLineEdit>(form, "vencimentoCompra")->isVisible());
    EXPECT_EQ(campo<QLineEdit>(form, "dataCompra")->text(), "10/03/2026");
    // Unlike the purchase date, the receipt date starts empty, since a pending purchase has not
    // arrived yet.
    EXPECT_EQ(campo<QLineEdit>(form, "dataRecebimento")->text(), "");
    EXPECT_TRUE(campo<QCheckBox>(form, "ativoCompra")->isChecked());
    EXPECT_TRUE(campo<QLabel>(form, "semProdutosCompra")->isVisible());
    EXPECT_EQ(campo<QLabel>(form, "totalCompra")->text(), "R$ 0,00");
    screenshot(form, "compra_formulario_nova");

    // "Recebida" fills an empty receipt date with today; going back leaves it.
    auto* status = campo<QComboBox>(form, "statusCompra");
    // Statuses are picked by their stored code, so the test does not depend on the labels shown.
    status->setCurrentIndex(status->findData("RECEBIDA"));
    EXPECT_EQ(campo<QLineEdit>(form, "dataRecebimento")->text(), "10/03/2026");
    status->setCurrentIndex(status->findData("PENDENTE"));
    EXPECT_EQ(campo<QLineEdit>(form, "dataRecebimento")->text(), "10/03/2026");
    // Two days later, a refill would read 12/03/2026 and so can be told apart from the date that
    // was kept.
    setNow(QDateTime(QDate(2026, 3, 12), QTime(9, 0)));
    status->setCurrentIndex(status->findData("RECEBIDA"));
    EXPECT_EQ(campo<QLineEdit>(form, "dataRecebimento")->text(), "10/03/2026"); // a date present stays

    // Invoiced: the instalments read as a whole number from 1 to 60.
    auto* pagamento = campo<QComboBox>(form, "pagamentoCompra");
    pagamento->setCurrentIndex(pagamento->findData("FATURADA"));
    EXPECT_TRUE(campo<QLineEdit>(form, "parcelasCompra")->isVisible());
    auto* fornecedores = campo<QComboBox>(form, "fornecedorCompra");
    // With a supplier chosen, the missing lines are what is left to stop the save once the
    // instalments read 60.
    fornecedores->setCurrentIndex(fornecedores->findData(QString::fromStdString(fornecedor)));
    // 0 and 61 lie just outside the range and 60 is its upper end. 60 has to stay last: it clears
    // the instalment check, so its click is the one that reaches the message about missing
    // products expected after the loop.
    const struct
    {
        const char* texto;
        const char* erro;
    } casos[] = {{"0", "Use 1 a 60"}, {"61", "Use 1 a 60"},  {"abc", "Use 1 a 60"},
                 {"", "Use 1 a 60"},  {"1,5", "Use 1 a 60"}, {"60", ""}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        campo<QLineEdit>(form, "parcelasCompra")->setText(QString::fromUtf8(c.texto));
        campo<QPushButton>(form, "salvarCompra")->click();
        EXPECT_EQ(erro(form, "parcelasCompraErro"), QString::fromUtf8(c.erro));
        EXPECT_TRUE(form->isVisible());
    }
    // Past the checks, a purchase without lines stops before anything is written.
    EXPECT_EQ(message(), "Informe ao menos um produto com quantidade.");
    EXPECT_EQ(sql("select count(*)::text from compras_produtos where empresa_id = $1"), "0");
    form->resize(560, 700);
    screenshot(form, "compra_formulario_faturada_estreita");
}

// "Data recebimento" has no format label: a date typed there is taken like in every date field. An impossible
// one is named under it and keeps the purchase unsaved; corrected, the line goes before the next save.
TEST_F(ComprasTela, TypedDatesAreTakenAndTheirErrorGoesOnceCorrected)
{
    page = abrir();
    QPointer<CompraForm> form = formulario();
    ASSERT_TRUE(form);
    auto* fornecedores = campo<QComboBox>(form, "fornecedorCompra");
    fornecedores->setCurrentIndex(fornecedores->findData(QString::fromStdString(fornecedor)));
    // With a supplier and a line in place, the dates are the one thing that can hold back the
    // saves below.
    adicionarPeloSeletor(form, "1", "5");
    for (const char* nome : {"dataCompra", "dataRecebimento"}) {
        SCOPED_TRACE(nome);
        auto* data = campo<QLineEdit>(form, nome);
        EXPECT_FALSE(data->isReadOnly());
        // The purchase date of a new form is already filled, and the typed digits would otherwise
        // be mixed with it.
        data->clear();
        data->setFocus();
        // Eight digits without slashes, closed with Return, must end up as 09/03/2026.
        QTest::keyClicks(data, QStringLiteral("09032026"));
        QTest::keyClick(data, Qt::Key_Return);
        EXPECT_EQ(data->text(), QStringLiteral("09/03/2026"));
    }
    auto* recebimento = campo<QLineEdit>(form, "dataRecebimento");
    // Well formed but not in the calendar, so a check of the format alone would let it through.
    recebimento->setText(QStringLiteral("31/02/2026"));
    campo<QPushButton>(form, "salvarCompra")->click();
    EXPECT_EQ(erro(form, "dataRecebimentoErro"), QStringLiteral("Data inválida"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(sql("select count(*)::text from compras_produtos where empresa_id = $1"), "0");
    screenshot(form, "compra_data_invalida");
    // Editing is not enough to clear the error: "31/02/202" is still no date and keeps the line,
    // while "11/03/2026" removes it at once, with no click on save in between.
    recebimento->setText(QStringLiteral("31/02/202"));
    EXPECT_EQ(erro(form, "dataRecebimentoErro"), QStringLiteral("Data inválida"));
    recebimento->setText(QStringLiteral("11/03/2026"));
    EXPECT_EQ(erro(form, "dataRecebimentoErro"), QString());
    salvarEEsperar(form);
    // Day and month must not be swapped: the typed 09/03/2026 has to be stored as 2026-03-09, not
    // as 3 September.
    EXPECT_EQ(sql("select data_compra::text || ' ' || data_recebimento::text from compras_produtos "
                  "where empresa_id = $1"),
              "2026-03-09 2026-03-11");
}

TEST_F(ComprasTela, APurchaseSavedAgainAsReceivedEntersStockOnce)
{
    // Follows one purchase through a failed save, receipt, editing, refused deletion and
    // deactivation. Each stage works on what the stage before left in the database, so the order
    // matters.
    page = abrir();
    QPointer<CompraForm> form = formulario();
    ASSERT_TRUE(form);
    // The form has its id before anything is saved. The stored row must carry this same id after
    // the failed try and the retry, which is what ties both tries to one purchase.
    const QString id = form->compraId();
    auto* fornecedores = campo<QComboBox>(form, "fornecedorCompra");
    fornecedores->setCurrentIndex(fornecedores->findData(QString::fromStdString(fornecedor)));
    // Typed in lower case; the stored document and the payable's description are expected as "NF
    // 55".
    campo<QLineEdit>(form, "documentoCompra")->setText("nf 55");
    adicionarPeloSeletor(form, "3", "10,50");
    ASSERT_EQ(form->linhas().size(), 1);
    EXPECT_EQ(campo<QLineEdit>(form, "produtoLinha")->text(), "CABO");
    // 3 x 10,50 = 31,50.
    EXPECT_EQ(campo<QLabel>(form, "totalCompra")->text(), "R$ 31,50");

    // An unreadable unit value is refused under its field.
    campo<QLineEdit>(form, "valorLinha")->setText("10,5x");
    campo<QPushButton>(form, "salvarCompra")->click();
    EXPECT_EQ(erro(form, "valorLinhaErro"), "Valor invalido");
    // The value is put right again, so that the next save gets as far as the server.
    campo<QLineEdit>(form, "valorLinha")->setText("10,50");
    auto* status = campo<QComboBox>(form, "statusCompra");
    // This also fills the empty receipt date with the fixed day, which is the 2026-03-10 read from
    // the database below.
    status->setCurrentIndex(status->findData("RECEBIDA"));
    screenshot(form, "compra_formulario_preenchida");

    // The first try fails (connection lost): nothing is written and the form keeps everything.
    connectClient(false);
    campo<QPushButton>(form, "salvarCompra")->click();
    // The failure arrives after the click returns, so it is waited for. Only the prefix is
    // compared, because the rest is the connection's own error text.
    waitUntil([&] { return message().startsWith("Erro ao salvar compra: "); }, "falha ao salvar");
    EXPECT_TRUE(form->isVisible());
    connectClient(true);
    salvarEEsperar(form);
    EXPECT_EQ(message(), "Compra cadastrada com sucesso.");
    // One row after two tries: the failed one left nothing behind.
    EXPECT_EQ(sql("select count(*)::text from compras_produtos where empresa_id = $1"), "1");
    // estoque_aplicado is the flag that records the entry into stock; the rules on status and
    // deletion further down depend on it.
    EXPECT_EQ(sql("select id::text || ' ' || numero_documento || ' ' || data_recebimento::text || ' ' || "
                  "estoque_aplicado::text from compras_produtos where empresa_id = $1"),
              id.toStdString() + " NF 55 2026-03-10 true");
    // The column prints three decimals, so "3.000" means three units, not three thousand.
    EXPECT_EQ(vt::sqlValue("select estoque_atual::text from produtos where id = $1", {produto}), "3.000");
    // Cash: one payable due on the purchase date.
    EXPECT_EQ(sql("select string_agg(descricao || ' ' || vencimento::text || ' ' || valor_total::text, '; ') from "
                  "despesas where empresa_id = $1 and status = 'PENDENTE'"),
              "COMPRA NF 55 - PARCELA 1/1 2026-03-10 31.50");
    ASSERT_EQ(page->filtradas().size(), 1);
    screenshot(page.get(), "compras_page_1000");

    // Opened again: lines frozen; it must stay received; saved as received, the stock does not move again.
    QPointer<CompraForm> edicao = formulario(page->filtradas().first());
    ASSERT_TRUE(edicao);
    // emEstoque() goes with the frozen state checked next: quantity, picker, quick product and
    // line removal are all disabled.
    EXPECT_TRUE(edicao->emEstoque());
    EXPECT_EQ(campo<QLineEdit>(edicao, "quantidadeLinha")->text(), "3");
    EXPECT_FALSE(campo<QLineEdit>(edicao, "quantidadeLinha")->isEnabled());
    EXPECT_FALSE(campo<QPushButton>(edicao, "consultarProdutoCompra")->isEnabled());
    EXPECT_FALSE(campo<QPushButton>(edicao, "novoProdutoCompra")->isEnabled());
    EXPECT_FALSE(edicao->findChild<QWidget*>("removerLinha")->isEnabled());
    auto* statusEdicao = campo<QComboBox>(edicao, "statusCompra");
    // The status box itself still accepts "PENDENTE"; the refusal comes when saving, and its
    // message is there as soon as the click returns.
    statusEdicao->setCurrentIndex(statusEdicao->findData("PENDENTE"));
    campo<QPushButton>(edicao, "salvarCompra")->click();
    EXPECT_EQ(message(), "Esta compra ja entrou no estoque e deve permanecer recebida.");
    statusEdicao->setCurrentIndex(statusEdicao->findData("RECEBIDA"));
    screenshot(edicao, "compra_formulario_em_estoque");
    // Saving with the status back at received takes the update path, as the different success
    // message shows.
    salvarEEsperar(edicao);
    EXPECT_EQ(message(), "Compra atualizada com sucesso.");
    // Still 3.000: a second entry would have made it 6.000. The single movement for this purchase
    // confirms the same from the log.
    EXPECT_EQ(vt::sqlValue("select estoque_atual::text from produtos where id = $1", {produto}), "3.000");
    EXPECT_EQ(vt::sqlValue("select count(*)::text from estoque_movimentos where origem_id = $1", {id.toStdString()}),
              "1");

    // In stock: not deleted, and not asked; switched off, the goods stay and so does its unpaid payable.
    const QJsonObject row = page->filtradas().first();
    // No answer is queued for a question here, because the refusal has to come before the user is
    // asked to confirm.
    vt::wait(page->excluir(row));
    EXPECT_EQ(message(), "Compra recebida nao pode ser excluida.");
    EXPECT_TRUE(Dialogs::askedForTests().isEmpty());
    // The second action switches the purchase on or off, and its text follows the row's state:
    // "Desativar" while active, "Ativar" afterwards.
    ASSERT_EQ(page->acoes(row).size(), 3);
    EXPECT_EQ(page->acoes(row)[1].texto, "Desativar");
    vt::wait(page->alternarAtivo(row));
    EXPECT_EQ(sql("select ativo::text from compras_produtos where empresa_id = $1"), "false");
    EXPECT_EQ(sql("select status from despesas where empresa_id = $1"), "PENDENTE");
    // The row is fetched again from the page, since `row` is a copy from before the change and
    // still says active.
    EXPECT_EQ(page->acoes(page->filtradas().first())[1].texto, "Ativar");
    page->resize(600, 700);
    screenshot(page.get(), "compras_page_600");
}

// Typed fractional quantities and prices whose products end in half a cent: the total the form shows, the lines
// it sends and the purchase stored (read back over the API) agree to the cent, each line rounded, then summed.
TEST_F(ComprasTela, TypedLinesAddUpTheSameOnScreenSentAndStored)
{
    page = abrir();
    QPointer<CompraForm> form = formulario();
    ASSERT_TRUE(form);
    auto* fornecedores = campo<QComboBox>(form, "fornecedorCompra");
    fornecedores->setCurrentIndex(fornecedores->findData(QString::fromStdString(fornecedor)));
    // Traced by hand: 2,5 x 3,33 = 8,325 gives 8,33, twice; 0,333 x 10,01 = 3,33333 gives 3,33; 7
    // x 0,99 = 6,93; 1,005 x 0,01 = 0,01005 gives 0,01.
    const struct
    {
        const char* quantidade;
        const char* valor;
    } linhas[] = {{"2,5", "3,33"}, {"2,5", "3,33"}, {"0,333", "10,01"}, {"7", "0,99"}, {"1,005", "0,01"}};
    // The same product is picked five times and must give five separate lines, not one with the
    // quantities merged.
    for (const auto& l : linhas)
        adicionarPeloSeletor(form, QString::fromLatin1(l.quantidade), QString::fromLatin1(l.valor));
    ASSERT_EQ(form->linhas().size(), 5);
    // 8,33 + 8,33 + 3,33 + 6,93 + 0,01; unrounded lines would sum to 26,92.
    EXPECT_EQ(campo<QLabel>(form, "totalCompra")->text(), "R$ 26,93");

    // Adds up the line totals as a save would send them. The sum is compared as formatted money,
    // so tiny binary fractions in the doubles do not matter.
    double enviado = 0;
    for (const QJsonValue& i : Compras::itensParaSalvar(form->linhas()))
        enviado += i.toObject().value("valor_total").toDouble();
    EXPECT_EQ(NumeroBr::moeda(enviado), "R$ 26,93");

    // The id is read before saving, as the form may be gone afterwards.
    const QString id = form->compraId();
    salvarEEsperar(form);
    EXPECT_EQ(message(), "Compra cadastrada com sucesso.");
    // Read through the client the application uses, so the trip through JSON is part of what is
    // checked.
    const QJsonObject gravada = vt::wait(sb::SupabaseClient::instance()
                                             .from(QStringLiteral("compras_produtos"))
                                             .select(QStringLiteral("valor_total"))
                                             .eq(QStringLiteral("id"), id)
                                             .single());
    EXPECT_EQ(NumeroBr::moeda(NumeroBr::valor(gravada.value("valor_total"))), "R$ 26,93");
    // The same amount as exact text straight from the database, with no double in between.
    EXPECT_EQ(vt::sqlValue("select valor_total::text from compras_produtos where id = $1", {id.toStdString()}),
              "26.93");
}

TEST_F(ComprasTela, LinesThatCannotBeReadKeepThePurchaseClosed)
{
    // The purchase and its line are written directly by SQL, so no form has been involved before
    // the one under test.
    const auto compra = vt::sqlValue("insert into compras_produtos (empresa_id, fornecedor_id, data_compra) values "
                                     "($1, $2, '2026-03-01') returning id::text",
                                     {company.id, fornecedor});
    vt::sqlAsSuperuser("insert into compras_produtos_itens (compra_id, produto_id, quantidade, valor_unitario) values "
                       "($1, $2, 2, 5)",
                       {compra, produto});
    page = abrir();
    // The list is loaded while the connection is up. Cutting it only after this makes the reading
    // of the lines fail and not that of the page.
    ASSERT_EQ(page->filtradas().size(), 1);
    connectClient(false);
    QSignalSpy abriu(page.get(), &ComprasProdutosPage::formularioAberto);
    // Waits for the opening itself to finish; formulario() would wait for a form that must not
    // appear here.
    vt::wait(page->abrirFormulario(page->filtradas().first()));
    EXPECT_TRUE(message().startsWith("Erro ao carregar itens da compra: ")) << message().toStdString();
    // A form opened without its lines would show the purchase as if it had none, so it must not
    // open at all.
    EXPECT_EQ(abriu.count(), 0);
    connectClient(true);
}

TEST_F(ComprasTela, APaidInstalmentRefusalReadsAsTheServerSendsIt)
{
    page = abrir();
    QPointer<CompraForm> form = formulario();
    ASSERT_TRUE(form);
    auto* fornecedores = campo<QComboBox>(form, "fornecedorCompra");
    fornecedores->setCurrentIndex(fornecedores->findData(QString::fromStdString(fornecedor)));
    // The line is added directly, without the picker: product id, name, quantity and unit value,
    // the last two as typed text. 2 x 5 makes the 10.00 expected later.
    form->adicionarLinha({QString::fromStdString(produto), "CABO", "2", "5"});
    salvarEEsperar(form);
    // Stands in for a payment of 1 out of 10, which leaves the payable partly paid.
    vt::sqlAsSuperuser("update despesas set valor_pago = 1, status = 'PARCIAL' where empresa_id = $1", {company.id});

    QPointer<CompraForm> edicao = formulario(page->filtradas().first());
    ASSERT_TRUE(edicao);
    EXPECT_EQ(campo<QLineEdit>(edicao, "valorLinha")->text(), "5");
    // Going from 2 to 4 would raise the total to 20.00, so the 10.00 read below shows that nothing
    // of the change was stored.
    campo<QLineEdit>(edicao, "quantidadeLinha")->setText("4");
    // Clears the message of the first save; otherwise the wait below would end at once on that old
    // text.
    MessageBar::show(QString());
    campo<QPushButton>(edicao, "salvarCompra")->click();
    waitUntil([&] { return !message().isEmpty(); }, "recusa");
    EXPECT_EQ(message(), "Erro ao salvar compra: Compra com parcela paga: ajuste os pagamentos no financeiro.");
    EXPECT_TRUE(edicao->isVisible());
    EXPECT_EQ(sql("select valor_total::text from compras_produtos where empresa_id = $1"), "10.00");

    // Not deleted either: the server's refusal in Portuguese.
    edicao->reject();
    // The answer is queued before excluir() runs. This purchase never entered stock, so the
    // confirmation is reached and the refusal comes from the server afterwards.
    Dialogs::answerNext(1);
    vt::wait(page->excluir(page->filtradas().first()));
    EXPECT_EQ(message(), "Erro ao excluir compra: Compra com parcela paga nao pode ser excluida.");
    EXPECT_EQ(sql("select count(*)::text from compras_produtos where empresa_id = $1"), "1");
}

TEST_F(ComprasTela, AQuickProductIsCreatedUnderThePurchasesKey)
{
    // The category is inserted before the page is built, so the form has it on offer when the
    // quick product asks for one.
    const auto categoria = vt::sqlValue("insert into categorias_produto (empresa_id, nome) values ($1, 'SENSORES') "
                                        "returning id::text",
                                        {company.id});
    // Signing in comes before the page is created, so everything from here on runs with the
    // employee's single permission.
    signIn(company.employees.at(0));
    TutorialService::complete(QStringLiteral("compra_produtos"));
    page = abrir(600);
    screenshot(page.get(), "compras_page_600_vazia");
    QPointer<CompraForm> form = formulario();
    ASSERT_TRUE(form);
    campo<QPushButton>(form, "novoProdutoCompra")->click();
    ThemedDialog* rapido = dialogo(QStringLiteral("produtoRapido"));
    ASSERT_TRUE(rapido);
    EXPECT_EQ(campo<QLineEdit>(rapido, "unidadeProdutoRapido")->text(), "UN");
    // One click on the empty dialog must report both missing fields, not just the first.
    campo<QPushButton>(rapido, "salvarProdutoRapido")->click();
    EXPECT_EQ(erro(rapido, "nomeProdutoRapidoErro"), "Informe o nome");
    EXPECT_EQ(erro(rapido, "categoriaProdutoRapidoErro"), "Selecione a categoria");
    // Typed in lower case, as is the unit "cx" below; both are expected in capitals on the saved
    // product.
    campo<QLineEdit>(rapido, "nomeProdutoRapido")->setText("sensor ir");
    auto* cat = campo<QComboBox>(rapido, "categoriaProdutoRapido");
    // With name and category in place, the stock field alone decides the next attempts.
    cat->setCurrentIndex(cat->findData(QString::fromStdString(categoria)));
    campo<QLineEdit>(rapido, "unidadeProdutoRapido")->setText("cx");
    campo<QLineEdit>(rapido, "custoProdutoRapido")->setText("12,5");
    // A negative stock gets the plain error, unlike the ambiguous "1.500" that follows, which gets
    // a hint on how to write it.
    campo<QLineEdit>(rapido, "estoqueProdutoRapido")->setText("-2");
    campo<QPushButton>(rapido, "salvarProdutoRapido")->click();
    EXPECT_EQ(erro(rapido, "estoqueProdutoRapidoErro"), "Valor invalido");
    // A stock is a quantity: "1.500" (1500 or 1,5?) is refused with the hint.
    campo<QLineEdit>(rapido, "estoqueProdutoRapido")->setText("1.500");
    campo<QPushButton>(rapido, "salvarProdutoRapido")->click();
    EXPECT_EQ(erro(rapido, "estoqueProdutoRapidoErro"), "Use 1500 ou 1.500,5");
    campo<QLineEdit>(rapido, "estoqueProdutoRapido")->setText("2");
    screenshot(rapido, "compra_produto_rapido");
    campo<QPushButton>(rapido, "salvarProdutoRapido")->click();

    // Then its quantity and value, starting at its cost.
    ThemedDialog* detalhe = dialogo(QStringLiteral("detalheProdutoCompra"));
    ASSERT_TRUE(detalhe);
    EXPECT_EQ(detalhe->title(), "SENSOR IR");
    // The typed cost of 12,5 is carried over to the line's value, so the buyer need not enter it
    // twice.
    EXPECT_EQ(campo<QLineEdit>(detalhe, "valorDetalhe")->text(), "12,5");
    // Zero reads as a number but is no quantity for a line, so it has its own message.
    campo<QLineEdit>(detalhe, "quantidadeDetalhe")->setText("0");
    campo<QPushButton>(detalhe, "adicionarDetalhe")->click();
    EXPECT_EQ(erro(detalhe, "quantidadeDetalheErro"), "Informe uma quantidade maior que zero.");
    campo<QLineEdit>(detalhe, "quantidadeDetalhe")->setText("1.500");
    campo<QPushButton>(detalhe, "adicionarDetalhe")->click();
    EXPECT_EQ(erro(detalhe, "quantidadeDetalheErro"), "Use 1500 ou 1.500,5");
    // Two refused clicks must not have left a line behind.
    EXPECT_TRUE(form->linhas().isEmpty());
    campo<QLineEdit>(detalhe, "quantidadeDetalhe")->setText("4");
    campo<QPushButton>(detalhe, "adicionarDetalhe")->click();
    waitUntil([&] { return form->linhas().size() == 1; }, "linha do produto novo");
    EXPECT_EQ(form->linhas().first().produtoNome, "SENSOR IR");

    // Several columns are read at once and compared as the text the database prints, so the column
    // scales show: 12,5 becomes "12.5000" and a stock of 2 becomes "2.000".
    const auto novo = vt::sqlAsSuperuser("select id::text, unidade, custo::text, estoque_atual::text, "
                                         "codigo_interno, categoria_produto_id::text as cat from produtos where "
                                         "empresa_id = $1 and nome = 'SENSOR IR'",
                                         {company.id});
    ASSERT_EQ(novo.size(), 1u);
    EXPECT_EQ(novo[0]["unidade"], "CX");
    EXPECT_EQ(novo[0]["custo"], "12.5000");
    EXPECT_EQ(novo[0]["estoque_atual"], "2.000");
    EXPECT_FALSE(novo[0]["codigo_interno"].is_null()); // the company's next code
    EXPECT_EQ(novo[0]["cat"], categoria);
    // The opening stock of 2 is set on the product itself and leaves no stock movement.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from estoque_movimentos where produto_id = $1",
                           {novo[0]["id"].get<std::string>()}),
              "0");
    // It joined the page's list in name order.
    ASSERT_EQ(page->produtos().size(), 2);
    // CABO from SetUp comes before SENSOR IR, so the new product is expected second.
    EXPECT_EQ(page->produtos()[1].toObject().value("nome").toString(), "SENSOR IR");
    form->resize(580, 680);
    screenshot(form, "compra_formulario_600");
}

TEST_F(ComprasTela, AProductLineAnsweredTwiceIsAddedOnce)
{
    page = abrir();
    QPointer<CompraForm> form = formulario();
    ASSERT_TRUE(form);
    // Each gesture gets the focused field and the button, and tries to accept the dialog twice.
    // The form stays open between rounds, so its lines pile up.
    for (const vt::DuploAceite& gesto : vt::duplosAceites) {
        SCOPED_TRACE(gesto.nome);
        // Lines from earlier gestures remain, so the check is for one more than before, not for
        // exactly one.
        const auto antes = form->linhas().size();
        campo<QPushButton>(form, "consultarProdutoCompra")->click();
        // QPointers let the wait below see that both dialogs are destroyed, not merely hidden.
        QPointer<ThemedDialog> seletor = dialogo(QStringLiteral("consultarProduto"));
        ASSERT_TRUE(seletor);
        auto* lista = campo<QListWidget>(seletor, "listaProdutosCompra");
        ASSERT_GE(lista->count(), 1);
        emit lista->itemClicked(lista->item(0));
        QPointer<ThemedDialog> detalhe = dialogo(QStringLiteral("detalheProdutoCompra"));
        ASSERT_TRUE(detalhe);
        auto* quantidade = campo<QLineEdit>(detalhe, "quantidadeDetalhe");
        quantidade->setText("2");
        gesto.fazer(quantidade, campo<QPushButton>(detalhe, "adicionarDetalhe"));
        // Waiting for both dialogs to go before counting gives a second acceptance time to take
        // effect, and leaves no dialog of the same name for the next round to find.
        waitUntil([&] { return !detalhe && !seletor; }, "dialogos descartados");
        ASSERT_EQ(form->linhas().size(), antes + 1);
        EXPECT_EQ(form->linhas().last().quantidade, "2");
    }
}

TEST_F(ComprasTela, AQuickProductAnsweredTwiceIsSavedOnce)
{
    const auto categoria = vt::sqlValue("insert into categorias_produto (empresa_id, nome) values ($1, 'SENSORES') "
                                        "returning id::text",
                                        {company.id});
    page = abrir();
    QPointer<CompraForm> form = formulario();
    ASSERT_TRUE(form);
    for (const vt::DuploAceite& gesto : vt::duplosAceites) {
        SCOPED_TRACE(gesto.nome);
        // A name of its own for each gesture keeps the database count separate per round. It is in
        // capitals because that is how product names are stored.
        const QString nome = QStringLiteral("SENSOR ") + QString::fromLatin1(gesto.nome).toUpper();
        campo<QPushButton>(form, "novoProdutoCompra")->click();
        QPointer<ThemedDialog> rapido = dialogo(QStringLiteral("produtoRapido"));
        ASSERT_TRUE(rapido);
        auto* nomeEdit = campo<QLineEdit>(rapido, "nomeProdutoRapido");
        nomeEdit->setText(nome);
        auto* cat = campo<QComboBox>(rapido, "categoriaProdutoRapido");
        cat->setCurrentIndex(cat->findData(QString::fromStdString(categoria)));
        // Accepted twice from the name field and the save button; a second save would show up as a
        // second product or a second detail dialog.
        gesto.fazer(nomeEdit, campo<QPushButton>(rapido, "salvarProdutoRapido"));
        // The saved product goes on to its quantity, once.
        QPointer<ThemedDialog> detalhe = dialogo(QStringLiteral("detalheProdutoCompra"));
        ASSERT_TRUE(detalhe);
        EXPECT_EQ(detalhe->title(), nome);
        // Dismissed without adding, which is why the form must still have no lines after the loop.
        detalhe->reject();
        waitUntil([&] { return !detalhe && !rapido; }, "dialogos descartados");
        EXPECT_EQ(vt::sqlValue("select count(*)::text from produtos where empresa_id = $1 and nome = $2",
                               {company.id, nome.toStdString()}),
                  "1");
        // Counts detail dialogs still on screen: one left open here would mean the saved product
        // went on to its quantity twice.
        int abertos = 0;
        for (auto* d : page->findChildren<ThemedDialog*>(QStringLiteral("detalheProdutoCompra")))
            abertos += d->isVisible() ? 1 : 0;
        EXPECT_EQ(abertos, 0);
    }
    EXPECT_TRUE(form->linhas().isEmpty());
}

} // namespace
