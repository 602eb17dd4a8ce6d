#pragma once

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// What the customer history reads of the service orders and receivables, and how it shows them.
namespace ClienteHistorico {

// Trimmed, the two mis-encoded forms of "Í" mended, upper-cased, "Í" read as "I" ("Concluída" -> "CONCLUIDA").
QString statusNormalizado(const QJsonValue& status);
// `valor_total` less `valor_recebido`, never below 0.
double saldo(const QJsonObject& conta);
// Not received nor cancelled, with something left to receive.
bool contaAberta(const QJsonObject& conta);
// Open, and due before `hoje` (a due date-time with a zone counts by its UTC day).
bool contaAtrasada(const QJsonObject& conta, const QDate& hoje);

enum class CorStatus { Verde, Vermelho, Azul, Laranja };
CorStatus corStatusOs(const QJsonValue& status);

// "R$ 1.234.567,89": two decimals, thousands grouped; a text amount is read as people type it in Brazil.
QString formatarMoeda(const QJsonValue& valor);
QString formatarMoeda(double valor);
// "dd/MM/yyyy" of an ISO-8601 date or date-time (UTC when it carries a zone), "-" when empty, any other text
// unchanged.
QString formatarData(const QJsonValue& valor);

// "OS <numero_os> - <data>" or "Ordem de serviço - <data>" (execution date, else opening date).
QString tituloOs(const QJsonObject& ordem);
// `valor_final`, else `valor_total`.
QJsonValue valorOs(const QJsonObject& ordem);
// The first of the three notes present (an empty one stops the search), trimmed.
QString observacaoOs(const QJsonObject& ordem);
// A line's quantity as received ("2", "1.5"); 1 when missing.
QString quantidadeLinha(const QJsonObject& linha);

// The receivables the history lists: the open ones, in the order given.
QJsonArray contasAbertas(const QJsonArray& contas);

} // namespace ClienteHistorico
