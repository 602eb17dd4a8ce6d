/*
 * Turns Markdown-like text into typed display lines. converter trims each line, picks its type
 * from the prefix and passes the rest through limpar, which strips the inline markers.
 */
#include "documento_legal.h"

#include <QStringList>

namespace DocumentoLegal {

QString limpar(const QString& texto)
{
    QString out = texto;
    out.remove(QStringLiteral("**"));
    out.remove(QLatin1Char('`'));
    return out;
}

QList<Linha> converter(const QString& texto)
{
    QList<Linha> linhas;
    const QStringList partes = texto.split(QLatin1Char('\n'));
    linhas.reserve(partes.size());
    for (const QString& bruta : partes) {
        const QString l = bruta.trimmed();
        Linha linha;
        // Each prefix includes its space, so "## x" cannot match "# " and the order of these tests
        // is free. "#x" and "### x" match no prefix and become paragraphs.
        if (l.isEmpty()) {
            linha.tipo = Linha::Tipo::Espaco;
        } else if (l.startsWith(QLatin1String("# "))) {
            linha.tipo = Linha::Tipo::Titulo;
            linha.texto = limpar(l.mid(2));
        } else if (l.startsWith(QLatin1String("## "))) {
            linha.tipo = Linha::Tipo::Secao;
            linha.texto = limpar(l.mid(3));
        } else if (l.startsWith(QLatin1String("- "))) {
            linha.tipo = Linha::Tipo::Item;
            linha.texto = limpar(l.mid(2));
        } else {
            linha.tipo = Linha::Tipo::Paragrafo;
            linha.texto = limpar(l);
            // Tests the raw line, because limpar has already removed the "**" from linha.texto.
            linha.seminegrito = l.startsWith(QLatin1String("**"));
        }
        linhas.append(linha);
    }
    return linhas;
}

} // namespace DocumentoLegal
