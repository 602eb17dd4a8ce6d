#include "file_dialogs.h"

#include "dialog_wait.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QTreeView>

#include <deque>

namespace {

std::deque<std::optional<QList<FileDialogs::PickedFile>>>& pickedFiles()
{
    static std::deque<std::optional<QList<FileDialogs::PickedFile>>> a;
    return a;
}

std::deque<std::optional<QString>>& saveAnswers()
{
    static std::deque<std::optional<QString>> a;
    return a;
}

// What a save dialog with a default suffix does with a typed name that lacks it.
QString withSuffix(const QString& path, const QString& suffix)
{
    if (suffix.isEmpty() || path.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
        return path;
    return path + QLatin1Char('.') + suffix;
}

// Opens the dialog and gives the files chosen; none when cancelled or the dialog went away.
QCoro::Task<std::optional<QStringList>> chosen(QFileDialog* dialog)
{
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await DialogWait::finished(dialog);
    if (!guard)
        co_return std::nullopt;
    const QStringList selected = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || selected.isEmpty())
        co_return std::nullopt;
    co_return selected;
}

// Qt's own dialog writes the modification dates in the operating system's locale ("15 Dec 2026" under C), and
// a folder's kind as "Folder", which its Portuguese translation lacks: both are written the Brazilian way from
// the file system model (a file's kind comes from its MIME type's own translated comment).
class DatasEmPortugues final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* arquivos = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role == Qt::DisplayRole && arquivos && index.column() == 3) {
            const QDateTime quando = arquivos->lastModified(mapToSource(index));
            if (quando.isValid())
                return QLocale(QLocale::Portuguese, QLocale::Brazil)
                    .toString(quando, QStringLiteral("dd/MM/yyyy HH:mm"));
        }
        if (role == Qt::DisplayRole && arquivos && index.column() == 2 && arquivos->isDir(mapToSource(index)))
            return QStringLiteral("Pasta");
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

QString FileDialogs::startFolder()
{
    const QString documentos = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documentos.isEmpty() && QFileInfo(documentos).isDir())
        return documentos;
    return QDir::homePath();
}

QFileDialog* FileDialogs::create(QWidget* parent, const QString& title, const QString& fileName, const QString& filter)
{
    auto* dialog = new QFileDialog(parent, title, startFolder(), filter);
    if (!fileName.isEmpty())
        dialog->selectFile(fileName);
    // Only Qt's own dialog shows this model; a native one writes its dates itself.
    dialog->setProxyModel(new DatasEmPortugues(dialog));
    // Qt's own dialog opens small, its date column cutting "dd/MM/yyyy HH:mm" in the middle; kept within the screen.
    QSize tamanho(820, 540);
    if (const QScreen* tela = parent ? parent->screen() : QGuiApplication::primaryScreen())
        tamanho = tamanho.boundedTo(tela->availableSize() * 0.9);
    dialog->resize(tamanho);
    if (auto* lista = dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
        lista->header()->resizeSection(3,
                                       lista->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00")) + 24);
    return dialog;
}

void FileDialogs::answerNextSave(std::optional<QString> path)
{
    saveAnswers().push_back(std::move(path));
}

void FileDialogs::answerNextPick(std::optional<QList<PickedFile>> files)
{
    pickedFiles().push_back(std::move(files));
}

void FileDialogs::clearAnswers()
{
    pickedFiles().clear();
    saveAnswers().clear();
}

QCoro::Task<std::optional<QString>> FileDialogs::saveFile(QWidget* parent, QString title, QString suggestedName,
                                                          QString suffix)
{
    if (!saveAnswers().empty()) {
        auto a = std::move(saveAnswers().front());
        saveAnswers().pop_front();
        if (a)
            a = withSuffix(*a, suffix);
        co_return a;
    }
    auto* dialog = create(parent, title, {}, QStringLiteral("%1 (*.%2)").arg(suffix.toUpper(), suffix));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(suffix);
    dialog->selectFile(suggestedName);
    const std::optional<QStringList> selected = co_await chosen(dialog);
    // The dialog added the default suffix before asking about overwriting: this is the file confirmed.
    if (!selected)
        co_return std::nullopt;
    co_return selected->front();
}

QCoro::Task<std::optional<QList<FileDialogs::PickedFile>>> FileDialogs::pickFiles(QWidget* parent, QString title,
                                                                                  QStringList extensions)
{
    if (!pickedFiles().empty()) {
        auto a = std::move(pickedFiles().front());
        pickedFiles().pop_front();
        co_return a;
    }
    QStringList patterns;
    for (const QString& e : extensions)
        patterns << QStringLiteral("*.") + e << QStringLiteral("*.") + e.toUpper();
    auto* dialog = create(parent, title, {}, QObject::tr("Imagens (%1)").arg(patterns.join(QLatin1Char(' '))));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    const std::optional<QStringList> selected = co_await chosen(dialog);
    if (!selected)
        co_return std::nullopt;
    QList<PickedFile> out;
    for (const QString& path : *selected) {
        const QFileInfo info(path);
        out.append(PickedFile{info.fileName(), path, info.size()});
    }
    co_return out;
}
