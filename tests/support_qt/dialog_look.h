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
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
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

// The title inside (visible, this text), the ribbon on the dialog, and nothing of its title row under the
// ribbon's corner.
inline void expectTitleAndRibbon(QDialog* d, const QString& title)
{
    auto* t = d->findChild<QLabel*>(QStringLiteral("tituloDialogo"));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isVisible());
    EXPECT_EQ(t->text(), title);
    EXPECT_TRUE(d->property("environmentRibbon").toBool());
    EXPECT_NE(d->findChild<EnvironmentBanner*>(QString(), Qt::FindDirectChildrenOnly), nullptr);
    EXPECT_GT(ThemedDialog::cornerRoom(), 0);
    const int limite = d->width() - ThemedDialog::cornerRoom();
    EXPECT_LE(t->mapTo(d, QPoint(t->width(), 0)).x(), limite);
    for (QWidget* w : t->parentWidget()->findChildren<QWidget*>()) {
        if (w->isVisible()) {
            EXPECT_LE(w->mapTo(d, QPoint(w->width(), 0)).x(), limite)
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    }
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
    expectTitleAndRibbon(d, title);
    for (const auto& [nome, papel] : buttons) {
        QPushButton* b = nullptr;
        for (QPushButton* c : d->findChildren<QPushButton*>())
            if (c->objectName() == QString::fromUtf8(nome) || c->text() == QString::fromUtf8(nome))
                b = c;
        ASSERT_NE(b, nullptr) << nome;
        EXPECT_TRUE(b->property(papel).toBool()) << nome << " " << papel;
    }
}

// A dialog built by hand keeps the margins and spacing of a ThemedDialog around its content.
inline void expectThemedMargins(QDialog* d)
{
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->layout(), nullptr);
    const ThemedDialog modelo(QStringLiteral("modelo"));
    EXPECT_EQ(d->layout()->contentsMargins(), modelo.layout()->contentsMargins()) << d->objectName().toStdString();
    EXPECT_EQ(d->layout()->spacing(), modelo.layout()->spacing()) << d->objectName().toStdString();
}

// A dialog a screen opens: its window's object name, its title, its buttons and how the test opens it; one built
// by hand may be held to a ThemedDialog's margins too.
struct DialogCase
{
    const char* window;
    const char* title;
    std::vector<ThemedButton> buttons;
    std::function<void()> open;
    bool themedMargins = false;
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
        if (d && c.themedMargins)
            expectThemedMargins(d);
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

// A shown dialog in the theme: the title inside, the ribbon on its corner with the title row clear of it, no
// stock button box, and its bottom row made of these buttons, each a filled or outlined theme button.
inline void expectThemedDialog(QDialog* dialog, const QString& title, const QStringList& buttons)
{
    ASSERT_NE(dialog, nullptr);
    SCOPED_TRACE(dialog->objectName().toStdString());
    auto* d = qobject_cast<ThemedDialog*>(dialog);
    ASSERT_NE(d, nullptr);
    QApplication::processEvents();
    expectTitleAndRibbon(d, title);
    EXPECT_EQ(d->findChild<QDialogButtonBox*>(), nullptr);

    QStringList linha;
    for (int i = 0; i < d->buttonRow()->count(); ++i) {
        auto* b = qobject_cast<QPushButton*>(d->buttonRow()->itemAt(i)->widget());
        if (!b)
            continue;
        linha << b->text();
        EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
        EXPECT_TRUE(b->property("primary").toBool() || b->property("outlined").toBool()) << b->text().toStdString();
    }
    EXPECT_EQ(linha, buttons);
}

struct ThemedDialogCase
{
    const char* name;                       // the screenshot's name after the prefix
    std::function<QDialog*(QWidget*)> make; // the dialog over the given parent
    QString title;
    QStringList buttons;
};

// Under the theme and the ribbon, each case's dialog shown over `parent` (a 1000x760 window of its own when
// none), checked as above and saved as a screenshot.
inline void expectThemedDialogs(const QString& prefix, const std::vector<ThemedDialogCase>& cases,
                                QWidget* parent = nullptr)
{
    const AppLookOn look;
    QWidget janela;
    if (!parent) {
        janela.resize(1000, 760);
        janela.show();
        parent = &janela;
    }
    for (const ThemedDialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> d(c.make(parent));
        d->show();
        expectThemedDialog(d.get(), c.title, c.buttons);
        screenshot(d.get(), prefix + QLatin1String(c.name));
    }
}

} // namespace vt
