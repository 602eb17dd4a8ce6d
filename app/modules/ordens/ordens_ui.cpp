/*
 * Builds small widgets and display texts for the order screens, handing headers, title bars and
 * messages to shared helpers. An error label from rotuloErro starts hidden, and setErro then ties
 * its visibility to its text. No state is kept between calls.
 */
#include "ordens_ui.h"

#include "backend/backend_errors.h"
#include "core/texto_json.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/seletor_data.h"

#include <QCalendarWidget>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

namespace OrdensUi {

QWidget* secao(const QString& icone, const QString& titulo, const QString& subtitulo, QWidget* parent)
{
    return PageParts::sectionHeader(icone, titulo, subtitulo, parent);
}

QWidget* barraTitulo(const QString& titulo, QDialog* dialog, QWidget** fechar)
{
    QToolButton* x = nullptr;
    QWidget* w = ThemedDialog::titleBar(titulo, dialog, MaterialIcon::icon(QStringLiteral("close")), &x);
    // The caller may pass null for `fechar` when it has no use for the button.
    if (fechar)
        *fechar = x;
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
    // Text and visibility change together, so passing an empty string is how a caller clears the
    // error.
    rotulo->setVisible(!texto.isEmpty());
}

QString campo(const QJsonObject& o, const char* k)
{
    return textoDe(o.value(QLatin1String(k)));
}

QString textoFalha(const std::exception& e)
{
    // A backend exception carries its own message as a QString; for the rest, what() is read as
    // UTF-8.
    if (const auto* be = dynamic_cast<const sb::BackendException*>(&e))
        return be->message();
    return QString::fromUtf8(e.what());
}

} // namespace OrdensUi
