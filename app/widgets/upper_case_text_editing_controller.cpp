#include "upper_case_text_editing_controller.h"

#include <QLineEdit>

#include <algorithm>

UpperCaseTextEditingController::UpperCaseTextEditingController(QLineEdit* edit, const QString& text)
    : QObject(edit), m_edit(edit)
{
    connect(m_edit, &QLineEdit::textChanged, this, [this] { normalizar(); });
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
