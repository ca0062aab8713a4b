/*
 * Shows the platform's file and folder choosers, or answers from queues while the seam is
 * installed. Each question put to the seam is recorded before it is answered, and the answers are
 * used up in the order they were queued. The state is process-wide, and install() and uninstall()
 * both discard it.
 */
#include "ui/FileChoosers.h"

#include <QFileDialog>
#include <deque>

namespace {

struct Seam
{
    bool installed = false;
    std::deque<QString> answers;
    std::deque<QString> filters;
    QList<FileChooserSeam::Asked> asked;
};

Seam& seam()
{
    static Seam s;
    return s;
}

// Filters and answers are separate queues: a queued filter is used up even when no answer is left
// and the chooser counts as cancelled. Choosers that pass no filter leave the filter queue alone.
QString seamAnswer(bool directory, const QString& caption, const QString& startDir,
                   QString* selectedFilter = nullptr)
{
    // Recorded first, so that the entry holds the filter offered and not the queued one that
    // overwrites it below.
    seam().asked.append({directory, caption, startDir, selectedFilter ? *selectedFilter : QString()});
    if (selectedFilter && !seam().filters.empty()) {
        *selectedFilter = seam().filters.front();
        seam().filters.pop_front();
    }
    if (seam().answers.empty())
        return {};
    QString answer = seam().answers.front();
    seam().answers.pop_front();
    return answer;
}

} // namespace

QString chooseOpenFile(QWidget* parent, const QString& caption, const QString& startDir)
{
    if (seam().installed)
        return seamAnswer(false, caption, startDir);
    return QFileDialog::getOpenFileName(parent, caption, startDir, QFileDialog::tr("All Files (*)"));
}

QString chooseDirectory(QWidget* parent, const QString& caption, const QString& startDir)
{
    if (seam().installed)
        return seamAnswer(true, caption, startDir);
    return QFileDialog::getExistingDirectory(parent, caption, startDir, QFileDialog::ShowDirsOnly);
}

QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& startPath,
                       const QString& filter, QString* selectedFilter)
{
    if (seam().installed)
        return seamAnswer(false, caption, startPath, selectedFilter);
    return QFileDialog::getSaveFileName(parent, caption, startPath, filter, selectedFilter);
}

void FileChooserSeam::install()
{
    // A fresh state keeps answers left over from an earlier use out of this one.
    seam() = Seam();
    seam().installed = true;
}

void FileChooserSeam::uninstall()
{
    seam() = Seam();
}

bool FileChooserSeam::installed()
{
    return seam().installed;
}

void FileChooserSeam::queueAnswer(const QString& path)
{
    seam().answers.push_back(path);
}

void FileChooserSeam::queueFilter(const QString& filter)
{
    seam().filters.push_back(filter);
}

QList<FileChooserSeam::Asked> FileChooserSeam::asked()
{
    return seam().asked;
}
