#pragma once

// For tests of the modules' dialogs: the application's look with the environment ribbon of a non-production
// build, and the check that a dialog is in that look. Needs the app_pages library.
#include "pages/environment_banner.h"
#include "platform_ui/themed_dialog.h"
#include "screen_test.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace vt {

// The application's theme, and the ribbon of a "local" build on every window shown while this lives (none
// again afterwards).
struct LocalRibbon
{
    LocalRibbon()
    {
        Theme::apply(*qApp);
        EnvironmentBanner::installFor(QStringLiteral("local"), nullptr);
    }
    ~LocalRibbon() { EnvironmentBanner::installFor(QStringLiteral("producao"), nullptr); }
    LocalRibbon(const LocalRibbon&) = delete;
    LocalRibbon& operator=(const LocalRibbon&) = delete;
};

// A shown dialog in the theme: the title inside, the ribbon on its corner with the title row clear of it, no
// stock button box, and its bottom row made of these buttons, each a filled or outlined theme button.
inline void expectThemedDialog(QDialog* dialog, const QString& title, const QStringList& buttons)
{
    ASSERT_NE(dialog, nullptr);
    SCOPED_TRACE(dialog->objectName().toStdString());
    auto* d = qobject_cast<ThemedDialog*>(dialog);
    ASSERT_NE(d, nullptr);
    QApplication::processEvents();
    auto* titulo = d->findChild<QLabel*>(QStringLiteral("tituloDialogo"));
    ASSERT_NE(titulo, nullptr);
    EXPECT_TRUE(titulo->isVisible());
    EXPECT_EQ(titulo->text(), title);
    EXPECT_TRUE(d->property("environmentRibbon").toBool());
    EXPECT_NE(d->findChild<EnvironmentBanner*>(QString(), Qt::FindDirectChildrenOnly), nullptr);
    EXPECT_GT(ThemedDialog::cornerRoom(), 0);
    for (QWidget* w : titulo->parentWidget()->findChildren<QWidget*>()) {
        if (w->isVisible()) {
            EXPECT_LE(w->mapTo(d, QPoint(w->width(), 0)).x(), d->width() - ThemedDialog::cornerRoom())
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    }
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
    const LocalRibbon faixa;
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
