#pragma once

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

// The agenda's readings of stored values and its small rules, shared by the calendar, the form, the
// reminders and the save. Pure functions: no widgets, no backend.
namespace AgendaRegras {

// A row's column as text (see textoDe).
QString texto(const QJsonObject& o, const char* chave);

// "ABERTO", "CONCLUIDO", "CANCELADO" or "FALTA_PAGAMENTO", synonyms and case folded.
QString normalizarStatus(const QJsonValue& status);
QString labelStatus(const QString& statusNormalizado);
QColor corStatus(const QString& statusNormalizado);

// "#RRGGBB" upper-cased, or none.
std::optional<QString> normalizarCorHex(const QJsonValue& v);
QColor corHex(const QString& texto); // blue #2196F3 when it does not read
bool corReservada(const QString& hexNormalizado);
QColor corPaleta(const QString& tecnicoId); // by the sum of the id's UTF-16 units, modulo 7
// The technician's own colour when usable, else the palette's.
QColor corTecnico(const QString& tecnicoId, const QJsonValue& corAgenda);

// A duration typed or stored: "90", "1:30", "1h30" (any case) are 90 minutes; empty is 60. Zero, negative,
// unreadable and over 1439 minutes give none.
std::optional<int> lerDuracao(const QString& texto);
// The lenient reading of a stored value: what lerDuracao gives, else 60.
int duracaoMinutos(const QJsonValue& v);
inline constexpr int kDuracaoMaxima = 1439;

// Hour and minute of a stored or typed "HH:mm[:ss]" (unreadable parts 0).
QTime lerHora(const QString& texto);
QDateTime parseDateTime(const QJsonValue& data, const QJsonValue& hora, bool fim = false);
// Start and end of an appointment row; an end not after the start lies on the next day.
std::pair<QDateTime, QDateTime> intervalo(const QJsonObject& agendamento);
// Whole minutes of a stored appointment (the form's initial duration): 23:00-01:00 is 120.
QString duracaoInicial(const QJsonObject& agendamento);

double horaDecimal(const QJsonValue& v, double padrao);
QString horaBanco(double horas);
QString horaExibicao(double horas);
QString horaFimCalculada(const QString& inicio, int minutos);
QString dataIso(const QString& textoBrasileiro); // throws std::invalid_argument("Data invalida")
// The reminder's instant: the local start less the lead time, in UTC ISO-8601 with milliseconds.
QString lembrarEm(const QDate& data, const QString& horaInicio, int antecedenciaMinutos);

// Working weekdays out of a stored list: integers 1..7 kept, repeats merged; throws when not a list.
QSet<int> lerDiasTrabalho(const QJsonValue& v);

QString textoEmFormatoNatural(const QString& texto);
QString mensagemLembrete(const QJsonObject& agendamento, const QJsonObject& cliente, const QString& nomeServico);

QString telefoneSomenteNumeros(const QString& texto);
QString telefoneWhatsapp(const QString& texto);
QString telefonePrincipalCliente(const QJsonObject& cliente);
QUrl linkWhatsappApp(const QString& telefone);
QUrl linkWhatsappWeb(const QString& telefone, const QString& mensagem = {});
QUrl linkLigacao(const QString& digitos);
QUrl linkMapas(const QString& consulta);
QUrl linkEmail(const QString& email, const QString& assunto, const QString& corpo);
// The parts a route search uses: the service address and city, else the customer's address.
QString consultaMapas(const QString& cidade, const QJsonObject& cliente, const QString& endereco);
QString enderecoResumido(const QJsonObject& agendamento, const QJsonObject& cliente);

QList<QJsonObject> lembretesPendentes(const QJsonArray& lembretes, const QDateTime& agoraUtc);

QString textoClienteBusca(const QJsonObject& cliente);
QList<QJsonObject> filtrarClientes(const QJsonArray& clientes, const QString& consulta);

// The new service order an appointment becomes.
QJsonObject ordemDoAgendamento(const QJsonObject& agendamento, const QJsonObject& cliente, const QString& nomeServico,
                               const QDate& hoje);

} // namespace AgendaRegras
