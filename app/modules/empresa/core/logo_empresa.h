#pragma once

#include <QByteArray>
#include <QString>

// The company logo in the public bucket "logos-empresas": one object per company and extension at
// "<empresa_id>/logo.<ext>".
namespace LogoEmpresa {

inline const QString kBucket = QStringLiteral("logos-empresas");
inline constexpr qint64 kTamanhoMaximo = 5 * 1024 * 1024;

// The image type the bytes are ("image/png", "image/jpeg" or "image/webp"), whatever the file is called;
// empty for anything else.
QString tipoDaImagem(const QByteArray& bytes);
// "<empresa_id>/logo." and the file name's extension in lower case.
QString caminho(const QString& empresaId, const QString& nomeArquivo);
// The object a stored public address names, when it is one of this company's logos; else empty.
QString caminhoDaUrl(const QString& url, const QString& empresaId);
// What is wrong with a chosen file, or empty when it may be sent.
QString problema(const QString& nomeArquivo, const QByteArray& bytes);

} // namespace LogoEmpresa
