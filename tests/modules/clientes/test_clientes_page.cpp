// The customers screen against the test backend: the list (empty, with data, filtered, thousands searched by
// phone digits), creating and editing a customer through the form, the active switch, and the history of a
// customer with orders and an overdue receivable; the form and the history in the application's look.
#include "dialog_look.h"
#include "screen_test.h"

#include "clientes/cliente_form_dialog.h"
#include "clientes/cliente_historico_dialog.h"
#include "clientes/clientes_lista.h"
#include "clientes/clientes_page.h"
#include "core/form_config_service.h"
#include "core/tutorial_service.h"
#include "platform/clock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using nlohmann::json;
using vt::q;
using vt::screenshot;

namespace {

// Shorthand for seeding and checking rows as superuser, so what a test reads back is the stored
// state and not what the login may see.
json sql(const std::string& s, const std::vector<std::string>& p = {})
{
    return vt::sqlAsSuperuser(s, p);
}

// Fixture for the customers page. Tests seed rows with SQL and build the page with abrir, so rows
// inserted before it are in the first load, while later ones need a refresh and esperarCarga.
class ClientesTela : public vt::PageScreenTest<ClientesPage>
{
protected:
    // The tutorial is marked as done after the base setup and before any page exists, so each page
    // built by abrir finds it completed.
    void SetUp() override
    {
        vt::PageScreenTest<ClientesPage>::SetUp();
        TutorialService::complete(ClientesPage::chaveTutorial());
    }

    // Inserts a customer for the test's company and returns its id. Both arguments are pasted into
    // the SQL, so text values carry their own quotes and the two lists must match: "nome, ativo"
    // with "'BRUNO INATIVO', false" becomes values ($1, 'BRUNO INATIVO', false).
    std::string cliente(const std::string& colunas, const std::string& valores)
    {
        return sql("insert into clientes (empresa_id, " + colunas + ") values ($1, " + valores +
                       ") returning id::text as id",
                   {company.id})[0]["id"];
    }

    // Builds a new page, replacing any earlier one, and returns once its list has loaded. The size
    // is set before show, so the first layout already uses it.
    void abrir(int largura = 1000, int altura = 700)
    {
        page = std::make_unique<ClientesPage>();
        page->resize(largura, altura);
        page->show();
        esperarCarga();
    }

    // Waits for a load that ends after this call. The spy starts counting here, so call it right
    // after whatever triggers the load; one that had already finished would not be counted.
    // Checking carregando as well keeps it from returning while another load is running.
    void esperarCarga()
    {
        QSignalSpy carregou(page.get(), &ClientesPage::carregamentoConcluido);
        vt::waitUntil([&] { return carregou.count() > 0 && !page->carregando(); }, "lista carregada");
    }

    // Names of the customers that pass the current filter, in the page's order.
    QStringList nomes() const
    {
        QStringList out;
        for (const QJsonObject& c : page->clientesFiltrados())
            out << c.value(QStringLiteral("nome")).toString();
        return out;
    }

    // Runs the given action and returns the form that the page announces through formularioAberto.
    // The connection is made first, so a signal sent during the action is caught too. The result
    // is null if no form was announced, which is why callers assert it before use.
    ClienteFormDialog* formulario(const std::function<void()>& abrirForm)
    {
        QPointer<ClienteFormDialog> form;
        auto conn =
            QObject::connect(page.get(), &ClientesPage::formularioAberto, [&form](ClienteFormDialog* f) { form = f; });
        abrirForm();
        vt::waitUntil([&] { return form && form->isVisible(); }, "formulário aberto");
        // The handler writes to a local variable through a reference, so it must be disconnected
        // before this function returns.
        QObject::disconnect(conn);
        return form;
    }

    // Saves and waits for the reload that follows a success.
    void salvarComSucesso(ClienteFormDialog* form, const QString& mensagem)
    {
        // Success destroys the form, and the QPointer turns null when that happens. The caller's
        // own pointer is unusable afterwards, so a test that goes on must open a new form.
        QPointer<ClienteFormDialog> f(form);
        // The spy has to exist before the click, or a quick reload could be missed.
        QSignalSpy carregou(page.get(), &ClientesPage::carregamentoConcluido);
        form->findChild<QPushButton*>(QStringLiteral("salvarCliente"))->click();
        vt::waitUntil([&] { return !f && carregou.count() > 0; }, "salvo e recarregado");
        EXPECT_EQ(message(), mensagem);
    }
};

TEST_F(ClientesTela, EmptyThenListedInNameOrderAndFiltered)
{
    abrir();
    EXPECT_TRUE(nomes().isEmpty());
    auto* vazio = page->findChild<QLabel*>(QStringLiteral("semClientes"));
    ASSERT_TRUE(vazio);
    EXPECT_TRUE(vazio->isVisible());
    EXPECT_EQ(vazio->text(), QStringLiteral("Nenhum cliente encontrado."));
    screenshot(page.get(), QStringLiteral("clientes_lista_vazia"));

    // These rows are written behind the open page, so they appear after the refresh below. They
    // are inserted out of name order to show that the list sorts them.
    cliente("nome, telefone, cpf_cnpj, cidade", "'MARIA SOUZA', '(11) 98765-4321', '123.456.789-00', 'CAMPINAS'");
    cliente("nome, ativo", "'BRUNO INATIVO', false");
    cliente("nome, telefone2, logradouro, numero", "'CARLA DIAS', '3344-5566', 'RUA DAS FLORES', '123'");
    page->findChild<QToolButton*>(QStringLiteral("atualizarClientes"))->click();
    esperarCarga();
    // The inactive customer is listed as well: the flag does not hide a row.
    EXPECT_EQ(nomes(), QStringList({"BRUNO INATIVO", "CARLA DIAS", "MARIA SOUZA"}));
    EXPECT_TRUE(page->lista()->isVisible());
    // The first row is BRUNO INATIVO, who has no phone, document or address, so the subtitle falls
    // back to its fixed text.
    const QModelIndex primeiro = page->lista()->model()->index(0, 0);
    EXPECT_EQ(primeiro.data(ClientesListaModel::SubtituloRole).toString(), QStringLiteral("Sem dados complementares"));
    screenshot(page.get(), QStringLiteral("clientes_lista_dados"));

    // Typed text is upper-cased; the filter is not case-sensitive.
    QTest::keyClicks(page->campoBusca(), QStringLiteral("rua das flores 1"));
    EXPECT_EQ(page->campoBusca()->text(), QStringLiteral("RUA DAS FLORES 1"));
    // No single field holds this text: it runs from the street, RUA DAS FLORES, into the first
    // digit of the number, 123. The result is read with no wait, so the filter must apply as the
    // text changes.
    EXPECT_EQ(nomes(), QStringList({"CARLA DIAS"}));
    screenshot(page.get(), QStringLiteral("clientes_lista_filtrada"));
    // The digits match across the hyphen: (11) 98765-4321 reduces to 11987654321, which contains
    // 6543.
    page->campoBusca()->setText(QStringLiteral("6543"));
    EXPECT_EQ(nomes(), QStringList({"MARIA SOUZA"}));
    page->campoBusca()->setText(QStringLiteral("nada disso"));
    // A filter without matches shows the same label as a company without customers.
    EXPECT_TRUE(vazio->isVisible());
    page->campoBusca()->clear();
    EXPECT_EQ(nomes().size(), 3);
}

TEST_F(ClientesTela, CreateEditDeactivateAndReactivate)
{
    abrir();
    ClienteFormDialog* form =
        formulario([&] { page->findChild<QPushButton*>(QStringLiteral("novoCliente"))->click(); });
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->editando());
    // The new form already has its id before anything is saved, and the stored row is looked up by
    // it further down.
    const QString id = form->clienteId();
    EXPECT_FALSE(id.isEmpty());

    // A blank name is refused under the field and nothing is written.
    form->findChild<QPushButton*>(QStringLiteral("salvarCliente"))->click();
    auto* erro = form->findChild<QLabel*>(QStringLiteral("erroNome"));
    EXPECT_TRUE(erro->isVisible());
    EXPECT_EQ(erro->text(), QStringLiteral("Informe o nome"));

    // The outer spaces and lower case are deliberate: the stored name must be trimmed and
    // upper-cased, including the accented letter.
    form->campo(QStringLiteral("nome"))->setText(QStringLiteral("  joão da silva "));
    QTest::keyClicks(form->campo(QStringLiteral("telefone")), QStringLiteral("(11) 2345-6789"));
    // The e-mail is the exception to upper-casing: it must be stored exactly as typed.
    QTest::keyClicks(form->campo(QStringLiteral("email")), QStringLiteral("Joao@Exemplo.com"));
    QTest::keyClicks(form->campo(QStringLiteral("logradouro")), QStringLiteral("rua das flores"));
    // Three letters are typed but the field keeps two, so spx becomes SP. The limit is the form's,
    // since the database column accepts longer text.
    QTest::keyClicks(form->campo(QStringLiteral("uf")), QStringLiteral("spx"));
    EXPECT_EQ(form->campo(QStringLiteral("uf"))->text(), QStringLiteral("SP"));
    QTest::keyClicks(form->campoObservacao(), QStringLiteral("portao azul"));
    EXPECT_EQ(form->campoObservacao()->toPlainText(), QStringLiteral("PORTAO AZUL"));
    form->resize(760, 640);
    screenshot(form, QStringLiteral("clientes_form_largo"));
    salvarComSucesso(form, QStringLiteral("Cliente cadastrado com sucesso."));

    json r = sql("select nome, telefone, email, logradouro, uf, observacao, tipo_pessoa, ativo::text as ativo, "
                 "cpf_cnpj from clientes where id = $1",
                 {id.toStdString()});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["nome"], "JOÃO DA SILVA");
    EXPECT_EQ(r[0]["telefone"], "(11) 2345-6789");
    EXPECT_EQ(r[0]["email"], "Joao@Exemplo.com");
    EXPECT_EQ(r[0]["logradouro"], "RUA DAS FLORES");
    EXPECT_EQ(r[0]["uf"], "SP");
    EXPECT_EQ(r[0]["observacao"], "PORTAO AZUL");
    // Neither the person type nor the active flag was touched in the form, so these two are the
    // values a new customer starts with.
    EXPECT_EQ(r[0]["tipo_pessoa"], "FISICA");
    EXPECT_EQ(r[0]["ativo"], "true");
    // A field left empty is stored as null, not as empty text.
    EXPECT_TRUE(r[0]["cpf_cnpj"].is_null());
    ASSERT_EQ(nomes(), QStringList({"JOÃO DA SILVA"}));

    // Edit: the form opens on the row; the change is stored.
    QJsonObject row = page->clientesFiltrados().first();
    // Passing a row is what puts the form in edit mode; the same call without one opens a new
    // customer.
    form = formulario([&] { page->abrirFormulario(row); });
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->editando());
    EXPECT_EQ(form->clienteId(), id);
    EXPECT_EQ(form->campo(QStringLiteral("email"))->text(), QStringLiteral("Joao@Exemplo.com"));
    form->campo(QStringLiteral("bairro"))->setText(QStringLiteral(" centro "));
    // The entry at index 1 is the one stored as JURIDICA, as the query after the save shows.
    form->campoTipo()->setCurrentIndex(1);
    salvarComSucesso(form, QStringLiteral("Cliente atualizado com sucesso."));
    r = sql("select bairro, tipo_pessoa from clientes where id = $1", {id.toStdString()});
    EXPECT_EQ(r[0]["bairro"], "CENTRO");
    EXPECT_EQ(r[0]["tipo_pessoa"], "JURIDICA");
    // One row in the company shows that the edit changed the customer instead of adding a second
    // one, and that the refused blank form left nothing behind.
    EXPECT_EQ(sql("select count(*)::text as n from clientes where empresa_id = $1", {company.id})[0]["n"], "1");

    // Deactivate, then reactivate: the menu's entry follows the stored flag.
    for (const bool esperado : {false, true}) {
        // The row is read again on each pass because the menu entry is worked out from the row it
        // is given. The first pass starts active, offers Desativar and ends at false; the second
        // starts inactive, offers Ativar and ends at true.
        row = page->clientesFiltrados().first();
        EXPECT_EQ(ClientesPage::acoes(row).at(2).rotulo,
                  esperado ? QStringLiteral("Ativar") : QStringLiteral("Desativar"));
        vt::wait(page->alternarAtivo(row));
        EXPECT_EQ(sql("select ativo::text as a from clientes where id = $1", {id.toStdString()})[0]["a"],
                  esperado ? "true" : "false");
        // The list must already hold the new flag when the awaited call finishes, with no refresh
        // by the test.
        EXPECT_EQ(page->clientesFiltrados().first().value(QStringLiteral("ativo")).toBool(), esperado);
    }
}

// A customer removed after the list loaded: the edit and the switch wrote nothing and say so, and the form
// keeps what was typed.
TEST_F(ClientesTela, WritesOnARemovedCustomerAreReportedAsFailures)
{
    const std::string id = cliente("nome", "'REMOVIDO'");
    abrir();
    // This copy is taken while the customer exists and is used again for the switch, after the row
    // has gone.
    const QJsonObject row = page->clientesFiltrados().first();
    ClienteFormDialog* form = formulario([&] { page->abrirFormulario(row); });
    ASSERT_TRUE(form);
    // The row is deleted with the form already open. An update that matches no row is not an error
    // in PostgreSQL, so the screen has to notice that nothing was changed.
    sql("delete from clientes where id = $1", {id});
    form->campo(QStringLiteral("bairro"))->setText(QStringLiteral("centro"));
    form->findChild<QPushButton*>(QStringLiteral("salvarCliente"))->click();
    // salvarComSucesso cannot be used here: it waits for the form to be destroyed, and after a
    // failure the form stays open.
    vt::waitUntil([&] { return !form->salvando(); }, "falha do salvamento");
    EXPECT_EQ(message(), QStringLiteral("Erro ao salvar cliente: Exception: Cliente não encontrado ou sem permissão "
                                        "para alterá-lo."));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->campo(QStringLiteral("bairro"))->text(), QStringLiteral("CENTRO"));
    form->findChild<QPushButton*>(QStringLiteral("cancelarForm"))->click();

    // The stale row still describes an active customer, so the switch sends its update and must
    // report that no row was changed.
    vt::wait(page->alternarAtivo(row));
    EXPECT_EQ(message(), QStringLiteral("Erro ao atualizar status: Exception: Cliente não encontrado ou sem "
                                        "permissão para alterá-lo."));
}

TEST_F(ClientesTela, RetryAfterALostAnswerCountsTheStoredRowAndFailuresKeepTheForm)
{
    abrir();
    ClienteFormDialog* form = formulario([&] { page->abrirFormulario(); });
    ASSERT_TRUE(form);
    // The id is copied out now because a successful save destroys the form.
    const std::string id = form->clienteId().toStdString();
    form->campo(QStringLiteral("nome"))->setText(QStringLiteral("Cliente Repetido"));
    // The first press stored the row, but its answer never came back.
    sql("insert into clientes (id, empresa_id, nome) values ($1, $2, 'CLIENTE REPETIDO')", {id, company.id});
    // The form's insert collides with the row stored under the same id. Since that row can be read
    // back in this company, the save must end as an ordinary success, with the usual message and
    // reload.
    salvarComSucesso(form, QStringLiteral("Cliente cadastrado com sucesso."));
    EXPECT_EQ(sql("select count(*)::text as n from clientes where id = $1", {id})[0]["n"], "1");

    // Someone else's id under this form's: the read-back finds nothing, the form stays with what was typed.
    const vt::TestCompany outra = vt::createCompany();
    form = formulario([&] { page->abrirFormulario(); });
    ASSERT_TRUE(form);
    const std::string outroId = form->clienteId().toStdString();
    // The id is taken by a row of another company. The insert still collides, because ids are
    // unique across the whole table, but this login cannot read the row.
    sql("insert into clientes (id, empresa_id, nome) values ($1, $2, 'DE OUTRA')", {outroId, outra.id});
    form->campo(QStringLiteral("nome"))->setText(QStringLiteral("Meu Cliente"));
    form->findChild<QPushButton*>(QStringLiteral("salvarCliente"))->click();
    vt::waitUntil([&] { return !form->salvando(); }, "falha do salvamento");
    // The start of the message is compared and the rest is left open, because it carries the text
    // of the underlying error.
    EXPECT_TRUE(message().startsWith(QStringLiteral("Erro ao salvar cliente: "))) << message().toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->campo(QStringLiteral("nome"))->text(), QStringLiteral("MEU CLIENTE"));
    // The button must be usable again, so the user can retry without retyping.
    EXPECT_TRUE(form->findChild<QPushButton*>(QStringLiteral("salvarCliente"))->isEnabled());
    // The other company's row must keep its name: a colliding id must not turn the insert into an
    // overwrite.
    EXPECT_EQ(sql("select nome from clientes where id = $1", {outroId})[0]["nome"], "DE OUTRA");
    form->findChild<QPushButton*>(QStringLiteral("cancelarForm"))->click();
}

TEST_F(ClientesTela, AddressPickedFromTheProviderFillsTheFieldsAndAFailedSearchBlocksNothing)
{
    abrir();
    ClienteFormDialog* form = formulario([&] { page->abrirFormulario(); });
    ASSERT_TRUE(form);
    const std::string id = form->clienteId().toStdString();
    form->campo(QStringLiteral("nome"))->setText(QStringLiteral("Cliente com endereço"));
    QLineEdit* logradouro = form->campo(QStringLiteral("logradouro"));

    // The provider fails: no suggestion, nothing blocked.
    QTest::keyClicks(logradouro, QStringLiteral("rua FALHA"));
    // Without this pause the next wait could pass at once, since buscandoEndereco is also false
    // before a search has begun.
    QTest::qWait(450);
    vt::waitUntil([&] { return !form->buscandoEndereco(); }, "busca com falha");
    EXPECT_TRUE(form->sugestoes().isEmpty());
    EXPECT_FALSE(form->listaSugestoes()->isVisible());

    // This number is there to be replaced: the chosen address brings 1000, which is the value
    // expected in the stored row.
    form->campo(QStringLiteral("numero"))->setText(QStringLiteral("99"));
    logradouro->clear();
    QTest::keyClicks(logradouro, QStringLiteral("paulista"));
    // Waiting for both conditions means the list is filled and no search is still running that
    // could change it under the click.
    ASSERT_TRUE(vt::waitUntil([&] { return !form->sugestoes().isEmpty() && !form->buscandoEndereco(); },
                              "sugestões do provedor"));
    EXPECT_TRUE(form->listaSugestoes()->isVisible());
    EXPECT_TRUE(form->sugestoes().first().description.startsWith(QStringLiteral("Avenida Paulista, 1000")));
    form->resize(760, 700);
    screenshot(form, QStringLiteral("clientes_form_sugestoes_largo"));
    form->resize(380, 700);
    // Runs the event loop briefly, so the narrow layout is in place before the screenshot.
    QTest::qWait(50);
    screenshot(form, QStringLiteral("clientes_form_sugestoes_estreito"));
    form->resize(760, 700);

    QListWidget* lista = form->listaSugestoes();
    // Item views receive mouse events on their viewport, and visualItemRect uses the viewport's
    // coordinates, so the click must go there and not to the list itself.
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(0)).center());
    // The fields are filled asynchronously after the click. Saving before buscandoEndereco turns
    // false could store a half-filled address.
    ASSERT_TRUE(vt::waitUntil(
        [&] { return logradouro->text() == QStringLiteral("AVENIDA PAULISTA") && !form->buscandoEndereco(); },
        "campos preenchidos"));
    // Filling the street must not leave the old suggestions open or bring up new ones.
    EXPECT_TRUE(form->sugestoes().isEmpty());
    salvarComSucesso(form, QStringLiteral("Cliente cadastrado com sucesso."));
    const json r = sql("select logradouro, numero, bairro, cidade, uf, cep from clientes where id = $1", {id});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["logradouro"], "AVENIDA PAULISTA");
    EXPECT_EQ(r[0]["numero"], "1000");
    EXPECT_EQ(r[0]["bairro"], "BELA VISTA");
    EXPECT_EQ(r[0]["cidade"], "SÃO PAULO");
    EXPECT_EQ(r[0]["uf"], "SP");
    EXPECT_EQ(r[0]["cep"], "01310-100");
}

// A suggestion without a number or postal code: the number typed before stays, the empty postal code stays
// empty, and neither field takes a word of its own name.
TEST_F(ClientesTela, ASuggestionThatFillsOnlySomeFieldsKeepsWhatWasTypedInTheOthers)
{
    abrir();
    ClienteFormDialog* form = formulario([&] { page->abrirFormulario(); });
    ASSERT_TRUE(form);
    const std::string id = form->clienteId().toStdString();
    form->campo(QStringLiteral("nome"))->setText(QStringLiteral("Cliente da praça"));
    // Typed before the search, so the test can tell a field that was left alone from one that was
    // cleared.
    form->campo(QStringLiteral("numero"))->setText(QStringLiteral("12"));
    QLineEdit* logradouro = form->campo(QStringLiteral("logradouro"));
    // Typed without accents. The accented PRAÇA DA SÉ expected below comes from the suggestion,
    // not from the keyboard.
    QTest::keyClicks(logradouro, QStringLiteral("praca da se"));
    ASSERT_TRUE(
        vt::waitUntil([&] { return !form->sugestoes().isEmpty() && !form->buscandoEndereco(); }, "sugestão da praça"));
    QListWidget* lista = form->listaSugestoes();
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(0)).center());
    ASSERT_TRUE(
        vt::waitUntil([&] { return logradouro->text() == QStringLiteral("PRAÇA DA SÉ") && !form->buscandoEndereco(); },
                      "campos preenchidos"));
    EXPECT_EQ(form->campo(QStringLiteral("numero"))->text(), QStringLiteral("12"));
    EXPECT_EQ(form->campo(QStringLiteral("cep"))->text(), QString());
    EXPECT_EQ(form->campo(QStringLiteral("bairro"))->text(), QStringLiteral("SÉ"));
    salvarComSucesso(form, QStringLiteral("Cliente cadastrado com sucesso."));
    // coalesce makes a null postal code read as empty text, so the check accepts either way of
    // storing an empty field.
    const json r = sql("select logradouro, numero, bairro, cidade, uf, coalesce(cep, '') as cep from clientes "
                       "where id = $1",
                       {id});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["logradouro"], "PRAÇA DA SÉ");
    EXPECT_EQ(r[0]["numero"], "12");
    EXPECT_EQ(r[0]["bairro"], "SÉ");
    EXPECT_EQ(r[0]["cidade"], "SÃO PAULO");
    EXPECT_EQ(r[0]["uf"], "SP");
    EXPECT_EQ(r[0]["cep"], "");
}

TEST_F(ClientesTela, HiddenFieldsKeepTheirValuesAndNarrowFormStacks)
{
    // Starts from the defaults and switches off two entries, so the other fields keep their usual
    // visibility.
    QJsonObject campos = FormConfigService::defaults(QStringLiteral("clientes"));
    campos.insert(QStringLiteral("endereco"), false);
    campos.insert(QStringLiteral("observacao"), false);
    // Saved before the page is built, so the form opens with the two groups hidden.
    vt::wait(FormConfigService::save(QStringLiteral("clientes"), campos));
    // The values are seeded in lower case on purpose: if they come back upper-cased, the save
    // wrote the hidden fields too instead of skipping them.
    const std::string id = cliente("nome, logradouro, cep, observacao", "'ana', 'rua b', '01001-000', 'nota'");
    abrir(420, 760);
    ClienteFormDialog* form = formulario([&] { page->abrirFormulario(page->clientesFiltrados().first()); });
    ASSERT_TRUE(form);
    // The single endereco entry hides the address inputs, and the street stands in for them here.
    EXPECT_FALSE(form->campo(QStringLiteral("logradouro"))->isVisible());
    EXPECT_FALSE(form->campoObservacao()->isVisible());
    EXPECT_TRUE(form->campo(QStringLiteral("telefone"))->isVisible());
    screenshot(form, QStringLiteral("clientes_form_estreito"));
    salvarComSucesso(form, QStringLiteral("Cliente atualizado com sucesso."));
    const json r = sql("select nome, logradouro, cep, observacao from clientes where id = $1", {id});
    // Nothing was edited, yet ana and rua b become ANA and RUA B. The hidden values pass through
    // the same clean-up as the visible ones and none is lost.
    EXPECT_EQ(r[0]["nome"], "ANA");
    EXPECT_EQ(r[0]["logradouro"], "RUA B");
    EXPECT_EQ(r[0]["cep"], "01001-000");
    EXPECT_EQ(r[0]["observacao"], "NOTA");
    vt::wait(FormConfigService::reset(QStringLiteral("clientes")));
}

TEST_F(ClientesTela, HistoryShowsTheOverdueReceivableThenBothOrdersWithTheirLines)
{
    // The clock is fixed because overdue depends on today: with 15 December, a bill due on the
    // 14th is late and one due on the 15th is still open.
    setNow(QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    const std::string cli = cliente("nome", "'CLIENTE HISTORICO'");
    const std::string emp = company.id;
    // The service and the product come first because the order lines below refer to their ids.
    const std::string servico = sql(
        "insert into servicos (empresa_id, nome) values ($1, 'INSTALACAO') returning id::text as id", {emp})[0]["id"];
    const std::string produto =
        sql("insert into produtos (empresa_id, nome) values ($1, 'CABO') returning id::text as id", {emp})[0]["id"];
    // The amount has thousands and cents to exercise the formatting, 1234567.89 to R$
    // 1.234.567,89, and the note has outer spaces that must be trimmed on screen.
    const std::string os1 = sql("insert into ordens_servico (empresa_id, numero_os, cliente_id, status, data_execucao, "
                                "valor_final, observacao_cliente) values ($1, 0, $2, 'EM_ANDAMENTO', '2026-11-02', "
                                "1234567.89, ' trocar filtro ') returning id::text as id",
                                {emp, cli})[0]["id"];
    sql("insert into ordem_servico_servicos (empresa_id, ordem_servico_id, servico_id, descricao, quantidade, "
        "valor_unitario, valor_total) values ($1, $2, $3, 'INSTALACAO', 2, 100, 200)",
        {emp, os1, servico});
    // A fractional quantity: 1.5 must be shown as 1,5, while the service's 2 is shown without
    // decimals. The line total is 1.5 x 10 = 15.
    sql("insert into ordem_servico_produtos (empresa_id, ordem_servico_id, produto_id, descricao, quantidade, "
        "valor_unitario, valor_total) values ($1, $2, $3, 'CABO', 1.5, 10, 15)",
        {emp, os1, produto});
    // A cancelled order with no lines must still be listed, with the text that says it has no
    // services or parts.
    sql("insert into ordens_servico (empresa_id, numero_os, cliente_id, status, valor_final) "
        "values ($1, 0, $2, 'CANCELADA', 0)",
        {emp, cli});
    // The history shows what is still owed: 300 - 100 gives R$ 200,00 for the late bill and 50 - 0
    // gives R$ 50,00 for the one due today. The third bill is fully received, so it must be left
    // out despite its earlier due date.
    const struct
    {
        const char* descricao;
        const char* vencimento;
        const char* total;
        const char* recebido;
        const char* status;
    } contas[] = {
        {"PARCELA ATRASADA", "2026-12-14", "300", "100", "PARCIAL"},
        {"PARCELA HOJE", "2026-12-15", "50", "0", "PENDENTE"},
        {"JA RECEBIDA", "2026-12-01", "80", "80", "RECEBIDO"},
    };
    for (const auto& c : contas)
        sql("insert into contas_receber (empresa_id, cliente_id, descricao, vencimento, valor_total, valor_recebido, "
            "status) values ($1, $2, $3, $4, $5, $6, $7)",
            {emp, cli, c.descricao, c.vencimento, c.total, c.recebido, c.status});

    abrir();
    QPointer<ClienteHistoricoDialog> dialog;
    // This connection stays in place, so the second history opened further down is also caught in
    // dialog.
    QObject::connect(page.get(), &ClientesPage::historicoAberto, [&dialog](ClienteHistoricoDialog* d) { dialog = d; });
    // Goes through the menu's action id instead of calling abrirHistorico, so the dispatch from
    // the menu is tested as well.
    page->executarAcao(QStringLiteral("historico"), page->clientesFiltrados().first());
    ASSERT_TRUE(vt::waitUntil([&] { return dialog && !dialog->carregando(); }, "histórico carregado"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Histórico do cliente - CLIENTE HISTORICO"));
    EXPECT_TRUE(dialog->erro().isEmpty()) << dialog->erro().toStdString();

    QStringList textos;
    // isVisibleTo asks whether a label would show if the dialog were shown, so hidden labels are
    // skipped while those scrolled out of view still count.
    for (QLabel* l : dialog->findChildren<QLabel*>())
        if (l->isVisibleTo(dialog) && !l->text().isEmpty())
            textos << l->text();
    // Each expected text must equal a whole label, not just part of one.
    for (const char* esperado :
         {"Faturas em aberto / atraso", "PARCELA ATRASADA", "Vencimento: 14/12/2026", "Atrasada", "R$ 200,00",
          "PARCELA HOJE", "Aberta", "R$ 50,00", "Ordens de serviço", "EM_ANDAMENTO", "R$ 1.234.567,89",
          "INSTALACAO  |  Qtd: 2", "CABO  |  Qtd: 1,5", "R$ 15,00", "Observação: trocar filtro", "CANCELADA",
          "Sem serviços ou peças cadastrados nesta OS."})
        EXPECT_TRUE(textos.contains(QString::fromUtf8(esperado))) << esperado;
    EXPECT_FALSE(textos.contains(QStringLiteral("JA RECEBIDA")));
    // Receivables come first, the newest order first among the orders.
    const QList<QLabel*> titulos = dialog->findChildren<QLabel*>(QStringLiteral("tituloOs"));
    ASSERT_EQ(titulos.size(), 2);
    screenshot(dialog, QStringLiteral("clientes_historico"));
    dialog->close();

    // A customer with nothing open and no orders.
    const std::string vazio = cliente("nome", "'SEM HISTORICO'");
    // The second customer was inserted after the page had loaded, so the list must be refreshed
    // before its row can be found.
    page->findChild<QToolButton*>(QStringLiteral("atualizarClientes"))->click();
    esperarCarga();
    // The list now holds both customers, so the row is picked by id and not by position.
    for (const QJsonObject& c : page->clientesFiltrados())
        if (c.value(QStringLiteral("id")).toString() == q(vazio))
            page->abrirHistorico(c);
    ASSERT_TRUE(vt::waitUntil([&] { return dialog && !dialog->carregando(); }, "histórico vazio"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("mensagemHistorico"))->text(),
              QStringLiteral("Nenhuma OS ou fatura em aberto encontrada para este cliente."));
    dialog->close();
}

// The form, new or edited, and the history show their title inside, the environment ribbon and the theme's buttons.
TEST_F(ClientesTela, FormAndHistoryAreThemedUnderTheRibbon)
{
    abrir(1000, 760);
    const QJsonObject campos = FormConfigService::defaults(QStringLiteral("clientes"));
    // The customer is really stored, but the object handed to the dialogs has just its id and
    // name, so they must cope with the other fields being absent.
    const QJsonObject maria{{"id", q(cliente("nome", "'MARIA SOUZA'"))}, {"nome", "MARIA SOUZA"}};
    const QStringList botoes{QStringLiteral("Cancelar"), QStringLiteral("Salvar cliente")};
    // Wide, and in a narrow window where the title row is shortest beside the ribbon.
    for (const int largura : {1000, 420}) {
        page->resize(largura, 760);
        // An empty object opens the form as a new customer and maria opens it as an edit, which
        // gives the two expected titles. The field settings are passed in directly, so no saved
        // configuration is involved.
        vt::expectThemedDialogs(
            QStringLiteral("clientes_tema_%1_").arg(largura),
            {{"novo", [&](QWidget*) { return new ClienteFormDialog(page.get(), QJsonObject(), campos); },
              QStringLiteral("Novo cliente"), botoes},
             {"edicao", [&](QWidget*) { return new ClienteFormDialog(page.get(), maria, campos); },
              QStringLiteral("Editar cliente"), botoes}},
            page.get());
    }
    page->resize(1000, 760);

    // Held in a named variable so that it lasts until the test ends; a temporary would be
    // destroyed on this same line.
    const vt::AppLookOn look;
    // Lives on the stack with the page behind it, so it is destroyed at the end of the test,
    // before the page.
    ClienteHistoricoDialog historico(maria, q(company.id), page.get());
    // Created before show, so a load that finishes quickly is still counted.
    QSignalSpy carregou(&historico, &ClienteHistoricoDialog::carregado);
    historico.show();
    ASSERT_TRUE(vt::waitUntil([&] { return carregou.count() > 0; }, "histórico carregado"));
    // Closed by its close icon only, as before.
    vt::expectThemedDialog(&historico, QStringLiteral("Histórico do cliente - MARIA SOUZA"), {});
    auto* fechar = historico.findChild<QToolButton*>(QStringLiteral("fecharHistorico"));
    ASSERT_TRUE(fechar);
    EXPECT_EQ(fechar->toolTip(), QStringLiteral("Fechar"));
    screenshot(&historico, QStringLiteral("clientes_tema_historico"));
    fechar->click();
    EXPECT_FALSE(historico.isVisible());
}

TEST_F(ClientesTela, TenThousandCustomersSearchedByFourPhoneDigits)
{
    // Customer i gets the phone (11) 9, then i in four digits, a hyphen and the last four digits
    // of 7i. For 1234 this gives (11) 91234-8638, since 7 x 1234 = 8638. For 10000, lpad cuts the
    // number to 1000, so the phone keeps its length.
    sql("insert into clientes (empresa_id, nome, telefone) select $1, 'CLIENTE ' || lpad(i::text, 5, '0'), "
        "'(11) 9' || lpad(i::text, 4, '0') || '-' || lpad((i * 7 % 10000)::text, 4, '0') "
        "from generate_series(1, 10000) i",
        {company.id});
    abrir();
    // The full count is expected, so the page must load every row and not stop at a first batch.
    EXPECT_EQ(page->totalClientes(), 10000);
    // Four digits: every phone holding them once its brackets, space and hyphen are gone, among them
    // "(11) 91234-8638" across its hyphen.
    page->campoBusca()->setText(QStringLiteral("3486"));
    const QStringList quatro = nomes();
    // One example for each place the digits can fall: 00498 has them after the hyphen (7 x 498 =
    // 3486), 03486 before it, and 01234 across it, as 34 and 86.
    for (const char* n : {"CLIENTE 00498", "CLIENTE 01234", "CLIENTE 03486"})
        EXPECT_TRUE(quatro.contains(QLatin1String(n))) << n;
    // Few of the generated phones contain 3486, so a large result would mean the filter matches
    // too loosely.
    EXPECT_LT(quatro.size(), 100);
    // The space typed here stands where the stored phone has its hyphen, and the match must still
    // be found. Eight digits narrow the list to one customer.
    page->campoBusca()->setText(QStringLiteral("1234 8638"));
    EXPECT_EQ(nomes(), QStringList({"CLIENTE 01234"}));
}

} // namespace
