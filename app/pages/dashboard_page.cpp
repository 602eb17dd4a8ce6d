/*
 * Runs the signed-in window: a frame of bars and menu around a stack of module pages. The
 * constructor builds the frame with a progress bar in the body; the first show starts reading the
 * user's access, and once that ends the bell, the menu and the first page are built and carregado
 * is emitted. From then on openSection checks access, builds a page on its first visit, keeps it
 * in m_slots and refreshes the selection marks. A company save reads the access again, rebuilds
 * the menu and replaces refusal pages that no longer apply. One menu widget moves between side
 * column and drawer as m_wide changes.
 */
#include "dashboard_page.h"
#include "sair_da_conta.h"
#include "widgets/offline_status_banner.h"
#include "widgets/page_parts.h"

#include "alterar_senha_page.h"
#include "compact_home_panel.h"
#include "core/credential_rules.h"
#include "core/empresa_alterada.h"
#include "core/fuso_empresa.h"
#include "core/suporte.h"
#include "login_page.h"
#include "module_pages.h"
#include "navigator.h"
#include "platform/network_image.h"
#include "platform/startup_trace.h"
#include "platform/url_launcher.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/title_row_corner.h"
#include "widgets/material_icon.h"
#include "widgets/notification_bell.h"
#include "widgets/theme.h"

#include <QCoro/QCoroSignal>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The module's title, cut with an ellipsis where the bar is narrow; it never widens the window and its text
// stays whole.
class TituloBarra final : public QLabel
{
public:
    using QLabel::QLabel;
    // Zero width lifts QLabel's own lower bound, so the layout can shrink the title as far as the
    // bar needs.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRect r = contentsRect();
        // Elided at paint time against the current width, so the cut follows a resize without
        // touching text().
        style()->drawItemText(&p, r, int(alignment()), palette(), isEnabled(),
                              fontMetrics().elidedText(text(), Qt::ElideRight, r.width()), foregroundRole());
    }
};

// An index that porIndice does not know gives an empty icon name.
QString iconeMenu(int index)
{
    const auto m = modulos::porIndice(index);
    return m ? m->icone : QString();
}

// A missing object, a missing key, a JSON null and a blank string all come back empty, so callers
// need one isEmpty test. Going through QVariant lets a numeric id such as 42 read as "42".
QString texto(const std::optional<QJsonObject>& o, const char* chave)
{
    if (!o)
        return {};
    const QJsonValue v = o->value(QLatin1String(chave));
    return v.isNull() || v.isUndefined() ? QString() : v.toVariant().toString().trimmed();
}

QFrame* divisor(QWidget* parent)
{
    auto* l = new QFrame(parent);
    l->setFrameShape(QFrame::HLine);
    l->setStyleSheet(QStringLiteral("color: #E7ECF3;"));
    return l;
}

// Shared by menu entries, group headings and the actions at the foot of the menu. The expanding
// width makes the whole row clickable, not just its text.
QToolButton* botaoRodape(QWidget* parent, const QString& nome, const QString& textoBotao, const QIcon& icone)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(nome);
    b->setText(textoBotao);
    b->setIcon(icone);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 8px 10px; border-radius: 10px; }"
                                    "QToolButton:hover { background: #F1F5F9; }"));
    return b;
}

} // namespace

// The parts must exist before aplicarLayout, which uses the menu, the side column, the bottom bar,
// the drawer and the scrim without null tests. No user data is read here; showEvent starts that.
DashboardPage::DashboardPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardPage"));
    // Open or closed is remembered by group name, apart from the widgets, so it outlives a rebuild
    // of the menu.
    for (const auto& g : modulos::gruposMenu())
        m_gruposAbertos.insert(g.nome, g.abertoNoInicio);

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    raiz->addWidget(montarBarraTopo());
    raiz->addWidget(montarCorpo(), 1);
    raiz->addWidget(montarBarraInferior());
    montarDrawer();

    aplicarLayout();
    // A company save may change the service mode, and with it the modules offered.
    connect(&EmpresaAlterada::instance(), &EmpresaAlterada::alterada, this, [this] { recarregarAcesso(); });
}

// The top bar: the narrow window's menu button, the section's title, its actions and "Sair".
QWidget* DashboardPage::montarBarraTopo()
{
    auto* appBar = new QWidget(this);
    appBar->setObjectName(QStringLiteral("dashboardAppBar"));
    appBar->setAttribute(Qt::WA_StyledBackground);
    appBar->setStyleSheet(QStringLiteral("#dashboardAppBar { background: white; border-bottom: 1px solid #E7ECF3; }"));
    auto* barra = new QHBoxLayout(appBar);
    barra->setContentsMargins(12, 8, 12, 8);
    keepTitleRowClearOfRibbon(appBar, 12);
    auto* menuBotao = new QToolButton(appBar);
    menuBotao->setObjectName(QStringLiteral("abrirMenuButton"));
    menuBotao->setIcon(MaterialIcon::icon(QStringLiteral("menu"), QColor(0x0B, 0x17, 0x39), 24));
    menuBotao->setIconSize(QSize(24, 24));
    menuBotao->setToolTip(QStringLiteral("Menu"));
    menuBotao->setAutoRaise(true);
    connect(menuBotao, &QToolButton::clicked, this, &DashboardPage::abrirDrawer);
    m_titulo = new TituloBarra(modulos::titulo(0), appBar);
    m_titulo->setObjectName(QStringLiteral("tituloLabel"));
    QFont ft = m_titulo->font();
    ft.setBold(true);
    ft.setPointSizeF(15);
    m_titulo->setFont(ft);
    m_titulo->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::appBarText.name()));
    // A long title wraps on a narrow window rather than widen it past the ribbon's corner.
    m_titulo->setWordWrap(true);
    m_acoes = new QWidget(appBar);
    auto* acoes = new QHBoxLayout(m_acoes);
    acoes->setContentsMargins(0, 0, 0, 0);
    auto* sair = new QToolButton(appBar);
    sair->setObjectName(QStringLiteral("sairButton"));
    sair->setToolTip(QStringLiteral("Sair"));
    sair->setIcon(MaterialIcon::icon(QStringLiteral("logout"), Theme::appBarText));
    sair->setAutoRaise(true);
    connect(sair, &QToolButton::clicked, this, [this, sair] { Sessao::sairDaConta(this, sair); });
    barra->addWidget(menuBotao);
    barra->addWidget(m_titulo, 1);
    barra->addWidget(m_acoes);
    barra->addWidget(sair);
    menuBotao->setVisible(false);
    // aplicarLayout finds this button by the property and shows it in the narrow form.
    menuBotao->setProperty("narrowOnly", true);

    return appBar;
}

// The body: a progress bar while the access loads, then the main view.
QWidget* DashboardPage::montarCorpo()
{
    // A stacked widget shows the first page added to it, so the progress bar stays in view until
    // aposCarregar switches to m_principal.
    m_corpo = new QStackedWidget(this);
    auto* carregando = new QWidget(m_corpo);
    auto* cl = new QVBoxLayout(carregando);
    auto* progresso = new QProgressBar(carregando);
    progresso->setObjectName(QStringLiteral("carregandoProgress"));
    // An empty range turns the bar into a busy indicator with no percentage.
    progresso->setRange(0, 0);
    progresso->setMaximumWidth(240);
    progresso->setTextVisible(false);
    cl->addStretch(1);
    cl->addWidget(progresso, 0, Qt::AlignCenter);
    cl->addStretch(1);
    m_corpo->addWidget(carregando);

    m_corpo->addWidget(montarPrincipal());
    return m_corpo;
}

// The side menu beside the current page, under the offline banner.
QWidget* DashboardPage::montarPrincipal()
{
    m_principal = new QWidget(m_corpo);
    auto* ph = new QHBoxLayout(m_principal);
    ph->setContentsMargins(0, 0, 0, 0);
    ph->setSpacing(0);
    m_lateral = new QWidget(m_principal);
    m_lateral->setObjectName(QStringLiteral("menuLateral"));
    m_lateral->setFixedWidth(248);
    m_lateral->setAttribute(Qt::WA_StyledBackground);
    m_lateral->setStyleSheet(QStringLiteral("#menuLateral { background: white; border-right: 1px solid #E7ECF3; }"));
    auto* ll = new QVBoxLayout(m_lateral);
    ll->setContentsMargins(0, 0, 0, 0);
    // Starts in the side column; aplicarLayout moves this same scroll area into the drawer and
    // back, so there is one menu to keep up to date.
    m_menu = new QScrollArea(m_lateral);
    m_menu->setObjectName(QStringLiteral("menuModulos"));
    m_menu->setWidgetResizable(true);
    m_menu->setFrameShape(QFrame::NoFrame);
    m_menu->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ll->addWidget(m_menu);
    ph->addWidget(m_lateral);
    auto* coluna = new QWidget(m_principal);
    auto* col = new QVBoxLayout(coluna);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The offline banner sits above every page.
    m_bannerSlot = new QWidget(coluna);
    m_bannerSlot->setObjectName(QStringLiteral("offlineBannerSlot"));
    auto* bl = new QVBoxLayout(m_bannerSlot);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addWidget(new OfflineStatusBanner(m_bannerSlot));
    col->addWidget(m_bannerSlot);
    m_stack = new QStackedWidget(coluna);
    m_stack->setObjectName(QStringLiteral("paginasStack"));
    col->addWidget(m_stack, 1);
    ph->addWidget(coluna, 1);
    return m_principal;
}

// The narrow window's bottom bar: its modules and "Mais", which opens the drawer.
QWidget* DashboardPage::montarBarraInferior()
{
    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("bottomBar"));
    m_bottomBar->setFixedHeight(68);
    m_bottomBar->setAttribute(Qt::WA_StyledBackground);
    m_bottomBar->setStyleSheet(
        QStringLiteral("#bottomBar { background: white; border-top: 1px solid #E7ECF3; }"
                       "#bottomBar QToolButton { font-size: 11px; color: #64748B; font-weight: 600; border-radius: "
                       "14px; padding: 4px 12px; }"
                       "#bottomBar QToolButton:checked { color: #2455E6; font-weight: 800; background: #E9EFFF; }"));
    auto* bb = new QHBoxLayout(m_bottomBar);
    QList<std::tuple<int, QString, QString>> destinos;
    for (int i : modulos::barraInferior()) {
        // Indexes given by barraInferior must be known to porIndice, as the result is dereferenced
        // below.
        const auto m = modulos::porIndice(i);
        destinos.append({i, m->rotuloBarra, m->iconeBarra});
    }
    // Index -1 marks the button that opens the drawer instead of a module.
    destinos.append({-1, QStringLiteral("Mais"), QStringLiteral("grid_view_rounded")});
    for (const auto& [indice, rotulo, icone] : destinos) {
        auto* b = new QToolButton(m_bottomBar);
        // Object names carry no accents: a label "Início" becomes "inicio" and then
        // "bottomInicio".
        const QString nome = CompactHomePanel::semAcento(rotulo);
        b->setObjectName(QStringLiteral("bottom") + nome.left(1).toUpper() + nome.mid(1));
        b->setText(rotulo);
        b->setIcon(MaterialIcon::icon(icone, Theme::mutedText));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setCheckable(true);
        b->setAutoRaise(true);
        bb->addWidget(b, 1);
        // A plain copy for the lambdas, since C++17 does not let them capture a structured
        // binding.
        const int i = indice;
        if (i < 0) {
            m_bottomMais = b;
            // The click has already toggled this checkable button; atualizarSelecao puts its mark
            // back to what m_current calls for.
            connect(b, &QToolButton::clicked, this, [this] {
                abrirDrawer();
                atualizarSelecao();
            });
        } else {
            m_bottomBotoes.insert(i, b);
            // openSection may refuse and return early, yet the click has already toggled the
            // button. The second atualizarSelecao restores the marks in that case.
            connect(b, &QToolButton::clicked, this, [this, i] {
                openSection(i, false);
                atualizarSelecao();
            });
        }
    }
    return m_bottomBar;
}

// The drawer of the narrow window, over a scrim that closes it.
void DashboardPage::montarDrawer()
{
    m_scrim = new QWidget(this);
    m_scrim->setObjectName(QStringLiteral("drawerScrim"));
    m_scrim->setAttribute(Qt::WA_StyledBackground);
    m_scrim->setStyleSheet(QStringLiteral("background: rgba(15,23,42,90);"));
    m_scrim->hide();
    // Clicks on the scrim reach eventFilter, which closes the drawer.
    m_scrim->installEventFilter(this);
    m_drawer = new QFrame(this);
    m_drawer->setObjectName(QStringLiteral("menuDrawer"));
    m_drawer->setAttribute(Qt::WA_StyledBackground);
    m_drawer->setStyleSheet(QStringLiteral("#menuDrawer { background: white; }"));
    auto* dl = new QVBoxLayout(m_drawer);
    dl->setContentsMargins(0, 0, 0, 0);
    m_drawer->hide();
}

DashboardPage::~DashboardPage() = default;

void DashboardPage::registrarNoNavegador()
{
    // The factory returns a page without a parent, so whoever calls it must take ownership.
    Navigator::setDashboardFactory([] { return new DashboardPage; });
}

// Two separate conditions: the user's rights allow the module, and a screen for it exists. The
// menu, the home panel and buildPage use this test, while openSection checks the two apart to
// answer them differently.
bool DashboardPage::canAccessIndex(int index) const
{
    return m_acesso.canAccessIndex(index) && ModulePages::existe(index);
}

void DashboardPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window can be shown many times, for instance after being hidden; the first load runs once.
    if (m_iniciado)
        return;
    m_iniciado = true;
    carregarDadosUsuario();
}

// Returns nullopt when a lookup throws, which callers must tell apart from a successful read with
// empty fields. forcar reaches the company lookup alone.
QCoro::Task<std::optional<AcessoUsuario>> DashboardPage::lerAcesso(bool forcar)
{
    AcessoUsuario acesso;
    try {
        // Both lookups start together; the identity service shares lookups in flight.
        auto empresa = m_auth.getEmpresaUsuarioLogado(forcar);
        auto plataforma = m_auth.getPlataformaUsuarioLogado();
        acesso.empresaUsuario = co_await empresa;
        acesso.plataformaUsuario = co_await plataforma;
        const QString perfil = texto(acesso.empresaUsuario, "perfil").toUpper();
        const QString id = texto(acesso.empresaUsuario, "id");
        // The permission list is fetched for non-administrators with an id; otherwise permissoes
        // keeps its default.
        if (perfil != QLatin1String("ADMIN") && !id.isEmpty())
            acesso.permissoes = co_await m_permissoes.permissoesDoFuncionario(id);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    co_return acesso;
}

// The page may be destroyed while the read is pending, so self is tested before a member is
// touched. Success picks the first allowed module that has a screen; failure falls back to a
// default AcessoUsuario and index 0. Both paths go on to build the window.
QCoro::Task<void> DashboardPage::carregarDadosUsuario()
{
    QPointer<DashboardPage> self(this);
    const std::optional<AcessoUsuario> acesso = co_await lerAcesso(false);
    if (!self)
        co_return;
    if (acesso) {
        // Every business time is shown in the company's zone: read once per sign-in, beside the menu.
        FusoEmpresa::carregar();
        m_acesso = *acesso;
        m_current = m_acesso.primeiroModuloPermitido([this](int i) { return ModulePages::existe(i); });
        m_visited.insert(m_current);
    } else {
        // Nothing known about the user: only what is open to everyone remains.
        m_acesso = AcessoUsuario();
        m_current = 0;
    }
    // Cleared before the emit below, so a recarregarAcesso called from a slot of carregado does
    // not wait for a signal that has already passed.
    m_loading = false;
    aposCarregar();
    StartupTrace::mark("painel-carregado");
    // Comes after aposCarregar because a waiting recarregarAcesso resumes on it and works on the
    // menu, bell and slots built there.
    emit carregado();
}

// Applies a fresh read to a window already on screen: refusals first, then the menu, the logo, the
// home panel and the bell, and last the current section, which may no longer be allowed.
QCoro::Task<void> DashboardPage::recarregarAcesso()
{
    QPointer<DashboardPage> self(this);
    if (m_loading) {
        // The first read may have started before the save: read again once it is done.
        co_await qCoro(this, &DashboardPage::carregado);
        if (!self)
            co_return;
    }
    // Numbers the reads so the latest wins. If reads 1 and 2 overlap, the counter is already 2
    // when read 1 ends, so read 1 is dropped whichever finishes first.
    const int leitura = ++m_leituraAcesso;
    const std::optional<AcessoUsuario> acesso = co_await lerAcesso(true);
    // A failed read keeps what is shown; a newer read wins over this one.
    if (!self || !acesso || leitura != m_leituraAcesso)
        co_return;
    m_acesso = *acesso;
    // Screens built as a refusal are built again when next opened.
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        // The object name set by accessDeniedPage is the mark of a refusal. Real pages stay in
        // m_slots even if their module is now refused, because openSection tests access before it
        // looks there.
        if (it.value()->objectName() == QLatin1String("accessDeniedPage") && canAccessIndex(it.key())) {
            it.value()->deleteLater();
            m_visited.remove(it.key());
            it = m_slots.erase(it);
        } else {
            ++it;
        }
    }
    // Must follow the new m_acesso, which decides the entries, and precede openSection, which
    // marks them.
    construirMenu();
    // construirMenu has just put the default icon back, so the logo is fetched again.
    if (const QString logo = texto(m_acesso.empresaUsuario, "logo_url"); !logo.isEmpty())
        carregarLogo(logo);
    // The cast gives null when the panel has not been built or its slot holds a refusal label.
    if (auto* painel = qobject_cast<CompactHomePanel*>(m_slots.value(modulos::kPainel)))
        painel->atualizarModulos();
    if (m_bell)
        m_bell->setInputs(m_acesso.empresaUsuario, m_acesso.isAdminEmpresa());
    if (!m_acesso.canAccessIndex(m_current))
        openSection(m_acesso.primeiroModuloPermitido([this](int i) { return ModulePages::existe(i); }));
    else if (!m_slots.contains(m_current))
        openSection(m_current);
    // The new menu has no marks yet, and neither branch above need have run.
    atualizarSelecao();
    emit acessoAtualizado();
}

// Second half of the start, run once m_acesso and m_current are final for this load. Pages and
// menu entries depend on both, so calling it earlier would build them for the wrong rights.
void DashboardPage::aposCarregar()
{
    m_bell = new NotificationBell(m_acoes);
    m_acoes->layout()->addWidget(m_bell);
    m_bell->setInputs(m_acesso.empresaUsuario, m_acesso.isAdminEmpresa());
    connect(m_bell, &NotificationBell::abrirAgenda, this, [this] { openSection(modulos::kAgenda); });
    connect(m_bell, &NotificationBell::abrirFinanceiro, this, [this] { openSection(modulos::kResumoFinanceiro); });
    construirMenu();
    for (int i : std::as_const(m_visited)) {
        QWidget* p = buildPage(i);
        m_slots.insert(i, p);
        m_stack->addWidget(p);
    }
    m_stack->setCurrentWidget(m_slots.value(m_current));
    m_titulo->setText(modulos::titulo(m_current));
    // Hides buttons whose module has no screen. Rights are not tested here: a refused module keeps
    // its button and openSection answers the click.
    for (auto it = m_bottomBotoes.begin(); it != m_bottomBotoes.end(); ++it)
        it.value()->setVisible(ModulePages::existe(it.key()));
    // The progress bar gives way once the pages are in place.
    m_corpo->setCurrentWidget(m_principal);
    atualizarSelecao();
    const QString logo = texto(m_acesso.empresaUsuario, "logo_url");
    if (!logo.isEmpty())
        carregarLogo(logo);
}

QWidget* DashboardPage::accessDeniedPage()
{
    auto* l = new QLabel(QStringLiteral("Voce nao tem permissao para acessar esta area."));
    // recarregarAcesso looks for this exact name to find refusals to replace; change both
    // together.
    l->setObjectName(QStringLiteral("accessDeniedPage"));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPointSizeF(18);
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    return l;
}

// Returns a widget in every case, so m_slots never receives a null from here: a refused module, or
// one criar cannot build, gets the refusal label.
QWidget* DashboardPage::buildPage(int index)
{
    if (!canAccessIndex(index))
        return accessDeniedPage();
    // The page is reparented into the stack; the host is handed over so the home panel can reach it.
    QWidget* p = ModulePages::criar(index, this);
    return p ? p : accessDeniedPage();
}

// Shortcuts are stored per user id; without a session or id they share the key ending in
// "usuario". The callbacks hold a QPointer, so after the page is gone a click does nothing and
// access reads as refused. The user name is fixed at this point and later access reads do not
// change it.
QWidget* DashboardPage::criarPainel()
{
    const auto sessao = AuthService::sessaoAtual();
    const QString storageId = sessao && !sessao->userId().isEmpty() ? sessao->userId() : QStringLiteral("usuario");
    QPointer<DashboardPage> self(this);
    return new CompactHomePanel(
        buildUserName(), storageId,
        [self](int i) {
            if (self)
                self->openSection(i);
        },
        [self](int i) { return self && self->canAccessIndex(i); });
}

// The route by which a section becomes current. It keeps m_current, m_visited, m_slots, the stack
// and the title in step, so changing one of them elsewhere would leave the menu marks or the page
// out of line. A refused index changes none of them.
void DashboardPage::openSection(int index, bool closeDrawer)
{
    if (!m_acesso.canAccessIndex(index)) {
        MessageBar::show(QStringLiteral("Sem permissao para acessar esta area."), MessageBar::Kind::Normal, 4000);
        return;
    }
    if (!ModulePages::existe(index))
        return; // no screen for this module in this build
    m_current = index;
    m_visited.insert(index);
    // Opens the menu groups holding the module so its entry is visible. Groups without a name have
    // no heading to open and are skipped.
    for (GrupoMenu g : modulos::gruposDoModulo(index)) {
        if (const QString nome = modulos::nomeGrupo(g); !nome.isEmpty())
            m_gruposAbertos[nome] = true;
    }
    // A page is built on the first visit and kept, so what the user left there is still present on
    // return.
    if (!m_slots.contains(index)) {
        QWidget* p = buildPage(index);
        m_slots.insert(index, p);
        m_stack->addWidget(p);
    }
    m_stack->setCurrentWidget(m_slots.value(index));
    m_titulo->setText(modulos::titulo(index));
    atualizarSelecao();
    if (closeDrawer)
        fecharDrawer();
}

// The same module may be listed in more than one group, so m_entradas is a list of index and
// button pairs, not a map.
QToolButton* DashboardPage::entradaMenu(QWidget* parent, QVBoxLayout* layout, int index, const QString& icone,
                                        const QString& nome)
{
    auto* b = botaoRodape(parent, nome, modulos::titulo(index), MaterialIcon::icon(icone, Theme::mutedText));
    b->setCheckable(true);
    // Appended, not replaced: with equal weight the later rule wins, so a checked entry keeps its
    // blue under the mouse.
    b->setStyleSheet(b->styleSheet() +
                     QStringLiteral("QToolButton:checked { background: #E9EFFF; color: #2455E6; font-weight: bold; }"));
    connect(b, &QToolButton::clicked, this, [this, index] {
        openSection(index, !m_wide);
        atualizarSelecao();
    });
    layout->addWidget(b);
    m_entradas.append({index, b});
    return b;
}

// Builds a whole new menu from m_acesso and swaps it in at the end. Selection marks, bold headings
// and open groups are not set here, so a caller must run atualizarSelecao afterwards.
void DashboardPage::construirMenu()
{
    // These hold pointers into the old menu, which setWidget deletes below.
    m_entradas.clear();
    m_grupos.clear();
    auto* conteudo = new QWidget;
    conteudo->setObjectName(QStringLiteral("menuConteudo"));
    auto* l = new QVBoxLayout(conteudo);
    l->setContentsMargins(12, 12, 12, 12);
    l->setSpacing(2);

    auto* marca = new QHBoxLayout;
    auto* simbolo = new QLabel(conteudo);
    const QPixmap pm(QStringLiteral(":/branding/morvek-symbol.png"));
    if (!pm.isNull())
        simbolo->setPixmap(pm.scaledToWidth(28, Qt::SmoothTransformation));
    auto* nomeMarca = new QLabel(QStringLiteral("Morvek"), conteudo);
    QFont fm = nomeMarca->font();
    fm.setBold(true);
    fm.setPointSizeF(14);
    nomeMarca->setFont(fm);
    marca->addWidget(simbolo);
    marca->addWidget(nomeMarca, 1);
    l->addLayout(marca);

    auto* conta = new QFrame(conteudo);
    conta->setObjectName(QStringLiteral("contaCard"));
    conta->setStyleSheet(
        QStringLiteral("#contaCard { background: #F7F9FC; border: 1px solid #E7ECF3; border-radius: 14px; }"));
    auto* ch = new QHBoxLayout(conta);
    m_logo = new QLabel(conta);
    m_logo->setFixedSize(44, 44);
    m_logo->setAlignment(Qt::AlignCenter);
    m_logo->setStyleSheet(QStringLiteral("background: white; border-radius: 10px; border: none;"));
    m_logo->setPixmap(MaterialIcon::icon(QStringLiteral("business_center_outlined"), Theme::primary).pixmap(26, 26));
    auto* cv = new QVBoxLayout;
    auto* nomeConta = new QLabel(conta);
    nomeConta->setMinimumWidth(1);
    nomeConta->setText(nomeConta->fontMetrics().elidedText(buildAccountName(), Qt::ElideRight, 150));
    nomeConta->setObjectName(QStringLiteral("contaNomeLabel"));
    QFont fc = nomeConta->font();
    fc.setBold(true);
    nomeConta->setFont(fc);
    nomeConta->setStyleSheet(QStringLiteral("border: none;"));
    const auto usuario = AuthService::sessaoAtual();
    // One line like the name above it: a long address ends in an ellipsis, whole in its tooltip.
    const QString enderecoEmail = usuario ? usuario->email() : QString();
    auto* email = new QLabel(conta);
    email->setMinimumWidth(1);
    email->setText(email->fontMetrics().elidedText(enderecoEmail, Qt::ElideRight, 150));
    email->setToolTip(enderecoEmail);
    email->setObjectName(QStringLiteral("contaEmailLabel"));
    email->setStyleSheet(QStringLiteral("border: none; color: #64748B;"));
    cv->addWidget(nomeConta);
    cv->addWidget(email);
    ch->addWidget(m_logo);
    ch->addLayout(cv, 1);
    l->addWidget(conta);
    l->addSpacing(8);

    for (int i : modulos::entradasDoGrupo(GrupoMenu::Topo)) {
        if (canAccessIndex(i))
            entradaMenu(conteudo, l, i, iconeMenu(i), QStringLiteral("menu_") + QString::number(i));
    }
    for (const auto& g : modulos::gruposMenu()) {
        const QList<int> membros = modulos::entradasDoGrupo(g.grupo);
        // Drops a group whose heading would open onto nothing; an empty member list passes this
        // test as well.
        if (std::none_of(membros.begin(), membros.end(), [this](int i) { return canAccessIndex(i); }))
            continue;
        const QString chaveGrupo = g.nome;
        auto* cab = botaoRodape(conteudo, QStringLiteral("grupo_") + CompactHomePanel::semAcento(g.nome), g.nome,
                                MaterialIcon::icon(g.icone, Theme::mutedText));
        auto* corpo = new QWidget(conteudo);
        auto* cl = new QVBoxLayout(corpo);
        cl->setContentsMargins(12, 0, 0, 0);
        cl->setSpacing(2);
        for (int i : membros) {
            // The group name in the object name keeps two entries of one module distinct.
            if (canAccessIndex(i))
                entradaMenu(corpo, cl, i, iconeMenu(i),
                            QStringLiteral("menu_") + QString::number(i) + QLatin1Char('_') +
                                CompactHomePanel::semAcento(g.nome));
        }
        // Stores the new state by name as well as applying it, since atualizarSelecao sets the
        // visibility again from m_gruposAbertos.
        connect(cab, &QToolButton::clicked, this, [this, chaveGrupo, corpo] {
            m_gruposAbertos[chaveGrupo] = !m_gruposAbertos.value(chaveGrupo);
            corpo->setVisible(m_gruposAbertos.value(chaveGrupo));
        });
        l->addWidget(cab);
        l->addWidget(corpo);
        m_grupos.insert(chaveGrupo, {cab, corpo});
    }
    const QList<int> finais = modulos::entradasDoGrupo(GrupoMenu::Final);
    // The divider is added only when at least one closing entry follows it.
    if (std::any_of(finais.begin(), finais.end(), [this](int i) { return canAccessIndex(i); })) {
        l->addWidget(divisor(conteudo));
        for (int i : finais) {
            if (canAccessIndex(i))
                entradaMenu(conteudo, l, i, iconeMenu(i), QStringLiteral("menu_") + QString::number(i));
        }
    }
    l->addWidget(divisor(conteudo));
    auto* senha = botaoRodape(conteudo, QStringLiteral("alterarSenhaButton"), QStringLiteral("Alterar minha senha"),
                              MaterialIcon::icon(QStringLiteral("lock_reset_outlined"), Theme::mutedText));
    connect(senha, &QToolButton::clicked, this, [this] { abrirAlterarSenha(); });
    auto* suporte = botaoRodape(conteudo, QStringLiteral("suporteWhatsappButton"),
                                QStringLiteral("Suporte pelo WhatsApp\nFale com a equipe Morvek"),
                                MaterialIcon::icon(QStringLiteral("mark_unread_chat_alt_outlined"), QColor(0x25D366)));
    connect(suporte, &QToolButton::clicked, this, [this] { abrirSuporteWhatsapp(); });
    auto* sair = botaoRodape(conteudo, QStringLiteral("menuSairButton"), QStringLiteral("Sair"),
                             MaterialIcon::icon(QStringLiteral("logout"), Theme::mutedText));
    connect(sair, &QToolButton::clicked, this, [this, sair] { Sessao::sairDaConta(this, sair); });
    l->addWidget(senha);
    l->addWidget(suporte);
    l->addWidget(sair);
    l->addStretch(1);
    // The scroll area takes ownership of the new content and deletes the previous one.
    m_menu->setWidget(conteudo);
}

// Indexes in menu order; a module shown in two groups appears twice.
QList<int> DashboardPage::menuModulos() const
{
    QList<int> r;
    for (const auto& [i, b] : m_entradas)
        r.append(i);
    return r;
}

// Derives the marks from m_current and m_gruposAbertos alone, so it can be called again at any
// time after the widgets exist, including to undo the toggle of a refused click.
void DashboardPage::atualizarSelecao()
{
    for (const auto& [i, b] : m_entradas)
        b->setChecked(i == m_current);
    for (const auto& g : modulos::gruposMenu()) {
        // construirMenu leaves out groups with no allowed module, so a name may have no widgets.
        const auto it = m_grupos.find(g.nome);
        if (it == m_grupos.end())
            continue;
        QFont f = it->first->font();
        f.setBold(modulos::gruposDoModulo(m_current).contains(g.grupo));
        it->first->setFont(f);
        it->second->setVisible(m_gruposAbertos.value(g.nome));
    }
    bool algum = false;
    for (auto it = m_bottomBotoes.begin(); it != m_bottomBotoes.end(); ++it) {
        it.value()->setChecked(it.key() == m_current);
        algum = algum || it.key() == m_current;
    }
    // "Mais" stands for sections that have no button of their own in the bottom bar.
    if (m_bottomMais)
        m_bottomMais->setChecked(!algum);
}

// Runs on each resize as well as at construction. Adding m_menu to the other layout reparents it,
// and the parent test avoids doing so when the form has not changed.
void DashboardPage::aplicarLayout()
{
    const bool wide = width() >= kLarguraMenuFixo;
    m_wide = wide;
    if (wide) {
        if (m_menu->parentWidget() != m_lateral) {
            m_lateral->layout()->addWidget(m_menu);
        }
        m_lateral->show();
        m_bottomBar->hide();
        // Otherwise a drawer left open would stay over the wide form, where its menu has just
        // moved away.
        fecharDrawer();
    } else {
        if (m_menu->parentWidget() != m_drawer)
            m_drawer->layout()->addWidget(m_menu);
        m_lateral->hide();
        m_bottomBar->show();
    }
    for (auto* b : findChildren<QToolButton*>()) {
        if (b->property("narrowOnly").toBool())
            b->setVisible(!wide);
    }
    // Leaves at least 56 pixels of scrim to click: a width of 320 gives a drawer of 264, and from
    // 360 up it stays at 304.
    m_drawer->setGeometry(0, 0, std::min(304, width() - 56), height());
    m_scrim->setGeometry(rect());
}

QSize DashboardPage::minimumSizeHint() const
{
    // The narrow form's parts whichever form is shown: a window narrowed in one step is never held at the fixed
    // menu's width, not even while the menu is giving way to the drawer.
    QSize s = QWidget::minimumSizeHint();
    // The side column is left out on purpose, so its fixed 248 pixels do not count; the widest of
    // the remaining parts sets the width.
    int largura = m_bottomBar->minimumSizeHint().width();
    const QList<const QWidget*> partes = {findChild<QWidget*>(QStringLiteral("dashboardAppBar")), m_bannerSlot,
                                          m_stack};
    for (const QWidget* w : partes)
        if (w)
            largura = std::max(largura, w->minimumSizeHint().width());
    s.setWidth(largura);
    return s;
}

void DashboardPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    aplicarLayout();
}

bool DashboardPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scrim && event->type() == QEvent::MouseButtonRelease)
        fecharDrawer();
    // The base result lets the scrim go on to receive the event.
    return QWidget::eventFilter(watched, event);
}

// Does nothing in the wide form, where the menu is in the side column and the drawer is empty.
void DashboardPage::abrirDrawer()
{
    if (m_wide)
        return;
    m_scrim->setGeometry(rect());
    m_scrim->show();
    m_scrim->raise();
    m_drawer->show();
    // Raised after the scrim, so the drawer lies on top of it and its entries receive the clicks.
    m_drawer->raise();
}

void DashboardPage::fecharDrawer()
{
    m_drawer->hide();
    m_scrim->hide();
}

// Prefers the person's name from the platform record, then the company record's fields. Blank
// values count as missing, and the fixed word is used when none is filled.
QString DashboardPage::buildUserName() const
{
    for (const QString& s : {texto(m_acesso.plataformaUsuario, "nome"), texto(m_acesso.empresaUsuario, "nome"),
                             texto(m_acesso.empresaUsuario, "nome_fantasia")}) {
        if (!s.isEmpty())
            return s;
    }
    return QStringLiteral("Usuário");
}

// The company's own names come first here, the reverse of buildUserName: with nome_fantasia blank,
// razao_social is used, and the platform name is the last resort.
QString DashboardPage::buildAccountName() const
{
    for (const QString& s :
         {texto(m_acesso.empresaUsuario, "nome_fantasia"), texto(m_acesso.empresaUsuario, "razao_social"),
          texto(m_acesso.empresaUsuario, "nome"), texto(m_acesso.plataformaUsuario, "nome")}) {
        if (!s.isEmpty())
            return s;
    }
    return QStringLiteral("Usuário");
}

// The e-mail line is left out when there is no session or address. The text ends at "Assunto: "
// for the user to complete.
QString DashboardPage::mensagemSuporte() const
{
    QStringList linhas{QStringLiteral("Olá! Preciso de suporte no Morvek - Calvetra."), QString(),
                       QStringLiteral("Empresa: ") + buildAccountName(), QStringLiteral("Usuário: ") + buildUserName()};
    const auto sessao = AuthService::sessaoAtual();
    const QString email = sessao ? sessao->email().trimmed() : QString();
    if (!email.isEmpty())
        linhas << QStringLiteral("E-mail: ") + email;
    linhas << QString() << QStringLiteral("Assunto: ");
    return linhas.join(QLatin1Char('\n'));
}

void DashboardPage::abrirSuporteWhatsapp()
{
    if (!m_wide)
        fecharDrawer();
    const QString numero = QString::fromLatin1(Suporte::whatsappNumero);
    const QString mensagem = mensagemSuporte();
    // Strict parsing makes a malformed link an invalid URL instead of a silently corrected one.
    const QUrl app(CredentialRules::linkWhatsappApp(numero, mensagem), QUrl::StrictMode);
    const QUrl web(CredentialRules::linkWhatsappWeb(numero, mensagem), QUrl::StrictMode);
    // The web link is taken when the system reports no handler for the app link.
    const bool aberto = UrlLauncher::canOpen(app) ? UrlLauncher::open(app) : UrlLauncher::open(web);
    if (!aberto)
        MessageBar::show(QStringLiteral("Não foi possível abrir o WhatsApp."), MessageBar::Kind::Normal, 4000);
}

// No member is used after the wait, so unlike the other coroutines here it keeps no QPointer to
// the page.
QCoro::Task<void> DashboardPage::abrirAlterarSenha()
{
    if (!m_wide)
        fecharDrawer();
    if (auto* nav = Navigator::instance())
        co_await nav->pushForResult(new AlterarSenhaPage(false));
}

// The url is taken by value because the coroutine suspends and the caller's local string is gone
// by the time it resumes.
QCoro::Task<void> DashboardPage::carregarLogo(QString url)
{
    QPointer<DashboardPage> self(this);
    const QByteArray bytes = co_await NetworkImage::download(url);
    QPixmap pm;
    // self is tested before m_logo, a member of the page. Empty or undecodable bytes fail
    // loadFromData and end here too.
    if (!self || !m_logo || !pm.loadFromData(bytes))
        co_return; // the business icon stays
    // Fits inside the 44-pixel label without distortion: a 100 by 50 image becomes 40 by 20. If
    // the menu was rebuilt during the download, m_logo is already the new label.
    m_logo->setPixmap(pm.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
