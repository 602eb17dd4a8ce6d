/*
 * Turns rows of cells into the bytes of a semicolon-separated file: escrever joins the cells of
 * each row and campo makes each one fit to stand between separators.
 */
#include "csv.h"

namespace Csv {

QString campo(const Celula& celula)
{
    QString t = celula.texto;
    // The apostrophe goes in before the quoting, so it lands inside the quotes: the text "=A;B"
    // becomes "'=A;B" in quotes. A number such as -5 is left alone and stays a number.
    if (!celula.numero && !t.isEmpty()) {
        const QChar c = t.front();
        if (c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r')
            t.prepend(u'\'');
    }
    if (t.contains(u';') || t.contains(u'"') || t.contains(u'\n') || t.contains(u'\r'))
        return u'"' + QString(t).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    return t;
}

QByteArray escrever(const QList<QList<Celula>>& linhas)
{
    QString out;
    for (const auto& linha : linhas) {
        for (qsizetype i = 0; i < linha.size(); ++i) {
            if (i)
                out += u';';
            out += campo(linha[i]);
        }
        out += u'\n';
    }
    return out.toUtf8();
}

} // namespace Csv
