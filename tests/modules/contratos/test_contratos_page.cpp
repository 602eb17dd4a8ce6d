// The recurring contracts screen against the test backend: the actions of a card, activating and processing,
// alerts, template versions, the contract form's checks, the visit schedule and the contract document.
#include "docs_test_support.h"
#include "erros_que_somem.h"
#include "screen_test.h"
#include "sql_value.h"
#include "test_images.h"

#include "contratos/contratos_dialogs.h"
#include "contratos/contratos_lista.h"
#include "contratos/contratos_page.h"
#include "contratos/core/contratos_regras.h"
#include "core/documento_assinatura_service.h"
#include "core/fuso_empresa.h"
#include "core/texto_json.h"
#include "core/tutorial_service.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <string>
#include <vector>

namespace {

using namespace ContratosRegras;

// Turns a JSON value into a std::string, so that ids read from the screen compare directly with
// the ids the SQL helpers return as text.
std::string texto(const QJsonValue& v)
{
    return textoDe(v).toStdString();
}

// Shared fixture. Each test inserts its rows first, opens the page with abrir(), then checks both
// what the page holds and what the database stored. A row inserted after abrir() shows up only
// once the page loads again.
class ContratosScreen : public vt::PageScreenTest<ContratosPage>
{
protected:
    static void SetUpTestSuite()
    {
        vt::initScreenTestClient();
        Theme::apply(*qApp); // the screenshots show the application's look
    }
    void SetUp() override
    {
        PageScreenTest::SetUp();
        // Marks this screen's tutorial as done before a test opens the page.
        TutorialService::complete(QStringLiteral("contratos_recorrentes"));
        // The name and document number here are read back by the card list and contract document
        // tests, so changing them means changing those expectations too.
        cliente = vt::sqlValue("insert into public.clientes (empresa_id, nome, cpf_cnpj) values ($1, 'JOAO CLIENTE',"
                               " '123.456.789-00') returning id::text",
                               {company.id});
    }

    // Stores a template and returns its id. The version is passed as text like the other
    // parameters and cast to an integer by the SQL.
    std::string modelo(const std::string& clausulas, const std::string& versao = "1")
    {
        return vt::sqlValue("insert into public.contrato_modelos (empresa_id, nome, titulo, clausulas, versao)"
                            " values ($1, 'MANUTENCAO', 'Contrato de Manutencao', $2::jsonb, $3::integer)"
                            " returning id::text",
                            {company.id, clausulas, versao});
    }

    // Stores a contract for the fixture's customer and returns its id. The due day 10 and the
    // amount 1234.5 are fixed because tests expect them on screen, as "R$ 1.234,50" on the card
    // and "Dia 10" in the document. No end date or readjustment is set, so those columns keep
    // their defaults.
    std::string contrato(const std::string& status, const std::string& inicio = "2026-02-01",
                         const std::string& clausulas = "[]")
    {
        return vt::sqlValue(
            "insert into public.contratos (empresa_id, cliente_id, titulo, status, periodicidade, data_inicio,"
            " dia_vencimento, valor_recorrente, clausulas_snapshot) values ($1, $2, 'Contrato de Manutencao', $3,"
            " 'MENSAL', $4::date, 10, 1234.5, $5::jsonb) returning id::text",
            {company.id, cliente, status, inicio, clausulas});
    }

    // Call this after the test's rows are in place, since the page's lists are checked right after
    // it returns.
    void abrir() { page = showPage(std::make_unique<ContratosPage>(), 1000, 700); }

    // Finds a contract in the page's own loaded list rather than in the database, so the result is
    // as old as the last load. A missing id is recorded as a failure but does not stop the test:
    // the caller gets an empty object, because the fatal ASSERT macros cannot be used in a
    // function that returns a value.
    QJsonObject contratoNaTela(const std::string& id) const
    {
        for (const QJsonValue& v : page->contratos())
            if (texto(v.toObject().value("id")) == id)
                return v.toObject();
        ADD_FAILURE() << "contrato fora da lista";
        return {};
    }

    // Runs an action that opens a dialog and returns that dialog as type D. The action's own
    // result is not awaited; the page's dialogoAberto signal tells when the dialog is there. The
    // QPointer turns null if the dialog is destroyed, and stays null if none of type D appeared,
    // so callers check it before use.
    template <typename D, typename F> QPointer<D> dialogo(F abrirDialogo)
    {
        QPointer<D> d;
        // Connected before the action runs, so that a dialog opened at once is not missed. A
        // dialog of another type casts to null and the wait goes on.
        auto conn =
            QObject::connect(page.get(), &ContratosPage::dialogoAberto, [&d](QDialog* x) { d = qobject_cast<D*>(x); });
        abrirDialogo();
        vt::waitUntil([&] { return !d.isNull(); }, "dialogo aberto");
        // The slot holds a reference to the local d, so it must be gone before this function
        // returns; a later dialog would otherwise write through a dangling reference.
        QObject::disconnect(conn);
        return d;
    }

    std::string cliente;
};

TEST_F(ContratosScreen, CardMenuOffersSigningForTwoStatuses)
{
    abrir();
    for (const QString& status : kStatus) {
        SCOPED_TRACE(status.toStdString());
        // The menu is built from a bare object with a status and an id, so no contract needs to
        // exist in the database.
        QMenu* menu = page->menuDoContrato(QJsonObject{{"status", status}, {"id", "x"}}, page.get());
        // actions() does not go into submenus, so finding the status labels in this list also
        // shows that they sit directly in the card's menu.
        QStringList acoes;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                acoes << a->text();
        QStringList esperado{QStringLiteral("Pré-visualizar PDF"), QStringLiteral("Programar visitas")};
        // The only entry that depends on the status. The order matters too: signing comes after
        // the visits and before the status entries.
        if (status == QStringLiteral("AGUARDANDO_ASSINATURA") || status == QStringLiteral("ATIVO"))
            esperado << QStringLiteral("Assinar");
        // The statuses by their labels, never the stored codes.
        esperado << QStringLiteral("Mudar status") << QStringLiteral("Rascunho")
                 << QStringLiteral("Aguardando assinatura") << QStringLiteral("Ativo") << QStringLiteral("Suspenso")
                 << QStringLiteral("Encerrado") << QStringLiteral("Cancelado");
        EXPECT_EQ(acoes, esperado);
        // The page is the parent and would otherwise keep one menu for each status until it is
        // destroyed.
        delete menu;
    }
}

// The menu the list has open, if any.
QMenu* menuAberto(QWidget* page)
{
    // Looks at visibility and not just at the name, so a menu that was closed but still exists as
    // a child of the page does not count as open.
    for (QMenu* m : page->findChildren<QMenu*>(QStringLiteral("menuContrato")))
        if (m->isVisible())
            return m;
    return nullptr;
}

// The entries' texts without separators, in menu order.
QStringList textos(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            out << a->text();
    return out;
}

// The cards show what each contract holds; the actions button, Enter and the menu key open that card's actions;
// a narrow list wraps and elides instead of scrolling sideways.
TEST_F(ContratosScreen, CardListShowsAndOpensActions)
{
    // An inactive customer, to show that the card then leaves the customer's name empty.
    const std::string inativo = vt::sqlValue("insert into public.clientes (empresa_id, nome, ativo) values ($1,"
                                             " 'CLIENTE INATIVO', false) returning id::text",
                                             {company.id});
    const std::string rascunho = contrato("RASCUNHO");
    // The title is 35 characters repeated 8 times, 280 in all, far wider than the list, which puts
    // the wrapping and eliding to the test at each width below.
    const std::string ativo = vt::sqlValue(
        "insert into public.contratos (empresa_id, cliente_id, titulo, status, periodicidade, data_inicio,"
        " dia_vencimento, valor_recorrente) values ($1, $2, repeat('Contrato de manutencao muito longo ', 8),"
        " 'AGUARDANDO_ASSINATURA', 'TRIMESTRAL', '2026-02-01', 10, 99) returning id::text",
        {company.id, inativo});
    abrir();
    CartoesListView* lista = page->listaContratos();
    ASSERT_TRUE(lista->isVisible());
    ASSERT_EQ(lista->model()->rowCount(), 2);
    // Newest first: the long one, whose customer is inactive, then the draft.
    auto linha = [&](int row) { return lista->model()->index(row, 0); };
    // The cast relies on the list using ContratosListaModel directly; putting a proxy model in
    // between would make it invalid.
    auto cartao = [&](int row) -> const ContratosListaModel::Cartao& {
        return static_cast<const ContratosListaModel*>(lista->model())->cartao(row);
    };
    EXPECT_EQ(texto(cartao(0).contrato.value("id")), ativo);
    EXPECT_TRUE(cartao(0).cliente.isEmpty());
    // The amount has a non-breaking space (U+00A0) after "R$"; an ordinary space in the expected
    // text would not match.
    EXPECT_EQ(cartao(0).tags, (QStringList{QStringLiteral("Aguardando assinatura"), QStringLiteral("Trimestral"),
                                           QStringLiteral("R$\u00a099,00")}));
    EXPECT_EQ(texto(cartao(1).contrato.value("id")), rascunho);
    EXPECT_EQ(cartao(1).cliente, QStringLiteral("JOAO CLIENTE"));
    // The test does not choose the contract's number, so the card is compared with the loaded row
    // instead of a literal.
    EXPECT_EQ(cartao(1).numero, QString::fromStdString(texto(contratoNaTela(rascunho).value("numero"))));
    EXPECT_EQ(cartao(1).tags,
              (QStringList{QStringLiteral("Rascunho"), QStringLiteral("Mensal"), QStringLiteral("R$\u00a01.234,50")}));
    EXPECT_TRUE(linha(1).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("JOAO CLIENTE")));
    vt::screenshot(page.get(), QStringLiteral("contratos_lista_1000"));

    // A click on the card away from the button opens nothing; on the button, that card's menu.
    const QRect r1 = lista->visualRect(linha(1));
    // visualRect gives viewport coordinates, which is why the clicks go to the viewport and not to
    // the list. A point 100 pixels left of the centre is still on the card but off its button.
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, r1.center() - QPoint(100, 0));
    // Lets pending events run first, so that a menu opened by a queued event would be seen by the
    // check that there is none.
    QCoreApplication::processEvents();
    EXPECT_EQ(menuAberto(page.get()), nullptr);
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, ContratosDelegate::areaMenu(r1).center());
    ASSERT_TRUE(vt::waitUntil([&] { return menuAberto(page.get()) != nullptr; }, "menu pelo botao"));
    // Row 1 is the draft, a status without signing; finding "Assinar" here would mean that another
    // card's menu had opened.
    EXPECT_FALSE(textos(menuAberto(page.get())).contains(QStringLiteral("Assinar")));
    menuAberto(page.get())->close();

    // By keyboard: the current card's menu, with "Assinar" for the contract awaiting signature.
    lista->setFocus();
    // The keys act on the current card, so it is moved to row 0, the contract awaiting signature.
    // The earlier clicks were on row 1.
    lista->setCurrentIndex(linha(0));
    QTest::keyClick(lista, Qt::Key_Return);
    ASSERT_TRUE(vt::waitUntil([&] { return menuAberto(page.get()) != nullptr; }, "menu pelo teclado"));
    EXPECT_TRUE(textos(menuAberto(page.get())).contains(QStringLiteral("Assinar")));
    menuAberto(page.get())->close();
    QTest::keyClick(lista, Qt::Key_Menu);
    ASSERT_TRUE(vt::waitUntil([&] { return menuAberto(page.get()) != nullptr; }, "menu pela tecla de menu"));
    menuAberto(page.get())->close();

    for (int largura : {1200, 800, 600}) {
        SCOPED_TRACE(largura);
        page->resize(largura, 700);
        QCoreApplication::processEvents();
        // A maximum of 0 means there is nothing to scroll sideways, so the long title has to fit
        // the viewport's width.
        EXPECT_EQ(lista->horizontalScrollBar()->maximum(), 0);
        for (int row = 0; row < 2; ++row) {
            const QRect r = lista->visualRect(linha(row));
            EXPECT_LE(r.right(), lista->viewport()->width());
            // The button's area is checked on its own, since it has to stay within reach at the
            // narrowest width.
            EXPECT_LE(ContratosDelegate::areaMenu(r).right(), lista->viewport()->width());
        }
        vt::screenshot(page.get(), QStringLiteral("contratos_lista_%1").arg(largura));
    }
}

// Choosing "ATIVO" writes the status and processes at once; an alert of another type is resolved and leaves.
TEST_F(ContratosScreen, ActivatingProcessesAndAlertsResolve)
{
    // The contract starts on the current local date taken from the database, so the expected
    // single charge does not depend on the day the test runs.
    const std::string id = contrato("RASCUNHO", vt::sqlValue("select public.hoje_local()::text"));
    // Inserted before the page opens, so it is already in the alert list when that tab is checked.
    vt::sqlAsSuperuser("insert into public.contrato_alertas (empresa_id, contrato_id, tipo, mensagem) values"
                       " ($1, $2, 'RENOVACAO', 'Contrato renovado.')",
                       {company.id, id});
    abrir();
    vt::screenshot(page.get(), QStringLiteral("contratos_lista"));
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.contas_receber where contrato_id = $1", {id}), "0");
    // Waiting for this call covers both steps, the status write and the processing: the charge is
    // counted straight afterwards without a further wait.
    vt::wait(page->mudarStatus(contratoNaTela(id), QStringLiteral("ATIVO")));
    EXPECT_EQ(texto(contratoNaTela(id).value("status")), "ATIVO");
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.contas_receber where contrato_id = $1", {id}), "1");
    // Again: written again, processed again, nothing new.
    vt::wait(page->mudarStatus(contratoNaTela(id), QStringLiteral("ATIVO")));
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.contas_receber where contrato_id = $1", {id}), "1");
    // Processing by hand after the contract has been processed twice gives zero in all four
    // counters, which shows that a repeated run creates nothing.
    vt::wait(page->processarAgora());
    EXPECT_EQ(message(), QStringLiteral("Automacao concluida: 0 cobrancas, 0 visitas, 0 reajustes, 0 alertas"));

    ASSERT_EQ(page->alertas().size(), 1);
    // Brings the alerts tab to the front, so that its list is laid out and visible for the click
    // below.
    page->abas()->setCurrentIndex(2);
    vt::screenshot(page.get(), QStringLiteral("contratos_alertas"));
    // The card's check button resolves it.
    CartoesListView* alertas = page->listaAlertas();
    ASSERT_EQ(alertas->model()->rowCount(), 1);
    const QModelIndex alerta = alertas->model()->index(0, 0);
    EXPECT_EQ(alerta.data().toString(), QStringLiteral("Contrato renovado. · RENOVACAO"));
    // The spy exists before the click, so a reload that ends quickly is still counted. Only after
    // that reload does the page's alert list reflect the change.
    QSignalSpy recarga(page.get(), &ContratosPage::carregamentoConcluido);
    // The delegate draws the button and works out its area, so the click position comes from it
    // and follows changes in the card's layout.
    QTest::mouseClick(
        alertas->viewport(), Qt::LeftButton, {},
        static_cast<CartaoDelegate*>(alertas->itemDelegate())->areaAcao(alertas->visualRect(alerta)).center());
    ASSERT_TRUE(vt::waitUntil([&] { return recarga.count() > 0; }, "alerta resolvido"));
    EXPECT_TRUE(page->alertas().isEmpty());
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("semAlertas"))->isVisible());
    // Resolving only flags the alert: the row stays in the table while the screen no longer lists
    // it.
    EXPECT_EQ(vt::sqlValue("select resolvido::text from public.contrato_alertas where contrato_id = $1", {id}), "true");
}

// "ATIVO" on a contract whose processing then fails: the status is written and shown, and the error says the
// processing failed (a readjustment of 1000% a year over fifteen years overflows the amount).
TEST_F(ContratosScreen, ActivatingWhoseProcessingFailsShowsTheNewStatusAndAProcessingError)
{
    // 5500 days is just over 15 years. An increase of 1000% multiplies the amount by 11, so
    // fifteen yearly steps take 1234.5 to about 5.2 × 10^18.
    const std::string id = contrato("RASCUNHO", vt::sqlValue("select (public.hoje_local() - 5500)::text"));
    // Setting the next readjustment to the start date makes the whole period since then due for
    // readjustment.
    vt::sqlAsSuperuser("update public.contratos set percentual_reajuste = 1000, proximo_reajuste = data_inicio "
                       "where id = $1",
                       {id});
    abrir();
    vt::wait(page->mudarStatus(contratoNaTela(id), QStringLiteral("ATIVO")));
    // Only the start of the message is checked; the rest carries the details of the failure.
    EXPECT_TRUE(message().startsWith(QStringLiteral("Erro ao processar contratos: "))) << message().toStdString();
    // The status write outlives the failed processing, and the page shows it too, so a failure
    // does not leave the card on the old status.
    EXPECT_EQ(vt::sqlValue("select status from public.contratos where id = $1", {id}), "ATIVO");
    EXPECT_EQ(texto(contratoNaTela(id).value("status")), "ATIVO");
}

// An edit stores the next version, the six clauses in order (unknown keys dropped, a missing one added), all
// active; names are required.
TEST_F(ContratosScreen, TemplateEditorVersionsAndClauses)
{
    // A template without a stored version counts as version 1, so its next one is 2.
    EXPECT_EQ(proximaVersao(QJsonObject{}), 2);
    EXPECT_EQ(proximaVersao(QJsonObject{{"versao", 3}}), 4);
    // Stored content chosen for the conversion: a known clause that is inactive, one with an
    // unknown key, and the other five known clauses absent.
    const std::string id =
        modelo(R"([{"chave":"objeto","titulo":"Objeto do contrato","texto":"Manutencao","ativo":false},
                                      {"chave":"extra","titulo":"X","texto":"sai","ativo":true}])",
               "3");
    abrir();
    page->abas()->setCurrentIndex(1);
    vt::screenshot(page.get(), QStringLiteral("contratos_modelos"));
    auto d = dialogo<ModeloContratoDialog>([&] { page->abrirModelo(page->modelos().first().toObject()); });
    ASSERT_TRUE(d);
    EXPECT_EQ(d->title(), QStringLiteral("Editar modelo"));
    EXPECT_EQ(d->campoClausula("objeto")->toPlainText(), QStringLiteral("Manutencao"));
    // "foro" is not in the stored template, yet the dialog has a field for it, empty.
    EXPECT_TRUE(d->campoClausula("foro")->toPlainText().isEmpty());
    // The spaces around the text are there to be trimmed, while the placeholder must be stored as
    // typed; the check on the last clause below covers both.
    d->campoClausula("foro")->setPlainText(QStringLiteral("  Comarca de {cliente_nome}  "));
    vt::screenshot(d, QStringLiteral("contratos_modelo_dialogo"));
    vt::wait(d->salvar());
    // Closing may also destroy the dialog, so a null pointer counts as closed, and it is tested
    // first.
    vt::waitUntil([&] { return d.isNull() || !d->isVisible(); }, "dialogo fechado");
    const nlohmann::json row =
        vt::sqlAsSuperuser("select versao::text, clausulas::text from public.contrato_modelos where id = $1", {id})[0];
    EXPECT_EQ(row["versao"], "4");
    const QJsonArray cl = QJsonDocument::fromJson(QByteArray::fromStdString(row["clausulas"])).array();
    // Fatal, because the loop indexes six entries.
    ASSERT_EQ(cl.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(cl[i].toObject().value("chave").toString(), clausulas()[i].chave);
        // "objeto" was stored inactive, so this also shows that saving switches a clause back on.
        EXPECT_TRUE(cl[i].toObject().value("ativo").toBool());
    }
    // "foro" is the last of the six clauses, hence index 5.
    EXPECT_EQ(cl[5].toObject().value("texto").toString(), QStringLiteral("Comarca de {cliente_nome}"));

    // Without an argument the page opens the dialog for a new template: the title has a default
    // and the name is empty.
    auto novo = dialogo<ModeloContratoDialog>([&] { page->abrirModelo(); });
    ASSERT_TRUE(novo);
    EXPECT_EQ(novo->campoTitulo()->text(), QStringLiteral("Contrato de Prestacao de Servicos"));
    // A title of spaces only counts as empty. The name is left untouched, so one save reports both
    // fields together.
    novo->campoTitulo()->setText(QStringLiteral("  "));
    vt::wait(novo->salvar());
    EXPECT_EQ(novo->erroNome(), QStringLiteral("Campo obrigatorio"));
    EXPECT_EQ(novo->erroTitulo(), QStringLiteral("Campo obrigatorio"));
    novo->reject();
}

// Each error of the template, contract and visit schedule forms goes as soon as its field is valid, not at the next
// save; the others stay.
TEST_F(ContratosScreen, AFieldsErrorGoesOnceTheFieldIsValid)
{
    // Without an active template the page refuses to open the contract form.
    modelo(R"([{"chave":"objeto","titulo":"Objeto do contrato","texto":"T","ativo":true}])");
    // The visit dialog opens only for an active contract, and starting today keeps the default
    // visit date from falling before the contract's start.
    const std::string ativo = contrato("ATIVO", vt::sqlValue("select public.hoje_local()::text"));
    abrir();
    // Used where the field is already wrong when the dialog opens, such as an empty name or a list
    // with nothing chosen.
    const auto nada = [](QWidget*) {};
    // Builds a step that picks the first entry of the named list. It keeps only the pointer to the
    // name, which is fine for the string literals passed here.
    const auto primeiro = [](const char* lista) {
        return [lista](QWidget* w) { w->findChild<QComboBox*>(QLatin1String(lista))->setCurrentIndex(0); };
    };
    // Each row holds the dialog, the object name of the error label, the expected message, a step
    // that makes the field wrong and a step that makes it right. For the amount, "1.500" is
    // refused and "1.500,00" clears the error; for the duration, 1440 is one minute over the limit
    // and 90 is valid.
    const std::vector<vt::CampoComErro> tabela = {
        {"modelo", "nomeModeloErro", "Campo obrigatorio", nada, vt::digitar("nomeModelo", "padrao")},
        {"modelo", "tituloModeloErro", "Campo obrigatorio", vt::digitar("tituloModelo", "  "),
         vt::digitar("tituloModelo", "contrato")},
        {"contrato", "erro_cliente", "Selecione o cliente", nada, primeiro("clienteContrato")},
        {"contrato", "erro_modelo", "Selecione o modelo", nada, primeiro("modeloContrato")},
        {"contrato", "erro_dia", "Use um dia de 1 a 28", vt::digitar("diaContrato", "29"),
         vt::digitar("diaContrato", "15")},
        {"contrato", "erro_valor", "Use 1500 ou 1.500,00", vt::digitar("valorContrato", "1.500"),
         vt::digitar("valorContrato", "1.500,00")},
        {"contrato", "erro_reajuste", "Percentual invalido", vt::digitar("reajusteContrato", "cinco"),
         vt::digitar("reajusteContrato", "5")},
        {"visitas", "erro_tecnico", "Selecione o tecnico", nada, primeiro("tecnicoVisitas")},
        {"visitas", "erro_proxima", "Data invalida", vt::digitar("proximaVisita", "31022030"),
         vt::digitar("proximaVisita", "01032030")},
        {"visitas", "erro_hora", "Use HH:MM", vt::digitar("horaVisita", "24:00"), vt::digitar("horaVisita", "09:30")},
        {"visitas", "erro_duracao", "Use de 1 a 1439 minutos", vt::digitar("duracaoVisita", "1440"),
         vt::digitar("duracaoVisita", "90")},
    };
    // The callbacks open the dialog named in the row, try to save it and close it. The casts in
    // the save step depend on using the same names as the opening step, with any other name
    // standing for the contract form.
    vt::errosSomemAoCorrigir(
        tabela,
        [&](const std::string& nome) -> QWidget* {
            if (nome == "modelo")
                return dialogo<ModeloContratoDialog>([&] { page->abrirModelo(); });
            if (nome == "visitas")
                return dialogo<VisitasContratoDialog>([&] { page->configurarVisitas(contratoNaTela(ativo)); });
            return dialogo<ContratoFormDialog>([&] { page->novoContrato(); });
        },
        [](const std::string& nome, QWidget* w) {
            if (nome == "modelo")
                vt::wait(static_cast<ModeloContratoDialog*>(w)->salvar());
            else if (nome == "visitas")
                vt::wait(static_cast<VisitasContratoDialog*>(w)->salvar());
            else
                vt::wait(static_cast<ContratoFormDialog*>(w)->salvar());
        },
        [](const std::string&, QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    // None of these attempts may have stored anything: the only contract is the one inserted
    // above, and no visit was scheduled.
    EXPECT_EQ(page->contratos().size(), 1);
    EXPECT_EQ(vt::sqlValue("select count(*)::text from agendamentos where empresa_id = $1", {company.id}), "0");
}

// The form's checks stand under their fields; a valid form stores the row as typed, the clause copy included.
TEST_F(ContratosScreen, ContractFormChecksAndStores)
{
    abrir();
    // Here the call can be awaited directly, because it ends with a message and no dialog is
    // opened.
    vt::wait(page->novoContrato());
    EXPECT_EQ(message(), QStringLiteral("Crie um modelo ativo primeiro."));
    // The clause is inactive on purpose: the comparison at the end then shows that the contract's
    // copy keeps inactive clauses and their flag.
    const std::string clausulas = R"([{"chave":"objeto","titulo":"Objeto do contrato","texto":"T","ativo":false}])";
    modelo(clausulas);
    // The template was inserted behind the page's back, so the page has to load again before it
    // can offer it.
    reload();
    auto d = dialogo<ContratoFormDialog>([&] { page->novoContrato(); });
    ASSERT_TRUE(d);
    vt::screenshot(d, QStringLiteral("contratos_novo_contrato"));
    struct Caso
    {
        const char* campo;
        QLineEdit* edit;
        QString valor;
        QString erro; // empty: accepted
    };
    // The limits are tried from both sides: days 1 and 28 pass while 0 and 29 fail, and an amount
    // of 0 passes while an empty one fails. "10a" must not be read as 10. The end date 09/03/2027
    // is one day before the start set in the loop. A start date is accepted with or without
    // slashes.
    const Caso casos[] = {
        {"dia", d->campoDia(), "0", "Use um dia de 1 a 28"},
        {"dia", d->campoDia(), "29", "Use um dia de 1 a 28"},
        {"dia", d->campoDia(), "10a", "Use um dia de 1 a 28"},
        {"dia", d->campoDia(), "1", ""},
        {"dia", d->campoDia(), "28", ""},
        {"valor", d->campoValor(), "1.234,56", ""},
        {"valor", d->campoValor(), "1.500", "Use 1500 ou 1.500,00"},
        {"valor", d->campoValor(), "-1", "Valor invalido"},
        {"valor", d->campoValor(), "", "Valor invalido"},
        {"valor", d->campoValor(), "0", ""},
        {"inicio", d->campoInicio(), "31/02/2027", "Data invalida"},
        {"inicio", d->campoInicio(), "10/03/2027", ""},
        {"inicio", d->campoInicio(), "10032027", ""},
        {"fim", d->campoFim(), "09/03/2027", "O fim deve ser depois do inicio"},
        {"fim", d->campoFim(), "31/13/2027", "Data invalida"},
        {"fim", d->campoFim(), "31/12/2027", ""},
        {"reajuste", d->campoReajuste(), "cinco", "Percentual invalido"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.campo) + " " + c.valor.toStdString());
        // Set before the case's own value, so that an earlier invalid start does not spoil the end
        // date cases, while the start cases can still overwrite it.
        d->campoInicio()->setText(QStringLiteral("2027-03-10"));
        c.edit->setText(c.valor);
        // Called only for its checks, which set the errors under the fields; nothing is saved
        // here.
        d->linha();
        EXPECT_EQ(d->erro(QLatin1String(c.campo)), c.erro);
        // An end date or percentage left over from one case would otherwise still be in the form
        // for the next. After the loop both are empty, which the stored null end date relies on.
        d->campoFim()->clear();
        d->campoReajuste()->clear();
    }
    // No customer has been chosen so far, so the checks in the loop have left this error standing.
    EXPECT_EQ(d->erro("cliente"), QStringLiteral("Selecione o cliente"));

    d->campoCliente()->setCurrentIndex(0);
    d->campoModelo()->setCurrentIndex(0);
    d->campoInicio()->setText(QStringLiteral("10032027"));
    d->campoDia()->setText(QStringLiteral("15"));
    d->campoValor()->setText(QStringLiteral("1234,56"));
    d->campoReajuste()->setText(QStringLiteral("5"));
    d->campoPeriodicidade()->setCurrentText(QStringLiteral("TRIMESTRAL"));
    vt::wait(d->salvar());
    // The dialog's save stores the row; the page lists it only after its own reload, hence the
    // second wait.
    vt::waitUntil([&] { return page->contratos().size() == 1; }, "contrato criado");
    const nlohmann::json r = vt::sqlAsSuperuser(
        "select status, periodicidade, data_inicio::text, data_fim, dia_vencimento::text, valor_recorrente::text,"
        " percentual_reajuste::text, proximo_reajuste::text, renovacao_automatica::text, clausulas_snapshot::text"
        " from public.contratos where empresa_id = $1",
        {company.id})[0];
    EXPECT_EQ(r["status"], "RASCUNHO");
    EXPECT_EQ(r["periodicidade"], "TRIMESTRAL");
    EXPECT_EQ(r["data_inicio"], "2027-03-10");
    EXPECT_TRUE(r["data_fim"].is_null());
    EXPECT_EQ(r["dia_vencimento"], "15");
    EXPECT_EQ(r["valor_recorrente"], "1234.56");
    EXPECT_EQ(r["percentual_reajuste"], "5.000");
    // The next readjustment is 365 days after the start, not a calendar year: 29 February 2028
    // lies in between, so 2027-03-10 leads to 2028-03-09.
    EXPECT_EQ(r["proximo_reajuste"], "2028-03-09");
    // The test never touches the renewal option, so this is the form's default.
    EXPECT_EQ(r["renovacao_automatica"], "true");
    // Compared as parsed JSON, since a jsonb column does not keep the original spacing or key
    // order.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(r["clausulas_snapshot"])),
              QJsonDocument::fromJson(QByteArray::fromStdString(clausulas)));
}

// Refusals before the dialog, its defaults, its checks, and a save that programs the visits.
TEST_F(ContratosScreen, VisitScheduleDialog)
{
    const std::string aguardando = contrato("AGUARDANDO_ASSINATURA");
    const std::string ativo = contrato("ATIVO", vt::sqlValue("select public.hoje_local()::text"));
    abrir();
    // The refusal names the status by its label in lower case, not by the stored code.
    vt::wait(page->configurarVisitas(contratoNaTela(aguardando)));
    EXPECT_EQ(message(), QStringLiteral("O contrato esta como aguardando assinatura. Ative o contrato antes de "
                                        "programar as visitas."));

    auto d = dialogo<VisitasContratoDialog>([&] { page->configurarVisitas(contratoNaTela(ativo)); });
    ASSERT_TRUE(d);
    EXPECT_EQ(d->campoFrequencia()->currentText(), QStringLiteral("MENSAL"));
    // The default is today in the company's time zone, which can differ from the machine's date
    // around midnight.
    EXPECT_EQ(d->campoProxima()->text(), FusoEmpresa::hoje().toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(d->campoHora()->text(), QStringLiteral("08:00"));
    EXPECT_EQ(d->campoDuracao()->text(), QStringLiteral("60"));
    EXPECT_EQ(d->campoDescricao()->text(), QStringLiteral("Contrato de Manutencao"));
    EXPECT_TRUE(d->campoAtivo()->isChecked());
    vt::screenshot(d, QStringLiteral("contratos_visitas"));
    vt::wait(d->salvar());
    EXPECT_EQ(d->erro("tecnico"), QStringLiteral("Selecione o tecnico"));
    d->campoTecnico()->setCurrentIndex(0);
    // An hour out of range, an hour with a single digit, and a leading space that is not trimmed:
    // the field takes exactly HH:MM.
    for (const QString& hora : {QStringLiteral("24:00"), QStringLiteral("8:00"), QStringLiteral(" 08:00")}) {
        d->campoHora()->setText(hora);
        vt::wait(d->salvar());
        EXPECT_EQ(d->erro("hora"), QStringLiteral("Use HH:MM")) << hora.toStdString();
    }
    d->campoHora()->setText(QStringLiteral("09:30"));
    // "Proxima visita DD/MM/AAAA" typed either way; an impossible day is refused under the field.
    vt::digitarCampo(d->campoProxima(), QStringLiteral("31022030"));
    vt::wait(d->salvar());
    EXPECT_EQ(d->erro("proxima"), QStringLiteral("Data invalida"));
    EXPECT_EQ(message(), QStringLiteral("Data invalida"));
    // A single-digit day and month are padded, so "1/3/2030" becomes "01/03/2030".
    vt::digitarCampo(d->campoProxima(), QStringLiteral("1/3/2030"));
    EXPECT_EQ(d->campoProxima()->text(), QStringLiteral("01/03/2030"));
    // Goes back to today, typed without slashes, so that the number of visits expected below is
    // counted from the current date.
    vt::digitarCampo(d->campoProxima(), FusoEmpresa::hoje().toString(QStringLiteral("ddMMyyyy")));
    EXPECT_EQ(d->campoProxima()->text(), FusoEmpresa::hoje().toString(QStringLiteral("dd/MM/yyyy")));
    d->campoDuracao()->setText(QStringLiteral("1440"));
    vt::wait(d->salvar());
    EXPECT_FALSE(d->erro("duracao").isEmpty());
    // Text that is not a number is not refused: the save goes through and stores 60 minutes,
    // unlike 1440, which is a number out of range.
    d->campoDuracao()->setText(QStringLiteral("abc"));
    d->campoFrequencia()->setCurrentText(QStringLiteral("SEMANAL"));
    vt::wait(d->salvar());
    vt::waitUntil([&] { return message().endsWith(QStringLiteral(" programadas na agenda.")); }, "visitas");
    // Thirteen weekly dates counted from today span 12 × 7 = 84 days.
    EXPECT_EQ(message(), QStringLiteral("13 visitas programadas na agenda."));
    const nlohmann::json cfg = vt::sqlAsSuperuser(
        "select duracao_minutos::text, hora_inicio from public.contrato_agenda_config where contrato_id = $1",
        {ativo})[0];
    EXPECT_EQ(cfg["duracao_minutos"], "60");
    EXPECT_EQ(cfg["hora_inicio"], "09:30");

    struct Erro
    {
        const char* texto;
        const char* mensagem;
    };
    // Known errors are recognised inside a longer text, as with the "P0001: " prefix, and given a
    // full sentence. The end-of-contract message passes through unchanged, and anything unknown
    // becomes the general advice to check the data.
    for (const Erro& e :
         {Erro{"P0001: Ative o contrato antes de programar", "Ative o contrato antes de programar as "
                                                             "visitas."},
          Erro{"A data escolhida esta depois do fim do contrato.", "A data escolhida esta depois do fim do contrato."},
          Erro{"Acesso negado.", "Seu usuario nao possui permissao para programar visitas."},
          Erro{"timeout", "Nao foi possivel programar a visita. Verifique os dados e tente novamente."}})
        EXPECT_EQ(visitsErrorMessage(QString::fromUtf8(e.texto)), QString::fromUtf8(e.mensagem));
}

// The same fixture with one employee in the test company, who serves as the technician of a stored
// schedule.
class ContratosScreenComTecnico : public ContratosScreen
{
protected:
    vt::CompanyOptions companyOptions() const override { return {.employees = {{.permissoes = {}}}}; }
};

// A schedule whose stored service and technician are no longer active offers both, marked inactive, and its
// save keeps them.
TEST_F(ContratosScreenComTecnico, VisitScheduleKeepsAnInactiveServiceAndTechnician)
{
    const std::string ativo = contrato("ATIVO", vt::sqlValue("select public.hoje_local()::text"));
    const std::string tecnico = company.employees.at(0).empresaUsuarioId;
    const std::string servico = vt::sqlValue("insert into public.servicos (empresa_id, nome, ativo) values ($1, "
                                             "'REVISAO ANTIGA', false) returning id::text",
                                             {company.id});
    // The schedule is written straight to the table because it points to a service that is already
    // inactive.
    vt::sqlAsSuperuser("insert into public.contrato_agenda_config (empresa_id, contrato_id, tecnico_id, servico_id, "
                       "periodicidade, proxima_visita, hora_inicio, duracao_minutos, descricao, ativo) values ($1, $2, "
                       "$3, $4, 'MENSAL', public.hoje_local(), '08:00', 60, 'VISITA', true)",
                       {company.id, ativo, tecnico, servico});
    // The technician is deactivated only after the schedule refers to them, so the dialog meets an
    // existing reference to an inactive person.
    vt::sqlAsSuperuser("update public.empresa_usuarios set ativo = false where id = $1", {tecnico});
    abrir();
    auto d = dialogo<VisitasContratoDialog>([&] { page->configurarVisitas(contratoNaTela(ativo)); });
    ASSERT_TRUE(d);
    // The entry shows a general label, while its data still holds the stored id. That id is what
    // lets a save keep the technician, and the service below works the same way.
    EXPECT_EQ(d->campoTecnico()->currentText(), QStringLiteral("(tecnico inativo)"));
    EXPECT_EQ(d->campoTecnico()->currentData().toString(), QString::fromStdString(tecnico));
    EXPECT_EQ(d->campoServico()->currentText(), QStringLiteral("(servico inativo)"));
    EXPECT_EQ(d->campoServico()->currentData().toString(), QString::fromStdString(servico));
    // A changed hour shows that the save really rewrote the row, so the unchanged ids are not just
    // the result of nothing having been stored.
    d->campoHora()->setText(QStringLiteral("09:00"));
    vt::wait(d->salvar());
    // The number of visits is left open here, so both the singular and the plural sentence are
    // accepted.
    vt::waitUntil(
        [&] {
            return message().endsWith(QStringLiteral(" programada na agenda.")) ||
                   message().endsWith(QStringLiteral(" programadas na agenda."));
        },
        "visitas");
    EXPECT_EQ(vt::sqlValue("select tecnico_id::text || ' ' || servico_id::text || ' ' || hora_inicio from "
                           "public.contrato_agenda_config where contrato_id = $1",
                           {ativo}),
              tecnico + " " + servico + " 09:00");
}

// The document: placeholders filled, inactive clauses left out, the signature block only while it is valid.
TEST_F(ContratosScreen, ContractDocument)
{
    // The third clause has no "ativo" key at all and is still expected in the document: only an
    // explicit false leaves a clause out.
    const std::string clausulas =
        R"([{"chave":"objeto","titulo":"Objeto do contrato","texto":"Dia {dia_vencimento}, de {data_inicio} a {data_fim}","ativo":true},
            {"chave":"sla","titulo":"Atendimento e SLA","texto":"Nao sai","ativo":false},
            {"chave":"foro","titulo":"Foro","texto":"{cliente_nome} e {empresa_nome}: {valor}"}])";
    const std::string id = contrato("AGUARDANDO_ASSINATURA", "2026-02-01", clausulas);
    abrir();
    // Built before any signature exists. The pages are joined, so a text is found, or shown to be
    // absent, across the whole document.
    const QString sem = dt::pdfPagesText(vt::wait(page->montarPdf(contratoNaTela(id)))).join('\n');
    // The contract has no end date, so {data_fim} becomes "prazo indeterminado" instead of an
    // empty gap.
    EXPECT_TRUE(sem.contains(QStringLiteral("Dia 10, de 01/02/2026 a prazo indeterminado"))) << sem.toStdString();
    EXPECT_TRUE(sem.contains(QStringLiteral("CONTRATO Nº ")));
    EXPECT_TRUE(sem.contains(QStringLiteral("CONTRATANTE: JOAO CLIENTE - 123.456.789-00")));
    EXPECT_FALSE(sem.contains(QStringLiteral("Atendimento e SLA")));
    EXPECT_FALSE(sem.contains(QStringLiteral("Nao sai")));
    // Stops before the company's name, which this test does not set itself.
    EXPECT_TRUE(sem.contains(QStringLiteral("JOAO CLIENTE e ")));
    EXPECT_FALSE(sem.contains(QStringLiteral("Assinado por")));

    // The callback stands in for the person signing: it returns a name and a drawn image at once,
    // so no signature dialog is needed.
    DocumentoAssinaturaService servico([](QString, QString) -> QCoro::Task<std::optional<AssinaturaCapturada>> {
        co_return AssinaturaCapturada{QStringLiteral("JOAO CLIENTE"), std::nullopt, vt::png(240, 90, Qt::white, true)};
    });
    ASSERT_TRUE(vt::wait(servico.coletar(QString::fromStdString(id), QStringLiteral("CONTRATO"))));
    // The document is built again from the same loaded row; the signature is picked up without
    // reloading the list.
    const QByteArray assinado = vt::wait(page->montarPdf(contratoNaTela(id)));
    EXPECT_TRUE(dt::pdfPagesText(assinado).join('\n').contains(QStringLiteral("Assinado por JOAO CLIENTE em ")));
    // The signed document is written to disk for viewing only when the screenshot folder is set; a
    // file that cannot be opened is skipped without failing the test.
    if (const QByteArray dir = qgetenv("VANTIRO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QFile f(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("contrato_assinado.pdf")));
        if (f.open(QIODevice::WriteOnly))
            f.write(assinado);
    }
    // The status is outside the digest: activating keeps the signature; a change of the row voids it.
    vt::wait(page->mudarStatus(contratoNaTela(id), QStringLiteral("ATIVO")));
    EXPECT_TRUE(dt::pdfPagesText(vt::wait(page->montarPdf(contratoNaTela(id))))
                    .join('\n')
                    .contains(QStringLiteral("Assinado")));
    // Changes the amount from 1234.5 to 99 directly in the table. The reload then gives the page
    // the new row, which no longer matches what was signed.
    vt::sqlAsSuperuser("update public.contratos set valor_recorrente = 99 where id = $1", {id});
    reload();
    EXPECT_FALSE(dt::pdfPagesText(vt::wait(page->montarPdf(contratoNaTela(id))))
                     .join('\n')
                     .contains(QStringLiteral("Assinado")));
}

// The schedule's answer as a sentence: one visit in the singular, any other count in the plural.
TEST(ContratosTextos, VisitasProgramadasNoSingularENoPlural)
{
    // The answers are given as text, the form in which visitasProgramadas takes them. Zero is
    // there because it takes the plural, like 4.
    const struct
    {
        const char* resposta;
        const char* mensagem;
    } casos[] = {{"1", "1 visita programada na agenda."},
                 {"0", "0 visitas programadas na agenda."},
                 {"4", "4 visitas programadas na agenda."}};
    for (const auto& c : casos)
        EXPECT_EQ(visitasProgramadas(QString::fromLatin1(c.resposta)), QString::fromUtf8(c.mensagem)) << c.resposta;
    // The labels turn stored codes into readable words, with the underscore becoming a space and
    // only the first letter a capital.
    EXPECT_EQ(rotuloStatus(QStringLiteral("AGUARDANDO_ASSINATURA")), QStringLiteral("Aguardando assinatura"));
    EXPECT_EQ(rotuloPeriodicidade(QStringLiteral("QUINZENAL")), QStringLiteral("Quinzenal"));
}

} // namespace
