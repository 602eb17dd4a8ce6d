#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

#include <stdexcept>

// An entry that exists but cannot be read (a failed unseal, a keychain error other than "not found"): never
// the same as an absent one, so nobody writes a new secret over it.
class SecureStoreUnreadable final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Small secrets (the backend session, the offline key) kept by the operating system.
class SecureStore
{
public:
    virtual ~SecureStore();
    // nullopt when the entry does not exist; throws SecureStoreUnreadable when it exists but cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;
    virtual QCoro::Task<void> write(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<void> remove(const QString& key) = 0;

    static SecureStore& instance();                                      // the system store unless a test set another
    static void setInstanceForTests(std::unique_ptr<SecureStore> store); // null: back to the system store
};

// Test double: keeps everything in memory.
class MemorySecureStore final : public SecureStore
{
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<void> write(const QString& key, const QString& value) override;
    QCoro::Task<void> remove(const QString& key) override;
    QHash<QString, QString> values;
};

// One file per key under a folder, readable only by the user (0600); on Windows the contents are
// protected with the user's DPAPI keys.
class FileSecureStore final : public SecureStore
{
public:
    explicit FileSecureStore(QString dir);
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<void> write(const QString& key, const QString& value) override;
    QCoro::Task<void> remove(const QString& key) override;

private:
    QString fileFor(const QString& key) const;
    QString m_dir;
};

// The Secret Service (QtKeychain) when one answers, else FileSecureStore in the support folder.
class SystemSecureStore final : public SecureStore
{
public:
    SystemSecureStore();
    ~SystemSecureStore() override;
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<void> write(const QString& key, const QString& value) override;
    QCoro::Task<void> remove(const QString& key) override;

private:
    bool keychainUsable() const;
    std::unique_ptr<FileSecureStore> m_file;
    mutable std::optional<bool> m_keychainOk;
};
