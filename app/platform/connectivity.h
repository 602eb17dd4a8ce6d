#pragma once

#include <QObject>
#include <QStringList>

// What the operating system says about the network, as a list of connection kinds ("wifi", "ethernet",
// "mobile", "bluetooth", "other"; "none" or an empty list when there is no network). Tests replace the
// instance and drive changes with simulate().
class Connectivity : public QObject
{
    Q_OBJECT
public:
    static Connectivity* instance();
    // Tests: the instance the application uses from now on (not owned); nullptr restores the system one.
    static void setInstanceForTests(Connectivity* replacement);

    virtual QStringList current() const = 0;

signals:
    void changed(const QStringList& kinds);

protected:
    using QObject::QObject;
};

// A double whose reading tests set; simulate() reports a change as the operating system would.
class FakeConnectivity final : public Connectivity
{
    Q_OBJECT
public:
    explicit FakeConnectivity(QStringList kinds = {QStringLiteral("wifi")}, QObject* parent = nullptr)
        : Connectivity(parent), m_kinds(std::move(kinds))
    {
    }
    QStringList current() const override { return m_kinds; }
    void simulate(const QStringList& kinds)
    {
        m_kinds = kinds;
        emit changed(kinds);
    }

private:
    QStringList m_kinds;
};
