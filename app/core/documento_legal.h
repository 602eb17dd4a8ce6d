#pragma once

#include <QList>
#include <QString>

// The small Markdown subset the legal documents use, read line by line into display lines.
namespace DocumentoLegal {

struct Linha
{
    enum class Tipo { Espaco, Titulo, Secao, Item, Paragrafo };
    Tipo tipo = Tipo::Espaco;
    QString texto;            // without markers, "**" or "`"
    bool seminegrito = false; // a paragraph whose line began with "**"
};

// Every "**" and every "`" removed.
QString limpar(const QString& texto);
// One display line per line of the text (line feeds; blanks and carriage returns around a line dropped).
QList<Linha> converter(const QString& texto);

} // namespace DocumentoLegal
