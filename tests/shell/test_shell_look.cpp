// The shell's look: icons from the bundled Material Icons font, Qt's own texts in Portuguese, the themed
// dialogs, upper-case fields that keep their undo, and the home panel at narrow widths.

#include "core/credential_rules.h"
#include "core/modulos.h"
#include "pages/compact_home_panel.h"
#include "pages/environment_banner.h"
#include "pages/login_page.h"
#include "pages/pdf_document_preview_page.h"
#include "pages/startup_failure.h"
#include "platform/app_paths.h"
#include "platform/pdf_layout.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/file_dialogs.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/qt_translations.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/app_tutorial.h"
#include "widgets/elided_label.h"
#include "widgets/material_icon.h"
#include "widgets/notification_bell.h"
#include "widgets/page_parts.h"
#include "widgets/seletor_data.h"
#include "widgets/seletor_hora.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <functional>
#include <memory>
#include <optional>

#include "qt_test_support.h"

#include <gtest/gtest.h>

namespace {

// Snake-case literals on lines that draw an icon, and any literal with a Material style suffix.
QSet<QString> iconNamesInTheSources()
{
    // The custom raw-string delimiter is needed because the pattern itself contains a parenthesis
    // followed by a quote, which would end a plain raw string early. The whole literal has to be
    // lower-case words joined by single underscores: "event" and "grid_view_rounded" match, while
    // "Agenda" or a name with a hyphen does not.
    static const QRegularExpression literal(QStringLiteral(R"re("([a-z][a-z0-9]*(?:_[a-z0-9]+)*)")re"));
    // Anchored at the end, so a style word counts as a suffix and not in the middle of a name. It
    // lets a name such as "help_outline" be collected from a line that does not mention an icon.
    static const QRegularExpression estilo(QStringLiteral("_(outlined|rounded|sharp|outline)$"));
    static const QRegularExpression comparacao(QStringLiteral(R"re(QLatin1String\("[^"]*"\))re"));
    QSet<QString> nomes;
    // The source folder is a string literal defined by the build and joined to "/app" at compile
    // time, so the test reads the source tree and needs it present on the machine that runs it.
    QDirIterator it(QStringLiteral(VANTIRO_SOURCE_DIR "/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // A file that cannot be read is passed over here; the minimum count asserted by the caller
        // is what notices a scan that found next to nothing.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // The scan works line by line, so a plain name such as "event" is collected when the word
        // "icon" stands on the same line. A call broken across lines is picked up on the literal's
        // own line only if that line says "icon" or the name has a style suffix.
        for (QString linha : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            // Comparisons (QLatin1String) test menu values and kinds, never name an icon.
            linha.remove(comparacao);
            // drawnIcon() takes its own short names, mapped to Material names inside.
            const bool desenhaIcone = linha.contains(QLatin1String("icon"), Qt::CaseInsensitive) &&
                                      !linha.contains(QLatin1String("drawnIcon"));
            // For a line like icon("event") the whole match includes the quotes and group 1 is the
            // bare event, which is what goes into the set. The set also folds repeated uses of a
            // name into one check.
            auto m = literal.globalMatch(linha);
            while (m.hasNext()) {
                const QString nome = m.next().captured(1);
                if (desenhaIcone || estilo.match(nome).hasMatch())
                    nomes.insert(nome);
            }
        }
    }
    return nomes;
}

// Key presses carrying the text, accents included (QTest::keyClicks takes ASCII only).
void digitar(QWidget* w, const QString& texto)
{
    // One press and release goes out per UTF-16 unit, so precomposed letters such as ç arrive
    // whole. The key code stays unknown on purpose: the fields take the character from the event's
    // text. Sending is synchronous, so the field has handled each letter before the next one and
    // the caller can check the text at once.
    for (const QChar c : texto) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Tells whether an icon draws anything: one pixel that is not fully transparent is enough. A null
// pixmap gives an image of height 0, the loops do not run and the answer is false.
bool temTinta(const QIcon& icon)
{
    // The loops below use the image's own size and not 24, since the pixmap may hold more pixels
    // than asked for on a scaled display.
    const QImage img = icon.pixmap(24, 24).toImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

// Joins the names found by scanning the sources with those the icon class, the module catalogue
// and the home panel catalogue declare, then asks the font for each one. A new icon name is
// therefore covered without touching this test, as long as it sits in one of those places.
TEST(Icones, todo_nome_usado_no_codigo_desenha_uma_ligadura_da_fonte)
{
    EXPECT_EQ(MaterialIcon::fontFamily(), QStringLiteral("Material Icons"));
    QSet<QString> nomes = iconNamesInTheSources();
    // Without a lower bound, a moved source folder or a broken pattern would leave the set almost
    // empty and the loop below would pass having checked very little.
    ASSERT_GT(nomes.size(), 40); // the scan found the screens' names
    for (const QString& n : MaterialIcon::names())
        nomes.insert(n);
    // A module carries three icon names, and each may differ from the others, so all three go in.
    for (const ModuloInfo& m : modulos::catalogo())
        nomes << m.icone << m.iconeCard << m.iconeBarra;
    for (const PanelModule& m : CompactHomePanel::catalogo())
        nomes.insert(m.icon);
    // Catalogue entries may leave an icon blank; the empty name is taken out so that it is not
    // looked up as if it were a missing ligature.
    nomes.remove(QString());
    // An expectation rather than an assertion, so one run lists all the names that lack a
    // ligature.
    for (const QString& n : nomes)
        EXPECT_FALSE(MaterialIcon::glyph(n).isEmpty()) << qPrintable(n) << " has no ligature in the font";
}

// Arrows, dingbats and symbols written as text stand in for icons: the screens draw Material icons instead. The
// round bullet stays: the agenda's legend colours it as a swatch.
TEST(Icones, nenhum_simbolo_de_texto_no_lugar_de_um_icone)
{
    // Looks for symbols both as characters typed in the source and as escape sequences, since
    // either would end up as text on a screen. Comments in the sources are scanned too, so an
    // arrow inside a comment also fails the test.
    QDirIterator it(QStringLiteral(VANTIRO_SOURCE_DIR "/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    // Matches a written backslash-u escape from 2100 to 27FF and captures its four hex digits.
    // This is wider than the forbidden range, which the comparison further down decides.
    static const QRegularExpression escape(QStringLiteral(R"(\\u(2[1-7][0-9a-fA-F]{2}))"));
    while (it.hasNext()) {
        QFile f(it.next());
        // Asserted, unlike in the name scan: a file skipped here would count as having no symbols.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(f.fileName());
        const QStringList linhas = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        for (int i = 0; i < linhas.size(); ++i) {
            // The indicators' tutorial names, in its own words, the arrows its figures print.
            if (linhas[i].contains(QStringLiteral("As variações (")))
                continue;
            // Code points rather than UTF-16 units, so a character stored as a surrogate pair is
            // compared as one value and not as two halves.
            QList<char32_t> simbolos;
            for (const char32_t c : linhas[i].toUcs4())
                simbolos << c;
            auto m = escape.globalMatch(linhas[i]);
            while (m.hasNext())
                simbolos << m.next().captured(1).toUInt(nullptr, 16);
            for (const char32_t c : simbolos) {
                // The range runs from the arrows to the end of the dingbats. An ellipsis (U+2026)
                // lies below it and passes, U+2192 fails, and U+25CF is the single exception
                // inside it. The index is zero-based, hence the + 1 in the message.
                EXPECT_FALSE(c >= 0x2190 && c <= 0x27BF && c != 0x25CF)
                    << qPrintable(f.fileName()) << ":" << i + 1 << " U+" << std::hex << unsigned(c);
            }
        }
    }
}

// Compares the ligature chosen for a name with the expected one. The full name has to be tried
// before its suffix is dropped: "help_outline" must come back whole, while "grid_view_rounded"
// falls back to "grid_view".
TEST(Icones, estilo_sem_variante_na_fonte_cai_no_nome_base)
{
    const struct
    {
        const char* nome;
        // An empty string means that no ligature is expected, neither for the name itself nor for
        // its base.
        const char* ligadura;
    } casos[] = {
        {"calendar_month_outlined", "calendar_month"}, // the font has one style only
        {"grid_view_rounded", "grid_view"},
        {"help_outline", "help_outline"}, // a ligature of its own
        {"logout", "logout"},
        {"nao_existe_outlined", ""},
        {"xyz", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(MaterialIcon::glyph(QString::fromLatin1(c.nome)), QString::fromLatin1(c.ligadura)) << c.nome;
    // The glyph lookup and the drawing are separate promises: a name without a ligature gives an
    // empty glyph above, yet its icon still has to leave visible pixels.
    EXPECT_TRUE(temTinta(MaterialIcon::icon(QStringLiteral("calendar_month_outlined"))));
    EXPECT_TRUE(temTinta(MaterialIcon::icon(QStringLiteral("xyz")))); // a dot, never an empty space
}

TEST(Traducoes, textos_do_qt_em_portugues)
{
    // Installing comes before any widget text is built, because Qt looks up its own texts when it
    // creates the menu; a menu made earlier would stay untranslated.
    EXPECT_FALSE(QtTranslations::install().isEmpty());
    // The standard button and context menu texts Qt draws itself.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    QLineEdit edit;
    // The caller owns the menu Qt returns. It is declared after the line edit so that it is
    // destroyed first, while the field its actions refer to still exists.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList textos;
    for (QAction* a : menu->actions())
        textos << a->text();
    // "&Desfazer" followed by its shortcut.
    EXPECT_FALSE(textos.filter(QRegularExpression(QStringLiteral("^&Desfazer"))).isEmpty())
        << textos.join(QLatin1Char('|')).toStdString();
}

// ---- themed dialogs ------------------------------------------------------------------------------------

namespace {

// Waits until a themed dialog is visible and returns it, or null at the deadline, so callers
// assert before using it. The wait also runs the event loop that lets a pending question show its
// dialog. If several are visible, the last one in Qt's list is returned, so a test should keep one
// open at a time.
ThemedDialog* dialogoAberto()
{
    ThemedDialog* d = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // Hidden dialogs are skipped, so one that was just answered but not yet deleted is not
            // mistaken for the next question.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* t = qobject_cast<ThemedDialog*>(w); t && t->isVisible())
                    d = t;
            }
            return d != nullptr;
        },
        vt::kWaitDeadlineMs);
    return d;
}

} // namespace

// Starts the question as a coroutine, finds the dialog it put on screen, checks its parts and
// answers with a real click. The await then resumes and stores the reply that is checked at the
// end.
TEST(Dialogos, confirmacao_com_titulo_dentro_e_botoes_do_tema)
{
    // An answer queued by an earlier test would settle the question without showing a dialog, and
    // the wait below would run to its deadline.
    Dialogs::clearAnswers();
    QWidget janela;
    janela.show();
    bool resposta = false;
    bool pronto = false;
    // The coroutine reaches its variables through the lambda's captures, so the lambda and the
    // captured locals have to outlive it. That is why the lambda is a named variable and not a
    // temporary called on the spot.
    auto pergunta = [&]() -> QCoro::Task<void> {
        resposta = co_await Dialogs::confirm(&janela, QStringLiteral("Excluir anotação"),
                                             QStringLiteral("Esta anotação será excluída."), QStringLiteral("Excluir"));
        pronto = true;
    };
    // The task begins running as soon as it is called and is suspended at the await, so control
    // returns here with the question still open.
    auto t = pergunta();
    ThemedDialog* d = dialogoAberto();
    ASSERT_NE(d, nullptr);
    // The title is inside the dialog, not only in a window frame that may not exist.
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("tituloDialogo"))->text(), QStringLiteral("Excluir anotação"));
    EXPECT_EQ(d->text(), QStringLiteral("Esta anotação será excluída."));
    // The order is part of what is checked: the cancelling button first, the confirming one last.
    // Other tests rely on it when they click the first or last button to get out.
    ASSERT_EQ(d->buttons().size(), 2);
    EXPECT_EQ(d->buttons()[0]->text(), QStringLiteral("Cancelar"));
    EXPECT_TRUE(d->buttons()[0]->property("outlined").toBool());
    EXPECT_EQ(d->buttons()[1]->text(), QStringLiteral("Excluir"));
    EXPECT_TRUE(d->buttons()[1]->property("primary").toBool());
    // The click finishes the dialog, but the coroutine may resume on a later turn of the event
    // loop, hence the wait on the flag before the reply is read.
    d->buttons()[1]->click();
    (void)QTest::qWaitFor([&] { return pronto; }, vt::kWaitDeadlineMs);
    EXPECT_TRUE(resposta);
}

TEST(Dialogos, escolha_entre_opcoes_com_subtitulo_e_cancelar)
{
    Dialogs::clearAnswers();
    // The number is a button position: 1 is the second choice and must give index 1, while 2 is
    // the cancelling button after the two choices and must give -1.
    for (const int clicar : {1, 2}) {
        // A start value that is neither an index nor the -1 of a cancelled question, so the wait
        // can tell an unanswered question from a cancelled one.
        int escolha = -5;
        // The line break inside a choice separates its title from its subtitle; it remains a
        // single button, which the count of three below confirms.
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
    // The temporary list passed above was destroyed at the end of that statement, so from here on
    // the dialog has to work from its own copy.
    ThemedDialog* d = dialogoAberto();
    ASSERT_NE(d, nullptr);
    d->buttons()[1]->click();
    // Awaiting only now, after the click, must still deliver the index: the result is kept in the
    // task until somebody asks for it.
    EXPECT_EQ(vt::wait(std::move(depois)), 1);
    // The test doubles still answer without showing anything.
    Dialogs::answerNext(0);
    // The queued answer 0 is used up by this question, which returns without a dialog or a click.
    EXPECT_EQ(vt::wait(Dialogs::choose(nullptr, QStringLiteral("Outra"), QString(), QStringList{QStringLiteral("A")})),
              0);
    // Questions answered by the test double are recorded too, by title, so a test can check what
    // was asked even when nothing was shown.
    EXPECT_EQ(Dialogs::askedForTests().last(), QStringLiteral("Outra"));
}

namespace {

// The ribbon a non-production build puts on the window, if any.
bool temFaixa(QWidget* w)
{
    // Direct children only: a dialog is itself a child of the main window, and a deep search from
    // that window would count the dialog's ribbon as the window's.
    return w->findChild<EnvironmentBanner*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

// Saves a picture of the widget when the screenshot folder is set and otherwise does nothing at
// all, event processing included. Tests therefore must process events themselves before checking a
// layout and not count on this call for it.
void capturar(QWidget* w, const char* nome)
{
    const QString pasta = qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR");
    if (pasta.isEmpty())
        return;
    QApplication::processEvents();
    // The name becomes the file name, so a repeated name overwrites the earlier picture. Saving
    // does not create the folder; it has to exist.
    w->grab().save(pasta + QLatin1Char('/') + QLatin1String(nome) + QStringLiteral(".png"));
}

} // namespace

// The notification centre, the tutorial and the start-up failure box are the application's dialogs: title
// inside, the ribbon at the corner, theme buttons; the centre's long rows wrap instead of scrolling sideways.
TEST(Dialogos, centro_tutorial_e_falha_de_inicio_no_tema_com_faixa)
{
    Theme::apply(*qApp);
    // The environment decides whether windows carry a ribbon. It is set for the whole application,
    // so the test puts it back to production further down, before its last checks.
    EnvironmentBanner::installFor(QStringLiteral("local"), nullptr);
    QWidget janela;
    janela.resize(900, 640);
    janela.show();

    NotificationBell sino(&janela);
    const QString longo = QStringLiteral("CONTA A RECEBER VENCIDA DO CLIENTE COM UM NOME MUITO COMPRIDO, "
                                         "REFERENTE A ORDEM DE SERVICO DE INSTALACAO DE AR CONDICIONADO SPLIT");
    // Six entries with a very long title and one agenda entry, which has no title field but a kind
    // and a reminder time, so both forms of row are built in the same list.
    QList<QJsonObject> itens;
    for (int i = 0; i < 6; ++i)
        itens.append(QJsonObject{{QStringLiteral("id"), QString::number(i)},
                                 {QStringLiteral("titulo"), longo},
                                 {QStringLiteral("mensagem"), QStringLiteral("Conta a receber vencida")},
                                 {QStringLiteral("created_at"), QStringLiteral("2026-03-10T08:30:00Z")}});
    itens.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("ag")},
                             {QStringLiteral("_kind"), QStringLiteral("AGENDA")},
                             {QStringLiteral("lembrar_em"), QStringLiteral("2026-03-10T08:00:00Z")}});
    // The caller owns the dialog. The pointer is declared after the bell and the window, so it is
    // destroyed before them and neither is left to delete it a second time.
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
    // A title hidden beyond the right edge would not show in the scroll bar check alone if the bar
    // were switched off, so each label's own edge is measured as well.
    for (QLabel* t : c->findChildren<QLabel*>(QStringLiteral("itemTitulo"))) {
        // Mapped to the viewport, the visible part of the scroll area. A row further down the list
        // has a large y, which does not matter because just the horizontal edge is compared.
        const QRect r(t->mapTo(area->viewport(), QPoint(0, 0)), t->size());
        EXPECT_LE(r.right(), area->viewport()->width()) << t->text().toStdString();
    }
    ASSERT_EQ(c->buttons().size(), 2);
    EXPECT_EQ(c->buttons()[0]->objectName(), QStringLiteral("abrirAgendaButton"));
    EXPECT_EQ(c->buttons()[1]->objectName(), QStringLiteral("fecharButton"));
    capturar(c, "centro_notificacoes");

    // A step is made of a title, a text, an icon name and an optional tip. One step has a tip and
    // the other has none, so both forms are accepted.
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
    // The button is used on the next lines, so a missing one has to stop the test here.
    ASSERT_NE(fechar, nullptr);
    // The close icon keeps left of the ribbon's corner.
    EXPECT_LE(fechar->mapTo(&tutorial, QPoint(fechar->width(), 0)).x(), tutorial.width() - ThemedDialog::cornerRoom());
    capturar(&tutorial, "tutorial");

    // The box is built and shown without blocking, which lets the test read its parts; the caller
    // owns it.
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
    // The reserved width depends on the current environment and not on a particular dialog, so it
    // drops to 0 as soon as production is set.
    EXPECT_EQ(ThemedDialog::cornerRoom(), 0);
    // A new box is built after the switch, to check what a window opened in production gets.
    std::unique_ptr<ThemedDialog> semFaixa(StartupFailure::criar(QStringLiteral("Motivo")));
    semFaixa->show();
    QApplication::processEvents();
    EXPECT_FALSE(temFaixa(semFaixa.get()));
}

// ---- time picker and file dialogs -------------------------------------------------------------------------

TEST(SeletorHora, le_a_hora_como_se_digita)
{
    // Digits alone are split from the right: 930 is 9 and 30, 1430 is 14 and 30, and one digit is
    // a full hour. After a separator the minutes are either absent, as in 14h, or two digits, so
    // 14:3 is refused. Values that parse but are no time of day, such as 24:00 or 1260 with its 60
    // minutes, give nothing.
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
        // A missing time becomes a null string, which Qt compares as equal to the empty expected
        // text, so refused inputs need no separate branch.
        EXPECT_EQ(t ? t->toString(QStringLiteral("HH:mm")) : QString(), QString::fromLatin1(c.esperado)) << c.texto;
    }
}

namespace {

// Waits for a visible picker and finds it by its object name, since the picker is opened through a
// function and its class is not at hand here. Returns null at the deadline.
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

// Finds a button by its caption or its object name, so one helper serves both OK and names such as
// hora09. It returns the first match or null, and most callers click the result directly, so a
// renamed button ends the run at that point.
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
    // Three pickers in turn: one answered by typing and Enter, one by the buttons, and one with a
    // bad time that is then cancelled. Each is awaited before the next opens, so the search for a
    // visible picker has one candidate.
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
    // The selection is what makes the typing below work without clearing the field first: the
    // first digit of 1430 replaces all of 09:45.
    EXPECT_EQ(campo->selectedText(), QStringLiteral("09:45"));
    EXPECT_TRUE(botao(d, QStringLiteral("hora09"))->isChecked());
    EXPECT_TRUE(botao(d, QStringLiteral("minuto45"))->isChecked());
    capturar(d, "seletor_hora");
    QTest::keyClicks(campo, QStringLiteral("1430"));
    // The hour button follows the text while it is being typed, before anything is confirmed.
    EXPECT_TRUE(botao(d, QStringLiteral("hora14"))->isChecked());
    QTest::keyClick(campo, Qt::Key_Return);
    EXPECT_EQ(vt::wait(std::move(tarefa)), QTime(14, 30));

    // Starts from 08:00 so that both clicks change something: 17 replaces the hour and leaves the
    // minutes, then 25 replaces the minutes and leaves the hour, giving 17:25.
    auto cliques = escolherHora(&janela, QTime(8, 0));
    d = seletorHoraAberto();
    ASSERT_NE(d, nullptr);
    botao(d, QStringLiteral("hora17"))->click();
    botao(d, QStringLiteral("minuto25"))->click();
    EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("hora"))->text(), QStringLiteral("17:25"));
    botao(d, QStringLiteral("OK"))->click();
    EXPECT_EQ(vt::wait(std::move(cliques)), QTime(17, 25));

    auto invalida = escolherHora(&janela, QTime(8, 0));
    d = seletorHoraAberto();
    ASSERT_NE(d, nullptr);
    // Looked up again because the earlier pointer belonged to the first picker, which has been
    // closed.
    campo = d->findChild<QLineEdit*>(QStringLiteral("hora"));
    QTest::keyClicks(campo, QStringLiteral("25:00"));
    botao(d, QStringLiteral("OK"))->click();
    QApplication::processEvents();
    // Confirming 25:00 must neither close the picker nor finish the task; it is the cancel below
    // that ends it, with no time as the result.
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->findChild<QLabel*>(QStringLiteral("erroHora"))->isVisible());
    botao(d, QStringLiteral("Cancelar"))->click();
    EXPECT_EQ(vt::wait(std::move(invalida)), std::nullopt);
}

// Every file dialog starts in the user's documents folder (never the working directory) and writes its dates
// and a folder's kind the Brazilian way.
TEST(FileDialogs, comecam_nos_documentos_com_datas_em_portugues)
{
    const QString documentos = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The same choice the code under test has to make: the documents folder if it exists on this
    // machine, otherwise the home folder. A build machine often has no documents folder.
    EXPECT_EQ(FileDialogs::startFolder(), QFileInfo(documentos).isDir() ? documentos : QDir::homePath());
    QTemporaryDir pasta;
    QFile arquivo(pasta.filePath(QStringLiteral("recibo.pdf")));
    // Opening for writing creates the empty file. Its date is set in a second opening because the
    // file must be open when its time is changed.
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.close();
    // A time with a single-digit hour and minute, so the expected 09:05 also proves the zero
    // padding.
    const QDateTime quando(QDate(2026, 12, 15), QTime(9, 5));
    ASSERT_TRUE(arquivo.open(QIODevice::ReadWrite));
    ASSERT_TRUE(arquivo.setFileTime(quando, QFileDevice::FileModificationTime));
    arquivo.close();

    std::unique_ptr<QFileDialog> dialogo(FileDialogs::create(nullptr, QStringLiteral("Salvar documento")));
    EXPECT_EQ(QDir(dialogo->directory()).absolutePath(), QDir(FileDialogs::startFolder()).absolutePath());
    dialogo->setDirectory(pasta.path());
    // The Brazilian texts are added by a proxy in front of Qt's file model. The test therefore
    // waits on the source model, which knows when a file is loaded, and reads the text through the
    // proxy, which is what the user sees.
    auto* proxy = dialogo->proxyModel();
    ASSERT_NE(proxy, nullptr);
    auto* arquivos = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    ASSERT_NE(arquivos, nullptr);
    QModelIndex fonte;
    // Qt's file model reads folders in the background, so the entry and its date appear some time
    // after the folder is set. The index is fetched again on each try because an early one may be
    // invalid.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Column 3 is the modification date; the folder check below uses column 2, the type.
            fonte = arquivos->index(arquivo.fileName(), 3);
            return fonte.isValid() && arquivos->lastModified(fonte).isValid();
        },
        vt::kWaitDeadlineMs));
    EXPECT_EQ(proxy->mapFromSource(fonte).data().toString(), QStringLiteral("15/12/2026 09:05"));

    // Opened wide enough that the date is read whole, not "15/12/2…6 09:05".
    dialogo->show();
    // The name Qt itself gives to the detailed list inside its file dialog, so this works with
    // Qt's own dialog and not with a system one.
    auto* lista = dialogo->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(lista, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lista->isVisible(); }, vt::kWaitDeadlineMs));
    const QString data = proxy->mapFromSource(fonte).data().toString();
    // Compares the column with the width of the text in the list's own font, plus 8 pixels for the
    // cell's margins, instead of a fixed width that would depend on the machine's fonts.
    EXPECT_GE(lista->header()->sectionSize(3), lista->fontMetrics().horizontalAdvance(data) + 8);
    dialogo->hide();

    // A folder's kind, which Qt's own translations leave in English ("Folder").
    ASSERT_TRUE(QDir(pasta.path()).mkdir(QStringLiteral("fotos")));
    QModelIndex subpasta;
    // The row can be listed before its type text is ready, so the wait asks for a text that is not
    // empty as well as a valid index.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            subpasta = arquivos->index(pasta.filePath(QStringLiteral("fotos")), 2);
            return subpasta.isValid() && !arquivos->data(subpasta).toString().isEmpty();
        },
        vt::kWaitDeadlineMs));
    EXPECT_EQ(proxy->mapFromSource(subpasta).data().toString(), QStringLiteral("Pasta"));
}

// ---- environment ribbon ------------------------------------------------------------------------------------

namespace {

// The one ribbon of a window (failing when there is none or more than one).
EnvironmentBanner* faixaUnica(QWidget* janela)
{
    // Searches direct children for the same reason as the plain ribbon check: dialogs that are
    // children of this window carry their own.
    const auto faixas = janela->findChildren<EnvironmentBanner*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(faixas.size(), 1) << janela->objectName().toStdString();
    return faixas.isEmpty() ? nullptr : faixas.first();
}

// Every visible button of `linha` lies outside the ribbon's square.
void botoesForaDaFaixa(QWidget* janela, QWidget* linha)
{
    EnvironmentBanner* faixa = faixaUnica(janela);
    // This leaves the helper alone, not the test that called it; the caller carries on with its
    // next window.
    ASSERT_NE(faixa, nullptr);
    // Counts the buttons really compared. A row whose buttons are all hidden, or were renamed out
    // of it, would otherwise pass without a single comparison.
    int vistos = 0;
    for (QAbstractButton* b : linha->findChildren<QAbstractButton*>()) {
        // Hidden buttons cannot be covered, and a button in another window, such as a child
        // dialog, has coordinates that say nothing about this window's corner.
        if (!b->isVisibleTo(janela) || b->window() != janela)
            continue;
        ++vistos;
        // Both rectangles must be in window coordinates: the button's is mapped up from its row,
        // while the ribbon's geometry already is, since it is a direct child of the window.
        const QRect r(b->mapTo(janela, QPoint(0, 0)), b->size());
        EXPECT_FALSE(r.intersects(faixa->geometry()))
            << janela->objectName().toStdString() << ": " << b->objectName().toStdString() << " "
            << b->text().toStdString();
    }
    EXPECT_GT(vistos, 0) << linha->objectName().toStdString();
}

} // namespace

// Outside production each window has one ribbon at its corner, however often it is shown, and no button of
// its title row (nor of the row below it) lies under the ribbon: the main window's app bar, a page's title
// row with its actions, the document preview's "Compartilhar" and a dialog's close button.
TEST(Faixa, uma_por_janela_e_fora_dos_botoes_das_linhas_de_titulo)
{
    Theme::apply(*qApp);
    EnvironmentBanner::installFor(QStringLiteral("local"), nullptr);
    // Runs on every way out, a failed assertion included, so the ribbon setting does not leak into
    // the tests that follow.
    const auto fim = qScopeGuard([] { EnvironmentBanner::installFor(QStringLiteral("producao"), nullptr); });

    QWidget janela;
    janela.setObjectName(QStringLiteral("janelaPrincipal"));
    auto* l = new QVBoxLayout(&janela);
    l->setContentsMargins(0, 0, 0, 0);
    // Filled in by the app bar as an output argument: it is the layout at the right end of the
    // title row, where a page puts its actions and where the ribbon would cover them.
    QHBoxLayout* acoes = nullptr;
    QWidget* titulo = PageParts::appBar(&janela, QStringLiteral("Anotações"), nullptr, &acoes);
    // Created without a parent; adding it to a layout that is already in a widget gives it one,
    // and with it an owner.
    acoes->addWidget(new QPushButton(QStringLiteral("Nova anotacao")));
    acoes->addWidget(PageParts::iconButton(QStringLiteral("refresh"), QStringLiteral("Atualizar"),
                                           QStringLiteral("atualizar"), titulo));
    l->addWidget(titulo);
    // What comes under the title row: a banner with its button at the right end, like the offline one.
    auto* abaixo = new QWidget(&janela);
    abaixo->setObjectName(QStringLiteral("linhaAbaixo"));
    auto* al = new QHBoxLayout(abaixo);
    al->setContentsMargins(12, 6, 12, 6);
    al->addWidget(new QLabel(QStringLiteral("Sem conexão"), abaixo), 1);
    al->addWidget(new QPushButton(QStringLiteral("Sincronizar"), abaixo));
    l->addWidget(abaixo);
    l->addStretch(1);
    janela.resize(900, 640);
    janela.show();
    QApplication::processEvents();
    botoesForaDaFaixa(&janela, titulo);
    botoesForaDaFaixa(&janela, abaixo);

    // A one-line document is enough, since the check concerns the preview's title row and not its
    // contents; the preview does need real PDF bytes.
    pdf::Document doc;
    doc.add(pdf::text(QStringLiteral("Recibo"), pdf::Font(14, true)));
    PdfDocumentPreviewPage previa(QStringLiteral("OS 42"), QStringLiteral("os_42.pdf"), doc.render().bytes,
                                  std::nullopt, std::nullopt, std::nullopt);
    previa.setObjectName(QStringLiteral("previa"));
    // A narrow and a wide window, because the title row may arrange its buttons differently and
    // the corner moves with the width.
    for (const int largura : {560, 900}) {
        previa.resize(largura, 700);
        previa.show();
        QApplication::processEvents();
        botoesForaDaFaixa(&previa, previa.findChild<QWidget*>(QStringLiteral("tituloBar")));
    }
    capturar(&previa, "previa_documento_faixa");

    ThemedDialog dialogo(QStringLiteral("Editar agendamento"), &janela);
    dialogo.setObjectName(QStringLiteral("dialogo"));
    dialogo.addCloseButton(MaterialIcon::icon(QStringLiteral("close")), QStringLiteral("Fechar"));
    dialogo.addText(QStringLiteral("Texto do diálogo."));
    dialogo.addButton(QStringLiteral("OK"), ThemedDialog::Role::Primary);
    for (int vez = 0; vez < 3; ++vez) { // shown again and again: still one ribbon
        dialogo.show();
        QApplication::processEvents();
        dialogo.hide();
    }
    dialogo.show();
    QApplication::processEvents();
    // The header row has no name of its own here, so it is reached as the parent of the title
    // label.
    QWidget* cabecalho = dialogo.titleLabel()->parentWidget();
    botoesForaDaFaixa(&dialogo, cabecalho);
    // Checked again after the dialog was shown several times as a child of this window: the main
    // window must still have exactly one ribbon of its own.
    faixaUnica(&janela);
    capturar(&janela, "faixa_janela");
    capturar(&dialogo, "faixa_dialogo");
}

// ---- fields ------------------------------------------------------------------------------------------

// A combo box in the theme: every picture the style sheet names is there to draw, and a closed box stands as
// tall as the line edit beside it.
TEST(Tema, caixa_de_selecao_no_tema_das_caixas_de_texto)
{
    Theme::apply(*qApp);
    // Captures the path between the parentheses of each url(...) in the style sheet. A path in
    // quotes would be captured with them and then fail to load.
    static const QRegularExpression url(QStringLiteral(R"(url\(([^)]+)\))"));
    int imagens = 0;
    for (auto it = url.globalMatch(Theme::styleSheet()); it.hasNext(); ++imagens) {
        const QString caminho = it.next().captured(1);
        // A style sheet that names a missing picture raises no error and simply draws nothing, so
        // each path is loaded here to find out.
        EXPECT_FALSE(QIcon(caminho).pixmap(24, 24).isNull()) << caminho.toStdString();
    }
    // Guards the loop above: if the pattern stopped matching, no picture would be checked and the
    // test would still pass.
    EXPECT_GE(imagens, 2);

    QWidget janela;
    // A plain white ground behind the fields, so that the saved pictures do not depend on the
    // machine's palette.
    QPalette branco = janela.palette();
    branco.setColor(QPalette::Window, Qt::white);
    janela.setPalette(branco);
    janela.setAutoFillBackground(true);
    auto* l = new QVBoxLayout(&janela);
    l->setContentsMargins(24, 20, 24, 20);
    auto* texto = new QLineEdit(QStringLiteral("JOÃO DA SILVA"), &janela);
    auto* combo = new QComboBox(&janela);
    combo->addItems({QStringLiteral("ABERTA"), QStringLiteral("EM ANDAMENTO"), QStringLiteral("CONCLUIDA")});
    auto* desligado = new QComboBox(&janela);
    desligado->addItem(QStringLiteral("Sem contas cadastradas"));
    // A disabled box takes other style rules, and these must not change its height either.
    desligado->setEnabled(false);
    for (QWidget* w : {static_cast<QWidget*>(texto), static_cast<QWidget*>(combo), static_cast<QWidget*>(desligado)})
        l->addWidget(w);
    janela.resize(360, 260);
    janela.show();
    QApplication::processEvents();
    EXPECT_EQ(combo->height(), texto->height());
    EXPECT_EQ(desligado->height(), texto->height());
    combo->setFocus();
    capturar(&janela, "tema_caixa_de_selecao");
    combo->showPopup();
    // The list is shown in a popup window of its own, so it is that window that has to be exposed
    // and captured, not the combo box.
    QWidget* lista = combo->view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lista));
    capturar(lista, "tema_caixa_de_selecao_aberta");
    combo->hidePopup();
}

namespace {

// The darkest grey of the pixels inside a rectangle of a picture (its text, on a light ground).
int tomMaisEscuro(const QImage& img, const QRect& r)
{
    // Starts at white, so an empty rectangle gives 255. The rectangle must lie inside the image,
    // which is why callers intersect it with the image's bounds first.
    int menor = 255;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            menor = qMin(menor, qGray(img.pixel(x, y)));
    return menor;
}

} // namespace

// What cannot be used looks so: a menu entry switched off is drawn in grey beside the dark enabled ones, and the
// date picker's days of the months around the one shown are greyed too.
TEST(Tema, entradas_desligadas_e_dias_de_outro_mes_em_cinza)
{
    Theme::apply(*qApp);
    QMenu menu;
    QAction* ligada = menu.addAction(QStringLiteral("Editar"));
    QAction* desligada = menu.addAction(QStringLiteral("Coletar assinatura"));
    desligada->setEnabled(false);
    // Shown without blocking, unlike a menu that is executed, so the test can go on and take its
    // picture.
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QImage img = menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Action rectangles are in logical units and the picture is in device pixels: at a scale of 2
    // an entry at y 30 is found at y 60. Without the conversion the two entries would be read from
    // the wrong rows.
    const qreal escala = img.devicePixelRatio();
    auto area = [&](QAction* a) {
        const QRect r = menu.actionGeometry(a);
        return QRect(qRound(r.x() * escala), qRound(r.y() * escala), qRound(r.width() * escala),
                     qRound(r.height() * escala)) &
               img.rect();
    };
    const int tomLigada = tomMaisEscuro(img, area(ligada));
    const int tomDesligada = tomMaisEscuro(img, area(desligada));
    capturar(&menu, "tema_menu_com_entrada_desligada");
    menu.close();
    EXPECT_LT(tomLigada, 80);
    // A gap is required, not just a difference: with the enabled text at 30, the darkest pixel of
    // the disabled entry has to be above 90. Both values are printed so a theme change can be
    // judged from the failure.
    EXPECT_GT(tomDesligada, tomLigada + 60) << "ligada " << tomLigada << ", desligada " << tomDesligada;

    QCalendarWidget calendario;
    // 1 December 2026 is a Tuesday, so with weeks starting on Monday its row opens with 30
    // November. Both days needed are then side by side, whatever the system's locale.
    calendario.setFirstDayOfWeek(Qt::Monday);
    calendario.setSelectedDate(QDate(2026, 12, 16)); // shows 30 November before 1 December
    auto* vista = calendario.findChild<QAbstractItemView*>();
    ASSERT_NE(vista, nullptr);
    QAbstractItemModel* modelo = vista->model();
    std::optional<QColor> foraDoMes, doMes;
    // The scan goes row by row and stops once both colours are known, so the 30 of December and
    // the 1 of January further down are not reached.
    for (int linha = 0; linha < modelo->rowCount() && !(foraDoMes && doMes); ++linha)
        for (int coluna = 0; coluna < modelo->columnCount(); ++coluna) {
            const QModelIndex i = modelo->index(linha, coluna);
            const QString dia = i.data().toString();
            const QColor cor = i.data(Qt::ForegroundRole).value<QBrush>().color();
            // A 30 counts as the previous month's only while no 1 has been met; after the first of
            // the month, a 30 would belong to the month shown.
            if (dia == QLatin1String("30") && !doMes && !foraDoMes)
                foraDoMes = cor;
            else if (dia == QLatin1String("1") && !doMes)
                doMes = cor;
        }
    ASSERT_TRUE(foraDoMes && doMes);
    EXPECT_GT(qGray(foraDoMes->rgb()), qGray(doMes->rgb()) + 60);
}

// The date picker's month button on the blue bar: its text and the arrow saying it opens a list are both drawn
// light, nothing darker than the bar itself.
TEST(SeletorData, mes_e_seta_da_barra_claros_sobre_o_azul)
{
    Theme::apply(*qApp);
    QWidget janela;
    janela.resize(700, 600);
    janela.show();
    // The picker stays open while this task is pending, and it has to be dismissed at the end so
    // that the task can finish.
    auto tarefa = escolherData(&janela, QDate(2026, 12, 16));
    QDialog* d = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* x = qobject_cast<QDialog*>(w); x && x->isVisible() && x->objectName() == "seletorData")
                    d = x;
            return d != nullptr;
        },
        vt::kWaitDeadlineMs));
    // The object name Qt gives to the month button inside its calendar widget, so this depends on
    // the picker using that widget.
    auto* mes = d->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(mes, nullptr);
    QApplication::processEvents();
    // Drawn on the bar, whose blue the button lets through.
    QWidget* barra = mes->parentWidget();
    // The bar is captured rather than the button, because a picture of the see-through button
    // alone would lack the blue behind it.
    const QImage img = barra->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A pixel near the corner, away from the text and the arrow, taken as the bar's own blue to
    // compare against.
    const int azul = qGray(img.pixel(1, 1));
    // The margin of 8 allows for smoothing at the edges of letters: on a bar of grey 100, a pixel
    // of 92 passes and dark text does not. The button's geometry is relative to the bar, so it
    // applies to this picture directly.
    EXPECT_GE(tomMaisEscuro(img, mes->geometry() & img.rect()), azul - 8) << "azul " << azul;
    capturar(d, "seletor_data");
    d->reject();
    // Dismissing the picker must complete the task with no date, not leave it waiting.
    EXPECT_EQ(vt::wait(std::move(tarefa)), std::nullopt);
}

// Goes through the ways text gets into the field: the initial value, typing at the end and in the
// middle, the controller's setter and the field's own setter. All must come out in capitals,
// accents included.
TEST(UpperCase, digitacao_e_texto_do_programa_ficam_em_maiusculas_sem_mover_o_cursor)
{
    QLineEdit edit;
    UpperCaseTextEditingController ctrl(&edit, QStringLiteral("rua"));
    // The initial text is converted by the constructor, before any key or change signal.
    EXPECT_EQ(edit.text(), QStringLiteral("RUA"));
    digitar(&edit, QStringLiteral(" conceição"));
    EXPECT_EQ(edit.text(), QStringLiteral("RUA CONCEIÇÃO"));
    EXPECT_EQ(edit.cursorPosition(), edit.text().size());
    // Typing in the middle keeps the cursor right after the typed letter.
    edit.setCursorPosition(3);
    digitar(&edit, QStringLiteral("ç"));
    EXPECT_EQ(edit.text(), QStringLiteral("RUAÇ CONCEIÇÃO"));
    // The letter went in at position 3, so the cursor must stand at 4. Rewriting the whole text to
    // capitalise it would send the cursor to the end, and the next letter would land there.
    EXPECT_EQ(edit.cursorPosition(), 4);
    ctrl.setText(QStringLiteral("avenida são joão"));
    EXPECT_EQ(ctrl.text(), QStringLiteral("AVENIDA SÃO JOÃO"));
    edit.setSelection(0, 7);
    // Called on the field itself, past the controller, and with a selection present: the whole
    // text is replaced, not just the seven selected letters.
    edit.setText(QStringLiteral("praça"));
    EXPECT_EQ(edit.text(), QStringLiteral("PRAÇA"));
}

// Setting a line edit's text clears its undo history, so capitals made by rewriting the text after
// each key would leave nothing to undo. This test protects typing and pasting from that.
TEST(UpperCase, digitacao_em_maiusculas_mantem_o_desfazer)
{
    QLineEdit edit;
    UpperCaseTextEditingController ctrl(&edit);
    edit.show();
    digitar(&edit, QStringLiteral("rua"));
    EXPECT_EQ(edit.text(), QStringLiteral("RUA"));
    digitar(&edit, QStringLiteral(" são"));
    EXPECT_EQ(edit.text(), QStringLiteral("RUA SÃO"));
    ASSERT_TRUE(edit.isUndoAvailable());
    QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(edit.text(), QStringLiteral("RUA SÃO"));
    // How many letters one undo takes back is Qt's decision, so the test does not fix it. What
    // remains must be a beginning of the typed text, still in capitals: "RUA" or "RUA S" would do,
    // a lower-case version would not.
    EXPECT_TRUE(QStringLiteral("RUA SÃO").startsWith(edit.text())) << edit.text().toStdString();

    // A paste goes in upper-cased and is undone in one step.
    edit.clear();
    digitar(&edit, QStringLiteral("av "));
    // The clipboard text is in lower case on purpose, so the capitals seen afterwards come from
    // the field.
    QApplication::clipboard()->setText(QStringLiteral("paulista"));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("AV PAULISTA"));
    // One call has to remove the whole pasted word and leave what was typed before it. A separate
    // step for the conversion would show up here as "AV paulista".
    edit.undo();
    EXPECT_EQ(edit.text(), QStringLiteral("AV "));
}

TEST(UpperCase, campo_de_varias_linhas_tambem_desfaz)
{
    QPlainTextEdit edit;
    // Multi-line fields are handled by a static call on the widget, with no controller object for
    // the test to keep.
    UpperCaseTextEditingController::keepUpper(&edit);
    edit.show();
    digitar(&edit, QStringLiteral("praça"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("PRAÇA"));
    EXPECT_EQ(edit.textCursor().position(), 5);
    edit.undo();
    EXPECT_NE(edit.toPlainText(), QStringLiteral("PRAÇA"));
    EXPECT_TRUE(QStringLiteral("PRAÇA").startsWith(edit.toPlainText())) << edit.toPlainText().toStdString();
    // Redo must bring back the capitals, not the letters as they were typed.
    edit.redo();
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("PRAÇA"));
    // Text set by the program shows in capitals too.
    edit.setPlainText(QStringLiteral("rua são joão"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("RUA SÃO JOÃO"));
}

namespace {

// An upper-case field of either kind, seen through what the tests need of it.
struct CampoMaiusculo
{
    // Owns the widget. The functions below hold a plain pointer to it, so they may be called only
    // while this member is alive.
    std::unique_ptr<QWidget> campo;
    QWidget* alvo; // where mouse, menu and drop events go
    std::function<QString()> texto;
    std::function<void()> desfazer;
    std::function<bool()> podeDesfazer;
};

// Hides the differences between the two kinds of field, so one test body can run on both. Each
// function captures the concrete widget pointer, while the owner keeps it as a plain widget.
CampoMaiusculo campoMaiusculo(bool variasLinhas)
{
    if (variasLinhas) {
        auto* e = new QPlainTextEdit;
        UpperCaseTextEditingController::keepUpper(e);
        // A text edit is a scroll area whose viewport receives the mouse, menu and drop events, so
        // the target here differs from the field that owns it.
        return {std::unique_ptr<QWidget>(e), e->viewport(), [e] { return e->toPlainText(); }, [e] { e->undo(); },
                [e] { return e->document()->isUndoAvailable(); }};
    }
    auto* e = new QLineEdit;
    new UpperCaseTextEditingController(e);
    return {std::unique_ptr<QWidget>(e), e, [e] { return e->text(); }, [e] { e->undo(); },
            [e] { return e->isUndoAvailable(); }};
}

// Opens the field's own context menu and clicks its "Colar" (the menu may run its own loop).
void colarPeloMenu(QWidget* alvo)
{
    bool clicado = false;
    // Scheduled before the menu is opened: if opening it blocks in its own event loop, the code
    // after the send would not run until the menu closed, but the timer still fires inside that
    // loop.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // A line edit's menu does not name its actions: its entry is found by Qt's own text.
            const QString colarTexto = QCoreApplication::translate("QLineEdit", "&Paste");
            for (QAction* a : menu->actions()) {
                // The name identifies the entry in a multi-line field and the translated text does
                // so in a line edit. The text is compared by its beginning because a shortcut may
                // follow it. The flag keeps a second match from pasting twice.
                if (!clicado && (a->objectName() == QLatin1String("edit-paste") || a->text().startsWith(colarTexto))) {
                    a->trigger();
                    clicado = true;
                }
            }
            // Closed even if no entry matched, otherwise a menu running its own loop would hold
            // the test there.
            menu->close();
        }
    });
    // Near the right edge and at mid height, so that the position lies past the end of the short
    // text.
    const QPoint ponto(alvo->width() - 4, alvo->height() / 2);
    QContextMenuEvent ev(QContextMenuEvent::Mouse, ponto, alvo->mapToGlobal(ponto));
    QApplication::sendEvent(alvo, &ev);
    (void)QTest::qWaitFor([&] { return clicado; }, vt::kWaitDeadlineMs);
    EXPECT_TRUE(clicado);
}

// Drops text at the end of the field, as a drag from another program would.
void soltarTexto(QWidget* alvo, const QString& texto)
{
    // The events point to this object without owning it, so it has to stay alive until the drop
    // has been handled.
    QMimeData dados;
    dados.setText(texto);
    const QPointF ponto(alvo->width() - 4, alvo->height() / 2);
    // A drop is accepted after the field has seen the drag enter and move over it, so the three
    // events go out in the order a real drag would give.
    QDragEnterEvent entra(ponto.toPoint(), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(alvo, &entra);
    QDragMoveEvent move(ponto.toPoint(), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(alvo, &move);
    QDropEvent solta(ponto, Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(alvo, &solta);
    // The field marks the drop as accepted when it takes the text; a refusal is reported here and
    // not just as a wrong text later.
    EXPECT_TRUE(solta.isAccepted());
}

} // namespace

// Text that arrives by the field's own menu or by a drop is capitalised and stays one undo step, for a line edit
// and a multi-line field alike; what was typed before it can still be undone.
TEST(UpperCase, colar_pelo_menu_e_soltar_texto_mantem_o_desfazer)
{
    // Four runs: each kind of field with each way of bringing text in. The field is new every
    // time, so no undo history carries over.
    for (const bool variasLinhas : {false, true}) {
        for (const bool soltar : {false, true}) {
            SCOPED_TRACE(std::string(variasLinhas ? "varias linhas" : "uma linha") + (soltar ? ", soltar" : ", menu"));
            CampoMaiusculo c = campoMaiusculo(variasLinhas);
            c.campo->resize(300, 80);
            c.campo->show();
            digitar(c.campo.get(), QStringLiteral("av "));
            ASSERT_EQ(c.texto(), QStringLiteral("AV "));
            if (soltar) {
                soltarTexto(c.alvo, QStringLiteral("são joão"));
            } else {
                QApplication::clipboard()->setText(QStringLiteral("são joão"));
                colarPeloMenu(c.alvo);
            }
            EXPECT_EQ(c.texto(), QStringLiteral("AV SÃO JOÃO"));
            ASSERT_TRUE(c.podeDesfazer());
            c.desfazer();
            EXPECT_EQ(c.texto(), QStringLiteral("AV "));
            // The typing before it is still in the history.
            ASSERT_TRUE(c.podeDesfazer());
            c.desfazer();
            // The second undo may remove one letter or all of them, so what is left, without
            // spaces, can be "AV", "A" or nothing. The next line demands that something did
            // change.
            EXPECT_TRUE(QStringLiteral("AV").startsWith(c.texto().trimmed())) << c.texto().toStdString();
            EXPECT_NE(c.texto(), QStringLiteral("AV "));
        }
    }
}

TEST(ElidedLabel, corta_com_reticencias_no_numero_de_linhas)
{
    ElidedLabel l(QStringLiteral("Configurações dos Formulários de Serviço"), 2);
    // With 2000 pixels the whole text fits, so there must be one line and no ellipsis, even though
    // two are allowed.
    const QStringList largo = l.lines(2000);
    EXPECT_EQ(largo, QStringList{QStringLiteral("Configurações dos Formulários de Serviço")});
    // At 60 pixels the text needs more than the two lines allowed, so the last one has to show
    // that something was left out.
    const QStringList estreito = l.lines(60);
    ASSERT_EQ(estreito.size(), 2);
    EXPECT_TRUE(estreito.last().endsWith(QChar(0x2026))) << estreito.last().toStdString();
    // A single word wider than the line is cut with an ellipsis as well.
    const QFontMetrics fm(l.font());
    // Measured with the label's own font, since the limit is in pixels; the width of the ellipsis
    // counts towards it.
    for (const QString& linha : estreito)
        EXPECT_LE(fm.horizontalAdvance(linha), 60) << linha.toStdString();
}

// ---- home panel at narrow widths -----------------------------------------------------------------------

class PainelEstreito : public ::testing::TestWithParam<int>
{
protected:
    // Each width gets an empty data folder, so what an earlier run or the user's own application
    // stored cannot change which cards appear.
    void SetUp() override { AppPaths::setRootForTests(m_dir.path()); }
    // Puts the normal folder back before the temporary one is removed, which happens when the
    // fixture is destroyed.
    void TearDown() override { AppPaths::setRootForTests(QString()); }
    QTemporaryDir m_dir;
};

TEST_P(PainelEstreito, cards_cabem_sem_barra_horizontal)
{
    const int largura = GetParam();
    // The predicate answers yes to each number it is given, so no card is left out and the layout
    // is tested with the fullest panel.
    CompactHomePanel painel(QStringLiteral("Ana"), QStringLiteral("u1"), {}, [](int) { return true; });
    painel.resize(largura, 700);
    painel.show();
    QApplication::processEvents();
    painel.resize(largura, 701); // a resize within the same column band
    QApplication::processEvents();
    auto* area = painel.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    // The margin changes at 700 pixels: 699 is the last width with 12, and 899 and 1100 get 24.
    // The same figure serves as the limit on both sides below.
    const int padding = largura >= 700 ? 24 : 12;
    EXPECT_EQ(area->widget()->layout()->contentsMargins().left(), padding);
    // Card names begin with one of two prefixes; the assertion that follows keeps a renamed prefix
    // from emptying the loop.
    const auto cards = painel.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^(rapido|card)_")));
    ASSERT_FALSE(cards.isEmpty());
    for (QWidget* c : cards) {
        const QRect r(c->mapTo(area->viewport(), QPoint(0, 0)), c->size());
        EXPECT_GE(r.left(), padding - 1) << c->objectName().toStdString();
        // With a viewport 360 wide and a margin of 12, a card may reach 348 at most. The left side
        // above is allowed one pixel less than the margin.
        EXPECT_LE(r.right(), area->viewport()->width() - padding) << c->objectName().toStdString();
    }
}

// Widths on both sides of the 700 limit, from phone size to a desktop window; each runs as a test
// of its own.
INSTANTIATE_TEST_SUITE_P(Larguras, PainelEstreito, ::testing::Values(360, 560, 610, 699, 899, 1100));

// ---- message bar ---------------------------------------------------------------------------------------

TEST(MessageBar, nao_cobre_o_botao_ao_pe_da_janela)
{
    QWidget janela;
    janela.resize(640, 480);
    auto* l = new QVBoxLayout(&janela);
    // The stretch pushes the button to the foot of the window, which is where a message bar would
    // otherwise lie.
    l->addStretch(1);
    auto* salvar = new QPushButton(QStringLiteral("Salvar"), &janela);
    l->addWidget(salvar, 0, Qt::AlignRight);
    // Messages are raised through static calls, with no reference to a window; creating a bar on
    // this window is what gives them a place to appear.
    MessageBar barra(&janela);
    janela.show();
    QApplication::processEvents();
    MessageBar::show(QStringLiteral("Configurações salvas."));
    QApplication::processEvents();
    EXPECT_TRUE(barra.isVisible());
    // Both are children of the same window, so their geometries can be compared without mapping.
    EXPECT_FALSE(barra.geometry().intersects(salvar->geometry()));
    // Avoiding the button by jumping to the top would pass the check above; in a window 480 high
    // the bar still has to start below 240.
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
    // On the heap because the test deletes it halfway through, while the window it belongs to goes
    // on living.
    auto* dialogo = new QDialog(&janela);
    dialogo->resize(420, 360);
    dialogo->setWindowModality(Qt::ApplicationModal);
    dialogo->show();
    QApplication::processEvents();
    // The rest means nothing unless Qt already regards the dialog as the active modal window.
    ASSERT_EQ(QApplication::activeModalWidget(), dialogo);

    MessageBar::showError(QStringLiteral("Conexao perdida. Pressione salvar novamente para guardar no aparelho."));
    QApplication::processEvents();
    MessageBar* mostrada = MessageBar::shown();
    ASSERT_NE(mostrada, nullptr);
    // The visible bar must belong to the dialog; a bar in the main window would be behind it.
    EXPECT_EQ(mostrada->window(), dialogo);
    EXPECT_TRUE(mostrada->isVisible());
    EXPECT_TRUE(dialogo->rect().contains(mostrada->geometry()));
    EXPECT_FALSE(barra.isVisible());
    // Two different questions: the bar now showing a message is the dialog's, while the registered
    // one is still the main window's, ready to take over again.
    EXPECT_EQ(MessageBar::current(), &barra);

    // The bar found above lived inside this dialog, so its pointer must not be used from here on.
    delete dialogo;
    MessageBar::show(QStringLiteral("OS criada com sucesso."));
    QApplication::processEvents();
    EXPECT_EQ(MessageBar::shown(), &barra);
    EXPECT_TRUE(barra.isVisible());
}

// ---- mouse wheel ---------------------------------------------------------------------------------------

// The wheel over a combo, spin box or date field that has no focus scrolls the form around it and changes nothing;
// with the focus, it changes the value as before.
TEST(WheelGuard, roda_sobre_campo_sem_foco_rola_o_formulario)
{
    Theme::apply(*qApp);
    QWidget janela;
    auto* lj = new QVBoxLayout(&janela);
    auto* area = new QScrollArea(&janela);
    area->setWidgetResizable(true);
    lj->addWidget(area);
    auto* form = new QWidget;
    auto* l = new QVBoxLayout(form);
    auto* combo = new QComboBox(form);
    combo->addItems(
        {QStringLiteral("15 minutos antes"), QStringLiteral("1 hora antes"), QStringLiteral("1 dia antes")});
    // The middle entry, so a wheel turn in either direction would change it if the field took the
    // event.
    combo->setCurrentIndex(1);
    auto* spin = new QSpinBox(form);
    spin->setValue(5);
    auto* data = new QDateEdit(QDate(2026, 12, 15), form);
    auto* foco = new QLineEdit(form);
    // With the 900 pixels below the fields, this makes the form much taller than its 500-pixel
    // window, so there is somewhere to scroll to.
    l->addSpacing(300);
    l->addWidget(combo);
    l->addWidget(spin);
    l->addWidget(data);
    l->addWidget(foco);
    l->addSpacing(900);
    area->setWidget(form);
    janela.resize(400, 500);
    janela.show();
    QApplication::processEvents();
    // The focus is put on a neutral field, since a field that had it would rightly react to the
    // wheel.
    foco->setFocus();
    // Sends one notch of the wheel, -120, which scrolls down, raises a list's index and would
    // lower a number. It goes directly to the widget, so it works even if the field has scrolled
    // out of sight.
    auto rodar = [](QWidget* w) {
        const QPoint centro = w->rect().center();
        QWheelEvent e(centro, w->mapToGlobal(centro), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
        QApplication::processEvents();
    };
    for (QWidget* campo : std::initializer_list<QWidget*>{combo, spin, data}) {
        const int antes = area->verticalScrollBar()->value();
        rodar(campo);
        // It is not enough for the field to ignore the wheel: the event has to reach the scroll
        // area and move the form.
        EXPECT_GT(area->verticalScrollBar()->value(), antes) << campo->metaObject()->className();
    }
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(spin->value(), 5);
    EXPECT_EQ(data->date(), QDate(2026, 12, 15));

    combo->setFocus();
    QApplication::processEvents();
    rodar(combo);
    // From index 1 to 2 with the same single notch, which shows that the guard depends on the
    // focus and does not switch the wheel off.
    EXPECT_EQ(combo->currentIndex(), 2);
}

// A real wheel event (spontaneous, as from the window system) over each kind of guarded field in a scrolled form:
// Qt would give a WheelFocus field the focus before any filter runs, so the value changed and was saved.
TEST(WheelGuard, roda_real_sobre_cada_tipo_de_campo_nao_muda_o_valor)
{
    Theme::apply(*qApp);
    QWidget janela;
    auto* lj = new QVBoxLayout(&janela);
    auto* area = new QScrollArea(&janela);
    area->setWidgetResizable(true);
    lj->addWidget(area);
    auto* form = new QWidget;
    auto* l = new QVBoxLayout(form);
    auto* combo = new QComboBox(form);
    combo->addItems({QStringLiteral("Somente visita técnica (campo)"), QStringLiteral("Os dois")});
    auto* editavel = new QComboBox(form);
    editavel->setEditable(true);
    editavel->addItems({QStringLiteral("PIX"), QStringLiteral("Dinheiro")});
    auto* spin = new QSpinBox(form);
    spin->setValue(5);
    auto* valor = new QDoubleSpinBox(form);
    valor->setValue(2.5);
    auto* data = new QDateEdit(QDate(2026, 12, 15), form);
    auto* hora = new QTimeEdit(QTime(9, 30), form);
    auto* quando = new QDateTimeEdit(QDateTime(QDate(2026, 12, 15), QTime(9, 30)), form);
    auto* foco = new QLineEdit(form);
    l->addSpacing(200);
    // One of each kind of field, the editable combo box included, because that one has an inner
    // line edit like the spin boxes. A new guarded type should be added here and to the texts read
    // below.
    const QList<QWidget*> campos{combo, editavel, spin, valor, data, hora, quando};
    for (QWidget* c : campos)
        l->addWidget(c);
    l->addWidget(foco);
    l->addSpacing(1200);
    area->setWidget(form);
    janela.resize(400, 500);
    janela.show();
    QApplication::processEvents();
    foco->setFocus();
    // Reads what each field displays, so the values of different types can be compared as one list
    // before and after.
    const auto valores = [&] {
        return QStringList{combo->currentText(), editavel->currentText(), spin->text(), valor->text(), data->text(),
                           hora->text(),         quando->text()};
    };
    const QStringList antes = valores();
    for (QWidget* campo : campos) {
        // The wheel lands on the innermost child under the pointer (the line edit of a spin box).
        const QPoint centro = campo->rect().center();
        QWidget* alvo = campo->childAt(centro) ? campo->childAt(centro) : campo;
        // The event carries a position in the receiver's own coordinates, so the centre of the
        // field is converted for the inner widget.
        const QPoint local = alvo->mapFrom(campo, centro);
        QWheelEvent e(local, alvo->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        // Marks the event as coming from the window system. Sending it with sendEvent would clear
        // that mark, which is why it is handed to notify below.
        QSpontaneKeyEvent::setSpontaneous(&e);
        const int rolagem = area->verticalScrollBar()->value();
        qApp->notify(alvo, &e);
        QApplication::processEvents();
        // Strong focus accepts the Tab key and a click but not the wheel; with wheel focus Qt
        // would give the field the focus before the event arrived.
        EXPECT_EQ(campo->focusPolicy(), Qt::StrongFocus) << campo->metaObject()->className();
        EXPECT_FALSE(campo->hasFocus()) << campo->metaObject()->className();
        EXPECT_GT(area->verticalScrollBar()->value(), rolagem) << campo->metaObject()->className();
    }
    // Compared once after all the fields have been tried, so a change made in one field by a wheel
    // turn over another is caught as well.
    EXPECT_EQ(valores(), antes);
}

// A first tutorial closed by Escape lets its caller go on and leaves no modal behind: the next dialog opens and
// takes the keyboard.
TEST(Tutorial, fechado_com_esc_nao_deixa_janela_modal_nem_espera)
{
    Theme::apply(*qApp);
    QTemporaryDir dir;
    // Which tutorials were already seen is kept in the application's data, so the test works in a
    // folder of its own.
    AppPaths::setRootForTests(dir.path());
    QWidget janela;
    janela.resize(900, 640);
    janela.show();
    QApplication::processEvents();
    bool seguiu = false;
    const QList<AppTutorialStep> passos{
        AppTutorialStep{QStringLiteral("Agenda"), QStringLiteral("Texto"), QStringLiteral("event"), std::nullopt}};
    // The time in milliseconds makes a key that has not been used, so the tutorial counts as not
    // yet seen and does open.
    const QString chave = QStringLiteral("teste_esc_%1").arg(QDateTime::currentMSecsSinceEpoch());
    // The lambda captures nothing and takes all it needs as arguments. It is a temporary that is
    // gone after this statement, and captures would go with it, whereas arguments are kept in the
    // coroutine while it is suspended.
    auto tarefa = [](QWidget* w, QList<AppTutorialStep> p, QString k, bool* fim) -> QCoro::Task<void> {
        co_await showAppTutorial(w, p, QStringLiteral("Como usar a agenda"), k, true);
        *fim = true;
    }(&janela, passos, chave, &seguiu);
    AppTutorialDialog* tutorial = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (tutorial = janela.findChild<AppTutorialDialog*>()) && tutorial->isVisible(); }));
    QTest::keyClick(tutorial, Qt::Key_Escape);
    // The flag is set after the await, so this proves that closing by Escape resumed the caller
    // and did not leave it suspended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seguiu; }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Escape again on a dialog already closing changes nothing.
    QTest::qWait(20);

    // Empty until the question is answered, which separates no reply yet from the reply false that
    // Escape must give.
    std::optional<bool> resposta;
    auto pergunta = [](QWidget* w, std::optional<bool>* r) -> QCoro::Task<void> {
        *r = co_await Dialogs::confirm(w, QStringLiteral("Excluir cliente"), QStringLiteral("Deseja excluir?"));
    }(&janela, &resposta);
    ThemedDialog* confirmar = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        confirmar = janela.findChild<ThemedDialog*>(QStringLiteral("confirmDialog"));
        return confirmar && confirmar->isVisible();
    }));
    // If the tutorial had stayed modal, it and not this dialog would be active, and the key below
    // would not reach the question.
    EXPECT_EQ(QApplication::activeModalWidget(), confirmar);
    QTest::keyClick(confirmar, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return resposta.has_value(); }));
    EXPECT_FALSE(*resposta);
}

// ---- pictures ------------------------------------------------------------------------------------------

// Optional: VANTIRO_SCREENSHOT_DIR=<folder> saves the login, the dialogs and the panel at two widths.
TEST(Visual, capturas_do_login_dos_dialogos_e_do_painel)
{
    // Takes pictures for a person to look at. Apart from asserting that the two dialogs appear it
    // compares nothing, so it is skipped when no folder is given.
    const QString pasta = qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR");
    if (pasta.isEmpty())
        GTEST_SKIP() << "VANTIRO_SCREENSHOT_DIR not set";
    Theme::apply(*qApp);
    // Before the first widget, so the context menu saved further down has its Portuguese texts.
    QtTranslations::install();
    QTemporaryDir dir;
    AppPaths::setRootForTests(dir.path());
    auto salvar = [&](QWidget* w, const char* nome) {
        QApplication::processEvents();
        w->grab().save(pasta + QLatin1Char('/') + QLatin1String(nome) + QStringLiteral(".png"));
    };
    QWidget janela;
    auto* l = new QVBoxLayout(&janela);
    l->setContentsMargins(0, 0, 0, 0);
    auto* login = new LoginPage;
    l->addWidget(login);
    MessageBar barra(&janela);
    EnvironmentBanner::installFor(QStringLiteral("local"), &janela);
    janela.resize(900, 640);
    janela.show();
    MessageBar::show(CredentialRules::mensagemErroAutenticacao(QStringLiteral("invalid_credentials"), QString()));
    salvar(&janela, "login");

    Dialogs::clearAnswers();
    // The task is kept in a variable while the dialog is photographed; the answer itself is not
    // needed.
    auto escolha = Dialogs::choose(&janela, QStringLiteral("Quem precisa recuperar o acesso?"), QString(),
                                   {QStringLiteral("Administrador da empresa\nSolicitar ajuda ao suporte Morvek"),
                                    QStringLiteral("Funcionário\nAvisar o administrador da empresa")});
    ThemedDialog* d = dialogoAberto();
    ASSERT_NE(d, nullptr);
    salvar(d, "dialogo_escolha");
    // The last button is the cancelling one here, while in the confirmation below it is the first.
    // Each dialog has to be closed before the next search for a visible one.
    d->buttons().last()->click();
    auto confirmacao = Dialogs::confirm(&janela, QStringLiteral("Sair da conta"),
                                        QStringLiteral("Há 3 operações ainda não enviadas. Deseja sair mesmo assim?"),
                                        QStringLiteral("Sair"));
    d = dialogoAberto();
    ASSERT_NE(d, nullptr);
    salvar(d, "dialogo_confirmacao");
    d->buttons().first()->click();
    RecuperarAcessoDialog recuperar(RecuperarAcessoDialog::Quem::Funcionario, QString(), &janela);
    recuperar.show();
    salvar(&recuperar, "dialogo_recuperar");
    recuperar.close();

    QWidget campos;
    auto* cl = new QVBoxLayout(&campos);
    auto* linha = new QLineEdit(QStringLiteral("RUA DAS FLORES"), &campos);
    auto* texto = new QPlainTextEdit(QStringLiteral("OBSERVAÇÕES DO ATENDIMENTO\nSEGUNDA LINHA"), &campos);
    cl->addWidget(linha);
    cl->addWidget(texto);
    // Enough lines to overflow the field, so its scroll bar appears in the picture.
    for (int i = 0; i < 30; ++i)
        texto->appendPlainText(QStringLiteral("LINHA %1").arg(i));
    campos.resize(420, 260);
    campos.show();
    salvar(&campos, "campos");
    std::unique_ptr<QMenu> menu(linha->createStandardContextMenu());
    // Shown and not executed, so the call returns and the picture can be taken.
    menu->show();
    salvar(menu.get(), "menu_de_contexto");

    // One width on each side of the 700 pixels where the panel's margins change; a new panel is
    // built for each.
    for (const int largura : {560, 1100}) {
        CompactHomePanel painel(QStringLiteral("Ana"), QStringLiteral("u1"), {}, [](int) { return true; });
        painel.resize(largura, 900);
        painel.show();
        salvar(&painel, largura == 560 ? "painel_560" : "painel_1100");
    }
    // Back to the normal folder while the temporary one still exists; it is deleted when the test
    // returns.
    AppPaths::setRootForTests(QString());
}
