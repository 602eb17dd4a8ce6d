/*
 * Encrypts and decrypts what the offline store keeps, holding one key in memory once initialize
 * has read it from the secure store or made it. seal and open do the cipher work through OpenSSL;
 * the text methods wrap the result in base64url JSON behind a prefix, the binary ones put it
 * behind a small header. The awaiting methods load the key on demand and then call their ...Now
 * counterparts, which throw while no key is loaded. Input without the prefix or header comes back
 * unchanged, so data stored in the clear stays readable.
 */
#include "offline_cipher.h"

#include "offline_error.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

namespace {

// Seven bytes, the closing NUL included; the length is given because a plain C string would end
// before it. decryptBinaryNow counts on it, reading the two length bytes at offsets 7 and 8.
const QByteArray kFileHeader("VOLRA1\0", 7);

// Frees the context on every way out, also when fail throws between two OpenSSL calls.
struct CtxFree
{
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Fetched once: looking the algorithm up on every call costs more than sealing a small payload.
const EVP_CIPHER* aesGcm()
{
    static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    // The built-in cipher stands in when the fetch gives null.
    return fetched ? fetched : EVP_aes_256_gcm();
}

[[noreturn]] void fail(const QString& what)
{
    throw OfflineException(what);
}

// The parts of one encryption. GCM adds no padding, so cipher is as long as the plain bytes.
struct Sealed
{
    QByteArray nonce;
    QByteArray cipher;
    QByteArray tag;
};

// Draws a new random nonce for each call, because GCM loses its protection when a nonce repeats
// under the same key. The same text therefore encrypts differently every time, and stored values
// cannot be compared to see whether they are equal.
Sealed seal(const QByteArray& key, const QByteArray& plain)
{
    Sealed out;
    out.nonce = OfflineCipher::randomBytes(OfflineCipher::kNonceLength);
    out.cipher.resize(plain.size());
    out.tag.resize(OfflineCipher::kTagLength);
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* n = reinterpret_cast<const unsigned char*>(out.nonce.constData());
    // The order matters: first the algorithm, then the nonce length, and only then the key and
    // nonce, which are read with that length.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), aesGcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, out.nonce.size(), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, k, n) != 1)
        fail(QStringLiteral("Falha ao preparar a criptografia local."));
    // An empty text has nothing to encrypt, but it still gets a nonce and a tag.
    if (!plain.isEmpty() &&
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.cipher.data()), &len,
                          reinterpret_cast<const unsigned char*>(plain.constData()), plain.size()) != 1)
        fail(QStringLiteral("Falha ao criptografar dados locais."));
    int fin = 0;
    // The final step adds no bytes in GCM, yet it must run before the tag can be read.
    if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.cipher.data()) + len, &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, out.tag.size(), out.tag.data()) != 1)
        fail(QStringLiteral("Falha ao criptografar dados locais."));
    return out;
}

// The reverse of seal. The plain bytes leave this function only after the tag has matched; a wrong
// key or a changed byte throws instead.
QByteArray open(const QByteArray& key, const Sealed& in)
{
    // The tag must have its full length, since GCM would also check a shorter one, which proves
    // less. The nonce may have another length than kNonceLength, so it is only refused when empty.
    if (in.nonce.isEmpty() || in.tag.size() != OfflineCipher::kTagLength)
        fail(QStringLiteral("Dados locais criptografados com formato invalido."));
    QByteArray plain(in.cipher.size(), Qt::Uninitialized);
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), aesGcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, in.nonce.size(), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(in.nonce.constData())) != 1)
        fail(QStringLiteral("Falha ao preparar a criptografia local."));
    if (!in.cipher.isEmpty() &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                          reinterpret_cast<const unsigned char*>(in.cipher.constData()), in.cipher.size()) != 1)
        fail(QStringLiteral("Falha ao descriptografar dados locais."));
    // A copy, because the control call takes a pointer to non-const data.
    QByteArray tag = in.tag;
    int fin = 0;
    // The expected tag has to be set before the final step, which is the one that compares it.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tag.size(), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) != 1)
        fail(QStringLiteral("Dados locais nao conferem com a chave de criptografia (alterados ou de outra chave)."));
    return plain;
}

} // namespace

OfflineCipher::OfflineCipher(ReadKey read, WriteKey write) : m_read(std::move(read)), m_write(std::move(write)) {}

QByteArray OfflineCipher::randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        fail(QStringLiteral("Gerador de numeros aleatorios indisponivel."));
    return out;
}

namespace {

QByteArray base64Url(const QByteArray& bytes)
{
    // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
    // writes: 12 bytes need 16 + 1. The truncate below drops the NUL; any "=" padding stays.
    QByteArray out((bytes.size() + 2) / 3 * 4 + 1, Qt::Uninitialized);
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()));
    out.truncate(n);
    char* p = out.data();
    for (int i = 0; i < n; ++i) {
        if (p[i] == '+')
            p[i] = '-';
        else if (p[i] == '/')
            p[i] = '_';
    }
    return out;
}

} // namespace

QString OfflineCipher::encodeBase64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(base64Url(bytes));
}

// A character outside Latin-1 becomes "?" in the conversion, which the table then refuses.
std::optional<QByteArray> OfflineCipher::decodeBase64Lenient(const QString& text)
{
    return decodeBase64(text.trimmed().toLatin1());
}

namespace {

// Both alphabets in one table ("+" and "-" are 62, "/" and "_" are 63); 0xFF marks anything else.
constexpr auto kBase64Values = [] {
    std::array<quint8, 256> t{};
    t.fill(0xFF);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t[quint8(alphabet[i])] = quint8(i);
    t[quint8('-')] = 62;
    t[quint8('_')] = 63;
    return t;
}();

} // namespace

std::optional<QByteArray> OfflineCipher::decodeBase64(QByteArrayView text)
{
    // One pass over the text: the queue's payloads are decoded twice each, so this is on the sending path.
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == '=')
        --n;
    // One leftover character carries 6 bits, less than a byte, so no encoder produces it.
    if (n % 4 == 1)
        return std::nullopt;
    const auto* in = reinterpret_cast<const quint8*>(text.data());
    // The exact decoded size: 22 characters, a 16-byte tag without padding, give 5 * 3 + 1 = 16.
    QByteArray out(n / 4 * 3 + (n % 4 ? n % 4 - 1 : 0), Qt::Uninitialized);
    auto* o = reinterpret_cast<quint8*>(out.data());
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        const quint32 a = kBase64Values[in[i]], b = kBase64Values[in[i + 1]], c = kBase64Values[in[i + 2]],
                      d = kBase64Values[in[i + 3]];
        // Valid values stay below 64 and the 0xFF mark has the top bit set, so one test covers all
        // four characters.
        if ((a | b | c | d) & 0x80)
            return std::nullopt;
        const quint32 v = a << 18 | b << 12 | c << 6 | d;
        *o++ = quint8(v >> 16);
        *o++ = quint8(v >> 8);
        *o++ = quint8(v);
    }
    // Two leftover characters give one byte, three give two.
    if (const qsizetype rest = n - i; rest > 0) {
        const quint32 a = kBase64Values[in[i]], b = kBase64Values[in[i + 1]],
                      c = rest == 3 ? kBase64Values[in[i + 2]] : 0;
        if ((a | b | c) & 0x80)
            return std::nullopt;
        const quint32 v = a << 18 | b << 12 | c << 6;
        *o++ = quint8(v >> 16);
        if (rest == 3)
            *o++ = quint8(v >> 8);
    }
    return out;
}

bool OfflineCipher::isEncryptedBinary(const QByteArray& data)
{
    return data.size() >= kFileHeader.size() && data.startsWith(kFileHeader);
}

// Loads the key once; later calls return at once. A failed read throws before anything is written,
// so an existing entry is left alone. A new key takes the same checks as a stored one.
QCoro::Task<void> OfflineCipher::initialize()
{
    if (m_key)
        co_return;
    std::optional<QString> stored;
    try {
        stored = co_await m_read();
    } catch (const std::exception& e) {
        throw OfflineKeyException(QStringLiteral("Chave local de criptografia ilegivel no armazenamento seguro: ") +
                                  QString::fromUtf8(e.what()));
    }
    if (!stored) { // only a key that is truly absent is made anew
        stored = encodeBase64Url(randomBytes(kKeyLength));
        // Stored before it is put to use: if the write throws, m_key stays empty and nothing gets
        // encrypted with a key that would be lost.
        co_await m_write(*stored);
    }
    if (stored->trimmed().isEmpty())
        throw OfflineKeyException(QStringLiteral("Chave local de criptografia vazia no armazenamento seguro."));
    const auto decoded = decodeBase64Lenient(*stored);
    if (!decoded)
        throw OfflineKeyException(
            QStringLiteral("Chave local de criptografia ilegivel no armazenamento seguro (nao e base64)."));
    if (decoded->size() != kKeyLength)
        throw OfflineKeyException(QStringLiteral("Chave local de criptografia inválida."));
    m_key = *decoded;
}

const QByteArray& OfflineCipher::key() const
{
    if (!m_key)
        fail(QStringLiteral("Chave local de criptografia nao carregada."));
    return *m_key;
}

// Base64 is applied twice: to the three parts, and again to the JSON that holds them.
QString OfflineCipher::encryptTextNow(const QString& plain) const
{
    const Sealed s = seal(key(), plain.toUtf8());
    // Member order n, c, m and no whitespace are part of the stored format.
    QByteArray json = "{\"n\":\"" + base64Url(s.nonce) + "\",\"c\":\"" + base64Url(s.cipher) + "\",\"m\":\"" +
                      base64Url(s.tag) + "\"}";
    return QLatin1String(kTextPrefix) + encodeBase64Url(json);
}

QString OfflineCipher::decryptTextNow(const QString& text) const
{
    if (!isEncryptedText(text))
        return text;
    return QString::fromUtf8(decryptUtf8Now(text.toUtf8()));
}

QByteArray OfflineCipher::decryptUtf8Now(const QByteArray& text) const
{
    if (!text.startsWith(kTextPrefix))
        return text;
    const QString bad = QStringLiteral("Texto criptografado local com formato invalido.");
    const auto envelope = decodeBase64(QByteArrayView(text).sliced(qsizetype(qstrlen(kTextPrefix))).trimmed());
    if (!envelope)
        fail(bad);
    // The envelope as this class writes it is read without a JSON parser; anything else goes through one.
    if (envelope->startsWith("{\"n\":\"") && envelope->endsWith("\"}") && !envelope->contains('\\')) {
        const qsizetype c = envelope->indexOf("\",\"c\":\"");
        const qsizetype m = envelope->indexOf("\",\"m\":\"");
        // The values start at 6, the length of {"n":", and 7 past each separator. The next quote
        // after every start must be the expected one, so an extra member or another order fails
        // here and goes to the parser.
        if (c > 0 && m > c && envelope->indexOf('"', 6) == c && envelope->indexOf('"', c + 7) == m &&
            envelope->indexOf('"', m + 7) == envelope->size() - 2) {
            const QByteArrayView e(*envelope);
            const auto n = decodeBase64(e.sliced(6, c - 6));
            const auto ct = decodeBase64(e.sliced(c + 7, m - c - 7));
            // Leaves out the 7 characters of the separator before the tag and the 2 that close the
            // object.
            const auto tag = decodeBase64(e.sliced(m + 7, e.size() - m - 9));
            if (!n || !ct || !tag)
                fail(bad);
            return open(key(), Sealed{*n, *ct, *tag});
        }
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(*envelope, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        fail(bad);
    const QJsonObject o = doc.object();
    const auto n = decodeBase64Lenient(o.value(QLatin1String("n")).toString());
    const auto c = decodeBase64Lenient(o.value(QLatin1String("c")).toString());
    const auto m = decodeBase64Lenient(o.value(QLatin1String("m")).toString());
    // toString gives an empty text for a missing or non-string member, which would decode without
    // error; the type is therefore checked too.
    if (!n || !c || !m || !o.value(QLatin1String("n")).isString() || !o.value(QLatin1String("c")).isString() ||
        !o.value(QLatin1String("m")).isString())
        fail(bad);
    return open(key(), Sealed{*n, *c, *m});
}

// Layout: header, nonce length, tag length, nonce, tag, ciphertext. With 12 and 16 that is 7 + 2 +
// 28 = 37 bytes more than the plain data.
QByteArray OfflineCipher::encryptBinaryNow(const QByteArray& plain) const
{
    const Sealed s = seal(key(), plain);
    QByteArray out;
    out.reserve(kFileHeader.size() + 2 + s.nonce.size() + s.tag.size() + s.cipher.size());
    out.append(kFileHeader);
    out.append(char(s.nonce.size()));
    out.append(char(s.tag.size()));
    out.append(s.nonce);
    out.append(s.tag);
    out.append(s.cipher);
    return out;
}

QByteArray OfflineCipher::decryptBinaryNow(const QByteArray& data) const
{
    if (!isEncryptedBinary(data))
        return data;
    // Nine bytes are the header and the two lengths, which must be there before they are read.
    if (data.size() < 9)
        fail(QStringLiteral("Arquivo criptografado local com formato invalido."));
    const int n = quint8(data.at(7));
    const int t = quint8(data.at(8));
    // The lengths come from the file, so they are checked against its size before the parts are
    // cut out.
    if (9 + n + t > data.size())
        fail(QStringLiteral("Arquivo criptografado local com formato invalido."));
    return open(key(), Sealed{data.mid(9, n), data.mid(9 + n + t), data.mid(9 + n, t)});
}

QCoro::Task<QString> OfflineCipher::encryptText(QString plain)
{
    co_await initialize();
    co_return encryptTextNow(plain);
}

QCoro::Task<QString> OfflineCipher::decryptText(QString text)
{
    // Checked before the key is loaded: text stored in the clear can be read without one.
    if (!isEncryptedText(text))
        co_return text;
    co_await initialize();
    co_return decryptTextNow(text);
}

QCoro::Task<QByteArray> OfflineCipher::encryptBinary(QByteArray plain)
{
    co_await initialize();
    co_return encryptBinaryNow(plain);
}

QCoro::Task<QByteArray> OfflineCipher::decryptBinary(QByteArray data)
{
    if (!isEncryptedBinary(data))
        co_return data;
    co_await initialize();
    co_return decryptBinaryNow(data);
}
