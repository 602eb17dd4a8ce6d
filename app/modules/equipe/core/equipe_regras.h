#pragma once

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The employees screen's rules that need no screen: job titles and profiles, agenda colours, the list line
// and the search.
namespace EquipeRegras {

// The four titles offered, in the form's order, and the four statuses.
const QStringList& cargos();
const QStringList& statusLista();
// The seven agenda swatches, in order, and the colours the agenda's statuses keep for themselves.
const QStringList& coresAgenda();
const QStringList& coresReservadas();
inline const QString kCorPadrao = QStringLiteral("#1A73E8");

// The profile of a title: "Financeiro" FINANCEIRO, "Admin" ADMIN, "Técnico" TECNICO, "Vendedor" COMERCIAL,
// anything else ADMIN (the backend refuses new unknown titles and keeps a legacy title's profile).
QString perfilDoCargo(const QString& cargo);
// The title a row opens with: its stored title when not blank, else the title of its profile; empty when
// neither says (the form then asks "Selecione o cargo").
QString cargoDaLinha(const QJsonObject& row);

// "#" and six upper-case digits; anything else, and the reserved colours, give the default blue.
QString normalizarCorAgenda(const QJsonValue& valor);
bool corAgendaReservada(const QString& cor);
QColor corAgenda(const QJsonValue& valor);

// The error of a password (trimmed) the form would send: `seVazia` when blank, the minimum length when
// shorter, empty when fine.
inline constexpr int kMinimoSenha = 6;
QString erroSenha(const QString& senha, const QString& seVazia);

// A value of the row as text: a missing or null value as the empty text.
QString texto(const QJsonObject& row, const QString& chave);
// `email` • `cargo` • `status`.
QString linhaSecundaria(const QJsonObject& row);
// The rows whose name, e-mail, phone, title, profile or status contains the trimmed, lower-cased query.
QJsonArray filtrar(const QJsonArray& rows, const QString& busca);

} // namespace EquipeRegras
