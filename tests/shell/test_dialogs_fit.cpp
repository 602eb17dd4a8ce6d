// Every dialog keeps within a laptop's screen (run once as 1366x768 and once as 1280x720, set by the offscreen
// platform's screen file): the window inside the available area and each of its buttons on screen, the body
// scrolling instead. The dialogs a screen opens are opened through it, the others made as their screens make them.
#include "app_modules.h"
#include "dialog_look.h"
#include "screen_test.h"

#include "bancada/bancada_entrada_dialog.h"
#include "contratos/contratos_dialogs.h"
#include "core/tutorial_service.h"
#include "financeiro/despesas_page.h"
#include "ordens/ordens_servico_page.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/themed_dialog.h"
#include "privacidade/privacidade_dialogos.h"
#include "widgets/app_tutorial.h"
#include "widgets/assinatura_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include <functional>
#include <memory>

namespace {

// The primary screen's area in global coordinates, less whatever the system reserves, such as a
// taskbar. The main window is sized to it and the dialogs are measured against it.
QRect livre()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The newest visible dialog other than `exceto`, once one shows.
QDialog* dialogoAberto(const QSet<QDialog*>& antes)
{
    // Stays null if the wait times out. The result of the wait is dropped here because
    // conferirNaTela turns the null into a failure that carries the dialog's name.
    QDialog* achado = nullptr;
    (void)vt::waitUntil(
        [&] {
            // The loop does not stop at the first hit: if two new dialogs are visible, the last
            // one Qt lists is kept.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && !antes.contains(d))
                    achado = d;
            return achado != nullptr;
        },
        "um dialogo aberto");
    return achado;
}

// Taken before a dialog is opened, so that dialogoAberto can tell the new one from those already
// showing.
QSet<QDialog*> abertos()
{
    QSet<QDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
            out.insert(d);
    return out;
}

// The window within the screen, every shown button inside the window and the screen.
void conferirNaTela(QDialog* d, const QString& nome)
{
    SCOPED_TRACE(nome.toStdString());
    // Returns from this function only, so the caller goes on to its next dialog.
    ASSERT_NE(d, nullptr);
    // Pending show and layout events have to run before any geometry is read.
    QApplication::processEvents();
    const QRect tela = livre();
    // frameGeometry includes the title bar and borders, which geometry would leave out.
    EXPECT_TRUE(tela.contains(d->frameGeometry()))
        << "janela " << d->frameGeometry().y() << "+" << d->frameGeometry().height() << " na tela de " << tela.height();
    int botoes = 0;
    // Hidden buttons, buttons of another window nested under this one and buttons without text are
    // not measured.
    for (QPushButton* b : d->findChildren<QPushButton*>()) {
        if (!b->isVisible() || b->window() != d || b->text().isEmpty())
            continue;
        // A button inside a scrolling body may lie below the fold; the row at the bottom never does.
        bool rola = false;
        for (QWidget* w = b->parentWidget(); w && w != d; w = w->parentWidget())
            rola = rola || qobject_cast<QScrollArea*>(w);
        if (rola)
            continue;
        // Two coordinate systems: global for the comparison with the screen, the dialog's own for
        // the comparison with its rect.
        const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
        EXPECT_TRUE(tela.contains(r)) << b->text().toStdString() << " em y=" << r.y();
        EXPECT_TRUE(d->rect().contains(QRect(b->mapTo(d, QPoint(0, 0)), b->size()))) << b->text().toStdString();
        ++botoes;
    }
    // Without this, a dialog whose buttons were all skipped above would pass unmeasured.
    EXPECT_GT(botoes, 0) << "nenhum botao visivel";
    // With an available area of 1366 by 768, "alto" is saved under the name dialogo_1366x768_alto.
    vt::screenshot(d, QStringLiteral("dialogo_%1x%2_%3").arg(tela.width()).arg(tela.height()).arg(nome));
}

// Makes three passes, so a dialog that appears when another is rejected is caught by the next one.
// The wait at the end runs the event loop, letting code that was waiting for an answer continue.
void fecharTodos()
{
    for (int volta = 0; volta < 3; ++volta)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                d->reject();
    QTest::qWait(50);
}

class DialogosNaTela : public vt::ScreenTest
{
protected:
    static void SetUpTestSuite()
    {
        vt::initOfflineScreenTest();
        registerAppModules();
    }

    void SetUp() override
    {
        ScreenTest::SetUp();
        // The main window as a user has it: the whole screen.
        janela = std::make_unique<QWidget>();
        janela->setGeometry(livre());
        janela->show();
        // Marked as done beforehand: a tutorial opening over the form would be a new dialog too,
        // and dialogoAberto could pick it instead.
        for (const char* chave : {"cadastro_despesas", "nova_ordem_servico"})
            TutorialService::complete(QString::fromLatin1(chave));
    }

    void TearDown() override
    {
        // Dialogs close before their parent window goes, and the event loop runs a little longer
        // before the base fixture is torn down.
        fecharTodos();
        janela.reset();
        QTest::qWait(300);
        ScreenTest::TearDown();
    }

    // A dialog a screen opens by itself.
    void conferirAberto(const QString& nome, const std::function<void()>& abrir)
    {
        // The snapshot must precede abrir, and abrir must return with the dialog still open, since
        // the check comes after it.
        const QSet<QDialog*> antes = abertos();
        abrir();
        conferirNaTela(dialogoAberto(antes), nome);
        fecharTodos();
    }

    // A dialog made here over the main window.
    void conferirFeito(const QString& nome, QDialog* d)
    {
        // Owns the dialog although it also has a parent. Deleting a child takes it off the
        // parent's list, so the window does not delete it again.
        std::unique_ptr<QDialog> dono(d);
        d->show();
        conferirNaTela(d, nome);
    }

    std::unique_ptr<QWidget> janela;
};

TEST(DialogoAlto, CorpoRolaEBotoesFicamNaTela)
{
    const vt::AppLookOn tema;
    QWidget janela;
    janela.setGeometry(livre());
    janela.show();
    // Taller than any screen: the body scrolls, the buttons stay.
    ThemedDialog alto(QStringLiteral("Nova despesa"), &janela);
    // Eighty widgets: even at 12 pixels each they need 960, more than the height of either screen.
    for (int i = 0; i < 40; ++i) {
        alto.body()->addWidget(new QLabel(QStringLiteral("Campo %1").arg(i)));
        alto.body()->addWidget(new QLineEdit);
    }
    alto.addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    alto.addButton(QStringLiteral("Salvar despesa"), ThemedDialog::Role::Primary);
    alto.show();
    conferirNaTela(&alto, QStringLiteral("alto"));
    auto* corpo = alto.findChild<QScrollArea*>(QStringLiteral("corpoDialogo"));
    ASSERT_NE(corpo, nullptr);
    // The maximum is how far the content exceeds the viewport, so above zero means there is really
    // something to scroll to.
    EXPECT_TRUE(corpo->verticalScrollBar()->isVisible());
    EXPECT_GT(corpo->verticalScrollBar()->maximum(), 0);

    // A short question opens whole: its text without a scroll bar.
    ThemedDialog curto(QStringLiteral("Cancelar venda"), &janela);
    curto.addText(QString(QStringLiteral("A venda deixará de entrar no financeiro e o estoque volta. ")).repeated(4));
    curto.addButton(QStringLiteral("Voltar"), ThemedDialog::Role::Secondary);
    curto.addButton(QStringLiteral("Cancelar venda"), ThemedDialog::Role::Primary);
    curto.show();
    conferirNaTela(&curto, QStringLiteral("curto"));
    EXPECT_FALSE(curto.findChild<QScrollArea*>(QStringLiteral("corpoDialogo"))->verticalScrollBar()->isVisible());
}

TEST_F(DialogosNaTela, DialogosDasTelasCabemNaTela)
{
    const vt::AppLookOn tema;
    const QString empresa = vt::q(company.id);

    auto despesas = std::make_unique<DespesasPage>();
    // Makes the page an embedded child instead of a window of its own. setParent also hides it,
    // hence the show that follows.
    despesas->setParent(janela.get(), Qt::Widget);
    despesas->resize(janela->size());
    despesas->show();
    // If this fails, the unique_ptr deletes the page on return, before TearDown deletes the window
    // that is its parent.
    ASSERT_TRUE(vt::waitUntil([&] { return !despesas->carregando(); }, "despesas carregadas"));
    conferirAberto(QStringLiteral("nova_despesa"), [&] { despesas->abrirFormulario(); });
    conferirAberto(QStringLiteral("despesa_rapida"), [&] { despesas->abrirFormularioRapido(); });
    despesas.reset();

    auto ordens = std::make_unique<OrdensServicoPage>();
    ordens->setParent(janela.get(), Qt::Widget);
    ordens->resize(janela->size());
    ordens->show();
    ASSERT_TRUE(vt::waitUntil([&] { return !ordens->carregando(); }, "ordens carregadas"));
    conferirAberto(QStringLiteral("nova_os"), [&] { ordens->abrirFormulario(); });
    ordens.reset();

    // conferirFeito takes ownership of each dialog created here.
    conferirFeito(QStringLiteral("entrada_bancada"), new BancadaEntradaDialog(empresa, {}, {}, janela.get()));
    conferirFeito(QStringLiteral("modelo_contrato"), new ModeloContratoDialog(empresa, std::nullopt, janela.get()));
    conferirFeito(QStringLiteral("novo_contrato"), new ContratoFormDialog(empresa, {}, {}, janela.get()));
    conferirFeito(QStringLiteral("nova_solicitacao"), new NovaSolicitacaoDialog(janela.get()));
    conferirFeito(QStringLiteral("confirmar_exclusao"), new ConfirmarExclusaoDialog(true, janela.get()));
    conferirFeito(QStringLiteral("assinatura"), new AssinaturaDialog(QStringLiteral("Declaro que recebi o servico."),
                                                                     QStringLiteral("Assinatura"), janela.get()));
    // One step with 40 copies of a 13-character text, 520 characters in all, to press on the
    // height.
    conferirFeito(
        QStringLiteral("tutorial"),
        new AppTutorialDialog({{QStringLiteral("Passo"), QString(QStringLiteral("Texto longo. ")).repeated(40),
                                QStringLiteral("info"), std::nullopt}},
                              QStringLiteral("Tutorial"), QStringLiteral("teste_tela"), janela.get()));
    conferirAberto(QStringLiteral("confirmacao"), [&] {
        Dialogs::confirm(janela.get(), QStringLiteral("Reabrir OS concluída"),
                         QString(QStringLiteral("Os produtos voltam ao estoque. ")).repeated(10));
    });
}

} // namespace
