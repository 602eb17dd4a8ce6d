#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

// The finance screens' rules without screens: dates and periods, the expenses' shown status, filter, order and
// totals, the summary's fee, totals, quick-sale merge and readable descriptions, the receivables' open total.
namespace FinanceiroRegras {

// What the lists show for a missing or unreadable date.
inline const QString kSemData = QStringLiteral("--/--/----");
// The same day some months later, or that month's last day when it is shorter; always from the given date.
QDate somarMesesMantendoDia(const QDate& data, int meses);

struct Intervalo
{
    QDate inicio;
    QDate fim;
};
// "HOJE", "MES_ATUAL", "TRIMESTRE", "ANO" move the bounds around today; any other period keeps them.
Intervalo aplicarPeriodo(const QString& periodo, const QDate& hoje, const Intervalo& atual);
// A picked start after the end moves the end to it; a picked end before the start moves the start.
Intervalo escolherData(const Intervalo& atual, bool inicio, const QDate& dia);

// An amount as stored (number, or text either way); 0 when missing or unreadable.
double valor(const QJsonValue& v);

// ---- Expenses
double valorDespesa(const QJsonObject& d);
double valorPagoDespesa(const QJsonObject& d);
double saldoDespesa(const QJsonObject& d); // never below 0
QString statusVisual(const QJsonObject& d, const QDate& hoje);

struct FiltroDespesas
{
    QString status = QStringLiteral("TODOS");
    QString fornecedor = QStringLiteral("TODOS"); // "TODOS", "SEM" or a supplier id
    QString periodo = QStringLiteral("TODOS");
    QString campoData = QStringLiteral("vencimento"); // "vencimento", "data_despesa", "data_pagamento"
    Intervalo intervalo;
    QString busca;
};

// Names by id of the loaded lookup lists.
class Nomes
{
public:
    void setLista(const QJsonArray& linhas);
    // The row's name, or `semNome` when no loaded row has the id or the name is empty.
    QString nome(const QJsonValue& id, const QString& semNome) const;
    bool contem(const QString& id) const { return m_nomes.contains(id); }

private:
    QHash<QString, QString> m_nomes;
};

struct ListasDespesas
{
    Nomes fornecedores, formas, contas;
};

std::optional<QDate> dataFiltroDespesa(const QJsonObject& d, const QString& campoData);
// The supplier filter in force: a supplier no longer loaded counts as "TODOS".
QString fornecedorValido(const QString& fornecedor, const Nomes& fornecedores);
// Indexes of the kept rows, latest date first, rows without a date last.
QList<int> filtrarDespesas(const QJsonArray& despesas, const FiltroDespesas& f, const ListasDespesas& listas,
                           const QDate& hoje);

struct TotaisDespesas
{
    double total = 0, pago = 0, aberto = 0, vencido = 0;
};
// "Aberto" leaves cancelled rows out.
TotaisDespesas totaisDespesas(const QJsonArray& despesas, const QList<int>& linhas, const QDate& hoje);

// ---- Summary
bool statusQuitado(const QJsonObject& e);
bool statusCancelado(const QJsonObject& e);
double valorPagoOuTotal(const QJsonObject& e);
double valorPendente(const QJsonObject& e);
// The method's fee on an amount, between 0 and the amount; 0 when the method deducts none or is not loaded.
double taxaCartao(const QJsonObject& e, double base, const QHash<QString, QJsonObject>& formas);
QString origemLabel(const QString& origem);
QString descricaoAmigavel(const QJsonObject& e);
// The sale's day in the company's zone, as the ledger dates it (a sale at 22:30 there stays on its day whatever
// the device's zone); a time without offset is taken as written.
QString dataLocalVenda(const QJsonValue& dataVenda, const QTimeZone& fuso);
// The entries with the active quick sales that have no entry of their own, latest date first.
QJsonArray mesclarVendas(const QJsonArray& lancamentos, const QJsonArray& vendas, const QTimeZone& fuso);

struct TotaisResumo
{
    double entradas = 0, saidas = 0, taxas = 0, aReceber = 0, aPagar = 0;
    double entradasLiquidas() const { return entradas - taxas; }
    double saldo() const { return entradas - taxas - saidas; }
    double previsto() const { return saldo() + aReceber - aPagar; }
};
TotaisResumo totaisResumo(const QJsonArray& lancamentos, const QList<int>& linhas,
                          const QHash<QString, QJsonObject>& formas);

// What the summary's filter, totals and rows need of an entry, worked out once per load so that a keystroke
// neither reads dates nor builds texts again.
struct EntradaResumo
{
    QString tipo, status; // as stored
    std::optional<QDate> data;
    QString busca; // the searched texts, lower-cased (textoBusca)
    bool entrada = false, saida = false, quitado = false, cancelado = false;
    double pagoOuTotal = 0, pendente = 0;
    double taxa = 0; // the method's fee on pagoOuTotal, for money in only
};
// Everything but `busca`, which needs the page's names.
EntradaResumo prepararEntrada(const QJsonObject& e, const QHash<QString, QJsonObject>& formas);
// The searched texts of an entry, lower-cased: the raw description, the origin label, the person, the account
// name, the status, the amount as sent and the stored date.
QString textoBusca(const QJsonObject& e, const QString& pessoa, const QString& conta);

struct FiltroResumo
{
    QString tipo = QStringLiteral("TODOS");
    QString status = QStringLiteral("TODOS");
    QString periodo = QStringLiteral("TODOS");
    Intervalo intervalo;
    QString busca; // trimmed and lower-cased
};
// Indexes of the kept entries, in list order.
QList<int> filtrarResumo(const QList<EntradaResumo>& entradas, const FiltroResumo& f);
TotaisResumo totaisResumo(const QList<EntradaResumo>& entradas, const QList<int>& linhas);

// ---- Receivables
double saldoReceber(const QJsonObject& c); // never below 0
// Open total of the listed receivables, cancelled ones left out.
double totalAbertoReceber(const QJsonArray& contas, const QList<int>& linhas);

} // namespace FinanceiroRegras
