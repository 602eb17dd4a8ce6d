/*
 * Runs the service orders page: it loads the orders, filters them by text and period, and carries
 * out what the user picks from the row menus. carregarTudo fills m_dados from the server or the
 * device's copy, atualizarLista hands that to m_filtro, and aplicarFiltro sends the matching rows
 * to m_lista. The list answers clicks with signals, which open menus here whose entries start
 * coroutines for status, photos, signature, receipt or form. These can outlast the page, so they
 * hold a QPointer to it and test it after waiting, before using members.
 */
#include "ordens_servico_page.h"

#include "core/data_br.h"
#include "core/documento_assinatura_service.h"
#include "core/fuso_empresa.h"
#include "core/numero_br.h"
#include "core/offline_service.h"
#include "ordem_servico_form_dialog.h"
#include "ordens/core/ordem_servico_dados.h"
#include "ordens/core/ordem_servico_status.h"
#include "ordens/core/ordens_service.h"
#include "ordens/core/recibo_os_service.h"
#include "ordens_lista.h"
#include "pages/pdf_document_preview_page.h"
#include "platform/clock.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/theme_buttons.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/app_tutorial.h"
#include "widgets/assinatura_dialog.h"
#include "widgets/fotos_operacao_widget.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/responsive_form_row.h"
#include "widgets/seletor_data.h"
#include "widgets/sync_reload.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QCheckBox>
#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

using OrdemServicoDados::idTexto;

} // namespace

// The shared instance that the constructor listens to: its changed signal makes an open page load
// everything again.
OrdensRefreshSignal& OrdensServicoPage::refreshSignal()
{
    return OrdensRefreshSignal::instance();
}

// A page opened for one given order starts without the right to write everything, any other page
// starts with it; lerDireitos then replaces this guess. The initializer reads the member
// m_initialOrder, so that member has to be declared before m_gravaTodas.
OrdensServicoPage::OrdensServicoPage(std::optional<QJsonObject> initialOrder, QWidget* parent)
    : QWidget(parent), m_initialOrder(std::move(initialOrder)), m_gravaTodas(!m_initialOrder)
{
    setObjectName(QStringLiteral("ordensServicoPage"));
    montarTela();
    connect(&refreshSignal(), &OrdensRefreshSignal::changed, this, [this] { carregarTudo(); });
    // Orders saved on the device and sent since: the list and its offline copy drop the pending marks.
    SyncReload::install(this, [this] { carregarTudo(); });
    // Runs from the event loop, after the constructor has returned, so the creator can still
    // connect to carregamentoConcluido. Both coroutines are started without waiting for each
    // other, and the rights may arrive before or after the orders.
    QTimer::singleShot(0, this, [this] {
        lerDireitos();
        carregarTudo();
    });
}

QCoro::Task<void> OrdensServicoPage::lerDireitos()
{
    QPointer<OrdensServicoPage> self(this);
    const bool todas = co_await OrdensService::temChave(QStringLiteral("ordens_servico"));
    if (!self)
        co_return;
    m_gravaTodas = todas;
    // The button is the one thing to update here, since the menus read m_gravaTodas each time they
    // open.
    m_nova->setVisible(todas);
}

OrdensServicoPage::~OrdensServicoPage() = default;

// The last two calls depend on what comes before them: atualizarPeriodo writes on the date buttons
// made by montarFiltros, and escolherVisao needs m_lista.
void OrdensServicoPage::montarTela()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(12);
    root->addWidget(montarFiltros());
    m_lista = new OrdensLista(this);
    root->addWidget(m_lista, 1);
    connect(m_lista, &OrdensLista::statusPedido, this,
            [this](const QJsonObject& o, const QPoint& pos) { abrirMenuStatus(o, pos); });
    connect(m_lista, &OrdensLista::acoesPedidas, this,
            [this](const QJsonObject& o, const QPoint& pos, bool naTabela) { abrirMenuAcoes(o, pos, naTabela); });
    atualizarPeriodo();
    escolherVisao();
}

// The filter panel: the top row (search, new order) and the period below it.
QWidget* OrdensServicoPage::montarFiltros()
{
    auto* painel = new QFrame(this);
    painel->setObjectName(QStringLiteral("painelFiltros"));
    painel->setStyleSheet(QStringLiteral("#painelFiltros { background: white; border: 1px solid #E2E8F0; "
                                         "border-radius: 12px; }"));
    auto* pl = new QVBoxLayout(painel);
    pl->setContentsMargins(12, 12, 12, 12);
    m_busca = new QLineEdit(painel);
    m_busca->setObjectName(QStringLiteral("buscaOrdens"));
    m_busca->setPlaceholderText(QStringLiteral("Buscar por nome, telefone, endereço, OS, técnico..."));
    m_busca->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    m_busca->setMinimumHeight(38);
    auto* upper = new UpperCaseTextEditingController(m_busca);
    Q_UNUSED(upper);
    m_limparBusca = PageParts::iconButton(QStringLiteral("close"), QStringLiteral("Limpar busca"),
                                          QStringLiteral("limparBusca"), painel);
    m_limparBusca->hide();
    auto* nova =
        new QPushButton(MaterialIcon::icon(QStringLiteral("add"), Qt::white), QStringLiteral("Nova OS"), painel);
    nova->setObjectName(QStringLiteral("novaOs"));
    nova->setVisible(m_gravaTodas);
    m_nova = nova;
    Theme::markPrimary(nova);
    nova->setMinimumHeight(38);
    auto* topo = new PageToolbar(this,
                                 {.nome = QStringLiteral("Ordens"),
                                  .dicaAjuda = QStringLiteral("Tutorial de ordens de serviço"),
                                  .passos = &OrdemServicoFormDialog::tutorial,
                                  .tituloTutorial = QStringLiteral("Como criar uma ordem de serviço"),
                                  .chaveTutorial = QStringLiteral("nova_ordem_servico"),
                                  .tutorialAoMostrar = false,
                                  .atualizar = [this] { carregarTudo(); },
                                  .forma = PageToolbar::Forma::Busca},
                                 painel);
    topo->setPrincipal(m_busca, 220);
    topo->adicionar(m_limparBusca);
    topo->adicionar(nova);
    pl->addWidget(topo);
    pl->addLayout(montarPeriodo(painel));

    // Filters again on each change of the text, from memory and without a request to the server.
    connect(m_busca, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_limparBusca->setVisible(!t.isEmpty());
        aplicarFiltro();
    });
    // Clearing the field emits textChanged, so the handler above also hides this button and
    // restores the full list.
    connect(m_limparBusca, &QToolButton::clicked, m_busca, &QLineEdit::clear);
    connect(nova, &QPushButton::clicked, this, [this] { abrirFormulario(); });
    return painel;
}

QLayout* OrdensServicoPage::montarPeriodo(QWidget* painel)
{
    auto* linha2 = new QHBoxLayout;
    m_dataInicial = new QPushButton(MaterialIcon::icon(QStringLiteral("calendar_month_outlined")), QString(), painel);
    m_dataInicial->setObjectName(QStringLiteral("dataInicial"));
    m_dataFinal = new QPushButton(MaterialIcon::icon(QStringLiteral("event_available_outlined")), QString(), painel);
    m_dataFinal->setObjectName(QStringLiteral("dataFinal"));
    for (QPushButton* b : {m_dataInicial, m_dataFinal}) {
        b->setMinimumHeight(36);
        // Drawn as the form's fields, the day on the left.
        Theme::markChoice(b);
    }
    // Side by side while both texts fit, else one above the other.
    linha2->addWidget(new ResponsiveFormRow({m_dataInicial, m_dataFinal}, 200, {}, 6, painel), 1);
    m_limparPeriodo = PageParts::iconButton(QStringLiteral("filter_alt_off_outlined"), QStringLiteral("Limpar período"),
                                            QStringLiteral("limparPeriodo"), painel);
    linha2->addWidget(m_limparPeriodo);

    connect(m_dataInicial, &QPushButton::clicked, this, [this] { selecionarDataFiltro(true); });
    connect(m_dataFinal, &QPushButton::clicked, this, [this] { selecionarDataFiltro(false); });
    // Two empty ends remove the period; setPeriodo then refreshes the texts and the list.
    connect(m_limparPeriodo, &QToolButton::clicked, this, [this] { setPeriodo({}, {}); });
    return linha2;
}

bool OrdensServicoPage::mostraTabela() const
{
    // The window's width decides, not the page's own.
    return window()->width() >= kLarguraTabela;
}

void OrdensServicoPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Each resize may cross the limit between tiles and table. Choosing the page that is already
    // current changes nothing.
    escolherVisao();
}

void OrdensServicoPage::escolherVisao()
{
    m_lista->escolherVisao(m_carregando, mostraTabela());
}

// To be called after any change to m_dados. The filter must receive the new data before it runs,
// because the rows it returns are positions in that data.
void OrdensServicoPage::atualizarLista()
{
    m_filtro.setDados(m_dados.ordens, m_dados.clientes, m_dados.tecnicos, m_dados.osServicos);
    aplicarFiltro();
}

void OrdensServicoPage::aplicarFiltro()
{
    // The list's model keeps the address of m_filtro and reads orders through it while painting,
    // so the filter has to stay in place and the rows must come from its current data.
    m_lista->setFiltro(&m_filtro, m_filtro.filtrar(m_busca->text(), m_periodo));
    escolherVisao();
}

// Reads back from the list, so the result has the same orders in the same sequence as the screen.
QList<QJsonObject> OrdensServicoPage::ordensFiltradas() const
{
    QList<QJsonObject> out;
    for (int r = 0; r < m_lista->quantidade(); ++r)
        out.append(m_lista->ordem(r));
    return out;
}

// An end that is not set reads "Selecionar". The clear button follows the same state, so it is
// offered when there is a period to remove.
void OrdensServicoPage::atualizarPeriodo()
{
    auto texto = [](const std::optional<QDate>& d) { return DataBr::texto(d, QStringLiteral("Selecionar")); };
    m_dataInicial->setText(QStringLiteral("Data inicial: ") + texto(m_periodo.inicio));
    m_dataFinal->setText(QStringLiteral("Data final: ") + texto(m_periodo.fim));
    m_limparPeriodo->setVisible(m_periodo.definido());
}

// Stores the two ends as given, without checking their order; selecionarDataFiltro puts them right
// before it calls.
void OrdensServicoPage::setPeriodo(std::optional<QDate> inicio, std::optional<QDate> fim)
{
    m_periodo.inicio = inicio;
    m_periodo.fim = fim;
    atualizarPeriodo();
    aplicarFiltro();
}

QCoro::Task<void> OrdensServicoPage::selecionarDataFiltro(bool inicio)
{
    QPointer<OrdensServicoPage> self(this);
    const std::optional<QDate> atual = inicio ? m_periodo.inicio : m_periodo.fim;
    const auto escolhida =
        co_await ::escolherData(this, atual.value_or(FusoEmpresa::hoje()), QDate(2000, 1, 1), QDate(2100, 1, 1));
    if (!self || !escolhida)
        co_return;
    // Both ends are read after the picker has closed, so a period changed during the wait is not
    // overwritten with old values.
    auto ini = m_periodo.inicio;
    auto fim = m_periodo.fim;
    // The end just chosen wins and pulls the other along. With 10 to 20 March, a start of 25 gives
    // 25 to 25, and an end of 5 gives 5 to 5.
    if (inicio) {
        ini = escolhida;
        if (fim && *fim < *ini)
            fim = ini;
    } else {
        fim = escolhida;
        if (ini && *ini > *fim)
            ini = fim;
    }
    setPeriodo(ini, fim);
}

// Loads the orders with the device's copy as fallback and then refreshes the list. It may be
// started again while an earlier run is still waiting; each run takes its own carga from m_cargas
// and passes it along with the request.
QCoro::Task<void> OrdensServicoPage::carregarTudo()
{
    QPointer<OrdensServicoPage> self(this);
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    m_carregando = true;
    escolherVisao();
    // True for a page opened with an order whose form has not been shown yet. Such a load is read
    // with its own flag and is not kept as the offline copy.
    const bool cargaInicial = m_initialOrder && !m_initialAberto;
    OfflineService& offline = OfflineService::instance();
    OfflineService::PedidoCarga pedido;
    pedido.copia = OrdensService::kCopia;
    pedido.semEmpresa = QStringLiteral("Empresa nao identificada.");
    pedido.empresa = [] { return OfflineService::instance().empresaDoUsuarioLogado(); };
    // The copy is written even when the page has gone meanwhile.
    pedido.ler = [cargaInicial](QString empresa) -> QCoro::Task<std::optional<QJsonObject>> {
        // Captures the flag alone and not the page, which lets the read finish after the page has
        // been destroyed.
        co_return (co_await OrdensService::ler(empresa, cargaInicial)).paraCache();
    };
    pedido.empresaAnterior = m_empresaId;
    pedido.guardar = !cargaInicial;
    const std::optional<OfflineService::CargaLida> lida = co_await offline.carregarComCopia(pedido, carga);
    // Without a result nothing is touched, not even m_carregando, so the loading page stays up and
    // carregamentoConcluido is not emitted by this run.
    if (!self || !lida)
        co_return;

    using Origem = OfflineService::CargaLida::Origem;
    // Must be cleared before atualizarLista, which ends in escolherVisao and would otherwise keep
    // showing the loading page.
    m_carregando = false;
    if (lida->origem == Origem::Servidor) {
        m_ultimoErro.clear();
        m_empresaId = lida->empresaId;
        m_dados = OrdensListas::deCache(lida->dados);
        // Once true it stays true. A load for the initial order does not set it.
        m_listaCarregada = m_listaCarregada || !cargaInicial;
        atualizarLista();
        emit carregamentoConcluido();
        if (m_initialOrder && !m_initialAberto) {
            // Set before the form is scheduled, so another load finishing in between cannot open
            // it a second time. After an offline result the flag stays false, and the next load
            // from the server opens the form.
            m_initialAberto = true;
            QTimer::singleShot(0, this, [this] { abrirFormulario(m_initialOrder); });
        }
        co_return;
    }

    m_ultimoErro = lida->erro;
    // Neither the server nor the device had data. m_dados and the company keep their earlier
    // values, and the refresh is there to leave the loading page.
    if (lida->origem == Origem::Nenhuma) {
        atualizarLista();
        MessageBar::show(QStringLiteral("Sem conexao e sem ordens salvas neste aparelho."));
    } else {
        // The copy brings its company along, so the actions that need m_empresaId have it offline
        // too.
        m_empresaId = lida->empresaId;
        m_dados = OrdensListas::deCache(lida->dados);
        m_listaCarregada = true;
        atualizarLista();
        MessageBar::show(QStringLiteral("Ordens carregadas do modo offline."));
    }
    emit carregamentoConcluido();
}

// Builds the entries of the actions menu. Entries that need the backend are disabled for a queued
// order, while those that need the full right are removed for users without it. The texts in valor
// are what executarAcao compares against, so both places must change together.
QList<OrdensServicoPage::Acao> OrdensServicoPage::acoes(const QJsonObject& ordem, bool gravaTodas)
{
    // A missing or non-boolean value counts as inactive and the menu offers "Ativar".
    const bool ativo = ordem.value(QStringLiteral("ativo")).toBool(false);
    // An order still queued on the device has nothing on the backend to sign or print.
    const bool enviada = !OrdemServicoDados::pendente(ordem);
    QList<Acao> todas = {
        {QStringLiteral("fotos"), QStringLiteral("Fotos"), QStringLiteral("photo_camera_outlined"), true},
        {QStringLiteral("assinatura"), QStringLiteral("Coletar assinatura"), QStringLiteral("draw_outlined"), enviada},
        {QStringLiteral("documento"), QStringLiteral("Visualizar documento"), QStringLiteral("picture_as_pdf_outlined"),
         enviada},
        {QStringLiteral("editar"), QStringLiteral("Editar"), QStringLiteral("edit_outlined"), true},
        {QStringLiteral("duplicar"), QStringLiteral("Duplicar"), QStringLiteral("content_copy"), true},
        {QStringLiteral("status"), ativo ? QStringLiteral("Desativar") : QStringLiteral("Ativar"),
         ativo ? QStringLiteral("toggle_off_outlined") : QStringLiteral("toggle_on_outlined"), true},
    };
    // Leaves photos, signature, document and edit.
    if (!gravaTodas)
        todas.removeIf(
            [](const Acao& a) { return a.valor == QLatin1String("duplicar") || a.valor == QLatin1String("status"); });
    return todas;
}

void OrdensServicoPage::abrirMenuAcoes(const QJsonObject& ordem, const QPoint& global, bool naTabela)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuAcoesOs"));
    // The popup does not block this method, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTip(QStringLiteral("Ações da OS"));
    for (const Acao& a : acoes(ordem, m_gravaTodas)) {
        if (naTabela && a.valor == QLatin1String("editar"))
            menu->addSeparator();
        QAction* act = menu->addAction(MaterialIcon::icon(a.icone), a.rotulo);
        act->setEnabled(a.habilitada);
        // The entry's value and the order are copied into the handler, because the list of actions
        // and the reference to the order may be gone by the time the user clicks.
        connect(act, &QAction::triggered, this, [this, v = a.valor, ordem] { executarAcao(v, ordem); });
    }
    PageParts::popupNaJanela(menu, global);
}

void OrdensServicoPage::abrirMenuStatus(const QJsonObject& ordem, const QPoint& global)
{
    // The quick change writes the status alone, which only the orders' key may; the others change it in the form.
    if (!m_gravaTodas)
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuStatusOs"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The value is copied under a new name for the handler, which runs after the loop has ended.
    for (const auto& [rotulo, valor] : OrdemServicoStatus::opcoes())
        connect(menu->addAction(MaterialIcon::icon(QStringLiteral("circle"), QColor(OrdemServicoStatus::cor(valor))),
                                rotulo),
                &QAction::triggered, this, [this, ordem, v = valor] { alterarStatusRapido(ordem, v); });
    PageParts::popupNaJanela(menu, global);
}

// Starts the action and returns at once; the coroutines report their own results. "status" here
// switches the order between active and inactive, while the status column's menu goes to
// alterarStatusRapido. A duplicate is opened in the form as a copy prepared with the company's
// current day. An unknown value does nothing.
void OrdensServicoPage::executarAcao(const QString& valor, const QJsonObject& ordem)
{
    if (valor == QLatin1String("fotos"))
        abrirFotosOs(ordem);
    else if (valor == QLatin1String("assinatura"))
        coletarAssinaturaOs(ordem);
    else if (valor == QLatin1String("documento"))
        gerarReciboPdfOs(ordem);
    else if (valor == QLatin1String("editar"))
        abrirFormulario(ordem);
    else if (valor == QLatin1String("duplicar"))
        abrirFormulario(OrdemServicoDados::copiaParaDuplicar(ordem, FusoEmpresa::hoje()));
    else if (valor == QLatin1String("status"))
        alternarAtivo(ordem);
}

QCoro::Task<void> OrdensServicoPage::alternarAtivo(QJsonObject ordem)
{
    QPointer<OrdensServicoPage> self(this);
    try {
        const QJsonValue ativo = ordem.value(QStringLiteral("ativo"));
        // The call below writes the opposite of this value, so a missing or null one is refused.
        // The menu is more lenient and shows such an order as inactive.
        if (!ativo.isBool())
            throw std::runtime_error("Exception: situacao da OS invalida.");
        co_await OrdensService::alterarAtivo(idTexto(ordem.value(QStringLiteral("id"))), !ativo.toBool());
        // The list changes through a fresh load, not by editing the row, so it shows what was
        // stored.
        if (self)
            co_await carregarTudo();
    } catch (const std::exception& e) {
        if (self)
            MessageBar::show(QStringLiteral("Erro ao atualizar status: ") + PageParts::errorText(e));
    }
}

// Changes the status straight from the list. The checks run from silent to spoken: nothing to do,
// then no connection, then the question about a finished order. Only after these is the order
// marked as busy and the change sent.
QCoro::Task<void> OrdensServicoPage::alterarStatusRapido(QJsonObject ordem, QString status)
{
    QPointer<OrdensServicoPage> self(this);
    const QString id = idTexto(ordem.value(QStringLiteral("id")));
    // One change at a time for each order: a second request for an id still in the set is dropped.
    // Different orders can run side by side.
    if (id.isEmpty() || m_empresaId.isEmpty() || m_statusRodando.contains(id))
        co_return;
    // Picking the current status again sends no request.
    if (textoDe(ordem.value(QStringLiteral("status"))) == status)
        co_return;
    // An order still waiting on the device cannot take the quick change even when there is a
    // connection.
    if (OfflineService::instance().isOffline() || OrdemServicoDados::pendente(ordem)) {
        MessageBar::show(QStringLiteral("Conecte-se à internet para alterar rapidamente o status da OS."));
        co_return;
    }
    // Leaving "Concluída" returns the products to stock and takes the payments out of the summary: one click in
    // the list must not do that unasked.
    if (textoDe(ordem.value(QStringLiteral("status"))).toUpper() == QLatin1String("CONCLUIDA")) {
        const bool reabrir = co_await Dialogs::confirm(
            this, QStringLiteral("Reabrir OS concluída"),
            QStringLiteral("Esta OS está concluída. Ao mudar o status para ") +
                OrdemServicoStatus::rotulo(status).toLower() +
                QStringLiteral(", os produtos voltam ao estoque e os recebimentos saem do resumo até que ela seja "
                               "concluída de novo. Deseja continuar?"),
            QStringLiteral("Alterar status"), QStringLiteral("Cancelar"));
        if (!self || !reabrir)
            co_return;
    }
    // Marked after the question, so a refusal leaves nothing to undo, and before the request, so
    // the list ignores clicks on this status while it runs.
    m_statusRodando.insert(id);
    m_lista->setOcupados(m_statusRodando);
    try {
        // The backend's status trigger moves stock and instalments in the same transaction; a refusal (a
        // shortage, a finance failure) comes back here and nothing changes.
        co_await OrdensService::alterarStatus(id, m_empresaId, status);
        if (self)
            co_await carregarTudo();
        // Tested again because the reload above waits too, and the page may have been closed
        // meanwhile.
        if (self)
            MessageBar::show(QStringLiteral("Status da OS alterado para ") +
                             OrdemServicoStatus::rotulo(status).toLower() + QLatin1Char('.'));
    } catch (const std::exception& e) {
        if (self)
            MessageBar::show(QStringLiteral("Erro ao alterar o status da OS: ") + PageParts::errorText(e));
    }
    // Reached after success and after a caught failure alike. Without the removal the order's
    // status could not be changed again from this page.
    if (self) {
        m_statusRodando.remove(id);
        m_lista->setOcupados(m_statusRodando);
    }
}

// Shows the order's photos in a dialog and waits for it to close. It needs the company id, so it
// returns without a word before the first successful load.
QCoro::Task<void> OrdensServicoPage::abrirFotosOs(QJsonObject ordem)
{
    QPointer<OrdensServicoPage> self(this);
    if (m_empresaId.isEmpty())
        co_return;
    // An order without a number is titled with its id.
    QString numero = textoDe(ordem.value(QStringLiteral("numero_os")));
    if (numero.isEmpty())
        numero = idTexto(ordem.value(QStringLiteral("id")));
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("fotosOsDialog"));
    // Deletes the dialog whenever this coroutine ends, also by an exception. The pointer is tested
    // because the page, as parent, may have destroyed it already.
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    dialog->setWindowTitle(QStringLiteral("Fotos da OS ") + numero);
    dialog->setMaximumSize(900, 700);
    // At most 900 by 700, and 32 pixels less than the window each way: a window of 800 by 600
    // gives 768 by 568.
    dialog->resize(qMin(900, window()->width() - 32), qMin(700, window()->height() - 32));
    auto* layout = ThemedDialog::outerLayout(dialog);
    QToolButton* fechar = nullptr;
    layout->addWidget(ThemedDialog::titleBar(QStringLiteral("Fotos da OS ") + numero, dialog,
                                             MaterialIcon::icon(QStringLiteral("close")), &fechar));
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* botoes = ThemedDialog::makeButtonRow();
    auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), dialog);
    cancelar->setObjectName(QStringLiteral("cancelarFotos"));
    Theme::markOutlined(cancelar);
    auto* salvar = new BusyButton(QStringLiteral("Salvar"), dialog);
    salvar->setObjectName(QStringLiteral("salvarFotos"));
    salvar->setIcon(MaterialIcon::icon(QStringLiteral("save_outlined"), Qt::white));
    Theme::markPrimary(salvar);
    QPointer<QWidget> fecharP = fechar;
    // Passed to the photo widget, which calls it as its work starts and ends. The cancel and close
    // buttons go to setBusy together with the save button.
    auto ocupado = [dialog, cancelar, salvar, fecharP](bool busy) {
        if (!dialog)
            return; // a report after the dialog closed
        salvar->setBusy(busy, QStringLiteral("Enviando..."), {cancelar, fecharP});
    };
    auto* fotos = new FotosOperacaoWidget(m_empresaId, QStringLiteral("ORDEM_SERVICO"),
                                          idTexto(ordem.value(QStringLiteral("id"))),
                                          QStringLiteral("Fotos dos servicos executados"), ocupado, scroll);
    scroll->setWidget(fotos);
    layout->addWidget(scroll, 1);
    botoes->addWidget(cancelar);
    botoes->addWidget(salvar);
    layout->addLayout(botoes);
    connect(cancelar, &QPushButton::clicked, dialog, &QDialog::reject);
    // Saving just closes the dialog as accepted; the photos themselves are the widget's concern,
    // and this method adds the message.
    connect(salvar, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->open();
    const int r = co_await DialogWait::finished(dialog.data());
    if (self && r == QDialog::Accepted)
        MessageBar::show(QStringLiteral("Fotos da OS salvas."));
}

// Puts an order saved on the device into the data in memory, so the list shows it without a new
// load.
void OrdensServicoPage::aplicarSalvoNoAparelho(const QJsonObject& documento, const QJsonArray& servicos,
                                               const QJsonArray& produtos)
{
    m_dados.aplicarDocumento(documento, servicos, produtos);
    atualizarLista();
}

// Adds a client to the loaded data and puts it in its place by name, so that orders using it can
// show the name before the next load.
void OrdensServicoPage::adicionarCliente(const QJsonObject& cliente)
{
    QList<QJsonObject> lista;
    for (const QJsonValue& v : m_dados.clientes)
        lista.append(v.toObject());
    lista.append(cliente);
    // Ignores case, and the stable sort keeps equal names in their earlier order. Adding "Ana" to
    // "ana", "Bruno" gives "ana", "Ana", "Bruno".
    std::stable_sort(lista.begin(), lista.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return textoDe(a.value(QStringLiteral("nome"))).toLower() < textoDe(b.value(QStringLiteral("nome"))).toLower();
    });
    QJsonArray out;
    for (const QJsonObject& c : lista)
        out.append(c);
    m_dados.clientes = out;
    atualizarLista();
}

// Without an order the form opens for a new one, as the "Nova OS" button does.
QCoro::Task<void> OrdensServicoPage::abrirFormulario(std::optional<QJsonObject> ordem)
{
    co_await OrdemServicoFormDialog::abrir(this, std::move(ordem));
}

// Searches the clients of the last load. Ids are compared as text on both sides, and a client not
// in that list gives nullopt, which the receipt code passes on.
std::optional<QJsonObject> OrdensServicoPage::clientePorId(const QJsonValue& id) const
{
    const QString alvo = idTexto(id);
    for (const QJsonValue& v : m_dados.clientes) {
        const QJsonObject c = v.toObject();
        if (idTexto(c.value(QStringLiteral("id"))) == alvo)
            return c;
    }
    return std::nullopt;
}

// Falls back to the same wording when the method is unknown and when its name is null or missing.
// An empty name is not replaced.
QString OrdensServicoPage::nomeFormaPagamento(const QJsonValue& id) const
{
    const QString alvo = idTexto(id);
    for (const QJsonValue& v : m_dados.formasPagamento) {
        const QJsonObject f = v.toObject();
        if (idTexto(f.value(QStringLiteral("id"))) == alvo) {
            const QJsonValue nome = f.value(QStringLiteral("nome"));
            return nome.isNull() || nome.isUndefined() ? QStringLiteral("Nao informado") : textoDe(nome);
        }
    }
    return QStringLiteral("Nao informado");
}

// Owns its copy of the order, since the menu that supplied it is gone before the signature is
// finished.
QCoro::Task<void> OrdensServicoPage::coletarAssinaturaOs(QJsonObject ordem)
{
    QPointer<OrdensServicoPage> self(this);
    try {
        DocumentoAssinaturaService servico(capturaSobre(this));
        const QString id = idTexto(ordem.value(QStringLiteral("id")));
        const QString tipo = QStringLiteral("ORDEM_SERVICO");
        const bool salva = co_await servico.coletar(id, tipo);
        // False means nothing was saved and no message is shown; errors come through the catch.
        if (self && salva)
            MessageBar::show(QStringLiteral("Assinatura salva com sucesso."));
    } catch (const std::exception& e) {
        if (self)
            MessageBar::show(QStringLiteral("Erro ao salvar assinatura: ") + PageParts::errorText(e));
    }
}

// Returns nullopt for any way of closing other than the primary button. Callers must test for that
// before reading the boolean, where false means a receipt without the sentence.
QCoro::Task<std::optional<bool>> OrdensServicoPage::perguntarDeclaracaoRecibo(QWidget* parent)
{
    QPointer<ThemedDialog> dialog = new ThemedDialog(QStringLiteral("Gerar recibo"), parent);
    dialog->setObjectName(QStringLiteral("gerarReciboDialog"));
    auto* declaracao = new QCheckBox(QStringLiteral("Incluir frase \"Declaramos que recebemos...\""), dialog);
    declaracao->setObjectName(QStringLiteral("incluirDeclaracao"));
    declaracao->setChecked(true);
    dialog->body()->addWidget(declaracao);
    dialog->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary)
        ->setObjectName(QStringLiteral("cancelarRecibo"));
    dialog->addButton(QStringLiteral("Gerar recibo"), ThemedDialog::Role::Primary)
        ->setObjectName(QStringLiteral("confirmarRecibo"));
    // Lives outside the dialog, so the choice survives when the parent destroys the dialog before
    // this coroutine resumes.
    auto incluir = std::make_shared<bool>(true);
    QObject::connect(declaracao, &QCheckBox::toggled, dialog, [incluir](bool on) { *incluir = on; });
    dialog->open();
    const int r = co_await DialogWait::finished(dialog.data());
    if (dialog)
        dialog->deleteLater();
    if (r != QDialog::Accepted)
        co_return std::nullopt;
    co_return *incluir;
}

// Works in steps that each may wait: the question, a fresh read of the order, the receipt's data
// and the preview. An exception in any of them ends in one message, provided the page still
// exists.
QCoro::Task<void> OrdensServicoPage::gerarReciboPdfOs(QJsonObject ordem)
{
    QPointer<OrdensServicoPage> self(this);
    try {
        // Thrown inside the try so that it takes the same way to the user as the other failures.
        if (m_empresaId.isEmpty())
            throw std::runtime_error("Exception: Empresa nao identificada.");
        const std::optional<bool> declaracao = co_await perguntarDeclaracaoRecibo(this);
        if (!declaracao || !self)
            co_return;
        MessageBar::show(QStringLiteral("Gerando recibo da OS..."));
        // The list's row may be older than the signature: print the order as it is stored now.
        ordem = co_await ReciboOsService::lerOrdem(idTexto(ordem.value(QStringLiteral("id"))));
        if (!self)
            co_return;
        // Client and payment method come from the page's lists, using the ids of the order just
        // read. They are copies, so a reload during the next wait cannot change them.
        const std::optional<QJsonObject> cliente = clientePorId(ordem.value(QStringLiteral("cliente_id")));
        const QString forma = nomeFormaPagamento(ordem.value(QStringLiteral("forma_pagamento_id")));
        const ReciboOsEntrada entrada =
            co_await ReciboOsService::preparar(m_empresaId, ordem, cliente, forma, *declaracao);
        // Built before the page is tested again, which is possible because it uses this
        // coroutine's own variables and no member.
        const QByteArray bytes = ReciboOsPdf::montar(entrada).bytes;
        const QJsonValue numeroOs = ordem.value(QStringLiteral("numero_os"));
        // Number 87 gives "OS 87" and "os_87.pdf". The fallback replaces a null or missing number,
        // not an empty text.
        const QString numero = numeroOs.isNull() || numeroOs.isUndefined() ? QStringLiteral("os") : textoDe(numeroOs);
        if (!self)
            co_return;
        // Gives the preview nullopt for a contact that does not exist, so it can be told from one
        // stored as empty text.
        auto contato = [&](const char* campo) -> std::optional<QString> {
            if (!cliente)
                return std::nullopt;
            const QJsonValue v = cliente->value(QLatin1String(campo));
            if (v.isNull() || v.isUndefined())
                return std::nullopt;
            return textoDe(v);
        };
        const QString titulo = QStringLiteral("OS ") + numero;
        const QString arquivo = QStringLiteral("os_") + numero + QStringLiteral(".pdf");
        co_await PdfDocumentPreviewPage::open(titulo, arquivo, bytes, contato("nome"), contato("telefone"),
                                              contato("email"));
    } catch (const std::exception& e) {
        if (self)
            MessageBar::show(QStringLiteral("Erro ao gerar recibo da OS: ") + PageParts::errorText(e));
    }
}
