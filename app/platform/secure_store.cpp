/*
 * Stores secrets by key behind one process-wide SecureStore, which is a SystemSecureStore unless
 * another was set. That store tries the system keychain where it is usable and otherwise works on
 * a FileSecureStore, whose bytes pass through seal on the way out and unseal on the way in. Reads
 * look in the keychain first and then in the file, so writes and removals have to keep the file
 * from holding a stale copy. The tasks take key and value by reference and use them after
 * suspending, so the caller's strings must outlive the task.
 */
#include "secure_store.h"

#include "app_paths.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <qt6keychain/keychain.h>

#ifdef Q_OS_WIN
#include <dpapi.h>
#include <windows.h>
#pragma comment(lib, "crypt32.lib")
#endif

namespace {

// Keychain entries are filed under this name; changing it makes the existing ones unfindable.
const QString kService = QStringLiteral("Vantiro");

std::unique_ptr<SecureStore>& storeSlot()
{
    static std::unique_ptr<SecureStore> store;
    return store;
}

#ifdef Q_OS_WIN
// Encrypts when protect is true and decrypts otherwise. The UI_FORBIDDEN flag makes Windows fail
// instead of showing a prompt, and a failure comes back as an empty array. Windows allocates the
// output buffer, so it is copied and then released with LocalFree.
QByteArray dpapi(const QByteArray& in, bool protect)
{
    DATA_BLOB input{DWORD(in.size()), reinterpret_cast<BYTE*>(const_cast<char*>(in.constData()))};
    DATA_BLOB output{};
    const BOOL ok =
        protect ? CryptProtectData(&input, L"Vantiro", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)
                : CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output);
    if (!ok)
        return {};
    QByteArray out(reinterpret_cast<const char*>(output.pbData), int(output.cbData));
    LocalFree(output.pbData);
    return out;
}
#endif

QByteArray seal(const QString& value)
{
#ifdef Q_OS_WIN
    return dpapi(value.toUtf8(), true);
#else
    return value.toUtf8();
#endif
}

QString unseal(const QByteArray& data, const QString& path)
{
#ifdef Q_OS_WIN
    const QByteArray plain = dpapi(data, false);
    // Nothing out of something in is taken as a failed decryption, and throwing keeps it from
    // passing for an empty secret.
    if (plain.isEmpty() && !data.isEmpty())
        throw SecureStoreUnreadable("secure store: cannot unseal " + path.toStdString());
    return QString::fromUtf8(plain);
#else
    Q_UNUSED(path);
    return QString::fromUtf8(data);
#endif
}

} // namespace

SecureStore::~SecureStore() = default;

SecureStore& SecureStore::instance()
{
    auto& slot = storeSlot();
    if (!slot)
        slot = std::make_unique<SystemSecureStore>();
    return *slot;
}

void SecureStore::setInstanceForTests(std::unique_ptr<SecureStore> store)
{
    storeSlot() = std::move(store);
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(const QString& key)
{
    if (!values.contains(key))
        co_return std::nullopt;
    co_return values.value(key);
}

QCoro::Task<void> MemorySecureStore::write(const QString& key, const QString& value)
{
    values.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(const QString& key)
{
    values.remove(key);
    co_return;
}

FileSecureStore::FileSecureStore(QString dir) : m_dir(std::move(dir)) {}

// Gives the path for a key and, on each call, even for a read, creates the folder and limits it to
// its owner. The URL-safe Base64 name has no slash or dot, so a key cannot reach outside the
// folder: "a/b" becomes "YS9i", and "a" becomes "YQ" with its padding dropped.
QString FileSecureStore::fileFor(const QString& key) const
{
    QDir().mkpath(m_dir);
    QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto name = key.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return m_dir + QLatin1Char('/') + QString::fromLatin1(name);
}

QCoro::Task<std::optional<QString>> FileSecureStore::read(const QString& key)
{
    const QString path = fileFor(key);
    QFile f(path);
    if (!f.exists())
        co_return std::nullopt;
    if (!f.open(QIODevice::ReadOnly))
        throw SecureStoreUnreadable("secure store: cannot read " + path.toStdString() + ": " +
                                    f.errorString().toStdString());
    const QByteArray data = f.readAll();
    // readAll returns whatever it got before an error, so the error state is checked before a
    // cut-off secret can be returned.
    if (f.error() != QFileDevice::NoError)
        throw SecureStoreUnreadable("secure store: cannot read " + path.toStdString() + ": " +
                                    f.errorString().toStdString());
    co_return unseal(data, path);
}

QCoro::Task<void> FileSecureStore::write(const QString& key, const QString& value)
{
    const QString path = fileFor(key);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("secure store: cannot write " + path.toStdString());
    // Set before the contents are written, so the temporary file is already limited to its owner
    // when the secret goes in.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(seal(value));
    if (!f.commit())
        throw std::runtime_error("secure store: cannot write " + path.toStdString());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    co_return;
}

QCoro::Task<void> FileSecureStore::remove(const QString& key)
{
    QFile::remove(fileFor(key));
    co_return;
}

// The folder is fixed here, when the store is made; a support folder that changes later is not
// followed.
SystemSecureStore::SystemSecureStore()
    : m_file(std::make_unique<FileSecureStore>(AppPaths::supportDir() + QStringLiteral("/secrets")))
{
}

SystemSecureStore::~SystemSecureStore() = default;

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
namespace {

// The Secret Service (or KWallet) lives on the session bus. Without a bus, or on a bus where none runs and none
// can be started (a desktop without a keyring), QtKeychain answers every read with a bare error, which would
// read as an unreadable entry: the file keeps the secrets there.
bool keychainServiceOnBus()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* iface = bus.isConnected() ? bus.interface() : nullptr;
    if (!iface)
        return false;
    const QStringList nomes = {QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                               QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd")};
    // A service the bus can start on demand counts as much as a running one: kwalletd6 that is
    // activatable but not yet started still gives true.
    const QDBusReply<QStringList> ativaveis = iface->activatableServiceNames();
    for (const QString& nome : nomes) {
        const QDBusReply<bool> registrado = iface->isServiceRegistered(nome);
        if ((registrado.isValid() && registrado.value()) || (ativaveis.isValid() && ativaveis.value().contains(nome)))
            return true;
    }
    return false;
}

} // namespace
#endif

// Off Windows and macOS the bus is probed once and the answer kept for the life of the object, so
// a keyring that appears later is not noticed. read and write can turn the answer to false; on
// macOS that has no effect, since the result there is fixed.
bool SystemSecureStore::keychainUsable() const
{
#if defined(Q_OS_WIN)
    return false; // the DPAPI file is the store there
#elif defined(Q_OS_MACOS)
    return true;
#else
    if (!m_keychainOk)
        m_keychainOk = keychainServiceOnBus();
    return *m_keychainOk;
#endif
}

QCoro::Task<std::optional<QString>> SystemSecureStore::read(const QString& key)
{
    if (keychainUsable()) {
        auto job = std::make_unique<QKeychain::ReadPasswordJob>(kService);
        // The unique_ptr owns the job, and its error and text are read after it finishes, so it
        // must not delete itself.
        job->setAutoDelete(false);
        job->setKey(key);
        job->start();
        co_await qCoro(job.get(), &QKeychain::Job::finished);
        switch (job->error()) {
        case QKeychain::NoError:
            co_return job->textData();
        case QKeychain::EntryNotFound:
            break; // perhaps kept in the file by a run that had no keychain
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            m_keychainOk = false; // no backend answered: the file keeps secrets from now on
            break;
        default: // the keychain answered but would not give the entry: it may well be there
            throw SecureStoreUnreadable("secure store: keychain error: " + job->errorString().toStdString());
        }
    }
    co_return co_await m_file->read(key);
}

QCoro::Task<void> SystemSecureStore::write(const QString& key, const QString& value)
{
    if (keychainUsable()) {
        auto job = std::make_unique<QKeychain::WritePasswordJob>(kService);
        job->setAutoDelete(false);
        job->setKey(key);
        job->setTextData(value);
        job->start();
        co_await qCoro(job.get(), &QKeychain::Job::finished);
        if (job->error() == QKeychain::NoError) {
            // The keychain now has the current value; an older copy in the file would otherwise be
            // returned by a later read that falls back to it.
            co_await m_file->remove(key);
            co_return;
        }
        // Any write error, not just a missing backend, moves this store to the file, so that later
        // reads look where the value is about to be written.
        m_keychainOk = false;
    }
    co_await m_file->write(key, value);
}

QCoro::Task<void> SystemSecureStore::remove(const QString& key)
{
    if (keychainUsable()) {
        auto job = std::make_unique<QKeychain::DeletePasswordJob>(kService);
        job->setAutoDelete(false);
        job->setKey(key);
        job->start();
        co_await qCoro(job.get(), &QKeychain::Job::finished);
    }
    // The file is cleared even after a keychain removal, because read falls back to it when the
    // keychain has no entry and a leftover copy would reappear.
    co_await m_file->remove(key);
}
