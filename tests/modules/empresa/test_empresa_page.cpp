// The company screen and the set-up wizard against the test backend: defaults and the save's forms, the logo
// upload (and the refusal of a file that is no image), the wizard from step 1 to its end, its saved steps, and the
// first-employee check.
#include "erros_que_somem.h"
#include "screen_test.h"

#include "core/auth_service.h"
#include "core/module_registry.h"
#include "core/modulos.h"
#include "core/onboarding_service.h"
#include "core/tutorial_service.h"
#include "empresa/empresa_page.h"
#include "empresa/module.h"
#include "empresa/onboarding_page.h"
#include "equipe/module.h"
#include "http_client.h"
#include "pages/compact_home_panel.h"
#include "pages/dashboard_page.h"
#include "pages/navigator.h"
#include "pages/shell_pages.h"
#include "platform/preferences.h"
#include "platform_ui/file_dialogs.h"
#include "platform_ui/message_bar.h"
#include "test_env.h"
#include "widgets/app_tutorial.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vt::q;

// Grabs a widget into a PNG named after nome, for looking at a screen by eye. It runs only when
// VANTIRO_SCREENSHOT_DIR is set: with the variable empty, or no widget, it returns before touching
// the disk, so an ordinary run leaves no images behind.
void screenshot(QWidget* w, const QString& nome)
{
    const QString dir = qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR");
    if (dir.isEmpty() || !w)
        return;
    // The folder is made on demand, as QPixmap::save does not create missing directories.
    QDir().mkpath(dir);
    w->grab().save(QDir(dir).filePath(nome + QStringLiteral(".png")));
}

// Reads one value straight from the database, past the screens under test. A query with no row and
// a column holding SQL null both come back as the text "null", so an expectation of "null" cannot
// tell the two apart. The value is read as a string, which is why queries on numbers, booleans and
// ids cast to text in the SQL.
std::string valor(const std::string& sql, const std::vector<std::string>& params)
{
    const auto rows = vt::sqlAsSuperuser(sql, params);
    return rows.empty() || rows[0].begin()->is_null() ? std::string("null") : rows[0].begin()->get<std::string>();
}

// A file on disk, as the picker gives it: the page reads it itself.
FileDialogs::PickedFile arquivo(const QString& nome, const QByteArray& bytes)
{
    // Static, because the file has to outlive this call: the page opens it later by its path. The
    // folder and its contents are removed when the process ends.
    static QTemporaryDir dir;
    // The UUID in front keeps two picks with the same name, such as "logo.png", from overwriting
    // each other on disk. The name handed to the page is still the plain one.
    const QString caminho = QDir(dir.path()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + nome);
    QFile f(caminho);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return {nome, caminho, bytes.size()};
}

// Draws a 240x120 picture in one colour with the word LOGO and encodes it in the given format,
// "PNG" or "JPEG". The bytes are a real image, so an upload that looks at the content and not just
// the name accepts them.
QByteArray imagem(const char* formato, QColor cor)
{
    QImage img(240, 120, QImage::Format_ARGB32);
    img.fill(cor);
    QPainter p(&img);
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("Sans"), 36, QFont::Bold));
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("LOGO"));
    // The painter lets go of the image before it is encoded; saving an image that is still being
    // painted on is not reliable in Qt.
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, formato);
    return bytes;
}

// Gives each test a shown main window with a stack of pages, a navigator and a message bar, all
// new, on top of what the base fixture sets up. Tests put their page on the stack through
// Navigator and read the outcome from the page, the message bar and the database.
class EmpresaTelas : public vt::ScreenTest
{
protected:
    // Runs once before the first test of the suite, since the registrations are shared by the
    // whole process and need no repeating for each window.
    static void SetUpTestSuite()
    {
        registerShellPages();
        registerEquipeModule();
        registerEmpresaModule();
    }

    void SetUp() override
    {
        vt::ScreenTest::SetUp();
        // Done before a page exists: a tutorial opening over a screen would get in the way of the
        // clicks and screenshots. The one test about tutorials puts its own back to unseen.
        semTutoriais();
        Theme::apply(*qApp);
        window = std::make_unique<QMainWindow>();
        stack = new QStackedWidget;
        window->setCentralWidget(stack);
        // The pointer is not kept; tests reach the navigator through Navigator::instance().
        new Navigator(stack, window.get());
        new MessageBar(window.get());
        window->resize(1100, 820);
        // The window must be shown, as isVisible() is false for a child of a hidden window and
        // several tests rest on it.
        window->show();
    }

    void TearDown() override
    {
        // The window goes first and takes the stack and its pages with it, so no page is still
        // alive while the base fixture tears down.
        window.reset();
        vt::ScreenTest::TearDown();
    }

    static void semTutoriais()
    {
        for (const char* k :
             {"dados_empresa", "personalizacao_documentos", "cadastro_funcionarios", "permissoes_novo_funcionario"})
            TutorialService::complete(QString::fromLatin1(k));
    }

    // Makes a company page the only page on the stack and returns once its load has ended. Typing
    // before that would race with the stored values being put into the fields. The stack owns the
    // page, so callers must not delete it.
    EmpresaPage* abrirEmpresa()
    {
        auto* page = new EmpresaPage;
        Navigator::instance()->resetTo(page);
        vt::waitUntil([&] { return !page->carregando(); }, "a empresa carregar");
        return page;
    }

    // The window owns the stack as its central widget; the raw pointer below is only for reaching
    // it and is dead once the window is reset.
    std::unique_ptr<QMainWindow> window;
    QStackedWidget* stack = nullptr;
};

// The company's tutorial opens by itself the first time the screen shows, and once seen, from the help button.
TEST_F(EmpresaTelas, TheTutorialOpensOnFirstSightAndAgainFromHelp)
{
    // Undoes for this one key what the fixture's set-up marked as seen. It has to come before the
    // page opens, because the first showing is what triggers the dialog.
    Preferences::instance().setBool(TutorialService::storageKey(QStringLiteral("dados_empresa")), false);
    EmpresaPage* page = abrirEmpresa();
    // Round one finds the dialog without a click; round two presses the help button, by which time
    // the tutorial already counts as seen.
    for (const bool pelaAjuda : {false, true}) {
        if (pelaAjuda)
            QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("tutorialEmpresa")), Qt::LeftButton);
        AppTutorialDialog* tutorial = nullptr;
        // The condition also stores the dialog it finds, so tutorial is set as soon as the wait
        // succeeds.
        ASSERT_TRUE(vt::waitUntil([&] { return (tutorial = vt::filhoVisivel<AppTutorialDialog>(page)) != nullptr; },
                                  "o tutorial"))
            << pelaAjuda;
        EXPECT_EQ(tutorial->windowTitle(), QStringLiteral("Dados da empresa"));
        tutorial->reject();
        ASSERT_TRUE(vt::waitUntil([&] { return vt::filhoVisivel<AppTutorialDialog>(page) == nullptr; }, "fechado"));
        // Dismissing the dialog with reject() is enough to mark the tutorial as seen; it need not
        // be read to its end.
        EXPECT_FALSE(TutorialService::shouldShow(QStringLiteral("dados_empresa")));
    }
}

// The company name's error goes as soon as a name is typed, not at the next save.
TEST_F(EmpresaTelas, AFieldsErrorGoesOnceTheFieldIsValid)
{
    // The row gives the name of the error label and its text, then a way to cause the error (three
    // spaces, which count as no name) and a way to correct it.
    const std::vector<vt::CampoComErro> tabela = {
        {"empresa", "razao_socialErro", "Informe a razão social", vt::digitar("razao_social", "   "),
         vt::digitar("razao_social", "agil ltda")},
    };
    // The shared check gets three steps from here: open the page, save to raise the error, and a
    // last one that has nothing to do on this screen. The cast holds because the first step
    // returns an EmpresaPage.
    vt::errosSomemAoCorrigir(
        tabela, [&](const std::string&) -> QWidget* { return abrirEmpresa(); },
        [](const std::string&, QWidget* w) { vt::wait(static_cast<EmpresaPage*>(w)->salvar()); },
        [](const std::string&, QWidget*) {});
}

TEST_F(EmpresaTelas, MissingChoicesOpenAsDefaultsAndTheSaveStoresTrimmedTexts)
{
    // Puts the row in the state of a company that never chose a mode and has a lower-case state:
    // the page should then show CAMPO and "SP".
    vt::sqlAsSuperuser("update public.empresas set modo_os = null, uf = 'sp' where id = $1", {company.id});
    vt::sqlAsSuperuser("update public.empresas set tipo_pessoa = 'FISICA' where id = $1", {company.id});
    EmpresaPage* page = abrirEmpresa();
    EXPECT_EQ(page->modoOs(), QStringLiteral("CAMPO"));
    EXPECT_EQ(page->tipoPessoa(), QStringLiteral("FISICA"));
    EXPECT_EQ(page->campo(QStringLiteral("uf"))->text(), QStringLiteral("SP"));

    // Spaces alone are refused like an empty name, with the error under the field.
    page->campo(QStringLiteral("razao_social"))->setText(QStringLiteral("   "));
    vt::wait(page->salvar());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("razao_socialErro"))->text(),
              QStringLiteral("Informe a razão social"));

    // Each field checks another rule of the save: the name is trimmed and put in capitals, the
    // emptied trade name and the blank state become null, and the e-mail is trimmed but keeps its
    // capitals.
    page->campo(QStringLiteral("razao_social"))->setText(QStringLiteral("  refrigeração ágil ltda "));
    page->campo(QStringLiteral("nome_fantasia"))->clear();
    page->campo(QStringLiteral("uf"))->setText(QStringLiteral(" "));
    page->campo(QStringLiteral("email"))->setText(QStringLiteral(" Contato@Agil.com.br "));
    screenshot(window.get(), QStringLiteral("empresa_formulario"));
    vt::wait(page->salvar());
    EXPECT_EQ(vt::ScreenTest::message(), QStringLiteral("Dados da empresa salvos com sucesso."));
    // In SQL, joining null to a text makes the whole result null, hence coalesce on the two
    // columns expected to be null. modo_os has none, so the comparison also fails unless the
    // default CAMPO was really written to the row.
    EXPECT_EQ(valor("select razao_social || '|' || coalesce(nome_fantasia, 'null') || '|' || coalesce(uf, 'null') || "
                    "'|' || email || '|' || modo_os || '|' || tipo_pessoa from public.empresas where id = $1",
                    {company.id}),
              "REFRIGERAÇÃO ÁGIL LTDA|null|null|Contato@Agil.com.br|CAMPO|FISICA");
}

// The mode chosen on the company screen while the main screen is open: its menu and home panel follow at once,
// with no new sign-in.
TEST_F(EmpresaTelas, ModeSavedWithTheMainScreenOpenShowsItsModulesInMenuAndPanelAtOnce)
{
    // Stand-ins for the two modules the mode decides (their own modules are not linked here).
    struct Registro
    {
        ~Registro()
        {
            ModuleRegistry::removePage(modulos::kOsBancada);
            ModuleRegistry::removePage(modulos::kOrdensServico);
        }
    } registro;
    // Registered before the dashboard is built, so that both modules can be offered and the mode
    // alone decides which of them appear.
    for (int i : {modulos::kOsBancada, modulos::kOrdensServico})
        ModuleRegistry::registerPage(i, [](QWidget* parent) -> QWidget* { return new QLabel(parent); });
    auto* painel = new DashboardPage;
    Navigator::instance()->resetTo(painel);
    ASSERT_TRUE(vt::waitUntil([&] { return !painel->isLoading(); }, "o painel carregar"));
    ASSERT_EQ(painel->currentModule(), modulos::kPainel);
    auto* home = qobject_cast<CompactHomePanel*>(painel->pagina(modulos::kPainel));
    ASSERT_TRUE(home);
    // Asks the panel afresh on each call, as its list of modules changes with every mode saved
    // below.
    auto cartoes = [&] {
        QList<int> r;
        for (const auto& m : home->availableModules())
            r.append(m.id);
        return r;
    };
    // The starting point: without the bench module in menu and panel now, its appearance after the
    // first save proves the change.
    EXPECT_FALSE(painel->menuModulos().contains(modulos::kOsBancada));
    EXPECT_FALSE(cartoes().contains(modulos::kOsBancada));

    painel->openSection(modulos::kEmpresa);
    auto* empresa = qobject_cast<EmpresaPage*>(painel->pagina(modulos::kEmpresa));
    ASSERT_TRUE(empresa);
    ASSERT_TRUE(vt::waitUntil([&] { return !empresa->carregando(); }, "a empresa carregar"));
    auto* modo = empresa->findChild<QComboBox*>(QStringLiteral("modoOs"));
    struct Caso
    {
        const char* modo;
        bool bancada;
        bool campo;
    };
    // Each mode differs from the one before, so each save has something to change. AMBOS brings in
    // the bench, BANCADA takes field service out, and CAMPO swaps the two: the cases cover modules
    // both appearing and going away.
    for (const Caso& c : {Caso{"AMBOS", true, true}, Caso{"BANCADA", true, false}, Caso{"CAMPO", false, true}}) {
        SCOPED_TRACE(c.modo);
        // Made before the save, so a signal sent during it is counted, and new in each round, so
        // the count starts from zero.
        QSignalSpy atualizado(painel, &DashboardPage::acessoAtualizado);
        modo->setCurrentIndex(modo->findData(QString::fromLatin1(c.modo)));
        vt::wait(empresa->salvar());
        ASSERT_TRUE(vt::waitUntil([&] { return atualizado.count() > 0; }, "o menu refeito"));
        EXPECT_EQ(painel->menuModulos().contains(modulos::kOsBancada), c.bancada);
        EXPECT_EQ(painel->menuModulos().contains(modulos::kOrdensServico), c.campo);
        EXPECT_EQ(cartoes().contains(modulos::kOsBancada), c.bancada);
        EXPECT_EQ(cartoes().contains(modulos::kOrdensServico), c.campo);
        // The company screen stays open where the user is.
        EXPECT_EQ(painel->currentModule(), modulos::kEmpresa);
        // The very same object, not just the same module: rebuilding the menu must not replace the
        // page the user is working in.
        EXPECT_EQ(painel->pagina(modulos::kEmpresa), empresa);
        if (c.bancada && c.campo) {
            // The panel's "Operação" section has the bench card, drawn.
            painel->openSection(modulos::kPainel);
            QTest::qWait(0); // the replaced cards are deleted
            // Cards are found by object name, "card_" plus the module's id. Searching before the
            // replaced cards are gone could return an old one with the same name.
            auto* card = home->findChild<QWidget*>(QStringLiteral("card_") + QString::number(modulos::kOsBancada));
            ASSERT_TRUE(card);
            EXPECT_TRUE(card->isVisible());
            screenshot(window.get(), QStringLiteral("painel_modo_ambos"));
            // Back to the company screen, where the next round saves and expects the current
            // module to be.
            painel->openSection(modulos::kEmpresa);
        }
    }
}

TEST_F(EmpresaTelas, LogoUploadStoresThePublicAddressAndReplacesTheOldObject)
{
    EmpresaPage* page = abrirEmpresa();
    // The answer is queued before uploadLogo() asks for a file, so no real file dialog opens and
    // blocks the test.
    FileDialogs::answerNextPick(QList<FileDialogs::PickedFile>{
        arquivo(QStringLiteral("Minha Logo.PNG"), imagem("PNG", QColor(0x25, 0x63, 0xEB)))});
    vt::wait(page->uploadLogo());
    EXPECT_EQ(vt::ScreenTest::message(), QStringLiteral("Logo atualizada com sucesso."));
    // The object's name does not follow the picked one: "Minha Logo.PNG" is stored as logo.png in
    // a folder named after the company's id.
    const std::string png = company.id + "/logo.png";
    const std::string url = valor("select logo_url from public.empresas where id = $1", {company.id});
    EXPECT_EQ(url, vt::TestEnv::get().url + "/storage/v1/object/public/logos-empresas/" + png);
    // The preview adds "?v=" to the address, while the row keeps it bare. The object's name stays
    // the same between two uploads of one format, so only the added part can tell their pictures
    // apart.
    EXPECT_TRUE(page->previewUrl().startsWith(q(url) + QStringLiteral("?v=")));
    EXPECT_TRUE(page->temLogo());
    screenshot(window.get(), QStringLiteral("empresa_logo_enviada"));
    vt::Http http;
    EXPECT_EQ(http.get("/storage/v1/object/public/logos-empresas/" + png).status, 200);

    // A JPEG replaces it: the row names the new object and the old one goes.
    FileDialogs::answerNextPick(
        QList<FileDialogs::PickedFile>{arquivo(QStringLiteral("logo.jpg"), imagem("JPEG", QColor(0x0F, 0x76, 0x6E)))});
    vt::wait(page->uploadLogo());
    EXPECT_EQ(valor("select logo_url from public.empresas where id = $1", {company.id}),
              vt::TestEnv::get().url + "/storage/v1/object/public/logos-empresas/" + company.id + "/logo.jpg");
    // The extension changed from png to jpg, so the new object did not overwrite the old one and
    // the upload had to remove it.
    EXPECT_NE(http.get("/storage/v1/object/public/logos-empresas/" + png).status, 200);

    // A page of HTML named like an image is refused before anything is sent.
    FileDialogs::answerNextPick(QList<FileDialogs::PickedFile>{
        arquivo(QStringLiteral("logo.png"), QByteArray("<html><script>alert(1)</script></html>"))});
    vt::wait(page->uploadLogo());
    EXPECT_EQ(vt::ScreenTest::message(),
              QStringLiteral("Erro ao enviar logo: Exception: O arquivo não é uma imagem PNG, JPG ou WEBP."));
    // The PNG was already gone after the JPEG upload, so a 200 here could only mean that the HTML
    // had been stored under its name.
    EXPECT_EQ(http.get("/storage/v1/object/public/logos-empresas/" + png).status == 200, false);
    // After a refusal the button works again, so the user can pick another file.
    EXPECT_TRUE(page->findChild<QPushButton*>(QStringLiteral("alterarLogo"))->isEnabled());
}

// An employee without the company key: the update answers with no row, and neither save says it succeeded.
TEST_F(EmpresaTelas, SaveAndLogoOfAnEmployeeWithoutTheKeyAreReportedAsFailures)
{
    // A second company whose one employee holds only "clientes". The fixture's own company stays
    // out of it.
    const vt::TestCompany outra = vt::createCompany({.employees = {{.permissoes = {"clientes"}}}});
    // Read before signing in and saving, to compare the row with itself afterwards.
    const std::string antes = valor("select razao_social from public.empresas where id = $1", {outra.id});
    signIn(outra.employees[0]);
    EmpresaPage* page = abrirEmpresa();
    page->campo(QStringLiteral("razao_social"))->setText(QStringLiteral("OUTRO NOME LTDA"));
    vt::wait(page->salvar());
    EXPECT_EQ(vt::ScreenTest::message(),
              QStringLiteral("Erro ao salvar empresa: Exception: Sem permissão para alterar os dados da empresa."));
    EXPECT_EQ(valor("select razao_social from public.empresas where id = $1", {outra.id}), antes);

    FileDialogs::answerNextPick(
        QList<FileDialogs::PickedFile>{arquivo(QStringLiteral("logo.png"), imagem("PNG", QColor(0x25, 0x63, 0xEB)))});
    vt::wait(page->uploadLogo());
    // Only the start of the message is checked; the reason after it is left open.
    EXPECT_TRUE(vt::ScreenTest::message().startsWith(QStringLiteral("Erro ao enviar logo: ")))
        << vt::ScreenTest::message().toStdString();
    // coalesce turns a null logo into "sem logo", which sets it apart from the "null" that valor
    // gives when there is no row at all.
    EXPECT_EQ(valor("select coalesce(logo_url, 'sem logo') from public.empresas where id = $1", {outra.id}),
              "sem logo");
}

TEST_F(EmpresaTelas, WizardGoesFromTheCompanyToTheEnd)
{
    // Starts from a company with no name and no saved wizard step, so step 1 has something to
    // refuse.
    vt::sqlAsSuperuser("update public.empresas set razao_social = null where id = $1", {company.id});
    vt::sqlAsSuperuser("delete from public.empresa_onboarding where empresa_id = $1", {company.id});
    auto* wizard = qobject_cast<OnboardingPage*>(Navigator::createOnboarding(q(company.id), 1));
    ASSERT_TRUE(wizard);
    Navigator::instance()->resetTo(wizard);
    auto* continuar = wizard->findChild<QPushButton*>(QStringLiteral("continuarButton"));
    auto* voltar = wizard->findChild<QPushButton*>(QStringLiteral("voltarButton"));
    // Presses a button and waits until the wizard reports the action as finished. The connection
    // is made before the click, since the action may end inside it, and is cut afterwards, because
    // the lambda refers to a local that is gone once this call returns.
    auto pressionar = [&](QPushButton* b) {
        bool fim = false;
        auto c = QObject::connect(wizard, &OnboardingPage::acaoTerminou, [&] { fim = true; });
        QTest::mouseClick(b, Qt::LeftButton);
        vt::waitUntil([&] { return fim; }, "a acao do assistente");
        QObject::disconnect(c);
    };

    auto* empresa = qobject_cast<EmpresaPage*>(wizard->telaAtual());
    ASSERT_TRUE(empresa);
    vt::waitUntil([&] { return !empresa->carregando(); }, "a empresa carregar");
    // Step 1 has nothing to go back to.
    EXPECT_FALSE(voltar->isVisible());
    QTest::qWait(300); // past the cross-fade
    screenshot(window.get(), QStringLiteral("wizard_1_empresa"));

    // Nothing stored: refused.
    pressionar(continuar);
    EXPECT_EQ(wizard->etapa(), 1);
    EXPECT_EQ(vt::ScreenTest::message(), QStringLiteral("Salve os dados obrigatorios da empresa antes de continuar. A "
                                                        "logo pode ser adicionada depois."));

    // A change with the name blanked is not saved and keeps the step with the card's own error.
    empresa->campo(QStringLiteral("telefone"))->setText(QStringLiteral("(11) 98888-7777"));
    pressionar(continuar);
    EXPECT_EQ(wizard->etapa(), 1);
    EXPECT_NE(valor("select telefone from public.empresas where id = $1", {company.id}), "(11) 98888-7777");

    // Typed without "Salvar": "Continuar" saves it first; two quick presses move one step. The mode chosen
    // reaches the identity the main screen reads, with no new sign-in (it had been read before the change).
    AuthService auth;
    // Reads the identity while the mode is still CAMPO. Without this first read, the check after
    // the save could pass merely because nothing had been loaded earlier.
    const AcessoUsuario antes{vt::wait(auth.getEmpresaUsuarioLogado()), {}, {}};
    EXPECT_EQ(antes.modoOs(), QStringLiteral("CAMPO"));
    auto* modo = empresa->findChild<QComboBox*>(QStringLiteral("modoOs"));
    modo->setCurrentIndex(modo->findData(QStringLiteral("AMBOS")));
    empresa->campo(QStringLiteral("razao_social"))->setText(QStringLiteral("ÁGIL CLIMATIZAÇÃO"));
    empresa->campo(QStringLiteral("cpf_cnpj"))->setText(QStringLiteral("12.345.678/0001-90"));
    // The first click does not wait, so the second arrives while the first action may still be
    // running. Were both to count, the wizard would stand at step 3 and not 2.
    QTest::mouseClick(continuar, Qt::LeftButton);
    pressionar(continuar);
    vt::waitUntil([&] { return !wizard->ocupado(); }, "o assistente");
    EXPECT_EQ(wizard->etapa(), 2);
    EXPECT_EQ(valor("select razao_social || ' ' || cpf_cnpj || ' ' || telefone from public.empresas where id = $1",
                    {company.id}),
              "ÁGIL CLIMATIZAÇÃO 12.345.678/0001-90 (11) 98888-7777");
    const AcessoUsuario acesso{vt::wait(auth.getEmpresaUsuarioLogado()), {}, {}};
    EXPECT_EQ(acesso.modoOs(), QStringLiteral("AMBOS"));
    // AMBOS opens both modules, where BANCADA or CAMPO alone would open one.
    EXPECT_TRUE(acesso.canAccessIndex(modulos::kOsBancada));
    EXPECT_TRUE(acesso.canAccessIndex(modulos::kOrdensServico));
    EXPECT_EQ(valor("select etapa_atual::text from public.empresa_onboarding where empresa_id = $1", {company.id}),
              "2");
    QTest::qWait(300);
    screenshot(window.get(), QStringLiteral("wizard_2_campos_os"));

    pressionar(continuar);
    EXPECT_EQ(wizard->etapa(), 3);
    QTest::qWait(600);
    screenshot(window.get(), QStringLiteral("wizard_3_documentos"));
    // Going back is stored too: the saved step follows to 2, so a wizard reopened from the row
    // would start where the user left it.
    pressionar(voltar);
    EXPECT_EQ(wizard->etapa(), 2);
    EXPECT_EQ(valor("select etapa_atual::text from public.empresa_onboarding where empresa_id = $1", {company.id}),
              "2");
    // Two presses, each waited for: from step 2 to 3, then from 3 to 4.
    pressionar(continuar);
    pressionar(continuar);
    ASSERT_EQ(wizard->etapa(), 4);
    EXPECT_EQ(continuar->text(), QStringLiteral("Concluir"));
    EXPECT_TRUE(wizard->findChild<QPushButton*>(QStringLiteral("sozinhoButton"))->isVisible());
    EXPECT_TRUE(wizard->findChild<QWidget*>(QStringLiteral("avisoFuncionario"))->isVisible());
    QTest::qWait(600);
    screenshot(window.get(), QStringLiteral("wizard_4_funcionario"));

    // No configured employee yet: refused; one with a permission lets the wizard finish.
    pressionar(continuar);
    EXPECT_EQ(wizard->etapa(), 4);
    EXPECT_EQ(vt::ScreenTest::message(),
              QStringLiteral("Cadastre o funcionario e salve pelo menos uma permissao, ou use Pular por enquanto."));
    // The employee is written straight into the tables, as if registered elsewhere, and the wizard
    // has to find it when the button is pressed. The e-mail carries a random part so it does not
    // clash with rows of other runs.
    const std::string eu = valor("insert into public.empresa_usuarios (empresa_id, nome, email, cargo, perfil) values "
                                 "($1, 'TEC', 'tec-' || gen_random_uuid() || '@teste.local', 'Técnico', 'TECNICO') "
                                 "returning id::text",
                                 {company.id});
    vt::sqlAsSuperuser("insert into public.empresa_usuario_permissoes (empresa_usuario_id, permissao) values ($1, "
                       "'agenda_todos')",
                       {eu});
    // Finishing is recognised by the wizard being deleted as the main screen takes its place.
    // QPointer turns null at that moment, where a plain pointer would dangle.
    QPointer<OnboardingPage> vivo(wizard);
    QTest::mouseClick(continuar, Qt::LeftButton);
    ASSERT_TRUE(vt::waitUntil([&] { return !vivo; }, "o painel abrir")) << vt::ScreenTest::message().toStdString();
    // Boolean and step joined into one text: finished, with 4 as the last step.
    EXPECT_EQ(valor("select concluido::text || ' ' || etapa_atual from public.empresa_onboarding where empresa_id = $1",
                    {company.id}),
              "true 4");
}

// "Continuar" with the company name blanked on a 1280x720 screen: the name's error, far down the step, is brought
// into view above the button bar, its field takes the focus and the message bar says it.
TEST_F(EmpresaTelas, WizardBringsTheFirstErrorIntoViewAt1280x720)
{
    vt::sqlAsSuperuser("delete from public.empresa_onboarding where empresa_id = $1", {company.id});
    auto* wizard = qobject_cast<OnboardingPage*>(Navigator::createOnboarding(q(company.id), 1));
    ASSERT_TRUE(wizard);
    Navigator::instance()->resetTo(wizard);
    // Smaller than the fixture's 820 pixels in height, which is what pushes the name field down
    // behind the bar.
    window->resize(1280, 720);
    auto* empresa = qobject_cast<EmpresaPage*>(wizard->telaAtual());
    ASSERT_TRUE(empresa);
    vt::waitUntil([&] { return !empresa->carregando(); }, "a empresa carregar");
    QTest::qWait(300); // past the cross-fade
    QLineEdit* razao = empresa->campo(QStringLiteral("razao_social"));
    auto* erro = empresa->findChild<QLabel*>(QStringLiteral("razao_socialErro"));
    auto* barra = wizard->findChild<QWidget*>(QStringLiteral("barraOnboarding"));
    ASSERT_TRUE(razao && erro && barra);
    // The bar's top edge in window coordinates, the common scale for comparing it with widgets
    // that lie inside the scrolled step.
    const int topoDaBarra = barra->mapTo(window.get(), QPoint(0, 0)).y();
    // A precondition of the test: 16 pixels below the field, where the error line would begin, is
    // already past the bar's top. If the error were in view from the start, the checks below would
    // pass without any scrolling.
    ASSERT_GT(razao->mapTo(window.get(), QPoint(0, razao->height())).y() + 16, topoDaBarra)
        << "the line under the field should start under the bar";
    razao->clear();
    // Empties the message bar first, so that the text and kind checked at the end come from this
    // press.
    MessageBar::show(QString());

    bool fim = false;
    QObject::connect(wizard, &OnboardingPage::acaoTerminou, [&] { fim = true; });
    QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("continuarButton")), Qt::LeftButton);
    ASSERT_TRUE(vt::waitUntil([&] { return fim; }, "a acao do assistente"));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(); // the line shown takes its place once the layouts have run
    EXPECT_EQ(wizard->etapa(), 1);
    EXPECT_EQ(erro->text(), QStringLiteral("Informe a razão social"));
    EXPECT_TRUE(vt::visivelNaRolagem(erro));
    EXPECT_TRUE(vt::visivelNaRolagem(razao));
    // Being inside the scroll area's view is one condition; this one asks that the whole error
    // line, down to its bottom edge, ends at or above the bar.
    EXPECT_LE(erro->mapTo(window.get(), QPoint(0, erro->height())).y(), topoDaBarra) << "under the button bar";
    // QWidget::focusWidget() names the child that last took the focus even if the window is not
    // the active one, so the check also works where the test window never becomes active.
    EXPECT_EQ(window->focusWidget(), razao);
    EXPECT_EQ(vt::ScreenTest::message(), QStringLiteral("Informe a razão social"));
    EXPECT_EQ(MessageBar::lastKind(), MessageBar::Kind::Error);
    screenshot(window.get(), QStringLiteral("wizard_1280x720_razao_social_em_falta"));
}

// Every shown button of the wizard lies inside the window, and no two fields of the step overlap.
void conferirEtapaCabe(QWidget* janela, OnboardingPage* wizard, QSize tela)
{
    SCOPED_TRACE("etapa " + std::to_string(wizard->etapa()) + " em " + std::to_string(tela.width()) + "x" +
                 std::to_string(tela.height()));
    // Qt does not let a window be smaller than its contents' minimum size. A step that needs 760
    // pixels would leave a window asked to be 720 high at 760, and this is where it shows.
    EXPECT_LE(janela->height(), tela.height());
    EXPECT_LE(janela->width(), tela.width());
    // Which buttons are there depends on the step, so one that is missing or hidden is skipped.
    for (const char* nome : {"continuarButton", "voltarButton", "sozinhoButton", "sairButton"}) {
        auto* b = wizard->findChild<QPushButton*>(QString::fromLatin1(nome));
        if (!b || !b->isVisible())
            continue;
        const QRect r(b->mapTo(janela, QPoint(0, 0)), b->size());
        EXPECT_TRUE(janela->rect().contains(r)) << nome << " em " << r.y() << "+" << r.height();
        // Not squashed below its natural height (a text button in the bar is lower than the footer's).
        EXPECT_GE(b->height(), b->sizeHint().height()) << nome;
    }
    QList<QWidget*> campos;
    // Gathers the visible inputs, buttons and labels at every depth of the step, not only its
    // direct children.
    for (QWidget* w : wizard->telaAtual()->findChildren<QWidget*>()) {
        if (w->isVisible() && (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                               qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w)))
            campos.append(w);
    }
    for (int i = 0; i < campos.size(); ++i) {
        // Starting at i + 1 compares each pair once and no widget with itself: three fields give
        // three pairs.
        for (int j = i + 1; j < campos.size(); ++j) {
            QWidget* a = campos[i];
            QWidget* b = campos[j];
            // geometry() is relative to the parent, so only siblings can be compared. A label
            // inside a button also overlaps it by design and is passed over.
            if (a->isAncestorOf(b) || b->isAncestorOf(a) || a->parentWidget() != b->parentWidget())
                continue;
            // Rectangles that merely touch do not intersect in QRect: one 10 wide at x = 0 and
            // another at x = 10 pass, while x = 9 fails.
            EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                << a->metaObject()->className() << " " << a->objectName().toStdString() << " / "
                << b->metaObject()->className() << " " << b->objectName().toStdString();
        }
    }
}

TEST_F(EmpresaTelas, WizardFitsLaptopScreensAtEveryStep)
{
    // With a name stored, step 1 lets the wizard move on without typing anything.
    vt::sqlAsSuperuser("update public.empresas set razao_social = 'CABE NA TELA' where id = $1", {company.id});
    vt::sqlAsSuperuser("delete from public.empresa_onboarding where empresa_id = $1", {company.id});
    for (const QSize tela : {QSize(1366, 768), QSize(1280, 720)}) {
        // A new wizard for each size, started at step 1 whatever step the previous round left
        // saved.
        auto* wizard = qobject_cast<OnboardingPage*>(Navigator::createOnboarding(q(company.id), 1));
        ASSERT_TRUE(wizard);
        Navigator::instance()->resetTo(wizard);
        window->resize(tela);
        auto* continuar = wizard->findChild<QPushButton*>(QStringLiteral("continuarButton"));
        for (int etapa = 1; etapa <= OnboardingPage::kEtapas; ++etapa) {
            ASSERT_EQ(wizard->etapa(), etapa);
            // Only the step that shows the company page has a load to wait for here; on the others
            // the cast gives null.
            if (auto* empresa = qobject_cast<EmpresaPage*>(wizard->telaAtual()))
                vt::waitUntil([&] { return !empresa->carregando(); }, "a empresa carregar");
            QTest::qWait(400); // the step's load and cross-fade
            // Sized again because the window may have grown to fit a step's minimum size while it
            // loaded or faded in. The events then processed let the layouts settle before anything
            // is measured.
            window->resize(tela);
            QCoreApplication::processEvents();
            conferirEtapaCabe(window.get(), wizard, tela);
            screenshot(window.get(),
                       QStringLiteral("wizard_%1x%2_etapa_%3").arg(tela.width()).arg(tela.height()).arg(etapa));
            // The last step is measured but not pressed: with no configured employee, its button
            // would refuse to finish.
            if (etapa < OnboardingPage::kEtapas) {
                bool fim = false;
                auto c = QObject::connect(wizard, &OnboardingPage::acaoTerminou, [&] { fim = true; });
                QTest::mouseClick(continuar, Qt::LeftButton);
                vt::waitUntil([&] { return fim; }, "a acao do assistente");
                QObject::disconnect(c);
            }
        }
    }
}

TEST_F(EmpresaTelas, SavedStepIsClampedAndAloneFinishesWithoutEmployees)
{
    // A saved step outside the range is brought to the nearest valid one: 0 opens as 1 and, below,
    // 7 opens as 4.
    EXPECT_EQ(OnboardingPage(q(company.id), 0).etapa(), 1);
    auto* wizard = new OnboardingPage(q(company.id), 7);
    Navigator::instance()->resetTo(wizard);
    EXPECT_EQ(wizard->etapa(), 4);
    QPointer<OnboardingPage> vivo(wizard);
    // No employee was added in this test. This button finishes the wizard all the same, where
    // "Concluir" would refuse.
    QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("sozinhoButton")), Qt::LeftButton);
    ASSERT_TRUE(vt::waitUntil([&] { return !vivo; }, "o painel abrir"));
    EXPECT_EQ(valor("select concluido::text from public.empresa_onboarding where empresa_id = $1", {company.id}),
              "true");
}

TEST_F(EmpresaTelas, FirstEmployeeCountsOnlyActiveNonAdministratorsWithAPermission)
{
    OnboardingService s;
    const QString emp = q(company.id);
    // The answer has to be false before the first insert, or the cases below would prove nothing.
    EXPECT_FALSE(vt::wait(s.primeiroFuncionarioConfigurado(emp)));
    struct Caso
    {
        const char* cargo;
        const char* perfil;
        bool ativo;
        bool esperado;
    };
    // The order matters, as the rows of earlier cases stay in the table. The active administrator
    // and the inactive technician do not count, so the answer stays false until the active
    // salesperson makes it true. Put first, that case would make the other two fail.
    const Caso casos[] = {
        {"Admin", "ADMIN", true, false}, {"Técnico", "TECNICO", false, false}, {"Vendedor", "COMERCIAL", true, true}};
    for (const Caso& c : casos) {
        const std::string id =
            valor("insert into public.empresa_usuarios (empresa_id, nome, email, cargo, perfil, ativo) "
                  "values ($1, 'X', 'x-' || gen_random_uuid() || '@teste.local', $2, $3, $4) "
                  "returning id::text",
                  {company.id, c.cargo, c.perfil, c.ativo ? "true" : "false"});
        // All three get the same permission, which leaves the profile and the active flag as what
        // decides the outcome.
        vt::sqlAsSuperuser(
            "insert into public.empresa_usuario_permissoes (empresa_usuario_id, permissao) values ($1, 'agenda')",
            {id});
        EXPECT_EQ(vt::wait(s.primeiroFuncionarioConfigurado(emp)), c.esperado) << c.cargo;
    }
    EXPECT_TRUE(vt::wait(s.empresaEstaPronta(emp)));
    // A name made only of spaces counts as missing, so the company that was ready a moment ago no
    // longer is.
    vt::sqlAsSuperuser("update public.empresas set razao_social = '   ' where id = $1", {company.id});
    EXPECT_FALSE(vt::wait(s.empresaEstaPronta(emp)));
}

} // namespace
