/*
 * Builds the shared pieces of the team's dialogs: labelled inputs with a hidden error line, a
 * password input, the closing button row and a scrolling body. A caller takes the body from
 * corpoRolavel, makes an input with entrada, wraps it with campo and adds the result to the body's
 * layout; campoSenha does those last steps in one call. The widgets handed back belong to their Qt
 * parents, so callers keep the pointers but do not delete them.
 */
#include "equipe_dialogos.h"

#include "backend/backend_errors.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace EquipeDialogos {

QString textoDoErro(const std::exception& e)
{
    // The pointer form of dynamic_cast gives null for other exceptions, and a body that is not an
    // object reads as an empty one, so both, like a blank `error`, end in the general text below.
    if (const auto* f = dynamic_cast<const sb::FunctionException*>(&e)) {
        const QJsonValue erro = f->body.toObject().value(QStringLiteral("error"));
        if (erro.isString() && !erro.toString().trimmed().isEmpty())
            return erro.toString();
    }
    return PageParts::errorText(e);
}

QWidget* campo(QWidget* parent, const QString& rotulo, QWidget* entrada, QLabel** erro)
{
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(PageParts::label(rotulo, 9.5, QFont::DemiBold, Theme::mutedText, w));
    v->addWidget(entrada);
    // The error label takes its name from the input, so "nome" gives "nomeErro"; the input must be
    // named before it comes here.
    if (erro) {
        *erro = PageParts::label(QString(), 9, QFont::Normal, Theme::error, w);
        (*erro)->setObjectName(entrada->objectName() + QStringLiteral("Erro"));
        (*erro)->hide();
        v->addWidget(*erro);
    }
    return w;
}

QLineEdit* entrada(QWidget* parent, const QString& nome)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(nome);
    e->setMinimumHeight(40);
    return e;
}

QLineEdit* campoSenha(QWidget* parent, QBoxLayout* layout, const QString& nome, const QString& rotulo, QLabel** erro)
{
    QLineEdit* e = entrada(parent, nome);
    e->setEchoMode(QLineEdit::Password);
    PageParts::addRevealButton(e, nome + QStringLiteral("Ver"));
    layout->addWidget(campo(parent, rotulo, e, erro));
    return e;
}

BusyButton* botoes(ThemedDialog* dialog, QPushButton** cancelar, const QString& texto, const QString& nome,
                   const QString& icone)
{
    *cancelar = dialog->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    (*cancelar)->setObjectName(QStringLiteral("cancelar"));
    auto* principal = new BusyButton(texto, dialog);
    principal->setObjectName(nome);
    if (!icone.isEmpty())
        principal->setIcon(MaterialIcon::icon(icone, Qt::white));
    Theme::markPrimary(principal);
    dialog->buttonRow()->addWidget(principal);
    return principal;
}

QWidget* corpoRolavel(ThemedDialog* dialog, QVBoxLayout** layout, int espaco)
{
    auto* area = new QScrollArea(dialog);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* corpo = new QWidget(area);
    *layout = new QVBoxLayout(corpo);
    (*layout)->setContentsMargins(0, 8, 4, 8);
    (*layout)->setSpacing(espaco);
    // The layout must be in place before setWidget, which also hands the body over to the scroll
    // area.
    area->setWidget(corpo);
    dialog->body()->addWidget(area, 1);
    return corpo;
}

} // namespace EquipeDialogos
