#pragma once

#include <QJsonObject>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class ColorSwatch;

// The live sample of a document drawn from the settings being edited.
class DocumentSampleWidget final : public QWidget
{
    Q_OBJECT
public:
    explicit DocumentSampleWidget(QWidget* parent = nullptr);
    void setSettings(const QJsonObject& settings);
    QJsonObject settings() const { return m_settings; }
    bool showsLogo() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QJsonObject m_settings;
};

// The company's document settings: colours, logo, titles, texts and footer contacts, with a live sample whose place
// depends on the width: in a dialog under 600, under the list up to 900, at the right from 900.
class DocumentoConfigPage final : public QWidget
{
    Q_OBJECT
public:
    enum class Layout { Narrow, Stacked, Wide };

    explicit DocumentoConfigPage(QWidget* parent = nullptr);

    static const QStringList& palette(const QString& key);
    // The colour of a setting: its value, or black without one.
    static QColor colorOf(const QJsonObject& settings, const QString& key);
    static Layout layoutForWidth(int width);

    QJsonObject current() const; // the settings with the four texts as typed, trimmed
    Layout currentLayout() const { return m_layout; }
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    QSize minimumSizeHint() const override;

signals:
    void loaded();
    void saveFinished(bool ok);
    void restoreFinished(bool ok);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void save();
    void restore();
    void showTutorial(bool force);
    void openSampleDialog();
    void applySettings(const QJsonObject& settings);
    void refresh();
    void applyLayout();
    void setSaving(bool saving);
    QWidget* colorSelector(const QString& caption, const QString& key, QWidget* parent);
    QCheckBox* switchFor(const QString& label, const QString& key, QWidget* parent);

    QJsonObject m_values;
    bool m_loading = true;
    bool m_saving = false;
    bool m_tutorialStarted = false;
    Layout m_layout = Layout::Wide;
    QStackedWidget* m_stack;
    QBoxLayout* m_body;
    QScrollArea* m_scroll;
    QPushButton* m_previewButton;
    DocumentSampleWidget* m_sample;
    QLineEdit* m_tituloOs;
    QLineEdit* m_tituloOrcamento;
    QPlainTextEdit* m_agradecimento;
    QPlainTextEdit* m_aceite;
    QList<QCheckBox*> m_switches;
    QList<ColorSwatch*> m_swatches;
    QPushButton* m_restaurar;
    QPushButton* m_salvar;
};
