#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Spreadsheet files as RFC 4180 with ";" between fields (what spreadsheets in Brazil open directly): UTF-8
// without a byte-order mark, lines ended by LF. A field holding ";", a quote or a line break is quoted with its
// quotes doubled. A text cell beginning with "=", "+", "-", "@", tab or CR gets a leading apostrophe, so a
// spreadsheet never runs a name as a formula; numbers are written as given.
namespace Csv {

struct Celula
{
    QString texto;
    bool numero = false; // a number as the backend sent it: written as it is

    static Celula deTexto(const QString& t) { return {t, false}; }
    static Celula deNumero(const QString& t) { return {t, true}; }
};

QString campo(const Celula& celula);
QByteArray escrever(const QList<QList<Celula>>& linhas);

} // namespace Csv
