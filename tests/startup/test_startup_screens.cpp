// The front door against the local backend: entry router, sign-in, first-access change, access request
// and the forgotten-password request.

#include "backend/supabase_client.h"
#include "company_factory.h"
#include "core/auth_service.h"
#include "core/avisos_service.h"
#include "empresa/onboarding_page.h"
#include "erros_que_somem.h"
#include "pages/alterar_senha_page.h"
#include "pages/app_entry_page.h"
#include "pages/login_page.h"
#include "pages/navigator.h"
#include "pages/offline_key_recovery.h"
#include "pages/root_view.h"
#include "pages/solicitar_acesso_page.h"
#include "platform/app_paths.h"
#include "platform/secure_store.h"
#include "platform/url_launcher.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/themed_dialog.h"
#include "qt_test_support.h"
#include "test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Gives each test a window with its own page stack, navigator and message bar, over one backend
// client shared by the whole suite. Tests reach a page either by pressing its buttons or by
// signing in directly and pushing the entry page, then wait for the page that takes its place.
class Screens : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Static so that the folder outlives this function; the application's paths point into it
        // for all the tests of the suite.
        static QTemporaryDir root;
        AppPaths::setRootForTests(root.path());
        // Replaced before the client is initialised below, so the client does not start with the
        // machine's real store.
        SecureStore::setInstanceForTests(std::make_unique<MemorySecureStore>());
        const auto& env = vt::TestEnv::get();
        sb::ClientOptions options;
        options.url = QString::fromStdString(env.url);
        options.anonKey = QString::fromStdString(env.anonKey);
        options.caFile = QString::fromStdString(env.caFile);
        // Done once for the suite, so a session opened by one test would still be there in the
        // next; TearDown signs out for that reason.
        sb::SupabaseClient::initialize(options);
        // The wizard alone: its steps' screens are the modules' business, not the entry router's.
        Navigator::setOnboardingFactory(
            [](const QString& empresaId, int etapa) -> QWidget* { return new OnboardingPage(empresaId, etapa); });
    }

    void SetUp() override
    {
        window = std::make_unique<QMainWindow>();
        stack = new QStackedWidget;
        // The window takes ownership of the stack, so the member pointer is valid only until the
        // window is reset.
        window->setCentralWidget(stack);
        // The pointers are not kept: the tests reach the navigator through instance() and the
        // message bar through its static functions.
        new Navigator(stack, window.get());
        new MessageBar(window.get());
        window->resize(1000, 700);
        window->show();
        // An answer queued but not used by an earlier test would otherwise reply to the first
        // dialog of this one.
        Dialogs::clearAnswers();
        // Empties the last text too, so a message read later was shown during this test.
        MessageBar::show(QString());
    }

    void TearDown() override
    {
        // A test may have left a fake source in place; it goes before anything else is undone.
        AuthService::setIdentitySourceForTests(nullptr);
        // Skipped when the test already ended signed out. A failing sign-out is swallowed inside
        // the task, because an exception leaving it would keep waitFor from returning.
        if (sb::SupabaseClient::instance().auth().currentSession())
            QCoro::waitFor([]() -> QCoro::Task<void> {
                try {
                    co_await sb::SupabaseClient::instance().auth().signOut();
                } catch (const std::exception&) {
                }
            }());
        window.reset();
    }

    // QCoro::waitFor does not come back from a task that throws, so failures are caught inside.
    static void signIn(const vt::TestUser& user)
    {
        // The address and the password go in as parameters by value, so the task holds its own
        // copies while it is suspended. An empty result means success.
        const QString error = QCoro::waitFor([](QString email, QString password) -> QCoro::Task<QString> {
            try {
                AuthService auth;
                co_await auth.signIn(email, password);
            } catch (const std::exception& e) {
                co_return QString::fromUtf8(e.what());
            }
            co_return QString();
        }(QString::fromStdString(user.email), QString::fromStdString(user.password)));
        // Records the failure without stopping the test; the later checks on the page then fail as
        // well, with this text before them.
        if (!error.isEmpty())
            ADD_FAILURE() << "sign-in failed: " << error.toStdString();
    }

    QWidget* top() const { return Navigator::instance()->top(); }

    // Waits (bounded) until the screen stack shows something other than the given page name.
    QString settleFrom(const QString& name)
    {
        (void)QTest::qWaitFor([&] { return top() && top()->objectName() != name; }, 20000);
        // When the 20 seconds run out this is still the old name, so the caller's comparison fails
        // and prints the page that did not go away. With an empty stack it is an empty string.
        return top() ? top()->objectName() : QString();
    }

    // Pushes a new entry page and returns the name of the first page that replaces it. The session
    // has to be in the wanted state before the call.
    QString routeAfterEntry()
    {
        Navigator::instance()->push(new AppEntryPage);
        return settleFrom(QStringLiteral("appEntryPage"));
    }

    // Looks in the screen on top, so pages left below in the stack are never touched by mistake.
    template <typename T> T* find(const char* name) const { return top()->findChild<T*>(QLatin1String(name)); }

    std::unique_ptr<QMainWindow> window;
    // Owned by the window as its central widget.
    QStackedWidget* stack = nullptr;
};

TEST_F(Screens, TheFirstScreenFollowsTheSessionAtStart)
{
    // The screen is never put on the stack, so the test owns it and deletes it, here through the
    // pointer and below through reset().
    std::unique_ptr<QWidget> first(AuthGate::firstScreen());
    EXPECT_EQ(first->objectName(), "loginPage");
    signIn(vt::createCompany().admin);
    first.reset(AuthGate::firstScreen());
    EXPECT_EQ(first->objectName(), "appEntryPage");
}

// Start-up opens the offline store once the first screen is painted: the entry page routes only after that.
TEST_F(Screens, TheEntryPageWaitsForTheOfflineStoreOpenedAfterThePaint)
{
    ArmazenamentoOffline::aberturaAdiada();
    Navigator::instance()->push(new AppEntryPage);
    // Without a session the page would give way to the login at its first turn of the event loop.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(top()->objectName(), "appEntryPage");
    // Lets the waiting page go on. With no session it then routes to the login, which shows that
    // the check above saw a page held back and not one that was merely slow.
    ArmazenamentoOffline::aberto();
    EXPECT_EQ(settleFrom(QStringLiteral("appEntryPage")), "loginPage");
}

TEST_F(Screens, UserWithoutRecordsIsSignedOutToLogin)
{
    signIn(vt::createLogin());
    EXPECT_EQ(routeAfterEntry(), "loginPage");
    // Showing the login screen is not enough: with a session left behind, the next start would go
    // to the entry page again.
    EXPECT_FALSE(sb::SupabaseClient::instance().auth().currentSession());
}

TEST_F(Screens, ForcedPasswordChangeComesBeforeTheWizard)
{
    vt::CompanyOptions options;
    // Both conditions are set on purpose: either would lead to a page of its own, so the page
    // reached shows which one is looked at first.
    options.adminDeveAlterarSenha = true;
    options.onboardingConcluido = false;
    signIn(vt::createCompany(options).admin);
    EXPECT_EQ(routeAfterEntry(), "alterarSenhaPage");
    EXPECT_TRUE(qobject_cast<AlterarSenhaPage*>(top())->isForced());
}

TEST_F(Screens, AdminWithUnfinishedSetUpOpensTheWizardAtTheSavedStep)
{
    vt::CompanyOptions options;
    options.onboardingConcluido = false;
    const auto company = vt::createCompany(options);
    signIn(company.admin);
    ASSERT_EQ(routeAfterEntry(), "onboardingPage");
    // No step has been saved by the test yet, and the wizard starts at 1; after the insert below
    // it has to open at 4.
    EXPECT_EQ(qobject_cast<OnboardingPage*>(top())->etapa(), 1);
    EXPECT_EQ(qobject_cast<OnboardingPage*>(top())->empresaId().toStdString(), company.id);

    vt::sqlAsSuperuser(
        "insert into public.empresa_onboarding (empresa_id, etapa_atual, concluido) values ($1, 4, false)",
        {company.id});
    // The first routing looked this user up already. Without clearing, the second could go by the
    // copy in the cache.
    AuthService::clearCache();
    ASSERT_EQ(routeAfterEntry(), "onboardingPage");
    EXPECT_EQ(qobject_cast<OnboardingPage*>(top())->etapa(), 4);

    // Finishing the set-up leads to the main screen and is remembered.
    QTest::mouseClick(find<QPushButton>("sozinhoButton"), Qt::LeftButton);
    EXPECT_EQ(settleFrom("onboardingPage"), "dashboardPage") << MessageBar::lastText().toStdString();
    const auto rows = vt::sqlAsSuperuser(
        "select etapa_atual, concluido from public.empresa_onboarding where empresa_id = $1", {company.id});
    // Values come back as text, so true is \"t\". Finishing sets the flag and leaves the saved
    // step at 4.
    EXPECT_EQ(rows.at(0).at("concluido"), "t");
    EXPECT_EQ(rows.at(0).at("etapa_atual"), "4");
}

TEST_F(Screens, AdminWithFinishedSetUpAndEmployeeReachTheMainScreen)
{
    vt::CompanyOptions options;
    // An employee with the default options: active and not blocked, unlike those of the
    // blocked-user test.
    options.employees.push_back({});
    const auto company = vt::createCompany(options);
    signIn(company.admin);
    EXPECT_EQ(routeAfterEntry(), "dashboardPage");
    // Removes the administrator's main screen from the stack, so the dashboard found after the
    // next sign-in has to come from the employee's own routing.
    Navigator::instance()->resetTo(new QWidget);
    // Signs in over the administrator's session, without a sign-out between them.
    signIn(company.employees.at(0));
    EXPECT_EQ(routeAfterEntry(), "dashboardPage");
}

TEST_F(Screens, PlatformOperatorWithoutCompanyReachesTheMainScreen)
{
    signIn(vt::createPlatformOperator());
    EXPECT_EQ(routeAfterEntry(), "dashboardPage");
}

TEST_F(Screens, BlockedOrInactiveUsersAreSignedOutWithAMessage)
{
    vt::CompanyOptions options;
    vt::EmployeeOptions blocked;
    blocked.status = "BLOQUEADO";
    vt::EmployeeOptions inactive;
    // One user is stopped by the status and the other by the flag, so both ways of being blocked
    // go through the real lookup.
    inactive.ativo = false;
    options.employees = {blocked, inactive};
    const auto company = vt::createCompany(options);
    // The entry page signs each user out, so the second pass starts without a session, as the
    // first did.
    for (const auto& user : company.employees) {
        signIn(user);
        EXPECT_EQ(routeAfterEntry(), "loginPage");
        EXPECT_EQ(MessageBar::lastText(), QString::fromUtf8(AppEntryPage::kAcessoBloqueado));
        EXPECT_FALSE(sb::SupabaseClient::instance().auth().currentSession());
    }
}

// A lookup that cannot reach the backend.
class UnreachableSource final : public IdentitySource
{
public:
    // Has to be non-empty: without a user id the service answers at once and the failing lookup
    // below would never run.
    QString currentUserId() override { return QStringLiteral("someone"); }
    QCoro::Task<std::optional<QJsonObject>> buscarEmpresaUsuario(QString) override
    {
        // The co_return after it is never reached, but it makes the function a coroutine. The
        // exception is therefore stored in the task and rises at the caller's co_await, not at the
        // call itself.
        throw sb::NetworkException(QStringLiteral("connection refused"));
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QJsonObject>> buscarPlataformaUsuario(QString) override { co_return std::nullopt; }
};

TEST_F(Screens, FailedLookupStillOpensTheMainScreen)
{
    signIn(vt::createCompany().admin);
    // Swapped in after the sign-in, so the session is real and only the lookup of the record
    // fails. A network failure must not be taken for a user without records, who would be signed
    // out.
    AuthService::setIdentitySourceForTests(std::make_unique<UnreachableSource>());
    EXPECT_EQ(routeAfterEntry(), "dashboardPage");
}

TEST_F(Screens, LoginValidatesTheFormBeforeSigningIn)
{
    Navigator::instance()->push(new LoginPage);
    struct Case
    {
        const char* email;
        const char* senha;
        const char* emailError;
        const char* senhaError;
    };
    // Both fields are wrong in each row, and both messages have to appear at the same press rather
    // than one after the other.
    const Case cases[] = {
        {"", "", "Informe o e-mail", "Informe a senha"},
        {"ana.exemplo.com", "abcde", "Informe um e-mail válido", "A senha deve ter pelo menos 6 caracteres"},
    };
    for (const auto& c : cases) {
        find<QLineEdit>("emailEdit")->setText(QString::fromUtf8(c.email));
        find<QLineEdit>("senhaEdit")->setText(QString::fromUtf8(c.senha));
        QTest::mouseClick(find<QPushButton>("entrarButton"), Qt::LeftButton);
        EXPECT_EQ(find<QLabel>("emailError")->text(), QString::fromUtf8(c.emailError));
        EXPECT_EQ(find<QLabel>("senhaError")->text(), QString::fromUtf8(c.senhaError));
        // Read right after the click, with no waiting: the form is refused before anything is
        // sent.
        EXPECT_EQ(top()->objectName(), "loginPage");
    }
}

// Each error of the sign-in, the access request and the password change goes as soon as its field is valid, not
// at the next press; the others stay (the confirmation until it matches).
TEST_F(Screens, AFieldsErrorGoesOnceTheFieldIsValid)
{
    // For the rows where the empty field is already the mistake, so nothing has to be typed to
    // cause the error.
    const auto nada = [](QWidget*) {};
    // A row gives the screen, the error label, the expected text, the step that makes the field
    // wrong and the step that corrects it. The password, for instance, goes from three characters
    // to six, and the phone from nine digits to eleven.
    const std::vector<vt::CampoComErro> tabela = {
        {"login", "emailError", "Informe o e-mail", nada, vt::digitar("emailEdit", "ana@exemplo.com")},
        {"login", "senhaError", "A senha deve ter pelo menos 6 caracteres", vt::digitar("senhaEdit", "abc"),
         vt::digitar("senhaEdit", "abcdef")},
        {"acesso", "nomeError", "Informe seu nome", nada, vt::digitar("nomeEdit", "maria")},
        {"acesso", "empresaError", "Informe a empresa", nada, vt::digitar("empresaEdit", "polar")},
        {"acesso", "telefoneError", "Informe um telefone válido", vt::digitar("telefoneEdit", "(11) 9876-543"),
         vt::digitar("telefoneEdit", "(11) 98765-4321")},
        {"acesso", "emailError", "Informe um e-mail válido", vt::digitar("emailEdit", "maria.polar"),
         vt::digitar("emailEdit", "maria@polar.com")},
        {"senha", "novaSenhaError", "Inclua letras e numeros", vt::digitar("novaSenhaEdit", "abcdefgh"),
         vt::digitar("novaSenhaEdit", "NovaSenha9")},
        {"senha", "confirmarSenhaError", "As senhas nao conferem", vt::digitar("confirmarSenhaEdit", "NovaSenha8"),
         vt::digitar("confirmarSenhaEdit", "NovaSenha9")},
    };
    // The button whose press makes each screen validate its fields.
    const std::map<std::string, const char*> botoes = {
        {"login", "entrarButton"}, {"acesso", "continuarButton"}, {"senha", "salvarButton"}};
    // The helper gets the table and three functions: one opens the named screen and returns it,
    // one presses its button, and the last has nothing to do here.
    vt::errosSomemAoCorrigir(
        tabela,
        [&](const std::string& nome) -> QWidget* {
            if (nome == "senha")
                Navigator::instance()->resetTo(new AlterarSenhaPage);
            else
                Navigator::instance()->resetTo(new LoginPage);
            // The access request is opened from the login screen by its own button, the way a user
            // gets there.
            if (nome == "acesso")
                QTest::mouseClick(find<QPushButton>("solicitarAcessoButton"), Qt::LeftButton);
            return top();
        },
        [&](const std::string& nome, QWidget*) {
            QTest::mouseClick(find<QPushButton>(botoes.at(nome)), Qt::LeftButton);
        },
        [](const std::string&, QWidget*) {});
}

TEST_F(Screens, WrongPasswordShowsTheBackendMessageAndKeepsTheForm)
{
    const auto company = vt::createCompany();
    Navigator::instance()->push(new LoginPage);
    QTest::keyClicks(find<QLineEdit>("emailEdit"), QString::fromStdString(company.admin.email));
    QTest::keyClicks(find<QLineEdit>("senhaEdit"), QStringLiteral("errada123"));
    QTest::mouseClick(find<QPushButton>("entrarButton"), Qt::LeftButton);
    // Checked straight after the click, while the request is still running: the other ways out of
    // the form stay locked until the answer arrives. The wait below takes the sign-in button being
    // enabled again as the sign of that answer.
    EXPECT_FALSE(find<QPushButton>("esqueciSenhaButton")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("solicitarAcessoButton")->isEnabled());
    (void)QTest::qWaitFor([&] { return find<QPushButton>("entrarButton")->isEnabled(); }, 20000);
    // The auth service's code, told in Portuguese.
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("E-mail ou senha incorretos."));
    EXPECT_EQ(top()->objectName(), "loginPage");
    EXPECT_EQ(find<QLineEdit>("emailEdit")->text().toStdString(), company.admin.email);
}

TEST_F(Screens, SignInWithSpacesAroundTheEmailReachesTheMainScreen)
{
    const auto company = vt::createCompany();
    Navigator::instance()->push(new LoginPage);
    // Two spaces before and one after. The account is registered without them, so the sign-in
    // works only if the page trims the address.
    QTest::keyClicks(find<QLineEdit>("emailEdit"),
                     QStringLiteral("  ") + QString::fromStdString(company.admin.email) + " ");
    QTest::keyClicks(find<QLineEdit>("senhaEdit"), QString::fromStdString(company.admin.password));
    QTest::mouseClick(find<QPushButton>("entrarButton"), Qt::LeftButton);
    // Waited for in two steps, because settleFrom stops at the first different page and the entry
    // page comes between the login and the main screen.
    EXPECT_EQ(settleFrom("loginPage"), "appEntryPage");
    EXPECT_EQ(settleFrom("appEntryPage"), "dashboardPage");
}

TEST_F(Screens, FirstAccessChangeClearsTheFlagAndContinues)
{
    vt::CompanyOptions options;
    options.adminDeveAlterarSenha = true;
    const auto company = vt::createCompany(options);
    signIn(company.admin);
    ASSERT_EQ(routeAfterEntry(), "alterarSenhaPage");

    // Eight letters and no digit, equal in both fields: length and confirmation pass, so the mix
    // of letters and digits is the only rule left to refuse it.
    QTest::keyClicks(find<QLineEdit>("novaSenhaEdit"), QStringLiteral("abcdefgh"));
    QTest::keyClicks(find<QLineEdit>("confirmarSenhaEdit"), QStringLiteral("abcdefgh"));
    QTest::mouseClick(find<QPushButton>("salvarButton"), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>("novaSenhaError")->text(), "Inclua letras e numeros");

    // setText replaces the refused password; typing would add to it.
    find<QLineEdit>("novaSenhaEdit")->setText(QStringLiteral("NovaSenha9"));
    find<QLineEdit>("confirmarSenhaEdit")->setText(QStringLiteral("NovaSenha9"));
    QTest::mouseClick(find<QPushButton>("salvarButton"), Qt::LeftButton);
    EXPECT_EQ(settleFrom("alterarSenhaPage"), "appEntryPage");
    EXPECT_EQ(MessageBar::lastText(), "Senha alterada com sucesso.");
    EXPECT_EQ(settleFrom("appEntryPage"), "dashboardPage");
    // Read from the database because the page moving on does not prove it: a flag still set would
    // bring the user back to this page at the next entry.
    const auto rows = vt::sqlAsSuperuser("select deve_alterar_senha from public.empresa_usuarios where id = $1",
                                         {company.admin.empresaUsuarioId});
    EXPECT_EQ(rows.at(0).at("deve_alterar_senha"), "f");
}

TEST_F(Screens, ForcedChangeOffersOnlySignOut)
{
    vt::CompanyOptions options;
    options.adminDeveAlterarSenha = true;
    signIn(vt::createCompany(options).admin);
    ASSERT_EQ(routeAfterEntry(), "alterarSenhaPage");
    EXPECT_EQ(find<QPushButton>("voltarButton"), nullptr);
    // Escape would be the other way to leave without changing the password, so it has to do
    // nothing.
    QTest::keyClick(top(), Qt::Key_Escape);
    EXPECT_EQ(top()->objectName(), "alterarSenhaPage");
    QTest::mouseClick(find<QPushButton>("sairButton"), Qt::LeftButton);
    EXPECT_EQ(settleFrom("alterarSenhaPage"), "loginPage");
    // The login is alone on the stack: no page of the signed-out user is left below it to go back
    // to.
    EXPECT_EQ(Navigator::instance()->depth(), 1);
    EXPECT_FALSE(sb::SupabaseClient::instance().auth().currentSession());
}

TEST_F(Screens, AccessRequestReachesTheBackend)
{
    Navigator::instance()->push(new LoginPage);
    QTest::mouseClick(find<QPushButton>("solicitarAcessoButton"), Qt::LeftButton);
    ASSERT_EQ(top()->objectName(), "solicitarAcessoPage");
    // Kept to read the step directly; valid while the page is open, which ends when the
    // confirmation dialog is closed.
    auto* page = qobject_cast<SolicitarAcessoPage*>(top());

    // Chooses the request to join an existing company, which decides the notice in step 2, the
    // final text and the type stored in the row.
    QTest::mouseClick(find<QPushButton>("empresaExistenteButton"), Qt::LeftButton);
    // Each field stops at what the request takes: past it the request came back "Informe seu nome." and the like.
    for (const auto& [campo, maximo] : {std::pair{"nomeEdit", 200}, std::pair{"empresaEdit", 200},
                                        std::pair{"telefoneEdit", 40}, std::pair{"emailEdit", 254}}) {
        auto* edit = find<QLineEdit>(campo);
        // Types five characters more than the limit, so 205 for the name, of which 200 may stay.
        // Digits are used because the phone field gets the same input as the others.
        QTest::keyClicks(edit, QString(maximo + 5, u'1'));
        EXPECT_EQ(edit->text().size(), maximo) << campo;
        edit->clear();
    }
    QTest::keyClicks(find<QLineEdit>("nomeEdit"), QStringLiteral("maria souza"));
    QTest::keyClicks(find<QLineEdit>("empresaEdit"), QStringLiteral("refrigeracao polar"));
    // Nine digits, one short of the minimum. The first press of the continue button has to be
    // stopped by this field alone.
    QTest::keyClicks(find<QLineEdit>("telefoneEdit"), QStringLiteral("(11) 9876-543"));
    // Twelve hex digits of a new UUID make the address unique to this run, so the query at the end
    // can expect a single row.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    // Typed with spaces and capitals; the query below looks for it trimmed and in lower case, the
    // form in which it has to be stored.
    QTest::keyClicks(find<QLineEdit>("emailEdit"), QStringLiteral("  Maria.Polar.%1@Exemplo.com ").arg(tag.toUpper()));
    QTest::mouseClick(find<QPushButton>("canalEmailButton"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("continuarButton"), Qt::LeftButton);
    // Still in the first step, as the phone was refused.
    EXPECT_EQ(page->etapa(), 1);
    EXPECT_EQ(find<QLabel>("telefoneError")->text(), QString::fromUtf8("Informe um telefone válido"));
    EXPECT_EQ(find<QLineEdit>("nomeEdit")->text(), "MARIA SOUZA");

    // Typed at the end of the text already there, giving \"(11) 9876-5432\" with ten digits, the
    // shortest phone accepted.
    QTest::keyClicks(find<QLineEdit>("telefoneEdit"), QStringLiteral("2"));
    QTest::mouseClick(find<QPushButton>("continuarButton"), Qt::LeftButton);
    ASSERT_EQ(page->etapa(), 2);
    EXPECT_EQ(
        find<QLabel>("empresaExistenteAviso")->text(),
        QString::fromUtf8("Pedido para entrar em REFRIGERACAO POLAR. O administrador confirmará antes da liberação."));

    // Without the terms nothing is sent.
    QTest::mouseClick(find<QPushButton>("enviarButton"), Qt::LeftButton);
    EXPECT_EQ(MessageBar::lastText(), QString::fromUtf8("Confirme os Termos de Uso e a Política de Privacidade."));

    find<QCheckBox>("termosCheck")->setChecked(true);
    QTest::mouseClick(find<QPushButton>("enviarButton"), Qt::LeftButton);
    ThemedDialog* box = nullptr;
    (void)QTest::qWaitFor([&] { return (box = top()->findChild<ThemedDialog*>("pedidoEnviadoDialog")) != nullptr; },
                          60000);
    // The dialog opens only after the backend has answered. If it never came, the bar's last text
    // tells why.
    ASSERT_NE(box, nullptr) << MessageBar::lastText().toStdString();
    EXPECT_EQ(box->text(),
              QString::fromUtf8("Recebemos seu pedido para entrar na empresa informada. Após a confirmação do "
                                "administrador, enviaremos sua senha temporária por e-mail."));
    // The request page stays until the dialog is closed; its button is what leads back to the
    // login.
    box->buttons().constFirst()->click();
    EXPECT_EQ(settleFrom("solicitarAcessoPage"), "loginPage");

    const auto rows = vt::sqlAsSuperuser("select nome, empresa, telefone, canal_senha, tipo_solicitacao from "
                                         "public.solicitacoes_acesso where email = $1",
                                         {QStringLiteral("maria.polar.%1@exemplo.com").arg(tag).toStdString()});
    // Exactly one row: neither the press with the short phone nor the one without the terms stored
    // a request.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("nome"), "MARIA SOUZA");
    EXPECT_EQ(rows[0].at("empresa"), "REFRIGERACAO POLAR");
    // The phone keeps its marks as typed, while the name and the company are stored in capitals.
    EXPECT_EQ(rows[0].at("telefone"), "(11) 9876-5432");
    EXPECT_EQ(rows[0].at("canal_senha"), "EMAIL");
    EXPECT_EQ(rows[0].at("tipo_solicitacao"), "EMPRESA_EXISTENTE");
}

TEST_F(Screens, EmployeePasswordRequestNeverSaysWhetherTheEmailExists)
{
    vt::CompanyOptions options;
    options.employees.push_back({});
    const auto company = vt::createCompany(options);
    const std::string known = company.employees.at(0).email;
    // The company's id makes the address unique to this run, so no account can have it by accident
    // and no older request matches it.
    const std::string unknown = "ninguem." + company.id + "@exemplo.com";
    for (const auto& email : {known, unknown}) {
        // A new login page for each address, so nothing carries over from the first request.
        Navigator::instance()->resetTo(new LoginPage);
        // Queued before the click, since the choice is asked for by that button.
        Dialogs::answerNext(1); // "Funcionário"
        QTest::mouseClick(find<QPushButton>("esqueciSenhaButton"), Qt::LeftButton);
        RecuperarAcessoDialog* dialog = nullptr;
        (void)QTest::qWaitFor([&] { return (dialog = top()->findChild<RecuperarAcessoDialog*>()) != nullptr; }, 5000);
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->findChild<QLineEdit*>("emailAcessoEdit"), QString::fromStdString(email));
        // Emptied just before confirming, so the wait below ends with this request's message and
        // not with an earlier one.
        MessageBar::show(QString());
        QTest::mouseClick(dialog->findChild<QPushButton*>("confirmarButton"), Qt::LeftButton);
        (void)QTest::qWaitFor([&] { return !MessageBar::lastText().isEmpty(); }, 60000);
        EXPECT_TRUE(find<QPushButton>("esqueciSenhaButton")->isEnabled());
        // The same text for both addresses. A difference here would tell a stranger which e-mails
        // have an account.
        EXPECT_EQ(MessageBar::lastText(),
                  QString::fromUtf8("Se o e-mail estiver cadastrado, o administrador será avisado."));
        // The address confirmed in the dialog is carried into the login form.
        EXPECT_EQ(find<QLineEdit>("emailEdit")->text().toStdString(), email);
    }
    const auto rows = vt::sqlAsSuperuser("select email, empresa_id from public.solicitacoes_senha_funcionario where "
                                         "email in ($1, $2) order by created_at",
                                         {known, unknown});
    ASSERT_EQ(rows.size(), 2u);
    // The known address was asked for first, so it is the older row. Both requests are stored;
    // only the company tells them apart, and it is null for the unknown one.
    EXPECT_EQ(rows[0].at("empresa_id"), company.id);
    EXPECT_TRUE(rows[1].at("empresa_id").is_null());

    // The administrator finds the request in the bell; the employee's own bell shows nothing of it.
    const auto bell = [&](const vt::TestUser& user) {
        signIn(user);
        // Loaded for the user just signed in, with the last argument telling whether the profile
        // is the administrator's. Other kinds of notice are left out below, so the counts concern
        // password requests alone.
        const QList<QJsonObject> itens = QCoro::waitFor(AvisosService().carregar(
            QString::fromStdString(company.id), QString::fromStdString(user.empresaUsuarioId), user.perfil == "ADMIN"));
        QStringList pedidos;
        for (const QJsonObject& item : itens)
            if (item.value(QStringLiteral("tipo")).toString() == QLatin1String("SOLICITACAO_SENHA"))
                pedidos << item.value(QStringLiteral("mensagem")).toString();
        return pedidos;
    };
    const QStringList doAdministrador = bell(company.admin);
    ASSERT_EQ(doAdministrador.size(), 1);
    EXPECT_TRUE(doAdministrador[0].contains(QString::fromStdString(known))) << doAdministrador[0].toStdString();
    // Signs the employee in over the administrator's session; the request was made with this
    // employee's address and still must not show here.
    EXPECT_TRUE(bell(company.employees.at(0)).isEmpty());
}

TEST_F(Screens, AdministratorWithoutWhatsappAppGetsTheWebLink)
{
    QList<QUrl> opened;
    // The first function refuses the link to the installed application and the second records the
    // web link, so the list fills only when the page falls back from one to the other.
    UrlLauncher::setForTests([](const QUrl&) { return false; },
                             [&opened](const QUrl& url) {
                                 opened.append(url);
                                 return true;
                             });
    Navigator::instance()->push(new LoginPage);
    // The spaces are there to show that the dialog receives the address already trimmed.
    find<QLineEdit>("emailEdit")->setText(QStringLiteral(" dono@empresa.com "));
    Dialogs::answerNext(0); // "Administrador da empresa"
    QTest::mouseClick(find<QPushButton>("esqueciSenhaButton"), Qt::LeftButton);
    RecuperarAcessoDialog* dialog = nullptr;
    (void)QTest::qWaitFor([&] { return (dialog = top()->findChild<RecuperarAcessoDialog*>()) != nullptr; }, 5000);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("emailAcessoEdit")->text(), "dono@empresa.com");
    QTest::mouseClick(dialog->findChild<QPushButton*>("confirmarButton"), Qt::LeftButton);
    (void)QTest::qWaitFor([&] { return !opened.isEmpty(); }, 5000);
    // Put back as soon as the wait is over, because the recording function writes to a list that
    // lives only in this test.
    UrlLauncher::setForTests({}, {});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].host(), "wa.me");
    // Compared in encoded form, where the @ of the address is %40.
    EXPECT_TRUE(opened[0].toString(QUrl::FullyEncoded).contains("dono%40empresa.com"));
}

TEST_F(Screens, CancellingTheEmailDialogChangesNothing)
{
    Navigator::instance()->push(new LoginPage);
    find<QLineEdit>("emailEdit")->setText(QStringLiteral("antes@x.com"));
    Dialogs::answerNext(1);
    QTest::mouseClick(find<QPushButton>("esqueciSenhaButton"), Qt::LeftButton);
    RecuperarAcessoDialog* dialog = nullptr;
    (void)QTest::qWaitFor([&] { return (dialog = top()->findChild<RecuperarAcessoDialog*>()) != nullptr; }, 5000);
    ASSERT_NE(dialog, nullptr);
    // A different address is typed first, so a dialog that copied its text in spite of the
    // cancellation would be noticed.
    dialog->findChild<QLineEdit*>("emailAcessoEdit")->setText(QStringLiteral("outro@x.com"));
    QTest::mouseClick(dialog->findChild<QPushButton*>("cancelarButton"), Qt::LeftButton);
    // The button coming back marks the end of the whole request; reading the login field before
    // that could miss a late change.
    EXPECT_TRUE(vt::waitUntil([&] { return find<QPushButton>("esqueciSenhaButton")->isEnabled(); },
                              "o botao de recuperar acesso voltar"));
    EXPECT_EQ(find<QLineEdit>("emailEdit")->text(), "antes@x.com");
    EXPECT_TRUE(find<QPushButton>("esqueciSenhaButton")->isEnabled());
}

} // namespace
