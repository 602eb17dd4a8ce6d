/*
 * Loads the list shown by the notification bell and marks single entries as read. Due reminders
 * and unread notices come from two tables; carregar stamps each row with a local `_kind` field and
 * joins the two lists. marcarLido depends on that stamp to pick the table and columns to write, so
 * it must be handed an item that came from carregar. What it writes are the columns carregar
 * filters on, so a marked item drops out of the next load.
 */
#include "core/avisos_service.h"
#include "core/escrita_confirmada.h"

#include "backend/supabase_client.h"
#include "core/texto_json.h"
#include "platform/clock.h"

#include <QJsonArray>

namespace {

QString agoraUtcIso()
{
    return Clock::nowUtc().toString(Qt::ISODateWithMs);
}

} // namespace

bool AvisosService::isLembrete(const QJsonObject& item)
{
    // `_kind` is not a database column. An item without it counts as a system notice, because the
    // test is for "AGENDA" alone.
    return item.value(QStringLiteral("_kind")).toString() == QLatin1String("AGENDA");
}

// The texts are taken by value because a coroutine can outlive the caller's arguments across its
// suspensions. The two queries run one after the other with no catch, so an exception from either
// ends the load without a partial list.
QCoro::Task<QList<QJsonObject>> AvisosService::carregar(QString empresaId, QString empresaUsuarioId, bool isAdmin)
{
    QList<QJsonObject> lembretes;
    // The backend returns only the reminders this user may see; the filter below is the bell's own rule.
    auto qLembretes = sb::SupabaseClient::instance()
                          .from(QStringLiteral("agendamento_lembretes"))
                          .select(QStringLiteral("id,lembrar_em,status_interno,agendamento:agendamentos!inner("
                                                 "id,titulo,descricao,data_agendada,hora_inicio,tecnico_id,"
                                                 "cliente:clientes(nome))"))
                          .eq(QStringLiteral("empresa_id"), empresaId)
                          .eq(QStringLiteral("lembrar_tecnico"), true)
                          .eq(QStringLiteral("status_interno"), QStringLiteral("PENDENTE"))
                          .lte(QStringLiteral("lembrar_em"), agoraUtcIso())
                          .order(QStringLiteral("lembrar_em"), false, false);
    const QJsonArray rowsLembretes = co_await qLembretes.execute();
    for (const auto& r : rowsLembretes) {
        QJsonObject o = r.toObject();
        o.insert(QStringLiteral("_kind"), QStringLiteral("AGENDA"));
        if (!isAdmin && !empresaUsuarioId.isEmpty()) {
            const QJsonValue ag = o.value(QStringLiteral("agendamento"));
            // An employee's reminder whose appointment is not an object is dropped, since its
            // technician cannot be compared.
            if (!ag.isObject() || textoDe(ag.toObject().value(QStringLiteral("tecnico_id"))) != empresaUsuarioId)
                continue;
        }
        lembretes.append(o);
    }
    QList<QJsonObject> notificacoes;
    // Notices are addressed by company-user id, so without one the query is not sent and the list
    // stays empty.
    if (!empresaUsuarioId.isEmpty()) {
        auto qNotif =
            sb::SupabaseClient::instance()
                .from(QStringLiteral("notificacoes_usuarios"))
                .select(QStringLiteral("id,tipo,titulo,mensagem,referencia_tipo,referencia_id,dados,created_at"))
                .eq(QStringLiteral("destinatario_id"), empresaUsuarioId)
                .eq(QStringLiteral("lida"), false)
                .order(QStringLiteral("created_at"), false, false);
        const QJsonArray rowsNotif = co_await qNotif.execute();
        for (const auto& r : rowsNotif) {
            QJsonObject o = r.toObject();
            o.insert(QStringLiteral("_kind"), QStringLiteral("SISTEMA"));
            notificacoes.append(o);
        }
    }
    co_return notificacoes + lembretes;
}

QCoro::Task<void> AvisosService::marcarLido(QJsonObject item)
{
    const QString id = textoDe(item.value(QStringLiteral("id")));
    // Read once, so that lido_em and updated_at of a reminder carry the same instant.
    const QString agora = agoraUtcIso();
    QJsonObject valores;
    QString tabela;
    if (isLembrete(item)) {
        tabela = QStringLiteral("agendamento_lembretes");
        valores.insert(QStringLiteral("status_interno"), QStringLiteral("LIDO"));
        valores.insert(QStringLiteral("lido_em"), agora);
        valores.insert(QStringLiteral("updated_at"), agora);
    } else {
        // Notices record the reading in a boolean and a time, while reminders use a status text;
        // the column names differ too.
        tabela = QStringLiteral("notificacoes_usuarios");
        valores.insert(QStringLiteral("lida"), true);
        valores.insert(QStringLiteral("lida_em"), agora);
    }
    auto q = sb::SupabaseClient::instance().from(tabela).update(valores).eq(QStringLiteral("id"), id);
    co_await EscritaConfirmada::executar(q, QStringLiteral("Aviso não encontrado."));
}
