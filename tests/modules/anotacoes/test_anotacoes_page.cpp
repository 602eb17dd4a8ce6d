// The notes board against the test backend: a note written and shared by the administrator is seen by a
// colleague, who cannot open it; a title of blanks is refused; a double press stores one note; the grid's
// columns follow the width; the form in the application's look.
#include "dialog_look.h"
#include "erros_que_somem.h"
#include "screen_test.h"

#include "anotacoes/anotacao_form_dialog.h"
#include "anotacoes/anotacoes_page.h"
#include "core/tutorial_service.h"
#include "platform_ui/dialogs.h"
#include "widgets/app_tutorial.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>

#include <string>
#include <vector>

namespace {

// Drives the real notes page and its form against the test database, checking both what the
// widgets show and what is stored. A test usually signs in with entrar(), opens the page with
// abrir() and gets a dialog from formulario(). Saving and reloading finish later through the event
// loop, so results are read only after vt::wait or vt::waitUntil. Direct SQL stands in for changes
// made elsewhere and confirms the stored rows independently of the page's list.
class AnotacoesScreen : public vt::ScreenTest
{
protected:
    vt::CompanyOptions companyOptions() const override
    {
        return {.employees = {{.perfil = "TECNICO", .nome = "CARLOS TECNICO"}}};
    }

    // The tutorial is marked as completed after signing in and before a page is built, so that it
    // does not come up over the board under test.
    void entrar(const vt::TestUser& u)
    {
        signIn(u);
        TutorialService::complete(QStringLiteral("anotacoes"));
    }

    // Returns once a load has finished, so callers can read the list straight away. The width is a
    // parameter because the number of grid columns depends on it.
    std::unique_ptr<AnotacoesPage> abrir(int largura = 1000)
    {
        auto p = std::make_unique<AnotacoesPage>();
        p->resize(largura, 700);
        p->show();
        QSignalSpy carregou(p.get(), &AnotacoesPage::carregamentoConcluido);
        vt::waitUntil([&] { return carregou.count() > 0; }, "anotacoes carregadas");
        return p;
    }

    // Without a nota the form opens for a new note; with one it opens for editing. The page hands
    // out the dialog through its formularioAberto signal, and the QPointer turns null if the
    // dialog is destroyed, which lets callers test whether it still exists.
    QPointer<AnotacaoFormDialog> formulario(AnotacoesPage* p, std::optional<QJsonObject> nota = {})
    {
        QPointer<AnotacaoFormDialog> form;
        auto conn = QObject::connect(p, &AnotacoesPage::formularioAberto, [&form](AnotacaoFormDialog* f) { form = f; });
        p->abrirFormulario(std::move(nota));
        vt::waitUntil([&] { return !form.isNull(); }, "formulario aberto");
        // The lambda holds a reference to the local form. Left connected, it would write to a dead
        // variable when the page next opened a form.
        QObject::disconnect(conn);
        return form;
    }

    // Counts as superuser across all authors of the company, so a note that the page filters out
    // or has not yet reloaded is still counted.
    int notasNoBanco()
    {
        return std::stoi(
            vt::sqlAsSuperuser("select count(*)::text as n from anotacoes where empresa_id = $1", {company.id})[0]["n"]
                .get<std::string>());
    }
};

TEST_F(AnotacoesScreen, ANoteSharedByTheAdministratorIsSeenByAColleague)
{
    entrar(company.admin);
    auto page = abrir(1300);
    ASSERT_TRUE(page->podeCriar());
    auto form = formulario(page.get());
    ASSERT_TRUE(form);
    form->campoTitulo()->setText(QStringLiteral("peça em falta"));
    form->campoConteudo()->setPlainText(QStringLiteral("comprar capacitor 35uF"));
    form->compartilhar()->setChecked(true);
    form->escolherCor(QStringLiteral("#DBEAFE"));
    vt::screenshot(form, QStringLiteral("anotacoes_formulario"));
    vt::wait(form->salvar());
    // The message alone is not enough: the list may still be reloading, and the checks below read
    // it. Both conditions must hold together.
    vt::waitUntil([&] { return message() == QStringLiteral("Anotacao criada.") && !page->carregando(); },
                  "anotacao criada");
    ASSERT_EQ(page->notasFiltradas().size(), 1);
    const QJsonObject salva = page->notasFiltradas().first();
    // Typed in lower case and stored in capitals, accented letters included: "peça" becomes
    // "PEÇA", and "35uF" in the text becomes "35UF".
    EXPECT_EQ(salva.value("titulo").toString(), QStringLiteral("PEÇA EM FALTA"));
    EXPECT_EQ(salva.value("conteudo").toString(), QStringLiteral("COMPRAR CAPACITOR 35UF"));
    EXPECT_EQ(salva.value("cor").toString(), QStringLiteral("#DBEAFE"));
    EXPECT_EQ(page->colunasGrade(), 4);
    vt::screenshot(page.get(), QStringLiteral("anotacoes_admin"));
    // The administrator's page is destroyed before the session changes, so it cannot go on working
    // under the colleague's sign-in.
    page.reset();

    entrar(company.employees[0]);
    auto colega = abrir(900);
    ASSERT_EQ(colega->notasFiltradas().size(), 1);
    EXPECT_EQ(colega->notasFiltradas().first().value("autor").toObject().value("nome").toString(),
              vt::q(company.admin.nome));
    // The only visible note is shared and written by someone else, so the private filter leaves
    // nothing.
    colega->setFiltro(AnotacoesRegras::Filtro::Privadas);
    EXPECT_TRUE(colega->notasFiltradas().isEmpty());
    colega->setFiltro(AnotacoesRegras::Filtro::Empresa);
    // The search ignores case and the surrounding blanks, and it looks in the content: "capacitor"
    // occurs in "COMPRAR CAPACITOR 35UF" but not in the title "PEÇA EM FALTA".
    colega->campoBusca()->setText(QStringLiteral("  capacitor "));
    ASSERT_EQ(colega->notasFiltradas().size(), 1);
    // The same grid had 4 columns at a width of 1300 and has 3 at 900.
    EXPECT_EQ(colega->colunasGrade(), 3);
    // Someone else's note opens nothing.
    bool abriu = false;
    QObject::connect(colega.get(), &AnotacoesPage::formularioAberto, [&abriu] { abriu = true; });
    colega->tocar(colega->notasFiltradas().first());
    // There is no event to wait for when nothing should happen, so a fixed pause gives a late
    // opening time to show itself.
    QTest::qWait(100);
    EXPECT_FALSE(abriu);
    vt::screenshot(colega.get(), QStringLiteral("anotacoes_colega"));
}

// The title row's help shows the tutorial although it was seen, and its refresh reads the board again.
TEST_F(AnotacoesScreen, TheTitleRowShowsTheTutorialAgainAndReadsTheBoardAgain)
{
    entrar(company.admin);
    auto page = abrir();
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("tutorialAnotacoes")), Qt::LeftButton);
    AppTutorialDialog* tutorial = nullptr;
    // The assertion stops the test if no dialog appears, since tutorial would still be null when
    // used below.
    ASSERT_TRUE(vt::waitUntil([&] { return (tutorial = vt::filhoVisivel<AppTutorialDialog>(page.get())) != nullptr; },
                              "o tutorial"));
    EXPECT_EQ(tutorial->windowTitle(), QStringLiteral("Como usar as anotações"));
    tutorial->reject();

    auto* atualizar = page->findChild<QToolButton*>(QStringLiteral("atualizarAnotacoes"));
    // Created after abrir() has returned, so the initial load is not counted and only the refresh
    // can satisfy the wait.
    QSignalSpy carregou(page.get(), &AnotacoesPage::carregamentoConcluido);
    QTest::mouseClick(atualizar, Qt::LeftButton);
    EXPECT_FALSE(atualizar->isEnabled()); // no second load while one runs
    ASSERT_TRUE(vt::waitUntil([&] { return carregou.count() > 0; }, "anotacoes relidas"));
    EXPECT_TRUE(atualizar->isEnabled());
}

// The title's error goes as soon as a title is typed, not at the next save.
TEST_F(AnotacoesScreen, AFieldsErrorGoesOnceTheFieldIsValid)
{
    entrar(company.admin);
    auto page = abrir();
    // The row pairs the input that brings up the error, three blanks, with the one that clears it,
    // "ligar".
    const std::vector<vt::CampoComErro> tabela = {
        {"nota", "tituloErro", "Informe o título.", vt::digitar("tituloAnotacao", "   "),
         vt::digitar("tituloAnotacao", "ligar")},
    };
    vt::errosSomemAoCorrigir(
        tabela, [&](const std::string&) { return formulario(page.get()).data(); },
        [](const std::string&, QWidget* w) { vt::wait(static_cast<AnotacaoFormDialog*>(w)->salvar()); },
        [](const std::string&, QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    // The only save attempted had a blank title, and the correction is typed but never saved, so
    // the table stays empty.
    EXPECT_EQ(notasNoBanco(), 0);
}

TEST_F(AnotacoesScreen, BlankTitleIsRefusedAndADoublePressStoresOnce)
{
    entrar(company.admin);
    auto page = abrir();
    auto form = formulario(page.get());
    form->campoTitulo()->setText(QStringLiteral("   "));
    vt::wait(form->salvar());
    EXPECT_EQ(form->erroTitulo(), QStringLiteral("Informe o título."));
    EXPECT_EQ(notasNoBanco(), 0);

    form->campoTitulo()->setText(QStringLiteral("retornar cliente"));
    // Both calls are made before the event loop runs again, so the second arrives while the first
    // is still pending, as with a double press. Waiting for both before counting ensures that a
    // second insert would show up.
    auto primeira = form->salvar();
    auto segunda = form->salvar();
    vt::wait(std::move(segunda));
    vt::wait(std::move(primeira));
    vt::waitUntil([&] { return !page->carregando() && page->notasFiltradas().size() == 1; }, "lista recarregada");
    EXPECT_EQ(notasNoBanco(), 1);
    const QJsonObject n = page->notasFiltradas().first();
    EXPECT_EQ(n.value("conteudo").toString(), QString());
    EXPECT_FALSE(n.value("compartilhada").toBool());

    // Edited through its form and pinned.
    auto edit = formulario(page.get(), n);
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->editando());
    // No colour was chosen when the note was created, so the form shows the default one.
    EXPECT_EQ(edit->corEscolhida(), QStringLiteral("#FFF7CC"));
    edit->fixar()->setChecked(true);
    vt::wait(edit->salvar());
    vt::waitUntil([&] { return message() == QStringLiteral("Anotacao atualizada."); }, "anotacao atualizada");
    EXPECT_EQ(vt::sqlAsSuperuser("select fixada::text from anotacoes where empresa_id = $1", {company.id})[0]["fixada"],
              "true");
}

// A note removed elsewhere (its author on another computer) is neither "updated" nor "deleted" here: the
// message says it no longer exists, the form keeps what was typed, and the list reloads without it.
TEST_F(AnotacoesScreen, EditAndDeleteOfANoteRemovedElsewhereSayItIsGone)
{
    vt::sqlAsSuperuser("insert into anotacoes (empresa_id, autor_id, titulo) values ($1, $2, 'A'), ($1, $2, 'B')",
                       {company.id, company.admin.empresaUsuarioId});
    entrar(company.admin);
    auto page = abrir();
    ASSERT_EQ(page->notasFiltradas().size(), 2);
    // Yields an empty object when no listed note has the title.
    auto nota = [&](const char* titulo) {
        for (const QJsonObject& n : page->notasFiltradas())
            if (n.value("titulo").toString() == QLatin1String(titulo))
                return n;
        return QJsonObject();
    };
    // Both notes are copied while they still exist. The steps below act on these copies after the
    // rows are gone, as a page with an outdated list would.
    const QJsonObject a = nota("A");
    const QJsonObject b = nota("B");

    vt::sqlAsSuperuser("delete from anotacoes where id = $1", {b.value("id").toString().toStdString()});
    // The reply to the next dialog has to be set before excluir() starts, because the test then
    // waits for the deletion to end.
    Dialogs::answerNext(1);
    vt::wait(page->excluir(b));
    EXPECT_EQ(message(), QStringLiteral("Erro ao excluir anotacao: Esta anotação não existe mais."));
    vt::waitUntil([&] { return !page->carregando() && page->notasFiltradas().size() == 1; }, "lista sem B");

    vt::sqlAsSuperuser("delete from anotacoes where id = $1", {a.value("id").toString().toStdString()});
    auto edit = formulario(page.get(), a);
    ASSERT_TRUE(edit);
    edit->campoConteudo()->setPlainText(QStringLiteral("texto novo"));
    vt::wait(edit->salvar());
    EXPECT_EQ(message(), QStringLiteral("Erro ao salvar anotacao: Esta anotação não existe mais."));
    // Checked again because a form that closed and was destroyed on saving would have left this
    // pointer null, and the lines below use it.
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->isVisible());
    // The failed save must also end the saving state, or the form would stay on screen as if still
    // busy.
    EXPECT_FALSE(edit->salvando());
    // Compared in lower case, so the check is about the text being kept and not about its
    // capitalisation.
    EXPECT_EQ(edit->campoConteudo()->toPlainText().toLower(), QStringLiteral("texto novo"));
    vt::waitUntil([&] { return !page->carregando() && page->notasFiltradas().isEmpty(); }, "lista sem A");
    edit->reject();
}

// New or edited, the form shows its title inside, the environment ribbon and the theme's buttons.
TEST_F(AnotacoesScreen, TheFormIsAThemedDialogUnderTheRibbon)
{
    const AnotacoesRegras::Usuario eu{vt::q(company.admin.authUserId), vt::q(company.id), vt::q(company.admin.nome)};
    const QJsonObject nota{{"id", "1"}, {"titulo", "RETORNAR CLIENTE"}, {"cor", "#DBEAFE"}};
    const QStringList botoes{QStringLiteral("Cancelar"), QStringLiteral("Salvar anotação")};
    // Each entry builds the form directly, without a page or a sign-in. Passing std::nullopt or a
    // nota is what separates "Nova anotação" from "Editar anotação", while both must offer the
    // same two buttons.
    vt::expectThemedDialogs(QStringLiteral("anotacoes_tema_"),
                            {{"nova", [&](QWidget* p) { return new AnotacaoFormDialog(eu, std::nullopt, p); },
                              QStringLiteral("Nova anotação"), botoes},
                             {"edicao", [&](QWidget* p) { return new AnotacaoFormDialog(eu, nota, p); },
                              QStringLiteral("Editar anotação"), botoes}});
}

} // namespace
