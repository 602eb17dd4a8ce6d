// The payment methods, accounts and expense categories pages against the test backend: what a new record
// stores, fees read the Brazilian way and refused when bad, an edit that leaves balances alone, the toggle, and
// a method or account in use kept with its message.
#include "screen_test.h"

#include "catalogo_screen.h"

#include "core/tutorial_service.h"
#include "financeiro/categoria_despesa_page.h"
#include "financeiro/contas_page.h"
#include "financeiro/formas_pagamento_page.h"
#include "platform_ui/dialogs.h"
#include "sql_value.h"
#include "widgets/catalogo_form.h"
#include "widgets/page_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>

namespace {

using vt::screenshot;

// The name must match an existing QLineEdit somewhere below w: findChild gives null otherwise, and
// the text is read straight from its result.
QString texto(QWidget* w, const char* nome)
{
    return w->findChild<QLineEdit*>(QLatin1String(nome))->text();
}

// Works by the forms' naming rule that the error label carries the field's object name plus
// "Erro", so "taxaFixa" reads "taxaFixaErro". It returns the text whether or not the label is
// visible.
QString erro(QWidget* w, const char* nome)
{
    return w->findChild<QLabel*>(QLatin1String(nome) + QStringLiteral("Erro"))->text();
}

// Searches linhas() and not filtradas(), so a text left in the search box cannot hide the row. The
// first row with that name wins. When none matches, the failure is recorded but the test goes on
// with an empty object.
QJsonObject linha(CatalogoPage* page, const QString& nome)
{
    for (const QJsonObject& r : page->linhas())
        if (r.value(QStringLiteral("nome")).toString() == nome)
            return r;
    ADD_FAILURE() << "sem linha " << nome.toStdString();
    return {};
}

// Runs a row action by its text and waits for the reload it ends with (none when it fails).
void acao(CatalogoPage* page, const QJsonObject& row, const QString& textoAcao)
{
    for (const auto& a : page->acoes(row))
        if (a.texto == textoAcao) {
            // The helper returns right after this call. Callers put a QSignalSpy on
            // carregamentoConcluido before calling it and wait on that spy before they read the
            // list or the database.
            a.executar(row);
            return;
        }
    ADD_FAILURE() << "sem acao " << textoAcao.toStdString();
}

// Both functions are static and work on a bare JSON row, so this test needs no page, company or
// database.
TEST(FormasPagamentoLinha, SecondLineAndFeeText)
{
    // The fee appears only when descontar_taxa_financeiro is true: the second row has a rate of
    // 3.5 but no flag and still reads "Sem desconto de taxa". An absent or empty description
    // leaves no stray separator, an absent fixed fee reads R$ 0,00, and a rate that arrives as the
    // string "2.00" is formatted like a number.
    const struct
    {
        QJsonObject row;
        const char* linha;
    } casos[] = {
        {{}, "Sem parcelamento - Sem desconto de taxa"},
        {{{"descricao", "MAQUININHA"}, {"permite_parcelamento", true}, {"taxa_percentual", 3.5}},
         "MAQUININHA - Permite parcelamento - Sem desconto de taxa"},
        {{{"descontar_taxa_financeiro", true}, {"taxa_percentual", 3.5}, {"taxa_fixa", 0.5}},
         "Sem parcelamento - Taxa 3,50% + R$ 0,50"},
        {{{"descricao", ""}, {"descontar_taxa_financeiro", true}, {"taxa_percentual", "2.00"}},
         "Sem parcelamento - Taxa 2,00% + R$ 0,00"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(FormasPagamentoPage::linhaSecundaria(c.row), QString::fromUtf8(c.linha));

    // The text put into the fee fields uses a comma and drops trailing zeros, so 2.0 and "2.00"
    // both give "2". Null and blank strings give "0" instead of an empty field.
    const struct
    {
        QJsonValue valor;
        const char* texto;
    } numeros[] = {{QJsonValue(), "0"}, {3.5, "3,5"}, {2.0, "2"}, {"2.00", "2"}, {"  ", "0"}};
    for (const auto& n : numeros)
        EXPECT_EQ(FormasPagamentoPage::numeroParaTexto(n.valor), QString::fromUtf8(n.texto));
}

TEST(ContasLinha, TypeLabelAndDescription)
{
    // The description is trimmed before it is joined to the type, so one made only of spaces
    // leaves the type alone with no bullet. A type without a label, such as COFRE, is shown as
    // stored.
    EXPECT_EQ(ContasPage::linhaSecundaria({{"tipo", "CARTEIRA_DIGITAL"}, {"descricao", "  PIX  "}}),
              QStringLiteral("Carteira digital • PIX"));
    EXPECT_EQ(ContasPage::linhaSecundaria({{"tipo", "CAIXA"}, {"descricao", "   "}}), QStringLiteral("Caixa"));
    EXPECT_EQ(ContasPage::linhaSecundaria({{"tipo", "COFRE"}}), QStringLiteral("COFRE"));
}

class FormasPagamentoTela : public vt::PageScreenTest<FormasPagamentoPage>
{
protected:
    static void SetUpTestSuite() { vt::initScreenTestClient(); }
    void SetUp() override
    {
        // The base SetUp runs first. The tutorial is completed before the test body builds its
        // page, so it already counts as done when the screen opens.
        vt::PageScreenTest<FormasPagamentoPage>::SetUp();
        TutorialService::complete(QStringLiteral("cadastro_formas_pagamento"));
    }
};

// One record goes through its whole life here, and each stage relies on the one before: the
// refused saves leave the table empty, the first good save creates the only row, and the edit, the
// switch-off and the deletion all work on that row.
TEST_F(FormasPagamentoTela, NewEditToggleAndDeleteInUse)
{
    page = showPage(std::make_unique<FormasPagamentoPage>(), 900, 640);
    EXPECT_TRUE(page->filtradas().isEmpty());
    auto form = vt::abrirFormulario(page.get());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->title(), QStringLiteral("Nova Forma de Pagamento"));
    EXPECT_EQ(texto(form, "taxaPercentual"), QStringLiteral("0"));
    EXPECT_EQ(texto(form, "taxaFixa"), QStringLiteral("0"));
    EXPECT_FALSE(form->findChild<QCheckBox*>(QStringLiteral("descontarTaxa"))->isChecked());
    EXPECT_FALSE(form->findChild<QCheckBox*>(QStringLiteral("permiteParcelamento"))->isChecked());
    EXPECT_TRUE(form->findChild<QCheckBox*>(QStringLiteral("ativoFormulario"))->isChecked());

    // Bad fees are refused under their field and nothing is written.
    form->findChild<QLineEdit*>(QStringLiteral("nomeForma"))->setText(QStringLiteral("cartão crédito"));
    // In each case only one of the two fees is bad and the other is valid, so the empty expected
    // text also proves that the error does not spill over to the good field.
    const struct
    {
        const char* percentual;
        const char* fixa;
        const char* erroPercentual;
        const char* erroFixa;
    } recusados[] = {
        {"abc", "0", "Informe uma taxa de 0 a 100", ""},
        {"1.500", "0", "Use 1,5 ou 15", ""}, // 1500 or 1,5? refused as in every number field
        {"-1", "0", "Informe uma taxa de 0 a 100", ""},
        {"101", "0", "Informe uma taxa de 0 a 100", ""},
        {"3,5", "1,2,3", "", "Informe um valor valido, 0 ou maior"},
        {"3,5", "-0,50", "", "Informe um valor valido, 0 ou maior"},
    };
    for (const auto& c : recusados) {
        SCOPED_TRACE(c.percentual + std::string(" ") + c.fixa);
        form->findChild<QLineEdit*>(QStringLiteral("taxaPercentual"))->setText(QString::fromUtf8(c.percentual));
        form->findChild<QLineEdit*>(QStringLiteral("taxaFixa"))->setText(QString::fromUtf8(c.fixa));
        // The button is clicked directly instead of through salvarEEsperar, because here the form
        // has to stay open.
        form->botaoSalvar()->click();
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(erro(form, "taxaPercentual"), QString::fromUtf8(c.erroPercentual));
        EXPECT_EQ(erro(form, "taxaFixa"), QString::fromUtf8(c.erroFixa));
        // Both labels are emptied by hand after each case. "abc", "-1" and "101" expect the same
        // text, so a message left over from one case could otherwise pass for the next.
        PageParts::setError(form->findChild<QLabel*>(QStringLiteral("taxaPercentualErro")), QString());
        PageParts::setError(form->findChild<QLabel*>(QStringLiteral("taxaFixaErro")), QString());
    }
    EXPECT_EQ(vt::sqlValue("select count(*)::text from formas_pagamento where empresa_id = $1", {company.id}), "0");

    form->findChild<QLineEdit*>(QStringLiteral("taxaPercentual"))->setText(QStringLiteral("3,5"));
    // The point groups thousands and the comma marks decimals, so this must be stored as 1234.50.
    // Unlike "1.500" above, the text can be read in only one way.
    form->findChild<QLineEdit*>(QStringLiteral("taxaFixa"))->setText(QStringLiteral("1.234,50"));
    form->findChild<QCheckBox*>(QStringLiteral("descontarTaxa"))->setChecked(true);
    screenshot(form, QStringLiteral("forma_pagamento_formulario"));
    vt::salvarEEsperar(page.get(), form);
    EXPECT_EQ(message(), QStringLiteral("Forma de pagamento cadastrada com sucesso."));
    // The name was typed in lower case and is stored in capitals. The coalesce is needed because
    // in SQL joining a null with || makes the whole result null. An untouched description is
    // expected as null, not as an empty string.
    EXPECT_EQ(vt::sqlValue("select nome || ' ' || taxa_percentual::float8 || ' ' || taxa_fixa || ' ' || "
                           "descontar_taxa_financeiro || ' ' || permite_parcelamento || ' ' || ativo || ' ' || "
                           "coalesce(descricao, 'NULO') from formas_pagamento where empresa_id = $1",
                           {company.id}),
              "CARTÃO CRÉDITO 3.5 1234.50 true false true NULO");
    // The page is not reloaded by hand, so the new row being here shows that the list was read
    // again after the save.
    ASSERT_EQ(page->filtradas().size(), 1);
    EXPECT_EQ(FormasPagamentoPage::linhaSecundaria(page->filtradas().first()),
              QStringLiteral("Sem parcelamento - Taxa 3,50% + R$ 1.234,50"));

    // The edit reopens the fees with a point and writes the change.
    auto edicao = vt::abrirFormulario(page.get(), page->filtradas().first());
    ASSERT_TRUE(edicao);
    EXPECT_EQ(edicao->title(), QStringLiteral("Editar Forma de Pagamento"));
    EXPECT_EQ(texto(edicao, "taxaPercentual"), QStringLiteral("3,5"));
    // The saved 1234.50 comes back without the thousands point and without the trailing zero, so
    // it differs from the "1.234,50" that was typed. It must still be accepted when the form is
    // saved below without touching it.
    EXPECT_EQ(texto(edicao, "taxaFixa"), QStringLiteral("1234,5"));
    edicao->findChild<QCheckBox*>(QStringLiteral("permiteParcelamento"))->setChecked(true);
    vt::salvarEEsperar(page.get(), edicao);
    EXPECT_EQ(message(), QStringLiteral("Forma de pagamento atualizada com sucesso."));
    EXPECT_EQ(
        vt::sqlValue("select permite_parcelamento::text from formas_pagamento where empresa_id = $1", {company.id}),
        "true");
    // The search also finds yes/no values by the words true and false. At this point the fee
    // discount, the instalments and the active flag are all true, so "true" finds the row and
    // "false" finds nothing.
    page->campoBusca()->setText(QStringLiteral("true"));
    EXPECT_EQ(page->filtradas().size(), 1);
    page->campoBusca()->setText(QStringLiteral("false"));
    EXPECT_TRUE(page->filtradas().isEmpty());
    // The filter has to be emptied before going on, because the next steps call
    // filtradas().first(), which needs a list with at least one row.
    page->campoBusca()->clear();

    // Switched off from its menu.
    {
        // The spy is connected before the action starts. Connected afterwards, it could miss a
        // quick reload and the wait would run out.
        QSignalSpy carregou(page.get(), &CatalogoPage::carregamentoConcluido);
        acao(page.get(), page->filtradas().first(), QStringLiteral("Desativar"));
        ASSERT_TRUE(vt::waitUntil([&] { return carregou.count() > 0; }, "alternado"));
    }
    EXPECT_EQ(vt::sqlValue("select ativo::text from formas_pagamento where empresa_id = $1", {company.id}), "false");
    screenshot(page.get(), QStringLiteral("formas_pagamento_page"));

    // In use by an expense: kept, with the message; once unused it goes.
    const std::string id = page->filtradas().first().value("id").toString().toStdString();
    // This expense refers to the payment method through forma_pagamento_id, which is what makes it
    // in use. Its id is kept so that the same expense can be removed later.
    const auto despesa = vt::sqlValue("insert into despesas (empresa_id, descricao, forma_pagamento_id) values "
                                      "($1, 'X', $2) returning id::text",
                                      {company.id, id});
    // excluir asks for confirmation, so the answer must be queued before the call. 1 confirms; the
    // accounts test below uses 0 to decline.
    Dialogs::answerNext(1);
    vt::wait(page->excluir(page->filtradas().first()));
    EXPECT_EQ(message(), QStringLiteral("Erro ao excluir forma de pagamento: Forma de pagamento em uso; desative-a."));
    EXPECT_EQ(vt::sqlValue("select count(*)::text from formas_pagamento where id = $1", {id}), "1");
    // With the only reference gone, the same deletion that was refused above must now succeed,
    // which ties the refusal to the expense and not to some other rule.
    vt::sqlAsSuperuser("delete from despesas where id = $1", {despesa});
    Dialogs::answerNext(1);
    vt::wait(page->excluir(page->filtradas().first()));
    EXPECT_EQ(message(), QStringLiteral("Forma de pagamento excluída com sucesso."));
    EXPECT_EQ(vt::sqlValue("select count(*)::text from formas_pagamento where id = $1", {id}), "0");
    EXPECT_TRUE(page->filtradas().isEmpty());
}

class ContasTela : public vt::PageScreenTest<ContasPage>
{
protected:
    static void SetUpTestSuite() { vt::initScreenTestClient(); }
    void SetUp() override
    {
        vt::PageScreenTest<ContasPage>::SetUp();
        TutorialService::complete(QStringLiteral("cadastro_contas"));
    }
};

// As with the payment methods, a single account is created, edited, switched off and deleted in
// sequence. The part of its own is the balances, which the form must neither ask for nor
// overwrite.
TEST_F(ContasTela, NewEditKeepsBalancesToggleAndDeleteInUse)
{
    page = showPage(std::make_unique<ContasPage>(), 900, 640);
    auto form = vt::abrirFormulario(page.get());
    ASSERT_TRUE(form);
    auto* tipo = form->findChild<QComboBox*>(QStringLiteral("tipoConta"));
    EXPECT_EQ(tipo->currentText(), QStringLiteral("Banco"));
    // The name is still empty, so this save is refused and the same form is filled in and saved
    // below.
    form->botaoSalvar()->click();
    EXPECT_EQ(erro(form, "nomeConta"), QStringLiteral("Informe o nome da conta"));
    form->findChild<QLineEdit*>(QStringLiteral("nomeConta"))->setText(QStringLiteral("carteira pix"));
    // The type is chosen by the code held as item data, which is also what the table stores, so
    // the selection does not depend on the label shown to the user.
    tipo->setCurrentIndex(tipo->findData(QStringLiteral("CARTEIRA_DIGITAL")));
    screenshot(form, QStringLiteral("conta_formulario"));
    vt::salvarEEsperar(page.get(), form);
    EXPECT_EQ(message(), QStringLiteral("Conta cadastrada com sucesso."));
    EXPECT_EQ(vt::sqlValue("select nome || ' ' || tipo || ' ' || saldo_inicial || ' ' || saldo_atual || ' ' || ativo "
                           "from contas where empresa_id = $1",
                           {company.id}),
              "CARTEIRA PIX CARTEIRA_DIGITAL 0.00 0.00 true");

    // A balance stored since the load survives an edit made from the older row.
    ASSERT_EQ(page->filtradas().size(), 1);
    // This copy is taken before the balances change in the database, so it still holds 0.00 for
    // both. It plays the part of a list that was read too early.
    const QJsonObject carregada = page->filtradas().first();
    // Written straight to the table behind the page's back, with no reload, so the edit below
    // starts from outdated values.
    vt::sqlAsSuperuser("update contas set saldo_inicial = 10, saldo_atual = 150 where empresa_id = $1", {company.id});
    auto edicao = vt::abrirFormulario(page.get(), carregada);
    ASSERT_TRUE(edicao);
    EXPECT_EQ(edicao->findChild<QComboBox*>(QStringLiteral("tipoConta"))->currentText(),
              QStringLiteral("Carteira digital"));
    edicao->findChild<QPlainTextEdit*>(QStringLiteral("descricaoConta"))->setPlainText(QStringLiteral("recebimentos"));
    vt::salvarEEsperar(page.get(), edicao);
    EXPECT_EQ(message(), QStringLiteral("Conta atualizada com sucesso."));
    // If the save sent back the balances of the older row, this would read 0.00 0.00. Getting
    // 10.00 and 150.00 shows that an edit leaves both columns out.
    EXPECT_EQ(vt::sqlValue("select descricao || ' ' || saldo_inicial || ' ' || saldo_atual from contas where "
                           "empresa_id = $1",
                           {company.id}),
              "RECEBIMENTOS 10.00 150.00");
    // "carteira" occurs in the name and in the type, while "banco" occurs in neither, so the
    // second search must empty the list.
    page->campoBusca()->setText(QStringLiteral("carteira"));
    EXPECT_EQ(page->filtradas().size(), 1);
    page->campoBusca()->setText(QStringLiteral("banco"));
    EXPECT_TRUE(page->filtradas().isEmpty());
    page->campoBusca()->clear();

    {
        QSignalSpy carregou(page.get(), &CatalogoPage::carregamentoConcluido);
        acao(page.get(), page->filtradas().first(), QStringLiteral("Desativar"));
        ASSERT_TRUE(vt::waitUntil([&] { return carregou.count() > 0; }, "alternado"));
    }
    EXPECT_EQ(vt::sqlValue("select ativo::text from contas where empresa_id = $1", {company.id}), "false");
    // The toggle is the last of the row's actions, and its text names what it would do next: an
    // inactive account offers "Ativar".
    EXPECT_EQ(page->acoes(page->filtradas().first()).last().texto, QStringLiteral("Ativar"));
    screenshot(page.get(), QStringLiteral("contas_page"));

    // The id from the older copy still serves, since neither the edit nor the toggle creates a new
    // row.
    const std::string id = carregada.value("id").toString().toStdString();
    const auto despesa = vt::sqlValue("insert into despesas (empresa_id, descricao, conta_id) values ($1, 'X', $2) "
                                      "returning id::text",
                                      {company.id, id});
    Dialogs::answerNext(1);
    vt::wait(page->excluir(page->filtradas().first()));
    EXPECT_EQ(message(), QStringLiteral("Erro ao excluir conta: Conta em uso; desative-a."));
    EXPECT_EQ(vt::sqlValue("select count(*)::text from contas where id = $1", {id}), "1");
    vt::sqlAsSuperuser("delete from despesas where id = $1", {despesa});
    // The account is no longer in use at this point, so only the declined question can keep it.
    // The next call gives the other answer and the row goes.
    Dialogs::answerNext(0);
    vt::wait(page->excluir(page->filtradas().first()));
    EXPECT_EQ(vt::sqlValue("select count(*)::text from contas where id = $1", {id}), "1");
    Dialogs::answerNext(1);
    vt::wait(page->excluir(page->filtradas().first()));
    EXPECT_EQ(message(), QStringLiteral("Conta excluída com sucesso."));
    EXPECT_EQ(vt::sqlValue("select count(*)::text from contas where id = $1", {id}), "0");
}

class CategoriasDespesaTela : public vt::PageScreenTest<CategoriaDespesaPage>
{
protected:
    static void SetUpTestSuite() { vt::initScreenTestClient(); }
    void SetUp() override
    {
        vt::PageScreenTest<CategoriaDespesaPage>::SetUp();
        TutorialService::complete(QStringLiteral("categorias_despesa"));
    }
};

TEST_F(CategoriasDespesaTela, NewEditAndToggleNeverDelete)
{
    // Inserted before the page is built so that its first load already brings this row. It gives
    // the test a second category beside the one made through the form.
    vt::sqlAsSuperuser("insert into categorias_despesa (empresa_id, nome, descricao) values ($1, 'ALUGUEL', '')",
                       {company.id});
    page = showPage(std::make_unique<CategoriaDespesaPage>(), 900, 640);
    auto form = vt::abrirFormulario(page.get());
    ASSERT_TRUE(form);
    form->botaoSalvar()->click();
    EXPECT_EQ(erro(form, "nomeCategoria"), QStringLiteral("Informe o nome da categoria"));
    form->findChild<QLineEdit*>(QStringLiteral("nomeCategoria"))->setText(QStringLiteral("combustível"));
    screenshot(form, QStringLiteral("categoria_despesa_formulario"));
    vt::salvarEEsperar(page.get(), form);
    EXPECT_EQ(message(), QStringLiteral("Categoria de despesa cadastrada com sucesso."));
    // The name is part of the condition because the company now has two categories. It is looked
    // up in capitals, accent included, as the save stores it, and the blank description becomes
    // null.
    EXPECT_EQ(vt::sqlValue("select ativo || ' ' || coalesce(descricao, 'NULO') from categorias_despesa where "
                           "empresa_id = $1 and nome = 'COMBUSTÍVEL'",
                           {company.id}),
              "true NULO");
    ASSERT_EQ(page->filtradas().size(), 2);

    // With two rows in the list, first() could be either of them, so the row is picked by name.
    auto edicao = vt::abrirFormulario(page.get(), linha(page.get(), QStringLiteral("COMBUSTÍVEL")));
    ASSERT_TRUE(edicao);
    edicao->findChild<QPlainTextEdit*>(QStringLiteral("descricaoCategoria"))->setPlainText(QStringLiteral("frota"));
    vt::salvarEEsperar(page.get(), edicao);
    EXPECT_EQ(message(), QStringLiteral("Categoria de despesa atualizada com sucesso."));
    // "frota" was typed only into the description, so finding exactly one row shows that the
    // search covers that field too.
    page->campoBusca()->setText(QStringLiteral("frota"));
    ASSERT_EQ(page->filtradas().size(), 1);
    page->campoBusca()->clear();

    const QJsonObject aluguel = linha(page.get(), QStringLiteral("ALUGUEL"));
    {
        QSignalSpy carregou(page.get(), &CatalogoPage::carregamentoConcluido);
        acao(page.get(), aluguel, QStringLiteral("Desativar"));
        ASSERT_TRUE(vt::waitUntil([&] { return carregou.count() > 0; }, "alternado"));
    }
    EXPECT_EQ(vt::sqlValue("select ativo::text from categorias_despesa where empresa_id = $1 and nome = 'ALUGUEL'",
                           {company.id}),
              "false");
    // The loop meets both states, since ALUGUEL is now inactive and COMBUSTÍVEL is still active.
    // Neither may offer "Excluir".
    for (const QJsonObject& r : page->linhas())
        for (const auto& a : page->acoes(r))
            EXPECT_NE(a.texto, QStringLiteral("Excluir"));
    screenshot(page.get(), QStringLiteral("categorias_despesa_page"));
}

} // namespace
