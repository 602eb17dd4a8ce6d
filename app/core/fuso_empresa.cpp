#include "fuso_empresa.h"

#include "backend/supabase_client.h"
#include "platform/clock.h"

#include <QRegularExpression>

#include <exception>

namespace FusoEmpresa {

namespace {

QTimeZone& guardado()
{
    static QTimeZone fuso(QByteArrayLiteral("America/Sao_Paulo"));
    return fuso;
}

} // namespace

QTimeZone peloNome(const QJsonValue& nome)
{
    const QTimeZone fuso(nome.toString().trimmed().toUtf8());
    return fuso.isValid() ? fuso : QTimeZone(QByteArrayLiteral("America/Sao_Paulo"));
}

QTimeZone atual()
{
    return guardado();
}

void definir(const QTimeZone& fuso)
{
    guardado() = fuso.isValid() ? fuso : QTimeZone(QByteArrayLiteral("America/Sao_Paulo"));
}

QCoro::Task<QTimeZone> carregar()
{
    try {
        definir(peloNome(co_await sb::SupabaseClient::instance().rpc(QStringLiteral("fuso_horario_local"))));
    } catch (const std::exception&) {
        // Offline or signed out: the zone read before (or the default) still dates what is shown.
    }
    co_return atual();
}

std::optional<QDateTime> momento(const QJsonValue& v)
{
    QString iso = v.toString().trimmed();
    // The database gives microseconds; the reader takes milliseconds.
    static const QRegularExpression fracao(QStringLiteral("(\\.\\d{3})\\d+"));
    iso.replace(fracao, QStringLiteral("\\1"));
    iso.replace(QLatin1Char(' '), QLatin1Char('T'));
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return naEmpresa(t);
}

QDate hoje()
{
    return agora().date();
}

QDateTime agora()
{
    return Clock::now().toTimeZone(atual());
}

QString agoraTexto()
{
    return agora().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QDateTime naEmpresa(const QDateTime& t)
{
    // A text without a zone is already a wall-clock time: shown as it is.
    if (t.timeSpec() == Qt::LocalTime)
        return t;
    return t.toTimeZone(atual());
}

} // namespace FusoEmpresa
