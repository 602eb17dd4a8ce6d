#pragma once

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The notes board's rules that need no screen: palette, filters, search, names, dates and grid columns.
namespace AnotacoesRegras {

inline constexpr const char* kCorPadrao = "#FFF7CC";
inline constexpr int kAlturaCartao = 240;
inline constexpr int kEspaco = 12;
// An edit or deletion that wrote no row: the note was removed meanwhile (by its author elsewhere).
inline constexpr const char* kNotaRemovida = "Esta anotação não existe mais.";

// The six palette keys, in order.
const QStringList& paleta();
// The palette key a stored colour stands for ("#fff7cc " reads as "#FFF7CC"); none outside the palette.
std::optional<QString> normalizarCor(const QString& cor);
// The card colour: the palette colour, or the default yellow for anything else.
QColor corCartao(const QString& cor);

enum class Filtro { Todas, Minhas, Privadas, Empresa };
QString filtroChave(Filtro f); // "TODAS", "MINHAS", "PRIVADAS", "EMPRESA"

// The signed-in company user the board works for.
struct Usuario
{
    QString id;
    QString empresaId;
    QString nome;
};

QString idTexto(const QJsonValue& v);
bool propria(const QJsonObject& nota, const Usuario& u);
// The joined author's name; else, for an own note, the user's name or "Voce"; else "Usuario".
QString nomeAutor(const QJsonObject& nota, const Usuario& u);
// A timestamp as local "dd/MM/yyyy HH:mm"; "-" when missing or not a date-time.
QString dataFormatada(const QJsonValue& valor);
std::optional<QDateTime> lerDataHora(const QString& texto);

// What filtering reads of each note, prepared once per load so a keystroke only compares text.
struct Indice
{
    QList<QString> texto; // title, body and author name, lower-cased
    QList<bool> propria;
    QList<bool> compartilhada;
};
Indice indexar(const QList<QJsonObject>& notas, const Usuario& u);

// The notes kept by filter and search (trimmed, case-insensitive over title, body and author), in order.
// Returns indexes into the indexed notes.
QList<int> filtrar(const Indice& indice, Filtro filtro, const QString& busca);
QList<int> filtrar(const QList<QJsonObject>& notas, const Usuario& u, Filtro filtro, const QString& busca);

// Grid columns for the width available: 4 from 1200, 3 from 850, 2 from 560, else 1.
int colunas(int largura);

} // namespace AnotacoesRegras
