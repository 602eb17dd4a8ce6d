// Upper-case fields that keep their undo, elided labels and the mouse wheel over a form's fields.

#include "shell_look.h"

#include "widgets/campo_data.h"
#include "widgets/elided_label.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <functional>
#include <memory>

#include "qt_test_support.h"

#include <gtest/gtest.h>

TEST(UpperCase, digitacao_e_texto_do_programa_ficam_em_maiusculas_sem_mover_o_cursor)
{
    QLineEdit edit;
    UpperCaseTextEditingController ctrl(&edit, QStringLiteral("rua"));
    EXPECT_EQ(edit.text(), QStringLiteral("RUA"));
    digitar(&edit, QStringLiteral(" conceição"));
    EXPECT_EQ(edit.text(), QStringLiteral("RUA CONCEIÇÃO"));
    EXPECT_EQ(edit.cursorPosition(), edit.text().size());
    // Typing in the middle keeps the cursor right after the typed letter.
    edit.setCursorPosition(3);
    digitar(&edit, QStringLiteral("ç"));
    EXPECT_EQ(edit.text(), QStringLiteral("RUAÇ CONCEIÇÃO"));
    EXPECT_EQ(edit.cursorPosition(), 4);
    ctrl.setText(QStringLiteral("avenida são joão"));
    EXPECT_EQ(ctrl.text(), QStringLiteral("AVENIDA SÃO JOÃO"));
    edit.setSelection(0, 7);
    edit.setText(QStringLiteral("praça"));
    EXPECT_EQ(edit.text(), QStringLiteral("PRAÇA"));
}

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
    EXPECT_TRUE(QStringLiteral("RUA SÃO").startsWith(edit.text())) << edit.text().toStdString();

    // A paste goes in upper-cased and is undone in one step.
    edit.clear();
    digitar(&edit, QStringLiteral("av "));
    QApplication::clipboard()->setText(QStringLiteral("paulista"));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("AV PAULISTA"));
    edit.undo();
    EXPECT_EQ(edit.text(), QStringLiteral("AV "));
}

TEST(UpperCase, campo_de_varias_linhas_tambem_desfaz)
{
    QPlainTextEdit edit;
    UpperCaseTextEditingController::keepUpper(&edit);
    edit.show();
    digitar(&edit, QStringLiteral("praça"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("PRAÇA"));
    EXPECT_EQ(edit.textCursor().position(), 5);
    edit.undo();
    EXPECT_NE(edit.toPlainText(), QStringLiteral("PRAÇA"));
    EXPECT_TRUE(QStringLiteral("PRAÇA").startsWith(edit.toPlainText())) << edit.toPlainText().toStdString();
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
    std::unique_ptr<QWidget> campo;
    QWidget* alvo; // where mouse, menu and drop events go
    std::function<QString()> texto;
    std::function<void()> desfazer;
    std::function<bool()> podeDesfazer;
};

CampoMaiusculo campoMaiusculo(bool variasLinhas)
{
    if (variasLinhas) {
        auto* e = new QPlainTextEdit;
        UpperCaseTextEditingController::keepUpper(e);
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
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // A line edit's menu does not name its actions: its entry is found by Qt's own text.
            const QString colarTexto = QCoreApplication::translate("QLineEdit", "&Paste");
            for (QAction* a : menu->actions()) {
                if (!clicado && (a->objectName() == QLatin1String("edit-paste") || a->text().startsWith(colarTexto))) {
                    a->trigger();
                    clicado = true;
                }
            }
            menu->close();
        }
    });
    const QPoint ponto(alvo->width() - 4, alvo->height() / 2);
    QContextMenuEvent ev(QContextMenuEvent::Mouse, ponto, alvo->mapToGlobal(ponto));
    QApplication::sendEvent(alvo, &ev);
    (void)QTest::qWaitFor([&] { return clicado; }, vt::kWaitDeadlineMs);
    EXPECT_TRUE(clicado);
}

// Drops text at the end of the field, as a drag from another program would.
void soltarTexto(QWidget* alvo, const QString& texto)
{
    QMimeData dados;
    dados.setText(texto);
    const QPointF ponto(alvo->width() - 4, alvo->height() / 2);
    QDragEnterEvent entra(ponto.toPoint(), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(alvo, &entra);
    QDragMoveEvent move(ponto.toPoint(), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(alvo, &move);
    QDropEvent solta(ponto, Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(alvo, &solta);
    EXPECT_TRUE(solta.isAccepted());
}

} // namespace

// Text that arrives by the field's own menu or by a drop is capitalised and stays one undo step, for a line edit
// and a multi-line field alike; what was typed before it can still be undone.
TEST(UpperCase, colar_pelo_menu_e_soltar_texto_mantem_o_desfazer)
{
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
            EXPECT_TRUE(QStringLiteral("AV").startsWith(c.texto().trimmed())) << c.texto().toStdString();
            EXPECT_NE(c.texto(), QStringLiteral("AV "));
        }
    }
}

TEST(ElidedLabel, corta_com_reticencias_no_numero_de_linhas)
{
    ElidedLabel l(QStringLiteral("Configurações dos Formulários de Serviço"), 2);
    const QStringList largo = l.lines(2000);
    EXPECT_EQ(largo, QStringList{QStringLiteral("Configurações dos Formulários de Serviço")});
    const QStringList estreito = l.lines(60);
    ASSERT_EQ(estreito.size(), 2);
    EXPECT_TRUE(estreito.last().endsWith(QChar(0x2026))) << estreito.last().toStdString();
    // A single word wider than the line is cut with an ellipsis as well.
    const QFontMetrics fm(l.font());
    for (const QString& linha : estreito)
        EXPECT_LE(fm.horizontalAdvance(linha), 60) << linha.toStdString();
}

// ---- mouse wheel ---------------------------------------------------------------------------------------

namespace {

// A window whose scroll area holds a form taller than it; the test fills `layout`, then shows it.
struct FormularioRolado
{
    FormularioRolado()
    {
        Theme::apply(*qApp);
        auto* lj = new QVBoxLayout(&janela);
        area = new QScrollArea(&janela);
        area->setWidgetResizable(true);
        lj->addWidget(area);
        form = new QWidget;
        layout = new QVBoxLayout(form);
    }
    // Shown at 400 x 500 with the focus on `foco`, a field away from the ones the wheel turns.
    void mostrar(QWidget* foco)
    {
        area->setWidget(form);
        janela.resize(400, 500);
        janela.show();
        QApplication::processEvents();
        foco->setFocus();
    }

    QWidget janela;
    QScrollArea* area = nullptr;
    QWidget* form = nullptr;
    QVBoxLayout* layout = nullptr;
};

} // namespace

// The wheel over a combo, spin box or date field that has no focus scrolls the form around it and changes nothing;
// with the focus, it changes the value as before.
TEST(WheelGuard, roda_sobre_campo_sem_foco_rola_o_formulario)
{
    FormularioRolado f;
    QScrollArea* area = f.area;
    QWidget* form = f.form;
    QVBoxLayout* l = f.layout;
    auto* combo = new QComboBox(form);
    combo->addItems(
        {QStringLiteral("15 minutos antes"), QStringLiteral("1 hora antes"), QStringLiteral("1 dia antes")});
    combo->setCurrentIndex(1);
    auto* spin = new QSpinBox(form);
    spin->setValue(5);
    auto* data = new QDateEdit(QDate(2026, 12, 15), form);
    auto* foco = new QLineEdit(form);
    l->addSpacing(300);
    l->addWidget(combo);
    l->addWidget(spin);
    l->addWidget(data);
    l->addWidget(foco);
    l->addSpacing(900);
    f.mostrar(foco);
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
        EXPECT_GT(area->verticalScrollBar()->value(), antes) << campo->metaObject()->className();
    }
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(spin->value(), 5);
    EXPECT_EQ(data->date(), QDate(2026, 12, 15));

    combo->setFocus();
    QApplication::processEvents();
    rodar(combo);
    EXPECT_EQ(combo->currentIndex(), 2);
}

// A real wheel event (spontaneous, as from the window system) over each kind of guarded field in a scrolled form:
// Qt would give a WheelFocus field the focus before any filter runs, so the value changed and was saved.
TEST(WheelGuard, roda_real_sobre_cada_tipo_de_campo_nao_muda_o_valor)
{
    FormularioRolado f;
    QScrollArea* area = f.area;
    QWidget* form = f.form;
    QVBoxLayout* l = f.layout;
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
    const QList<QWidget*> campos{combo, editavel, spin, valor, data, hora, quando};
    for (QWidget* c : campos)
        l->addWidget(c);
    l->addWidget(foco);
    l->addSpacing(1200);
    f.mostrar(foco);
    const auto valores = [&] {
        return QStringList{combo->currentText(), editavel->currentText(), spin->text(), valor->text(), data->text(),
                           hora->text(),         quando->text()};
    };
    const QStringList antes = valores();
    for (QWidget* campo : campos) {
        // The wheel lands on the innermost child under the pointer (the line edit of a spin box).
        const QPoint centro = campo->rect().center();
        QWidget* alvo = campo->childAt(centro) ? campo->childAt(centro) : campo;
        const QPoint local = alvo->mapFrom(campo, centro);
        QWheelEvent e(local, alvo->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&e);
        const int rolagem = area->verticalScrollBar()->value();
        qApp->notify(alvo, &e);
        QApplication::processEvents();
        EXPECT_EQ(campo->focusPolicy(), Qt::StrongFocus) << campo->metaObject()->className();
        EXPECT_FALSE(campo->hasFocus()) << campo->metaObject()->className();
        EXPECT_GT(area->verticalScrollBar()->value(), rolagem) << campo->metaObject()->className();
    }
    EXPECT_EQ(valores(), antes);
}

// Every date field, with or without a format label, takes a typed date and writes it back as "dd/MM/yyyy"; an
// impossible one stays as typed for the form to name. The red line under it goes as soon as the text is a date
// (or empty, where the date is optional), and stays while it is still wrong.
TEST(CampoData, datas_digitadas_e_o_erro_que_some_quando_a_data_vale)
{
    struct Caso
    {
        const char* digitado;
        const char* escrito;
    };
    const Caso casos[] = {{"15032026", "15/03/2026"},
                          {"1/3/2026", "01/03/2026"},
                          {"15/03/2026", "15/03/2026"},
                          {"31022026", "31022026"},
                          {"", ""}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.digitado);
        QWidget janela;
        auto* campo = new QLineEdit(&janela);
        auto* erro = PageParts::errorLabel(&janela, QStringLiteral("erro"));
        prepararCampoData(campo, erro);
        janela.show();
        campo->setFocus();
        EXPECT_FALSE(campo->isReadOnly());
        QTest::keyClicks(campo, QString::fromLatin1(c.digitado));
        QTest::keyClick(campo, Qt::Key_Return);
        EXPECT_EQ(campo->text(), QString::fromLatin1(c.escrito));
    }

    for (const bool obrigatoria : {false, true}) {
        SCOPED_TRACE(obrigatoria);
        QWidget janela;
        auto* campo = new QLineEdit(QStringLiteral("31/02/2026"), &janela);
        auto* erro = PageParts::errorLabel(&janela, QStringLiteral("erro"));
        prepararCampoData(campo, erro, obrigatoria);
        PageParts::setError(erro, QStringLiteral("Data inválida")); // as a refused save leaves it
        campo->setText(QStringLiteral("30/02/2026"));
        EXPECT_EQ(erro->text(), QStringLiteral("Data inválida"));
        campo->clear();
        EXPECT_EQ(erro->text().isEmpty(), !obrigatoria);
        PageParts::setError(erro, QStringLiteral("Data inválida"));
        campo->setText(QStringLiteral("28/02/2026"));
        EXPECT_TRUE(erro->text().isEmpty());
        EXPECT_TRUE(erro->isHidden());
    }
}

// A row's menu opened at the window's right (or bottom) edge is moved inside the window, whether the screen
// opens it at a point or its button does.
TEST(MenuNaJanela, o_menu_da_linha_fica_dentro_da_janela)
{
    QWidget janela;
    janela.setGeometry(100, 100, 420, 300);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    const QRect area(janela.mapToGlobal(QPoint(0, 0)), janela.size());
    for (const bool peloBotao : {false, true}) {
        SCOPED_TRACE(peloBotao);
        auto* menu = new QMenu(&janela);
        for (const char* t : {"Editar ordem de servico", "Gerar recibo da ordem", "Desativar"})
            menu->addAction(QString::fromLatin1(t));
        const QPoint canto = janela.mapToGlobal(QPoint(janela.width() - 6, janela.height() - 6));
        if (peloBotao) {
            PageParts::manterMenuNaJanela(menu);
            menu->popup(canto);
        } else {
            PageParts::popupNaJanela(menu, canto);
        }
        ASSERT_TRUE(vt::waitUntil([&] { return menu->isVisible(); }, "o menu"));
        EXPECT_TRUE(area.contains(menu->geometry())) << menu->geometry().x() << "," << menu->geometry().y();
        menu->close();
        delete menu;
    }
}
