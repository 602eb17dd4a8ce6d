#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <optional>

// Modal questions go through here so tests can answer them in advance instead of blocking on exec().
class Dialogs final
{
public:
    // Yes/no question; true when the user confirms. Buttons default to "Confirmar" and "Cancelar".
    static QCoro::Task<bool> confirm(QWidget* parent, const QString& title, const QString& text,
                                     const QString& confirmText = QString(), const QString& cancelText = QString());
    // One of several choices; the index chosen, or -1 when dismissed.
    static QCoro::Task<int> choose(QWidget* parent, const QString& title, const QString& text,
                                   const QStringList& options);
    // Plain notice with one button.
    static QCoro::Task<void> inform(QWidget* parent, const QString& title, const QString& text);

    // Tests: queue the answers the next questions get (true/false for confirm, an index for choose).
    static void answerNext(int answer);
    static void clearAnswers();
    static QStringList askedForTests();      // titles asked so far, newest last
    static QStringList askedTextsForTests(); // their texts, in the same order
};
