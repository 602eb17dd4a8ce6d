#pragma once

// Checks for a module's dialog in the application's look. Header only: the screen test program links app_pages
// (the environment ribbon) itself.
#include "pages/environment_banner.h"
#include "platform_ui/themed_dialog.h"
#include "qt_test_support.h"
#include "screen_test.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace vt {

// The application's theme and the ribbon of a non-production build on every window shown while it lives; the
// test program's own look and production (no ribbon) afterwards.
class AppLookOn
{
public:
    AppLookOn() : m_font(QApplication::font()), m_palette(QApplication::palette()), m_sheet(qApp->styleSheet())
    {
        Theme::apply(*qApp);
        EnvironmentBanner::installFor(QStringLiteral("local"), nullptr);
    }
    ~AppLookOn()
    {
        EnvironmentBanner::installFor(QStringLiteral("producao"), nullptr);
        qApp->setStyleSheet(m_sheet);
        QApplication::setPalette(m_palette);
        QApplication::setFont(m_font);
    }
    AppLookOn(const AppLookOn&) = delete;
    AppLookOn& operator=(const AppLookOn&) = delete;

private:
    QFont m_font;
    QPalette m_palette;
    QString m_sheet;
};

// The shown dialog window with this object name, once it is there (null when none came).
inline QDialog* shownDialog(const QString& name)
{
    QDialog* d = nullptr;
    (void)waitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->objectName() == name)
                    d = qobject_cast<QDialog*>(w);
            return d != nullptr;
        },
        "dialogo aberto");
    return d;
}

// A button of the dialog by name or text, and the theme property it must carry ("primary" or "outlined").
using ThemedButton = std::pair<const char*, const char*>;

// The shown dialog has its title inside (visible, this text), carries the ribbon with its title row clear of
// the ribbon's corner, and its buttons have the theme's look.
inline void expectThemedLook(QDialog* d, const QString& title, const std::vector<ThemedButton>& buttons)
{
    ASSERT_NE(d, nullptr);
    SCOPED_TRACE(title.toStdString());
    QApplication::processEvents();
    auto* t = d->findChild<QLabel*>(QStringLiteral("tituloDialogo"));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isVisible());
    EXPECT_EQ(t->text(), title);
    EXPECT_TRUE(d->property("environmentRibbon").toBool());
    EXPECT_NE(d->findChild<EnvironmentBanner*>(QString(), Qt::FindDirectChildrenOnly), nullptr);
    // Nothing in the title row reaches under the ribbon.
    const int limite = d->width() - ThemedDialog::cornerRoom();
    EXPECT_GT(ThemedDialog::cornerRoom(), 0);
    EXPECT_LE(t->mapTo(d, QPoint(t->width(), 0)).x(), limite);
    for (QAbstractButton* b : t->parentWidget()->findChildren<QAbstractButton*>())
        if (b->isVisible())
            EXPECT_LE(b->mapTo(d, QPoint(b->width(), 0)).x(), limite) << b->objectName().toStdString();
    for (const auto& [nome, papel] : buttons) {
        QPushButton* b = nullptr;
        for (QPushButton* c : d->findChildren<QPushButton*>())
            if (c->objectName() == QString::fromUtf8(nome) || c->text() == QString::fromUtf8(nome))
                b = c;
        ASSERT_NE(b, nullptr) << nome;
        EXPECT_TRUE(b->property(papel).toBool()) << nome << " " << papel;
    }
}

// A dialog a screen opens: its window's object name, its title, its buttons and how the test opens it.
struct DialogCase
{
    const char* window;
    const char* title;
    std::vector<ThemedButton> buttons;
    std::function<void()> open;
};

// Opens each dialog in turn, checks its look, saves its picture as <prefix><window> and closes every dialog but
// `keep` before the next.
inline void expectDialogsLook(const std::vector<DialogCase>& cases, const QString& prefix, QWidget* keep)
{
    for (const DialogCase& c : cases) {
        c.open();
        QDialog* d = shownDialog(QString::fromUtf8(c.window));
        QTest::qWait(50);
        expectThemedLook(d, QString::fromUtf8(c.title), c.buttons);
        if (d)
            screenshot(d, prefix + QString::fromUtf8(c.window));
        // The newest first: a dialog opened over another goes before it.
        for (int volta = 0; volta < 2; ++volta)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* aberto = qobject_cast<QDialog*>(w); aberto && aberto != keep && aberto->isVisible())
                    aberto->reject();
        QTest::qWait(50);
    }
}

} // namespace vt
