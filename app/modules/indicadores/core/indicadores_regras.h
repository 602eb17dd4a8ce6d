#pragma once

#include "core/csv.h"

#include <QByteArray>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// How the indicators page reads, compares and exports the figures the backend computed.
namespace IndicadoresRegras {

struct Bloco
{
    QString chave;
    QString rotulo; // as the customise dialog shows it
};
// The ten blocks in their fixed order (that of the dialog and of the default set).
const QList<Bloco>& catalogoBlocos();
QStringList blocosPadrao();
// The saved `widgets`: a non-empty array gives its known keys in its order, once each (possibly none);
// anything else (missing, empty, not an array) gives the default set.
QStringList blocosSalvos(const QJsonValue& widgets);

// The member under `chave` when it is an object / an array, else an empty one.
QJsonObject mapa(const QJsonObject& dados, const QString& chave);
QJsonArray lista(const QJsonObject& dados, const QString& chave);
// A count as the value's own text; "0" when missing or null.
QString contagem(const QJsonValue& v);
// "R$ 1.234,56" (pt_BR, grouped thousands); negatives as "-R$ 10,00".
QString moeda(double v);

// The change against the previous period, as its card shows it under the figure.
struct Comparacao
{
    enum class Cor { Verde, Vermelho, Cinza };
    QString texto;
    Cor cor = Cor::Cinza;
};
// Change = (N - P) * 100 / |P|, so a negative previous figure keeps the sign of the change; with P = 0 there is
// no ratio: "+0.0%" when N is 0 too, else a grey dash.
Comparacao percent(double atual, double anterior);

// One bar of a chart: label and value read from an array element.
struct ValorGrafico
{
    QString rotulo;
    double valor = 0;
};
QList<ValorGrafico> valoresGrafico(const QJsonArray& linhas, const QString& rotulo, const QString& valor);

// The five top lists both exports use: CSV section, PDF heading, array key.
struct ListaTop
{
    QString secao;
    QString titulo;
    QString chave;
};
const QList<ListaTop>& listasTop();
// The three cells of a list element in the CSV: name, quantity, amount, the numbers with a decimal comma and no
// thousands dot ("1500", "2,5", "4297,83"), which a spreadsheet opened in Brazil reads as numbers.
QList<Csv::Celula> celulasTop(const QJsonObject& elemento);
// The same in the PDF's tables, as the report's summary writes them: "1.500", "2,5", "R$ 4.297,83".
QStringList celulasTopPdf(const QJsonObject& elemento);
// The CSV text: the header line, then one line per element of each top list.
QByteArray csv(const QJsonObject& dados);
QString nomeArquivo(const QDate& inicio, const QDate& fim, const QString& extensao);

// Under a technician or customer filter the money in is the filter's while the money out stays the whole
// company's: the filter as the page and the report name it (empty without one), and the titles of the figures
// made of the company's money out.
QString textoFiltro(const QString& tecnico, const QString& cliente);
QString avisoFiltro();
QString tituloSaidas(bool filtrado);
QString tituloResultado(bool filtrado);
QString tituloDespesasMes(bool filtrado);

// The report's summary table: label and value text, in order.
QList<QStringList> resumoPdf(const QJsonObject& dados, bool filtrado = false);
// The report (A4, margins 30, tables repeating their header); `filtro` as textoFiltro gives it.
QByteArray pdf(const QJsonObject& dados, const QDate& inicio, const QDate& fim, const QString& filtro = QString());

} // namespace IndicadoresRegras
