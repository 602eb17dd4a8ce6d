/*
 * Prepares a line edit for typed dates: limits the characters, normalises the text when editing
 * finishes and clears a shown error once the text is acceptable.
 */
#include "campo_data.h"

#include "core/data_br.h"
#include "widgets/page_parts.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

void prepararCampoData(QLineEdit* campo, QLabel* erro, bool obrigatoria)
{
    if (erro)
        PageParts::limparErroQuandoValido(campo, erro, [obrigatoria](const QString& t) {
            return t.trimmed().isEmpty() ? !obrigatoria : DataBr::ler(t).has_value();
        });
    campo->setReadOnly(false);
    campo->setPlaceholderText(QStringLiteral("DD/MM/AAAA"));
    campo->setMaxLength(10);
    // Partial text must match too, since QLineEdit holds back editingFinished while its validator
    // finds the input unacceptable.
    static const QRegularExpression digitos(QStringLiteral("[0-9/]{0,10}"));
    campo->setValidator(new QRegularExpressionValidator(digitos, campo));
    QObject::connect(campo, &QLineEdit::editingFinished, campo, [campo] {
        const QString normal = DataBr::normalizar(campo->text());
        if (normal != campo->text())
            campo->setText(normal);
    });
}
