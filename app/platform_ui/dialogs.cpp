#include "dialogs.h"

#include <QCoro/QCoroSignal>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

std::deque<int>& answers()
{
    static std::deque<int> a;
    return a;
}

QStringList& asked()
{
    static QStringList a;
    return a;
}

std::optional<int> takeAnswer(const QString& title)
{
    asked().append(title);
    if (answers().empty())
        return std::nullopt;
    const int a = answers().front();
    answers().pop_front();
    return a;
}

// Shows the box window-modally and waits for it without a nested event loop.
QCoro::Task<int> run(QMessageBox* box, const QList<QAbstractButton*>& buttons)
{
    QPointer<QMessageBox> guard(box);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->open();
    co_await qCoro(box, &QDialog::finished);
    if (!guard)
        co_return -1;
    const int index = buttons.indexOf(box->clickedButton());
    box->deleteLater();
    co_return index;
}

} // namespace

QCoro::Task<bool> Dialogs::confirm(QWidget* parent, const QString& title, const QString& text,
                                   const QString& confirmText, const QString& cancelText)
{
    if (auto a = takeAnswer(title))
        co_return *a != 0;
    auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    auto* cancel = box->addButton(cancelText.isEmpty() ? QObject::tr("Cancelar") : cancelText, QMessageBox::RejectRole);
    auto* ok = box->addButton(confirmText.isEmpty() ? QObject::tr("Confirmar") : confirmText, QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    QList<QAbstractButton*> buttons;
    buttons << cancel << ok;
    const int index = co_await run(box, buttons);
    co_return index == 1;
}

QCoro::Task<int> Dialogs::choose(QWidget* parent, const QString& title, const QString& text, const QStringList& options)
{
    if (auto a = takeAnswer(title))
        co_return *a;
    auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> buttons;
    for (const auto& o : options)
        buttons.append(box->addButton(o, QMessageBox::ActionRole));
    box->addButton(QObject::tr("Cancelar"), QMessageBox::RejectRole);
    co_return co_await run(box, buttons);
}

QCoro::Task<void> Dialogs::inform(QWidget* parent, const QString& title, const QString& text)
{
    if (takeAnswer(title))
        co_return;
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
    auto* ok = box->addButton(QObject::tr("OK"), QMessageBox::AcceptRole);
    QList<QAbstractButton*> buttons;
    buttons << ok;
    co_await run(box, buttons);
}

void Dialogs::answerNext(int answer)
{
    answers().push_back(answer);
}

void Dialogs::clearAnswers()
{
    answers().clear();
    asked().clear();
}

QStringList Dialogs::askedForTests()
{
    return asked();
}
