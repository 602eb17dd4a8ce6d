#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// A company's document settings (colours, logo switch, titles, fixed texts, footer contacts), one row of
// `empresa_documento_config` per company, served as a map laid over the built-in defaults.
class DocumentoConfigService final
{
public:
    DocumentoConfigService() = default;

    // The fourteen settings keys in the order they are written.
    static const QStringList& keys();
    static QJsonObject defaults();
    // Defaults first, then every column of the stored row over them (nulls and extra columns included).
    static QJsonObject overlay(const QJsonObject& row);
    // The row a save writes: the company, the fourteen keys (absent or null ones as their default), the time.
    static QJsonObject rowFor(const QString& empresaId, const QJsonObject& settings, const QString& updatedAt);

    QCoro::Task<QJsonObject> carregar();
    QCoro::Task<void> salvar(QJsonObject settings);
    QCoro::Task<void> restaurar();
};
