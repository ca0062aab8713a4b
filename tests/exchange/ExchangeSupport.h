#pragma once

#include "TestServer.h"

#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>

namespace ExchangeSupport {

// A project that `init` has just made (admin password "secret"), at a location of its own on the engine:
// a file in a temporary folder, or a database on the test server; with a folder for the test's files.
class FreshProject
{
public:
    explicit FreshProject(const QString& engine);
    const QString& location() const { return location_; }
    // A path in the test's folder.
    QString path(const QString& name) const;
    int exec(const QString& sql, const QVariantList& values = {}) const;
    QVariant scalar(const QString& sql, const QVariantList& values = {}) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<TestSupport::ServerDatabase> server_;
    QString location_;
};

// Every table of the project, each as its rows in key order with their cells by column name, the password
// hashes left out and each blob as its SHA-256: what two projects that are the same share.
QMap<QString, QList<QVariantMap>> tables(const QString& location);
// The last key each table's counter gave out.
QMap<QString, qint64> keyCounters(const QString& location);
// The first difference between two projects' tables, in words; empty when they are equal.
QString difference(const QMap<QString, QList<QVariantMap>>& a, const QMap<QString, QList<QVariantMap>>& b);

} // namespace ExchangeSupport
