// The orders screen against the test backend: loading with pending saves, the initial order, new, edited and
// copied orders, the quick status change, the lost connection with its queued save, the re-save of a pending
// order sent meanwhile, and the list's two views.
#include "dialog_look.h"
#include "erros_que_somem.h"
#include "quantidades_digitadas.h"
#include "screen_test.h"
#include "sql_value.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/numero_br.h"
#include "core/offline_service.h"
#include "core/os_form_config.h"
#include "core/tutorial_service.h"
#include "ordens/core/ordens_offline.h"
#include "ordens/ordem_servico_form_dialog.h"
#include "ordens/ordens_lista_model.h"
#include "ordens/ordens_servico_page.h"
#include "platform/connectivity.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vt::connectivity;
using vt::q;
using vt::screenshot;
using vt::waitUntil;

// The company's rows the orders use.
struct Empresa
{
    // All ids as text, as the queries return them. The technician is an id of empresa_usuarios,
    // the user's place in the company, not the id the user signs in with.
    std::string cliente, tecnico, servico, produto;
};

// SetUp creates the customer, the service, the product with 50 in stock and the choice of
// technician, but no order and no page. A test opens the page itself, so it can first change the
// network, the signed-in user or the stored rows.
class OrdensPage : public vt::PageScreenTest<OrdensServicoPage>
{
protected:
    // Runs once for all tests of the fixture, since the handler and the offline service are shared
    // by the process. The handler for orders is registered before the offline service is set up.
    static void SetUpTestSuite()
    {
        registerOrdensOfflineHandler();
        vt::initOfflineScreenTest();
    }

    // Employees holding only `agenda` (who reach this screen from an appointment), only `ordens_servico`, and
    // that with `configuracoes_os`.
    vt::CompanyOptions companyOptions() const override
    {
        // The tests pick employees by position: 0 holds `agenda`, 1 `ordens_servico`, 2 that with
        // `configuracoes_os`, and 3 only `clientes`. A new employee goes at the end, or those
        // numbers shift.
        return {.employees = {{.permissoes = {"agenda"}},
                              {.permissoes = {"ordens_servico"}},
                              {.permissoes = {"ordens_servico", "configuracoes_os"}},
                              {.permissoes = {"clientes"}}}};
    }

    void SetUp() override
    {
        // A test may end with the network at "none" or the server marked as away, and both states
        // outlive it. They are put back before the base class prepares the company.
        connectivity().simulate({QStringLiteral("wifi")});
        OfflineService::instance().markServerAvailable();
        vt::PageScreenTest<OrdensServicoPage>::SetUp();
        const std::string emp = company.id;
        e.cliente = vt::sqlAsSuperuser("insert into clientes (empresa_id, nome, telefone) values ($1, 'JOÃO DA SILVA', "
                                       "'(11) 2345-6789') returning id::text as id",
                                       {emp})[0]["id"];
        e.tecnico = company.admin.empresaUsuarioId;
        e.servico =
            vt::sqlAsSuperuser("insert into servicos (empresa_id, nome, valor_padrao) values ($1, 'INSTALACAO', "
                               "150) returning id::text as id",
                               {emp})[0]["id"];
        e.produto = vt::sqlAsSuperuser("insert into produtos (empresa_id, nome, preco_venda, custo, estoque_atual) "
                                       "values ($1, 'CABO', 10, 4, 50) returning id::text as id",
                                       {emp})[0]["id"];
        // Marks the tutorial as seen for the user signed in now, the admin. A test that signs in
        // as somebody else and opens a new order has to repeat this.
        TutorialService::complete(QStringLiteral("nova_ordem_servico"));
    }

    // Opens the page at the given width and a height of 700. The width matters for the list: from
    // 700 it is a table, below that tiles, so the default of 1000 shows the table.
    static std::unique_ptr<OrdensServicoPage> abrir(std::optional<QJsonObject> inicial = {}, int largura = 1000)
    {
        return showPage(std::make_unique<OrdensServicoPage>(std::move(inicial)), largura, 700);
    }

    // Opens the form through the page and hands it over once it is shown.
    OrdemServicoFormDialog* formulario(const std::function<void()>& abrirForm)
    {
        QPointer<OrdemServicoFormDialog> form;
        auto conn = QObject::connect(page.get(), &OrdensServicoPage::formularioAberto,
                                     [&form](OrdemServicoFormDialog* f) { form = f; });
        abrirForm();
        EXPECT_TRUE(waitUntil([&] { return !form.isNull(); }));
        // The slot writes into a local variable by reference, so it has to be disconnected before
        // returning; the next form opened by the page would otherwise write into a variable that
        // no longer exists. If no form came, the expectation fails and null is returned.
        QObject::disconnect(conn);
        return form;
    }

    // Gives a new order what its save asks for, a customer and a technician, and adds one service
    // line of 2 x 150 = 300. The line goes in through the form's method with its total already
    // worked out, so no picker is opened.
    void preencherNovo(OrdemServicoFormDialog* form)
    {
        form->selecionarCliente(QJsonObject{{"id", q(e.cliente)}, {"nome", "JOÃO DA SILVA"}});
        auto* tec = form->findChild<QComboBox*>(QStringLiteral("campoTecnico"));
        tec->setCurrentIndex(tec->findData(q(e.tecnico)));
        form->adicionarServico(QJsonObject{{"servico_id", q(e.servico)},
                                           {"descricao", "INSTALACAO"},
                                           {"quantidade", 2.0},
                                           {"valor_unitario", 150.0},
                                           {"valor_total", 300.0},
                                           {"observacao", QJsonValue()}});
    }

    // Opens the page on an order as another module does and hands over the form it opens.
    OrdemServicoFormDialog* abrirComInicial(const QJsonObject& inicial)
    {
        QPointer<OrdemServicoFormDialog> form;
        page = std::make_unique<OrdensServicoPage>(inicial);
        // Connected before show(), because with an initial order the page opens the form by itself
        // while it loads. formulario() needs a page that exists already and an action that opens
        // the form, so it does not fit here.
        QObject::connect(page.get(), &OrdensServicoPage::formularioAberto,
                         [&form](OrdemServicoFormDialog* f) { form = f; });
        page->resize(1000, 700);
        page->show();
        EXPECT_TRUE(waitUntil([&] { return !form.isNull(); }));
        return form;
    }

    // Adds a line of the product and saves.
    void salvarComCabo(OrdemServicoFormDialog* form, double quantidade)
    {
        // The total is passed in with the line, 10 x 60 = 600 for a quantity of 60. The outcome of
        // the save is not checked here: callers use this for saves that stock must refuse, and
        // read the message themselves.
        form->adicionarProduto(QJsonObject{{"produto_id", q(e.produto)},
                                           {"descricao", "CABO"},
                                           {"quantidade", quantidade},
                                           {"valor_unitario", 10.0},
                                           {"valor_total", 10.0 * quantidade},
                                           {"observacao", QJsonValue()}});
        vt::wait(form->salvar());
    }

    // Reads the company's orders from the database, past the page and the access rules, oldest
    // first: [0] is the first order saved and [1] its copy. "linhas" counts service lines only and
    // comes as text, hence the comparisons with "1"; products are not counted.
    nlohmann::json ordens()
    {
        return vt::sqlAsSuperuser(
            "select id::text as id, status, equipamento, duplicado_de_id::text as dup, "
            "(select count(*) from ordem_servico_servicos s where s.ordem_servico_id = o.id)::text "
            "as linhas from ordens_servico o where empresa_id = $1 order by created_at",
            {company.id});
    }

    // Saves one new order with the network up and returns its id. It leaves the page open with the
    // order already in its list, which the tests rely on when they take at(0) right afterwards.
    QString salvarOnline(const QString& equipamento)
    {
        page = abrir();
        OrdemServicoFormDialog* form = formulario([this] { page->abrirFormulario(); });
        preencherNovo(form);
        form->findChild<QLineEdit*>(QStringLiteral("campo_equipamento"))->setText(equipamento);
        // The id exists before the save, as the form gives it to a new order. It is read now
        // because the form closes once the save succeeds.
        const QString id = form->ordemId();
        vt::wait(form->salvar());
        EXPECT_TRUE(waitUntil([&] { return MessageBar::lastText() == QStringLiteral("OS criada com sucesso."); }))
            << MessageBar::lastText().toStdString() << " / " << page->ultimoErroCarga().toStdString();
        // The success message can come before the list has been read again, so the wait goes on
        // until the load has ended and the order is there.
        EXPECT_TRUE(waitUntil([&] { return !page->carregando() && !page->ordensFiltradas().isEmpty(); }));
        return id;
    }

    Empresa e;
};

// One press must give one row, under the id the form had, with its one service line. The equipment
// typed in small letters is stored in capitals.
TEST_F(OrdensPage, NewOrderIsSavedOnceWithItsLinesAndListed)
{
    const QString id = salvarOnline(QStringLiteral("split 12000"));
    const auto rows = ordens();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(q(rows[0]["id"]), id);
    EXPECT_EQ(rows[0]["equipamento"], "SPLIT 12000");
    EXPECT_EQ(rows[0]["linhas"], "1");
    const auto lista = page->ordensFiltradas();
    ASSERT_EQ(lista.size(), 1);
    EXPECT_EQ(lista[0].value("id").toString(), id);
}

// "Data execução" and "Data pagamento" take typed dates as every date field does; one that is no date is named
// under its field and nothing is saved; corrected, its line goes at once and the dates are stored.
TEST_F(OrdensPage, TypedExecutionAndPaymentDatesAreStored)
{
    page = abrir();
    OrdemServicoFormDialog* form = formulario([this] { page->abrirFormulario(); });
    preencherNovo(form);
    auto* execucao = form->findChild<QLineEdit*>(QStringLiteral("campoDataExecucao"));
    auto* pagamento = form->findChild<QLineEdit*>(QStringLiteral("campoDataPagamento"));
    ASSERT_TRUE(execucao && pagamento);
    // Eight digits typed without separators and ended with Return become a date: "20052026" turns
    // into "20/05/2026". Typing goes through key events, so the field's own handling of input is
    // exercised.
    for (QLineEdit* data : {execucao, pagamento}) {
        EXPECT_FALSE(data->isReadOnly());
        data->setFocus();
        QTest::keyClicks(data, QStringLiteral("20052026"));
        QTest::keyClick(data, Qt::Key_Return);
        EXPECT_EQ(data->text(), QStringLiteral("20/05/2026"));
    }
    // There is no day 32, so the save must stop at this field. The payment date stays valid, and
    // the order is otherwise complete, so the date is the only thing in the way.
    execucao->setText(QStringLiteral("32/05/2026"));
    const QString id = form->ordemId();
    vt::wait(form->salvar());
    auto* erro = form->findChild<QLabel*>(QStringLiteral("erroDataExecucao"));
    ASSERT_NE(erro, nullptr);
    EXPECT_EQ(erro->text(), QStringLiteral("Data inválida"));
    EXPECT_TRUE(ordens().empty());
    execucao->setText(QStringLiteral("21/05/2026"));
    // Checked before the next save: the message has to go with the change of the text itself.
    EXPECT_TRUE(erro->text().isEmpty());
    vt::wait(form->salvar());
    ASSERT_TRUE(waitUntil([&] { return MessageBar::lastText() == QStringLiteral("OS criada com sucesso."); }))
        << MessageBar::lastText().toStdString();
    // The two dates differ on purpose, 21 for execution and 20 for payment, so a mix-up of the
    // columns would show.
    EXPECT_EQ(vt::sqlValue("select data_execucao::text || ' ' || data_pagamento::text from ordens_servico "
                           "where id = $1",
                           {id.toStdString()}),
              "2026-05-21 2026-05-20");
}

// A service and a product picked from the catalogues land in the form's lines.
TEST_F(OrdensPage, CatalogueItemsAreAddedThroughTheirPickers)
{
    page = abrir();
    OrdemServicoFormDialog* form = formulario([this] { page->abrirFormulario(); });
    // Services and products go through the same steps and differ only in the object names of the
    // button, the picker and the detail dialog.
    const struct
    {
        const char *botao, *seletor, *detalhe;
    } casos[] = {{"consultarServicos", "seletorServico", "detalheServico"},
                 {"consultarProdutos", "seletorProduto", "detalheProduto"}};
    for (const auto& c : casos) {
        form->findChild<QPushButton*>(QLatin1String(c.botao))->click();
        QDialog* seletor = vt::shownDialog(QLatin1String(c.seletor));
        ASSERT_NE(seletor, nullptr) << c.seletor;
        auto* lista = seletor->findChild<QListWidget*>(QStringLiteral("listaCatalogo"));
        ASSERT_TRUE(waitUntil([&] { return lista->count() > 0; })) << c.seletor;
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(0)).center());
        QDialog* detalhe = vt::shownDialog(QLatin1String(c.detalhe));
        ASSERT_NE(detalhe, nullptr) << c.detalhe;
        detalhe->findChild<QPushButton*>(QStringLiteral("adicionarItem"))->click();
        // Adding the line ends the detail dialog and the picker. The picker may be deleted during
        // the wait, so it is watched through a QPointer, and the next round starts only when it is
        // gone.
        const QPointer<QDialog> aberto(seletor);
        EXPECT_TRUE(waitUntil([&] { return !aberto || !aberto->isVisible(); })) << c.seletor;
    }
    ASSERT_EQ(form->servicos().size(), 1);
    EXPECT_EQ(form->servicos()[0].toObject().value("servico_id").toString(), q(e.servico));
    ASSERT_EQ(form->produtos().size(), 1);
    EXPECT_EQ(form->produtos()[0].toObject().value("produto_id").toString(), q(e.produto));
    form->reject();
}

// An order whose account was switched off since names it in the account's choice.
TEST_F(OrdensPage, AnAccountSwitchedOffSinceIsNamedInTheForm)
{
    const std::string cofre =
        vt::sqlValue("insert into contas (empresa_id, nome) values ($1, 'COFRE') returning id::text", {company.id});
    vt::sqlAsSuperuser("insert into ordens_servico (empresa_id, numero_os, cliente_id, status, conta_id) "
                       "values ($1, 0, $2, 'ABERTA', $3)",
                       {company.id, e.cliente, cofre});
    // The account is switched off after the order has been stored with it, so the order points at
    // an account that the company no longer uses.
    vt::sqlAsSuperuser("update contas set ativo = false where id = $1", {cofre});
    page = abrir();
    ASSERT_TRUE(waitUntil([&] { return page->ordensFiltradas().size() == 1; }));
    OrdemServicoFormDialog* form = formulario([this] { page->abrirFormulario(page->ordensFiltradas().at(0)); });
    ASSERT_NE(form, nullptr);
    auto* conta = form->findChild<QComboBox*>(QStringLiteral("campoConta"));
    EXPECT_EQ(conta->currentText(), QStringLiteral("COFRE (conta inativa)"));
    // The entry still carries the account's id beside its marked name, so the choice stands for
    // the same account as before.
    EXPECT_EQ(conta->currentData().toString(), q(cofre));
    form->reject();
}

// A product line's price and cost read as every money field does: "1.500" refused under its field with the hint.
TEST_F(OrdensPage, AProductLinesPriceAndCostReadAsMoney)
{
    page = abrir();
    OrdemServicoFormDialog* form = formulario([this] { page->abrirFormulario(); });
    // A row with an error text must be refused with that text; one with an empty text must be
    // taken, and then coluna names the line's field that holds valor. "1.500" could mean 1500 or
    // 1.5 and "0,125" has three decimals, so both are refused, while "1.500,5" reads as 1500.5.
    const struct
    {
        const char *campo, *texto, *erro, *coluna;
        double valor;
    } casos[] = {
        {"campoCustoUnitario", "1.500", "Use 1500 ou 1.500,00", "", 0},
        {"campoCustoUnitario", "0,125", "Use 1500 ou 1.500,00", "", 0},
        {"campoValorUnitario", "1.234", "Use 1500 ou 1.500,00", "", 0},
        {"campoCustoUnitario", "1.500,5", "", "custo_unitario", 1500.5},
        {"campoValorUnitario", "1500", "", "valor_unitario", 1500},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.campo) + " " + c.texto);
        form->findChild<QPushButton*>(QStringLiteral("consultarProdutos"))->click();
        // Both dialogs are held by QPointer because an accepted line closes them while the test is
        // still waiting, and a refused one leaves them to be closed by hand.
        const QPointer<QDialog> seletor = vt::shownDialog(QStringLiteral("seletorProduto"));
        ASSERT_NE(seletor, nullptr);
        auto* lista = seletor->findChild<QListWidget*>(QStringLiteral("listaCatalogo"));
        ASSERT_TRUE(waitUntil([&] { return lista->count() > 0; }));
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(0)).center());
        const QPointer<QDialog> detalhe = vt::shownDialog(QStringLiteral("detalheProduto"));
        ASSERT_NE(detalhe, nullptr);
        auto* campo = detalhe->findChild<QLineEdit*>(QLatin1String(c.campo));
        campo->setText(QString::fromUtf8(c.texto));
        // The form stays open over all rows, so accepted lines add up. The count is compared with
        // the one before each press: it stays at 0 over the three refused rows, then goes to 1 and
        // 2.
        const auto antes = form->produtos().size();
        detalhe->findChild<QPushButton*>(QStringLiteral("adicionarItem"))->click();
        if (!*c.erro) {
            EXPECT_TRUE(waitUntil([&] { return !seletor || !seletor->isVisible(); }));
            ASSERT_EQ(form->produtos().size(), antes + 1);
            EXPECT_DOUBLE_EQ(form->produtos().last().toObject().value(QLatin1String(c.coluna)).toDouble(), c.valor);
            continue;
        }
        ASSERT_TRUE(detalhe && detalhe->isVisible()); // taken: the line went in
        auto* erro = detalhe->findChild<QLabel*>(QStringLiteral("erro_") + QLatin1String(c.campo));
        EXPECT_EQ(erro->text(), QString::fromUtf8(c.erro));
        EXPECT_TRUE(vt::erroSobOCampo(campo, erro));
        EXPECT_EQ(form->produtos().size(), antes);
        detalhe->reject();
        EXPECT_TRUE(waitUntil([&] { return !detalhe || !detalhe->isVisible(); }));
        // The picker may or may not have stayed open after the detail dialog was dismissed, so it
        // is closed only if it is still there. The next row needs both gone, since it looks for
        // them by the same names.
        if (seletor && seletor->isVisible())
            seletor->reject();
        EXPECT_TRUE(waitUntil([&] { return !seletor || !seletor->isVisible(); }));
    }
    form->reject();
}

// A line's quantity reads as every quantity field does: "1.500" refused under the field with the hint.
TEST_F(OrdensPage, AnItemsQuantityReadsAsEveryQuantityField)
{
    page = abrir();
    OrdemServicoFormDialog* form = formulario([this] { page->abrirFormulario(); });
    // The inputs come from the table shared by the quantity fields. An entry with a value must be
    // taken and stored as that number; one without must be refused.
    for (const vt::QuantidadeDigitada& c : vt::quantidadesDigitadas()) {
        SCOPED_TRACE(c.texto);
        form->findChild<QPushButton*>(QStringLiteral("consultarServicos"))->click();
        const QPointer<QDialog> seletor = vt::shownDialog(QStringLiteral("seletorServico"));
        ASSERT_NE(seletor, nullptr);
        auto* lista = seletor->findChild<QListWidget*>(QStringLiteral("listaCatalogo"));
        ASSERT_TRUE(waitUntil([&] { return lista->count() > 0; }));
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(0)).center());
        const QPointer<QDialog> detalhe = vt::shownDialog(QStringLiteral("detalheServico"));
        ASSERT_NE(detalhe, nullptr);
        auto* quantidade = detalhe->findChild<QLineEdit*>(QStringLiteral("campoQuantidade"));
        quantidade->setText(c.digitado());
        const auto antes = form->servicos().size();
        detalhe->findChild<QPushButton*>(QStringLiteral("adicionarItem"))->click();
        if (c.valor) {
            EXPECT_TRUE(waitUntil([&] { return !seletor || !seletor->isVisible(); }));
            ASSERT_EQ(form->servicos().size(), antes + 1);
            EXPECT_DOUBLE_EQ(form->servicos().last().toObject().value("quantidade").toDouble(), *c.valor);
            continue;
        }
        auto* erro = detalhe->findChild<QLabel*>(QStringLiteral("erro_campoQuantidade"));
        EXPECT_TRUE(detalhe->isVisible());
        // An entry may name its own reason, such as the hint for an ambiguous dot. Where it has
        // none, the dialog's general message is expected.
        EXPECT_EQ(erro->text(), *c.motivo ? QString::fromUtf8(c.motivo)
                                          : QStringLiteral("Informe uma quantidade valida, como 1 ou 2,5."));
        EXPECT_TRUE(vt::erroSobOCampo(quantidade, erro));
        // A refused quantity must leave the lines as they were, so the count from before the press
        // still holds.
        EXPECT_EQ(form->servicos().size(), antes);
        detalhe->reject();
        EXPECT_TRUE(waitUntil([&] { return !detalhe || !detalhe->isVisible(); }));
        if (seletor && seletor->isVisible())
            seletor->reject();
        EXPECT_TRUE(waitUntil([&] { return !seletor || !seletor->isVisible(); }));
    }
    form->reject();
}

// Each error of the order form, its line dialog and its quick customer goes as soon as its field is valid, not at
// the next save; the others stay. The discount's percentage refuses "1.500" as every number field does.
TEST_F(OrdensPage, AFieldsErrorGoesOnceTheFieldIsValid)
{
    page = abrir();
    auto ordem = [](QWidget* w) { return static_cast<OrdemServicoFormDialog*>(w); };
    const auto nada = [](QWidget*) {};
    // Each row names the window it belongs to, the error label, its text, a step that brings the
    // error about and one that cures it. The window name, "OS", "linha" or "cliente", tells the
    // functions below what to open and how to submit. Rows that start with `nada` concern fields
    // that are wrong as long as they are left empty.
    const std::vector<vt::CampoComErro> tabela = {
        {"OS", "erroCliente", "Selecione o cliente", nada,
         [&](QWidget* w) {
             ordem(w)->selecionarCliente(QJsonObject{{"id", q(e.cliente)}, {"nome", "JOÃO"}});
         }},
        {"OS", "erroTecnico", "Selecione o técnico", vt::escolher("campoTecnico", [] { return QString(); }),
         vt::escolher("campoTecnico", [&] { return q(e.tecnico); })},
        {"OS", "erroDescontoPercentual", "Use 1,5 ou 15", vt::digitar("campoDescontoPercentual", "1.500"),
         vt::digitar("campoDescontoPercentual", "1,5")},
        {"OS", "erroDescontoValor", "Valor invalido. Use numeros, como 10 ou 1.234,56.",
         vt::digitar("campoDescontoValor", "abc"), vt::digitar("campoDescontoValor", "10")},
        {"OS", "erroParcelas", "Informe de 1 a 120 parcelas.",
         [](QWidget* w) {
             // The way of payment is set to A_PRAZO before the instalments are typed, so that
             // their number counts. 0 lies just below the allowed range of 1 to 120.
             vt::escolher("campoTipoRecebimento", [] { return QStringLiteral("A_PRAZO"); })(w);
             vt::digitar("campoParcelas", "0")(w);
         },
         vt::digitar("campoParcelas", "3")},
        {"linha", "erro_campoQuantidade", "Use 1500 ou 1.500,5", vt::digitar("campoQuantidade", "1.500"),
         vt::digitar("campoQuantidade", "1.500,5")},
        {"linha", "erro_campoValorUnitario", "Use 1500 ou 1.500,00", vt::digitar("campoValorUnitario", "1.234"),
         vt::digitar("campoValorUnitario", "1.234,00")},
        {"cliente", "erroNomeCliente", "Informe o nome", nada, vt::digitar("cliente_nome", "ANA")},
    };
    // Kept outside the functions because the closing step needs the order form even when the
    // window under test is a dialog opened from it.
    QPointer<OrdemServicoFormDialog> form;
    vt::errosSomemAoCorrigir(
        tabela,
        [&](const std::string& nome) -> QWidget* {
            // Every window starts from a new order form: "OS" is that form, "cliente" its quick
            // customer dialog, and the rest the detail dialog of a service, reached through the
            // picker. Null is returned when one of them does not appear.
            form = formulario([this] { page->abrirFormulario(); });
            if (!form || nome == "OS")
                return form;
            if (nome == "cliente") {
                form->findChild<QPushButton*>(QStringLiteral("novoCliente"))->click();
                return vt::shownDialog(QStringLiteral("novoClienteDialog"));
            }
            form->findChild<QPushButton*>(QStringLiteral("consultarServicos"))->click();
            QDialog* seletor = vt::shownDialog(QStringLiteral("seletorServico"));
            auto* lista = seletor ? seletor->findChild<QListWidget*>(QStringLiteral("listaCatalogo")) : nullptr;
            if (!lista || !waitUntil([&] { return lista->count() > 0; }))
                return nullptr;
            QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(0)).center());
            return vt::shownDialog(QStringLiteral("detalheServico"));
        },
        [&](const std::string& nome, QWidget* w) {
            // The order form is submitted through its save task, which is awaited so that the
            // errors are there on return. The other two are submitted by a button click.
            if (nome == "OS")
                vt::wait(ordem(w)->salvar());
            else
                w->findChild<QPushButton*>(nome == "cliente" ? QStringLiteral("salvarCliente")
                                                             : QStringLiteral("adicionarItem"))
                    ->click();
        },
        [&](const std::string&, QWidget* w) {
            // The line dialog, the picker under it and the order form, innermost first.
            const auto fechar = [](QDialog* d) {
                const QPointer<QDialog> aberto = d;
                d->reject();
                EXPECT_TRUE(waitUntil([&] { return !aberto || !aberto->isVisible(); }));
            };
            if (w != form)
                fechar(static_cast<QDialog*>(w));
            // Closing one dialog can bring back the one under it, so the form is asked again each
            // time for a visible child, at most three times, before it is closed itself.
            for (int i = 0; i < 3; ++i)
                if (QDialog* d = vt::filhoVisivel<QDialog>(form))
                    fechar(d);
            fechar(form);
        });
    // Correcting a field only clears its message. Across all rows no order may have reached the
    // database.
    EXPECT_TRUE(ordens().empty());
}

// A line removed from its card leaves the lines and the totals; a field switched off in the gear's dialog leaves
// the form once applied.
TEST_F(OrdensPage, RemovedLineAndFieldSwitchedOffLeaveTheForm)
{
    page = abrir();
    OrdemServicoFormDialog* form = formulario([this] { page->abrirFormulario(); });
    preencherNovo(form);
    // A second line of 50 beside the first of 300 makes the total 350. Removing the first must
    // leave exactly 50, so taking out the wrong line would show as 300.
    form->adicionarServico(
        QJsonObject{{"descricao", "VISITA"}, {"quantidade", 1.0}, {"valor_unitario", 50.0}, {"valor_total", 50.0}});
    auto* total = form->findChild<QLabel*>(QStringLiteral("resumo4"));
    EXPECT_EQ(total->text(), NumeroBr::moeda(350));
    // The card's only tool buttons are its lines' remove buttons, in line order.
    const auto remover = form->findChild<QWidget*>(QStringLiteral("cardServicos"))->findChildren<QToolButton*>();
    ASSERT_EQ(remover.size(), 2);
    // Index 0 is the line of 300 that preencherNovo() added. Removing the first of two also checks
    // that the remaining line moves up and keeps its own description.
    remover[0]->click();
    EXPECT_TRUE(waitUntil([&] { return total->text() == NumeroBr::moeda(50); })) << total->text().toStdString();
    ASSERT_EQ(form->servicos().size(), 1);
    EXPECT_EQ(form->servicos()[0].toObject().value("descricao").toString(), "VISITA");

    auto* equipamento = form->findChild<QLineEdit*>(QStringLiteral("campo_equipamento"));
    ASSERT_TRUE(equipamento->isVisible());
    form->findChild<QToolButton*>(QStringLiteral("configurarCampos"))->click();
    QDialog* campos = vt::shownDialog(QStringLiteral("camposOsDialog"));
    ASSERT_NE(campos, nullptr);
    campos->findChild<QCheckBox*>(QStringLiteral("campoOs_equipamento"))->setChecked(false);
    campos->findChild<QPushButton*>(QStringLiteral("aplicarCampos"))->click();
    EXPECT_TRUE(waitUntil([&] { return !equipamento->isVisible(); }));
    // The default of true makes a missing key fail here: the field has to be listed, and listed as
    // false.
    EXPECT_FALSE(form->camposVisiveis().value("equipamento").toBool(true));
    EXPECT_TRUE(form->findChild<QLineEdit*>(QStringLiteral("campo_marca"))->isVisible());
    form->reject();
    vt::wait(OsFormConfig::reset()); // the device's choice outlives this company
}

// One order goes through three changes: an edit that keeps its id, a copy that gets a new one, and
// a status change from the list.
TEST_F(OrdensPage, EditCopyAndQuickStatusChange)
{
    const QString id = salvarOnline(QStringLiteral("SPLIT"));
    const QJsonObject ordem = page->ordensFiltradas().at(0);

    OrdemServicoFormDialog* edit = formulario([&] { page->executarAcao(QStringLiteral("editar"), ordem); });
    EXPECT_TRUE(edit->editando());
    EXPECT_EQ(edit->ordemId(), id);
    EXPECT_EQ(edit->servicos().size(), 1);
    edit->findChild<QLineEdit*>(QStringLiteral("campo_equipamento"))->setText(QStringLiteral("janela"));
    vt::wait(edit->salvar());
    ASSERT_TRUE(waitUntil([&] { return MessageBar::lastText() == QStringLiteral("OS atualizada com sucesso."); }));
    ASSERT_TRUE(waitUntil([&] { return !page->carregando(); }));
    EXPECT_EQ(ordens()[0]["equipamento"], "JANELA");
    // Saving the edit again sends the line along with the order. It must still be one line, not
    // two.
    EXPECT_EQ(ordens()[0]["linhas"], "1");

    OrdemServicoFormDialog* copia =
        formulario([&] { page->executarAcao(QStringLiteral("duplicar"), page->ordensFiltradas().at(0)); });
    // A copy counts as a new order: it has its own id and opens as ABERTA, but brings the service
    // line with it. Where it came from is stored in duplicado_de_id, checked below as "dup".
    EXPECT_FALSE(copia->editando());
    EXPECT_NE(copia->ordemId(), id);
    EXPECT_EQ(copia->servicos().size(), 1);
    EXPECT_EQ(copia->findChild<QComboBox*>(QStringLiteral("campoStatus"))->currentData().toString(),
              QStringLiteral("ABERTA"));
    vt::wait(copia->salvar());
    ASSERT_TRUE(waitUntil([&] { return ordens().size() == 2; }));
    EXPECT_EQ(q(ordens()[1]["dup"]), id);
    EXPECT_EQ(ordens()[1]["linhas"], "1");
    // The copy reached the database before the page had read its list again, and the search below
    // needs both orders there.
    ASSERT_TRUE(waitUntil([&] { return !page->carregando() && page->ordensFiltradas().size() == 2; }));

    // With two orders in the list, the first entry need not be the original, so it is looked up by
    // id.
    QJsonObject alvo;
    for (const QJsonObject& o : page->ordensFiltradas())
        if (o.value("id").toString() == id)
            alvo = o;
    vt::wait(page->alterarStatusRapido(alvo, QStringLiteral("EM_ANDAMENTO")));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Status da OS alterado para em andamento."));
    EXPECT_EQ(ordens()[0]["status"], "EM_ANDAMENTO");
    MessageBar::show(QStringLiteral("-"));
    // alvo is a copy taken before the status changed and still says ABERTA. It is brought up to
    // date by hand, so that the second call asks for the status that the order already has.
    alvo.insert("status", "EM_ANDAMENTO");
    vt::wait(page->alterarStatusRapido(alvo, QStringLiteral("EM_ANDAMENTO")));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("-")); // same status: nothing at all
}

// A concluded order leaves "Concluída" from the list only after the user confirms: a refusal writes nothing.
// A technician no longer active stays on the order: the form shows them as such, chosen, and a save keeps them.
TEST_F(OrdensPage, InactiveTechnicianStaysChosenAndIsKeptOnSave)
{
    // Another employee takes the admin's place as technician, because the admin is the signed-in
    // user and has to stay active. This is set before salvarOnline(), which chooses e.tecnico in
    // the form.
    e.tecnico = company.employees[1].empresaUsuarioId;
    const QString id = salvarOnline(QStringLiteral("SPLIT"));
    vt::sqlAsSuperuser("update empresa_usuarios set ativo = false where id = $1", {e.tecnico});
    // The page read its technicians while this one was still active. Only a new load makes it see
    // the change.
    vt::wait(page->carregarTudo());
    QJsonObject ordem;
    for (const QJsonObject& o : page->ordensFiltradas())
        if (o.value("id").toString() == id)
            ordem = o;
    OrdemServicoFormDialog* edit = formulario([&] { page->executarAcao(QStringLiteral("editar"), ordem); });
    auto* tecnico = edit->findChild<QComboBox*>(QStringLiteral("campoTecnico"));
    EXPECT_EQ(tecnico->currentText(), QStringLiteral("(tecnico inativo)"));
    EXPECT_EQ(tecnico->currentData().toString(), q(e.tecnico));
    edit->findChild<QLineEdit*>(QStringLiteral("campo_equipamento"))->setText(QStringLiteral("janela"));
    vt::wait(edit->salvar());
    ASSERT_TRUE(waitUntil([&] { return MessageBar::lastText() == QStringLiteral("OS atualizada com sucesso."); }))
        << MessageBar::lastText().toStdString();
    // The equipment was edited, the technician was not touched. The id must come through the save
    // unchanged although the person is no longer among the active ones.
    EXPECT_EQ(vt::sqlAsSuperuser("select tecnico_id::text as t, equipamento from ordens_servico where id = $1",
                                 {id.toStdString()})[0]["t"],
              e.tecnico);
}

TEST_F(OrdensPage, ReopeningAConcludedOrderFromTheListAsksFirst)
{
    const QString id = salvarOnline(QStringLiteral("SPLIT"));
    // Looks the order up afresh on each call, so every status change below starts from the status
    // that the list shows at that moment. An order that is not listed gives an empty object.
    auto ordemNaTela = [&] {
        for (const QJsonObject& o : page->ordensFiltradas())
            if (o.value("id").toString() == id)
                return o;
        return QJsonObject();
    };
    Dialogs::clearAnswers();
    // The record of questions is shared by the tests and may already hold some, so the number
    // before the change is the base for "nothing was asked".
    const qsizetype perguntas = Dialogs::askedForTests().size();
    vt::wait(page->alterarStatusRapido(ordemNaTela(), QStringLiteral("CONCLUIDA")));
    ASSERT_EQ(ordens()[0]["status"], "CONCLUIDA");
    EXPECT_EQ(Dialogs::askedForTests().size(), perguntas); // concluding asks nothing
    ASSERT_EQ(ordemNaTela().value("status").toString(), QStringLiteral("CONCLUIDA"));

    // The answer is queued before the call that asks. 0 declines: the stored status and the marker
    // text in the message bar both have to stay.
    Dialogs::answerNext(0);
    MessageBar::show(QStringLiteral("-"));
    vt::wait(page->alterarStatusRapido(ordemNaTela(), QStringLiteral("ABERTA")));
    EXPECT_EQ(Dialogs::askedForTests().value(Dialogs::askedForTests().size() - 1),
              QStringLiteral("Reabrir OS concluída"));
    EXPECT_EQ(ordens()[0]["status"], "CONCLUIDA");
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("-"));

    // 1 confirms, and only then is the new status written. The target is another one than before:
    // leaving CONCLUIDA is what brings the question, not going to ABERTA.
    Dialogs::answerNext(1);
    vt::wait(page->alterarStatusRapido(ordemNaTela(), QStringLiteral("EM_ANDAMENTO")));
    EXPECT_EQ(ordens()[0]["status"], "EM_ANDAMENTO");
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Status da OS alterado para em andamento."));
}

TEST_F(OrdensPage, LostConnectionThenSecondPressQueuesAndSyncAppliesOnce)
{
    page = abrir();
    OrdemServicoFormDialog* form = formulario([this] { page->abrirFormulario(); });
    preencherNovo(form);
    const QString id = form->ordemId();
    // Cuts the client off from the backend while the network still reports "wifi", so the form
    // tries an online save and finds out by failing.
    connectClient(false);
    vt::wait(form->salvar());
    EXPECT_EQ(MessageBar::lastText(),
              QStringLiteral("Conexao perdida. Pressione salvar novamente para guardar no aparelho."));
    // The failed save alone turns the service offline. The form stays open with everything typed,
    // because the order is not stored anywhere yet.
    EXPECT_TRUE(OfflineService::instance().isOffline());
    EXPECT_TRUE(form->isVisible());
    connectivity().simulate({QStringLiteral("none")});

    // The second press finds the service offline and puts the order into the device's queue, under
    // the id the form had from the start.
    vt::wait(form->salvar());
    ASSERT_TRUE(waitUntil(
        [] { return MessageBar::lastText() == QStringLiteral("OS salva no aparelho. Aguardando sincronizacao."); }));
    const auto lista = page->ordensFiltradas();
    ASSERT_FALSE(lista.isEmpty());
    EXPECT_EQ(lista[0].value("id").toString(), id);
    EXPECT_TRUE(lista[0].value("_offline_pending").toBool());
    EXPECT_TRUE(ordens().empty());

    // The pending order is listed first after a reload too, and its status cannot be changed quickly.
    vt::wait(page->alterarStatusRapido(lista[0], QStringLiteral("CONCLUIDA")));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Conecte-se à internet para alterar rapidamente o status da OS."));

    // The client is connected again before the network is reported as back, because that report
    // sets off the sending of the queue.
    connectClient(true);
    connectivity().simulate({QStringLiteral("wifi")});
    auto& s = OfflineService::instance();
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing() && s.state().pendingCount == 0; }))
        << s.state().lastError.toStdString();
    // A further run over the queue, now empty. One row with one line afterwards shows that the
    // order was applied once.
    vt::wait(s.synchronizePending());
    const auto rows = ordens();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(q(rows[0]["id"]), id);
    EXPECT_EQ(rows[0]["linhas"], "1");
}

// The backend stopped and started again while the network stays up. The lost connection is told above the open
// form; a save while it is away waits on the device; a save once it is back goes to it at once (and takes the
// queue along); and with nothing pressed the application finds it back by itself, sends the queue once and the
// list drops the pending mark.
TEST_F(OrdensPage, BackendBackWithTheNetworkUpIsFoundWithoutAnyReport)
{
    auto& s = OfflineService::instance();
    // One minute between the checks keeps the service from finding the backend by itself during
    // the first two parts, so that only a press on save can bring it back.
    s.setReachabilityIntervals(60000, 60000);
    struct Restaura
    {
        // Puts the intervals back when the test is left, also through a failed ASSERT; they belong
        // to the shared service and would slow down or hurry later tests.
        ~Restaura() { OfflineService::instance().setReachabilityIntervals(2000, 30000); }
    } restaura;
    page = abrir();
    // The main window's bar, as the application has one: the lost connection must show over the form instead.
    new MessageBar(page.get());
    // Opens a filled-in new order. The equipment tells the orders of this test apart.
    auto novo = [&](const QString& equipamento) {
        OrdemServicoFormDialog* form = formulario([this] { page->abrirFormulario(); });
        preencherNovo(form);
        form->findChild<QLineEdit*>(QStringLiteral("campo_equipamento"))->setText(equipamento);
        return form;
    };
    // 1 listed as pending, 0 listed as sent, -1 not listed.
    auto pendente = [&](const QString& id) {
        for (const QJsonObject& o : page->ordensFiltradas())
            if (o.value("id").toString() == id)
                return o.value("_offline_pending").toBool() ? 1 : 0;
        return -1;
    };

    OrdemServicoFormDialog* primeiro = novo(QStringLiteral("fora do ar"));
    const QString idPrimeiro = primeiro->ordemId();
    connectClient(false);
    vt::wait(primeiro->salvar());
    EXPECT_EQ(MessageBar::lastText(),
              QStringLiteral("Conexao perdida. Pressione salvar novamente para guardar no aparelho."));
    ASSERT_NE(MessageBar::shown(), nullptr);
    // The page has a message bar of its own by now, but the form covers it. The message must
    // therefore be in the form's window.
    EXPECT_EQ(MessageBar::shown()->window(), primeiro);
    EXPECT_TRUE(MessageBar::shown()->isVisible());
    screenshot(primeiro, QStringLiteral("ordens_mensagem_sobre_o_formulario"));
    vt::wait(primeiro->salvar());
    ASSERT_TRUE(waitUntil(
        [] { return MessageBar::lastText() == QStringLiteral("OS salva no aparelho. Aguardando sincronizacao."); }));
    EXPECT_TRUE(s.isOffline());
    EXPECT_TRUE(ordens().empty());

    // Back, not reported: the next save asks at once and goes online, and the queue goes with it.
    connectClient(true);
    OrdemServicoFormDialog* segundo = novo(QStringLiteral("de volta"));
    // The service still believes that it is offline, as nobody reported the return. The success
    // message shows that this save reached the backend instead of joining the queue.
    vt::wait(segundo->salvar());
    EXPECT_TRUE(waitUntil([] { return MessageBar::lastText() == QStringLiteral("OS criada com sucesso."); }))
        << MessageBar::lastText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !s.isOffline() && !s.isSynchronizing() && s.state().pendingCount == 0; }))
        << s.state().lastError.toStdString();
    // The order that waited on the device and the one just saved: the queue was sent along without
    // a press of its own.
    EXPECT_EQ(ordens().size(), 2u);
    EXPECT_TRUE(waitUntil([&] { return !page->carregando() && pendente(idPrimeiro) == 0; }, "a lista sem pendencia"));

    // Away again with an order waiting; back with nothing pressed: found within the back-off, sent once.
    connectClient(false);
    // The service is told about the loss directly, so the next save goes to the device at the
    // first press, without the failed attempt that the first order went through.
    s.markServerUnavailable(QStringLiteral("connection refused"));
    OrdemServicoFormDialog* terceiro = novo(QStringLiteral("sozinho"));
    const QString idTerceiro = terceiro->ordemId();
    vt::wait(terceiro->salvar());
    ASSERT_TRUE(waitUntil(
        [] { return MessageBar::lastText() == QStringLiteral("OS salva no aparelho. Aguardando sincronizacao."); }));
    ASSERT_TRUE(waitUntil([&] { return pendente(idTerceiro) == 1; }, "a OS pendente na lista"));
    // The checks are now 100 to 400 ms apart, so that the return is found within the test's wait.
    // They are shortened only after the order is safely listed as pending.
    s.setReachabilityIntervals(100, 400);
    connectClient(true);
    ASSERT_TRUE(waitUntil([&] { return !s.isOffline() && !s.isSynchronizing() && s.state().pendingCount == 0; },
                          "voltar sozinho"))
        << s.state().lastError.toStdString();
    // Two from before and this one. A queue sent twice must not show up as a fourth row.
    EXPECT_EQ(ordens().size(), 3u);
    EXPECT_TRUE(waitUntil([&] { return !page->carregando() && pendente(idTerceiro) == 0; }, "a lista sem pendencia"));
}

TEST_F(OrdensPage, PendingSavesHeadTheListAndWidthPicksTableOrTiles)
{
    const QString backendId = salvarOnline(QStringLiteral("BACKEND"));
    page.reset();
    auto& s = OfflineService::instance();
    const QString op = OfflineService::createLocalUuid();
    const QString novo = OfflineService::createLocalUuid();
    // A queued save written by hand, with the operation id both inside the payload and as an
    // argument of enqueue(). There are no lines, and base_updated_at is null as the order has
    // never been stored on the backend.
    const QJsonObject payload{{"operacao_id", op},
                              {"documento", QJsonObject{{"id", novo},
                                                        {"empresa_id", q(company.id)},
                                                        {"cliente_id", q(e.cliente)},
                                                        {"tecnico_id", q(e.tecnico)},
                                                        {"status", "ABERTA"},
                                                        {"equipamento", "NO APARELHO"},
                                                        {"ativo", true}}},
                              {"servicos", QJsonArray()},
                              {"produtos", QJsonArray()},
                              {"financeiro", QJsonObject{{"tipo", QJsonValue()}, {"parcelas", 1}}},
                              {"base_updated_at", QJsonValue()}};
    // With the network away, the queue keeps the order instead of sending it, so the page can be
    // opened on a pending save beside a stored order.
    connectivity().simulate({QStringLiteral("none")});
    vt::wait(s.enqueue(payload, q(company.id), QStringLiteral("SALVAR"), op, QStringLiteral("ORDEM_SERVICO")));
    s.markServerAvailable(); // the backend answers, but the queued save has not been sent yet

    // 700 is the smallest width that still gives the table. The resize to 699 further down must
    // switch to tiles.
    page = abrir({}, 700);
    auto lista = page->ordensFiltradas();
    ASSERT_EQ(lista.size(), 2);
    EXPECT_EQ(lista[0].value("id").toString(), novo);
    EXPECT_TRUE(lista[0].value("_offline_pending").toBool());
    // The row built from the queue carries the id of its operation, which is what lets a later
    // save of the same order be matched with the one waiting.
    EXPECT_EQ(lista[0].value("_offline_operation_id").toString(), op);
    EXPECT_EQ(lista[1].value("id").toString(), backendId);
    EXPECT_TRUE(page->mostraTabela());
    EXPECT_TRUE(page->findChild<QTableView*>(QStringLiteral("tabelaOrdens"))->isVisible());
    screenshot(page.get(), QStringLiteral("ordens_tabela_700"));
    page->resize(699, 700);
    QTest::qWait(20);
    EXPECT_FALSE(page->mostraTabela());
    EXPECT_TRUE(page->findChild<QListView*>(QStringLiteral("listaOrdens"))->isVisible());
    screenshot(page.get(), QStringLiteral("ordens_tiles_699"));

    // The search ignores case and accents: "joao" finds JOÃO DA SILVA, the customer of both
    // orders. "aparelho" is only in the equipment of the pending one.
    page->campoBusca()->setText(QStringLiteral("joao"));
    EXPECT_EQ(page->ordensFiltradas().size(), 2);
    page->campoBusca()->setText(QStringLiteral("aparelho"));
    EXPECT_EQ(page->ordensFiltradas().size(), 1);
    page->campoBusca()->clear();

    // Sent, so later tests start with an empty queue.
    connectivity().simulate({QStringLiteral("wifi")});
    vt::wait(s.synchronizePending());
    EXPECT_EQ(s.state().pendingCount, 0) << s.state().lastError.toStdString();
    EXPECT_EQ(ordens().size(), 2u);
}

// The table's columns follow the width it has once it shows: a list first shown empty in a wide window keeps
// phone, service and technician when its first order arrives; narrowed, it drops them before a sideways scroll.
TEST_F(OrdensPage, TableShownAfterAnEmptyListTakesItsColumnsFromItsOwnWidth)
{
    // The page is shown wide while there are no orders, so the table is still hidden and has not
    // had its final width when the columns are first considered.
    page = abrir({}, 1300);
    auto* tabela = page->findChild<QTableView*>(QStringLiteral("tabelaOrdens"));
    ASSERT_NE(tabela, nullptr);
    EXPECT_FALSE(tabela->isVisible()); // the empty list's text instead
    OrdemServicoFormDialog* form = formulario([this] { page->abrirFormulario(); });
    preencherNovo(form);
    vt::wait(form->salvar());
    ASSERT_TRUE(waitUntil([&] { return tabela->isVisible() && !page->ordensFiltradas().isEmpty(); }, "a tabela"));
    // Lets the layout settle after the table has appeared, before its columns are examined.
    QApplication::processEvents();
    // No equipment: the service line says what the order is for.
    EXPECT_EQ(tabela->model()->index(0, OrdensListaModel::ColServico).data().toString(), QStringLiteral("INSTALACAO"));
    // The columns that may give way when space runs short. At 1300 none of them may be hidden.
    const int opcionais[] = {OrdensListaModel::ColTelefone, OrdensListaModel::ColServico, OrdensListaModel::ColTecnico};
    for (int c : opcionais)
        EXPECT_FALSE(tabela->isColumnHidden(c)) << "coluna " << c << " a " << tabela->width() << " px";
    screenshot(page.get(), QStringLiteral("ordens_tabela_larga"));

    page->resize(700, 700);
    QApplication::processEvents();
    EXPECT_TRUE(tabela->isColumnHidden(OrdensListaModel::ColTelefone));
    EXPECT_FALSE(tabela->isColumnHidden(OrdensListaModel::ColStatus));
    EXPECT_FALSE(tabela->isColumnHidden(OrdensListaModel::ColAcoes));
    // The visible columns together are no wider than the area that shows them, so no sideways
    // scroll is needed.
    EXPECT_LE(tabela->horizontalHeader()->length(), tabela->viewport()->width());
}

TEST_F(OrdensPage, InitialOrderLoadsLookupsOnlyAndOpensItsFormOnce)
{
    const vt::AppLookOn tema; // the pictures below as a user sees them
    // An order is stored first so that the empty list further down means something: it is empty
    // because the page did not load it, not because there is none.
    salvarOnline(QStringLiteral("EXISTENTE"));
    page.reset();
    const QJsonObject inicial{{"cliente_id", q(e.cliente)},
                              {"tecnico_id", q(e.tecnico)},
                              {"status", "ABERTA"},
                              {"equipamento", "da agenda"},
                              {"ativo", true}};
    TutorialService::complete(QStringLiteral("nenhum")); // the new-order tutorial is not reset: it must not show
    QPointer<OrdemServicoFormDialog> form = abrirComInicial(inicial);
    ASSERT_TRUE(form);
    EXPECT_TRUE(page->ordensFiltradas().isEmpty()); // the order list is not loaded for a hand-over
    EXPECT_FALSE(page->dados().clientes.isEmpty());
    EXPECT_FALSE(form->editando());
    EXPECT_EQ(form->clienteId(), q(e.cliente));
    // The handed-over text "da agenda" appears in capitals, like equipment typed into the field.
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("campo_equipamento"))->text(), QStringLiteral("DA AGENDA"));
    QTest::qWait(100);
    screenshot(form, QStringLiteral("ordem_form_larga"));
    // The dialogs behind the form's buttons, captured for a look by eye.
    auto dialogo = [](const char* nome) -> QDialog* {
        QDialog* achado = nullptr;
        waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String(nome) && w->isVisible())
                    achado = qobject_cast<QDialog*>(w);
            return achado != nullptr;
        });
        return achado;
    };
    for (const char* botao : {"consultarServicos", "consultarProdutos", "novoCliente"}) {
        form->findChild<QPushButton*>(QLatin1String(botao))->click();
        const char* nome = qstrcmp(botao, "novoCliente") == 0         ? "novoClienteDialog"
                           : qstrcmp(botao, "consultarServicos") == 0 ? "seletorServico"
                                                                      : "seletorProduto";
        QDialog* d = dialogo(nome);
        ASSERT_NE(d, nullptr) << nome;
        QTest::qWait(50);
        screenshot(d, QLatin1String(nome));
        d->reject();
        QTest::qWait(50);
    }
    form->reject();
    // The hand-over applies to the first load only. An explicit one afterwards brings the order
    // list as well, and with it the order saved at the start.
    vt::wait(page->carregarTudo());
    EXPECT_EQ(page->ordensFiltradas().size(), 1); // later loads bring everything
    page->executarAcao(QStringLiteral("fotos"), page->ordensFiltradas().at(0));
    QDialog* fotos = dialogo("fotosOsDialog");
    ASSERT_NE(fotos, nullptr);
    QTest::qWait(300);
    screenshot(fotos, QStringLiteral("fotos_os"));
    fotos->reject();
    // Narrow enough for the form's other layout. The save button has to exist there too.
    page->resize(500, 800);
    OrdemServicoFormDialog* estreito = formulario([this] { page->abrirFormulario(page->ordensFiltradas().at(0)); });
    QTest::qWait(100);
    screenshot(estreito, QStringLiteral("ordem_form_estreita"));
    EXPECT_NE(estreito->findChild<QPushButton*>(QStringLiteral("salvarOs")), nullptr);
    estreito->reject();
}

// Every dialog of the orders screen in the application's look: the title inside, the ribbon at its corner with the
// title row clear of it, the theme's buttons (with VANTIRO_SCREENSHOT_DIR, each as a user sees it).
TEST_F(OrdensPage, DialogsHaveTheApplicationLook)
{
    const vt::AppLookOn tema;
    salvarOnline(QStringLiteral("SPLIT"));
    const QJsonObject ordem = page->ordensFiltradas().at(0);
    OrdemServicoFormDialog* form = formulario([&] { page->executarAcao(QStringLiteral("editar"), ordem); });
    auto clicar = [&](const char* nome) { form->findChild<QAbstractButton*>(QLatin1String(nome))->click(); };
    // Each case gives the object name, the title, the buttons with their expected style and the
    // action that opens the dialog. The order form is open already, so its action is empty. The
    // others are opened from that form, which is why it is passed on to the check.
    const std::vector<vt::DialogCase> casos = {
        {"ordemServicoForm",
         "Editar ordem de serviço",
         {{"cancelarForm", "outlined"}, {"salvarGerarRecibo", "outlined"}, {"salvarOs", "primary"}},
         [] {}},
        {"seletorServico", "Consultar Servico", {}, [&] { clicar("consultarServicos"); }, true},
        {"seletorProduto", "Consultar Produto", {}, [&] { clicar("consultarProdutos"); }, true},
        {"detalheServico",
         "INSTALACAO",
         {{"Cancelar", "outlined"}, {"adicionarItem", "primary"}},
         [&] {
             // The detail dialog cannot be opened directly: the picker comes first, and a click on
             // its first service leads to "INSTALACAO", the name expected as the title.
             clicar("consultarServicos");
             QDialog* seletor = vt::shownDialog(QStringLiteral("seletorServico"));
             auto* lista = seletor->findChild<QListWidget*>(QStringLiteral("listaCatalogo"));
             QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(0)).center());
         },
         true},
        {"novoClienteDialog",
         "Novo Cliente",
         {{"Cancelar", "outlined"}, {"salvarCliente", "primary"}},
         [&] { clicar("novoCliente"); },
         true},
        {"camposOsDialog",
         "Campos da Ordem de Servico",
         {{"Cancelar", "outlined"}, {"restaurarCampos", "outlined"}, {"aplicarCampos", "primary"}},
         [&] { clicar("configurarCampos"); },
         true},
        {"seletorData",
         "Selecionar data",
         {{"Cancelar", "outlined"}, {"OK", "primary"}},
         [&] { form->findChild<QLineEdit*>(QStringLiteral("campoDataAbertura"))->actions().value(0)->trigger(); }},
    };
    vt::expectDialogsLook(casos, QStringLiteral("ordens_dialogo_"), form);
    form->reject();
    page->executarAcao(QStringLiteral("fotos"), ordem);
    QDialog* fotos = vt::shownDialog(QStringLiteral("fotosOsDialog"));
    QTest::qWait(300);
    // The order is the first one of its company, so its number, and with it the title, ends in 1.
    vt::expectThemedLook(fotos, QStringLiteral("Fotos da OS 1"),
                         {{"cancelarFotos", "outlined"}, {"salvarFotos", "primary"}});
    vt::expectThemedMargins(fotos);
    screenshot(fotos, QStringLiteral("ordens_dialogo_fotosOsDialog"));
    fotos->reject();
    // The question is asked on its own, without an order. The task stays unfinished until a button
    // is pressed, so it is kept while the dialog is examined.
    auto pergunta = OrdensServicoPage::perguntarDeclaracaoRecibo(page.get());
    QDialog* recibo = vt::shownDialog(QStringLiteral("gerarReciboDialog"));
    vt::expectThemedLook(recibo, QStringLiteral("Gerar recibo"),
                         {{"cancelarRecibo", "outlined"}, {"confirmarRecibo", "primary"}});
    screenshot(recibo, QStringLiteral("ordens_dialogo_gerarReciboDialog"));
    recibo->findChild<QPushButton*>(QStringLiteral("cancelarRecibo"))->click();
    // Cancelling gives no value at all, which differs from false, a receipt without the
    // declaration.
    EXPECT_EQ(vt::wait(std::move(pergunta)), std::nullopt);
}

} // namespace

// An order waits on the device, its form is opened, and the queue is sent behind the form's back.
// Saving that form again must bring the edit to the same row and must not create a second order.
TEST_F(OrdensPage, PendingOrderSentMeanwhileIsQueuedAgainUnderItsOperation)
{
    auto& s = OfflineService::instance();
    page = abrir();
    OrdemServicoFormDialog* form = formulario([this] { page->abrirFormulario(); });
    preencherNovo(form);
    form->findChild<QLineEdit*>(QStringLiteral("campo_equipamento"))->setText(QStringLiteral("split"));
    const QString id = form->ordemId();
    connectivity().simulate({QStringLiteral("none")});
    vt::wait(form->salvar());
    ASSERT_TRUE(waitUntil(
        [] { return MessageBar::lastText() == QStringLiteral("OS salva no aparelho. Aguardando sincronizacao."); }));
    // The row as the list shows it while the save is still queued. It carries the operation's id,
    // and the form opened from it below keeps working with that state after the queue has been
    // sent.
    const QJsonObject pendente = page->ordensFiltradas().at(0);
    ASSERT_TRUE(pendente.value("_offline_pending").toBool());
    const QString op = pendente.value("_offline_operation_id").toString();
    ASSERT_FALSE(op.isEmpty());

    // The pending order's form is opened, and the queued save is sent while it stays open.
    s.markServerAvailable();
    OrdemServicoFormDialog* edit = formulario([&] { page->executarAcao(QStringLiteral("editar"), pendente); });
    // The queue empties while the edit form is open. The form still holds the pending row, so it
    // does not know that its operation has been sent.
    vt::wait(s.synchronizePending());
    ASSERT_EQ(s.state().pendingCount, 0) << s.state().lastError.toStdString();
    ASSERT_EQ(ordens().size(), 1u);
    EXPECT_EQ(ordens()[0]["equipamento"], "SPLIT");

    // Re-saved offline: the sent row cannot be changed, so the edit is queued again under the same operation.
    connectivity().simulate({QStringLiteral("wifi")});
    // The report was already "none" when the server was marked as available, so it goes to "wifi"
    // and back; the second call is then a real change. The assertion after it makes sure that the
    // next save goes to the device.
    connectivity().simulate({QStringLiteral("none")});
    ASSERT_TRUE(s.isOffline());
    MessageBar::show(QStringLiteral("-"));
    edit->findChild<QLineEdit*>(QStringLiteral("campo_equipamento"))->setText(QStringLiteral("janela"));
    vt::wait(edit->salvar());
    ASSERT_TRUE(waitUntil(
        [] { return MessageBar::lastText() == QStringLiteral("OS salva no aparelho. Aguardando sincronizacao."); }));
    const QJsonArray fila = vt::wait(s.pendingOperations(QStringLiteral("ORDEM_SERVICO")));
    ASSERT_EQ(fila.size(), 1);
    // The queue holds the edit under the operation id of the first save, although that one had
    // already been sent.
    EXPECT_EQ(fila[0].toObject().value("operacao_id").toString(), op);
    EXPECT_EQ(s.state().pendingCount, 1);

    connectivity().simulate({QStringLiteral("wifi")});
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing() && s.state().pendingCount == 0; }))
        << s.state().lastError.toStdString();
    // Still one order with one line, now with the edited equipment: sending the same operation id
    // again with new content was applied to the stored row.
    const auto rows = ordens();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(q(rows[0]["id"]), id);
    EXPECT_EQ(rows[0]["equipamento"], "JANELA");
    EXPECT_EQ(rows[0]["linhas"], "1");
}

// The quick changes a user without the orders' key is refused answer 204 with nothing written: both say so.
// (The customers' key reads the orders, for the customer's history, and changes none.)
TEST_F(OrdensPage, QuickChangesTheAccessRulesRefuseAreReportedAsFailures)
{
    salvarOnline(QStringLiteral("SPLIT"));
    page.reset();
    // Employee 3 holds only the customers' key. The page is dropped before the sign-in, so the one
    // opened next loads with this user's rights.
    signIn(company.employees[3]);
    page = abrir();
    ASSERT_TRUE(waitUntil([&] { return !page->carregando() && !page->ordensFiltradas().isEmpty(); }));
    const QJsonObject ordem = page->ordensFiltradas().at(0);
    vt::wait(page->alterarStatusRapido(ordem, QStringLiteral("CONCLUIDA")));
    // A write that the access rules filter out raises no error by itself, it just touches no row.
    // The page has to notice that and say so instead of reporting success.
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Erro ao alterar o status da OS: Exception: OS não encontrada ou "
                                                     "sem permissão para alterá-la."));
    vt::wait(page->alternarAtivo(ordem));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Erro ao atualizar status: Exception: OS não encontrada ou sem "
                                                     "permissão para alterá-la."));
    // Read past the access rules, to show that both the status and the active flag are untouched.
    const auto linha = vt::sqlAsSuperuser(
        "select status, ativo::text as ativo from ordens_servico where empresa_id = $1", {company.id});
    ASSERT_EQ(linha.size(), 1u);
    EXPECT_EQ(linha[0]["status"], "ABERTA");
    EXPECT_EQ(linha[0]["ativo"], "true");
}

// A device save whose operation the queue already holds is not reported as kept: the form stays, with the
// reason.
TEST_F(OrdensPage, DeviceSaveWithItsOperationAlreadyQueuedIsRefused)
{
    auto& s = OfflineService::instance();
    page = abrir();
    OrdemServicoFormDialog* form = formulario([this] { page->abrirFormulario(); });
    preencherNovo(form);
    connectivity().simulate({QStringLiteral("none")});
    // An entry with the form's own operation id and order id is put into the queue before the form
    // is saved, so that the form's save meets an operation already taken.
    const QJsonObject outro{{"operacao_id", form->operacaoId()}, {"documento", QJsonObject{{"id", form->ordemId()}}}};
    const qint64 fila = vt::wait(
        s.enqueue(outro, q(company.id), QStringLiteral("SALVAR"), form->operacaoId(), QStringLiteral("ORDEM_SERVICO")));
    ASSERT_GT(fila, 0);
    vt::wait(form->salvar());
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Erro ao salvar OS: Exception: Esta OS ja esta na fila de "
                                                     "sincronizacao. Aguarde o envio e salve novamente."));
    EXPECT_TRUE(form->isVisible());
    // The refusal ends the saving state, so the form can be used and saved again.
    EXPECT_FALSE(form->salvando());
    // Exactly one entry is removed. The queue outlives the test, and a leftover would be sent in a
    // later one.
    EXPECT_EQ(vt::wait(s.deletePendingOperation(fila)), 1);
    form->reject();
}

// Escape during a save leaves the form until the save has ended and said how it went.
TEST_F(OrdensPage, EscapeDuringASaveWaitsForItsOutcome)
{
    page = abrir();
    OrdemServicoFormDialog* form = formulario([this] { page->abrirFormulario(); });
    preencherNovo(form);
    // The task is started but not awaited, so the save is still under way while the form is asked
    // to close. The next line makes sure of that; otherwise Escape would rightly close the form.
    auto salvando = form->salvar();
    ASSERT_TRUE(form->salvando());
    QTest::keyClick(form, Qt::Key_Escape);
    // The key and a direct reject() are both tried, since closing can be asked for either way.
    form->reject();
    EXPECT_TRUE(form->isVisible());
    vt::wait(std::move(salvando));
    EXPECT_TRUE(waitUntil([] { return MessageBar::lastText() == QStringLiteral("OS criada com sucesso."); }))
        << MessageBar::lastText().toStdString();
    // The attempts to close neither cancelled the save nor caused a second one.
    EXPECT_EQ(ordens().size(), 1u);
}

// A pending edit of an order from the backend, edited again on the device: the queued save keeps the base
// time of the first edit, so an online edit made meanwhile is refused, not overwritten. Re-saved by the user
// after that refusal, it goes without one.
TEST_F(OrdensPage, SecondDeviceEditKeepsTheFirstBaseTime)
{
    auto& s = OfflineService::instance();
    const QString id = salvarOnline(QStringLiteral("SPLIT"));
    connectivity().simulate({QStringLiteral("none")});
    // Finds the order in the list, edits it through its form and waits for the save on the device.
    // The bar gets a marker text first, because the message is the same each time and the one from
    // the previous edit would end the wait too early.
    const auto editar = [&](const QString& equipamento) {
        QJsonObject alvo;
        for (const QJsonObject& o : page->ordensFiltradas())
            if (o.value("id").toString() == id)
                alvo = o;
        OrdemServicoFormDialog* edit = formulario([&] { page->executarAcao(QStringLiteral("editar"), alvo); });
        edit->findChild<QLineEdit*>(QStringLiteral("campo_equipamento"))->setText(equipamento);
        MessageBar::show(QStringLiteral("-"));
        vt::wait(edit->salvar());
        EXPECT_TRUE(waitUntil([] {
            return MessageBar::lastText() == QStringLiteral("OS salva no aparelho. Aguardando sincronizacao.");
        })) << MessageBar::lastText().toStdString();
    };
    // The base time stored with the waiting save. There must be exactly one entry, also after a
    // second edit: it takes the place of the first instead of lining up behind it.
    const auto baseNaFila = [&] {
        const QJsonArray fila = vt::wait(s.pendingOperations(QStringLiteral("ORDEM_SERVICO")));
        EXPECT_EQ(fila.size(), 1);
        return fila.isEmpty() ? QJsonValue() : fila[0].toObject().value("data").toObject().value("base_updated_at");
    };
    editar(QStringLiteral("primeira"));
    const QJsonValue base = baseNaFila();
    // Must not be empty, or the comparison after the second edit would hold for two missing
    // values.
    ASSERT_FALSE(base.toString().isEmpty());
    editar(QStringLiteral("segunda"));
    EXPECT_EQ(baseNaFila(), base);
    QJsonArray fila;

    // Stands for an edit by somebody else while this device is offline. The row is now newer than
    // the base time that the queued save carries.
    vt::sqlAsSuperuser("update ordens_servico set equipamento = 'ONLINE' where id = $1", {id.toStdString()});
    connectivity().simulate({QStringLiteral("wifi")});
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing(); }));
    // Run once more explicitly, so that the save has surely been tried when the result is read,
    // whether or not the return of the network had already sent it.
    vt::wait(s.synchronizePending());
    EXPECT_EQ(ordens()[0]["equipamento"], "ONLINE");
    // The refused save is not thrown away. It stays in the queue with the reason, so the user's
    // text is still there to be looked at and saved again.
    fila = vt::wait(s.pendingOperations(QStringLiteral("ORDEM_SERVICO")));
    ASSERT_EQ(fila.size(), 1);
    EXPECT_TRUE(fila[0].toObject().value("ultimo_erro").toString().contains("alterada por outra pessoa"))
        << fila[0].toObject().value("ultimo_erro").toString().toStdString();

    // The form says why at its top.
    vt::wait(page->carregarTudo());
    {
        // The reload above gave the list the refusal, so the row is looked up again before its
        // form is opened. The form is then dismissed without saving, which leaves the queue as it
        // was.
        QJsonObject alvo;
        for (const QJsonObject& o : page->ordensFiltradas())
            if (o.value("id").toString() == id)
                alvo = o;
        OrdemServicoFormDialog* visto = formulario([&] { page->executarAcao(QStringLiteral("editar"), alvo); });
        auto* aviso = visto->findChild<QLabel*>(QStringLiteral("erroSincronizacao"));
        ASSERT_NE(aviso, nullptr);
        EXPECT_TRUE(aviso->text().contains(QStringLiteral("alterada por outra pessoa"))) << aviso->text().toStdString();
        visto->reject();
    }

    // Seen and saved again by the user: sent without a base, it is applied.
    connectivity().simulate({QStringLiteral("none")});
    editar(QStringLiteral("terceira"));
    connectivity().simulate({QStringLiteral("wifi")});
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing() && s.state().pendingCount == 0; }))
        << s.state().lastError.toStdString();
    // The same edit path that was refused with the old base now goes through and replaces
    // "ONLINE", because the user has seen the refusal and saved again.
    EXPECT_EQ(ordens()[0]["equipamento"], "TERCEIRA");
}

// The form's settings gear is for holders of the form-settings key, not of the orders' key alone.
TEST_F(OrdensPage, SettingsGearNeedsTheFormSettingsKey)
{
    // funcionario is the position in companyOptions(): 1 holds the orders' key alone, 2 holds the
    // form-settings key as well.
    struct Caso
    {
        const char* nome;
        int funcionario;
        bool engrenagem;
    };
    for (const Caso& c : {Caso{"so ordens_servico", 1, false}, Caso{"com configuracoes_os", 2, true}}) {
        // The page belongs to the user who opened it, so it is dropped before the next one signs
        // in.
        page.reset();
        signIn(company.employees[c.funcionario]);
        TutorialService::complete(QStringLiteral("nova_ordem_servico")); // the tutorial is each user's own
        page = abrir();
        OrdemServicoFormDialog* form = formulario([this] { page->abrirFormulario(); });
        ASSERT_TRUE(form) << c.nome;
        auto* engrenagem = form->findChild<QToolButton*>(QStringLiteral("configurarCampos"));
        ASSERT_TRUE(engrenagem) << c.nome;
        // The button exists in both cases and only its visibility depends on the key, so a test
        // for its mere presence would not tell them apart.
        EXPECT_EQ(engrenagem->isVisible(), c.engrenagem) << c.nome;
        form->reject();
    }
}

// The order an agenda employee makes from an appointment: the account picker lists the company's accounts, and
// a product beyond what stock can still give is refused before anything is written (the page read no stock
// figures for this key and let it through).
TEST_F(OrdensPage, AgendaEmployeesOrderPicksAnAccountAndStopsAtStock)
{
    vt::sqlAsSuperuser("insert into contas (empresa_id, nome) values ($1, 'CAIXA')", {company.id});
    // The appointment belongs to employee 0, the one with the `agenda` key, who is also the
    // technician of the order handed over.
    const std::string ag =
        vt::sqlAsSuperuser("insert into agendamentos (empresa_id, cliente_id, tecnico_id, data_agendada) "
                           "values ($1, $2, $3, '2026-03-10') returning id::text as id",
                           {company.id, e.cliente, company.employees[0].empresaUsuarioId})[0]["id"];
    page.reset();
    signIn(company.employees[0]);
    TutorialService::complete(QStringLiteral("nova_ordem_servico"));
    const QJsonObject inicial{{"cliente_id", q(e.cliente)},
                              {"agendamento_id", q(ag)},
                              {"tecnico_id", q(company.employees[0].empresaUsuarioId)},
                              {"status", "ABERTA"},
                              {"equipamento", "da agenda"},
                              {"ativo", true}};
    QPointer<OrdemServicoFormDialog> form = abrirComInicial(inicial);
    ASSERT_TRUE(form);
    auto* conta = form->findChild<QComboBox*>(QStringLiteral("campoConta"));
    ASSERT_TRUE(conta);
    EXPECT_NE(conta->findText(QStringLiteral("CAIXA")), -1);
    // 60 are asked for and 50 are in stock. The order is complete apart from that, so stock is
    // what must stop it.
    salvarComCabo(form, 60.0);
    // Only the end of the message is compared, so that the wording in front of the reason is left
    // open. The figures are shown with one decimal.
    EXPECT_TRUE(MessageBar::lastText().endsWith(
        QStringLiteral("O produto CABO nao possui estoque disponivel. Disponivel: 50.0, necessario: 60.0.")))
        << MessageBar::lastText().toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(ordens().empty());
    screenshot(form, QStringLiteral("ordem_da_agenda_sem_estoque"));
    form->reject();
}

namespace {

// Opened from an appointment, the page offers an agenda employee only what its key may do: no new order, copy,
// switching off or quick status change; the picker's products carry what stock can still give (50 held, 41
// reserved), and raising the order's own line past that is refused before anything is written.
TEST_F(OrdensPage, OpenedFromAnAppointmentOffersOnlyWhatTheAgendaKeyMayDo)
{
    // One statement builds the appointment, its order with 1 CABO and an unrelated order with 40,
    // and returns the first order as JSON. Of the 50 in stock, 1 + 40 = 41 are then reserved,
    // which leaves 9 to give.
    const nlohmann::json ids =
        vt::sqlAsSuperuser(R"SQL(
with ag as (insert into agendamentos (empresa_id, cliente_id, tecnico_id, data_agendada)
            values ($1, $2, $3, '2026-03-10') returning id),
os as (insert into ordens_servico (empresa_id, numero_os, cliente_id, tecnico_id, agendamento_id, status,
                                   tipo_recebimento)
       select $1, 0, $2, $3, ag.id, 'ABERTA', 'A_VISTA' from ag returning *),
outra as (insert into ordens_servico (empresa_id, numero_os, cliente_id, status) values ($1, 0, $2, 'ABERTA')
          returning id),
l as (insert into ordem_servico_produtos (empresa_id, ordem_servico_id, produto_id, descricao, quantidade,
                                          valor_unitario, valor_total)
      select $1, x.id, $4, 'CABO', x.q, 10, 10 * x.q
      from (select id, 1 as q from os union all select id, 40 from outra) x returning 1)
select to_jsonb(os)::text as ordem from os where exists (select 1 from l))SQL",
                           {company.id, e.cliente, company.employees[0].empresaUsuarioId, e.produto});
    // The whole stored row is the hand-over, id included, so the form opens on an existing order
    // and not on a new one.
    const QJsonObject inicial =
        QJsonDocument::fromJson(QByteArray::fromStdString(ids[0]["ordem"].get<std::string>())).object();
    page.reset();
    signIn(company.employees[0]);
    QPointer<OrdemServicoFormDialog> form = abrirComInicial(inicial);
    ASSERT_TRUE(form);
    // What the user may write is known only after the page has asked for it, so the wait comes
    // before the button and the menu are examined.
    ASSERT_TRUE(waitUntil([&] { return !page->gravaTodas(); }));
    EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("novaOs"))->isVisible());
    QStringList oferecidas;
    for (const auto& a : OrdensServicoPage::acoes(inicial, page->gravaTodas()))
        oferecidas << a.valor;
    EXPECT_EQ(oferecidas.join(u','), QStringLiteral("fotos,assinatura,documento,editar"));
    ASSERT_EQ(page->dados().produtos.size(), 1);
    // 50 held less 41 reserved. The order's own piece is counted as reserved here.
    EXPECT_EQ(NumeroBr::valor(page->dados().produtos.at(0).toObject().value(QStringLiteral("disponivel"))), 9.0);

    ASSERT_EQ(form->produtos().size(), 1);
    // Adds a second line of 10 to the order's own 1, which makes 11 needed. The order may use its
    // own reserved piece again, so 9 + 1 = 10 are available to it, and it falls short by one.
    salvarComCabo(form, 10.0);
    EXPECT_TRUE(MessageBar::lastText().endsWith(
        QStringLiteral("O produto CABO nao possui estoque disponivel. Disponivel: 10.0, necessario: 11.0.")))
        << MessageBar::lastText().toStdString();
    EXPECT_TRUE(form->isVisible());
    // The refused save must not have written part of the order: the stored quantity is still the
    // single piece from the start.
    EXPECT_EQ(vt::sqlValue("select sum(quantidade)::int::text from ordem_servico_produtos where ordem_servico_id = $1",
                           {inicial.value(QStringLiteral("id")).toString().toStdString()}),
              "1");
    form->reject();
}

} // namespace
