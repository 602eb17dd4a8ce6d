// Spreadsheet files: what a spreadsheet reading RFC 4180 with ";" gets back is what was written, and no text
// cell can start a formula.
#include "core/csv.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A small RFC 4180 reader (";" separator, LF lines, quoted fields with doubled quotes).
QList<QStringList> ler(const QByteArray& bytes)
{
    const QString s = QString::fromUtf8(bytes);
    QList<QStringList> linhas;
    QStringList linha;
    QString campo;
    // True while inside a quoted field, where ";" and LF are data instead of separators.
    bool aspas = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (aspas) {
            // The doubled quote must be tested before the closing one. In "TUBO 1/2""" the first
            // two of the three final quotes yield one quote character and the last closes the
            // field.
            if (c == u'"' && i + 1 < s.size() && s[i + 1] == u'"') {
                campo += u'"';
                ++i;
            } else if (c == u'"') {
                aspas = false;
            } else {
                campo += c;
            }
        } else if (c == u'"') {
            aspas = true;
        } else if (c == u';') {
            linha << campo;
            campo.clear();
        } else if (c == u'\n') {
            // A row's last field is added here and not at a separator, so os;ABERTA;4; followed by
            // LF gives four fields, the last one empty.
            linha << campo;
            linhas << linha;
            linha.clear();
            campo.clear();
        } else {
            campo += c;
        }
    }
    EXPECT_FALSE(aspas) << "aspas abertas no fim";
    // Anything left over means the last row had no LF and is absent from the result. The check is
    // not fatal, so the rows already read are still returned.
    EXPECT_TRUE(campo.isEmpty() && linha.isEmpty()) << "ultima linha sem LF";
    return linhas;
}

TEST(Csv, CellsReadBackAsWrittenAndTextNeverStartsAFormula)
{
    using Csv::Celula;
    struct Caso
    {
        Celula celula;
        // The text the reader should get back, which differs from the cell's own where an
        // apostrophe was put in front.
        QString lido;
    };
    // Text starting with "=", "+", "-", "@", a tab or a carriage return gains an apostrophe. The
    // number cell -3 starts with a minus too but must stay a plain number.
    const Caso casos[] = {
        {Celula::deTexto(QStringLiteral("A;B")), QStringLiteral("A;B")},
        {Celula::deTexto(QStringLiteral("TUBO 1/2\"")), QStringLiteral("TUBO 1/2\"")},
        {Celula::deTexto(QStringLiteral("LINHA 1\nLINHA 2")), QStringLiteral("LINHA 1\nLINHA 2")},
        {Celula::deTexto(QStringLiteral("=SUM(A1)")), QStringLiteral("'=SUM(A1)")},
        {Celula::deTexto(QStringLiteral("+55 11")), QStringLiteral("'+55 11")},
        {Celula::deTexto(QStringLiteral("-X")), QStringLiteral("'-X")},
        {Celula::deTexto(QStringLiteral("@CMD")), QStringLiteral("'@CMD")},
        {Celula::deTexto(QStringLiteral("\tTAB")), QStringLiteral("'\tTAB")},
        {Celula::deTexto(QStringLiteral("\rCR")), QStringLiteral("'\rCR")},
        {Celula::deNumero(QStringLiteral("-3")), QStringLiteral("-3")},
        {Celula::deNumero(QStringLiteral("1500.5")), QStringLiteral("1500.5")},
        {Celula::deTexto(QStringLiteral("MANUTENÇÃO ÁGUA")), QStringLiteral("MANUTENÇÃO ÁGUA")},
        {Celula::deTexto(QString()), QString()},
    };
    QList<QList<Celula>> linhas;
    // The fixed first cell shows that the tested one keeps its own column, even when it is empty.
    for (const Caso& c : casos)
        linhas.append({Celula::deTexto(QStringLiteral("x")), c.celula});
    const QByteArray bytes = Csv::escrever(linhas);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")); // no byte-order mark
    EXPECT_FALSE(bytes.contains("\r\n"));
    const QList<QStringList> lido = ler(bytes);
    // The line break inside LINHA 1 / LINHA 2 must not create an extra row; a wrong count stops
    // the test before lido is indexed.
    ASSERT_EQ(lido.size(), std::size(casos));
    for (size_t i = 0; i < std::size(casos); ++i) {
        SCOPED_TRACE(casos[i].celula.texto.toStdString());
        EXPECT_EQ(lido[i], (QStringList{QStringLiteral("x"), casos[i].lido}));
    }
    // Pins the raw bytes, which the reader would hide: plain cells carry no quotes, and an empty
    // last cell still leaves its separator before the LF.
    EXPECT_EQ(Csv::escrever({{Celula::deTexto(QStringLiteral("os")), Celula::deTexto(QStringLiteral("ABERTA")),
                              Celula::deNumero(QStringLiteral("4")), Celula::deTexto(QString())}}),
              QByteArray("os;ABERTA;4;\n"));
}

} // namespace
