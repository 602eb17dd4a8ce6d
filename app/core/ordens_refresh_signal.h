#pragma once

#include <QObject>

// A process-wide counter: raising it makes every open service-orders page reload. Lives here so that modules
// that hand an order over (the quotes' conversion) can raise it without linking the orders' module.
class OrdensRefreshSignal final : public QObject
{
    Q_OBJECT
public:
    static OrdensRefreshSignal& instance();

    int value() const { return m_value; }
    void raise()
    {
        ++m_value;
        emit changed(m_value);
    }
signals:
    void changed(int value);

private:
    int m_value = 0;
};
