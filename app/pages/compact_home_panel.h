#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// One card of the home panel, keyed by the main screen's module index.
struct PanelModule
{
    int id;
    QString title;
    QString subtitle;
    QString icon;
    QColor color;
};

// The page of module 0: greeting, module search, up to six quick-access cards chosen per user (kept in the
// preferences) and the modules grouped in four sections. Only modules the access test allows are listed.
class CompactHomePanel final : public QWidget
{
    Q_OBJECT
public:
    CompactHomePanel(QString userName, QString storageId, std::function<void(int)> openModule,
                     std::function<bool(int)> canAccess, QWidget* parent = nullptr);

    static const QList<PanelModule>& catalogo();
    static QList<int> atalhosPadrao() { return {1, 2, 3, 22, 19, 4}; }
    static QString semAcento(const QString& text);
    static QString storageKey(const QString& storageId) { return QStringLiteral("dashboard_shortcuts_") + storageId; }

    QList<PanelModule> availableModules() const;
    QList<PanelModule> quickRow() const;
    QList<PanelModule> modulosFiltrados(const QString& query) const;
    QString greeting() const;
    QList<int> shortcuts() const { return m_shortcuts; }

    // The cards again, after the access rule's inputs changed (a new service mode).
    void atualizarModulos() { rebuild(); }
    void loadShortcuts();
    void saveShortcuts(const QList<int>& indexes);
    QCoro::Task<void> customizeShortcuts();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QWidget* card(const PanelModule& m, bool destaque);
    QWidget* grade(const QList<PanelModule>& mods, bool destaque);

    QString m_userName;
    QString m_storageId;
    std::function<void(int)> m_openModule;
    std::function<bool(int)> m_canAccess;
    QList<int> m_shortcuts = atalhosPadrao();
    QString m_query;
    QLineEdit* m_busca;
    QLabel* m_saudacao;
    QWidget* m_conteudo;
    QVBoxLayout* m_conteudoLayout;
    QVBoxLayout* m_raiz = nullptr;
    int m_colunas = 0;
    bool m_largo = true;
};
