/*
 * Drives widgets with synthetic key events, saves their pictures and polls for a visible dialog.
 */
#include "shell_look.h"

#include "platform_ui/themed_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "qt_test_support.h"

void digitar(QWidget* w, const QString& texto)
{
    // The key code is Key_unknown, so the character reaches the widget only through the event's
    // text.
    for (const QChar c : texto) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

void capturar(QWidget* w, const char* nome)
{
    const QString pasta = qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR");
    if (pasta.isEmpty())
        return;
    // Lets pending layout and paint events run before the picture is taken.
    QApplication::processEvents();
    w->grab().save(pasta + QLatin1Char('/') + QLatin1String(nome) + QStringLiteral(".png"));
}

ThemedDialog* dialogoAberto()
{
    // Stays null on timeout, so the wait's own result can be dropped; with several visible, the
    // last listed wins.
    ThemedDialog* d = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* t = qobject_cast<ThemedDialog*>(w); t && t->isVisible())
                    d = t;
            }
            return d != nullptr;
        },
        vt::kWaitDeadlineMs);
    return d;
}
