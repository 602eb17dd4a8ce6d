#include "venda_rapida_page.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/form_config_service.h"
#include "core/leituras.h"
#include "core/numero_br.h"
#include "core/offline_service.h"
#include "platform/network_image.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/pdf_output.h"
#include "platform_ui/themed_dialog.h"
#include "vendas/core/recibo_venda_pdf.h"
#include "widgets/app_tutorial.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/sync_reload.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCoro/QCoroTimer>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <cmath>
#include <deque>
#include <memory>

using namespace VendasRegras;

namespace {

const QString kCache = QStringLiteral("venda_rapida");
const QString kRecurso = QStringLiteral("VENDA_RAPIDA");

std::deque<std::optional<QString>>& respostasMotivo()
{
    static std::deque<std::optional<QString>> r;
    return r;
}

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

QList<QJsonObject> objetos(const QJsonValue& v)
{
    QList<QJsonObject> out;
    for (const QJsonValue& x : v.toArray())
        out.append(x.toObject());
    return out;
}

// Out of the page at once (no search finds it), deleted once the event that may be running in it ends.
void descartar(QWidget* w)
{
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

void limparLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            descartar(w);
        else if (QLayout* l = item->layout())
            limparLayout(l);
        delete item;
    }
}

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
    m_flags = FormConfigService::defaults(QStringLiteral("vendaRapida"));
    m_stack = PageParts::loadingStack(this);
    auto* scroll = new QScrollArea(m_stack);
    scroll->setObjectName(QStringLiteral("vendaRapidaScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_conteudo = new QWidget(scroll);
    scroll->setWidget(m_conteudo);
    m_stack->addWidget(scroll);
    auto* raiz = new QVBoxLayout(m_conteudo);
    raiz->setContentsMargins(18, 18, 18, 18);
    raiz->setSpacing(16);

    auto* cab = new QHBoxLayout;
    cab->addWidget(PageParts::label(QStringLiteral("Venda Rápida"), 20, QFont::Bold, QColor(0x0B, 0x17, 0x39), this),
                   1);
    auto* ajuda = PageParts::iconButton(QStringLiteral("help_outline"), QStringLiteral("Tutorial de venda rápida"),
                                        QStringLiteral("tutorialVendaRapida"), this);
    auto* atualizar = PageParts::iconButton(QStringLiteral("refresh"), QStringLiteral("Atualizar"),
                                            QStringLiteral("atualizarVendaRapida"), this);
    cab->addWidget(ajuda);
    cab->addWidget(atualizar);
    raiz->addLayout(cab);
    connect(ajuda, &QToolButton::clicked, this, [this] {
        showAppTutorial(this, passosTutorial(), QStringLiteral("Como fazer uma venda rápida"),
                        QStringLiteral("venda_rapida"), true);
    });
    connect(atualizar, &QToolButton::clicked, this, [this] { carregarTudo(); });

    QVBoxLayout* l = nullptr;
    m_cardPendentes = secao(m_conteudo, QStringLiteral("Vendas aguardando sincronizacao"),
                            QStringLiteral("cardVendasPendentes"), &l, nullptr);
    raiz->addWidget(m_cardPendentes);

    m_meio = new QBoxLayout(QBoxLayout::LeftToRight);
    m_meio->setSpacing(16);
    m_cardCatalogo = secao(m_conteudo, QString(), QStringLiteral("cardCatalogo"), &l, &m_tituloCatalogo);
    m_busca = new QLineEdit(m_cardCatalogo);
    m_busca->setObjectName(QStringLiteral("buscaCatalogo"));
    m_busca->setPlaceholderText(QStringLiteral("Buscar item do catálogo..."));
    m_busca->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    m_busca->setMinimumHeight(38);
    new UpperCaseTextEditingController(m_busca);
    l->addWidget(m_busca);
    m_listaCatalogo = new QWidget(m_cardCatalogo);
    auto* lc = new QVBoxLayout(m_listaCatalogo);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(8);
    l->addWidget(m_listaCatalogo);
    l->addStretch(1);
    connect(m_busca, &QLineEdit::textChanged, this, [this] { montarListaCatalogo(); });

    m_cardCarrinho = secao(m_conteudo, QStringLiteral("Venda"), QStringLiteral("cardCarrinho"), &l, &m_tituloCarrinho);
    m_banner = new QFrame(m_cardCarrinho);
    m_banner->setObjectName(QStringLiteral("bannerEdicaoVenda"));
    m_banner->setStyleSheet(QStringLiteral("QFrame#bannerEdicaoVenda { background: #FFF8E1; border: 1px solid #FFB300; "
                                           "border-radius: 10px; }"));
    auto* lb = new QHBoxLayout(m_banner);
    lb->setContentsMargins(10, 8, 10, 8);
    auto* iconeEd = new QLabel(m_banner);
    iconeEd->setPixmap(MaterialIcon::icon(QStringLiteral("edit"), QColor(0xE6, 0x51, 0x00)).pixmap(20, 20));
    lb->addWidget(iconeEd);
    auto* textoBanner = PageParts::label(QStringLiteral("Você está alterando uma venda já contabilizada."), 10,
                                         QFont::Bold, QColor(0x5D, 0x40, 0x37), m_banner);
    textoBanner->setWordWrap(true);
    lb->addWidget(textoBanner, 1);
    auto* cancelarEd = new QPushButton(QStringLiteral("Cancelar edição"), m_banner);
    cancelarEd->setObjectName(QStringLiteral("cancelarEdicaoVenda"));
    lb->addWidget(cancelarEd);
    connect(cancelarEd, &QPushButton::clicked, this, [this] { cancelarEdicaoVenda(); });
    l->addWidget(m_banner);

    m_linhaCombos = new QWidget(m_cardCarrinho);
    auto* lcombo = new QBoxLayout(QBoxLayout::LeftToRight, m_linhaCombos);
    lcombo->setContentsMargins(0, 0, 0, 0);
    lcombo->setSpacing(10);
    m_cliente = new QComboBox(m_linhaCombos);
    m_cliente->setObjectName(QStringLiteral("clienteVenda"));
    m_cliente->setMinimumHeight(38);
    m_forma = new QComboBox(m_linhaCombos);
    m_forma->setObjectName(QStringLiteral("formaPagamentoVenda"));
    m_forma->setMinimumHeight(38);
    // A long customer or payment name must not widen the page: the lists keep a short width and elide.
    for (QComboBox* c : {m_cliente, m_forma}) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(10);
    }
    lcombo->addWidget(PageParts::labeledField(QStringLiteral("Cliente"), m_cliente, nullptr, m_linhaCombos), 1);
    lcombo->addWidget(PageParts::labeledField(QStringLiteral("Forma de pagamento"), m_forma, nullptr, m_linhaCombos),
                      1);
    l->addWidget(m_linhaCombos);
    connect(m_cliente, &QComboBox::activated, this, [this](int i) { m_clienteId = m_cliente->itemData(i).toString(); });
    connect(m_forma, &QComboBox::activated, this, [this](int i) { m_formaId = m_forma->itemData(i).toString(); });

    m_observacao = new QLineEdit(m_cardCarrinho);
    m_observacao->setObjectName(QStringLiteral("observacaoVenda"));
    m_observacao->setMinimumHeight(38);
    new UpperCaseTextEditingController(m_observacao);
    m_observacao->setProperty("rotulo", QStringLiteral("Observação"));
    l->addWidget(PageParts::labeledField(QStringLiteral("Observação"), m_observacao, nullptr, m_cardCarrinho));

    m_linhasCarrinho = new QWidget(m_cardCarrinho);
    auto* ll = new QVBoxLayout(m_linhasCarrinho);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(8);
    l->addWidget(m_linhasCarrinho);

    auto* caixaTotal = new QFrame(m_cardCarrinho);
    caixaTotal->setObjectName(QStringLiteral("caixaTotalVenda"));
    caixaTotal->setStyleSheet(QStringLiteral("QFrame#caixaTotalVenda { background: #EEF2FF; border-radius: 10px; }"));
    auto* lt = new QHBoxLayout(caixaTotal);
    lt->setContentsMargins(12, 10, 12, 10);
    lt->addWidget(PageParts::label(QStringLiteral("Total"), 12, QFont::Bold, QColor(0x0B, 0x17, 0x39), caixaTotal), 1);
    m_total = PageParts::label(moeda(0), 14, QFont::Bold, QColor(0x24, 0x55, 0xE6), caixaTotal);
    m_total->setObjectName(QStringLiteral("totalVenda"));
    lt->addWidget(m_total);
    l->addWidget(caixaTotal);

    m_salvar = new BusyButton(QStringLiteral("Finalizar venda"), m_cardCarrinho);
    m_salvar->setObjectName(QStringLiteral("salvarVenda"));
    m_salvar->setIcon(MaterialIcon::icon(QStringLiteral("check"), Qt::white));
    Theme::markPrimary(m_salvar);
    m_salvar->setMinimumHeight(42);
    l->addWidget(m_salvar);
    l->addStretch(1);
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvarVenda(); });

    m_meio->addWidget(m_cardCatalogo, 6);
    m_meio->addWidget(m_cardCarrinho, 5);
    raiz->addLayout(m_meio);

    m_cardHistorico =
        secao(m_conteudo, QStringLiteral("Vendas finalizadas"), QStringLiteral("cardVendasFinalizadas"), &l, nullptr);
    raiz->addWidget(m_cardHistorico);
    raiz->addStretch(1);

    montarTudo();
    // Sales saved on the device and sent since leave the pending list. The whole screen (stock, finished sales,
    // offline copy) reads again only while no sale is being put together or saved: a reload must not disturb one.
    SyncReload::install(this, [this] {
        if (m_salvando || !m_carrinho.vazio() || m_vendaEditada || m_pendenteEditada)
            carregarVendasOffline();
        else
            carregarTudo();
    });
    QTimer::singleShot(0, this, [this] { carregarTudo(); });
}

VendaRapidaPage::~VendaRapidaPage() = default;

void VendaRapidaPage::answerCancelReasonForTests(std::optional<QString> motivo)
{
    respostasMotivo().push_back(std::move(motivo));
}

void VendaRapidaPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (m_tutorialPedido)
        return;
    m_tutorialPedido = true;
    QPointer<VendaRapidaPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            showAppTutorial(self, passosTutorial(), QStringLiteral("Como fazer uma venda rápida"),
                            QStringLiteral("venda_rapida"), false);
    });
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
    const bool linhaUnica = (janela ? janela->width() : width()) >= kLarguraLinhaUnica;
    if (linhaUnica != m_linhaUnica) {
        m_linhaUnica = linhaUnica;
        montarLinhasCarrinho();
    }
}

QCoro::Task<void> VendaRapidaPage::carregarTudo()
{
    QPointer<VendaRapidaPage> self(this);
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    m_carregando = true;
    m_stack->setCurrentIndex(0);
    QString erro;
    QJsonObject usuario;
    QJsonObject flags;
    QList<QJsonArray> tabelas;
    QString empresa;
    try {
        AuthService auth;
        const auto registro = co_await auth.getEmpresaUsuarioLogado();
        empresa = registro ? idTexto(registro->value(QStringLiteral("empresa_id"))) : QString();
        if (empresa.isEmpty())
            throw std::runtime_error("Exception: Empresa do usuário não encontrada.");
        usuario = *registro;
        flags = co_await FormConfigService::load(QStringLiteral("vendaRapida"));
        auto& sb = sb::SupabaseClient::instance();
        auto ler = [&](const QString& tabela, const QString& colunas, const QString& ordem, bool asc, int limite) {
            auto q = sb.from(tabela);
            q.select(colunas)
                .eq(QStringLiteral("empresa_id"), empresa)
                .eq(QStringLiteral("ativo"), true)
                .order(ordem, asc, false);
            if (limite > 0)
                q.limit(limite);
            return q.execute();
        };
        std::vector<QCoro::Task<QJsonArray>> leituras;
        leituras.push_back(ler(QStringLiteral("produtos"),
                               QStringLiteral("id, nome, codigo_interno, unidade, preco_venda, estoque_atual, ativo"),
                               QStringLiteral("nome"), true, 0));
        leituras.push_back(ler(QStringLiteral("clientes"), QStringLiteral("id, nome, telefone, ativo"),
                               QStringLiteral("nome"), true, 0));
        leituras.push_back(
            ler(QStringLiteral("formas_pagamento"), QStringLiteral("id, nome"), QStringLiteral("nome"), true, 0));
        leituras.push_back(ler(QStringLiteral("servicos"), QStringLiteral("id, nome, valor_padrao, ativo"),
                               QStringLiteral("nome"), true, 0));
        leituras.push_back(ler(QStringLiteral("vendas_balcao"),
                               QStringLiteral("id,cliente_id,vendedor_id,forma_pagamento_id,valor_total,observacao,"
                                              "data_venda,ativo,estoque_estornado,venda_balcao_itens(id,produto_id,"
                                              "servico_id,quantidade,valor_unitario,valor_total)"),
                               QStringLiteral("data_venda"), false, 100));
        tabelas = co_await Leituras::todas(std::move(leituras));
        if (!self || !carga.atual())
            co_return;
        QJsonObject cache{
            {QStringLiteral("empresa_usuario"), usuario}, {QStringLiteral("produtos"), tabelas[0]},
            {QStringLiteral("clientes"), tabelas[1]},     {QStringLiteral("formas_pagamento"), tabelas[2]},
            {QStringLiteral("servicos"), tabelas[3]},     {QStringLiteral("vendas"), tabelas[4]}};
        co_await OfflineService::instance().saveCache(kCache, cache, empresa);
    } catch (const std::exception& e) {
        erro = textoErro(e);
    }
    if (!self || !carga.atual())
        co_return;
    if (erro.isEmpty()) {
        m_empresaId = empresa;
        aplicarCarga(usuario, flags, tabelas);
    } else {
        OfflineService& offline = OfflineService::instance();
        std::optional<QJsonObject> cache;
        QString resolvida;
        try {
            resolvida = co_await offline.resolveEmpresaId([]() -> QCoro::Task<QString> {
                AuthService auth;
                co_return co_await auth.getEmpresaIdUsuarioLogado();
            });
            if (!resolvida.isEmpty())
                cache = co_await offline.loadCache(kCache, resolvida);
        } catch (const std::exception&) {
            cache.reset();
        }
        if (!self || !carga.atual())
            co_return;
        if (!cache) {
            m_carregando = false;
            montarTudo();
            mensagem(QStringLiteral("Sem conexao e sem dados de venda neste aparelho."));
        } else {
            const QJsonObject f = co_await FormConfigService::load(QStringLiteral("vendaRapida"));
            if (!self || !carga.atual())
                co_return;
            m_empresaId = resolvida;
            aplicarCarga(
                cache->value(QStringLiteral("empresa_usuario")).toObject(), f,
                {cache->value(QStringLiteral("produtos")).toArray(), cache->value(QStringLiteral("clientes")).toArray(),
                 cache->value(QStringLiteral("formas_pagamento")).toArray(),
                 cache->value(QStringLiteral("servicos")).toArray(), cache->value(QStringLiteral("vendas")).toArray()});
            offline.markServerUnavailable(erro);
            mensagem(QStringLiteral("Venda rapida carregada no modo offline."));
        }
    }
    co_await carregarVendasOffline();
    if (self && carga.atual())
        emit carregamentoConcluido();
}

void VendaRapidaPage::aplicarCarga(const QJsonObject& usuario, const QJsonObject& flags,
                                   const QList<QJsonArray>& tabelas)
{
    m_vendedorId = idTexto(usuario.value(QStringLiteral("id")));
    m_produtos = objetos(tabelas.value(0));
    m_clientes = objetos(tabelas.value(1));
    m_formas = objetos(tabelas.value(2));
    m_servicos = objetos(tabelas.value(3));
    m_vendas = objetos(tabelas.value(4));
    m_flags = flags;
    m_carregando = false;
    montarTudo();
}

QCoro::Task<void> VendaRapidaPage::carregarVendasOffline()
{
    QPointer<VendaRapidaPage> self(this);
    QJsonArray pendentes;
    try {
        pendentes = co_await OfflineService::instance().pendingOperations(kRecurso);
    } catch (const std::exception&) {
        co_return;
    }
    if (!self)
        co_return;
    m_pendentes = pendentes;
    montarPendentes();
}

std::optional<QJsonObject> VendaRapidaPage::linhaPorId(const QList<QJsonObject>& lista, const QString& id) const
{
    if (id.isEmpty())
        return std::nullopt;
    for (const QJsonObject& o : lista)
        if (idTexto(o.value(QStringLiteral("id"))) == id)
            return o;
    return std::nullopt;
}

void VendaRapidaPage::montarTudo()
{
    m_stack->setCurrentIndex(m_carregando ? 0 : 1);
    montarPendentes();
    montarCatalogo();
    montarCarrinho();
    montarHistorico();
    aplicarLayout();
}

void VendaRapidaPage::montarCatalogo()
{
    m_tituloCatalogo->setText(tituloCatalogo(m_flags));
    montarListaCatalogo();
}

void VendaRapidaPage::montarListaCatalogo()
{
    auto* l = static_cast<QVBoxLayout*>(m_listaCatalogo->layout());
    limparLayout(l);
    const bool produtos = flag(m_flags, QStringLiteral("permitirProdutos"));
    const bool servicos = flag(m_flags, QStringLiteral("permitirServicos"));
    if (!produtos && !servicos) {
        auto* t = new QLabel(QStringLiteral("Nenhum tipo de item foi habilitado."), m_listaCatalogo);
        t->setObjectName(QStringLiteral("catalogoDesabilitado"));
        l->addWidget(t);
        return;
    }
    auto lista = [&](const QList<QJsonObject>& itens, bool produto, const QString& titulo, const QString& vazio) {
        if (produtos && servicos)
            l->addWidget(PageParts::label(titulo, 12, QFont::Bold, QColor(0x33, 0x41, 0x55), m_listaCatalogo));
        if (itens.isEmpty()) {
            auto* t = new QLabel(vazio, m_listaCatalogo);
            t->setObjectName(produto ? QStringLiteral("semProdutos") : QStringLiteral("semServicos"));
            l->addWidget(t);
            return;
        }
        auto* caixa = new QScrollArea(m_listaCatalogo);
        caixa->setObjectName(produto ? QStringLiteral("listaProdutos") : QStringLiteral("listaServicos"));
        caixa->setFrameShape(QFrame::NoFrame);
        caixa->setWidgetResizable(true);
        caixa->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        caixa->setVerticalScrollBarPolicy(itens.size() > 3 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        caixa->setFixedHeight(static_cast<int>(std::min<qsizetype>(itens.size(), 3)) * kAlturaItem);
        auto* dentro = new QWidget(caixa);
        auto* ld = new QVBoxLayout(dentro);
        ld->setContentsMargins(0, 0, 0, 0);
        ld->setSpacing(0);
        for (const QJsonObject& row : itens) {
            auto* tile = new QFrame(dentro);
            tile->setObjectName(produto ? QStringLiteral("tileProduto") : QStringLiteral("tileServico"));
            tile->setFixedHeight(kAlturaItem);
            tile->setStyleSheet(
                QStringLiteral("QFrame#%1 { border-bottom: 1px solid #EEF2F7; }").arg(tile->objectName()));
            auto* lt = new QHBoxLayout(tile);
            lt->setContentsMargins(6, 6, 6, 6);
            auto* icone = new QLabel(tile);
            icone->setPixmap(MaterialIcon::icon(produto ? QStringLiteral("inventory_2") : QStringLiteral("build"),
                                                QColor(0x24, 0x55, 0xE6))
                                 .pixmap(24, 24));
            lt->addWidget(icone);
            auto* textos = new QVBoxLayout;
            textos->setSpacing(2);
            const QJsonValue nomeV = row.value(QStringLiteral("nome"));
            const QString nome =
                nomeV.isString() ? nomeV.toString() : (produto ? QStringLiteral("Produto") : QStringLiteral("Serviço"));
            auto* n = PageParts::label(nome, 10.5, QFont::Bold, QColor(0x0B, 0x17, 0x39), tile);
            n->setObjectName(QStringLiteral("nomeItemCatalogo"));
            n->setMinimumWidth(1);
            textos->addWidget(n);
            QString info;
            if (produto) {
                QStringList partes;
                const QString codigo = row.value(QStringLiteral("codigo_interno")).toString().trimmed();
                if (!codigo.isEmpty())
                    partes << QStringLiteral("Cód.: ") + codigo;
                partes << QStringLiteral("Venda: ") + moeda(NumeroBr::valor(row.value(QStringLiteral("preco_venda"))));
                partes << QStringLiteral("Estoque: ") + QString::number(std::llround(NumeroBr::valor(
                                                            row.value(QStringLiteral("estoque_atual")))));
                info = partes.join(QStringLiteral("  |  "));
            } else {
                info = QStringLiteral("Valor: ") + moeda(NumeroBr::valor(row.value(QStringLiteral("valor_padrao"))));
            }
            auto* i = PageParts::label(info, 9, QFont::Normal, QColor(0x64, 0x74, 0x8B), tile);
            i->setObjectName(QStringLiteral("infoItemCatalogo"));
            i->setMinimumWidth(1);
            textos->addWidget(i);
            lt->addLayout(textos, 1);
            auto* add = new QPushButton(MaterialIcon::icon(QStringLiteral("add")), QStringLiteral("Adicionar"), tile);
            add->setObjectName(QStringLiteral("adicionarItem"));
            lt->addWidget(add);
            connect(add, &QPushButton::clicked, this, [this, row, produto] {
                if (produto)
                    adicionarProduto(row);
                else
                    adicionarServico(row);
            });
            ld->addWidget(tile);
        }
        caixa->setWidget(dentro);
        l->addWidget(caixa);
    };
    if (produtos)
        lista(produtosFiltrados(m_produtos, m_busca->text()), true, QStringLiteral("Produtos"),
              QStringLiteral("Nenhum produto encontrado."));
    if (servicos)
        lista(servicosFiltrados(m_servicos, m_busca->text()), false, QStringLiteral("Serviços"),
              QStringLiteral("Nenhum serviço encontrado."));
}

void VendaRapidaPage::preencherCombos()
{
    m_cliente->clear();
    m_cliente->addItem(QStringLiteral("Consumidor final"), QString());
    for (const QJsonObject& c : m_clientes)
        m_cliente->addItem(c.value(QStringLiteral("nome")).toString(), idTexto(c.value(QStringLiteral("id"))));
    m_forma->clear();
    m_forma->addItem(QStringLiteral("Não informada"), QString());
    for (const QJsonObject& f : m_formas)
        m_forma->addItem(f.value(QStringLiteral("nome")).toString(), idTexto(f.value(QStringLiteral("id"))));
    // A selection kept by an edit but no longer loaded still shows as selected, so it is not lost on save.
    if (!m_clienteId.isEmpty() && m_cliente->findData(m_clienteId) < 0)
        m_cliente->addItem(QStringLiteral("Cliente inativo"), m_clienteId);
    if (!m_formaId.isEmpty() && m_forma->findData(m_formaId) < 0)
        m_forma->addItem(QStringLiteral("Forma inativa"), m_formaId);
    m_cliente->setCurrentIndex(std::max(0, m_cliente->findData(m_clienteId)));
    m_forma->setCurrentIndex(std::max(0, m_forma->findData(m_formaId)));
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

void VendaRapidaPage::montarCarrinho()
{
    const bool editando = m_vendaEditada.has_value();
    m_tituloCarrinho->setText(editando ? QStringLiteral("Editar venda") : QStringLiteral("Venda"));
    m_banner->setVisible(editando);
    const bool cliente = flag(m_flags, QStringLiteral("cliente"));
    const bool forma = flag(m_flags, QStringLiteral("formaPagamento"));
    m_linhaCombos->setVisible(cliente || forma);
    m_cliente->parentWidget()->setVisible(cliente);
    m_forma->parentWidget()->setVisible(forma);
    m_observacao->parentWidget()->setVisible(flag(m_flags, QStringLiteral("observacao")));
    preencherCombos();
    m_salvar->setText(editando ? QStringLiteral("Salvar alterações") : QStringLiteral("Finalizar venda"));
    montarLinhasCarrinho();
}

void VendaRapidaPage::montarLinhasCarrinho()
{
    auto* l = static_cast<QVBoxLayout*>(m_linhasCarrinho->layout());
    limparLayout(l);
    if (m_carrinho.vazio()) {
        auto* vazio = new QLabel(QStringLiteral("Nenhum produto adicionado."), m_linhasCarrinho);
        vazio->setObjectName(QStringLiteral("carrinhoVazio"));
        vazio->setAlignment(Qt::AlignCenter);
        vazio->setMinimumHeight(60);
        vazio->setStyleSheet(QStringLiteral("background: #F8FAFC; border-radius: 10px; color: #64748B;"));
        l->addWidget(vazio);
    }
    for (int k = 0; k < m_carrinho.itens().size(); ++k) {
        const ItemVenda& item = m_carrinho.itens()[k];
        auto* linha = new QFrame(m_linhasCarrinho);
        linha->setObjectName(QStringLiteral("linhaCarrinho"));
        linha->setStyleSheet(
            QStringLiteral("QFrame#linhaCarrinho { border: 1px solid #E2E8F0; border-radius: 10px; }"));
        auto* lv = new QVBoxLayout(linha);
        lv->setContentsMargins(10, 8, 10, 8);
        auto* topo = new QHBoxLayout;
        auto* nome = PageParts::label(item.nome(), 10.5, QFont::Bold, QColor(0x0B, 0x17, 0x39), linha);
        nome->setMinimumWidth(1);
        topo->addWidget(nome, 1);
        auto* excluir = new QToolButton(linha);
        excluir->setObjectName(QStringLiteral("removerItemCarrinho"));
        excluir->setIcon(MaterialIcon::icon(QStringLiteral("delete"), QColor(0xD3, 0x2F, 0x2F)));
        excluir->setAutoRaise(true);
        topo->addWidget(excluir);
        lv->addLayout(topo);

        auto* preco = new QLineEdit(item.precoTexto, linha);
        preco->setObjectName(QStringLiteral("precoItemCarrinho"));
        preco->setProperty("indice", k);
        preco->setMinimumHeight(36);
        auto* prefixo = new QLabel(QStringLiteral("R$ "), preco);
        prefixo->setStyleSheet(QStringLiteral("color: #64748B; background: transparent;"));
        preco->setTextMargins(prefixo->sizeHint().width() + 4, 0, 0, 0);
        prefixo->move(8, 9);
        auto* erroPreco = new QLabel(linha);
        erroPreco->setObjectName(QStringLiteral("erroPrecoItem"));
        erroPreco->setStyleSheet(QStringLiteral("color: #D32F2F;"));
        erroPreco->setVisible(false);
        auto* campoPreco = PageParts::labeledField(QStringLiteral("Preço unit."), preco, erroPreco, linha);

        auto* qtd = new QWidget(linha);
        auto* lq = new QHBoxLayout(qtd);
        lq->setContentsMargins(0, 0, 0, 0);
        auto* menos = PageParts::iconButton(QStringLiteral("remove"), QStringLiteral("Diminuir quantidade"),
                                            QStringLiteral("diminuirQuantidade"), qtd);
        auto* valorQtd = PageParts::label(QString::number(std::llround(item.quantidade)), 11, QFont::Bold,
                                          QColor(0x0B, 0x17, 0x39), qtd);
        valorQtd->setObjectName(QStringLiteral("quantidadeItem"));
        auto* mais = PageParts::iconButton(QStringLiteral("add"), QStringLiteral("Aumentar quantidade"),
                                           QStringLiteral("aumentarQuantidade"), qtd);
        lq->addWidget(menos);
        lq->addWidget(valorQtd);
        lq->addWidget(mais);
        auto* total = PageParts::label(QStringLiteral("Total: ") + moeda(item.total()), 10, QFont::Bold,
                                       QColor(0x33, 0x41, 0x55), linha);
        total->setObjectName(QStringLiteral("totalItemCarrinho"));
        total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        total->setWordWrap(true);

        if (m_linhaUnica) {
            auto* r = new QHBoxLayout;
            campoPreco->setFixedWidth(140);
            r->addWidget(campoPreco);
            r->addWidget(qtd);
            r->addWidget(total, 1);
            lv->addLayout(r);
        } else {
            lv->addWidget(campoPreco);
            auto* r = new QHBoxLayout;
            r->addWidget(qtd);
            r->addWidget(total, 1);
            lv->addLayout(r);
        }
        connect(excluir, &QToolButton::clicked, this, [this, k] { removerItem(k); });
        connect(menos, &QToolButton::clicked, this, [this, k] { alterarQuantidade(k, -1); });
        connect(mais, &QToolButton::clicked, this, [this, k] { alterarQuantidade(k, 1); });
        connect(preco, &QLineEdit::textChanged, this, [this, k, total, erroPreco](const QString& t) {
            if (k >= m_carrinho.itens().size())
                return;
            ItemVenda& i = m_carrinho.itens()[k];
            i.precoTexto = t;
            PageParts::setError(erroPreco, i.erroPreco());
            total->setText(QStringLiteral("Total: ") + moeda(i.total()));
            atualizarTotais();
        });
        l->addWidget(linha);
    }
    atualizarTotais();
}

void VendaRapidaPage::atualizarTotais()
{
    m_total->setText(moeda(m_carrinho.total()));
}

void VendaRapidaPage::setPrecoTexto(int indice, const QString& texto)
{
    const auto campos = m_linhasCarrinho->findChildren<QLineEdit*>(QStringLiteral("precoItemCarrinho"));
    for (QLineEdit* c : campos)
        if (c->property("indice").toInt() == indice)
            c->setText(texto);
}

void VendaRapidaPage::adicionarProduto(const QJsonObject& row)
{
    const QString recusa = m_carrinho.adicionarProduto(row);
    if (!recusa.isEmpty()) {
        mensagem(recusa);
        return;
    }
    if (m_carrinho.itens().size() == 1 && m_documentoId.isEmpty()) {
        m_documentoId = OfflineService::createLocalUuid();
        m_operacaoId = OfflineService::createLocalUuid();
    }
    montarLinhasCarrinho();
}

void VendaRapidaPage::adicionarServico(const QJsonObject& row)
{
    m_carrinho.adicionarServico(row);
    if (m_carrinho.itens().size() == 1 && m_documentoId.isEmpty()) {
        m_documentoId = OfflineService::createLocalUuid();
        m_operacaoId = OfflineService::createLocalUuid();
    }
    montarLinhasCarrinho();
}

void VendaRapidaPage::alterarQuantidade(int indice, int passo)
{
    const QString recusa = m_carrinho.alterarQuantidade(indice, passo);
    if (!recusa.isEmpty()) {
        mensagem(recusa);
        return;
    }
    if (m_carrinho.vazio() && !m_vendaEditada && !m_pendenteEditada)
        m_documentoId.clear(), m_operacaoId.clear();
    montarLinhasCarrinho();
}

void VendaRapidaPage::removerItem(int indice)
{
    m_carrinho.remover(indice);
    if (m_carrinho.vazio() && !m_vendaEditada && !m_pendenteEditada)
        m_documentoId.clear(), m_operacaoId.clear();
    montarLinhasCarrinho();
}

void VendaRapidaPage::limparCarrinho()
{
    m_carrinho.limpar();
    m_clienteId.clear();
    m_formaId.clear();
    m_observacao->clear();
    m_documentoId.clear();
    m_operacaoId.clear();
}

void VendaRapidaPage::setSalvando(bool s)
{
    m_salvando = s;
    m_salvar->setBusy(s, QStringLiteral("Salvando..."));
}

QCoro::Task<void> VendaRapidaPage::salvarVenda()
{
    QPointer<VendaRapidaPage> self(this);
    co_await salvar();
    if (self)
        emit salvamentoConcluido();
}

QCoro::Task<void> VendaRapidaPage::salvar()
{
    if (m_salvando)
        co_return;
    QPointer<VendaRapidaPage> self(this);
    if (m_empresaId.isEmpty()) {
        mensagem(QStringLiteral("Empresa não identificada."));
        co_return;
    }
    if (m_carrinho.vazio()) {
        mensagem(QStringLiteral("Adicione pelo menos um produto."));
        co_return;
    }
    if (m_carrinho.precoInvalido() >= 0) {
        mensagem(QStringLiteral("Informe um preço válido para ") +
                 m_carrinho.itens()[m_carrinho.precoInvalido()].nome() + QStringLiteral("."));
        co_return;
    }
    OfflineService& offline = OfflineService::instance();
    setSalvando(true);
    const QJsonArray linhas = m_carrinho.linhas();
    const QString observacao = m_observacao->text().trimmed();
    QString erro;
    bool semConexao = false;
    try {
        if (m_vendaEditada) {
            if (offline.isOffline()) {
                mensagem(QStringLiteral("Conecte-se à internet para editar uma venda já finalizada."));
                setSalvando(false);
                co_return;
            }
            QJsonObject params;
            params.insert(QStringLiteral("p_venda_id"), idTexto(m_vendaEditada->value(QStringLiteral("id"))));
            params.insert(QStringLiteral("p_cliente_id"),
                          m_clienteId.isEmpty() ? QJsonValue() : QJsonValue(m_clienteId));
            params.insert(QStringLiteral("p_forma_pagamento_id"),
                          m_formaId.isEmpty() ? QJsonValue() : QJsonValue(m_formaId));
            params.insert(QStringLiteral("p_observacao"), observacao);
            params.insert(QStringLiteral("p_itens"), linhas);
            co_await sb::SupabaseClient::instance().rpc(QStringLiteral("editar_venda_rapida_configuravel"), params);
            if (!self)
                co_return;
            cancelarEdicaoVenda();
            mensagem(QStringLiteral("Venda atualizada e estoque recalculado com sucesso."));
            co_await carregarTudo();
            if (self)
                setSalvando(false);
            co_return;
        }
        if (offline.isOffline() || m_pendenteEditada) {
            co_await salvarNoAparelho(linhas);
            co_return;
        }
        if (m_documentoId.isEmpty()) {
            m_documentoId = OfflineService::createLocalUuid();
            m_operacaoId = OfflineService::createLocalUuid();
        }
        QJsonObject params;
        params.insert(QStringLiteral("p_empresa_id"), m_empresaId);
        params.insert(QStringLiteral("p_cliente_id"), m_clienteId.isEmpty() ? QJsonValue() : QJsonValue(m_clienteId));
        params.insert(QStringLiteral("p_vendedor_id"),
                      m_vendedorId.isEmpty() ? QJsonValue() : QJsonValue(m_vendedorId));
        params.insert(QStringLiteral("p_forma_pagamento_id"),
                      m_formaId.isEmpty() ? QJsonValue() : QJsonValue(m_formaId));
        params.insert(QStringLiteral("p_observacao"), observacao);
        params.insert(QStringLiteral("p_itens"), linhas);
        params.insert(QStringLiteral("p_venda_id"), m_documentoId);
        params.insert(QStringLiteral("p_operacao_id"), m_operacaoId);
        co_await sb::SupabaseClient::instance().rpc(QStringLiteral("registrar_venda_rapida_configuravel"), params);
        if (!self)
            co_return;
        QJsonArray recibo;
        for (const ItemVenda& i : m_carrinho.itens())
            recibo.append(QJsonObject{{QStringLiteral("nome"), i.nome()},
                                      {QStringLiteral("codigo"), i.codigo()},
                                      {QStringLiteral("quantidade"), i.quantidade},
                                      {QStringLiteral("valor_unitario"), i.preco().value_or(0)},
                                      {QStringLiteral("valor_total"), i.total()}});
        const QJsonObject cliente = linhaPorId(m_clientes, m_clienteId).value_or(QJsonObject());
        const QJsonObject forma = linhaPorId(m_formas, m_formaId).value_or(QJsonObject());
        const double total = m_carrinho.total();
        limparCarrinho();
        m_busca->clear();
        montarCarrinho();
        mensagem(QStringLiteral("Venda rápida salva com sucesso."));
        const bool gerar = co_await Dialogs::confirm(this, QStringLiteral("Venda salva"),
                                                     QStringLiteral("Deseja gerar o recibo desta venda?"),
                                                     QStringLiteral("Gerar recibo"), QStringLiteral("Nao"));
        if (!self)
            co_return;
        if (gerar)
            co_await gerarRecibo(cliente, forma, recibo, observacao, total);
        if (!self)
            co_return;
        co_await carregarTudo();
    } catch (const std::exception& e) {
        erro = textoErro(e);
        semConexao = offline.shouldQueue(e);
    }
    if (!self)
        co_return;
    setSalvando(false);
    if (!erro.isEmpty()) {
        if (offline.isOffline() || semConexao) {
            offline.markServerUnavailable(erro);
            mensagem(QStringLiteral("Conexao perdida. Pressione salvar novamente para guardar no aparelho."));
        } else {
            mensagem(QStringLiteral("Erro ao salvar venda: ") + erro);
        }
    }
}

QCoro::Task<void> VendaRapidaPage::salvarNoAparelho(QJsonArray linhas)
{
    QPointer<VendaRapidaPage> self(this);
    OfflineService& offline = OfflineService::instance();
    const QJsonObject anterior =
        m_pendenteEditada ? m_pendenteEditada->value(QStringLiteral("data")).toObject() : QJsonObject();
    auto idDe = [&](const char* chave, const QString& proprio) {
        const QString v = idTexto(anterior.value(QLatin1String(chave)));
        if (!v.isEmpty())
            return v;
        return proprio.isEmpty() ? OfflineService::createLocalUuid() : proprio;
    };
    // A pending sale keeps its own ids; a new one the ids its cart was given (sent once already, maybe).
    const QString operacao = idDe("operacao_id", m_pendenteEditada ? QString() : m_operacaoId);
    const QString documento = idDe("documento_id", m_pendenteEditada ? QString() : m_documentoId);
    const QJsonObject payload{
        {QStringLiteral("operacao_id"), operacao},
        {QStringLiteral("documento_id"), documento},
        {QStringLiteral("empresa_id"), m_empresaId},
        {QStringLiteral("cliente_id"), m_clienteId.isEmpty() ? QJsonValue() : QJsonValue(m_clienteId)},
        {QStringLiteral("vendedor_id"), m_vendedorId.isEmpty() ? QJsonValue() : QJsonValue(m_vendedorId)},
        {QStringLiteral("forma_pagamento_id"), m_formaId.isEmpty() ? QJsonValue() : QJsonValue(m_formaId)},
        {QStringLiteral("observacao"), m_observacao->text().trimmed()},
        {QStringLiteral("itens"), linhas},
        {QStringLiteral("controla_estoque"), true}};
    if (m_pendenteEditada) {
        const qint64 fila = static_cast<qint64>(m_pendenteEditada->value(QStringLiteral("id")).toDouble());
        int mudou = co_await offline.updatePendingOperation(payload, fila);
        // The row is being sent: wait for that send to end, then try again.
        while (mudou == 0 && offline.isSynchronizing()) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
            mudou = co_await offline.updatePendingOperation(payload, fila);
        }
        // Already sent: the edit goes again under the same operation id, applied as an edit of that sale.
        if (mudou == 0)
            co_await offline.enqueue(payload, m_empresaId, QStringLiteral("SALVAR"), operacao, kRecurso);
    } else {
        co_await offline.enqueue(payload, m_empresaId, QStringLiteral("SALVAR"), operacao, kRecurso);
    }
    if (!self)
        co_return;
    limparCarrinho();
    m_busca->clear();
    m_pendenteEditada.reset();
    montarCarrinho();
    const bool online = !offline.isOffline();
    mensagem(online ? QStringLiteral("Venda pendente atualizada. Sincronizando novamente.")
                    : QStringLiteral("Venda salva no aparelho. O estoque sera validado ao sincronizar."));
    co_await carregarVendasOffline();
    if (online && self) {
        co_await offline.synchronizePending();
        if (self)
            co_await carregarVendasOffline();
    }
    if (!self)
        co_return;
    setSalvando(false);
}

void VendaRapidaPage::montarPendentes()
{
    auto* l = static_cast<QVBoxLayout*>(m_cardPendentes->layout());
    while (l->count() > 1) {
        QLayoutItem* item = l->takeAt(1);
        if (item->widget())
            descartar(item->widget());
        delete item;
    }
    m_cardPendentes->setVisible(!m_pendentes.isEmpty() && !m_carregando);
    for (const QJsonValue& v : m_pendentes) {
        const QJsonObject row = v.toObject();
        const bool erro = row.value(QStringLiteral("status")).toString() == QLatin1String("ERRO");
        auto* e = new QFrame(m_cardPendentes);
        e->setObjectName(QStringLiteral("vendaPendente"));
        e->setProperty("status", row.value(QStringLiteral("status")).toString());
        e->setStyleSheet(
            QStringLiteral("QFrame#vendaPendente { border: 1px solid %1; border-radius: 10px; background: %2; }")
                .arg(erro ? QStringLiteral("#EF9A9A") : QStringLiteral("#E2E8F0"),
                     erro ? QStringLiteral("#FFF5F5") : QStringLiteral("#FAFBFD")));
        auto* le = new QHBoxLayout(e);
        le->setContentsMargins(10, 8, 10, 8);
        auto* icone = new QLabel(e);
        icone->setObjectName(QStringLiteral("iconePendente"));
        icone->setProperty("nomeIcone", erro ? QStringLiteral("cloud_off") : QStringLiteral("cloud_upload"));
        icone->setPixmap(MaterialIcon::icon(erro ? QStringLiteral("cloud_off") : QStringLiteral("cloud_upload"),
                                            erro ? QColor(0xD3, 0x2F, 0x2F) : QColor(0x24, 0x55, 0xE6))
                             .pixmap(24, 24));
        le->addWidget(icone);
        auto* textos = new QVBoxLayout;
        auto* t = PageParts::label(tituloPendente(row.value(QStringLiteral("data")).toObject()), 10.5, QFont::Bold,
                                   QColor(0x0B, 0x17, 0x39), e);
        t->setObjectName(QStringLiteral("tituloPendente"));
        textos->addWidget(t);
        auto* s = PageParts::label(erro ? QStringLiteral("Falha ao sincronizar. Revise estoque e tente novamente.")
                                        : QStringLiteral("Salva neste aparelho"),
                                   9, QFont::Normal, erro ? QColor(0xC6, 0x28, 0x28) : QColor(0x64, 0x74, 0x8B), e);
        s->setObjectName(QStringLiteral("subtituloPendente"));
        s->setWordWrap(true);
        textos->addWidget(s);
        // The backend's own reason, so the user knows what to change.
        const QString motivo = row.value(QStringLiteral("ultimo_erro")).toString().trimmed();
        if (erro && !motivo.isEmpty()) {
            auto* m = PageParts::label(motivo, 9, QFont::Normal, QColor(0xC6, 0x28, 0x28), e);
            m->setObjectName(QStringLiteral("motivoPendente"));
            m->setWordWrap(true);
            textos->addWidget(m);
        }
        le->addLayout(textos, 1);
        auto* editar = PageParts::iconButton(QStringLiteral("edit"), QStringLiteral("Editar antes de sincronizar"),
                                             QStringLiteral("editarPendente"), e);
        auto* descartar =
            PageParts::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Descartar venda pendente"),
                                  QStringLiteral("descartarPendente"), e);
        le->addWidget(editar);
        le->addWidget(descartar);
        connect(editar, &QToolButton::clicked, this, [this, row] { editarVendaOffline(row); });
        connect(descartar, &QToolButton::clicked, this, [this, row] { excluirVendaOffline(row); });
        l->addWidget(e);
    }
}

void VendaRapidaPage::montarHistorico()
{
    auto* l = static_cast<QVBoxLayout*>(m_cardHistorico->layout());
    while (l->count() > 1) {
        QLayoutItem* item = l->takeAt(1);
        if (item->widget())
            descartar(item->widget());
        delete item;
    }
    if (m_vendas.isEmpty()) {
        auto* vazio = new QLabel(QStringLiteral("Nenhuma venda finalizada encontrada."), m_cardHistorico);
        vazio->setObjectName(QStringLiteral("semVendasFinalizadas"));
        l->addWidget(vazio);
        return;
    }
    const QString editada = m_vendaEditada ? idTexto(m_vendaEditada->value(QStringLiteral("id"))) : QString();
    for (const QJsonObject& venda : m_vendas) {
        const QString id = idTexto(venda.value(QStringLiteral("id")));
        const bool destaque = !editada.isEmpty() && id == editada;
        auto* e = new QFrame(m_cardHistorico);
        e->setObjectName(QStringLiteral("vendaFinalizada"));
        e->setProperty("editada", destaque);
        e->setStyleSheet(
            QStringLiteral("QFrame#vendaFinalizada { border: 1px solid %1; border-radius: 10px; background: %2; }")
                .arg(destaque ? QStringLiteral("#3F51B5") : QStringLiteral("#E0E0E0"),
                     destaque ? QStringLiteral("#E8EAF6") : QStringLiteral("#FAFAFA")));
        auto* le = new QHBoxLayout(e);
        le->setContentsMargins(10, 8, 10, 8);
        auto* avatar = new QLabel(e);
        avatar->setPixmap(MaterialIcon::icon(QStringLiteral("point_of_sale"), QColor(0x3F, 0x51, 0xB5)).pixmap(24, 24));
        le->addWidget(avatar);
        const auto cliente = linhaPorId(m_clientes, idTexto(venda.value(QStringLiteral("cliente_id"))));
        const QString nome =
            cliente ? cliente->value(QStringLiteral("nome")).toString() : QStringLiteral("Consumidor final");
        auto* textos = new QVBoxLayout;
        auto* t = PageParts::label(nome + QStringLiteral(" • ") +
                                       moeda(NumeroBr::valor(venda.value(QStringLiteral("valor_total")))),
                                   10.5, QFont::Bold, QColor(0x0B, 0x17, 0x39), e);
        t->setObjectName(QStringLiteral("tituloVendaFinalizada"));
        t->setMinimumWidth(1);
        textos->addWidget(t);
        auto* s =
            PageParts::label(QStringLiteral("Venda ") + idCurto(venda.value(QStringLiteral("id"))) +
                                 QStringLiteral(" • ") + formatarDataVenda(venda.value(QStringLiteral("data_venda"))),
                             9, QFont::Normal, QColor(0x75, 0x75, 0x75), e);
        s->setObjectName(QStringLiteral("subtituloVendaFinalizada"));
        textos->addWidget(s);
        le->addLayout(textos, 1);
        auto* editar = PageParts::iconButton(QStringLiteral("edit"), QStringLiteral("Editar venda"),
                                             QStringLiteral("editarVendaFinalizada"), e);
        auto* cancelar =
            PageParts::iconButton(QStringLiteral("cancel"), QStringLiteral("Cancelar venda e devolver estoque"),
                                  QStringLiteral("cancelarVendaFinalizada"), e);
        cancelar->setIcon(MaterialIcon::icon(QStringLiteral("cancel"), QColor(0xD3, 0x2F, 0x2F)));
        le->addWidget(editar);
        le->addWidget(cancelar);
        connect(editar, &QToolButton::clicked, this, [this, venda] { editarVenda(venda); });
        connect(cancelar, &QToolButton::clicked, this, [this, venda] { cancelarVenda(venda); });
        l->addWidget(e);
    }
}

std::optional<Carrinho> VendaRapidaPage::carrinhoDasLinhas(const QJsonArray& linhas, bool devolverEstoque)
{
    Carrinho novo;
    for (const QJsonValue& v : linhas) {
        const QJsonObject l = v.toObject();
        const QString produtoId = idTexto(l.value(QStringLiteral("produto_id")));
        const QString servicoId = idTexto(l.value(QStringLiteral("servico_id")));
        const bool servico = l.value(QStringLiteral("tipo")).toString() == QLatin1String("SERVICO") ||
                             (!servicoId.isEmpty() && produtoId.isEmpty());
        auto row = servico ? linhaPorId(m_servicos, servicoId) : linhaPorId(m_produtos, produtoId);
        // Opening it would drop the line and the next save would send the sale without it.
        if (!row) {
            mensagem(QStringLiteral("Um item desta venda não está mais ativo e ela não pode ser editada."));
            return std::nullopt;
        }
        const double quantidade = NumeroBr::valor(l.value(QStringLiteral("quantidade")));
        if (!servico && devolverEstoque)
            row->insert(QStringLiteral("estoque_atual"),
                        NumeroBr::valor(row->value(QStringLiteral("estoque_atual"))) + quantidade);
        novo.itens().append({*row, servico ? QStringLiteral("SERVICO") : QStringLiteral("PRODUTO"), quantidade,
                             precoInicial(l.value(QStringLiteral("valor_unitario")))});
    }
    return novo;
}

void VendaRapidaPage::editarVendaOffline(const QJsonObject& pendente)
{
    const QJsonObject payload = pendente.value(QStringLiteral("data")).toObject();
    // A queued sale has taken nothing from the stock yet.
    std::optional<Carrinho> novo = carrinhoDasLinhas(payload.value(QStringLiteral("itens")).toArray(), false);
    if (!novo)
        return;
    m_carrinho = *novo;
    m_clienteId = idTexto(payload.value(QStringLiteral("cliente_id")));
    m_formaId = idTexto(payload.value(QStringLiteral("forma_pagamento_id")));
    m_observacao->setText(payload.value(QStringLiteral("observacao")).toString());
    m_pendenteEditada = pendente;
    m_vendaEditada.reset();
    montarCarrinho();
    montarHistorico();
}

QCoro::Task<void> VendaRapidaPage::excluirVendaOffline(QJsonObject pendente)
{
    QPointer<VendaRapidaPage> self(this);
    const qint64 fila = static_cast<qint64>(pendente.value(QStringLiteral("id")).toDouble());
    OfflineService& offline = OfflineService::instance();
    int apagadas = 0;
    try {
        apagadas = co_await offline.deletePendingOperation(fila);
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao descartar venda pendente: ") + textoErro(e));
        co_return;
    }
    if (!self)
        co_return;
    if (m_pendenteEditada && m_pendenteEditada->value(QStringLiteral("id")) == pendente.value(QStringLiteral("id")))
        m_pendenteEditada.reset();
    if (apagadas == 0)
        mensagem(offline.isSynchronizing()
                     ? QStringLiteral("Esta venda esta sendo sincronizada agora e nao pode ser descartada.")
                     : QStringLiteral("Esta venda ja foi sincronizada. Cancele-a em Vendas finalizadas."));
    co_await carregarVendasOffline();
}

void VendaRapidaPage::editarVenda(const QJsonObject& venda)
{
    std::optional<Carrinho> novo = carrinhoDasLinhas(venda.value(QStringLiteral("venda_balcao_itens")).toArray(), true);
    if (!novo)
        return;
    m_carrinho = *novo;
    // The sale keeps its customer and method even when they are no longer active.
    m_clienteId = idTexto(venda.value(QStringLiteral("cliente_id")));
    m_formaId = idTexto(venda.value(QStringLiteral("forma_pagamento_id")));
    m_observacao->setText(venda.value(QStringLiteral("observacao")).toString());
    m_vendaEditada = venda;
    m_pendenteEditada.reset();
    montarCarrinho();
    montarHistorico();
}

void VendaRapidaPage::cancelarEdicaoVenda()
{
    m_carrinho.limpar();
    m_clienteId.clear();
    m_formaId.clear();
    m_observacao->clear();
    m_documentoId.clear();
    m_operacaoId.clear();
    m_vendaEditada.reset();
    m_pendenteEditada.reset();
    montarCarrinho();
    montarHistorico();
}

QCoro::Task<std::optional<QString>> VendaRapidaPage::perguntarMotivo(bool estoqueVolta)
{
    if (!respostasMotivo().empty()) {
        const std::optional<QString> r = respostasMotivo().front();
        respostasMotivo().pop_front();
        co_return r;
    }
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
    erro->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    erro->setVisible(false);
    d->body()->addWidget(PageParts::labeledField(QStringLiteral("Motivo do cancelamento *"), campo, erro, d));
    d->addButton(QStringLiteral("Voltar"), ThemedDialog::Role::Secondary);
    auto* confirmar = d->addButton(QStringLiteral("Confirmar cancelamento"), ThemedDialog::Role::Primary, false);
    auto motivo = std::make_shared<std::optional<QString>>();
    connect(confirmar, &QPushButton::clicked, d, [d, campo, erro, motivo] {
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

QCoro::Task<void> VendaRapidaPage::cancelarVenda(QJsonObject venda)
{
    QPointer<VendaRapidaPage> self(this);
    const std::optional<QString> motivo =
        co_await perguntarMotivo(!venda.value(QStringLiteral("estoque_estornado")).toBool());
    if (!self || !motivo || motivo->trimmed().isEmpty())
        co_return;
    const QString id = idTexto(venda.value(QStringLiteral("id")));
    try {
        QJsonObject params;
        params.insert(QStringLiteral("p_venda_id"), id);
        params.insert(QStringLiteral("p_motivo"), motivo->trimmed());
        co_await sb::SupabaseClient::instance().rpc(QStringLiteral("cancelar_venda_rapida_configuravel"), params);
        if (!self)
            co_return;
        if (m_vendaEditada && idTexto(m_vendaEditada->value(QStringLiteral("id"))) == id)
            cancelarEdicaoVenda();
        mensagem(QStringLiteral("Venda cancelada e estoque devolvido com sucesso."));
        co_await carregarTudo();
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao cancelar venda: ") + textoErro(e));
    }
}

QCoro::Task<void> VendaRapidaPage::gerarRecibo(QJsonObject cliente, QJsonObject forma, QJsonArray linhas,
                                               QString observacao, double total)
{
    QPointer<VendaRapidaPage> self(this);
    if (m_empresaId.isEmpty())
        co_return;
    try {
        const QJsonObject empresa = co_await sb::SupabaseClient::instance()
                                        .from(QStringLiteral("empresas"))
                                        .select(QStringLiteral("*"))
                                        .eq(QStringLiteral("id"), m_empresaId)
                                        .single();
        const QString url = empresa.value(QStringLiteral("logo_url")).toString().trimmed();
        QByteArray logo;
        if (!url.isEmpty())
            logo = co_await NetworkImage::logoDocumento(url);
        if (!self)
            co_return;
        ReciboVendaEntrada e;
        e.empresa = empresa;
        if (!cliente.isEmpty())
            e.cliente = cliente;
        if (!forma.isEmpty())
            e.formaPagamento = forma;
        e.linhas = linhas;
        e.observacao = observacao;
        e.total = total;
        e.logo = logo;
        e.hoje = QDate::currentDate();
        const QByteArray pdf = ReciboVendaPdf::montar(e);
        m_ultimoRecibo = pdf;
        // A counter sale has no number: the file is named after when it was made, never its database id.
        co_await PdfOutput::print(this, pdf,
                                  QStringLiteral("recibo_venda_rapida_") +
                                      QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy_HH-mm")) +
                                      QStringLiteral(".pdf"));
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao gerar recibo: ") + textoErro(e));
    }
}
