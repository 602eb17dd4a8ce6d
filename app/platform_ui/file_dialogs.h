#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QFileDialog;

// Picking files from the computer goes through here so tests can answer the picker in advance.
class FileDialogs final
{
public:
    struct PickedFile
    {
        QString name; // file name as picked, without folders
        QString path;
        qint64 size = 0; // as the file system gives it; the file is not read here
    };

    // Several files limited to the given extensions (without dots); nullopt when cancelled.
    static QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(QWidget* parent, QString title,
                                                                   QStringList extensions);

    // Where to save a new file: the native save dialog with `suggestedName`, limited to `suffix` (without dot),
    // which is also the default suffix, so the path returned is the file to write; nullopt when cancelled.
    static QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, QString title, QString suggestedName,
                                                        QString suffix);

    // Every file dialog of the application is made here: it starts in the user's documents folder (the home
    // folder when there is none), never in the process's working directory, and Qt's own dialog shows its
    // dates the Brazilian way. `fileName` is suggested when given; `filter` as QFileDialog takes it.
    static QFileDialog* create(QWidget* parent, const QString& title, const QString& fileName = {},
                               const QString& filter = {});
    // The folder file dialogs start in.
    static QString startFolder();

    // Tests: what the next picker returns (nullopt: the user cancels).
    static void answerNextPick(std::optional<QList<PickedFile>> files);
    // Tests: the path the next save dialog returns (nullopt: the user cancels); used as the dialog would give it.
    static void answerNextSave(std::optional<QString> path);
    static void clearAnswers();
};
