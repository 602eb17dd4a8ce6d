/*
 * Lists, uploads and deletes the photos of one record, keeping each database row in step with its
 * stored file. The three ids given at construction filter the listing and build both the row and
 * the storage path of a new photo. The row's `storage_path` is the link between the two sides:
 * listing signs it for download and deleting uses it to find the file. Sending takes one of two
 * routes, straight to the server or into the offline queue, with the same row and path.
 */
#include "core/fotos_operacao_service.h"
#include "core/escrita_confirmada.h"

#include "backend/supabase_client.h"
#include "core/offline_service.h"

#include <QJsonArray>
#include <QUrl>

FotosOperacaoService::FotosOperacaoService(QString empresaId, QString entidadeTipo, QString entidadeId)
    : m_empresaId(std::move(empresaId)), m_entidadeTipo(std::move(entidadeTipo)), m_entidadeId(std::move(entidadeId))
{
}

QCoro::Task<QList<FotosOperacaoService::Foto>> FotosOperacaoService::listar() const
{
    auto& client = sb::SupabaseClient::instance();
    auto q = client.from(QStringLiteral("fotos_operacao"));
    q.select(QStringLiteral("*"))
        .eq(QStringLiteral("empresa_id"), m_empresaId)
        .eq(QStringLiteral("entidade_tipo"), m_entidadeTipo)
        .eq(QStringLiteral("entidade_id"), m_entidadeId)
        .order(QStringLiteral("created_at"), false);
    const QJsonArray rows = co_await q.execute();
    QList<Foto> fotos;
    for (const auto& v : rows) {
        Foto foto{v.toObject(), {}, {}};
        try {
            // The address is signed for 3600 seconds, so it suits showing the photo now, not
            // storing. If the download then fails, `url` stays set and `image` stays empty.
            foto.url = co_await client.storage()
                           .from(QLatin1String(kBucket))
                           .createSignedUrl(foto.row.value(QStringLiteral("storage_path")).toString(), 3600);
            foto.image = co_await client.storage().downloadSignedUrl(foto.url);
        } catch (const std::exception&) {
        }
        // Outside the try, so a photo whose file failed is still listed and can be deleted.
        fotos.append(foto);
    }
    co_return fotos;
}

QString FotosOperacaoService::tipoDaImagem(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("image/jpeg");
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("image/png");
    // RIFF is a container shared with other formats such as WAV, so the format name at bytes 8 to
    // 11 has to match too.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return {};
}

QCoro::Task<void> FotosOperacaoService::enviar(QString name, QString extension, QByteArray bytes) const
{
    const QString ext = extension.toLower();
    // The content decides: a name typed in the picker can claim any extension.
    const QString mime = tipoDaImagem(bytes);
    // Refused before anything is uploaded or queued.
    if (mime.isEmpty())
        throw std::runtime_error((name + QStringLiteral(" nao e uma imagem JPG, PNG ou WEBP.")).toStdString());
    auto& client = sb::SupabaseClient::instance();
    const auto user = client.auth().currentUser();
    const QString userId = user ? user->value(QStringLiteral("id")).toString() : QString();
    // The name has the form number_user.ext, with the first 8 characters of the user id, or
    // "arquivo" when nobody is signed in.
    const QString fileName = QString::number(OfflineService::uniqueMicros()) + QLatin1Char('_') +
                             (userId.isEmpty() ? QStringLiteral("arquivo") : userId.left(8)) + QLatin1Char('.') + ext;
    // The type is lower-cased in the path only; the row keeps it as given, which is what `listar`
    // filters on.
    const QString path = m_empresaId + QLatin1Char('/') + m_entidadeTipo.toLower() + QLatin1Char('/') + m_entidadeId +
                         QLatin1Char('/') + fileName;
    QJsonObject row;
    row.insert(QStringLiteral("empresa_id"), m_empresaId);
    row.insert(QStringLiteral("entidade_tipo"), m_entidadeTipo);
    row.insert(QStringLiteral("entidade_id"), m_entidadeId);
    row.insert(QStringLiteral("storage_path"), path);
    row.insert(QStringLiteral("nome_arquivo"), name);
    row.insert(QStringLiteral("tamanho_bytes"), bytes.size());
    row.insert(QStringLiteral("mime_type"), mime);

    auto& offline = OfflineService::instance();
    if (offline.isOffline()) {
        co_await offline.enqueueBinary(bytes, row, m_empresaId, path);
        co_return;
    }
    auto bucket = client.storage().from(QLatin1String(kBucket));
    const QString cache = QStringLiteral("3600");
    // The file goes up before the row; if this throws, no row exists and there is nothing to undo.
    co_await bucket.upload(path, bytes, mime, cache, false);
    // A coroutine cannot co_await inside a catch handler, so the exception is held and the cleanup
    // runs after it.
    std::exception_ptr failure;
    try {
        auto q = client.from(QStringLiteral("fotos_operacao"));
        q.insert(row);
        co_await q.execute();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // No object may stay without its row.
        QStringList paths;
        paths << path;
        // A failed cleanup is swallowed so that the caller gets the original insert error.
        try {
            co_await bucket.remove(paths);
        } catch (const std::exception&) {
        }
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> FotosOperacaoService::excluir(QJsonObject row) const
{
    auto& client = sb::SupabaseClient::instance();
    auto q = client.from(QStringLiteral("fotos_operacao"));
    q.remove().eq(QStringLiteral("id"), row.value(QStringLiteral("id")).toString());
    // The file goes only once its row has: a refused delete must not leave a row without its photo.
    co_await EscritaConfirmada::executar(q, QStringLiteral("Foto não encontrada ou sem permissão para excluí-la."));
    QStringList paths;
    paths << row.value(QStringLiteral("storage_path")).toString();
    // Reached only when the delete gave a row back. An error here still goes to the caller,
    // although the row is already gone.
    co_await client.storage().from(QLatin1String(kBucket)).remove(paths);
}
