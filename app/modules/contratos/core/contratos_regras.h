#pragma once

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The rules of the recurring contracts screen that need no widget: template clauses, the contract form's
// readings, the visit schedule's dates and errors, money and the clause placeholders.
namespace ContratosRegras {

inline const QStringList kStatus = {QStringLiteral("RASCUNHO"),  QStringLiteral("AGUARDANDO_ASSINATURA"),
                                    QStringLiteral("ATIVO"),     QStringLiteral("SUSPENSO"),
                                    QStringLiteral("ENCERRADO"), QStringLiteral("CANCELADO")};
inline const QStringList kPeriodicidades = {QStringLiteral("MENSAL"), QStringLiteral("BIMESTRAL"),
                                            QStringLiteral("TRIMESTRAL"), QStringLiteral("SEMESTRAL"),
                                            QStringLiteral("ANUAL")};
inline const QStringList kFrequenciasVisita = {
    QStringLiteral("SEMANAL"),    QStringLiteral("QUINZENAL"), QStringLiteral("MENSAL"), QStringLiteral("BIMESTRAL"),
    QStringLiteral("TRIMESTRAL"), QStringLiteral("SEMESTRAL"), QStringLiteral("ANUAL")};

struct Clausula
{
    QString chave;
    QString titulo;
};
// The six clauses of a template, in their fixed order.
const QList<Clausula>& clausulas();
// The title of a clause key; the key itself for any other.
QString rotuloClausula(const QString& chave);

// The text of each of the six keys in a template row: the first clause with that key, empty when none.
QMap<QString, QString> textosDoModelo(const QJsonObject& modelo);
// The six clauses to store, texts trimmed, all active; other keys are not kept.
QJsonArray clausulasParaSalvar(const QMap<QString, QString>& textos);
// The version an edit stores: the loaded one plus one, a missing one counting as 1.
int proximaVersao(const QJsonObject& modelo);

// The labels a person reads for a contract's status ("AGUARDANDO_ASSINATURA" is "Aguardando assinatura") and for
// a periodicity ("MENSAL" is "Mensal"); an unknown code reads as it came.
QString rotuloStatus(const QString& status);
QString rotuloPeriodicidade(const QString& periodicidade);
// "1 visita programada na agenda." or "<n> visitas programadas na agenda." for the count the schedule answered.
QString visitasProgramadas(const QString& quantidade);

// "Sim" when the contract's status offers signing.
bool podeAssinar(const QString& status);

// The contract form. Each answers the error under the field, or nothing when the text is accepted.
std::optional<QString> erroDia(const QString& texto);
// The readjustment: none when blank; an unreadable text gives an error.
struct Reajuste
{
    std::optional<double> percentual;
    QString erro;
};
Reajuste lerReajuste(const QString& texto);
// Start plus 365 days, "yyyy-MM-dd".
QString proximoReajuste(const QDate& inicio);

bool horaValida(const QString& texto); // "HH:MM", 00:00 to 23:59
std::optional<QString> erroDuracao(const QString& texto);
QString visitsErrorMessage(const QString& erro);

// "R$ 1.234,56" with a non-breaking space.
QString moeda(double valor);
// The clause text with the six placeholders filled.
QString substituir(QString texto, const QJsonObject& contrato, const QJsonObject& cliente, const QJsonObject& empresa);

} // namespace ContratosRegras
