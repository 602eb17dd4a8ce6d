/*
 * Shows a modal calendar and suspends the calling coroutine until the dialog finishes, then
 * returns the day that accepting it stored, or nothing.
 */
#include "date_picker.h"

#include "platform_ui/themed_dialog.h"

#include <QCalendarWidget>
#include <QCoro/QCoroSignal>
#include <QLocale>
#include <QPointer>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace DatePicker {

QCoro::Task<std::optional<QDate>> escolher(QWidget* parent, QDate inicial, QDate primeiro, QDate ultimo)
{
    QPointer<ThemedDialog> dialog = new ThemedDialog(QStringLiteral("Selecionar data"), parent);
    dialog->setObjectName(QStringLiteral("seletorData"));
    // Deleted after the wait, not on close: a deleted dialog drops the queued finished() that resumes us.
    const auto descartar = qScopeGuard([dialog] {
        // The pointer turns null if the parent already destroyed the dialog.
        if (dialog)
            dialog->deleteLater();
    });
    auto* cal = new QCalendarWidget(dialog);
    cal->setObjectName(QStringLiteral("calendario"));
    cal->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    cal->setMinimumDate(primeiro);
    cal->setMaximumDate(ultimo);
    // Set after the limits, because the calendar keeps its selection inside them.
    cal->setSelectedDate(inicial);
    cal->setGridVisible(false);
    dialog->body()->addWidget(cal);
    dialog->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    dialog->addButton(QStringLiteral("OK"), ThemedDialog::Role::Primary);
    // Double-clicking a day or pressing Enter on it accepts, as OK does.
    QObject::connect(cal, &QCalendarWidget::activated, dialog, &QDialog::accept);
    std::optional<QDate> escolhida;
    // Writing by reference works because the local lives in the suspended coroutine's frame;
    // cancelling leaves it empty.
    QObject::connect(dialog, &QDialog::accepted, dialog, [&escolhida, cal] { escolhida = cal->selectedDate(); });
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    co_return escolhida;
}

} // namespace DatePicker
