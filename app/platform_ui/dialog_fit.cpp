#include "dialog_fit.h"

#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

namespace {

// Before the first show the window system has not told the frame's size: room for a title bar and borders.
constexpr int kMoldura = 48;

} // namespace

void DialogFit::install()
{
    static QPointer<DialogFit> instalado;
    if (instalado || !qApp)
        return;
    instalado = new DialogFit(qApp);
    qApp->installEventFilter(instalado);
}

void DialogFit::fit(QDialog* dialog, bool grow)
{
    QWidget* ancora = dialog->parentWidget() ? dialog->parentWidget()->window() : dialog;
    const QScreen* tela = ancora->screen() ? ancora->screen() : QGuiApplication::primaryScreen();
    if (!tela)
        return;
    const QRect livre = tela->availableGeometry();
    const int larguraMax = livre.width() - 16;
    const int alturaMax = livre.height() - kMoldura;
    const int largura = std::min(dialog->width(), larguraMax);
    int altura = dialog->height();
    if (grow) {
        const QLayout* l = dialog->layout();
        const int natural = l && l->hasHeightForWidth() ? l->totalHeightForWidth(largura) : dialog->sizeHint().height();
        altura = std::max(altura, natural);
    }
    altura = std::min(altura, alturaMax);
    if (QSize(largura, altura) != dialog->size())
        dialog->resize(largura, altura);
}

bool DialogFit::eventFilter(QObject* watched, QEvent* event)
{
    // Before QDialog's own show handling, which places the dialog on the screen with the size it then has.
    if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
        if (auto* d = qobject_cast<QDialog*>(watched); d && d->isWindow())
            fit(d, false);
    }
    return false;
}
