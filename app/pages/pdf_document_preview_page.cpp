/*
 * Previews a PDF held in memory and offers zoom, printing and saving a copy. The constructor
 * builds the widgets and then starts loading the bytes into a QPdfDocument, with documentReady
 * marking success. open() places the page in a dialog, the navigator or a window of its own, and
 * finishes when the preview is gone. Share and print hand the original bytes, not the rendered
 * view, to PdfOutput and announce the outcome by signal.
 */
#include "pdf_document_preview_page.h"
#include "platform_ui/dialog_wait.h"
#include "widgets/page_parts.h"

#include "backend/backend_errors.h"
#include "navigator.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/pdf_output.h"
#include "platform_ui/themed_dialog.h"
#include "platform_ui/title_row_corner.h"
#include "widgets/material_icon.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

// The page owns the document as a child and keeps the bytes for sharing and printing. The contact
// values are used just to build the strip and are not stored.
PdfDocumentPreviewPage::PdfDocumentPreviewPage(QString titulo, QString nomeArquivo, QByteArray bytesPdf,
                                               std::optional<QString> clienteNome,
                                               std::optional<QString> clienteTelefone,
                                               std::optional<QString> clienteEmail, QWidget* parent)
    : QWidget(parent), m_titulo(std::move(titulo)), m_nomeArquivo(std::move(nomeArquivo)), m_bytes(std::move(bytesPdf)),
      m_document(new QPdfDocument(this))
{
    setObjectName(QStringLiteral("pdfDocumentPreviewPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("tituloBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 6, 12, 6);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("voltarButton"));
    back->setIcon(MaterialIcon::icon(QStringLiteral("arrow_back")));
    back->setToolTip(QStringLiteral("Voltar"));
    // closeRequested serves the dialog and the separate window, which connect to it in open().
    // Under the navigator the page pops itself, and the top() check keeps it from popping some
    // other page when it was not pushed there.
    connect(back, &QToolButton::clicked, this, [this] {
        emit closeRequested();
        if (Navigator* nav = Navigator::instance(); nav && nav->top() == this)
            nav->pop(this);
    });
    barLayout->addWidget(back);
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("tituloLabel"));
    QFont tf = m_title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.25);
    m_title->setFont(tf);
    m_title->setToolTip(m_titulo);
    // A small fixed minimum lets the title shrink in a narrow window instead of holding the window
    // wide; updateShareControl shortens the text to match.
    m_title->setMinimumWidth(40);
    barLayout->addWidget(m_title, 1);
    // The icon and the button after it do the same thing. updateShareControl shows one of them,
    // depending on the width.
    m_shareIcon = new QToolButton(bar);
    m_shareIcon->setObjectName(QStringLiteral("compartilharIconButton"));
    m_shareIcon->setIcon(MaterialIcon::icon(QStringLiteral("share")));
    m_shareIcon->setToolTip(QStringLiteral("Compartilhar"));
    connect(m_shareIcon, &QToolButton::clicked, this, &PdfDocumentPreviewPage::share);
    barLayout->addWidget(m_shareIcon);
    m_shareButton = new QPushButton(MaterialIcon::icon(QStringLiteral("share")), QStringLiteral("Compartilhar"), bar);
    m_shareButton->setObjectName(QStringLiteral("compartilharButton"));
    connect(m_shareButton, &QPushButton::clicked, this, &PdfDocumentPreviewPage::share);
    barLayout->addWidget(m_shareButton);
    keepTitleRowClearOfRibbon(bar, 12);
    layout->addWidget(bar);

    // With no usable contact value the summary is empty, and the strip is not created at all.
    const QString summary = contactSummary(clienteNome, clienteTelefone, clienteEmail);
    if (!summary.isEmpty()) {
        auto* strip = new QWidget(this);
        strip->setObjectName(QStringLiteral("contatoStrip"));
        strip->setAttribute(Qt::WA_StyledBackground, true);
        strip->setStyleSheet(QStringLiteral("#contatoStrip { background: #E3F2FD; }"));
        auto* stripLayout = new QHBoxLayout(strip);
        stripLayout->setContentsMargins(14, 8, 14, 8);
        auto* icon = new QLabel(strip);
        icon->setPixmap(
            MaterialIcon::icon(QStringLiteral("people_alt_outlined"), QColor(0x0D, 0x47, 0xA1), 18).pixmap(18, 18));
        stripLayout->addWidget(icon);
        auto* text = new QLabel(summary, strip);
        text->setObjectName(QStringLiteral("contatoLabel"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        stripLayout->addWidget(text, 1);
        layout->addWidget(strip);
    }

    m_view = new QPdfView(this);
    m_view->setObjectName(QStringLiteral("pdfView"));
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_view->setPageSpacing(12);
    m_view->setDocument(m_document);
    layout->addWidget(m_view, 1);

    const bool canPrint = PdfOutput::canPrint(), canShare = PdfOutput::canShare();
    auto* actions = new QWidget(this);
    actions->setObjectName(QStringLiteral("acoesBar"));
    // The zoom tools live in this bar too, so they are hidden with it when the platform can
    // neither print nor share.
    actions->setVisible(canPrint || canShare);
    auto* actionsLayout = new QHBoxLayout(actions);
    actionsLayout->setContentsMargins(12, 6, 12, 6);
    auto* zoomOut = new QToolButton(actions);
    zoomOut->setObjectName(QStringLiteral("zoomOutButton"));
    zoomOut->setIcon(MaterialIcon::icon(QStringLiteral("zoom_out")));
    zoomOut->setToolTip(QStringLiteral("Diminuir zoom"));
    // Dividing by 1.25 is the exact inverse of the zoom-in step, so one step each way returns to
    // the same factor unless a limit cut it.
    connect(zoomOut, &QToolButton::clicked, this, [this] { zoomBy(1 / 1.25); });
    m_zoomLabel = new QLabel(actions);
    m_zoomLabel->setObjectName(QStringLiteral("zoomLabel"));
    m_zoomLabel->setMinimumWidth(48);
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    auto* zoomIn = new QToolButton(actions);
    zoomIn->setObjectName(QStringLiteral("zoomInButton"));
    zoomIn->setIcon(MaterialIcon::icon(QStringLiteral("zoom_in")));
    zoomIn->setToolTip(QStringLiteral("Aumentar zoom"));
    connect(zoomIn, &QToolButton::clicked, this, [this] { zoomBy(1.25); });
    auto* fit = new QToolButton(actions);
    fit->setObjectName(QStringLiteral("ajustarButton"));
    fit->setText(QStringLiteral("Ajustar à largura"));
    fit->setIcon(MaterialIcon::icon(QStringLiteral("fit_screen")));
    fit->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(fit, &QToolButton::clicked, this, [this] {
        m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        // Fitting to the width has no percentage set by the user, so the label goes blank until
        // the next zoom step.
        m_zoomLabel->clear();
    });
    actionsLayout->addWidget(zoomOut);
    actionsLayout->addWidget(m_zoomLabel);
    actionsLayout->addWidget(zoomIn);
    actionsLayout->addWidget(fit);
    actionsLayout->addStretch();
    if (canPrint) {
        auto* printButton =
            new QPushButton(MaterialIcon::icon(QStringLiteral("print")), QStringLiteral("Imprimir"), actions);
        printButton->setObjectName(QStringLiteral("imprimirButton"));
        connect(printButton, &QPushButton::clicked, this, &PdfDocumentPreviewPage::print);
        actionsLayout->addWidget(printButton);
    }
    if (canShare) {
        auto* shareAction =
            new QPushButton(MaterialIcon::icon(QStringLiteral("share")), QStringLiteral("Compartilhar"), actions);
        shareAction->setObjectName(QStringLiteral("compartilharAcaoButton"));
        connect(shareAction, &QPushButton::clicked, this, &PdfDocumentPreviewPage::share);
        actionsLayout->addWidget(shareAction);
    }
    layout->addWidget(actions);

    // Sets the share control and title once now; resizeEvent repeats this when the real width is
    // known.
    updateShareControl();
    // Page, document and bytes are parameters so that they live in the coroutine's frame. A failed
    // load shows its message if the page is still visible, and documentReady is then not emitted.
    [](QPointer<PdfDocumentPreviewPage> self, QPdfDocument* doc, QByteArray bytes) -> QCoro::Task<void> {
        try {
            co_await PdfOutput::loadDocument(doc, bytes);
        } catch (const std::exception& e) {
            if (self && self->isVisible())
                MessageBar::showError(QStringLiteral("Erro ao abrir documento: ") + PageParts::errorText(e));
            co_return;
        }
        if (self)
            emit self->documentReady();
    }(this, m_document, m_bytes);
}

// Completes when the preview is closed, so a caller can await it. It uses a dialog if a modal
// window other than the navigator's own is active, else the navigator if there is one, else a
// top-level window.
QCoro::Task<void> PdfDocumentPreviewPage::open(QString titulo, QString nomeArquivo, QByteArray bytesPdf,
                                               std::optional<QString> clienteNome,
                                               std::optional<QString> clienteTelefone,
                                               std::optional<QString> clienteEmail)
{
    // Asked from a window of its own (an order opened from a quote or an appointment): the main window's
    // navigator lies under that window, so the preview opens above it instead.
    QWidget* modal = QApplication::activeModalWidget();
    Navigator* nav = Navigator::instance();
    // A modal window that is itself the navigator's window is no obstacle, and the page can be
    // pushed there as usual.
    if (modal && !(nav && nav->stack()->window() == modal)) {
        // The dialog is a child of the modal window and may be destroyed with it during the wait,
        // so it is held by a QPointer and tested before deleteLater.
        QPointer<QDialog> janela = new QDialog(modal);
        janela->setObjectName(QStringLiteral("pdfPreviewJanela"));
        janela->setWindowTitle(titulo);
        ThemedDialog::carryRibbon(janela);
        auto* l = new QVBoxLayout(janela);
        l->setContentsMargins(0, 0, 0, 0);
        auto* page = new PdfDocumentPreviewPage(titulo, nomeArquivo, bytesPdf, clienteNome, clienteTelefone,
                                                clienteEmail, janela);
        l->addWidget(page);
        // In this dialog the page is not on the navigator, so this connection is what makes its
        // back button close the window.
        connect(page, &PdfDocumentPreviewPage::closeRequested, janela, &QDialog::accept);
        janela->resize(modal->size());
        janela->setWindowState(janela->windowState() | Qt::WindowMaximized);
        janela->open();
        co_await DialogWait::finished(janela.data());
        if (janela)
            janela->deleteLater();
        co_return;
    }
    auto* page = new PdfDocumentPreviewPage(titulo, nomeArquivo, bytesPdf, clienteNome, clienteTelefone, clienteEmail);
    if (nav) {
        co_await nav->pushForResult(page);
        co_return;
    }
    // Closing must also delete the page, because the wait below ends on its destroyed signal; a
    // page merely hidden would leave the caller waiting.
    page->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PdfDocumentPreviewPage> guard(page);
    connect(page, &PdfDocumentPreviewPage::closeRequested, page, &QWidget::close);
    page->resize(900, 1000);
    page->show();
    // QCoro delivers a signal through a queued call to its sender, which dies with the page: a timer of ours
    // relays the end instead.
    QTimer fim;
    fim.setSingleShot(true);
    // The timer is the connection's context object, so the link goes away with it. start(0) fires
    // from the event loop, after the page's destructor has finished.
    connect(page, &QObject::destroyed, &fim, [&fim] { fim.start(0); });
    co_await qCoro(&fim, &QTimer::timeout);
}

// Joins the values that are present and not blank after trimming, in the order name, phone,
// e-mail. Name " A ", a phone of spaces and e-mail "x" give "A  •  x", with no separator left for
// the gap.
QString PdfDocumentPreviewPage::contactSummary(const std::optional<QString>& nome,
                                               const std::optional<QString>& telefone,
                                               const std::optional<QString>& email)
{
    QStringList parts;
    for (const auto* v : {&nome, &telefone, &email}) {
        if (!v->has_value())
            continue;
        const QString t = (*v)->trimmed();
        if (!t.isEmpty())
            parts.append(t);
    }
    return parts.join(QStringLiteral("  \u2022  "));
}

// The limit is exclusive: at 599 pixels the icon is shown, at 600 the labelled button.
bool PdfDocumentPreviewPage::compactShare() const
{
    return width() < 600;
}

// Shortens from the full m_titulo each time, not from the text on display, so a title cut in a
// narrow window grows back when there is room.
void PdfDocumentPreviewPage::updateShareControl()
{
    m_shareIcon->setVisible(compactShare());
    m_shareButton->setVisible(!compactShare());
    // Before the first layout the label's width may mean little; 40 matches its minimum width and
    // keeps the room from falling below it.
    const int room = std::max(40, m_title->width());
    m_title->setText(QFontMetrics(m_title->font()).elidedText(m_titulo, Qt::ElideRight, room));
}

// Updates twice: at once, to swap the share control for the new width, and again from the event
// loop, to cut the title to the width the layout then gave it. With the page as context, the
// queued call is discarded if the page is destroyed first.
void PdfDocumentPreviewPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateShareControl();
    // The title's room is known only after the bar's layout ran.
    QMetaObject::invokeMethod(
        this, [this] { updateShareControl(); }, Qt::QueuedConnection);
}

void PdfDocumentPreviewPage::zoomBy(double factor)
{
    // Outside custom mode the view's factor does not describe what is shown, so stepping starts
    // from 1.0. After fitting to the width, one zoom in gives 1.25 and "125%", and the next gives
    // 1.5625 and "156%".
    const double current = m_view->zoomMode() == QPdfView::ZoomMode::Custom ? m_view->zoomFactor() : 1.0;
    // Keeps the factor between 25% and 500%: from 4.5, zooming in would give 5.625 and is held at
    // 5.
    const double next = std::clamp(current * factor, 0.25, 5.0);
    m_view->setZoomMode(QPdfView::ZoomMode::Custom);
    m_view->setZoomFactor(next);
    m_zoomLabel->setText(QStringLiteral("%1%").arg(qRound(next * 100)));
}

void PdfDocumentPreviewPage::share()
{
    // The coroutine holds its own handles to the bytes and the name, so the output can go on if
    // the page is destroyed meanwhile. The parent is then null and nothing more is reported.
    [](QPointer<PdfDocumentPreviewPage> self, QByteArray bytes, QString name) -> QCoro::Task<void> {
        QString error;
        bool ok = false;
        try {
            ok = co_await PdfOutput::saveAs(self, bytes, name);
        } catch (const std::exception& e) {
            error = PageParts::errorText(e);
        }
        if (!self)
            co_return;
        // Three outcomes: an error shows its text, a saved file is confirmed, and false without an
        // error shows no message. shareFinished carries ok in each case, which stays false after
        // an exception.
        if (!error.isEmpty())
            MessageBar::showError(QStringLiteral("Nao foi possivel compartilhar: ") + error);
        else if (ok)
            MessageBar::show(QStringLiteral("Documento salvo."), MessageBar::Kind::Success);
        emit self->shareFinished(ok);
    }(this, m_bytes, m_nomeArquivo);
}

// Follows the same pattern as share(), but success shows no message of its own; printFinished
// still carries the result.
void PdfDocumentPreviewPage::print()
{
    [](QPointer<PdfDocumentPreviewPage> self, QByteArray bytes, QString name) -> QCoro::Task<void> {
        QString error;
        bool ok = false;
        try {
            ok = co_await PdfOutput::print(self, bytes, name);
        } catch (const std::exception& e) {
            error = PageParts::errorText(e);
        }
        if (!self)
            co_return;
        if (!error.isEmpty())
            MessageBar::showError(QStringLiteral("Erro ao imprimir: ") + error);
        emit self->printFinished(ok);
    }(this, m_bytes, m_nomeArquivo);
}
