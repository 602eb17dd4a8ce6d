#include "primeiro_erro.h"

#include "platform_ui/message_bar.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>

namespace {

bool linhaDeErro(const QLabel* l, const QWidget* formulario)
{
    return l->objectName().contains(QLatin1String("erro"), Qt::CaseInsensitive) && !l->text().isEmpty() &&
           l->isVisibleTo(formulario);
}

// The editor the error line belongs to: the first one in the field around it.
QWidget* campoDoErro(QLabel* erro)
{
    for (QWidget* w = erro->parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<QScrollArea*>(w) || w->isWindow())
            break;
        for (QWidget* c : w->findChildren<QWidget*>()) {
            if (!c->isEnabled() || c->focusPolicy() == Qt::NoFocus)
                continue;
            if (qobject_cast<QLineEdit*>(c) || qobject_cast<QComboBox*>(c) || qobject_cast<QPlainTextEdit*>(c) ||
                qobject_cast<QTextEdit*>(c) || qobject_cast<QAbstractSpinBox*>(c))
                return c;
        }
    }
    return nullptr;
}

} // namespace

QLabel* mostrarPrimeiroErro(QWidget* formulario)
{
    // The error lines were shown just now: their places exist once the layouts have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QLabel* primeiro = nullptr;
    QPoint melhor;
    for (QLabel* l : formulario->findChildren<QLabel*>()) {
        if (!linhaDeErro(l, formulario))
            continue;
        const QPoint p = l->mapTo(formulario, QPoint(0, 0));
        if (!primeiro || p.y() < melhor.y() || (p.y() == melhor.y() && p.x() < melhor.x())) {
            primeiro = l;
            melhor = p;
        }
    }
    if (!primeiro)
        return nullptr;
    QWidget* campo = campoDoErro(primeiro);
    // Innermost scroll area first, then the ones around it.
    for (QWidget* w = primeiro->parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (!area)
            continue;
        area->ensureWidgetVisible(primeiro, 8, 16);
        // The field's whole block, its label above included, when it fits.
        QWidget* bloco = primeiro->parentWidget();
        if (bloco && bloco != area->widget() && area->isAncestorOf(bloco))
            area->ensureWidgetVisible(bloco, 8, 8);
        if (campo && area->isAncestorOf(campo))
            area->ensureWidgetVisible(campo, 8, 16);
        if (w == formulario)
            break;
    }
    if (campo)
        campo->setFocus(Qt::OtherFocusReason);
    MessageBar::showError(primeiro->text());
    return primeiro;
}
