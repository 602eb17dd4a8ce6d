#include "upper_case_text_editing_controller.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The menu's paste entry: a multi-line field's menu names its actions, a line edit's does not (Qt 6.4), so the
// latter is found by Qt's own (translated) text.
QAction* acaoColar(QMenu* menu)
{
    if (auto* a = menu->findChild<QAction*>(QStringLiteral("edit-paste")))
        return a;
    const QString colar = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction* a : menu->actions()) {
        if (a->text() == colar || a->text().startsWith(colar + QLatin1Char('\t')))
            return a;
    }
    return nullptr;
}

// A paste or a drop is its own undo step, as in any line edit: moving the cursor closes the typing before it.
void fecharDigitacao(QLineEdit* edit)
{
    const int c = edit->cursorPosition();
    if (!edit->hasSelectedText() && c > 0) {
        edit->setCursorPosition(c - 1);
        edit->setCursorPosition(c);
    }
}

// Typed, composed, pasted and dropped text is upper-cased on its way into the field, so it enters as the user's
// own edit and stays in the field's undo (replacing a whole text afterwards would empty it). Key and input-method
// events reach the field itself; its menu and drops reach its surface (a multi-line field's viewport).
class EntradaMaiuscula final : public QObject
{
public:
    using Inserir = std::function<void(const QString& texto, bool colagem)>;
    using CriarMenu = std::function<QMenu*(QPoint local)>;
    EntradaMaiuscula(QWidget* campo, QWidget* superficie, Inserir inserir, CriarMenu criarMenu,
                     std::function<void()> antesDeSoltar = {})
        : QObject(campo), m_campo(campo), m_superficie(superficie), m_inserir(std::move(inserir)),
          m_criarMenu(std::move(criarMenu)), m_antesDeSoltar(std::move(antesDeSoltar))
    {
        campo->installEventFilter(this);
        if (superficie != campo)
            superficie->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_campo && event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->matches(QKeySequence::Paste)) {
                m_inserir(QApplication::clipboard()->text(), true);
                return true;
            }
            const QString t = k->text();
            const bool atalho = k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            if (t.isEmpty() || !t.at(0).isPrint() || atalho || UpperCaseTextEditingController::upper(t) == t)
                return false;
            m_inserir(t, false);
            return true;
        }
        if (watched == m_campo && event->type() == QEvent::InputMethod && !m_reenviando) {
            auto* im = static_cast<QInputMethodEvent*>(event);
            const QString maiusculo = UpperCaseTextEditingController::upper(im->commitString());
            if (maiusculo == im->commitString())
                return false;
            QInputMethodEvent outro(im->preeditString(), im->attributes());
            outro.setCommitString(maiusculo, im->replacementStart(), im->replacementLength());
            m_reenviando = true;
            QApplication::sendEvent(m_campo, &outro);
            m_reenviando = false;
            return true;
        }
        if (watched == m_superficie && event->type() == QEvent::ContextMenu) {
            // The menu's "Colar" goes through the same path as Ctrl+V.
            auto* c = static_cast<QContextMenuEvent*>(event);
            QMenu* menu = m_criarMenu(c->pos());
            if (auto* colar = acaoColar(menu)) {
                colar->disconnect();
                connect(colar, &QAction::triggered, this,
                        [this] { m_inserir(QApplication::clipboard()->text(), true); });
            }
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(c->globalPos());
            return true;
        }
        if (watched == m_superficie && event->type() == QEvent::Drop && !m_reenviando)
            return soltarEmMaiusculas(static_cast<QDropEvent*>(event));
        return false;
    }

private:
    // The field takes the drop as usual (position, moving from the source), given the text in capitals.
    bool soltarEmMaiusculas(QDropEvent* ev)
    {
        const QMimeData* dados = ev->mimeData();
        if (!dados || !dados->hasText())
            return false;
        const QString texto = dados->text();
        const QString maiusculo = UpperCaseTextEditingController::upper(texto);
        if (maiusculo == texto)
            return false;
        QMimeData copia;
        copia.setText(maiusculo);
        QDropEvent outro(ev->position(), ev->possibleActions(), &copia, ev->buttons(), ev->modifiers());
        outro.setDropAction(ev->dropAction());
        outro.setAccepted(false);
        if (m_antesDeSoltar)
            m_antesDeSoltar();
        m_reenviando = true;
        QApplication::sendEvent(m_superficie, &outro);
        m_reenviando = false;
        ev->setDropAction(outro.dropAction());
        ev->setAccepted(outro.isAccepted());
        return true;
    }

    QWidget* m_campo;
    QWidget* m_superficie;
    Inserir m_inserir;
    CriarMenu m_criarMenu;
    std::function<void()> m_antesDeSoltar;
    bool m_reenviando = false;
};

} // namespace

UpperCaseTextEditingController::UpperCaseTextEditingController(QLineEdit* edit, const QString& text)
    : QObject(edit), m_edit(edit)
{
    connect(m_edit, &QLineEdit::textChanged, this, [this] { normalizar(); });
    new EntradaMaiuscula(
        edit, edit,
        [this](const QString& texto, bool colagem) {
            if (colagem)
                colar(texto);
            else if (m_edit && !m_edit->isReadOnly())
                m_edit->insert(upper(texto));
        },
        [edit](QPoint) { return edit->createStandardContextMenu(); }, [edit] { fecharDigitacao(edit); });
    if (!text.isEmpty())
        setText(text);
}

QString UpperCaseTextEditingController::upper(const QString& text)
{
    return text.toUpper();
}

QString UpperCaseTextEditingController::text() const
{
    return m_edit ? m_edit->text() : QString();
}

void UpperCaseTextEditingController::setText(const QString& text)
{
    if (m_edit)
        m_edit->setText(text); // normalised by the textChanged hook
}

void UpperCaseTextEditingController::colar(QString t)
{
    if (!m_edit || m_edit->isReadOnly())
        return;
    t.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
    fecharDigitacao(m_edit);
    m_edit->insert(upper(t));
}

void UpperCaseTextEditingController::normalizar()
{
    if (m_ajustando || !m_edit)
        return;
    const QString atual = m_edit->text();
    const QString maiusculo = upper(atual);
    if (maiusculo == atual) {
        emit textChanged(atual);
        return;
    }
    // Text that came another way (set by the program, dropped): replaced whole, as nothing else reaches it.
    // Capitals may be longer than the original (ß -> SS); positions are kept and clamped to the new text.
    const int tamanho = static_cast<int>(maiusculo.size());
    const int cursor = std::min(m_edit->cursorPosition(), tamanho);
    const bool temSelecao = m_edit->hasSelectedText();
    const int selInicio = std::min(m_edit->selectionStart(), tamanho);
    const int selFim = std::min(m_edit->selectionEnd(), tamanho);
    m_ajustando = true;
    const bool modificado = m_edit->isModified();
    m_edit->setText(maiusculo);
    m_edit->setModified(modificado);
    if (temSelecao && selInicio >= 0) {
        // Re-select in the direction the user made it.
        if (cursor == selInicio)
            m_edit->setSelection(selFim, selInicio - selFim);
        else
            m_edit->setSelection(selInicio, selFim - selInicio);
    } else {
        m_edit->setCursorPosition(cursor);
    }
    m_ajustando = false;
    emit textChanged(maiusculo);
}

void UpperCaseTextEditingController::keepUpper(QPlainTextEdit* edit)
{
    new EntradaMaiuscula(
        edit, edit->viewport(),
        [edit](const QString& texto, bool colagem) {
            if (edit->isReadOnly())
                return;
            if (!colagem) {
                edit->insertPlainText(upper(texto));
                return;
            }
            // A paste is an edit block of its own, so the typing before it is not merged into its undo step.
            QTextCursor c = edit->textCursor();
            c.beginEditBlock();
            c.insertText(upper(texto));
            c.endEditBlock();
            edit->setTextCursor(c);
        },
        [edit](QPoint local) { return edit->createStandardContextMenu(local); });
    // Text that came another way (set by the program, a middle-click paste) is upper-cased within the edit that
    // brought it.
    QTextDocument* doc = edit->document();
    auto ajustando = std::make_shared<bool>(false);
    QObject::connect(doc, &QTextDocument::contentsChange, edit, [edit, doc, ajustando](int pos, int, int added) {
        if (*ajustando || added <= 0)
            return;
        QTextCursor trecho(doc);
        trecho.setPosition(pos);
        trecho.setPosition(std::min(pos + added, doc->characterCount() - 1), QTextCursor::KeepAnchor);
        const QString t = trecho.selectedText();
        const QString u = upper(t);
        if (u == t)
            return;
        // Joined to the edit that brought the text, so one Ctrl+Z takes back both.
        *ajustando = true;
        const int cursor = edit->textCursor().position();
        trecho.joinPreviousEditBlock();
        trecho.insertText(u);
        trecho.endEditBlock();
        // A cursor after the changed text moves by the difference in length (ß -> SS).
        QTextCursor c = edit->textCursor();
        const int fim = pos + added;
        c.setPosition(std::min(cursor >= fim ? cursor + int(u.size() - t.size()) : cursor, doc->characterCount() - 1));
        edit->setTextCursor(c);
        *ajustando = false;
    });
    if (!edit->toPlainText().isEmpty())
        edit->setPlainText(upper(edit->toPlainText()));
}
