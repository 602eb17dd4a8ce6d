#include "file_dialogs.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <deque>

namespace {

std::deque<std::optional<QList<FileDialogs::PickedFile>>>& answers()
{
    static std::deque<std::optional<QList<FileDialogs::PickedFile>>> a;
    return a;
}

} // namespace

void FileDialogs::answerNextPick(std::optional<QList<PickedFile>> files)
{
    answers().push_back(std::move(files));
}

void FileDialogs::clearAnswers()
{
    answers().clear();
}

QCoro::Task<std::optional<QList<FileDialogs::PickedFile>>> FileDialogs::pickFiles(QWidget* parent, QString title,
                                                                                  QStringList extensions)
{
    if (!answers().empty()) {
        auto a = std::move(answers().front());
        answers().pop_front();
        co_return a;
    }
    QStringList patterns;
    for (const QString& e : extensions)
        patterns << QStringLiteral("*.") + e << QStringLiteral("*.") + e.toUpper();
    auto* dialog = new QFileDialog(parent, title);
    QPointer<QFileDialog> guard(dialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(QObject::tr("Imagens (%1)").arg(patterns.join(QLatin1Char(' '))));
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (!guard)
        co_return std::nullopt;
    const QStringList selected = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || selected.isEmpty())
        co_return std::nullopt;
    QList<PickedFile> out;
    for (const QString& path : selected) {
        const QFileInfo info(path);
        out.append(PickedFile{info.fileName(), path, info.size()});
    }
    co_return out;
}
