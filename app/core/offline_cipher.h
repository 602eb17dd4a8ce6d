#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// AES-256-GCM for everything the offline store keeps on disk: texts as "ENC_V1:" + base64url(JSON {n,c,m}),
// files as the "VOLRA1" header followed by nonce, tag and ciphertext. The key lives in the secure store only.
class OfflineCipher final
{
public:
    static constexpr const char* kKeyEntry = "agenda_offline_aes256_v1";
    static constexpr const char* kTextPrefix = "ENC_V1:";
    static constexpr int kKeyLength = 32;
    static constexpr int kNonceLength = 12;
    static constexpr int kTagLength = 16;

    // Where the key is read from and written to (the secure store in the application).
    // nullopt: no entry (a new key is made); an entry that cannot be read throws and is never replaced.
    using ReadKey = std::function<QCoro::Task<std::optional<QString>>()>;
    using WriteKey = std::function<QCoro::Task<void>(QString)>;

    OfflineCipher(ReadKey read, WriteKey write);

    QCoro::Task<void> initialize();
    bool isReady() const { return m_key.has_value(); }

    QCoro::Task<QString> encryptText(QString plain);
    QCoro::Task<QString> decryptText(QString text);
    QCoro::Task<QByteArray> encryptBinary(QByteArray plain);
    QCoro::Task<QByteArray> decryptBinary(QByteArray data);

    // The same operations for a caller that has already awaited initialize().
    QString encryptTextNow(const QString& plain) const;
    QString decryptTextNow(const QString& text) const;
    // decryptTextNow on the stored text's UTF-8 bytes, giving the plain text's UTF-8 bytes: no conversions.
    QByteArray decryptUtf8Now(const QByteArray& text) const;
    QByteArray encryptBinaryNow(const QByteArray& plain) const;
    QByteArray decryptBinaryNow(const QByteArray& data) const;

    static bool isEncryptedText(const QString& text) { return text.startsWith(QLatin1String(kTextPrefix)); }
    static bool isEncryptedBinary(const QByteArray& data);

    // Accepts both base64 alphabets, with or without "=" padding; nullopt when the text is not base64.
    static std::optional<QByteArray> decodeBase64Lenient(const QString& text);
    static std::optional<QByteArray> decodeBase64(QByteArrayView text); // as above, without trimming
    static QString encodeBase64Url(const QByteArray& bytes);
    static QByteArray randomBytes(int count);

private:
    const QByteArray& key() const;

    ReadKey m_read;
    WriteKey m_write;
    std::optional<QByteArray> m_key;
};
