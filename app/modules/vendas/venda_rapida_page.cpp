/*
 * Runs the counter sale screen: it loads the catalogue, customers, payment methods and past sales,
 * fills a cart and saves it as a new sale, as a change to a finished one or as a sale kept on the
 * device. A load fills the member lists, and the montar methods redraw the screen from them.
 * m_vendaEditada and m_pendenteEditada tell which kind of save the cart is for; at most one is
 * set. Steps that wait are coroutines, and they check a QPointer before touching the page again,
 * because it may have been destroyed meanwhile.
 */
#include "venda_rapida_page.h"

#include "core/form_config_service.h"
#include "core/fuso_empresa.h"
#include "core/numero_br.h"
#include "core/offline_service.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/pdf_output.h"
#include "platform_ui/themed_dialog.h"
#include "venda_carrinho.h"
#include "venda_catalogo.h"
#include "vendas/core/venda_rapida_dados.h"
#include "vendas_finalizadas_lista.h"
#include "vendas_pendentes_lista.h"
#include "widgets/app_tutorial.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/sync_reload.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

#include <memory>

using namespace VendasRegras;

namespace {

// Handed to the toolbar as a function pointer, so the list is built when it is called and not when
// the page is made.
QList<AppTutorialStep> passosTutorial()
{
    return {
        {QStringLiteral("Escolha os itens"),
         QStringLiteral("Busque no catálogo e toque nos produtos e serviços para adicionar à venda. O que aparece "
                        "depende da configuração dos formulários."),
         QStringLiteral("point_of_sale"),
         {}},
        {QStringLiteral("Ajuste o carrinho"),
         QStringLiteral("No carrinho, altere a quantidade ou o valor de cada item e remova o que não for usar. O total "
                        "é recalculado automaticamente."),
         QStringLiteral("shopping_cart"),
         {}},
        {QStringLiteral("Cliente e pagamento"),
         QStringLiteral("Informe o cliente (opcional) e a forma de pagamento. A taxa da forma de pagamento é "
                        "considerada no financeiro."),
         QStringLiteral("payments"), QStringLiteral("Dá para cadastrar um cliente novo sem sair da venda.")},
        {QStringLiteral("Finalizar a venda"),
         QStringLiteral("Toque em Finalizar. A venda baixa o estoque dos produtos e entra no resumo financeiro e nos "
                        "indicadores."),
         QStringLiteral("check_circle"),
         {}},
        {QStringLiteral("Histórico e recibo"),
         QStringLiteral("A venda fica no histórico da página, onde você pode gerar o recibo em PDF, editar ou "
                        "cancelar."),
         QStringLiteral("receipt"),
         {}},
    };
}

void mensagem(const QString& texto)
{
    MessageBar::show(texto);
}

// Keeps the length and order of the array; an entry that is not an object becomes an empty object.
QList<QJsonObject> objetos(const QJsonArray& v)
{
    QList<QJsonObject> out;
    for (const QJsonValue& x : v)
        out.append(x.toObject());
    return out;
}

// The reverse of objetos, needed because PageParts::fillChoice takes its rows as a JSON array.
QJsonArray arranjo(const QList<QJsonObject>& linhas)
{
    QJsonArray out;
    for (const QJsonObject& l : linhas)
        out.append(l);
    return out;
}

// Builds a titled white card and hands back its layout through `layout`, which must not be null;
// `rotulo` may be null when the title never changes. `nome` is both the object name and the style
// selector, so the border stays on the card itself, and the title label is named after it:
// "cardCatalogo" gives "cardCatalogoTitulo".
QFrame* secao(QWidget* parent, const QString& titulo, const QString& nome, QVBoxLayout** layout, QLabel** rotulo)
{
    auto* card = new QFrame(parent);
    card->setObjectName(nome);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid #E2E8F0; "
                                       "border-radius: 14px; }")
                            .arg(nome));
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(10);
    auto* t = PageParts::label(titulo, 15, QFont::Bold, QColor(0x0B, 0x17, 0x39), card);
    t->setObjectName(nome + QStringLiteral("Titulo"));
    l->addWidget(t);
    *layout = l;
    if (rotulo)
        *rotulo = t;
    return card;
}

QString textoErro(const std::exception& e)
{
    return PageParts::errorText(e);
}

} // namespace

VendaRapidaPage::VendaRapidaPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("vendaRapidaPage"));
    // The defaults let montarTudo at the end of the constructor decide which fields to show before
    // any configuration has been read.
    m_flags = FormConfigService::defaults(QStringLiteral("vendaRapida"));
    m_stack = PageParts::loadingStack(this);
    auto* scroll = new QScrollArea(m_stack);
    scroll->setObjectName(QStringLiteral("vendaRapidaScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_conteudo = new QWidget(scroll);
    scroll->setWidget(m_conteudo);
    // Becomes the page at index 1 that montarTudo switches to; index 0 is the loading page.
    m_stack->addWidget(scroll);
    auto* raiz = new QVBoxLayout(m_conteudo);
    raiz->setContentsMargins(18, 18, 18, 18);
    raiz->setSpacing(16);

    criarCabecalho(raiz);
    QVBoxLayout* l = nullptr;
    m_cardPendentes = secao(m_conteudo, QStringLiteral("Vendas aguardando sincronizacao"),
                            QStringLiteral("cardVendasPendentes"), &l, nullptr);
    m_listaPendentes = new VendasPendentesLista(m_cardPendentes);
    l->addWidget(m_listaPendentes);
    connect(m_listaPendentes, &VendasPendentesLista::editar, this, &VendaRapidaPage::editarVendaOffline);
    // The task that excluirVendaOffline returns is dropped here and nobody awaits it, so that
    // coroutine has to report its own errors and take its argument by value. The same goes for
    // cancelarVenda below.
    connect(m_listaPendentes, &VendasPendentesLista::descartar, this,
            [this](const QJsonObject& pendente) { excluirVendaOffline(pendente); });
    raiz->addWidget(m_cardPendentes);

    m_meio = new QBoxLayout(QBoxLayout::LeftToRight);
    m_meio->setSpacing(16);
    m_meio->addWidget(criarCardCatalogo(), 6);
    m_meio->addWidget(criarCardVenda(), 5);
    raiz->addLayout(m_meio);

    QFrame* cardHistorico =
        secao(m_conteudo, QStringLiteral("Vendas finalizadas"), QStringLiteral("cardVendasFinalizadas"), &l, nullptr);
    m_historico = new VendasFinalizadasLista(cardHistorico);
    l->addWidget(m_historico);
    connect(m_historico, &VendasFinalizadasLista::editar, this, &VendaRapidaPage::editarVenda);
    connect(m_historico, &VendasFinalizadasLista::cancelar, this,
            [this](const QJsonObject& venda) { cancelarVenda(venda); });
    raiz->addWidget(cardHistorico);
    raiz->addStretch(1);

    // Needs every card built above, since it writes to the catalogue, the cart, the pending list
    // and the history.
    montarTudo();
    // Sales saved on the device and sent since leave the pending list. The whole screen (stock, finished sales,
    // offline copy) reads again only while no sale is being put together or saved: a reload must not disturb one.
    SyncReload::install(this, [this] {
        // The two edits are tested besides the cart because an edit stays open after the user has
        // removed all its lines, and the cart alone would then look idle.
        if (m_salvando || !carrinho().vazio() || m_vendaEditada || m_pendenteEditada)
            carregarVendasOffline();
        else
            carregarTudo();
    });
    // Starts the first load from the event loop, once the constructor has returned, so whoever
    // creates the page can connect to its signals first.
    QTimer::singleShot(0, this, [this] { carregarTudo(); });
}

VendaRapidaPage::~VendaRapidaPage() = default;

void VendaRapidaPage::criarCabecalho(QVBoxLayout* raiz)
{
    // The refresh action reloads even with a cart in progress; carregarTudo replaces the loaded
    // lists and leaves the cart's lines as they are.
    auto* topo = new PageToolbar(this,
                                 {.nome = QStringLiteral("VendaRapida"),
                                  .dicaAjuda = QStringLiteral("Tutorial de venda rápida"),
                                  .passos = &passosTutorial,
                                  .tituloTutorial = QStringLiteral("Como fazer uma venda rápida"),
                                  .chaveTutorial = QStringLiteral("venda_rapida"),
                                  .atualizar = [this] { carregarTudo(); }},
                                 m_conteudo);
    topo->setPrincipal(
        PageParts::label(QStringLiteral("Venda Rápida"), 20, QFont::Bold, QColor(0x0B, 0x17, 0x39), m_conteudo));
    raiz->addWidget(topo);
}

QFrame* VendaRapidaPage::criarCardCatalogo()
{
    QVBoxLayout* l = nullptr;
    // The title starts empty because it depends on the flags; montarTudo writes it.
    QFrame* card = secao(m_conteudo, QString(), QStringLiteral("cardCatalogo"), &l, &m_tituloCatalogo);
    m_cardCatalogo = card;
    m_catalogo = new VendaCatalogo(card);
    l->addWidget(m_catalogo);
    l->addStretch(1);
    connect(m_catalogo, &VendaCatalogo::produtoEscolhido, this, &VendaRapidaPage::adicionarProduto);
    connect(m_catalogo, &VendaCatalogo::servicoEscolhido, this, &VendaRapidaPage::adicionarServico);
    return card;
}

QFrame* VendaRapidaPage::criarCardVenda()
{
    QVBoxLayout* l = nullptr;
    QFrame* card = secao(m_conteudo, QStringLiteral("Venda"), QStringLiteral("cardCarrinho"), &l, &m_tituloCarrinho);
    m_cardCarrinho = card;
    m_banner = criarBannerEdicao(card);
    l->addWidget(m_banner);
    m_linhaCombos = criarCombos(card);
    l->addWidget(m_linhaCombos);

    m_observacao = new QLineEdit(card);
    m_observacao->setObjectName(QStringLiteral("observacaoVenda"));
    m_observacao->setMinimumHeight(38);
    new UpperCaseTextEditingController(m_observacao);
    m_observacao->setProperty("rotulo", QStringLiteral("Observação"));
    l->addWidget(PageParts::labeledField(QStringLiteral("Observação"), m_observacao, nullptr, card));

    m_carrinho = new VendaCarrinho(card);
    l->addWidget(m_carrinho);
    // A cart emptied by the user ends the save begun with its first line. During an edit it is
    // kept, because the cart still stands for an existing sale and may be filled again.
    connect(m_carrinho, &VendaCarrinho::esvaziado, this, [this] {
        if (!m_vendaEditada && !m_pendenteEditada)
            m_salvamento.esquecer();
    });

    m_salvar = new BusyButton(QStringLiteral("Finalizar venda"), card);
    m_salvar->setObjectName(QStringLiteral("salvarVenda"));
    m_salvar->setIcon(MaterialIcon::icon(QStringLiteral("check"), Qt::white));
    Theme::markPrimary(m_salvar);
    m_salvar->setMinimumHeight(42);
    l->addWidget(m_salvar);
    l->addStretch(1);
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvarVenda(); });
    return card;
}

QFrame* VendaRapidaPage::criarBannerEdicao(QWidget* parent)
{
    auto* banner = new QFrame(parent);
    banner->setObjectName(QStringLiteral("bannerEdicaoVenda"));
    banner->setStyleSheet(QStringLiteral("QFrame#bannerEdicaoVenda { background: #FFF8E1; border: 1px solid #FFB300; "
                                         "border-radius: 10px; }"));
    auto* lb = new QHBoxLayout(banner);
    lb->setContentsMargins(10, 8, 10, 8);
    auto* iconeEd = new QLabel(banner);
    iconeEd->setPixmap(MaterialIcon::icon(QStringLiteral("edit"), QColor(0xE6, 0x51, 0x00)).pixmap(20, 20));
    lb->addWidget(iconeEd);
    auto* textoBanner = PageParts::label(QStringLiteral("Você está alterando uma venda já contabilizada."), 10,
                                         QFont::Bold, QColor(0x5D, 0x40, 0x37), banner);
    textoBanner->setWordWrap(true);
    lb->addWidget(textoBanner, 1);
    auto* cancelarEd = new QPushButton(QStringLiteral("Cancelar edição"), banner);
    cancelarEd->setObjectName(QStringLiteral("cancelarEdicaoVenda"));
    lb->addWidget(cancelarEd);
    connect(cancelarEd, &QPushButton::clicked, this, [this] { cancelarEdicaoVenda(); });
    return banner;
}

QWidget* VendaRapidaPage::criarCombos(QWidget* parent)
{
    auto* linha = new QWidget(parent);
    auto* lcombo = new QBoxLayout(QBoxLayout::LeftToRight, linha);
    lcombo->setContentsMargins(0, 0, 0, 0);
    lcombo->setSpacing(10);
    m_cliente = new QComboBox(linha);
    m_cliente->setObjectName(QStringLiteral("clienteVenda"));
    m_cliente->setMinimumHeight(38);
    m_forma = new QComboBox(linha);
    m_forma->setObjectName(QStringLiteral("formaPagamentoVenda"));
    m_forma->setMinimumHeight(38);
    // A long customer or payment name must not widen the page: the lists keep a short width and elide.
    for (QComboBox* c : {m_cliente, m_forma}) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(10);
    }
    lcombo->addWidget(PageParts::labeledField(QStringLiteral("Cliente"), m_cliente, nullptr, linha), 1);
    lcombo->addWidget(PageParts::labeledField(QStringLiteral("Forma de pagamento"), m_forma, nullptr, linha), 1);
    // `activated` fires only for a choice made by the user, so preencherCombos can refill the
    // lists without overwriting the stored ids. Those ids, not the lists, are what a save sends.
    connect(m_cliente, &QComboBox::activated, this, [this](int i) { m_clienteId = m_cliente->itemData(i).toString(); });
    connect(m_forma, &QComboBox::activated, this, [this](int i) { m_formaId = m_forma->itemData(i).toString(); });
    return linha;
}

const Carrinho& VendaRapidaPage::carrinho() const
{
    return m_carrinho->carrinho();
}

void VendaRapidaPage::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    aplicarLayout();
}

bool VendaRapidaPage::ladoALado() const
{
    return width() >= kLarguraLadoALado;
}

// Adapts the page to its width; it runs on every resize and after every full redraw. The two cards
// are turned around only when the direction really changes.
void VendaRapidaPage::aplicarLayout()
{
    const QBoxLayout::Direction d = ladoALado() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_meio->direction() != d) {
        m_meio->setDirection(d);
        m_meio->setAlignment(m_cardCatalogo, ladoALado() ? Qt::AlignTop : Qt::Alignment());
        m_meio->setAlignment(m_cardCarrinho, ladoALado() ? Qt::AlignTop : Qt::Alignment());
    }
    // Customer and payment method one under the other when the cart is narrow.
    static_cast<QBoxLayout*>(m_linhaCombos->layout())
        ->setDirection(width() < kLarguraLinhaUnica ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    const QWidget* janela = window();
    // Measured on the whole window, while the lists above go by the page's own width. In a window
    // wider than the page the price can stay on the quantity's line while customer and payment
    // method are already stacked.
    m_carrinho->setLinhaUnica((janela ? janela->width() : width()) >= kLarguraLinhaUnica);
}

// Reads everything the screen shows, from the server or from the copy kept on the device. Each
// call takes a new ticket from m_cargas, and after waiting a load goes on only while its ticket is
// current, so a slow older load cannot overwrite a newer one.
QCoro::Task<void> VendaRapidaPage::carregarTudo()
{
    QPointer<VendaRapidaPage> self(this);
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    m_carregando = true;
    m_stack->setCurrentIndex(0);
    OfflineService::PedidoCarga pedido;
    pedido.copia = VendaRapidaDados::kCopia;
    pedido.semEmpresa = QStringLiteral("Exception: Empresa do usuário não encontrada.");
    pedido.empresa = &VendaRapidaDados::empresaDoUsuario;
    // The lambda captures nothing and takes the company id by value, so its coroutine depends on
    // nothing that could be gone when it resumes.
    pedido.ler = [](QString empresa) -> QCoro::Task<std::optional<QJsonObject>> {
        co_return (co_await VendaRapidaDados::ler(empresa)).paraCache();
    };
    pedido.empresaAnterior = m_empresaId;
    const std::optional<OfflineService::CargaLida> lida =
        co_await OfflineService::instance().carregarComCopia(pedido, carga);
    // No result ends the load without touching the screen: the loading page is not taken down
    // here.
    if (!self || !lida)
        co_return;
    // Neither source had data. The lists keep what they held before, and the loading page still
    // has to give way to the content.
    if (lida->origem == OfflineService::CargaLida::Origem::Nenhuma) {
        m_carregando = false;
        montarTudo();
        mensagem(QStringLiteral("Sem conexao e sem dados de venda neste aparelho."));
    } else {
        // The flags are another wait, so page and ticket are checked once more before company,
        // lists and flags are stored together.
        const QJsonObject flags = co_await FormConfigService::load(QStringLiteral("vendaRapida"));
        if (!self || !carga.atual())
            co_return;
        m_empresaId = lida->empresaId;
        aplicarCarga(VendaRapidaDados::deCache(lida->dados), flags);
        if (lida->origem == OfflineService::CargaLida::Origem::Aparelho)
            mensagem(QStringLiteral("Venda rapida carregada no modo offline."));
    }
    // Runs for either outcome, as queued sales live on the device. It swallows its own read
    // errors, so carregamentoConcluido still follows.
    co_await carregarVendasOffline();
    if (self && carga.atual())
        emit carregamentoConcluido();
}

// Stores one load and redraws. The seller recorded on a sale is the id of the user's company row.
void VendaRapidaPage::aplicarCarga(const VendaRapidaDados& dados, const QJsonObject& flags)
{
    m_vendedorId = idTexto(dados.empresaUsuario.value(QStringLiteral("id")));
    m_produtos = objetos(dados.produtos);
    m_clientes = objetos(dados.clientes);
    m_formas = objetos(dados.formasPagamento);
    m_servicos = objetos(dados.servicos);
    m_vendas = objetos(dados.vendas);
    m_flags = flags;
    // Has to precede montarTudo, which would otherwise stay on the loading page and hide the
    // pending card.
    m_carregando = false;
    montarTudo();
}

QCoro::Task<void> VendaRapidaPage::carregarVendasOffline()
{
    QPointer<VendaRapidaPage> self(this);
    QJsonArray pendentes;
    try {
        pendentes = co_await VendaSalvamento::pendentes();
    } catch (const std::exception&) {
        // A failed read keeps the previous pending list on screen instead of showing it as empty.
        co_return;
    }
    if (!self)
        co_return;
    m_pendentes = pendentes;
    montarPendentes();
    // The catalogue is redrawn with the list, because the stock it offers depends on what the
    // queued sales take.
    mostrarCatalogo();
}

// Redraws everything from the members without reading anything. The cart's lines are not rebuilt
// from the loaded lists, so a sale in progress survives.
void VendaRapidaPage::montarTudo()
{
    m_stack->setCurrentIndex(m_carregando ? 0 : 1);
    montarPendentes();
    m_tituloCatalogo->setText(tituloCatalogo(m_flags));
    mostrarCatalogo();
    montarCarrinho();
    montarHistorico();
    aplicarLayout();
}

// Shows the stock less what queued sales take. With 10 in stock and queued sales of 3 and 2 it
// offers 5; while the sale of 2 is being edited it offers 7. Call it again whenever m_produtos,
// m_pendentes or m_pendenteEditada changes.
void VendaRapidaPage::mostrarCatalogo()
{
    const QJsonValue editada = m_pendenteEditada ? m_pendenteEditada->value(QStringLiteral("id")) : QJsonValue();
    m_catalogo->mostrar(estoqueAposPendentes(m_produtos, m_pendentes, editada), m_servicos, m_flags);
}

void VendaRapidaPage::montarPendentes()
{
    m_cardPendentes->setVisible(!m_pendentes.isEmpty() && !m_carregando);
    m_listaPendentes->mostrar(m_pendentes);
}

// Passes the id of the finished sale being edited, or an empty text when there is none, so it must
// run again when an edit starts or ends.
void VendaRapidaPage::montarHistorico()
{
    m_historico->mostrar(m_vendas, m_clientes,
                         m_vendaEditada ? idTexto(m_vendaEditada->value(QStringLiteral("id"))) : QString());
}

void VendaRapidaPage::preencherCombos()
{
    // A selection kept by an edit but no longer loaded still shows as selected, so it is not lost on save.
    PageParts::fillChoice(m_cliente, QStringLiteral("Consumidor final"), arranjo(m_clientes), m_clienteId,
                          QStringLiteral("Cliente inativo"));
    PageParts::fillChoice(m_forma, QStringLiteral("Não informada"), arranjo(m_formas), m_formaId,
                          QStringLiteral("Forma inativa"));
}

void VendaRapidaPage::selecionarCliente(const QString& id)
{
    m_clienteId = id;
    preencherCombos();
}

void VendaRapidaPage::selecionarForma(const QString& id)
{
    m_formaId = id;
    preencherCombos();
}

// Brings titles, fields and button in line with the flags and the kind of edit. It also refills
// the two lists, so it has to follow any change to m_clienteId or m_formaId. Only an edited
// finished sale shows the banner and the other texts; an edited pending sale looks like a new one.
void VendaRapidaPage::montarCarrinho()
{
    const bool editando = m_vendaEditada.has_value();
    m_tituloCarrinho->setText(editando ? QStringLiteral("Editar venda") : QStringLiteral("Venda"));
    m_banner->setVisible(editando);
    const bool cliente = flag(m_flags, QStringLiteral("cliente"));
    const bool forma = flag(m_flags, QStringLiteral("formaPagamento"));
    m_linhaCombos->setVisible(cliente || forma);
    // The parent is the labelled box around the field, so the caption disappears with it. Hiding
    // does not clear the value: an edited sale keeps its customer even when the form no longer
    // shows the field.
    m_cliente->parentWidget()->setVisible(cliente);
    m_forma->parentWidget()->setVisible(forma);
    m_observacao->parentWidget()->setVisible(flag(m_flags, QStringLiteral("observacao")));
    preencherCombos();
    m_salvar->setText(editando ? QStringLiteral("Salvar alterações") : QStringLiteral("Finalizar venda"));
}

void VendaRapidaPage::setPrecoTexto(int indice, const QString& texto)
{
    m_carrinho->setPrecoTexto(indice, texto);
}

// Begins a save when the product was accepted and the cart now has a single line; a refused
// product starts nothing.
void VendaRapidaPage::adicionarProduto(const QJsonObject& row)
{
    if (m_carrinho->adicionarProduto(row) && carrinho().itens().size() == 1)
        m_salvamento.iniciar();
}

void VendaRapidaPage::adicionarServico(const QJsonObject& row)
{
    m_carrinho->adicionarServico(row);
    if (carrinho().itens().size() == 1)
        m_salvamento.iniciar();
}

void VendaRapidaPage::alterarQuantidade(int indice, int passo)
{
    m_carrinho->alterarQuantidade(indice, passo);
}

void VendaRapidaPage::removerItem(int indice)
{
    m_carrinho->remover(indice);
}

// Clears the entries but not the edit markers, which the callers reset themselves. esquecer is
// called here because emptying the cart by code sends no esvaziado, and a montarCarrinho must
// follow to show the cleared choices.
void VendaRapidaPage::limparCarrinho()
{
    m_carrinho->limpar();
    m_clienteId.clear();
    m_formaId.clear();
    m_observacao->clear();
    m_salvamento.esquecer();
}

void VendaRapidaPage::setSalvando(bool s)
{
    m_salvando = s;
    m_salvar->setBusy(s, QStringLiteral("Salvando..."));
}

// The values are positional, so their order must match the fields of VendaSalvamento::Venda. The
// result is a snapshot: clearing the cart later does not change it.
VendaSalvamento::Venda VendaRapidaPage::vendaAtual() const
{
    return {m_empresaId, m_vendedorId, m_clienteId, m_formaId, m_observacao->text().trimmed(), carrinho().linhas()};
}

// Wraps salvar so that salvamentoConcluido goes out however it ended, refused and failed saves
// included, as long as the page still exists.
QCoro::Task<void> VendaRapidaPage::salvarVenda()
{
    QPointer<VendaRapidaPage> self(this);
    co_await salvar();
    if (self)
        emit salvamentoConcluido();
}

// Checks the cart, then picks one of three ways: change a finished sale, keep the sale on the
// device, or register it on the server. m_salvando is tested first, so a second press during a
// save does nothing.
QCoro::Task<void> VendaRapidaPage::salvar()
{
    if (m_salvando)
        co_return;
    QPointer<VendaRapidaPage> self(this);
    if (m_empresaId.isEmpty()) {
        mensagem(QStringLiteral("Empresa não identificada."));
        co_return;
    }
    if (carrinho().vazio()) {
        mensagem(QStringLiteral("Adicione pelo menos um produto."));
        co_return;
    }
    if (carrinho().precoInvalido() >= 0) {
        mensagem(QStringLiteral("Informe um preço válido para ") +
                 carrinho().itens()[carrinho().precoInvalido()].nome() + QStringLiteral("."));
        co_return;
    }
    OfflineService& offline = OfflineService::instance();
    setSalvando(true);
    // Taken before the first wait and used throughout; the receipt later reads its note from here,
    // since the field is cleared by then.
    const VendaSalvamento::Venda venda = vendaAtual();
    QString erro;
    bool semConexao = false;
    try {
        // The finished-sale edit is tested first because it never goes to the queue. Both helpers
        // release the button themselves, as co_return skips the end of this method; if one throws,
        // the catch below leads there.
        if (m_vendaEditada) {
            co_await salvarEdicao(venda);
            co_return;
        }
        // A pending sale under edit goes back to the device even when there is a connection, since
        // it replaces the queued operation instead of adding a sale.
        if (offline.isOffline() || m_pendenteEditada) {
            co_await salvarNoAparelho(venda);
            co_return;
        }
        co_await m_salvamento.registrar(venda);
        if (!self)
            co_return;
        // Receipt lines, customer, method and total are read before limparCarrinho, which empties
        // the cart and the chosen ids. An id that is empty or not in the lists gives an empty
        // object.
        const QJsonArray recibo = VendaSalvamento::linhasRecibo(carrinho());
        const QJsonObject cliente = linhaPorId(m_clientes, m_clienteId).value_or(QJsonObject());
        const QJsonObject forma = linhaPorId(m_formas, m_formaId).value_or(QJsonObject());
        const double total = carrinho().total();
        limparCarrinho();
        m_catalogo->limparBusca();
        montarCarrinho();
        mensagem(QStringLiteral("Venda rápida salva com sucesso."));
        // The button stays busy through this question, the receipt and the reload, so another save
        // cannot start and a sync refreshes only the pending sales.
        const bool gerar = co_await Dialogs::confirm(this, QStringLiteral("Venda salva"),
                                                     QStringLiteral("Deseja gerar o recibo desta venda?"),
                                                     QStringLiteral("Gerar recibo"), QStringLiteral("Nao"));
        if (!self)
            co_return;
        // gerarRecibo reports its own failures, so a receipt that cannot be made is not announced
        // as a failed sale.
        if (gerar)
            co_await gerarRecibo(cliente, forma, recibo, venda.observacao, total);
        if (!self)
            co_return;
        co_await carregarTudo();
    } catch (const std::exception& e) {
        // Both facts are taken while the exception exists. The page is not touched here, as it may
        // be gone; the check follows the handler.
        erro = textoErro(e);
        semConexao = offline.shouldQueue(e);
    }
    if (!self)
        co_return;
    setSalvando(false);
    if (!erro.isEmpty()) {
        // A sale that failed to register is still in the cart, which is emptied only after
        // success, so the user can press save again.
        if (offline.isOffline() || semConexao) {
            offline.markServerUnavailable(erro);
            mensagem(QStringLiteral("Conexao perdida. Pressione salvar novamente para guardar no aparelho."));
        } else {
            mensagem(QStringLiteral("Erro ao salvar venda: ") + erro);
        }
    }
}

// Throws what the backend refused; the caller says it.
QCoro::Task<void> VendaRapidaPage::salvarEdicao(VendaSalvamento::Venda venda)
{
    QPointer<VendaRapidaPage> self(this);
    // Refusing leaves the cart and the edit open, so nothing typed is lost.
    if (OfflineService::instance().isOffline()) {
        mensagem(QStringLiteral("Conecte-se à internet para editar uma venda já finalizada."));
        setSalvando(false);
        co_return;
    }
    co_await VendaSalvamento::editar(idTexto(m_vendaEditada->value(QStringLiteral("id"))), venda);
    if (!self)
        co_return;
    // Also serves to close a successful edit: it empties the cart, drops the marker and restores
    // the texts. The reload then brings the recalculated stock and history.
    cancelarEdicaoVenda();
    mensagem(QStringLiteral("Venda atualizada e estoque recalculado com sucesso."));
    co_await carregarTudo();
    if (self)
        setSalvando(false);
}

// Keeps the sale on the device, in place of the pending one being edited if there is one. The cart
// is cleared only after the write, so a write that throws leaves it whole for salvar to report.
QCoro::Task<void> VendaRapidaPage::salvarNoAparelho(VendaSalvamento::Venda venda)
{
    QPointer<VendaRapidaPage> self(this);
    OfflineService& offline = OfflineService::instance();
    co_await m_salvamento.guardarNoAparelho(venda, m_pendenteEditada);
    if (!self)
        co_return;
    limparCarrinho();
    m_catalogo->limparBusca();
    // Must be reset before carregarVendasOffline: its catalogue refresh leaves the edited sale's
    // quantities out, and they have to count again now.
    m_pendenteEditada.reset();
    montarCarrinho();
    // Read once, so the message and the later sync agree even if the connection changes meanwhile.
    // It is true only after editing a pending sale, as salvar sends new sales here only when
    // offline.
    const bool online = !offline.isOffline();
    mensagem(online ? QStringLiteral("Venda pendente atualizada. Sincronizando novamente.")
                    : QStringLiteral("Venda salva no aparelho. O estoque sera validado ao sincronizar."));
    co_await carregarVendasOffline();
    if (online && self) {
        co_await offline.synchronizePending();
        // Read a second time because sales sent by the sync leave the queue.
        if (self)
            co_await carregarVendasOffline();
    }
    if (!self)
        co_return;
    setSalvando(false);
}

// Rebuilds a cart from saved lines, matching each one to a loaded catalogue row. It returns a
// complete cart or none, so on a refusal the cart on screen is untouched.
std::optional<Carrinho> VendaRapidaPage::carrinhoDasLinhas(const QJsonArray& linhas, bool devolverEstoque)
{
    Carrinho novo;
    for (const QJsonValue& v : linhas) {
        const QJsonObject l = v.toObject();
        const QString produtoId = idTexto(l.value(QStringLiteral("produto_id")));
        const QString servicoId = idTexto(l.value(QStringLiteral("servico_id")));
        // A line without a type is a service only when it has a service id and no product id; with
        // both ids or neither it is treated as a product.
        const bool servico = l.value(QStringLiteral("tipo")).toString() == QLatin1String("SERVICO") ||
                             (!servicoId.isEmpty() && produtoId.isEmpty());
        auto row = servico ? linhaPorId(m_servicos, servicoId) : linhaPorId(m_produtos, produtoId);
        // Opening it would drop the line and the next save would send the sale without it.
        if (!row) {
            mensagem(QStringLiteral("Um item desta venda não está mais ativo e ela não pode ser editada."));
            return std::nullopt;
        }
        const double quantidade = NumeroBr::valor(l.value(QStringLiteral("quantidade")));
        // The stock a finished sale took is its own to use again: with 3 left and 2 sold in it,
        // the line may go up to 5. linhaPorId returns a copy, so the figure in m_produtos stays 3.
        if (!servico && devolverEstoque)
            row->insert(QStringLiteral("estoque_atual"),
                        NumeroBr::valor(row->value(QStringLiteral("estoque_atual"))) + quantidade);
        novo.retomar({*row, servico ? QStringLiteral("SERVICO") : QStringLiteral("PRODUTO"), quantidade,
                      precoInicial(l.value(QStringLiteral("valor_unitario")))});
    }
    return novo;
}

// The sale's customer, method and note come with its lines, even when the customer or method is no longer active.
void VendaRapidaPage::abrirNoCarrinho(const Carrinho& carrinho, const QJsonObject& venda)
{
    // Replaces whatever was in the cart. It only stores the ids, so the caller has to run
    // montarCarrinho before the two lists show them.
    m_carrinho->setCarrinho(carrinho);
    m_clienteId = idTexto(venda.value(QStringLiteral("cliente_id")));
    m_formaId = idTexto(venda.value(QStringLiteral("forma_pagamento_id")));
    m_observacao->setText(venda.value(QStringLiteral("observacao")).toString());
}

void VendaRapidaPage::editarVendaOffline(const QJsonObject& pendente)
{
    const QJsonObject payload = pendente.value(QStringLiteral("data")).toObject();
    // A queued sale has taken nothing from the stock yet.
    std::optional<Carrinho> novo = carrinhoDasLinhas(payload.value(QStringLiteral("itens")).toArray(), false);
    if (!novo)
        return;
    abrirNoCarrinho(*novo, payload);
    // Set before mostrarCatalogo, which reads it to put this sale's quantities back on offer.
    // Resetting the other marker keeps the two kinds of edit apart.
    m_pendenteEditada = pendente;
    m_vendaEditada.reset();
    mostrarCatalogo();
    montarCarrinho();
    montarHistorico();
}

// Takes the operation by value because the caller's object may be gone after the first wait.
QCoro::Task<void> VendaRapidaPage::excluirVendaOffline(QJsonObject pendente)
{
    QPointer<VendaRapidaPage> self(this);
    int apagadas = 0;
    try {
        apagadas = co_await VendaSalvamento::descartarPendente(pendente);
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao descartar venda pendente: ") + textoErro(e));
        co_return;
    }
    if (!self)
        co_return;
    // Reset before the reload below, whose catalogue refresh reads this marker.
    if (m_pendenteEditada && m_pendenteEditada->value(QStringLiteral("id")) == pendente.value(QStringLiteral("id")))
        m_pendenteEditada.reset();
    // Nothing deleted means the operation was out of reach: either the sync is running now, or the
    // sale has already been sent and has to be cancelled in the history.
    if (apagadas == 0)
        mensagem(OfflineService::instance().isSynchronizing()
                     ? QStringLiteral("Esta venda esta sendo sincronizada agora e nao pode ser descartada.")
                     : QStringLiteral("Esta venda ja foi sincronizada. Cancele-a em Vendas finalizadas."));
    co_await carregarVendasOffline();
}

void VendaRapidaPage::editarVenda(const QJsonObject& venda)
{
    // True because a finished sale has already taken its products from the stock, unlike a queued
    // one.
    std::optional<Carrinho> novo = carrinhoDasLinhas(venda.value(QStringLiteral("venda_balcao_itens")).toArray(), true);
    if (!novo)
        return;
    abrirNoCarrinho(*novo, venda);
    m_vendaEditada = venda;
    m_pendenteEditada.reset();
    montarCarrinho();
    montarHistorico();
}

// Ends either kind of edit and throws the cart away. Besides the banner's button, it is used after
// a successful edit and when the sale being edited is cancelled.
void VendaRapidaPage::cancelarEdicaoVenda()
{
    limparCarrinho();
    m_vendaEditada.reset();
    m_pendenteEditada.reset();
    montarCarrinho();
    montarHistorico();
}

// Asks for the reason and returns it trimmed; closing the dialog without confirming returns
// nullopt. estoqueVolta only chooses the text shown.
QCoro::Task<std::optional<QString>> VendaRapidaPage::perguntarMotivo(bool estoqueVolta)
{
    auto* d = new ThemedDialog(QStringLiteral("Cancelar venda"), this);
    d->setObjectName(QStringLiteral("cancelarVendaDialog"));
    // Cancelling returns the products to stock too, unless a reversal already did.
    d->addText(estoqueVolta ? QStringLiteral("A venda deixará de entrar no financeiro e os produtos voltarão ao "
                                             "estoque. O histórico será preservado.")
                            : QStringLiteral("A venda deixará de entrar no financeiro. O histórico será preservado."));
    auto* campo = new QLineEdit(d);
    campo->setObjectName(QStringLiteral("motivoCancelamento"));
    campo->setMinimumHeight(38);
    new UpperCaseTextEditingController(campo);
    auto* erro = new QLabel(d);
    erro->setObjectName(QStringLiteral("erroMotivoCancelamento"));
    erro->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    erro->setVisible(false);
    PageParts::limparErroQuandoValido(campo, erro, [](const QString& t) { return !t.trimmed().isEmpty(); });
    d->body()->addWidget(PageParts::labeledField(QStringLiteral("Motivo do cancelamento *"), campo, erro, d));
    d->addButton(QStringLiteral("Voltar"), ThemedDialog::Role::Secondary);
    auto* confirmar = d->addButton(QStringLiteral("Confirmar cancelamento"), ThemedDialog::Role::Primary, false);
    // Shared between this coroutine and the button's handler, so the answer can still be read
    // whatever becomes of the dialog.
    auto motivo = std::make_shared<std::optional<QString>>();
    connect(confirmar, &QPushButton::clicked, d, [d, campo, erro, motivo] {
        // The handler accepts the dialog itself, so a blank reason shows the error and keeps it
        // open.
        if (campo->text().trimmed().isEmpty()) {
            PageParts::setError(erro, QStringLiteral("Informe o motivo do cancelamento."));
            return;
        }
        *motivo = campo->text().trimmed();
        d->accept();
    });
    campo->setFocus();
    co_await d->ask();
    co_return *motivo;
}

// Asks for a reason, cancels the sale and reloads. Without a reason nothing is sent.
QCoro::Task<void> VendaRapidaPage::cancelarVenda(QJsonObject venda)
{
    QPointer<VendaRapidaPage> self(this);
    // A missing estoque_estornado reads as false, so the dialog then says that the products return
    // to stock.
    const std::optional<QString> motivo =
        co_await perguntarMotivo(!venda.value(QStringLiteral("estoque_estornado")).toBool());
    if (!self || !motivo || motivo->trimmed().isEmpty())
        co_return;
    const QString id = idTexto(venda.value(QStringLiteral("id")));
    try {
        co_await VendaSalvamento::cancelar(id, motivo->trimmed());
        if (!self)
            co_return;
        // A sale cancelled while it is open in the cart must not be saved again as an edit, so
        // that edit is closed first.
        if (m_vendaEditada && idTexto(m_vendaEditada->value(QStringLiteral("id"))) == id)
            cancelarEdicaoVenda();
        mensagem(QStringLiteral("Venda cancelada e estoque devolvido com sucesso."));
        co_await carregarTudo();
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao cancelar venda: ") + textoErro(e));
    }
}

// Builds the PDF and passes it on for output. Everything is taken by value, as the cart it came
// from has already been cleared. Errors end here in a message and do not reach salvar.
QCoro::Task<void> VendaRapidaPage::gerarRecibo(QJsonObject cliente, QJsonObject forma, QJsonArray linhas,
                                               QString observacao, double total)
{
    QPointer<VendaRapidaPage> self(this);
    if (m_empresaId.isEmpty())
        co_return;
    try {
        const QByteArray pdf = co_await VendaSalvamento::recibo(m_empresaId, cliente, forma, linhas, observacao, total);
        if (!self)
            co_return;
        // Kept before the output step, so the last receipt stays available even when printing
        // fails.
        m_ultimoRecibo = pdf;
        // A counter sale has no number: the file is named after when it was made, never its database id.
        co_await PdfOutput::print(this, pdf,
                                  QStringLiteral("recibo_venda_rapida_") +
                                      FusoEmpresa::agora().toString(QStringLiteral("dd-MM-yyyy_HH-mm")) +
                                      QStringLiteral(".pdf"));
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao gerar recibo: ") + textoErro(e));
    }
}
