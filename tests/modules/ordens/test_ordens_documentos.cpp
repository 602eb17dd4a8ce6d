// The documents of an order on the orders screen, against the test backend: the two menu entries, the
// signature collected through the dialog, the receipt flow (declaration question, logo, signature, preview)
// and "Salvar e gerar recibo".
#include "dialog_look.h"
#include "docs_test_support.h"
#include "screen_test.h"
#include "test_images.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/numero_br.h"
#include "core/offline_service.h"
#include "core/tutorial_service.h"
#include "ordens/core/ordens_offline.h"
#include "ordens/ordem_servico_form_dialog.h"
#include "ordens/ordens_servico_page.h"
#include "pages/pdf_document_preview_page.h"
#include "platform/connectivity.h"
#include "platform_ui/message_bar.h"
#include "widgets/assinatura_dialog.h"
#include "widgets/signature_pad.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using nlohmann::json;
using vt::q;

namespace {

// The network report these tests steer, built as "wifi" on first use. SetUp hands its address to
// Connectivity once for the whole run, so the object must outlive each single test; a
// function-local static does.
FakeConnectivity& connectivity()
{
    static FakeConnectivity c{{QStringLiteral("wifi")}};
    return c;
}

// Waits until a visible W exists and returns it, whether it is a top-level window itself or sits
// inside one. When the wait runs out the result is null, so a caller has to check it before
// touching a child widget. With no name given, a visible W of whatever name will do.
template <typename W> W* aberto(const QString& nome = {})
{
    W* achado = nullptr;
    vt::waitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* candidato = qobject_cast<W*>(w);
                if (!candidato)
                    candidato = w->findChild<W*>(nome);
                // The name is compared here as well because the cast above ignores it: while
                // waiting for "gerarReciboDialog", a visible top-level QDialog with another name
                // also passes the cast and would otherwise be returned.
                if (candidato && candidato->isVisible() && (nome.isEmpty() || candidato->objectName() == nome)) {
                    achado = candidato;
                    return true;
                }
            }
            return false;
        },
        "uma janela aberta");
    return achado;
}

// Each test starts with a customer, a service of 150.00, the payment method PIX and one open order
// holding that service once, without discount. The page is not opened by SetUp, so a test can
// still change rows, such as the logo address, before its first load.
class OrdensDocumentos : public vt::ScreenTest
{
protected:
    void SetUp() override
    {
        // The handler registration, the connectivity replacement and the start of the offline
        // service belong to the process, not to a test, hence the static flag. The replacement is
        // already in place when initialize() runs.
        static bool pronto = false;
        vt::ScreenTest::SetUp();
        if (!pronto) {
            registerOrdensOfflineHandler();
            Connectivity::setInstanceForTests(&connectivity());
            vt::wait(OfflineService::instance().initialize());
            pronto = true;
        }
        // These services live on between tests, so what an earlier test left is undone: the server
        // counts as reachable and cached account data goes. The new-order tutorial is marked as
        // seen so that it does not come up over the form.
        OfflineService::instance().markServerAvailable();
        AuthService::clearCache();
        TutorialService::complete(QStringLiteral("nova_ordem_servico"));
        const std::string emp = company.id;
        cliente =
            vt::sqlAsSuperuser("insert into clientes (empresa_id, nome, telefone, email) values ($1, "
                               "'MARIA DA SILVA', '(11) 2345-6789', 'maria@exemplo.com.br') returning id::text as id",
                               {emp})[0]["id"];
        servico = vt::sqlAsSuperuser("insert into servicos (empresa_id, nome, valor_padrao) values ($1, 'INSTALACAO',"
                                     " 150) returning id::text as id",
                                     {emp})[0]["id"];
        forma = vt::sqlAsSuperuser("insert into formas_pagamento (empresa_id, nome) values ($1, 'PIX')"
                                   " returning id::text as id",
                                   {emp})[0]["id"];
        // The id is chosen here and kept, so that a later salvarOrdem() with another discount
        // edits this same order instead of adding a second one.
        ordemId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        salvarOrdem(0);
        nomeEmpresa = vt::sqlAsSuperuser("select nome_fantasia from empresas where id = $1", {emp})[0]["nome_fantasia"];
    }

    // A test that stops at a failed ASSERT can leave its preview open, and that is a top-level
    // window of its own. Previews are therefore closed first, then the page is destroyed, and the
    // short wait lets posted events run before the base class tears down.
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<PdfDocumentPreviewPage*>(w))
                w->close();
        page.reset();
        QTest::qWait(300);
        vt::ScreenTest::TearDown();
    }

    // Stores the order directly in the database as the company's admin, without going through the
    // page. A page that is already open keeps its old row until carregarTudo(). Calling this with
    // 20 after the first save turns the order's final amount from 150.00 into 130.00.
    void salvarOrdem(double desconto)
    {
        const json ordem{{"id", ordemId},
                         {"empresa_id", company.id},
                         {"cliente_id", cliente},
                         {"tecnico_id", company.admin.empresaUsuarioId},
                         {"status", "ABERTA"},
                         {"data_abertura", "2024-05-10"},
                         {"forma_pagamento_id", forma},
                         {"desconto_valor", desconto},
                         {"desconto_percentual", 0},
                         {"ativo", true}};
        const json servicos = json::array(
            {{{"servico_id", servico}, {"descricao", "INSTALACAO"}, {"quantidade", 1}, {"valor_unitario", 150}}});
        const auto r = vt::sqlAsUser(
            company.admin.authUserId,
            "select public.salvar_ordem_servico($1::uuid, $2::jsonb, $3::jsonb, '[]'::jsonb,"
            " '{}'::jsonb, null)::text as r",
            {QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), ordem.dump(), servicos.dump()});
        // A failed ASSERT returns from this helper only. The calling test is marked as failed but
        // runs on, with the order as it was before.
        ASSERT_TRUE(r.ok) << r.message;
    }

    // Opens the page and waits for its first load. The spy is attached after show(), so the wait
    // counts on the load ending later, in the event loop; the second condition makes sure that no
    // load is still running when a test reads the list.
    void abrirPagina(int largura = 1000)
    {
        page = std::make_unique<OrdensServicoPage>();
        page->resize(largura, 700);
        page->show();
        QSignalSpy carregou(page.get(), &OrdensServicoPage::carregamentoConcluido);
        ASSERT_TRUE(vt::waitUntil([&] { return carregou.count() > 0 && !page->carregando(); }, "a carga da pagina"));
    }

    // Looks the order up in what the page last loaded, not in the database, so it can be older
    // than the stored row. If the order is missing, the test is marked as failed and goes on with
    // an empty object.
    QJsonObject ordemDaLista() const
    {
        for (const QJsonValue& v : page->dados().ordens)
            if (v.toObject().value("id").toString() == q(ordemId))
                return v.toObject();
        ADD_FAILURE() << "ordem fora da lista";
        return {};
    }

    // Closes the preview as its close button does. A test body runs outside any event loop, so the deferred
    // delete that ends the flow is delivered here rather than by a loop that would not take it.
    static void fechar(PdfDocumentPreviewPage* preview)
    {
        preview->close();
        // The null receiver delivers the pending deferred deletes of all objects, the preview's
        // included. The pointer passed in must not be used after this call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Answers the declaration question, then hands back the preview and its text.
    PdfDocumentPreviewPage* responderRecibo(bool declaracao)
    {
        // Null comes back when either the question or the preview fails to appear, which is why
        // each test asserts the pointer before reading from it. The caller must already have
        // started the receipt task and must not wait for it until the preview is closed.
        auto* dialog = aberto<QDialog>(QStringLiteral("gerarReciboDialog"));
        if (!dialog)
            return nullptr;
        dialog->findChild<QCheckBox*>(QStringLiteral("incluirDeclaracao"))->setChecked(declaracao);
        dialog->findChild<QPushButton*>(QStringLiteral("confirmarRecibo"))->click();
        auto* preview = aberto<PdfDocumentPreviewPage>();
        // The document is read page by page afterwards, so the preview is handed over once its PDF
        // reports Ready; a document still loading could give too few pages or no text.
        if (preview)
            vt::waitUntil([&] { return preview->document()->status() == QPdfDocument::Status::Ready; },
                          "o PDF carregado");
        return preview;
    }

    // Joins the pages with a blank and folds line breaks and runs of blanks into one, so that a
    // sentence wrapped by the layout is still found: "o valor de", a line break and "R$ 150,00"
    // read as "o valor de R$ 150,00".
    static QString textoPdf(PdfDocumentPreviewPage* p)
    {
        QStringList paginas;
        for (int i = 0; i < p->document()->pageCount(); ++i)
            paginas << p->document()->getAllText(i).text();
        return paginas.join(' ').simplified();
    }

    // Signs the order as a user would. The task is started first and awaited last, because it
    // cannot end before the dialog has been answered. The order has to be in the page's list, so
    // after an edit the list is reloaded before calling this.
    void assinarPelaTela()
    {
        auto tarefa = page->coletarAssinaturaOs(ordemDaLista());
        auto* d = aberto<AssinaturaDialog>();
        ASSERT_TRUE(d);
        d->findChild<QLineEdit*>(QStringLiteral("nomeAssinanteEdit"))->setText(QStringLiteral(" MARIA DA SILVA "));
        SignaturePad* pad = d->pad();
        // One stroke from (20,80) over (90,30) to (160,90). The last value of each tuple is the
        // set of buttons still held: the left one during press and moves, none at the release. The
        // events go straight to the pad, with the global position worked out from the local one.
        for (const auto& [tipo, p, b] : {std::tuple{QEvent::MouseButtonPress, QPointF(20, 80), Qt::LeftButton},
                                         std::tuple{QEvent::MouseMove, QPointF(90, 30), Qt::LeftButton},
                                         std::tuple{QEvent::MouseMove, QPointF(160, 90), Qt::LeftButton},
                                         std::tuple{QEvent::MouseButtonRelease, QPointF(160, 90), Qt::NoButton}}) {
            QMouseEvent ev(tipo, p, pad->mapToGlobal(p), Qt::LeftButton, b, Qt::NoModifier);
            QApplication::sendEvent(pad, &ev);
        }
        d->findChild<QCheckBox*>(QStringLiteral("aceiteAssinatura"))->setChecked(true);
        d->findChild<QPushButton*>(QStringLiteral("confirmarAssinatura"))->click();
        vt::wait(std::move(tarefa));
        EXPECT_EQ(message(), QStringLiteral("Assinatura salva com sucesso."));
    }

    std::string cliente, servico, forma, ordemId, nomeEmpresa;
    std::unique_ptr<OrdensServicoPage> page;
};

// acoes() is static and decides from the order's fields alone, so no page is opened. Disabled
// entries get "(off)" appended, which lets a single list comparison check both the sequence and
// that nothing is disabled for a stored order. In the pending list, positions 1 and 2 are
// signature and document.
TEST_F(OrdensDocumentos, SignAndPrintSitBetweenPhotosAndEditAndWaitForPendingOrders)
{
    QStringList valores;
    for (const auto& a : OrdensServicoPage::acoes(QJsonObject{{"ativo", true}}))
        valores << a.valor + (a.habilitada ? "" : "(off)");
    EXPECT_EQ(valores, QStringList({"fotos", "assinatura", "documento", "editar", "duplicar", "status"}));
    const auto pendente = OrdensServicoPage::acoes(QJsonObject{{"ativo", true}, {"_offline_pending", true}});
    EXPECT_EQ(pendente[1].rotulo, "Coletar assinatura");
    EXPECT_EQ(pendente[2].rotulo, "Visualizar documento");
    EXPECT_FALSE(pendente[1].habilitada);
    EXPECT_FALSE(pendente[2].habilitada);
    EXPECT_TRUE(pendente[0].habilitada && pendente[3].habilitada && pendente[4].habilitada);
}

TEST_F(OrdensDocumentos, CancelledQuestionReadsNothingAndOpensNothing)
{
    abrirPagina();
    // The bar is emptied first, so that an empty text at the end shows that the cancelled flow
    // never announced a receipt.
    MessageBar::show(QString());
    auto tarefa = page->gerarReciboPdfOs(ordemDaLista());
    auto* dialog = aberto<QDialog>(QStringLiteral("gerarReciboDialog"));
    ASSERT_TRUE(dialog);
    dialog->findChild<QPushButton*>(QStringLiteral("cancelarRecibo"))->click();
    vt::wait(std::move(tarefa));
    EXPECT_EQ(message(), QString());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<PdfDocumentPreviewPage*>(w) && w->isVisible());
}

// Two receipts of the same order. The first is signed, with the logo and the declaration; then the
// discount changes and the logo address breaks, and the second must show none of the three.
TEST_F(OrdensDocumentos, ReceiptWithSignatureLogoAndDeclarationThenVoidedByAChange)
{
    vt::ServidorImagem servidor(vt::png(240, 90, QColor(0x1E, 0x3A, 0x8A)));
    // The address is stored before the page is opened, so the first load already meets a company
    // with a logo.
    vt::sqlAsSuperuser("update empresas set logo_url = $2 where id = $1", {company.id, servidor.url("logo.png")});
    abrirPagina();
    assinarPelaTela();

    auto tarefa = page->gerarReciboPdfOs(ordemDaLista());
    PdfDocumentPreviewPage* preview = responderRecibo(true);
    ASSERT_TRUE(preview);
    EXPECT_EQ(message(), QStringLiteral("Gerando recibo da OS..."));
    // Goes through QVariant so that the number reads the same whether the JSON holds it as a
    // number or as text; QJsonValue::toString() alone gives an empty string for a number.
    const QString numero = ordemDaLista().value("numero_os").toVariant().toString();
    EXPECT_EQ(preview->titulo(), "OS " + numero);
    EXPECT_EQ(preview->nomeArquivo(), "os_" + numero + ".pdf");
    QString t = textoPdf(preview);
    EXPECT_TRUE(t.contains("Declaramos que recebemos de MARIA DA SILVA o valor de R$ 150,00")) << t.toStdString();
    EXPECT_TRUE(t.contains("Assinado por MARIA DA SILVA em ")) << t.toStdString();
    EXPECT_TRUE(t.contains("Meio de pagamento: PIX"));
    EXPECT_EQ(t.count(q(nomeEmpresa)), 2); // the logo took the left box
    vt::screenshot(preview, "recibo_preview");
    fechar(preview);
    vt::wait(std::move(tarefa));

    // The order changes after signing: the next receipt has no signature, no declaration, and a logo address
    // that answers 404 leaves the name in the left box.
    salvarOrdem(20);
    vt::sqlAsSuperuser("update empresas set logo_url = $2 where id = $1", {company.id, servidor.url("sumiu.png")});
    // The page still holds the row without the discount. Reading the list again makes
    // ordemDaLista() return the changed order for the second receipt.
    vt::wait(page->carregarTudo());
    tarefa = page->gerarReciboPdfOs(ordemDaLista());
    preview = responderRecibo(false);
    ASSERT_TRUE(preview);
    t = textoPdf(preview);
    EXPECT_FALSE(t.contains("Assinado por"));
    EXPECT_FALSE(t.contains("Declaramos"));
    EXPECT_TRUE(t.contains("Desconto - R$ 20,00")) << t.toStdString();
    EXPECT_EQ(t.count(q(nomeEmpresa)), 3);
    fechar(preview);
    vt::wait(std::move(tarefa));
    // The edit does not delete the signature: its one row stays in the table and carries the
    // reason it no longer counts.
    const json rows =
        vt::sqlAsSuperuser("select motivo_invalidacao from documento_assinaturas where documento_id = $1", {ordemId});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["motivo_invalidacao"], "Documento alterado apos a assinatura");
}

// A list row read before another user's edit and a new signature: the receipt prints the signed content.
TEST_F(OrdensDocumentos, ReceiptFromAnOlderListRowPrintsTheSignedOrder)
{
    abrirPagina();
    // This copy keeps the discount of 0 through the edit and the reload below, and is what the
    // receipt is asked for with.
    const QJsonObject antiga = ordemDaLista();
    salvarOrdem(20); // another user's edit: 150.00 less 20.00
    // The signature has to be collected on the changed order, and assinarPelaTela() takes its row
    // from the page's list, so the list is read again first.
    vt::wait(page->carregarTudo());
    assinarPelaTela();

    auto tarefa = page->gerarReciboPdfOs(antiga);
    PdfDocumentPreviewPage* preview = responderRecibo(true);
    ASSERT_TRUE(preview);
    const QString t = textoPdf(preview);
    EXPECT_TRUE(t.contains("Assinado por MARIA DA SILVA em ")) << t.toStdString();
    EXPECT_TRUE(t.contains("Desconto - R$ 20,00")) << t.toStdString();
    // 150,00 less 20,00. A receipt built from the older row's own values would say 150,00 and show
    // no discount.
    EXPECT_TRUE(t.contains("o valor de R$ 130,00")) << t.toStdString();
    fechar(preview);
    vt::wait(std::move(tarefa));
}

// Typed fractional quantities and prices whose products end in half a cent: the total the form shows, the order
// kept on the device, the one stored (read back over the API) and the receipt all say the same amount; each line
// rounded to cents, then summed.
TEST_F(OrdensDocumentos, TypedLinesAddUpTheSameOnScreenDeviceStoredAndOnTheReceipt)
{
    vt::sqlAsSuperuser("insert into produtos (empresa_id, nome, preco_venda, custo, estoque_atual) values ($1, 'CABO', "
                       "10, 4, 50)",
                       {company.id});
    abrirPagina();
    // The form goes away on its own once the save succeeds. A QPointer turns null then instead of
    // dangling.
    QPointer<OrdemServicoFormDialog> form;
    QObject::connect(page.get(), &OrdensServicoPage::formularioAberto,
                     [&form](OrdemServicoFormDialog* f) { form = f; });
    auto abertura = page->abrirFormulario();
    ASSERT_TRUE(vt::waitUntil([&] { return !form.isNull() && form->isVisible(); }, "o formulario"));
    form->selecionarCliente(QJsonObject{{"id", q(cliente)}, {"nome", "MARIA DA SILVA"}});
    auto* tecnico = form->findChild<QComboBox*>(QStringLiteral("campoTecnico"));
    tecnico->setCurrentIndex(tecnico->findData(q(company.admin.empresaUsuarioId)));
    // Each row is one line typed through the pickers. By product: 2,5 x 3,33 = 8,325, kept as
    // 8,33, twice; 0,333 x 10,01 = 3,33333, kept as 3,33; 7 x 0,99 = 6,93; 1,005 x 0,01 = 0,01005,
    // kept as 0,01. Services and products alternate, so the total spans both lists.
    const struct
    {
        const char *botao, *seletor, *detalhe, *quantidade, *valor;
    } linhas[] = {{"consultarServicos", "seletorServico", "detalheServico", "2,5", "3,33"},
                  {"consultarServicos", "seletorServico", "detalheServico", "2,5", "3,33"},
                  {"consultarProdutos", "seletorProduto", "detalheProduto", "0,333", "10,01"},
                  {"consultarServicos", "seletorServico", "detalheServico", "7", "0,99"},
                  {"consultarProdutos", "seletorProduto", "detalheProduto", "1,005", "0,01"}};
    for (const auto& l : linhas) {
        form->findChild<QPushButton*>(QLatin1String(l.botao))->click();
        QDialog* seletor = vt::shownDialog(QLatin1String(l.seletor));
        ASSERT_NE(seletor, nullptr) << l.seletor;
        auto* lista = seletor->findChild<QListWidget*>(QStringLiteral("listaCatalogo"));
        ASSERT_TRUE(vt::waitUntil([&] { return lista->count() > 0; }, "o catalogo"));
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(0)).center());
        QDialog* detalhe = vt::shownDialog(QLatin1String(l.detalhe));
        ASSERT_NE(detalhe, nullptr) << l.detalhe;
        detalhe->findChild<QLineEdit*>(QStringLiteral("campoQuantidade"))->setText(QLatin1String(l.quantidade));
        detalhe->findChild<QLineEdit*>(QStringLiteral("campoValorUnitario"))->setText(QLatin1String(l.valor));
        detalhe->findChild<QPushButton*>(QStringLiteral("adicionarItem"))->click();
        // The picker closes after the line is added and may be deleted while waiting. The loop
        // holds until it is gone, so that the next shownDialog() with the same name cannot pick up
        // the old window.
        const QPointer<QDialog> aberto(seletor);
        ASSERT_TRUE(vt::waitUntil([&] { return !aberto || !aberto->isVisible(); }, "o seletor fechado"));
    }
    ASSERT_EQ(form->servicos().size() + form->produtos().size(), 5);
    // 8,33 + 8,33 + 3,33 + 6,93 + 0,01; unrounded lines would sum to 26,92.
    const QString total = form->findChild<QLabel*>(QStringLiteral("resumo4"))->text();
    EXPECT_EQ(total, "R$ 26,93");
    // Read while the form still exists; from here on the order is followed by this id through the
    // device, the database and the list.
    const QString id = form->ordemId();

    connectivity().simulate({QStringLiteral("none")});
    vt::wait(form->salvar());
    ASSERT_TRUE(vt::waitUntil([&] { return message() == "OS salva no aparelho. Aguardando sincronizacao."; },
                              "a OS no aparelho"));
    vt::wait(std::move(abertura));
    const QList<QJsonObject> lista = page->ordensFiltradas();
    ASSERT_FALSE(lista.isEmpty());
    ASSERT_EQ(lista[0].value("id").toString(), id);
    EXPECT_TRUE(lista[0].value("_offline_pending").toBool());
    // The stored number is formatted with the application's own money function, so it is compared
    // as the very text the form showed, "R$ 26,93".
    EXPECT_EQ(NumeroBr::moeda(NumeroBr::valor(lista[0].value("valor_final"))), total);

    connectivity().simulate({QStringLiteral("wifi")});
    auto& s = OfflineService::instance();
    s.markServerAvailable();
    // An empty queue with no sending in progress means that the order has left the device. Only
    // then can the query below find it.
    ASSERT_TRUE(vt::waitUntil([&] { return !s.isSynchronizing() && s.state().pendingCount == 0; }, "a fila enviada"))
        << s.state().lastError.toStdString();
    const QJsonObject gravada = vt::wait(sb::SupabaseClient::instance()
                                             .from(QStringLiteral("ordens_servico"))
                                             .select(QStringLiteral("valor_final"))
                                             .eq(QStringLiteral("id"), id)
                                             .single());
    EXPECT_EQ(NumeroBr::moeda(NumeroBr::valor(gravada.value("valor_final"))), total);

    // The row taken from the list before was the device's copy. After this load it is the stored
    // one, and the receipt is made from that.
    vt::wait(page->carregarTudo());
    QJsonObject armazenada;
    for (const QJsonValue& v : page->dados().ordens)
        if (v.toObject().value("id").toString() == id)
            armazenada = v.toObject();
    ASSERT_FALSE(armazenada.isEmpty());
    auto tarefa = page->gerarReciboPdfOs(armazenada);
    PdfDocumentPreviewPage* preview = responderRecibo(true);
    ASSERT_TRUE(preview);
    const QString t = textoPdf(preview);
    EXPECT_TRUE(t.contains("o valor de " + total)) << t.toStdString();
    EXPECT_TRUE(t.contains("Total " + total)) << t.toStdString();
    fechar(preview);
    vt::wait(std::move(tarefa));
}

// Here the receipt follows from the form's own button rather than from the menu, and the task that
// opened the form is awaited only after the preview is closed.
TEST_F(OrdensDocumentos, SaveAndPrintOpensTheReceiptOfTheStoredOrder)
{
    abrirPagina();
    QPointer<OrdemServicoFormDialog> form;
    QObject::connect(page.get(), &OrdensServicoPage::formularioAberto,
                     [&form](OrdemServicoFormDialog* f) { form = f; });
    auto abertura = page->abrirFormulario(ordemDaLista());
    ASSERT_TRUE(vt::waitUntil([&] { return !form.isNull() && form->isVisible(); }, "o formulario"));
    auto* recibo = form->findChild<QPushButton*>(QStringLiteral("salvarGerarRecibo"));
    ASSERT_TRUE(recibo);
    EXPECT_EQ(recibo->text(), "Salvar e gerar recibo");
    form->findChild<QLineEdit*>(QStringLiteral("campo_equipamento"))->setText(QStringLiteral("SPLIT 9000"));
    recibo->click();
    PdfDocumentPreviewPage* preview = responderRecibo(true);
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->titulo().startsWith("OS "));
    EXPECT_TRUE(textoPdf(preview).contains("INSTALACAO"));
    // Checked while the preview is still open: the typed equipment is already in the database, so
    // the save came before the receipt.
    EXPECT_EQ(vt::sqlAsSuperuser("select equipamento from ordens_servico where id = $1", {ordemId})[0]["equipamento"],
              "SPLIT 9000");
    fechar(preview);
    vt::wait(std::move(abertura));
}

} // namespace
