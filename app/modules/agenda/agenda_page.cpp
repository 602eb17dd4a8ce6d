/*
 * Shows the company's appointments in a calendar and runs what starts from there: the appointment
 * form, reminders, calendar settings, contact links and service orders. carregarTudo fills m_dados
 * and m_lembretes, atualizarTela copies the page's state into the widgets, and clicks in the
 * calendar come back as signals. After a successful change to an appointment or a reminder,
 * carregarTudo runs again. The operations are coroutines and the page may be destroyed while they
 * wait, so a QPointer to it is checked before its members are used again.
 */
#include "agenda_page.h"

#include "agenda/core/agenda_regras.h"
#include "agenda_calendario.h"
#include "agendamento_form_dialog.h"
#include "backend/supabase_client.h"
#include "central_lembretes_dialog.h"
#include "configuracao_agenda_dialog.h"
#include "core/auth_service.h"
#include "core/escrita_confirmada.h"
#include "core/fuso_empresa.h"
#include "core/leituras.h"
#include "core/module_registry.h"
#include "core/modulos.h"
#include "core/notification_service.h"
#include "core/offline_service.h"
#include "core/permission_service.h"
#include "platform/clock.h"
#include "platform/url_launcher.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/theme_buttons.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/sync_reload.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <memory>

using AgendaRegras::texto;
using namespace std::chrono_literals;

namespace {

// The position in this list is also the index in the view selector, and atualizarTela counts on
// the week being at index 1. SemanaUtil is not offered because it follows from the working days.
const QList<std::pair<QString, AgendaLayout::Visao>>& visoes()
{
    using V = AgendaLayout::Visao;
    static const QList<std::pair<QString, V>> v = {{QStringLiteral("Dia"), V::Dia},
                                                   {QStringLiteral("Semana"), V::Semana},
                                                   {QStringLiteral("Mês"), V::Mes},
                                                   {QStringLiteral("Agenda"), V::Agenda},
                                                   {QStringLiteral("Linha do tempo"), V::LinhaDoTempo}};
    return v;
}

// A finished task with no rows, used by lerAgenda where a query would have nothing to fetch.
QCoro::Task<QJsonArray> listaVazia()
{
    co_return QJsonArray();
}

// Builds the column values for an update. A default QJsonValue is null and stays in the object, so
// a column can be cleared on purpose.
QJsonObject colunas(std::initializer_list<std::pair<const char*, QJsonValue>> pares)
{
    QJsonObject o;
    for (const auto& [k, v] : pares)
        o.insert(QLatin1String(k), v);
    return o;
}

// Text in UTC with milliseconds, moved by the given number of seconds. The milliseconds matter in
// enviarLembreteCliente, which later finds its own mark by this exact text.
QString agoraUtc(qint64 maisSegundos = 0)
{
    return Clock::now().toUTC().addSecs(maisSegundos).toString(Qt::ISODateWithMs);
}

QJsonObject valoresLido()
{
    return colunas({{"status_interno", QStringLiteral("LIDO")}, {"lido_em", agoraUtc()}});
}

// Puts the reminder back to pending and moves it 900 seconds, that is 15 minutes, from now:
// postponed at 10:00 it is due at 10:15.
QJsonObject valoresAdiado()
{
    return colunas({{"status_interno", QStringLiteral("PENDENTE")}, {"lembrar_em", agoraUtc(900)}});
}

QJsonObject valoresEnviado(const QString& mensagem)
{
    return colunas({{"cliente_enviado_em", agoraUtc()}, {"mensagem_cliente", mensagem}});
}

// Explicit nulls undo both columns that valoresEnviado fills.
QJsonObject valoresNaoEnviado()
{
    return colunas({{"cliente_enviado_em", QJsonValue()}, {"mensagem_cliente", QJsonValue()}});
}

// Returned without being run, so that the caller can still add conditions; enviarLembreteCliente
// needs that for its conditional updates.
sb::QueryBuilder atualizacaoLembrete(const QString& id, const QJsonObject& valores)
{
    auto q = sb::SupabaseClient::instance().from(QStringLiteral("agendamento_lembretes"));
    q.update(valores).eq(QStringLiteral("id"), id);
    return q;
}

// Both arguments are copies, because the coroutine goes on after the caller's own objects may be
// gone.
QCoro::Task<void> atualizarLembrete(QString id, QJsonObject valores)
{
    co_await EscritaConfirmada::executar(atualizacaoLembrete(id, valores),
                                         QStringLiteral("Lembrete não encontrado ou sem permissão para alterá-lo."));
}

} // namespace

QList<AppTutorialStep> AgendaPage::tutorial()
{
    return {
        {QStringLiteral("Cliente do atendimento"),
         QStringLiteral("Busque um cliente já cadastrado ou toque em \"Novo\" para cadastrar na hora. Dá para ligar, "
                        "chamar no WhatsApp ou abrir a rota no Maps a partir daqui."),
         QStringLiteral("person"), std::nullopt},
        {QStringLiteral("Responsável, serviço e horário"),
         QStringLiteral("Escolha o técnico, o serviço (opcional), a data, a hora de início e a duração. O horário de "
                        "fim é calculado sozinho."),
         QStringLiteral("build"),
         QStringLiteral("Funcionário sem a permissão \"ver agenda de todos\" só agenda para si mesmo.")},
        {QStringLiteral("Lembrete"),
         QStringLiteral("Ative \"criar lembrete\" para o técnico ser avisado dentro do sistema antes do compromisso."),
         QStringLiteral("alarm_on"), std::nullopt},
        {QStringLiteral("Local, status e salvar"),
         QStringLiteral("Informe o endereço e observações, defina o status (aberto, concluído, cancelado, falta "
                        "pagamento) e salve. O compromisso aparece no calendário com a cor do técnico."),
         QStringLiteral("save"), std::nullopt},
    };
}

AgendaPage::AgendaPage(QWidget* parent) : QWidget(parent), m_dataExibida(FusoEmpresa::hoje())
{
    setObjectName(QStringLiteral("agendaPage"));
    montarTela();
    // Orders saved on the device and sent since change what the calendar shows and its offline copy.
    SyncReload::install(this, [this] { carregarTudo(); });
    // Put off until the event loop runs, so that whoever creates the page can first connect to its
    // signals. The task is not awaited; a QCoro task goes on by itself.
    QTimer::singleShot(0, this, [this] { iniciar(); });
}

QCoro::Task<void> AgendaPage::iniciar()
{
    // The reminders are refreshed for the screen's whole life, also while another module is in front and
    // whatever the first load gave.
    if (!m_timerLembretes) {
        m_timerLembretes = new QTimer(this);
        // One minute in milliseconds. A tick before the company is known does nothing, since
        // atualizarSomenteLembretes returns early then.
        m_timerLembretes->setInterval(60 * 1000);
        connect(m_timerLembretes, &QTimer::timeout, this, [this] { atualizarSomenteLembretes(); });
        m_timerLembretes->start();
    }
    co_await carregarTudo();
}

AgendaPage::~AgendaPage() = default;

bool AgendaPage::estreito() const
{
    // Measures the whole window, not this widget, so a side menu does not count against the limit.
    return window()->width() < kLarguraLarga;
}

void AgendaPage::montarTela()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(8);
    // Page 0 is the loading indicator and page 1 the content; atualizarTela switches by these
    // numbers, so the order of the two addWidget calls matters.
    m_pilha = new QStackedWidget(this);
    m_pilha->addWidget(PageParts::loadingPage(m_pilha));
    auto* conteudo = new QWidget(m_pilha);
    auto* cl = new QVBoxLayout(conteudo);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(8);
    cl->addWidget(montarBarra());
    cl->addWidget(montarLegenda());
    auto* card = new QFrame(conteudo);
    card->setObjectName(QStringLiteral("cartaoCalendario"));
    card->setStyleSheet(QStringLiteral("#cartaoCalendario { background: white; border: 1px solid #E2E8F0; "
                                       "border-radius: 12px; }"));
    auto* kl = new QVBoxLayout(card);
    kl->setContentsMargins(4, 4, 4, 4);
    m_calendario = new AgendaCalendario(card);
    kl->addWidget(m_calendario);
    cl->addWidget(card, 1);
    m_pilha->addWidget(conteudo);
    root->addWidget(m_pilha);

    connect(m_calendario, &AgendaCalendario::celulaTocada, this, &AgendaPage::aoTocarCelula);
    connect(m_calendario, &AgendaCalendario::entradaTocada, this, &AgendaPage::aoTocarEntrada);
    connect(m_calendario, &AgendaCalendario::acaoCartao, this, &AgendaPage::aoAcaoCartao);
    // Comes last because it writes to the title, the selector, the badge and the calendar, which
    // the calls above create.
    atualizarTela();
}

QWidget* AgendaPage::montarBarra()
{
    auto* topo = new PageToolbar(this,
                                 {.nome = QStringLiteral("Agenda"),
                                  .dicaAjuda = QStringLiteral("Tutorial da agenda"),
                                  .passos = &AgendaPage::tutorial,
                                  .tituloTutorial = QStringLiteral("Como criar um agendamento"),
                                  .chaveTutorial = QStringLiteral("novo_agendamento"),
                                  .tutorialAoMostrar = false, // it shows when a first appointment is made
                                  .atualizar = [this] { carregarTudo(); }},
                                 this);
    topo->setPrincipal(montarNavegacao());
    auto* novo =
        new QPushButton(MaterialIcon::icon(QStringLiteral("add"), Qt::white), QStringLiteral("Novo agendamento"), topo);
    novo->setObjectName(QStringLiteral("novoAgendamento"));
    Theme::markPrimary(novo);
    novo->setMinimumHeight(36);
    topo->adicionar(novo);
    topo->adicionar(montarBotaoLembretes());
    auto* config = PageParts::iconButton(QStringLiteral("tune"), QStringLiteral("Personalizar agenda"),
                                         QStringLiteral("configurarAgenda"), topo);
    topo->adicionar(config);
    auto* hoje = new QPushButton(QStringLiteral("Hoje"), topo);
    hoje->setObjectName(QStringLiteral("hoje"));
    Theme::markOutlined(hoje);
    topo->adicionar(hoje);
    m_seletor = new QComboBox(topo);
    m_seletor->setObjectName(QStringLiteral("seletorVisao"));
    for (const auto& [rotulo, v] : visoes())
        m_seletor->addItem(rotulo);
    topo->adicionar(m_seletor);

    connect(novo, &QPushButton::clicked, this, [this] { abrirFormulario(std::nullopt, FusoEmpresa::agora()); });
    connect(config, &QToolButton::clicked, this, [this] { abrirConfiguracaoAgenda(); });
    connect(hoje, &QPushButton::clicked, this, &AgendaPage::irParaHoje);
    // activated is sent for the user's choice and not for setCurrentIndex, so atualizarTela can
    // set the selector without coming back here.
    connect(m_seletor, &QComboBox::activated, this, [this](int i) {
        const Visao v = visoes().at(i).second;
        // The list's one week entry becomes the full or the working week according to the
        // configured days.
        setVisualizacao(v == Visao::Semana ? visualizacaoSemana() : v);
    });
    return topo;
}

QWidget* AgendaPage::montarNavegacao()
{
    auto* w = new QWidget(this);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    auto* ant = PageParts::iconButton(QStringLiteral("chevron_left"), QStringLiteral("Período anterior"),
                                      QStringLiteral("periodoAnterior"), w);
    auto* prox = PageParts::iconButton(QStringLiteral("chevron_right"), QStringLiteral("Próximo período"),
                                       QStringLiteral("proximoPeriodo"), w);
    m_titulo = new QLabel(w);
    m_titulo->setObjectName(QStringLiteral("tituloAgenda"));
    QFont f = m_titulo->font();
    f.setPointSize(15);
    f.setBold(true);
    m_titulo->setFont(f);
    // The month's name asks for its width (the row stacks without it) but never widens the window.
    m_titulo->setMinimumWidth(1);
    l->addWidget(ant);
    l->addWidget(prox);
    l->addWidget(m_titulo, 1);
    connect(ant, &QToolButton::clicked, this, [this] { moverPeriodo(-1); });
    connect(prox, &QToolButton::clicked, this, [this] { moverPeriodo(1); });
    return w;
}

QWidget* AgendaPage::montarBotaoLembretes()
{
    auto* caixa = new QWidget(this);
    caixa->setFixedSize(40, 36);
    // Laid out, so the row knows its width; the badge sits over the button's corner.
    auto* l = new QHBoxLayout(caixa);
    l->setContentsMargins(2, 2, 4, 2);
    auto* b = PageParts::iconButton(QStringLiteral("notifications_none"), QStringLiteral("Lembretes"),
                                    QStringLiteral("botaoLembretes"), caixa);
    b->setFixedSize(34, 32);
    l->addWidget(b);
    m_badge = new QLabel(caixa);
    m_badge->setObjectName(QStringLiteral("badgeLembretes"));
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setStyleSheet(QStringLiteral("background: #DC2626; color: white; border-radius: 8px; font-size: 8pt; "
                                          "font-weight: bold;"));
    // Starts at 22 and is 18 wide, which ends at 40, the right edge of the box. It is placed by
    // hand because the layout holds the button alone.
    m_badge->setGeometry(22, 0, 18, 16);
    // Clicks on the badge go through to the button below it.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badge->hide();
    connect(b, &QToolButton::clicked, this, [this] { abrirCentralLembretes(); });
    return caixa;
}

QWidget* AgendaPage::montarLegenda()
{
    // The entries wrap onto a second line where the page is narrow (nothing scrolls sideways).
    auto* w = new QWidget(this);
    w->setObjectName(QStringLiteral("legendaStatus"));
    auto* l = new FlowLayout(w, 14);
    l->setContentsMargins(2, 0, 2, 0);
    const QList<std::pair<QString, QColor>> itens = {
        {QStringLiteral("Aberto: cor do tecnico"), AgendaRegras::corPaleta(QString())},
        {QStringLiteral("Concluido"), AgendaRegras::corStatus(QStringLiteral("CONCLUIDO"))},
        {QStringLiteral("Cancelado"), AgendaRegras::corStatus(QStringLiteral("CANCELADO"))},
        {QStringLiteral("Falta pagamento"), AgendaRegras::corStatus(QStringLiteral("FALTA_PAGAMENTO"))}};
    for (const auto& [rotulo, cor] : itens) {
        // The label is rich text, so the caption is escaped before it is put into the markup.
        auto* item = new QLabel(QStringLiteral("<span style='color:%1; font-size:14pt'>●</span> %2")
                                    .arg(cor.name(), rotulo.toHtmlEscaped()),
                                w);
        item->setStyleSheet(QStringLiteral("color: #475569;"));
        l->addWidget(item);
    }
    return w;
}

void AgendaPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The width decides estreito(), which is one of the calendar's parameters, so a resize has to
    // pass them on again.
    atualizarTela();
}

// The full week is used when all seven days are worked; with Monday to Friday the set holds five
// and SemanaUtil is shown.
AgendaPage::Visao AgendaPage::visualizacaoSemana() const
{
    return m_diasTrabalho.size() == 7 ? Visao::Semana : Visao::SemanaUtil;
}

QString AgendaPage::titulo() const
{
    static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    QString t = br.toString(m_dataExibida, QStringLiteral("MMMM yyyy"));
    // Qt gives Portuguese month names in lower case: "março" becomes "Março". The check protects
    // the access to the first character.
    if (!t.isEmpty())
        t[0] = t.at(0).toUpper();
    return t;
}

// The one place where the page's state reaches the widgets. Code that changes the view, the date,
// the hours or the loading flag calls it afterwards instead of setting widgets itself.
void AgendaPage::atualizarTela()
{
    if (!m_pilha)
        return;
    m_pilha->setCurrentIndex(m_carregando ? 0 : 1);
    m_titulo->setText(titulo());
    const Visao selecionada =
        m_visualizacao == Visao::Semana || m_visualizacao == Visao::SemanaUtil ? visualizacaoSemana() : m_visualizacao;
    // SemanaUtil has no entry of its own and is shown as "Semana". With five working days
    // selecionada is SemanaUtil, no entry equals it, and the second test picks index 1.
    int idx = 1;
    for (int i = 0; i < visoes().size(); ++i)
        if (visoes()[i].second == selecionada || (i == 1 && selecionada == Visao::SemanaUtil))
            idx = i;
    m_seletor->setCurrentIndex(idx);
    atualizarBadge();
    atualizarCalendario();
}

void AgendaPage::atualizarCalendario()
{
    // Starts from the calendar's own parameters, so that what the page does not set, such as the
    // day selected in the month view, survives the refresh.
    AgendaLayout::Parametros p = m_calendario->parametros();
    p.visao = m_visualizacao;
    p.data = m_dataExibida;
    p.horaInicio = m_horaInicio;
    p.horaFim = m_horaFim;
    p.diasTrabalho = m_diasTrabalho;
    p.estreito = estreito();
    m_calendario->setParametros(p);
}

void AgendaPage::atualizarBadge()
{
    const int n = static_cast<int>(lembretesPendentes().size());
    m_badge->setText(QString::number(n));
    m_badge->setVisible(n > 0);
}

void AgendaPage::setVisualizacao(Visao v)
{
    m_visualizacao = v;
    atualizarTela();
}

void AgendaPage::irParaHoje()
{
    m_dataExibida = FusoEmpresa::hoje();
    atualizarTela();
}

// The length of a step depends on the current view, so AgendaLayout works out the new date; passo
// is -1 for back and 1 for forward.
void AgendaPage::moverPeriodo(int passo)
{
    m_dataExibida = AgendaLayout::mover(m_visualizacao, m_dataExibida, passo);
    atualizarTela();
}

void AgendaPage::mostrarMensagem(const QString& t)
{
    MessageBar::show(t);
}

QList<QJsonObject> AgendaPage::lembretesPendentes() const
{
    // Whether a reminder is pending is judged against the present moment in UTC, so the list is
    // worked out at each call and not stored.
    return AgendaRegras::lembretesPendentes(m_lembretes, Clock::now().toUTC());
}

QJsonObject AgendaPage::agendamentoLembrete(const QJsonObject& l) const
{
    return m_dados.agendamento(texto(l, "agendamento_id"));
}

// Goes from the reminder to its appointment and from there to the customer. An appointment without
// a customer gives an empty object, which callers check.
QJsonObject AgendaPage::clienteLembrete(const QJsonObject& l) const
{
    const QString clienteId = texto(agendamentoLembrete(l), "cliente_id");
    return clienteId.isEmpty() ? QJsonObject() : m_dados.cliente(clienteId);
}

void AgendaPage::adicionarCliente(const QJsonObject& cliente)
{
    QList<QJsonObject> lista;
    for (const QJsonValue& v : m_dados.clientes())
        lista.append(v.toObject());
    lista.append(cliente);
    // Sorted without regard to case, so "ana" comes before "Bruno"; equal names keep their order.
    std::stable_sort(lista.begin(), lista.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return texto(a, "nome").toLower() < texto(b, "nome").toLower();
    });
    QJsonArray arr;
    for (const auto& c : lista)
        arr.append(c);
    m_dados.setClientes(arr);
    // The calendar holds its own list of entries, so it has to be given a new one after the
    // customers change.
    m_calendario->setEntradas(m_dados.entradas());
}

void AgendaPage::substituirCliente(const QJsonObject& cliente)
{
    QJsonArray arr = m_dados.clientes();
    const QString id = texto(cliente, "id");
    // Replaces the first customer with the same id and keeps its place, even if the name changed.
    // Without a match the list stays as it was.
    for (int i = 0; i < arr.size(); ++i)
        if (texto(arr.at(i).toObject(), "id") == id) {
            arr.replace(i, cliente);
            break;
        }
    m_dados.setClientes(arr);
    m_calendario->setEntradas(m_dados.entradas());
}

// Reads the company's working days and hours. A missing row or a failed read leaves the present
// values, so the agenda still loads without its settings.
QCoro::Task<void> AgendaPage::carregarConfiguracaoAgenda(QString empresa)
{
    QPointer<AgendaPage> self(this);
    try {
        const auto row = co_await sb::SupabaseClient::instance()
                             .from(QStringLiteral("agenda_configuracoes"))
                             .select(QStringLiteral("dias_trabalho, hora_inicio, hora_fim"))
                             .eq(QStringLiteral("empresa_id"), empresa)
                             .maybeSingle();
        if (!self || !row)
            co_return;
        QSet<int> dias = m_diasTrabalho;
        const QJsonValue d = row->value(QStringLiteral("dias_trabalho"));
        if (!d.isNull() && !d.isUndefined()) {
            // A list with no usable day is ignored: a week without days could not be drawn, so the
            // previous days stay.
            const QSet<int> lidos = AgendaRegras::lerDiasTrabalho(d);
            if (!lidos.isEmpty())
                dias = lidos;
        }
        // Each hour is read with the current one as its fallback, so a missing start does not
        // disturb the end.
        aplicarDias(dias, AgendaRegras::horaDecimal(row->value(QStringLiteral("hora_inicio")), m_horaInicio),
                    AgendaRegras::horaDecimal(row->value(QStringLiteral("hora_fim")), m_horaFim));
    } catch (const std::exception&) {
        // The settings stay as they were.
    }
}

void AgendaPage::aplicarDias(const QSet<int>& dias, double inicio, double fim)
{
    m_diasTrabalho = dias;
    m_horaInicio = inicio;
    m_horaFim = fim;
    // A change of days can change the kind of week: going from seven days to five while Semana is
    // shown switches to SemanaUtil. Other views stay.
    if (m_visualizacao == Visao::Semana || m_visualizacao == Visao::SemanaUtil)
        m_visualizacao = visualizacaoSemana();
    atualizarTela();
}

// Finds out whether the user may see everybody's appointments or just their own. The answers are
// gathered in local variables and stored at the end, so a load never sees half of them. lerAgenda
// builds its query from the two members set here.
QCoro::Task<void> AgendaPage::resolverEscopoAgenda()
{
    QPointer<AgendaPage> self(this);
    bool todos = false;
    QString usuario;
    QString aviso;
    try {
        AuthService auth;
        const auto registro = co_await auth.getEmpresaUsuarioLogado();
        usuario = registro ? texto(*registro, "id") : QString();
        const auto plataforma = co_await auth.getPlataformaUsuarioLogado();
        // Platform operators and company administrators see everything without a grant; the
        // profile is compared in upper case, so "admin" counts too.
        if (plataforma || (registro && texto(*registro, "perfil").toUpper() == QLatin1String("ADMIN"))) {
            todos = true;
        } else if (!usuario.isEmpty()) {
            PermissionService permissoes;
            // For other employees the right is the key "agenda_todos" among their stored grants.
            todos = (co_await permissoes.permissoesDoFuncionario(usuario)).contains(QStringLiteral("agenda_todos"));
        } else {
            aviso = QStringLiteral("Seu cadastro na empresa não foi encontrado: a agenda mostra só os seus "
                                   "agendamentos.");
        }
    } catch (const std::exception&) {
        // Fails closed: without a confirmed right, only the user's own appointments.
        todos = false;
        aviso = QStringLiteral("Não foi possível confirmar sua permissão: a agenda mostra só os seus agendamentos.");
    }
    if (!self)
        co_return;
    m_verTodos = todos;
    // An empty id together with a warning means that the record could not be read or found, and
    // the id known earlier is kept. A platform operator without an employee record has an empty id
    // and no warning, so the member is cleared.
    if (!usuario.isEmpty() || aviso.isEmpty())
        m_usuarioEmpresaId = usuario;
    if (!aviso.isEmpty())
        mostrarMensagem(aviso);
}

// The server read that carregarTudo hands to the offline service. It gets the page as a QPointer
// because the service may call it after the page is gone; an empty result then stops the load. The
// reminders leave through the shared array, since the returned object holds the other four lists.
QCoro::Task<std::optional<QJsonObject>> AgendaPage::lerAgenda(QPointer<AgendaPage> self, QString empresa,
                                                              std::shared_ptr<QJsonArray> lembretes)
{
    if (!self)
        co_return std::nullopt;
    co_await self->carregarConfiguracaoAgenda(empresa);
    if (!self)
        co_return std::nullopt;
    // Has to finish before the queries are built: the appointments query depends on the scope it
    // stores.
    co_await self->resolverEscopoAgenda();
    if (!self)
        co_return std::nullopt;
    auto& sb = sb::SupabaseClient::instance();
    std::vector<QCoro::Task<QJsonArray>> tarefas;
    if (!self->m_verTodos && self->m_usuarioEmpresaId.isEmpty()) {
        // Keeps the first place filled, so that the positions read from r below do not shift.
        tarefas.push_back(listaVazia()); // no record of their own: nothing is theirs
    } else {
        auto q = sb.from(QStringLiteral("agendamentos"))
                     .select()
                     .eq(QStringLiteral("empresa_id"), empresa)
                     .eq(QStringLiteral("ativo"), true);
        // Without the right to see everyone, the filter is applied in the query and other people's
        // appointments are not fetched.
        if (!self->m_verTodos)
            q.eq(QStringLiteral("tecnico_id"), self->m_usuarioEmpresaId);
        tarefas.push_back(q.order(QStringLiteral("data_agendada"), false, false)
                              .order(QStringLiteral("hora_inicio"), false, false)
                              .execute());
    }
    tarefas.push_back(sb.from(QStringLiteral("clientes"))
                          .select()
                          .eq(QStringLiteral("empresa_id"), empresa)
                          .eq(QStringLiteral("ativo"), true)
                          .order(QStringLiteral("nome"), true, false)
                          .execute());
    tarefas.push_back(sb.from(QStringLiteral("empresa_usuarios"))
                          .select(QStringLiteral("id, nome, status, ativo, cor_agenda"))
                          .eq(QStringLiteral("empresa_id"), empresa)
                          .eq(QStringLiteral("ativo"), true)
                          .eq(QStringLiteral("status"), QStringLiteral("ATIVO"))
                          .order(QStringLiteral("nome"), true, false)
                          .execute());
    tarefas.push_back(sb.from(QStringLiteral("servicos"))
                          .select(QStringLiteral("id, nome"))
                          .eq(QStringLiteral("empresa_id"), empresa)
                          .eq(QStringLiteral("ativo"), true)
                          .order(QStringLiteral("nome"), true, false)
                          .execute());
    tarefas.push_back(sb.from(QStringLiteral("agendamento_lembretes"))
                          .select()
                          .eq(QStringLiteral("empresa_id"), empresa)
                          .neq(QStringLiteral("status_interno"), QStringLiteral("CANCELADO"))
                          .order(QStringLiteral("lembrar_em"), false, false)
                          .execute());
    // The results come in the order of the push_back calls: appointments, customers, employees,
    // services, reminders. A new query has to go at the end or these positions must change with
    // it.
    const QList<QJsonArray> r = co_await Leituras::todas(std::move(tarefas));
    *lembretes = r[4];
    co_return AgendaDados(r[0], r[1], r[2], r[3]).paraCache();
}

// Loads everything the page shows, from the server or else from the copy on the device. It is used
// for the first load, the refresh button and after changes, so several may overlap; the two load
// tickets tell an old answer from a current one.
QCoro::Task<void> AgendaPage::carregarTudo()
{
    QPointer<AgendaPage> self(this);
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    // The reminders have a ticket of their own because they are also refreshed and changed alone.
    // Taking it here makes a reminder refresh already under way obsolete.
    const ContadorCargas::Carga cargaLembretes = m_cargasLembretes.iniciar();
    m_carregando = true;
    atualizarTela();
    auto lembretes = std::make_shared<QJsonArray>();
    OfflineService::PedidoCarga pedido;
    pedido.copia = QStringLiteral("agenda");
    pedido.semEmpresa = QStringLiteral("Empresa do usuário não encontrada.");
    pedido.empresa = [] { return OfflineService::instance().empresaDoUsuarioLogado(); };
    // Both this lambda and the coroutine hold the shared array, so it outlives whichever ends
    // first.
    pedido.ler = [self, lembretes](QString empresa) { return lerAgenda(self, empresa, lembretes); };
    pedido.empresaAnterior = m_empresaId;
    const std::optional<OfflineService::CargaLida> lida =
        co_await OfflineService::instance().carregarComCopia(pedido, carga);
    if (!self || !lida)
        co_return;

    m_carregando = false;
    if (lida->origem == OfflineService::CargaLida::Origem::Servidor) {
        m_empresaId = lida->empresaId;
        m_dados = AgendaDados::doCache(lida->dados);
        // If a reminder was changed or refreshed during the load, the appointments are still used
        // but the older reminders are dropped.
        if (cargaLembretes.atual()) {
            m_lembretes = *lembretes;
            m_lembretesConhecidos = true;
        }
        m_calendario->setEntradas(m_dados.entradas());
        atualizarTela();
        emit carregamentoConcluido();
        // Runs on the next turn of the event loop, with the page as context, so it is cancelled if
        // the page is destroyed before that.
        QTimer::singleShot(0, this, [this] { anunciarLembretes(); });
        co_return;
    }
    // Neither server nor copy gave data: the content returns with whatever was shown before and
    // the user is told.
    if (lida->origem == OfflineService::CargaLida::Origem::Nenhuma) {
        atualizarTela();
        mostrarMensagem(QStringLiteral("Sem conexao e sem agenda salva neste aparelho."));
        emit carregamentoConcluido();
        co_return;
    }
    // The saved copy holds no reminders, so m_lembretes keeps its previous content.
    m_empresaId = lida->empresaId;
    m_dados = AgendaDados::doCache(lida->dados);
    m_calendario->setEntradas(m_dados.entradas());
    atualizarTela();
    mostrarMensagem(QStringLiteral("Agenda carregada do modo offline."));
    emit carregamentoConcluido();
}

void AgendaPage::anunciarLembretes()
{
    const int n = static_cast<int>(lembretesPendentes().size());
    // Compares with the count last announced: three pending reminders are announced once, the
    // minute refreshes that still find three stay silent, and a fourth brings the message back.
    if (n <= 0 || n == m_ultimoTotalLembretes)
        return;
    m_ultimoTotalLembretes = n;
    QPointer<AgendaPage> self(this);
    MessageBar::showWithAction(QStringLiteral("Voce possui %1 lembrete(s) pendente(s).").arg(n),
                               QStringLiteral("ABRIR"), [self] {
                                   // The message can stay longer than the page, hence the check
                                   // before its button opens the list.
                                   if (self)
                                       self->abrirCentralLembretes();
                               });
}

QCoro::Task<void> AgendaPage::atualizarSomenteLembretes()
{
    QPointer<AgendaPage> self(this);
    // The company comes from a full load; until one has succeeded there is nothing to filter by.
    if (m_empresaId.isEmpty())
        co_return;
    // A reminder marked meanwhile, or a full load started since, makes this answer old.
    const ContadorCargas::Carga carga = m_cargasLembretes.iniciar();
    try {
        const QJsonArray l = co_await sb::SupabaseClient::instance()
                                 .from(QStringLiteral("agendamento_lembretes"))
                                 .select()
                                 .eq(QStringLiteral("empresa_id"), m_empresaId)
                                 .neq(QStringLiteral("status_interno"), QStringLiteral("CANCELADO"))
                                 .order(QStringLiteral("lembrar_em"), false, false)
                                 .execute();
        // The answer is dropped when the page is gone or a newer load or change has taken over the
        // ticket.
        if (!self || !carga.atual())
            co_return;
        m_lembretes = l;
        m_lembretesConhecidos = true;
        atualizarBadge();
        anunciarLembretes();
    } catch (const std::exception&) {
        // Silent: the previous reminders stay.
    }
}

void AgendaPage::aoTocarCelula(const QDate& dia, int hora)
{
    // The month view sends -1 because its cells have no hour; that, and hour 0, open the form at
    // 8:00.
    const int h = hora <= 0 ? 8 : hora;
    abrirFormulario(std::nullopt, QDateTime(dia, QTime(h, 0)), h);
}

void AgendaPage::aoTocarEntrada(const QString& id)
{
    const QJsonObject a = m_dados.agendamento(id);
    // An entry whose appointment is no longer in m_dados opens nothing. Passing an empty object on
    // would look like an existing appointment to abrirFormulario.
    if (!a.isEmpty())
        abrirFormulario(a);
}

void AgendaPage::aoAcaoCartao(const QString& id, AgendaLayout::Toque::Tipo acao)
{
    using T = AgendaLayout::Toque::Tipo;
    const QJsonObject a = m_dados.agendamento(id);
    if (a.isEmpty())
        return;
    const QJsonObject cliente = m_dados.cliente(texto(a, "cliente_id"));
    // The route needs an address and not a phone, so it is handled before the phone check below.
    if (acao == T::Rota) {
        abrirGoogleMaps(texto(a, "cidade_atendimento"), cliente, texto(a, "endereco_atendimento"));
        return;
    }
    if (AgendaRegras::telefonePrincipalCliente(cliente).isEmpty())
        return; // the card's button is disabled
    if (acao == T::Whatsapp)
        abrirWhatsappCliente(cliente);
    else if (acao == T::Ligar)
        ligarParaCliente(cliente);
}

// Opens the form for a new appointment, when none is given, or for an existing one. The page
// reloads after the form was accepted; a cancelled form changes nothing here.
QCoro::Task<void> AgendaPage::abrirFormulario(std::optional<QJsonObject> agendamento, QDateTime diaInicial,
                                              std::optional<int> horaInicial)
{
    QPointer<AgendaPage> self(this);
    const bool novo = !agendamento.has_value();
    if (novo) {
        // The tutorial is awaited before the form is created, so the two do not lie on top of each
        // other. The page is checked again because it can close meanwhile.
        co_await showAppTutorial(this, tutorial(), QStringLiteral("Como criar um agendamento"),
                                 QStringLiteral("novo_agendamento"));
        if (!self)
            co_return;
    }
    // A QPointer, because the form is a child of the page and is deleted with it if the page goes
    // first.
    QPointer<AgendamentoFormDialog> form = new AgendamentoFormDialog(this, agendamento, diaInicial, horaInicial);
    form->open();
    emit formularioAberto(form);
    const int resultado = co_await DialogWait::finished(form.data());
    if (form)
        form->deleteLater();
    if (resultado != QDialog::Accepted || !self)
        co_return;
    // A quarter of a second passes before the message and the reload, long enough for the page to
    // be closed, so it is checked once more.
    co_await QCoro::sleepFor(250ms);
    if (!self)
        co_return;
    mostrarMensagem(novo ? QStringLiteral("Agendamento criado com sucesso.")
                         : QStringLiteral("Agendamento atualizado com sucesso."));
    co_await carregarTudo();
}

// The result tells whether the link was opened. enviarLembreteCliente needs it to take back the
// sent mark; on failure the user has already seen the message.
bool AgendaPage::abrirUrlExterna(const QUrl& link, const QString& mensagem)
{
    if (UrlLauncher::open(link))
        return true;
    mostrarMensagem(mensagem);
    return false;
}

void AgendaPage::abrirWhatsappCliente(const QJsonObject& cliente)
{
    const QString fone = AgendaRegras::telefoneWhatsapp(AgendaRegras::telefonePrincipalCliente(cliente));
    if (fone.isEmpty()) {
        mostrarMensagem(QStringLiteral("Cliente sem telefone cadastrado."));
        return;
    }
    const QUrl app = AgendaRegras::linkWhatsappApp(fone);
    // Prefers the installed application and falls back to the web address when nothing on the
    // device handles the application's link.
    abrirUrlExterna(UrlLauncher::canOpen(app) ? app : AgendaRegras::linkWhatsappWeb(fone),
                    QStringLiteral("Nao foi possivel abrir o WhatsApp."));
}

void AgendaPage::ligarParaCliente(const QJsonObject& cliente)
{
    const QString numero = AgendaRegras::telefoneSomenteNumeros(AgendaRegras::telefonePrincipalCliente(cliente));
    if (numero.isEmpty()) {
        mostrarMensagem(QStringLiteral("Cliente sem telefone cadastrado."));
        return;
    }
    abrirUrlExterna(AgendaRegras::linkLigacao(numero), QStringLiteral("Nao foi possivel iniciar a ligacao."));
}

void AgendaPage::abrirGoogleMaps(const QString& cidade, const QJsonObject& cliente, const QString& endereco)
{
    const QString consulta = AgendaRegras::consultaMapas(cidade, cliente, endereco);
    if (consulta.isEmpty()) {
        mostrarMensagem(QStringLiteral("Endereco do cliente nao informado."));
        return;
    }
    abrirUrlExterna(AgendaRegras::linkMapas(consulta), QStringLiteral("Nao foi possivel abrir o Google Maps."));
}

// The dialog merely records what was chosen and closes; the page carries it out afterwards.
// Closing it without a choice matches none of the three branches.
QCoro::Task<void> AgendaPage::abrirCentralLembretes()
{
    QPointer<AgendaPage> self(this);
    QPointer<CentralLembretesDialog> dialog = new CentralLembretesDialog(this, lembretesPendentes());
    dialog->open();
    emit centralAberta(dialog);
    co_await DialogWait::finished(dialog.data());
    if (!dialog || !self)
        co_return;
    // Choice and reminder are copied out before the dialog is scheduled for deletion, since the
    // awaited work below outlasts it.
    const auto acao = dialog->acao();
    const QJsonObject lembrete = dialog->lembrete();
    dialog->deleteLater();
    using A = CentralLembretesDialog::Acao;
    if (acao == A::Enviar)
        co_await enviarLembreteCliente(lembrete);
    else if (acao == A::Adiar)
        co_await adiarLembrete(lembrete);
    else if (acao == A::Concluir)
        co_await concluirLembrete(lembrete);
}

// Shared by finishing and postponing. After a success everything is loaded again, which also
// updates the badge; after a failure the reminder on screen is left as it was.
QCoro::Task<void> AgendaPage::gravarLembrete(QJsonObject lembrete, QJsonObject valores)
{
    QPointer<AgendaPage> self(this);
    m_cargasLembretes.cancelar(); // a refresh under way read the reminder before this change
    try {
        co_await atualizarLembrete(texto(lembrete, "id"), valores);
    } catch (const std::exception& e) {
        if (self)
            mostrarMensagem(QStringLiteral("Erro ao atualizar lembrete: ") + PageParts::errorText(e));
        co_return;
    }
    if (self)
        co_await carregarTudo();
}

// Hands on the inner task without being a coroutine itself; gravarLembrete copies its arguments,
// so the temporary values may end here.
QCoro::Task<void> AgendaPage::concluirLembrete(QJsonObject lembrete)
{
    return gravarLembrete(lembrete, valoresLido());
}

QCoro::Task<void> AgendaPage::adiarLembrete(QJsonObject lembrete)
{
    return gravarLembrete(lembrete, valoresAdiado());
}

// Sends a reminder to the customer by opening a mail or WhatsApp link with the text filled in.
// What can be checked locally comes first: customer, then address or phone, so a reminder that
// cannot be sent is not marked. Then the row is claimed, the link opened and the page reloaded.
QCoro::Task<void> AgendaPage::enviarLembreteCliente(QJsonObject lembrete)
{
    const QJsonObject cliente = clienteLembrete(lembrete);
    if (cliente.isEmpty()) {
        mostrarMensagem(QStringLiteral("Cliente nao encontrado."));
        co_return;
    }
    const QJsonObject ag = agendamentoLembrete(lembrete);
    const QString mensagem = AgendaRegras::mensagemLembrete(ag, cliente, m_dados.nomeServico(texto(ag, "servico_id")));
    const QString canal = texto(lembrete, "canal_cliente");
    QUrl link;
    // "EMAIL" is the one channel tested for; other values, an empty one included, go by WhatsApp.
    if (canal == QLatin1String("EMAIL")) {
        const QString email = texto(cliente, "email").trimmed();
        if (email.isEmpty()) {
            mostrarMensagem(QStringLiteral("Cliente sem e-mail cadastrado."));
            co_return;
        }
        link = AgendaRegras::linkEmail(email, QStringLiteral("Lembrete de atendimento"), mensagem);
    } else {
        const QString fone = AgendaRegras::telefoneWhatsapp(AgendaRegras::telefonePrincipalCliente(cliente));
        if (fone.isEmpty()) {
            mostrarMensagem(QStringLiteral("Cliente sem telefone cadastrado."));
            co_return;
        }
        link = AgendaRegras::linkWhatsappWeb(fone, mensagem);
    }
    // Claimed before the message leaves, in one conditional update, so two users never both send it; given
    // back when the opener fails.
    QPointer<AgendaPage> self(this);
    const QString id = texto(lembrete, "id");
    // Kept in a variable because the release below must name the very timestamp written here; a
    // second call to agoraUtc would give another one.
    const QJsonObject enviado = valoresEnviado(mensagem);
    m_cargasLembretes.cancelar();
    try {
        auto q = atualizacaoLembrete(id, enviado);
        // An invalid QVariant stands for null: the update touches the row while it is still
        // unsent. Of two users pressing at once, one gets the row back and the other an empty
        // list.
        q.is(QStringLiteral("cliente_enviado_em"), QVariant());
        const QJsonArray linhas = co_await q.select(QStringLiteral("id")).execute();
        if (linhas.isEmpty()) {
            if (self)
                co_await carregarTudo();
            if (self)
                mostrarMensagem(QStringLiteral("Este lembrete já foi enviado ao cliente por outro usuário."));
            co_return;
        }
    } catch (const std::exception& e) {
        if (self)
            mostrarMensagem(QStringLiteral("Erro ao atualizar lembrete: ") + PageParts::errorText(e));
        co_return;
    }
    if (!self)
        co_return;
    if (!abrirUrlExterna(link, QStringLiteral("Nao foi possivel abrir o aplicativo de envio."))) {
        try {
            auto q = atualizacaoLembrete(id, valoresNaoEnviado());
            // Clears the mark where it still carries this claim's timestamp, so a mark set by
            // somebody else in the meantime is left alone.
            q.eq(QStringLiteral("cliente_enviado_em"), enviado.value(QStringLiteral("cliente_enviado_em")).toString());
            co_await q.execute();
        } catch (const std::exception&) {
            // Left marked sent: the next load shows it so, and nobody messages the customer twice.
        }
        co_return;
    }
    co_await carregarTudo();
}

QCoro::Task<void> AgendaPage::abrirConfiguracaoAgenda()
{
    // The settings row is stored under the company's id, so there is nothing to edit before a load
    // has supplied it.
    if (m_empresaId.isEmpty())
        co_return;
    QPointer<ConfiguracaoAgendaDialog> dialog =
        new ConfiguracaoAgendaDialog({m_diasTrabalho, m_horaInicio, m_horaFim}, this);
    // Saving happens while the dialog is still open. It is closed by salvarConfiguracao after a
    // success, so after a failure the user still has the values and can try again.
    connect(dialog, &ConfiguracaoAgendaDialog::salvarPedido, this, [this, dialog] { salvarConfiguracao(dialog); });
    dialog->open();
    emit configuracaoAberta(dialog);
    co_await DialogWait::finished(dialog.data());
    if (dialog)
        dialog->deleteLater();
}

QCoro::Task<void> AgendaPage::salvarConfiguracao(QPointer<ConfiguracaoAgendaDialog> dialog)
{
    QPointer<AgendaPage> self(this);
    // A second press while the first save is running is ignored.
    if (!dialog || dialog->botaoSalvar()->isBusy())
        co_return;
    // What is saved is what the screen then shows, whatever is touched while the save runs.
    const ConfiguracaoAgendaDialog::Valores valores = dialog->valores();
    // Equal hours are refused too: from 8 to 8 there would be no day to draw.
    if (valores.fim <= valores.inicio) {
        const QString m = QStringLiteral("O horário final precisa ser posterior ao horário inicial.");
        dialog->mostrarErro(m);
        mostrarMensagem(m);
        co_return;
    }
    dialog->setSalvando(true);
    QList<int> dias(valores.dias.begin(), valores.dias.end());
    // A QSet has no fixed order; {5, 1, 3} is stored as [1, 3, 5].
    std::sort(dias.begin(), dias.end());
    QJsonArray arr;
    for (int d : dias)
        arr.append(d);
    QJsonObject row;
    row.insert(QStringLiteral("empresa_id"), m_empresaId);
    row.insert(QStringLiteral("dias_trabalho"), arr);
    row.insert(QStringLiteral("hora_inicio"), AgendaRegras::horaBanco(valores.inicio));
    row.insert(QStringLiteral("hora_fim"), AgendaRegras::horaBanco(valores.fim));
    row.insert(QStringLiteral("updated_at"), FusoEmpresa::agoraTexto());
    QString falha;
    try {
        // With the company's id as the conflict column, a second save updates the existing row
        // instead of adding another.
        co_await sb::SupabaseClient::instance()
            .from(QStringLiteral("agenda_configuracoes"))
            .upsert(row, QStringLiteral("empresa_id"))
            .execute();
    } catch (const std::exception& e) {
        falha = PageParts::errorText(e);
    }
    // Comes before the page check and runs after success and failure alike, so that the dialog
    // does not stay locked.
    if (dialog)
        dialog->setSalvando(false);
    if (!self)
        co_return;
    if (!falha.isEmpty()) {
        mostrarMensagem(QStringLiteral("Não foi possível salvar a configuração: ") + falha);
        co_return;
    }
    // The page takes over the new settings once the backend has accepted them, without another
    // read.
    aplicarDias(valores.dias, valores.inicio, valores.fim);
    if (dialog)
        dialog->accept();
    mostrarMensagem(QStringLiteral("Configuração da agenda salva."));
}

QCoro::Task<void> AgendaPage::excluirAgendamento(QJsonObject agendamento)
{
    QPointer<AgendaPage> self(this);
    const QString id = texto(agendamento, "id");
    try {
        // The reminder goes with it (the backend deletes it in the same statement).
        co_await EscritaConfirmada::executar(
            sb::SupabaseClient::instance().from(QStringLiteral("agendamentos")).remove().eq(QStringLiteral("id"), id),
            QStringLiteral("Agendamento não encontrado ou sem permissão para excluí-lo."));
        // Comes after the delete, so that a refused deletion leaves the device's notification in
        // place.
        co_await NotificationService::instance().cancelAppointmentReminder(id);
    } catch (const std::exception& e) {
        if (self)
            mostrarMensagem(QStringLiteral("Erro ao excluir agendamento: ") + PageParts::errorText(e));
        co_return;
    }
    if (!self)
        co_return;
    mostrarMensagem(QStringLiteral("Agendamento excluído com sucesso."));
    co_await carregarTudo();
}

// Opens the service-order page in a window of its own, filled from the appointment, and reloads
// the agenda when that window closes.
QCoro::Task<void> AgendaPage::criarOrdemServicoDoAgendamento(QJsonObject agendamento)
{
    QPointer<AgendaPage> self(this);
    // Stays set from here until the window has closed and the reload has ended, so a double click
    // does not open two orders.
    if (m_criandoOrdem)
        co_return;
    m_criandoOrdem = true;
    const QJsonObject cliente = m_dados.cliente(texto(agendamento, "cliente_id"));
    const QJsonObject ordem = AgendaRegras::ordemDoAgendamento(
        agendamento, cliente, m_dados.nomeServico(texto(agendamento, "servico_id")), FusoEmpresa::hoje());
    auto* janela = new QDialog(window());
    janela->setObjectName(QStringLiteral("novaOrdemServico"));
    janela->setWindowTitle(QStringLiteral("Nova Ordem de Serviço"));
    auto* l = new QVBoxLayout(janela);
    l->setContentsMargins(0, 0, 0, 0);
    QPushButton* voltar = nullptr;
    l->addWidget(PageParts::appBar(janela, QStringLiteral("Nova Ordem de Serviço"), &voltar));
    // A screen of its own: it carries the environment ribbon as the main window does (its bar keeps clear of it).
    ThemedDialog::carryRibbon(janela);
    // The page is created through the registry, so this module needs no link to the orders'
    // classes. The result can be null, in which case the window has its bar alone.
    QWidget* pagina = ModuleRegistry::createPageWith(modulos::kOrdensServico, ordem, janela);
    if (pagina)
        l->addWidget(pagina, 1);
    if (voltar)
        connect(voltar, &QPushButton::clicked, janela, &QDialog::reject);
    // The size applies when the user leaves the maximised state set on the next line.
    janela->resize(window()->size());
    janela->setWindowState(janela->windowState() | Qt::WindowMaximized);
    janela->open();
    emit ordemServicoAberta(pagina);
    co_await DialogWait::finished(janela);
    if (janela)
        janela->deleteLater();
    if (!self)
        co_return;
    // An order made in that window may have changed the appointment, so the data is read again
    // before the flag is released.
    co_await carregarTudo();
    if (self)
        m_criandoOrdem = false;
}
