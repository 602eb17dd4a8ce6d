#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QHostAddress>
#include <QImage>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>

#include <string>

namespace vt {

// A PNG of one colour; with `traco`, black zigzag strokes on it, as a drawn signature.
inline QByteArray png(int largura, int altura, QColor cor = Qt::white, bool traco = false)
{
    QImage img(largura, altura, QImage::Format_RGB32);
    img.fill(cor);
    if (traco) {
        QPainter p(&img);
        p.setPen(QPen(Qt::black, 3));
        for (int x = 10; x < largura - 20; x += 20)
            p.drawLine(x, altura / 2 - altura / 4, x + 20, altura / 2 + altura / 4);
    }
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// A loopback web server with one image at /logo.png, as a company keeps its logo at an address of its own;
// every other path answers 404.
class ServidorImagem
{
public:
    explicit ServidorImagem(QByteArray imagem) : m_imagem(std::move(imagem))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            QTcpSocket* s = m_server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                const bool ok = s->readAll().startsWith("GET /logo.png ");
                const QByteArray body = ok ? m_imagem : QByteArray("nao encontrado");
                s->write((ok ? QByteArray("HTTP/1.1 200 OK\r\n") : QByteArray("HTTP/1.1 404 Not Found\r\n")) +
                         "Content-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
                s->disconnectFromHost();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        });
    }
    std::string url(const char* caminho = "logo.png") const
    {
        return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + "/" + caminho;
    }

private:
    QByteArray m_imagem;
    QTcpServer m_server;
};

} // namespace vt
