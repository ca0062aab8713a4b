#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class DataSource;
class Dataset;
class QWidget;

// Reads the rest of the main list behind its first screen: slices short enough that the window answers
// in between, on the user-interface thread, while the status bar says how far it got. Whatever needs the
// whole list waits for it here, with Cancel.
class ListReader : public QObject
{
    Q_OBJECT
public:
    ListReader(QWidget& window, DataSource& list);

    bool reading() const;
    // Reads the rest of the list with a progress dialog until it is whole (true) or Cancel ends the wait
    // (false: the list stays as far as it is read, and goes on being read).
    bool waitForWholeList();
    // The same without Cancel, for a change that needs every row (a save while rows still arrive).
    void readWholeList();
    // What the status bar says while the list is read: "Reading defects… 340,000 of 1,000,000".
    static QString progressText(qint64 read, qint64 total);

signals:
    void message(const QString& text);

private:
    Dataset* dataSet() const;
    void listChanged();
    void readSlice();
    qint64 total(Dataset& list);
    bool readRest(bool cancellable);

    QWidget& window_;
    DataSource& list_;
    QTimer timer_;
    qint64 total_ = -1;
};
