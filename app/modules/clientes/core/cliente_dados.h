#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// A customer row (`clientes`) as the customers screen and its form read and write it.
namespace ClienteDados {

// A column's value as text (see textoDe).
QString texto(const QJsonObject& row, const char* coluna);

// The avatar's letter: the first character of the trimmed name, upper-cased; "C" when the name is missing or
// blank.
QString letraAvatar(const QJsonObject& row);
// "Tel: ...  |  Doc: ...  |  Cidade: ..." with the parts whose stored text is not empty;
// "Sem dados complementares" when none is.
QString subtitulo(const QJsonObject& row);

// The form's text fields, by column, in the order the row is written.
const QStringList& colunasTexto();
// Columns kept as typed: every other text field is saved upper-cased.
bool mantemCaixa(const QString& coluna);

struct Formulario
{
    QString id; // made when the form opens (new) or the edited row's
    QString empresaId;
    QString tipoPessoa = QStringLiteral("FISICA");
    bool ativo = true;
    QHash<QString, QString> textos; // column -> text as held by the field
};

// The row the form saves: the nineteen columns (and `id`); texts trimmed, empty ones null, names, documents
// and addresses upper-cased, `email` and `cep` as typed.
QJsonObject montarLinha(const Formulario& f);

} // namespace ClienteDados
