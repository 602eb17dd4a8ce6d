#include "ordens_ui.h"

#include "backend/backend_errors.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"

#include <QCalendarWidget>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

namespace OrdensUi {

QCoro::Task<std::optional<QDate>> escolherData(QWidget* parent, QDate inicial, QDate primeiro, QDate ultimo)
{
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("seletorData"));
    // Deleted after the wait, not on close: a deleted dialog drops the queued finished() that resumes us.
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    dialog->setWindowTitle(QStringLiteral("Selecionar data"));
    auto* layout = new QVBoxLayout(dialog);
    auto* cal = new QCalendarWidget(dialog);
    cal->setObjectName(QStringLiteral("calendario"));
    cal->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    cal->setMinimumDate(primeiro);
    cal->setMaximumDate(ultimo);
    cal->setSelectedDate(inicial);
    cal->setGridVisible(false);
    layout->addWidget(cal);
    auto* botoes = new QDialogButtonBox(dialog);
    botoes->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    botoes->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QObject::connect(botoes, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(botoes, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(cal, &QCalendarWidget::activated, dialog, &QDialog::accept);
    layout->addWidget(botoes);
    std::optional<QDate> escolhida;
    QObject::connect(dialog, &QDialog::accepted, dialog, [&escolhida, cal] { escolhida = cal->selectedDate(); });
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    co_return escolhida;
}

QWidget* secao(const QString& icone, const QString& titulo, const QString& subtitulo, QWidget* parent)
{
    return PageParts::sectionHeader(icone, titulo, subtitulo, parent);
}

QWidget* barraTitulo(const QString& titulo, QDialog* dialog, QWidget** fechar)
{
    auto* w = new QWidget(dialog);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    auto* t = new QLabel(titulo, w);
    t->setObjectName(QStringLiteral("tituloDialogo"));
    QFont f = t->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.25);
    t->setFont(f);
    t->setWordWrap(true);
    row->addWidget(t, 1);
    auto* x = new QToolButton(w);
    x->setObjectName(QStringLiteral("fecharDialogo"));
    x->setIcon(MaterialIcon::icon(QStringLiteral("close")));
    x->setToolTip(QStringLiteral("Fechar"));
    x->setAutoRaise(true);
    QObject::connect(x, &QToolButton::clicked, dialog, &QDialog::reject);
    row->addWidget(x);
    if (fechar)
        *fechar = x;
    ThemedDialog::keepCornerClear(dialog, w);
    return w;
}

void mensagem(const QString& texto)
{
    MessageBar::show(texto);
}

QLabel* rotuloErro(QWidget* parent, const QString& nome)
{
    auto* l = new QLabel(parent);
    l->setObjectName(nome);
    l->setStyleSheet(QStringLiteral("color: #DC2626; font-size: 9pt;"));
    l->setWordWrap(true);
    l->hide();
    return l;
}

void setErro(QLabel* rotulo, const QString& texto)
{
    rotulo->setText(texto);
    rotulo->setVisible(!texto.isEmpty());
}

QString textoFalha(const std::exception& e)
{
    if (const auto* be = dynamic_cast<const sb::BackendException*>(&e))
        return be->message();
    return QString::fromUtf8(e.what());
}

} // namespace OrdensUi
