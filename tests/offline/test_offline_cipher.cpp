/*
 * Checks how offline data is encrypted for storage, and how the key behind it is made, read and
 * refused. The ciphers get their key through two callbacks tied to a fake key entry, so a test can
 * preset the entry, make it unreadable and count the writes to it. Text and binary data have
 * separate formats, each with its own marker, a 12-byte nonce and a 16-byte tag; input without the
 * marker is handed back as it came. The tests use both the awaited calls and their immediate
 * forms, and they initialize the cipher before using the latter.
 */
#include "core/offline_cipher.h"
#include "core/offline_error.h"
#include "qt_test_support.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// A null value is an absent entry; an empty one exists and holds nothing.
struct KeyEntry
{
    QString value;
    // Counts calls to the store callback; 0 shows that the entry was never written, which
    // comparing the value alone could not.
    int writes = 0;
    // Makes the read callback throw, which is a different case from an absent entry: the first
    // must stop the cipher, the second leads to a new key.
    bool unreadable = false;
};

// Both callbacks hold a reference to the entry, so it must outlive the cipher. Two ciphers made
// from one entry share its key, as two runs of a program on one device would.
OfflineCipher makeCipher(KeyEntry& entry)
{
    return OfflineCipher(
        [&entry]() -> QCoro::Task<std::optional<QString>> {
            if (entry.unreadable)
                throw std::runtime_error("keychain: access denied");
            if (entry.value.isNull())
                co_return std::nullopt;
            co_return QString(entry.value); // a copy: GCC 12 moves from a co_returned member
        },
        [&entry](QString v) -> QCoro::Task<void> {
            entry.value = v;
            ++entry.writes;
            co_return;
        });
}

// Returns an empty string when f ends normally, so an empty result means that nothing failed. Only
// OfflineException is caught; any other exception leaves the function and fails the test.
QString failureOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const OfflineException& e) {
        return e.message();
    }
    return {};
}

} // namespace

TEST(OfflineCipher, GeneratesAndStoresAKeyOnFirstUse)
{
    KeyEntry entry;
    OfflineCipher cipher = makeCipher(entry);
    vt::wait(cipher.initialize());
    EXPECT_EQ(entry.writes, 1);
    // A 32-byte key takes 4 * ceil(32 / 3) = 44 base64 characters. Since 32 is 10 * 3 + 2, the
    // last group is one byte short and ends in a single '='.
    EXPECT_EQ(entry.value.size(), 44);
    EXPECT_FALSE(entry.value.contains(QLatin1Char('+')) || entry.value.contains(QLatin1Char('/')));
    EXPECT_TRUE(entry.value.endsWith(QLatin1Char('=')));
    // The second call must find the key already there; another write would replace the key that
    // existing data was encrypted with.
    vt::wait(cipher.initialize());
    EXPECT_EQ(entry.writes, 1);
}

class TextRoundTrip : public ::testing::TestWithParam<QString>
{
};

// No initialize call comes first: the awaited encryptText and decryptText have to obtain the key
// themselves. The second cipher starts with no state but the stored entry.
TEST_P(TextRoundTrip, DecryptsToTheSameText)
{
    KeyEntry entry;
    OfflineCipher cipher = makeCipher(entry);
    const QString enc = vt::wait(cipher.encryptText(GetParam()));
    ASSERT_TRUE(enc.startsWith(QStringLiteral("ENC_V1:")));
    EXPECT_EQ(vt::wait(cipher.decryptText(enc)), GetParam());

    // Another process with the same stored key reads it too.
    OfflineCipher again = makeCipher(entry);
    EXPECT_EQ(vt::wait(again.decryptText(enc)), GetParam());
}

// Covers the empty string, characters of more than one byte in UTF-8, a long text, and one that
// begins like the marker but lacks its colon, which must still be encrypted and come back whole.
INSTANTIATE_TEST_SUITE_P(Texts, TextRoundTrip,
                         ::testing::Values(QString(), QStringLiteral("a"),
                                           QStringLiteral("{\"cliente\":\"José Ação\"}"),
                                           QString(5000, QLatin1Char('x')), QStringLiteral("ENC_V1 sem dois pontos")));

TEST(OfflineCipher, TextFormatIsBase64UrlJsonWithNonceCipherAndTagInOrder)
{
    KeyEntry entry;
    OfflineCipher cipher = makeCipher(entry);
    const QString plain = QStringLiteral("ordem de servico");
    const QString enc = vt::wait(cipher.encryptText(plain));
    // Skips the seven characters of "ENC_V1:"; what follows is the base64 of a JSON object.
    const auto raw = OfflineCipher::decodeBase64Lenient(enc.mid(7));
    ASSERT_TRUE(raw.has_value());
    EXPECT_TRUE(raw->startsWith("{\"n\":\""));
    EXPECT_FALSE(raw->contains(' '));
    const QJsonObject o = QJsonDocument::fromJson(*raw).object();
    EXPECT_EQ(o.keys().size(), 3);
    // The order n, c, m is checked on the raw bytes because QJsonObject keeps its keys sorted and
    // would report c, m, n whatever was written.
    EXPECT_LT(raw->indexOf("\"n\""), raw->indexOf("\"c\""));
    EXPECT_LT(raw->indexOf("\"c\""), raw->indexOf("\"m\""));
    EXPECT_EQ(OfflineCipher::decodeBase64Lenient(o.value(QStringLiteral("n")).toString())->size(), 12);
    EXPECT_EQ(OfflineCipher::decodeBase64Lenient(o.value(QStringLiteral("m")).toString())->size(), 16);
    // The ciphertext is as long as the UTF-8 plaintext, here 16 bytes: no padding is added, and
    // the tag is kept apart in "m".
    EXPECT_EQ(OfflineCipher::decodeBase64Lenient(o.value(QStringLiteral("c")).toString())->size(),
              plain.toUtf8().size());
}

TEST(OfflineCipher, FreshNonceForEveryEncryption)
{
    KeyEntry entry;
    OfflineCipher cipher = makeCipher(entry);
    const QString a = vt::wait(cipher.encryptText(QStringLiteral("mesmo texto")));
    const QString b = vt::wait(cipher.encryptText(QStringLiteral("mesmo texto")));
    EXPECT_NE(a, b);
    EXPECT_EQ(vt::wait(cipher.decryptText(a)), vt::wait(cipher.decryptText(b)));
    const QByteArray fa = vt::wait(cipher.encryptBinary("foto"));
    const QByteArray fb = vt::wait(cipher.encryptBinary("foto"));
    // The nonce starts at offset 9, after the 7-byte marker and the two length bytes, and is 12
    // bytes long.
    EXPECT_NE(fa.mid(9, 12), fb.mid(9, 12));
}

TEST(OfflineCipher, PlainDataPassesThroughDecryption)
{
    KeyEntry entry;
    OfflineCipher cipher = makeCipher(entry);
    EXPECT_EQ(vt::wait(cipher.decryptText(QStringLiteral("{\"a\":1}"))), QStringLiteral("{\"a\":1}"));
    // These six bytes lack the zero byte that ends the 7-byte marker, so they count as plain data.
    EXPECT_EQ(vt::wait(cipher.decryptBinary(QByteArray("VOLRA1"))), QByteArray("VOLRA1"));
    EXPECT_EQ(vt::wait(cipher.decryptBinary(QByteArray("\x89PNG\r\n\x1a\n", 8))), QByteArray("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(entry.writes, 0) << "plain data must not need the key";
}

TEST(OfflineCipher, BinaryFormatAndRoundTrip)
{
    KeyEntry entry;
    OfflineCipher cipher = makeCipher(entry);
    const QByteArray plain(1000, '\x7f');
    const QByteArray enc = vt::wait(cipher.encryptBinary(plain));
    EXPECT_EQ(enc.left(7), QByteArray("VOLRA1\0", 7));
    EXPECT_EQ(quint8(enc.at(7)), 12);
    EXPECT_EQ(quint8(enc.at(8)), 16);
    // Nine header bytes (7 of marker, 2 of lengths), then nonce and tag: 9 + 12 + 16 + 1000 =
    // 1037. An empty input follows the same layout and must come back empty.
    EXPECT_EQ(enc.size(), 9 + 12 + 16 + plain.size());
    EXPECT_TRUE(OfflineCipher::isEncryptedBinary(enc));
    EXPECT_EQ(vt::wait(cipher.decryptBinary(enc)), plain);
    EXPECT_EQ(vt::wait(cipher.decryptBinary(vt::wait(cipher.encryptBinary({})))), QByteArray());
}

TEST(OfflineCipher, AlteredDataFailsTheTag)
{
    KeyEntry entry;
    OfflineCipher cipher = makeCipher(entry);
    // The key is loaded up front because the calls ending in Now return their result directly and
    // have no task in which to wait for it.
    vt::wait(cipher.initialize());
    QByteArray file = cipher.encryptBinaryNow("conteudo da foto");
    // Flips the lowest bit of the last byte. The size and the header stay right, so the failure
    // has to come from authentication.
    file[file.size() - 1] = char(file.at(file.size() - 1) ^ 1);
    EXPECT_FALSE(failureOf([&] { cipher.decryptBinaryNow(file); }).isEmpty());

    // A text whose ciphertext was changed by one bit.
    const QString enc = cipher.encryptTextNow(QStringLiteral("valor 100,00"));
    // Takes the text apart, alters one bit of "c" and puts it together again; the nonce and the
    // tag keep their values, so the tag no longer matches.
    QJsonObject o = QJsonDocument::fromJson(*OfflineCipher::decodeBase64Lenient(enc.mid(7))).object();
    QByteArray c = *OfflineCipher::decodeBase64Lenient(o.value(QStringLiteral("c")).toString());
    c[0] = char(c.at(0) ^ 1);
    o.insert(QStringLiteral("c"), OfflineCipher::encodeBase64Url(c));
    const QString altered =
        QStringLiteral("ENC_V1:") + OfflineCipher::encodeBase64Url(QJsonDocument(o).toJson(QJsonDocument::Compact));
    EXPECT_FALSE(failureOf([&] { cipher.decryptTextNow(altered); }).isEmpty());

    // Another key cannot read it.
    KeyEntry other;
    OfflineCipher stranger = makeCipher(other);
    vt::wait(stranger.initialize());
    EXPECT_FALSE(failureOf([&] { stranger.decryptTextNow(enc); }).isEmpty());
}

TEST(OfflineCipher, MalformedEncryptedInputsFail)
{
    KeyEntry entry;
    OfflineCipher cipher = makeCipher(entry);
    vt::wait(cipher.initialize());
    // One input for each layer that can fail: text that is not base64, base64 of JSON that is an
    // array instead of an object, and base64 of something that is not JSON.
    for (const QString& bad :
         {QStringLiteral("ENC_V1:!!!"), QStringLiteral("ENC_V1:") + OfflineCipher::encodeBase64Url("[1,2]"),
          QStringLiteral("ENC_V1:") + OfflineCipher::encodeBase64Url("nao json")})
        EXPECT_FALSE(failureOf([&] { cipher.decryptTextNow(bad); }).isEmpty()) << bad.toStdString();
    // The explicit length 9 keeps the zero byte inside the marker. The header announces 12 + 16 =
    // 28 more bytes but only 3 follow, so the length must be checked before anything is cut out.
    QByteArray shortFile("VOLRA1\0\x0c\x10", 9);
    shortFile.append("abc");
    EXPECT_FALSE(failureOf([&] { cipher.decryptBinaryNow(shortFile); }).isEmpty());
}

struct KeyCase
{
    const char* name;
    int bytes;
    bool urlAlphabet;
    bool padded;
    bool ok;
};

class StoredKey : public ::testing::TestWithParam<KeyCase>
{
};

// Keys of 31, 32 and 33 bytes all take 44 characters when padded, so the length of the text cannot
// tell them apart; the check has to count decoded bytes.
TEST_P(StoredKey, AcceptsOnly32BytesInEitherAlphabet)
{
    const KeyCase k = GetParam();
    QByteArray raw(k.bytes, '\0');
    // The first three bytes, fb fc fd, encode to "+/z9" in the standard alphabet and "-_z9" in the
    // URL one, so the two variants really differ. The values wrap past 0xff to 0 from the sixth
    // byte on.
    for (int i = 0; i < k.bytes; ++i)
        raw[i] = char(0xfb + i); // bytes that encode to '+' '/' in the standard alphabet
    QByteArray text = raw.toBase64(k.urlAlphabet ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding);
    if (!k.padded)
        while (text.endsWith('='))
            text.chop(1);
    KeyEntry entry{QString::fromLatin1(text)};
    OfflineCipher cipher = makeCipher(entry);
    const QString failure = failureOf([&] { vt::wait(cipher.initialize()); });
    if (k.ok) {
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    } else {
        EXPECT_EQ(failure, QStringLiteral("Chave local de criptografia inválida."));
    }
    EXPECT_EQ(entry.value, QString::fromLatin1(text)) << "the stored entry is never replaced";
    EXPECT_EQ(entry.writes, 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, StoredKey,
                         ::testing::Values(KeyCase{"url_padded", 32, true, true, true},
                                           KeyCase{"standard_padded", 32, false, true, true},
                                           KeyCase{"url_unpadded", 32, true, false, true},
                                           KeyCase{"short_31", 31, true, true, false},
                                           KeyCase{"long_33", 33, true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only an absent entry gets a new key; one that exists but cannot be used stops and is left as it is.
TEST(OfflineCipher, AbsentKeyIsMadeUnreadableOrEmptyKeyIsNeverReplaced)
{
    struct Case
    {
        const char* name;
        KeyEntry entry;
        bool ok;
    };
    Case cases[] = {
        {"absent", KeyEntry{}, true},
        {"empty", KeyEntry{QStringLiteral("")}, false},
        {"blank", KeyEntry{QStringLiteral("  ")}, false},
        {"unreadable", KeyEntry{QString(), 0, true}, false},
    };
    // Taken by reference because the cipher's callbacks write into c.entry, and the checks below
    // read it there.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = c.entry.value;
        OfflineCipher cipher = makeCipher(c.entry);
        bool keyFailure = false;
        // Only OfflineKeyException counts as a key failure. The read callback throws a plain
        // runtime_error, so the "unreadable" case also checks that the cipher turns it into that
        // type.
        try {
            vt::wait(cipher.initialize());
        } catch (const OfflineKeyException&) {
            keyFailure = true;
        }
        EXPECT_EQ(cipher.isReady(), c.ok);
        EXPECT_EQ(keyFailure, !c.ok);
        EXPECT_EQ(c.entry.writes, c.ok ? 1 : 0);
        if (!c.ok) {
            EXPECT_EQ(c.entry.value, before);
            // Checked apart from the value because QString treats null and empty as equal, while
            // here null means absent and empty means present but unusable.
            EXPECT_EQ(c.entry.value.isNull(), before.isNull());
        }
    }
}

// Spaces and '$' lie outside both alphabets, so decoding fails before any length check; the entry
// must survive even so.
TEST(OfflineCipher, KeyThatIsNotBase64FailsAndStaysStored)
{
    KeyEntry entry{QStringLiteral("isto nao e base64 $$$")};
    OfflineCipher cipher = makeCipher(entry);
    EXPECT_FALSE(failureOf([&] { vt::wait(cipher.initialize()); }).isEmpty());
    EXPECT_EQ(entry.value, QStringLiteral("isto nao e base64 $$$"));
}

TEST(OfflineCipher, Base64DecoderTakesBothAlphabetsWithOrWithoutPadding)
{
    struct Case
    {
        QByteArray text;
        std::optional<QByteArray> bytes;
    };
    const QByteArray ff("\xfb\xff\xbf", 3); // "+/+/" standard, "-_-_" url-safe
    const Case cases[] = {
        {"", QByteArray()},
        {"TQ==", QByteArray("M")},
        {"TQ", QByteArray("M")},
        {"TWE=", QByteArray("Ma")},
        {"TWE", QByteArray("Ma")},
        {"TWFu", QByteArray("Man")},
        {"+/+/", ff},
        {"-_-_", ff},
        {"+_-/", ff},
        {"T", std::nullopt},       // one character cannot hold a byte
        {"TWFuT", std::nullopt},   // nor can a trailing one
        {"TW=u", std::nullopt},    // padding inside
        {"TW u", std::nullopt},    // whitespace inside
        {"TWF*", std::nullopt},    // outside both alphabets
        {"TWF\xc3", std::nullopt}, // not ASCII
    };
    for (const Case& c : cases)
        EXPECT_EQ(OfflineCipher::decodeBase64(c.text), c.bytes) << c.text.constData();

    // Agrees with Qt's decoder on every length and both alphabets.
    QByteArray bytes;
    // Lengths 0 to 69 cover each remainder modulo 3, and so each padding form. The byte is
    // appended after the checks, so the first round tests the empty input.
    for (int n = 0; n < 70; ++n) {
        for (const auto options : {QByteArray::Base64Encoding | QByteArray::KeepTrailingEquals,
                                   QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals}) {
            const QByteArray text = bytes.toBase64(options);
            EXPECT_EQ(OfflineCipher::decodeBase64(text), bytes) << text.constData();
        }
        bytes.append(char(n * 37 + 11));
    }
}
