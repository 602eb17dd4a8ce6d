#include "seletor_data.h"

#include "core/fuso_empresa.h"
#include "platform/clock.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/material_icon.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QLocale>
#include <QPointer>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The style draws the month button's list arrow in the window-text colour, and the calendar gives the button a new
// palette on each paint: the arrow takes the month name's colour every time, light on the bar.
class SetaDoMes final : public QObject
{
public:
    using QObject::QObject;

    static void clarear(QWidget* botao)
    {
        QPalette p = botao->palette();
        if (p.color(QPalette::WindowText) == p.color(QPalette::ButtonText))
            return;
        p.setColor(QPalette::WindowText, p.color(QPalette::ButtonText));
        botao->setPalette(p);
    }

    bool eventFilter(QObject* alvo, QEvent* evento) override
    {
        if (evento->type() == QEvent::PaletteChange)
            if (auto* botao = qobject_cast<QWidget*>(alvo))
                clarear(botao);
        return false;
    }
};

} // namespace

QCalendarWidget* calendario(QWidget* parent, QDate inicial, QDate minima, QDate maxima)
{
    auto* cal = new QCalendarWidget(parent);
    cal->setObjectName(QStringLiteral("calendario"));
    cal->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    cal->setDateRange(minima, maxima);
    cal->setSelectedDate(inicial.isValid() ? inicial : FusoEmpresa::hoje());
    cal->setGridVisible(false);
    // One look in every form: weeks start on Monday, no week numbers.
    cal->setFirstDayOfWeek(Qt::Monday);
    cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The month arrows in the theme's icons, not the style's green ones.
    for (const auto& [nome, icone] :
         {std::pair{"qt_calendar_prevmonth", "chevron_left"}, std::pair{"qt_calendar_nextmonth", "chevron_right"}})
        if (auto* b = cal->findChild<QToolButton*>(QLatin1String(nome)))
            b->setIcon(MaterialIcon::icon(QLatin1String(icone), Qt::white));
    if (auto* mes = cal->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"))) {
        mes->installEventFilter(new SetaDoMes(mes));
        SetaDoMes::clarear(mes);
    }
    return cal;
}

QCoro::Task<std::optional<QDate>> escolherData(QWidget* parent, QDate inicial, QDate minima, QDate maxima,
                                               QString titulo, QString nome)
{
    QPointer<ThemedDialog> dialog = new ThemedDialog(titulo, parent);
    dialog->setObjectName(nome);
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    auto* cal = calendario(dialog, inicial, minima, maxima);
    dialog->body()->addWidget(cal);
    dialog->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    dialog->addButton(QStringLiteral("OK"), ThemedDialog::Role::Primary);
    QObject::connect(cal, &QCalendarWidget::activated, dialog, &QDialog::accept);
    dialog->open();
    const int r = co_await DialogWait::finished(dialog.data());
    if (!dialog || r != QDialog::Accepted)
        co_return std::nullopt;
    co_return cal->selectedDate();
}
