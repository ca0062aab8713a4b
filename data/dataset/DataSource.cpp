#include "data/dataset/DataSource.h"

#include "data/dataset/Dataset.h"

DataSource::DataSource(QObject* parent) : QObject(parent) {}

DataSource::~DataSource() = default;

// Out of line: QPointer needs the complete type, which this header cannot include.
Dataset* DataSource::dataSet() const
{
    return dataSet_;
}

void DataSource::setDataSet(Dataset* dataSet)
{
    if (dataSet_ == dataSet)
        return;
    disconnect(dataConnection_);
    disconnect(stateConnection_);
    disconnect(destroyedConnection_);
    dataSet_ = dataSet;
    if (dataSet) {
        dataConnection_ = connect(dataSet, &Dataset::dataChange, this, &DataSource::dataChange);
        stateConnection_ = connect(dataSet, &Dataset::stateChange, this, &DataSource::stateChange);
        // A freed dataset leaves the source without one; bound controls and details must let go of it.
        destroyedConnection_ = connect(dataSet, &QObject::destroyed, this, [this] {
            emit stateChange();
            emit DataEvents::instance().changed();
        });
    }
    emit stateChange();
    if (dataSet && dataSet->active())
        emit dataChange(DataChange::DataSetChanged, nullptr);
    emit DataEvents::instance().changed();
}

DataEvents& DataEvents::instance()
{
    static DataEvents events;
    return events;
}
