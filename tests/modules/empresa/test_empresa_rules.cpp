// The company logo's rules: the type judged from the bytes, the object path, and the stored address.
#include "empresa/core/logo_empresa.h"

#include <gtest/gtest.h>

namespace {

// Checks the logo rules as direct calls on byte arrays and strings, with no server, file or shared
// fixture. What a file is comes from its leading bytes, its object path from the company id plus
// the file's extension, and a stored public address is turned back into that path only when it
// lies under the same company.
const QString kEmpresa = QStringLiteral("0b4f5c3e-2a7d-4c1b-9e8f-1234567890ab");

TEST(LogoEmpresa, TypeComesFromTheBytes)
{
    // The explicit lengths matter: built from the text alone, the RIFF samples would end at their
    // first zero byte, before WEBP or WAVE. Both share the RIFF header, so only bytes 8 to 11 tell
    // them apart.
    const struct
    {
        QByteArray bytes;
        const char* tipo;
    } casos[] = {{QByteArray("\x89PNG\r\n\x1a\n....", 12), "image/png"},
                 {QByteArray("\xFF\xD8\xFF\xE0....", 8), "image/jpeg"},
                 {QByteArray("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), "image/webp"},
                 {QByteArray("RIFF\x10\x00\x00\x00WAVEfmt ", 16), ""},
                 {QByteArray("<html><script>"), ""},
                 {QByteArray(), ""}};
    for (const auto& c : casos)
        EXPECT_EQ(LogoEmpresa::tipoDaImagem(c.bytes), QString::fromLatin1(c.tipo));
}

TEST(LogoEmpresa, PathTakesTheExtensionInLowerCase)
{
    EXPECT_EQ(LogoEmpresa::caminho(kEmpresa, QStringLiteral("Minha Logo.PNG")), kEmpresa + QStringLiteral("/logo.png"));
    EXPECT_EQ(LogoEmpresa::caminho(kEmpresa, QStringLiteral("a.b.JpEg")), kEmpresa + QStringLiteral("/logo.jpeg"));
}

TEST(LogoEmpresa, FileProblems)
{
    const QByteArray png("\x89PNG\r\n\x1a\n....", 12);
    EXPECT_TRUE(LogoEmpresa::problema(QStringLiteral("logo.PNG"), png).isEmpty());
    EXPECT_FALSE(LogoEmpresa::problema(QStringLiteral("logo.gif"), png).isEmpty());
    EXPECT_FALSE(LogoEmpresa::problema(QStringLiteral("logo.png"), QByteArray("<svg/>")).isEmpty());
    // 12 + 5,242,880 bytes is 12 over the limit, and the PNG signature still leads, so size is the
    // only rule broken.
    EXPECT_EQ(LogoEmpresa::problema(QStringLiteral("logo.png"), png + QByteArray(5 * 1024 * 1024, 'x')),
              QStringLiteral("A logo deve ter no máximo 5 MB."));
}

TEST(LogoEmpresa, StoredAddressNamesAnObjectOnlyOfTheOwnCompany)
{
    const QString base = QStringLiteral("https://api.localhost:54321/storage/v1/object/public/logos-empresas/");
    EXPECT_EQ(LogoEmpresa::caminhoDaUrl(base + kEmpresa + QStringLiteral("/logo.jpg"), kEmpresa),
              kEmpresa + QStringLiteral("/logo.jpg"));
    EXPECT_EQ(LogoEmpresa::caminhoDaUrl(base + kEmpresa + QStringLiteral("/logo.png?v=123"), kEmpresa),
              kEmpresa + QStringLiteral("/logo.png"));
    EXPECT_TRUE(
        LogoEmpresa::caminhoDaUrl(base + QStringLiteral("11111111-2222-3333-4444-555555555555/logo.png"), kEmpresa)
            .isEmpty());
    // Starts with the right company's prefix, so a prefix check alone would let it through.
    EXPECT_TRUE(LogoEmpresa::caminhoDaUrl(base + kEmpresa + QStringLiteral("/../x/logo.png"), kEmpresa).isEmpty());
    EXPECT_TRUE(LogoEmpresa::caminhoDaUrl(QStringLiteral("https://exemplo.com/logo.png"), kEmpresa).isEmpty());
    EXPECT_TRUE(LogoEmpresa::caminhoDaUrl(QString(), kEmpresa).isEmpty());
}

} // namespace
