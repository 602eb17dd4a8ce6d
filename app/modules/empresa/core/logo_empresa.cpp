/*
 * Decides which files may become a company's logo and how its object is named in the bucket. An
 * upload first passes problema, then caminho gives the object's name; caminhoDaUrl goes the other
 * way, from a stored address back to the name, so that a replaced logo can be removed.
 */
#include "logo_empresa.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace LogoEmpresa {

QString tipoDaImagem(const QByteArray& bytes)
{
    if (bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return QStringLiteral("image/png");
    if (bytes.startsWith(QByteArray("\xFF\xD8\xFF", 3)))
        return QStringLiteral("image/jpeg");
    // The "WEBP" mark follows "RIFF" and a four-byte size, hence offset 8 and at least 12 bytes.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return QString();
}

QString caminho(const QString& empresaId, const QString& nomeArquivo)
{
    return empresaId + QStringLiteral("/logo.") + QFileInfo(nomeArquivo).suffix().toLower();
}

QString caminhoDaUrl(const QString& url, const QString& empresaId)
{
    const QString marca = QStringLiteral("/storage/v1/object/public/") + kBucket + QLatin1Char('/');
    // Decoded first, so percent-encoded characters compare as plain ones; the query, such as
    // "?v=1", is not part of the path.
    const QString p = QUrl(url.trimmed()).path(QUrl::FullyDecoded);
    const int i = p.indexOf(marca);
    if (i < 0)
        return QString();
    const QString objeto = p.mid(i + marca.size());
    static const QRegularExpression forma(QStringLiteral("^[0-9a-f-]{36}/logo\\.(png|jpg|jpeg|webp)$"));
    // Both tests must hold: the folder is this company's id, and the whole name has the shape
    // caminho produces. The result may be passed to a delete, so anything else yields empty.
    if (!objeto.startsWith(empresaId + QLatin1Char('/')) || !forma.match(objeto).hasMatch())
        return QString();
    return objeto;
}

QString problema(const QString& nomeArquivo, const QByteArray& bytes)
{
    static const QStringList extensoes = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                          QStringLiteral("webp")};
    // The extension and the content are judged apart and each must be accepted; a text file
    // renamed to "logo.png" fails on its content.
    if (!extensoes.contains(QFileInfo(nomeArquivo).suffix().toLower()) || tipoDaImagem(bytes).isEmpty())
        return QStringLiteral("O arquivo não é uma imagem PNG, JPG ou WEBP.");
    if (bytes.size() > kTamanhoMaximo)
        return QStringLiteral("A logo deve ter no máximo 5 MB.");
    return QString();
}

} // namespace LogoEmpresa
