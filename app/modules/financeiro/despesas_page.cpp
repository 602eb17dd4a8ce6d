/*
 * Shows the expenses of the user's company as a filtered list with four totals, and opens the
 * dialogs that create, edit, copy, pay, switch off or delete one. carregarTudo() reads everything
 * into the members, and redesenhar() then brings the controls, the totals and the list in line
 * with m_filtro and that data. A control changes m_filtro and calls redesenhar(); a successful
 * change to an expense goes through carregarTudo() again. The actions are coroutines, so each
 * holds a QPointer to the page and tests it after a wait before touching the page again. Under 700
 * px of width, resizeEvent() rearranges the same widgets into a compact layout.
 */
#include "despesas_page.h"

#include "core/data_br.h"
#include "core/numero_br.h"
#include "despesa_form_dialog.h"
#include "despesa_rapida_dialog.h"
#include "financeiro/core/financeiro_service.h"
#include "financeiro_ui.h"
#include "pagamento_despesa_dialog.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "widgets/figure_grid.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/sync_reload.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace F = FinanceiroRegras;
using FinanceiroUi::FormatoNumero;
using FinanceiroUi::textoCampo;

namespace {

// Each pair is the shown text, then the stored data. The filter handlers read the data back with
// currentData(), and redesenhar() finds the entry again with findData(), so the data strings must
// match the values kept in m_filtro.
QComboBox* escolha(QWidget* parent, const QString& nome, const QList<std::pair<QString, QString>>& itens)
{
    return FinanceiroUi::escolha(parent, nome, itens, 40);
}

// Puts the caption and its field in one widget, so that the flow layout wraps them together and a
// caption cannot end up on another line than its field. The layout makes campo a child of the
// returned widget.
QWidget* rotulado(const QString& rotulo, QWidget* campo, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(PageParts::label(rotulo, 8.5, QFont::Normal, Theme::mutedText, w));
    l->addWidget(campo);
    return w;
}

} // namespace

// These steps serve both the help of the toolbar and the tutorial that abrirFormulario() offers
// before a new expense. Both places pass the same title and the same key, so keep those in step
// when one changes.
QList<AppTutorialStep> DespesasPage::tutorial()
{
    return {
        {QStringLiteral("Descrição e categoria"),
         QStringLiteral("Diga o que é a despesa (ex.: \"Aluguel\", \"INSS\") e classifique numa categoria para os "
                        "relatórios."),
         QStringLiteral("description"), std::nullopt},
        {QStringLiteral("Valor e vencimento"),
         QStringLiteral("Informe o valor total e a data de vencimento. O valor pago pode ser parcial."),
         QStringLiteral("event"), std::nullopt},
        {QStringLiteral("Situação"),
         QStringLiteral("Pendente entra como conta a pagar; Paga registra a saída no financeiro na data de "
                        "pagamento."),
         QStringLiteral("flag"), std::nullopt},
        {QStringLiteral("Recorrência"),
         QStringLiteral("Ligue \"gerar subsequentes\" e informe a quantidade para criar a mesma despesa nos "
                        "próximos meses de uma vez."),
         QStringLiteral("repeat"), std::nullopt},
        {QStringLiteral("Despesa rápida"),
         QStringLiteral("Para gastos avulsos (abastecimento, material de limpeza), use o botão \"Despesa rápida\" — "
                        "formulário curto que já entra como paga."),
         QStringLiteral("bolt"), std::nullopt},
    };
}

DespesasPage::DespesasPage(QWidget* parent) : QWidget(parent)
{
    SyncReload::install(this, [this] { carregarTudo(); });
    setObjectName(QStringLiteral("despesasPage"));
    // The wide layout's controls must not hold the window above the width where the compact one takes over.
    setMinimumWidth(320);
    const QDate hoje = FinanceiroUi::hoje();
    // Must be set before montarTela(), which ends in redesenhar() and writes this range on the two
    // date buttons.
    m_filtro.intervalo = F::aplicarPeriodo(QStringLiteral("MES_ATUAL"), hoje, {});
    montarTela();
    // The load waits for the next turn of the event loop, so the code that creates the page can
    // connect to carregamentoConcluido first. With this as context, the call is dropped if the
    // page is destroyed before then.
    QTimer::singleShot(0, this, [this] { carregarTudo(); });
}

// Builds the page from top to bottom. The filter bar has to be the second item, because
// resizeEvent() puts it back at index 1. The final redesenhar() touches widgets from each of the
// parts, so it can only run after they all exist.
void DespesasPage::montarTela()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(10);
    root->addWidget(montarTopo());
    // The filter bar stands in the page when wide and folds into a card when narrow.
    m_filtrosLargos = new QWidget(this);
    m_filtrosLargos->setObjectName(QStringLiteral("filtrosDespesas"));
    montarFiltros(m_filtrosLargos);
    root->addWidget(m_filtrosLargos);
    root->addWidget(montarFiltrosCompactos());
    root->addWidget(montarTotais());
    root->addWidget(montarResultado(), 1);

    // Listens to the controller and not to m_busca, so the filter gets the text in the form the
    // controller reports it. Each change filters the rows already in memory, without a new read.
    connect(m_buscaMaiusculas, &UpperCaseTextEditingController::textChanged, this, [this](const QString& t) {
        m_filtro.busca = t;
        redesenhar();
    });
    connect(m_nova, &QPushButton::clicked, this, [this] { abrirFormulario(); });
    connect(m_rapida, &QPushButton::clicked, this, [this] { abrirFormularioRapido(); });
    redesenhar();
}

PageToolbar* DespesasPage::montarTopo()
{
    auto* topo = new PageToolbar(this,
                                 {.nome = QStringLiteral("Despesas"),
                                  .dicaAjuda = QStringLiteral("Tutorial de despesas"),
                                  .passos = &DespesasPage::tutorial,
                                  .tituloTutorial = QStringLiteral("Como lançar uma despesa"),
                                  .chaveTutorial = QStringLiteral("cadastro_despesas"),
                                  .tutorialAoMostrar = false,
                                  .atualizar = [this] { carregarTudo(); }},
                                 this);
    topo->setObjectName(QStringLiteral("topoDespesas"));
    m_busca = new QLineEdit(this);
    m_busca->setObjectName(QStringLiteral("buscaDespesas"));
    m_busca->setPlaceholderText(QStringLiteral("Buscar por descrição, categoria, fornecedor, status, conta..."));
    m_busca->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    m_busca->setMinimumHeight(38);
    m_buscaMaiusculas = new UpperCaseTextEditingController(m_busca);
    // The search keeps a useful width on the line before the buttons leave it.
    topo->setPrincipal(m_busca, 300);
    m_rapida = new QPushButton(MaterialIcon::icon(QStringLiteral("bolt")), QStringLiteral("Despesa rápida"), this);
    m_rapida->setObjectName(QStringLiteral("despesaRapida"));
    Theme::markOutlined(m_rapida);
    m_nova =
        new QPushButton(MaterialIcon::icon(QStringLiteral("add"), Qt::white), QStringLiteral("Nova despesa"), this);
    m_nova->setObjectName(QStringLiteral("novaDespesa"));
    Theme::markPrimary(m_nova);
    for (auto* b : {m_rapida, m_nova}) {
        b->setMinimumHeight(38);
        // Both start disabled, and redesenhar() enables them when no load is running. Their
        // dialogs are given m_categorias and m_empresaId, which a load fills.
        b->setEnabled(false);
        topo->adicionar(b);
    }
    return topo;
}

// Builds the folding card empty. resizeEvent() moves the one filter bar into its body when the
// page gets narrow, so there is no second set of controls to keep in step.
QFrame* DespesasPage::montarFiltrosCompactos()
{
    m_filtrosCompactos = new QFrame(this);
    m_filtrosCompactos->setObjectName(QStringLiteral("filtrosDespesasMobile"));
    m_filtrosCompactos->setStyleSheet(QStringLiteral(
        "#filtrosDespesasMobile { background: white; border: 1px solid #E2E8F0; border-radius: 12px; }"));
    auto* cl = new QVBoxLayout(m_filtrosCompactos);
    cl->setContentsMargins(10, 6, 10, 6);
    auto* cabecalho =
        new QPushButton(MaterialIcon::icon(QStringLiteral("tune")),
                        QStringLiteral("Filtrar despesas  ·  Período, data e status"), m_filtrosCompactos);
    cabecalho->setObjectName(QStringLiteral("abrirFiltrosDespesas"));
    Theme::markTextButton(cabecalho);
    cabecalho->setCheckable(true);
    cl->addWidget(cabecalho);
    m_filtrosCompactosCorpo = new QWidget(m_filtrosCompactos);
    // The layout installs itself on the widget passed to it, which also owns it. It must be there
    // from the start, since resizeEvent() adds the bar through layout().
    new QVBoxLayout(m_filtrosCompactosCorpo);
    m_filtrosCompactosCorpo->layout()->setContentsMargins(0, 0, 0, 0);
    // Matches the unchecked header. toggled is emitted only on a change, so the starting state has
    // to be set by hand.
    m_filtrosCompactosCorpo->hide();
    cl->addWidget(m_filtrosCompactosCorpo);
    connect(cabecalho, &QPushButton::toggled, m_filtrosCompactosCorpo, &QWidget::setVisible);
    m_filtrosCompactos->hide();
    return m_filtrosCompactos;
}

QScrollArea* DespesasPage::montarTotais()
{
    // The four totals side by side; on a narrow screen a strip of 142-px cards that scrolls sideways.
    m_totais = new FigureGrid([](int) { return 4; }, this);
    m_totais->setObjectName(QStringLiteral("totaisDespesas"));
    // The order here is a contract with atualizarTotais(), which fills the labels by index: total,
    // paid, open, overdue. A card added or moved here needs the same change in its array of
    // values.
    const std::tuple<QString, QString, QColor> cartoes[] = {
        {QStringLiteral("Total"), QStringLiteral("summarize"), QColor(0x3F, 0x51, 0xB5)},
        {QStringLiteral("Pago"), QStringLiteral("check_circle"), QColor(0x2E, 0x7D, 0x32)},
        {QStringLiteral("Aberto"), QStringLiteral("pending_actions"), QColor(0x19, 0x76, 0xD2)},
        {QStringLiteral("Vencido"), QStringLiteral("warning"), QColor(0xEF, 0x6C, 0x00)}};
    for (const auto& [rotulo, icone, cor] : cartoes) {
        auto* card = new QFrame(m_totais);
        card->setObjectName(QStringLiteral("cartaoTotal"));
        card->setStyleSheet(
            QStringLiteral("#cartaoTotal { background: white; border: 1px solid #E2E8F0; border-radius: 12px; }"));
        auto* h = new QHBoxLayout(card);
        h->setContentsMargins(10, 6, 10, 6);
        auto* ic = new QLabel(card);
        ic->setPixmap(MaterialIcon::icon(icone, cor).pixmap(22, 22));
        ic->setFixedSize(36, 36);
        ic->setAlignment(Qt::AlignCenter);
        // The icon's own colour at 31 of 255, about 12 percent opaque, as a pale disc: Total gives
        // rgba(63,81,181,31). The radius of 18 is half of the 36-px side, which makes the square a
        // circle.
        ic->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,31); border-radius: 18px;")
                              .arg(cor.red())
                              .arg(cor.green())
                              .arg(cor.blue()));
        h->addWidget(ic);
        auto* v = new QVBoxLayout;
        v->setSpacing(0);
        v->addWidget(PageParts::label(rotulo, 8.5, QFont::Normal, Theme::mutedText, card));
        auto* valor = PageParts::label(NumeroBr::moeda(0), 10.5, QFont::Bold, QColor(), card);
        // The name joins the prefix and the caption, as in "totalPago", so changing a caption also
        // changes the object name.
        valor->setObjectName(QStringLiteral("total") + rotulo);
        m_valoresTotais.append(valor);
        v->addWidget(valor);
        h->addLayout(v, 1);
        m_totais->adicionar(card);
        m_cartoesTotais.append(card);
    }
    m_faixaTotais = new QScrollArea(this);
    m_faixaTotais->setObjectName(QStringLiteral("faixaTotaisDespesas"));
    m_faixaTotais->setProperty("rolagemLateral", true); // scrolling sideways is its compact look
    m_faixaTotais->setFrameShape(QFrame::NoFrame);
    m_faixaTotais->setWidgetResizable(true);
    m_faixaTotais->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_faixaTotais->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_faixaTotais->setStyleSheet(QStringLiteral("#faixaTotaisDespesas, #faixaTotaisDespesas > QWidget > QWidget "
                                                "{ background: transparent; }"));
    m_faixaTotais->setWidget(m_totais);
    // Taken after the cards are in the grid, since the height hint depends on them. The fixed
    // height stops the scroll area from claiming space that belongs to the list.
    m_faixaTotais->setFixedHeight(m_totais->sizeHint().height());
    return m_faixaTotais;
}

QStackedWidget* DespesasPage::montarResultado()
{
    m_resultado = new QStackedWidget(this);
    // The loading page must be added first: atualizarLista() selects it as index 0, while the
    // other two pages are selected by pointer.
    m_resultado->addWidget(PageParts::loadingPage(m_resultado));
    m_vazio = new QLabel(QStringLiteral("Nenhuma despesa encontrada."), m_resultado);
    m_vazio->setObjectName(QStringLiteral("semDespesas"));
    m_vazio->setAlignment(Qt::AlignCenter);
    m_vazio->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12pt;"));
    m_resultado->addWidget(m_vazio);
    m_lista = new QScrollArea(m_resultado);
    m_lista->setObjectName(QStringLiteral("listaDespesas"));
    m_lista->setWidgetResizable(true);
    m_lista->setStyleSheet(QStringLiteral("#listaDespesas { background: white; border: 1px solid #E2E8F0; "
                                          "border-radius: 12px; }"));
    m_resultado->addWidget(m_lista);
    return m_resultado;
}

// Creates the filter controls inside alvo and ties each one to its field in m_filtro. The combos
// are connected to activated, which Qt emits only for a choice made by the user. redesenhar() can
// therefore call setCurrentIndex() without starting these handlers again; with currentIndexChanged
// it would call itself through them.
void DespesasPage::montarFiltros(QWidget* alvo)
{
    // The filters wrap onto more lines when the screen is narrow.
    auto* l = new FlowLayout(alvo, 10);
    l->setContentsMargins(0, 0, 0, 0);
    m_periodo = escolha(alvo, QStringLiteral("filtroPeriodo"),
                        {{QStringLiteral("Todos"), QStringLiteral("TODOS")},
                         {QStringLiteral("Hoje"), QStringLiteral("HOJE")},
                         {QStringLiteral("Mês atual"), QStringLiteral("MES_ATUAL")},
                         {QStringLiteral("Ano"), QStringLiteral("ANO")},
                         {QStringLiteral("Personalizado"), QStringLiteral("PERSONALIZADO")}});
    m_campoData = escolha(alvo, QStringLiteral("filtroCampoData"),
                          {{QStringLiteral("Vencimento"), QStringLiteral("vencimento")},
                           {QStringLiteral("Despesa"), QStringLiteral("data_despesa")},
                           {QStringLiteral("Pagamento"), QStringLiteral("data_pagamento")}});
    m_status = escolha(alvo, QStringLiteral("filtroStatus"),
                       {{QStringLiteral("Todos"), QStringLiteral("TODOS")},
                        {QStringLiteral("Pendente"), QStringLiteral("PENDENTE")},
                        {QStringLiteral("Parcial"), QStringLiteral("PARCIAL")},
                        {QStringLiteral("Pago"), QStringLiteral("PAGO")},
                        {QStringLiteral("Vencido"), QStringLiteral("VENCIDO")},
                        {QStringLiteral("Cancelado"), QStringLiteral("CANCELADO")}});
    // These two entries stay at indexes 0 and 1. carregarTudo() removes what follows from index 2
    // on and appends the suppliers it has read, so another fixed entry here means changing that
    // number too.
    m_fornecedor = escolha(alvo, QStringLiteral("filtroFornecedor"),
                           {{QStringLiteral("Todos"), QStringLiteral("TODOS")},
                            {QStringLiteral("Sem fornecedor"), QStringLiteral("SEM")}});
    std::tie(m_de, m_ate) = FinanceiroUi::botoesLimite(alvo, QStringLiteral("filtroDe"), QStringLiteral("filtroAte"));
    for (auto* b : {m_de, m_ate})
        b->setMinimumHeight(40);
    const std::pair<QWidget*, QString> campos[] = {{m_periodo, QStringLiteral("Período")},
                                                   {m_campoData, QStringLiteral("Data")},
                                                   {m_status, QStringLiteral("Status")},
                                                   {m_fornecedor, QStringLiteral("Fornecedor")}};
    for (const auto& [w, rotulo] : campos)
        l->addWidget(rotulado(rotulo, w, alvo));
    l->addWidget(m_de);
    l->addWidget(m_ate);

    // The range is worked out once, when the period is chosen, and then stored. The filter works
    // from m_filtro.intervalo, so it must be updated before redesenhar().
    connect(m_periodo, &QComboBox::activated, this, [this] {
        m_filtro.periodo = m_periodo->currentData().toString();
        m_filtro.intervalo = F::aplicarPeriodo(m_filtro.periodo, FinanceiroUi::hoje(), m_filtro.intervalo);
        redesenhar();
    });
    connect(m_campoData, &QComboBox::activated, this, [this] {
        m_filtro.campoData = m_campoData->currentData().toString();
        redesenhar();
    });
    connect(m_status, &QComboBox::activated, this, [this] {
        m_filtro.status = m_status->currentData().toString();
        redesenhar();
    });
    connect(m_fornecedor, &QComboBox::activated, this, [this] {
        m_filtro.fornecedor = m_fornecedor->currentData().toString();
        redesenhar();
    });
    connect(m_de, &QPushButton::clicked, this, [this] { escolherLimite(true); });
    connect(m_ate, &QPushButton::clicked, this, [this] { escolherLimite(false); });
}

// Lets the user pick the start (true) or the end (false) of the range. No result means that
// nothing was chosen, and the filter stays as it was. A date picked by hand no longer belongs to a
// named period, so the period becomes PERSONALIZADO and redesenhar() moves the combo to it.
QCoro::Task<void> DespesasPage::escolherLimite(bool inicio)
{
    QPointer<DespesasPage> self(this);
    const auto intervalo = co_await FinanceiroUi::escolherLimite(this, m_filtro.intervalo, inicio);
    if (!self || !intervalo)
        co_return;
    m_filtro.periodo = QStringLiteral("PERSONALIZADO");
    m_filtro.intervalo = *intervalo;
    redesenhar();
}

// Switches between the wide and the compact layout: 699 px is compact, 700 px is wide. The work is
// done only when the mode changes or the bar is not under the parent that the mode calls for, so
// dragging the window edge does not rebuild the list at each step.
void DespesasPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool compacta = width() < 700;
    if (compacta == m_compacta && m_filtrosLargos->parentWidget() == (compacta ? m_filtrosCompactosCorpo : this))
        return;
    m_compacta = compacta;
    layout()->setContentsMargins(compacta ? 10 : 16, compacta ? 10 : 16, compacta ? 10 : 16, compacta ? 10 : 16);
    // One filter bar: it moves into the folding card under 700 px, its controls two to a line.
    auto* barra = m_filtrosLargos;
    if (compacta) {
        // Adding the bar to a layout on another widget also changes its parent, which is what the
        // test at the top of this method looks at. Qt takes it out of its former layout.
        m_filtrosCompactosCorpo->layout()->addWidget(barra);
    } else {
        // Index 1 is the place right below the toolbar, where montarTela() first put it.
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, barra);
    }
    m_filtrosCompactos->setVisible(compacta);
    m_rapida->setText(compacta ? QStringLiteral("Rápida") : QStringLiteral("Despesa rápida"));
    m_busca->setPlaceholderText(compacta
                                    ? QStringLiteral("Buscar despesas...")
                                    : QStringLiteral("Buscar por descrição, categoria, fornecedor, status, conta..."));
    for (QWidget* c : m_cartoesTotais) {
        c->setMinimumWidth(compacta ? 142 : 0);
        c->setMaximumWidth(compacta ? 142 : QWIDGETSIZE_MAX);
    }
    // Four cards of 142 px and three gaps of 10 make 598 px. On a page 400 px wide, the margins of
    // 10 leave 380, so the strip is wider than its view and scrolls. Zero lifts the limit again in
    // the wide layout.
    m_totais->setMinimumWidth(compacta ? 4 * 142 + 3 * 10 : 0);
    m_faixaTotais->setHorizontalScrollBarPolicy(compacta ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_faixaTotais->setFixedHeight(compacta ? 72 : m_totais->sizeHint().height());
    // linha() reads m_compacta while it builds a row, so the existing rows have to be built again.
    // The totals do not depend on the width.
    atualizarLista();
}

// The filter returns positions in m_despesas, not objects, and the rows come out in the order of
// those positions. The positions are valid only for the array they were computed from, so they are
// used at once and not stored.
QList<QJsonObject> DespesasPage::despesasFiltradas() const
{
    QList<QJsonObject> out;
    for (int i : F::filtrarDespesas(m_despesas, m_filtro, m_listas, FinanceiroUi::hoje()))
        out.append(m_despesas[i].toObject());
    return out;
}

F::TotaisDespesas DespesasPage::totais() const
{
    // The day is read once and used for both the filter and the sums, so a change of date at
    // midnight cannot make them disagree. The totals cover the filtered rows, the same ones the
    // list shows.
    const QDate hoje = FinanceiroUi::hoje();
    return F::totaisDespesas(m_despesas, F::filtrarDespesas(m_despesas, m_filtro, m_listas, hoje), hoje);
}

// Makes sure that the category of an opened expense can be offered by the form even if it is not
// in the loaded list. A missing "Frete" is added with the id "legado_Frete"; a blank name adds
// nothing. The comparison is exact, so "Luz" and "LUZ" are two entries. The addition lasts until
// the next successful load replaces m_categorias.
void DespesasPage::manterCategoria(const QString& nome)
{
    if (nome.trimmed().isEmpty())
        return;
    for (const auto& v : m_categorias)
        if (v.toObject().value(QStringLiteral("nome")).toString() == nome)
            return;
    QJsonObject legado;
    legado.insert(QStringLiteral("id"), QStringLiteral("legado_") + nome);
    legado.insert(QStringLiteral("nome"), nome);
    m_categorias.append(legado);
}

// The one place where the state is written to the controls. It reads m_filtro, m_listas and
// m_carregando and changes none of them, so it can be called after any change, also while a load
// is running.
void DespesasPage::redesenhar()
{
    m_periodo->setCurrentIndex(m_periodo->findData(m_filtro.periodo));
    m_campoData->setCurrentIndex(m_campoData->findData(m_filtro.campoData));
    m_status->setCurrentIndex(m_status->findData(m_filtro.status));
    m_fornecedor->setCurrentIndex(
        std::max(0, m_fornecedor->findData(F::fornecedorValido(m_filtro.fornecedor, m_listas.fornecedores))));
    m_de->setText(QStringLiteral("De ") + DataBr::texto(m_filtro.intervalo.inicio, F::kSemData));
    m_ate->setText(QStringLiteral("Até ") + DataBr::texto(m_filtro.intervalo.fim, F::kSemData));
    m_nova->setEnabled(!m_carregando);
    m_rapida->setEnabled(!m_carregando);
    atualizarTotais();
    atualizarLista();
}

void DespesasPage::atualizarTotais()
{
    const F::TotaisDespesas t = totais();
    // Same order as the cards in montarTotais().
    const double valores[] = {t.total, t.pago, t.aberto, t.vencido};
    for (int i = 0; i < m_valoresTotais.size(); ++i)
        m_valoresTotais[i]->setText(NumeroBr::moeda(valores[i]));
}

// Shows one of three pages: loading, the empty message or the rows. While a load runs, the old
// rows stay in the scroll area behind the loading page and are replaced only when there are new
// rows to show.
void DespesasPage::atualizarLista()
{
    if (m_carregando) {
        m_resultado->setCurrentIndex(0);
        return;
    }
    const QList<QJsonObject> linhas = despesasFiltradas();
    if (linhas.isEmpty()) {
        m_resultado->setCurrentWidget(m_vazio);
        return;
    }
    auto* corpo = new QWidget;
    auto* v = new QVBoxLayout(corpo);
    v->setContentsMargins(0, 4, 0, 4);
    v->setSpacing(0);
    for (int i = 0; i < linhas.size(); ++i) {
        // The line goes before each row except the first, so three rows get two lines and none
        // hangs at the end.
        if (i > 0) {
            auto* div = new QFrame(corpo);
            div->setFrameShape(QFrame::HLine);
            div->setStyleSheet(QStringLiteral("color: #E7ECF3;"));
            v->addWidget(div);
        }
        v->addWidget(linha(linhas[i]));
    }
    // The scroll area stretches its content to the full height; this takes up the rest so that a
    // few rows stay together at the top.
    v->addStretch(1);
    // setWidget() takes ownership of corpo and deletes the widget set before, with its rows and
    // their buttons. It comes after the layout is filled, because Qt does not show a layout added
    // to the content later.
    m_lista->setWidget(corpo);
    m_resultado->setCurrentWidget(m_lista);
}

// Builds one row and returns it without a parent; the list layout adopts it. The status comes from
// the expense and today's date, so the row must be rebuilt to follow either of them.
QWidget* DespesasPage::linha(const QJsonObject& d)
{
    const QDate hoje = FinanceiroUi::hoje();
    const QString status = F::statusVisual(d, hoje);
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("linhaDespesa"));
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(12, 8, 12, 8);
    auto* avatar = new QLabel(w);
    avatar->setPixmap(MaterialIcon::icon(QStringLiteral("receipt_long"), Theme::primary).pixmap(20, 20));
    avatar->setFixedSize(36, 36);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral("background: #E9EFFF; border-radius: 18px;"));
    h->addWidget(avatar, 0, Qt::AlignTop);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    auto* titulo =
        PageParts::label(textoCampo(d, "descricao", FormatoNumero::Nenhum), 10, QFont::DemiBold, QColor(), w);
    textos->addWidget(titulo);
    const QString segunda =
        m_listas.fornecedores.nome(d.value(QStringLiteral("fornecedor_id")), QStringLiteral("Sem fornecedor")) +
        QStringLiteral(" - ") + status + QStringLiteral(" - Venc. ") +
        DataBr::texto(DataBr::lerComTransporte(d.value(QStringLiteral("vencimento"))), F::kSemData) +
        QStringLiteral(" - Desp. ") +
        DataBr::texto(DataBr::lerComTransporte(d.value(QStringLiteral("data_despesa"))), F::kSemData);
    auto* linha2 = PageParts::label(segunda, 8.5, QFont::Normal, Theme::mutedText, w);
    linha2->setObjectName(QStringLiteral("linhaSecundaria"));
    textos->addWidget(linha2);
    h->addLayout(textos, 1);
    if (m_compacta)
        h->addWidget(PageParts::label(NumeroBr::moeda(F::valorDespesa(d)), 10, QFont::Bold, QColor(), w), 0,
                     Qt::AlignTop);

    auto* acoes = new QHBoxLayout;
    acoes->setSpacing(m_compacta ? 2 : 8);
    // An expense without the field counts as active. alternarAtivo() uses the same default, so the
    // caption of the button and what it does agree.
    const bool ativo = d.value(QStringLiteral("ativo")).toBool(true);
    struct Acao
    {
        QString icone, dica, nome;
        bool habilitada;
        std::function<void()> fazer;
    };
    // The array order is the order of the buttons. Each action captures its own copy of the
    // expense, so it stays valid when a reload replaces m_despesas. Paying needs a balance above
    // zero and a status other than CANCELADO: a balance of 0 disables the button, and so does a
    // cancelled expense with 50 still open.
    const Acao lista[] = {
        {QStringLiteral("payments"), QStringLiteral("Lançar pagamento"), QStringLiteral("pagarDespesa"),
         F::saldoDespesa(d) > 0 && status != QLatin1String("CANCELADO"), [this, d] { abrirPagamento(d); }},
        {QStringLiteral("edit"), QStringLiteral("Editar"), QStringLiteral("editarDespesa"), true,
         [this, d] { abrirFormulario(d); }},
        {QStringLiteral("content_copy"), QStringLiteral("Duplicar despesa"), QStringLiteral("duplicarDespesa"), true,
         [this, d] { abrirFormulario(d, true); }},
        {QStringLiteral("delete"), QStringLiteral("Excluir"), QStringLiteral("excluirDespesa"), true,
         [this, d] { confirmarExclusao(d); }},
        {ativo ? QStringLiteral("toggle_on") : QStringLiteral("toggle_off"),
         ativo ? QStringLiteral("Desativar") : QStringLiteral("Ativar"), QStringLiteral("alternarDespesa"), true,
         [this, d] { alternarAtivo(d); }},
    };
    for (const Acao& a : lista) {
        auto* b = PageParts::iconButton(a.icone, a.dica, a.nome, w);
        b->setEnabled(a.habilitada);
        // The connection keeps its own copy of the function, so the local array may go away when
        // the method returns.
        connect(b, &QToolButton::clicked, this, a.fazer);
        acoes->addWidget(b);
    }
    if (!m_compacta) {
        h->addLayout(acoes);
        return w;
    }
    // Narrow: the actions under the texts, aligned right.
    auto* outer = new QWidget;
    outer->setObjectName(QStringLiteral("linhaDespesa"));
    // The outer widget takes over the object name, so that in both layouts one widget per row
    // carries it.
    w->setObjectName(QString());
    auto* ol = new QVBoxLayout(outer);
    ol->setContentsMargins(0, 0, 0, 0);
    ol->setSpacing(0);
    ol->addWidget(w);
    auto* al = new QHBoxLayout;
    al->setContentsMargins(12, 0, 12, 8);
    al->addStretch(1);
    al->addLayout(acoes);
    // The buttons were created as children of w. Joining this layout makes them children of outer,
    // where they are now laid out.
    ol->addLayout(al);
    return outer;
}

// Reads all the data of the page again. Loads can overlap, for instance when a sync arrives during
// a manual refresh, so each one takes a ticket from m_cargas and only the latest may write its
// result.
QCoro::Task<void> DespesasPage::carregarTudo()
{
    QPointer<DespesasPage> self(this);
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    m_carregando = true;
    redesenhar();
    // The results wait in locals until both reads are done and the ticket is checked. A failure
    // halfway therefore leaves the members with the data of the last good load.
    QString empresa, erro;
    FinanceiroService::Despesas lido;
    try {
        empresa = co_await FinanceiroService::empresaDoUsuario(QStringLiteral("Empresa do usuário não encontrada."));
        lido = co_await FinanceiroService::lerDespesas(empresa);
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    // If load B starts while A is waiting, A leaves here without clearing m_carregando, because B
    // is still running and will do so. An error of A is not shown either. The page is tested
    // first, so nothing of it is used once it is gone.
    if (!self || !carga.atual())
        co_return;
    m_carregando = false;
    if (erro.isEmpty()) {
        m_empresaId = empresa;
        m_despesas = lido.despesas;
        m_fornecedores = lido.fornecedores;
        m_formas = lido.formasPagamento;
        m_contas = lido.contas;
        m_categorias = lido.categorias;
        m_listas.fornecedores.setLista(m_fornecedores);
        m_listas.formas.setLista(m_formas);
        m_listas.contas.setLista(m_contas);
        // Removing entries can move the current index of the combo. The redesenhar() at the end
        // selects the supplier in m_filtro again.
        while (m_fornecedor->count() > 2)
            m_fornecedor->removeItem(2);
        for (const auto& v : m_fornecedores)
            m_fornecedor->addItem(v.toObject().value(QStringLiteral("nome")).toString(),
                                  v.toObject().value(QStringLiteral("id")).toString());
    } else {
        MessageBar::show(QStringLiteral("Erro ao carregar despesas: ") + erro);
    }
    redesenhar();
    // Emitted after a failed load as well as a good one, so it tells that the load has ended, not
    // that it worked. A superseded load does not emit it.
    emit carregamentoConcluido();
}

// Switches an expense on or off. It is passed by value, so the coroutine keeps its own copy while
// it waits, even if the row that started it is deleted. Switching on skips the question, because
// the && stops at ativo.
QCoro::Task<void> DespesasPage::alternarAtivo(QJsonObject despesa)
{
    QPointer<DespesasPage> self(this);
    const bool ativo = despesa.value(QStringLiteral("ativo")).toBool(true);
    // The list shows only active rows: switching one off hides it for good, so it asks first.
    if (ativo && !co_await Dialogs::confirm(this, QStringLiteral("Desativar despesa"),
                                            QStringLiteral("Deseja realmente desativar \"") +
                                                textoCampo(despesa, "descricao", FormatoNumero::Nenhum) +
                                                QStringLiteral("\"? Ela deixará de aparecer na lista."),
                                            QStringLiteral("Desativar"), QStringLiteral("Cancelar")))
        co_return;
    try {
        co_await FinanceiroService::alterarAtivoDespesa(textoCampo(despesa, "id", FormatoNumero::Nenhum), !ativo);
        if (self)
            co_await carregarTudo();
    } catch (const std::exception& e) {
        MessageBar::show(QStringLiteral("Erro ao atualizar status: ") + PageParts::errorText(e));
    }
}

// Deletes after a confirmation. A refusal ends the coroutine before the service is called, and an
// exception from the call skips both the success message and the reload.
QCoro::Task<void> DespesasPage::confirmarExclusao(QJsonObject despesa)
{
    QPointer<DespesasPage> self(this);
    if (!co_await Dialogs::confirm(this, QStringLiteral("Excluir despesa"),
                                   QStringLiteral("Deseja realmente excluir \"") +
                                       textoCampo(despesa, "descricao", FormatoNumero::Nenhum) + QStringLiteral("\"?"),
                                   QStringLiteral("Excluir"), QStringLiteral("Cancelar")))
        co_return;
    try {
        co_await FinanceiroService::excluirDespesa(textoCampo(despesa, "id", FormatoNumero::Nenhum));
        MessageBar::show(QStringLiteral("Despesa excluída com sucesso."));
        if (self)
            co_await carregarTudo();
    } catch (const std::exception& e) {
        MessageBar::show(QStringLiteral("Erro ao excluir despesa: ") + PageParts::errorText(e));
    }
}

// Opens the full form in one of three ways: without an expense it creates one, with an expense it
// edits it, and with duplicar it starts a new one from a copy. Only the first way goes through the
// tutorial, and the page may be gone when that returns.
QCoro::Task<void> DespesasPage::abrirFormulario(std::optional<QJsonObject> despesa, bool duplicar)
{
    QPointer<DespesasPage> self(this);
    if (!despesa) {
        co_await showAppTutorial(this, tutorial(), QStringLiteral("Como lançar uma despesa"),
                                 QStringLiteral("cadastro_despesas"));
        if (!self)
            co_return;
    }
    // This and the category are read before std::move hands the expense to the dialog, since its
    // content cannot be relied on afterwards. manterCategoria() must also come first, because the
    // dialog is given m_categorias when it is created.
    const bool nova = !despesa || duplicar;
    manterCategoria(textoCampo(despesa.value_or(QJsonObject()), "categoria").trimmed());
    // The dialog is asked for varias() after the wait, so it is held by a QPointer and tested
    // again. As a child of the page, it is destroyed with it.
    QPointer<DespesaFormDialog> dlg =
        new DespesaFormDialog(std::move(despesa), duplicar, m_contas, m_categorias, m_empresaId, this);
    if (!co_await dlg->exibir() || !self || !dlg)
        co_return;
    MessageBar::show(!nova           ? QStringLiteral("Despesa atualizada com sucesso.")
                     : dlg->varias() ? QStringLiteral("Despesas cadastradas com sucesso.")
                                     : QStringLiteral("Despesa cadastrada com sucesso."));
    co_await carregarTudo();
}

QCoro::Task<void> DespesasPage::abrirFormularioRapido()
{
    QPointer<DespesasPage> self(this);
    // Nothing is read from the dialog once it has closed, so no pointer to it is kept. A cancelled
    // dialog ends here, without a message or a reload.
    if (!co_await (new DespesaRapidaDialog(m_categorias, m_empresaId, this))->exibir() || !self)
        co_return;
    MessageBar::show(QStringLiteral("Despesa lançada com sucesso."));
    co_await carregarTudo();
}

// Records a payment for one expense. The reload afterwards brings the new balance, from which
// linha() decides whether the payment button stays enabled.
QCoro::Task<void> DespesasPage::abrirPagamento(QJsonObject despesa)
{
    QPointer<DespesasPage> self(this);
    if (!co_await (new PagamentoDespesaDialog(despesa, m_contas, this))->exibir() || !self)
        co_return;
    MessageBar::show(QStringLiteral("Pagamento lançado com sucesso."));
    co_await carregarTudo();
}
