/*
 * Puts a question or notice on screen as a themed dialog and hands the answer back through a
 * coroutine. Each kind of question first consults a process-wide queue of scripted answers; a
 * queued one ends the call before a dialog is built. Title and text are recorded either way, so
 * the record also covers questions put to a real user.
 */
#include "dialogs.h"

#include "themed_dialog.h"

namespace {

std::deque<int>& scriptedAnswers()
{
    static std::deque<int> a;
    return a;
}

QStringList& asked()
{
    static QStringList a;
    return a;
}

QStringList& askedTexts()
{
    static QStringList a;
    return a;
}

// Records first, then takes the oldest queued answer; nullopt means the real dialog has to be
// shown.
std::optional<int> takeAnswer(const QString& title, const QString& text)
{
    asked().append(title);
    askedTexts().append(text);
    if (scriptedAnswers().empty())
        return std::nullopt;
    const int a = scriptedAnswers().front();
    scriptedAnswers().pop_front();
    return a;
}

} // namespace

QCoro::Task<bool> Dialogs::confirm(QWidget* parent, const QString& title, const QString& text,
                                   const QString& confirmText, const QString& cancelText)
{
    if (auto a = takeAnswer(title, text))
        co_return *a != 0;
    auto* d = new ThemedDialog(title, parent);
    d->setObjectName(QStringLiteral("confirmDialog"));
    d->addText(text);
    // Order matters: cancel is added first and confirm second, and the result below counts as a
    // yes only when it is 1.
    d->addButton(cancelText.isEmpty() ? QStringLiteral("Cancelar") : cancelText, ThemedDialog::Role::Secondary);
    d->addButton(confirmText.isEmpty() ? QStringLiteral("Confirmar") : confirmText, ThemedDialog::Role::Primary);
    co_return co_await d->ask() == 1;
}

QCoro::Task<int> Dialogs::choose(QWidget* parent, const QString& title, const QString& text, const QStringList& options)
{
    // A scripted index is returned as it is, without checking it against the options.
    if (auto a = takeAnswer(title, text))
        co_return *a;
    auto* d = new ThemedDialog(title, parent);
    d->setObjectName(QStringLiteral("chooseDialog"));
    if (!text.isEmpty())
        d->addText(text);
    for (const auto& o : options)
        d->addButton(o, ThemedDialog::Role::Choice);
    d->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    // Counted before the wait: a caller that does not await at once may pass a list that is gone by the answer.
    const qsizetype choices = options.size();
    const int index = co_await d->ask();
    // With three options "Cancelar" is button 3, and 3 < 3 fails, giving -1; a negative index
    // passes through unchanged.
    co_return index < choices ? index : -1;
}

QCoro::Task<void> Dialogs::inform(QWidget* parent, const QString& title, const QString& text)
{
    // The notice uses up one queued answer too, whatever its value.
    if (takeAnswer(title, text))
        co_return;
    auto* d = new ThemedDialog(title, parent);
    d->setObjectName(QStringLiteral("informDialog"));
    d->addText(text);
    d->addButton(QStringLiteral("OK"), ThemedDialog::Role::Primary);
    co_await d->ask();
}

void Dialogs::answerNext(int answer)
{
    scriptedAnswers().push_back(answer);
}

void Dialogs::clearAnswers()
{
    scriptedAnswers().clear();
    asked().clear();
    askedTexts().clear();
}

QStringList Dialogs::askedForTests()
{
    return asked();
}

QStringList Dialogs::askedTextsForTests()
{
    return askedTexts();
}
