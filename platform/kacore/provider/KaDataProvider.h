/*
 * Declares the common face of data providers: the base holds the URI and read flags, and
 * subclasses override the virtual getters to describe their data.
 */
#pragma once

#include "KaCoreGlobal.h"
#include "KaRectangle.h"

#include <QFlags>
#include <QObject>
#include <QString>

class KaSpatialReference;

// Base of every data provider: where the data lives and what it covers.
class KACORE_EXPORT KaDataProvider : public QObject
{
    Q_OBJECT
public:
    // Values are separate bits so they can be combined: 1 | 2 = 3 sets both.
    enum ReadFlag
    {
        NoReadFlags = 0,
        SkipFeatureCount = 1,
        ForceReadOnly = 2
    };
    Q_DECLARE_FLAGS(ReadFlags, ReadFlag)

    explicit KaDataProvider(const QString& uri = QString(), ReadFlags flags = NoReadFlags);
    ~KaDataProvider() override;

    QString dataSourceUri(bool expandAuth = false) const;
    ReadFlags readFlags() const { return m_readFlags; }

    virtual QString name() const;
    virtual QString description() const;
    virtual bool isValid() const;
    // Borrowed, may be null.
    virtual KaSpatialReference* spatialReference() const;
    virtual KaRectangle extent() const;
    virtual void updateExtents();

protected:
    // Protected, so outside code can read the URI but only subclasses replace it.
    void setDataSourceUri(const QString& uri);

private:
    QString m_uri;
    ReadFlags m_readFlags;
};
// Lets two ReadFlag values joined with | form a ReadFlags instead of a plain int.
Q_DECLARE_OPERATORS_FOR_FLAGS(KaDataProvider::ReadFlags)
