#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QWidget>

// The ribbon across the top-right corner that names a non-production environment.
class EnvironmentBanner final : public QWidget
{
    Q_OBJECT
public:
    EnvironmentBanner(QWidget* window, QString label, QColor color);
    QString label() const { return m_label; }
    QColor color() const { return m_color; }

    // Puts a banner on every window the application shows from now on (dialogs included), and on the
    // given one at once. Production gets none.
    static void installFor(const QString& ambiente, QWidget* mainWindow);
    // The square the banner takes at a window's corner.
    static int sideFor(const QString& label);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QString m_label;
    QColor m_color;
};
