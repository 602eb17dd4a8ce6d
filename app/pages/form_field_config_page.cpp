/*
 * Lets a company switch the fields of five forms on and off, one tab per form, and saves each flip
 * without a save button. The constructor builds a switch list per tab, then load() fetches the
 * values of every form before the content appears. A flip goes through setValue() into m_values
 * and on to saveForm(), while reset() puts one form back to its defaults. Saves and resets of the
 * same form exclude each other through m_saving, and m_pending remembers flips made meanwhile. The
 * asynchronous parts hold the page by QPointer, because it can be destroyed while they wait.
 */
#include "form_field_config_page.h"
#include "widgets/page_parts.h"

#include "backend/backend_errors.h"
#include "core/form_config_service.h"
#include "core/os_form_config.h"
#include "os_field_config_page.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "widgets/app_tutorial.h"
#include "widgets/material_icon.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

QList<AppTutorialStep> tutorialSteps()
{
    return {
        {QStringLiteral("Para que serve"),
         QStringLiteral("Aqui você liga e desliga campos dos formulários de OS, Produtos, Serviços, Venda Rápida e "
                        "Clientes. Some da tela o que sua empresa não usa."),
         QStringLiteral("tune_outlined"), std::nullopt},
        {QStringLiteral("Uma aba por módulo"),
         QStringLiteral("Cada aba no topo é um formulário. Ative só os campos que fazem sentido para vocês — menos "
                        "campo, cadastro mais rápido."),
         QStringLiteral("dashboard_customize_outlined"), std::nullopt},
        {QStringLiteral("Vale para o cadastro rápido também"),
         QStringLiteral("A configuração de Clientes vale inclusive quando você cadastra um cliente no meio de um "
                        "agendamento, orçamento ou OS."),
         QStringLiteral("people_alt_outlined"), std::nullopt},
        {QStringLiteral("Restaurar padrão"),
         QStringLiteral("Cada aba tem \"Restaurar padrão\" para voltar tudo como vem de fábrica."),
         QStringLiteral("refresh"), std::nullopt},
    };
}

// The form key ties everything together: it selects the service, indexes the page's hashes and
// ends the reset button's object name. Both char pointers must be string literals, since
// QLatin1String only refers to them.
struct Tab
{
    const char* form;
    QString title;
    const char* icon;
};

// The order here is the order of the tabs and of the loading. Every key except "os" is sent to
// FormConfigService, so a new entry must be a form that service knows.
const QList<Tab>& tabs()
{
    static const QList<Tab> t{
        {"os", QStringLiteral("Ordem de serviço"), "assignment_outlined"},
        {"produtos", QStringLiteral("Produtos"), "inventory_2_outlined"},
        {"servicos", QStringLiteral("Serviços"), "handyman_outlined"},
        {"vendaRapida", QStringLiteral("Venda rápida"), "point_of_sale_outlined"},
        {"clientes", QStringLiteral("Clientes"), "people_alt_outlined"},
    };
    return t;
}

// The key is taken by value because a coroutine keeps its parameters across suspensions; a
// reference could outlive the caller's string.
QCoro::Task<QJsonObject> loadForm(QString form)
{
    if (form == QLatin1String("os"))
        co_return co_await OsFormConfig::load();
    co_return co_await FormConfigService::load(form);
}

// Failures are not caught here; saveForm() turns them into the error text.
QCoro::Task<void> saveFormValues(QString form, QJsonObject values)
{
    if (form == QLatin1String("os"))
        co_await OsFormConfig::save(values);
    else
        co_await FormConfigService::save(form, values);
}

QJsonObject defaultsOf(const QString& form)
{
    return form == QLatin1String("os") ? OsFormConfig::defaults() : FormConfigService::defaults(form);
}

QCoro::Task<void> resetFormValues(QString form)
{
    if (form == QLatin1String("os"))
        co_await OsFormConfig::reset();
    else
        co_await FormConfigService::reset(form);
}

} // namespace

FormFieldConfigPage::FormFieldConfigPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("formFieldConfigPage"));
    m_stack = PageParts::loadingStack(this);

    auto* content = new QWidget(m_stack);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* heading = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Configuração dos formulários"), content);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.35);
    title->setFont(tf);
    title->setWordWrap(true);
    heading->addWidget(title, 1);
    auto* help = new QToolButton(content);
    help->setObjectName(QStringLiteral("tutorialButton"));
    help->setIcon(MaterialIcon::icon(QStringLiteral("help_outline")));
    help->setToolTip(QStringLiteral("Tutorial de configuração dos formulários"));
    connect(help, &QToolButton::clicked, this, [this] { showTutorial(true); });
    heading->addWidget(help);
    layout->addLayout(heading);
    auto* intro = new QLabel(QStringLiteral("Escolha os campos e recursos que sua empresa deseja utilizar."), content);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_tabs = new QTabWidget(content);
    m_tabs->setObjectName(QStringLiteral("formulariosTabs"));
    m_tabs->setUsesScrollButtons(true);
    for (const Tab& t : tabs())
        m_tabs->addTab(moduleCard(QLatin1String(t.form)), MaterialIcon::icon(QLatin1String(t.icon)), t.title);
    layout->addWidget(m_tabs, 1);
    // load() switches to index 1, so this page has to keep that position in the stack.
    m_stack->addWidget(content);
    // Comes last because the coroutine starts running at once and fills the switch lists that
    // moduleCard() has registered.
    load();
}

QStringList FormFieldConfigPage::forms()
{
    QStringList out;
    for (const Tab& t : tabs())
        out.append(QLatin1String(t.form));
    return out;
}

// Returns pairs of key and label; their order becomes the order of the switches on the card.
QList<QPair<QString, QString>> FormFieldConfigPage::labels(const QString& form)
{
    if (form == QLatin1String("os")) {
        QList<QPair<QString, QString>> out;
        for (const QString& key : OsFormConfig::keys())
            out.append({key, OsFormConfig::label(key)});
        return out;
    }
    return FormConfigService::fields(form);
}

QString FormFieldConfigPage::subtitle(const QString& form, const QString& key)
{
    if (form == QLatin1String("os"))
        return OsFormConfig::description(key);
    if (form == QLatin1String("vendaRapida") && key == QLatin1String("permitirServicos"))
        return QStringLiteral("Permite adicionar serviços do catálogo junto com os produtos.");
    return QStringLiteral("Define se este campo aparece no formulário.");
}

// Builds one tab's content and registers its switch list. The scroll area is created without a
// parent, as the tab widget takes ownership when the tab is added.
QWidget* FormFieldConfigPage::moduleCard(const QString& form)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* card = new QWidget(scroll);
    auto* layout = new QVBoxLayout(card);
    auto* top = new QHBoxLayout;
    top->addStretch();
    auto* restaurar = new QPushButton(QStringLiteral("Restaurar padrão"), card);
    restaurar->setObjectName(QStringLiteral("restaurar_") + form);
    restaurar->setFlat(true);
    // The key is captured by copy, since the parameter is a reference that is no longer valid when
    // the button is clicked.
    connect(restaurar, &QPushButton::clicked, this, [this, form] { reset(form); });
    top->addWidget(restaurar);
    layout->addLayout(top);
    auto* line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    QList<FieldSwitchList::Field> fields;
    for (const auto& [key, label] : labels(form))
        fields.append({key, label, subtitle(form, key)});
    auto* list = new FieldSwitchList(form, fields, card);
    connect(list, &FieldSwitchList::toggled, this,
            [this, form](const QString& key, bool on) { setValue(form, key, on); });
    // load() and reset() use the looked-up list without a null check, so every form in tabs()
    // needs its entry here.
    m_lists.insert(form, list);
    layout->addWidget(list);
    layout->addStretch();
    scroll->setWidget(card);
    return scroll;
}

void FormFieldConfigPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A page gets a show event each time it reappears; the flag limits the automatic tutorial to
    // the first one. The help button does not depend on it.
    if (!m_tutorialStarted) {
        m_tutorialStarted = true;
        // Queued so that the show event is finished before the tutorial opens over the page.
        QMetaObject::invokeMethod(
            this, [this] { showTutorial(false); }, Qt::QueuedConnection);
    }
}

void FormFieldConfigPage::showTutorial(bool force)
{
    showAppTutorial(this, tutorialSteps(), QStringLiteral("Configuração dos formulários"),
                    QStringLiteral("config_formularios"), force);
}

void FormFieldConfigPage::load()
{
    // The page is passed as a parameter, not captured: the lambda object dies at the end of this
    // statement, while parameters live on in the coroutine's frame. The other coroutines below
    // follow the same rule.
    [](QPointer<FormFieldConfigPage> self) -> QCoro::Task<void> {
        // Loads fall back to the device copy, so they do not fail.
        QHash<QString, QJsonObject> loaded;
        // Forms are loaded one after the other into a local hash, which does not touch the page,
        // so a single check after the loop is enough.
        for (const QString& form : forms())
            loaded.insert(form, co_await loadForm(form));
        if (!self)
            co_return;
        self->m_values = loaded;
        for (auto it = loaded.begin(); it != loaded.end(); ++it)
            self->m_lists.value(it.key())->setValues(it.value());
        self->m_loading = false;
        self->m_stack->setCurrentIndex(1);
        emit self->loaded();
    }(this);
}

void FormFieldConfigPage::setValue(const QString& form, const QString& key, bool value)
{
    // The value is stored before saving because saveForm() takes its copy from m_values.
    m_values[form].insert(key, value);
    saveForm(form);
}

void FormFieldConfigPage::saveForm(const QString& form)
{
    // One save per form at a time; flips made meanwhile go out together in the next one.
    if (m_saving.value(form)) {
        // A flag is enough, as the next save sends the whole form. If A is flipped and then B and
        // C while A is being saved, two saves run instead of three, and the second carries both B
        // and C.
        m_pending[form] = true;
        return;
    }
    m_saving[form] = true;
    // values is a copy made when the save starts, so later flips do not alter a save under way.
    [](QPointer<FormFieldConfigPage> self, QString form, QJsonObject values) -> QCoro::Task<void> {
        QString error;
        try {
            co_await saveFormValues(form, values);
        } catch (const std::exception& e) {
            error = PageParts::errorText(e);
        }
        if (!self)
            co_return;
        // Must be cleared before saveForm() is called again below; otherwise that call would only
        // mark the form as pending and return, and no save would follow.
        self->m_saving[form] = false;
        if (!error.isEmpty()) {
            // The switch stays where it was put: the device copy holds it, only the company's copy is behind.
            if (self->isVisible())
                MessageBar::showError(formConfigSalvoSoNoAparelho(error));
            // Waiting flips are sent even after a failure. saveFinished is emitted only when
            // nothing is pending, so a run of chained saves gives one signal with the result of
            // the last.
            if (self->m_pending.value(form)) {
                self->m_pending[form] = false;
                self->saveForm(form);
                co_return;
            }
            emit self->saveFinished(form, false);
            co_return;
        }
        if (self->m_pending.value(form)) {
            self->m_pending[form] = false;
            self->saveForm(form);
            co_return;
        }
        emit self->saveFinished(form, true);
    }(this, form, m_values.value(form));
}

void FormFieldConfigPage::reset(const QString& form)
{
    // A reset asked for during a save is ignored, with no dialog and no resetFinished.
    if (m_saving.value(form))
        return;
    [](QPointer<FormFieldConfigPage> self, QString form) -> QCoro::Task<void> {
        const bool confirmed =
            co_await Dialogs::confirm(self, QStringLiteral("Restaurar padrão"),
                                      QStringLiteral("Voltar todos os campos deste formulário ao padrão de fábrica?"),
                                      QStringLiteral("Restaurar"));
        // Checked again because the dialog leaves time for the page to go away or for a save to
        // start. Declining also ends here, without a signal.
        if (!self || !confirmed || self->m_saving.value(form))
            co_return;
        // Holding the save flag makes flips during the reset wait in m_pending instead of writing
        // at the same time.
        self->m_saving[form] = true;
        QString error;
        try {
            co_await resetFormValues(form);
        } catch (const std::exception& e) {
            error = PageParts::errorText(e);
        }
        // After a failed company write the device copy holds the defaults; a load could bring back the
        // company's older values over them.
        QJsonObject values = defaultsOf(form);
        // Only after a successful reset are the values read back, so the switches show what is
        // stored.
        if (error.isEmpty())
            values = co_await loadForm(form);
        if (!self)
            co_return;
        self->m_saving[form] = false;
        // Flips made during the reset are dropped: the values and switches are replaced just
        // below, so there is nothing left to send.
        self->m_pending[form] = false;
        self->m_values.insert(form, values);
        self->m_lists.value(form)->setValues(values);
        // The message is for someone looking at the page; resetFinished goes out even when it is
        // hidden.
        if (self->isVisible()) {
            if (error.isEmpty())
                MessageBar::show(QStringLiteral("Configuração restaurada."), MessageBar::Kind::Success, 4000);
            else
                MessageBar::showError(formConfigSalvoSoNoAparelho(error));
        }
        emit self->resetFinished(form, error.isEmpty());
    }(this, form);
}
