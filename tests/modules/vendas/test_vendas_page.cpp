// The quick-sale screen against the test backend: layout and catalogue, the cart's stock rules, the save's
// routes (online with its receipt, lost connection, queued, pending edits, finished-sale edits) and the cancel.
#include "docs_test_support.h"
#include "erros_que_somem.h"
#include "holding_proxy.h"
#include "screen_test.h"
#include "sql_value.h"
#include "test_env.h"
#include "test_images.h"

#include "backend/supabase_client.h"
#include "core/numero_br.h"
#include "core/offline_service.h"
#include "core/tutorial_service.h"
#include "platform/connectivity.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/pdf_output.h"
#include "platform_ui/themed_dialog.h"
#include "vendas/core/vendas_offline.h"
#include "vendas/venda_rapida_page.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using vt::connectivity;
using vt::q;
using vt::screenshot;
using vt::waitUntil;

class VendaRapidaTela : public vt::PageScreenTest<VendaRapidaPage>
{
protected:
    static void SetUpTestSuite()
    {
        registerVendasOfflineHandler();
        vt::initOfflineScreenTest();
    }

    void SetUp() override
    {
        connectivity().simulate({QStringLiteral("wifi")});
        OfflineService::instance().markServerAvailable();
        vt::PageScreenTest<VendaRapidaPage>::SetUp();
        TutorialService::complete(QStringLiteral("venda_rapida"));
        cabo = produto("CABO PP", "2");
        filtro = produto("FILTRO", "5");
        cliente = vt::sqlValue(
            "insert into clientes (empresa_id, nome, telefone) values ($1, 'MARIA', '11 2345-6789') returning id::text",
            {company.id});
    }

    std::string produto(const std::string& nome, const std::string& estoque, const std::string& codigo = "")
    {
        return vt::sqlValue("insert into produtos (empresa_id, nome, codigo_interno, preco_venda, estoque_atual) "
                            "values ($1, $2, nullif($3, ''), 10, $4::numeric) returning id::text",
                            {company.id, nome, codigo, estoque});
    }

    void abrir(int largura = 1200, int altura = 900)
    {
        page = showPage(std::make_unique<VendaRapidaPage>(), largura, altura);
    }

    // The catalogue row the page loaded, as its tile's "Adicionar" passes it.
    QJsonObject produtoCarregado(const std::string& id) const
    {
        for (const QJsonObject& p : page->produtos())
            if (p.value("id").toString() == q(id))
                return p;
        ADD_FAILURE() << "produto nao carregado";
        return {};
    }
    std::string estoque(const std::string& id) const
    {
        return vt::sqlValue("select trim_scale(estoque_atual)::text from produtos where id = $1", {id});
    }
    std::string vendas() const
    {
        return vt::sqlValue("select count(*)::text from vendas_balcao where empresa_id = $1 and ativo", {company.id});
    }
    // Back online: the device's queue sent to the end.
    void sincronizar()
    {
        connectClient(true);
        connectivity().simulate({QStringLiteral("wifi")});
        auto& s = OfflineService::instance();
        ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing() && s.state().pendingCount == 0; }))
            << s.state().lastError.toStdString();
        vt::wait(s.synchronizePending());
    }
    void salvar()
    {
        QSignalSpy fim(page.get(), &VendaRapidaPage::salvamentoConcluido);
        page->salvarVenda();
        ASSERT_TRUE(waitUntil([&] { return fim.count() > 0; }, "o fim do salvamento"));
    }
    // Offline, one FILTRO saved on the device, then opened again in the cart: `row` is its queue entry.
    void abrirPendente(QJsonObject& row)
    {
        abrir();
        connectivity().simulate({QStringLiteral("none")});
        page->adicionarProduto(produtoCarregado(filtro));
        salvar();
        ASSERT_EQ(page->vendasPendentes().size(), 1);
        row = page->vendasPendentes().at(0).toObject();
        page->editarVendaOffline(row);
    }

    // Saves online answering "Gerar recibo"; the text of the receipt printed (to a file), empty when none was.
    QString salvarComRecibo(QString* trabalho = nullptr)
    {
        QTemporaryDir dir;
        const QString arquivo = dir.filePath("recibo.pdf");
        PdfOutput::setPrinterChooserForTests([&](QPrinter& p) {
            if (trabalho)
                *trabalho = p.docName();
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(arquivo);
            return true;
        });
        Dialogs::answerNext(1);
        salvar();
        PdfOutput::setPrinterChooserForTests({});
        QFile impresso(arquivo);
        if (!impresso.open(QIODevice::ReadOnly))
            return {};
        return dt::pdfPagesText(impresso.readAll()).join(' ').simplified();
    }

    std::string cabo, filtro, cliente;
};

// The cancellation's reason error goes as soon as a reason is typed, not at the next press.
TEST_F(VendaRapidaTela, AFieldsErrorGoesOnceTheFieldIsValid)
{
    abrir();
    const std::vector<vt::CampoComErro> tabela = {
        {"cancelar", "erroMotivoCancelamento", "Informe o motivo do cancelamento.",
         vt::digitar("motivoCancelamento", "   "), vt::digitar("motivoCancelamento", "desistiu")},
    };
    vt::errosSomemAoCorrigir(
        tabela,
        [&](const std::string&) -> QWidget* {
            page->cancelarVenda(QJsonObject{{"id", "00000000-0000-0000-0000-000000000000"}});
            ThemedDialog* d = nullptr;
            waitUntil([&] { return (d = page->findChild<ThemedDialog*>("cancelarVendaDialog")) != nullptr; });
            return d;
        },
        [](const std::string&, QWidget* w) { static_cast<ThemedDialog*>(w)->buttons().at(1)->click(); },
        [](const std::string&, QWidget* w) {
            const QPointer<QWidget> aberto(w);
            static_cast<ThemedDialog*>(w)->buttons().at(0)->click(); // "Voltar": nothing is cancelled
            EXPECT_TRUE(waitUntil([&] { return !aberto || !aberto->isVisible(); }));
        });
}

TEST_F(VendaRapidaTela, CatalogueBoxesFlagsAndBreakpoints)
{
    for (int i = 0; i < 2; ++i)
        produto("EXTRA " + std::to_string(i), "1");
    abrir(1200);
    auto* lista = page->findChild<QScrollArea*>(QStringLiteral("listaProdutos"));
    ASSERT_NE(lista, nullptr);
    EXPECT_EQ(lista->height(), 231);
    EXPECT_EQ(lista->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("cardCatalogoTitulo"))->text(), "Produtos");
    auto* busca = page->findChild<QLineEdit*>(QStringLiteral("buscaCatalogo"));
    busca->setText("extra");
    lista = page->findChild<QScrollArea*>(QStringLiteral("listaProdutos"));
    ASSERT_TRUE(waitUntil([&] {
        lista = page->findChild<QScrollArea*>(QStringLiteral("listaProdutos"));
        return lista && lista->height() == 154;
    }));
    EXPECT_EQ(lista->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    busca->clear();
    screenshot(page.get(), QStringLiteral("venda_rapida_1200"));

    struct Largura
    {
        int largura;
        bool ladoALado;
    };
    for (const Largura& l : {Largura{980, true}, Largura{979, false}, Largura{1200, true}, Largura{800, false}}) {
        page->resize(l.largura, 900);
        ASSERT_TRUE(waitUntil([&] { return page->width() == l.largura; }));
        EXPECT_EQ(page->ladoALado(), l.ladoALado) << l.largura;
        auto* catalogo = page->findChild<QWidget*>(QStringLiteral("cardCatalogo"));
        auto* carrinho = page->findChild<QWidget*>(QStringLiteral("cardCarrinho"));
        QApplication::processEvents();
        EXPECT_EQ(carrinho->y() == catalogo->y(), l.ladoALado) << l.largura;
    }
    page->adicionarProduto(produtoCarregado(filtro));
    QApplication::processEvents();
    screenshot(page.get(), QStringLiteral("venda_rapida_800"));
    // Under 600 px the price field takes a row of its own, above the quantity. Crossing the width rebuilds the
    // cart lines, laid out only once the event loop runs again: wait for the expected layout, with a deadline.
    for (const int largura : {600, 599}) {
        page->resize(largura, 900);
        ASSERT_TRUE(waitUntil([&] { return page->width() == largura; }));
        const auto precoAcimaDaQuantidade = [&]() -> std::optional<bool> {
            auto* preco = page->findChild<QLineEdit*>(QStringLiteral("precoItemCarrinho"));
            auto* qtd = page->findChild<QLabel*>(QStringLiteral("quantidadeItem"));
            if (!preco || !qtd)
                return std::nullopt;
            const int yPreco = preco->mapTo(page.get(), QPoint(0, 0)).y();
            const int yQtd = qtd->mapTo(page.get(), QPoint(0, 0)).y();
            return yQtd > yPreco + preco->height();
        };
        waitUntil([&] { return precoAcimaDaQuantidade() == (largura < 600); }, "a linha do carrinho refeita");
        ASSERT_TRUE(precoAcimaDaQuantidade().has_value());
        EXPECT_EQ(*precoAcimaDaQuantidade(), largura < 600) << largura;
    }
}

TEST_F(VendaRapidaTela, StockRulesOnScreenAndRefusedPrices)
{
    abrir();
    const QJsonObject c = produtoCarregado(cabo);
    page->adicionarProduto(c);
    page->adicionarProduto(c);
    page->adicionarProduto(c);
    EXPECT_EQ(MessageBar::lastText(), "Estoque insuficiente para CABO PP. Disponivel: 2.0.");
    page->alterarQuantidade(0, 1);
    EXPECT_EQ(MessageBar::lastText(), "O produto CABO PP consta em falta para esta quantidade. Disponivel: 2.0.");
    EXPECT_EQ(page->carrinho().itens()[0].quantidade, 2);

    page->setPrecoTexto(0, "abc");
    auto* erro = page->findChild<QLabel*>(QStringLiteral("erroPrecoItem"));
    ASSERT_NE(erro, nullptr);
    EXPECT_FALSE(erro->isHidden());
    salvar();
    EXPECT_EQ(MessageBar::lastText(), "Informe um preço válido para CABO PP.");
    EXPECT_EQ(vendas(), "0");
    page->setPrecoTexto(0, "1.234,56");
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("totalVenda"))->text(), "R$ 2.469,12");

    page->removerItem(0);
    salvar();
    EXPECT_EQ(MessageBar::lastText(), "Adicione pelo menos um produto.");
}

// Fractional stock shows as stored (0,5 is not offered as a whole unit); offline, a queued sale's quantity leaves
// the catalogue at once, so it cannot be sold twice before the queue is sent.
TEST_F(VendaRapidaTela, FractionalStockShowsAsStoredAndAQueuedSaleLeavesTheCatalogue)
{
    produto("GAS", "97.5");
    produto("FITA", "0.5");
    abrir();
    const auto textos = [&] {
        QStringList out;
        for (QLabel* l : page->findChildren<QLabel*>(QStringLiteral("infoItemCatalogo")))
            out << l->text();
        return out;
    };
    // Some tile reads "...  |  Estoque: <estoque>".
    const auto mostra = [&](const QString& estoque) {
        const QStringList t = textos();
        return std::any_of(t.begin(), t.end(),
                           [&](const QString& s) { return s.endsWith(QStringLiteral("  |  Estoque: ") + estoque); });
    };
    for (const char* e : {"97,5", "0,5", "5", "2"})
        EXPECT_TRUE(mostra(QString::fromLatin1(e))) << e << "\n" << textos().join('\n').toStdString();
    EXPECT_FALSE(mostra(QStringLiteral("98")));
    EXPECT_FALSE(mostra(QStringLiteral("1")));
    screenshot(page.get(), QStringLiteral("venda_rapida_estoque_fracionado"));

    connectivity().simulate({QStringLiteral("none")});
    page->adicionarProduto(produtoCarregado(filtro));
    page->adicionarProduto(produtoCarregado(filtro));
    salvar();
    ASSERT_EQ(page->vendasPendentes().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return mostra(QStringLiteral("3")); }, "o estoque sem a venda na fila"))
        << textos().join('\n').toStdString();
    EXPECT_FALSE(mostra(QStringLiteral("5")));
    sincronizar();
    EXPECT_EQ(estoque(filtro), "3");
}

// Hidden while a count is registered elsewhere (another module, the same client), the page reads again when it is
// shown: the tile no longer offers the old stock. Shown again with nothing written meanwhile, it keeps what it has.
TEST_F(VendaRapidaTela, ShownAgainAfterACountElsewhereReadsTheNewStock)
{
    abrir();
    EXPECT_EQ(produtoCarregado(filtro).value("estoque_atual").toVariant().toDouble(), 5);
    QSignalSpy cargas(page.get(), &VendaRapidaPage::carregamentoConcluido);
    page->hide();
    page->show();
    page->hide();
    vt::wait(sb::SupabaseClient::instance().rpc(
        QStringLiteral("ajustar_estoque"),
        QJsonObject{{"p_produto_id", q(filtro)}, {"p_novo_saldo", 3}, {"p_motivo", "CONTAGEM"}}));
    EXPECT_EQ(estoque(filtro), "3");
    EXPECT_EQ(cargas.count(), 0); // shown again with nothing written: no read
    page->show();
    ASSERT_TRUE(waitUntil([&] { return cargas.count() > 0; }, "a nova leitura"));
    EXPECT_EQ(produtoCarregado(filtro).value("estoque_atual").toVariant().toDouble(), 3);
}

// Online: one sale, its stock taken, the receipt offered and printed as a job named after the sale.
TEST_F(VendaRapidaTela, OnlineSaleRegistersOnceAndPrintsItsReceipt)
{
    vt::ServidorImagem logo(QByteArray("isto nao e uma imagem"));
    // A name that fits one line of the 150-pt logo box, so each printed copy reads back whole.
    const std::string nomeEmpresa = "LOJA POLAR";
    vt::sqlAsSuperuser("update empresas set logo_url = $2, nome_fantasia = $3 where id = $1",
                       {company.id, logo.url(), nomeEmpresa});
    abrir();
    page->adicionarProduto(produtoCarregado(filtro));
    page->adicionarProduto(produtoCarregado(filtro));
    page->selecionarCliente(q(cliente));
    // 01:30 UTC of the 6th: 22:30 of the 5th in the company's zone, whatever the computer's.
    setNow(QDateTime(QDate(2026, 3, 6), QTime(1, 30), QTimeZone::utc()));
    QString trabalho;
    const QString texto = salvarComRecibo(&trabalho);
    EXPECT_EQ(Dialogs::askedForTests().last(), "Venda salva");
    EXPECT_EQ(vendas(), "1");
    EXPECT_EQ(estoque(filtro), "3");
    const std::string id = vt::sqlValue("select id::text from vendas_balcao where empresa_id = $1", {company.id});
    // Named after when it was made on the company's clock, never the sale's database id.
    EXPECT_EQ(trabalho, QStringLiteral("recibo_venda_rapida_05-03-2026_22-30.pdf"));
    EXPECT_FALSE(trabalho.contains(q(id)));
    // What went to the printer: the receipt's own pages, its text readable in the printed file.
    EXPECT_EQ(texto.count(q(nomeEmpresa)), 3) << "a logo that is no image leaves the name in its box\n"
                                              << texto.toStdString();
    EXPECT_TRUE(texto.contains("Nome: MARIA")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("FILTRO 2 R$ 10,00 R$ 20,00")) << texto.toStdString();
    EXPECT_TRUE(page->carrinho().vazio());
    ASSERT_TRUE(waitUntil([&] { return page->vendasFinalizadas().size() == 1; }));
    EXPECT_FALSE(page->salvando());
}

// Typed prices on several lines: the total the cart shows, the receipt, the sale kept on the device and the sales
// stored (read back over the API) agree to the cent.
TEST_F(VendaRapidaTela, TypedPricesAddUpTheSameOnScreenReceiptDeviceAndDatabase)
{
    const std::string tomada = produto("TOMADA", "20"), plugue = produto("PLUGUE", "20"),
                      fusivel = produto("FUSIVEL", "20");
    const QJsonObject visita{{"id", q(vt::sqlValue("insert into servicos (empresa_id, nome, valor_padrao) values "
                                                   "($1, 'VISITA', 50) returning id::text",
                                                   {company.id}))},
                             {"nome", "VISITA"},
                             {"valor_padrao", 50}};
    abrir();
    const auto montarCarrinho = [&] {
        const struct
        {
            std::optional<std::string> produto;
            int quantidade;
            const char* preco;
        } linhas[] = {{tomada, 3, "3,33"}, {plugue, 2, "10,01"}, {std::nullopt, 7, "0,99"}, {fusivel, 1, "0,01"}};
        for (const auto& l : linhas) {
            const int i = int(page->carrinho().itens().size());
            if (l.produto)
                page->adicionarProduto(produtoCarregado(*l.produto));
            else
                page->adicionarServico(visita);
            for (int n = 1; n < l.quantidade; ++n)
                page->alterarQuantidade(i, 1);
            page->setPrecoTexto(i, QString::fromLatin1(l.preco));
        }
    };
    const auto totaisGravados = [&] {
        QStringList out;
        for (const QJsonValue& v : vt::wait(sb::SupabaseClient::instance()
                                                .from(QStringLiteral("vendas_balcao"))
                                                .select(QStringLiteral("valor_total"))
                                                .eq(QStringLiteral("empresa_id"), q(company.id))
                                                .execute()))
            out << NumeroBr::moeda(NumeroBr::valor(v.toObject().value("valor_total")));
        return out;
    };

    // Online, with its receipt.
    montarCarrinho();
    const QString total = page->findChild<QLabel*>(QStringLiteral("totalVenda"))->text();
    EXPECT_EQ(total, "R$ 36,95"); // 9,99 + 20,02 + 6,93 + 0,01
    const QString recibo = salvarComRecibo();
    EXPECT_TRUE(recibo.contains("Total " + total)) << recibo.toStdString();
    EXPECT_EQ(totaisGravados(), QStringList{total});

    // On the device, then sent.
    ASSERT_TRUE(waitUntil([&] { return !page->carregando() && page->carrinho().vazio(); }, "a nova leitura"));
    montarCarrinho();
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("totalVenda"))->text(), total);
    connectivity().simulate({QStringLiteral("none")});
    salvar();
    EXPECT_EQ(MessageBar::lastText(), "Venda salva no aparelho. O estoque sera validado ao sincronizar.");
    auto* pendente = page->findChild<QWidget*>(QStringLiteral("vendaPendente"));
    ASSERT_NE(pendente, nullptr);
    EXPECT_EQ(pendente->findChild<QLabel*>(QStringLiteral("tituloPendente"))->text(), "4 produto(s) - " + total);
    sincronizar();
    EXPECT_EQ(totaisGravados(), (QStringList{total, total}));

    // A sale stored with fractional quantities (as another device may send them), edited here with a typed price.
    const auto itens = nlohmann::json::array(
        {{{"tipo", "PRODUTO"}, {"produto_id", tomada}, {"quantidade", 2.5}, {"valor_unitario", 3.33}},
         {{"tipo", "SERVICO"},
          {"servico_id", visita.value("id").toString().toStdString()},
          {"quantidade", 0.333},
          {"valor_unitario", 10.01}}});
    const auto r = vt::sqlAsUser(company.admin.authUserId,
                                 "select public.registrar_venda_rapida_configuravel($1::uuid, null, null, null, null, "
                                 "$2::jsonb)::text as r",
                                 {company.id, itens.dump()});
    ASSERT_TRUE(r.ok) << r.message;
    const QString fracionada = q(r.rows.at(0)["r"].get<std::string>());
    reload();
    std::optional<QJsonObject> venda;
    for (const QJsonObject& v : page->vendasFinalizadas())
        if (v.value("id").toString() == fracionada)
            venda = v;
    ASSERT_TRUE(venda);
    page->editarVenda(*venda);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("totalVenda"))->text(), "R$ 11,66"); // 8,33 + 3,33
    page->setPrecoTexto(0, "3,35");
    const QString editado = page->findChild<QLabel*>(QStringLiteral("totalVenda"))->text();
    EXPECT_EQ(editado, "R$ 11,71"); // 8,38 (8,375) + 3,33
    salvar();
    EXPECT_EQ(MessageBar::lastText(), "Venda atualizada e estoque recalculado com sucesso.");
    const QJsonObject gravada = vt::wait(sb::SupabaseClient::instance()
                                             .from(QStringLiteral("vendas_balcao"))
                                             .select(QStringLiteral("valor_total"))
                                             .eq(QStringLiteral("id"), fracionada)
                                             .single());
    EXPECT_EQ(NumeroBr::moeda(NumeroBr::valor(gravada.value("valor_total"))), editado);
}

// After "Conexao perdida" the next press queues the same sale; synchronised, it registers once.
TEST_F(VendaRapidaTela, LostConnectionQueuesTheSameSaleWhichRegistersOnceAfterReconnecting)
{
    abrir();
    page->adicionarProduto(produtoCarregado(filtro));
    connectClient(false);
    salvar();
    EXPECT_EQ(MessageBar::lastText(), "Conexao perdida. Pressione salvar novamente para guardar no aparelho.");
    EXPECT_FALSE(page->carrinho().vazio());
    connectivity().simulate({QStringLiteral("none")});
    salvar();
    EXPECT_EQ(MessageBar::lastText(), "Venda salva no aparelho. O estoque sera validado ao sincronizar.");
    ASSERT_EQ(page->vendasPendentes().size(), 1);
    auto* pendente = page->findChild<QWidget*>(QStringLiteral("vendaPendente"));
    ASSERT_NE(pendente, nullptr);
    EXPECT_EQ(pendente->findChild<QLabel*>(QStringLiteral("subtituloPendente"))->text(), "Salva neste aparelho");
    EXPECT_EQ(pendente->findChild<QLabel*>(QStringLiteral("tituloPendente"))->text(), "1 produto(s) - R$ 10,00");
    screenshot(page.get(), QStringLiteral("venda_rapida_pendente"));

    sincronizar();
    EXPECT_EQ(vendas(), "1");
    EXPECT_EQ(estoque(filtro), "4");
}

// The server applied the sale but its answer was lost: the next press keeps it on the device under the same ids,
// and synchronised it is that one sale, its stock taken once.
TEST_F(VendaRapidaTela, ASaleAppliedWhoseAnswerWasLostIsOneSaleAfterSynchronising)
{
    HoldingProxy proxy(quint16(vt::TestEnv::get().port));
    ASSERT_TRUE(proxy.listen());
    vt::ScreenTest::connectClientTo(QStringLiteral("https://localhost:%1").arg(proxy.port()), 8000);
    abrir();
    page->adicionarProduto(produtoCarregado(filtro));
    page->adicionarProduto(produtoCarregado(filtro));
    Dialogs::answerNext(0); // no receipt, should the answer come through after all
    proxy.holdNextRequest();
    salvar();
    EXPECT_EQ(MessageBar::lastText(), "Conexao perdida. Pressione salvar novamente para guardar no aparelho.");
    ASSERT_TRUE(waitUntil([&] { return vendas() == "1" && proxy.heldBytes() > 0; }, "a venda aplicada"));
    EXPECT_EQ(estoque(filtro), "3");
    connectivity().simulate({QStringLiteral("none")});
    salvar();
    EXPECT_EQ(MessageBar::lastText(), "Venda salva no aparelho. O estoque sera validado ao sincronizar.");

    sincronizar();
    EXPECT_EQ(vendas(), "1");
    EXPECT_EQ(estoque(filtro), "3");
    EXPECT_EQ(vt::sqlValue("select count(*) || ' ' || sum(quantidade) from estoque_movimentos "
                           "where produto_id = $1 and tipo = 'SAIDA_VENDA'",
                           {filtro}),
              "1 2.000");
}

// A pending sale edited while it was being sent, and one already sent: the edit still reaches that sale.
TEST_F(VendaRapidaTela, PendingEditsAndDiscards)
{
    QJsonObject row;
    ASSERT_NO_FATAL_FAILURE(abrirPendente(row));
    const QString documento = row.value("data").toObject().value("documento_id").toString();
    EXPECT_EQ(page->carrinho().itens().size(), 1);
    page->alterarQuantidade(0, 1);
    salvar();
    ASSERT_EQ(page->vendasPendentes().size(), 1);
    EXPECT_EQ(page->vendasPendentes().at(0).toObject().value("operacao_id"), row.value("operacao_id"));

    const QJsonObject editada = page->vendasPendentes().at(0).toObject();

    // Sent meanwhile: the next edit goes under the same operation and replaces the sale's lines.
    connectivity().simulate({QStringLiteral("wifi")});
    auto& s = OfflineService::instance();
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing() && s.state().pendingCount == 0; }))
        << s.state().lastError.toStdString();
    vt::wait(s.synchronizePending());
    EXPECT_EQ(estoque(filtro), "3");
    page->editarVendaOffline(editada);
    ASSERT_EQ(page->carrinho().itens().size(), 1);
    EXPECT_EQ(page->carrinho().itens()[0].quantidade, 2);
    page->alterarQuantidade(0, 1);
    salvar();
    EXPECT_EQ(MessageBar::lastText(), "Venda pendente atualizada. Sincronizando novamente.");
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing() && s.state().pendingCount == 0; }))
        << s.state().lastError.toStdString();
    EXPECT_EQ(vendas(), "1");
    EXPECT_EQ(vt::sqlValue("select trim_scale(quantidade)::text from venda_balcao_itens where venda_id = $1",
                           {documento.toStdString()}),
              "3");
    EXPECT_EQ(estoque(filtro), "2");

    // Discarding a row the queue has already sent says so.
    vt::wait(page->excluirVendaOffline(row));
    EXPECT_EQ(MessageBar::lastText(), "Esta venda ja foi sincronizada. Cancele-a em Vendas finalizadas.");
}

// A stale pending entry edited after its sale was sent and then changed in "Vendas finalizadas": the resend is
// refused, the finished sale keeps its lines, and the pending card says why.
TEST_F(VendaRapidaTela, AStalePendingEditDoesNotUndoAFinishedSalesEdit)
{
    QJsonObject row;
    ASSERT_NO_FATAL_FAILURE(abrirPendente(row)); // the entry stays open in the cart while the queue sends it
    const std::string venda = row.value("data").toObject().value("documento_id").toString().toStdString();

    auto& s = OfflineService::instance();
    connectivity().simulate({QStringLiteral("wifi")});
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing() && s.state().pendingCount == 0; }))
        << s.state().lastError.toStdString();
    const auto editada = vt::sqlAsUser(
        company.admin.authUserId,
        "select public.editar_venda_rapida_configuravel(p_venda_id => $1::uuid, p_cliente_id => null, "
        "p_forma_pagamento_id => null, p_observacao => 'NA LOJA', p_itens => jsonb_build_array(jsonb_build_object("
        "'tipo', 'PRODUTO', 'produto_id', $2::uuid, 'servico_id', null, 'quantidade', 2, 'valor_unitario', 10)))",
        {venda, cabo});
    ASSERT_TRUE(editada.ok) << editada.message;

    page->alterarQuantidade(0, 1);
    salvar();
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing() && s.state().pendingCount == 1; }));
    vt::wait(page->carregarTudo());
    EXPECT_EQ(vt::sqlValue("select string_agg(p.nome || ' ' || trim_scale(i.quantidade), ',') from venda_balcao_itens "
                           "i join produtos p on p.id = i.produto_id where i.venda_id = $1",
                           {venda}),
              "CABO PP 2");
    EXPECT_EQ(estoque(filtro), "5");
    auto* pendente = page->findChild<QWidget*>(QStringLiteral("vendaPendente"));
    ASSERT_NE(pendente, nullptr);
    EXPECT_EQ(pendente->findChild<QLabel*>(QStringLiteral("subtituloPendente"))->text(),
              "Falha ao sincronizar. Revise estoque e tente novamente.");
    auto* motivo = pendente->findChild<QLabel*>(QStringLiteral("motivoPendente"));
    ASSERT_NE(motivo, nullptr);
    EXPECT_TRUE(motivo->text().contains("Venda alterada em outro aparelho")) << motivo->text().toStdString();
    screenshot(page.get(), QStringLiteral("venda_rapida_pendente_recusada"));
}

// Editing a finished sale of 3 units of a product now at stock 0: the line holds its 3, not 4.
TEST_F(VendaRapidaTela, FinishedSaleEditKeepsItsUnitsAndCancelAsksForAReason)
{
    const std::string tres = produto("GAS", "3");
    abrir();
    page->adicionarProduto(produtoCarregado(tres));
    page->alterarQuantidade(0, 1);
    page->alterarQuantidade(0, 1);
    Dialogs::answerNext(0);
    salvar();
    ASSERT_TRUE(waitUntil([&] { return page->vendasFinalizadas().size() == 1; }));
    EXPECT_EQ(estoque(tres), "0");
    const QJsonObject venda = page->vendasFinalizadas().at(0);
    page->editarVenda(venda);
    ASSERT_EQ(page->carrinho().itens().size(), 1);
    EXPECT_EQ(page->carrinho().itens()[0].quantidade, 3);
    // The stored price comes back in the form the user types.
    EXPECT_EQ(page->findChild<QLineEdit*>(QStringLiteral("precoItemCarrinho"))->text(), "10,00");
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("cardCarrinhoTitulo"))->text(), "Editar venda");
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("bannerEdicaoVenda"))->isHidden());
    screenshot(page.get(), QStringLiteral("venda_rapida_edicao"));
    page->alterarQuantidade(0, -1);
    page->alterarQuantidade(0, 1);
    EXPECT_EQ(page->carrinho().itens()[0].quantidade, 3);
    page->alterarQuantidade(0, 1);
    EXPECT_EQ(MessageBar::lastText(), "O produto GAS consta em falta para esta quantidade. Disponivel: 3.0.");
    page->adicionarProduto(produtoCarregado(tres));
    EXPECT_EQ(MessageBar::lastText(), "O produto GAS consta em falta.");

    // Offline the edit is refused and stays open; online it saves.
    connectivity().simulate({QStringLiteral("none")});
    page->alterarQuantidade(0, -1);
    salvar();
    EXPECT_EQ(MessageBar::lastText(), "Conecte-se à internet para editar uma venda já finalizada.");
    EXPECT_TRUE(page->vendaEditada().has_value());
    connectivity().simulate({QStringLiteral("wifi")});
    OfflineService::instance().markServerAvailable();
    salvar();
    EXPECT_EQ(MessageBar::lastText(), "Venda atualizada e estoque recalculado com sucesso.");
    EXPECT_EQ(estoque(tres), "1");

    // The cancel dialog keeps a blank reason from going through.
    ASSERT_TRUE(waitUntil([&] { return page->vendasFinalizadas().size() == 1; }));
    page->cancelarVenda(page->vendasFinalizadas().at(0));
    ThemedDialog* d = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (d = page->findChild<ThemedDialog*>("cancelarVendaDialog")) != nullptr; }));
    // It says what the cancellation does: the money and the stock.
    EXPECT_EQ(d->text(), "A venda deixará de entrar no financeiro e os produtos voltarão ao estoque. O histórico "
                         "será preservado.");
    d->findChild<QLineEdit*>("motivoCancelamento")->setText("   ");
    d->buttons().at(1)->click();
    EXPECT_TRUE(d->isVisible());
    bool erroVisto = false;
    for (QLabel* l : d->findChildren<QLabel*>())
        erroVisto = erroVisto || (l->text() == "Informe o motivo do cancelamento." && !l->isHidden());
    EXPECT_TRUE(erroVisto);
    d->findChild<QLineEdit*>("motivoCancelamento")->setText("desistiu");
    d->buttons().at(1)->click();
    ASSERT_TRUE(waitUntil([] { return MessageBar::lastText() == "Venda cancelada e estoque devolvido com sucesso."; }));
    EXPECT_EQ(estoque(tres), "3");
    EXPECT_EQ(vt::sqlValue("select motivo_cancelamento from vendas_balcao where empresa_id = $1", {company.id}),
              "DESISTIU");
}

} // namespace
