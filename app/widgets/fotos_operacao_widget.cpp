/*
 * Shows a record's photos as tiles and runs loading, uploading and deleting as coroutines on top
 * of the photo service. The first show starts a load, which fills the rows, addresses and images
 * together and then has the tiles built from them; uploads made online and confirmed deletions end
 * in another load. Since the widget can be destroyed while a coroutine is suspended, each one
 * holds a QPointer to it and checks that after waiting, before touching members. Failures are kept
 * as exception pointers and turned into a message for the user.
 */
#include "fotos_operacao_widget.h"

#include "backend/backend_errors.h"
#include "core/offline_service.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/file_dialogs.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/theme.h"

#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

constexpr int kTileWidth = 130;
constexpr int kThumbHeight = 95;

// Throws the stored exception again so that its type selects the text. The what() of a standard
// exception is read as UTF-8, which matches the toStdString() used for the errors thrown in
// pickAndUpload().
QString errorText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const sb::BackendException& x) {
        return x.message();
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("erro desconhecido");
    }
}

QPixmap placeholder()
{
    QPixmap pm(kTileWidth, kThumbHeight);
    pm.fill(QColor(0xF1, 0xF5, 0xF9));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x94, 0xA3, 0xB8), 2));
    const QRect r(kTileWidth / 2 - 18, kThumbHeight / 2 - 14, 36, 28);
    p.drawRoundedRect(r, 3, 3);
    p.drawEllipse(QPoint(r.left() + 10, r.top() + 9), 3, 3);
    p.drawLine(r.left() + 4, r.bottom() - 4, r.left() + 16, r.top() + 14);
    p.drawLine(r.left() + 16, r.top() + 14, r.right() - 4, r.bottom() - 4);
    return pm;
}

// Crops the image to fill the thumbnail.
QPixmap cropped(const QPixmap& src)
{
    const QPixmap scaled =
        src.scaled(kTileWidth, kThumbHeight, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // The scaled image covers the tile in both directions and the excess is cut evenly from two
    // sides: a 400 x 200 source becomes 190 x 95, and the copy starts at x = 30, y = 0.
    return scaled.copy((scaled.width() - kTileWidth) / 2, (scaled.height() - kThumbHeight) / 2, kTileWidth,
                       kThumbHeight);
}

// Image fitted in the dialog; the wheel zooms, down to half of the fitted size.
class ZoomView final : public QScrollArea
{
public:
    explicit ZoomView(const QPixmap& pixmap, QWidget* parent)
        : QScrollArea(parent), m_pixmap(pixmap), m_label(new QLabel)
    {
        m_label->setAlignment(Qt::AlignCenter);
        setWidget(m_label);
        setAlignment(Qt::AlignCenter);
        setWidgetResizable(false);
    }
    void fit()
    {
        const QSize avail = viewport()->size();
        // The smaller ratio makes the whole image visible: 1600 x 900 in an 800 x 600 viewport
        // gives 0.5 and 0.67, so 0.5 is used and the image shows at 800 x 450. The lower bound of
        // 1 avoids dividing by zero for an empty pixmap.
        m_fit = std::min(double(avail.width()) / std::max(1, m_pixmap.width()),
                         double(avail.height()) / std::max(1, m_pixmap.height()));
        apply();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QScrollArea::resizeEvent(e);
        // Only the fitted scale is computed again; the zoom the user chose is kept and applied on
        // top of it.
        fit();
    }
    void wheelEvent(QWheelEvent* e) override
    {
        // The factors 1.25 and 0.8 are inverses, so a step in followed by a step out returns to
        // the same zoom, unless a limit was hit. The limits are relative to the fitted size, not
        // to the image's own pixels.
        m_zoom = std::clamp(m_zoom * (e->angleDelta().y() > 0 ? 1.25 : 0.8), 0.5, 8.0);
        apply();
        e->accept();
    }

private:
    void apply()
    {
        // Scaling starts from the original pixmap every time, so repeated zooming does not add up
        // losses in quality.
        const QSize s = (QSizeF(m_pixmap.size()) * m_fit * m_zoom).toSize();
        m_label->setPixmap(m_pixmap.scaled(s, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // The scroll area does not resize its widget, so the label has to be given the image's
        // size here for the scroll range to follow the zoom.
        m_label->resize(s);
    }
    QPixmap m_pixmap;
    QLabel* m_label;
    double m_fit = 1.0;
    double m_zoom = 1.0;
};

} // namespace

// The service is built from the id members, because the parameters have already been moved from.
// This relies on the class declaring those members before m_service, as initialization follows the
// declaration order.
FotosOperacaoWidget::FotosOperacaoWidget(QString empresaId, QString entidadeTipo, QString entidadeId, QString title,
                                         std::function<void(bool)> busy, QWidget* parent)
    : QWidget(parent), m_empresaId(std::move(empresaId)), m_entidadeTipo(std::move(entidadeTipo)),
      m_entidadeId(std::move(entidadeId)), m_busy(std::move(busy)),
      m_service(m_empresaId, m_entidadeTipo, m_entidadeId), m_addButton(new QPushButton(tr("Adicionar fotos"), this)),
      m_progress(new QProgressBar(this)), m_empty(new QLabel(tr("Nenhuma foto adicionada."), this)),
      m_tiles(new QListWidget(this))
{
    setObjectName(QStringLiteral("fotosOperacaoWidget"));
    m_addButton->setObjectName(QStringLiteral("adicionarFotosButton"));
    Theme::markOutlined(m_addButton);
    m_progress->setObjectName(QStringLiteral("fotosCarregando"));
    m_empty->setObjectName(QStringLiteral("semFotosLabel"));
    m_tiles->setObjectName(QStringLiteral("fotosLista"));

    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("fotosTitulo"));
    QFont f = titleLabel->font();
    f.setWeight(QFont::DemiBold);
    titleLabel->setFont(f);
    // An empty range turns the bar into a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    m_tiles->setViewMode(QListView::IconMode);
    m_tiles->setFlow(QListView::LeftToRight);
    m_tiles->setWrapping(true);
    m_tiles->setResizeMode(QListView::Adjust);
    m_tiles->setMovement(QListView::Static);
    m_tiles->setSpacing(6);
    m_tiles->setSelectionMode(QAbstractItemView::NoSelection);
    m_tiles->setFrameShape(QFrame::NoFrame);

    auto* header = new QHBoxLayout;
    header->addWidget(titleLabel, 1);
    header->addWidget(m_addButton);
    auto* col = new QVBoxLayout(this);
    col->addLayout(header);
    col->addWidget(m_progress);
    col->addWidget(m_empty);
    col->addWidget(m_tiles, 1);

    connect(m_addButton, &QPushButton::clicked, this, [this] { pickAndUpload(); });
    rebuild();
}

void FotosOperacaoWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Loading waits for the first show, so a card that is never shown requests nothing. Later
    // shows do not load again.
    if (!m_loadStarted) {
        m_loadStarted = true;
        load();
    }
}

void FotosOperacaoWidget::setUploading(bool on)
{
    m_uploading = on;
    m_addButton->setEnabled(!on);
    m_addButton->setText(on ? tr("Enviando...") : tr("Adicionar fotos"));
}

// Builds the card afresh from m_loading, m_rows, m_urls and m_thumbnails, so these must be up to
// date before the call. Exactly one of the progress bar, the empty text and the list is made
// visible.
void FotosOperacaoWidget::rebuild()
{
    m_progress->setVisible(m_loading);
    m_empty->setVisible(!m_loading && m_rows.isEmpty());
    m_tiles->setVisible(!m_loading && !m_rows.isEmpty());
    m_tiles->clear();
    for (const auto& v : m_rows) {
        const QJsonObject row = v.toObject();
        const QString id = row.value(QStringLiteral("id")).toString();
        const QString url = m_urls.value(id);
        auto* tile = new QWidget;
        tile->setObjectName(QStringLiteral("fotoTile"));
        auto* tcol = new QVBoxLayout(tile);
        tcol->setContentsMargins(0, 0, 0, 0);
        tcol->setSpacing(2);
        auto* thumb = new QToolButton(tile);
        thumb->setObjectName(QStringLiteral("fotoThumbnail"));
        thumb->setIconSize(QSize(kTileWidth, kThumbHeight));
        thumb->setFixedSize(kTileWidth, kThumbHeight);
        thumb->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid #E2E8F0; padding: 0; }"));
        const QPixmap pm = m_thumbnails.value(url);
        // A photo with no address, or with data that could not be decoded, has no entry in
        // m_thumbnails; the lookup then gives a null pixmap and the placeholder is drawn.
        thumb->setIcon(QIcon(pm.isNull() ? placeholder() : cropped(pm)));
        thumb->setProperty("temUrl", !url.isEmpty());
        connect(thumb, &QToolButton::clicked, this, [this, row] { preview(row); });
        auto* line = new QHBoxLayout;
        auto* name = new QLabel(tile);
        const QString nome = row.value(QStringLiteral("nome_arquivo")).toString();
        // Leaves 28 of the 130 pixels for the delete button, so the name is cut at 102; the
        // tooltip holds it in full.
        name->setText(name->fontMetrics().elidedText(nome, Qt::ElideRight, kTileWidth - 28));
        name->setToolTip(nome);
        auto* del = new QToolButton(tile);
        del->setObjectName(QStringLiteral("excluirFotoButton"));
        del->setIcon(MaterialIcon::icon(QStringLiteral("close")));
        del->setToolTip(tr("Excluir"));
        del->setAutoRaise(true);
        // The row is copied into the handler, and deletePhoto() takes it by value, so the
        // coroutine still has its data after a reload has replaced this tile.
        connect(del, &QToolButton::clicked, this, [this, row] { deletePhoto(row); });
        line->addWidget(name, 1);
        line->addWidget(del);
        tcol->addWidget(thumb);
        tcol->addLayout(line);
        tile->setFixedWidth(kTileWidth);
        auto* item = new QListWidgetItem(m_tiles);
        item->setSizeHint(QSize(kTileWidth, kThumbHeight + 28));
        m_tiles->setItemWidget(item, tile);
    }
}

QCoro::Task<void> FotosOperacaoWidget::load()
{
    QPointer<FotosOperacaoWidget> self(this);
    std::exception_ptr failure;
    // Results are collected in locals and handed to the members together at the end, so a load
    // that fails halfway leaves the photos shown before in place.
    QJsonArray rows;
    QHash<QString, QString> urls;
    QHash<QString, QPixmap> thumbs;
    try {
        const QList<FotosOperacaoService::Foto> fotos = co_await m_service.listar();
        if (!self)
            co_return;
        for (const auto& foto : fotos) {
            rows.append(foto.row);
            // One photo whose address or image cannot be had shows a placeholder; the others still show.
            if (foto.url.isEmpty())
                continue;
            urls.insert(foto.row.value(QStringLiteral("id")).toString(), foto.url);
            QPixmap pm;
            if (pm.loadFromData(foto.image))
                thumbs.insert(foto.url, pm);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // An exception skips the check inside the try block, so the widget has to be checked again
    // here before any member is used.
    if (!self)
        co_return;
    // The flag starts as true and is not raised again, so the progress bar appears for the first
    // load only; later ones keep the current tiles on screen until the new rows arrive.
    m_loading = false;
    if (failure) {
        rebuild();
        MessageBar::showError(tr("Erro ao carregar fotos: ") + errorText(failure));
        emit loaded();
        co_return;
    }
    m_rows = rows;
    m_urls = urls;
    m_thumbnails = thumbs;
    rebuild();
    emit loaded();
}

QCoro::Task<void> FotosOperacaoWidget::pickAndUpload()
{
    QPointer<FotosOperacaoWidget> self(this);
    // The callback is copied because it still has to be called after the widget, and m_busy with
    // it, may be gone.
    const auto busy = m_busy;
    QStringList extensions;
    extensions << QStringLiteral("jpg") << QStringLiteral("jpeg") << QStringLiteral("png") << QStringLiteral("webp");
    std::optional<QList<FileDialogs::PickedFile>> picked;
    try {
        picked = co_await FileDialogs::pickFiles(this, tr("Adicionar fotos"), extensions);
    } catch (...) {
        if (self)
            MessageBar::showError(tr("Erro ao enviar foto: ") + errorText(std::current_exception()));
    }
    // Reached both when picking threw and when it gave no list. The callback gets false here
    // without an earlier true, so it must accept an unpaired call.
    if (!picked) {
        if (self)
            setUploading(false);
        if (busy)
            busy(false);
        co_return;
    }
    if (!self)
        co_return;
    setUploading(true);
    if (busy)
        busy(true);
    std::exception_ptr failure;
    try {
        // Files are sent one after another, and the first failure ends the batch; nothing here
        // takes back the files sent before it.
        for (const auto& file : *picked) {
            // The size comes from the file system: a huge file is refused without being read.
            if (file.size > kMaxBytes)
                throw std::runtime_error((file.name + tr(" ultrapassa o limite de 10 MB.")).toStdString());
            QFile in(file.path);
            if (!in.open(QIODevice::ReadOnly))
                throw std::runtime_error(
                    (tr("Nao foi possivel ler %1: %2").arg(file.name, in.errorString())).toStdString());
            // Asking for one byte more than the limit, 10485761 in all, is enough to notice a file
            // that is too large without holding more of it in memory.
            const QByteArray bytes = in.read(kMaxBytes + 1);
            // A failed read can return part of the data, so the error is checked before anything
            // is sent; otherwise a truncated photo could be uploaded.
            if (in.error() != QFileDevice::NoError)
                throw std::runtime_error(
                    (tr("Nao foi possivel ler %1: %2").arg(file.name, in.errorString())).toStdString());
            in.close();
            if (bytes.size() > kMaxBytes) // grew since it was picked
                throw std::runtime_error((file.name + tr(" ultrapassa o limite de 10 MB.")).toStdString());
            // A conditional temporary inside a co_await statement is destroyed twice by GCC 12: keep it a local.
            const int dot = file.name.lastIndexOf(QLatin1Char('.'));
            // Stays empty for a name without a dot; "foto.final.JPG" gives "JPG", with its case
            // unchanged.
            QString extension;
            if (dot >= 0)
                extension = file.name.mid(dot + 1);
            co_await m_service.enviar(file.name, extension, bytes);
            // Leaves the loop instead of the coroutine, so that the busy callback at the end is
            // still told that the work is over.
            if (!self)
                break;
        }
        if (self) {
            // Offline, the photos are only queued, so the list is not reloaded and the message
            // says that they are waiting.
            const bool offline = OfflineService::instance().isOffline();
            if (!offline)
                co_await load();
            // load() suspends too, so the widget may have gone since the check above.
            if (self)
                MessageBar::show(QString::number(picked->size()) +
                                 (offline ? tr(" foto(s) aguardando sincronizacao.") : tr(" foto(s) enviada(s).")));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        if (failure)
            MessageBar::showError(tr("Erro ao enviar foto: ") + errorText(failure));
        setUploading(false);
    }
    if (busy)
        busy(false);
}

QCoro::Task<void> FotosOperacaoWidget::deletePhoto(QJsonObject row)
{
    QPointer<FotosOperacaoWidget> self(this);
    const QString nome = row.value(QStringLiteral("nome_arquivo")).toString();
    const QString title = tr("Excluir foto");
    const QString question = tr("Excluir ") + nome + QStringLiteral("?");
    const QString yes = tr("Excluir");
    const QString no = tr("Cancelar");
    const bool ok = co_await Dialogs::confirm(this, title, question, yes, no);
    if (!ok || !self)
        co_return;
    std::exception_ptr failure;
    try {
        co_await m_service.excluir(row);
        if (self)
            co_await load();
    } catch (...) {
        failure = std::current_exception();
    }
    // co_await is not allowed inside a catch handler, so the failure is stored there and the
    // reload happens here, bringing the card back in line with the service's list.
    if (failure && self) {
        MessageBar::showError(tr("Erro ao excluir foto: ") + errorText(failure));
        co_await load();
    }
}

void FotosOperacaoWidget::preview(const QJsonObject& row)
{
    const QString url = m_urls.value(row.value(QStringLiteral("id")).toString());
    // Without an address there is nothing to show, so a click on such a tile does nothing.
    if (url.isEmpty())
        return;
    auto* dialog = new ThemedDialog(row.value(QStringLiteral("nome_arquivo")).toString(), this);
    dialog->setObjectName(QStringLiteral("fotoPreviewDialog"));
    // open() returns at once, so nobody here is left to delete the dialog; it deletes itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->allowWide();
    dialog->resize(800, 600);
    QToolButton* close = dialog->addCloseButton(MaterialIcon::icon(QStringLiteral("close")), tr("Fechar"));
    close->setObjectName(QStringLiteral("fecharPreviewButton"));
    QVBoxLayout* col = dialog->body();
    const QPixmap pm = m_thumbnails.value(url);
    if (pm.isNull()) {
        auto* label = new QLabel(tr("Imagem indisponivel."), dialog);
        label->setAlignment(Qt::AlignCenter);
        col->addWidget(label, 1);
    } else {
        // No call to fit() is needed: the view fits the image in its resizeEvent() when the layout
        // gives it a size.
        col->addWidget(new ZoomView(pm, dialog), 1);
    }
    dialog->open();
}
