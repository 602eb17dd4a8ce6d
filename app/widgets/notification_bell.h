#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QTimer;
class QToolButton;
class QDialog;

// The bell of the main screen's app bar: unread notices addressed to the user and appointment reminders
// that have fallen due, refreshed every 60 seconds.
class NotificationBell final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kIntervaloMs = 60 * 1000;

    explicit NotificationBell(QWidget* parent = nullptr);
    ~NotificationBell() override;

    // The company-user record (or none) and whether the user is the administrator or a platform operator.
    void setInputs(const std::optional<QJsonObject>& empresaUsuario, bool isAdmin);

    QCoro::Task<void> load();       // returns at once while another refresh runs
    QCoro::Task<void> openCenter(); // refresh, then the notification centre
    QCoro::Task<bool> markRead(QJsonObject item);

    QList<QJsonObject> items() const { return m_items; }
    bool isBusy() const { return m_busy; }
    QDialog* centro() const { return m_centro; }

    // Texts of one item's row in the centre.
    static QString tituloItem(const QJsonObject& item);
    static QString detalhesItem(const QJsonObject& item);
    static QString subtituloItem(const QJsonObject& item);
    // The centre over a given list (openCenter shows it over the loaded one); the caller shows and deletes it.
    QDialog* criarCentro(const QList<QJsonObject>& itens);

signals:
    void abrirAgenda();
    void abrirFinanceiro();
    void itensAtualizados();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString companyId() const;
    QString companyUserId() const;
    void atualizarBadge();
    QCoro::Task<void> tocarItem(QJsonObject item, bool abrir);

    std::optional<QJsonObject> m_empresaUsuario;
    bool m_isAdmin = false;
    bool m_iniciado = false;
    bool m_busy = false;
    QList<QJsonObject> m_items;
    QTimer* m_timer;
    QToolButton* m_botao;
    QLabel* m_badge;
    QPointer<QDialog> m_centro;
};
