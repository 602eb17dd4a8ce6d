#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>

class QStackedWidget;
class QWidget;

// The screen stack of the main window: pages are pushed over each other, replaced, or the whole stack is
// reset (every sign-out goes back to the login screen this way). Removed pages are deleted.
class Navigator final : public QObject
{
    Q_OBJECT
public:
    explicit Navigator(QStackedWidget* stack, QObject* parent = nullptr);
    ~Navigator() override;

    static Navigator* instance();

    void push(QWidget* page);
    // Pushes the page and waits until it is closed; the value it was closed with (invalid when it was
    // removed any other way).
    QCoro::Task<QVariant> pushForResult(QWidget* page);
    void pop(QWidget* page, const QVariant& result = {});
    void replace(QWidget* current, QWidget* next);
    void resetTo(QWidget* page);

    QWidget* top() const;
    int depth() const;
    QStackedWidget* stack() const { return m_stack; }

    // The main screen: registered by it when it joins; a plain placeholder until then.
    static void setDashboardFactory(std::function<QWidget*()> factory);
    static QWidget* createDashboard();
    // The company's first-run set-up wizard, given the company id and the step to open: registered by the module
    // that builds it; the main screen until then.
    static void setOnboardingFactory(std::function<QWidget*(const QString& empresaId, int etapa)> factory);
    static QWidget* createOnboarding(const QString& empresaId, int etapa);

signals:
    void closed(QWidget* page, QVariant result);

private:
    void discard(QWidget* page);
    QPointer<QStackedWidget> m_stack;
};
