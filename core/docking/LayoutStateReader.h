#pragma once

#include "KaCoreModuleGlobal.h"

#include <QXmlStreamReader>

namespace kadock
{
// The layout document reader; carries the file version of the root element.
class KACOREMODULE_EXPORT LayoutStateReader : public QXmlStreamReader
{
public:
    explicit LayoutStateReader(const QByteArray& data)
        : QXmlStreamReader(data)
    {
    }
    void setFileVersion(int version) { m_fileVersion = version; }
    int fileVersion() const { return m_fileVersion; }

private:
    int m_fileVersion = 0;
};
}
