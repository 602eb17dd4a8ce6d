/*
 * Runs the stock page: it reads balances, movements and turnover from the backend, turns them into
 * cards and sends counts and reversals back. A load paints the balances first, then the other two
 * lists, and a newer load makes an older one stop at its next check. Cards are built in the same
 * order as the stored JSON rows, so the position in a click leads back to its row. Counts and
 * reversals ask for a reason in a dialog, call the backend and then reload instead of patching the
 * lists. Since the page can be destroyed during any wait, the coroutines test a guarded pointer
 * before touching it again.
 */
#include "estoque_page.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/leituras.h"
#include "core/numero_br.h"
#include "core/texto_json.h"
#include "estoque/core/estoque_regras.h"
#include "estoque_lista.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/theme_buttons.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/figure_grid.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/sync_reload.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace R = EstoqueRegras;

namespace {

// Green marks entries and products that move, red marks exits and idle products, orange marks low
// stock.
const QColor kVerde(0x2E, 0x7D, 0x32);
const QColor kVermelho(0xC6, 0x28, 0x28);
const QColor kLaranja(0xEF, 0x6C, 0x00);

QString campo(const QJsonObject& r, const char* nome)
{
    return textoDe(r.value(QLatin1String(nome)));
}

// A stored quantity as people read it ("97,5").
QString quantidade(const QJsonObject& r, const char* nome)
{
    return NumeroBr::quantidade(NumeroBr::valor(r.value(QLatin1String(nome))));
}

// An element that is not an object becomes an empty one instead of being skipped, so positions
// match the array's.
QList<QJsonObject> copiarLinhas(const QJsonArray& a)
{
    QList<QJsonObject> out;
    out.reserve(a.size());
    for (const QJsonValue& v : a)
        out.append(v.toObject());
    return out;
}

// The colour is taken by value, so the shared constants stay opaque.
QColor comAlfa(QColor c, double alfa)
{
    c.setAlphaF(alfa);
    return c;
}

// A dialog whose work cannot be cut short: while it waits for the backend, closing it does nothing.
class DialogoEstoque final : public ThemedDialog
{
public:
    using ThemedDialog::ThemedDialog;
    // Disabling the buttons stops a second submit, while the flag stops the dialog from being
    // dismissed. Each call with true needs a matching false, or the dialog cannot be cancelled
    // again.
    void setOcupado(bool on, std::initializer_list<QWidget*> botoes)
    {
        m_ocupado = on;
        for (QWidget* b : botoes)
            b->setEnabled(!on);
    }
    // Escape and the window's close button also arrive here in a QDialog, so this one check covers
    // them along with Cancel.
    void reject() override
    {
        if (!m_ocupado)
            ThemedDialog::reject();
    }

private:
    bool m_ocupado = false;
};

// Starts empty and hidden, so the layout gives it no room until there is an error to show.
QLabel* rotuloErro(QWidget* parent, const QString& nome)
{
    auto* l = PageParts::label(QString(), 9, QFont::Normal, Theme::error, parent);
    l->setObjectName(nome);
    l->hide();
    return l;
}

// One figure card of the first tab.
QWidget* figura(const QString& legenda, QLabel** valor, const QString& icone, const QColor& cor, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("figuraEstoque"));
    // The selector by object name keeps the border and background off the labels inside the card.
    card->setStyleSheet(QStringLiteral("#figuraEstoque { background: white; border: 1px solid #E2E8F0; "
                                       "border-radius: 12px; }"));
    auto* h = new QHBoxLayout(card);
    h->setContentsMargins(14, 12, 14, 12);
    h->setSpacing(12);
    auto* i = new QLabel(card);
    i->setPixmap(MaterialIcon::icon(icone, cor, 32).pixmap(32, 32));
    h->addWidget(i);
    auto* v = new QVBoxLayout;
    v->setSpacing(2);
    v->addWidget(PageParts::label(legenda, 9, QFont::Normal, Theme::mutedText, card));
    *valor = PageParts::label(QString(), 15, QFont::Bold, QColor(), card);
    // The card owns the label handed back through `valor`; the page just keeps a pointer for
    // updating its text.
    v->addWidget(*valor);
    h->addLayout(v, 1);
    return card;
}

} // namespace

QList<AppTutorialStep> EstoquePage::tutorial()
{
    return {
        {QStringLiteral("O que esta tela mostra"),
         QStringLiteral("É o acompanhamento do estoque — você não lança nada aqui. O saldo sobe com Compras de "
                        "Produtos recebidas e desce com Vendas Rápidas e OS concluídas."),
         QStringLiteral("inventory_2"),
         {}},
        {QStringLiteral("Saldos e alertas"),
         QStringLiteral("A aba de saldos mostra a quantidade atual de cada produto e destaca os que estão abaixo do "
                        "estoque mínimo — para você repor."),
         QStringLiteral("warning"),
         {}},
        {QStringLiteral("Movimentações e giro"),
         QStringLiteral("Em \"Movimentações\" você vê cada entrada e saída com origem e data. Em \"Giro e "
                        "valorização\", o valor do estoque a custo e quais produtos giram mais."),
         QStringLiteral("insights"),
         {}},
    };
}

// Builds the widgets once, connects them, paints empty lists and schedules the first load. Tabs
// and the pages of m_conteudo must be added in the same order, because a tab's index is used
// directly as the page's index.
EstoquePage::EstoquePage(QWidget* parent) : QWidget(parent)
{
    SyncReload::install(this, [this] { carregarTudo(); });
    setObjectName(QStringLiteral("estoquePage"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* barra = new QWidget(this);
    barra->setObjectName(QStringLiteral("barraEstoque"));
    auto* hb = new QHBoxLayout(barra);
    hb->setContentsMargins(12, 6, 12, 0);
    m_abas = new QTabBar(barra);
    m_abas->setObjectName(QStringLiteral("abasEstoque"));
    m_abas->setExpanding(false);
    m_abas->setDrawBase(false);
    // Whole names: on a narrow screen the tabs scroll instead of cutting "Posicao e inventario".
    m_abas->setElideMode(Qt::ElideNone);
    m_abas->setUsesScrollButtons(true);
    m_abas->addTab(MaterialIcon::icon(QStringLiteral("inventory_2")), QStringLiteral("Posicao e inventario"));
    m_abas->addTab(MaterialIcon::icon(QStringLiteral("history")), QStringLiteral("Movimentacoes"));
    m_abas->addTab(MaterialIcon::icon(QStringLiteral("insights")), QStringLiteral("Giro e valorizacao"));
    auto* ferramentas = new PageToolbar(this,
                                        {.nome = QStringLiteral("Estoque"),
                                         .dicaAjuda = QStringLiteral("Tutorial de estoque"),
                                         .passos = &EstoquePage::tutorial,
                                         .tituloTutorial = QStringLiteral("Como usar o controle de estoque"),
                                         .chaveTutorial = QStringLiteral("controle_estoque"),
                                         .atualizar = [this] { carregarTudo(); }},
                                        barra);
    ferramentas->setPrincipal(m_abas);
    hb->addWidget(ferramentas);
    root->addWidget(barra);
    auto* linha = new QFrame(this);
    linha->setFrameShape(QFrame::HLine);
    linha->setStyleSheet(QStringLiteral("color: #E2E8F0;"));
    root->addWidget(linha);

    // Page 0 is the loading page and page 1 the content; the setCurrentIndex calls on m_estado
    // rely on this order.
    m_estado = new QStackedWidget(this);
    m_estado->addWidget(PageParts::loadingPage(m_estado));
    m_conteudo = new QStackedWidget(m_estado);
    m_estado->addWidget(m_conteudo);
    root->addWidget(m_estado, 1);

    // Position and inventory: the figures, the search with its low-stock chip, the balances.
    auto* posicao = new QWidget(m_conteudo);
    auto* vp = new QVBoxLayout(posicao);
    vp->setContentsMargins(16, 16, 16, 0);
    vp->setSpacing(12);
    // Side by side while each card keeps about 220 px, else wrapping to the next line.
    auto* figuras = new FigureGrid([](int largura) { return qBound(1, largura / 220, 3); }, posicao, 12);
    const QList<QWidget*> cartoes = {
        figura(QStringLiteral("Valor em custo"), &m_valorCusto, QStringLiteral("payments"), Theme::primary, posicao),
        figura(QStringLiteral("Produtos em alerta"), &m_emAlerta, QStringLiteral("warning"), kLaranja, posicao),
        figura(QStringLiteral("Quantidade reservada"), &m_reservado, QStringLiteral("lock_clock"),
               QColor(0x7B, 0x1F, 0xA2), posicao)};
    // These pointers were filled in by the figura calls above, so the names cannot be set any
    // earlier.
    m_valorCusto->setObjectName(QStringLiteral("valorCustoEstoque"));
    m_emAlerta->setObjectName(QStringLiteral("produtosAlertaEstoque"));
    m_reservado->setObjectName(QStringLiteral("reservadoEstoque"));
    for (QWidget* c : cartoes)
        figuras->adicionar(c);
    // With 220 px per card, a 500 px width gives two columns and 660 px or more gives three; below
    // 440 px there is one.
    vp->addWidget(figuras);
    m_busca = PageToolbar::campoBusca(QStringLiteral("buscaEstoque"), QStringLiteral("Buscar produto"), posicao);
    m_busca->setMinimumHeight(42);
    auto* maiusculas = new UpperCaseTextEditingController(m_busca);
    // The low-stock chip sits at the field's right end.
    m_chipBaixo = new QToolButton(m_busca);
    m_chipBaixo->setObjectName(QStringLiteral("filtroEstoqueBaixo"));
    m_chipBaixo->setText(QStringLiteral("Estoque baixo"));
    m_chipBaixo->setCheckable(true);
    m_chipBaixo->setCursor(Qt::PointingHandCursor);
    m_chipBaixo->setStyleSheet(QStringLiteral(
        "QToolButton { border: 1px solid #CBD5E1; border-radius: 8px; padding: 3px 10px; background: white; }"
        "QToolButton:checked { background: #E8EEFC; border-color: #2455E6; color: #2455E6; }"));
    // The layout lives inside the line edit itself, and the stretch pushes the chip to the right
    // end.
    auto* chipLayout = new QHBoxLayout(m_busca);
    chipLayout->setContentsMargins(0, 0, 6, 0);
    chipLayout->addStretch(1);
    chipLayout->addWidget(m_chipBaixo);
    // Reserves the chip's width plus 10 px, so that long search text does not run underneath it.
    m_busca->setTextMargins(0, 0, m_chipBaixo->sizeHint().width() + 10, 0);
    vp->addWidget(m_busca);
    m_listaSaldos = new EstoqueLista(QStringLiteral("listaSaldos"), posicao);
    vp->addWidget(m_listaSaldos, 1);
    m_conteudo->addWidget(posicao);

    // Movements, newest first, with the reversals they offer.
    m_movimentosEstado = new QStackedWidget(m_conteudo);
    m_semMovimentos = new QLabel(QStringLiteral("Nenhuma movimentacao."), m_movimentosEstado);
    m_semMovimentos->setObjectName(QStringLiteral("semMovimentacoes"));
    m_semMovimentos->setAlignment(Qt::AlignCenter);
    m_semMovimentos->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12pt;"));
    // Page 0 is the empty message and page 1 the list; montarOutrasAbas picks between them by
    // index.
    m_movimentosEstado->addWidget(m_semMovimentos);
    auto* movimentos = new QWidget(m_movimentosEstado);
    auto* vm = new QVBoxLayout(movimentos);
    vm->setContentsMargins(16, 12, 16, 0);
    m_listaMovimentos = new EstoqueLista(QStringLiteral("listaMovimentacoes"), movimentos);
    vm->addWidget(m_listaMovimentos);
    m_movimentosEstado->addWidget(movimentos);
    m_conteudo->addWidget(m_movimentosEstado);

    // Turnover of the last 90 days.
    auto* giro = new QWidget(m_conteudo);
    auto* vg = new QVBoxLayout(giro);
    vg->setContentsMargins(16, 16, 16, 0);
    vg->setSpacing(8);
    vg->addWidget(PageParts::label(QStringLiteral("Giro dos ultimos 90 dias"), 14, QFont::DemiBold, QColor(), giro));
    m_listaGiro = new EstoqueLista(QStringLiteral("listaGiro"), giro);
    vg->addWidget(m_listaGiro, 1);
    m_conteudo->addWidget(giro);

    // While the balances are still loading, the loading page is left in place here and
    // carregarTudo chooses the page once they arrive.
    connect(m_abas, &QTabBar::currentChanged, this, [this](int i) {
        // The deferred cards are built before their page is turned to; the call returns at once
        // when nothing is pending.
        if (i == 2)
            montarGiro();
        m_conteudo->setCurrentIndex(i);
        // Movements and turnover may still be on their way after the balances were painted.
        if (!m_carregando)
            m_estado->setCurrentIndex(i != 0 && m_outrasAbasPendentes ? 0 : 1);
    });
    connect(maiusculas, &UpperCaseTextEditingController::textChanged, this, [this] { aplicarFiltro(); });
    // The chip is the one place this filter is switched: setSoBaixos also goes through it, which
    // keeps m_soBaixos and the checked look in step.
    connect(m_chipBaixo, &QToolButton::toggled, this, [this](bool on) {
        m_soBaixos = on;
        aplicarFiltro();
    });
    // The position counts over the unfiltered rows, so it indexes m_saldos directly even during a
    // search. value() gives an empty object instead of failing when the index is out of range.
    connect(m_listaSaldos, &EstoqueLista::acaoClicada, this, [this](int i) { ajustar(m_saldos.value(i)); });
    connect(m_listaMovimentos, &EstoqueLista::acaoClicada, this, [this](int i) { reverter(m_movimentos.value(i)); });
    // With no rows yet, this sets the figures to zero and shows the empty states before the first
    // answer comes.
    montarListas();
    // The zero timer starts the load from the event loop, after construction has finished, and is
    // dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { carregarTudo(); });
}

// Loads can overlap, for example a refresh pressed during a sync reload. Each takes a token from
// m_cargas, and one that is no longer current leaves without painting, reporting an error or
// emitting the signal.
QCoro::Task<void> EstoquePage::carregarTudo()
{
    QPointer<EstoquePage> self(this);
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    m_carregando = true;
    // Set before the first wait, so that switching tabs once the balances are in still shows the
    // loading page for the other two lists.
    m_outrasAbasPendentes = true;
    m_estado->setCurrentIndex(0);
    QString erro;
    QString empresa;
    QJsonArray saldos;
    // The balances first, alone, and painted as soon as they are in; then movements and turnover together (the
    // turnover read is the slowest: sent with the balances, it slowed them on a busy server).
    try {
        AuthService auth;
        empresa = co_await auth.getEmpresaIdUsuarioLogado();
        // Throwing sends a missing company down the same path as a failed read, and no query runs
        // without the filter value.
        if (empresa.isEmpty())
            throw std::runtime_error("Exception: Empresa nao identificada.");
        saldos = co_await sb::SupabaseClient::instance()
                     .from(QStringLiteral("estoque_saldos"))
                     .select(QStringLiteral("produto_id,nome,codigo_interno,estoque_atual,reservado,disponivel,"
                                            "estoque_minimo,estoque_baixo,valor_custo"))
                     .eq(QStringLiteral("empresa_id"), empresa)
                     .order(QStringLiteral("nome"), true, false)
                     .execute();
    } catch (const std::exception& e) {
        // The error is just kept here and shown at the end, after the check that this load is
        // still the current one.
        erro = PageParts::errorText(e);
    }
    // If a newer load took over, it owns the flags and the visible page now, so they are left
    // untouched.
    if (!self || !carga.atual())
        co_return;
    QList<QJsonArray> listas;
    // A failed first read skips the second stage and falls through to the common ending below.
    if (erro.isEmpty()) {
        // From here on the tab handler may choose the page itself, because the balances are ready
        // to show.
        m_carregando = false;
        m_saldos = copiarLinhas(saldos);
        montarSaldos();
        // Only the balances tab can be shown at this point; the other two keep the loading page
        // until their rows arrive.
        m_estado->setCurrentIndex(m_abas->currentIndex() == 0 ? 1 : 0);
        try {
            auto& sb = sb::SupabaseClient::instance();
            // Both queries are collected before the wait, so they run together. Their order
            // matters: the results are read back by position, movements at 0 and turnover at 1.
            std::vector<QCoro::Task<QJsonArray>> outras;
            // created_at is never empty: the index's own order (no "nulls last") lets the newest 500 come from it.
            outras.push_back(sb.from(QStringLiteral("estoque_movimentos"))
                                 .select(QStringLiteral("*,produto:produtos(nome)"))
                                 .eq(QStringLiteral("empresa_id"), empresa)
                                 .order(QStringLiteral("created_at"), false)
                                 .limit(500)
                                 .execute());
            outras.push_back(sb.from(QStringLiteral("estoque_relatorio_giro"))
                                 .select()
                                 .eq(QStringLiteral("empresa_id"), empresa)
                                 .order(QStringLiteral("saidas_90_dias"), false, false)
                                 .execute());
            listas = co_await Leituras::todas(std::move(outras));
        } catch (const std::exception& e) {
            erro = PageParts::errorText(e);
        }
        if (!self || !carga.atual())
            co_return;
    }
    // Both flags are cleared after a failure too; otherwise the other tabs would stay on the
    // loading page.
    m_carregando = false;
    m_outrasAbasPendentes = false;
    // When just the second stage fails, the new balances stay on screen, and movements and
    // turnover keep the rows of the previous load.
    if (erro.isEmpty()) {
        m_movimentos = copiarLinhas(listas.value(0));
        m_giro = copiarLinhas(listas.value(1));
        montarOutrasAbas();
    } else {
        MessageBar::showError(QStringLiteral("Erro ao carregar estoque: ") + erro);
    }
    m_estado->setCurrentIndex(1);
    // Emitted after success and after failure alike, so a listener learns that the load ended, not
    // that it worked.
    emit carregamentoConcluido();
}

void EstoquePage::montarListas()
{
    montarSaldos();
    montarOutrasAbas();
}

// Builds the figures, the cards and the search texts from m_saldos in one pass. Cards and texts
// must keep the order and length of m_saldos, because the filter and the clicks relate them by
// position.
void EstoquePage::montarSaldos()
{
    const R::Resumo resumo = R::resumo(m_saldos);
    m_valorCusto->setText(NumeroBr::moedaAgrupada(resumo.valorCusto));
    m_emAlerta->setText(QString::number(resumo.emAlerta));
    m_reservado->setText(NumeroBr::quantidade(resumo.reservado));

    QList<EstoqueLinha> saldos;
    saldos.reserve(m_saldos.size());
    m_textosBusca.clear();
    m_textosBusca.reserve(m_saldos.size());
    for (const QJsonObject& s : m_saldos) {
        const bool baixo = s.value(QStringLiteral("estoque_baixo")).toBool();
        EstoqueLinha l;
        l.icone = baixo ? QStringLiteral("warning") : QStringLiteral("inventory_2");
        l.corIcone = baixo ? kLaranja : Theme::primary;
        // Kept faint, as the delegate lays it over the card's surface colour and the text must
        // stay readable on top.
        if (baixo)
            l.fundo = comAlfa(kLaranja, 0.12);
        l.titulo = campo(s, "nome");
        l.detalhe = QStringLiteral("Fisico: ") + quantidade(s, "estoque_atual") + QStringLiteral(" | Reservado: ") +
                    quantidade(s, "reservado") + QStringLiteral(" | Disponivel: ") + quantidade(s, "disponivel") +
                    QStringLiteral(" | Minimo: ") + quantidade(s, "estoque_minimo") +
                    QStringLiteral("\nCusto total: ") +
                    NumeroBr::moedaAgrupada(NumeroBr::valor(s.value(QStringLiteral("valor_custo"))));
        l.acao = QStringLiteral("Contar/Ajustar");
        l.acaoContorno = true;
        saldos.append(std::move(l));
        m_textosBusca.append(R::textoBusca(s));
    }
    m_listaSaldos->definir(std::move(saldos));
    // definir has just made each row visible, so the filter is applied again; the user's search
    // and chip thus survive a reload.
    aplicarFiltro();
}

// Builds the movement cards right away but merely marks the turnover cards as pending. It runs
// again after each complete load, so the undone documents are worked out afresh from the new rows.
void EstoquePage::montarOutrasAbas()
{
    QList<EstoqueLinha> movimentos;
    movimentos.reserve(m_movimentos.size());
    // The newest first: a document's reversal is newer than its movements, so it is in the list with them.
    const QSet<QString> desfeitos = R::documentosDesfeitos(m_movimentos);
    for (const QJsonObject& m : m_movimentos) {
        // Matches the word anywhere in the kind. A kind without it, such as "SAIDA_VENDA", gets
        // the exit arrow and colour, and so does an unknown one.
        const bool entrada = campo(m, "tipo").contains(QLatin1String("ENTRADA"));
        EstoqueLinha l;
        l.icone = entrada ? QStringLiteral("arrow_downward") : QStringLiteral("arrow_upward");
        l.corIcone = entrada ? kVerde : kVermelho;
        const QString qtd = QStringLiteral(" - Quantidade ") + quantidade(m, "quantidade");
        l.titulo = R::rotuloTipo(campo(m, "tipo")) + qtd;
        // Tells the delegate how much of the title's end to keep whole: for a quantity of 3 it is
        // " - Quantidade 3", 15 characters.
        l.fimTitulo = qtd.size();
        const QString observacao = campo(m, "observacao");
        // The first line gives product, balance before and after, and origin; the second gives the
        // time and the note. The product's name comes nested in the joined "produto" object and
        // reads as empty when that is null.
        l.detalhe = m.value(QStringLiteral("produto")).toObject().value(QStringLiteral("nome")).toString() +
                    QStringLiteral(" | ") + quantidade(m, "estoque_anterior") + QStringLiteral(" para ") +
                    quantidade(m, "estoque_posterior") + QStringLiteral(" | ") +
                    R::rotuloOrigem(campo(m, "origem_tipo")) + QLatin1Char('\n') +
                    momentoLocal(m.value(QStringLiteral("created_at"))) +
                    (observacao.isEmpty() ? QString() : QStringLiteral(" | ") + observacao);
        // Without a reversal the action stays empty, so the delegate draws no button and there is
        // nothing to click.
        if (const auto r = R::reversao(m, desfeitos))
            l.acao = r->botao;
        movimentos.append(std::move(l));
    }
    m_listaMovimentos->definir(std::move(movimentos));
    m_movimentosEstado->setCurrentIndex(m_movimentos.isEmpty() ? 0 : 1);

    // The turnover's cards wait until their tab is first shown: opening the page paints the balances sooner.
    m_giroPendente = true;
    // If the turnover tab is already open, no tab change will come to trigger the build, so it
    // happens now.
    if (m_abas->currentIndex() == 2)
        montarGiro();
}

// Runs its body at most once per load: the flag is cleared on entry and set again by
// montarOutrasAbas. That makes it cheap to call on each visit to the tab.
void EstoquePage::montarGiro()
{
    if (!m_giroPendente)
        return;
    m_giroPendente = false;
    QList<EstoqueLinha> giro;
    giro.reserve(m_giro.size());
    for (const QJsonObject& g : m_giro) {
        const bool parado = g.value(QStringLiteral("sem_movimento_90_dias")).toBool();
        EstoqueLinha l;
        l.icone = parado ? QStringLiteral("hourglass_empty") : QStringLiteral("trending_up");
        l.corIcone = parado ? kVermelho : kVerde;
        if (parado)
            l.fundo = comAlfa(kVermelho, 0.08);
        l.titulo = campo(g, "nome");
        // An empty text means there is no exit date, and the card then says "Sem movimentacao"
        // instead.
        const QString ultima = momentoLocal(g.value(QStringLiteral("ultima_saida")));
        l.detalhe = QStringLiteral("Saidas em 30 dias: ") + quantidade(g, "saidas_30_dias") +
                    QStringLiteral(" | Em 90 dias: ") + quantidade(g, "saidas_90_dias") +
                    QStringLiteral("\nUltima saida: ") +
                    (ultima.isEmpty() ? QStringLiteral("Sem movimentacao") : ultima);
        // Stock at cost, worked out here from the two columns: 12.5 units at a cost of 4 show as
        // 50 in money format.
        l.valor = NumeroBr::moedaAgrupada(NumeroBr::valor(g.value(QStringLiteral("estoque_atual"))) *
                                          NumeroBr::valor(g.value(QStringLiteral("custo"))));
        giro.append(std::move(l));
    }
    m_listaGiro->definir(std::move(giro));
}

// Reads the search text at the moment of the call, so it serves the search field, the chip and a
// rebuild of the cards alike. The cards are not rebuilt; the list just gets the positions that
// pass.
void EstoquePage::aplicarFiltro()
{
    m_listaSaldos->mostrar(R::filtrar(m_saldos, m_textosBusca, m_soBaixos, m_busca->text()));
}

// Follows the list's visible positions back to the JSON rows, so the result has the order and the
// filtering seen on screen.
QList<QJsonObject> EstoquePage::saldosFiltrados() const
{
    QList<QJsonObject> out;
    for (int i = 0; i < m_listaSaldos->visiveis(); ++i)
        out.append(m_saldos.value(m_listaSaldos->origem(i)));
    return out;
}

// Checking the chip fires its toggled signal, which stores the flag and filters the list. Nothing
// runs if the chip is already in that state.
void EstoquePage::setSoBaixos(bool on)
{
    m_chipBaixo->setChecked(on);
}

// The texts as painted, in the order of the cards: cost value, products in alert, reserved
// quantity.
QStringList EstoquePage::figuras() const
{
    return {m_valorCusto->text(), m_emAlerta->text(), m_reservado->text()};
}

// Asks for a physical count and its reason, and reloads once the backend has accepted them. The
// row is taken by value because a reload may replace m_saldos while the dialog is open.
QCoro::Task<void> EstoquePage::ajustar(QJsonObject saldo)
{
    QPointer<EstoquePage> self(this);
    // The dialog is a child of the page and goes with it, so it is held by a guarded pointer
    // across the wait.
    QPointer<DialogoEstoque> dlg =
        new DialogoEstoque(QStringLiteral("Contagem fisica - ") + campo(saldo, "nome"), this);
    dlg->setObjectName(QStringLiteral("contagemDialog"));
    dlg->setMinimumWidth(420);
    dlg->addText(QStringLiteral("Saldo no sistema: ") + quantidade(saldo, "estoque_atual") +
                 QStringLiteral(" | Reservado: ") + quantidade(saldo, "reservado"));
    auto* contada =
        new QLineEdit(NumeroBr::quantidadeCampo(NumeroBr::valor(saldo.value(QStringLiteral("estoque_atual")))), dlg);
    contada->setObjectName(QStringLiteral("quantidadeContada"));
    contada->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto* erroContada = rotuloErro(dlg, QStringLiteral("quantidadeContadaErro"));
    dlg->body()->addWidget(PageParts::labeledField(QStringLiteral("Quantidade contada"), contada, erroContada, dlg));
    auto* motivo = new QLineEdit(dlg);
    motivo->setObjectName(QStringLiteral("motivoDivergencia"));
    new UpperCaseTextEditingController(motivo);
    auto* erroMotivo = rotuloErro(dlg, QStringLiteral("motivoDivergenciaErro"));
    dlg->body()->addWidget(PageParts::labeledField(QStringLiteral("Motivo da divergencia"), motivo, erroMotivo, dlg));
    // Uses the same reader as the submit, so the message disappears exactly when the count would
    // be accepted.
    PageParts::limparErroQuandoValido(contada, erroContada,
                                      [](const QString& t) { return R::lerContagem(t).has_value(); });
    PageParts::limparErroQuandoValido(motivo, erroMotivo, [](const QString& t) { return !t.trimmed().isEmpty(); });
    auto* cancelar = dlg->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    auto* registrar = dlg->addButton(QStringLiteral("Registrar contagem"), ThemedDialog::Role::Primary, false);
    registrar->setObjectName(QStringLiteral("registrarContagem"));
    // Shared between this coroutine and the click handler, so the outcome can still be read even
    // if the dialog has been destroyed.
    auto registrado = std::make_shared<bool>(false);
    const QString produtoId = campo(saldo, "produto_id");
    connect(registrar, &QPushButton::clicked, dlg, [=]() -> QCoro::Task<void> {
        // A local copy kept in the coroutine's own frame. The captured variables belong to the
        // connection and go with the dialog, so after the wait this pointer has to be tested
        // before any capture is used.
        QPointer<DialogoEstoque> vivo(dlg);
        const std::optional<double> quantidade = R::lerContagem(contada->text());
        const QString razao = motivo->text().trimmed();
        if (!quantidade) {
            // lerContagem only says yes or no, so the general parser is asked for its reason; if
            // it has none, the fixed text is shown.
            const QString porque = NumeroBr::lerQuantidade(contada->text()).motivo;
            PageParts::setError(erroContada, porque.isEmpty() ? QStringLiteral("Saldo invalido") : porque);
        }
        if (razao.isEmpty())
            PageParts::setError(erroMotivo, QStringLiteral("Informe o motivo"));
        // Leaves after both checks, so a bad count and a missing reason are flagged together.
        if (!quantidade || razao.isEmpty())
            co_return;
        vivo->setOcupado(true, {registrar, cancelar});
        QString erro;
        try {
            QJsonObject p;
            p.insert(QStringLiteral("p_produto_id"), produtoId);
            // The counted total is sent, not the difference: 10 in the system and 7 counted sends
            // 7.
            p.insert(QStringLiteral("p_novo_saldo"), *quantidade);
            p.insert(QStringLiteral("p_motivo"), razao);
            co_await sb::SupabaseClient::instance().rpc(QStringLiteral("ajustar_estoque"), p);
        } catch (const std::exception& e) {
            erro = PageParts::errorText(e);
            // An empty text means success further down, so a failure without a message is given
            // one here.
            if (erro.isEmpty())
                erro = QStringLiteral("falha desconhecida");
        }
        if (!vivo)
            co_return;
        // Unlocked for both outcomes: after a refusal the dialog stays open with the typed values,
        // ready for another try or for Cancel.
        vivo->setOcupado(false, {registrar, cancelar});
        if (!erro.isEmpty()) {
            MessageBar::showError(QStringLiteral("Ajuste nao permitido: ") + erro);
            co_return;
        }
        *registrado = true;
        // The flag is set before closing, because closing lets the waiting coroutine go on and
        // read it.
        vivo->accept();
    });
    dlg->open();
    // open() returns at once; this wait is what holds the coroutine until the dialog is closed.
    co_await DialogWait::finished(dlg.data());
    if (dlg)
        dlg->deleteLater();
    // Cancelling leaves the flag false, and then nothing changed that would need a reload.
    if (!self || !*registrado)
        co_return;
    co_await carregarTudo();
}

// Gives the trimmed reason, or nothing when the dialog is closed without confirming. A blank
// reason is never returned, because the confirm handler refuses it.
QCoro::Task<std::optional<QString>> EstoquePage::pedirMotivo(QString titulo)
{
    QPointer<ThemedDialog> dlg = new ThemedDialog(titulo, this);
    dlg->setObjectName(QStringLiteral("motivoDialog"));
    dlg->setMinimumWidth(420);
    auto* texto = new QPlainTextEdit(dlg);
    texto->setObjectName(QStringLiteral("motivoObrigatorio"));
    texto->setFixedHeight(texto->fontMetrics().lineSpacing() * 3 + 18);
    dlg->body()->addWidget(PageParts::labeledField(QStringLiteral("Motivo obrigatorio"), texto, nullptr, dlg));
    dlg->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    auto* confirmar = dlg->addButton(QStringLiteral("Confirmar"), ThemedDialog::Role::Primary, false);
    confirmar->setObjectName(QStringLiteral("confirmarMotivo"));
    // Stays empty unless confirmed, and that is how cancelling is told apart below.
    auto motivo = std::make_shared<QString>();
    connect(confirmar, &QPushButton::clicked, dlg, [dlg, texto, motivo] {
        const QString t = texto->toPlainText().trimmed();
        if (t.isEmpty())
            return; // a reason is required; the dialog waits for one
        *motivo = t;
        dlg->accept();
    });
    dlg->open();
    co_await DialogWait::finished(dlg.data());
    if (dlg)
        dlg->deleteLater();
    if (motivo->isEmpty())
        co_return std::nullopt;
    co_return *motivo;
}

// Reverses a sale's exit or returns a purchase's entry, depending on the movement. The movement is
// taken by value, since the list may be reloaded while the reason is being typed.
QCoro::Task<void> EstoquePage::reverter(QJsonObject movimento)
{
    // Worked out again from the row, as the click carries just a position. Documents already
    // undone are not tested here: they got no button when the cards were built.
    const std::optional<R::Reversao> r = R::reversao(movimento);
    const QString origem = campo(movimento, "origem_id");
    // Without the document's id there is nothing to send, so no reason is asked for.
    if (!r || origem.isEmpty())
        co_return;
    QPointer<EstoquePage> self(this);
    const std::optional<QString> motivo = co_await pedirMotivo(r->titulo);
    if (!self || !motivo)
        co_return;
    QString erro;
    try {
        QJsonObject p;
        // Both the function and its parameter name come from the rule, so one path serves two
        // cases: p_venda_id for estornar_venda_balcao and p_compra_id for devolver_compra_estoque.
        p.insert(r->parametro, origem);
        p.insert(QStringLiteral("p_motivo"), *motivo);
        co_await sb::SupabaseClient::instance().rpc(r->rpc, p);
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
        // As in ajustar, an empty error text would pass for success below.
        if (erro.isEmpty())
            erro = QStringLiteral("falha desconhecida");
    }
    if (!self)
        co_return;
    if (!erro.isEmpty()) {
        MessageBar::showError(QStringLiteral("Operacao nao permitida: ") + erro);
        co_return;
    }
    co_await carregarTudo();
    // The reload is one more wait during which the page may have gone, so it is tested again
    // before the message is shown.
    if (self)
        MessageBar::show(QStringLiteral("Operacao realizada e estoque atualizado."));
}
