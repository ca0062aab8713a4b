/*
 * Relays the signals of one dataset at a time, so listeners stay connected while the dataset
 * behind is exchanged.
 */
#include "data/DataSource.h"

#include "data/Dataset.h"

DataSource::DataSource(QObject* parent) : QObject(parent) {}

DataSource::~DataSource() = default;

void DataSource::setDataSet(Dataset* dataSet)
{
    if (dataSet_ == dataSet)
        return;
    // The old links go first, otherwise the replaced dataset would still signal through this
    // object.
    disconnect(dataConnection_);
    disconnect(stateConnection_);
    dataSet_ = dataSet;
    if (dataSet) {
        dataConnection_ = connect(dataSet, &Dataset::dataChange, this, &DataSource::dataChange);
        stateConnection_ = connect(dataSet, &Dataset::stateChange, this, &DataSource::stateChange);
    }
    emit stateChange();
    // Stands in for the change signal that an already open dataset sent earlier.
    if (dataSet && dataSet->active())
        emit dataChange(DataChange::DataSetChanged, nullptr);
    emit DataEvents::instance().changed();
}

DataEvents& DataEvents::instance()
{
    static DataEvents events;
    return events;
}
