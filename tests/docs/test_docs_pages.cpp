/*
 * Drives the settings screens and the PDF preview through their real widgets, found by object
 * name, then checks the result on the screen and in the backend's tables. A settings test usually
 * creates a company, signs a user in, puts the page in a host window and waits for loading to end
 * before it touches a field. Saves end later than the click that starts them, so a signal spy is
 * set up first and waited on before the stored row is read by direct SQL. The client, the queued
 * dialog answers and the last message are shared by the whole process, which is why the fixture
 * resets the session and the answers before each of its tests.
 */
#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/documento_config_service.h"
#include "core/form_config_service.h"
#include "core/tutorial_service.h"
#include "docs_backend_support.h"
#include "pages/documento_config_page.h"
#include "pages/form_field_config_page.h"
#include "pages/os_field_config_page.h"
#include "pages/pdf_document_preview_page.h"
#include "platform/pdf_layout.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/pdf_output.h"
#include "platform_ui/themed_dialog.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::string storedText(const std::string& empresaId, const std::string& column)
{
    const auto rows = vt::sqlAsSuperuser(
        "select " + column + "::text as v from public.empresa_documento_config where empresa_id = $1", {empresaId});
    return rows.empty() || rows[0]["v"].is_null() ? std::string("<none>") : rows[0]["v"].get<std::string>();
}

// Reads the company's switches past the client and its session. Without a row it gives an empty
// object, so looking for a key fails the same way whether the row or just the key is missing.
QJsonObject campos(const std::string& empresaId)
{
    const auto rows =
        vt::sqlAsSuperuser("select campos::text as c from public.empresa_os_config where empresa_id = $1", {empresaId});
    return rows.empty() ? QJsonObject()
                        : QJsonDocument::fromJson(QByteArray::fromStdString(rows[0]["c"].get<std::string>())).object();
}

// A host window with the message bar, as the main screen gives every page.
struct Host
{
    // Declared before the bar, which is built as its child. The window also becomes the page's
    // parent and deletes it, so tests create pages with new and never delete them; a page lives as
    // long as its Host.
    QWidget window;
    MessageBar* bar;
    explicit Host(QWidget* page, QSize size = QSize(1000, 800)) : bar(new MessageBar(&window))
    {
        page->setParent(&window);
        window.resize(size);
        page->resize(size);
        window.show();
        page->show();
    }
};

class DocsPages : public ::testing::Test
{
protected:
    // The order matters: the client has to exist before signing out, and the tutorials are marked
    // after the start has switched to a new support folder. Signing out drops a session left by an
    // earlier test, since the client outlives it.
    void SetUp() override
    {
        dt::startClient();
        dt::signOut();
        Dialogs::clearAnswers();
        for (const char* key : {"personalizacao_documentos", "config_formularios"})
            TutorialService::complete(QLatin1String(key));
    }
};

TEST_F(DocsPages, DocumentSettingsFollowTheTypingSaveAndRestoreAfterConfirmation)
{
    const vt::TestCompany company = vt::createCompany();
    dt::signIn(company.admin);
    // The fixture marked these while nobody was signed in; they are marked again now that there is
    // a user.
    for (const char* key : {"personalizacao_documentos", "config_formularios"})
        TutorialService::complete(QLatin1String(key));
    auto* page = new DocumentoConfigPage;
    Host host(page);
    ASSERT_TRUE(dt::waitUntil([&] { return !page->isLoading(); }));

    // The primary default is in the palette, the secondary and text defaults are not.
    EXPECT_TRUE(page->findChild<QAbstractButton*>(QStringLiteral("swatch_cor_primaria_1E3A8A"))->isChecked());
    for (auto* swatch : page->findChildren<QAbstractButton*>()) {
        if (swatch->objectName().startsWith(QStringLiteral("swatch_cor_secundaria"))) {
            EXPECT_FALSE(swatch->isChecked());
        }
    }

    auto* sample = page->findChild<DocumentSampleWidget*>(QStringLiteral("documentSample"));
    auto* titulo = page->findChild<QLineEdit*>(QStringLiteral("tituloOrcamentoEdit"));
    // Typed with blanks at both ends: the sample, and later the database, must hold the title
    // trimmed.
    titulo->clear();
    QTest::keyClicks(titulo, QStringLiteral("  Proposta comercial "));
    EXPECT_EQ(sample->settings().value(QStringLiteral("titulo_orcamento")).toString(),
              QStringLiteral("Proposta comercial"));
    EXPECT_TRUE(sample->showsLogo());
    page->findChild<QCheckBox*>(QStringLiteral("exibir_logoSwitch"))->click();
    EXPECT_FALSE(sample->showsLogo());
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("swatch_cor_secundaria_7C3AED")),
                      Qt::LeftButton);
    page->findChild<QLineEdit*>(QStringLiteral("tituloOsEdit"))->clear(); // an emptied title is saved empty

    // The spy must exist before the click, or a signal sent early would be missed. The signal's
    // first argument says whether the save succeeded.
    QSignalSpy saved(page, &DocumentoConfigPage::saveFinished);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("salvarButton")), Qt::LeftButton);
    ASSERT_TRUE(saved.wait(20000));
    EXPECT_TRUE(saved.first().first().toBool());
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Personalizacao salva."));
    EXPECT_EQ(storedText(company.id, "titulo_orcamento"), "Proposta comercial");
    EXPECT_EQ(storedText(company.id, "titulo_os"), "");
    EXPECT_EQ(storedText(company.id, "cor_secundaria"), "#7C3AED");
    EXPECT_EQ(storedText(company.id, "exibir_logo"), "false");
    EXPECT_EQ(storedText(company.id, "condicoes_comerciais"), ""); // not on the screen: kept as loaded

    // "Restaurar padrao" asks first; cancelling keeps everything.
    QSignalSpy restored(page, &DocumentoConfigPage::restoreFinished);
    // Answers are queued before the click that raises the question: 0 cancels here, and 1 confirms
    // further down.
    Dialogs::answerNext(0);
    const auto perguntas = Dialogs::askedForTests().size();
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("restaurarButton")), Qt::LeftButton);
    // The question may come after the click has returned, so the test waits for the list of
    // questions to grow beyond its size before the click. Only then does a restore count of zero
    // mean that cancelling stopped it.
    EXPECT_TRUE(vt::waitUntil([&] { return Dialogs::askedForTests().size() > perguntas; }, "a pergunta de restaurar"));
    EXPECT_EQ(restored.count(), 0);
    EXPECT_EQ(Dialogs::askedForTests().last(), QStringLiteral("Restaurar padrao"));
    EXPECT_EQ(storedText(company.id, "titulo_orcamento"), "Proposta comercial");

    Dialogs::answerNext(1);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("restaurarButton")), Qt::LeftButton);
    ASSERT_TRUE(restored.wait(20000));
    EXPECT_TRUE(restored.first().first().toBool());
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Padrao restaurado."));
    // The same page is refilled in place, so the pointers found earlier still serve. The defaults
    // must also reach the database: the title goes from "Proposta comercial" back to "Orcamento",
    // the secondary colour from #7C3AED to #E2E8F0.
    EXPECT_EQ(titulo->text(), QStringLiteral("Orcamento"));
    EXPECT_TRUE(sample->showsLogo());
    EXPECT_EQ(storedText(company.id, "titulo_orcamento"), "Orcamento");
    EXPECT_EQ(storedText(company.id, "cor_secundaria"), "#E2E8F0");
}

// Signed in as an employee instead of the administrator, the save is refused. The typed title must
// stay, and the button must be enabled again so that the user can retry.
TEST_F(DocsPages, ARefusedDocumentSaveIsReportedAndKeepsWhatWasTyped)
{
    vt::CompanyOptions options;
    options.employees.resize(1);
    const vt::TestCompany company = vt::createCompany(options);
    dt::signIn(company.employees[0]);
    auto* page = new DocumentoConfigPage;
    Host host(page);
    ASSERT_TRUE(dt::waitUntil([&] { return !page->isLoading(); }));
    auto* titulo = page->findChild<QLineEdit*>(QStringLiteral("tituloOrcamentoEdit"));
    titulo->clear();
    QTest::keyClicks(titulo, QStringLiteral("Sem direito"));

    QSignalSpy saved(page, &DocumentoConfigPage::saveFinished);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("salvarButton")), Qt::LeftButton);
    ASSERT_TRUE(saved.wait(20000));
    EXPECT_FALSE(saved.first().first().toBool());
    EXPECT_TRUE(MessageBar::lastText().startsWith(QStringLiteral("Erro ao salvar: ")))
        << MessageBar::lastText().toStdString();
    EXPECT_EQ(MessageBar::lastKind(), MessageBar::Kind::Error);
    EXPECT_EQ(titulo->text(), QStringLiteral("Sem direito"));
    EXPECT_TRUE(page->findChild<QPushButton*>(QStringLiteral("salvarButton"))->isEnabled());
    // No row at all, so the refused save left nothing behind, not even defaults.
    EXPECT_EQ(storedText(company.id, "titulo_orcamento"), "<none>");
}

// Checks both sides of each limit: 599 is the last narrow width and 600 the first stacked one, 899
// the last stacked and 900 the first wide. Nobody is signed in here, and loading must end all the
// same.
TEST_F(DocsPages, TheSampleMovesWithTheWidth)
{
    auto* page = new DocumentoConfigPage;
    Host host(page);
    ASSERT_TRUE(dt::waitUntil([&] { return !page->isLoading(); }));
    struct Case
    {
        int width;
        DocumentoConfigPage::Layout layout;
        bool buttonShown;
    };
    for (const Case& c :
         {Case{599, DocumentoConfigPage::Layout::Narrow, true}, Case{600, DocumentoConfigPage::Layout::Stacked, false},
          Case{899, DocumentoConfigPage::Layout::Stacked, false},
          Case{900, DocumentoConfigPage::Layout::Wide, false}}) {
        page->resize(c.width, 700);
        // Lets pending layout events run before the layout and the visibility are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(page->currentLayout(), c.layout) << c.width;
        EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("preVisualizarButton"))->isVisible(), c.buttonShown)
            << c.width;
        // The button and the sample take turns: the button shows only at the width where the
        // sample is hidden.
        EXPECT_EQ(page->findChild<DocumentSampleWidget*>(QStringLiteral("documentSample"))->isVisible(), !c.buttonShown)
            << c.width;
    }
    // Narrow, the sample opens in one of the application's dialogs: title inside, ribbon corner, "Fechar".
    page->resize(599, 700);
    QCoreApplication::processEvents();
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("preVisualizarButton")), Qt::LeftButton);
    auto* amostra = page->findChild<ThemedDialog*>(QStringLiteral("previewDialog"));
    ASSERT_NE(amostra, nullptr);
    EXPECT_EQ(amostra->title(), QStringLiteral("Pre-visualizacao"));
    EXPECT_TRUE(amostra->property("environmentRibbon").toBool());
    EXPECT_NE(amostra->findChild<DocumentSampleWidget*>(QStringLiteral("dialogSample")), nullptr);
    if (qEnvironmentVariableIsSet("VANTIRO_SCREENSHOT_DIR"))
        amostra->grab().save(qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR") + QStringLiteral("/documento_amostra.png"));
    ASSERT_EQ(amostra->buttons().size(), 1);
    EXPECT_EQ(amostra->buttons()[0]->text(), QStringLiteral("Fechar"));
    // Becomes null when the dialog is deleted, whereas the plain pointer would dangle. The wait
    // below therefore proves that closing destroys the dialog and doesn't just hide it.
    QPointer<ThemedDialog> vivo(amostra);
    QTest::mouseClick(amostra->buttons()[0], Qt::LeftButton);
    EXPECT_TRUE(dt::waitUntil([&] { return !vivo; }));
}

// An employee may flip a switch, but the company's copy is refused. The choice must hold on the
// device, in the widget and in what the service loads, while the company's row gets no such key.
TEST_F(DocsPages, ARefusedSwitchStaysOnTheDeviceAndSaysTheCompanyCopyWasNotStored)
{
    vt::CompanyOptions options;
    options.employees.resize(1);
    const vt::TestCompany company = vt::createCompany(options);
    dt::signIn(company.employees[0]);
    auto* page = new FormFieldConfigPage;
    Host host(page);
    ASSERT_TRUE(dt::waitUntil([&] { return !page->isLoading(); }));

    auto* custo = page->findChild<QCheckBox*>(QStringLiteral("campo_produtos_custo"));
    ASSERT_TRUE(custo->isChecked());
    QSignalSpy saved(page, &FormFieldConfigPage::saveFinished);
    custo->click();
    ASSERT_TRUE(saved.wait(20000));
    // The signal's second argument is the one that turns false when the company's copy isn't
    // stored.
    EXPECT_FALSE(saved.first().at(1).toBool());
    EXPECT_TRUE(MessageBar::lastText().startsWith(
        QStringLiteral("Salvo neste aparelho. Nao foi possivel salvar para a empresa: ")))
        << MessageBar::lastText().toStdString();
    // Leaves time for a late reaction to the refusal, so that a switch flipped back after the
    // signal would be caught.
    QTest::qWait(200);
    EXPECT_FALSE(custo->isChecked());
    EXPECT_FALSE(dt::run(FormConfigService::load(QStringLiteral("produtos"))).value(QStringLiteral("custo")).toBool());
    EXPECT_FALSE(campos(company.id).contains(QStringLiteral("produtos_custo")));
}

// With the backend stopped, flipping and restoring still change the device copy; the screens say that the
// company's copy was not stored, and a later visit (still offline) shows what was chosen.
TEST_F(DocsPages, SwitchesFlippedWithTheBackendStoppedKeepTheirDeviceValue)
{
    const vt::TestCompany company = vt::createCompany();
    dt::signIn(company.admin);
    (void)dt::run(FormConfigService::load(QStringLiteral("produtos"))); // remembers the company for offline use

    // The same session on a client whose backend no longer answers.
    QTcpServer closed;
    // Listening for a moment gets a free port from the system. Its number is read before closing,
    // since a closed server has none, and afterwards nothing answers there.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // A copy, not a reference, so the working options survive the second initialize and can be put
    // back at the end.
    const sb::ClientOptions online = sb::SupabaseClient::instance().options();
    sb::ClientOptions stopped = online;
    stopped.url = QStringLiteral("https://localhost:%1").arg(closed.serverPort());
    // Shorter than the usual 20 seconds, so that a request that hangs fails well within the waits
    // below.
    stopped.timeoutMs = 3000;
    closed.close();
    sb::SupabaseClient::initialize(stopped);
    AuthService::clearCache();
    // The new client must still hold the session; otherwise the pages would be tested signed out
    // instead of offline.
    ASSERT_TRUE(sb::SupabaseClient::instance().auth().currentSession());
    const QString aviso = QStringLiteral("Salvo neste aparelho. Nao foi possivel salvar para a empresa: ");
    {
        // Each visit has its own block: the Host deletes the page at the closing brace, so the
        // next page has to load its values again instead of sharing widgets.
        auto* page = new FormFieldConfigPage;
        Host host(page);
        ASSERT_TRUE(dt::waitUntil([&] { return !page->isLoading(); }));
        QSignalSpy saved(page, &FormFieldConfigPage::saveFinished);
        page->findChild<QCheckBox*>(QStringLiteral("campo_clientes_email"))->click();
        page->findChild<QCheckBox*>(QStringLiteral("campo_os_marca"))->click();
        // Two switches were flipped, and both saves must have reported before the message and the
        // widgets are checked.
        ASSERT_TRUE(dt::waitUntil([&] { return saved.count() >= 2; }));
        EXPECT_TRUE(MessageBar::lastText().startsWith(aviso)) << MessageBar::lastText().toStdString();
        EXPECT_FALSE(page->findChild<QCheckBox*>(QStringLiteral("campo_clientes_email"))->isChecked());
    }
    {
        auto* page = new OsFieldConfigPage;
        Host host(page, QSize(700, 900));
        ASSERT_TRUE(dt::waitUntil([&] { return !page->isLoading(); }));
        // Flipped on the other screen: the two screens share this field, and its device value
        // carries over.
        EXPECT_FALSE(page->findChild<QCheckBox*>(QStringLiteral("campo_os_marca"))->isChecked());
        QSignalSpy reset(page, &OsFieldConfigPage::resetFinished);
        Dialogs::answerNext(1);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("restaurarButton")), Qt::LeftButton);
        ASSERT_TRUE(reset.wait(20000));
        EXPECT_TRUE(MessageBar::lastText().startsWith(aviso)) << MessageBar::lastText().toStdString();
        EXPECT_TRUE(page->findChild<QCheckBox*>(QStringLiteral("campo_os_marca"))->isChecked());
    }
    {
        auto* page = new FormFieldConfigPage;
        Host host(page);
        ASSERT_TRUE(dt::waitUntil([&] { return !page->isLoading(); }));
        // Restoring the service order screen brought back its own field only. The customer's
        // email, flipped off in the first visit, stays off.
        EXPECT_FALSE(page->findChild<QCheckBox*>(QStringLiteral("campo_clientes_email"))->isChecked());
        EXPECT_TRUE(page->findChild<QCheckBox*>(QStringLiteral("campo_os_marca"))->isChecked());
    }
    // The client belongs to the whole process, so later tests would otherwise talk to the closed
    // port.
    sb::SupabaseClient::initialize(online);
    AuthService::clearCache();
    // Neither the flips nor the restore reached the company: there is no row, or it lacks this
    // key.
    EXPECT_TRUE(campos(company.id).isEmpty() || !campos(company.id).contains(QStringLiteral("clientes_email")));
}

TEST_F(DocsPages, FormSwitchesSaveAsTheyAreFlippedAndEachTabRestoresAlone)
{
    const vt::TestCompany company = vt::createCompany();
    dt::signIn(company.admin);
    auto* page = new FormFieldConfigPage;
    Host host(page);
    ASSERT_TRUE(dt::waitUntil([&] { return !page->isLoading(); }));

    // This switch starts off, unlike the others tested here, which start on.
    EXPECT_FALSE(page->findChild<QCheckBox*>(QStringLiteral("campo_vendaRapida_permitirServicos"))->isChecked());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("subtitulo_vendaRapida_permitirServicos"))->text(),
              QStringLiteral("Permite adicionar serviços do catálogo junto com os produtos."));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("subtitulo_os_marca"))->text(),
              QStringLiteral("Marca do equipamento."));

    QSignalSpy saved(page, &FormFieldConfigPage::saveFinished);
    // The second click comes before the first save can have ended, so both changes must survive:
    // the later write may not put back the older value of the first field.
    page->findChild<QCheckBox*>(QStringLiteral("campo_produtos_custo"))->click();
    page->findChild<QCheckBox*>(QStringLiteral("campo_produtos_fotos"))->click(); // while the first is in flight
    page->findChild<QCheckBox*>(QStringLiteral("campo_clientes_email"))->click();
    ASSERT_TRUE(dt::waitUntil([&] { return saved.count() >= 2; }));
    // Three switches were flipped but the wait ends at two signals; the pause gives a save still
    // under way time to reach the table before it is read.
    QTest::qWait(300);
    QJsonObject stored = campos(company.id);
    // Compared with an explicit false: a missing key gives an undefined value, which differs from
    // false, so the test also proves that the key was written.
    EXPECT_EQ(stored.value(QStringLiteral("produtos_custo")), QJsonValue(false));
    EXPECT_EQ(stored.value(QStringLiteral("produtos_fotos")), QJsonValue(false));
    EXPECT_EQ(stored.value(QStringLiteral("clientes_email")), QJsonValue(false));
    // The eye beside the field follows the switch through a property of its own.
    EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("olho_produtos_custo"))->property("visivel").toBool());

    QSignalSpy reset(page, &FormFieldConfigPage::resetFinished);
    Dialogs::answerNext(1);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("restaurar_produtos")), Qt::LeftButton);
    ASSERT_TRUE(reset.wait(20000));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Configuração restaurada."));
    EXPECT_TRUE(page->findChild<QCheckBox*>(QStringLiteral("campo_produtos_custo"))->isChecked());
    stored = campos(company.id);
    // Restoring writes the default as true instead of dropping the key.
    EXPECT_EQ(stored.value(QStringLiteral("produtos_custo")), QJsonValue(true));
    EXPECT_EQ(stored.value(QStringLiteral("clientes_email")), QJsonValue(false)); // the other tab untouched
}

// The same round trip on the service order screen, one switch at a time: flip, check the table,
// restore after confirming, check again.
TEST_F(DocsPages, ServiceOrderSwitchesSaveAndRestore)
{
    const vt::TestCompany company = vt::createCompany();
    dt::signIn(company.admin);
    auto* page = new OsFieldConfigPage;
    Host host(page, QSize(700, 900));
    ASSERT_TRUE(dt::waitUntil([&] { return !page->isLoading(); }));
    QSignalSpy saved(page, &OsFieldConfigPage::saveFinished);
    page->findChild<QCheckBox*>(QStringLiteral("campo_os_diagnostico"))->click();
    ASSERT_TRUE(saved.wait(20000));
    // Stored under the bare field name, without a prefix such as the "produtos_" and "clientes_"
    // of the other tabs' keys.
    EXPECT_EQ(campos(company.id).value(QStringLiteral("diagnostico")), QJsonValue(false));

    QSignalSpy reset(page, &OsFieldConfigPage::resetFinished);
    Dialogs::answerNext(1);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("restaurarButton")), Qt::LeftButton);
    ASSERT_TRUE(reset.wait(20000));
    EXPECT_TRUE(page->findChild<QCheckBox*>(QStringLiteral("campo_os_diagnostico"))->isChecked());
    EXPECT_EQ(campos(company.id).value(QStringLiteral("diagnostico")), QJsonValue(true));
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Configuração restaurada."));
}

// Each part is trimmed, and absent or blank ones are left out before joining, so no separator is
// left hanging. "  Ana ", "11 1234" and an empty email give "Ana", a bullet with two spaces on
// each side, then "11 1234".
TEST(PdfPreview, ContactSummaryDropsMissingAndBlankContacts)
{
    struct Case
    {
        std::optional<QString> nome, telefone, email;
        QString expected;
    };
    const std::optional<QString> none;
    for (const Case& c :
         {Case{none, none, none, QString()},
          Case{QStringLiteral(" "), QStringLiteral(""), QStringLiteral("  "), QString()},
          Case{none, QStringLiteral("(11) 9999-0000"), none, QStringLiteral("(11) 9999-0000")},
          Case{QStringLiteral("  Ana "), QStringLiteral("11 1234"), QStringLiteral(""),
               QStringLiteral("Ana  \u2022  11 1234")},
          Case{QStringLiteral("Ana"), none, QStringLiteral("a@b.com"), QStringLiteral("Ana  \u2022  a@b.com")}})
        EXPECT_EQ(PdfDocumentPreviewPage::contactSummary(c.nome, c.telefone, c.email), c.expected);
}

// Follows one document from rendering to a saved file: loading, the share control at two widths,
// both ways to share, and a write that fails.
TEST(PdfPreview, ShowsTheDocumentAndSharesItUnderItsFileName)
{
    pdf::Document doc;
    doc.add(pdf::text(QStringLiteral("Recibo de teste"), pdf::Font(14, true)));
    const QByteArray bytes = doc.render().bytes;

    PdfDocumentPreviewPage page(QStringLiteral("OS 42"), QStringLiteral("os_42.pdf"), bytes, QStringLiteral("Ana"),
                                std::nullopt, std::nullopt);
    page.resize(800, 900);
    page.show();
    // Loading may go on after the constructor returns, so the page count is read only once the
    // document is ready.
    ASSERT_TRUE(dt::waitUntil([&] { return page.document()->status() == QPdfDocument::Status::Ready; }));
    EXPECT_EQ(page.document()->pageCount(), 1);
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("contatoLabel"))->text(), QStringLiteral("Ana"));

    // 599 wide: the icon; 600: the labelled button.
    page.resize(599, 900);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.findChild<QToolButton*>(QStringLiteral("compartilharIconButton"))->isVisible());
    EXPECT_FALSE(page.findChild<QPushButton*>(QStringLiteral("compartilharButton"))->isVisible());
    page.resize(600, 900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.findChild<QToolButton*>(QStringLiteral("compartilharIconButton"))->isVisible());
    EXPECT_TRUE(page.findChild<QPushButton*>(QStringLiteral("compartilharButton"))->isVisible());

    QTemporaryDir dir;
    QStringList suggested;
    // Takes the place of the save dialog: it records the suggested name and answers a path in the
    // temporary folder.
    PdfOutput::setSavePathChooserForTests([&](const QString& name) {
        suggested.append(name);
        return dir.filePath(name);
    });
    QSignalSpy shared(&page, &PdfDocumentPreviewPage::shareFinished);
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("compartilharButton")), Qt::LeftButton);
    // The signal may come during the click itself, and a wait sees only later ones, so the count
    // is checked first. It adds up over the test, hence the growing limits 0, 1 and 2.
    ASSERT_TRUE(shared.count() > 0 || shared.wait(5000));
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("compartilharAcaoButton")), Qt::LeftButton);
    ASSERT_TRUE(shared.count() > 1 || shared.wait(5000));
    // Both buttons must suggest the document's own file name, and the file must hold the rendered
    // bytes unchanged.
    EXPECT_EQ(suggested, QStringList({QStringLiteral("os_42.pdf"), QStringLiteral("os_42.pdf")}));
    QFile file(dir.filePath(QStringLiteral("os_42.pdf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);

    // A file that cannot be written is reported.
    PdfOutput::setSavePathChooserForTests([](const QString&) { return QStringLiteral("/nonexistent/dir/x.pdf"); });
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("compartilharButton")), Qt::LeftButton);
    ASSERT_TRUE(shared.count() > 2 || shared.wait(5000));
    EXPECT_TRUE(MessageBar::lastText().startsWith(QStringLiteral("Nao foi possivel compartilhar: ")));
    // The chooser is kept for the whole process, so it is cleared before the test ends and later
    // tests don't get this one's path.
    PdfOutput::setSavePathChooserForTests({});
}

} // namespace
