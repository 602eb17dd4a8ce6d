/*
 * Shows one document from the application's resources as formatted, selectable text in a scrolling
 * card. The constructor builds a stack whose page order matters: loading at 0, the failure message
 * at 1 and the card at 2. It then queues carregar(), which reads the text through lerDocumento(),
 * has preencher() turn it into rich text blocks, and picks the page to show. The text edit never
 * scrolls itself: ajustarAltura() sets its height from the laid-out document, and runs again after
 * loading, after a resize and whenever the document changes size.
 */
#include "documento_legal_page.h"

#include "core/documento_legal.h"
#include "navigator.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

// Resources of a static library are registered by hand (outside any namespace, as the macro requires).
static void initLegalResources()
{
    Q_INIT_RESOURCE(legal);
}

namespace {

// The colour is set explicitly because the card behind the text is always white; a light text
// colour taken from a dark palette would be unreadable on it.
QTextCharFormat fonte(int pontos, int peso)
{
    QTextCharFormat f;
    f.setFontPointSize(pontos);
    f.setFontWeight(peso);
    f.setForeground(QColor(0x0F, 0x17, 0x2A));
    return f;
}

// Sizes in the document's pixels converted once: the Part's 25/18/normal text sizes read as points here.
constexpr int kTitulo = 19;
constexpr int kSecao = 13;
constexpr int kTexto = 10;

} // namespace

DocumentoLegalPage::DocumentoLegalPage(QString title, QString assetPath, QWidget* parent)
    : QWidget(parent), m_assetPath(std::move(assetPath))
{
    setObjectName(QStringLiteral("documentoLegalPage"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QPushButton* voltar = nullptr;
    root->addWidget(PageParts::appBar(this, title, &voltar));
    connect(voltar, &QPushButton::clicked, this, [this] {
        if (Navigator::instance())
            Navigator::instance()->pop(this);
    });

    m_stack = new QStackedWidget(this);
    m_stack->addWidget(PageParts::loadingPage(m_stack));
    auto* erro = new QLabel(QStringLiteral("Não foi possível carregar este documento."), m_stack);
    erro->setObjectName(QStringLiteral("documentoIndisponivel"));
    erro->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(erro);

    // One card at most 850 wide, centred, in a scrolling area: margins 20 at the sides and top, 32 below.
    auto* area = new QScrollArea(m_stack);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* corpo = new QWidget(area);
    auto* cl = new QHBoxLayout(corpo);
    cl->setContentsMargins(20, 20, 20, 32);
    auto* card = new QFrame(corpo);
    card->setObjectName(QStringLiteral("documentoCard"));
    card->setMaximumWidth(850);
    card->setStyleSheet(QStringLiteral("#documentoCard { background: white; border: 1px solid #E2E8F0; "
                                       "border-radius: 12px; }"));
    auto* kl = new QVBoxLayout(card);
    kl->setContentsMargins(24, 24, 24, 24);
    m_texto = new QTextEdit(card);
    m_texto->setObjectName(QStringLiteral("documentoTexto"));
    m_texto->setReadOnly(true);
    m_texto->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_texto->setFrameShape(QFrame::NoFrame);
    // With both bars off the viewport keeps the full width. A bar that came and went would change
    // the wrapping, and with it the height ajustarAltura() computes.
    m_texto->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_texto->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_texto->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    kl->addWidget(m_texto);
    // Aligned to the top, the card takes the height of its text instead of stretching over the
    // whole area when the document is short.
    cl->addWidget(card, 1, Qt::AlignTop);
    area->setWidget(corpo);
    m_stack->addWidget(area);
    root->addWidget(m_stack, 1);

    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The signal can arrive in the middle of a layout pass, so the height is changed one event
    // loop turn later. Passing this as context drops the call if the page is gone by then.
    connect(m_texto->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { ajustarAltura(); }); });
    // Reading is queued, so carregado() is still false right after construction.
    QTimer::singleShot(0, this, [this] { carregar(); });
}

QString DocumentoLegalPage::lerDocumento(const QString& assetPath)
{
    initLegalResources();
    QFile f(QStringLiteral(":/") + assetPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void DocumentoLegalPage::preencher(QTextDocument* doc, const QString& texto)
{
    using Tipo = DocumentoLegal::Linha::Tipo;
    doc->clear();
    doc->setDocumentMargin(0);
    QTextCursor c(doc);
    bool primeira = true;
    for (const DocumentoLegal::Linha& l : DocumentoLegal::converter(texto)) {
        QTextBlockFormat b;
        QTextCharFormat f = fonte(kTexto, QFont::Normal);
        switch (l.tipo) {
        case Tipo::Espaco:
            b.setLineHeight(10, QTextBlockFormat::FixedHeight);
            f.setFontPointSize(1);
            break;
        case Tipo::Titulo:
            b.setBottomMargin(8);
            f = fonte(kTitulo, QFont::ExtraBold);
            break;
        case Tipo::Secao:
            b.setTopMargin(12);
            b.setBottomMargin(4);
            f = fonte(kSecao, QFont::Bold);
            break;
        case Tipo::Item:
            // The text wraps beside the bullet, not under it.
            b.setLeftMargin(8 + 14);
            // Wrapped lines start at 8 + 14 = 22 and the first line at 22 - 14 = 8, which is where
            // the bullet stands.
            b.setTextIndent(-14);
            b.setBottomMargin(4);
            break;
        case Tipo::Paragrafo:
            b.setLineHeight(145, QTextBlockFormat::ProportionalHeight);
            if (l.seminegrito)
                f.setFontWeight(QFont::DemiBold);
            break;
        }
        // A cleared document still holds one empty block. The first line reuses it; inserting a
        // block there too would leave a blank line at the top.
        if (primeira)
            c.setBlockFormat(b);
        else
            c.insertBlock(b);
        primeira = false;
        // A spacer gets no text, so the block's own character format is the only one it has.
        c.setBlockCharFormat(f);
        if (l.tipo == Tipo::Item) {
            c.insertText(QStringLiteral("•  "), fonte(kTexto, QFont::Bold));
            c.insertText(l.texto, f);
        } else if (l.tipo != Tipo::Espaco) {
            c.insertText(l.texto, f);
        }
    }
}

// The text edit grows with its document at the card's width, so only the outer area scrolls.
void DocumentoLegalPage::ajustarAltura()
{
    QTextDocument* doc = m_texto->document();
    // The width must be set before the height is read, since it decides where lines wrap. The
    // extra 4 covers the fraction lost by int: 812.6 becomes 812 + 4 = 816.
    doc->setTextWidth(m_texto->viewport()->width());
    const int altura = int(doc->size().height()) + 4;
    // Setting the text width can emit documentSizeChanged, which queues this method again; leaving
    // an unchanged height alone lets that cycle end.
    if (m_texto->height() != altura)
        m_texto->setFixedHeight(altura);
}

void DocumentoLegalPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Deferred until the layouts have passed the new size down to the text edit's viewport, whose
    // width the calculation uses.
    QTimer::singleShot(0, this, [this] { ajustarAltura(); });
}

void DocumentoLegalPage::carregar()
{
    const QString texto = lerDocumento(m_assetPath);
    // An empty document and an unreadable one look the same here, and both end on the failure
    // page.
    if (texto.isEmpty()) {
        m_stack->setCurrentIndex(1);
        return;
    }
    preencher(m_texto->document(), texto);
    m_carregado = true;
    m_stack->setCurrentIndex(2);
    // The card has only just become the current page, so its final width is known after the
    // pending layout work.
    QTimer::singleShot(0, this, [this] { ajustarAltura(); });
}
