#pragma once

#include "core/offline_state.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class OfflineService;
class QLabel;
class QPushButton;
class QVariantAnimation;

// The strip above the pages that says the backend cannot be reached or that saves wait on this device.
// It has no state of its own: it redraws from every state the offline store publishes.
class OfflineStatusBanner final : public QWidget
{
    Q_OBJECT
public:
    explicit OfflineStatusBanner(QWidget* parent = nullptr);
    OfflineStatusBanner(OfflineService* service, QWidget* parent); // tests: another store than the process one

    QColor backgroundColor() const { return m_color; }

    static const QColor kOfflineColor;
    static const QColor kPendingColor;

private:
    void apply(const OfflineState& state);
    void setColor(const QColor& c);
    void paintEvent(QPaintEvent* event) override;

    QPointer<OfflineService> m_service;
    QLabel* m_icon;
    QLabel* m_text;
    QPushButton* m_button;
    QVariantAnimation* m_animation;
    QColor m_color;
};
