/*
 * Declares a page widget with three operations that are QCoro coroutines, so a caller can co_await
 * them while the event loop keeps running. Version data and card widgets are both keyed by
 * AppUpdatePlatform, which ties a platform's data to its card.
 */
#pragma once

#include "core/app_update_service.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

// The "Atualizacoes" module: the installed version, the newest published Windows and Android versions, and
// the download (checked against its published SHA-256) or the store link.
class AppUpdatePage final : public QWidget
{
    Q_OBJECT
public:
    explicit AppUpdatePage(QWidget* parent = nullptr, AppUpdateService service = AppUpdateService());

    QCoro::Task<void> verificarAtualizacoes();
    QCoro::Task<void> baixarOuAbrir(AppUpdatePlatform platform);
    QCoro::Task<void> mostrarTutorial(bool force);

    QString status() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Card
    {
        QLabel* versao = nullptr;
        QLabel* status = nullptr;
        QLabel* novidadesTitulo = nullptr;
        QLabel* novidades = nullptr;
        QPushButton* botao = nullptr;
    };
    QWidget* buildUpdateCard(AppUpdatePlatform platform);
    void atualizarTela();

    AppUpdateService m_service;
    bool m_checking = false;
    bool m_busy = false;
    bool m_iniciado = false;
    // A platform without a key and one stored as nullopt read alike through value(); contains()
    // tells them apart.
    QMap<AppUpdatePlatform, std::optional<AppUpdateInfo>> m_versoes;
    QString m_status;
    std::optional<double> m_progresso;
    // No default here, unlike m_cartoes: the constructor must set these three pointers before they
    // are read.
    QLabel* m_statusLabel;
    QProgressBar* m_barra;
    QToolButton* m_atualizar;
    QMap<AppUpdatePlatform, Card> m_cards;
    QBoxLayout* m_cartoes = nullptr;
};
