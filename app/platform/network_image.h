#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// Downloads an image the company keeps at an address of its own (the company logo on the menu, documents and
// receipts). Only http and https addresses are fetched, never a local file.
namespace NetworkImage {

inline constexpr int kTimeoutMs = 20000;
// A printed document waits at most this long for the company logo, then goes without it.
inline constexpr int kDocumentoTimeoutMs = 10000;

// The bytes, or empty when the address is not http(s), the request fails, takes longer than `timeoutMs` in
// all or answers no 2xx.
QCoro::Task<QByteArray> download(QString url, int timeoutMs = kTimeoutMs);
// The company logo for a PDF (quotes, contracts, service-order receipts): the same, within ten seconds.
QCoro::Task<QByteArray> logoDocumento(QString url);

// Extra roots trusted besides the system's, from a PEM file: a local install serves its public bucket under
// its own CA.
void setExtraCaFile(const QString& path);

} // namespace NetworkImage
