// The home panel at narrow widths, the message bar and the pictures of the login, dialogs and panel.

#include "shell_look.h"

#include "core/credential_rules.h"
#include "pages/compact_home_panel.h"
#include "pages/environment_banner.h"
#include "pages/login_page.h"
#include "platform/app_paths.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/qt_translations.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

#include <gtest/gtest.h>

// ---- home panel at narrow widths -----------------------------------------------------------------------

class PainelEstreito : public ::testing::TestWithParam<int>
{
protected:
    // Every width runs against an empty data folder of its own: GoogleTest builds a new fixture
    // object, and with it a new m_dir, for each parameter.
    void SetUp() override { AppPaths::setRootForTests(m_dir.path()); }
    // The root is cleared while m_dir still exists, since the folder is deleted only when the
    // fixture is destroyed, after TearDown.
    void TearDown() override { AppPaths::setRootForTests(QString()); }
    QTemporaryDir m_dir;
};

TEST_P(PainelEstreito, cards_cabem_sem_barra_horizontal)
{
    const int largura = GetParam();
    // The callback answers true for any number it gets, so it holds nothing back from the panel
    // under test.
    CompactHomePanel painel(QStringLiteral("Ana"), QStringLiteral("u1"), {}, [](int) { return true; });
    painel.resize(largura, 700);
    painel.show();
    QApplication::processEvents();
    painel.resize(largura, 701); // a resize within the same column band
    QApplication::processEvents();
    auto* area = painel.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    // The switch is at 700: 699 must still give 12, while 899 must give 24.
    const int padding = largura >= 700 ? 24 : 12;
    EXPECT_EQ(area->widget()->layout()->contentsMargins().left(), padding);
    // Cards are found by object name, so one whose name lacks the rapido_ or card_ prefix is not
    // checked.
    const auto cards = painel.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^(rapido|card)_")));
    ASSERT_FALSE(cards.isEmpty());
    for (QWidget* c : cards) {
        // Positions are mapped to the viewport because a card's own x is relative to its parent.
        // The right edge is measured from the viewport's width rather than from largura, as a
        // vertical scroll bar may take part of it.
        const QRect r(c->mapTo(area->viewport(), QPoint(0, 0)), c->size());
        EXPECT_GE(r.left(), padding - 1) << c->objectName().toStdString();
        // QRect::right() is x + width - 1. In a viewport 360 wide with padding 12, a card that
        // ends exactly at the padding has right() 347, and 348 still passes, the same one pixel of
        // slack as on the left.
        EXPECT_LE(r.right(), area->viewport()->width() - padding) << c->objectName().toStdString();
    }
}

// 699 sits just under the padding switch at 700, so keep it next to that limit if the limit moves.
INSTANTIATE_TEST_SUITE_P(Larguras, PainelEstreito, ::testing::Values(360, 560, 610, 699, 899, 1100));

// ---- message bar ---------------------------------------------------------------------------------------

TEST(MessageBar, nao_cobre_o_botao_ao_pe_da_janela)
{
    QWidget janela;
    janela.resize(640, 480);
    auto* l = new QVBoxLayout(&janela);
    // The stretch takes the spare height and pushes the button to the bottom edge, where the bar
    // could collide with it.
    l->addStretch(1);
    auto* salvar = new QPushButton(QStringLiteral("Salvar"), &janela);
    l->addWidget(salvar, 0, Qt::AlignRight);
    // Declared after its parent window, so it is destroyed first and the window does not delete a
    // stack object.
    MessageBar barra(&janela);
    janela.show();
    QApplication::processEvents();
    MessageBar::show(QStringLiteral("Configurações salvas."));
    QApplication::processEvents();
    EXPECT_TRUE(barra.isVisible());
    // Both widgets were given janela as parent, so their geometries share one coordinate system
    // and compare directly.
    EXPECT_FALSE(barra.geometry().intersects(salvar->geometry()));
    EXPECT_GT(barra.geometry().top(), janela.height() / 2);
}

// A message raised while a modal dialog is open is drawn over the dialog, not behind it; once the dialog is gone
// the main window's bar takes the messages again.
TEST(MessageBar, mensagem_com_dialogo_aberto_aparece_sobre_o_dialogo)
{
    QWidget janela;
    janela.resize(900, 640);
    MessageBar barra(&janela);
    janela.show();
    // On the heap because the test deletes it halfway; if an assertion returns earlier, janela
    // deletes it as its child.
    auto* dialogo = new QDialog(&janela);
    dialogo->resize(420, 360);
    // Set before show(), since Qt does not apply a modality change to a window that is already
    // visible.
    dialogo->setWindowModality(Qt::ApplicationModal);
    dialogo->show();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeModalWidget(), dialogo);

    MessageBar::showError(QStringLiteral("Conexao perdida. Pressione salvar novamente para guardar no aparelho."));
    QApplication::processEvents();
    MessageBar* mostrada = MessageBar::shown();
    ASSERT_NE(mostrada, nullptr);
    EXPECT_EQ(mostrada->window(), dialogo);
    EXPECT_TRUE(mostrada->isVisible());
    EXPECT_TRUE(dialogo->rect().contains(mostrada->geometry()));
    EXPECT_FALSE(barra.isVisible());
    // current() keeps naming the main window's bar while shown() names the one in the dialog.
    EXPECT_EQ(MessageBar::current(), &barra);

    // The bar inside the dialog is deleted with it, so mostrada must not be used from here on.
    delete dialogo;
    MessageBar::show(QStringLiteral("OS criada com sucesso."));
    QApplication::processEvents();
    EXPECT_EQ(MessageBar::shown(), &barra);
    EXPECT_TRUE(barra.isVisible());
}

// ---- pictures ------------------------------------------------------------------------------------------

// Optional: VANTIRO_SCREENSHOT_DIR=<folder> saves the login, the dialogs and the panel at two widths.
TEST(Visual, capturas_do_login_dos_dialogos_e_do_painel)
{
    const QString pasta = qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR");
    // An unset variable and an empty one both skip, before the theme, translations or root are
    // touched.
    if (pasta.isEmpty())
        GTEST_SKIP() << "VANTIRO_SCREENSHOT_DIR not set";
    Theme::apply(*qApp);
    QtTranslations::install();
    QTemporaryDir dir;
    AppPaths::setRootForTests(dir.path());
    QWidget janela;
    auto* l = new QVBoxLayout(&janela);
    l->setContentsMargins(0, 0, 0, 0);
    auto* login = new LoginPage;
    // The page was created without a parent; the layout hands it to janela, which then owns it.
    l->addWidget(login);
    MessageBar barra(&janela);
    EnvironmentBanner::installFor(QStringLiteral("local"), &janela);
    janela.resize(900, 640);
    janela.show();
    MessageBar::show(CredentialRules::mensagemErroAutenticacao(QStringLiteral("invalid_credentials"), QString()));
    capturar(&janela, "login");

    Dialogs::clearAnswers();
    // The call returns with the dialog still open, which lets the next line find it and capture
    // it.
    auto escolha = Dialogs::choose(&janela, QStringLiteral("Quem precisa recuperar o acesso?"), QString(),
                                   {QStringLiteral("Administrador da empresa\nSolicitar ajuda ao suporte Morvek"),
                                    QStringLiteral("Funcionário\nAvisar o administrador da empresa")});
    ThemedDialog* d = dialogoAberto();
    ASSERT_NE(d, nullptr);
    capturar(d, "dialogo_escolha");
    // Answered before the next dialog opens, because dialogoAberto() takes no argument that could
    // tell two apart.
    d->buttons().last()->click();
    auto confirmacao = Dialogs::confirm(&janela, QStringLiteral("Sair da conta"),
                                        QStringLiteral("Há 3 operações ainda não enviadas. Deseja sair mesmo assim?"),
                                        QStringLiteral("Sair"));
    d = dialogoAberto();
    ASSERT_NE(d, nullptr);
    capturar(d, "dialogo_confirmacao");
    d->buttons().first()->click();
    // Opened with show() rather than exec(), which would block the test before the capture.
    RecuperarAcessoDialog recuperar(RecuperarAcessoDialog::Quem::Funcionario, QString(), &janela);
    recuperar.show();
    capturar(&recuperar, "dialogo_recuperar");
    recuperar.close();

    QWidget campos;
    auto* cl = new QVBoxLayout(&campos);
    auto* linha = new QLineEdit(QStringLiteral("RUA DAS FLORES"), &campos);
    auto* texto = new QPlainTextEdit(QStringLiteral("OBSERVAÇÕES DO ATENDIMENTO\nSEGUNDA LINHA"), &campos);
    cl->addWidget(linha);
    cl->addWidget(texto);
    // Adds LINHA 0 to LINHA 29 to the two starting lines, 32 in all, more than a window 260 high
    // can show, so the text has to scroll.
    for (int i = 0; i < 30; ++i)
        texto->appendPlainText(QStringLiteral("LINHA %1").arg(i));
    campos.resize(420, 260);
    campos.show();
    capturar(&campos, "campos");
    // Qt leaves the caller to delete this menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(linha->createStandardContextMenu());
    menu->show();
    capturar(menu.get(), "menu_de_contexto");

    for (const int largura : {560, 1100}) {
        CompactHomePanel painel(QStringLiteral("Ana"), QStringLiteral("u1"), {}, [](int) { return true; });
        painel.resize(largura, 900);
        painel.show();
        // Any width other than 560 is saved as painel_1100, so a third width needs its own name or
        // it reuses that one.
        capturar(&painel, largura == 560 ? "painel_560" : "painel_1100");
    }
    // Cleared before dir goes out of scope and removes the folder the root points to.
    AppPaths::setRootForTests(QString());
}
