/*
 * Loads a company's figures for a date range, draws them as cards and bar charts, and exports them
 * as CSV or PDF. carregarTudo fills the filters and the saved block choice, then hands over to
 * carregar, which merges two backend calls into m_dados; montar rebuilds the body from m_dados,
 * m_blocos and m_filtro. Period, filter and F5 changes go back through carregar, while a new block
 * choice only redraws. Both exports read the same m_dados, so they carry the figures last loaded.
 * The page's coroutines hold a QPointer to it and check it before touching members after a wait,
 * since the page can be destroyed meanwhile.
 */
#include "indicadores_page.h"

#include "backend/backend_errors.h"
#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/data_br.h"
#include "core/fuso_empresa.h"
#include "core/leituras.h"
#include "core/numero_br.h"
#include "core/supabase_config.h"
#include "indicadores/core/indicadores_regras.h"
#include "pages/pdf_document_preview_page.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/file_dialogs.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/app_tutorial.h"
#include "widgets/bar_chart.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/seletor_data.h"
#include "widgets/sync_reload.h"
#include "widgets/theme.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace IndicadoresRegras;

namespace {

// kVerde, kVermelho and kCinza also colour the change against the previous period, besides serving
// as icon and bar colours, so altering one alters both uses.
const QColor kVerde(0x16, 0xA3, 0x4A);
const QColor kVermelho(0xDC, 0x26, 0x26);
const QColor kAzul(0x25, 0x63, 0xEB);
const QColor kLaranja(0xEA, 0x58, 0x0C);
const QColor kIndigo(0x4F, 0x46, 0xE5);
const QColor kTeal(0x0D, 0x94, 0x88);
const QColor kRoxo(0x93, 0x33, 0xEA);
const QColor kAzulCinza(0x47, 0x55, 0x69);
const QColor kCinza(0x94, 0xA3, 0xB8);

// Handed to the toolbar as a function pointer, so the signature has to stay free of arguments.
QList<AppTutorialStep> passosTutorial()
{
    return {
        {QStringLiteral("Painel de análise"),
         QStringLiteral("Reúne os números da operação num período: faturamento, resultado, OS por status, top serviços "
                        "e produtos, clientes, estoque e contratos."),
         QStringLiteral("insert_chart_outlined"),
         {}},
        {QStringLiteral("Filtros"),
         QStringLiteral("Ajuste o período e filtre por técnico ou cliente para ver o desempenho de cada um."),
         QStringLiteral("filter_alt"),
         {}},
        {QStringLiteral("Comparação com o período anterior"),
         QStringLiteral("As variações (↑ ↓) comparam com o intervalo imediatamente anterior de mesmo tamanho."),
         QStringLiteral("compare_arrows"),
         {}},
        {QStringLiteral("Personalizar"),
         QStringLiteral("Use \"Personalizar\" para escolher quais blocos aparecem e a ordem deles."),
         QStringLiteral("dashboard_customize"),
         {}},
    };
}

// Wraps the single JSON value of a backend function in a one-element array, so that these calls
// fit Leituras::todas, which takes tasks of QJsonArray; carregar unwraps it with first(). The
// parameters are taken by value because they must outlive the suspension at co_await.
QCoro::Task<QJsonArray> rpc(QString funcao, QJsonObject params)
{
    const QJsonValue v = co_await sb::SupabaseClient::instance().rpc(funcao, params);
    co_return QJsonArray{v};
}

// Figure cards are 235 px wide; where not even two fit side by side (a narrow window) each takes the whole line
// instead of leaving a strip of empty page beside it.
class LarguraDosCartoes final : public QObject
{
public:
    static constexpr int kLarguraCartao = 235;

    // The filter starts in the wide state, so the cards must already have been added at
    // kLarguraCartao when it is installed; cartoes does it in that order.
    LarguraDosCartoes(FlowLayout* fluxo, QObject* parent) : QObject(parent), m_fluxo(fluxo) {}

protected:
    // Watches the resizes of the container that holds the cards and switches all of them between
    // the fixed width and the whole line. It has to be installed on a QWidget, because the watched
    // object is cast without a check.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            // Two cards and the 12 px gap between them need 2 * 235 + 12 = 482 px: at 481 the row
            // counts as narrow, at 482 two cards fit. The 12 must match the spacing cartoes gives
            // the FlowLayout.
            const bool estreita = static_cast<QWidget*>(watched)->width() < 2 * kLarguraCartao + 12;
            // Widths are set again only when the threshold is crossed; dragging the window from
            // 900 to 600 px changes nothing here.
            if (estreita != m_estreita) {
                m_estreita = estreita;
                for (int i = 0; i < m_fluxo->count(); ++i)
                    if (QWidget* card = m_fluxo->itemAt(i)->widget())
                        m_fluxo->setLargura(card, estreita ? QWIDGETSIZE_MAX : kLarguraCartao);
            }
        }
        // The event is only observed: returning true would keep the resize from reaching the
        // container itself.
        return false;
    }

private:
    // Not owned: the layout belongs to the container, which is also the parent of this filter.
    FlowLayout* m_fluxo;
    bool m_estreita = false;
};

QComboBox* filtro(const QString& nome, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(nome);
    c->setFixedWidth(170); // narrow enough for "Exportar" to stay on the row at 1280 px
    c->setMinimumHeight(36);
    c->addItem(QStringLiteral("Todos"), QString());
    return c;
}

// A drop-down with its caption beside it, kept together when the toolbar wraps.
QWidget* rotulado(const QString& texto, QComboBox* combo, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    l->addWidget(PageParts::label(texto, 9, QFont::Normal, Theme::mutedText, w));
    l->addWidget(combo);
    return w;
}

// Refills a filter from rows with `id` and `nome` and keeps the current choice where it still
// exists.
void preencher(QComboBox* combo, const QJsonArray& linhas)
{
    // The choice is remembered by id, not by position, since rows may have been added, removed or
    // sorted differently since the last read.
    const QString atual = combo->currentData().toString();
    // Clearing and refilling move the current index, and each move would start a carregar through
    // currentIndexChanged. The caller loads once after both filters are filled.
    QSignalBlocker bloqueio(combo);
    combo->clear();
    combo->addItem(QStringLiteral("Todos"), QString());
    for (const QJsonValue& v : linhas) {
        const QJsonObject o = v.toObject();
        // Going through QVariant gives text for an id sent as a number as well as for one sent as
        // a string, so findData compares like with like.
        combo->addItem(o.value(QStringLiteral("nome")).toString(),
                       o.value(QStringLiteral("id")).toVariant().toString());
    }
    combo->setCurrentIndex(std::max(0, combo->findData(atual)));
}

} // namespace

// The default blocks hold until carregarTudo has read the user's saved choice, and stay when there
// is none.
IndicadoresPage::IndicadoresPage(QWidget* parent) : QWidget(parent), m_blocos(blocosPadrao())
{
    // A sync reload goes through carregarTudo, so the filter entries and the saved blocks are read
    // again too; F5 and the "Atualizar" button repeat only the figures.
    SyncReload::install(this, [this] { carregarTudo(); });
    setObjectName(QStringLiteral("indicadoresPage"));
    // The month so far on the company's calendar, whatever the computer's zone.
    const QDate hoje = FusoEmpresa::hoje();
    // Opened on the 17th, the range runs from the 1st to the 17th, both ends sent to the backend;
    // on the 1st it is that single day.
    m_inicio = QDate(hoje.year(), hoje.month(), 1);
    m_fim = hoje;

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 0);
    root->setSpacing(12);
    // One row that wraps when the page is narrow.
    auto* toolbar = new PageToolbar(this,
                                    {.nome = QStringLiteral("Indicadores"),
                                     .dicaAjuda = QStringLiteral("Tutorial de indicadores"),
                                     .passos = &passosTutorial,
                                     .tituloTutorial = QStringLiteral("Indicadores e gráficos"),
                                     .chaveTutorial = QStringLiteral("indicadores_graficos"),
                                     .atualizar = [this] { carregar(); },
                                     .textoAtualizar = QStringLiteral("Atualizar"),
                                     .dicaAtualizar = QStringLiteral("Atualizar (F5)")},
                                    this);
    toolbar->setObjectName(QStringLiteral("barraIndicadores"));
    // Outside production the corner banner sits over the right end: keep the buttons clear of it.
    toolbar->layout()->setContentsMargins(0, 0, SupabaseConfig::isProducao() ? 0 : 68, 0);
    m_periodo = new QPushButton(MaterialIcon::icon(QStringLiteral("date_range")), QString(), this);
    m_periodo->setObjectName(QStringLiteral("periodo"));
    m_periodo->setMinimumHeight(36);
    toolbar->setPrincipal(m_periodo);
    m_tecnico = filtro(QStringLiteral("filtroTecnico"), this);
    m_cliente = filtro(QStringLiteral("filtroCliente"), this);
    toolbar->adicionar(rotulado(QStringLiteral("Tecnico"), m_tecnico, toolbar));
    toolbar->adicionar(rotulado(QStringLiteral("Cliente"), m_cliente, toolbar));
    auto* botaoPersonalizar = new QPushButton(MaterialIcon::icon(QStringLiteral("dashboard_customize")),
                                              QStringLiteral("Personalizar"), this);
    botaoPersonalizar->setObjectName(QStringLiteral("personalizar"));
    botaoPersonalizar->setMinimumHeight(36);
    toolbar->adicionar(botaoPersonalizar);
    auto* exportar = new QToolButton(this);
    exportar->setObjectName(QStringLiteral("exportar"));
    exportar->setText(QStringLiteral("Exportar"));
    exportar->setIcon(MaterialIcon::icon(QStringLiteral("download")));
    exportar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    exportar->setPopupMode(QToolButton::InstantPopup);
    exportar->setMinimumHeight(36);
    auto* menu = new QMenu(exportar);
    PageParts::manterMenuNaJanela(menu);
    menu->addAction(MaterialIcon::icon(QStringLiteral("picture_as_pdf")), QStringLiteral("Exportar PDF"), this,
                    [this] { exportarPdf(); });
    menu->addAction(MaterialIcon::icon(QStringLiteral("table_view")), QStringLiteral("Exportar CSV"), this,
                    [this] { exportarCsv(); });
    exportar->setMenu(menu);
    toolbar->adicionar(exportar);
    root->addWidget(toolbar);

    m_stack = new QStackedWidget(this);
    // The order of insertion matters: carregar and montar pick the pages by number, 0 for loading
    // and 1 for the scroll area with the figures.
    m_stack->addWidget(PageParts::loadingPage(m_stack));
    auto* area = new QScrollArea(m_stack);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // Created without a parent because the scroll area takes ownership in setWidget. montar
    // empties and refills this widget's layout but keeps the widget itself.
    m_corpo = new QWidget;
    m_corpo->setObjectName(QStringLiteral("corpoIndicadores"));
    m_corpoLayout = new QVBoxLayout(m_corpo);
    m_corpoLayout->setContentsMargins(0, 0, 0, 16);
    m_corpoLayout->setSpacing(14);
    area->setWidget(m_corpo);
    m_stack->addWidget(area);
    root->addWidget(m_stack, 1);

    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // The key works only while the focus is inside this page, so the shortcut does not answer for
    // other pages of the same window.
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] { carregar(); });
    connect(m_periodo, &QPushButton::clicked, this, [this] { escolherPeriodo(); });
    connect(botaoPersonalizar, &QPushButton::clicked, this, [this] { personalizar(); });
    connect(m_tecnico, &QComboBox::currentIndexChanged, this, [this] { carregar(); });
    connect(m_cliente, &QComboBox::currentIndexChanged, this, [this] { carregar(); });
    // Same dates as the members already hold; the call is there to write them on the period
    // button.
    setPeriodo(m_inicio, m_fim);
    montar();
    // Starts from the event loop, after the constructor has returned, so whoever creates the page
    // can still connect to its signals before the first load reports anything.
    QTimer::singleShot(0, this, [this] { carregarTudo(); });
}

void IndicadoresPage::msg(const QString& texto, bool erro)
{
    MessageBar::show(texto, erro ? MessageBar::Kind::Error : MessageBar::Kind::Normal);
}

// Stores the range and shows it on the button, without loading: the caller starts carregar when
// the figures have to follow. Expects `inicio` not to be later than `fim`, which escolherPeriodo
// ensures.
void IndicadoresPage::setPeriodo(const QDate& inicio, const QDate& fim)
{
    m_inicio = inicio;
    m_fim = fim;
    const QString f = QStringLiteral("dd/MM/yy");
    m_periodo->setText(inicio.toString(f) + QStringLiteral(" - ") + fim.toString(f));
}

// Asks for both ends of the period in one dialog. The dates reach the locals only through the
// accepted signal, so an invalid `inicio` after the wait means the dialog was cancelled or closed.
QCoro::Task<void> IndicadoresPage::escolherPeriodo()
{
    QPointer<IndicadoresPage> self(this);
    QPointer<ThemedDialog> dialog = new ThemedDialog(QStringLiteral("Selecionar periodo"), this);
    dialog->setObjectName(QStringLiteral("seletorPeriodo"));
    dialog->allowWide();
    // Runs on every way out of the coroutine. The dialog is a child of the page and may already
    // have gone with it, hence the check on the QPointer.
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    auto* lado = new QHBoxLayout;
    QCalendarWidget* cal[2];
    for (int i = 0; i < 2; ++i) {
        cal[i] = calendario(dialog, i == 0 ? m_inicio : m_fim);
        cal[i]->setObjectName(i == 0 ? QStringLiteral("calendarioInicio") : QStringLiteral("calendarioFim"));
        auto* col = new QVBoxLayout;
        col->addWidget(new QLabel(i == 0 ? QStringLiteral("Inicio") : QStringLiteral("Fim"), dialog));
        col->addWidget(cal[i]);
        lado->addLayout(col);
    }
    dialog->body()->addLayout(lado);
    dialog->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    dialog->addButton(QStringLiteral("OK"), ThemedDialog::Role::Primary);
    QDate inicio, fim;
    // The handler writes into locals by reference; they live in the coroutine's frame, which stays
    // alive while it waits for the dialog to finish.
    connect(dialog, &QDialog::accepted, dialog, [&] {
        // The two calendars are independent, so the picks may be crossed: a start of 20/03 with an
        // end of 05/03 becomes 05/03 to 20/03.
        inicio = std::min(cal[0]->selectedDate(), cal[1]->selectedDate());
        fim = std::max(cal[0]->selectedDate(), cal[1]->selectedDate());
    });
    emit dialogoAberto(dialog);
    dialog->open();
    co_await DialogWait::finished(dialog.data());
    // `self` goes first because everything below touches members. On cancel the old period and its
    // figures stay.
    if (!self || !inicio.isValid())
        co_return;
    setPeriodo(inicio, fim);
    carregar();
}

// Reads what the page needs before the figures: the company, the entries of both filters and the
// saved blocks. The results are held in locals until all the reads have succeeded, so a failure
// changes neither the filters nor the blocks.
QCoro::Task<void> IndicadoresPage::carregarTudo()
{
    QPointer<IndicadoresPage> self(this);
    QString erro;
    QString empresa;
    QList<QJsonArray> lidas;
    try {
        AuthService auth;
        empresa = co_await auth.getEmpresaIdUsuarioLogado();
        if (empresa.isEmpty())
            throw std::runtime_error("Exception: Empresa nao identificada.");
        // From here to the end of the block `sb` is the client, not the namespace; the `sb::` in
        // the initialiser still finds the namespace because a name before `::` is never looked up
        // as a variable.
        auto& sb = sb::SupabaseClient::instance();
        // Without a session the user id is an empty string rather than an error.
        const QString usuario = sb.auth().currentSession() ? sb.auth().currentSession()->userId() : QString();
        // The results come back in the order of these pushes and are read below by position: 0
        // technicians, 1 customers, 2 saved blocks. A new read belongs at the end, or the indexes
        // must move with it.
        std::vector<QCoro::Task<QJsonArray>> leituras;
        leituras.push_back(sb.from(QStringLiteral("empresa_usuarios"))
                               .select(QStringLiteral("id,nome"))
                               .eq(QStringLiteral("empresa_id"), empresa)
                               .eq(QStringLiteral("ativo"), true)
                               .eq(QStringLiteral("status"), QStringLiteral("ATIVO"))
                               .order(QStringLiteral("nome"), true)
                               .execute());
        leituras.push_back(sb.from(QStringLiteral("clientes"))
                               .select(QStringLiteral("id,nome"))
                               .eq(QStringLiteral("empresa_id"), empresa)
                               .eq(QStringLiteral("ativo"), true)
                               .order(QStringLiteral("nome"), true)
                               .execute());
        leituras.push_back(sb.from(QStringLiteral("dashboard_configuracoes"))
                               .select(QStringLiteral("*"))
                               .eq(QStringLiteral("empresa_id"), empresa)
                               .eq(QStringLiteral("auth_user_id"), usuario)
                               .execute());
        // Tasks cannot be copied, so the vector has to be moved in.
        lidas = co_await Leituras::todas(std::move(leituras));
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    if (!self)
        co_return;
    if (!erro.isEmpty()) {
        // With the flag still set, montar would stop at the loading page. Cleared, it draws
        // whatever m_dados holds: the last figures, or blank ones if nothing has loaded yet.
        m_carregando = false;
        montar();
        msg(QStringLiteral("Erro ao iniciar indicadores: ") + erro, true);
        // Sent on failure as well, so a listener must not take it as proof that there are figures.
        emit carregamentoConcluido();
        co_return;
    }
    // Set only once all the reads have succeeded. Until then it is empty, and that makes carregar
    // return at once and personalizar skip saving.
    m_empresaId = empresa;
    preencher(m_tecnico, lidas[0]);
    preencher(m_cliente, lidas[1]);
    // No row means this user has never saved a choice for the company, and m_blocos stays as it
    // is.
    if (!lidas[2].isEmpty())
        m_blocos = blocosSalvos(lidas[2].first().toObject().value(QStringLiteral("widgets")));
    co_await carregar();
}

// Fetches the figures for the current period and filters, then redraws. May be started again while
// an earlier run is still waiting, for example when the technician and then the customer is
// changed quickly.
QCoro::Task<void> IndicadoresPage::carregar()
{
    if (m_empresaId.isEmpty())
        co_return;
    QPointer<IndicadoresPage> self(this);
    // Each run takes its own ticket, checked after the wait, so that an overtaken answer cannot
    // replace the newer one.
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    m_carregando = true;
    m_stack->setCurrentIndex(0);
    auto texto = [](QComboBox* c) -> QJsonValue {
        const QString id = c->currentData().toString();
        return id.isEmpty() ? QJsonValue() : QJsonValue(id);
    };
    auto nome = [](QComboBox* c) { return c->currentData().toString().isEmpty() ? QString() : c->currentText(); };
    // Taken before the wait, together with the ids in `params`. Reading the combos afterwards
    // could name a filter other than the one the figures were asked with.
    const QString filtro = textoFiltro(nome(m_tecnico), nome(m_cliente));
    const QJsonObject params{{QStringLiteral("p_empresa_id"), m_empresaId},
                             {QStringLiteral("p_inicio"), DataBr::iso(m_inicio)},
                             {QStringLiteral("p_fim"), DataBr::iso(m_fim)},
                             {QStringLiteral("p_tecnico_id"), texto(m_tecnico)},
                             {QStringLiteral("p_cliente_id"), texto(m_cliente)}};
    QString erro;
    QList<QJsonArray> r;
    try {
        std::vector<QCoro::Task<QJsonArray>> chamadas;
        // Results are read by position below: r[0] the general figures, r[1] the profitability.
        chamadas.push_back(rpc(QStringLiteral("indicadores_empresa"), params));
        chamadas.push_back(rpc(QStringLiteral("indicadores_lucratividade"), params));
        r = co_await Leituras::todas(std::move(chamadas));
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    // An overtaken run leaves without a message, a redraw or the signal; the loading flag stays
    // set for the newer run, which does all three parts itself.
    if (!self || !carga.atual())
        co_return;
    m_carregando = false;
    if (erro.isEmpty()) {
        m_dados = r[0].first().toObject();
        // Merged under a key of its own so that montar and both exports need only one object. It
        // replaces a member of that name if the first answer has one.
        m_dados.insert(QStringLiteral("lucratividade"), r[1].first().toObject());
        // Changes only together with m_dados. After a failed load both keep their old values, so
        // the notice and the PDF still name the filter of the figures shown.
        m_filtro = filtro;
    } else {
        msg(QStringLiteral("Erro ao carregar graficos: ") + erro, true);
    }
    // Needed after a failure too: the loading page was put in front at the start, and montar is
    // what brings the figures back.
    montar();
    emit carregamentoConcluido();
}

// Tags a view with its block key and hides it when the block is not chosen. Hidden blocks are
// still built, and one key can cover several views, as "financeiro" does.
QWidget* IndicadoresPage::secao(const QString& chave, QWidget* view)
{
    view->setParent(m_corpo); // before its visibility: a parentless view would open as a window of its own
    view->setProperty("bloco", chave);
    view->setVisible(m_blocos.contains(chave));
    return view;
}

// One figure card: icon, title, value and, when `comparacao` is not empty, the line with the
// change. Returned without a parent; cartoes places it.
QWidget* IndicadoresPage::metrica(const QString& titulo, const QString& valor, const QString& icone, const QColor& cor,
                                  const QString& comparacao, const QColor& corComparacao)
{
    auto* card = new QFrame;
    card->setProperty("card", true);
    card->setObjectName(QStringLiteral("metrica"));
    card->setMinimumWidth(150); // 235 wide as the flow places it, the whole line on a narrow window
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(16, 14, 16, 14);
    l->setSpacing(4);
    auto* ic = new QLabel(card);
    ic->setPixmap(MaterialIcon::icon(icone, cor).pixmap(24, 24));
    l->addWidget(ic);
    // One line each, so every card of a row has the same height.
    auto* t = PageParts::label(titulo, 9, QFont::Normal, Theme::mutedText, card);
    t->setWordWrap(false);
    l->addWidget(t);
    auto* v = PageParts::label(valor, 15, QFont::Bold, Theme::appBarText, card);
    v->setWordWrap(false);
    v->setObjectName(QStringLiteral("valor"));
    // The title is kept on the value label, so a given figure can be found among labels that share
    // the object name "valor".
    v->setProperty("titulo", titulo);
    l->addWidget(v);
    if (!comparacao.isEmpty()) {
        auto* c = PageParts::label(comparacao, 8, QFont::Normal, corComparacao, card);
        c->setWordWrap(false);
        c->setObjectName(QStringLiteral("comparacao"));
        l->addWidget(c);
    }
    return card;
}

QWidget* IndicadoresPage::cartoes(const QList<QWidget*>& cards)
{
    // Side by side, wrapping onto further rows when the width runs out.
    auto* w = new QWidget;
    auto* fluxo = new FlowLayout(w, 12);
    fluxo->setContentsMargins(0, 0, 0, 0);
    for (QWidget* card : cards)
        fluxo->addWidget(card, LarguraDosCartoes::kLarguraCartao);
    // Owned by `w`, so the filter goes when montar deletes the container. Installed last, once the
    // cards are in the layout at their normal width.
    w->installEventFilter(new LarguraDosCartoes(fluxo, w));
    return w;
}

// A titled card with the bars of the array under `chave`, taking label and value from the members
// named `rotulo` and `valor` of each element. An empty or missing array gives a text instead of a
// chart.
QWidget* IndicadoresPage::grafico(const QString& titulo, const QString& chave, const QString& rotulo,
                                  const QString& valor, const QColor& cor)
{
    QVBoxLayout* l = nullptr;
    QFrame* card = PageParts::card(nullptr, &l, QWIDGETSIZE_MAX);
    card->setObjectName(QStringLiteral("grafico"));
    card->setProperty("titulo", titulo);
    l->setContentsMargins(16, 14, 16, 14);
    l->addWidget(PageParts::label(titulo, 11, QFont::Bold, Theme::appBarText, card));
    const QJsonArray linhas = lista(m_dados, chave);
    if (linhas.isEmpty()) {
        auto* vazio = new QLabel(QStringLiteral("Sem dados no periodo."), card);
        vazio->setObjectName(QStringLiteral("semDados"));
        vazio->setAlignment(Qt::AlignCenter);
        // Same height as the chart below, so the page does not jump when a period without data is
        // picked.
        vazio->setFixedHeight(230);
        l->addWidget(vazio);
        return card;
    }
    auto* chart = new BarChart(card);
    chart->setFixedHeight(230);
    QList<BarChart::Valor> valores;
    for (const ValorGrafico& v : valoresGrafico(linhas, rotulo, valor))
        valores.append({v.rotulo, v.valor});
    chart->setValores(valores, cor);
    l->addWidget(chart);
    return card;
}

// Throws away the body and builds it anew from the members, without asking the backend. Called
// after each load and after a new block choice; pointers to earlier cards are invalid afterwards.
void IndicadoresPage::montar()
{
    while (QLayoutItem* item = m_corpoLayout->takeAt(0)) {
        // takeAt hands the item over but deleting an item does not delete its widget, so both are
        // deleted. The stretch at the end has no widget, hence the test.
        if (item->widget())
            delete item->widget();
        delete item;
    }
    // Reached, for instance, when a block choice is saved during a load: the body stays empty and
    // the montar at the end of that load draws it with the new choice.
    if (m_carregando) {
        m_stack->setCurrentIndex(0);
        return;
    }
    const QJsonObject fin = mapa(m_dados, QStringLiteral("resumo_financeiro"));
    const QJsonObject comp = mapa(m_dados, QStringLiteral("comparacao"));
    const QJsonObject rec = mapa(m_dados, QStringLiteral("recebimentos"));
    const QJsonObject vendas = mapa(m_dados, QStringLiteral("vendas"));
    const QJsonObject lucro = mapa(m_dados, QStringLiteral("lucratividade"));
    const QJsonObject estoque = mapa(m_dados, QStringLiteral("estoque"));
    const QJsonObject contratos = mapa(m_dados, QStringLiteral("contratos"));
    auto dinheiro = [](const QJsonObject& o, const char* k) {
        return moeda(NumeroBr::valor(o.value(QLatin1String(k))));
    };
    // Card of a figure that has a previous period: the current value comes from
    // `resumo_financeiro`, the earlier one from `comparacao`. Entries of 1500 against 1200 are a
    // change of (1500 - 1200) * 100 / 1200 = 25%. `cor` paints only the icon; the colour of the
    // change comes from percent.
    auto comparado = [&](const QString& titulo, const char* atual, const char* anterior, const QString& icone,
                         const QColor& cor) {
        const Comparacao c = percent(NumeroBr::valor(fin.value(QLatin1String(atual))),
                                     NumeroBr::valor(comp.value(QLatin1String(anterior))));
        const QColor corC = c.cor == Comparacao::Cor::Verde      ? kVerde
                            : c.cor == Comparacao::Cor::Vermelho ? kVermelho
                                                                 : kCinza;
        return metrica(titulo, dinheiro(fin, atual), icone, cor, c.texto, corC);
    };
    auto conta = [](const QJsonObject& o, const char* k) { return contagem(o.value(QLatin1String(k))); };

    // Shared by the filter notice, the three cards and the monthly charts, so unticking this block
    // hides all of them.
    const QString fi = QStringLiteral("financeiro");
    // Under a filter the money out is still the whole company's: said on the figures made of it.
    const bool filtrado = !m_filtro.isEmpty();
    if (filtrado) {
        auto* aviso = PageParts::label(avisoFiltro(), 9, QFont::Normal, Theme::mutedText, nullptr);
        aviso->setObjectName(QStringLiteral("avisoFiltro"));
        aviso->setWordWrap(true);
        m_corpoLayout->addWidget(secao(fi, aviso));
    }
    m_corpoLayout->addWidget(secao(fi, cartoes({comparado(QStringLiteral("Entradas"), "entradas", "entradas_anterior",
                                                          QStringLiteral("arrow_downward"), kVerde),
                                                comparado(tituloSaidas(filtrado), "saidas", "saidas_anterior",
                                                          QStringLiteral("arrow_upward"), kVermelho),
                                                comparado(tituloResultado(filtrado), "resultado", "resultado_anterior",
                                                          QStringLiteral("account_balance_wallet"), kAzul)})));
    m_corpoLayout->addWidget(secao(
        QStringLiteral("recebimentos"),
        cartoes(
            {metrica(QStringLiteral("A receber"), dinheiro(rec, "pendente"), QStringLiteral("schedule"), kLaranja),
             metrica(QStringLiteral("Vencido"), dinheiro(rec, "vencido"), QStringLiteral("warning"), kVermelho),
             metrica(QStringLiteral("Recebido"), dinheiro(rec, "recebido"), QStringLiteral("check_circle"), kVerde)})));
    m_corpoLayout->addWidget(secao(
        QStringLiteral("vendas"),
        cartoes(
            {metrica(QStringLiteral("Vendas realizadas"), conta(vendas, "quantidade"), QStringLiteral("point_of_sale"),
                     kIndigo),
             metrica(QStringLiteral("Valor vendido"), dinheiro(vendas, "valor"), QStringLiteral("payments"), kVerde),
             metrica(QStringLiteral("Ticket medio"), dinheiro(vendas, "ticket_medio"), QStringLiteral("receipt"),
                     kTeal),
             metrica(QStringLiteral("Lucro estimado em vendas"), dinheiro(lucro, "vendas_lucro"),
                     QStringLiteral("trending_up"), kVerde),
             metrica(QStringLiteral("Lucro estimado em OS"), dinheiro(lucro, "os_lucro_estimado"),
                     QStringLiteral("engineering"), kIndigo)})));
    m_corpoLayout->addWidget(
        secao(QStringLiteral("estoque"),
              cartoes({metrica(QStringLiteral("Estoque em custo"), dinheiro(estoque, "valor_custo"),
                               QStringLiteral("inventory_2"), kRoxo),
                       metrica(QStringLiteral("Estoque baixo"), conta(estoque, "itens_baixos"),
                               QStringLiteral("warning"), kLaranja),
                       metrica(QStringLiteral("Quantidade reservada"), conta(estoque, "reservado"),
                               QStringLiteral("lock"), kAzulCinza)})));
    m_corpoLayout->addWidget(
        secao(QStringLiteral("contratos"),
              cartoes({metrica(QStringLiteral("Contratos ativos"), conta(contratos, "ativos"),
                               QStringLiteral("description"), kAzul),
                       metrica(QStringLiteral("Receita recorrente"), dinheiro(contratos, "receita_recorrente"),
                               QStringLiteral("autorenew"), kVerde),
                       metrica(QStringLiteral("Vencendo em 30 dias"), conta(contratos, "vencendo"),
                               QStringLiteral("event_busy"), kLaranja)})));
    // Both monthly charts go into one container, so a single secao call shows or hides them
    // together.
    auto* mensal = new QWidget;
    auto* ml = new QVBoxLayout(mensal);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->setSpacing(14);
    const QString fm = QStringLiteral("financeiro_mensal"), mes = QStringLiteral("mes");
    ml->addWidget(grafico(QStringLiteral("Receitas por mes"), fm, mes, QStringLiteral("entradas"), kVerde));
    ml->addWidget(grafico(tituloDespesasMes(filtrado), fm, mes, QStringLiteral("saidas"), kVermelho));
    m_corpoLayout->addWidget(secao(fi, mensal));
    const QString nome = QStringLiteral("nome"), qtd = QStringLiteral("quantidade");
    m_corpoLayout->addWidget(
        secao(QStringLiteral("os"), grafico(QStringLiteral("Ordens de servico por status"), QStringLiteral("os_status"),
                                            QStringLiteral("status"), qtd, kAzul)));
    m_corpoLayout->addWidget(
        secao(QStringLiteral("servicos"),
              grafico(QStringLiteral("Servicos mais executados"), QStringLiteral("servicos_top"), nome, qtd, kTeal)));
    m_corpoLayout->addWidget(
        secao(QStringLiteral("produtos"),
              grafico(QStringLiteral("Produtos mais vendidos"), QStringLiteral("produtos_top"), nome, qtd, kRoxo)));
    m_corpoLayout->addWidget(secao(QStringLiteral("tecnicos"),
                                   grafico(QStringLiteral("OS concluidas por tecnico"), QStringLiteral("tecnicos"),
                                           nome, QStringLiteral("concluidas"), kIndigo)));
    m_corpoLayout->addWidget(secao(QStringLiteral("clientes"), grafico(QStringLiteral("Clientes com mais atendimentos"),
                                                                       QStringLiteral("clientes_top"), nome,
                                                                       QStringLiteral("atendimentos"), kLaranja)));
    // Takes up the spare height, so that with few blocks chosen they stay at the top instead of
    // spreading out.
    m_corpoLayout->addStretch(1);
    m_stack->setCurrentIndex(1);
}

// Lets the user tick the blocks to show and saves the choice for this user in this company. The
// page changes only after the backend has confirmed the write.
QCoro::Task<void> IndicadoresPage::personalizar()
{
    QPointer<IndicadoresPage> self(this);
    // A working copy: cancelling leaves m_blocos alone. It is shared because the check box
    // handlers hold it as well.
    auto trabalho = std::make_shared<QStringList>(m_blocos);
    QPointer<ThemedDialog> dialog = new ThemedDialog(QStringLiteral("Personalizar dashboard"), this);
    dialog->setObjectName(QStringLiteral("personalizarDashboard"));
    dialog->allowWide();
    dialog->setMinimumWidth(560);
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    dialog->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    QPushButton* salvar = dialog->addButton(QStringLiteral("Salvar"), ThemedDialog::Role::Primary);
    salvar->setObjectName(QStringLiteral("salvarPersonalizacao"));
    // An empty list cannot be saved, since blocosSalvos would read an empty array back as the
    // default set. The list can be empty from the start, when the saved array held no known key.
    salvar->setEnabled(!trabalho->isEmpty());
    for (const Bloco& b : catalogoBlocos()) {
        auto* check = new QCheckBox(b.rotulo, dialog);
        check->setObjectName(QStringLiteral("bloco_") + b.chave);
        // Set before toggled is connected; otherwise filling in the initial state would already
        // rewrite the list.
        check->setChecked(trabalho->contains(b.chave));
        dialog->body()->addWidget(check);
        connect(check, &QCheckBox::toggled, dialog, [trabalho, salvar, chave = b.chave](bool marcado) {
            // Removing first keeps each key in the list once. A block ticked again goes to the
            // end: with a, b, c, unticking and ticking a gives b, c, a.
            trabalho->removeAll(chave);
            if (marcado)
                trabalho->append(chave);
            salvar->setEnabled(!trabalho->isEmpty());
        });
    }
    emit dialogoAberto(dialog);
    const int escolha = co_await dialog->ask();
    // Only the answer 1 saves. The dialog can also be answered before a company is known, and then
    // there is nothing to save under.
    if (!self || escolha != 1 || m_empresaId.isEmpty())
        co_return;
    QString erro;
    try {
        auto& sb = sb::SupabaseClient::instance();
        const QString usuario = sb.auth().currentSession() ? sb.auth().currentSession()->userId() : QString();
        // Built before the co_await statement: GCC 12 mishandles braced lists inside one.
        const QJsonObject linha{{QStringLiteral("empresa_id"), m_empresaId},
                                {QStringLiteral("auth_user_id"), usuario},
                                {QStringLiteral("widgets"), QJsonArray::fromStringList(*trabalho)},
                                {QStringLiteral("updated_at"), FusoEmpresa::agoraTexto()}};
        // The pair of company and user decides the row: a first save inserts it, later ones
        // overwrite it. The ids are asked back so that a write that touched no row shows up as an
        // empty answer and is reported as a failure.
        const QJsonArray gravadas = co_await sb.from(QStringLiteral("dashboard_configuracoes"))
                                        .upsert(linha, QStringLiteral("empresa_id,auth_user_id"))
                                        .select(QStringLiteral("id"))
                                        .execute();
        if (gravadas.isEmpty())
            throw std::runtime_error("Exception: A personalização não foi gravada.");
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    if (!self)
        co_return;
    if (!erro.isEmpty()) {
        msg(QStringLiteral("Erro ao salvar personalização: ") + erro, true);
        co_return;
    }
    // After a failed save the coroutine has already left, so the page goes on showing the earlier
    // choice.
    m_blocos = *trabalho;
    montar();
    emit personalizacaoSalva();
}

// Saves the loaded figures as a CSV file at a place the user picks. Cancelling the file dialog
// ends it without a message or signal.
QCoro::Task<void> IndicadoresPage::exportarCsv()
{
    QPointer<IndicadoresPage> self(this);
    // Built before the dialog opens, so a load that finishes while the user picks a name does not
    // change what is written.
    const QByteArray conteudo = csv(m_dados);
    QString erro;
    std::optional<QString> caminho;
    try {
        caminho =
            co_await FileDialogs::saveFile(this, QStringLiteral("Salvar indicadores"),
                                           nomeArquivo(m_inicio, m_fim, QStringLiteral("csv")), QStringLiteral("csv"));
        if (caminho) {
            // QSaveFile writes to a temporary file and replaces the target only in commit, so a
            // failed or short write leaves an existing file as it was. This step uses locals only
            // and does not need the page to be alive.
            QSaveFile arquivo(*caminho);
            if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(conteudo) != conteudo.size() || !arquivo.commit())
                throw std::runtime_error(arquivo.errorString().toStdString());
        }
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    // No path and no error means cancelled. No path with an error means the dialog itself failed,
    // and that is still reported.
    if (!self || (!caminho && erro.isEmpty()))
        co_return;
    if (!erro.isEmpty())
        msg(QStringLiteral("Erro ao exportar CSV: ") + erro, true);
    else
        msg(QStringLiteral("Planilha CSV salva."));
    // Sent after a failed write as well as after a good one; only the message tells them apart.
    emit exportacaoConcluida();
}

// Builds the report in memory from the loaded figures and opens it in the preview; no file is
// written here.
QCoro::Task<void> IndicadoresPage::exportarPdf()
{
    QPointer<IndicadoresPage> self(this);
    QByteArray bytes;
    QString erro;
    try {
        // Uses m_filtro, not the combos, so the filter named in the report is the one its figures
        // were loaded with.
        bytes = pdf(m_dados, m_inicio, m_fim, m_filtro);
        if (bytes.isEmpty())
            throw std::runtime_error("Exception: O documento ficou vazio.");
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    if (!self)
        co_return;
    if (!erro.isEmpty()) {
        msg(QStringLiteral("Erro ao gerar PDF: ") + erro, true);
        co_return;
    }
    // Sent once the report is ready and before the preview opens, so listeners do not wait for the
    // co_await below. Unlike the CSV export, a failure here returns without the signal.
    emit exportacaoConcluida();
    co_await PdfDocumentPreviewPage::open(QStringLiteral("Indicadores"),
                                          nomeArquivo(m_inicio, m_fim, QStringLiteral("pdf")), bytes, std::nullopt,
                                          std::nullopt, std::nullopt);
}
