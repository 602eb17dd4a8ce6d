// The signature pad and the capture dialog: the exported image, the order of the checks, clearing, and the
// trimmed name and CPF handed back; the dialog in the application's look under the environment ribbon.
#include "dialog_look.h"
#include "erros_que_somem.h"
#include "qt_test_support.h"
#include "screen_test.h"
#include "test_images.h"

#include "platform_ui/message_bar.h"
#include "widgets/assinatura_dialog.h"
#include "widgets/signature_pad.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Delivers a mouse event straight to the widget and returns once it is handled, so no event loop
// is needed. The left button is the one that caused the event; "buttons" are those still held,
// which is why a release passes none. The event can live on the stack because sendEvent does not
// take ownership.
void mouse(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A stroke through the given points, pressed at the first and released at the last.
void tracar(SignaturePad* pad, const QList<QPointF>& pontos)
{
    // Needs at least one point. With a single point there are no moves, only a press and a release
    // in the same place: a tap.
    mouse(pad, QEvent::MouseButtonPress, pontos.front(), Qt::LeftButton);
    for (qsizetype i = 1; i < pontos.size(); ++i)
        mouse(pad, QEvent::MouseMove, pontos.at(i), Qt::LeftButton);
    mouse(pad, QEvent::MouseButtonRelease, pontos.back(), Qt::NoButton);
}

// Shared by the dialogs in these tests, so the label's text can be compared with exactly what was
// passed in.
const QString kAceite = QStringLiteral("Declaro que conferi e estou de acordo com os servicos, produtos, valores e "
                                       "condicoes apresentados neste documento.");

TEST(SignaturePad, ExportIsCutToThePointsWithAThreePixelMargin)
{
    // Never shown: drawing and exporting must work without the pad being on screen.
    SignaturePad pad;
    pad.resize(400, 220);
    EXPECT_TRUE(pad.isEmpty());
    EXPECT_TRUE(pad.toPng().isEmpty());

    tracar(&pad, {QPointF(40, 30)}); // a single tap
    QImage img;
    ASSERT_TRUE(img.loadFromData(pad.toPng(), "PNG"));
    // A tap has no extent, so the image is just the margin: 3 + 3 pixels each way, with the point
    // itself at (3, 3).
    EXPECT_EQ(img.size(), QSize(6, 6));
    EXPECT_EQ(QColor(img.pixel(3, 3)), QColor(Qt::black));
    // The background is painted white, not left transparent.
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(Qt::white));

    pad.clear();
    EXPECT_TRUE(pad.isEmpty());
    tracar(&pad, {QPointF(10.5, 10), QPointF(30, 25), QPointF(60.9, 40.2)});
    ASSERT_TRUE(img.loadFromData(pad.toPng(), "PNG"));
    EXPECT_EQ(img.size(), QSize(56, 36)); // extents 50.4 x 30.2, plus 6, truncated
    // The stroke runs from top left to bottom right, so the top right corner must still be
    // background.
    EXPECT_EQ(QColor(img.pixel(img.width() - 1, 0)), QColor(Qt::white));
}

// Opens a dialog over a visible window for each test and finds its fields by object name. Renaming
// one of those objects in the dialog makes the set-up fail before the test body runs.
class Dialogo : public testing::Test
{
protected:
    void SetUp() override
    {
        // Clears the bar's last message, which is shared by the whole program; without this a test
        // could read the text left by the one before it.
        MessageBar::show(QString());
        janela.resize(1000, 760);
        janela.show();
        dialog = new AssinaturaDialog(kAceite, QStringLiteral("Assinar ordem de servico"), &janela);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, unlike exec(), so the test can go on to drive the dialog.
        dialog->open();
        nome = dialog->findChild<QLineEdit*>(QStringLiteral("nomeAssinanteEdit"));
        cpf = dialog->findChild<QLineEdit*>(QStringLiteral("cpfAssinanteEdit"));
        aceite = dialog->findChild<QCheckBox*>(QStringLiteral("aceiteAssinatura"));
        ASSERT_TRUE(nome && cpf && aceite);
    }
    void TearDown() override
    {
        // The dialog deletes itself when closed, so a test may already have ended its life; the
        // guarded pointer is then null.
        if (dialog)
            dialog->close();
    }
    QString erroNome() const
    {
        // Asks whether the label itself was hidden, not whether it is visible on screen, so the
        // answer does not depend on the state of its parent widgets.
        auto* l = dialog->findChild<QLabel*>(QStringLiteral("nomeAssinanteError"));
        return l && !l->isHidden() ? l->text() : QString();
    }
    // Calls the dialog's own confirmation and waits for it to finish, so its messages can be
    // checked on the next line.
    void confirmar() { vt::wait(dialog->confirmar()); }

    QWidget janela;
    QPointer<AssinaturaDialog> dialog;
    QLineEdit* nome = nullptr;
    QLineEdit* cpf = nullptr;
    QCheckBox* aceite = nullptr;
};

// One way of confirming too early. The name's error belongs beside its field, while the other
// refusals go to the message bar, so each row states both and an empty text means that place stays
// silent.
struct Verificacao
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* nome;
    QString nomeDigitado;
    bool desenhar;
    bool aceitar;
    QString erroCampo;
    QString mensagem;
};

// Adds only the parameter interface, because the fixture already derives from testing::Test;
// TestWithParam would bring in that base a second time.
class OrdemDasVerificacoes : public Dialogo, public testing::WithParamInterface<Verificacao>
{
};

// Each row must produce its own refusal and nothing else. The second lacks both drawing and
// acceptance yet expects only the signature message, which fixes the order of those two checks.
// After a refusal the dialog stays open and holds no result.
TEST_P(OrdemDasVerificacoes, NameThenDrawingThenAcceptance)
{
    const Verificacao& v = GetParam();
    nome->setText(v.nomeDigitado);
    if (v.desenhar)
        tracar(dialog->pad(), {QPointF(20, 20), QPointF(80, 60)});
    aceite->setChecked(v.aceitar);
    confirmar();
    EXPECT_EQ(erroNome(), v.erroCampo);
    EXPECT_EQ(MessageBar::lastText(), v.mensagem);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->resultado());
}

TEST_F(Dialogo, ScrollsOnlyWhenTheWindowIsTooShort)
{
    auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("rolagemAssinatura"));
    ASSERT_TRUE(scroll);
    ASSERT_TRUE(vt::waitUntil([&] { return dialog->isVisible(); }, "o dialogo visivel"));
    // Lets the pending layout run, since the scroll bar's visibility is only settled by it.
    QApplication::processEvents();
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << dialog->height();

    QWidget baixa;
    baixa.resize(1000, 360);
    baixa.show();
    // Declared after its parent window, so it is destroyed first. The other way round, the window
    // would try to delete a child that lives on the stack.
    AssinaturaDialog curto(kAceite, QStringLiteral("Assinar ordem de servico"), &baixa);
    curto.show();
    QApplication::processEvents();
    EXPECT_TRUE(curto.findChild<QScrollArea*>(QStringLiteral("rolagemAssinatura"))->verticalScrollBar()->isVisible())
        << curto.height();
}

INSTANTIATE_TEST_SUITE_P(Casos, OrdemDasVerificacoes,
                         testing::Values(Verificacao{"BlankName", QStringLiteral("   "), true, true,
                                                     QStringLiteral("Informe o nome do assinante"), QString()},
                                         Verificacao{"EmptyPadBeforeMissingAcceptance", QStringLiteral("MARIA"), false,
                                                     false, QString(), QStringLiteral("Colete a assinatura.")},
                                         Verificacao{"MissingAcceptance", QStringLiteral("MARIA"), true, false,
                                                     QString(), QStringLiteral("Confirme o aceite.")}),
                         [](const testing::TestParamInfo<Verificacao>& info) { return info.param.nome; });

// The name's error goes once a name is typed, not at any key while it is still blank.
TEST_F(Dialogo, AFieldsErrorGoesOnceTheFieldIsValid)
{
    const std::vector<vt::CampoComErro> tabela = {
        {"assinatura", "nomeAssinanteError", "Informe o nome do assinante", vt::digitar("nomeAssinanteEdit", "  "),
         vt::digitar("nomeAssinanteEdit", "maria"), vt::digitar("nomeAssinanteEdit", "   ")},
    };
    vt::errosSomemAoCorrigir(
        tabela, [&](const std::string&) -> QWidget* { return dialog.data(); },
        [&](const std::string&, QWidget*) { confirmar(); }, [](const std::string&, QWidget*) {});
}

// Name and acceptance are both valid here, so the signature message can only come from the cleared
// pad.
TEST_F(Dialogo, ClearingThePadAsksForTheSignatureAgain)
{
    nome->setText(QStringLiteral("MARIA"));
    aceite->setChecked(true);
    tracar(dialog->pad(), {QPointF(20, 20), QPointF(80, 60)});
    dialog->findChild<QPushButton*>(QStringLiteral("limparAssinatura"))->click();
    confirmar();
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Colete a assinatura."));
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(Dialogo, ClickingTheAcceptanceTextTicksTheBox)
{
    auto* texto = dialog->findChild<QLabel*>(QStringLiteral("textoAceite"));
    ASSERT_TRUE(texto);
    EXPECT_EQ(texto->text(), kAceite);
    // Clicks near the label's corner, not the box, to show that the text passes the click on.
    QTest::mouseClick(texto, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(aceite->isChecked());
}

struct Retorno
{
    const char* nome;
    QString cpfDigitado;
    // None for a CPF left blank, which is not the same as an empty text.
    std::optional<QString> cpf;
};

class NomeECpf : public testing::TestWithParam<Retorno>
{
};

// Goes through the function the application calls, from opening the dialog to the captured result,
// instead of driving a dialog the test made itself.
TEST_P(NomeECpf, ComeBackTrimmedAndABlankCpfAsNone)
{
    QWidget janela;
    janela.resize(1000, 760);
    janela.show();
    // The task is kept and awaited only at the end; waiting for it here would block, as it
    // finishes when the dialog is closed.
    auto tarefa = mostrarDialogAssinatura(&janela, kAceite, QStringLiteral("Assinar ordem de servico"));
    AssinaturaDialog* d = nullptr;
    ASSERT_TRUE(vt::waitUntil([&] { return (d = janela.findChild<AssinaturaDialog*>()) && d->isVisible(); },
                              "o dialogo de assinatura"));
    d->findChild<QLineEdit*>(QStringLiteral("nomeAssinanteEdit"))->setText(QStringLiteral("  Maria da Silva  "));
    d->findChild<QLineEdit*>(QStringLiteral("cpfAssinanteEdit"))->setText(GetParam().cpfDigitado);
    tracar(d->pad(), {QPointF(20, 20), QPointF(90, 50), QPointF(140, 30)});
    d->findChild<QCheckBox*>(QStringLiteral("aceiteAssinatura"))->setChecked(true);
    // Watches the dialog from here on: confirming may delete it, so the plain pointer must not be
    // used after the click.
    QPointer<AssinaturaDialog> vivo(d);
    d->findChild<QPushButton*>(QStringLiteral("confirmarAssinatura"))->click();
    // Confirming is not immediate, so the test waits until the dialog is deleted or hidden. If
    // that takes over five seconds, the last message and the preparing flag are printed to show
    // where it stopped.
    ASSERT_TRUE(vt::waitUntil([&] { return !vivo || !vivo->isVisible(); }, "o dialogo fechado", 5000))
        << MessageBar::lastText().toStdString() << " preparando=" << (vivo && vivo->preparando());
    const std::optional<AssinaturaCapturada> r = vt::wait(std::move(tarefa));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->nomeSignatario, QStringLiteral("Maria da Silva"));
    EXPECT_EQ(r->cpfSignatario, GetParam().cpf);
    QImage img;
    ASSERT_TRUE(img.loadFromData(r->imagemPng, "PNG"));
    // The points span 120 by 30 pixels, from (20, 20) to (140, 50), and the margin adds 6 each
    // way.
    EXPECT_EQ(img.size(), QSize(126, 36));
}

INSTANTIATE_TEST_SUITE_P(Casos, NomeECpf,
                         testing::Values(Retorno{"BlankCpf", QStringLiteral("   "), std::nullopt},
                                         Retorno{"TypedCpf", QStringLiteral(" 123.456.789-00 "),
                                                 QStringLiteral("123.456.789-00")}),
                         [](const testing::TestParamInfo<Retorno>& info) { return info.param.nome; });

// One wide and one narrow window, each cancelled with a name typed and a signature drawn, so an
// empty result cannot be due to missing input.
TEST(DialogoAssinatura, CancelGivesNothingAndThePadFollowsTheWindowWidth)
{
    for (const auto& [largura, altura, nomeArquivo] :
         {std::tuple{1000, 760, "assinatura_larga"}, std::tuple{420, 760, "assinatura_estreita"}}) {
        QWidget janela;
        janela.resize(largura, altura);
        janela.show();
        auto tarefa = mostrarDialogAssinatura(&janela, kAceite, QStringLiteral("Assinar ordem de servico"));
        AssinaturaDialog* d = nullptr;
        ASSERT_TRUE(vt::waitUntil([&] { return (d = janela.findChild<AssinaturaDialog*>()) && d->isVisible(); },
                                  "o dialogo de assinatura"));
        // The height depends on the window's width, not the dialog's: 1000 gives 220 and 420 gives
        // 170.
        EXPECT_EQ(d->pad()->height(), largura >= 600 ? 220 : 170);
        EXPECT_LE(d->width(), 650);
        d->findChild<QLineEdit*>(QStringLiteral("nomeAssinanteEdit"))->setText(QStringLiteral("MARIA DA SILVA"));
        tracar(d->pad(), {QPointF(30, 120), QPointF(60, 60), QPointF(90, 140), QPointF(130, 50), QPointF(170, 130),
                          QPointF(230, 90), QPointF(300, 100)});
        QTest::qWait(100); // the scroll area settles its bar after the first layout
        vt::screenshot(d, QString::fromLatin1(nomeArquivo));
        d->findChild<QPushButton*>(QStringLiteral("cancelarAssinatura"))->click();
        EXPECT_FALSE(vt::wait(std::move(tarefa)));
    }
}

// As the application shows it (its theme, the ribbon of a non-production build): the title inside, the theme's
// buttons, and the taller title row that keeps the ribbon's corner clear still counted, so the body scrolls only
// in a short window.
TEST(DialogoAssinatura, ThemedUnderTheRibbonAndScrollsOnlyWhenTheWindowIsTooShort)
{
    // Made before the loop so that it stays alive for both window heights.
    const vt::AppLookOn look;
    for (const auto& [altura, rola, arquivo] :
         {std::tuple{760, false, "assinatura_tema_faixa"}, std::tuple{360, true, "assinatura_tema_faixa_baixa"}}) {
        QWidget janela;
        janela.resize(1000, altura);
        janela.show();
        AssinaturaDialog d(kAceite, QStringLiteral("Assinar ordem de servico"), &janela);
        d.show();
        // Checks the look while the dialog is open, with the title and the button texts it must
        // show.
        vt::expectThemedDialog(&d, QStringLiteral("Assinar ordem de servico"),
                               {QStringLiteral("Cancelar"), QStringLiteral("Confirmar assinatura")});
        // Gives the layout time to settle before the scroll bar is read; at a height of 760 it
        // must be absent, at 360 present.
        QTest::qWait(50);
        EXPECT_EQ(d.findChild<QScrollArea*>(QStringLiteral("rolagemAssinatura"))->verticalScrollBar()->isVisible(),
                  rola)
            << d.height();
        vt::screenshot(&d, QString::fromLatin1(arquivo));
    }
}

} // namespace
