/*
 * Runs the shell's screens and services against a test backend: permission changes, the main
 * screen with its menu and home panel, the notification bell, the reload of hidden screens and the
 * tutorials. A test typically creates a company, signs in as one of its users, and compares what
 * the widgets show with the module catalogue or with rows read back by superuser SQL. The tests
 * share one client and therefore one session, so whoever signed in last decides what a query
 * returns. Expected menus and cards are computed from the catalogue and the registered pages, not
 * written out as fixed lists.
 */
#include "company_factory.h"
#include "screen_test.h"
#include "test_env.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/module_registry.h"
#include "core/modulos.h"
#include "core/permission_service.h"
#include "core/tutorial_service.h"
#include "pages/app_update_page.h"
#include "pages/compact_home_panel.h"
#include "pages/dashboard_page.h"
#include "pages/module_pages.h"
#include "pages/shell_pages.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/secure_store.h"
#include "platform_ui/message_bar.h"
#include "widgets/app_tutorial.h"
#include "widgets/notification_bell.h"
#include "widgets/sync_reload.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "qt_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The initialiser runs on every call, so a plain TEST without the ScreenTest fixture can be the
// first to ask for the client.
sb::SupabaseClient& cliente()
{
    vt::initScreenTestClient();
    return sb::SupabaseClient::instance();
}

// Swaps the session of the shared client. The old session ends first, and the AuthService cache is
// emptied before the new sign-in so that nothing kept for the former user is served to the next
// one.
void entrar(const vt::TestUser& u)
{
    auto& c = cliente();
    if (c.auth().currentSession())
        vt::wait(c.auth().signOut());
    AuthService::clearCache();
    vt::wait(c.auth().signInWithPassword(q(u.email), q(u.password)));
}

// Polls until the condition holds and returns false on a timeout. The label is the same for every
// caller, so the assertion around the call is what tells which wait failed.
template <typename Pred> bool esperar(Pred pred)
{
    return vt::waitUntil(pred, "condicao da tela");
}

// What the catalogue says a user sees: the menu entries and the home cards that pass the access rule and
// have a screen.
QList<int> menuEsperado(const AcessoUsuario& a)
{
    // Built in catalogue order. The tests compare whole lists, so a menu with the right entries in
    // another order fails too.
    QList<int> r;
    for (const auto& [i, grupo] : modulos::entradasMenu()) {
        if (a.canAccessIndex(i) && ModulePages::existe(i))
            r.append(i);
    }
    return r;
}

// Refusal of the panel wins over access to single modules: a user who may open a module with a
// card, but not the panel, is expected to see no card.
QList<int> painelEsperado(const AcessoUsuario& a)
{
    QList<int> r;
    if (!a.canAccessIndex(modulos::kPainel))
        return r; // no panel at all
    for (int i : modulos::modulosComCard()) {
        if (a.canAccessIndex(i) && ModulePages::existe(i))
            r.append(i);
    }
    return r;
}

// Reads the ids in the order the panel holds them. A dashboard without a panel gives an empty
// list, which is also what painelEsperado returns for a user who may not open it.
QList<int> cartoesDoPainel(const DashboardPage& d)
{
    QList<int> r;
    if (auto* painel = d.findChild<CompactHomePanel*>()) {
        for (const auto& m : painel->availableModules())
            r.append(m.id);
    }
    return r;
}

// Builds an access record in memory from a profile and a set of keys, so an expected menu can be
// worked out without asking the backend. The administrator tests pass no keys at all.
AcessoUsuario acessoDe(const char* perfil, QSet<QString> chaves = {})
{
    AcessoUsuario a;
    a.empresaUsuario = QJsonObject{{QStringLiteral("id"), QStringLiteral("x")},
                                   {QStringLiteral("perfil"), QString::fromLatin1(perfil)}};
    a.permissoes = std::move(chaves);
    return a;
}

// Registers the pages before the dashboard is built and returns once loading has ended. A timeout
// is recorded as a failure but the widget is still returned, so the caller's checks run anyway.
// The default width of 1280 is on the wide side of the 900-pixel limit tested below.
std::unique_ptr<DashboardPage> abrirDashboard(int largura = 1280)
{
    registerShellPages();
    auto d = std::make_unique<DashboardPage>();
    d->resize(largura, 800);
    d->show();
    EXPECT_TRUE(esperar([&] { return !d->isLoading(); }));
    return d;
}

// ---- permissions ----------------------------------------------------------------------------------------

TEST(Permissoes, administrador_substitui_o_conjunto_inteiro_de_uma_vez)
{
    vt::CompanyOptions opts;
    opts.employees = {vt::EmployeeOptions{.permissoes = {"agenda", "clientes"}}};
    const auto empresa = vt::createCompany(opts);
    const QString funcionario = q(empresa.employees[0].empresaUsuarioId);
    entrar(empresa.admin);
    PermissionService ps;
    // Confirms the starting grants through the service, so the next read shows a real change.
    EXPECT_EQ(vt::wait(ps.permissoesDoFuncionario(funcionario)),
              (QSet<QString>{QStringLiteral("agenda"), QStringLiteral("clientes")}));

    // The new set replaces the old one and is not merged with it: "agenda" and "clientes" must be
    // gone. The key with a trailing space is the same as "despesas" once trimmed, so three inputs
    // give two stored keys.
    const auto gravadas = vt::wait(ps.salvarPermissoes(
        funcionario, {QStringLiteral("despesas"), QStringLiteral("despesas "), QStringLiteral("estoque")}));
    EXPECT_EQ(gravadas, (QSet<QString>{QStringLiteral("despesas"), QStringLiteral("estoque")}));
    EXPECT_EQ(vt::wait(ps.permissoesDoFuncionario(funcionario)), gravadas);

    // A refused key aborts the whole replacement: the previous grants stay.
    EXPECT_THROW(
        vt::wait(ps.salvarPermissoes(funcionario, {QStringLiteral("agenda"), QStringLiteral("Chave Invalida!")})),
        sb::BackendException);
    // Read again from the backend because "agenda" was valid by itself: had the keys been stored
    // one at a time, it would show up here.
    EXPECT_EQ(vt::wait(ps.permissoesDoFuncionario(funcionario)), gravadas);

    // An empty set is accepted as a replacement and removes every grant, unlike the refused key
    // above.
    vt::wait(ps.salvarPermissoes(funcionario, {}));
    EXPECT_TRUE(vt::wait(ps.permissoesDoFuncionario(funcionario)).isEmpty());
}

TEST(Permissoes, ninguem_altera_as_proprias_e_funcionario_nao_altera_as_de_outro)
{
    vt::CompanyOptions opts;
    // The first employee holds the "funcionarios" key, so the refusals below also show that this
    // key is not enough to change anybody's grants.
    opts.employees = {vt::EmployeeOptions{.permissoes = {"funcionarios"}},
                      vt::EmployeeOptions{.permissoes = {"agenda"}}};
    const auto empresa = vt::createCompany(opts);
    PermissionService ps;

    entrar(empresa.admin);
    // Being an administrator does not help here: the record to be changed is the caller's own.
    EXPECT_THROW(vt::wait(ps.salvarPermissoes(q(empresa.admin.empresaUsuarioId), {QStringLiteral("agenda")})),
                 sb::BackendException);

    entrar(empresa.employees[0]);
    EXPECT_THROW(vt::wait(ps.salvarPermissoes(q(empresa.employees[1].empresaUsuarioId), {QStringLiteral("despesas")})),
                 sb::BackendException);
    EXPECT_THROW(vt::wait(ps.salvarPermissoes(q(empresa.employees[0].empresaUsuarioId), {QStringLiteral("despesas")})),
                 sb::BackendException);
    // Read as superuser, past the access rules of the signed-in employee. A single row with
    // "agenda" shows that the refused "despesas" was neither added nor put in its place.
    const auto linhas =
        vt::sqlAsSuperuser("select permissao from public.empresa_usuario_permissoes where empresa_usuario_id = $1",
                           {empresa.employees[1].empresaUsuarioId});
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0]["permissao"], "agenda");

    // An administrator of another company cannot touch these keys either.
    const auto outra = vt::createCompany();
    // The empty set was accepted from the company's own administrator in the test before, so a
    // refusal here comes from who is asking and not from the input.
    entrar(outra.admin);
    EXPECT_THROW(vt::wait(ps.salvarPermissoes(q(empresa.employees[1].empresaUsuarioId), {})), sb::BackendException);
}

// ---- main screen -----------------------------------------------------------------------------------------

class Dashboard : public vt::ScreenTest
{
};

TEST_F(Dashboard, menu_do_administrador)
{
    auto d = abrirDashboard();
    // The fixture is already signed in as the company's administrator, so no sign-in is needed
    // before opening the dashboard.
    EXPECT_EQ(d->menuModulos(), menuEsperado(acessoDe("ADMIN")));
    EXPECT_EQ(cartoesDoPainel(*d), painelEsperado(acessoDe("ADMIN")));
    EXPECT_EQ(d->currentModule(), 0);
    EXPECT_TRUE(d->findChild<QWidget*>(QStringLiteral("compactHomePanel")));
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("tituloLabel"))->text(), QStringLiteral("Painel"));
    EXPECT_TRUE(d->acesso().isAdminEmpresa());
    ASSERT_TRUE(d->bell());
}

class DashboardFuncionario : public vt::ScreenTest
{
protected:
    // Gives the fixture's company one employee with two keys, neither of them for the panel or the
    // agenda, so that the choice of the first page has to pass over both.
    vt::CompanyOptions companyOptions() const override
    {
        vt::CompanyOptions opts;
        opts.employees = {vt::EmployeeOptions{.permissoes = {"atualizacoes", "clientes"}}};
        return opts;
    }
};

TEST_F(DashboardFuncionario, menu_de_funcionario_com_duas_chaves_e_recusa)
{
    // Has to come before the dashboard is opened, because the dashboard loads the access of
    // whoever is signed in at that time.
    signIn(company.employees[0]);
    auto d = abrirDashboard();
    const QSet<QString> chaves{QStringLiteral("atualizacoes"), QStringLiteral("clientes")};
    EXPECT_EQ(d->acesso().permissoes, chaves);
    EXPECT_EQ(d->menuModulos(), menuEsperado(acessoDe("TECNICO", chaves)));
    EXPECT_EQ(cartoesDoPainel(*d), painelEsperado(acessoDe("TECNICO", chaves)));

    // No start module is allowed and shown: the agenda's slot holds the refusal.
    EXPECT_EQ(d->currentModule(), ModulePages::existe(2) ? 2 : 1);
    // The outcome depends on which screens are registered. With a screen at index 2 the dashboard
    // starts there; without one, slot 1 holds a plain label with the refusal instead of a page.
    if (!ModulePages::existe(2)) {
        auto* recusa = d->pagina(1);
        ASSERT_TRUE(recusa);
        EXPECT_EQ(recusa->objectName(), QStringLiteral("accessDeniedPage"));
        EXPECT_EQ(qobject_cast<QLabel*>(recusa)->text(),
                  QStringLiteral("Voce nao tem permissao para acessar esta area."));
    }

    // A refused section must leave the current page where it was, so it is remembered before the
    // attempts.
    const int antes = d->currentModule();
    for (int indice : {4, 0, 21, 99}) {
        // Clears the bar on each round. Otherwise the same text left by the previous refusal would
        // satisfy the check.
        MessageBar::show(QString());
        d->openSection(indice);
        EXPECT_EQ(message(), QStringLiteral("Sem permissao para acessar esta area.")) << indice;
        EXPECT_EQ(d->currentModule(), antes) << indice;
    }
    // The counterpart to the refusals: 17 is the updates page, which the "atualizacoes" key opens.
    d->openSection(17);
    EXPECT_EQ(d->currentModule(), 17);
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("tituloLabel"))->text(), QStringLiteral("Atualizacoes"));
}

TEST_F(Dashboard, menu_do_operador_da_plataforma)
{
    signIn(vt::createPlatformOperator());
    auto d = abrirDashboard();
    // Only the platform record is set and the company-user record stays absent, which is the case
    // the expected menu has to cover.
    AcessoUsuario operador;
    operador.plataformaUsuario = QJsonObject{{QStringLiteral("id"), QStringLiteral("p")}};
    EXPECT_EQ(d->menuModulos(), menuEsperado(operador));
    EXPECT_EQ(cartoesDoPainel(*d), painelEsperado(operador));
    EXPECT_FALSE(d->menuModulos().contains(modulos::kPrivacidade)); // no company-user record
    EXPECT_TRUE(d->acesso().isAdminEmpresa());
}

// A module plugs in by registering its screen under its catalogue index: menu and panel pick it up.
TEST_F(Dashboard, modulo_registrado_num_teste_aparece_no_menu_e_no_painel)
{
    registerShellPages();
    // Looks for the first module that has a card but no screen yet; -1 means that none was found.
    int indice = -1;
    for (int i : modulos::modulosComCard()) {
        if (!ModulePages::existe(i) && i != modulos::kOsBancada) {
            indice = i;
            break;
        }
    }
    // Registering over an existing screen is no alternative: the guard below removes the page at
    // the end, which would take the real screen away from later tests.
    if (indice < 0)
        GTEST_SKIP() << "every module has its screen";
    // Removes the page on every way out, a failed ASSERT included, because the registry is shared
    // by the tests of the process. It is declared before the dashboard and is therefore destroyed
    // after it.
    struct Registro
    {
        int indice;
        ~Registro() { ModuleRegistry::removePage(indice); }
    } registro{indice};
    // The factory gives the label the parent it receives, which then owns it. The object name is
    // what the test later uses to recognise the page.
    ModuleRegistry::registerPage(indice, [](QWidget* parent) -> QWidget* {
        auto* l = new QLabel(QStringLiteral("MODULO DE TESTE"), parent);
        l->setObjectName(QStringLiteral("moduloDeTeste"));
        return l;
    });
    auto d = abrirDashboard();
    EXPECT_TRUE(d->menuModulos().contains(indice));
    EXPECT_TRUE(cartoesDoPainel(*d).contains(indice));
    d->openSection(indice);
    EXPECT_EQ(d->currentModule(), indice);
    ASSERT_TRUE(d->pagina(indice));
    EXPECT_EQ(d->pagina(indice)->objectName(), QStringLiteral("moduloDeTeste"));
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("tituloLabel"))->text(), modulos::titulo(indice));
}

TEST_F(Dashboard, pagina_visitada_continua_viva_e_layout_estreito)
{
    auto d = abrirDashboard();
    d->openSection(17);
    QWidget* atualizacoes = d->pagina(17);
    ASSERT_TRUE(atualizacoes);
    // A QPointer turns null when its widget is deleted, so the check after leaving the page does
    // not depend on a dangling pointer.
    QPointer<QWidget> vivo(atualizacoes);
    d->openSection(0);
    EXPECT_TRUE(vivo);
    d->openSection(17);
    // The same address as before: coming back shows the page already built, not a new one.
    EXPECT_EQ(d->pagina(17), atualizacoes);
    EXPECT_EQ(d->visitedModules(), (QSet<int>{0, 17}));

    auto* barra = d->findChild<QWidget*>(QStringLiteral("bottomBar"));
    // The limit is tested from both sides: 900 is still wide, with the bottom bar hidden, and 899
    // is narrow, with the bar shown. Events are processed after each resize so that the layout has
    // switched before it is read.
    d->resize(900, 800);
    QCoreApplication::processEvents();
    EXPECT_TRUE(d->isWideLayout());
    EXPECT_FALSE(barra->isVisible());
    d->resize(899, 800);
    QCoreApplication::processEvents();
    EXPECT_FALSE(d->isWideLayout());
    EXPECT_TRUE(barra->isVisible());
    // Module 17 is not on the bottom bar, so "Mais" is the selected destination.
    EXPECT_TRUE(d->findChild<QToolButton*>(QStringLiteral("bottomMais"))->isChecked());
    QTest::mouseClick(d->findChild<QToolButton*>(QStringLiteral("bottomInicio")), Qt::LeftButton);
    EXPECT_EQ(d->currentModule(), 0);
}

// ---- notification bell -----------------------------------------------------------------------------------

struct Agenda
{
    vt::TestCompany empresa;
    // The ids of the three reminders that are due. The other rows montarAgenda inserts are not
    // kept, as they must not appear in a bell.
    std::string lembreteAdmin, lembreteTecnico, lembreteOutro;
};

// Runs an insert as superuser and hands back the new row's id. The statement must end in
// "returning id", since the first row of the result is read without a check.
std::string inserir(const std::string& sql, const std::vector<std::string>& params)
{
    return vt::sqlAsSuperuser(sql, params)[0]["id"].get<std::string>();
}

// Creates a company with two technicians and six reminders. Three are due: one each for the
// administrator and the two technicians. The other three belong to the first technician and each
// miss one condition: one is in the future, one is already read and one has its reminder flag off.
// With two notices for the administrator, that user's bell holds 2 + 3 = 5 items and the first
// technician's holds 1.
Agenda montarAgenda()
{
    vt::CompanyOptions opts;
    opts.employees = {vt::EmployeeOptions{.permissoes = {"agenda"}}, vt::EmployeeOptions{.permissoes = {"agenda"}}};
    Agenda a{vt::createCompany(opts), {}, {}, {}};
    const auto& e = a.empresa;
    const std::string cliente =
        inserir("insert into public.clientes (empresa_id, nome) values ($1, 'MARIA SILVA') returning id", {e.id});
    // Parameters are plain strings and cannot carry a null, so the text '<null>' is turned into a
    // database NULL by nullif. The fixed date and time let a test check the formatted details.
    auto agendamento = [&](const std::string& tecnico, const std::string& descricao) {
        return inserir("insert into public.agendamentos (empresa_id, cliente_id, tecnico_id, descricao, data_agendada, "
                       "hora_inicio)"
                       " values ($1, $2, $3, nullif($4, '<null>'), '2026-03-10', '08:30:00') returning id",
                       {e.id, cliente, tecnico, descricao});
    };
    // The interval is added to the database's own now(), so whether a reminder is due does not
    // depend on the day the test runs or on the local clock.
    auto lembrete = [&](const std::string& ag, const std::string& quando, const std::string& status, bool tecnico) {
        return inserir("insert into public.agendamento_lembretes (empresa_id, agendamento_id, lembrar_em, "
                       "status_interno, lembrar_tecnico)"
                       " values ($1, $2, now() + $3::interval, $4, $5::boolean) returning id",
                       {e.id, ag, quando, status, tecnico ? "true" : "false"});
    };
    a.lembreteAdmin = lembrete(agendamento(e.admin.empresaUsuarioId, "<null>"), "-2 hours", "PENDENTE", true);
    a.lembreteTecnico =
        lembrete(agendamento(e.employees[0].empresaUsuarioId, "TROCAR FILTRO"), "-1 hour", "PENDENTE", true);
    a.lembreteOutro =
        lembrete(agendamento(e.employees[1].empresaUsuarioId, "INSTALAR"), "-30 minutes", "PENDENTE", true);
    lembrete(agendamento(e.employees[0].empresaUsuarioId, "FUTURO"), "+2 hours", "PENDENTE", true);
    lembrete(agendamento(e.employees[0].empresaUsuarioId, "JA LIDO"), "-3 hours", "LIDO", true);
    lembrete(agendamento(e.employees[0].empresaUsuarioId, "SEM AVISO"), "-3 hours", "PENDENTE", false);
    // The older notice is inserted first, so a list in insertion order would not pass for one with
    // the newest on top.
    for (const auto& [titulo, idade] : {std::pair{"ANTIGA", "-2 days"}, std::pair{"NOVA", "-1 hour"}}) {
        vt::sqlAsSuperuser(
            "insert into public.notificacoes_usuarios (empresa_id, destinatario_id, titulo, mensagem, created_at)"
            " values ($1, $2, $3, 'Conta a receber vencida', now() + $4::interval)",
            {e.id, e.admin.empresaUsuarioId, titulo, idade});
    }
    return a;
}

TEST_F(Dashboard, atualizacoes_cartoes_lado_a_lado_e_empilhados_no_estreito)
{
    // Marked as done so that the page's tutorial does not open while the layout is measured.
    TutorialService::complete(QStringLiteral("atualizacoes_app"));
    AppUpdatePage pagina;
    pagina.resize(1000, 700);
    pagina.show();
    QCoreApplication::processEvents();
    auto* windows = pagina.findChild<QWidget*>(QStringLiteral("windowsCard"));
    auto* android = pagina.findChild<QWidget*>(QStringLiteral("androidCard"));
    ASSERT_TRUE(windows && android);
    // Side by side means the same top edge, with the left edge of one card beyond the right edge
    // of the other.
    EXPECT_EQ(windows->y(), android->y());
    EXPECT_GT(android->x(), windows->geometry().right());
    const QString pasta = qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR");
    if (!pasta.isEmpty())
        pagina.grab().save(pasta + QStringLiteral("/atualizacoes_largo.png"));
    // Two cards do not fit side by side: one under the other, each inside the page.
    pagina.resize(480, 900);
    QCoreApplication::processEvents();
    EXPECT_GT(android->y(), windows->geometry().bottom());
    EXPECT_LE(windows->geometry().right(), 480);
    if (!pasta.isEmpty())
        pagina.grab().save(pasta + QStringLiteral("/atualizacoes_estreito.png"));
}

TEST(Sino, administrador_ve_avisos_e_lembretes_devidos_e_marca_como_lido)
{
    const auto a = montarAgenda();
    entrar(a.empresa.admin);
    auto d = abrirDashboard();
    NotificationBell* sino = d->bell();
    // Being idle is not enough by itself: a bell that has not started its first query is idle too,
    // with no items.
    ASSERT_TRUE(esperar([&] { return !sino->isBusy() && sino->items().size() == 5; }));
    // A copy, so its indexes stay fixed while the bell's own list shrinks; itens[0] is used again
    // after markRead.
    const auto itens = sino->items();
    EXPECT_EQ(itens[0].value(QStringLiteral("titulo")).toString(), QStringLiteral("NOVA"));
    EXPECT_EQ(itens[1].value(QStringLiteral("titulo")).toString(), QStringLiteral("ANTIGA"));
    EXPECT_EQ(itens[2].value(QStringLiteral("id")).toString(), q(a.lembreteOutro)); // newest reminder first
    EXPECT_EQ(itens[3].value(QStringLiteral("id")).toString(), q(a.lembreteTecnico));
    EXPECT_EQ(itens[4].value(QStringLiteral("id")).toString(), q(a.lembreteAdmin));
    // This reminder's appointment has no description, so the title falls back to a general word.
    EXPECT_EQ(NotificationBell::tituloItem(itens[4]), QStringLiteral("Compromisso"));
    // The stored 2026-03-10 and 08:30:00 are shown as day/month/year and hours with minutes. Only
    // the beginning is compared, which leaves the rest of the text free to change.
    EXPECT_TRUE(
        NotificationBell::detalhesItem(itens[3]).startsWith(QStringLiteral("MARIA SILVA • 10/03/2026 • 08:30")));
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("notificacoesBadge"))->text(), QStringLiteral("5"));

    EXPECT_TRUE(vt::wait(sino->markRead(itens[3])));
    EXPECT_EQ(sino->items().size(), 4);
    // The list getting shorter only shows the widget's side. The row itself must have changed as
    // well, both its status and its time of reading.
    const auto linha = vt::sqlAsSuperuser(
        "select status_interno, lido_em is not null as lido from public.agendamento_lembretes where id = $1",
        {a.lembreteTecnico});
    EXPECT_EQ(linha[0]["status_interno"], "LIDO");
    EXPECT_EQ(linha[0]["lido"], "t");

    // Tapping a notice marks it read, closes the centre and asks for the financial summary.
    bool financeiro = false;
    QObject::connect(sino, &NotificationBell::abrirFinanceiro, [&] { financeiro = true; });
    // The returned task stays unfinished while the centre is open, so keeping it lets the test see
    // below that the click closed the centre.
    auto centro = sino->openCenter();
    ASSERT_TRUE(esperar([&] { return sino->centro() && sino->centro()->isVisible(); }));
    EXPECT_TRUE(sino->centro()->findChild<QPushButton*>(QStringLiteral("abrirAgendaButton")));
    // Each row carries the object name "item_" followed by the item's id, here that of the "NOVA"
    // notice.
    auto* linhaNova =
        sino->centro()->findChild<QWidget*>(QStringLiteral("item_") + itens[0].value(QStringLiteral("id")).toString());
    ASSERT_TRUE(linhaNova);
    QTest::mouseClick(linhaNova, Qt::LeftButton);
    EXPECT_TRUE(esperar([&] { return centro.isReady(); }));
    EXPECT_TRUE(financeiro);
    // Five at the start, less the reminder marked by markRead and the notice just clicked.
    EXPECT_EQ(sino->items().size(), 3);
    EXPECT_EQ(vt::sqlAsSuperuser(
                  "select lida from public.notificacoes_usuarios where titulo = 'NOVA' and destinatario_id = $1",
                  {a.empresa.admin.empresaUsuarioId})[0]["lida"],
              "t");
}

TEST(Sino, funcionario_recebe_do_backend_so_os_proprios_lembretes)
{
    const auto a = montarAgenda();
    entrar(a.empresa.employees[0]);
    // Straight through the API, without the bell's own filter: the backend answers only this technician's rows.
    auto consulta = cliente()
                        .from(QStringLiteral("agendamento_lembretes"))
                        .select(QStringLiteral("id"))
                        .eq(QStringLiteral("empresa_id"), q(a.empresa.id));
    const QJsonArray visiveis = vt::wait(consulta.execute());
    QStringList vistos;
    for (const auto& v : visiveis)
        vistos << v.toObject().value(QStringLiteral("id")).toString();
    EXPECT_FALSE(vistos.contains(q(a.lembreteAdmin)));
    EXPECT_FALSE(vistos.contains(q(a.lembreteOutro)));
    EXPECT_TRUE(vistos.contains(q(a.lembreteTecnico)));
    // Nor may the technician mark someone else's reminder read.
    auto marcar = cliente()
                      .from(QStringLiteral("agendamento_lembretes"))
                      .update(QJsonObject{{QStringLiteral("status_interno"), QStringLiteral("LIDO")}})
                      .eq(QStringLiteral("id"), q(a.lembreteOutro));
    // No exception is expected: an update on a row the user may not change simply matches nothing.
    // That is why the row is read back as superuser instead of testing for a throw.
    vt::wait(marcar.execute());
    EXPECT_EQ(vt::sqlAsSuperuser("select status_interno from public.agendamento_lembretes where id = $1",
                                 {a.lembreteOutro})[0]["status_interno"],
              "PENDENTE");

    // A bell without a dashboard: the test hands it the user record and starts the query by hand.
    NotificationBell sino;
    sino.setInputs(QJsonObject{{QStringLiteral("id"), q(a.empresa.employees[0].empresaUsuarioId)},
                               {QStringLiteral("empresa_id"), q(a.empresa.id)},
                               {QStringLiteral("perfil"), QStringLiteral("TECNICO")}},
                   false);
    vt::wait(sino.load());
    // This technician has four reminders in montarAgenda, and only "TROCAR FILTRO" is past its
    // time, unread and flagged for a reminder.
    ASSERT_EQ(sino.items().size(), 1);
    EXPECT_EQ(sino.items()[0].value(QStringLiteral("id")).toString(), q(a.lembreteTecnico));
    EXPECT_EQ(NotificationBell::tituloItem(sino.items()[0]), QStringLiteral("TROCAR FILTRO"));
}

TEST(Sino, consulta_pulada_enquanto_outra_roda)
{
    const auto a = montarAgenda();
    entrar(a.empresa.admin);
    NotificationBell sino;
    sino.setInputs(QJsonObject{{QStringLiteral("id"), q(a.empresa.admin.empresaUsuarioId)},
                               {QStringLiteral("empresa_id"), q(a.empresa.id)}},
                   true);
    int atualizacoes = 0;
    QObject::connect(&sino, &NotificationBell::itensAtualizados, [&] { ++atualizacoes; });
    // The query has to be still under way when the second call is made, so nothing between the two
    // calls may run the event loop.
    auto primeira = sino.load();
    ASSERT_TRUE(sino.isBusy());
    auto segunda = sino.load();
    EXPECT_TRUE(segunda.isReady()); // returned at once
    // Waiting takes the task over, hence the move. One signal in the end shows that the second
    // call was dropped and not queued to run afterwards.
    vt::wait(std::move(primeira));
    EXPECT_FALSE(sino.isBusy());
    EXPECT_EQ(atualizacoes, 1);
    EXPECT_EQ(sino.items().size(), 5);
}

TEST(Sino, sem_registro_nao_consulta_e_centro_vazio)
{
    NotificationBell sino;
    // No user record, hence nobody to query for. The centre must still open, with its text for an
    // empty list and without the button to the agenda.
    sino.setInputs(std::nullopt, false);
    auto centro = sino.openCenter();
    ASSERT_TRUE(esperar([&] { return sino.centro() != nullptr; }));
    EXPECT_TRUE(sino.centro()->findChild<QLabel*>(QStringLiteral("nenhumaNotificacaoLabel")));
    EXPECT_FALSE(sino.centro()->findChild<QPushButton*>(QStringLiteral("abrirAgendaButton")));
    QTest::mouseClick(sino.centro()->findChild<QPushButton*>(QStringLiteral("fecharButton")), Qt::LeftButton);
    // The task ends only once the centre is closed, so this also proves that the button works.
    EXPECT_TRUE(esperar([&] { return centro.isReady(); }));
}

// ---- tutorials -------------------------------------------------------------------------------------------

AppTutorialDialog* dialogoTutorial()
{
    // Searches the top-level windows because showAppTutorial returns a task and not the dialog.
    // Null means no tutorial is visible, which the tests use both to wait for one and to check
    // that none opened.
    for (auto* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<AppTutorialDialog*>(w); d && d->isVisible())
            return d;
    }
    return nullptr;
}

// ---- hidden screens ---------------------------------------------------------------------------------------

// A hidden screen reads again when shown only if something was written meanwhile: a read-only function (the
// day, a commission's figure) does not make it load again; a table write or a function that writes does.
TEST(Recarga, tela_escondida_recarrega_apos_escrita_e_nao_apos_leitura)
{
    const auto empresa = vt::createCompany();
    entrar(empresa.admin);
    auto& c = cliente();
    const QString empresaId = q(empresa.id);
    struct Caso
    {
        // A row of the table: a label for failure messages, the action to run while the page is
        // hidden, and how many reloads the next show must cause.
        const char* nome;
        std::function<void()> fazer;
        int recargas;
    };
    // The lambdas capture the client and the company id by reference; both are declared earlier in
    // the test and outlive the list.
    const QList<Caso> casos{
        {"funcao de leitura", [&] { vt::wait(c.rpc(QStringLiteral("hoje_local"))); }, 0},
        {"consulta", [&] { vt::wait(c.from(QStringLiteral("clientes")).select(QStringLiteral("id")).execute()); }, 0},
        {"escrita na tabela",
         [&] {
             vt::wait(c.from(QStringLiteral("clientes"))
                          .insert(QJsonObject{{"empresa_id", empresaId}, {"nome", "CLIENTE RECARGA"}})
                          .execute());
         },
         1},
        {"funcao que escreve",
         [&] {
             vt::wait(c.rpc(QStringLiteral("sync_lancamentos_financeiros_empresa"), {{"p_empresa_id", empresaId}}));
         },
         1},
    };
    QWidget pagina;
    int recargas = 0;
    SyncReload::install(&pagina, [&] { ++recargas; });
    pagina.show();
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        pagina.hide();
        // Counted from here, so reloads from the first show or from earlier cases do not matter;
        // only the difference is compared.
        const int antes = recargas;
        // Runs between hide and show, and vt::wait blocks until the request has finished, so a
        // write is complete before the page is shown again.
        caso.fazer();
        pagina.show();
        EXPECT_EQ(recargas - antes, caso.recargas);
    }
}

TEST(Tutorial, mostrado_uma_vez_por_usuario_e_chave)
{
    const auto empresa = vt::createCompany(vt::CompanyOptions{.employees = {vt::EmployeeOptions{}}});
    // The first step is long on purpose and has a hint below it, to check that wrapped text still
    // fits without scrolling. The last has no hint.
    const QList<AppTutorialStep> passos = {
        {QStringLiteral("Um"),
         QStringLiteral("Aqui você liga e desliga campos dos formulários de OS, Produtos, Serviços, Venda Rápida e "
                        "Clientes. Some da tela o que sua empresa não usa, e o que ela usa aparece na ordem certa."),
         QStringLiteral("help_outline"), QStringLiteral("Uma dica que também precisa caber")},
        {QStringLiteral("Dois"), QStringLiteral("Segundo"), QStringLiteral("help_outline"), QStringLiteral("Uma dica")},
        {QStringLiteral("Tres"), QStringLiteral("Terceiro"), QStringLiteral("help_outline"), std::nullopt}};
    QWidget tela;
    tela.show();
    // The company is new in each run, so its id makes a key that nobody has completed yet.
    const QString chave = QStringLiteral("teste_") + q(empresa.id);

    entrar(empresa.admin);
    EXPECT_TRUE(TutorialService::shouldShow(chave));
    auto t = showAppTutorial(&tela, passos, QStringLiteral("Como usar"), chave);
    ASSERT_TRUE(esperar([] { return dialogoTutorial() != nullptr; }));
    auto* d = dialogoTutorial();
    auto* passo = d->findChild<QLabel*>(QStringLiteral("tutorialPassoLabel"));
    EXPECT_EQ(passo->text(), QStringLiteral("1 de 3  •  Um"));
    // Waits instead of checking once, since the layout may need a few rounds of events to settle.
    // A maximum of zero means there is nothing to scroll.
    EXPECT_TRUE(vt::waitUntil([&] { return d->findChild<QScrollArea*>()->verticalScrollBar()->maximum() == 0; },
                              "a step of a few lines shows whole"));
    EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("anteriorButton"))->isVisible());
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("proximoButton")), Qt::LeftButton);
    EXPECT_EQ(passo->text(), QStringLiteral("2 de 3  •  Dois"));
    EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("anteriorButton"))->isVisible());
    // Step 2 of 3 is not the last, so the button does not offer to finish yet.
    EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("proximoButton"))->text(), QStringLiteral("Próximo"));
    // Skipping counts as having seen the tutorial: from here on shouldShow is false for this key,
    // although step 3 was never reached.
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("pularButton")), Qt::LeftButton);
    EXPECT_TRUE(esperar([&] { return t.isReady(); }));
    EXPECT_FALSE(TutorialService::shouldShow(chave));

    // Not again for the same user and key...
    auto denovo = showAppTutorial(&tela, passos, QStringLiteral("Como usar"), chave);
    // Finished without any wait, because no dialog was opened. The key with a suffix below shows
    // that completion is kept for each key separately.
    EXPECT_TRUE(denovo.isReady());
    EXPECT_EQ(dialogoTutorial(), nullptr);
    EXPECT_TRUE(TutorialService::shouldShow(chave + QStringLiteral("_outra")));

    // ...but the help button forces it, from the first step.
    auto forcado = showAppTutorial(&tela, passos, QStringLiteral("Como usar"), chave, true);
    // The key is already completed, so only the last argument, true, makes the dialog appear
    // again.
    ASSERT_TRUE(esperar([] { return dialogoTutorial() != nullptr; }));
    EXPECT_EQ(dialogoTutorial()->findChild<QLabel*>(QStringLiteral("tutorialPassoLabel"))->text(),
              QStringLiteral("1 de 3  •  Um"));
    QTest::mouseClick(dialogoTutorial()->findChild<QToolButton*>(QStringLiteral("fecharTutorialButton")),
                      Qt::LeftButton);
    EXPECT_TRUE(esperar([&] { return forcado.isReady(); }));

    // Another user on the same computer sees it.
    entrar(empresa.employees[0]);
    EXPECT_TRUE(TutorialService::shouldShow(chave));
}

TEST(Tutorial, passo_unico_conclui_direto)
{
    QWidget tela;
    tela.show();
    // The key carries the current time in milliseconds so that it differs from run to run.
    auto t = showAppTutorial(
        &tela, {{QStringLiteral("So"), QStringLiteral("Um passo"), QStringLiteral("help_outline"), std::nullopt}},
        QStringLiteral("Curto"), QStringLiteral("curto_") + QString::number(QDateTime::currentMSecsSinceEpoch()), true);
    ASSERT_TRUE(esperar([] { return dialogoTutorial() != nullptr; }));
    auto* d = dialogoTutorial();
    EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("anteriorButton"))->isVisible());
    // The only step is both first and last: there is no way back, and the button that otherwise
    // moves on finishes the tutorial.
    EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("proximoButton"))->text(), QStringLiteral("Concluir"));
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("proximoButton")), Qt::LeftButton);
    EXPECT_TRUE(esperar([&] { return t.isReady(); }));
}

} // namespace

namespace {

// Optional: VANTIRO_SCREENSHOT_DIR=<folder> saves what an administrator and an employee see.
TEST(Visual, capturas_do_administrador_e_do_funcionario)
{
    const QString pasta = qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR");
    if (pasta.isEmpty())
        GTEST_SKIP() << "VANTIRO_SCREENSHOT_DIR not set";
    const auto a = montarAgenda();
    vt::wait(cliente().from(QStringLiteral("empresa_usuario_permissoes")).select().limit(1).execute());
    vt::sqlAsSuperuser("update public.empresa_usuarios set nome = 'CARLOS TECNICO' where id = $1",
                       {a.empresa.employees[0].empresaUsuarioId});
    // One parameter serves both rows. montarAgenda grants the technician only "agenda"; the added
    // "painel" gives the employee's picture a home panel.
    vt::sqlAsSuperuser("insert into public.empresa_usuario_permissoes (empresa_usuario_id, permissao) values ($1, "
                       "'atualizacoes'), ($1, 'painel')",
                       {a.empresa.employees[0].empresaUsuarioId});
    // Each round signs in as its user before opening the dashboard, which is destroyed at the end
    // of the round, before the next sign-in.
    for (const auto& [quem, nome] :
         {std::pair{a.empresa.admin, "admin"}, std::pair{a.empresa.employees[0], "funcionario"}}) {
        entrar(quem);
        auto d = abrirDashboard();
        // Both users have something to show, five items for the administrator and one for the
        // technician, so a list that stays empty is a failure and not a valid picture.
        ASSERT_TRUE(esperar([&] { return d->bell() && !d->bell()->isBusy() && !d->bell()->items().isEmpty(); }));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        d->grab().save(pasta + QStringLiteral("/dashboard_") + QString::fromLatin1(nome) + QStringLiteral(".png"));
        auto centro = d->bell()->openCenter();
        ASSERT_TRUE(esperar([&] { return d->bell()->centro() && d->bell()->centro()->isVisible(); }));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d->bell()->centro()));
        d->bell()->centro()->grab().save(pasta + QStringLiteral("/sino_") + QString::fromLatin1(nome) +
                                         QStringLiteral(".png"));
        // Closes the centre and waits for its task to end, so nothing is left open when the
        // dashboard is resized and later destroyed.
        d->bell()->centro()->reject();
        EXPECT_TRUE(esperar([&] { return centro.isReady(); }));
        // 700 is below the 900-pixel limit, so the last picture shows the narrow layout.
        d->resize(700, 800);
        EXPECT_TRUE(esperar([&] { return !d->isWideLayout(); }));
        d->grab().save(pasta + QStringLiteral("/estreito_") + QString::fromLatin1(nome) + QStringLiteral(".png"));
    }
}

} // namespace
