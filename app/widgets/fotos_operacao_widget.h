#pragma once

#include "core/fotos_operacao_service.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

// The photo card of a service order or a product: lists the record's photos with thumbnails, adds photos
// from the computer (queued on the device while offline), previews and deletes them.
class FotosOperacaoWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 10 * 1024 * 1024;
    static constexpr const char* kBucket = FotosOperacaoService::kBucket;

    FotosOperacaoWidget(QString empresaId, QString entidadeTipo, QString entidadeId, QString title,
                        std::function<void(bool)> busy = {}, QWidget* parent = nullptr);

    // What the card shows, for tests.
    bool isLoading() const { return m_loading; }
    bool isUploading() const { return m_uploading; }
    QJsonArray photos() const { return m_rows; }

    // Actions, as the buttons start them (tests await them).
    QCoro::Task<void> pickAndUpload();
    QCoro::Task<void> deletePhoto(QJsonObject row);
    QCoro::Task<void> load();
    void preview(const QJsonObject& row);

signals:
    void loaded(); // after every load, successful or not

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setUploading(bool on);
    void rebuild();

    QString m_empresaId;
    QString m_entidadeTipo;
    QString m_entidadeId;
    std::function<void(bool)> m_busy;
    FotosOperacaoService m_service;

    bool m_loading = true;
    bool m_uploading = false;
    bool m_loadStarted = false;
    QJsonArray m_rows;
    QHash<QString, QString> m_urls;       // photo id -> signed URL
    QHash<QString, QPixmap> m_thumbnails; // signed URL -> image

    QPushButton* m_addButton;
    QProgressBar* m_progress;
    QLabel* m_empty;
    QListWidget* m_tiles;
};
