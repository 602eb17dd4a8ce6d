#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <utility>

// Passes bytes between the client and the test backend; after holdNextRequest() the connection that carries the
// next request reaches the server but gets its answers only at release(). Never released, it is a write the
// server applied whose answer was lost on the way back, which the client gives up on at its time-out (a cut
// connection would have the client send the request again). The request has to go on a connection already open
// (one the client used before), as a handshake's answers would be held too.
class HoldingProxy : public QObject
{
public:
    explicit HoldingProxy(quint16 backendPort) : m_backendPort(backendPort)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection())
                pipe(client);
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }
    void holdNextRequest() { m_armed = true; }
    qsizetype heldBytes() const { return m_held.size(); }
    void release()
    {
        m_released = true;
        if (m_heldClient)
            m_heldClient->write(m_held);
        m_held.clear();
    }

private:
    void pipe(QTcpSocket* client)
    {
        auto* backend = new QTcpSocket(client);
        backend->connectToHost(QHostAddress::LocalHost, m_backendPort);
        QObject::connect(client, &QTcpSocket::readyRead, backend, [this, client, backend] {
            if (std::exchange(m_armed, false))
                m_heldClient = client;
            backend->write(client->readAll());
        });
        QObject::connect(backend, &QTcpSocket::readyRead, client, [this, client, backend] {
            if (client == m_heldClient && !m_released)
                m_held += backend->readAll();
            else
                client->write(backend->readAll());
        });
        QObject::connect(client, &QTcpSocket::disconnected, backend, &QTcpSocket::disconnectFromHost);
        QObject::connect(backend, &QTcpSocket::disconnected, client, [this, client] {
            if (client != m_heldClient || m_released)
                client->disconnectFromHost();
        });
    }

    quint16 m_backendPort;
    bool m_armed = false;
    bool m_released = false;
    QPointer<QTcpSocket> m_heldClient;
    QByteArray m_held;
    // Last, so it goes first: its sockets close while what their handlers read is still here.
    QTcpServer m_server;
};
