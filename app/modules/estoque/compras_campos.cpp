/*
 * Makes the purchase fields and their hidden error labels, tied so that a change of text clears
 * the error.
 */
#include "compras_campos.h"

#include "widgets/page_parts.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QLabel>
#include <QLineEdit>

namespace ComprasCampos {

QLabel* rotuloErro(QWidget* parent, const QString& nome)
{
    auto* l = PageParts::label(QString(), 9, QFont::Normal, Theme::error, parent);
    l->setObjectName(nome);
    l->setWordWrap(true);
    l->hide();
    return l;
}

QLineEdit* maiusculo(QWidget* parent, const QString& nome, const QString& texto, QLabel** erro)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(nome);
    e->setMinimumHeight(36);
    new UpperCaseTextEditingController(e, texto);
    if (erro) {
        QLabel* l = rotuloErro(parent, nome + QStringLiteral("Erro"));
        // Connected after the starting text is handed over. The label is the context object, so
        // the connection ends with it.
        QObject::connect(e, &QLineEdit::textChanged, l, [l] { PageParts::setError(l, QString()); });
        *erro = l;
    }
    return e;
}

} // namespace ComprasCampos
