/*
 * Builds the form that sets how quote and service order PDFs look, with a painted sample document
 * that follows each edit. Settings travel as one JSON object: load() fetches it, applySettings()
 * puts it in m_values and the text fields, and current() joins the two again for the sample and
 * for saving. Swatches and switches write straight to m_values, while the four texts live in their
 * fields until current() reads them; changes of either kind end in refresh(). Loading, saving and
 * restoring run as coroutines that hold the page through a QPointer and check it after each wait,
 * since the page may be gone by then. The form and sample sit side by side, stacked, or with the
 * sample moved to a dialog, depending on the page's own width.
 */
#include "documento_config_page.h"
#include "widgets/page_parts.h"

#include "backend/backend_errors.h"
#include "core/documento_config_service.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/app_tutorial.h"
#include "widgets/material_icon.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

#include <exception>

namespace {

const QColor kMutedText(0x64, 0x74, 0x8B);

const QStringList kTextKeys{QStringLiteral("titulo_os"), QStringLiteral("titulo_orcamento"),
                            QStringLiteral("texto_agradecimento"), QStringLiteral("texto_aceite")};

QList<AppTutorialStep> tutorialSteps()
{
    return {
        {QStringLiteral("O que isso muda"),
         QStringLiteral("Define a aparência dos PDFs de OS e orçamentos que você envia ao cliente: cores, logo e o "
                        "que aparece no rodapé."),
         QStringLiteral("description_outlined"), std::nullopt},
        {QStringLiteral("Cores e logo"),
         QStringLiteral("Escolha a cor primária, a secundária e a do texto. A logo vem do cadastro da Empresa — "
                        "ative \"Exibir logo\" para mostrá-la."),
         QStringLiteral("palette_outlined"), std::nullopt},
        {QStringLiteral("Rodapé"),
         QStringLiteral("Ligue endereço, telefone e e-mail no rodapé conforme quiser que apareça nos documentos."),
         QStringLiteral("receipt_long_outlined"), std::nullopt},
        {QStringLiteral("Prévia ao vivo"),
         QStringLiteral("A prévia atualiza enquanto você mexe. Salve quando estiver do seu jeito."),
         QStringLiteral("refresh"), std::nullopt},
    };
}

// A number, boolean, null or missing key gives empty text; nothing is converted to its printed
// form.
QString plainText(const QJsonValue& v)
{
    return v.isString() ? v.toString() : QString();
}

// The coroutines below report through this after a wait, when the user may have moved to another
// screen; a result for a hidden page is dropped instead of appearing over something unrelated.
void message(QWidget* page, const QString& text, MessageBar::Kind kind = MessageBar::Kind::Normal)
{
    if (page && page->isVisible())
        MessageBar::show(text, kind);
}

} // namespace

// A round colour swatch; the chosen one carries a ring and a check mark.
class ColorSwatch final : public QAbstractButton
{
public:
    ColorSwatch(QString key, QString color, QWidget* parent)
        : QAbstractButton(parent), m_key(std::move(key)), m_color(std::move(color))
    {
        setFixedSize(34, 34);
        setCursor(Qt::PointingHandCursor);
        // Reads the member because the parameter was moved from in the initialiser list.
        setToolTip(m_color);
        // The leading # is left out of the name: key cor_texto with #FFFFFF gives
        // swatch_cor_texto_FFFFFF.
        setObjectName(QStringLiteral("swatch_") + m_key + QLatin1Char('_') + m_color.mid(1));
        setCheckable(true);
        // Which swatch is checked follows from m_values in DocumentoConfigPage::refresh(), not
        // from Qt's button grouping, so a stored colour outside the palette can leave the whole
        // row unchecked.
        setAutoExclusive(false);
    }
    const QString& key() const { return m_key; }
    const QString& color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool white = m_color.compare(QLatin1String("#FFFFFF"), Qt::CaseInsensitive) == 0;
        // The 3 px inset leaves room for the pen, which straddles the outline: the circle is 28 px
        // wide, and the 3 px ring brings it to 31 of the 34 available.
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        // Unchecked swatches get a white outline, except the white one, which would vanish on a
        // light background and so gets grey.
        QColor ring = isChecked() ? QColor(Qt::black) : (white ? QColor(0x9E, 0x9E, 0x9E) : QColor(Qt::white));
        p.setPen(QPen(ring, isChecked() ? 3 : 2));
        p.setBrush(QColor(m_color));
        p.drawEllipse(r);
        if (isChecked()) {
            // The mark is black on white and white on the other colours, so it stays visible on
            // its own fill.
            p.setPen(QPen(white ? QColor(Qt::black) : QColor(Qt::white), 2.4, Qt::SolidLine, Qt::RoundCap));
            QPainterPath check;
            const QPointF c = r.center();
            // Offsets are from the centre (17, 17), so the stroke runs from (11, 17) down to (15,
            // 21) and up to (23, 12).
            check.moveTo(c + QPointF(-6, 0));
            check.lineTo(c + QPointF(-2, 4));
            check.lineTo(c + QPointF(6, -5));
            // drawPath() also fills an open path, so the swatch brush has to be cleared to leave
            // just the stroke.
            p.setBrush(Qt::NoBrush);
            p.drawPath(check);
        }
    }

private:
    QString m_key;
    QString m_color;
};

DocumentSampleWidget::DocumentSampleWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("documentSample"));
    setMinimumSize(220, 220);
}

// Keeps its own copy and schedules a repaint; paintEvent() reads nothing but this copy. Until the
// first call the object is empty, which paints black colours, no logo and no texts.
void DocumentSampleWidget::setSettings(const QJsonObject& settings)
{
    m_settings = settings;
    update();
}

bool DocumentSampleWidget::showsLogo() const
{
    // Only a JSON true counts. A missing key, the number 1 or the text "true" all leave the logo
    // off, the same test that refresh() applies to the switches.
    return m_settings.value(QStringLiteral("exibir_logo")) == QJsonValue(true);
}

// Paints from top to bottom with y as the cursor. Measured from the top of the inner area, the bar
// starts at 44, the item band at 61, the thin rule at 109 and the thanks text at 123. At the
// minimum height of 220 the inner area is 152 high, which leaves 29 for that text.
void DocumentSampleWidget::paintEvent(QPaintEvent*)
{
    const QColor primaria = DocumentoConfigPage::colorOf(m_settings, QStringLiteral("cor_primaria"));
    const QColor secundaria = DocumentoConfigPage::colorOf(m_settings, QStringLiteral("cor_secundaria"));
    const QColor texto = DocumentoConfigPage::colorOf(m_settings, QStringLiteral("cor_texto"));

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0xF1, 0xF5, 0xF9));
    const QRectF card = QRectF(rect()).adjusted(16, 16, -16, -16);
    p.setPen(QPen(QColor(0xE2, 0xE8, 0xF0), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, 10, 10);

    const QRectF inner = card.adjusted(18, 18, -18, -18);
    double y = inner.top();
    if (showsLogo()) {
        // A small building drawn in the primary colour stands for the company logo.
        const QRectF icon(inner.left(), y, 34, 34);
        p.setPen(Qt::NoPen);
        p.setBrush(primaria);
        p.drawRoundedRect(icon.adjusted(4, 8, -4, 0), 2, 2);
        p.setBrush(Qt::white);
        // Two rows of three 4 px windows, at x 8, 15 and 22 and y 13 and 21 within the icon, which
        // keeps them inside the building body that spans 4 to 30 across and 8 to 34 down.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                p.drawRect(QRectF(icon.left() + 8 + col * 7, icon.top() + 13 + row * 8, 4, 4));
    }
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(font().pointSizeF() * 1.5);
    p.setFont(titleFont);
    p.setPen(primaria);
    // The 40 px for the 34 px icon are kept free even with the logo off, so the title has the same
    // room and does not shift when the switch is used.
    const QRectF titleRect(inner.left() + 40, y, inner.width() - 40, 34);
    p.drawText(titleRect, Qt::AlignRight | Qt::AlignVCenter,
               QFontMetrics(titleFont).elidedText(plainText(m_settings.value(QStringLiteral("titulo_orcamento"))),
                                                  Qt::ElideRight, int(titleRect.width())));
    y += 44;
    p.fillRect(QRectF(inner.left(), y, inner.width(), 5), primaria);
    y += 17;

    const QRectF band(inner.left(), y, inner.width(), 34);
    p.setPen(Qt::NoPen);
    p.setBrush(secundaria);
    p.drawRoundedRect(band, 4, 4);
    p.setFont(font());
    p.setPen(texto);
    p.drawText(band.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Servico"));
    p.drawText(band.adjusted(10, 0, -10, 0), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("R$ 350,00"));
    y += 48;
    p.fillRect(QRectF(inner.left(), y, inner.width(), 1.5), primaria);
    y += 14;
    p.setPen(texto);
    // Clamped at zero because the height left below the cursor would be negative in a very low
    // widget.
    p.drawText(QRectF(inner.left(), y, inner.width(), std::max(0.0, inner.bottom() - y)),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               plainText(m_settings.value(QStringLiteral("texto_agradecimento"))));
}

// Builds the loading page and the form, then starts the first load. Page order in the stack
// matters: the loading page is index 0, shown from the start and measured by minimumSizeHint(),
// and the form is index 1, which load() switches to.
DocumentoConfigPage::DocumentoConfigPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("documentoConfigPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    auto* loading = new QWidget(m_stack);
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* progress = new QProgressBar(loading);
    progress->setObjectName(QStringLiteral("carregandoIndicator"));
    // An equal minimum and maximum makes the bar a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setMaximumWidth(200);
    loadingLayout->addStretch();
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    loadingLayout->addStretch();
    m_stack->addWidget(loading);

    auto* content = new QWidget(m_stack);
    m_body = new QBoxLayout(QBoxLayout::LeftToRight, content);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(12);
    m_scroll = new QScrollArea(content);
    m_scroll->setObjectName(QStringLiteral("configuracoesScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(m_scroll);
    auto* form = new QVBoxLayout(list);
    form->setContentsMargins(16, 16, 16, 16);
    form->setSpacing(10);

    auto* heading = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Personalizacao dos documentos"), list);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    title->setFont(titleFont);
    heading->addWidget(title, 1);
    auto* help = new QToolButton(list);
    help->setObjectName(QStringLiteral("tutorialButton"));
    help->setIcon(MaterialIcon::icon(QStringLiteral("help_outline")));
    help->setToolTip(QStringLiteral("Tutorial de personalização"));
    connect(help, &QToolButton::clicked, this, [this] { showTutorial(true); });
    heading->addWidget(help);
    form->addLayout(heading);

    m_previewButton = new QPushButton(QStringLiteral("Pre-visualizar documento"), list);
    m_previewButton->setObjectName(QStringLiteral("preVisualizarButton"));
    Theme::markOutlined(m_previewButton);
    connect(m_previewButton, &QPushButton::clicked, this, &DocumentoConfigPage::openSampleDialog);
    form->addWidget(m_previewButton);

    form->addWidget(colorSelector(QStringLiteral("Cor principal"), QStringLiteral("cor_primaria"), list));
    form->addWidget(colorSelector(QStringLiteral("Cor secundaria"), QStringLiteral("cor_secundaria"), list));
    form->addWidget(colorSelector(QStringLiteral("Cor do texto"), QStringLiteral("cor_texto"), list));
    form->addWidget(switchFor(QStringLiteral("Exibir logo"), QStringLiteral("exibir_logo"), list));

    auto addLabel = [&](const QString& text) {
        auto* l = new QLabel(text, list);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        form->addWidget(l);
    };
    auto lineField = [&](const QString& label, const QString& name) {
        addLabel(label);
        auto* edit = new QLineEdit(list);
        edit->setObjectName(name);
        // The limit also applies to text set from code, so a longer stored title is cut to 200
        // characters when it is filled in.
        edit->setMaxLength(200);
        connect(edit, &QLineEdit::textChanged, this, &DocumentoConfigPage::refresh);
        form->addWidget(edit);
        return edit;
    };
    auto textField = [&](const QString& label, const QString& name, int lines) {
        addLabel(label);
        auto* edit = new QPlainTextEdit(list);
        edit->setObjectName(name);
        // Tab moves on to the next field instead of typing a tab character into the text.
        edit->setTabChangesFocus(true);
        const QFontMetrics fm(edit->font());
        // Sized for a number of text lines plus 14 px for frame and margins: with a line spacing
        // of 16, two lines give 46 px and four give 78.
        edit->setFixedHeight(fm.lineSpacing() * lines + 14);
        connect(edit, &QPlainTextEdit::textChanged, this, &DocumentoConfigPage::refresh);
        form->addWidget(edit);
        return edit;
    };
    m_tituloOs = lineField(QStringLiteral("Titulo da OS"), QStringLiteral("tituloOsEdit"));
    m_tituloOrcamento = lineField(QStringLiteral("Titulo do orcamento"), QStringLiteral("tituloOrcamentoEdit"));
    m_agradecimento = textField(QStringLiteral("Agradecimento"), QStringLiteral("agradecimentoEdit"), 2);
    m_aceite = textField(QStringLiteral("Texto de aceite da assinatura"), QStringLiteral("textoAceiteEdit"), 4);

    form->addWidget(switchFor(QStringLiteral("Endereco no rodape"), QStringLiteral("exibir_endereco_rodape"), list));
    form->addWidget(switchFor(QStringLiteral("Telefone no rodape"), QStringLiteral("exibir_telefone_rodape"), list));
    form->addWidget(switchFor(QStringLiteral("E-mail no rodape"), QStringLiteral("exibir_email_rodape"), list));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_restaurar = new QPushButton(QStringLiteral("Restaurar padrao"), list);
    m_restaurar->setObjectName(QStringLiteral("restaurarButton"));
    Theme::markTextButton(m_restaurar);
    m_salvar = new QPushButton(QStringLiteral("Salvar"), list);
    m_salvar->setObjectName(QStringLiteral("salvarButton"));
    Theme::markPrimary(m_salvar);
    m_salvar->setDefault(true);
    connect(m_restaurar, &QPushButton::clicked, this, &DocumentoConfigPage::restore);
    connect(m_salvar, &QPushButton::clicked, this, &DocumentoConfigPage::save);
    buttons->addWidget(m_restaurar);
    buttons->addWidget(m_salvar);
    form->addLayout(buttons);
    form->addStretch();
    m_scroll->setWidget(list);

    // refresh() uses m_sample without a null check. The fields above are already connected to it,
    // so none of them may be given a value before this line.
    m_sample = new DocumentSampleWidget(content);
    m_body->addWidget(m_scroll, 1);
    m_body->addWidget(m_sample);
    m_stack->addWidget(content);

    // Both calls need every widget above: applyLayout() moves the sample and the preview button,
    // and load() ends by filling the whole form.
    applyLayout();
    load();
}

// The text colour offers white as a tenth choice; any other key gets the nine base colours. The
// lists are static, so the returned reference stays valid. Write entries in upper case, since
// refresh() compares them with the stored value exactly.
const QStringList& DocumentoConfigPage::palette(const QString& key)
{
    static const QStringList base{QStringLiteral("#1E3A8A"), QStringLiteral("#2563EB"), QStringLiteral("#0F766E"),
                                  QStringLiteral("#15803D"), QStringLiteral("#7C3AED"), QStringLiteral("#B45309"),
                                  QStringLiteral("#B91C1C"), QStringLiteral("#334155"), QStringLiteral("#000000")};
    static const QStringList withWhite = base + QStringList{QStringLiteral("#FFFFFF")};
    return key == QLatin1String("cor_texto") ? withWhite : base;
}

// Turns a stored hex colour into an opaque one, with or without the leading #. Missing, empty or
// unreadable values give black.
QColor DocumentoConfigPage::colorOf(const QJsonObject& settings, const QString& key)
{
    QString v = settings.value(key).toString();
    if (v.isEmpty())
        v = QStringLiteral("#000000");
    bool ok = false;
    const uint rgb = v.mid(v.startsWith(QLatin1Char('#')) ? 1 : 0).toUInt(&ok, 16);
    // The mask keeps the low 24 bits and the alpha is forced to full: #2563EB stays as it is,
    // while #80FF0000 becomes opaque FF0000. More significant digits than a uint can hold make the
    // parse fail, which gives black.
    return ok ? QColor::fromRgb(QRgb(0xFF000000u | (rgb & 0xFFFFFFu))) : QColor(Qt::black);
}

// Widths up to 599 are Narrow, 600 to 899 Stacked, and 900 upwards Wide.
DocumentoConfigPage::Layout DocumentoConfigPage::layoutForWidth(int width)
{
    if (width < 600)
        return Layout::Narrow;
    return width >= 900 ? Layout::Wide : Layout::Stacked;
}

QJsonObject DocumentoConfigPage::current() const
{
    // Starting from m_values carries along the settings that have no control on this screen, so
    // saving does not drop them. The texts held in m_values may be out of date, which is why all
    // four are overwritten from the fields, trimmed.
    QJsonObject out = m_values;
    out.insert(QStringLiteral("titulo_os"), m_tituloOs->text().trimmed());
    out.insert(QStringLiteral("titulo_orcamento"), m_tituloOrcamento->text().trimmed());
    out.insert(QStringLiteral("texto_agradecimento"), m_agradecimento->toPlainText().trimmed());
    out.insert(QStringLiteral("texto_aceite"), m_aceite->toPlainText().trimmed());
    return out;
}

QWidget* DocumentoConfigPage::colorSelector(const QString& caption, const QString& key, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* label = new QLabel(caption, box);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    for (const QString& color : palette(key)) {
        auto* swatch = new ColorSwatch(key, color, box);
        // Clicking the chosen swatch makes Qt uncheck it first; the refresh() here checks it again
        // because the value is unchanged. Key and colour are captured by copy, as the loop's
        // reference does not outlive the loop.
        connect(swatch, &QAbstractButton::clicked, this, [this, key, color] {
            m_values.insert(key, color);
            refresh();
        });
        m_swatches.append(swatch);
        row->addWidget(swatch);
    }
    row->addStretch();
    layout->addLayout(row);
    return box;
}

QCheckBox* DocumentoConfigPage::switchFor(const QString& label, const QString& key, QWidget* parent)
{
    auto* check = new QCheckBox(label, parent);
    check->setObjectName(key + QStringLiteral("Switch"));
    // refresh() finds the setting that belongs to each switch through this property.
    check->setProperty("settingKey", key);
    connect(check, &QCheckBox::toggled, this, [this, key](bool on) {
        // Skips a value already stored. A missing or non-boolean value is not treated as false
        // here, so switching off still writes a real boolean.
        if (m_values.value(key).isBool() && m_values.value(key).toBool() == on)
            return;
        m_values.insert(key, on);
        refresh();
    });
    m_switches.append(check);
    return check;
}

// Replaces the whole state of the form, including settings it does not show. m_values must be set
// before the closing refresh(), which derives the swatches and switches from it.
void DocumentoConfigPage::applySettings(const QJsonObject& settings)
{
    m_values = settings;
    // Without the blockers each setText() would run refresh() while the other fields still held
    // their old texts; the single call at the end does the work once.
    const QSignalBlocker b1(m_tituloOs), b2(m_tituloOrcamento), b3(m_agradecimento), b4(m_aceite);
    m_tituloOs->setText(plainText(settings.value(QStringLiteral("titulo_os"))));
    m_tituloOrcamento->setText(plainText(settings.value(QStringLiteral("titulo_orcamento"))));
    m_agradecimento->setPlainText(plainText(settings.value(QStringLiteral("texto_agradecimento"))));
    m_aceite->setPlainText(plainText(settings.value(QStringLiteral("texto_aceite"))));
    refresh();
}

// Brings swatches, switches and samples in line with m_values and the text fields. It does not
// write to m_values, so it may be called after any change.
void DocumentoConfigPage::refresh()
{
    for (ColorSwatch* s : m_swatches)
        s->setChecked(m_values.value(s->key()).toString() == s->color());
    for (QCheckBox* c : m_switches) {
        // Setting the switch from code must not reach the toggled handler, which would store a
        // value for a missing key and call refresh() again from inside this loop.
        const QSignalBlocker block(c);
        c->setChecked(m_values.value(c->property("settingKey").toString()) == QJsonValue(true));
    }
    m_sample->setSettings(current());
    // The search goes through nested children, so it finds the sample in an open preview dialog.
    // The page's own sample has another object name and is not updated twice.
    for (auto* dialogSample : findChildren<DocumentSampleWidget*>(QStringLiteral("dialogSample")))
        dialogSample->setSettings(current());
}

// Locks only the two buttons. Swatches, switches and texts stay usable while a request runs.
void DocumentoConfigPage::setSaving(bool saving)
{
    m_saving = saving;
    m_salvar->setEnabled(!saving);
    m_restaurar->setEnabled(!saving);
}

void DocumentoConfigPage::applyLayout()
{
    m_layout = layoutForWidth(width());
    m_previewButton->setVisible(m_layout == Layout::Narrow);
    m_sample->setVisible(m_layout != Layout::Narrow);
    if (m_layout == Layout::Wide) {
        m_body->setDirection(QBoxLayout::LeftToRight);
        // Fixing the size also lifts the 300 px height limit left by the stacked form, but it
        // raises the minimum height to the maximum too, so the next line has to bring that back to
        // 220.
        m_sample->setFixedSize(430, QWIDGETSIZE_MAX);
        m_sample->setMinimumHeight(220);
    } else if (m_layout == Layout::Stacked) {
        m_body->setDirection(QBoxLayout::TopToBottom);
        // Undoes the 430 px width fixed by the wide form, so the sample can span the page under
        // the form.
        m_sample->setMinimumWidth(0);
        m_sample->setMaximumWidth(QWIDGETSIZE_MAX);
        m_sample->setFixedHeight(300);
    }
}

QSize DocumentoConfigPage::minimumSizeHint() const
{
    // The narrow form's width whichever form is shown (the form alone; the sample opens in a dialog). The form
    // changes in this page's resize, while the hints its parents cached still describe the previous one until the
    // posted layout requests run; the main screen showing its bottom bar in the same resize lays the window out at
    // once and would read the wide form's width (sample beside the form) and hold the window at it.
    QSize s = QWidget::minimumSizeHint();
    // Index 0 is the loading page. Taking the wider of the two means neither is squeezed,
    // whichever is showing; the height remains the one Qt works out.
    s.setWidth(std::max(m_stack->widget(0)->minimumSizeHint().width(), m_scroll->minimumSizeHint().width()));
    return s;
}

void DocumentoConfigPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Rearranges only when a width limit is crossed, so dragging the window within one form leaves
    // the layout settings alone.
    if (layoutForWidth(width()) != m_layout)
        applyLayout();
}

void DocumentoConfigPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Needed even though the constructor did it: before the first show, width() may still be Qt's
    // default rather than the size given by the parent.
    applyLayout();
    if (!m_tutorialStarted) {
        m_tutorialStarted = true;
        // Queued so that the tutorial opens from the event loop, after this show event has
        // finished. The flag set above limits it to the first show of this page object.
        QMetaObject::invokeMethod(
            this, [this] { showTutorial(false); }, Qt::QueuedConnection);
    }
}

void DocumentoConfigPage::showTutorial(bool force)
{
    showAppTutorial(this, tutorialSteps(), QStringLiteral("Personalização dos documentos"),
                    QStringLiteral("personalizacao_documentos"), force);
}

void DocumentoConfigPage::openSampleDialog()
{
    auto* dialog = new ThemedDialog(QStringLiteral("Pre-visualizacao"), this);
    dialog->setObjectName(QStringLiteral("previewDialog"));
    // The dialog frees itself when closed, and its sample goes with it, so refresh() stops finding
    // one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* sample = new DocumentSampleWidget(dialog);
    sample->setObjectName(QStringLiteral("dialogSample"));
    sample->setSettings(current());
    dialog->body()->addWidget(sample, 1);
    dialog->addButton(QStringLiteral("Fechar"), ThemedDialog::Role::Primary);
    const QWidget* top = window();
    // Takes 78% of the window height but at least 300: a window 1000 high gives 780, and one 350
    // high would give 273 and is raised to 300.
    dialog->resize(520, std::max(300, int(top->height() * 0.78)));
    // open() returns at once instead of waiting for the dialog to close.
    dialog->open();
}

void DocumentoConfigPage::load()
{
    // The page is passed as a parameter rather than captured. Parameters are copied into the
    // coroutine's frame, whereas the lambda object itself is gone as soon as the first suspension
    // returns to load().
    [](QPointer<DocumentoConfigPage> self) -> QCoro::Task<void> {
        std::optional<QJsonObject> settings;
        QString error;
        try {
            settings = co_await DocumentoConfigService().carregar();
        } catch (const std::exception& e) {
            error = PageParts::errorText(e);
        }
        // The page may have been destroyed during the wait; the QPointer is then null and no
        // member may be touched. The same check follows the other waits below.
        if (!self)
            co_return;
        self->m_loading = false;
        self->m_stack->setCurrentIndex(1);
        if (settings) {
            self->applySettings(*settings);
        } else {
            // Saving from an unloaded form would overwrite the stored settings with defaults.
            self->m_salvar->setEnabled(false);
            self->m_restaurar->setEnabled(false);
            message(self, QStringLiteral("Erro ao carregar personalizacao: ") + error, MessageBar::Kind::Error);
        }
        // Emitted after a failed load as well, so listeners learn that loading has ended, not that
        // settings are present.
        emit self->loaded();
    }(this);
}

void DocumentoConfigPage::save()
{
    // The button state is tested as well because it is what records a failed load; this also stops
    // calls that do not come from a click.
    if (m_saving || m_loading || !m_salvar->isEnabled())
        return;
    setSaving(true);
    // Saves a snapshot taken at the click. Edits made during the request stay in the form, because
    // nothing is written back to it on success, but they need another save to be stored.
    [](QPointer<DocumentoConfigPage> self, QJsonObject values) -> QCoro::Task<void> {
        QString error;
        bool ok = true;
        try {
            co_await DocumentoConfigService().salvar(values);
        } catch (const std::exception& e) {
            ok = false;
            error = PageParts::errorText(e);
        }
        if (!self)
            co_return;
        self->setSaving(false);
        if (ok)
            message(self, QStringLiteral("Personalizacao salva."), MessageBar::Kind::Success);
        else
            message(self, QStringLiteral("Erro ao salvar: ") + error, MessageBar::Kind::Error);
        emit self->saveFinished(ok);
    }(this, current());
}

void DocumentoConfigPage::restore()
{
    if (m_saving || m_loading)
        return;
    [](QPointer<DocumentoConfigPage> self) -> QCoro::Task<void> {
        const bool confirmed = co_await Dialogs::confirm(
            self, QStringLiteral("Restaurar padrao"),
            QStringLiteral("Voltar cores, titulos, textos e rodape dos documentos ao padrao? As alteracoes atuais "
                           "serao perdidas."),
            QStringLiteral("Restaurar"));
        // m_saving is tested again because the first test was made before the question was asked,
        // and a save may have started while the answer was pending.
        if (!self || !confirmed || self->m_saving)
            co_return;
        // Set only after the confirmation, so cancelling leaves nothing to undo and emits no
        // restoreFinished.
        self->setSaving(true);
        QString error;
        bool ok = true;
        try {
            co_await DocumentoConfigService().restaurar();
        } catch (const std::exception& e) {
            ok = false;
            error = PageParts::errorText(e);
        }
        if (!self)
            co_return;
        self->setSaving(false);
        if (ok) {
            // The three settings the screen does not show go back to their defaults too.
            self->applySettings(DocumentoConfigService::defaults());
            message(self, QStringLiteral("Padrao restaurado."), MessageBar::Kind::Success);
        } else {
            message(self, QStringLiteral("Erro ao restaurar padrao: ") + error, MessageBar::Kind::Error);
        }
        // Sent once the form and buttons have settled, with false when the service threw; in that
        // case the form keeps the values it had.
        emit self->restoreFinished(ok);
    }(this);
}
