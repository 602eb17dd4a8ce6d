// The themed dialogs, the time picker, the file dialogs and the tutorial.

#include "shell_look.h"

#include "pages/environment_banner.h"
#include "pages/startup_failure.h"
#include "platform/app_paths.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/file_dialogs.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/app_tutorial.h"
#include "widgets/notification_bell.h"
#include "widgets/seletor_hora.h"
#include "widgets/theme.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <optional>

#include "qt_test_support.h"

#include <gtest/gtest.h>

// ---- themed dialogs ------------------------------------------------------------------------------------

TEST(Dialogos, confirmacao_com_titulo_dentro_e_botoes_do_tema)
{
    // Drops canned answers left over from earlier tests. With one still queued, the question below
    // would be answered without showing a dialog, and there would be no buttons to check or click.
    Dialogs::clearAnswers();
    QWidget janela;
    janela.show();
    bool resposta = false;
    bool pronto = false;
    // The coroutine reads its captures through this closure object, not from its own frame, so the
    // lambda has a name and outlives the task. Calling it as a temporary would leave the
    // references dangling after the first suspension.
    auto pergunta = [&]() -> QCoro::Task<void> {
        resposta = co_await Dialogs::confirm(&janela, QStringLiteral("Excluir anotação"),
                                             QStringLiteral("Esta anotação será excluída."), QStringLiteral("Excluir"));
        // A separate flag is needed because `resposta` starts as false, which is also the answer
        // of a refused question; its value alone cannot tell "not answered yet" from "cancelled".
        pronto = true;
    };
    // A QCoro task starts running at the call and returns here at its first suspension, so the
    // question is already asked before anything awaits it. That leaves the test free to find the
    // dialog and click it.
    auto t = pergunta();
    ThemedDialog* d = dialogoAberto();
    ASSERT_NE(d, nullptr);
    // The title is inside the dialog, not only in a window frame that may not exist.
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("tituloDialogo"))->text(), QStringLiteral("Excluir anotação"));
    EXPECT_EQ(d->text(), QStringLiteral("Esta anotação será excluída."));
    // A confirmation puts "Cancelar" first and the confirming button last, so index 1 is the one
    // that answers true. The choice dialog in the next test has the opposite order, with
    // "Cancelar" after the options.
    ASSERT_EQ(d->buttons().size(), 2);
    EXPECT_EQ(d->buttons()[0]->text(), QStringLiteral("Cancelar"));
    EXPECT_TRUE(d->buttons()[0]->property("outlined").toBool());
    EXPECT_EQ(d->buttons()[1]->text(), QStringLiteral("Excluir"));
    EXPECT_TRUE(d->buttons()[1]->property("primary").toBool());
    d->buttons()[1]->click();
    (void)QTest::qWaitFor([&] { return pronto; }, vt::kWaitDeadlineMs);
    EXPECT_TRUE(resposta);
}

TEST(Dialogos, escolha_entre_opcoes_com_subtitulo_e_cancelar)
{
    Dialogs::clearAnswers();
    // Both ways out of the same question: button 1 is "Funcionário" and gives its own index, 1;
    // button 2 is "Cancelar", just past the two options, and gives -1 instead of 2.
    for (const int clicar : {1, 2}) {
        // -5 marks "no answer yet". It cannot be -1, since that is what cancelling returns and the
        // wait below would then never see the cancelled case finish.
        int escolha = -5;
        // The line break belongs to the first option's label and does not split it in two: the
        // button count below stays at two choices plus "Cancelar".
        const QStringList opcoes{QStringLiteral("Administrador\nSuporte"), QStringLiteral("Funcionário")};
        auto pergunta = [&]() -> QCoro::Task<void> {
            escolha = co_await Dialogs::choose(nullptr, QStringLiteral("Quem?"), QString(), opcoes);
        };
        auto t = pergunta();
        ThemedDialog* d = dialogoAberto();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->buttons().size(), 3); // two choices and "Cancelar"
        EXPECT_EQ(d->buttons()[2]->text(), QStringLiteral("Cancelar"));
        d->buttons()[clicar]->click();
        (void)QTest::qWaitFor([&] { return escolha != -5; }, vt::kWaitDeadlineMs);
        EXPECT_EQ(escolha, clicar == 2 ? -1 : 1);
    }
    // A caller that keeps the question to await later may have passed a list that is already gone.
    auto depois = Dialogs::choose(nullptr, QStringLiteral("Quem?"), QString(),
                                  QStringList{QStringLiteral("Administrador"), QStringLiteral("Funcionário")});
    ThemedDialog* d = dialogoAberto();
    ASSERT_NE(d, nullptr);
    // The click comes before the await: the choice has to be kept by the task and handed over when
    // `vt::wait` collects it on the next line.
    d->buttons()[1]->click();
    EXPECT_EQ(vt::wait(std::move(depois)), 1);
    // The test doubles still answer without showing anything.
    Dialogs::answerNext(0);
    // Nobody clicks here, so this only finishes because the queued 0 is used as the answer. The
    // title is recorded all the same, which the check below reads from the end of the list.
    EXPECT_EQ(vt::wait(Dialogs::choose(nullptr, QStringLiteral("Outra"), QString(), QStringList{QStringLiteral("A")})),
              0);
    EXPECT_EQ(Dialogs::askedForTests().last(), QStringLiteral("Outra"));
}

namespace {

// The ribbon a non-production build puts on the window, if any.
bool temFaixa(QWidget* w)
{
    // Looks only at direct children, so a ribbon on the parent window or on some nested widget
    // does not count as this window's own.
    return w->findChild<EnvironmentBanner*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

} // namespace

// The notification centre, the tutorial and the start-up failure box are the application's dialogs: title
// inside, the ribbon at the corner, theme buttons; the centre's long rows wrap instead of scrolling sideways.
TEST(Dialogos, centro_tutorial_e_falha_de_inicio_no_tema_com_faixa)
{
    Theme::apply(*qApp);
    // The environment is set for the whole application, not for one window. It holds for every
    // dialog opened below until the switch to "producao" near the end, so the order of the blocks
    // in this test matters.
    EnvironmentBanner::installFor(QStringLiteral("local"), nullptr);
    QWidget janela;
    janela.resize(900, 640);
    janela.show();

    NotificationBell sino(&janela);
    // Far wider than the dialog on one line, so a row that does not wrap would either bring up the
    // horizontal scroll bar or run past the viewport; both are checked below.
    const QString longo = QStringLiteral("CONTA A RECEBER VENCIDA DO CLIENTE COM UM NOME MUITO COMPRIDO, "
                                         "REFERENTE A ORDEM DE SERVICO DE INSTALACAO DE AR CONDICIONADO SPLIT");
    QList<QJsonObject> itens;
    for (int i = 0; i < 6; ++i)
        itens.append(QJsonObject{{QStringLiteral("id"), QString::number(i)},
                                 {QStringLiteral("titulo"), longo},
                                 {QStringLiteral("mensagem"), QStringLiteral("Conta a receber vencida")},
                                 {QStringLiteral("created_at"), QStringLiteral("2026-03-10T08:30:00Z")}});
    // A reminder has neither title nor message, only its kind and time, so the centre is also
    // built with a row of a different shape from the six above.
    itens.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("ag")},
                             {QStringLiteral("_kind"), QStringLiteral("AGENDA")},
                             {QStringLiteral("lembrar_em"), QStringLiteral("2026-03-10T08:00:00Z")}});
    // The pointer is declared after `sino` and `janela`, so the dialog is destroyed before them.
    // If it has a parent, it leaves that parent's child list first and is not deleted twice.
    std::unique_ptr<QDialog> centro(sino.criarCentro(itens));
    auto* c = qobject_cast<ThemedDialog*>(centro.get());
    ASSERT_NE(c, nullptr);
    c->show();
    QApplication::processEvents();
    EXPECT_EQ(c->title(), QStringLiteral("Notificações"));
    EXPECT_TRUE(temFaixa(c));
    auto* area = c->findChild<QScrollArea*>(QStringLiteral("notificacoesArea"));
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    for (QLabel* t : c->findChildren<QLabel*>(QStringLiteral("itemTitulo"))) {
        // A label's position is relative to its own row, so it is mapped to the viewport before
        // comparing. `QRect::right()` is left + width - 1: a title at x = 10 and 300 wide ends at
        // 309.
        const QRect r(t->mapTo(area->viewport(), QPoint(0, 0)), t->size());
        EXPECT_LE(r.right(), area->viewport()->width()) << t->text().toStdString();
    }
    ASSERT_EQ(c->buttons().size(), 2);
    EXPECT_EQ(c->buttons()[0]->objectName(), QStringLiteral("abrirAgendaButton"));
    EXPECT_EQ(c->buttons()[1]->objectName(), QStringLiteral("fecharButton"));
    capturar(c, "centro_notificacoes");

    AppTutorialDialog tutorial(
        {{QStringLiteral("Primeiro passo"), QStringLiteral("Cadastre os clientes."), QStringLiteral("help_outline"),
          QStringLiteral("Uma dica")},
         {QStringLiteral("Segundo"), QStringLiteral("Agende."), QStringLiteral("event"), std::nullopt}},
        QStringLiteral("Como usar a agenda"), QStringLiteral("teste_tutorial"), &janela);
    tutorial.show();
    QApplication::processEvents();
    EXPECT_EQ(tutorial.title(), QStringLiteral("Como usar a agenda"));
    EXPECT_TRUE(temFaixa(&tutorial));
    auto* fechar = tutorial.findChild<QToolButton*>(QStringLiteral("fecharTutorialButton"));
    ASSERT_NE(fechar, nullptr);
    // The close icon keeps left of the ribbon's corner.
    EXPECT_LE(fechar->mapTo(&tutorial, QPoint(fechar->width(), 0)).x(), tutorial.width() - ThemedDialog::cornerRoom());
    capturar(&tutorial, "tutorial");

    std::unique_ptr<ThemedDialog> falha(StartupFailure::criar(
        QStringLiteral("A chave dos dados offline existe, mas não pôde ser lida no chaveiro do sistema.")));
    falha->show();
    QApplication::processEvents();
    EXPECT_EQ(falha->title(), QStringLiteral("Não foi possível iniciar o aplicativo."));
    EXPECT_EQ(falha->text(),
              QStringLiteral("A chave dos dados offline existe, mas não pôde ser lida no chaveiro do sistema."));
    EXPECT_TRUE(temFaixa(falha.get()));
    ASSERT_EQ(falha->buttons().size(), 1);
    EXPECT_EQ(falha->buttons()[0]->text(), QStringLiteral("Fechar"));
    capturar(falha.get(), "falha_inicio");

    // Production: no ribbon, and no corner kept.
    EnvironmentBanner::installFor(QStringLiteral("producao"), nullptr);
    EXPECT_EQ(ThemedDialog::cornerRoom(), 0);
    // A new box is created after the switch, since those above were built while the environment
    // was "local" and say nothing about production.
    std::unique_ptr<ThemedDialog> semFaixa(StartupFailure::criar(QStringLiteral("Motivo")));
    semFaixa->show();
    QApplication::processEvents();
    EXPECT_FALSE(temFaixa(semFaixa.get()));
}

// ---- time picker and file dialogs -------------------------------------------------------------------------

TEST(SeletorHora, le_a_hora_como_se_digita)
{
    // The last two of three or four digits are minutes, so "930" is 09:30, while a lone "9" is a
    // full hour. Minutes after a separator need both digits, which refuses "14:3"; "24:00" and
    // "1260" fail on range, and "12345" has a digit too many.
    const struct
    {
        const char* texto;
        const char* esperado; // "" when not a time
    } casos[] = {
        {"14:30", "14:30"}, {"1430", "14:30"},   {"930", "09:30"},  {"9", "09:00"},    {"14h30", "14:30"},
        {"14h", "14:00"},   {" 7.05 ", "07:05"}, {"0000", "00:00"}, {"2359", "23:59"}, {"24:00", ""},
        {"1260", ""},       {"14:3", ""},        {"abc", ""},       {"", ""},          {"12345", ""},
    };
    for (const auto& c : casos) {
        const std::optional<QTime> t = lerHoraDigitada(QString::fromLatin1(c.texto));
        // A refused text becomes a null QString, which compares equal to the empty string in the
        // table, so one comparison serves both valid and invalid cases.
        EXPECT_EQ(t ? t->toString(QStringLiteral("HH:mm")) : QString(), QString::fromLatin1(c.esperado)) << c.texto;
    }
}

namespace {

// Polls the top-level windows, where a dialog appears even when it has a parent. Hidden ones are
// skipped, so a picker already closed but not yet deleted is not taken for the new one. Returns
// null if none shows before the deadline.
QDialog* seletorHoraAberto()
{
    QDialog* d = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* x = qobject_cast<QDialog*>(w); x && x->isVisible() && x->objectName() == "seletorHora")
                    d = x;
            return d != nullptr;
        },
        vt::kWaitDeadlineMs);
    return d;
}

// Matches the caption or the object name, so "OK" and "Cancelar" are found by what they show and
// the grid buttons by names such as "hora09" or "minuto45". The first match in the child tree
// wins; null when there is none.
QPushButton* botao(QDialog* d, const QString& texto)
{
    for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == texto || b->objectName() == texto)
            return b;
    return nullptr;
}

} // namespace

// Opens at the field's time with it selected, so typing replaces it at once; the hour and minute buttons set
// their part; a time that is not one keeps the picker open with its message.
TEST(SeletorHora, abre_na_hora_do_campo_e_aceita_digitar_sem_escolher_secao)
{
    Theme::apply(*qApp);
    QWidget janela;
    janela.resize(700, 600);
    janela.show();

    auto tarefa = escolherHora(&janela, QTime(9, 45));
    QDialog* d = seletorHoraAberto();
    ASSERT_NE(d, nullptr);
    auto* campo = d->findChild<QLineEdit*>(QStringLiteral("hora"));
    ASSERT_NE(campo, nullptr);
    EXPECT_EQ(campo->text(), QStringLiteral("09:45"));
    EXPECT_EQ(campo->selectedText(), QStringLiteral("09:45"));
    EXPECT_TRUE(botao(d, QStringLiteral("hora09"))->isChecked());
    EXPECT_TRUE(botao(d, QStringLiteral("minuto45"))->isChecked());
    capturar(d, "seletor_hora");
    // The four digits replace the selected "09:45" instead of being added to it. The hour button
    // must follow while typing, before Return is pressed.
    QTest::keyClicks(campo, QStringLiteral("1430"));
    EXPECT_TRUE(botao(d, QStringLiteral("hora14"))->isChecked());
    QTest::keyClick(campo, Qt::Key_Return);
    EXPECT_EQ(vt::wait(std::move(tarefa)), QTime(14, 30));

    auto cliques = escolherHora(&janela, QTime(8, 0));
    d = seletorHoraAberto();
    ASSERT_NE(d, nullptr);
    // Each button changes only its own part: from 08:00, hour 17 gives 17:00, and minute 25 then
    // gives 17:25.
    botao(d, QStringLiteral("hora17"))->click();
    botao(d, QStringLiteral("minuto25"))->click();
    EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("hora"))->text(), QStringLiteral("17:25"));
    botao(d, QStringLiteral("OK"))->click();
    EXPECT_EQ(vt::wait(std::move(cliques)), QTime(17, 25));

    auto invalida = escolherHora(&janela, QTime(8, 0));
    d = seletorHoraAberto();
    ASSERT_NE(d, nullptr);
    campo = d->findChild<QLineEdit*>(QStringLiteral("hora"));
    QTest::keyClicks(campo, QStringLiteral("25:00"));
    botao(d, QStringLiteral("OK"))->click();
    // Runs pending events first, so a picker that was wrongly closing would be gone by the time
    // its visibility is checked.
    QApplication::processEvents();
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->findChild<QLabel*>(QStringLiteral("erroHora"))->isVisible());
    botao(d, QStringLiteral("Cancelar"))->click();
    // Cancelling gives an empty optional rather than some time, so it cannot be confused with a
    // chosen 00:00.
    EXPECT_EQ(vt::wait(std::move(invalida)), std::nullopt);
}

// Every file dialog starts in the user's documents folder (never the working directory) and writes its dates
// and a folder's kind the Brazilian way.
TEST(FileDialogs, comecam_nos_documentos_com_datas_em_portugues)
{
    const QString documentos = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A machine may have no documents folder on disk, as on a bare test runner; the home folder is
    // then the expected start.
    EXPECT_EQ(FileDialogs::startFolder(), QFileInfo(documentos).isDir() ? documentos : QDir::homePath());
    QTemporaryDir pasta;
    QFile arquivo(pasta.filePath(QStringLiteral("recibo.pdf")));
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.close();
    // Day 15 cannot be read as a month, so a swapped day and month would show, and 9:05 checks the
    // leading zeros in both parts.
    const QDateTime quando(QDate(2026, 12, 15), QTime(9, 5));
    // `setFileTime` needs an open file. It is reopened after the creating handle was closed, and
    // nothing is written afterwards, so the modification time stays as set.
    ASSERT_TRUE(arquivo.open(QIODevice::ReadWrite));
    ASSERT_TRUE(arquivo.setFileTime(quando, QFileDevice::FileModificationTime));
    arquivo.close();

    std::unique_ptr<QFileDialog> dialogo(FileDialogs::create(nullptr, QStringLiteral("Salvar documento")));
    EXPECT_EQ(QDir(dialogo->directory()).absolutePath(), QDir(FileDialogs::startFolder()).absolutePath());
    dialogo->setDirectory(pasta.path());
    auto* proxy = dialogo->proxyModel();
    ASSERT_NE(proxy, nullptr);
    auto* arquivos = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    ASSERT_NE(arquivos, nullptr);
    QModelIndex fonte;
    // QFileSystemModel reads folders on a background thread, so the entry may not be ready at
    // once. Column 3 is the modification date; the index is asked for again on each try.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            fonte = arquivos->index(arquivo.fileName(), 3);
            return fonte.isValid() && arquivos->lastModified(fonte).isValid();
        },
        vt::kWaitDeadlineMs));
    // Read through the proxy, because that is the model the dialog's views display; the source
    // model has its own date format.
    EXPECT_EQ(proxy->mapFromSource(fonte).data().toString(), QStringLiteral("15/12/2026 09:05"));

    // Opened wide enough that the date is read whole, not "15/12/2…6 09:05".
    dialogo->show();
    auto* lista = dialogo->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(lista, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lista->isVisible(); }, vt::kWaitDeadlineMs));
    const QString data = proxy->mapFromSource(fonte).data().toString();
    // Column 3 must hold the whole date at the list's own font, plus 8 pixels for the cell's
    // margins.
    EXPECT_GE(lista->header()->sectionSize(3), lista->fontMetrics().horizontalAdvance(data) + 8);
    dialogo->hide();

    // A folder's kind, which Qt's own translations leave in English ("Folder").
    ASSERT_TRUE(QDir(pasta.path()).mkdir(QStringLiteral("fotos")));
    QModelIndex subpasta;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Column 2 is the kind. The folder was made after the dialog opened on its parent, so
            // the wait lasts until the model has an entry with a text for it.
            subpasta = arquivos->index(pasta.filePath(QStringLiteral("fotos")), 2);
            return subpasta.isValid() && !arquivos->data(subpasta).toString().isEmpty();
        },
        vt::kWaitDeadlineMs));
    EXPECT_EQ(proxy->mapFromSource(subpasta).data().toString(), QStringLiteral("Pasta"));
}

// A first tutorial closed by Escape lets its caller go on and leaves no modal behind: the next dialog opens and
// takes the keyboard.
TEST(Tutorial, fechado_com_esc_nao_deixa_janela_modal_nem_espera)
{
    Theme::apply(*qApp);
    QTemporaryDir dir;
    AppPaths::setRootForTests(dir.path());
    QWidget janela;
    janela.resize(900, 640);
    janela.show();
    QApplication::processEvents();
    bool seguiu = false;
    const QList<AppTutorialStep> passos{
        AppTutorialStep{QStringLiteral("Agenda"), QStringLiteral("Texto"), QStringLiteral("event"), std::nullopt}};
    // The current time makes the key new on each run, so nothing remembered under an earlier key
    // can keep the tutorial from showing.
    const QString chave = QStringLiteral("teste_esc_%1").arg(QDateTime::currentMSecsSinceEpoch());
    // This lambda captures nothing and takes all it needs as parameters, which are copied into the
    // coroutine frame. It can therefore be called as a temporary, unlike the capturing ones above,
    // which must be named.
    auto tarefa = [](QWidget* w, QList<AppTutorialStep> p, QString k, bool* fim) -> QCoro::Task<void> {
        co_await showAppTutorial(w, p, QStringLiteral("Como usar a agenda"), k, true);
        *fim = true;
    }(&janela, passos, chave, &seguiu);
    AppTutorialDialog* tutorial = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (tutorial = janela.findChild<AppTutorialDialog*>()) && tutorial->isVisible(); }));
    QTest::keyClick(tutorial, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seguiu; }));
    // A modal left behind would block input to the rest of the application, including the
    // confirmation opened next.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Escape again on a dialog already closing changes nothing.
    QTest::qWait(20);

    // The optional stays empty until the question is answered, so the wait can tell a pending
    // question from the false that Escape gives.
    std::optional<bool> resposta;
    auto pergunta = [](QWidget* w, std::optional<bool>* r) -> QCoro::Task<void> {
        *r = co_await Dialogs::confirm(w, QStringLiteral("Excluir cliente"), QStringLiteral("Deseja excluir?"));
    }(&janela, &resposta);
    ThemedDialog* confirmar = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        confirmar = janela.findChild<ThemedDialog*>(QStringLiteral("confirmDialog"));
        return confirmar && confirmar->isVisible();
    }));
    // The confirmation itself must be the active modal; a tutorial still holding that place would
    // show up here.
    EXPECT_EQ(QApplication::activeModalWidget(), confirmar);
    QTest::keyClick(confirmar, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return resposta.has_value(); }));
    EXPECT_FALSE(*resposta);
}
