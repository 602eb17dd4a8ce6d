#pragma once

#include "financeiro/core/financeiro_regras.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Small view pieces the finance screens share.
namespace FinanceiroUi {

// A list box of (label, value) items; `largura` fixes its width when above 0.
QComboBox* escolha(QWidget* parent, const QString& nome, const QList<std::pair<QString, QString>>& itens,
                   int alturaMinima, int largura = 0);
// The period's start and end buttons, outlined, with their calendar icons.
std::pair<QPushButton*, QPushButton*> botoesLimite(QWidget* parent, const QString& nomeDe, const QString& nomeAte);
// The period once the user picked one of its limits in the calendar; none when cancelled or the parent went away.
QCoro::Task<std::optional<FinanceiroRegras::Intervalo>> escolherLimite(QWidget* parent,
                                                                       FinanceiroRegras::Intervalo atual, bool inicio);
// Today on the application's clock.
QDate hoje();
// An amount field's value, or none with the reason under it (unreadable, negative, or not above zero when
// `positivo`).
std::optional<double> lerValor(QLineEdit* campo, QLabel* erro, bool positivo, const QString& mensagemZero);
// A payment or receipt above what is open: asks, naming both amounts, whether to settle the open balance
// instead. Answers the amount to send: `valor` when it is within the balance; `saldo`, written into the field,
// when the user agrees; none, with the field focused, when the user goes back to it (or the field went away).
QCoro::Task<std::optional<double>> valorAteOSaldo(QLineEdit* campo, double valor, double saldo, QString oQue);
// How a number stored where text is read gets written: not at all (empty), briefly as Brazilians write it, or
// with all 17 significant digits.
enum class FormatoNumero { Nenhum, Curto, Exato };
// The row's field as text: a string as it stands, a number as `numero` says, anything else empty.
QString textoCampo(const QJsonObject& o, const char* campo, FormatoNumero numero = FormatoNumero::Curto);
// A one-line text field 36 px high; typed in capitals unless `maiusculas` is false.
QLineEdit* campoTexto(QWidget* parent, const QString& nome, const QString& valor, bool maiusculas = true);
// The choice a row keeps for an account no longer active: "<name> (conta inativa)" when the row brought the
// account's name (under "conta"), "(conta inativa)" otherwise.
QString contaInativa(const QJsonObject& row);
// The account choice of a receipt or payment: "Nenhuma", then the active accounts; the row's account is chosen
// when active. One switched off since stays offered under contaInativa, but the first active account is proposed
// in its place, so nothing is booked on it unless the user picks it.
void escolhaContaLancamento(QComboBox* combo, const QJsonArray& contas, const QJsonObject& row);
// A new operation id: made when a dialog opens, so a retry after a lost answer applies the write once.
QString novaOperacao();

} // namespace FinanceiroUi
