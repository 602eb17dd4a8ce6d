// The employees screen against the test backend: the list and its search, a new employee straight into its
// permissions, the form's checks, an edit, the password reset, the active toggle, and the read-only list of a
// non-administrator; the dialogs in the application's look.
#include "dialog_look.h"
#include "erros_que_somem.h"
#include "screen_test.h"
#include "sql_value.h"

#include "core/tutorial_service.h"
#include "equipe/funcionario_form_dialog.h"
#include "equipe/funcionarios_page.h"
#include "equipe/permissoes_dialog.h"
#include "equipe/reset_senha_dialog.h"
#include "platform_ui/message_bar.h"
#include "widgets/app_tutorial.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vt::q;

void screenshot(QWidget* w, const QString& nome)
{
    const QString dir = qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR");
    if (dir.isEmpty() || !w)
        return;
    QDir().mkpath(dir);
    w->grab().save(QDir(dir).filePath(nome + QStringLiteral(".png")));
}

// Returns the first visible top-level widget of type T, or null. Hidden dialogs don't count, so
// the same call serves to wait for a dialog to open and, negated, to wait for it to close, even if
// the closed object has not been deleted yet.
template <typename T> T* dialogo()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

class EquipePage : public vt::ScreenTest
{
protected:
    // The tests address these employees by position: company.employees[0] is GESTOR and
    // company.employees[1] is TECNICO UM. With the company's administrator they make the three
    // rows the list is expected to hold, so adding one here or changing the order changes the
    // counts and the lookups below.
    vt::CompanyOptions companyOptions() const override
    {
        vt::CompanyOptions o;
        vt::EmployeeOptions gestor;
        gestor.nome = "GESTOR";
        gestor.perfil = "FINANCEIRO";
        // This is the one permission GESTOR gets, and HolderOfTheKeySeesTheListReadOnly depends on
        // it: it is enough to read the list but not to change anyone.
        gestor.permissoes = {"funcionarios"};
        vt::EmployeeOptions tecnico;
        tecnico.nome = "TECNICO UM";
        o.employees = {gestor, tecnico};
        return o;
    }

    // The base fixture goes first, then the tutorials are marked as seen and the theme applied,
    // all before a window exists. The page itself is not created here but in abrir, so a test can
    // sign in as someone else before it loads.
    void SetUp() override
    {
        vt::ScreenTest::SetUp();
        semTutoriais();
        Theme::apply(*qApp);
        window = std::make_unique<QMainWindow>();
        // The bar is handed the window and no pointer to it is kept here; the tests check its text
        // through vt::ScreenTest::message.
        new MessageBar(window.get());
        window->resize(1000, 760);
        window->show();
    }

    // Some tests end with a dialog still open, such as OwnRowCannotChangeItsOwnStanding, and a
    // failed ASSERT can leave one behind as well. They are closed here so that dialogo does not
    // find them in the next test.
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w))
                w->close();
        // Deletes the central widget along with the window, so page must not be used after this.
        // It happens before the base fixture is taken down, while what the page was built on is
        // still there.
        window.reset();
        vt::ScreenTest::TearDown();
    }

    // Marks both tutorials of this screen as already seen, so that they don't open by themselves
    // over the page or the permissions dialog and get in the way of the clicks.
    static void semTutoriais()
    {
        for (const char* k : {"cadastro_funcionarios", "permissoes_novo_funcionario"})
            TutorialService::complete(QString::fromLatin1(k));
    }

    // The window takes ownership of the page through setCentralWidget, so page is a plain pointer
    // that nobody deletes here. It returns after the wait for the first load, which lets the tests
    // read linhas() straight away.
    FuncionariosPage* abrir()
    {
        page = new FuncionariosPage;
        window->setCentralWidget(page);
        vt::waitUntil([&] { return !page->carregando(); }, "a lista carregar");
        return page;
    }

    std::unique_ptr<QMainWindow> window;
    FuncionariosPage* page = nullptr;
};

TEST_F(EquipePage, ListsEveryCompanyUserAndSearches)
{
    abrir();
    // The administrator counts as a row too: one administrator plus GESTOR and TECNICO UM.
    EXPECT_EQ(page->linhas().size(), 3);
    EXPECT_TRUE(page->podeAlterar());
    auto* busca = page->findChild<QLineEdit*>(QStringLiteral("buscaFuncionarios"));
    // Typed key by key in lower case: the field itself turns the text into capitals, which the
    // next check reads back, and the filter follows the typing without a button.
    QTest::keyClicks(busca, QStringLiteral("tecnico"));
    EXPECT_EQ(busca->text(), QStringLiteral("TECNICO"));
    EXPECT_EQ(page->filtradas().size(), 1);
    screenshot(window.get(), QStringLiteral("equipe_lista_busca"));
    // A search of nothing but spaces counts as no search, so all three rows come back instead of
    // none.
    busca->setText(QStringLiteral("   "));
    EXPECT_EQ(page->filtradas().size(), 3);
    screenshot(window.get(), QStringLiteral("equipe_lista"));
}

// The top row's help shows the tutorial although it was seen, and its refresh reads what changed elsewhere.
TEST_F(EquipePage, TheTopRowShowsTheTutorialAgainAndReadsTheListAgain)
{
    abrir();
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("tutorialFuncionarios")), Qt::LeftButton);
    AppTutorialDialog* tutorial = nullptr;
    // The condition stores the pointer and tests it in one go, so tutorial is set once the wait
    // succeeds. The same pattern fetches the dialogs in the tests below.
    ASSERT_TRUE(
        vt::waitUntil([&] { return (tutorial = vt::filhoVisivel<AppTutorialDialog>(page)) != nullptr; }, "o tutorial"));
    EXPECT_EQ(tutorial->windowTitle(), QStringLiteral("Como cadastrar um funcionário"));
    // The tutorial is dismissed before the next click, which has to land on the page's own refresh
    // button.
    tutorial->reject();

    // Written straight to the database, past the page, so the list keeps the old name until it is
    // read again.
    vt::sqlAsSuperuser("update public.empresa_usuarios set nome = 'RENOMEADO EM OUTRO APARELHO' where id = $1",
                       {company.employees[1].empresaUsuarioId});
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("atualizarFuncionarios")), Qt::LeftButton);
    // Waits for the new name and also for the load to be over; the name alone could be seen while
    // the page still reports that it is loading.
    EXPECT_TRUE(vt::waitUntil(
        [&] {
            for (const QJsonValue& v : page->linhas())
                if (v.toObject().value(QStringLiteral("nome")).toString() ==
                    QStringLiteral("RENOMEADO EM OUTRO APARELHO"))
                    return !page->carregando();
            return false;
        },
        "a lista relida"));
}

TEST_F(EquipePage, NewEmployeeIsCreatedWithItsLoginAndGoesStraightToItsPermissions)
{
    abrir();
    // Called without a row, the form opens for a new employee; EditKeepsTheEmailAndFollowsTheTitle
    // passes one to edit.
    page->abrirFormulario();
    FuncionarioFormDialog* form = nullptr;
    ASSERT_TRUE(vt::waitUntil([&] { return (form = dialogo<FuncionarioFormDialog>()) != nullptr; }, "o formulario"));
    auto* salvar = form->findChild<QPushButton*>(QStringLiteral("salvar"));

    // Nothing chosen yet: no title by default, and nothing is sent.
    EXPECT_EQ(form->cargo(), QString());
    QTest::mouseClick(salvar, Qt::LeftButton);
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("cargoErro"))->text(), QStringLiteral("Selecione o cargo"));
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("nomeErro"))->text(), QStringLiteral("Informe o nome"));

    // The start of the company's id makes the address this company's own, so the queries by e-mail
    // further down find just the employee created here.
    const std::string email = "novo-" + company.id.substr(0, 8) + "@teste.local";
    QTest::keyClicks(form->findChild<QLineEdit*>(QStringLiteral("nome")), QStringLiteral("maria souza"));
    form->findChild<QLineEdit*>(QStringLiteral("email"))->setText(q(email));
    // Seven characters as typed but five once trimmed, so it is refused. The spaces show that the
    // length is taken after trimming; " 123456 " below has six left and passes.
    form->findChild<QLineEdit*>(QStringLiteral("senhaInicial"))->setText(QStringLiteral(" 12345 "));
    form->findChild<QComboBox*>(QStringLiteral("cargo"))->setCurrentText(QStringLiteral("Técnico"));
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("perfilGerado"))->text(),
              QStringLiteral("Perfil gerado automaticamente: TECNICO"));
    QTest::mouseClick(salvar, Qt::LeftButton);
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("senhaInicialErro"))->text(),
              QStringLiteral("A senha deve ter pelo menos 6 caracteres"));
    form->findChild<QLineEdit*>(QStringLiteral("senhaInicial"))->setText(QStringLiteral(" 123456 "));
    // The button's name carries its colour, and the saved row must hold the same one with a # in
    // front: cor7B1FA2 gives #7B1FA2.
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("cor7B1FA2")), Qt::LeftButton);
    screenshot(form, QStringLiteral("equipe_novo_funcionario"));
    // Read before saving, because the form gives way to the permissions dialog afterwards. The
    // saved row must carry this same id.
    const QString operacao = form->operacaoId();

    // Saved twice in a row (a double press): one employee.
    QTest::mouseClick(salvar, Qt::LeftButton);
    // Sent right after the first click, without waiting for its result, so the form has to cope
    // with a second press by itself. The count by e-mail below must be 1.
    QTest::mouseClick(salvar, Qt::LeftButton);
    PermissoesDialog* perms = nullptr;
    ASSERT_TRUE(vt::waitUntil([&] { return (perms = dialogo<PermissoesDialog>()) != nullptr; }, "as permissoes"))
        << vt::ScreenTest::message().toStdString();
    EXPECT_EQ(perms->windowTitle(), QStringLiteral("Permissoes - MARIA SOUZA"));
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.empresa_usuarios where email = $1", {email}), "1");
    // Four columns are checked in one value. In SQL a null joined with || makes the whole result
    // null, so the match also proves that none of them was left empty. The true says that the new
    // employee must change the password given here.
    EXPECT_EQ(vt::sqlValue("select perfil || ' ' || deve_alterar_senha || ' ' || cor_agenda || ' ' || operacao_id "
                           "from public.empresa_usuarios where email = $1",
                           {email}),
              "TECNICO true #7B1FA2 " + operacao.toStdString());

    // Only these two boxes are touched. The query after saving expects exactly "agenda,clientes",
    // so it would also fail if the dialog had ticked others by itself.
    perms->findChild<QCheckBox*>(QStringLiteral("perm_agenda"))->setChecked(true);
    perms->findChild<QCheckBox*>(QStringLiteral("perm_clientes"))->setChecked(true);
    screenshot(perms, QStringLiteral("equipe_permissoes"));
    QTest::mouseClick(perms->findChild<QPushButton*>(QStringLiteral("salvarPermissoes")), Qt::LeftButton);
    ASSERT_TRUE(vt::waitUntil([&] { return !dialogo<PermissoesDialog>(); }, "as permissoes fecharem"));
    EXPECT_EQ(vt::ScreenTest::message(), QStringLiteral("Permissoes atualizadas com sucesso."));
    // The order by inside string_agg makes the text independent of the order in which the
    // permissions were written.
    EXPECT_EQ(vt::sqlValue(
                  "select string_agg(p.permissao, ',' order by p.permissao) from public.empresa_usuario_permissoes p "
                  "join public.empresa_usuarios eu on eu.id = p.empresa_usuario_id where eu.email = $1",
                  {email}),
              "agenda,clientes");
    // The three rows from the start plus the new one: the page reads its list again without a
    // click on refresh.
    vt::waitUntil([&] { return page->linhas().size() == 4; }, "a lista recarregar");
    screenshot(window.get(), QStringLiteral("equipe_lista_com_novo"));
}

// A name past what criar-funcionario takes came back as "Informe o nome." although it was there: the field stops
// at the length the function takes, and the save goes through.
TEST_F(EquipePage, ANameStopsAtWhatTheLoginCreationTakes)
{
    abrir();
    page->abrirFormulario();
    FuncionarioFormDialog* form = nullptr;
    ASSERT_TRUE(vt::waitUntil([&] { return (form = dialogo<FuncionarioFormDialog>()) != nullptr; }, "o formulario"));
    const std::string email = "longo-" + company.id.substr(0, 8) + "@teste.local";
    // Types 250 letters, 50 more than the field takes. What stays must be the first 200, in
    // capitals.
    QTest::keyClicks(form->findChild<QLineEdit*>(QStringLiteral("nome")), QString(250, u'a'));
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("nome"))->text(), QString(200, u'A'));
    form->findChild<QLineEdit*>(QStringLiteral("email"))->setText(q(email));
    form->findChild<QLineEdit*>(QStringLiteral("senhaInicial"))->setText(QStringLiteral("123456"));
    form->findChild<QComboBox*>(QStringLiteral("cargo"))->setCurrentText(QStringLiteral("Técnico"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("salvar")), Qt::LeftButton);
    ASSERT_TRUE(vt::waitUntil([&] { return dialogo<PermissoesDialog>() != nullptr; }, "as permissoes"))
        << vt::ScreenTest::message().toStdString();
    // Counts the characters that reached the database: the 200 shown in the field were stored
    // without a further cut. The permissions dialog stays open here and TearDown closes it.
    EXPECT_EQ(vt::sqlValue("select length(nome)::text from public.empresa_usuarios where email = $1", {email}), "200");
}

TEST_F(EquipePage, EditKeepsTheEmailAndFollowsTheTitle)
{
    abrir();
    // Called on the spot so that the row can be const. If the name is not in the list it gives an
    // empty object.
    const QJsonObject tecnico = [&] {
        for (const QJsonValue& v : page->linhas())
            if (v.toObject().value(QStringLiteral("nome")) == QStringLiteral("TECNICO UM"))
                return v.toObject();
        return QJsonObject();
    }();
    page->abrirFormulario(tecnico);
    FuncionarioFormDialog* form = nullptr;
    ASSERT_TRUE(vt::waitUntil([&] { return (form = dialogo<FuncionarioFormDialog>()) != nullptr; }, "o formulario"));
    EXPECT_TRUE(form->findChild<QLineEdit*>(QStringLiteral("email"))->isReadOnly());
    // An existing employee's form has no initial password field at all, it is not merely hidden; a
    // new password goes through the reset dialog.
    EXPECT_FALSE(form->findChild<QLineEdit*>(QStringLiteral("senhaInicial")));
    EXPECT_EQ(form->cargo(), QStringLiteral("Técnico"));
    form->findChild<QComboBox*>(QStringLiteral("cargo"))->setCurrentText(QStringLiteral("Vendedor"));
    // An emptied phone must be stored as null, not as an empty text. The coalesce in the query
    // spells that out as "null"; an empty text would give "Vendedor COMERCIAL " and fail.
    form->findChild<QLineEdit*>(QStringLiteral("telefone"))->clear();
    screenshot(form, QStringLiteral("equipe_editar_funcionario"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("salvar")), Qt::LeftButton);
    ASSERT_TRUE(vt::waitUntil([&] { return !dialogo<FuncionarioFormDialog>(); }, "o formulario fechar"));
    EXPECT_EQ(vt::ScreenTest::message(), QStringLiteral("Funcionário atualizado com sucesso."));
    const std::string id = tecnico.value(QStringLiteral("id")).toString().toStdString();
    // Only the title was changed in the form, yet the profile moved with it: Vendedor gives
    // COMERCIAL.
    EXPECT_EQ(
        vt::sqlValue("select cargo || ' ' || perfil || ' ' || coalesce(telefone, 'null') from public.empresa_usuarios "
                     "where id = $1",
                     {id}),
        "Vendedor COMERCIAL null");
}

// The session here is the administrator's, and the row opened is that same user's. Title, status
// and the active box are locked, so administrators cannot demote or shut themselves out through
// this form.
TEST_F(EquipePage, OwnRowCannotChangeItsOwnStanding)
{
    abrir();
    QJsonObject admin;
    // Found by id, since companyOptions gives the administrator no name to look for.
    for (const QJsonValue& v : page->linhas())
        if (v.toObject().value(QStringLiteral("id")).toString() == q(company.admin.empresaUsuarioId))
            admin = v.toObject();
    page->abrirFormulario(admin);
    FuncionarioFormDialog* form = nullptr;
    ASSERT_TRUE(vt::waitUntil([&] { return (form = dialogo<FuncionarioFormDialog>()) != nullptr; }, "o formulario"));
    EXPECT_FALSE(form->findChild<QComboBox*>(QStringLiteral("cargo"))->isEnabled());
    EXPECT_FALSE(form->findChild<QComboBox*>(QStringLiteral("status"))->isEnabled());
    EXPECT_FALSE(form->findChild<QCheckBox*>(QStringLiteral("ativo"))->isEnabled());
}

// Each error of the employee form and the password reset goes as soon as its field is valid, not at the next
// save; the others stay (the confirmation until it matches).
TEST_F(EquipePage, AFieldsErrorGoesOnceTheFieldIsValid)
{
    abrir();
    // For fields that a freshly opened form already has wrong by being empty; saving is enough to
    // bring up their error.
    const auto nada = [](QWidget*) {};
    // Each row gives the dialog to open, the label of the error, its text, the step that makes the
    // field wrong and the step that puts it right. The dialog names are the ones the functions
    // below compare against.
    const std::vector<vt::CampoComErro> tabela = {
        {"funcionario", "nomeErro", "Informe o nome", nada, vt::digitar("nome", "maria")},
        {"funcionario", "emailErro", "Informe o e-mail", nada, vt::digitar("email", "maria@exemplo.com.br")},
        {"funcionario", "senhaInicialErro", "A senha deve ter pelo menos 6 caracteres",
         vt::digitar("senhaInicial", "12345"), vt::digitar("senhaInicial", "123456")},
        {"funcionario", "cargoErro", "Selecione o cargo", nada,
         [](QWidget* w) {
             w->findChild<QComboBox*>(QStringLiteral("cargo"))->setCurrentText(QStringLiteral("Técnico"));
         }},
        {"senha", "novaSenhaErro", "A senha deve ter pelo menos 6 caracteres", vt::digitar("novaSenha", "123"),
         vt::digitar("novaSenha", "nova-123")},
        {"senha", "confirmarSenhaErro", "As senhas nao conferem", vt::digitar("confirmarSenha", "nova-124"),
         vt::digitar("confirmarSenha", "nova-123")},
    };
    vt::errosSomemAoCorrigir(
        tabela,
        [&](const std::string& nome) -> QWidget* {
            // Opens the dialog the table row names: the new employee form, or otherwise the
            // password reset of TECNICO UM.
            if (nome == "funcionario") {
                page->abrirFormulario();
                vt::waitUntil([] { return dialogo<FuncionarioFormDialog>() != nullptr; }, "o formulario");
                return dialogo<FuncionarioFormDialog>();
            }
            for (const QJsonValue& v : page->linhas())
                if (v.toObject().value(QStringLiteral("id")).toString() == q(company.employees[1].empresaUsuarioId))
                    page->abrirResetSenha(v.toObject());
            vt::waitUntil([] { return dialogo<ResetSenhaDialog>() != nullptr; }, "o dialogo de senha");
            return dialogo<ResetSenhaDialog>();
        },
        [](const std::string& nome, QWidget* w) {
            QTest::mouseClick(w->findChild<QPushButton*>(nome == "funcionario" ? QStringLiteral("salvar")
                                                                               : QStringLiteral("redefinirSenha")),
                              Qt::LeftButton);
        },
        [](const std::string&, QWidget* w) { w->close(); });
    // Still the three users of the fixture: none of the saves pressed on the incomplete forms
    // created an employee.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.empresa_usuarios where empresa_id = $1", {company.id}),
              "3");
}

TEST_F(EquipePage, PasswordResetAndActiveToggle)
{
    abrir();
    const vt::TestUser& tecnico = company.employees[1];
    QJsonObject row;
    for (const QJsonValue& v : page->linhas())
        if (v.toObject().value(QStringLiteral("id")).toString() == q(tecnico.empresaUsuarioId))
            row = v.toObject();
    page->abrirResetSenha(row);
    ResetSenhaDialog* d = nullptr;
    ASSERT_TRUE(vt::waitUntil([&] { return (d = dialogo<ResetSenhaDialog>()) != nullptr; }, "o dialogo de senha"));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Redefinir senha - TECNICO UM"));
    // The spaces around the password are dropped before the comparison: " nova-123 " differs from
    // "nova-124" in its last digit, but matches "nova-123  " further down.
    d->findChild<QLineEdit*>(QStringLiteral("novaSenha"))->setText(QStringLiteral(" nova-123 "));
    d->findChild<QLineEdit*>(QStringLiteral("confirmarSenha"))->setText(QStringLiteral("nova-124"));
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("redefinirSenha")), Qt::LeftButton);
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("confirmarSenhaErro"))->text(),
              QStringLiteral("As senhas nao conferem"));
    d->findChild<QLineEdit*>(QStringLiteral("confirmarSenha"))->setText(QStringLiteral("nova-123  "));
    screenshot(d, QStringLiteral("equipe_redefinir_senha"));
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("redefinirSenha")), Qt::LeftButton);
    ASSERT_TRUE(vt::waitUntil([&] { return !dialogo<ResetSenhaDialog>(); }, "o dialogo fechar"));
    EXPECT_EQ(vt::ScreenTest::message(), QStringLiteral("Senha redefinida com sucesso."));
    // A copy, so the fixture's own user keeps the old password. Signing in with "nova-123" proves
    // that the trimmed password was the one set, not the text with its spaces.
    vt::TestUser novo = tecnico;
    novo.password = "nova-123";
    EXPECT_NO_THROW(novo.signIn());

    // The row was read while the employee was active, so the toggle has to turn it off. The wait
    // lets the write finish before the database is asked.
    vt::wait(page->alternarAtivo(row));
    EXPECT_EQ(vt::sqlValue("select ativo::text from public.empresa_usuarios where id = $1", {tecnico.empresaUsuarioId}),
              "false");
}

// The form, the permissions and the password reset show their title inside, the environment ribbon and the
// theme's buttons.
TEST_F(EquipePage, DialogsAreThemedUnderTheRibbon)
{
    abrir();
    const QString id = q(company.employees[1].empresaUsuarioId);
    // The dialogs are built directly here, not through the page's methods, and an id and a name
    // are enough for them to show their titles.
    const QJsonObject tecnico{{"id", id}, {"nome", "TECNICO UM"}};
    const QString cancelar = QStringLiteral("Cancelar");
    // Each entry holds a name for the case, a function that builds the dialog, the title expected
    // and the buttons expected. The employee form appears twice: with std::nullopt it is the one
    // for a new employee, with a row it is the edit.
    vt::expectThemedDialogs(QStringLiteral("equipe_tema_"),
                            {{"novo",
                              [&](QWidget*) { return new FuncionarioFormDialog(page, std::nullopt); },
                              QStringLiteral("Novo Funcionário"),
                              {cancelar, QStringLiteral("Salvar")}},
                             {"edicao",
                              [&](QWidget*) { return new FuncionarioFormDialog(page, tecnico); },
                              QStringLiteral("Editar Funcionário"),
                              {cancelar, QStringLiteral("Salvar")}},
                             {"permissoes",
                              [&](QWidget*) { return new PermissoesDialog(page, tecnico, id, {}); },
                              QStringLiteral("Permissoes - TECNICO UM"),
                              {cancelar, QStringLiteral("Salvar permissoes")}},
                             {"senha",
                              [&](QWidget*) { return new ResetSenhaDialog(page, id, QStringLiteral("TECNICO UM")); },
                              QStringLiteral("Redefinir senha - TECNICO UM"),
                              {cancelar, QStringLiteral("Redefinir senha")}}},
                            window.get());
}

TEST_F(EquipePage, HolderOfTheKeySeesTheListReadOnly)
{
    // Must come before abrir, so that the page is built and loaded under GESTOR and not under the
    // administrator.
    signIn(company.employees[0]);
    // SetUp ran before this change of user, so the tutorials are marked as seen once more.
    semTutoriais();
    abrir();
    EXPECT_EQ(page->linhas().size(), 3);
    EXPECT_FALSE(page->podeAlterar());
    // The button for a new employee exists but is hidden, while the rows' action button, checked
    // next, is not created at all. Hence one check on visibility and one for null.
    EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("novoFuncionario"))->isVisible());
    EXPECT_FALSE(page->findChild<QToolButton*>(QStringLiteral("acoesFuncionario")));
    screenshot(window.get(), QStringLiteral("equipe_lista_somente_leitura"));

    // Reached anyway, the switch writes nothing and says it failed.
    QJsonObject outro;
    for (const QJsonValue& v : page->linhas())
        if (v.toObject().value(QStringLiteral("id")).toString() == q(company.employees[1].empresaUsuarioId))
            outro = v.toObject();
    // Without this row the call below would not be tried on a real employee and the checks would
    // say nothing about the switch.
    ASSERT_FALSE(outro.isEmpty());
    // Puts a known text in the bar first, so the error read afterwards can only come from the
    // switch and not from an earlier message.
    MessageBar::show(QStringLiteral("-"));
    vt::wait(page->alternarAtivo(outro));
    EXPECT_TRUE(vt::ScreenTest::message().startsWith(QStringLiteral("Erro ao atualizar status: ")))
        << vt::ScreenTest::message().toStdString();
    // The message alone doesn't prove that nothing was written, so the database is asked as well:
    // TECNICO UM is still active.
    EXPECT_EQ(vt::sqlValue("select ativo::text from public.empresa_usuarios where id = $1",
                           {company.employees[1].empresaUsuarioId}),
              "true");
}

} // namespace
