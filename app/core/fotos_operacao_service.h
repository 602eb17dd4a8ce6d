#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

// The photos of one record (a service order, a product): rows of `fotos_operacao` and their objects in the
// storage bucket "fotos-operacao". While the offline store is offline, a new photo is queued on the device.
class FotosOperacaoService final
{
public:
    static constexpr const char* kBucket = "fotos-operacao";

    struct Foto
    {
        QJsonObject row;
        QString url;      // signed address, empty when it could not be had
        QByteArray image; // the image's bytes, empty when they could not be fetched
    };

    FotosOperacaoService(QString empresaId, QString entidadeTipo, QString entidadeId);

    // The image type the bytes hold, by their first bytes ("image/jpeg", "image/png", "image/webp"); empty when
    // they are none of these, whatever the file's name says.
    static QString tipoDaImagem(const QByteArray& bytes);

    // Newest first. A photo whose address or image cannot be had comes without them; the listing itself fails
    // only when the rows cannot be read.
    QCoro::Task<QList<Foto>> listar() const;
    // Stores the object and its row (the object is removed again when the row cannot be written), or queues
    // both on the device while offline. Bytes that are not a JPEG, PNG or WebP image are refused.
    QCoro::Task<void> enviar(QString nome, QString extensao, QByteArray bytes) const;
    // The row goes first: a file left behind is harmless, a row pointing to no file is not.
    QCoro::Task<void> excluir(QJsonObject row) const;

private:
    QString m_empresaId;
    QString m_entidadeTipo;
    QString m_entidadeId;
};
