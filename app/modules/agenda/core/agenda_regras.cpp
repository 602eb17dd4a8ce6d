/*
 * Turns loosely typed agenda rows into fixed values, and those values into texts, links and new
 * records. Fields are read as text through textoDe, then mapped to a small set of statuses,
 * colours, durations and times, mostly with a default for unreadable input; dataIso and
 * lerDiasTrabalho throw instead. Times travel in three forms: clock text, decimal hours for the
 * grid settings, and QDateTime for start and end. The functions keep no state beyond constant
 * tables, but parseDateTime depends on the company's current day.
 */
#include "agenda_regras.h"
#include "core/texto_json.h"

#include "core/data_br.h"
#include "core/fuso_empresa.h"
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrlQuery>

#include <cmath>
#include <stdexcept>

namespace AgendaRegras {

QString texto(const QJsonObject& o, const char* chave)
{
    return textoDe(o.value(QLatin1String(chave)));
}

// Reduces spelling variants to four codes, ignoring case and outer spaces: " finalizada " becomes
// CONCLUIDO. Empty or unknown text becomes ABERTO. labelStatus and corStatus compare exact codes,
// so they need a value that went through here.
QString normalizarStatus(const QJsonValue& status)
{
    const QString s = textoDe(status).trimmed().toUpper();
    if (s == QLatin1String("CONCLUIDO") || s == QStringLiteral("CONCLUÍDO") || s == QLatin1String("FINALIZADO") ||
        s == QLatin1String("FINALIZADA"))
        return QStringLiteral("CONCLUIDO");
    if (s == QLatin1String("CANCELADO") || s == QLatin1String("CANCELADA"))
        return QStringLiteral("CANCELADO");
    if (s == QLatin1String("FALTA_PAGAMENTO") || s == QLatin1String("FALTA PAGAMENTO") ||
        s == QLatin1String("FALTA_DE_PAGAMENTO"))
        return QStringLiteral("FALTA_PAGAMENTO");
    return QStringLiteral("ABERTO");
}

QString labelStatus(const QString& s)
{
    if (s == QLatin1String("CONCLUIDO"))
        return QStringLiteral("Concluído");
    if (s == QLatin1String("CANCELADO"))
        return QStringLiteral("Cancelado");
    if (s == QLatin1String("FALTA_PAGAMENTO"))
        return QStringLiteral("Falta pagamento");
    return QStringLiteral("Aberto");
}

// Three of these colours are repeated in corReservada; changing one here means changing it there
// too.
QColor corStatus(const QString& s)
{
    if (s == QLatin1String("CONCLUIDO"))
        return QColor(0x4C, 0xAF, 0x50);
    if (s == QLatin1String("CANCELADO"))
        return QColor(0xF4, 0x43, 0x36);
    if (s == QLatin1String("FALTA_PAGAMENTO"))
        return QColor(0xFF, 0xA0, 0x00);
    return QColor(0x21, 0x96, 0xF3);
}

// Accepts six hex digits with or without the leading "#" and returns one spelling, so results can
// be compared as text: "4caf50" becomes "#4CAF50". Short forms such as "#abc" give nothing.
std::optional<QString> normalizarCorHex(const QJsonValue& v)
{
    QString t = textoDe(v).trimmed();
    if (t.startsWith(QLatin1Char('#')))
        t.remove(0, 1);
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    if (!hex.match(t).hasMatch())
        return std::nullopt;
    return QLatin1Char('#') + t.toUpper();
}

QColor corHex(const QString& t)
{
    const auto n = normalizarCorHex(t);
    return n ? QColor(*n) : QColor(0x21, 0x96, 0xF3);
}

// Expects the form that normalizarCorHex returns; lower case or a missing "#" would not be found.
bool corReservada(const QString& hex)
{
    static const QSet<QString> reservadas = {QStringLiteral("#188038"), QStringLiteral("#D93025"),
                                             QStringLiteral("#FB8C00"), QStringLiteral("#4CAF50"),
                                             QStringLiteral("#F44336"), QStringLiteral("#FFA000")};
    return reservadas.contains(hex);
}

// The same id gives the same colour on every run, because the choice depends only on its
// characters: "12" sums to 49 + 50 = 99, and 99 % 7 = 1 picks the second colour. Reordering the
// palette changes technicians' colours, and the 7 must match its length.
QColor corPaleta(const QString& tecnicoId)
{
    static const QColor paleta[] = {QColor(0x1A73E8), QColor(0x7B1FA2), QColor(0x00897B), QColor(0x5D4037),
                                    QColor(0x3949AB), QColor(0xC2185B), QColor(0x455A64)};
    uint soma = 0;
    for (const QChar c : tecnicoId)
        soma += c.unicode();
    return paleta[soma % 7];
}

// A technician's own colour is used only when it is readable and not reserved, so that a
// technician is not mistaken for a status.
QColor corTecnico(const QString& tecnicoId, const QJsonValue& corAgenda)
{
    const auto n = normalizarCorHex(corAgenda);
    if (n && !corReservada(*n))
        return QColor(*n);
    return corPaleta(tecnicoId);
}

// Empty text means 60 minutes, while unreadable text gives nothing, so a caller can tell the two
// apart. "90" gives 90, "1h30" and "1:30" also give 90, and "2h" gives 120; "1h75" and "0" are
// refused.
std::optional<int> lerDuracao(const QString& t)
{
    const QString s = t.trimmed();
    if (s.isEmpty())
        return 60;
    static const QRegularExpression minutos(QStringLiteral("^\\d+$"));
    static const QRegularExpression horas(QStringLiteral("^(\\d+)\\s*(?:h|:)\\s*(\\d{1,2})?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    qint64 n = -1;
    if (minutos.match(s).hasMatch()) {
        // The limits on digits here and below keep the conversion and the multiplication by 60
        // from overflowing before the range check.
        n = s.size() > 6 ? -1 : s.toLongLong();
    } else if (const auto m = horas.match(s); m.hasMatch()) {
        const int mm = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
        if (m.captured(1).size() <= 4 && mm < 60)
            n = m.captured(1).toLongLong() * 60 + mm;
    }
    if (n < 1 || n > kDuracaoMaxima)
        return std::nullopt;
    return static_cast<int>(n);
}

// For stored values: where lerDuracao refuses the text, this falls back to 60, so the result is at
// least 1.
int duracaoMinutos(const QJsonValue& v)
{
    return lerDuracao(textoDe(v)).value_or(60);
}

// Does not fail: an unreadable part counts as 0 and the others are clamped, so "8:75" gives 08:59
// and empty text gives 00:00. Seconds are ignored.
QTime lerHora(const QString& t)
{
    const QStringList p = t.trimmed().split(QLatin1Char(':'));
    bool ok = false;
    int h = p.value(0).trimmed().toInt(&ok);
    if (!ok)
        h = 0;
    int m = p.size() > 1 ? p.at(1).trimmed().toInt(&ok) : 0;
    if (!ok)
        m = 0;
    return QTime(qBound(0, h, 23), qBound(0, m, 59));
}

// An unreadable date becomes the company's today. The fim flag matters only when the hour is
// empty: the start is then 00:00 and the end 01:00 on the same day.
QDateTime parseDateTime(const QJsonValue& data, const QJsonValue& hora, bool fim)
{
    const auto d = DataBr::lerIso(textoDe(data));
    const QDate dia = d.value_or(FusoEmpresa::hoje());
    const QString h = textoDe(hora).trimmed();
    if (h.isEmpty()) {
        const QDateTime inicio(dia, QTime(0, 0));
        return fim ? inicio.addSecs(3600) : inicio;
    }
    return QDateTime(dia, lerHora(h));
}

std::pair<QDateTime, QDateTime> intervalo(const QJsonObject& a)
{
    const QDateTime inicio =
        parseDateTime(a.value(QStringLiteral("data_agendada")), a.value(QStringLiteral("hora_inicio")));
    const QString horaFim = texto(a, "hora_fim").trimmed();
    QDateTime fim;
    if (!horaFim.isEmpty()) {
        fim = QDateTime(inicio.date(), lerHora(horaFim));
        // An end at or before the start belongs to the next day: 22:00 to 01:00 lasts three hours,
        // and 08:00 to 08:00 lasts a full day. This keeps the end after the start, as the calendar
        // layout expects.
        if (fim <= inicio)
            fim = fim.addDays(1);
    } else {
        fim = inicio.addSecs(60LL * duracaoMinutos(a.value(QStringLiteral("duracao_minutos"))));
    }
    return {inicio, fim};
}

// Text for a duration field, taken from the stored hours and not from duracao_minutos. Both hours
// must be filled in, otherwise it is 60; 22:00 to 01:00 gives "180".
QString duracaoInicial(const QJsonObject& a)
{
    if (texto(a, "hora_inicio").trimmed().isEmpty() || texto(a, "hora_fim").trimmed().isEmpty())
        return QStringLiteral("60");
    const auto [inicio, fim] = intervalo(a);
    const qint64 m = inicio.secsTo(fim) / 60;
    return m < 1 ? QStringLiteral("60") : QString::number(m);
}

// "08:30:00" gives 8.5. Text without a colon or with parts that are not numbers gives padrao; the
// values are not limited to a clock's range.
double horaDecimal(const QJsonValue& v, double padrao)
{
    if (v.isNull() || v.isUndefined())
        return padrao;
    const QStringList p = textoDe(v).split(QLatin1Char(':'));
    if (p.size() < 2)
        return padrao;
    bool okH = false;
    bool okM = false;
    const int h = p.at(0).toInt(&okH);
    const int m = p.at(1).toInt(&okM);
    if (!okH || !okM)
        return padrao;
    return h + m / 60.0;
}

QString horaBanco(double x)
{
    const int inteiro = static_cast<int>(std::floor(x));
    const int h = qBound(0, inteiro, 23);
    // Minutes that round up to 60 stay at 59 and do not carry into the hour, so 8.995 gives
    // "08:59:00".
    const int m = qBound(0, static_cast<int>(std::lround((x - inteiro) * 60)), 59);
    return QStringLiteral("%1:%2:00").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'));
}

QString horaExibicao(double x)
{
    return horaBanco(x).left(5);
}

QString horaFimCalculada(const QString& inicio, int minutos)
{
    // QTime wraps at midnight, so 23:30 plus 60 minutes gives "00:30:00". intervalo then reads
    // that earlier hour as the next day.
    const QTime t = lerHora(inicio).addSecs(60 * minutos);
    return t.toString(QStringLiteral("HH:mm")) + QStringLiteral(":00");
}

QString dataIso(const QString& t)
{
    const auto d = DataBr::ler(t);
    // Throws on an unreadable date, unlike parseDateTime, so a typing error is not stored as some
    // other day.
    if (!d)
        throw std::invalid_argument("Data invalida");
    return DataBr::iso(*d);
}

// The start is read in the company's time zone and stored in UTC, so the computer's own zone has
// no effect. In a zone at UTC-3, 14:00 with 60 minutes of notice is stored as 16:00 UTC.
// lembretesPendentes reads this same format.
QString lembrarEm(const QDate& data, const QString& horaInicio, int antecedencia)
{
    const QDateTime inicio(data, lerHora(horaInicio), FusoEmpresa::atual());
    return inicio.addSecs(-60LL * antecedencia).toUTC().toString(Qt::ISODateWithMs);
}

// A value that is not an array throws, but bad elements inside one are dropped and duplicates
// merge. The numbers follow QDate::dayOfWeek, 1 for Monday to 7 for Sunday, which the layout
// compares them with.
QSet<int> lerDiasTrabalho(const QJsonValue& v)
{
    if (!v.isArray())
        throw std::invalid_argument("dias_trabalho");
    QSet<int> dias;
    for (const QJsonValue& e : v.toArray()) {
        bool ok = false;
        const int d = textoDe(e).trimmed().toInt(&ok);
        if (ok && d >= 1 && d <= 7)
            dias.insert(d);
    }
    return dias;
}

// Lowers the whole text, then capitalises each word except the short connecting ones: "INSTALACAO
// DE CAMERAS" becomes "Instalacao de Cameras". The first word gets its capital even if it is on
// the list, and runs of spaces shrink to one.
QString textoEmFormatoNatural(const QString& t)
{
    static const QSet<QString> minusculas = {
        QStringLiteral("a"),  QStringLiteral("as"), QStringLiteral("com"), QStringLiteral("da"), QStringLiteral("das"),
        QStringLiteral("de"), QStringLiteral("do"), QStringLiteral("dos"), QStringLiteral("e"),  QStringLiteral("em"),
        QStringLiteral("o"),  QStringLiteral("os"), QStringLiteral("para")};
    const QString s = t.trimmed().toLower();
    if (s.isEmpty())
        return {};
    static const QRegularExpression espacos(QStringLiteral("\\s+"));
    QStringList palavras = s.split(espacos, Qt::SkipEmptyParts);
    for (int i = 0; i < palavras.size(); ++i) {
        QString& p = palavras[i];
        // Skipping empty parts in the split guarantees that each word has a first character to
        // read.
        if (i == 0 || !minusculas.contains(p))
            p[0] = p.at(0).toUpper();
    }
    return palavras.join(QLatin1Char(' '));
}

QString mensagemLembrete(const QJsonObject& agendamento, const QJsonObject& cliente, const QString& nomeServico)
{
    const QString nomeCliente = texto(cliente, "nome").trimmed();
    const QString nome = textoEmFormatoNatural(nomeCliente.isEmpty() ? QStringLiteral("cliente") : nomeCliente);
    const QString data = DataBr::deIso(agendamento.value(QStringLiteral("data_agendada")));
    // Keeps hours and minutes only: "08:30:00" becomes "08:30".
    const QString hora = texto(agendamento, "hora_inicio").split(QLatin1Char(':')).mid(0, 2).join(QLatin1Char(':'));
    const QString servico = textoEmFormatoNatural(nomeServico);
    return QStringLiteral("Ola, ") + nome + QStringLiteral("! Lembramos que seu atendimento") +
           (servico.isEmpty() ? QString() : QStringLiteral(" de ") + servico) + QStringLiteral(" esta agendado para ") +
           data + QStringLiteral(" as ") + hora + QLatin1Char('.');
}

QString telefoneSomenteNumeros(const QString& t)
{
    QString r;
    for (const QChar c : t)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            r.append(c);
    return r;
}

// Puts Brazil's country code in front of a national number: "(11) 90000-0000" becomes
// "5511900000000". Empty input stays empty, so a missing phone does not turn into a bare "55".
QString telefoneWhatsapp(const QString& t)
{
    const QString d = telefoneSomenteNumeros(t);
    if (d.isEmpty() || d.startsWith(QLatin1String("55")))
        return d;
    return QStringLiteral("55") + d;
}

QString telefonePrincipalCliente(const QJsonObject& cliente)
{
    const QString t1 = texto(cliente, "telefone").trimmed();
    return t1.isEmpty() ? texto(cliente, "telefone2").trimmed() : t1;
}

QUrl linkWhatsappApp(const QString& telefone)
{
    return QUrl(QStringLiteral("whatsapp://send?phone=") + telefone);
}

QUrl linkWhatsappWeb(const QString& telefone, const QString& mensagem)
{
    QUrl u(QStringLiteral("https://wa.me/") + telefone);
    if (!mensagem.isEmpty()) {
        QUrlQuery q;
        // Encoding the text first keeps characters such as "&", "#" and "+" inside the message;
        // unencoded, they would end the value or change its meaning.
        q.addQueryItem(QStringLiteral("text"), QString::fromLatin1(QUrl::toPercentEncoding(mensagem)));
        u.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return u;
}

QUrl linkLigacao(const QString& digitos)
{
    return QUrl(QStringLiteral("tel:") + digitos);
}

QUrl linkMapas(const QString& consulta)
{
    QUrl u(QStringLiteral("https://www.google.com/maps/search/"));
    u.setQuery(QStringLiteral("api=1&query=") + QString::fromLatin1(QUrl::toPercentEncoding(consulta)),
               QUrl::StrictMode);
    return u;
}

QUrl linkEmail(const QString& email, const QString& assunto, const QString& corpo)
{
    QUrl u(QStringLiteral("mailto:") + email);
    // Subject and body are encoded separately, so the only bare "&" is the one between them. Line
    // breaks in the body survive as encoded characters.
    u.setQuery(QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(assunto)) +
                   QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(corpo)),
               QUrl::StrictMode);
    return u;
}

// The customer's own address is used only when both the given address and the city are blank; a
// city alone is enough to keep it out.
QString consultaMapas(const QString& cidade, const QJsonObject& cliente, const QString& endereco)
{
    QStringList partes;
    if (!endereco.trimmed().isEmpty())
        partes.append(endereco.trimmed());
    if (!cidade.trimmed().isEmpty())
        partes.append(cidade.trimmed());
    if (partes.isEmpty() && !cliente.isEmpty()) {
        QStringList c;
        for (const char* k : {"logradouro", "numero", "bairro", "cidade"}) {
            const QString v = texto(cliente, k);
            if (!v.trimmed().isEmpty())
                c.append(v);
        }
        if (!c.isEmpty())
            partes.append(c.join(QStringLiteral(", ")));
    }
    return partes.join(QStringLiteral(", "));
}

// Follows the same preference as consultaMapas, but reads the appointment's own fields. Address
// and city are joined with a dash, while the customer's parts are joined with commas.
QString enderecoResumido(const QJsonObject& a, const QJsonObject& cliente)
{
    QStringList partes;
    for (const char* k : {"endereco_atendimento", "cidade_atendimento"}) {
        const QString v = texto(a, k).trimmed();
        if (!v.isEmpty())
            partes.append(v);
    }
    if (!partes.isEmpty())
        return partes.join(QStringLiteral(" - "));
    for (const char* k : {"logradouro", "numero", "bairro", "cidade"}) {
        const QString v = texto(cliente, k).trimmed();
        if (!v.isEmpty())
            partes.append(v);
    }
    return partes.join(QStringLiteral(", "));
}

QList<QJsonObject> lembretesPendentes(const QJsonArray& lembretes, const QDateTime& agoraUtc)
{
    QList<QJsonObject> r;
    for (const QJsonValue& v : lembretes) {
        const QJsonObject l = v.toObject();
        if (texto(l, "status_interno") != QLatin1String("PENDENTE"))
            continue;
        const QDateTime quando = QDateTime::fromString(texto(l, "lembrar_em").trimmed(), Qt::ISODateWithMs);
        // A reminder due exactly now counts as pending, and one with an unreadable time is
        // skipped. Converting to UTC puts both sides on the same clock; the input order is kept.
        if (quando.isValid() && quando.toUTC() <= agoraUtc)
            r.append(l);
    }
    return r;
}

QString textoClienteBusca(const QJsonObject& c)
{
    QStringList partes{texto(c, "nome")};
    for (const char* k : {"telefone", "cpf_cnpj"}) {
        const QString v = texto(c, k);
        if (!v.isEmpty())
            partes.append(v);
    }
    return partes.join(QStringLiteral(" - "));
}

// Tries the cheap and likely matches first: single fields, then the joined address, then phone
// digits. The result keeps the order of clientes and is limited to 30 only when the query is
// blank.
QList<QJsonObject> filtrarClientes(const QJsonArray& clientes, const QString& consulta)
{
    QList<QJsonObject> r;
    const QString q = consulta.trimmed().toLower();
    if (q.isEmpty()) {
        for (int i = 0; i < clientes.size() && i < 30; ++i)
            r.append(clientes.at(i).toObject());
        return r;
    }
    const QString d = telefoneSomenteNumeros(q);
    for (const QJsonValue& v : clientes) {
        const QJsonObject c = v.toObject();
        bool casa = false;
        for (const char* k : {"nome", "telefone", "telefone2", "cpf_cnpj", "email"})
            casa = casa || texto(c, k).toLower().contains(q);
        if (!casa) {
            QStringList end;
            for (const char* k : {"logradouro", "numero", "bairro", "cidade", "uf", "cep", "complemento", "referencia"})
                end.append(texto(c, k));
            // Joining the parts lets a query span several of them, such as a street followed by
            // its number.
            casa = end.join(QLatin1Char(' ')).toLower().contains(q);
        }
        // Compares digits alone, so "90000-0000" finds a phone stored as "(11) 900000000". At
        // least four digits are required, because the "12" in a street search would match a great
        // many phones.
        if (!casa && d.size() >= 4)
            casa = telefoneSomenteNumeros(texto(c, "telefone") + QLatin1Char(' ') + texto(c, "telefone2")).contains(d);
        if (casa)
            r.append(c);
    }
    return r;
}

// Builds the record for a service order from an appointment. Address and city fall back to the
// customer's separately, so an appointment with only a street still gets the customer's city.
QJsonObject ordemDoAgendamento(const QJsonObject& a, const QJsonObject& cliente, const QString& nomeServico,
                               const QDate& hoje)
{
    const QString titulo = texto(a, "titulo").trimmed();
    QString endereco = texto(a, "endereco_atendimento").trimmed();
    if (endereco.isEmpty()) {
        QStringList p;
        for (const char* k : {"logradouro", "numero", "bairro"}) {
            const QString v = texto(cliente, k).trimmed();
            if (!v.isEmpty())
                p.append(v);
        }
        endereco = p.join(QStringLiteral(", "));
    }
    QString cidade = texto(a, "cidade_atendimento").trimmed();
    if (cidade.isEmpty())
        cidade = texto(cliente, "cidade").trimmed();
    QStringList local;
    if (!endereco.isEmpty())
        local.append(QStringLiteral("Endereço: ") + endereco);
    if (!cidade.isEmpty())
        local.append(QStringLiteral("Cidade: ") + cidade);
    const QString st = normalizarStatus(a.value(QStringLiteral("status")));
    // Orders have three statuses against the appointment's four, so FALTA_PAGAMENTO becomes ABERTA
    // along with ABERTO.
    const QString status = st == QLatin1String("CONCLUIDO")   ? QStringLiteral("CONCLUIDA")
                           : st == QLatin1String("CANCELADO") ? QStringLiteral("CANCELADA")
                                                              : QStringLiteral("ABERTA");
    const QJsonValue clienteId = a.value(QStringLiteral("cliente_id"));
    QJsonObject o;
    // The customer's id is written as text, or as an explicit null when there is none. The fields
    // copied straight from the appointment behave differently: inserting an undefined value leaves
    // the key out of the object.
    o.insert(QStringLiteral("cliente_id"),
             clienteId.isNull() || clienteId.isUndefined() ? QJsonValue() : QJsonValue(textoDe(clienteId)));
    o.insert(QStringLiteral("tecnico_id"), a.value(QStringLiteral("tecnico_id")));
    o.insert(QStringLiteral("agendamento_id"), a.value(QStringLiteral("id")));
    o.insert(QStringLiteral("status"), status);
    o.insert(QStringLiteral("data_abertura"), hoje.toString(QStringLiteral("yyyy-MM-dd")));
    o.insert(QStringLiteral("data_execucao"), a.value(QStringLiteral("data_agendada")));
    o.insert(QStringLiteral("equipamento"), titulo.isEmpty() ? nomeServico : titulo);
    o.insert(QStringLiteral("defeito_relatado"), texto(a, "descricao").trimmed());
    o.insert(QStringLiteral("observacao_cliente"), local.join(QLatin1Char('\n')));
    o.insert(QStringLiteral("observacao_interna"), texto(a, "observacao_interna").trimmed());
    o.insert(QStringLiteral("ativo"), true);
    return o;
}

} // namespace AgendaRegras
