#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// Downloads an image the company keeps at an address of its own (the company logo on the menu, documents and
// receipts). Only http and https addresses are fetched, never a local file.
namespace NetworkImage {

inline constexpr int kTimeoutMs = 20000;

// The bytes, or empty when the address is not http(s), the request fails, times out or answers no 2xx.
QCoro::Task<QByteArray> download(QString url, int timeoutMs = kTimeoutMs);

} // namespace NetworkImage
