#pragma once

#include <QList>
#include <QString>

class QWidget;

// The empty string when the user cancels.
QString chooseOpenFile(QWidget* parent, const QString& caption, const QString& startDir);
QString chooseDirectory(QWidget* parent, const QString& caption, const QString& startDir);
// A file to write, `filter` as in QFileDialog ("CSV files (*.csv)"); the chooser asks before replacing.
// With `selectedFilter`, the chooser offers that filter first and gives back the one the user chose.
QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& startPath,
                       const QString& filter, QString* selectedFilter = nullptr);

// Tests answer the choosers without showing them; without a queued answer a chooser is cancelled.
class FileChooserSeam
{
public:
    struct Asked
    {
        bool directory;
        QString caption;
        // The start folder, or for a file to write the proposed path.
        QString startDir;
        // The filter a file to write was offered with.
        QString selectedFilter;
    };
    static void install();
    static void uninstall();
    static bool installed();
    static void queueAnswer(const QString& path);
    // The next file to write is chosen with this filter (else with the one offered).
    static void queueFilter(const QString& filter);
    static QList<Asked> asked();
};
