// The quotes screen against the test backend: the load with queued quotes on top and its device copy, search,
// the editor's checks and saves (online, after a lost connection, on the device), deletion and the conversion
// into a service order opened in the orders screen.
#include "dialog_look.h"
#include "docs_test_support.h"
#include "erros_que_somem.h"
#include "quantidades_digitadas.h"
#include "screen_test.h"
#include "sql_value.h"

#include "backend/supabase_client.h"
#include "core/numero_br.h"
#include "core/offline_service.h"
#include "core/ordens_refresh_signal.h"
#include "core/tutorial_service.h"
#include "orcamentos/core/orcamento_pdf.h"
#include "orcamentos/core/orcamentos_dados.h"
#include "orcamentos/core/orcamentos_offline.h"
#include "orcamentos/orcamento_cliente_rapido.h"
#include "orcamentos/orcamento_editor.h"
#include "orcamentos/orcamentos_page.h"
#include "ordens/module.h"
#include "ordens/ordens_servico_page.h"
#include "pages/navigator.h"
#include "pages/pdf_document_preview_page.h"
#include "platform/connectivity.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using vt::connectivity;
using vt::q;
using vt::screenshot;
using vt::waitUntil;

// Fixture that drives the page through its own methods and the object names of its widgets, then
// compares three places: the rows in filtrados(), the last text and kind in the message bar, and
// the backend's tables read directly by SQL. The offline service, the simulated network, the
// message bar and the dialog answers are global and outlive a page, so a test that leaves one of
// them changed can affect the next.
class OrcamentosTela : public vt::PageScreenTest<OrcamentosPage>
{
protected:
    // GoogleTest calls this once, before the first test of the suite, so what is registered here
    // is shared by the tests and is not undone between them. What must be fresh for a test belongs
    // in SetUp.
    static void SetUpTestSuite()
    {
        registerOrdensModule(); // the converted order opens in the orders screen
        registerOrcamentosOfflineHandler();
        vt::initOfflineScreenTest();
    }

    void SetUp() override
    {
        // An earlier test may have ended with the network at "none" or the backend marked as lost.
        // Both states are global, so they are put back before the base SetUp runs and before a
        // page is created.
        connectivity().simulate({QStringLiteral("wifi")});
        OfflineService::instance().markServerAvailable();
        vt::PageScreenTest<OrcamentosPage>::SetUp();
        const std::string emp = company.id;
        // The base SetUp must have run by now, since the three rows belong to company.id. The ids
        // come back as text because they are bound as text parameters and put into JSON later.
        cliente = vt::sqlAsSuperuser(
            "insert into clientes (empresa_id, nome) values ($1, 'MARIA SOUZA') returning id::text as id",
            {emp})[0]["id"];
        servico = vt::sqlAsSuperuser("insert into servicos (empresa_id, nome, valor_padrao) values ($1, 'INSTALACAO', "
                                     "150) returning id::text as id",
                                     {emp})[0]["id"];
        // Later checks depend on these figures: price 10 appears as "10,00" in the picker, cost 4
        // is copied into the line, and stock 50 is what the conversion of 60 units runs into. The
        // name has to start with "ca" for the picker searches to find it.
        produto = vt::sqlAsSuperuser("insert into produtos (empresa_id, nome, preco_venda, custo, estoque_atual) "
                                     "values ($1, 'CABO', 10, 4, 50) returning id::text as id",
                                     {emp})[0]["id"];
        TutorialService::complete(QStringLiteral("cadastro_orcamentos"));
    }

    void TearDown() override
    {
        // An answer given with answerNext() but not used stays queued. Dropped here, it cannot
        // reply to a question asked in the next test.
        Dialogs::clearAnswers();
        vt::PageScreenTest<OrcamentosPage>::TearDown();
    }

    // The default width of 1000 gives the wide layout. The first test also narrows the page to
    // 480, where larga() turns false.
    static std::unique_ptr<OrcamentosPage> abrir(int largura = 1000)
    {
        return showPage(std::make_unique<OrcamentosPage>(), largura, 700);
    }

    // A stored quote, numbered by the backend.
    std::string inserir(const std::string& titulo, const std::string& status = "RASCUNHO")
    {
        // Number 0 is a placeholder that the backend replaces: the first quote of a company ends
        // up as 1 and the next as 2. Subtotal and total are written by hand as 150 to agree with
        // the single line inserted below, 1 x 150.
        const std::string id = vt::sqlAsSuperuser(
            "insert into orcamentos (empresa_id, numero, cliente_id, titulo, status, validade_ate, subtotal, "
            "valor_total) values ($1, 0, $2, $3, $4, current_date + 10, 150, 150) returning id::text as id",
            {company.id, cliente, titulo, status})[0]["id"];
        // The line takes position 0, so orcamentos() reports it as "INSTALACAO:0". A test that
        // inserts another line by SQL has to give it position 1 or more to keep the order defined.
        vt::sqlAsSuperuser("insert into orcamento_itens (empresa_id, orcamento_id, tipo, item_ref_id, descricao, "
                           "quantidade, valor_unitario, valor_total, custo_unitario, ordem) values ($1, $2, 'SERVICO', "
                           "$3, 'INSTALACAO', 1, 150, 150, 0, 0)",
                           {company.id, id, servico});
        return id;
    }

    // Runs the action and returns the editor it opens, caught through the page's formularioAberto
    // signal. If no editor appears in time, the expectation fails and the result is null.
    OrcamentoEditor* editor(const std::function<void()>& abrirEditor)
    {
        QPointer<OrcamentoEditor> ed;
        // Connected before the action runs, because the signal may be emitted during the call
        // itself and would then be missed.
        auto conn =
            QObject::connect(page.get(), &OrcamentosPage::formularioAberto, [&ed](OrcamentoEditor* e) { ed = e; });
        abrirEditor();
        EXPECT_TRUE(waitUntil([&] { return !ed.isNull(); }));
        // The slot writes to a local variable by reference. Left connected, it would write to a
        // dead stack slot the next time the page opened an editor.
        QObject::disconnect(conn);
        return ed;
    }

    // Fills in the least the editor accepts: customer, title, a validity far in the future and one
    // service line of 2 x 150 = 300. It does not save, so a test can still spoil a field or cut
    // the connection first.
    void preencher(OrcamentoEditor* ed, const QString& titulo)
    {
        ed->selecionarCliente(q(cliente));
        ed->findChild<QLineEdit*>(QStringLiteral("campoTitulo"))->setText(titulo);
        ed->findChild<QLineEdit*>(QStringLiteral("campoValidade"))->setText(QStringLiteral("31/12/2099"));
        ed->adicionarLinha(QJsonObject{{"tipo", "SERVICO"},
                                       {"item_ref_id", q(servico)},
                                       {"descricao", "INSTALACAO"},
                                       {"quantidade", 2},
                                       {"valor_unitario", 150},
                                       {"custo_unitario", 0}});
    }

    // The first listed quote edited on the device (already offline) under a new title: the queued row.
    QJsonObject editarNoAparelho(const QString& titulo)
    {
        // The edited row is the one at index 0, so the caller must have a list with the wanted
        // quote on top. The network must already be at "none", or the save would go to the backend
        // and the message awaited below would not come.
        OrcamentoEditor* ed = editor([&] { page->executarAcao(QStringLiteral("editar"), page->filtrados().at(0)); });
        ed->findChild<QLineEdit*>(QStringLiteral("campoTitulo"))->setText(titulo);
        vt::wait(ed->salvar());
        EXPECT_TRUE(waitUntil([] {
            return MessageBar::lastText() == QStringLiteral("Orcamento salvo no aparelho. Aguardando internet.");
        })) << MessageBar::lastText().toStdString();
        // Queued quotes are listed first, so after the save the same index holds the pending
        // version, with its "_offline_" fields filled in.
        return page->filtrados().at(0);
    }

    // Reads the stored quotes around the page, oldest first, so rows[0] is the first one created.
    // Amounts come as text and compare exactly, as in "180.00". The lines are joined as
    // description:position, for example "INSTALACAO:0,CABO:1", so one expectation catches lines
    // that are missing, doubled or out of order.
    nlohmann::json orcamentos()
    {
        return vt::sqlAsSuperuser(
            "select id::text as id, numero::text as numero, titulo, status, desconto_valor::text as desconto, "
            "valor_total::text as total, ordem_servico_id::text as os, "
            "(select string_agg(descricao || ':' || ordem, ',' order by ordem) from orcamento_itens i where "
            "i.orcamento_id = o.id) as linhas from orcamentos o where empresa_id = $1 order by created_at",
            {company.id});
    }

    // The product picker opened from the editor (its task into `picker`) with "CABO" chosen.
    static QDialog* seletorComCabo(OrcamentoEditor* ed, std::optional<QCoro::Task<void>>& picker)
    {
        // The coroutine runs up to the open dialog and stays suspended there. It is kept in the
        // caller's optional because it has to outlive this function: the caller first closes the
        // dialog, by adding or by reject(), and then waits for the task.
        picker.emplace(ed->adicionarItem(QStringLiteral("PRODUTO")));
        QDialog* sel = vt::shownDialog(QStringLiteral("seletorItem"));
        if (sel) {
            auto* busca = sel->findChild<QLineEdit*>(QStringLiteral("buscarItem"));
            // Two letters are enough, since the product's name starts with them, and Return takes
            // the suggestion. Quantity and price are left to the caller.
            busca->setText(QStringLiteral("ca"));
            QTest::keyClick(busca, Qt::Key_Return);
        }
        return sel;
    }

    // Empty means that no error is showing: the label does not exist, or it or one of its parents
    // is hidden. Checking the text alone would not do, since a hidden label can still hold an old
    // message.
    static QString erroVisivel(QWidget* w, const char* nome)
    {
        auto* l = w->findChild<QLabel*>(QLatin1String(nome));
        return l && l->isVisible() ? l->text() : QString();
    }

    // Ids as text of the customer, service and product created in SetUp for the running test's
    // company.
    std::string cliente, servico, produto;
};

// Reduces rows to their titles, so that one comparison checks both which quotes are listed and in
// what order.
QStringList titulos(const QList<QJsonObject>& lista)
{
    QStringList out;
    for (const QJsonObject& o : lista)
        out << o.value("titulo").toString();
    return out;
}

// Builds a queued save of a new quote in the form the queue stores: the document, its lines and
// the update time of the stored version the edit started from. That time is null here because
// there is no stored version, and with no lines the total is 0.
QJsonObject pendente(const QString& op, const QString& id, const QString& empresa, const QString& cliente,
                     const QString& titulo)
{
    return QJsonObject{{"operacao_id", op},
                       {"documento", QJsonObject{{"id", id},
                                                 {"empresa_id", empresa},
                                                 {"cliente_id", cliente},
                                                 {"titulo", titulo},
                                                 {"status", "RASCUNHO"},
                                                 {"validade_ate", "2099-12-31"},
                                                 {"valor_total", 0}}},
                       {"itens", QJsonArray()},
                       {"base_updated_at", QJsonValue()}};
}

// A queued first and B second head the list, then the backend's quotes newest first; the device copy is shown
// when the backend cannot be reached; the search filters at once.
TEST_F(OrcamentosTela, QueuedQuotesHeadTheListAndTheDeviceCopyStandsInOffline)
{
    inserir("ANTIGO");
    inserir("RECENTE");
    auto& s = OfflineService::instance();
    connectivity().simulate({QStringLiteral("none")});
    for (const char* t : {"A", "B"}) {
        const QString op = OfflineService::createLocalUuid();
        // The operation id goes in twice, inside the document and as the key of the queue row, and
        // the two have to agree. The document also has its own id, made separately, which becomes
        // the id of the stored quote.
        vt::wait(s.enqueue(
            pendente(op, OfflineService::createLocalUuid(), q(company.id), q(cliente), QString::fromLatin1(t)),
            q(company.id), QStringLiteral("SALVAR"), op, QStringLiteral("ORCAMENTO")));
        // Keeps the two queue times a few milliseconds apart, so that the expected order A, B does
        // not depend on a tie.
        QTest::qWait(5);
    }
    s.markServerAvailable(); // the backend answers, but the queue has not been sent yet

    page = abrir();
    EXPECT_EQ(titulos(page->filtrados()), (QStringList{"A", "B", "RECENTE", "ANTIGO"}));
    EXPECT_TRUE(page->filtrados().at(0).value("_offline_pending").toBool());
    EXPECT_TRUE(page->larga());
    screenshot(page.get(), QStringLiteral("orcamentos_lista_larga"));

    // The search ignores the spaces around the text and its case, and matches part of a title.
    page->campoBusca()->setText(QStringLiteral("  recen "));
    EXPECT_EQ(titulos(page->filtrados()), (QStringList{"RECENTE"}));
    // This is the customer's name, not a title. All four quotes belong to that customer, and the
    // two queued ones hold just a customer id, so the page has to find their name through the
    // customers it loaded.
    page->campoBusca()->setText(QStringLiteral("maria"));
    EXPECT_EQ(page->filtrados().size(), 4);
    page->campoBusca()->setText(QStringLiteral("nada disso"));
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("semOrcamentos"))->isVisible());
    page->campoBusca()->clear();

    // The first load, made while the backend answered, left a copy on the device. With the client
    // cut off, the reload fails, marks the service as offline and shows that copy with the queue
    // still on top. The message is of the normal kind because the list is usable; the next test
    // covers the red one.
    connectClient(false);
    reload();
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Orcamentos carregados do modo offline."));
    EXPECT_EQ(MessageBar::lastKind(), MessageBar::Kind::Normal);
    EXPECT_TRUE(s.isOffline());
    EXPECT_EQ(titulos(page->filtrados()), (QStringList{"A", "B", "RECENTE", "ANTIGO"}));
    page->resize(480, 800);
    // Gives the event loop time to deliver the resize before the layout is checked and the picture
    // taken.
    QTest::qWait(30);
    EXPECT_FALSE(page->larga());
    screenshot(page.get(), QStringLiteral("orcamentos_lista_estreita"));

    // Sent, so later tests start with an empty queue.
    connectClient(true);
    // The network's return starts the sending, so the client was connected to the backend just
    // before. The four stored quotes are the two inserted by SQL and the two from the queue.
    connectivity().simulate({QStringLiteral("wifi")});
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing() && s.state().pendingCount == 0; }))
        << s.state().lastError.toStdString();
    EXPECT_EQ(orcamentos().size(), 4u);
}

// The client is cut off before the page exists, so no load has left a device copy for this company
// and there is nothing to fall back on. The message is then of the error kind and the list is
// empty.
TEST_F(OrcamentosTela, WithoutBackendNorDeviceCopyTheListStaysEmptyWithARedMessage)
{
    connectClient(false);
    page = abrir();
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Sem conexao e sem orcamentos salvos neste aparelho."));
    EXPECT_EQ(MessageBar::lastKind(), MessageBar::Kind::Error);
    EXPECT_TRUE(page->filtrados().isEmpty());
}

// "Válido até (DD/MM/AAAA)" takes the date typed either way; an impossible one is refused under the field. A save
// refused for a field scrolled out of view brings it back into view and says why in the message bar.
TEST_F(OrcamentosTela, ValidityTypedAndTheFirstErrorBroughtIntoView)
{
    page = abrir();
    OrcamentoEditor* ed = editor([this] { page->abrirFormulario(); });
    ed->resize(900, 560);
    preencher(ed, QStringLiteral("Alarme"));
    auto* validade = ed->findChild<QLineEdit*>(QStringLiteral("campoValidade"));
    // The rest of the form stays valid, so the validity is the sole error and therefore the one
    // the editor has to scroll to.
    validade->clear();
    auto* rolagem = ed->findChild<QScrollArea*>();
    ASSERT_NE(rolagem, nullptr);
    // The scroll range is known only after the layout has run. Without this, maximum() could still
    // be 0 and the field would stay in view.
    QCoreApplication::processEvents();
    rolagem->verticalScrollBar()->setValue(rolagem->verticalScrollBar()->maximum());
    // A precondition of the test: if the field were already in view, the checks after the save
    // would pass without the editor having scrolled.
    ASSERT_FALSE(vt::visivelNaRolagem(validade)) << "the field should start out of view";
    // Emptied so that the text read after the save can come from that save alone.
    MessageBar::show(QString());
    vt::wait(ed->salvar());
    EXPECT_EQ(erroVisivel(ed, "erroValidade"), QStringLiteral("Informe a validade"));
    EXPECT_TRUE(vt::erroSobOCampo(validade, ed->findChild<QLabel*>(QStringLiteral("erroValidade"))));
    EXPECT_TRUE(vt::visivelNaRolagem(validade));
    EXPECT_TRUE(vt::visivelNaRolagem(ed->findChild<QLabel*>(QStringLiteral("erroValidade"))));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Informe a validade"));
    EXPECT_EQ(MessageBar::lastKind(), MessageBar::Kind::Error);
    screenshot(ed, QStringLiteral("orcamento_validade_em_falta"));

    // Eight digits that form a real date gain their slashes on leaving the field: "15012099"
    // becomes "15/01/2099". 31 February does not exist, so "31022099" stays as typed and is
    // refused on saving. An empty error marks a date that is accepted.
    const struct
    {
        const char* digitado;
        const char* campo;
        const char* erro;
    } casos[] = {{"15012099", "15/01/2099", ""},
                 {"15/01/2099", "15/01/2099", ""},
                 {"31022099", "31022099", "Data inválida"},
                 {"31/02/2099", "31/02/2099", "Data inválida"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.digitado);
        vt::digitarCampo(validade, QString::fromUtf8(c.digitado));
        EXPECT_EQ(validade->text(), QString::fromUtf8(c.campo));
        // Accepted dates are not saved inside the loop. The form is otherwise complete, so a save
        // would store the quote, end the editor's work and leave nothing for the remaining cases.
        if (*c.erro) {
            vt::wait(ed->salvar());
            EXPECT_EQ(erroVisivel(ed, "erroValidade"), QString::fromUtf8(c.erro));
        }
    }
    EXPECT_TRUE(orcamentos().empty());
    vt::digitarCampo(validade, QStringLiteral("15012099"));
    vt::wait(ed->salvar());
    ASSERT_TRUE(waitUntil([&] { return orcamentos().size() == 1; }, "orcamento salvo"));
    // The typed day-first text has to arrive as a real date: 15/01/2099 is read back as
    // 2099-01-15.
    EXPECT_EQ(vt::sqlValue("select validade_ate::text from orcamentos where empresa_id = $1", {company.id}),
              "2099-01-15");
}

// The editor refuses what it cannot save under the fields, and a new quote goes in one call with its lines in
// order; a discount above the subtotal gives a total of 0.
TEST_F(OrcamentosTela, EditorChecksThenSavesANewQuoteOnline)
{
    page = abrir();
    OrcamentoEditor* ed = editor([this] { page->abrirFormulario(); });
    EXPECT_EQ(ed->findChild<QComboBox*>(QStringLiteral("campoStatus"))->currentText(), QStringLiteral("RASCUNHO"));
    EXPECT_EQ(ed->findChild<QComboBox*>(QStringLiteral("campoFormaPagamento"))->currentText(),
              QStringLiteral("A combinar"));
    EXPECT_TRUE(ed->findChild<QCheckBox*>(QStringLiteral("exibirValores"))->isChecked());
    EXPECT_EQ(ed->findChild<QLineEdit*>(QStringLiteral("campoDesconto"))->text(), QStringLiteral("0,00"));
    // Saving the untouched form has to show the three errors together, not stop at the first one.
    vt::wait(ed->salvar());
    EXPECT_EQ(erroVisivel(ed, "erroCliente"), QStringLiteral("Selecione o cliente"));
    EXPECT_EQ(erroVisivel(ed, "erroTitulo"), QStringLiteral("Informe o título"));
    EXPECT_EQ(erroVisivel(ed, "erroValidade"), QStringLiteral("Informe a validade"));

    // The title is given with spaces around it and is expected without them in the stored row
    // further down.
    preencher(ed, QStringLiteral("  Alarme  "));
    auto* validade = ed->findChild<QLineEdit*>(QStringLiteral("campoValidade"));
    validade->setText(QStringLiteral("30/02/2099"));
    auto* desconto = ed->findChild<QLineEdit*>(QStringLiteral("campoDesconto"));
    // A negative discount is refused, and so is text that is not wholly a number: "1.2x" must not
    // be cut down to the part that can be read.
    desconto->setText(QStringLiteral("-5"));
    vt::wait(ed->salvar());
    EXPECT_EQ(erroVisivel(ed, "erroValidade"), QStringLiteral("Data inválida"));
    EXPECT_FALSE(erroVisivel(ed, "erroDesconto").isEmpty());
    desconto->setText(QStringLiteral("1.2x"));
    vt::wait(ed->salvar());
    EXPECT_FALSE(erroVisivel(ed, "erroDesconto").isEmpty());
    EXPECT_TRUE(orcamentos().empty());

    // A line through the picker: a product found by the start of its name, 2,5 units at 10,50.
    auto picker = ed->adicionarItem(QStringLiteral("PRODUTO"));
    QDialog* sel = vt::shownDialog(QStringLiteral("seletorItem"));
    ASSERT_NE(sel, nullptr);
    auto* sugestoes = sel->findChild<QListWidget*>(QStringLiteral("sugestoesItem"));
    // With the search empty the picker lists the products, which here is one. The service is not
    // offered, because the kind asked for was PRODUTO.
    EXPECT_EQ(sugestoes->count(), 1);
    auto* adicionar = sel->findChild<QPushButton*>(QStringLiteral("adicionarItem"));
    // Nothing can be added until a suggestion is chosen; the button turns on after Return is
    // pressed in the search.
    EXPECT_FALSE(adicionar->isEnabled());
    auto* busca = sel->findChild<QLineEdit*>(QStringLiteral("buscarItem"));
    busca->setText(QStringLiteral("ab"));
    EXPECT_EQ(sugestoes->count(), 0); // "CABO" holds "ab" but does not start with it
    busca->setText(QStringLiteral("ca"));
    ASSERT_EQ(sugestoes->count(), 1);
    QTest::keyClick(busca, Qt::Key_Return);
    EXPECT_TRUE(adicionar->isEnabled());
    EXPECT_EQ(sel->findChild<QLineEdit*>(QStringLiteral("valorItem"))->text(), QStringLiteral("10,00"));
    sel->findChild<QLineEdit*>(QStringLiteral("quantidadeItem"))->setText(QStringLiteral("2,5"));
    sel->findChild<QLineEdit*>(QStringLiteral("valorItem"))->setText(QStringLiteral("10,50"));
    adicionar->click();
    // The task ends when the dialog has closed, so the new line is in linhas() after this wait.
    vt::wait(std::move(picker));
    ASSERT_EQ(ed->linhas().size(), 2);
    const QJsonObject linha = ed->linhas().at(1).toObject();
    EXPECT_EQ(linha.value("quantidade").toDouble(), 2.5);
    EXPECT_EQ(linha.value("valor_unitario").toDouble(), 10.5);
    // The cost is not typed in this test: it comes from the product chosen and travels with the
    // line.
    EXPECT_EQ(linha.value("custo_unitario").toDouble(), 4);
    // 2 x 150 = 300 from the first line plus 2.5 x 10.50 = 26.25 from the picked one gives 326.25.
    EXPECT_DOUBLE_EQ(ed->subtotal(), 326.25);

    validade->setText(QStringLiteral("31/12/2099"));
    // The dot groups thousands, so this is one thousand. 326.25 - 1000 would be -673.75, and the
    // total stops at 0. The discount itself is stored as typed, 1000.00, not reduced to the
    // subtotal.
    desconto->setText(QStringLiteral("1.000,00"));
    EXPECT_EQ(ed->total(), 0);
    // The id exists before the quote is saved. It is read now, while the editor is open, and
    // compared with the stored row, which shows that the backend kept the id made on the device.
    const QString id = ed->orcamentoId();
    screenshot(ed, QStringLiteral("orcamento_editor"));
    vt::wait(ed->salvar());
    ASSERT_TRUE(waitUntil([] { return MessageBar::lastText() == QStringLiteral("Orcamento criado."); }));
    // The message comes before the list has been read again, so the reload is awaited separately.
    ASSERT_TRUE(waitUntil([&] { return !page->carregando() && page->filtrados().size() == 1; }));
    const auto rows = orcamentos();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(q(rows[0]["id"]), id);
    EXPECT_EQ(rows[0]["numero"], "1");
    EXPECT_EQ(rows[0]["titulo"], "Alarme");
    EXPECT_EQ(rows[0]["desconto"], "1000.00");
    EXPECT_EQ(rows[0]["total"], "0.00");
    EXPECT_EQ(rows[0]["linhas"], "INSTALACAO:0,CABO:1");
}

// An existing quote opens with its lines in order; removing one and saving rewrites them, not doubled.
TEST_F(OrcamentosTela, ExistingQuoteIsUpdatedWithItsLinesReplaced)
{
    inserir("PORTAO");
    page = abrir();
    OrcamentoEditor* ed = editor([this] { page->executarAcao(QStringLiteral("editar"), page->filtrados().at(0)); });
    EXPECT_TRUE(ed->editando());
    ASSERT_EQ(ed->linhas().size(), 1);
    // The stored line stays and a second one is added, so the new total is 1 x 150 + 3 x 10 = 180.
    ed->adicionarLinha(QJsonObject{{"tipo", "PRODUTO"},
                                   {"item_ref_id", q(produto)},
                                   {"descricao", "CABO"},
                                   {"quantidade", 3},
                                   {"valor_unitario", 10},
                                   {"custo_unitario", 4}});
    ed->findChild<QComboBox*>(QStringLiteral("campoStatus"))->setCurrentText(QStringLiteral("APROVADO"));
    vt::wait(ed->salvar());
    ASSERT_TRUE(waitUntil([] { return MessageBar::lastText() == QStringLiteral("Orcamento atualizado."); }));
    const auto rows = orcamentos();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["status"], "APROVADO");
    EXPECT_EQ(rows[0]["total"], "180.00");
    // If the save added its lines without replacing the stored ones, INSTALACAO would appear twice
    // here.
    EXPECT_EQ(rows[0]["linhas"], "INSTALACAO:0,CABO:1");
}

// The first press after a lost connection says so and keeps the editor; the second queues the quote, listed on
// top; once the network is back it is stored once, numbered.
TEST_F(OrcamentosTela, LostConnectionThenDeviceSaveIsSentOnceNumbered)
{
    auto& s = OfflineService::instance();
    inserir("EXISTENTE");
    page = abrir();
    OrcamentoEditor* ed = editor([this] { page->abrirFormulario(); });
    preencher(ed, QStringLiteral("No campo"));
    // The same id has to survive the failed save, the queued one and the sending, so it is noted
    // before the first attempt.
    const QString id = ed->orcamentoId();
    // The client alone is cut off; the simulated network still says "wifi". The editor therefore
    // tries the backend and finds out by the failure, which is what turns the service offline.
    connectClient(false);
    vt::wait(ed->salvar());
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Conexao perdida. Tente salvar novamente no modo offline."));
    EXPECT_TRUE(s.isOffline());
    EXPECT_TRUE(ed->isVisible());
    // The failed save has to release the form, or the second press would have no effect.
    EXPECT_FALSE(ed->salvando());
    connectivity().simulate({QStringLiteral("none")});

    vt::wait(ed->salvar());
    ASSERT_TRUE(waitUntil(
        [] { return MessageBar::lastText() == QStringLiteral("Orcamento salvo no aparelho. Aguardando internet."); }));
    ASSERT_EQ(page->filtrados().size(), 2);
    EXPECT_EQ(page->filtrados().at(0).value("id").toString(), id);
    EXPECT_TRUE(page->filtrados().at(0).value("_offline_pending").toBool());
    // Two presses, one queue row: the first attempt failed without leaving anything in the queue.
    EXPECT_EQ(s.state().pendingCount, 1);

    // Another module in front while the queue goes: the list reads again once shown, nothing pressed.
    page->hide();
    // The client is connected before the network comes back, since it is the network's return that
    // starts the sending. In the other order the first attempt could still meet the unreachable
    // backend.
    connectClient(true);
    connectivity().simulate({QStringLiteral("wifi")});
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing() && s.state().pendingCount == 0; }))
        << s.state().lastError.toStdString();
    // A further run with the queue already empty must not send the quote again, so the backend
    // still holds two rows: the one inserted by SQL and this one, numbered 2 on arrival.
    vt::wait(s.synchronizePending());
    const auto rows = orcamentos();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(q(rows[1]["id"]), id);
    EXPECT_EQ(rows[1]["numero"], "2");
    EXPECT_EQ(rows[1]["linhas"], "INSTALACAO:0");

    page->show();
    // Gives 1 while the quote is pending, 0 once it is listed as stored and -1 when it is not
    // listed. A plain yes or no would take a quote that vanished from the list for one that was
    // sent.
    auto pendente = [&] {
        for (const QJsonObject& o : page->filtrados())
            if (o.value("id").toString() == id)
                return o.value("_offline_pending").toBool() ? 1 : 0;
        return -1;
    };
    EXPECT_TRUE(waitUntil([&] { return !page->carregando() && pendente() == 0; }, "a lista sem pendencia"));
    // The device copy was written anew: the quote is in it as stored.
    const auto copia = vt::wait(s.loadCache(QStringLiteral("orcamentos"), q(company.id)));
    ASSERT_TRUE(copia);
    // Counted, not just looked up, so that a copy holding both the queued and the stored version
    // of the quote would fail.
    int naCopia = 0;
    for (const QJsonValue& o : copia->value(QStringLiteral("orcamentos")).toArray()) {
        if (o.toObject().value("id").toString() == id) {
            ++naCopia;
            EXPECT_FALSE(o.toObject().value("_offline_pending").toBool());
        }
    }
    EXPECT_EQ(naCopia, 1);
}

// A pending quote saved again online updates its queued save and is sent; the list then shows it stored.
TEST_F(OrcamentosTela, PendingQuoteSavedAgainOnlineIsSentUnderItsOperation)
{
    auto& s = OfflineService::instance();
    page = abrir();
    OrcamentoEditor* ed = editor([this] { page->abrirFormulario(); });
    preencher(ed, QStringLiteral("Primeiro"));
    connectivity().simulate({QStringLiteral("none")});
    vt::wait(ed->salvar());
    ASSERT_TRUE(waitUntil([&] { return page->filtrados().size() == 1; }));
    const QJsonObject p = page->filtrados().at(0);
    ASSERT_TRUE(p.value("_offline_pending").toBool());

    // Back online, the same quote is edited before the queue is sent: the queue row is updated, not doubled.
    s.markServerAvailable();
    OrcamentoEditor* ed2 = editor([&] { page->executarAcao(QStringLiteral("editar"), p); });
    // The editor takes over the operation id of the pending row. That id is what lets the next
    // save replace the queue row; with a new one there would be two saves queued for the same
    // quote.
    EXPECT_EQ(ed2->operacaoId(), p.value("_offline_operation_id").toString());
    EXPECT_EQ(ed2->linhas().size(), 1);
    ed2->findChild<QLineEdit*>(QStringLiteral("campoTitulo"))->setText(QStringLiteral("Segundo"));
    vt::wait(ed2->salvar());
    ASSERT_TRUE(waitUntil([&] {
        return MessageBar::lastText() == QStringLiteral("Orcamento pendente atualizado. Sincronizando novamente.");
    }));
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing() && s.state().pendingCount == 0; }))
        << s.state().lastError.toStdString();
    const auto rows = orcamentos();
    // One row with the second title shows that the first version was replaced in the queue and not
    // sent as a quote of its own.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["titulo"], "Segundo");
    ASSERT_TRUE(waitUntil([&] {
        return !page->carregando() && page->filtrados().size() == 1 &&
               !page->filtrados().at(0).value("_offline_pending").toBool();
    }));
}

// Typed fractional quantities and prices whose products end in half a cent: the total the editor shows, the quote
// kept on the device, the one stored (read back over the API), the device copy written after it, and the PDF all
// say the same amount; each line rounded to cents, then summed.
TEST_F(OrcamentosTela, TypedLinesAddUpTheSameOnScreenDeviceStoredAndInThePdf)
{
    auto& s = OfflineService::instance();
    page = abrir();
    OrcamentoEditor* ed = editor([this] { page->abrirFormulario(); });
    ed->selecionarCliente(q(cliente));
    ed->findChild<QLineEdit*>(QStringLiteral("campoTitulo"))->setText(QStringLiteral("Fracoes"));
    ed->findChild<QLineEdit*>(QStringLiteral("campoValidade"))->setText(QStringLiteral("31/12/2099"));
    // The first two lines give 2.5 x 3.33 = 8.325, which has to round up to 8.33; rounding halves
    // to the even digit would give 8.32 and a total of 26.91. The others are 0.333 x 10.01 =
    // 3.33333, 7 x 0.99 = 6.93 and 1.005 x 0.01 = 0.01005, which round to 3.33, 6.93 and 0.01.
    const struct
    {
        const char* tipo;
        const char* busca;
        const char* quantidade;
        const char* valor;
    } linhas[] = {{"PRODUTO", "ca", "2,5", "3,33"},
                  {"PRODUTO", "ca", "2,5", "3,33"},
                  {"SERVICO", "in", "0,333", "10,01"},
                  {"SERVICO", "in", "7", "0,99"},
                  {"PRODUTO", "ca", "1,005", "0,01"}};
    for (const auto& l : linhas) {
        auto picker = ed->adicionarItem(QString::fromLatin1(l.tipo));
        QDialog* sel = vt::shownDialog(QStringLiteral("seletorItem"));
        ASSERT_NE(sel, nullptr);
        auto* busca = sel->findChild<QLineEdit*>(QStringLiteral("buscarItem"));
        busca->setText(QString::fromLatin1(l.busca));
        QTest::keyClick(busca, Qt::Key_Return);
        sel->findChild<QLineEdit*>(QStringLiteral("quantidadeItem"))->setText(QString::fromLatin1(l.quantidade));
        sel->findChild<QLineEdit*>(QStringLiteral("valorItem"))->setText(QString::fromLatin1(l.valor));
        sel->findChild<QPushButton*>(QStringLiteral("adicionarItem"))->click();
        vt::wait(std::move(picker));
    }
    ASSERT_EQ(ed->linhas().size(), 5);
    // 8,33 + 8,33 + 3,33 + 6,93 + 0,01; unrounded lines would sum to 26,92.
    const QString tela = ed->findChild<QLabel*>(QStringLiteral("totalOrcamento"))->text();
    EXPECT_EQ(tela, "Total: " + OrcamentosRegras::moeda(26.93));
    // The amount as the user reads it, without its label. The later amounts go through the same
    // formatting and are compared with this text, so a difference of one cent anywhere shows up.
    const QString total = tela.mid(QStringLiteral("Total: ").size());
    const QString id = ed->orcamentoId();

    connectivity().simulate({QStringLiteral("none")});
    vt::wait(ed->salvar());
    ASSERT_TRUE(waitUntil(
        [] { return MessageBar::lastText() == QStringLiteral("Orcamento salvo no aparelho. Aguardando internet."); }));
    ASSERT_EQ(page->filtrados().size(), 1);
    const QJsonObject noAparelho = page->filtrados().at(0);
    ASSERT_TRUE(noAparelho.value("_offline_pending").toBool());
    EXPECT_EQ(OrcamentosRegras::moeda(NumeroBr::valor(noAparelho.value("valor_total"))), total);

    connectClient(true);
    connectivity().simulate({QStringLiteral("wifi")});
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing() && s.state().pendingCount == 0; }))
        << s.state().lastError.toStdString();
    // Read through the application's own client and not by SQL, so the amount passes through the
    // same conversion from the API's answer that the page depends on.
    const QJsonObject gravado = vt::wait(sb::SupabaseClient::instance()
                                             .from(QStringLiteral("orcamentos"))
                                             .select(QStringLiteral("subtotal,valor_total"))
                                             .eq(QStringLiteral("id"), id)
                                             .single());
    EXPECT_EQ(OrcamentosRegras::moeda(NumeroBr::valor(gravado.value("subtotal"))), total);
    EXPECT_EQ(OrcamentosRegras::moeda(NumeroBr::valor(gravado.value("valor_total"))), total);

    // Reads the list from the backend and writes the device copy again, so what follows looks at
    // the stored quote and no longer at the queued one.
    reload();
    ASSERT_EQ(page->filtrados().size(), 1);
    const QJsonObject listado = page->filtrados().at(0);
    ASSERT_FALSE(listado.value("_offline_pending").toBool());
    const auto copia = vt::wait(s.loadCache(QStringLiteral("orcamentos"), q(company.id)));
    ASSERT_TRUE(copia);
    const QJsonArray naCopia = copia->value(QStringLiteral("orcamentos")).toArray();
    ASSERT_EQ(naCopia.size(), 1);
    EXPECT_EQ(OrcamentosRegras::moeda(NumeroBr::valor(naCopia.at(0).toObject().value("valor_total"))), total);

    const OrcamentoPdfEntrada entrada =
        vt::wait(OrcamentoPdf::preparar(q(company.id), listado, page->dados().formasPagamento));
    // The text read back has plain spaces where the amount has a non-breaking one.
    const QString pdf = dt::pdfPagesText(OrcamentoPdf::montar(entrada).bytes).join(' ').simplified();
    // simplified() turns a non-breaking space into a plain one, so applied to both sides it makes
    // the amounts comparable. Subtotal and total are the same here because the quote has no
    // discount.
    EXPECT_TRUE(pdf.contains("Subtotal: " + total.simplified())) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains("TOTAL: " + total.simplified())) << pdf.toStdString();
}

// Takes the three ways a deletion can go: refused for a converted quote, cancelled at the
// question, and confirmed.
TEST_F(OrcamentosTela, DeleteRefusesConvertedAndRemovesAfterConfirmation)
{
    inserir("RASCUNHO");
    page = abrir();
    // Just this copy of the row is changed; the stored quote is still a draft. The refusal thus
    // depends on the row handed to excluir(), and no answer is queued because no question is
    // expected.
    QJsonObject convertido = page->filtrados().at(0);
    convertido.insert("status", "CONVERTIDO");
    vt::wait(page->excluir(convertido));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Orcamento convertido nao pode ser excluido."));
    EXPECT_EQ(MessageBar::lastKind(), MessageBar::Kind::Error);

    // Answer 0 cancels and the quote must still be stored; answer 1, given below, confirms.
    Dialogs::answerNext(0);
    vt::wait(page->excluir(page->filtrados().at(0)));
    EXPECT_EQ(orcamentos().size(), 1u);
    Dialogs::answerNext(1);
    vt::wait(page->excluir(page->filtrados().at(0)));
    EXPECT_TRUE(orcamentos().empty());
    ASSERT_TRUE(waitUntil([&] { return !page->carregando() && page->filtrados().isEmpty(); }));
}

// Deleting a pending quote takes its queue row; offline, the stored quote of a queued edit stays.
TEST_F(OrcamentosTela, DeletingAPendingQuoteTakesItsQueueRowFirst)
{
    auto& s = OfflineService::instance();
    const std::string salvo = inserir("SALVO");
    page = abrir();
    connectivity().simulate({QStringLiteral("none")});
    const QJsonObject p = editarNoAparelho(QStringLiteral("EDITADO"));
    ASSERT_TRUE(waitUntil([&] { return s.state().pendingCount == 1; }));
    ASSERT_TRUE(p.value("_offline_pending").toBool());
    // The pending row carries the update time of the stored version it was based on. This tells an
    // edit of a stored quote from a quote that exists on the device alone, and the message below
    // speaks of the version left on the server.
    EXPECT_FALSE(p.value("_offline_base_updated_at").isNull());

    Dialogs::answerNext(1);
    vt::wait(page->excluir(p));
    EXPECT_EQ(MessageBar::lastText(),
              QStringLiteral("Edicao removida do aparelho. O orcamento salvo no servidor continua la."));
    EXPECT_EQ(s.state().pendingCount, 0);
    EXPECT_EQ(orcamentos().size(), 1u);
    // The quote leaves the offline list together with its edit, although the backend still has it.
    // It comes back under its stored title after the reload with the network on.
    EXPECT_TRUE(page->filtrados().isEmpty());
    s.markServerAvailable();
    connectivity().simulate({QStringLiteral("wifi")});
    reload();
    ASSERT_EQ(page->filtrados().size(), 1);
    EXPECT_EQ(page->filtrados().at(0).value("titulo").toString(), QStringLiteral("SALVO"));
    EXPECT_EQ(page->filtrados().at(0).value("id").toString(), q(salvo));
}

// A pending edit of a stored quote saved twice on the device keeps the first base time: another user's online
// edit made meanwhile is refused at the sync, not overwritten; the reason shows on the card and at the top of
// the editor, and the user's next save goes without a base.
TEST_F(OrcamentosTela, PendingEditSavedTwiceIsRefusedAfterAnOnlineEditAndSaysWhy)
{
    auto& s = OfflineService::instance();
    const std::string id = inserir("SALVO");
    page = abrir();
    connectivity().simulate({QStringLiteral("none")});
    // Looks into the queue itself for the base time, and also checks that it holds a single row,
    // so a second save that added a row instead of replacing the first would fail here.
    const auto baseNaFila = [&] {
        const QJsonArray fila = vt::wait(s.pendingOperations(QStringLiteral("ORCAMENTO")));
        EXPECT_EQ(fila.size(), 1);
        return fila.isEmpty() ? QJsonValue() : fila[0].toObject().value("data").toObject().value("base_updated_at");
    };
    editarNoAparelho(QStringLiteral("PRIMEIRA"));
    const QJsonValue base = baseNaFila();
    ASSERT_FALSE(base.toString().isEmpty());
    editarNoAparelho(QStringLiteral("SEGUNDA"));
    // The base must stay that of the first edit. If a later save took a newer time, an online
    // change made in between would look already known and would be overwritten by the sync.
    EXPECT_EQ(baseNaFila(), base);

    // Plays the other user. It runs while the device is offline, so the queued edit still carries
    // the update time from before this change.
    vt::sqlAsSuperuser("update orcamentos set titulo = 'ONLINE', subtotal = 450, valor_total = 450 where id = $1",
                       {id});
    s.markServerAvailable();
    connectivity().simulate({QStringLiteral("wifi")});
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing(); }));
    // Waits for the run started by the network's return and then makes another, so the refusal is
    // shown to last. The refused save stays in the queue, with a count of 1, and the online title
    // and total are untouched.
    vt::wait(s.synchronizePending());
    EXPECT_EQ(orcamentos()[0]["titulo"], "ONLINE");
    EXPECT_EQ(orcamentos()[0]["total"], "450.00");
    EXPECT_EQ(s.state().pendingCount, 1);

    // The reason for the refusal reaches the row when the page reads the queue again. The list
    // then gives it as the tooltip, and the editor repeats the same text.
    vt::wait(page->carregarTudo());
    ASSERT_EQ(page->filtrados().size(), 1);
    const QJsonObject pendente = page->filtrados().at(0);
    ASSERT_TRUE(pendente.value("_offline_pending").toBool());
    auto* lista = page->findChild<QListView*>(QStringLiteral("listaOrcamentos"));
    ASSERT_NE(lista, nullptr);
    const QString dica = lista->model()->index(0, 0).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(dica.startsWith(QStringLiteral("Nao sincronizado: "))) << dica.toStdString();
    EXPECT_TRUE(dica.contains(QLatin1String(OrcamentosRegras::kConflito))) << dica.toStdString();
    screenshot(page.get(), QStringLiteral("orcamento_pendente_recusado"));

    OrcamentoEditor* ed = editor([&] { page->executarAcao(QStringLiteral("editar"), pendente); });
    auto* aviso = ed->findChild<QLabel*>(QStringLiteral("erroSincronizacao"));
    ASSERT_NE(aviso, nullptr);
    EXPECT_EQ(aviso->text(), dica);
    // Seen and saved again: sent without a base, applied over the online edit.
    ed->findChild<QLineEdit*>(QStringLiteral("campoTitulo"))->setText(QStringLiteral("TERCEIRA"));
    // With the reason already shown, the save carries no base time, so the backend has nothing to
    // compare and accepts it. The queue empties and TERCEIRA replaces ONLINE.
    vt::wait(ed->salvar());
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing() && s.state().pendingCount == 0; }))
        << s.state().lastError.toStdString();
    EXPECT_EQ(orcamentos()[0]["titulo"], "TERCEIRA");
}

// A pending edit of a quote converted elsewhere can never be sent: "Excluir" removes only the queued edit,
// says so, and the converted quote stays.
TEST_F(OrcamentosTela, DeletingAPendingEditOfAConvertedQuoteRemovesOnlyTheEdit)
{
    auto& s = OfflineService::instance();
    const std::string id = inserir("SALVO");
    page = abrir();
    connectivity().simulate({QStringLiteral("none")});
    const QJsonObject pendente = editarNoAparelho(QStringLiteral("EDITADO"));
    ASSERT_TRUE(waitUntil([&] { return s.state().pendingCount == 1; }));
    // The conversion happens while the device is offline, after the edit was queued, so the device
    // learns nothing of it here.
    vt::sqlAsSuperuser("update orcamentos set status = 'CONVERTIDO' where id = $1", {id});

    s.markServerAvailable();
    connectivity().simulate({QStringLiteral("wifi")});
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing(); }));
    Dialogs::answerNext(1);
    // The row passed in was read before the conversion and still has its old status. The page
    // therefore cannot decide from the row alone: it has to learn from the backend that the quote
    // was converted, or the message would be the ordinary one.
    vt::wait(page->excluir(pendente));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Edicao removida do aparelho. O orcamento ja foi convertido em OS "
                                                     "e continua salvo no servidor."));
    EXPECT_NE(MessageBar::lastKind(), MessageBar::Kind::Error);
    EXPECT_EQ(s.state().pendingCount, 0);
    const auto rows = orcamentos();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["status"], "CONVERTIDO");
    // The stored title shows that the queued edit did not reach the converted quote, neither in
    // the sync nor during the deletion.
    EXPECT_EQ(rows[0]["titulo"], "SALVO");
    ASSERT_TRUE(waitUntil([&] { return !page->carregando() && page->filtrados().size() == 1; }));
    EXPECT_FALSE(page->filtrados().at(0).value("_offline_pending").toBool());
}

// While "Salvar orçamento" runs the editor is read-only: nothing added then is lost by a save that has already
// read the form.
TEST_F(OrcamentosTela, TheEditorIsReadOnlyWhileItSaves)
{
    page = abrir();
    OrcamentoEditor* ed = editor([this] { page->abrirFormulario(); });
    preencher(ed, QStringLiteral("Rapido"));
    // The coroutine starts at once and returns at its first wait for the backend. Until it is
    // awaited at the end, the code below runs in the middle of the save, so no call that spins the
    // event loop should be put in between.
    auto salvando = ed->salvar();
    ASSERT_TRUE(ed->salvando());
    for (const char* nome : {"adicionarServico", "adicionarProduto", "novoCliente"})
        EXPECT_FALSE(ed->findChild<QPushButton*>(QLatin1String(nome))->isEnabled()) << nome;
    for (const char* nome : {"campoTitulo", "campoDesconto"})
        EXPECT_FALSE(ed->findChild<QLineEdit*>(QLatin1String(nome))->isEnabled()) << nome;
    // Clicking a disabled button does nothing, so this covers the button. The direct calls that
    // follow check that the methods themselves refuse too, whoever calls them.
    ed->findChild<QPushButton*>(QStringLiteral("adicionarServico"))->click();
    ed->adicionarLinha(
        QJsonObject{{"tipo", "SERVICO"}, {"descricao", "EXTRA"}, {"quantidade", 1}, {"valor_unitario", 10}});
    (void)ed->adicionarItem(QStringLiteral("PRODUTO")); // ends at once: no picker opens
    // The picker would be a window of its own and not necessarily a child that can be looked up,
    // so the application's top-level windows are searched by name.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->objectName() == QLatin1String("seletorItem"));
    EXPECT_EQ(ed->linhas().size(), 1);
    vt::wait(std::move(salvando));
    ASSERT_TRUE(waitUntil([] { return MessageBar::lastText() == QStringLiteral("Orcamento criado."); }))
        << MessageBar::lastText().toStdString();
    const auto rows = orcamentos();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["linhas"], "INSTALACAO:0");
}

// The conversion asks for a technician, makes the order, reloads the list and opens the order in the orders
// screen; the orders' refresh signal is raised before and after.
TEST_F(OrcamentosTela, ApprovedQuoteIsConvertedAndItsOrderOpens)
{
    // Named so that it lives until the end of the test; a temporary would be destroyed at the end
    // of its own statement, before a dialog is opened.
    const vt::AppLookOn tema;
    const std::string id = inserir("APROVADO", "APROVADO");
    page = abrir();
    // The counter is global and other tests raise it too, so the checks compare with its value at
    // the start and not with fixed numbers.
    const int antes = OrdensRefreshSignal::instance().value();
    QPointer<QWidget> aberta;
    // Connected before the conversion starts, since the signal is emitted in the middle of it,
    // when the order's screen has been created.
    QObject::connect(page.get(), &OrcamentosPage::ordemServicoAberta, [&aberta](QWidget* w) { aberta = w; });
    auto conversao = page->converter(page->filtrados().at(0));
    QDialog* d = vt::shownDialog(QStringLiteral("converterOrcamentoDialog"));
    ASSERT_NE(d, nullptr);
    vt::expectThemedLook(d, QStringLiteral("Converter em OS?"),
                         {{"cancelarConversao", "outlined"}, {"confirmarConversao", "primary"}});
    screenshot(d, QStringLiteral("orcamento_conversao"));
    auto* confirmar = d->findChild<QPushButton*>(QStringLiteral("confirmarConversao"));
    // No technician is chosen at first, and the conversion cannot be confirmed without one.
    // Choosing the first entry turns the button on.
    EXPECT_FALSE(confirmar->isEnabled());
    d->findChild<QComboBox*>(QStringLiteral("tecnicoResponsavel"))->setCurrentIndex(0);
    EXPECT_TRUE(confirmar->isEnabled());
    confirmar->click();
    ASSERT_TRUE(waitUntil([&] { return !aberta.isNull(); }));
    // The first raise comes with the order made, while its window is open; the second comes after
    // that window closes, for changes made in it.
    EXPECT_EQ(OrdensRefreshSignal::instance().value(), antes + 1);
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Orçamento convertido em OS com sucesso."));
    const auto rows = orcamentos();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["status"], "CONVERTIDO");
    EXPECT_EQ(page->filtrados().at(0).value("status").toString(), QStringLiteral("CONVERTIDO"));
    EXPECT_EQ(aberta->metaObject()->className(), std::string("OrdensServicoPage"));
    QDialog* janela = vt::shownDialog(QStringLiteral("ordemConvertida"));
    ASSERT_NE(janela, nullptr);
    // The conversion is suspended while the order's window is open. The window has to be closed
    // first, or the wait for the task would not end.
    janela->reject();
    vt::wait(std::move(conversao));
    EXPECT_EQ(OrdensRefreshSignal::instance().value(), antes + 2);
    (void)id;

    // Converted: no second conversion; the converted order is reached from the menu.
    const QStringList acoes = [&] {
        QStringList out;
        for (const OrcamentosRegras::Acao& a : OrcamentosRegras::acoes(page->filtrados().at(0)))
            out << a.valor;
        return out;
    }();
    // Neither "editar" nor the conversion is offered any more. "excluir" remains in the menu, but
    // on a converted quote it answers with a refusal, as the deletion test shows.
    EXPECT_EQ(acoes, (QStringList{"documento", "assinatura", "abrir_os", "excluir"}));
}

// The converted order opens in a window of its own over the main one: its receipt's preview opens above that
// window and is the active window, not pushed on the main window's navigator underneath.
TEST_F(OrcamentosTela, TheReceiptOfTheConvertedOrderOpensAboveItsWindow)
{
    // A main window with a navigator gives the preview a wrong place to go. With one page pushed,
    // a depth still at 1 later proves that the preview was not pushed there.
    QMainWindow principal;
    auto* pilha = new QStackedWidget;
    principal.setCentralWidget(pilha);
    auto* nav = new Navigator(pilha, &principal);
    nav->push(new QLabel(QStringLiteral("painel")));
    principal.resize(1366, 768);
    principal.show();
    inserir("APROVADO", "APROVADO");
    page = abrir();
    QPointer<QWidget> aberta;
    QObject::connect(page.get(), &OrcamentosPage::ordemServicoAberta, [&aberta](QWidget* w) { aberta = w; });
    auto conversao = page->converter(page->filtrados().at(0));
    QDialog* d = vt::shownDialog(QStringLiteral("converterOrcamentoDialog"));
    ASSERT_NE(d, nullptr);
    d->findChild<QComboBox*>(QStringLiteral("tecnicoResponsavel"))->setCurrentIndex(0);
    d->findChild<QPushButton*>(QStringLiteral("confirmarConversao"))->click();
    ASSERT_TRUE(waitUntil([&] { return !aberta.isNull(); }));
    QDialog* janela = vt::shownDialog(QStringLiteral("ordemConvertida"));
    ASSERT_NE(janela, nullptr);
    auto* ordens = qobject_cast<OrdensServicoPage*>(aberta.data());
    ASSERT_NE(ordens, nullptr);
    // The orders screen loads after it is shown. The receipt is asked for once its company is
    // known, so that it does not start on a page still loading.
    ASSERT_TRUE(waitUntil([&] { return !ordens->empresaId().isEmpty(); }, "a OS carregar"));
    // The company has a single order, the one just made by the conversion, so no further condition
    // is needed.
    const std::string ordemId = vt::sqlValue("select id::text from ordens_servico where empresa_id = $1", {company.id});

    auto recibo = ordens->gerarReciboPdfOs(QJsonObject{{"id", QString::fromStdString(ordemId)}});
    QDialog* pergunta = vt::shownDialog(QStringLiteral("gerarReciboDialog"));
    ASSERT_NE(pergunta, nullptr);
    // The question has to belong to the order's window too; with the main window as its parent it
    // could open behind the order.
    EXPECT_EQ(pergunta->parentWidget()->window(), janela);
    pergunta->findChild<QPushButton*>(QStringLiteral("confirmarRecibo"))->click();
    QPointer<PdfDocumentPreviewPage> preview;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Searched again on each poll, because the preview is created some time after the
            // question is confirmed. Being visible is not enough: its window must also be the
            // active one.
            preview = janela->findChild<PdfDocumentPreviewPage*>();
            return preview && preview->isVisible() && QApplication::activeWindow() == preview->window();
        },
        "a prévia ativa sobre a OS"));
    EXPECT_NE(preview->window(), janela);
    // Over the order's window (and over its form, which the order opens in), never beside it.
    bool sobreAOrdem = false;
    // Climbs the chain of parents instead of checking the direct one, since the order's form may
    // stand between the preview and the order's window.
    for (QWidget* w = preview->window()->parentWidget(); w && !sobreAOrdem; w = w->parentWidget())
        sobreAOrdem = w == janela;
    EXPECT_TRUE(sobreAOrdem);
    EXPECT_EQ(nav->depth(), 1); // nothing pushed under the order's window
    screenshot(preview->window(), QStringLiteral("orcamento_os_convertida_recibo"));
    // The receipt's task ends when the preview is left, so the back button comes before the wait.
    // After it the preview may be hidden or already deleted, and both are accepted.
    preview->findChild<QToolButton*>(QStringLiteral("voltarButton"))->click();
    vt::wait(std::move(recibo));
    EXPECT_TRUE(preview.isNull() || !preview->isVisible());
    janela->reject();
    vt::wait(std::move(conversao));
}

// A quote asking more of a product than stock can still give is not converted: the screen reads stock first and
// says why, in the words the server would use.
TEST_F(OrcamentosTela, ConversionBeyondStockSaysWhyAndMakesNoOrder)
{
    const std::string id = inserir("CABOS", "APROVADO");
    // The line asks for 60 units while SetUp stocked 50. The technician is still chosen, so the
    // stock is the one obstacle to the conversion.
    vt::sqlAsSuperuser(
        "insert into orcamento_itens (empresa_id, orcamento_id, tipo, item_ref_id, descricao, quantidade,"
        " valor_unitario, valor_total, custo_unitario, ordem) values ($1, $2, 'PRODUTO', $3, 'CABO', 60,"
        " 10, 600, 4, 1)",
        {company.id, id, produto});
    page = abrir();
    auto conversao = page->converter(page->filtrados().at(0));
    QDialog* d = vt::shownDialog(QStringLiteral("converterOrcamentoDialog"));
    ASSERT_NE(d, nullptr);
    d->findChild<QComboBox*>(QStringLiteral("tecnicoResponsavel"))->setCurrentIndex(0);
    d->findChild<QPushButton*>(QStringLiteral("confirmarConversao"))->click();
    // Can be awaited straight away, unlike a conversion that succeeds, because no order window
    // opens to hold the task.
    vt::wait(std::move(conversao));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Erro ao converter: O produto CABO nao possui estoque disponivel. "
                                                     "Disponivel: 50.0, necessario: 60.0."));
    EXPECT_EQ(orcamentos()[0]["status"], "APROVADO");
    EXPECT_EQ(vt::sqlValue("select count(*)::text from ordens_servico where empresa_id = $1", {company.id}), "0");
}

// Covers two cases where the page answers with a message and opens nothing: converting with no
// technician available, and opening the order of a converted quote that has none linked.
TEST_F(OrcamentosTela, ConversionWithoutTechniciansSaysSoWithoutADialog)
{
    inserir("APROVADO", "APROVADO");
    page = abrir();
    // Emptied in the page's loaded data and not in the database, so a reload before the conversion
    // would bring the technicians back.
    page->dados().tecnicos = QJsonArray();
    vt::wait(page->converter(page->filtrados().at(0)));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Cadastre ou ative um tecnico antes de converter o orcamento."));
    // A copy of the row marked as converted but without an order id; the stored quote is not
    // touched.
    QJsonObject semOs = page->filtrados().at(0);
    semOs.insert("status", "CONVERTIDO");
    page->executarAcao(QStringLiteral("abrir_os"), semOs);
    EXPECT_EQ(MessageBar::lastText(),
              QStringLiteral("Este orçamento está convertido, mas não possui uma OS vinculada."));
}

// Checks the title and the outlined and primary buttons of the editor and of its line picker. The
// picker is rejected before its task is awaited, and the editor closes without a question because
// it has no lines.
TEST_F(OrcamentosTela, EditorHasTheApplicationLook)
{
    const vt::AppLookOn tema;
    page = abrir();
    OrcamentoEditor* ed = editor([this] { page->abrirFormulario(); });
    QTest::qWait(50);
    vt::expectThemedLook(ed, QStringLiteral("Novo orçamento"),
                         {{"cancelarOrcamento", "outlined"}, {"salvarOrcamento", "primary"}});
    auto picker = ed->adicionarItem(QStringLiteral("SERVICO"));
    QDialog* sel = vt::shownDialog(QStringLiteral("seletorItem"));
    vt::expectThemedLook(sel, QStringLiteral("Adicionar servico"),
                         {{"Cancelar", "outlined"}, {"adicionarItem", "primary"}});
    screenshot(sel, QStringLiteral("orcamento_seletor_item"));
    sel->reject();
    vt::wait(std::move(picker));
    ed->reject();
}

// "Novo cliente": the name required, a bad e-mail refused, the address filled from the picked suggestion's
// details, and the stored customer chosen in the editor.
TEST_F(OrcamentosTela, QuickCustomerIsStoredAndChosenInTheEditor)
{
    const vt::AppLookOn tema;
    page = abrir();
    // Replaces the page's address service before the editor is opened, so the customer dialog
    // works with these fixed answers. A "search" request gets one suggestion; another request gets
    // the details, in which the number and the postcode are deliberately empty.
    page->enderecos() = AddressAutocompleteService([](QString, QJsonValue corpo) -> QCoro::Task<QJsonValue> {
        if (corpo.toObject().value("action").toString() == QLatin1String("search"))
            co_return QJsonDocument::fromJson(
                R"({"suggestions":[{"placeId":"p1","description":"Rua das Flores, 45"}]})")
                .object();
        co_return QJsonDocument::fromJson(R"({"details":{"street":"Rua das Flores","number":"",)"
                                          R"("neighborhood":"Centro","city":"Campinas","state":"SP","postalCode":""}})")
            .object();
    });
    OrcamentoEditor* ed = editor([this] { page->abrirFormulario(); });
    ed->findChild<QPushButton*>(QStringLiteral("novoCliente"))->click();
    auto* d = qobject_cast<ClienteRapidoDialog*>(vt::shownDialog(QStringLiteral("clienteRapidoDialog")));
    ASSERT_NE(d, nullptr);
    vt::expectThemedLook(d, QStringLiteral("Novo cliente"),
                         {{"cancelarCliente", "outlined"}, {"cadastrarCliente", "primary"}});
    vt::wait(d->cadastrar());
    EXPECT_EQ(erroVisivel(d, "erroNomeCliente"), QStringLiteral("Informe o nome do cliente"));
    d->findChild<QLineEdit*>(QStringLiteral("cliente_nome"))->setText(QStringLiteral("joana lima"));
    auto* email = d->findChild<QLineEdit*>(QStringLiteral("cliente_email"));
    // Refused because the part after the @ has no dot. The valid one typed next has capitals and
    // outer spaces, and is stored in lower case without them.
    email->setText(QStringLiteral("joana.lima@host"));
    vt::wait(d->cadastrar());
    EXPECT_EQ(erroVisivel(d, "erroEmailCliente"), QStringLiteral("Informe um e-mail valido"));
    email->setText(QStringLiteral("  Joana@Host.com "));
    // Number and postcode are typed before the suggestion is picked, to see what its empty fields
    // do to them: the typed number is kept, the typed postcode is cleared.
    d->findChild<QLineEdit*>(QStringLiteral("cliente_numero"))->setText(QStringLiteral("99"));
    d->findChild<QLineEdit*>(QStringLiteral("cliente_cep"))->setText(QStringLiteral("13000-000"));
    auto* busca = d->findChild<QLineEdit*>(QStringLiteral("buscarEndereco"));
    busca->setText(QStringLiteral("rua das"));
    auto* sugestoes = d->findChild<QListWidget*>(QStringLiteral("sugestoesEndereco"));
    // The search runs on its own after the text changes, so the suggestion is awaited before it is
    // picked.
    ASSERT_TRUE(waitUntil([&] { return sugestoes->count() == 1; }));
    vt::wait(d->escolherSugestao(0));
    EXPECT_EQ(busca->text(), QStringLiteral("Rua das Flores, 45"));
    EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("cliente_numero"))->text(), QStringLiteral("99"));
    EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("cliente_cep"))->text(), QString()); // empty postcode clears
    screenshot(d, QStringLiteral("orcamento_cliente_rapido"));
    const QString id = d->clienteId();
    vt::wait(d->cadastrar());
    ASSERT_TRUE(waitUntil([&] { return ed->clienteId() == id; }));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Cliente cadastrado e selecionado no orcamento."));
    // The coalesce turns a null postcode into "-". An empty text would come back as empty and
    // fail, so this checks that a cleared postcode is stored as null.
    const auto row = vt::sqlAsSuperuser("select nome, email, logradouro, numero, bairro, cidade, uf, "
                                        "coalesce(cep, '-') as cep from clientes where id = $1",
                                        {id.toStdString()});
    ASSERT_EQ(row.size(), 1u);
    // The name was typed in lower case and is stored in capitals, as are the street and the city
    // from the suggestion.
    EXPECT_EQ(row[0]["nome"], "JOANA LIMA");
    EXPECT_EQ(row[0]["email"], "joana@host.com");
    EXPECT_EQ(row[0]["logradouro"], "RUA DAS FLORES");
    EXPECT_EQ(row[0]["numero"], "99");
    EXPECT_EQ(row[0]["cidade"], "CAMPINAS");
    EXPECT_EQ(row[0]["cep"], "-");
    EXPECT_EQ(ed->findChild<QComboBox*>(QStringLiteral("campoCliente"))->currentText(), QStringLiteral("JOANA LIMA"));
    ed->reject();
}

// The line picker reads its quantity as every quantity field does: "1.500" is refused under the field with the
// hint, never taken as one and a half (nor, as before, as 1 when unreadable).
TEST_F(OrcamentosTela, TheLinePickerReadsQuantitiesAsEveryQuantityField)
{
    page = abrir();
    OrcamentoEditor* ed = editor([this] { page->abrirFormulario(); });
    // The cases come from the table shared with the other quantity fields. A case with a value
    // must be accepted as exactly that number; one without must be refused, with its own reason if
    // it has one and the general hint otherwise.
    for (const vt::QuantidadeDigitada& c : vt::quantidadesDigitadas()) {
        SCOPED_TRACE(c.texto);
        std::optional<QCoro::Task<void>> picker;
        QDialog* sel = seletorComCabo(ed, picker);
        ASSERT_NE(sel, nullptr);
        sel->findChild<QLineEdit*>(QStringLiteral("quantidadeItem"))->setText(c.digitado());
        sel->findChild<QLineEdit*>(QStringLiteral("valorItem"))->setText(QStringLiteral("3,33"));
        const auto antes = ed->linhas().size();
        sel->findChild<QPushButton*>(QStringLiteral("adicionarItem"))->click();
        if (c.valor) {
            // An accepted line closes the picker, so its task can be awaited directly. After a
            // refusal the dialog stays open and has to be rejected first, as done at the end of
            // the loop.
            vt::wait(std::move(*picker));
            ASSERT_EQ(ed->linhas().size(), antes + 1);
            EXPECT_DOUBLE_EQ(ed->linhas().last().toObject().value("quantidade").toDouble(), *c.valor);
            continue;
        }
        EXPECT_TRUE(sel->isVisible());
        EXPECT_EQ(erroVisivel(sel, "erroQuantidadeItem"),
                  *c.motivo ? QString::fromUtf8(c.motivo)
                            : QStringLiteral("Informe uma quantidade valida, como 1 ou 2,5."));
        EXPECT_TRUE(vt::erroSobOCampo(sel->findChild<QLineEdit*>(QStringLiteral("quantidadeItem")),
                                      sel->findChild<QLabel*>(QStringLiteral("erroQuantidadeItem"))));
        EXPECT_EQ(ed->linhas().size(), antes);
        sel->reject();
        vt::wait(std::move(*picker));
    }
    // The accepted cases left lines in the editor, so closing it asks whether to discard them; 1
    // confirms.
    Dialogs::answerNext(1);
    ed->reject();
}

// Each error of the quote editor and its line picker goes as soon as its field is valid, not at the next save or
// "Adicionar"; the others stay.
TEST_F(OrcamentosTela, AFieldsErrorGoesOnceTheFieldIsValid)
{
    page = abrir();
    // For the rows where an untouched field is already wrong, such as an empty title in a new
    // quote.
    const auto nada = [](QWidget*) {};
    // Each row names where the field is, its error label, the expected text, how to make the field
    // wrong and how to make it right. "1.500" is refused because it can be read as 1500 or as 1.5;
    // "1.500,5" can be read in one way.
    const std::vector<vt::CampoComErro> tabela = {
        {"orcamento", "erroCliente", "Selecione o cliente", nada,
         vt::escolher("campoCliente", [&] { return q(cliente); })},
        {"orcamento", "erroTitulo", "Informe o título", nada, vt::digitar("campoTitulo", "instalacao")},
        {"linha", "erroQuantidadeItem", "Use 1500 ou 1.500,5", vt::digitar("quantidadeItem", "1.500"),
         vt::digitar("quantidadeItem", "1.500,5")},
        {"linha", "erroValorItem", "Use 1500 ou 1.500,00", vt::digitar("valorItem", "1.234"),
         vt::digitar("valorItem", "1.234,00")},
    };
    // Shared by the three functions below: the first sets the editor and, for a line, the picker;
    // the second and third compare against the editor to tell which of the two they were given.
    OrcamentoEditor* ed = nullptr;
    std::optional<QCoro::Task<void>> picker;
    vt::errosSomemAoCorrigir(
        tabela,
        [&](const std::string& nome) -> QWidget* {
            // The editor is opened in both cases, since the picker belongs to one. For "linha" the
            // picker with the product already chosen is returned, so that "Adicionar" can be
            // pressed.
            ed = editor([this] { page->abrirFormulario(); });
            return nome == "orcamento" ? static_cast<QWidget*>(ed) : seletorComCabo(ed, picker);
        },
        [&](const std::string&, QWidget* w) {
            if (w == ed)
                vt::wait(ed->salvar());
            else
                w->findChild<QPushButton*>(QStringLiteral("adicionarItem"))->click();
        },
        [&](const std::string&, QWidget* w) {
            if (w != ed) {
                // The picker is closed and its task finished before the editor under it goes away.
                static_cast<QDialog*>(w)->reject();
                vt::wait(std::move(*picker));
            }
            Dialogs::answerNext(1); // "Descartar", should it ask
            ed->reject();
            // If the editor closed without asking, the answer is still queued and would reply to a
            // question in the next round.
            Dialogs::clearAnswers();
        });
    EXPECT_TRUE(orcamentos().empty());
}

// On a 1280x720 screen the picker is as tall as the screen lets it be; a refused price or quantity is brought into
// view and said in the message bar, never left below the fold.
TEST_F(OrcamentosTela, ThePickersErrorIsInViewOnAShortScreen)
{
    page = abrir();
    OrcamentoEditor* ed = editor([this] { page->abrirFormulario(); });
    std::optional<QCoro::Task<void>> picker;
    QDialog* sel = seletorComCabo(ed, picker);
    ASSERT_NE(sel, nullptr);
    auto* valor = sel->findChild<QLineEdit*>(QStringLiteral("valorItem"));
    // As on a 1280x720 screen: the picker ends just under the price field, its error line below the fold.
    auto* rolagem = sel->findChild<QScrollArea*>(QStringLiteral("corpoDialogo"));
    ASSERT_NE(rolagem, nullptr);
    QApplication::processEvents();
    // The height left in the visible area under the price field. If that area is 400 high and the
    // field ends at 300, 100 is left: the dialog shrinks by 98 and 2 pixels remain, so the error
    // line under the field falls outside.
    const int sobra =
        rolagem->viewport()->height() - (valor->mapTo(rolagem->viewport(), QPoint(0, 0)).y() + valor->height());
    sel->resize(sel->width(), sel->height() - sobra + 2);
    QApplication::processEvents();
    rolagem->verticalScrollBar()->setValue(0);
    // The field itself has to be in view at the start, so that its error line is what the dialog
    // must bring into view.
    ASSERT_TRUE(vt::visivelNaRolagem(valor));
    valor->setText(QStringLiteral("1.234"));
    MessageBar::show(QString());
    sel->findChild<QPushButton*>(QStringLiteral("adicionarItem"))->click();
    auto* erro = sel->findChild<QLabel*>(QStringLiteral("erroValorItem"));
    QApplication::processEvents(); // the error line takes its place
    EXPECT_EQ(erroVisivel(sel, "erroValorItem"), QStringLiteral("Use 1500 ou 1.500,00"));
    EXPECT_TRUE(vt::visivelNaRolagem(erro));
    EXPECT_TRUE(vt::visivelNaRolagem(valor));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Use 1500 ou 1.500,00"));
    screenshot(sel, QStringLiteral("orcamento_seletor_erro_720"));
    sel->reject();
    vt::wait(std::move(*picker));
    ed->reject();
}

// The customer's error goes once one is chosen; "Cancelar" on a new quote with lines asks before dropping them,
// and closes at once when there is nothing to lose.
TEST_F(OrcamentosTela, TheCustomersErrorGoesWhenChosenAndANewQuoteWithLinesIsNotDroppedUnasked)
{
    page = abrir();
    OrcamentoEditor* ed = editor([this] { page->abrirFormulario(); });
    vt::wait(ed->salvar());
    EXPECT_EQ(erroVisivel(ed, "erroCliente"), QStringLiteral("Selecione o cliente"));
    auto* clientes = ed->findChild<QComboBox*>(QStringLiteral("campoCliente"));
    // Chosen by the id stored with the entry and not by position, so it does not depend on how the
    // customers are sorted.
    clientes->setCurrentIndex(clientes->findData(q(cliente)));
    EXPECT_EQ(erroVisivel(ed, "erroCliente"), QString());
    EXPECT_EQ(erroVisivel(ed, "erroTitulo"), QStringLiteral("Informe o título")); // the others stay

    ed->adicionarLinha(QJsonObject{{"tipo", "SERVICO"},
                                   {"item_ref_id", q(servico)},
                                   {"descricao", "INSTALACAO"},
                                   {"quantidade", 1},
                                   {"valor_unitario", 150},
                                   {"custo_unitario", 0}});
    auto* cancelar = ed->findChild<QPushButton*>(QStringLiteral("cancelarOrcamento"));
    Dialogs::clearAnswers();
    Dialogs::answerNext(0); // "Continuar editando"
    cancelar->click();
    QApplication::processEvents();
    // The list of questions grows through the test: one here, two after the second press, and
    // still two at the end.
    EXPECT_EQ(Dialogs::askedForTests(), QStringList{QStringLiteral("Descartar orçamento?")});
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(ed->linhas().size(), 1);
    Dialogs::answerNext(1); // "Descartar"
    // The editor may be deleted when it closes. The guarded pointer turns null in that case, so
    // the wait can accept either a deleted or a hidden editor.
    QPointer<OrcamentoEditor> vivo(ed);
    cancelar->click();
    EXPECT_TRUE(waitUntil([&] { return !vivo || !vivo->isVisible(); }, "descartado"));
    EXPECT_EQ(Dialogs::askedForTests().size(), 2);
    EXPECT_TRUE(orcamentos().empty());

    // Nothing typed into lines: closed without a question.
    ed = editor([this] { page->abrirFormulario(); });
    vivo = ed;
    ed->findChild<QPushButton*>(QStringLiteral("cancelarOrcamento"))->click();
    EXPECT_TRUE(waitUntil([&] { return !vivo || !vivo->isVisible(); }, "fechado"));
    // The count has not moved since the last discard, which shows that an editor without lines
    // closed without asking.
    EXPECT_EQ(Dialogs::askedForTests().size(), 2);
}

} // namespace
